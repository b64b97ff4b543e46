// Runs of the QML engine, one application object each: the singletons of a run, the post-routine, the
// language carried from one run to the next and close requests routed to the page.

#include "Application.h"
#include "CommandLineParser.h"
#include "DravikDetector.h"
#include "GlobalSingletons.h"
#include "LanguageListModel.h"
#include "LogCapture.h"
#include "ProgramEntry.h"
#include "QtTestSupport.h"
#include "TelemetryManager.h"
#include "TelemetryUserActionHandler.h"
#include "UpdateManagerController.h"

#include "Clock.h"
#include "host/Applications.h"
#include "host/FileSystemRoot.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Talvo;

namespace {

// Each runs once inside the event loop of one run, in turn, after its page was loaded; a run without one
// ends at once with status 99.
std::vector<std::function<void()>> g_probes;
// Counts every call of scheduleProbe in this process; restartPage resets it and compares it with
// the number of runs it expects.
int g_runs = 0;

// Called once for each application object constructed, through the pre-routine registered in main.
// It takes probes from the front, so the first probe in g_probes belongs to the first run. The
// zero-delay timer only fires once that run's event loop processes events.
void scheduleProbe()
{
    ++g_runs;
    std::function<void()> probe = [] { QCoreApplication::exit(99); };
    if (!g_probes.empty()) {
        probe = g_probes.front();
        g_probes.erase(g_probes.begin());
    }
    QTimer::singleShot(0, probe);
}

// Returns the first top-level window that is a QQuickWindow, or nullptr when the page created
// none; pageWithoutWindow relies on the nullptr case for Item.qml.
QQuickWindow* mainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            return quick;
    }
    return nullptr;
}

// A snapshot taken inside a run, because checks made after the run already see what the
// post-routine deleted. languageIndex keeps -2 when no language model existed at probe time.
struct Singletons {
    bool allButApp = false;
    bool app = false;
    QString clientId;
    QString packageId;
    int languageIndex = -2;
};

Singletons probeSingletons()
{
    Singletons seen;
    // True only when all eleven of these singletons exist. s_application is checked on its own
    // because the first run has none and the second run has one.
    seen.allButApp = s_externalResourceLoader && s_updateJsonParser && s_systemDriverManager && s_languageListModel
        && s_updateManagerController && s_commandLineParser && s_telemetryManager && s_telemetryClickHandler
        && s_telemetryViewHandler && s_telemetryUserActionHandler && s_dravikDetector;
    seen.app = s_application != nullptr;
    // "none" marks a missing telemetry manager, so it cannot be confused with the empty ids the
    // second run expects from a manager that exists.
    seen.clientId = s_telemetryManager ? s_telemetryManager->clientID() : QStringLiteral("none");
    seen.packageId = s_telemetryManager ? s_telemetryManager->packageID() : QStringLiteral("none");
    seen.languageIndex = s_languageListModel ? s_languageListModel->currentIndex() : -2;
    return seen;
}

// Counts occurrences of text anywhere in the captured log, not whole lines. For example, one
// "Terminating ..." in the log gives "1".
QString lines(const std::string& log, const QString& text)
{
    return QString::number(QString::fromStdString(log).count(text));
}

} // namespace

class RunAppTest : public QObject {
    Q_OBJECT

private slots:
    void firstRunRoutesCloseRequestsToThePage();
    void secondRunTakesTheLanguageAndReplacesTheSurvivors();
    void pageWithoutWindow();
    void dataFolderIsTheUsersOwn_data();
    void dataFolderIsTheUsersOwn();
    void restartPage_data();
    void restartPage();
    void openFileLimit_data();
    void openFileLimit();

private:
    // The program name sits in a writable array because runAppWithPage takes non-const char
    // pointers. languageIndex is passed by reference, and the tests read it afterwards as the
    // language the run ended with.
    int run(const char* page, int& languageIndex, bool first)
    {
        char name[] = "app_run_tests";
        char* argv[] = { name, nullptr };
        int argc = 1;
        return runAppWithPage(argc, argv, QString::fromLatin1(page), languageIndex, first);
    }

    // These QPointers become null once their objects are deleted, which lets the second test see
    // that the first run's survivors were replaced.
    QPointer<QObject> m_detector;
    QPointer<QObject> m_parser;
    // Stays -1 until the first test function has run; the second test picks a language different
    // from this one.
    int m_firstLanguage = -1;
};

