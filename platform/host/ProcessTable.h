#pragma once

#include <optional>
#include <string>
#include <vector>

// The process table of the platform model. By default it is the host's real table; a test can switch
// to a simulated one, whose processes it adds itself and which the "/bin/kill" tool then acts on.
// Process-wide and thread-safe.
namespace platform::host {

struct ProcessEntry {
    int pid = 0;
    std::string executable; // the program's path as it was started ("/Applications/X.app/Contents/MacOS/X")
    std::string command; // the whole command line, arguments separated by spaces
};

// Every process in ascending pid order; false when the table cannot be read.
bool readProcessTable(std::vector<ProcessEntry>& processes);

// Sends a signal; false when no such process exists or the signal cannot be delivered.
bool sendSignal(int pid, int signal);

// The absolute path of the running program's own file, whatever name it was started by (the link
// /proc/self/exe here); empty when the system cannot tell.
std::string runningProgramPath();
// Tests: the path runningProgramPath gives instead of the host's answer; nullopt restores the host's.
void setRunningProgramPath(std::optional<std::string> path);

// --- Simulated table -----------------------------------------------------------------------------------
// Switches to a simulated table (empty at first) and installs "/bin/kill" over it, or back to the host's
// real table with the tool removed.
void useSimulatedProcessTable(bool simulated);
// Adds a simulated process; returns its pid (new pids count up from 500).
int addSimulatedProcess(const std::string& executable, const std::vector<std::string>& arguments = {});
// The signals each simulated process received, in order; a terminating signal removes the process.
std::vector<int> signalsReceived(int pid);
// Makes reading the table fail the next n times.
void failNextProcessTableReads(int n);

} // namespace platform::host
