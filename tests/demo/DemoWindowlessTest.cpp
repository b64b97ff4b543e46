// The demonstration's window-less runs as `scripts/demo --windowless` makes them: the supported-device
// list, the identifier document, the forced restore of a Tamsel bridge without firmware from the Tamsel
// bundle and its refusal with the sample package; and no run at all when the loopback server for the
// usage uploads cannot start.

#include "DemoTestFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1; // -1: killed, or ended by a signal
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bundle's program with `args`, window-less, in the demonstration folder `folder`.
Outcome runDemo(const std::string& bundle, const std::string& folder, const std::vector<std::string>& args)
{
    const std::string out = folder + ".out", err = folder + ".err";
    const std::string program = std::string(QUENLOW_DEMO_BUNDLES) + "/" + bundle + "/Contents/MacOS/quenlow-demo";
    const pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<const char*> argv { program.c_str(), "--demo-folder", folder.c_str() };
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        setpgid(0, 0);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    Outcome run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

std::string programLog(const std::string& folder)
{
    const fs::path dir = fs::path(folder) / "root/Users/demo/Library/Application Support/Dravik/Log";
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        text += readFile(entry.path());
    return text;
}

} // namespace

TEST(DemoWindowless, ListsTheSupportedDevices)
{
    const std::string folder = testFolder("list");
    const Outcome run = runDemo("Quenlow.app", folder, { "--list" });
    ASSERT_EQ(run.status, 0) << run.err;
    // Nothing was restored, so nothing is said of the bridge's firmware.
    EXPECT_EQ(run.out.find("bytes of firmware written"), std::string::npos) << run.out;
    // One error-level line of the whole list, a device a line: the Tamsel of the Tamsel package among them.
    const std::string log = programLog(folder);
    EXPECT_NE(log.find("[error] "), std::string::npos);
    EXPECT_NE(log.find("\nTamsel 0x2B61_0x2020\n"), std::string::npos) << log;
}

TEST(DemoWindowless, WritesTheIdentifierDocument)
{
    const std::string folder = testFolder("ids");
    const std::string ids = folder + "-ids.json";
    const Outcome run = runDemo("Quenlow.app", folder, { "--computeUUID", ids });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("bytes of firmware written"), std::string::npos) << run.out;
    const nlohmann::json document = nlohmann::json::parse(readFile(ids), nullptr, false);
    ASSERT_TRUE(document.is_object()) << readFile(ids);
    // The sample package's one chip, with the version of its image; identifiers in the 8-4-4-4-12 form.
    const std::regex identifier("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(document.value("pellor_package_id", std::string()), identifier));
    ASSERT_EQ(document["Chips"].size(), 1u);
    const nlohmann::json& chip = document["Chips"][0];
    EXPECT_EQ(chip.value("Group", std::string()), "ASMedia USB to SATA bridge");
    EXPECT_EQ(chip.value("SubGroup", std::string()), "ASM1153E");
    EXPECT_EQ(chip.value("FirmwareVersion", std::string()), "211028.00.03.00");
    EXPECT_TRUE(std::regex_match(chip.value("firmware_update_id", std::string()), identifier));
}

// The Tamsel bundle restores the bridge; the sample package has no restore image for it, and the program
// says so and ends with 1.
TEST(DemoWindowless, ForcedRestore)
{
    const std::string tamsel = testFolder("restore-tamsel");
    const Outcome restored = runDemo("Tamsel.app", tamsel, { "--forceASM" });
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_NE(restored.out.find("the package's restore image byte-exact, exit status 0"), std::string::npos)
        << restored.out;

    const std::string sample = testFolder("restore-sample");
    const Outcome refused = runDemo("Quenlow.app", sample, { "--forceASM" });
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.out.find("0 bytes of firmware written, exit status 1"), std::string::npos) << refused.out;
    EXPECT_NE(programLog(sample).find("Invalid set devices for restore from brick ASM operation."), std::string::npos);
}

// Without its loopback server the uploads would go to the service's real endpoints: the demonstration
// says why and does not run the program.
TEST(DemoWindowless, NoRunWithoutTheLoopbackServer)
{
    const std::string broken = testFolder("broken-certificates");
    for (const char* name : { "server.pem", "server.key", "ca.pem" })
        std::ofstream(fs::path(broken) / name) << "not a certificate\n";
    for (const std::string& certificates : { testFolder("no-certificates") + "/missing", broken }) {
        SCOPED_TRACE(certificates);
        const std::string folder = testFolder("no-server");
        const Outcome run = runDemo("Quenlow.app", folder, { "--certificates", certificates, "--list" });
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(
            run.err.find("loopback server cannot start: no readable key pair in " + certificates), std::string::npos)
            << run.err;
        EXPECT_EQ(programLog(folder), "");
    }
}
