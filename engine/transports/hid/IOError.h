#pragma once

#include "registry/Status.h"

namespace Talvo {

// Writes "<message> - <text of code>(<code hex>,<low 24 bits decimal>)" and a line end to standard
// error; nothing for success.
void printIOError(platform::Status code, const char* message);

} // namespace Talvo
