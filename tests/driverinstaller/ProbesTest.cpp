// Identities and probes, run for real over the file-system root: bundle names by architecture, the
// bundle path's trailing slash, installed and loaded versions, the readiness question and the drive count.

#include "Rig.h"

#include <ASMediaUSBtoSATAbridgeDriverLoader.h>
#include <ASMediaUSBtoSATAbridgeDriverLoaderData.h>
#include <KextIdentities.h>

#include <Clock.h>
#include <host/Authorization.h>
#include <host/HostTools.h>
#include <host/SystemValues.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace host = platform::host;
using namespace Talvo;
using Data = ASMediaUSBtoSATAbridgeDriverLoader::Data;

class Probes : public InstallerRig { };

TEST_F(Probes, BundledCopyFollowsTheArchitecture)
{
    const struct {
        std::int64_t cpuType;
        std::int64_t translated;
        const char* bundled;
    } cases[] = {
        { 7, 0, "Brisanth.kext" }, // Intel
        { 12, 0, "BrisanthARM.kext" }, // ARM
        { 0x0100000C, 0, "BrisanthARM.kext" }, // ARM64: only the lowest byte counts
        { 7, 1, "BrisanthARM.kext" }, // translated on ARM
    };
    for (const auto& c : cases) {
        host::setSysctlNumber("hw.cputype", c.cpuType);
        host::setSysctlNumber("sysctl.proc_translated", c.translated);
        EXPECT_EQ(getBundledKextName(DriverVersion::Current, getArchitecture()), QLatin1String(c.bundled));
        for (const QString& bundle :
            { QStringLiteral("/Applications/Quenlow.app"), QStringLiteral("/Applications/Quenlow.app/") }) {
            EXPECT_EQ(Data(bundle).getBundledDriverInfo(DriverVersion::Current).filePath(),
                QStringLiteral("/Applications/Quenlow.app/Contents/Drivers/") + QLatin1String(c.bundled));
        }
    }
    // Installed under one name whatever the build, and nothing for an unknown generation.
    EXPECT_EQ(getKextName(DriverVersion::Current), QStringLiteral("Brisanth.kext"));
    EXPECT_EQ(getBundledKextName(DriverVersion::Old, Architecture::ARM), QStringLiteral("TalvoScsiType00.kext"));
    EXPECT_TRUE(getKextBundleId(static_cast<DriverVersion>(2)).isEmpty());
    EXPECT_TRUE(getKextClassId(static_cast<DriverVersion>(-1)).isEmpty());
}

TEST_F(Probes, InstalledVersionFromInfoPlistElseFromTheLoadedListing)
{
    EXPECT_FALSE(systemExists(findInstalledKext(DriverVersion::Current)));
    EXPECT_EQ(toolRuns("kextfind"), 2u); // "/Library/Extensions", then "/tmp"
    EXPECT_TRUE(getInstalledKextVersion(DriverVersion::Current).isNull());

    const struct {
        const char* version;
        QVersionNumber expected;
    } cases[] = {
        { "64.1b", QVersionNumber(64, 1) }, { "63", QVersionNumber(63) },
        { "", QVersionNumber() }, // no CFBundleVersion and nothing loaded
    };
    for (const auto& c : cases) {
        writeKext("/tmp/Brisanth.kext", kCurrentId, c.version);
        EXPECT_EQ(findInstalledKext(DriverVersion::Current).filePath(), QStringLiteral("/tmp/Brisanth.kext"));
        EXPECT_EQ(getInstalledKextVersion(DriverVersion::Current), c.expected) << c.version;
    }
    // No CFBundleVersion: the loaded listing's "(64)" gives it.
    host::markExtensionLoaded({ kCurrentId, "64", "" });
    EXPECT_EQ(getInstalledKextVersion(DriverVersion::Current), QVersionNumber(64));
    EXPECT_EQ(getLoadedKextVersion(DriverVersion::Current), QVersionNumber(64));
    EXPECT_TRUE(getLoadedKextVersion(DriverVersion::Old).isNull());
    // "/Library/Extensions" is searched first.
    writeKext("/Library/Extensions/Brisanth.kext", kCurrentId, "65");
    EXPECT_EQ(
        findInstalledKext(DriverVersion::Current).filePath(), QStringLiteral("/Library/Extensions/Brisanth.kext"));
}

TEST_F(Probes, LoadCheckMakesOneLoadAttemptWhenNotListed)
{
    EXPECT_FALSE(verifyKextLoaded(DriverVersion::Current));
    ASSERT_EQ(rootSteps().size(), 1u);
    EXPECT_EQ(rootSteps()[0],
        (std::vector<std::string> { "/bin/bash", "-cp", "/sbin/kextload -b com.mirrane.IOSED01 ; echo $?" }));
    // The listing alone never loads anything.
    writeKext("/Library/Extensions/Brisanth.kext", kCurrentId, "64");
    EXPECT_FALSE(isKextListedAsLoaded(DriverVersion::Current));
    EXPECT_EQ(rootSteps().size(), 1u);
    EXPECT_TRUE(verifyKextLoaded(DriverVersion::Current)); // loaded by identifier from "/Library/Extensions"
    EXPECT_TRUE(isKextListedAsLoaded(DriverVersion::Current));
}

