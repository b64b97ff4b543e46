#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Talvo {

// The package readers accept only objects with at least one member.
inline bool isNonEmptyObject(const nlohmann::json& value)
{
    return value.is_object() && !value.empty();
}

// The text of member `key` of an object; null when the member is missing or is not a text.
inline const std::string* findStringMember(const nlohmann::json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string())
        return nullptr;
    return &member->get_ref<const std::string&>();
}

} // namespace Talvo
