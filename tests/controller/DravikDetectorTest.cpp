/*
 * Tests the detector that tracks whether the application with the bundle identifier below runs,
 * using the host's simulated application list. A ScopedClockFactor speeds up the poll, so
 * statusChanged is expected only when a poll sees a state different from the last one. getIsRunnig
 * gives that polled state, while the static getIsRunnigNow asks the host at once. init() clears
 * the simulated applications and sets a new file system root before each case; restartDravik and
 * the folder helpers are checked against the same simulated host.
 */
#include "DravikDetector.h"
#include "QtTestSupport.h"

#include "Clock.h"
#include "host/Applications.h"
#include "host/FileSystemRoot.h"

#include <QSignalSpy>

namespace host = platform::host;
using Talvo::DravikDetector;

namespace {

const std::string bundle = "com.mirrane.dravik";
const std::string appPath = "/Applications/Dravik.app";

} // namespace

class DravikDetectorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void quitBetweenPolls();
    void startAndQuitWithinOnePoll();
    void restartDravik();
    void foldersOfTheWorkspace();
};

void DravikDetectorTest::init()
{
    host::resetApplications();
    QVERIFY(host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
}

void DravikDetectorTest::cleanupTestCase()
{
    host::resetApplications();
    host::setFileSystemRoot("");
}

void DravikDetectorTest::quitBetweenPolls()
{
    Talvo::ScopedClockFactor fast(10.0); // one poll every 100 ms
    host::startApplication(bundle);
    DravikDetector detector;
    // The constructor already reads the state, so no poll is needed for true here. The isRunning
    // property gives the same value through the meta-object.
    QVERIFY(detector.getIsRunnig());
    QVERIFY(detector.property("isRunning").toBool());
    QSignalSpy changed(&detector, &DravikDetector::statusChanged);

    // Still running at the next polls: nothing to tell.
    QTest::qWait(250);
    // 250 ms span about two polls at 100 ms each.
    QCOMPARE(changed.count(), 0);

    host::quitApplication(bundle);
    // The next poll tells it, 100 ms on; the ten seconds only guard against a detector that never does.
    QVERIFY(changed.wait(10000));
    QVERIFY(!detector.getIsRunnig());
    // The static query agrees with the polled state once the poll has run.
    QVERIFY(!DravikDetector::getIsRunnigNow());
    // Later polls see the same state.
    QTest::qWait(250);
    QCOMPARE(changed.count(), 1);
}

void DravikDetectorTest::startAndQuitWithinOnePoll()
{
    Talvo::ScopedClockFactor fast(10.0);
    DravikDetector detector;
    QVERIFY(!detector.getIsRunnig());
    QSignalSpy changed(&detector, &DravikDetector::statusChanged);
    // No event-loop turn between the two: no poll can see the application.
    host::startApplication(bundle);
    // The direct query sees the start at once, while the polled state stays false.
    QVERIFY(DravikDetector::getIsRunnigNow());
    host::quitApplication(bundle);
    // About three polls pass and none sees the application, so no signal is raised.
    QTest::qWait(350);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!detector.getIsRunnig());
}

void DravikDetectorTest::restartDravik()
{
    // Not installed: the workspace refuses the launch.
    QVERIFY(!DravikDetector::restartDravik());
    QVERIFY(!Talvo::isDravikRunning());

    // Making the bundle folder and giving it the identifier installs the application in the
    // simulated host.
    QVERIFY(QDir().mkpath(QString::fromStdString(host::systemPath(appPath))));
    host::setBundleIdentifier(appPath, bundle);
    QVERIFY(DravikDetector::restartDravik());
    QVERIFY(Talvo::isDravikRunning());
    // Two launch requests for the same path are recorded across the two calls, the refused one
    // included.
    QCOMPARE(host::launchRequests(), (std::vector<std::string> { appPath, appPath }));
}

void DravikDetectorTest::foldersOfTheWorkspace()
{
    QVERIFY(QDir().mkpath(QString::fromStdString(host::systemPath("/Applications"))));
    DravikDetector detector;
    // The method is called by name through the meta-object; the verify fails if that name does not
    // resolve.
    QVERIFY(QMetaObject::invokeMethod(&detector, "showAppFolder"));
    QCOMPARE(host::openedFolders(), std::vector<std::string> { "/Applications" });

    host::setApplicationSupportFolder("/home/u/Library/Application Support");
    QCOMPARE(Talvo::getDbDirectoryPath(), std::string("/home/u/Library/Application Support/Dravik"));
    host::setApplicationSupportFolder("");
    // With no application support folder set, the path falls back to HOME followed by
    // /Library/Application Support/Dravik.
    QCOMPARE(Talvo::getDbDirectoryPath(), qgetenv("HOME").toStdString() + "/Library/Application Support/Dravik");
}

QObject* makeDravikDetectorTest()
{
    // The caller takes ownership of the returned test object.
    return new DravikDetectorTest;
}

#include "DravikDetectorTest.moc"
