#pragma once

#include <string>
#include <vector>

// The workspace's applications: which ones run (by bundle identifier), launching an application bundle,
// opening a folder in the file browser, and the user's Application Support folder. Launches and opened
// folders are recorded for tests. Process-wide and thread-safe.
namespace platform::host {

// How many instances of the application with this bundle identifier run now.
int runningApplicationCount(const std::string& bundleIdentifier);
// The user starts or quits an application outside the program (quitting ends every instance).
void startApplication(const std::string& bundleIdentifier);
void quitApplication(const std::string& bundleIdentifier);

// What the bundle at an absolute system path is: a launch of it starts that application.
void setBundleIdentifier(const std::string& bundlePath, const std::string& bundleIdentifier);
// Launches the bundle at an absolute system path; refused (false) when no such folder exists under the
// file-system root. Every request is recorded, refused ones too.
bool launchApplication(const std::string& bundlePath);
std::vector<std::string> launchRequests();

// Opens a folder at an absolute system path; false when it is not a folder. Every request is recorded.
bool openFolder(const std::string& folderPath);
std::vector<std::string> openedFolders();

// The user's Application Support folder: "$HOME/Library/Application Support" unless a test set another
// (an empty text restores the default).
std::string applicationSupportFolder();
void setApplicationSupportFolder(const std::string& folder);

// Forgets running applications, bundle identifiers, recorded requests and the chosen folder.
void resetApplications();

} // namespace platform::host
