// Start-up of the program to the first frame of its start window, beside a minimal Qt Quick program that
// shows one window of the same size. Both are whole processes under the same conditions: the offscreen
// platform with Qt Quick's software renderer, a fresh home folder for every start, usage uploads sent to a
// closed port on this machine. Each reports its first frame on standard output and ends there.
// The program also starts with a package of 300 MiB of firmware, stored and compressed: the start checks every
// compressed entry of the package, and the pair shows what that costs; the check by itself is timed beside.
#include "ResourceFileChecker.h"

#include <benchmark/benchmark.h>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The temporary folder the benchmark was started with, taken before the programs' own replaces it.
const fs::path& benchTemporary()
{
    static const fs::path temporary = fs::temp_directory_path();
    return temporary;
}

int runToEnd(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program in a bundle of its own whose package holds the sample's description and page and 300 MiB of
// firmware that compresses well (pages of code-like counters with a short varying head), built by rcc with the
// given options; the bundle goes when the benchmark ends.
class FirmwareBundle {
public:
    FirmwareBundle(const std::string& name, const std::vector<std::string>& rccOptions)
        : m_root(benchTemporary() / ("startup_bench." + std::to_string(getpid()) + "." + name))
    {
        const fs::path package = m_root / "package";
        fs::create_directories(package / "firmware");
        fs::create_directories(m_root / "MacOS");
        fs::create_directories(m_root / "Resources");
        writeFirmware(package / "firmware" / "image.bin");
        std::ofstream(package / "package.qrc")
            << "<RCC><qresource prefix=\"/inject\">"
            << "<file alias=\"update.json\">" << STARTUP_SAMPLE_PACKAGE "/update.json</file>"
            << "<file alias=\"view.qml\">" << STARTUP_SAMPLE_PACKAGE "/view.qml</file>"
            << "<file alias=\"firmware/image.bin\">" << (package / "firmware" / "image.bin").string() << "</file>"
            << "</qresource></RCC>\n";
        std::vector<std::string> rcc { STARTUP_RCC, "--binary" };
        rcc.insert(rcc.end(), rccOptions.begin(), rccOptions.end());
        rcc.insert(
            rcc.end(), { "-o", (m_root / "Resources" / "data.rcc").string(), (package / "package.qrc").string() });
        if (runToEnd(rcc) != 0)
            m_error = "rcc failed";
        fs::remove_all(package);
        m_program = m_root / "MacOS" / fs::path(STARTUP_QUENLOW).filename();
        std::error_code linked;
        fs::create_hard_link(STARTUP_QUENLOW, m_program, linked);
        if (linked)
            fs::copy_file(STARTUP_QUENLOW, m_program);
    }
    ~FirmwareBundle()
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const char* program() const { return m_program.c_str(); }
    fs::path package() const { return m_root / "Resources" / "data.rcc"; }
    const std::string& error() const { return m_error; }

private:
    static void writeFirmware(const fs::path& path)
    {
        constexpr size_t kPage = 4096;
        constexpr size_t kPages = (size_t(300) << 20) / kPage;
        std::vector<unsigned char> page(kPage);
        std::ofstream out(path, std::ios::binary);
        uint32_t seed = 1;
        for (size_t n = 0; n < kPages; ++n) {
            for (size_t i = 0; i < kPage; ++i) {
                if (i < 64) {
                    seed = seed * 1103515245u + 12345u;
                    page[i] = static_cast<unsigned char>(seed >> 16);
                } else {
                    page[i] = static_cast<unsigned char>(n * 7 + i % 16);
                }
            }
            out.write(reinterpret_cast<const char*>(page.data()), kPage);
        }
    }

    fs::path m_root;
    fs::path m_program;
    std::string m_error;
};

void startToFirstFrame(benchmark::State& state, const char* program)
{
    const fs::path base = benchTemporary() / ("startup_bench." + std::to_string(getpid()));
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

const FirmwareBundle& firmwareBundle(bool compressed)
{
    static const FirmwareBundle stored("stored", { "-no-compress" });
    static const FirmwareBundle zlib("zlib", { "--compress-algo", "zlib", "--threshold", "0" });
    return compressed ? zlib : stored;
}

void startWithFirmware(benchmark::State& state, bool compressed)
{
    const FirmwareBundle& bundle = firmwareBundle(compressed);
    if (!bundle.error().empty()) {
        state.SkipWithError(bundle.error().c_str());
        return;
    }
    startToFirstFrame(state, bundle.program());
}

BENCHMARK_CAPTURE(startToFirstFrame, minimal_window, STARTUP_MINIMAL)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(startToFirstFrame, start_window, STARTUP_QUENLOW)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
// The same start with 300 MiB of firmware in the package: stored (nothing to unpack) and compressed with zlib.
BENCHMARK_CAPTURE(startWithFirmware, firmware_300MiB_stored, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(startWithFirmware, firmware_300MiB_zlib, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The package check by itself, in this process, on the same two packages: its share of the start above.
void checkPackage(benchmark::State& state, bool compressed)
{
    const FirmwareBundle& bundle = firmwareBundle(compressed);
    if (!bundle.error().empty()) {
        state.SkipWithError(bundle.error().c_str());
        return;
    }
    const QString package = QString::fromStdString(bundle.package().string());
    for (auto _ : state) {
        if (Talvo::ResourceFileChecker::checkFile(package) != Talvo::ResourceFileChecker::Fault::None) {
            state.SkipWithError("the package was refused");
            break;
        }
    }
}

BENCHMARK_CAPTURE(checkPackage, firmware_300MiB_stored, false)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(checkPackage, firmware_300MiB_zlib, true)->Unit(benchmark::kMillisecond)->Iterations(20);
