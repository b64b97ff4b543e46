#include "passthrough/SCSIPassthrough.h"

#include "support/LoopbackDrive.h"

#include <algorithm>

namespace Talvo {

SCSIPassthrough::SCSIPassthrough(const std::shared_ptr<AbstractDriveEntryPoint>& drive)
    : m_drive(drive)
{
}

SCSIPassthrough::~SCSIPassthrough() = default;

bool SCSIPassthrough::sendCommand(
    SCSICommandType type, std::uint64_t length, std::vector<std::uint8_t> const& cdb, std::uint8_t* data) const
{
    auto* drive = dynamic_cast<LoopbackDrive*>(m_drive.get());
    if (drive == nullptr || cdb.empty())
        return false;
    // As through the kernel extension: the disk sees the first 12 bytes, and a command without a data
    // phase is not sent at all.
    if (type == SCSICommandTypeNoData)
        return false;
    const std::vector<std::uint8_t> block(
        cdb.begin(), cdb.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(cdb.size(), 12)));
    const bool in = type == SCSICommandTypeDataIn || type == SCSICommandTypeTunnelDataIn;
    ++drive->commandsSent;
    return drive->bus()
        .run(block, in ? kernel::ScsiDirection::FromTargetToInitiator : kernel::ScsiDirection::FromInitiatorToTarget,
            length, data)
        .good();
}

} // namespace Talvo
