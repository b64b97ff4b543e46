#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <json/json.h>

namespace Telemetry {

enum ConfigPropertyType { BoolProperty = 0, StringProperty = 1, IntProperty = 2, FloatProperty = 3 };

struct ConfigRule {
    std::string key;
    ConfigPropertyType type = StringProperty;
    int32_t intDefault = 0;
    int32_t intMax = 0; // 0: no cap
    float floatDefault = 0.0f;
    bool boolDefault = false;
    std::string stringDefault;
};

// The rule of every configurable key; brings a supplied value into range.
class ConfigCheckUtility {
public:
    ConfigCheckUtility();

    // Replaces properties[key] by its validated value. A key without a rule raises std::out_of_range.
    void validateProperty(std::string key, Json::Value& properties);

private:
    void init();

    std::map<std::string, ConfigRule> rules;
};

} // namespace Telemetry
