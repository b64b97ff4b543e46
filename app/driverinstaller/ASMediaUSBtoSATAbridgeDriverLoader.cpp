/*
 * Installs and removes a kernel extension on macOS and counts the drives it serves. init runs the
 * installation on a new thread with its own Data record. When that thread finishes, its outcome is
 * copied into the loader's Data on the loader's thread and initCompleted is emitted. deInit first
 * waits for any installation, then removes the Old and Current extension versions unless they sit
 * under /Library/Extensions. The hot-plug observer emits statusChanged on every arrival and
 * removal, which prompts a new read of connectedDeviceCount.
 */
#include "ASMediaUSBtoSATAbridgeDriverLoader.h"

#include "ASMediaUSBtoSATAbridgeDriverLoaderData.h"

#include <Clock.h>
#include <host/SystemValues.h>
#include <observers/DriveHotPlugRemovalHandler.h>

#include <QSysInfo>
#include <QThread>

#include <chrono>
#include <future>

namespace Talvo {

namespace {

bool inLibraryExtensions(DriverVersion version)
{
    // False when no extension is found (empty path); otherwise only the absolute directory prefix
    // decides.
    const QFileInfo location = findInstalledKext(version);
    return !location.filePath().isEmpty() && location.absolutePath().startsWith(QLatin1String("/Library/Extensions"));
}

} // namespace

ASMediaUSBtoSATAbridgeDriverLoader::ASMediaUSBtoSATAbridgeDriverLoader(const QString& bundlePath, QObject* parent)
    : IDriverLoader(parent)
    , m_data(std::make_unique<Data>(bundlePath))
{
    m_data->observer = std::make_unique<DriveHotPlugRemovalHandler>();
    m_data->observer->registerArrivalHandler([this] { emit statusChanged(); });
    m_data->observer->registerRemovalHandler([this] { emit statusChanged(); });
}

ASMediaUSBtoSATAbridgeDriverLoader::~ASMediaUSBtoSATAbridgeDriverLoader()
{
    // Waiting first means the thread deleted below has stopped running.
    waitForInstallation();
    // A finished installation thread asks to be deleted later; at the end of the program no event loop
    // would do it any more.
    delete m_run.data();
    m_data->observer.reset();
}

IDriverLoader::Type ASMediaUSBtoSATAbridgeDriverLoader::driverType() const
{
    return Type::ASMediaUSBtoSATABridgeDriver;
}

QString ASMediaUSBtoSATAbridgeDriverLoader::initError() const
{
    return m_data->loadError;
}

QString ASMediaUSBtoSATAbridgeDriverLoader::deInitError() const
{
    return m_data->unloadError;
}

int ASMediaUSBtoSATAbridgeDriverLoader::initErrorCode() const
{
    return m_data->loadErrorCode;
}

int ASMediaUSBtoSATAbridgeDriverLoader::deInitErrorCode() const
{
    return m_data->unloadErrorCode;
}

QString ASMediaUSBtoSATAbridgeDriverLoader::getOsVersion()
{
    // A host override, when set, wins over QSysInfo.
    if (const auto version = platform::host::productVersionOverride())
        return QString::fromStdString(*version);
    return QSysInfo::productVersion();
}

void ASMediaUSBtoSATAbridgeDriverLoader::takeOutcome(const Data& run)
{
    // Only the load fields are copied; the unload fields stay the loader's own.
    m_data->loadResult = run.loadResult;
    m_data->loadErrorCode = run.loadErrorCode;
    m_data->loadError = run.loadError;
}

// Each call makes a new thread and Data record. install runs on that thread because of the direct
// connection to started, and m_run and m_runData then point at the newest run.
void ASMediaUSBtoSATAbridgeDriverLoader::init()
{
    auto* thread = new QThread();
    auto run = std::make_shared<Data>(m_data->bundlePath);
    QObject::connect(
        thread, &QThread::started, thread,
        [thread, run] {
            run->install();
            thread->quit();
        },
        Qt::DirectConnection);
    // The loader is the context: a loader deleted before the run has been reported hears nothing of it.
    // The thread stays in m_run until it is deleted: heard after the program's event loop, its deletion
    // later never comes, and the loader's destructor deletes it.
    QObject::connect(thread, &QThread::finished, this, [this, run] {
        // The pointer is cleared only when it still names this run, so an older run finishing does
        // not drop a newer run's data.
        if (m_runData == run)
            m_runData.reset();
        takeOutcome(*run);
        if (m_data->loadResult)
            qWarning("Driver successfully loaded!");
        else
            qCritical("Can't load suitable driver for MacOS platform!");
        emit initCompleted(m_data->loadResult);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_run = thread;
    m_runData = run;
    thread->start(QThread::InheritPriority);
}

void ASMediaUSBtoSATAbridgeDriverLoader::waitForInstallation()
{
    if (m_run)
        m_run->wait();
    // The finished handler may copy the same outcome again later, which changes nothing.
    if (m_runData)
        takeOutcome(*m_runData);
}

void ASMediaUSBtoSATAbridgeDriverLoader::deInit()
{
    // A removal never runs beside the root steps of an installation.
    waitForInstallation();
    // The two location probes run at the same time.
    auto oldInLibrary = std::async(std::launch::async, [] { return inLibraryExtensions(DriverVersion::Old); });
    auto newInLibrary = std::async(std::launch::async, [] { return inLibraryExtensions(DriverVersion::Current); });
    // Starts as true. When both versions are under /Library/Extensions, no unload runs and success
    // is reported.
    m_data->unloadResult = true;
    if (!oldInLibrary.get())
        m_data->unload(DriverVersion::Old);
    if (!newInLibrary.get())
        m_data->unload(DriverVersion::Current);
    if (m_data->unloadResult)
        qWarning(
            "Driver successfully unloaded or unloading pipeline was skipped (/Library/Extensions path is in use)!");
    else
        qCritical("Can't unload suitable driver for MacOS platform!");
    emit deInitCompleted(m_data->unloadResult);
}

// Runs the four probes at once. An old extension that exists or has a version means false. So does
// a current version below the minimum; an empty version, when no extension is installed, compares
// as lower. The current extension must also be loaded and present.
bool ASMediaUSBtoSATAbridgeDriverLoader::isAlreadyInitialized()
{
    auto oldLocation = std::async(std::launch::async, [] { return findInstalledKext(DriverVersion::Old); });
    auto oldVersion = std::async(std::launch::async, [] { return getInstalledKextVersion(DriverVersion::Old); });
    auto location = std::async(std::launch::async, [] { return findInstalledKext(DriverVersion::Current); });
    auto version = std::async(std::launch::async, [] { return getInstalledKextVersion(DriverVersion::Current); });
    // Every task is waited for, whatever the answer: the futures of std::async wait as they go.
    if (systemExists(oldLocation.get()))
        return false;
    if (oldVersion.get().segmentCount() > 0)
        return false;
    if (QVersionNumber::compare(version.get(), getMinimumSupportedKextVersion(DriverVersion::Current)) < 0)
        return false;
    if (!verifyKextLoaded(DriverVersion::Current))
        return false;
    return systemExists(location.get());
}

int ASMediaUSBtoSATAbridgeDriverLoader::connectedDeviceCount() const
{
    // Waits 200 ms before the first native read.
    Clock::sleepFor(std::chrono::milliseconds(200));
    QStringList current = Data::getConnectedDrivesNative(DriverVersion::Current);
    if (current.isEmpty()) {
        // The registry filter runs on another thread and is polled every 5 ms for up to 1 s. The
        // count adds old-version drives to whichever current list was obtained.
        auto listed = std::async(std::launch::async, [] { return Data::filterDrivesViaIOREG(DriverVersion::Current); });
        const Clock::SteadyTime deadline = Clock::steadyNow() + std::chrono::seconds(1);
        bool ready = false;
        while (!ready && Clock::steadyNow() < deadline)
            ready = listed.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;
        if (ready)
            current = listed.get();
        else
            listed.wait(); // its result is dropped, but it ends before the count goes on
    }
    return current.size() + Data::getConnectedDrivesNative(DriverVersion::Old).size();
}

} // namespace Talvo
