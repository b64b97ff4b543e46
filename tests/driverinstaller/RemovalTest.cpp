// The removal pipeline run for real over the file-system root and the simulated machine: the LaunchDaemon
// steps, the detach with its dissenter and its silent disk, the instance check, and no load attempt
// anywhere in a removal.

#include "Rig.h"

#include <ASMediaUSBtoSATAbridgeDriverLoader.h>
#include <ASMediaUSBtoSATAbridgeDriverLoaderData.h>

#include <Clock.h>
#include <disks/DiskArbitration.h>
#include <disks/DispatchQueue.h>
#include <host/HostTools.h>
#include <registry/Registry.h>

#include <QSignalSpy>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace host = platform::host;
namespace arb = platform::disks::arbitration;
namespace fs = std::filesystem;
using namespace Talvo;
using Data = ASMediaUSBtoSATAbridgeDriverLoader::Data;

namespace {

const std::string kDaemon = "/Library/LaunchDaemons/com.mirrane.IOSED01.plist";

std::optional<arb::Dissenter> dissent(arb::Disk*, void*)
{
    return arb::Dissenter { arb::kDissentBusy, "in use" };
}

// Answers only after ten minutes, long after the detach has stopped waiting: at two hundred times real
// time the answer still comes nearly three real seconds after the detach's thirty seconds, a gap no
// pause of a loaded machine closes.
std::optional<arb::Dissenter> answerLate(arb::Disk*, void*)
{
    Clock::sleepFor(std::chrono::minutes(10));
    return std::nullopt;
}

} // namespace

class Removal : public InstallerRig {
public:
    void writeDaemon() const
    {
        std::ofstream(real(kDaemon))
            << "<plist><dict><key>Label</key>\n<string>com.mirrane.IOSED01</string></dict></plist>";
    }
    std::size_t stepsWith(const std::string& line) const
    {
        std::size_t n = 0;
        for (const auto& s : rootSteps())
            n += s.size() > 2 && s[2] == line ? 1 : 0;
        return n;
    }
};

TEST_F(Removal, LaunchDaemonSteps)
{
    Data data(m_bundle);
    // No property list: nothing is started.
    EXPECT_TRUE(data.unload_launchctlUnload(DriverVersion::Current));
    EXPECT_TRUE(data.unload_removePlist(DriverVersion::Current));
    EXPECT_EQ(toolRuns("launchctl"), 0u);
    EXPECT_TRUE(rootSteps().empty());

    // A property list whose job is not listed: not unloaded, still deleted.
    writeDaemon();
    EXPECT_TRUE(data.unload_launchctlUnload(DriverVersion::Current));
    EXPECT_EQ(toolRuns("launchctl"), 1u);
    EXPECT_TRUE(rootSteps().empty());
    EXPECT_TRUE(data.unload_removePlist(DriverVersion::Current));
    EXPECT_FALSE(fs::exists(real(kDaemon)));
    EXPECT_EQ(rootSteps().back(),
        (std::vector<std::string> { "/bin/bash", "-cp", "/bin/rm -f \"$1\" ; echo $?", "driverinstaller", kDaemon }));

    // A listed job is unloaded.
    writeDaemon();
    ASSERT_TRUE(data.runRootLine(
        QStringLiteral("/bin/launchctl load -w \"$1\" ; echo $?"), { QString::fromStdString(kDaemon) }));
    EXPECT_TRUE(data.unload_launchctlUnload(DriverVersion::Current));
    EXPECT_EQ(stepsWith("/bin/launchctl unload -wF \"$1\" ; echo $?"), 1u);
    EXPECT_TRUE(host::launchJobs().empty());
}

TEST_F(Removal, LoadedDriverIsUnloadedAndDeletedWithoutALoadAttempt)
{
    writeKext("/tmp/Brisanth.kext", kCurrentId, "64");
    host::markExtensionLoaded({ kCurrentId, "64", "/tmp/Brisanth.kext" });
    Data data(m_bundle);
    EXPECT_TRUE(data.unload(DriverVersion::Current));
    EXPECT_TRUE(data.unloadResult);
    EXPECT_FALSE(fs::exists(real("/tmp/Brisanth.kext")));
    EXPECT_TRUE(host::loadedExtensions().empty());
    EXPECT_EQ(stepsWith("/sbin/kextunload -b com.mirrane.IOSED01 -v 6  ; echo $?"), 1u);
    EXPECT_EQ(stepsWith("/bin/rm -rf \"$1\"; echo $?"), 1u);
    EXPECT_EQ(toolRuns("kextload"), 0u);

    // Not loaded and not installed: nothing to unload, nothing to delete, and still no load attempt.
    host::clearHostToolLog();
    EXPECT_TRUE(data.unload_kextUnload(DriverVersion::Current, true));
    EXPECT_TRUE(data.unload(DriverVersion::Old));
    EXPECT_EQ(toolRuns("kextload"), 0u);
    EXPECT_EQ(toolRuns("kextunload"), 0u);
    EXPECT_EQ(rootSteps().size(), 2u);
}

