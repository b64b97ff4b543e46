// The privileged command runner over the authorization, process-table and workspace stand-ins.

#include <BLAuthentication.h>
#include <host/Authorization.h>
#include <host/Commands.h>
#include <host/ProcessTable.h>
#include <host/SystemLog.h>
#include <host/Workspace.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>

namespace {

namespace host = platform::host;

// Records each delegate notification by name in arrival order, so tests can compare the whole
// sequence.
struct Recorder : BLAuthenticationDelegate {
    std::vector<std::string> heard;
    void authenticationDidAuthorize(BLAuthentication*) override { heard.push_back("authorize"); }
    void authenticationDidDeauthorize(BLAuthentication*) override { heard.push_back("deauthorize"); }
    void authenticationDidExecute(BLAuthentication*) override { heard.push_back("execute"); }
    void authenticationFailedExecute(BLAuthentication*) override { heard.push_back("failedExecute"); }
    void authenticationDidKill(BLAuthentication*) override { heard.push_back("kill"); }
    void authenticationFailedKill(BLAuthentication*) override { heard.push_back("failedKill"); }
};

// The fixture installs a scripted tool at this path, and tests run it as their command.
constexpr const char* kProbe = "/usr/local/libexec/probe";

class Runner : public ::testing::Test {
protected:
    // The runner is one shared instance for the whole process. Each test therefore first drops any
    // authorization left by an earlier test and clears the records, the log and the process table,
    // and only then attaches its own recorder.
    void SetUp() override
    {
        runner().deauthenticate();
        host::resetAuthorizationRecords();
        host::clearSystemLog();
        host::useSimulatedProcessTable(true);
        runner().setDelegate(&recorder);
        // A tool that prints as many bytes as its first argument says and exits with its second.
        host::installTool(kProbe, [this](const std::vector<std::string>& argv, std::string& output) {
            // Keeps the arguments after the tool's own name, so tests can see exactly what
            // arrived.
            toolArguments = std::vector<std::string>(argv.begin() + 1, argv.end());
            // For example, arguments {"12", "1"} print 12 'x' characters and exit with 1; missing
            // arguments mean 0 bytes and exit 0.
            output.assign(argv.size() > 1 ? std::stoul(argv[1]) : 0, 'x');
            return argv.size() > 2 ? std::stoi(argv[2]) : 0;
        });
        host::setFrontmostApplication("");
        host::setOwnWindowCount(0);
        // Runs anything left queued, so pending counts in the test start at zero.
        drainMainQueue();
    }
    void TearDown() override
    {
        // The recorder is detached before deauthenticating, so the deauthorize notice does not
        // reach a recorder that is about to be destroyed.
        runner().setDelegate(nullptr);
        runner().deauthenticate();
        host::installTool(kProbe, nullptr);
        host::useSimulatedProcessTable(false);
        host::resetAuthorizationRecords();
        drainMainQueue();
    }

    static BLAuthentication& runner() { return BLAuthentication::sharedInstance(); }
    // Runs what waits on the main queue, as the main thread's loop would.
    static void drainMainQueue()
    {
        // Repeats until nothing is pending, which also covers work that queues further work.
        while (host::mainQueue().pending() != 0)
            host::mainQueue().runFor(std::chrono::milliseconds(0));
    }

