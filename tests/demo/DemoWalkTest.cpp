// The demonstration walks the real window under a display server of its own, as a person would: the
// driver pages, the sample package's page, the update of a simulated Talvo K6013 and its reconnection.
// What it saw, what the machine and the loopback server got, and what it left on the disk are checked; a
// walk that takes its pictures while the pages slide in must fail.

#include "DemoTestFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Walk {
    const char* name;
    const char* tag; // the test's name and its folders'
    const char* fault; // the demonstration's --fault, if any
    int status; // the walk's
    // The demonstration's folder is given through a symbolic link to it.
    bool linkedFolder;
    QStringList pages;
    // The page views ("V:") and clicks ("C:") the loopback server received, in the order they happened.
    QStringList usage;
    QString error; // the start of the failure page's error text
};

const QStringList kDriverPages { "DataPolicies", "ASMediaDriverSingleDriveFound", "ASMediaDriverInstallationProgress",
    "ASMediaDriverReconnectCable" };
const QStringList kDriverUsage { "V:DataPoliciesPage", "C:TermsAndConditionsCheckBox1", "C:EULACheckBox1",
    "C:PrivacyStatementCheckBox1", "C:ContinueLicenseDetailsActionButton", "V:ASMediaDriverSingleDriveFoundPage",
    "V:ASMediaDriverInstallationProgressPage", "V:ASMediaDriverReconnectCablePage" };
const QStringList kUpdatePages { "SampleFirmwareCheck", "SampleUpdating", "SampleReconnectDrive", "SampleUpdateDone" };
const QStringList kUpdateUsage { "V:SampleFirmwareCheckPage", "C:SampleUpdateFirmwareActionButton",
    "V:SampleUpdatingPage", "V:SampleReconnectDrivePage", "V:SampleUpdateDonePage" };

const Walk kWalks[] = {
    { "update", "Update", nullptr, 0, false, kDriverPages + kUpdatePages,
        kDriverUsage + kUpdateUsage + QStringList { "C:SampleUpdateDoneCloseActionButton" }, QString() },
    // The drive comes loose in the middle of the first write: the failure page, "Try Again", the drive
    // plugged back, a second update; the window is closed with its own close button. The folder is reached
    // through a symbolic link (as a temporary folder is on some systems).
    { "unplugged during the write", "Fault", "unplug-during-write", 0, true,
        kDriverPages
            + QStringList { "SampleFirmwareCheck", "SampleUpdating", "SampleUpdateFailed", "SampleWaitForDrive" }
            + kUpdatePages,
        kDriverUsage
            + QStringList { "V:SampleFirmwareCheckPage", "C:SampleUpdateFirmwareActionButton", "V:SampleUpdatingPage",
                "V:SampleUpdateFailedPage", "C:SampleUpdateFailedTryAgainActionButton", "V:SampleWaitForDrivePage" }
            + kUpdateUsage,
        QStringLiteral("Error code 7: Writing the firmware failed.") },
    // Each page's picture is taken as soon as the page shows, most while they slide in: the walk has no good
    // picture of those and fails.
    { "pictures taken while the pages slide in", "PicturesWhileSliding", "picture-while-sliding", 1, false,
        kDriverPages + kUpdatePages,
        kDriverUsage + kUpdateUsage + QStringList { "C:SampleUpdateDoneCloseActionButton" }, QString() },
};

// A page in place draws 9,300 pixels and more off its background; a page caught as its first words slide
// in, up to some 750.
constexpr int kDrawnFloor = 4000;

