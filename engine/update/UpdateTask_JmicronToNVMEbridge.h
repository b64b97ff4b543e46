#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes the NVMe SSD behind a JMicron USB-to-NVMe bridge (chip group 2,
// sub-group 28).
class UpdateTask_JmicronToNVMEbridge final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_JmicronToNVMEbridge(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_JmicronToNVMEbridge() override;
};

} // namespace Talvo
