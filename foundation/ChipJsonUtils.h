#pragma once

#include "SignatureMaps.h"
#include "VidPidType.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Talvo {
namespace ChipJsonUtils {

// The identities of a chip entry's `Config`, in document order, duplicates kept. Elements without a
// readable `VID` and `PID`, and identities with a zero half (zero is a discovery wildcard), are left out.
std::vector<VidPidType> findVidPidPairConfig(const nlohmann::json& chip);

// A copy of the entry's `Update` object; null when it is missing, empty or not an object.
nlohmann::json findUpdateObj(const nlohmann::json& chip);

// The entry's `Group` / `SubGroup` text; empty when missing or not a text.
std::string findGroupStr(const nlohmann::json& chip);
std::string findSubGroupStr(const nlohmann::json& chip);

// The entry's identities, each mapped to the entry's named subgroup; empty when the subgroup is
// missing or not a known display name.
SignatureMap findConfig(const nlohmann::json& chip);

// A configuration split by the group of each subgroup; only groups that receive an entry appear.
GroupConfigMap filterConfigByGroup(const SignatureMap& config);

} // namespace ChipJsonUtils
} // namespace Talvo
