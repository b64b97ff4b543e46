// The driver manager and the loader's face: creation, the readiness questions, the removal at the end of
// a standalone run, and quitting while an installation runs.

#include "Rig.h"

#include <ASMediaUSBtoSATAbridgeDriverLoader.h>
#include <SystemDriverManager.h>

#include <Clock.h>
#include <host/HostTools.h>
#include <host/SystemValues.h>

#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace host = platform::host;
namespace fs = std::filesystem;
using namespace Talvo;

class Manager : public InstallerRig {
public:
    // Installs through a manager's loader and waits for the outcome.
    IDriverLoader* installWith(SystemDriverManager& manager)
    {
        IDriverLoader* loader = manager.create(IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver);
        QSignalSpy done(loader, &IDriverLoader::initCompleted);
        loader->init();
        // Only a guard against an installation that never ends: under the sanitizers on a busy machine its
        // forty process starts take well over half a minute.
        EXPECT_TRUE(done.wait(300000));
        return loader;
    }
};

TEST_F(Manager, CreatesAndKeepsLoaders)
{
    SystemDriverManager manager(m_bundle, false);
    EXPECT_EQ(manager.create(IDriverLoader::Type::Undefined), nullptr);
    IDriverLoader* first = manager.create(IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver);
    IDriverLoader* second = manager.create(IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->driverType(), IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver);
    EXPECT_EQ(first->property("driverTypeStr").toString(), QStringLiteral("ASMediaUSBtoSATABridgeDriver"));
    EXPECT_EQ(first->property("initErrorCode").toInt(), 0);
    EXPECT_TRUE(SystemDriverManager::isInitializationAllowed());
    EXPECT_EQ(allDriverTypes(), std::vector<IDriverLoader::Type> { IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver });
    QSignalSpy status(&manager, &SystemDriverManager::statusChanged);
    emit first->deInitCompleted(true);
    EXPECT_EQ(status.size(), 1);
}

TEST_F(Manager, ReadinessQuestions)
{
    EXPECT_TRUE(checkAlreadyLInitialized(IDriverLoader::Type::Undefined));
    EXPECT_TRUE(host::hostToolLog().empty()); // answered without a probe

    SystemDriverManager manager(m_bundle, false);
    EXPECT_EQ(manager.requiredDrivers(),
        QVariantList { QVariant::fromValue(IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver) });
    EXPECT_EQ(manager.requiredDrivers().at(0).toInt(), 1);
    EXPECT_FALSE(SystemDriverManager::isAlreadyInitialized());
    EXPECT_EQ(requiredDriverTypes().size(), 1u);

    writeKext("/Library/Extensions/Brisanth.kext", kCurrentId, "64");
    host::markExtensionLoaded({ kCurrentId, "64", "/Library/Extensions/Brisanth.kext" });
    EXPECT_TRUE(manager.requiredDrivers().isEmpty());
    EXPECT_TRUE(SystemDriverManager::isAlreadyInitialized());
    EXPECT_TRUE(checkAlreadyLInitialized(IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver));
    EXPECT_TRUE(requiredDriverTypes().empty());
}

TEST_F(Manager, StandaloneRunRemovesTheTemporaryInstallationOfCleanLoaders)
{
    host::setProductVersion(std::string("10.15"));
    const struct {
        const char* name;
        bool standalone;
        bool failInstall;
        bool removed;
    } cases[] = {
        { "standalone, clean install", true, false, true },
        { "started by the companion", false, false, false },
        { "standalone, failed install", true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        host::setProductVersion(std::string("10.15"));
        host::setLoadRefused(kCurrentId, c.failInstall);
        {
            SystemDriverManager manager(m_bundle, c.standalone);
            IDriverLoader* loader = installWith(manager);
            EXPECT_EQ(loader->initErrorCode(), c.failInstall ? 27 : 0);
            EXPECT_TRUE(fs::exists(real("/tmp/Brisanth.kext")));
        }
        EXPECT_EQ(!fs::exists(real("/tmp/Brisanth.kext")), c.removed);
        EXPECT_EQ(!fs::exists(real("/Library/LaunchDaemons/com.mirrane.IOSED01.plist")), c.removed || c.failInstall);
    }
}

TEST_F(Manager, QuitDuringASlowInstallationWaitsForItBeforeRemoving)
{
    Talvo::ScopedClockFactor fast(20);
    host::setProductVersion(std::string("10.15"));
    host::setToolDelay("kextload", std::chrono::seconds(5));
    {
        SystemDriverManager manager(m_bundle, true);
        IDriverLoader* loader = manager.create(IDriverLoader::Type::ASMediaUSBtoSATABridgeDriver);
        loader->init();
        // Quit at once: the window closes while the worker's root steps run.
    }
    // The installation ended before the removal started: its last step comes before the removal's first.
    const auto steps = rootSteps();
    const auto at = [&](const std::string& line) {
        return std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.size() > 2 && s[2] == line; })
            - steps.begin();
    };
    const auto activated = at("/bin/launchctl load -w \"$1\" ; echo $?");
    const auto unloaded = at("/bin/launchctl unload -wF \"$1\" ; echo $?");
    ASSERT_LT(activated, static_cast<long>(steps.size()));
    ASSERT_LT(unloaded, static_cast<long>(steps.size()));
    EXPECT_LT(activated, unloaded);
    EXPECT_FALSE(fs::exists(real("/tmp/Brisanth.kext"))); // removed, since the run recorded no code
    // Nothing of the deleted loader runs afterwards.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The program looks at its events once more after its event loop has ended: an installation heard ending
// only then has asked for its thread to be deleted later, which no loop will do any more.
TEST_F(Manager, AnInstallationHeardEndingAfterTheEventLoopLeavesNoThreadBehind)
{
    host::setProductVersion(std::string("10.15"));
    clearCapturedMessages();
    QPointer<QThread> worker;
    {
        ASMediaUSBtoSATAbridgeDriverLoader loader(m_bundle);
        QSignalSpy done(&loader, &IDriverLoader::initCompleted);
        loader.init();
        loader.waitForInstallation();
        worker = threadThatReported(QStringLiteral("Start driver loading into"));
        ASSERT_FALSE(worker.isNull());
        QCoreApplication::processEvents();
        EXPECT_EQ(done.size(), 1);
    }
    EXPECT_TRUE(worker.isNull()) << "the installation's thread outlived its loader";
}
