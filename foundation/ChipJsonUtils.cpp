/*
 * Reads a chip entry of a JSON document. It yields its group and subgroup text, its Update object
 * and its VID/PID list. findConfig pairs each identity with the subgroup named by the entry, and
 * filterConfigByGroup then splits such pairs by group. Every function catches all exceptions and
 * returns an empty result, so malformed input never escapes as a throw.
 */
#include "ChipJsonUtils.h"

#include "DeviceJsonUtils.h"
#include "JsonChecks.h"

namespace Talvo {
namespace ChipJsonUtils {

namespace {

// Shared by findGroupStr and findSubGroupStr. A missing member and a non-text member both come
// back from findStringMember as null and turn into empty text.
std::string textMember(const nlohmann::json& chip, const char* key)
{
    try {
        if (!isNonEmptyObject(chip))
            return std::string();
        const std::string* text = findStringMember(chip, key);
        return text ? *text : std::string();
    } catch (...) {
        return std::string();
    }
}

} // namespace

std::vector<VidPidType> findVidPidPairConfig(const nlohmann::json& chip)
{
    try {
        if (!isNonEmptyObject(chip))
            return {};
        const auto config = chip.find("Config");
        // A missing Config, a non-array and an empty array all give an empty list.
        if (config == chip.end() || !config->is_array() || config->empty())
            return {};
        std::vector<VidPidType> pairs;
        for (const nlohmann::json& element : *config) {
            // Elements that are not non-empty objects are skipped one by one, so one bad element
            // does not discard the rest.
            if (!isNonEmptyObject(element))
                continue;
            VidPidType id;
            if (!DeviceJsonUtils::getVidOrPid("VID", element, id.vid)
                || !DeviceJsonUtils::getVidOrPid("PID", element, id.pid))
                continue;
            // An empty or unreadable identifier reads as 0, which discovery would take as "any
            // device": such a pair must never select devices.
            if (!id.isComplete())
                continue;
            pairs.push_back(id);
        }
        return pairs;
    } catch (...) {
        return {};
    }
}

nlohmann::json findUpdateObj(const nlohmann::json& chip)
{
    try {
        if (!isNonEmptyObject(chip))
            return nullptr;
        const auto update = chip.find("Update");
        if (update == chip.end() || !isNonEmptyObject(*update))
            return nullptr;
        // Returns a copy, so the caller's result does not depend on the lifetime of chip.
        return *update;
    } catch (...) {
        return nullptr;
    }
}

std::string findGroupStr(const nlohmann::json& chip)
{
    return textMember(chip, "Group");
}

std::string findSubGroupStr(const nlohmann::json& chip)
{
    return textMember(chip, "SubGroup");
}

SignatureMap findConfig(const nlohmann::json& chip)
{
    try {
        if (!isNonEmptyObject(chip))
            return {};
        // Without a subgroup name there is nothing to map the identities to, so the entry
        // contributes no signatures.
        const std::string name = findSubGroupStr(chip);
        if (name.empty())
            return {};
        const auto& subGroups = getSubGroupMap();
        // The lookup is an exact, case-sensitive match on the display name. For example,
        // "ASMTamsel" gives subgroup 15, while "asmtamsel" gives an empty map.
        const auto subGroup = subGroups.find(name);
        if (subGroup == subGroups.end())
            return {};
        SignatureMap config;
        for (const VidPidType& id : findVidPidPairConfig(chip))
            config.insert({ id, subGroup->second });
        return config;
    } catch (...) {
        return {};
    }
}

GroupConfigMap filterConfigByGroup(const SignatureMap& config)
{
    try {
        GroupConfigMap byGroup;
        byGroup.max_load_factor(1.0f);
        for (const auto& entry : config)
            byGroup[getGroupOfSubGroup(entry.second)].insert(entry);
        return byGroup;
    } catch (...) {
        return {};
    }
}

} // namespace ChipJsonUtils
} // namespace Talvo
