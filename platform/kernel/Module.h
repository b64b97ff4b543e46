#pragma once

#include <vector>

namespace kernel {

class MetaClass;

// What a loadable module hands the kernel: its name, version and the classes it brings. Loading makes
// the classes creatable by name (MetaClass::allocClassWithName); unloading removes them.
struct ModuleRecord {
    const char* name;
    const char* version;
    std::vector<const MetaClass*> classes;
};

bool loadModule(const ModuleRecord& module);
void unloadModule(const ModuleRecord& module);
bool isModuleLoaded(const char* name);

} // namespace kernel
