#pragma once

#include "Clock.h"

#include <functional>
#include <string>
#include <vector>

// The system's kernel-extension, job and registry tools (kextload, kextunload, kextstat, kextfind,
// kextcache, launchctl, ioreg, "diskutil info", chown, sync) as real programs under a file-system root. Each is a
// link to one multi-call program that hands its arguments to this process, which answers from the
// platform model: bundles are real folders under the root, loads and jobs are kept here, and ioreg lists
// the registry. So shell lines run as root and tools started as a user see the same machine as the
// in-process stand-ins. Process-wide and thread-safe.
namespace platform::host {

// Puts the links to the multi-call program into the root (set with setFileSystemRoot) and starts serving
// them. False when no root is set or the links or the socket cannot be made.
bool startHostTools(const std::string& multiCallProgram);
// Stops serving (tool runs after this fail); waits for the answers being given. Forgets loads and jobs.
void stopHostTools();

// Where a program lives: a tool of this model by its system path or bare name ("ioreg") is its link
// in the root while the tools are served; anything else comes back unchanged.
std::string toolProgram(const std::string& program);

// A root command as the system would run it, made to act inside the root while the tools are served:
// the tools' links replace their system paths, and the path arguments handed to a shell line after its
// name are mapped into the root. False (the command must not run) when a shell line names a path of its
// own that is not one of the known programs, or an argument leads out of the root once its links and
// ".." steps are followed. Without the tools the command is left as it is and true returned.
bool rootedCommand(std::vector<std::string>& argv);
// A user's shell line ("/usr/sbin/kextstat | grep ...") made to find the tools' links; unchanged
// without the tools.
std::string rootedShellLine(const std::string& line);

// --- Model state and test controls ------------------------------------------------------------------------
struct LoadedExtension {
    std::string bundleId;
    std::string version; // CFBundleVersion as the bundle says
    std::string path; // system path it was loaded from; empty when loaded by identifier from elsewhere
};
std::vector<LoadedExtension> loadedExtensions();
// Marks an extension loaded without a bundle (an extension the system loaded at start).
void markExtensionLoaded(const LoadedExtension& extension);
// Bundle identifiers the system's policy refuses until the user approves them: kextload exits with 27.
void setLoadRefused(const std::string& bundleId, bool refused);
// Told of every load and unload; the unload handler may refuse (instances still in use).
void setExtensionLoadHandler(std::function<void(const std::string& bundleId)> handler);
void setExtensionUnloadHandler(std::function<bool(const std::string& bundleId)> handler);
// Makes a tool (by name: "kextload", "ioreg" ...) take this long, on the engine clock, before it answers.
void setToolDelay(const std::string& tool, Talvo::Clock::Duration delay);
// Labels of the loaded jobs.
std::vector<std::string> launchJobs();
// Every tool run, its name first, in the order they ran (chown's runs are only recorded).
std::vector<std::vector<std::string>> hostToolLog();
void clearHostToolLog();

} // namespace platform::host
