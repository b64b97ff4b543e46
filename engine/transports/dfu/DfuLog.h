#pragma once

#include <string>

namespace DFU::detail {

// One line of the DFU code in the engine log.
void logError(const std::string& line);
void logDebug(const std::string& line);

} // namespace DFU::detail
