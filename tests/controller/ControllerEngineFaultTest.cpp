// The controller over an engine that throws from its device report: the report counts as none, and the
// engine lock is free for the next one.

#include "BundledUpdateJsonParser.h"
#include "LogCapture.h"
#include "QtTestSupport.h"
#include "ScriptedUpdateManager.h"
#include "UpdateManagerController.h"

#include "host/FileSystemRoot.h"

#include <QDir>

#include <future>
#include <string>
#include <thread>

using Talvo::UpdateManagerController;

class ControllerEngineFaultTest : public QObject {
    Q_OBJECT

private slots:
    void throwingReportIsNoReport();
    void destroyedWhileAReportRuns();
    void supportedListWaitsForAReport();
};

void ControllerEngineFaultTest::throwingReportIsNoReport()
{
    const std::string record = R"([{"Device": {"VID": "0x2E7A", "PID": "0x1096", "USBBridgeSerial": "S1",
        "FirmwareVersion": "1.0", "Chip": "ASMedia USB to SATA bridge", "UnixType": "Yskra"}, "Specific": {}}])";
    UpdateManagerController c(nullptr, nullptr, false);
    scripted::reportText = record;
    c.invalidate();
    QCOMPARE(c.data().records.size(), std::size_t(1));

    // A name of its own per run: a file left by an earlier run would be appended to.
    LogCapture log("controller-engine-fault-" + std::to_string(QCoreApplication::applicationPid()));
    scripted::throwOnReport = true;
    c.invalidate();
    QVERIFY(c.data().records.empty());
    QVERIFY(log.text().find("Receive EMPTY JSON!") != std::string::npos);

    // On another thread, as the watch asks: the lock taken by the failed report is free again.
    auto watch = std::async(std::launch::async,
        [] { return UpdateManagerController::Data::prepareNativeRecords(QByteArray("{}")).size(); });
    QVERIFY(watch.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QCOMPARE(watch.get(), std::size_t(0));

    scripted::throwOnReport = false;
    const int before = scripted::reports;
    c.invalidate();
    QCOMPARE(scripted::reports.load(), before + 1);
    QCOMPARE(c.data().records.size(), std::size_t(1));
}

// The watch thread is inside a report that the engine holds up when the controller goes: the destructor
// returns only once that report has ended, so nothing reaches the destroyed controller.
void ControllerEngineFaultTest::destroyedWhileAReportRuns()
{
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
    scripted::reportText = "[]";
    auto controller = std::make_unique<UpdateManagerController>(nullptr, nullptr, false);
    controller->init();

    scripted::holdReports = true;
    const int before = scripted::reports;
    // The watch may not be watching yet: a new volume each time until one is reported.
    int volume = 0;
    const auto newVolume = [&volume] {
        const std::string path = "/Volumes/Late" + std::to_string(volume++);
        return QDir().mkpath(QString::fromStdString(platform::host::systemPath(path)));
    };
    QTRY_VERIFY_WITH_TIMEOUT(newVolume() && scripted::reports > before, 30000);
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        scripted::holdReports = false;
    });
    controller.reset();
    const bool ended = scripted::finishedReports == scripted::reports;
    release.join();
    QVERIFY(ended);
    platform::host::setFileSystemRoot("");
}

// The list is taken under the engine lock, after a report in progress; its texts are Latin-1 and absent
// entries are left out.
void ControllerEngineFaultTest::supportedListWaitsForAReport()
{
    scripted::reportText = "[]";
    scripted::deviceList = { "Tamsel 0x2B61_0x2021", nullptr, "Caf\xE9 0x2B61_0x2022" };
    std::future<std::size_t> report;
    std::future<QStringList> list;
    // Also when a check fails: the held report ends before the futures wait for their threads.
    struct Release {
        ~Release() { scripted::holdReports = false; }
    } release;
    scripted::holdReports = true;
    const int before = scripted::reports;
    report = std::async(std::launch::async,
        [] { return UpdateManagerController::Data::prepareNativeRecords(QByteArray("{}")).size(); });
    QTRY_VERIFY_WITH_TIMEOUT(scripted::reports > before, 5000);

    list = std::async(std::launch::async, [] { return UpdateManagerController::getSupportedDeviceList(); });
    QVERIFY(list.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout);
    scripted::holdReports = false;
    QVERIFY(list.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QCOMPARE(list.get(), (QStringList { "Tamsel 0x2B61_0x2021", QString::fromUtf8("Caf\xC3\xA9 0x2B61_0x2022") }));
    QVERIFY(!scripted::listedDuringReport);
    QCOMPARE(report.get(), std::size_t(0));

    scripted::deviceList.clear();
    QVERIFY(UpdateManagerController::getSupportedDeviceList().isEmpty());
}

QObject* makeControllerEngineFaultTest()
{
    return new ControllerEngineFaultTest;
}

#include "ControllerEngineFaultTest.moc"

int exitWhileReporting(int argc, char** argv);

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--exit-while-reporting")
        return exitWhileReporting(argc, argv);
    QCoreApplication app(argc, argv);
    return runTestObjects(argc, argv, { makeControllerEngineFaultTest });
}
