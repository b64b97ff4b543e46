#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes the ASMedia USB-to-SATA bridge of a drive (chip group 1, sub-groups 1 to 16).
class UpdateTask_ASMediaUSBtoSATAbridge final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_ASMediaUSBtoSATAbridge(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_ASMediaUSBtoSATAbridge() override;
};

} // namespace Talvo
