/*
 * Keeps a mutex-guarded list of loaded module names. Each module's classes are registered with the
 * class table when it loads and unregistered when it unloads.
 */
#include "Module.h"

#include "KernelLog.h"
#include "Object.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace kernel {

namespace {

std::mutex gLock;
std::vector<std::string>& loaded()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

bool loadModule(const ModuleRecord& module)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto& names = loaded();
    // Loading a name already listed succeeds without registering its classes or logging again.
    if (std::find(names.begin(), names.end(), module.name) != names.end())
        return true;
    for (const MetaClass* meta : module.classes)
        MetaClass::registerClass(meta);
    names.emplace_back(module.name);
    kernelLog("kernel: loaded %s %s\n", module.name, module.version);
    return true;
}

void unloadModule(const ModuleRecord& module)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto& names = loaded();
    const auto it = std::find(names.begin(), names.end(), module.name);
    // Names compare by text, and unloading a module that is not loaded does nothing.
    if (it == names.end())
        return;
    for (const MetaClass* meta : module.classes)
        MetaClass::unregisterClass(meta);
    names.erase(it);
}

bool isModuleLoaded(const char* name)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto& names = loaded();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace kernel
