#pragma once

#include "UpdateTaskFront.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace Talvo {

// Flashes an NXP through its mass-storage bootloader drive (chip group 8;
// drivers for sub-groups 17 to 23).
class UpdateTask_NXP final : public UpdateTaskFront {
public:
    class Data;

    UpdateTask_NXP(
        const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup);
    ~UpdateTask_NXP() override;
};

} // namespace Talvo
