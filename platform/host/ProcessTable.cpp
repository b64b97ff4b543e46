/*
 * Gives the platform model a process table: the host's, read from /proc, or a simulated one held
 * in a mutex-guarded State. readProcessTable and sendSignal branch on the simulated flag.
 * useSimulatedProcessTable flips that flag, clears the table, the recorded signals and the failure
 * counter, and installs "/bin/kill" over the simulated table. runningProgramPath answers from
 * /proc/self/exe unless a test has set a path.
 */
#include "ProcessTable.h"

#include "Commands.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>

namespace platform::host {

namespace {

struct State {
    std::mutex mutex;
    bool simulated = false;
    std::vector<ProcessEntry> table;
    // Entries outlive the process they belong to, so a test can still read the signal that ended
    // it.
    std::map<int, std::vector<int>> signals; // also for processes that have gone
    // Switching tables never resets this counter, so pids keep rising across switches.
    int nextPid = 500;
    int failReads = 0;
    std::optional<std::string> programPath;
};

State& state()
{
    static State s;
    return s;
}

bool allDigits(const char* text)
{
    // An empty string is rejected, so "-" on its own is not taken as a signal number.
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

bool readHostTable(std::vector<ProcessEntry>& processes)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    while (const dirent* e = ::readdir(proc)) {
        // Only the numeric entries of /proc are process folders.
        if (!allDigits(e->d_name))
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ProcessEntry p;
        p.pid = std::atoi(e->d_name);
        // Kernel threads have no command line; their name stands in for the program.
        if (raw.empty()) {
            std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
            std::getline(comm, p.executable);
            p.command = p.executable;
        } else {
            // Every argument in cmdline ends in NUL. With the last one dropped, "/bin/sleep\0
            // 10\0" gives executable "/bin/sleep" and command "/bin/sleep 10" with no trailing
            // space.
            if (raw.back() == '\0')
                raw.pop_back();
            p.executable = raw.substr(0, raw.find('\0'));
            std::replace(raw.begin(), raw.end(), '\0', ' ');
            p.command = raw;
        }
        processes.push_back(std::move(p));
    }
    ::closedir(proc);
    // readdir order is not pid order, and callers get ascending pids.
    std::sort(
        processes.begin(), processes.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return true;
}

bool terminates(int signal)
{
    // Only these signals end a simulated process; any other signal, such as SIGUSR1, is just
    // recorded.
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT;
}

// "/bin/kill -<signal> <pid>" over the simulated table.
int simulatedKill(const std::vector<std::string>& argv, std::string& output)
{
    // Accepts only the form name, "-N", pid, such as {"/bin/kill", "-15", "501"}; anything else
    // prints the usage line and exits with 2.
    if (argv.size() != 3 || argv[1].size() < 2 || argv[1][0] != '-' || !allDigits(argv[1].c_str() + 1)
        || !allDigits(argv[2].c_str())) {
        output += "usage: kill [-s signal_name] pid ...\n";
        return 2;
    }
    const int pid = std::atoi(argv[2].c_str());
    // sendSignal takes the state lock itself; this function holds none.
    if (!sendSignal(pid, std::atoi(argv[1].c_str() + 1))) {
        output += "kill: " + argv[2] + ": No such process\n";
        return 1;
    }
    return 0;
}

} // namespace

bool readProcessTable(std::vector<ProcessEntry>& processes)
{
    // Cleared first, so every failure leaves the caller with an empty vector.
    processes.clear();
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Injected failures are counted down before the simulated check, so they apply to both
        // tables.
        if (s.failReads > 0) {
            --s.failReads;
            return false;
        }
        if (s.simulated) {
            processes = s.table;
            return true;
        }
    }
    return readHostTable(processes);
}

bool sendSignal(int pid, int signal)
{
    // kill treats 0 and negative pids as process groups, so these are refused.
    if (pid < 1)
        return false;
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.simulated) {
        // The lock is released before the system call.
        lock.unlock();
        return ::kill(pid, signal) == 0;
    }
    const auto it = std::find_if(s.table.begin(), s.table.end(), [&](const ProcessEntry& p) { return p.pid == pid; });
    if (it == s.table.end())
        return false;
    // Signals to a pid not in the table return false and are not recorded.
    s.signals[pid].push_back(signal);
    if (terminates(signal))
        s.table.erase(it);
    return true;
}

std::string runningProgramPath()
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.programPath)
            return *s.programPath;
    }
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink does not NUL-terminate, and a result filling the whole buffer may be truncated, so
    // that case returns empty.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return std::string();
    return std::string(path, static_cast<size_t>(length));
}

void setRunningProgramPath(std::optional<std::string> path)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.programPath = std::move(path);
}

void useSimulatedProcessTable(bool simulated)
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.simulated = simulated;
        s.table.clear();
        s.signals.clear();
        s.failReads = 0;
    }
    // Called outside the lock; switching back installs an empty Tool.
    installTool("/bin/kill", simulated ? Tool(simulatedKill) : Tool());
}

int addSimulatedProcess(const std::string& executable, const std::vector<std::string>& arguments)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ProcessEntry p;
    p.pid = s.nextPid++;
    p.executable = executable;
    p.command = executable;
    // Arguments are joined with single spaces after the executable.
    for (const std::string& a : arguments)
        p.command += " " + a;
    s.table.push_back(p);
    return p.pid;
}

std::vector<int> signalsReceived(int pid)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.signals.find(pid);
    // A copy, and empty for a pid that never received a signal.
    return it != s.signals.end() ? it->second : std::vector<int>();
}

void failNextProcessTableReads(int n)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces any count still pending rather than adding to it.
    s.failReads = n;
}

} // namespace platform::host