    Recorder recorder;
    std::vector<std::string> toolArguments;
};

TEST_F(Runner, PromptsOncePerProcessAndNotAgainWhileTheRightIsHeld)
{
    // isAuthenticated only checks and does not prompt.
    EXPECT_FALSE(runner().isAuthenticated(kProbe));
    EXPECT_EQ(host::authorizationPrompts(), 0) << "asking without interaction never prompts";
    // A second authenticate, a run, and authenticating another tool path all reuse the right, so
    // the process is prompted once.
    EXPECT_TRUE(runner().authenticate(kProbe));
    EXPECT_TRUE(runner().authenticate(kProbe));
    EXPECT_TRUE(runner().executeCommand(kProbe, { "0" }));
    EXPECT_TRUE(runner().authenticate("/usr/sbin/diskutil"));
    EXPECT_EQ(host::authorizationPrompts(), 1);
    // Only the first authenticate is reported as authorize; the later ones are silent.
    EXPECT_EQ(recorder.heard, (std::vector<std::string> { "authorize", "execute" }));

    runner().deauthenticate();
    EXPECT_EQ(recorder.heard.back(), "deauthorize");
    EXPECT_FALSE(runner().isAuthenticated(kProbe));
    // Deauthenticating drops the right, so the next authenticate prompts again.
    EXPECT_TRUE(runner().authenticate(kProbe));
    EXPECT_EQ(host::authorizationPrompts(), 2);
}

TEST_F(Runner, RefusedOrCancelledPromptRunsNothing)
{
    // Records are reset for each answer, so prompt counting restarts at zero.
    for (const auto answer : { host::AuthorizationAnswer::Refuse, host::AuthorizationAnswer::Cancel }) {
        host::resetAuthorizationRecords();
        host::setAuthorizationAnswer(answer);
        recorder.heard.clear();
        std::string output = "stale";
        // A failed synced run clears the caller's output.
        EXPECT_FALSE(runner().executeCommandSynced(kProbe, { "10" }, &output));
        EXPECT_EQ(output, "");
        EXPECT_FALSE(runner().executeCommand(kProbe, { "10" }));
        EXPECT_TRUE(host::privilegedCommandLog().empty());
        EXPECT_TRUE(recorder.heard.empty());
        // Two prompts: after a refusal, the synced run and the plain run each ask again.
        EXPECT_EQ(host::authorizationPrompts(), 2);
    }
}

TEST_F(Runner, ResultFollowsTheToolsExitStatus)
{
    struct Case {
        const char* bytes;
        const char* exitStatus;
        bool ok;
        const char* heard;
    };
    // Only exit status 0 counts as success. The output comes back whole even for a failed run,
    // 3000 bytes in the first case.
    const Case cases[] = {
        { "3000", "0", true, "execute" },
        { "12", "1", false, "failedExecute" },
        { "0", "3", false, "failedExecute" },
    };
    ASSERT_TRUE(runner().authenticate(kProbe));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " bytes, exit " + c.exitStatus);
        recorder.heard.clear();
        std::string output;
        EXPECT_EQ(runner().executeCommandSynced(kProbe, { c.bytes, c.exitStatus }, &output), c.ok);
        EXPECT_EQ(output, std::string(std::stoul(c.bytes), 'x')) << "the whole output, also of a failed run";
        EXPECT_EQ(runner().executeCommand(kProbe, { c.bytes, c.exitStatus }), c.ok);
        // The synced run and the plain run both notify the delegate with the same outcome.
        EXPECT_EQ(recorder.heard, (std::vector<std::string> { c.heard, c.heard }));
    }
    const auto runs = host::privilegedCommandLog();
    // There are two runs per case, synced first: synced runs use an output pipe and plain runs do
    // not.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_TRUE(runs[0].withOutputPipe);
    EXPECT_FALSE(runs[1].withOutputPipe);
    // Failures by exit status are not written to the system log.
    EXPECT_TRUE(host::systemLogLines().empty());

    // A tool that cannot be started at all.
    EXPECT_FALSE(runner().executeCommand("/nonexistent/tool", {}));
    EXPECT_EQ(host::systemLogLines().size(), 1u);
    EXPECT_EQ(host::systemLogLines()[0].find("Error "), 0u);
    EXPECT_NE(host::systemLogLines()[0].find(" in AuthorizationExecuteWithPrivileges"), std::string::npos);
}

TEST_F(Runner, AtMostNineteenArgumentsReachTheTool)
{
    // The two probe arguments plus a2 to a24 make 25 arguments; only the first 19 are passed on,
    // and the run still succeeds.
    std::vector<std::string> arguments { "0", "0" };
    for (int i = 2; i < 25; ++i)
        arguments.push_back("a" + std::to_string(i));
    EXPECT_TRUE(runner().executeCommand(kProbe, arguments));
    EXPECT_EQ(toolArguments, std::vector<std::string>(arguments.begin(), arguments.begin() + 19));
}

TEST_F(Runner, ArgumentsReachTheToolUntouched)
{
    std::string output;
    // Characters a shell would act on are plain text to the tool.
    EXPECT_TRUE(runner().executeCommandSynced(kProbe, { "0", "0", "$(reboot); rm -rf /", "a b" }, &output));
    // Each argument arrives as one separate string, embedded space included.
    EXPECT_EQ(toolArguments, (std::vector<std::string> { "0", "0", "$(reboot); rm -rf /", "a b" }));
}

TEST_F(Runner, ProcessIsFoundByItsExactName)
{
    // A process is matched by its executable's last path component or by its full path. A prefix
    // of the name, a similarly named helper, a name that only appears in another process's
    // arguments, and an empty name all find nothing.
    const int dravik = host::addSimulatedProcess("/Applications/Dravik.app/Contents/MacOS/Dravik", { "-psn_0_1" });
    host::addSimulatedProcess("/Applications/DravikHelper.app/Contents/MacOS/DravikHelper");
    host::addSimulatedProcess("/usr/bin/grep", { "Dravik" });
    EXPECT_EQ(runner().getPID("Dravik"), dravik);
    EXPECT_EQ(runner().getPID("/Applications/Dravik.app/Contents/MacOS/Dravik"), dravik);
    EXPECT_EQ(runner().getPID("Dra"), 0);
    EXPECT_EQ(runner().getPID("Ostrel"), 0);
    EXPECT_EQ(runner().getPID(""), 0);

    // A failed process-table read returns 0, logs the searched-for name, and beeps once.
    host::failNextProcessTableReads(1);
    EXPECT_EQ(runner().getPID("Dravik"), 0);
    EXPECT_EQ(host::systemLogLines(), (std::vector<std::string> { "Error opening pipe: Dravik" }));
    EXPECT_EQ(host::beepCount(), 1);
}

