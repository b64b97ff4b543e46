/*
 * Translates between the JSON display names and the group and subgroup enums. Each name map is
 * built on first use as a function-local static and lives until exit. The reverse lookup scans a
 * map for the value. A fixed table, indexed by subgroup value minus one, gives each subgroup's
 * group. The JSON readers rely on the subgroup map to turn names into subgroups, and on the table
 * to sort them into groups.
 */
#include "ChipGroups.h"

#include <array>
#include <utility>

namespace Talvo {

namespace {

// Copies the listed pairs into a hash map. Since insert never overwrites, a repeated name would
// keep its first value.
template <class Value, std::size_t N>
std::unordered_map<std::string, Value> buildNameMap(const std::array<std::pair<const char*, Value>, N>& entries)
{
    std::unordered_map<std::string, Value> map;
    map.max_load_factor(1.0f);
    for (const auto& entry : entries)
        map.insert({ entry.first, entry.second });
    return map;
}

// Linear scan over all names, which is fine for these sizes. Each value appears under at most one
// name in both maps, so the result does not depend on hash order.
template <class Map, class Value> std::string nameOf(const Map& map, Value value)
{
    // For values without a name (None, subgroups 20 and 36, anything out of range) the scan finds
    // nothing and falls through to the empty text.
    for (const auto& entry : map) {
        if (entry.second == value)
            return entry.first;
    }
    return std::string();
}

} // namespace

const GroupMap& getGroupMap()
{
    using G = ChipGroupType;
    // The explicit count sets the array size, so it has to equal the rows listed: 8 here and 34
    // below.
    static const GroupMap map = buildNameMap<G, 8>({ {
        { "ASMedia USB to SATA bridge", G::ASMediaUSBtoSATAbridge },
        { "Phison SSD", G::PhisonSSD },
        { "SCSI to NXP bridge", G::SCSItoNXPbridge },
        { "SCSI to STM32 bridge", G::SCSItoSTM32bridge },
        { "STM32 DFU bridge", G::STM32DFUbridge },
        { "HID DFU bridge", G::HIDDFUbridge },
        { "JMicron Usb to NVME bridge", G::JMicronUSBtoNVMEbridge },
        { "NXP", G::NXP },
    } });
    return map;
}

const SubGroupMap& getSubGroupMap()
{
    using S = ChipSubGroupType;
    static const SubGroupMap map = buildNameMap<S, 34>({ {
        { "ASMRecovery", S::ASMRecovery },
        { "ASM1051", S::ASM1051 },
        { "ASM1051E", S::ASM1051E },
        { "ASM1053", S::ASM1053 },
        { "ASM1153", S::ASM1153 },
        { "ASM1153E", S::ASM1153E },
        { "ASM235CM", S::ASM235CM },
        { "ASM225CM", S::ASM225CM },
        { "ASM1156R", S::ASM1156R },
        { "ASM1352R", S::ASM1352R },
        { "ASMYskra", S::ASMYskra },
        { "ASMPirelkHDD", S::ASMPirelkHDD },
        { "Quib", S::Quib },
        { "Quib_NewChipSet", S::Quib_NewChipSet },
        { "ASMTamsel", S::ASMTamsel },
        { "ASMQuorrin", S::ASMQuorrin },
        { "NXP_PaironDock", S::NXP_PaironDock },
        { "NXP_GrelmRAIDPro", S::NXP_GrelmRAIDPro },
        { "NXP_Wexamb", S::NXP_Wexamb },
        { "NXP_Stoven", S::NXP_Stoven },
        { "NXP_PirelkHDD", S::NXP_PirelkHDD },
        { "NXP_FlashDrive", S::NXP_FlashDrive },
        { "NXP_ASMediaBridgeQuib", S::NXP_ASMediaBridgeQuib },
        { "STM32_ASMediaBridgeTamsel", S::STM32_ASMediaBridgeTamsel },
        { "STM32_ASMediaBridgeTamsel2", S::STM32_ASMediaBridgeTamsel2 },
        { "STM32dfuASMQuorrin", S::STM32dfuASMQuorrin },
        { "JMCXKSSD", S::JMCXKSSD },
        { "JMicron Chip", S::JMicronChip },
        { "JMicron Chip Without NVRAM", S::JMicronChipWithoutNVRAM },
        { "HIDdfu_ASMTrulow", S::HIDdfu_ASMTrulow },
        { "HIDdfu_Benvast", S::HIDdfu_Benvast },
        { "HIDdfu_Olvendra", S::HIDdfu_Olvendra },
        { "HIDdfu_OlvendraDFU", S::HIDdfu_OlvendraDFU },
        { "HIDdfu_BenvastDFU", S::HIDdfu_BenvastDFU },
    } });
    return map;
}

ChipGroupType getGroupOfSubGroup(ChipSubGroupType subGroup)
{
    using G = ChipGroupType;
    // Indexed by subgroup value 1 to 36.
    static constexpr std::array<G, 36> groupOf = { {
        G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, // 1-3
        G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, // 4-6
        G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, // 7-9
        G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, // 10-12
        G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, G::ASMediaUSBtoSATAbridge, // 13-15
        G::ASMediaUSBtoSATAbridge, G::NXP, G::NXP, // 16-18
        G::NXP, G::NXP, G::NXP, // 19-21
        G::NXP, G::NXP, G::NXP, // 22-24
        G::SCSItoSTM32bridge, G::SCSItoSTM32bridge, G::STM32DFUbridge, // 25-27
        G::PhisonSSD, G::JMicronUSBtoNVMEbridge, G::JMicronUSBtoNVMEbridge, // 28-30
        G::HIDDFUbridge, G::HIDDFUbridge, G::HIDDFUbridge, // 31-33
        G::HIDDFUbridge, G::HIDDFUbridge, G::HIDDFUbridge, // 34-36
    } };
    // Example: STM32_ASMediaBridgeTamsel is 25, which reads groupOf[24] and gives
    // SCSItoSTM32bridge. ASMQuorrin is 16, which gives ASMediaUSBtoSATAbridge. A value of 0 or 37
    // is rejected before indexing, so the array is never read out of range.
    const auto value = static_cast<std::int32_t>(subGroup);
    if (value < 1 || value > static_cast<std::int32_t>(groupOf.size()))
        return G::None;
    return groupOf[static_cast<std::size_t>(value - 1)];
}

std::string getGroupName(ChipGroupType group)
{
    return nameOf(getGroupMap(), group);
}

std::string getSubGroupName(ChipSubGroupType subGroup)
{
    return nameOf(getSubGroupMap(), subGroup);
}

} // namespace Talvo
