/*
 * Holds one rule per configurable key and rewrites a supplied value into a value of that rule's
 * type. A value of the wrong type, or an empty text, becomes the default. Integers also fall back
 * to the default when not positive, and are lowered to the cap where one is set. The constructor
 * fills the table, so validateProperty works on any instance.
 */
#include "ConfigCheckUtility.h"

#include "TelemetryConstants.h"

namespace Telemetry {

ConfigCheckUtility::ConfigCheckUtility()
{
    init();
}

void ConfigCheckUtility::init()
{
    // key, type, integer default, integer cap (0: none), float default, bool default, text default
    const ConfigRule all[] = {
        { kEnabled, BoolProperty, 0, 0, 0.0f, true, "" },
        { kEnvironment, StringProperty, 0, 0, 0.0f, false, kDefaultEnvironment },
        { kEventRetryMax, IntProperty, 5, 0, 0.0f, false, "" },
        { kBatchedEventSize, IntProperty, 100, 500, 0.0f, false, "" },
        { kKinesis, BoolProperty, 0, 0, 0.0f, false, "" },
        { kNumThreads, IntProperty, 4, 0, 0.0f, false, "" },
        { kAsCapableQueueSize, IntProperty, 500, 0, 0.0f, false, "" },
        { kPeriodicInterval, IntProperty, 900000, 0, 0.0f, false, "" },
        { kVolumeBatchThreshold, IntProperty, 100, 500, 0.0f, false, "" },
        { kNetworkRetryMax, IntProperty, 3, 0, 0.0f, false, "" },
        { kNetworkRetryFactor, FloatProperty, 0, 0, 1.5f, false, "" },
        { kRetryFailedThreshold, IntProperty, 100, 0, 0.0f, false, "" },
        { kRetryFailedInterval, IntProperty, 600000, 0, 0.0f, false, "" },
        { kDatabaseDirectoryPath, StringProperty, 0, 0, 0.0f, false, kEmptyText },
        { kProcessorMode, StringProperty, 0, 0, 0.0f, false, kDefaultProcessorMode },
        { kLogLevel, StringProperty, 0, 0, 0.0f, false, kDefaultLogLevel },
        { kLogFileCountMax, StringProperty, 0, 0, 0.0f, false, kDefaultLogFileCountMax },
        { kLogFileSizeMax, StringProperty, 0, 0, 0.0f, false, kDefaultLogFileSizeMax },
        { kSendOverCellular, BoolProperty, 0, 0, 0.0f, true, "" },
        { kModuleVersion, StringProperty, 0, 0, 0.0f, false, kEmptyText },
    };
    for (const ConfigRule& rule : all)
        rules[rule.key] = rule;
}

void ConfigCheckUtility::validateProperty(std::string key, Json::Value& properties)
{
    // at throws std::out_of_range for a key with no rule before properties is read or written, so
    // such a call leaves properties unchanged.
    const ConfigRule& rule = rules.at(key);
    const Json::Value& value = properties[key];
    Json::Value checked;
    switch (rule.type) {
    case BoolProperty:
        checked = value.isBool() ? value.asBool() : rule.boolDefault;
        break;
    case StringProperty:
        checked = (value.isString() && !value.asString().empty()) ? value.asString() : rule.stringDefault;
        break;
    case IntProperty: {
        int32_t n = value.isInt() ? value.asInt() : rule.intDefault;
        // For kBatchedEventSize, 0 or -3 becomes 100 and 800 becomes the cap 500; kNumThreads has
        // no cap, so 64 stays 64.
        if (n <= 0)
            n = rule.intDefault;
        if (rule.intMax > 0 && n > rule.intMax)
            n = rule.intMax;
        checked = n;
        break;
    }
    case FloatProperty:
        // A double is narrowed to float and widened back, so the stored value carries only float
        // precision.
        checked = static_cast<double>(value.isDouble() ? static_cast<float>(value.asDouble()) : rule.floatDefault);
        break;
    }
    properties[key] = checked;
}

} // namespace Telemetry