void RunAppTest::firstRunRoutesCloseRequestsToThePage()
{
    LogCapture log("first-run");
    Singletons seen;
    QString identity;
    QSettings::Format format = QSettings::NativeFormat;
    bool refused = false, accepted = false, stillShown = false;
    int closings = -1;
    g_probes = { [&] {
        seen = probeSingletons();
        identity = QStringList { QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
            QCoreApplication::organizationName() }
                       .join(' ');
        format = QSettings::defaultFormat();
        // Kept as QPointers so that the next test function can observe the deletion of these
        // objects.
        m_detector = s_dravikDetector.get();
        m_parser = s_commandLineParser.get();
        if (QQuickWindow* window = mainWindow()) {
            // Both close events go straight to the window. The page must refuse the first and
            // accept the second, and it counts both, so closings must come out as 2.
            QCloseEvent first;
            QCoreApplication::sendEvent(window, &first);
            refused = !first.isAccepted();
            QCloseEvent second;
            QCoreApplication::sendEvent(window, &second);
            accepted = second.isAccepted();
            // The window's own close handling never ran: it is still there.
            stillShown = window->isVisible();
            closings = window->property("closings").toInt();
        }
        // Status 5 tells this probe's exit apart from the fallback's 99 and from any status the
        // program sets itself.
        QCoreApplication::exit(5);
    } };

    int language = -1;
    QCOMPARE(run("qrc:/testpages/Window.qml", language, true), 5);
    m_firstLanguage = language;

    QVERIFY(seen.allButApp);
    QVERIFY(!seen.app);
    QVERIFY(!seen.clientId.isEmpty());
    QVERIFY(!seen.packageId.isEmpty());
    QCOMPARE(identity, QStringLiteral("Quenlow 1.4.0.53 talvo"));
    QCOMPARE(format, QSettings::IniFormat);
    QVERIFY(refused);
    QVERIFY(accepted);
    QVERIFY(stillShown);
    QCOMPARE(closings, 2);
    QCOMPARE(language, seen.languageIndex);
    QVERIFY(language >= 0);

    // The post-routine deleted all but three; those live on until the next run replaces them.
    QVERIFY(!s_updateManagerController && !s_updateJsonParser && !s_externalResourceLoader && !s_telemetryManager
        && !s_telemetryClickHandler && !s_telemetryViewHandler && !s_application && !s_languageListModel
        && !s_systemDriverManager);
    QVERIFY(s_dravikDetector && s_commandLineParser && s_telemetryUserActionHandler);
    const std::string text = log.text();
    QCOMPARE(lines(text, QStringLiteral("Terminating ...")), QStringLiteral("1"));
    // The first run logs no " started!" line. The second run must log exactly one, with the name
    // and version.
    QCOMPARE(lines(text, QStringLiteral(" started!")), QStringLiteral("0"));
}

void RunAppTest::secondRunTakesTheLanguageAndReplacesTheSurvivors()
{
    // Depends on the previous test function having run first in this process. QTest runs private
    // slots in the order they are declared.
    QVERIFY(m_detector && m_parser);
    LogCapture log("second-run");
    // Picks 0, or 1 when the first run ended on 0, so the carried language differs from the one
    // the first run left.
    int language = m_firstLanguage == 0 ? 1 : 0;
    const int chosen = language;
    Singletons seen;
    bool oldOnesGone = false;
    QString appText;
    int pageLanguage = -1;
    g_probes = { [&] {
        seen = probeSingletons();
        // Both pointers are null only if the detector and the parser from the first run were
        // deleted before this run's probe.
        oldOnesGone = !m_detector && !m_parser;
        if (QQuickWindow* window = mainWindow()) {
            appText = window->property("appName").toString();
            pageLanguage = window->property("languageIndex").toInt();
        }
        QCoreApplication::exit(0);
    } };
    QCOMPARE(run("qrc:/testpages/UsesApp.qml", language, false), 0);

    QVERIFY(seen.allButApp);
    QVERIFY(seen.app);
    // Unlike the first run, the telemetry manager exists here but reports empty ids rather than
    // "none".
    QVERIFY(seen.clientId.isEmpty());
    QVERIFY(seen.packageId.isEmpty());
    QVERIFY(oldOnesGone);
    QCOMPARE(seen.languageIndex, chosen);
    QCOMPARE(pageLanguage, chosen);
    QCOMPARE(language, chosen);
    QCOMPARE(appText, QStringLiteral("Quenlow 1.4.0.53"));
    const std::string text = log.text();
    QCOMPARE(lines(text, QStringLiteral("Quenlow 1.4.0.53 started!")), QStringLiteral("1"));
    QCOMPARE(lines(text, QStringLiteral("Terminating ...")), QStringLiteral("1"));
}

