#pragma once

#include <string>

// Where the system's absolute paths ("/tmp/...", "/Volumes", "/Library/Extensions" ...) live. Production
// leaves the root empty and every path maps to itself; tests and the demonstration choose a folder at
// start, and the paths map into it, so lock files, volumes and installs run for real in that folder.
namespace platform::host {

// Sets the root folder (empty: the real root). Creates the folder with "tmp" and "Volumes" inside.
// Returns false when they cannot be created.
bool setFileSystemRoot(const std::string& folder);
std::string fileSystemRoot();

// The real path of an absolute system path; relative paths and, with no root set, all paths come back
// unchanged.
std::string systemPath(const std::string& absolutePath);

} // namespace platform::host
