#pragma once

#include <kernel/Module.h>

// The kernel extension as a loadable module: load it (kernel::loadModule) to make its driver and
// user-client classes creatable by name. Declared apart from the classes themselves, so a loader
// needs nothing else of the extension.
const kernel::ModuleRecord& brisanthModule();