TEST_F(Runner, ProcessIsFoundInTheHostsRealTable)
{
    // Uses the host's own process list to find this test program by its executable name.
    host::useSimulatedProcessTable(false);
    char self[4096] = {};
    // /proc/self/exe gives this program's path; its last component is the name searched for.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string path(self, static_cast<std::size_t>(n));
    const std::string name = path.substr(path.rfind('/') + 1);
    const int pid = runner().getPID(name);
    ASSERT_GT(pid, 0);
    // Another copy of this program may run at the same time; whichever is found carries the name.
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(cmdline, first, '\0');
    EXPECT_EQ(first.substr(first.rfind('/') + 1), name);
}

TEST_F(Runner, KillReportsWhetherTheSignalWasDelivered)
{
    // killProcess runs /bin/kill through the privileged runner, passing the numeric signal and the
    // PID it found.
    const int pid = host::addSimulatedProcess("/Applications/Dravik.app/Contents/MacOS/Dravik");
    EXPECT_TRUE(runner().killProcess("Dravik", SIGTERM));
    EXPECT_EQ(host::signalsReceived(pid), (std::vector<int> { SIGTERM }));
    ASSERT_FALSE(host::privilegedCommandLog().empty());
    EXPECT_EQ(host::privilegedCommandLog().back().argv,
        (std::vector<std::string> { "/bin/kill", "-15", std::to_string(pid) }));
    EXPECT_EQ(recorder.heard.back(), "kill");

    // Gone now.
    EXPECT_FALSE(runner().killProcess("Dravik", SIGTERM));
    EXPECT_EQ(recorder.heard.back(), "failedKill");
    EXPECT_EQ(host::systemLogLines(), (std::vector<std::string> { "Error killing process 0, invalid PID." }));

    // Found, but the signal does not get through.
    host::addSimulatedProcess("/usr/local/bin/stubborn");
    // Replacing /bin/kill with a tool that exits 1 makes a kill of a process that was found still
    // count as failed.
    host::installTool("/bin/kill", [](const std::vector<std::string>&, std::string& output) {
        output = "kill: Operation not permitted\n";
        return 1;
    });
    EXPECT_FALSE(runner().killProcess("stubborn", SIGKILL));
    EXPECT_EQ(recorder.heard.back(), "failedKill");
}

TEST_F(Runner, WindowIsBroughtToTheFrontOnTheMainQueue)
{
    // SetUp leaves the frontmost application empty, so the app starts out not in front.
    EXPECT_FALSE(runner().isAppFrontmost());
    const int activationsBefore = host::activations();
    host::setOwnWindowCount(2);
    host::makeKeyWindow(1);
    // The call only queues work. Once the queue is drained, the first window becomes key and front
    // and the app is activated once.
    runner().returnAppToFront();
    EXPECT_EQ(host::frontWindow(), -1) << "nothing happens before the main queue runs";
    drainMainQueue();
    EXPECT_EQ(host::keyWindow(), 0);
    EXPECT_EQ(host::frontWindow(), 0);
    EXPECT_TRUE(runner().isAppFrontmost());
    EXPECT_EQ(host::activations(), activationsBefore + 1);

    // No window: nothing to bring forward.
    host::setOwnWindowCount(0);
    host::setFrontmostApplication("com.example.other");
    runner().returnAppToFront();
    drainMainQueue();
    EXPECT_FALSE(runner().isAppFrontmost());
    EXPECT_EQ(host::activations(), activationsBefore + 1);
}

TEST_F(Runner, SyncedRunReturnsTheWindowOnlyWhenItWasFrontmost)
{
    ASSERT_TRUE(runner().authenticate(kProbe));
    // Empties the queue, so the pending counts below come only from the two runs.
    drainMainQueue();
    host::setFrontmostApplication("com.example.other");
    // A synced run queues a return to front only when this app was frontmost as it started; with
    // another application in front, nothing is queued.
    EXPECT_TRUE(runner().executeCommandSynced(kProbe, { "1" }, nullptr));
    EXPECT_EQ(host::mainQueue().pending(), 0u);
    host::setFrontmostApplication(host::ownBundleIdentifier());
    EXPECT_TRUE(runner().executeCommandSynced(kProbe, { "1" }, nullptr));
    EXPECT_EQ(host::mainQueue().pending(), 1u);
}

} // namespace
