/*
 * Runs argument vectors either through an in-process Tool registered for argv[0] or as a real
 * child started with posix_spawnp, and appends each completed run to a log. runCommand and
 * runCommandCapturingOutput both look up the tool table first and fall back to spawnAndWait.
 * spawnAndWait maps a failed start to 127 and a signal to 128 plus its number. Tools and log share
 * one never-destroyed State behind a mutex, held only for table and log access and never while a
 * command runs.
 */
#include "Commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>

extern char** environ;

namespace platform::host {

namespace {

struct State {
    std::mutex mutex;
    std::map<std::string, Tool> tools;
    std::vector<CommandRecord> log;
};

// Never destroyed: a root command started on a thread nobody waits for (the extension cache's rebuild) may
// end, and be recorded, while the process exits.
State& state()
{
    static State* s = new State;
    return *s;
}

// Starts argv with its standard output on outputFd and its standard error on errorFd (-1: this process's).
int spawnAndWait(const std::vector<std::string>& argv, int outputFd, int errorFd)
{
    // The pointers borrow argv's strings, which outlive the spawn. The array ends with nullptr as
    // exec requires.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawnp searches PATH when args[0] has no slash, and the child gets this process's
    // environment.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return 127;
    int status = 0;
    // Retried on EINTR so that a signal delivered to this process does not lose the child's
    // status.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by signal 9 reports 137; any other kind of ending reports 128.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Tool toolFor(const std::string& program)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.tools.find(program);
    // Lookup is by the exact argv[0] string, so "tool" and "/usr/bin/tool" are different keys.
    return it != s.tools.end() ? it->second : Tool();
}

void record(const std::vector<std::string>& argv, const std::string& outputFile, int exitStatus)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.push_back(CommandRecord { argv, outputFile, exitStatus });
}

} // namespace

void installTool(const std::string& program, Tool tool)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (tool)
        s.tools[program] = std::move(tool);
    else
        s.tools.erase(program);
}

Status runCommand(const std::vector<std::string>& argv, const std::string& appendOutputTo, int& exitStatus)
{
    exitStatus = 0;
    if (argv.empty() || argv[0].empty())
        return status::badArgument;
    int fd = -1;
    if (!appendOutputTo.empty()) {
        // Non-blocking, so that a planted FIFO cannot hold the open; only a regular file takes output.
        fd = ::open(appendOutputTo.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0)
            return status::notPermitted;
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return status::notPermitted;
        }
    }
    bool written = true;
    const Tool tool = toolFor(argv[0]);
    if (tool) {
        std::string output;
        exitStatus = tool(argv, output);
        if (fd >= 0) {
            std::size_t done = 0;
            // write may accept only part of the buffer, so the loop advances by what it took. A
            // zero or negative result stops it and turns the run into an error.
            while (done < output.size()) {
                const ssize_t n = ::write(fd, output.data() + done, output.size() - done);
                if (n <= 0) {
                    written = false;
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        }
    } else {
        // The same descriptor serves as both standard output and standard error, so their text
        // interleaves in the file.
        exitStatus = spawnAndWait(argv, fd, fd);
    }
    if (fd >= 0)
        ::close(fd);
    // A run is recorded once it has happened, even if its output was cut short. Argument and open
    // failures return before any record.
    record(argv, appendOutputTo, exitStatus);
    return written ? status::success : status::error;
}

Status runCommandCapturingOutput(const std::vector<std::string>& argv, std::string& output, int& exitStatus)
{
    exitStatus = 0;
    output.clear();
    if (argv.empty() || argv[0].empty())
        return status::badArgument;
    if (const Tool tool = toolFor(argv[0])) {
        exitStatus = tool(argv, output);
    } else {
        // A real program writes into an anonymous file that is read back once it has ended, so a long
        // output cannot fill a pipe nobody reads yet.
        const int fd = ::memfd_create("command-output", MFD_CLOEXEC);
        if (fd < 0)
            return status::noMemory;
        exitStatus = spawnAndWait(argv, fd, -1);
        char chunk[4096];
        ssize_t n = 0;
        off_t at = 0;
        // pread from an explicit offset reads from the start, even though the child's writes moved
        // the shared file offset to the end.
        while ((n = ::pread(fd, chunk, sizeof chunk, at)) > 0) {
            output.append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
        ::close(fd);
    }
    record(argv, std::string(), exitStatus);
    // A program that could not be started still returns success here, with exit status 127.
    return status::success;
}

std::vector<CommandRecord> commandLog()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.log;
}

void clearCommandLog()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
}

} // namespace platform::host
