// The controller over the real engine: the device watch and the stage machine, with simulated drives
// behind ASMedia bridges; waits run on the scaled clock.

#include "BundledUpdateJsonParser.h"
#include "QtTestSupport.h"
#include "UpdateManagerController.h"
#include "WatchProbe.h"

#include "asmedia/ASMediaDrive.h"
#include "Clock.h"
#include "host/FileSystemRoot.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <QSignalSpy>

using Talvo::UpdateManagerController;
using Stage = Talvo::UpdateManagerEnums::StageType;

namespace {

// Must equal the "Group" of the single chip in kPackage; the recorder's "+"/"-" events and
// updateRequiredChipList() name the chip by this string.
const QString kChip = QStringLiteral("ASMedia USB to SATA bridge");

// The built-in drive of the package below: a Yskra behind its ASMedia bridge.
const char* const kPackage = R"({"Device": {"WinType": "Talvo Yskra", "UnixType": "Yskra"}, "Chips": [
    {"Group": "ASMedia USB to SATA bridge", "SubGroup": "ASMYskra", "FirmwareVersion": "999999.09.09.09",
     "Config": [{"VID": "0x2E7A", "PID": "0x1096"}], "Update": {"Bin": "fw.bin"}}]})";

// One simulated machine with its kernel drive table. Plugging builds a bridge and a drive on it,
// and unplugging destroys only the drive, so bridge() keeps working after unplug(). It
// dereferences a null pointer before the first plug().
class Rig {
public:
    // m_kernelDrives takes the machine by reference; m_machine is declared first, so it is built
    // before m_kernelDrives and destroyed after it.
    Rig()
        : m_kernelDrives(m_machine)
    {
    }

    void plug()
    {
        // The bridge's serial and VID/PID, repeated in the drive spec below, match the package's
        // Config entry (0x2E7A/0x1096). That is what lets the controller take this drive as the
        // package's target.
        auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(11),
            sim::ASMediaBridge::makeConfig("YS000001", "Mirrane", "Drive", 0x2E7A, 0x1096),
            sim::ASMediaBridge::Version { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 });
        sim::DriveSpec spec;
        spec.vendorId = 0x2E7A;
        spec.productId = 0x1096;
        spec.serial = "YS000001";
        // 1ull << 30 = 1073741824 bytes; the unsigned long long literal keeps the shift from
        // overflowing int.
        spec.size = 1ull << 30;
        // On a second plug() the new drive is built before the assignment destroys the old one, so
        // for a moment two drives exist on the machine.
        m_drive = std::make_unique<sim::ASMediaDrive>(m_machine, m_kernelDrives, bridge, spec);
        m_bridge = bridge;
    }
    // Calling this with nothing plugged resets an empty pointer and does nothing.
    void unplug() { m_drive.reset(); }

    sim::Machine& machine() { return m_machine; }
    sim::ASMediaBridge& bridge() { return *m_bridge; }

private:
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    std::unique_ptr<sim::ASMediaDrive> m_drive;
    std::shared_ptr<sim::ASMediaBridge> m_bridge;
};

// What the controller tells, in order, and on which threads its reports were taken and applied.
class Recorder : public QObject {
public:
    // Slots with `this` as context run on the recorder's thread (the main thread), so reports
    // emitted on the watch thread arrive queued. Only forceInvalidateWith is direct, so it counts
    // each report on the thread that emits it.
    explicit Recorder(UpdateManagerController& c)
    {
        connect(&c, &UpdateManagerController::stageChanged, this, [this] { events << "stage"; });
        connect(&c, &UpdateManagerController::deviceListChanged, this, [this] {
            events << "list";
            // deviceListChanged is where a report is applied: any run off the main thread is
            // recorded here.
            appliedOffMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
        });
        connect(
            &c, &UpdateManagerController::targetChipConnected, this, [this](QString chip) { events << "+" + chip; });
        connect(
            &c, &UpdateManagerController::targetChipDisconnected, this, [this](QString chip) { events << "-" + chip; });
        connect(&c, &UpdateManagerController::targetDeviceConnected, this, [this] { events << "ready"; });
        connect(&c, &UpdateManagerController::targetDeviceDisconnected, this, [this] { events << "gone"; });
        connect(
            &c, &UpdateManagerController::forceInvalidateWith, this,
            [this] {
                // Incremented on the emitting thread while the test reads it on the main thread,
                // hence the atomics below.
                ++reports;
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    reportedOnMain = true;
            },
            Qt::DirectConnection);
    }
    QStringList events;
    std::atomic<int> reports { 0 };
    std::atomic<bool> reportedOnMain { false };
    bool appliedOffMain = false;
};

