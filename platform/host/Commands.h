#pragma once

#include "registry/Status.h"

#include <functional>
#include <string>
#include <vector>

// User commands of the platform model. A command is an argument vector, never a shell line. A program
// for which a tool is installed (the simulated machine installs its disk tool) runs in-process; any other
// program is started for real. Every command that runs is recorded, so tests can read what ran.
// Process-wide and thread-safe.
namespace platform::host {

struct CommandRecord {
    std::vector<std::string> argv;
    std::string outputFile; // where its output was appended; empty when it was not redirected
    int exitStatus = 0;
};

// An in-process program: gets the whole argument vector, appends what it prints to `output`, returns
// its exit status.
using Tool = std::function<int(const std::vector<std::string>& argv, std::string& output)>;
// Installs a tool for a program name (argv[0]); an empty function removes it.
void installTool(const std::string& program, Tool tool);

// Runs argv and waits for it. With a non-empty `appendOutputTo` (relative to the working directory) the
// command's standard output and standard error are appended to that file, created with mode 0644 if
// needed; when the file cannot be opened or is not a regular file (links are not followed, a FIFO does
// not block) the command does not run and the result is notPermitted. An in-process program whose
// output could not all be written ends in error.
// A program that cannot be started ends with exit status 127, as a shell reports it.
Status runCommand(const std::vector<std::string>& argv, const std::string& appendOutputTo, int& exitStatus);
// Runs argv like runCommand and hands back what it wrote to its standard output; its standard error goes
// where this process's goes. An in-process program hands back all it printed.
Status runCommandCapturingOutput(const std::vector<std::string>& argv, std::string& output, int& exitStatus);

std::vector<CommandRecord> commandLog();
void clearCommandLog();

} // namespace platform::host
