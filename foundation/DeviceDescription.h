#pragma once

#include "VidPidType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Talvo {

// Known product models; Unknown stands for a device the engine cannot name.
enum class DeviceType : std::int32_t {
    Stoven = 0,
    PaironDock = 1,
    GrelmRAIDProDrive = 2,
    GrelmRAIDShuttle = 3,
    PaironRAID = 4,
    Quib = 5,
    QuibNewChipSet = 6,
    PirelkHDD = 7,
    K6013 = 8,
    Feltro = 9,
    Tamsel = 10,
    Tamsel2 = 11,
    Quorrin = 12,
    Yskra = 13,
    GrelmSSD = 14,
    Trulow = 15,
    Hadrel = 16,
    Velmora = 17,
    Benvast = 18,
    Olvendra = 19,
    Zeltan = 20,
    Pimsek = 21,
    Unknown = 22,
};

// How a product is named. Vendor and product texts are empty or "0x" and four upper-case hexadecimal
// digits; four empty texts mean "not described".
struct DeviceDescription {
    std::string fullName;
    std::string shortName;
    std::string vendor;
    std::string product;

    bool isEmpty() const { return fullName.empty() && shortName.empty() && vendor.empty() && product.empty(); }
};

bool operator==(const DeviceDescription& a, const DeviceDescription& b);
bool operator!=(const DeviceDescription& a, const DeviceDescription& b);

struct KnownDeviceDescription {
    DeviceType type;
    DeviceDescription description;
};

// The 23 known models in their fixed order; the last row is the unknown device.
const std::vector<KnownDeviceDescription>& getKnownDevicesDescription();

// The model of a USB identity, with the identity's own product text for models sold under several
// identities; four empty texts when the identity belongs to no known model.
const DeviceDescription& describeKnownVidPid(VidPidType id);

// The model of the hardware type an NXP micro-controller reports as the first byte of its version.
const DeviceDescription& describeTypeByNXP(std::uint8_t nxpType);

// Per-family descriptions of the models with several identities. Each also holds vendor 0 and
// product 0 with an empty description; any other identity outside the family throws std::out_of_range.
const DeviceDescription& getTamselFullDescription(VidPidType id);
const DeviceDescription& getTamsel2FullDescription(VidPidType id);
const DeviceDescription& getQuorrinFullDescription(VidPidType id);
const DeviceDescription& getVelmoraFullDescription(VidPidType id);
const DeviceDescription& getHadrelFullDescription(VidPidType id);
const DeviceDescription& getPimsekFullDescription(VidPidType id);
const DeviceDescription& getZeltanFullDescription(VidPidType id);

} // namespace Talvo
