/*
 * Builds a subgroup-15 bridge whose running version is zero, configured as 0x174C:0x1153, and
 * plugs a 1 GiB (2^30 bytes) drive with the same identifiers behind it.
 */
#include "BrickedTamselDrive.h"

namespace sim {

BrickedTamselDrive::BrickedTamselDrive(Machine& machine, KernelDrives& kernelDrives, const std::string& serial)
    : bridge(std::make_shared<ASMediaBridge>(ASMediaBridge::chipOfSubGroup(15),
        ASMediaBridge::makeConfig(serial, "Mirrane", "Drive", 0x174C, 0x1153), ASMediaBridge::Version {}))
{
    DriveSpec spec;
    spec.vendorId = 0x174C;
    spec.productId = 0x1153;
    spec.serial = serial;
    spec.size = 1ull << 30;
    drive = std::make_unique<ASMediaDrive>(machine, kernelDrives, bridge, spec);
}

} // namespace sim