TEST_F(Probes, ReadinessQuestion)
{
    const struct {
        const char* name;
        const char* currentAt; // where the current driver is installed; null: nowhere
        const char* currentVersion;
        bool loaded;
        const char* oldAt;
        bool ready;
        std::size_t loadAttempts;
    } cases[] = {
        { "nothing installed", nullptr, "", false, nullptr, false, 0 },
        { "64 installed, not loaded: one load attempt", "/Library/Extensions/Brisanth.kext", "64", false, nullptr, true,
            1 },
        { "64 installed and loaded", "/tmp/Brisanth.kext", "64", true, nullptr, true, 0 },
        { "63", "/Library/Extensions/Brisanth.kext", "63", true, nullptr, false, 0 },
        { "older driver beside", "/Library/Extensions/Brisanth.kext", "64", true, "/tmp/TalvoScsiType00.kext", false,
            0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::stopHostTools();
        std::filesystem::remove_all(real("/Library/Extensions"));
        std::filesystem::remove_all(real("/tmp"));
        std::filesystem::create_directories(real("/Library/Extensions"));
        std::filesystem::create_directories(real("/tmp"));
        ASSERT_TRUE(host::startHostTools(HOST_TOOLS));
        host::resetAuthorizationRecords();
        if (c.currentAt != nullptr)
            writeKext(c.currentAt, kCurrentId, c.currentVersion);
        if (c.oldAt != nullptr)
            writeKext(c.oldAt, kOldId, "");
        if (c.loaded)
            host::markExtensionLoaded({ kCurrentId, c.currentVersion, c.currentAt });
        EXPECT_EQ(ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized(), c.ready);
        EXPECT_EQ(rootSteps().size(), c.loadAttempts);
    }
}

TEST_F(Probes, DrivesAndVolumesOfTheDriverClass)
{
    auto served = plugDrive(true);
    auto plain = plugDrive(false);
    EXPECT_EQ(Data::getConnectedDrivesNative(DriverVersion::Current),
        QStringList { QString::fromStdString(served->bsdName()) });
    EXPECT_TRUE(Data::getConnectedDrivesNative(DriverVersion::Old).isEmpty());
    const QString disk = QString::fromStdString(served->bsdName());
    EXPECT_EQ(Data::filterDrivesViaIOREG(DriverVersion::Current), QStringList { disk });
    EXPECT_EQ(Data::filterVolumesViaIOREG(DriverVersion::Current, false), QStringList { disk + QStringLiteral("s1") });
    EXPECT_EQ(Data::filterVolumesViaIOREG(DriverVersion::Current, true), QStringList { disk + QStringLiteral("s1") });
    EXPECT_EQ(
        Data::getConnectedVolumesNative(DriverVersion::Current, true), QStringList { disk + QStringLiteral("s1") });
    EXPECT_EQ(Data::calcInstanceCountViaIOREG(DriverVersion::Current), 1);
    EXPECT_EQ(Data::calcInstanceCountViaIOREG(DriverVersion::Old), 0);
    EXPECT_TRUE(Data::getServiceRegisterStatus(DriverVersion::Current));

    // Ejected: the volume is gone, the driver's instance stays until the drive is unplugged.
    served->ejectMedia();
    EXPECT_TRUE(Data::filterVolumesViaIOREG(DriverVersion::Current, true).isEmpty());
    EXPECT_TRUE(Data::getConnectedVolumesNative(DriverVersion::Current, false).isEmpty());
    EXPECT_EQ(Data::calcInstanceCountViaIOREG(DriverVersion::Current), 1);
}

TEST_F(Probes, DriveCountWaitsForASlowListingAndDropsIt)
{
    // Five times real time: the nine seconds between the count's deadline and the listing's answer stay
    // almost two seconds of real time, beyond what a loaded machine keeps a thread waiting.
    Talvo::ScopedClockFactor fast(5);
    ASMediaUSBtoSATAbridgeDriverLoader loader(m_bundle);
    auto served = plugDrive(true);
    const auto start = Clock::steadyNow();
    EXPECT_EQ(loader.connectedDeviceCount(), 1);
    EXPECT_EQ(toolRuns("ioreg"), 0u); // the registry answered: no listing

    // A drive that appears while the slow listing runs: the listing finds it, but its answer comes after
    // the one second the count waits, so it is not counted; the count still waits for the listing. The
    // drive comes once the listing has started, so the count's own look at the registry cannot find it.
    m_machine->unplug(served);
    host::setToolDelay("ioreg", std::chrono::seconds(10));
    std::thread plugLater([this] {
        const auto limit = Clock::steadyNow() + std::chrono::seconds(10);
        while (toolRuns("ioreg") == 0 && Clock::steadyNow() < limit)
            Clock::sleepFor(std::chrono::milliseconds(5));
        plugDrive(true);
    });
    const auto slow = Clock::steadyNow();
    EXPECT_EQ(loader.connectedDeviceCount(), 0);
    plugLater.join();
    EXPECT_GE(Clock::steadyNow() - slow, std::chrono::milliseconds(10200));
    EXPECT_EQ(toolRuns("ioreg"), 1u);
    EXPECT_GE(slow - start, std::chrono::milliseconds(200));
    host::setToolDelay("ioreg", Clock::Duration::zero());
    EXPECT_EQ(loader.connectedDeviceCount(), 1);
}