TEST_F(Removal, InstanceLeftAfterTheEject)
{
    auto drive = plugDrive(true);
    host::markExtensionLoaded({ kCurrentId, "64", "" });
    Data data(m_bundle);
    EXPECT_FALSE(data.unload(DriverVersion::Current));
    EXPECT_EQ(data.unloadErrorCode, -1);
    EXPECT_EQ(data.unloadError,
        QStringLiteral("Driver com.mirrane.IOSED01 unloading failed: retain count is more than 1 after disk ejecting! "
                       "Driver will be unloaded after device unplug!"));
    EXPECT_TRUE(capturedMessages().contains(QStringLiteral("eject: OK")));
    EXPECT_FALSE(platform::registry::isInTree(drive->wholeMedia()));
    EXPECT_EQ(toolRuns("kextunload"), 0u);
}

TEST_F(Removal, ADissentingOrSilentDiskIsNotDetached)
{
    const struct {
        const char* name;
        arb::DiskApprovalCallback approval;
        const char* heard; // null: no answer reaches the removal
        double clockFactor;
    } cases[] = {
        // The dissent must reach the removal within its 30 seconds: six real seconds at five times real time.
        { "dissenter", dissent, "unmount found dissenter: NOK", 5 },
        // The unmount answers after the 30 seconds: the wait has ended, the disk counts as not detached and
        // the late answer reaches nothing, so it leads to no eject.
        { "silent for 30 s", answerLate, nullptr, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Talvo::ScopedClockFactor fast(c.clockFactor);
        clearCapturedMessages();
        auto drive = plugDrive(true);
        platform::disks::DispatchQueue otherQueue; // outlives the session scheduled on it
        auto other = arb::Session::create();
        other->schedule(&otherQueue);
        other->registerUnmountApproval(arb::Match {}, c.approval, nullptr);
        Data data(m_bundle);
        EXPECT_FALSE(data.unload(DriverVersion::Current));
        EXPECT_TRUE(data.unloadError.isEmpty()); // no text of its own
        EXPECT_TRUE(platform::registry::isInTree(drive->wholeMedia())); // still there
        if (c.heard) {
            EXPECT_TRUE(capturedMessages().contains(QLatin1String(c.heard)));
        }
        EXPECT_FALSE(capturedMessages().contains(QStringLiteral("eject: OK")));
        EXPECT_TRUE(capturedMessages().contains(
            QStringLiteral("Will detach drives: (%1)").arg(QString::fromStdString(drive->bsdName()))))
            << qPrintable(capturedMessages().join(QLatin1Char('|')));
        other->unregister(c.approval, nullptr);
        m_machine->unplug(drive);
    }
}

TEST_F(Removal, DeInitSkipsGenerationsUnderLibraryExtensions)
{
    writeKext("/Library/Extensions/Brisanth.kext", kCurrentId, "64");
    writeKext("/Library/Extensions/TalvoScsiType00.kext", kOldId, "");
    ASMediaUSBtoSATAbridgeDriverLoader loader(m_bundle);
    QSignalSpy done(&loader, &ASMediaUSBtoSATAbridgeDriverLoader::deInitCompleted);
    loader.deInit();
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_TRUE(rootSteps().empty());
    EXPECT_EQ(toolRuns("ioreg"), 0u);
    EXPECT_TRUE(fs::exists(real("/Library/Extensions/Brisanth.kext")));

    // A temporary installation is removed.
    fs::remove_all(real("/Library/Extensions/Brisanth.kext"));
    writeKext("/tmp/Brisanth.kext", kCurrentId, "64");
    loader.deInit();
    ASSERT_EQ(done.size(), 2);
    EXPECT_TRUE(done.at(1).at(0).toBool());
    EXPECT_FALSE(fs::exists(real("/tmp/Brisanth.kext")));
    EXPECT_EQ(toolRuns("kextload"), 0u);
}
