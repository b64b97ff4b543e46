// The demonstration walks the real window under a display server of its own, as a person would: the
// driver pages, the sample package's page, the update of a simulated Talvo K6013 and its reconnection.
// What it saw, what the machine and the loopback server got, and what it left on the disk are checked.

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Walk {
    const char* name;
    bool fault;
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
    { "update", false, kDriverPages + kUpdatePages,
        kDriverUsage + kUpdateUsage + QStringList { "C:SampleUpdateDoneCloseActionButton" }, QString() },
    // The drive comes loose in the middle of the first write: the failure page, "Try Again", the drive
    // plugged back, a second update; the window is closed with its own close button.
    { "unplugged during the write", true,
        kDriverPages
            + QStringList { "SampleFirmwareCheck", "SampleUpdating", "SampleUpdateFailed", "SampleWaitForDrive" }
            + kUpdatePages,
        kDriverUsage
            + QStringList { "V:SampleFirmwareCheckPage", "C:SampleUpdateFirmwareActionButton", "V:SampleUpdatingPage",
                "V:SampleUpdateFailedPage", "C:SampleUpdateFailedTryAgainActionButton", "V:SampleWaitForDrivePage" }
            + kUpdateUsage,
        QStringLiteral("Error code 7: Writing the firmware failed.") },
};

std::string testFolder(const std::string& name)
{
    const char* tmp = std::getenv("QUENLOW_TEST_TMP");
    const fs::path folder = fs::path(tmp ? tmp : fs::temp_directory_path().string()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

// Runs the walk under xvfb-run with `home` as HOME; the exit status, or -1 when it had to be killed.
int runWalk(const std::string& folder, const std::string& home, bool fault)
{
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("QT_QUICK_BACKEND");
        std::vector<const char*> argv { "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96", QUENLOW_DEMO,
            "--demo-folder", folder.c_str(), "--walk" };
        if (fault) {
            argv.push_back("--fault");
            argv.push_back("unplug-during-write");
        }
        argv.push_back(nullptr);
        setpgid(0, 0);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const std::string folder = testFolder(walk.fault ? "walk-fault" : "walk");
    const std::string home = testFolder(walk.fault ? "home-fault" : "home");
    const bool libraryBefore = fs::exists("/Library");
    const bool applicationsBefore = fs::exists("/Applications");

    ASSERT_EQ(runWalk(folder, home, walk.fault), 0);
    const QJsonObject report = readReport(folder);
    ASSERT_FALSE(report.isEmpty());

    // The pages came in order, each one drawn.
    QStringList pages;
    for (const QJsonValue& value : report.value("pages").toArray()) {
        const QJsonObject page = value.toObject();
        pages << page.value("name").toString();
        const QImage picture(QString::fromStdString(folder + "/screenshots/") + page.value("png").toString());
        ASSERT_FALSE(picture.isNull()) << qPrintable(page.value("name").toString());
        EXPECT_GT(drawnPixels(picture), 500) << qPrintable(page.value("name").toString()) << " is blank";
    }
    EXPECT_EQ(pages, walk.pages);
    EXPECT_EQ(report.value("shownError").toString(), walk.error);

    // The bridge holds the image and, after the replug, runs 211028.00.03.00 (six bytes as the version
    // registers hold them); the last page shows that version.
    EXPECT_TRUE(report.value("imageExact").toBool());
    EXPECT_EQ(report.value("runningVersion").toString(), QStringLiteral("211028000300"));
    EXPECT_EQ(report.value("shownVersion").toString(), QStringLiteral("211028.00.03.00"));

    // The installer copied the driver from the bundle in the root into its Extensions folder and loaded it.
    const std::string root = folder + "/root";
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

    // Nothing was written outside the demonstration's folder.
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_EQ(fs::exists("/Library"), libraryBefore);
    EXPECT_EQ(fs::exists("/Applications"), applicationsBefore);
}

INSTANTIATE_TEST_SUITE_P(Walks, DemoWalk, ::testing::ValuesIn(kWalks),
    [](const ::testing::TestParamInfo<Walk>& info) { return info.param.fault ? "Fault" : "Update"; });
