#pragma once

// The driver tests' pass-through: the same calls as the engine's, but each command goes straight to
// the simulated disk behind a LoopbackDrive, without the kernel extension in between. The end-to-end
// tests run the engine's own pass-through.

#include "AbstractDriveEntryPoint.h"
#include "passthrough/SCSICommandType.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Talvo {

class SCSIPassthrough {
public:
    explicit SCSIPassthrough(const std::shared_ptr<AbstractDriveEntryPoint>& drive);
    virtual ~SCSIPassthrough();

    bool sendCommand(
        SCSICommandType type, std::uint64_t length, std::vector<std::uint8_t> const& cdb, std::uint8_t* data) const;

private:
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
};

} // namespace Talvo
