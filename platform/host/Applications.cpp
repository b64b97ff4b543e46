/*
 * Keeps a process-wide model of the desktop's applications behind one mutex: a count of running
 * instances for each bundle identifier, a map from bundle path to identifier, logs of launch and
 * open-folder requests, and an optional override of the Application Support folder.
 * launchApplication ties the first two together. When a launched bundle path was registered with
 * setBundleIdentifier and its folder exists under the file-system root, that identifier's count
 * goes up. resetApplications clears every part at once.
 */
#include "Applications.h"

#include "FileSystemRoot.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace platform::host {

namespace {

std::mutex g_mutex;
std::map<std::string, int> g_running; // bundle identifier -> instances
std::map<std::string, std::string> g_bundles; // bundle path -> bundle identifier
std::vector<std::string> g_launches;
std::vector<std::string> g_folders;
std::string g_applicationSupport;

// Looks the path up under the file-system root. The error_code overload turns a missing or
// unreadable path into false instead of throwing.
bool isFolder(const std::string& absolutePath)
{
    std::error_code ec;
    return std::filesystem::is_directory(systemPath(absolutePath), ec);
}

} // namespace

int runningApplicationCount(const std::string& bundleIdentifier)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto entry = g_running.find(bundleIdentifier);
    return entry == g_running.end() ? 0 : entry->second;
}

void startApplication(const std::string& bundleIdentifier)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_running[bundleIdentifier];
}

void quitApplication(const std::string& bundleIdentifier)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Erasing rather than decrementing ends every instance at once: a count of 3 drops to 0.
    g_running.erase(bundleIdentifier);
}

void setBundleIdentifier(const std::string& bundlePath, const std::string& bundleIdentifier)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bundles[bundlePath] = bundleIdentifier;
}

bool launchApplication(const std::string& bundlePath)
{
    const bool exists = isFolder(bundlePath);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_launches.push_back(bundlePath);
    if (!exists)
        return false;
    const auto bundle = g_bundles.find(bundlePath);
    // A bundle with no registered identifier still launches but raises no count.
    if (bundle != g_bundles.end())
        ++g_running[bundle->second];
    return true;
}

std::vector<std::string> launchRequests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_launches;
}

bool openFolder(const std::string& folderPath)
{
    const bool exists = isFolder(folderPath);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folders.push_back(folderPath);
    return exists;
}

std::vector<std::string> openedFolders()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_folders;
}

std::string applicationSupportFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // An empty override counts as unset, so setting "" restores the default. With HOME unset
        // the result is "/Library/Application Support".
        if (!g_applicationSupport.empty())
            return g_applicationSupport;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Library/Application Support";
}

void setApplicationSupportFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_applicationSupport = folder;
}

void resetApplications()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_running.clear();
    g_bundles.clear();
    g_launches.clear();
    g_folders.clear();
    g_applicationSupport.clear();
}

} // namespace platform::host