void RunAppTest::pageWithoutWindow()
{
    int language = -1;
    bool noWindow = false;
    g_probes = { [&] {
        noWindow = mainWindow() == nullptr;
        QCoreApplication::exit(3);
    } };
    // Item.qml creates no window, yet the run still reaches its event loop and still sets the
    // language argument.
    QCOMPARE(run("qrc:/testpages/Item.qml", language, false), 3);
    QVERIFY(noWindow);
    QVERIFY(language >= 0);
}

void RunAppTest::dataFolderIsTheUsersOwn_data()
{
    // Rows other than -1 create the folder with this mode before the run; -1 leaves no folder at
    // all.
    QTest::addColumn<int>("modeBefore"); // -1: no folder yet
    QTest::newRow("made by the run") << -1;
    QTest::newRow("left world-writable by an earlier version") << 0777;
    QTest::newRow("readable by the group") << 0750;
    QTest::newRow("already the user's own") << 0700;
}

// The settings and the log sit in the application-data folder: no other user may write or read there.
void RunAppTest::dataFolderIsTheUsersOwn()
{
    QFETCH(int, modeBefore);
    // Built from the HOME that main points at the test's own folder.
    const QString folder = QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.local/share/talvo/Quenlow");
    // Each row starts without the folder, so an earlier row's result cannot satisfy this one.
    QDir(folder).removeRecursively();
    if (modeBefore >= 0) {
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(modeBefore)), 0);
    }
    QString location;
    g_probes = { [&] {
        location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCoreApplication::exit(0);
    } };
    int language = -1;
    QCOMPARE(run("qrc:/testpages/Item.qml", language, false), 0);
    QCOMPARE(location, folder);
    struct stat info { };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    // The mask keeps the permission bits, including setuid, setgid and sticky. For example, a
    // folder made 0750 before the run must end as "700".
    QCOMPARE(QString::number(info.st_mode & 07777, 8), QStringLiteral("700"));
}

void RunAppTest::restartPage_data()
{
    QTest::addColumn<bool>("runningAtStart");
    QTest::addColumn<bool>("ostrelFlag");
    QTest::addColumn<bool>("quitDuringRun");
    QTest::addColumn<bool>("launchable");
    QTest::addColumn<int>("runs");
    // runs is 2 only in the two rows where the drive-management application is not running after
    // the first run and no bundle is installed, so it cannot be launched.
    QTest::newRow("not running, standalone") << false << false << false << false << 1;
    QTest::newRow("running throughout") << true << false << false << false << 1;
    QTest::newRow("closed by the user, relaunched") << true << false << true << true << 1;
    QTest::newRow("closed by the user, launch refused") << true << false << true << false << 2;
    QTest::newRow("started by the companion, launched") << false << true << false << true << 1;
    QTest::newRow("started by the companion, launch refused") << false << true << false << false << 2;
}

