/*
 * Sends lines to spdlog as a format argument, so braces in them print literally.
 */
#include "DfuLog.h"

#include <spdlog/spdlog.h>

namespace DFU::detail {

void logError(const std::string& line)
{
    spdlog::error("{}", line);
}

void logDebug(const std::string& line)
{
    spdlog::debug("{}", line);
}

} // namespace DFU::detail