// The account's home as the user database has it, which programs may find whatever HOME says.
std::string realHome()
{
    const passwd* account = getpwuid(getuid());
    return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

// Whether any process of the group `group` is left.
bool groupAlive(pid_t group)
{
    return kill(-group, 0) == 0 || errno != ESRCH;
}

// Runs the walk under xvfb-run, traced (one file per process, prefix `trace`) for its file operations and
// connections, with `home` as HOME and XDG folders inside it. The exit status, or -1 when it had to be
// killed. Every process it started has ended when this returns: xvfb-run leaves its display server
// behind when its own clean-up fails.
int runWalk(const std::string& folder, const std::string& home, const std::string& trace, const char* fault)
{
    // A process whose parent ends comes to this one, which can end and reap it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The display's cookie lies beside the trace: xvfb-run makes no folder of its own, whose failed removal
    // would leave its display server running (and strace following it) after the walk.
    const std::string cookie = (fs::path(trace).parent_path() / "Xauthority").string();
    std::ofstream(cookie).close();
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("QT_QUICK_BACKEND");
        // Whatever the account sets for Mesa: the program must keep its cache off the real home itself.
        unsetenv("MESA_SHADER_CACHE_DIR");
        std::vector<const char*> argv { "strace", "-f", "-ff", "-qq", "--seccomp-bpf", "-e", "trace=%file,connect",
            "-o", trace.c_str(), "xvfb-run", "-a", "-f", cookie.c_str(), "-s", "-screen 0 1280x1024x24 -dpi 96",
            QUENLOW_DEMO, "--demo-folder", folder.c_str(), "--walk" };
        if (fault != nullptr) {
            argv.push_back("--fault");
            argv.push_back(fault);
        }
        argv.push_back(nullptr);
        setpgid(0, 0);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    setpgid(child, child);
    // A hang guard only: a traced walk takes one to two minutes, four on a machine loaded twice over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
    int status = 0;
    bool killed = false;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // What is left of the group (a display server whose xvfb-run gave up on it) ends with the walk; this
    // program reaps what was orphaned to it.
    kill(-child, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) { }
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (groupAlive(child) && std::chrono::steady_clock::now() < gone) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(groupAlive(child)) << "a process of the walk outlived it";
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Traced {
    std::vector<std::string> homeWrites; // operations that create or change something in the real home
    std::vector<std::string> offMachine; // connections to an address off the machine
};

// Reads the walk's trace files: what any of its processes wrote into `home` (outside the folders in
// `allowed`, which a build tree under the home holds) and every internet connection not to loopback.
Traced readTrace(const std::string& prefix, const std::string& home, const std::vector<std::string>& allowed)
{
    static const std::regex write(
        R"(^(open|openat|creat|mkdir|mkdirat|unlink|unlinkat|rmdir|rename|renameat|renameat2|link|linkat|symlink|)"
        R"(symlinkat|truncate|chmod|fchmodat|chown|lchown|fchownat|utime|utimes|utimensat|setxattr|lsetxattr)\()");
    static const std::regex path("\"(/[^\"]*)\"");
    static const std::regex inet(
        R"re(^connect\(\d+, \{sa_family=AF_INET6?, .*(inet_addr|inet_pton)\([^"]*"([^"]+)")re");
    Traced traced;
    const fs::path dir = fs::path(prefix).parent_path();
    const std::string stem = fs::path(prefix).filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(stem, 0) != 0)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_search(line, match, inet)) {
                const std::string address = match[2];
                if (address.rfind("127.", 0) != 0 && address != "::1" && address != "::ffff:127.0.0.1")
                    traced.offMachine.push_back(line);
                continue;
            }
            if (!std::regex_search(line, write))
                continue;
            // Opens only count when they may write.
            if (line.rfind("open", 0) == 0 && line.find("O_WRONLY") == std::string::npos
                && line.find("O_RDWR") == std::string::npos && line.find("O_CREAT") == std::string::npos)
                continue;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), path); it != std::sregex_iterator(); ++it) {
                const std::string touched = (*it)[1];
                if (touched != home && touched.rfind(home + "/", 0) != 0)
                    continue;
                const bool inAllowed = std::any_of(allowed.begin(), allowed.end(),
                    [&](const std::string& folder) { return touched.rfind(folder + "/", 0) == 0; });
                if (!inAllowed)
                    traced.homeWrites.push_back(line);
            }
        }
    }
    return traced;
}

