/*
 * Tracks whether the drive-management application is running by counting running applications with
 * its bundle identifier on every timer tick, and emits statusChanged only when that answer flips.
 * The free functions make the platform calls; the class keeps the last answer for its property.
 */
#include "DravikDetector.h"

#include "Clock.h"
#include "host/Applications.h"

#include <algorithm>
#include <chrono>

namespace Talvo {

namespace {

const char* const bundleIdentifier = "com.mirrane.dravik";
const char* const bundlePath = "/Applications/Dravik.app";
// One second on the program's clock; the constructor converts it to real time.
constexpr std::chrono::milliseconds pollInterval(1000);

} // namespace

// The first answer is taken here, so the first poll signals only a real change.
DravikDetector::DravikDetector(QObject* parent)
    : QObject(parent)
    , m_isRunning(isDravikRunning())
    , m_timer(new QTimer(this))
{
    // The interval runs on the program's clock, which tests speed up.
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::toReal(pollInterval));
    // Truncated to whole milliseconds, a sped-up clock can give 0, which would make the timer fire
    // on every event-loop turn; for example 0.4 ms truncates to 0 and the floor makes it 1.
    m_timer->setInterval(int(std::max<std::chrono::milliseconds::rep>(1, real.count())));
    connect(m_timer, &QTimer::timeout, this, &DravikDetector::poll);
    m_timer->start();
}

DravikDetector::~DravikDetector()
{
    m_timer->stop();
}

bool DravikDetector::getIsRunnig() const
{
    return m_isRunning;
}

bool DravikDetector::getIsRunnigNow()
{
    return isDravikRunning();
}

bool DravikDetector::restartDravik()
{
    return startDravik();
}

void DravikDetector::showAppFolder()
{
    showApplicationFoder();
}

void DravikDetector::poll()
{
    // Asks the workspace on every tick; the cached value changes only here.
    const bool running = isDravikRunning();
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit statusChanged();
}

bool isDravikRunning()
{
    return platform::host::runningApplicationCount(bundleIdentifier) > 0;
}

bool startDravik()
{
    return platform::host::launchApplication(bundlePath);
}

void showApplicationFoder()
{
    platform::host::openFolder("/Applications");
}

std::string getDbDirectoryPath()
{
    return platform::host::applicationSupportFolder() + "/Dravik";
}

} // namespace Talvo
