#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Talvo {

// The family of a bridge chip and of its update procedure. The display names (getGroupMap) are the
// `Group` values of every JSON document the engine reads or writes.
enum class ChipGroupType : std::int32_t {
    None = 0,
    ASMediaUSBtoSATAbridge = 1,
    PhisonSSD = 2,
    SCSItoNXPbridge = 3,
    SCSItoSTM32bridge = 4,
    STM32DFUbridge = 5,
    HIDDFUbridge = 6,
    JMicronUSBtoNVMEbridge = 7,
    NXP = 8,
};

// The exact chip variant or product. 20 and 36 have no display name: they only occur in the built-in
// signature maps and can never be named in a JSON document.
enum class ChipSubGroupType : std::int32_t {
    None = 0,
    ASMRecovery = 1,
    ASM1051 = 2,
    ASM1051E = 3,
    ASM1053 = 4,
    ASM1153 = 5,
    ASM1153E = 6,
    ASM235CM = 7,
    ASM225CM = 8,
    ASM1156R = 9,
    ASM1352R = 10,
    ASMYskra = 11,
    ASMPirelkHDD = 12,
    Quib = 13,
    Quib_NewChipSet = 14,
    ASMTamsel = 15,
    ASMQuorrin = 16,
    NXP_PaironDock = 17,
    NXP_GrelmRAIDPro = 18,
    NXP_Wexamb = 19,
    NXP_GrelmShuttle = 20,
    NXP_Stoven = 21,
    NXP_PirelkHDD = 22,
    NXP_FlashDrive = 23,
    NXP_ASMediaBridgeQuib = 24,
    STM32_ASMediaBridgeTamsel = 25,
    STM32_ASMediaBridgeTamsel2 = 26,
    STM32dfuASMQuorrin = 27,
    JMCXKSSD = 28,
    JMicronChip = 29,
    JMicronChipWithoutNVRAM = 30,
    HIDdfu_ASMTrulow = 31,
    HIDdfu_Benvast = 32,
    HIDdfu_Olvendra = 33,
    HIDdfu_OlvendraDFU = 34,
    HIDdfu_BenvastDFU = 35,
    HIDdfu_TrulowControl = 36,
};

using GroupMap = std::unordered_map<std::string, ChipGroupType>;
using SubGroupMap = std::unordered_map<std::string, ChipSubGroupType>;

// Display name -> group, the eight groups 1 to 8. Built once, thread-safe, kept until exit.
const GroupMap& getGroupMap();

// Display name -> subgroup, the 34 named subgroups (1 to 35 without 20). Built once, kept until exit.
const SubGroupMap& getSubGroupMap();

// The group a subgroup belongs to; group None for 0 and for anything outside 1 to 36. No subgroup
// belongs to the SCSI-to-NXP bridge group: that group is served only by its built-in signature map.
ChipGroupType getGroupOfSubGroup(ChipSubGroupType subGroup);

// Display name of a value, by a scan of the map; the empty text when the value has no name.
std::string getGroupName(ChipGroupType group);
std::string getSubGroupName(ChipSubGroupType subGroup);

} // namespace Talvo
