#pragma once

#include "ASMediaDrive.h"

#include <memory>
#include <string>

namespace sim {

class KernelDrives;

// A drive of the Tamsel device whose bridge lost its firmware: it shows up under the bridge maker's own
// identity 0x174C:0x1153 and its version registers read zero, which is what the forced restore looks for.
struct BrickedTamselDrive {
    std::shared_ptr<ASMediaBridge> bridge;
    std::unique_ptr<ASMediaDrive> drive;

    BrickedTamselDrive(Machine& machine, KernelDrives& kernelDrives, const std::string& serial);
};

} // namespace sim
