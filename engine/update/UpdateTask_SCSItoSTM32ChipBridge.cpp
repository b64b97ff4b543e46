/*
 * Sets up the STM32 update behind a SCSI bridge. Data keeps one bridge driver for the whole run,
 * opened on the configuration's connected drives. After the switch it waits for exactly one of
 * those drives to reappear, and for its volume, before the held driver goes on.
 */
#include "UpdateTask_SCSItoSTM32ChipBridge.h"

#include "DriveWaits.h"
#include "HeldBridgeTaskData.h"
#include "SCSItoSTM32ChipBridgeEntryPoint.h"

#include <chrono>

namespace Talvo {

namespace {

constexpr std::chrono::seconds kSearchLimit { 5 };
constexpr std::chrono::seconds kVolumeLimit { 5 };

} // namespace

class UpdateTask_SCSItoSTM32ChipBridge::Data final : public HeldBridgeTaskData<SCSItoSTM32ChipBridgeEntryPoint> {
public:
    using HeldBridgeTaskData::HeldBridgeTaskData;

    // Both the entry point and the post-switch search use this list of connected drives that match
    // the configuration, opened with access mode 0.
    DriveHandles collectNewState() const { return connectedDrivesOf(configuration(), IEntryPoint::AccessMode(0)); }

private:
    bool makeChipEntryPoint() override { return holdDriverOn(collectNewState()); }

    bool accepts(ChipSubGroupType subGroup) const override
    {
        return subGroup == ChipSubGroupType::ASMTamsel || subGroup == ChipSubGroupType::STM32_ASMediaBridgeTamsel
            || subGroup == ChipSubGroupType::STM32_ASMediaBridgeTamsel2;
    }

    // The drive comes back after the switch; the update itself runs through the
    // held driver.
    bool afterSwitch() override
    {
        const DriveHandles drives = searchUntilFound([this] { return collectNewState(); }, kSearchLimit);
        // The step fails on zero drives and on more than one.
        if (drives.size() != 1)
            return false;
        // The outcome of the volume wait is not checked, so one found drive is enough for true.
        waitForVolume(*drives.front(), kVolumeLimit, false);
        return true;
    }
};

UpdateTask_SCSItoSTM32ChipBridge::UpdateTask_SCSItoSTM32ChipBridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(std::make_unique<Data>(configuration, update, subGroup))
{
}

UpdateTask_SCSItoSTM32ChipBridge::~UpdateTask_SCSItoSTM32ChipBridge()
{
    // Waiting here, in the derived destructor, makes the worker finish before UpdateTaskFront's
    // own destructor starts.
    waitForWorker();
}

} // namespace Talvo
