/*
 * Turns a USB VID/PID or an NXP type byte into display texts. getKnownDevicesDescription holds one
 * row per device type, with the unknown device last. identityToModel maps each known identity to
 * its type. For the types that have a family table (Tamsel, Tamsel2, Quorrin, Hadrel, Velmora,
 * Zeltan, Pimsek), each identity gets its own vendor and product text; every other type falls back
 * to its row in the known list. All tables are function-local statics, built on first use and kept
 * until exit, so the returned references stay valid.
 */
#include "DeviceDescription.h"

#include "ProductIds.h"
#include "StringUtilities.h"
#include "VendorIds.h"

#include <map>
#include <vector>

namespace Talvo {

using StringUtilities::valueToHexStr;

// Equal only when all four texts match.
bool operator==(const DeviceDescription& a, const DeviceDescription& b)
{
    return a.fullName == b.fullName && a.shortName == b.shortName && a.vendor == b.vendor && a.product == b.product;
}

bool operator!=(const DeviceDescription& a, const DeviceDescription& b)
{
    return !(a == b);
}

namespace {

using T = DeviceType;
using FamilyTable = std::map<VidPidType, DeviceDescription>;

// The products of one model (or of one naming within a model) under one vendor.
struct ModelRow {
    DeviceType type;
    std::uint16_t vid;
    std::vector<std::uint16_t> products;
};

// One naming of a family; every identity gets its own vendor and product texts.
struct FamilyRow {
    std::uint16_t vid;
    std::vector<std::uint16_t> products;
    const char* fullName;
    const char* shortName;
};

// Expands each row into one entry per product, with vendor and product text made by valueToHexStr.
// On a repeated identity the first row wins.
FamilyTable buildFamilyTable(std::initializer_list<FamilyRow> rows)
{
    FamilyTable table;
    for (const FamilyRow& row : rows) {
        for (std::uint16_t pid : row.products)
            table.insert({ VidPidType { row.vid, pid },
                DeviceDescription { row.fullName, row.shortName, valueToHexStr(row.vid), valueToHexStr(pid) } });
    }
    // A {0, 0} identity maps to an empty description. Any other identity outside the rows makes
    // the at() calls below throw std::out_of_range.
    table.insert({ VidPidType { 0, 0 }, DeviceDescription {} });
    return table;
}

const std::map<VidPidType, DeviceType>& identityToModel()
{
    // Built once from the model rows, one entry per product. A repeated identity would keep the
    // type of the first row that lists it.
    static const std::map<VidPidType, DeviceType> table = [] {
        const std::initializer_list<ModelRow> rows = {
            { T::Stoven, MirraneVendorId, { 0x5206, 0x5207 } },
            { T::PaironDock, TalvoVendorId, { 0x0081, 0x109A } },
            { T::GrelmRAIDProDrive, TalvoVendorId, { 0x0082, 0x10A7 } },
            { T::GrelmRAIDShuttle, TalvoVendorId, { 0x10C7, 0x10C8 } },
            { T::PaironRAID, TalvoVendorId, { 0x10BF, 0x10CB } },
            { T::Quib, MirraneVendorId, { 0xAA17 } },
            { T::QuibNewChipSet, MirraneVendorId, { 0xAA1A } },
            { T::PirelkHDD, TalvoVendorId, { 0x10D6, 0x10EA } },
            { T::K6013, TalvoVendorId, { 0x1083 } },
            { T::Feltro, TalvoVendorId, { 0x10B8 } },
            { T::Tamsel, MirraneVendorId, productList(TamselProductIds) },
            { T::Tamsel2, MirraneVendorId, productList(Tamsel2ProductIds) },
            { T::Quorrin, MirraneVendorId, productList(QuorrinProductIds) },
            { T::Yskra, TalvoVendorId, { 0x1096 } },
            { T::GrelmSSD, TalvoVendorId, { 0x10CD } },
            { T::Trulow, MirraneVendorId, { 0x201D, 0x201E, 0x202D } },
            { T::Hadrel, MirraneVendorId, { 0xAC15, 0xAC1A } },
            { T::Velmora, MirraneVendorId, { 0xAB79, 0xAB7A, 0xAB7B, 0xAB7C, 0xAB7D, 0xAB7E } },
            { T::Benvast, TalvoVendorId, { 0x10F7, 0x1101, 0x1102 } },
            { T::Olvendra, TalvoVendorId, { 0x1103, 0x1104, 0x1109 } },
            { T::Zeltan, TalvoVendorId, { 0x108C, 0x1093, 0x10FF, 0x1100 } },
            { T::Pimsek, TalvoVendorId, { 0x1105, 0x1106, 0x1107, 0x1108 } },
        };
        std::map<VidPidType, DeviceType> map;
        for (const ModelRow& row : rows) {
            for (std::uint16_t pid : row.products)
                map.insert({ VidPidType { row.vid, pid }, row.type });
        }
        return map;
    }();
    return table;
}

const DeviceDescription* findFirstOfType(DeviceType type)
{
    // Scans in list order and returns the address of an element of the static vector. Each type
    // appears once in the list, so "first" means the only row.
    for (const KnownDeviceDescription& row : getKnownDevicesDescription()) {
        if (row.type == type)
            return &row.description;
    }
    return nullptr;
}

// The description of the first known-device row of a type, else that of the unknown device (the list
// always holds its row).
const DeviceDescription& describeType(DeviceType type)
{
    const DeviceDescription* description = findFirstOfType(type);
    return description ? *description : *findFirstOfType(DeviceType::Unknown);
}

} // namespace

const std::vector<KnownDeviceDescription>& getKnownDevicesDescription()
{
    // The rows of family types leave the product text empty. Per-identity texts for those types
    // come from the family tables. The Unknown row is all empty and is the fallback of
    // describeType.
    static const std::vector<KnownDeviceDescription> rows = [] {
        const std::string talvo = valueToHexStr(TalvoVendorId);
        const std::string mirrane = valueToHexStr(MirraneVendorId);
        return std::vector<KnownDeviceDescription> {
            { T::Stoven, { "Talvo Stoven", "Stoven", mirrane, "0x5206" } },
            { T::PaironDock, { "Talvo Pairon Dock", "Pairon Dock TBT3", talvo, "0x109A" } },
            { T::GrelmRAIDProDrive, { "Talvo Grelm RAID Pro Drive", "Grelm RAID Pro", talvo, "0x10A7" } },
            { T::GrelmRAIDShuttle, { "Talvo Grelm RAID Shuttle", "Grelm Shuttle", talvo, "0x10C7" } },
            { T::PaironRAID, { "Talvo Pairon RAID", "Pairon RAID", talvo, "0x10BF" } },
            { T::Quib, { "Mirrane Quib", "Quib", mirrane, "0xAA17" } },
            { T::QuibNewChipSet, { "Mirrane QuibNewChipSet", "QuibNewChipSet", mirrane, "0xAA1A" } },
            { T::PirelkHDD, { "Talvo PirelkHDD", "PirelkHDD", talvo, "0x10D6" } },
            { T::K6013, { "Talvo K'6013", "Talvo K6013", talvo, "0x1083" } },
            { T::Feltro, { "Talvo Feltro", "Feltro", talvo, "0x10B8" } },
            { T::Tamsel, { "Mirrane Tamsel", "Tamsel", mirrane, "" } },
            { T::Tamsel2, { "Mirrane Tamsel2", "Tamsel2", mirrane, "" } },
            { T::Yskra, { "Talvo Yskra", "Yskra", talvo, "0x1096" } },
            { T::GrelmSSD, { "Talvo GrelmSSD", "GrelmSSD", talvo, "0x10CD" } },
            { T::Trulow, { "Mirrane Trulow", "Trulow", mirrane, "0x202D" } },
            { T::Quorrin, { "Mirrane Quorrin", "Quorrin", mirrane, "" } },
            { T::Hadrel, { "Mirrane Hadrel", "Hadrel", mirrane, "" } },
            { T::Velmora, { "Mirrane Velmora", "Velmora", mirrane, "" } },
            { T::Benvast, { "Talvo Benvast", "Benvast", talvo, "0x10F7" } },
            { T::Olvendra, { "Talvo Olvendra", "Olvendra", talvo, "0x1109" } },
            { T::Zeltan, { "Talvo Zeltan", "Zeltan", talvo, "" } },
            { T::Pimsek, { "Talvo Pimsek", "Pimsek", talvo, "" } },
            { T::Unknown, { "", "", "", "" } },
        };
    }();
    return rows;
}

const DeviceDescription& getTamselFullDescription(VidPidType id)
{
    static const FamilyTable table
        = buildFamilyTable({ { MirraneVendorId, productList(TamselProductIds), "Mirrane Tamsel", "Tamsel" } });
    // describeKnownVidPid calls this only for identities that identityToModel filed under Tamsel,
    // and both tables use TamselProductIds, so at() finds them. The same holds for each family
    // getter below, since each lists the same products as its model row.
    return table.at(id);
}

const DeviceDescription& getTamsel2FullDescription(VidPidType id)
{
    static const FamilyTable table
        = buildFamilyTable({ { MirraneVendorId, productList(Tamsel2ProductIds), "Mirrane Tamsel2", "Tamsel2" } });
    return table.at(id);
}

const DeviceDescription& getQuorrinFullDescription(VidPidType id)
{
    static const FamilyTable table
        = buildFamilyTable({ { MirraneVendorId, productList(QuorrinProductIds), "Mirrane Quorrin", "Quorrin" } });
    return table.at(id);
}

const DeviceDescription& getVelmoraFullDescription(VidPidType id)
{
    static const FamilyTable table = buildFamilyTable(
        { { MirraneVendorId, { 0xAB79, 0xAB7A, 0xAB7B, 0xAB7C, 0xAB7D, 0xAB7E }, "Mirrane Velmora", "Velmora" } });
    return table.at(id);
}

const DeviceDescription& getHadrelFullDescription(VidPidType id)
{
    static const FamilyTable table
        = buildFamilyTable({ { MirraneVendorId, { 0xAC15, 0xAC1A }, "Mirrane Hadrel", "Hadrel" } });
    return table.at(id);
}

const DeviceDescription& getPimsekFullDescription(VidPidType id)
{
    // Two namings in one family: 0x1105 and 0x1106 are named "Pimsek Mobile Drive", while 0x1107
    // and 0x1108 are named "Pimsek".
    static const FamilyTable table = buildFamilyTable({
        { TalvoVendorId, { 0x1105, 0x1106 }, "Talvo Pimsek Mobile Drive", "Pimsek Mobile Drive" },
        { TalvoVendorId, { 0x1107, 0x1108 }, "Talvo Pimsek", "Pimsek" },
    });
    return table.at(id);
}

const DeviceDescription& getZeltanFullDescription(VidPidType id)
{
    static const FamilyTable table
        = buildFamilyTable({ { TalvoVendorId, { 0x108C, 0x1093, 0x10FF, 0x1100 }, "Talvo Zeltan", "Zeltan" } });
    return table.at(id);
}

const DeviceDescription& describeKnownVidPid(VidPidType id)
{
    const auto& models = identityToModel();
    const auto found = models.find(id);
    // An identity that is not in the model table gets the unknown device's all-empty row.
    if (found == models.end())
        return describeType(DeviceType::Unknown);

    const DeviceDescription* family = nullptr;
    // Example: {TalvoVendorId, 0x1105} is a Pimsek, so the Pimsek table gives "Talvo Pimsek Mobile
    // Drive". {TalvoVendorId, 0x1083} is a K6013, which has no case here, so it leaves family null
    // and ends at the "Talvo K'6013" row.
    switch (found->second) {
    case T::Tamsel:
        family = &getTamselFullDescription(id);
        break;
    case T::Tamsel2:
        family = &getTamsel2FullDescription(id);
        break;
    case T::Quorrin:
        family = &getQuorrinFullDescription(id);
        break;
    case T::Hadrel:
        family = &getHadrelFullDescription(id);
        break;
    case T::Velmora:
        family = &getVelmoraFullDescription(id);
        break;
    case T::Zeltan:
        family = &getZeltanFullDescription(id);
        break;
    case T::Pimsek:
        family = &getPimsekFullDescription(id);
        break;
    default:
        break;
    }
    // An empty family description falls back to the type's row rather than being returned.
    if (family && !family->isEmpty())
        return *family;
    return describeType(found->second);
}

const DeviceDescription& describeTypeByNXP(std::uint8_t nxpType)
{
    // Only these seven type bytes are known. Any other byte, for example 8, gives the unknown
    // device's row.
    static const std::map<std::uint8_t, DeviceType> nxpTypes = {
        { 6, T::PaironDock },
        { 7, T::GrelmRAIDProDrive },
        { 9, T::PaironRAID },
        { 10, T::Stoven },
        { 11, T::GrelmRAIDShuttle },
        { 12, T::PirelkHDD },
        { 13, T::Quib },
    };
    const auto found = nxpTypes.find(nxpType);
    // Goes through describeType, so an NXP-reported device gets the same row as its type in the
    // known list. For example, 10 gives "Talvo Stoven".
    return describeType(found == nxpTypes.end() ? DeviceType::Unknown : found->second);
}

} // namespace Talvo