// The package is set from kPackage; the file path under testTmp() is never read. The controller
// gets no telemetry manager. parser is declared before controller, so the controller is destroyed
// first, while the parser it points to still exists.
struct Controller {
    Controller()
        : parser(testTmp() + QStringLiteral("/none/update.json"))
    {
        parser.setContent(kPackage);
        controller = std::make_unique<UpdateManagerController>(&parser, nullptr, false);
    }
    Talvo::BundledUpdateJsonParser parser;
    std::unique_ptr<UpdateManagerController> controller;
};

} // namespace

class ControllerWatchTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void watchFollowsPlugAndUnplug();
    void silentBeforeInitAndOneThread();
    void twoEventsGiveTwoReports();
    void stages_data();
    void stages();
    void applyArrivesLater();
    void destroyedWhileReporting();

private:
    std::unique_ptr<Talvo::ScopedClockFactor> m_fast;
};

void ControllerWatchTest::init()
{
    // Each test runs with waits on a clock scaled by 20, and cleanup() drops the factor again.
    m_fast = std::make_unique<Talvo::ScopedClockFactor>(20.0);
    // A fresh file system root per test keeps state from carrying over between tests; cleanup()
    // clears it with an empty path.
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
}

void ControllerWatchTest::cleanup()
{
    platform::host::setFileSystemRoot("");
    m_fast.reset();
}

void ControllerWatchTest::watchFollowsPlugAndUnplug()
{
    Rig rig;
    Controller fixture;
    UpdateManagerController& c = *fixture.controller;
    Recorder recorder(c);
    c.init();
    // init() is called with nothing plugged, so its first report matches the controller's empty
    // list and no signal fires.
    QVERIFY(recorder.events.isEmpty()); // nothing connected: the first report equals the empty list
    QVERIFY(settleWatch(c, rig.machine(), recorder.reports));

    rig.plug();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("ready"), 10000);
    QTest::qWait(300); // the other events of the plug (volumes) give equal, silent reports
    QCOMPARE(recorder.events, (QStringList { "list", "+" + kChip, "ready" }));
    QVERIFY(c.isTargetDeviceReadyToUse());
    QCOMPARE(c.updateRequiredChipList(), QStringList { kChip });
    QVERIFY(recorder.reports >= 1);
    // Reports are taken on the watch thread but applied on the main thread; both checks guard that
    // split.
    QVERIFY(!recorder.reportedOnMain);
    QVERIFY(!recorder.appliedOffMain);

    recorder.events.clear();
    rig.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("gone"), 10000);
    QTest::qWait(300);
    QCOMPARE(recorder.events, (QStringList { "list", "-" + kChip, "gone" }));
}

// Before init() no watch exists: a plug gives no report and watchThread stays null. init() applies
// its first report before returning, since the events are compared with no wait. A second init()
// keeps the same thread.
void ControllerWatchTest::silentBeforeInitAndOneThread()
{
    Rig rig;
    Controller fixture;
    UpdateManagerController& c = *fixture.controller;
    Recorder recorder(c);
    rig.plug();
    QTest::qWait(300);
    QVERIFY(recorder.events.isEmpty());
    QCOMPARE(recorder.reports.load(), 0);
    QVERIFY(!c.data().watchThread);

    c.init();
    QCOMPARE(recorder.events, (QStringList { "list", "+" + kChip, "ready" }));
    QThread* thread = c.data().watchThread;
    QVERIFY(thread);
    c.init();
    QCOMPARE(c.data().watchThread.data(), thread);
}

// Every event of the watch gives a report of its own, neither merged nor delayed: two events in quick
// succession give two reports, and the second, equal to the first, is silent.
void ControllerWatchTest::twoEventsGiveTwoReports()
{
    Rig rig;
    rig.plug();
    Controller fixture;
    UpdateManagerController& c = *fixture.controller;
    c.init();
    QVERIFY(c.isTargetDeviceReadyToUse());
    Recorder recorder(c);
    QVERIFY(settleWatch(c, rig.machine(), recorder.reports));
    QVERIFY(recorder.events.isEmpty());
    const int settled = recorder.reports;

    // From now on the bridge refuses every register read: the engine leaves the drive out of the next
    // reports, which differ from the stored one.
    rig.bridge().failNext(0xE4, 1 << 20);
    // Each unknown HID plug is one watch event. With the bridge refusing reads, both reports drop
    // the drive: the first changes the list and the second, equal to it, emits nothing.
    auto first = rig.machine().peripherals().plugHid(unknownHid(0x200));
    auto second = rig.machine().peripherals().plugHid(unknownHid(0x300));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.load(), settled + 2, 10000);
    QTest::qWait(300);
    // After a further wait the count is checked again, so a third, late report would fail the
    // test.
    QCOMPARE(recorder.reports.load(), settled + 2);
    QCOMPARE(recorder.events, (QStringList { "list", "-" + kChip, "gone" }));
}

