// The privileged command runner: the exit status read from a root step's output, the output as the
// channel is read, the record a step leaves, the refusals under a test root, the cancelled prompt and the
// PAM conversation.

#include "Rig.h"

#include <AdminAuthorization.h>
#include <AdminExecution.h>
#include <ASMediaUSBtoSATAbridgeDriverLoaderData.h>
#include <PamConversation.h>

#include <host/Authorization.h>

#include <QSignalSpy>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace host = platform::host;
using Talvo::ASMediaUSBtoSATAbridgeDriverLoader;

TEST(ErrorCode, LastLineOfTheOutput)
{
    const struct {
        const char* output;
        int code;
    } cases[] = {
        { "0\n0\n", 0 },
        { "12", -100500 }, // shorter than 3 characters
        { "abc\n1\n", 1 },
        { "abc\n1", 1 },
        { "abc\n\n", -100500 }, // ends in an empty line
        { "", -100500 },
        { "no status here\n", -100500 }, // no line break before the last line
        { "x\nfoo\n", -100500 }, // not a number
        { "cp: cannot stat\n1\n1\n", 1 },
        { "x\n-3\n", -3 },
        { "x\n27\n27\n", 27 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdminExecution::getErroCode(QString::fromLatin1(c.output)), c.code) << c.output;
}

class Runner : public InstallerRig { };

TEST_F(Runner, OutputKeepsTheLastChunkTwiceWhenItEndsInALineFeed)
{
    const struct {
        const char* script;
        QString output;
    } cases[] = {
        { "echo 0", QStringLiteral("0\n0\n") },
        { "printf 'abc\\n1\\n'", QStringLiteral("abc\n1\n1\n") },
        { "printf 12", QStringLiteral("12") }, // no final line feed: nothing repeated
        { "true", QString() }, // nothing written
        // Standard error is not part of the output, even a line of it without a final line feed.
        { "printf 'cp: warning' >&2; echo 0", QStringLiteral("0\n0\n") },
        // A line longer than the buffer arrives in chunks of 255 bytes; the last chunk comes twice.
        { "printf '%0300d\\n' 0",
            QString(255, QLatin1Char('0')) + QString(45, QLatin1Char('0')) + QStringLiteral("\n")
                + QString(45, QLatin1Char('0')) + QStringLiteral("\n") },
    };
    for (const auto& c : cases) {
        QString output = QStringLiteral("stale");
        ASSERT_TRUE(AdminExecution::execute(
            nullptr, QStringLiteral("/bin/bash"), { QStringLiteral("-cp"), QString::fromLatin1(c.script) }, output));
        EXPECT_EQ(output, c.output) << c.script;
    }
}

TEST_F(Runner, RootStepRecordsItsOutcome)
{
    ASMediaUSBtoSATAbridgeDriverLoader::Data data(m_bundle);
    data.loadErrorCode = 5;
    EXPECT_TRUE(data.runRootLine(QStringLiteral("true ; echo $?")));
    EXPECT_EQ(data.loadErrorCode, 5); // a success keeps the code
    EXPECT_EQ(data.loadError,
        QStringLiteral("Driver loading pipeline: /bin/bash -cp true ; echo $? driverinstaller successfully finished"));

    EXPECT_FALSE(data.runRootLine(QStringLiteral("echo oops; (exit 3) ; echo $?")));
    EXPECT_EQ(data.loadErrorCode, 3);
    EXPECT_EQ(data.loadError,
        QStringLiteral("Driver loading pipeline: /bin/bash -cp echo oops; (exit 3) ; echo $? driverinstaller; return "
                       "code is: 3; Dump data: oops\n3\n3\n"));
    EXPECT_TRUE(capturedMessages().contains(data.loadError));

    EXPECT_FALSE(data.runRootLine(QStringLiteral("echo done")));
    EXPECT_EQ(data.loadErrorCode, -100500); // no status line

    // A warning on standard error leaves the echoed status the last line of the output.
    EXPECT_TRUE(data.runRootLine(QStringLiteral("printf 'cp: warning' >&2 ; echo $?")));
    EXPECT_TRUE(data.loadError.endsWith(QStringLiteral("successfully finished")));

    // Root rights were asked for once, however many steps ran.
    EXPECT_LE(host::authorizationPrompts(), 1);
}

TEST_F(Runner, UnderATestRootAPathOutsideItIsRefused)
{
    namespace fs = std::filesystem;
    // A file outside the root, and links inside it that lead there.
    const std::string outside = m_root + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/file") << "not the machine's";
    fs::permissions(outside + "/file", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory_symlink(outside, real("/tmp/way-out"));
    fs::create_directories(real("/tmp/deeper"));
    fs::create_directory_symlink("../../..", real("/tmp/deeper/up"));
    ASMediaUSBtoSATAbridgeDriverLoader::Data data(m_bundle);
    const struct {
        QString line;
        QStringList paths;
    } refused[] = {
        { QStringLiteral("/bin/rm -rf /etc/quenlow-never ; echo $?"), {} },
        { QStringLiteral("/usr/sbin/spctl --master-disable ; echo $?"), {} },
        { QStringLiteral("/bin/rm -rf \"$1\" ; echo $?"), { QStringLiteral("/tmp/../../outside") } },
        { QStringLiteral("/bin/rm -rf \"$1\" ; echo $?"), { QStringLiteral("relative/path") } },
        { QStringLiteral("/bin/chmod -R 755 \"$1\" ; echo $?"), { QStringLiteral("/tmp/way-out") } },
        { QStringLiteral("/bin/chmod 755 \"$1\" ; echo $?"), { QStringLiteral("/tmp/way-out/file") } },
        { QStringLiteral("/bin/chmod 755 \"$1\" ; echo $?"),
            { QStringLiteral("/tmp/deeper/up/") + QString::fromStdString(fs::path(outside).filename().string())
                + QStringLiteral("/file") } },
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(data.runRootLine(r.line, r.paths)) << qPrintable(r.line);
        EXPECT_EQ(data.loadErrorCode, -404040);
    }
    EXPECT_TRUE(rootSteps().empty());
    EXPECT_EQ(
        fs::status(outside + "/file").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(outside);
    // The same line with a path inside the root runs there.
    std::filesystem::create_directories(real("/tmp/victim"));
    EXPECT_TRUE(data.runRootLine(QStringLiteral("/bin/rm -rf \"$1\" ; echo $?"), { QStringLiteral("/tmp/victim") }));
    EXPECT_FALSE(std::filesystem::exists(real("/tmp/victim")));
}

TEST(PamConversation, EveryCallGetsFreshResponsesOnePerMessage)
{
    pam_message first { PAM_PROMPT_ECHO_ON, "login:" };
    pam_message second { PAM_PROMPT_ECHO_OFF, "Password:" };
    const pam_message* messages[] = { &first, &second };
    for (int call = 0; call < 2; ++call) {
        pam_response* responses = nullptr;
        ASSERT_EQ(AdminPam::conversation(2, messages, &responses, nullptr), PAM_SUCCESS);
        // PAM frees what it is given, each response and the list; the sanitizer build sees a double
        // free or a short list here.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(responses[i].resp_retcode, 0);
            ASSERT_NE(responses[i].resp, nullptr);
            std::free(responses[i].resp);
        }
        std::free(responses);
    }
    pam_response* none = nullptr;
    EXPECT_EQ(AdminPam::conversation(0, messages, &none, nullptr), PAM_CONV_ERR);
}

TEST(AdminChecks, RootAndUnknownAccounts)
{
    EXPECT_EQ(AdminExecution::hasAdminRights(), ::geteuid() == 0);
    EXPECT_FALSE(AdminAuthorization::isUserInAdminGroup("no-such-account-here"));
    EXPECT_FALSE(AdminExecution::verify(QStringLiteral("no-such-account-here"), QStringLiteral("pw"), QString()));
    // The standard-string form says on standard output where the check stopped.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AdminAuthorization::verify("no-such-account-here", "pw", std::string()));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(said == "Authentication failure.\n" || said.rfind("pam_authenticate returned: ", 0) == 0) << said;
}

// Runs in a process of its own: the authorization is asked for once per process.
class CancelledPrompt : public InstallerRig { };

TEST_F(CancelledPrompt, OnePromptThenEveryRootStepFailsWithoutRights)
{
    host::setAuthorizationAnswer(host::AuthorizationAnswer::Cancel);
    ASMediaUSBtoSATAbridgeDriverLoader loader(m_bundle);
    QSignalSpy done(&loader, &ASMediaUSBtoSATAbridgeDriverLoader::initCompleted);
    loader.init();
    // Only a guard against a run that never ends: the run starts some forty processes, each of which a loaded
    // machine may take a quarter of a second to start.
    ASSERT_TRUE(done.wait(60000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_EQ(loader.initErrorCode(), -404040);
    EXPECT_EQ(host::authorizationPrompts(), 1);
    EXPECT_TRUE(rootSteps().empty());
    // The file systems are synced on the machine the installer sees, not on the one running the test.
    EXPECT_GE(toolRuns("sync"), 1u);
    // The load check's attempt and the first copy step each met the missing authorization.
    EXPECT_EQ(capturedMessages().count(QStringLiteral("Authorization error.")), 2);
    EXPECT_TRUE(loader.initError().startsWith(QStringLiteral("Driver loading pipeline: /bin/bash -cp /bin/rm -rf")));
    EXPECT_TRUE(loader.initError().endsWith(QStringLiteral("return code is: -404040; Dump data: ")));

    // Later steps of the process fail at once, without asking again.
    ASMediaUSBtoSATAbridgeDriverLoader::Data data(m_bundle);
    EXPECT_FALSE(data.runRootLine(QStringLiteral("true ; echo $?")));
    EXPECT_EQ(data.loadErrorCode, -404040);
    EXPECT_EQ(host::authorizationPrompts(), 1);
    EXPECT_EQ(capturedMessages().count(QStringLiteral("Authorization error.")), 3);
}
