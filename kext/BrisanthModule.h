#pragma once

#include <kernel/Module.h>

namespace kernel {
class Dictionary;
} // namespace kernel

// The kernel extension as a loadable module: load it (kernel::loadModule) to make its driver and
// user-client classes creatable by name. Declared apart from the classes themselves, so a loader
// needs nothing else of the extension.
const kernel::ModuleRecord& brisanthModule();

// The driver's matching personality, the properties the driver starts with: its bundle, the nub class
// it matches, its probe score and the user-client class of connection type 0. The caller releases it.
kernel::Dictionary* brisanthPersonality();
