/*
 * Builds a fresh simulated host for each driver-installer test and offers queries over what the
 * code under test did. SetUp points the host layer at a new directory under a temporary folder,
 * starts the host tools, sets default system values, writes the bundled drivers and creates a
 * simulated machine. TearDown clears those in reverse. Log messages are captured with the thread
 * that sent them, under one mutex, so tests can read them back from any thread.
 */
#include "Rig.h"

#include <KextBundle.h>

#include <host/Authorization.h>
#include <host/Commands.h>
#include <host/FileSystemRoot.h>
#include <host/HostTools.h>
#include <host/SystemValues.h>

#include <Clock.h>

#include <QDir>
#include <QtGlobal>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace host = platform::host;
namespace fs = std::filesystem;

namespace {

std::mutex g_messagesMutex;
QStringList g_messages;
// Kept index for index with g_messages. A QPointer turns null once its thread is deleted, so an
// entry may outlive its thread.
std::vector<QPointer<QThread>> g_reporters; // the thread of each message, while it exists

// Runs on whichever thread logs, so both lists change only under the mutex and stay the same
// length.
void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    g_messages << message;
    g_reporters.emplace_back(QThread::currentThread());
}

} // namespace

void installMessageCapture()
{
    qInstallMessageHandler(capture);
}

QStringList capturedMessages()
{
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    return g_messages;
}

// Returns null if no message starts with the text, or if the thread of the first match has since
// been deleted.
QPointer<QThread> threadThatReported(const QString& start)
{
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    for (int i = 0; i < g_messages.size(); ++i) {
        if (g_messages.at(i).startsWith(start))
            return g_reporters.at(static_cast<std::size_t>(i));
    }
    return nullptr;
}

void clearCapturedMessages()
{
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    g_messages.clear();
    g_reporters.clear();
}

void InstallerRig::SetUp()
{
    // The process id and this counter keep every root distinct. For example, root-1234-1 becomes
    // root-1234-2 when a test calls TearDown then SetUp again.
    static int serial = 0;
    const QByteArray tmp = qgetenv("QUENLOW_TEST_TMP");
    m_root = (tmp.isEmpty() ? fs::temp_directory_path().string() : tmp.toStdString()) + "/root-"
        + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    fs::remove_all(m_root);
    ASSERT_TRUE(host::setFileSystemRoot(m_root));
    for (const char* folder : { "/Library/Extensions", "/Library/LaunchDaemons", "/Applications" })
        fs::create_directories(real(folder));
    ASSERT_TRUE(host::startHostTools(HOST_TOOLS));
    host::resetAuthorizationRecords();
    host::clearHostToolLog();
    // Defaults that tests override: version 10.16, CPU type 7 and not translated.
    host::setProductVersion(std::string("10.16"));
    host::setSysctlNumber("hw.cputype", 7);
    host::setSysctlNumber("sysctl.proc_translated", 0);
    const std::string drivers = m_bundle.toStdString() + "/Contents/Drivers/";
    writeKext(drivers + "Brisanth.kext", kCurrentId, "64");
    writeKext(drivers + "BrisanthARM.kext", kCurrentId, "64");
    // Gives the ARM copy a binary of its own, so the two bundled copies differ.
    std::ofstream(real(drivers + "BrisanthARM.kext/Contents/MacOS/Brisanth")) << "arm64 build";
    m_machine = std::make_unique<sim::Machine>();
    // A load starts the driver's class on the drives present, as the system matches a new driver.
    host::setExtensionLoadHandler([this](const std::string& id) {
        if (id != kCurrentId)
            return;
        for (const auto& drive : m_machine->drives()) {
            // Drives already of the class are left alone. Other drives are replugged with the
            // class and their old BSD unit, so their disk name stays the same.
            if (drive->spec().driverClass == kCurrentClass)
                continue;
            sim::DriveSpec spec = drive->spec();
            spec.driverClass = kCurrentClass;
            spec.bsdUnit = drive->bsdUnit();
            m_machine->unplug(drive);
            m_machine->plugDrive(spec);
        }
    });
    clearCapturedMessages();
}

void InstallerRig::TearDown()
{
    // Cleared before the machine is reset, because the load handler captures this and uses
    // m_machine.
    host::setExtensionLoadHandler(nullptr);
    host::setExtensionUnloadHandler(nullptr);
    m_machine.reset();
    host::stopHostTools();
    host::setFileSystemRoot("");
    // nullopt drops the override rather than setting a value.
    host::setProductVersion(std::nullopt);
    host::setSysctlNumber("hw.cputype", std::nullopt);
    host::setSysctlNumber("sysctl.proc_translated", std::nullopt);
    host::resetAuthorizationRecords();
}

void InstallerRig::writeKext(
    const std::string& systemPath, const std::string& bundleId, const std::string& version) const
{
    sim::writeKextBundle(real(systemPath), bundleId, version);
}

std::shared_ptr<sim::PlainDrive> InstallerRig::plugDrive(bool withDriver)
{
    sim::DriveSpec spec;
    spec.driverClass = withDriver ? kCurrentClass : "";
    spec.serial = "S1";
    spec.size = 1 << 20;
    spec.slices = { sim::SliceSpec { "/Volumes/Data", "hfs", 4096, 256 } };
    return m_machine->plugDrive(spec);
}

std::vector<std::vector<std::string>> InstallerRig::rootSteps() const
{
    std::vector<std::vector<std::string>> steps;
    // Each privileged command's argv, in the order the log holds them.
    for (const auto& run : host::privilegedCommandLog())
        steps.push_back(run.argv);
    return steps;
}

std::size_t InstallerRig::toolRuns(const std::string& tool) const
{
    std::size_t n = 0;
    for (const auto& run : host::hostToolLog())
        n += !run.empty() && run[0] == tool ? 1 : 0;
    return n;
}

bool InstallerRig::waitForCacheRebuild() const
{
    // Only a guard against a rebuild that never comes: the rebuild is a process start, which a loaded
    // machine may take seconds over.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms in steady_clock time. It returns true at the first step run as kextcache,
    // and false after 30 seconds.
    for (;;) {
        for (const auto& step : rootSteps()) {
            if (!step.empty() && step[0] == "/usr/sbin/kextcache")
                return true;
        }
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
