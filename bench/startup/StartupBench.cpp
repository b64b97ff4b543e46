// Start-up of the program to the first frame of its start window, beside a minimal Qt Quick program that
// shows one window of the same size. Both are whole processes under the same conditions: the offscreen
// platform with Qt Quick's software renderer, a fresh home folder for every start, usage uploads sent to a
// closed port on this machine. Each reports its first frame on standard output and ends there.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void prepareEnvironment(const fs::path& base)
{
    fs::create_directories(base / "tmp");
    fs::create_directories(base / "xdg");
    fs::permissions(base / "xdg", fs::perms::owner_all, fs::perm_options::replace);
    setenv("TMPDIR", (base / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base / "xdg").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    for (const char* proxy : { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        setenv(proxy, "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}

// Starts the program and waits for its first-frame line; the time from the start to that line, or a
// negative value (with the reason in `error`) when the program ended without one.
double firstFrameSeconds(const char* program, std::string& line, std::string& error)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        error = "no pipe";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = { const_cast<char*>(program), nullptr };

    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    line.clear();
    char c = 0;
    while (spawned == 0 && read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        line += c;
    const auto ended = std::chrono::steady_clock::now();
    close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(child, &status, 0);
    if (spawned != 0 || line.rfind("first-frame ", 0) != 0) {
        error = std::string(program) + " showed no frame";
        return -1;
    }
    return std::chrono::duration<double>(ended - started).count();
}

void startToFirstFrame(benchmark::State& state, const char* program)
{
    // Taken before the programs' temporary folder replaces it.
    static const fs::path temporary = fs::temp_directory_path();
    const fs::path base = temporary / ("startup_bench." + std::to_string(getpid()));
    prepareEnvironment(base);
    std::string line;
    std::string error;
    int run = 0;
    for (auto _ : state) {
        // Every start finds the home folder of a first start: no usage events stored by earlier ones.
        const fs::path home = base / ("home" + std::to_string(run++));
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        const double seconds = firstFrameSeconds(program, line, error);
        if (seconds < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
    // The window's size, so that the two rows can be seen to show the same.
    const std::string prefix = "first-frame ";
    if (line.size() > prefix.size())
        state.SetLabel(line.substr(prefix.size()));
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

} // namespace

BENCHMARK_CAPTURE(startToFirstFrame, minimal_window, STARTUP_MINIMAL)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(startToFirstFrame, start_window, STARTUP_QUENLOW)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
