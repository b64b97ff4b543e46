#pragma once

#include "UpdateTaskData.h"

#include <memory>
#include <vector>

namespace Talvo {

// The record of the STM32-family tasks: one bridge driver, built in the device
// step and held for the whole run, switches the STM32 into update mode, writes
// the image and switches it back. It is destroyed with the task.
template <class Driver> class HeldBridgeTaskData : public UpdateTaskData {
public:
    using UpdateTaskData::UpdateTaskData;

    bool switchChipToUpdateState() const { return m_driver && m_driver->switchToUpdateMode(); }
    bool switchChipToNormalState() const { return m_driver && m_driver->switchToNormalMode(); }

protected:
    // Builds the held driver on the family's device; false when none is held
    // afterwards.
    virtual bool makeChipEntryPoint() = 0;
    // What the family does between the switch and the update; false fails the
    // device step.
    virtual bool afterSwitch() { return true; }

    // Whether the family builds its driver for this sub-group.
    virtual bool accepts(ChipSubGroupType subGroup) const = 0;

    // The driver for the record's sub-group on the first of `handles` replaces
    // the held one (nothing when the family does not build one for that
    // sub-group). No handle: the held driver stays.
    template <class Handle> bool holdDriverOn(const std::vector<std::shared_ptr<Handle>>& handles)
    {
        if (handles.empty())
            return false;
        m_driver = accepts(subGroup()) ? std::make_unique<Driver>(subGroup(), handles.front()) : nullptr;
        return m_driver != nullptr;
    }

private:
    void runSteps() override
    {
        setStatus(TaskStatus::SearchingDevice);
        makeChipEntryPoint();
        if (!switchChipToUpdateState() || !afterSwitch()) {
            finalizeAsync(TaskResult::UpdatingError);
            return;
        }
        setStatus(TaskStatus::Updating);
        finalizeAsync(updateThrough(*m_driver));
    }

    void switchBack() override { switchChipToNormalState(); }

    std::unique_ptr<Driver> m_driver;
};

} // namespace Talvo
