/*
 * Holds one process-wide root folder behind a mutex and prefixes it to absolute paths: "/tmp/x"
 * with root "/work/r" becomes "/work/r/tmp/x".
 */
#include "FileSystemRoot.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform::host {

namespace {

std::mutex g_mutex;
std::string g_root;

} // namespace

bool setFileSystemRoot(const std::string& folder)
{
    std::string root = folder;
    // Trailing slashes are dropped so the prefix never doubles one: "/work/r//" becomes "/work/r".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (!root.empty()) {
        std::error_code ec;
        for (const char* sub : { "/tmp", "/Volumes" }) {
            std::filesystem::create_directories(root + sub, ec);
            // On failure the previous root stays in force.
            if (ec)
                return false;
        }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_root = root;
    return true;
}

std::string fileSystemRoot()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_root;
}

std::string systemPath(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath[0] != '/')
        return absolutePath;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_root + absolutePath;
}

} // namespace platform::host
