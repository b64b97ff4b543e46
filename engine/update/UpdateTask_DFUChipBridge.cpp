/*
 * Flashes a chip already attached in DFU mode. One search over the configured identities is made,
 * a driver is built on the first device found, and the update is run through it. There is no mode
 * switch and no repeated search.
 */
#include "UpdateTask_DFUChipBridge.h"

#include "dfu/DFUEntryPoint.h"
#include "dfu/DFUEnumerator.h"
#include "DfuChipEntryPoint.h"
#include "UpdateTaskData.h"

namespace Talvo {

using DFUHandles = std::vector<std::shared_ptr<DFUEntryPoint>>;

class UpdateTask_DFUChipBridge::Data final : public UpdateTaskData {
public:
    using UpdateTaskData::UpdateTaskData;

    // The devices in DFU mode of the given identities (the configuration list
    // when none are given).
    DFUHandles collectNewState(const std::vector<VidPidType>& identities) const
    {
        DFUHandles handles;
        // An empty argument selects the configuration list. Handles are appended identity by
        // identity, each in enumeration order.
        for (const VidPidType& identity : identities.empty() ? configuration() : identities) {
            for (std::shared_ptr<DFUEntryPoint>& handle : DFUEnumerator::enumerate(identity.vid, identity.pid)) {
                if (handle)
                    handles.push_back(std::move(handle));
            }
        }
        return handles;
    }

    std::unique_ptr<DfuChipEntryPoint> makeChipEntryPoint() const
    {
        const DFUHandles handles = collectNewState({});
        // Only these two sub-groups get a driver; any other gives null even when devices are
        // attached.
        const bool served
            = subGroup() == ChipSubGroupType::HIDdfu_OlvendraDFU || subGroup() == ChipSubGroupType::HIDdfu_BenvastDFU;
        if (handles.empty() || !served)
            return nullptr;
        // Only the first identity's first device is used; further devices are ignored.
        return std::make_unique<DfuChipEntryPoint>(subGroup(), handles.front());
    }

private:
    // The device step builds the driver; the update step runs it and drops it
    // after the finish.
    void runSteps() override
    {
        setStatus(TaskStatus::SearchingDevice);
        // The driver lives until runSteps returns, after finalizeAsync has published Finished.
        const std::unique_ptr<DfuChipEntryPoint> driver = makeChipEntryPoint();
        if (!driver) {
            // Both no device and an unserved sub-group end here with UpdatingError and no error
            // code set.
            finalizeAsync(TaskResult::UpdatingError);
            return;
        }
        setStatus(TaskStatus::Updating);
        finalizeAsync(updateThrough(*driver));
    }
};

UpdateTask_DFUChipBridge::UpdateTask_DFUChipBridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(std::make_unique<Data>(configuration, update, subGroup))
{
}

UpdateTask_DFUChipBridge::~UpdateTask_DFUChipBridge()
{
    // Waits before teardown, since callbacks may still read the task.
    waitForWorker();
}

} // namespace Talvo