// The whole windowed mode: the start page and, when the drive-management application has to be started
// by hand, the restart page in the language chosen in the first run.
void RunAppTest::restartPage()
{
    QFETCH(bool, runningAtStart);
    QFETCH(bool, ostrelFlag);
    QFETCH(bool, quitDuringRun);
    QFETCH(bool, launchable);
    QFETCH(int, runs);

    Talvo::ScopedClockFactor fast(50.0);
    const QString root = freshDir(QStringLiteral("root"));
    // Host application lookups go below this fresh root until it is reset to an empty path after
    // programMain returns.
    QVERIFY(platform::host::setFileSystemRoot(root.toStdString()));
    platform::host::resetApplications();
    const std::string dravik = "com.mirrane.dravik";
    // Only launchable rows install a bundle that carries the identifier, so only those rows can
    // launch it.
    if (launchable) {
        QDir(root).mkpath(QStringLiteral("Applications/Dravik.app"));
        platform::host::setBundleIdentifier("/Applications/Dravik.app", dravik);
    }
    if (runningAtStart)
        platform::host::startApplication(dravik);

    int chosen = -1;
    int languageInSecondRun = -2;
    g_probes = { [&] {
                    // The first run switches to the other language, and the second probe reads the
                    // index back, which shows that the first run's choice is carried into the
                    // restart page.
                    chosen = s_languageListModel->currentIndex() == 0 ? 1 : 0;
                    s_languageListModel->setCurrentIndex(chosen);
                    if (quitDuringRun)
                        platform::host::quitApplication(dravik);
                    QCoreApplication::exit(0);
                },
        [&] {
            languageInSecondRun = s_languageListModel->currentIndex();
            QCoreApplication::exit(4);
        } };
    // The pre-routine counts the runs of earlier tests too, so the count restarts here.
    g_runs = 0;

    char name[] = "app_run_tests";
    char flag[] = "--launchedByOstrel";
    char* argv[] = { name, flag, nullptr };
    const int status = programMain(ostrelFlag ? 2 : 1, argv);
    platform::host::setFileSystemRoot("");

    QCOMPARE(g_runs, runs);
    // Status 4 comes from the second probe's exit, and 0 from the first probe when no second run
    // happens.
    QCOMPARE(status, runs == 2 ? 4 : 0);
    if (runs == 2)
        QCOMPARE(languageInSecondRun, chosen);
    // Drops any probe that was not used, such as the second probe in one-run rows, so it cannot
    // fire in a later test.
    g_probes.clear();
}

void RunAppTest::openFileLimit_data()
{
    QTest::addColumn<qulonglong>("hard"); // 0: leave the hard limit as it is
    QTest::addColumn<qulonglong>("soft");
    QTest::addColumn<qulonglong>("expected");
    rlimit current {};
    getrlimit(RLIMIT_NOFILE, &current);
    // The soft limit must come out as the lower of the hard limit and 10240: 600 stays 600, and
    // 20000 gives 10240.
    QTest::newRow("hard limit below 10240") << qulonglong(600) << qulonglong(100) << qulonglong(600);
    QTest::newRow("hard limit above 10240") << qulonglong(20000) << qulonglong(100) << qulonglong(10240);
    // This row is added only where the current hard limit is already unlimited, since the child
    // can only lower it.
    if (current.rlim_max == RLIM_INFINITY)
        QTest::newRow("unlimited hard limit") << qulonglong(0) << qulonglong(100) << qulonglong(10240);
}

// In a child process: a lowered hard limit cannot be raised again.
void RunAppTest::openFileLimit()
{
    QFETCH(qulonglong, hard);
    QFETCH(qulonglong, soft);
    QFETCH(qulonglong, expected);
    rlimit current {};
    getrlimit(RLIMIT_NOFILE, &current);
    // Rows that need a higher hard limit than this process has cannot be set up here.
    if (hard > current.rlim_max)
        QSKIP("the hard limit cannot be raised here");
    // The child ends through _exit, which skips the atexit handler in main that would otherwise
    // report an exit inside a run. Its status is 2 when setrlimit fails, 1 when the soft limit is
    // wrong and 0 when it matches.
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit { static_cast<rlim_t>(soft), hard ? static_cast<rlim_t>(hard) : current.rlim_max };
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(2);
        raiseOpenFileLimit();
        getrlimit(RLIMIT_NOFILE, &limit);
        _exit(limit.rlim_cur == expected ? 0 : 1);
    }
    int status = -1;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

int main(int argc, char** argv)
{
    // The telemetry store and the settings of the runs go below the test's own folder.
    qputenv("HOME", freshDir(QStringLiteral("home")).toLocal8Bit());
    // Removes the *.log files left in the test's temporary folder before any run starts.
    for (const QString& log : QDir(testTmp()).entryList({ QStringLiteral("*.log") }))
        QFile::remove(testTmp() + QLatin1Char('/') + log);
    // From now on, every application object constructed schedules the next probe.
    qAddPreRoutine(scheduleProbe);
    // A run that finds another instance ends the process with status 0: that must not pass for success.
    static bool finished = false;
    // Any exit before qExec returns prints the message and ends the process with status 1 through
    // _Exit, which skips the remaining atexit handlers.
    std::atexit([] {
        if (!finished) {
            std::fputs("the process ended inside a run\n", stderr);
            std::_Exit(1);
        }
    });
    RunAppTest test;
    const int status = QTest::qExec(&test, argc, argv);
    // Set only after all test functions have returned, so the normal return from main passes the
    // handler.
    finished = true;
    return status;
}

#include "RunAppTest.moc"
