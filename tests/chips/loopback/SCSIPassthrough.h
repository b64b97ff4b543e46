#pragma once

// The driver tests' pass-through: the same calls as the engine's, but each command goes straight to
// the simulated disk behind a LoopbackDrive, without the kernel extension in between. The end-to-end
// tests run the engine's own pass-through.

#include "AbstractDriveEntryPoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Talvo {

enum SCSICommandType : int {
    SCSICommandTypeDataIn = 0,
    SCSICommandTypeDataOut = 1,
    SCSICommandTypeTunnelDataIn = 2,
    SCSICommandTypeTunnelDataOut = 3,
    SCSICommandTypeNoData = 4,
};

class SCSIPassthrough {
public:
    explicit SCSIPassthrough(const std::shared_ptr<AbstractDriveEntryPoint>& drive);
    virtual ~SCSIPassthrough();

    bool sendCommand(
        SCSICommandType type, std::uint64_t length, const std::vector<unsigned char>& cdb, unsigned char* buffer) const;

private:
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
};

} // namespace Talvo
