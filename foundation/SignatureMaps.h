#pragma once

#include "ChipGroups.h"
#include "VendorIds.h"
#include "VidPidType.h"

#include <map>
#include <unordered_map>

namespace Talvo {

// USB identity -> chip subgroup, in identity order. A package's chip configuration has the same type.
using SignatureMap = std::map<VidPidType, ChipSubGroupType>;

// A package's configuration split by the group of each subgroup.
using GroupConfigMap = std::unordered_map<ChipGroupType, SignatureMap>;

// The built-in signature maps, one per kind of device the engine looks for. One identity can stand in
// several maps with different subgroups: the maps are consulted separately, one per chip group.
extern const SignatureMap Signature_NXP_HID;
extern const SignatureMap Signature_ASMedia_Drive;
extern const SignatureMap Signature_NXP_FlashDrive;
extern const SignatureMap Signature_SCSItoNXPBridge;
extern const SignatureMap Signature_SCSItoSTM32Bridge;
extern const SignatureMap Signature_STM32dfuBridge;
extern const SignatureMap Signature_JMicronToNVMEBridge;
extern const SignatureMap Signature_JMicron;
extern const SignatureMap Signature_HIDdfu;
extern const SignatureMap Signature_HIDdfu_Control;
extern const SignatureMap Signature_HIDdfu_Talvo;

// A copy of the union of every map but the hub-control one; an identity in several maps keeps the
// subgroup of the first map that lists it.
SignatureMap Signature_All_Known();

} // namespace Talvo
