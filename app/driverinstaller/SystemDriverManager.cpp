/*
 * Creates drive loaders for the pages and keeps them in a multimap by type until the manager is
 * destroyed. Every created loader is owned here rather than by QML, and its init and de-init
 * completions re-emit statusChanged. Destruction waits for any installation in progress. In a
 * standalone run it also de-inits each loader whose init error code is 0. The free functions
 * answer readiness by type from the loader's static check.
 */
#include "SystemDriverManager.h"

#include "ASMediaUSBtoSATAbridgeDriverLoader.h"

#include <QQmlEngine>

namespace Talvo {

struct SystemDriverManager::Private {
    QString bundlePath;
    bool standalone = false;
    std::multimap<IDriverLoader::Type, std::shared_ptr<IDriverLoader>> loaders;
};

SystemDriverManager::SystemDriverManager(const QString& bundlePath, bool standalone, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->bundlePath = bundlePath;
    d->standalone = standalone;
}

SystemDriverManager::~SystemDriverManager()
{
    for (auto& [type, loader] : d->loaders) {
        if (!loader)
            continue;
        // A running installation ends first and its outcome decides, so no removal runs beside it.
        if (auto* driveLoader = qobject_cast<ASMediaUSBtoSATAbridgeDriverLoader*>(loader.get()))
            driveLoader->waitForInstallation();
        if (d->standalone && loader->initErrorCode() == 0)
            loader->deInit();
    }
    d->loaders.clear();
}

// Only the bridge type is known; any other gives null and stores nothing. Each call stores one
// more loader, so repeated calls keep several under the same key.
IDriverLoader* SystemDriverManager::create(IDriverLoader::Type driverType) const
{
    if (driverType != IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver)
        return nullptr;
    auto* loader = new ASMediaUSBtoSATAbridgeDriverLoader(d->bundlePath, nullptr);
    // C++ ownership keeps QML's collector from deleting a loader that the shared_ptr owns.
    QQmlEngine::setObjectOwnership(loader, QQmlEngine::CppOwnership);
    connect(loader, &IDriverLoader::initCompleted, this, &SystemDriverManager::statusChanged);
    connect(loader, &IDriverLoader::deInitCompleted, this, &SystemDriverManager::statusChanged);
    // The multimap's shared_ptr is the loader's owner; the returned pointer stays valid until the
    // manager is destroyed.
    d->loaders.emplace(driverType, std::shared_ptr<IDriverLoader>(loader));
    return loader;
}

bool SystemDriverManager::isAlreadyInitialized()
{
    return ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized()
        || ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized();
}

bool SystemDriverManager::isInitializationAllowed()
{
    return true;
}

QVariantList SystemDriverManager::requiredDrivers() const
{
    if (ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized())
        return {};
    return { QVariant::fromValue(IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver) };
}

// Undefined counts as initialized; a value outside the enum gives false.
bool checkAlreadyLInitialized(IDriverLoader::Type type)
{
    switch (type) {
    case IDriverLoader::Type::Undefined:
        return true;
    case IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver:
        return ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized();
    }
    return false;
}

std::vector<IDriverLoader::Type> allDriverTypes()
{
    return { IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver };
}

// Empty once the bridge loader reports itself initialized, otherwise the bridge type alone.
std::vector<IDriverLoader::Type> requiredDriverTypes()
{
    if (ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized())
        return {};
    return { IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver };
}

} // namespace Talvo