void ControllerWatchTest::stages_data()
{
    // The path's stages are requested before the recorder connects, so only the events of the
    // final request are compared.
    QTest::addColumn<QList<int>>("path"); // stages requested to reach the starting stage
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<int>("requested");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QStringList>("events");

    const QString plus = "+" + kChip;
    // Rows with result false leave the stage unchanged and emit nothing; requests that skip a
    // stage or go back to 0 are refused. Without a device, 0 to 2 succeeds while 1 to 2 is
    // refused.
    QTest::newRow("0 to 0") << QList<int> {} << true << 0 << false << 0 << QStringList {};
    QTest::newRow("0 to 1") << QList<int> {} << true << 1 << true << 1
                            << QStringList { "list", plus, "ready", "stage" };
    QTest::newRow("0 to 2 without device") << QList<int> {} << false << 2 << true << 2 << QStringList { "stage" };
    QTest::newRow("0 to 2 ready") << QList<int> {} << true << 2 << true << 2
                                  << QStringList { "list", plus, "ready", "stage" };
    QTest::newRow("0 to 3") << QList<int> {} << true << 3 << false << 0 << QStringList {};
    QTest::newRow("1 to 2 without device") << QList<int> { 1 } << false << 2 << false << 1 << QStringList {};
    QTest::newRow("1 to 2 ready") << QList<int> { 1 } << true << 2 << true << 2 << QStringList { "stage" };
    QTest::newRow("1 to 3") << QList<int> { 1 } << true << 3 << false << 1 << QStringList {};
    QTest::newRow("1 to 0") << QList<int> { 1 } << true << 0 << false << 1 << QStringList {};
    QTest::newRow("2 to 2") << QList<int> { 2 } << true << 2 << false << 2 << QStringList {};
    QTest::newRow("2 to 0") << QList<int> { 2 } << true << 0 << false << 2 << QStringList {};
    QTest::newRow("2 to 1") << QList<int> { 2 } << true << 1 << true << 1 << QStringList { "stage" };
    QTest::newRow("2 to 3 without device") << QList<int> { 2 } << false << 3 << false << 2 << QStringList {};
    QTest::newRow("2 to 3 ready") << QList<int> { 2 } << true << 3 << true << 3 << QStringList { "stage" };
    // Going back from 3 to 1 emits the stage change first, then two list reports and the chip's
    // reconnection.
    QTest::newRow("3 to 1 still plugged")
        << QList<int> { 2, 3 } << true << 1 << true << 1 << QStringList { "stage", "list", "list", plus, "ready" };
    QTest::newRow("3 to 2") << QList<int> { 2, 3 } << true << 2 << false << 3 << QStringList {};
    QTest::newRow("3 to 0") << QList<int> { 2, 3 } << true << 0 << false << 3 << QStringList {};
}

void ControllerWatchTest::stages()
{
    QFETCH(QList<int>, path);
    QFETCH(bool, plugged);
    QFETCH(int, requested);
    QFETCH(bool, result);
    QFETCH(int, stage);
    QFETCH(QStringList, events);

    Rig rig;
    if (plugged)
        rig.plug();
    Controller fixture;
    UpdateManagerController& c = *fixture.controller;
    for (int step : path)
        QVERIFY(c.update(static_cast<Stage>(step)));
    Recorder recorder(c);
    QCOMPARE(c.update(static_cast<Stage>(requested)), result);
    QCOMPARE(int(c.stage()), stage);
    QCOMPARE(recorder.events, events);
}

// A page's request through `apply` is carried out by the event loop, after the emission has returned.
void ControllerWatchTest::applyArrivesLater()
{
    Controller fixture;
    UpdateManagerController& c = *fixture.controller;
    emit c.apply(Stage::Stage_TargetDeviceFinding);
    // The emission has returned but the stage is still 0: the request waits for the event loop,
    // which QTRY_COMPARE then runs.
    QCOMPARE(int(c.stage()), 0);
    QTRY_COMPARE(int(c.stage()), 1);
}

// The watch thread may be inside a report when the controller goes: the destructor waits for it, and
// nothing reaches the destroyed controller.
void ControllerWatchTest::destroyedWhileReporting()
{
    Rig rig;
    for (int round = 0; round < 6; ++round) {
        Controller fixture;
        fixture.controller->init();
        if (round % 2 == 0)
            rig.plug();
        else
            rig.unplug();
        // Waits of 0 to 10 ms (round * 2000 µs) make the reset fall at different points of the
        // watch's report.
        QThread::usleep(static_cast<unsigned long>(round * 2000));
        fixture.controller.reset();
        // Drains any deliveries queued for the controller just destroyed; none must reach it.
        QCoreApplication::processEvents();
    }
}

QObject* makeControllerWatchTest()
{
    return new ControllerWatchTest;
}

#include "ControllerWatchTest.moc"

QObject* makeControllerLateReplyTest();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Done once, before the application's test objects run.
    Talvo::registerNativeDeviceRecordList();
    return runTestObjects(argc, argv, { makeControllerWatchTest, makeControllerLateReplyTest });
}