QJsonObject readReport(const std::string& folder)
{
    QFile file(QString::fromStdString(folder + "/report.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// How many pixels of the page area (below the navigation bar, above the footer) differ from its most
// common colour: a page drawn blank has none.
int drawnPixels(const QImage& picture)
{
    QHash<QRgb, int> counts;
    int total = 0;
    for (int y = 60; y < std::min(picture.height(), 540); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ++counts[picture.pixel(x, y)];
            ++total;
        }
    }
    int most = 0;
    for (int count : counts)
        most = std::max(most, count);
    return total - most;
}

QStringList usageOf(const QJsonArray& uploads)
{
    QStringList seen;
    for (const QJsonValue& value : uploads) {
        const QJsonObject event = value.toObject();
        const int kind = event.value("activity_id").toInt();
        if (kind == 4 && event.value("view_state").toString() == QLatin1String("enter"))
            seen << QStringLiteral("V:") + event.value("view_id").toString();
        else if (kind == 3)
            seen << QStringLiteral("C:") + event.value("widget_name").toString();
    }
    return seen;
}

bool hasEvent(const QJsonArray& uploads, int kind, const QString& action, const QString& status)
{
    for (const QJsonValue& value : uploads) {
        const QJsonObject event = value.toObject();
        if (event.value("activity_id").toInt() == kind && event.value("status").toString() == status
            && (action.isEmpty() || event.value("action").toString() == action))
            return true;
    }
    return false;
}

class DemoWalk : public ::testing::TestWithParam<Walk> { };

} // namespace

TEST_P(DemoWalk, UpdatesTheDriveThroughTheWindow)
{
    const Walk& walk = GetParam();
    SCOPED_TRACE(walk.name);
    const std::string tag = walk.tag;
    const std::string real = testFolder("walk-" + tag);
    std::string folder = real;
    if (walk.linkedFolder) {
        folder = testFolder("linked") + "/walk";
        fs::create_directory_symlink(real, folder);
    }
    const std::string home = testFolder("home-" + tag);
    const std::string trace = testFolder("trace-" + tag) + "/walk";
    const bool libraryBefore = fs::exists("/Library");
    const bool applicationsBefore = fs::exists("/Applications");

    // Signal numbers and killed walks read as -1.
    ASSERT_EQ(runWalk(folder, home, trace, walk.fault), walk.status);
    const QJsonObject report = readReport(real);
    ASSERT_FALSE(report.isEmpty());

    // The pages came in order, each one drawn: every picture the walk takes for good shows its page
    // drawn, and a walk that took pictures while pages slid in has no good picture of some.
    const QStringList bad = report.value("badPictures").toVariant().toStringList();
    EXPECT_EQ(bad.isEmpty(), walk.status == 0) << qPrintable(bad.join(", "));
    QStringList pages;
    for (const QJsonValue& value : report.value("pages").toArray()) {
        const QJsonObject page = value.toObject();
        const QString name = page.value("name").toString();
        pages << name;
        const QImage picture(QString::fromStdString(real + "/screenshots/") + page.value("png").toString());
        ASSERT_FALSE(picture.isNull()) << qPrintable(name);
        if (!bad.contains(name)) {
            EXPECT_GT(drawnPixels(picture), kDrawnFloor) << qPrintable(name) << " is blank";
        }
    }
    EXPECT_EQ(pages, walk.pages);
    EXPECT_EQ(report.value("shownError").toString(), walk.error);

    // The bridge holds the image and, after the replug, runs 211028.00.03.00 (six bytes as the version
    // registers hold them); the last page shows that version.
    EXPECT_TRUE(report.value("imageExact").toBool());
    EXPECT_EQ(report.value("runningVersion").toString(), QStringLiteral("211028000300"));
    EXPECT_EQ(report.value("shownVersion").toString(), QStringLiteral("211028.00.03.00"));

    // The installer copied the driver from the bundle in the root into its Extensions folder and loaded it.
    const std::string root = real + "/root";
    const QString bundled = QString::fromStdString(root + "/Applications/Quenlow.app/Contents/Drivers/Brisanth");
    bool copied = false, loaded = false;
    for (const QJsonValue& value : report.value("rootSteps").toArray()) {
        const QJsonArray step = value.toArray();
        const QString line = step.at(2).toString();
        copied |= line.contains(QLatin1String("/bin/cp -a \"$1/.\" \"$2/\""))
            && step.at(4).toString().startsWith(bundled)
            && step.at(5).toString() == QLatin1String("/Library/Extensions/Brisanth.kext");
        loaded |= line.startsWith("/sbin/kextload \"$1\"")
            && step.at(4).toString() == QLatin1String("/Library/Extensions/Brisanth.kext");
    }
    EXPECT_TRUE(copied);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(report.value("loadedExtensions").toArray(), QJsonArray { "/Library/Extensions/Brisanth.kext" });
    EXPECT_TRUE(fs::exists(root + "/Library/Extensions/Brisanth.kext/Contents/Info.plist"));

    // The loopback server got the walk's views and clicks in order, and the update's outcome.
    const QJsonArray uploads = report.value("uploads").toArray();
    EXPECT_EQ(usageOf(uploads), walk.usage);
    EXPECT_TRUE(hasEvent(uploads, 6, QString(), "Success"));
    EXPECT_TRUE(hasEvent(uploads, 1, "install", "Success"));
    EXPECT_TRUE(hasEvent(uploads, 1, "finish", "Success"));

    // Nothing was written outside the demonstration's folder: not in the HOME it was given, not in the
    // account's real home (where Mesa keeps its shader cache unless told otherwise), not in the system's
    // folders. No process of the walk connected off the machine.
    EXPECT_TRUE(fs::is_empty(home));
    const std::string account = realHome();
    ASSERT_FALSE(account.empty());
    if (account != "/") {
        // A build tree under the home holds the test's folders and the program.
        const std::vector<std::string> allowed { fs::weakly_canonical(QUENLOW_BUILD_DIR).string() };
        const Traced traced = readTrace(trace, fs::weakly_canonical(account).string(), allowed);
        EXPECT_TRUE(traced.homeWrites.empty()) << "written in the account's home " << account << ":\n"
                                               << (traced.homeWrites.empty() ? "" : traced.homeWrites.front());
        EXPECT_TRUE(traced.offMachine.empty()) << "connected off the machine:\n"
                                               << (traced.offMachine.empty() ? "" : traced.offMachine.front());
    }
    EXPECT_EQ(fs::exists("/Library"), libraryBefore);
    EXPECT_EQ(fs::exists("/Applications"), applicationsBefore);
}

INSTANTIATE_TEST_SUITE_P(Walks, DemoWalk, ::testing::ValuesIn(kWalks),
    [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.tag); });
