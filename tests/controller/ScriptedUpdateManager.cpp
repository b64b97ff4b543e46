// An engine front that answers device reports from a script, for the controller's fault tests.

#include "ScriptedUpdateManager.h"

#include "UpdateManager.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace scripted {

std::atomic<bool> throwOnReport { false };
std::atomic<int> reports { 0 };
std::atomic<int> finishedReports { 0 };
std::atomic<bool> holdReports { false };
std::string reportText = "[]";
std::vector<const char*> deviceList;
std::atomic<bool> listedDuringReport { false };

} // namespace scripted

namespace Talvo {

// What this engine keeps: each report counts itself here once it is let go, as a real engine's report
// works on its own state to the end.
class UpdateManager::Data {
public:
    int reports = 0;
};

UpdateManager::UpdateManager()
    : m_data(std::make_unique<Data>())
{
}

UpdateManager::~UpdateManager() = default;
UpdateManager::UpdateManager(UpdateManager&&) noexcept = default;
UpdateManager& UpdateManager::operator=(UpdateManager&&) noexcept = default;

const char* UpdateManager::fillJSON(const char*) const
{
    ++scripted::reports;
    while (scripted::holdReports)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++m_data->reports;
    ++scripted::finishedReports;
    if (scripted::throwOnReport)
        throw std::runtime_error("scripted engine failure");
    return scripted::reportText.c_str();
}

IUpdateTask* UpdateManager::makeNewUpdateTask(const char*) const
{
    return nullptr;
}

const char* const* UpdateManager::supportedDeviceList(std::size_t& count)
{
    if (scripted::reports != scripted::finishedReports)
        scripted::listedDuringReport = true;
    count = scripted::deviceList.size();
    return scripted::deviceList.empty() ? nullptr : scripted::deviceList.data();
}

} // namespace Talvo
