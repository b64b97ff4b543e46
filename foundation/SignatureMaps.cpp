/*
 * Builds the constant identity-to-subgroup tables the device search consults, each from rows that
 * give one vendor, its products and a subgroup. buildSignatureMap expands each row into one entry
 * per product. The three model families shared across tables take their product lists from
 * ProductIds.h, so a family listed in several tables covers the same identities in each.
 * Signature_All_Known merges the tables once, in a fixed order, into a single lookup.
 */
#include "SignatureMaps.h"

#include "ProductIds.h"

#include <vector>

namespace Talvo {

namespace {

using S = ChipSubGroupType;

// Rows of one vendor and one subgroup, one entry per product.
struct SignatureRow {
    std::uint16_t vid;
    std::vector<std::uint16_t> products;
    ChipSubGroupType subGroup;
};

SignatureMap buildSignatureMap(std::initializer_list<SignatureRow> rows)
{
    SignatureMap map;
    for (const SignatureRow& row : rows) {
        for (std::uint16_t pid : row.products)
            map.insert({ VidPidType { row.vid, pid }, row.subGroup });
    }
    return map;
}

} // namespace

const SignatureMap Signature_NXP_HID = buildSignatureMap({
    { TalvoVendorId, { 0x0081 }, S::NXP_PaironDock },
    { TalvoVendorId, { 0x0082 }, S::NXP_GrelmRAIDPro },
    { TalvoVendorId, { 0x10CB }, S::NXP_Wexamb },
    { TalvoVendorId, { 0x10C8 }, S::NXP_GrelmShuttle },
    { TalvoVendorId, { 0x10EA }, S::NXP_PirelkHDD },
    { MirraneVendorId, { 0x5207 }, S::NXP_Stoven },
});

// The same product number may recur under different vendors: 0x1053 is listed under 0x174C as
// ASMRecovery and under TalvoVendorId as ASM1051, as two separate keys.
const SignatureMap Signature_ASMedia_Drive = buildSignatureMap({
    { 0x174C, { 0x1053, 0x1153, 0x1156, 0x1352, 0x1356, 0x5106, 0x5136, 0x55AA }, S::ASMRecovery },
    { TalvoVendorId, { 0x1052, 0x1053 }, S::ASM1051 },
    { TalvoVendorId, { 0x108C, 0x1093 }, S::ASM1153 },
    { TalvoVendorId, { 0x1083, 0x109A }, S::ASM1153E },
    { TalvoVendorId, { 0x10FF, 0x1100, 0x1105, 0x1106, 0x1107, 0x1108, 0x1109 }, S::ASM235CM },
    { TalvoVendorId, { 0x10B8 }, S::ASM225CM },
    { TalvoVendorId, { 0x10A7 }, S::ASM1156R },
    { TalvoVendorId, { 0x10BF, 0x10C7, 0x10F7 }, S::ASM1352R },
    { TalvoVendorId, { 0x1096 }, S::ASMYskra },
    { TalvoVendorId, { 0x10D6 }, S::ASMPirelkHDD },
    { MirraneVendorId, { 0x5206 }, S::ASM235CM },
    { MirraneVendorId, productList(Tamsel2ProductIds), S::ASM225CM },
    { MirraneVendorId, { 0xAA17 }, S::Quib },
    { MirraneVendorId, { 0xAA1A }, S::Quib_NewChipSet },
    { MirraneVendorId, productList(TamselProductIds), S::ASMTamsel },
    { MirraneVendorId, productList(QuorrinProductIds), S::ASMQuorrin },
});

const SignatureMap Signature_NXP_FlashDrive = buildSignatureMap({
    { 0x1FC9, { 0x0017 }, S::NXP_FlashDrive },
});

const SignatureMap Signature_SCSItoNXPBridge = buildSignatureMap({
    { MirraneVendorId, { 0xAA17 }, S::Quib },
    { MirraneVendorId, { 0xAA1A }, S::Quib_NewChipSet },
});

const SignatureMap Signature_SCSItoSTM32Bridge = buildSignatureMap({
    { MirraneVendorId, productList(TamselProductIds), S::STM32_ASMediaBridgeTamsel },
    { MirraneVendorId, productList(Tamsel2ProductIds), S::STM32_ASMediaBridgeTamsel2 },
});

// Subgroup 16, not 27: the DFU bridge driver accepts both.
const SignatureMap Signature_STM32dfuBridge = buildSignatureMap({
    { MirraneVendorId, productList(QuorrinProductIds), S::ASMQuorrin },
});

const SignatureMap Signature_JMicronToNVMEBridge = buildSignatureMap({
    { TalvoVendorId, { 0x10CD }, S::JMCXKSSD },
});

// Talvo 0x10CD is also in Signature_JMicronToNVMEBridge with another subgroup. Which one a lookup
// gets depends on the table consulted, and the merged map keeps JMCXKSSD because that table is
// inserted first.
const SignatureMap Signature_JMicron = buildSignatureMap({
    { TalvoVendorId, { 0x10CD }, S::JMicronChip },
    { MirraneVendorId, { 0xAB79, 0xAB7A, 0xAB7B, 0xAB7C, 0xAB7D, 0xAB7E, 0xAC15, 0xAC1A }, S::JMicronChipWithoutNVRAM },
});

const SignatureMap Signature_HIDdfu = buildSignatureMap({
    { MirraneVendorId, { 0x201D }, S::HIDdfu_ASMTrulow },
    { TalvoVendorId, { 0x1101 }, S::HIDdfu_Benvast },
    { TalvoVendorId, { 0x1103 }, S::HIDdfu_Olvendra },
});

const SignatureMap Signature_HIDdfu_Control = buildSignatureMap({
    { MirraneVendorId, { 0x201E }, S::HIDdfu_TrulowControl },
});

const SignatureMap Signature_HIDdfu_Talvo = buildSignatureMap({
    { TalvoVendorId, { 0x1104 }, S::HIDdfu_OlvendraDFU },
    { TalvoVendorId, { 0x1102 }, S::HIDdfu_BenvastDFU },
});

SignatureMap Signature_All_Known()
{
    // Built once, also when the first calls come from several threads at once; the insertion order
    // decides which subgroup an identity listed in several maps keeps.
    static const SignatureMap allKnown = [] {
        SignatureMap all;
        // Range insert, like single insert, keeps the first value for a key, so the Tamsel
        // identities keep ASMTamsel from Signature_ASMedia_Drive rather than the STM32 bridge
        // subgroup. Signature_HIDdfu_Control is left out of this list.
        for (const SignatureMap* map : { &Signature_NXP_HID, &Signature_ASMedia_Drive, &Signature_NXP_FlashDrive,
                 &Signature_SCSItoSTM32Bridge, &Signature_JMicronToNVMEBridge, &Signature_STM32dfuBridge,
                 &Signature_JMicron, &Signature_HIDdfu, &Signature_HIDdfu_Talvo, &Signature_SCSItoNXPBridge })
            all.insert(map->begin(), map->end());
        return all;
    }();
    // Returned by value, so each call copies the whole merged map.
    return allKnown;
}

} // namespace Talvo
