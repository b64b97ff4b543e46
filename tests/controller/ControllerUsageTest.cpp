// The controller's usage events over the real engine, simulated drives and the real telemetry library,
// read where they arrive: at a loopback upload server.

#include "BundledUpdateJsonParser.h"
#include "ControllerRig.h"
#include "QtTestSupport.h"
#include "TelemetryHelpers.h"
#include "TelemetryManager.h"
#include "UpdateManagerController.h"
#include "UpdateTask.h"

#include "Clock.h"
#include "host/Applications.h"
#include "host/FileSystemRoot.h"
#include "LoopbackServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QResource>
#include <QSignalSpy>

using Talvo::NativeDeviceRecord;
using Talvo::UpdateManagerController;
using Talvo::UpdateTask;
using Talvo::Telemetry::TelemetryManager;
using Stage = Talvo::UpdateManagerEnums::StageType;

namespace {

const QString kSsd = QStringLiteral("Phison SSD");
const sim::ASMediaBridge::Version kOld { 0x21, 0x10, 0x28, 0x00, 0x02, 0x00 };
const sim::ASMediaBridge::Version kPackaged { 0x21, 0x10, 0x28, 0x00, 0x03, 0x00 };

// The sample device's package, with a second chip ("Phison SSD") when asked for.
QByteArray package(bool withSsd)
{
    QJsonArray chips { QJsonObject { { "Group", kAsmChip }, { "SubGroup", "ASM1153E" },
        { "FirmwareVersion", "211028.00.03.00" },
        { "Config", QJsonArray { QJsonObject { { "VID", "0x2E7A" }, { "PID", "0x1083" } } } },
        { "Update", QJsonObject { { "Bin", "firmware/K6013_ASM1153E_211028.bin" } } } } };
    if (withSsd) {
        chips.append(QJsonObject { { "Group", kSsd }, { "SubGroup", "JMCXKSSD" }, { "FirmwareVersion", "S123456" },
            { "Config", QJsonArray { QJsonObject { { "VID", "0x1234" }, { "PID", "0x5678" } } } },
            { "Update", QJsonObject { { "Bin", "ssd.bin" } } } });
    }
    const QJsonObject root { { "Device", QJsonObject { { "UnixType", "Talvo K6013" }, { "WinType", "K" } } },
        { "Chips", chips } };
    return QJsonDocument(root).toJson();
}

// One event as a line: what it is, its status and, where set, its failure reason and launch source.
QString summary(const QJsonObject& event)
{
    QString line
        = event.value("activity_id").toInt() == 6 ? QStringLiteral("complete") : event.value("action").toString();
    line += QLatin1Char(' ') + event.value("status").toString();
    if (event.contains("current_firmware_manufacturer"))
        line += QLatin1Char(' ') + event.value("current_firmware_manufacturer").toString();
    if (event.contains("failure_reason"))
        line += QStringLiteral(" (%1)").arg(event.value("failure_reason").toString());
    if (event.contains("launch_source"))
        line += QLatin1Char(' ') + event.value("launch_source").toString();
    return line;
}

// The sample package registered, the manager of one run with its own package identifier, and the
// controller over both.
struct Run {
    explicit Run(bool withSsd = false, bool ostrel = false)
        : parser(testTmp() + QStringLiteral("/none/update.json"))
    {
        static int runs = 0;
        packageId = QStringLiteral("PKG-%1").arg(++runs);
        registered = QResource::registerResource(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc"));
        parser.setContent(package(withSsd));
        manager.setClientID(QStringLiteral("CID"));
        manager.setPackageID(packageId);
        controller = std::make_unique<UpdateManagerController>(&parser, &manager, ostrel);
    }
    ~Run()
    {
        controller.reset();
        if (registered)
            QResource::unregisterResource(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc"));
    }
    UpdateManagerController& c() { return *controller; }

    // Adds a "Phison SSD" record of the drive's device to the engine's report.
    void addSsd(const QString& version)
    {
        std::vector<NativeDeviceRecord> records = controller->data().records;
        NativeDeviceRecord ssd;
        ssd.UnixType = QStringLiteral("Talvo K6013");
        ssd.Chip = kSsd;
        ssd.VID = 0x1234;
        ssd.PID = 0x5678;
        ssd.FirmwareVersion = version;
        records.push_back(ssd);
        controller->invalidateWith(records);
    }

    // Goes through the stages to `stage` (2 or 3), adding the "Phison SSD" record of version `ssd` (if
    // any) to the first report.
    bool reach(int stage, const QString& ssd)
    {
        if (!controller->update(Stage::Stage_TargetDeviceFinding))
            return false;
        if (!ssd.isEmpty())
            addSsd(ssd);
        if (!controller->update(Stage::Stage_TargetDeviceFirmwareValidation))
            return false;
        return stage == 2 || controller->update(Stage::Stage_TargetDeviceFirmwareUpdating);
    }

    QString packageId;
    bool registered = false;
    Talvo::BundledUpdateJsonParser parser;
    TelemetryManager manager;
    std::unique_ptr<UpdateManagerController> controller;
};

} // namespace

class ControllerUsageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void launchSource_data();
    void launchSource();
    void outcomes_data();
    void outcomes();
    void queuedOutcomeOfAReplacedWrapper();
    void twoChipRun();
    void destroyedDuringTwoChipRun();
    void destroyedAtAnyPointOfATwoChipRun();

private:
    // The events of the run's package that reached the server, in order, once there are `count`.
    QList<QJsonObject> uploaded(const QString& packageId, int count);

    std::unique_ptr<telemetrytest::LoopbackServer> m_server;
    std::unique_ptr<Talvo::ScopedClockFactor> m_fast;
};

void ControllerUsageTest::initTestCase()
{
    m_server = std::make_unique<telemetrytest::LoopbackServer>();
    m_server->routeLibraryHere();
    platform::host::setApplicationSupportFolder(freshDir(QStringLiteral("support")).toStdString());
}

void ControllerUsageTest::cleanupTestCase()
{
    m_server.reset();
}

void ControllerUsageTest::init()
{
    m_fast = std::make_unique<Talvo::ScopedClockFactor>(20.0);
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
}

void ControllerUsageTest::cleanup()
{
    platform::host::setFileSystemRoot("");
    m_fast.reset();
}

QList<QJsonObject> ControllerUsageTest::uploaded(const QString& packageId, int count)
{
    QList<QJsonObject> events;
    const auto collect = [&] {
        events.clear();
        for (const auto& request : m_server->requests()) {
            const QJsonArray payload
                = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value("payload").toArray();
            for (const QJsonValue& event : payload) {
                if (event.toObject().value("pellor_package_id").toString() == packageId)
                    events << event.toObject();
            }
        }
        return events.size() >= count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!collect() && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(50);
    return events;
}

void ControllerUsageTest::launchSource_data()
{
    QTest::addColumn<bool>("ostrel");
    QTest::newRow("Ostrel") << true;
    QTest::newRow("Standalone") << false;
}

// The launch action goes at once; a controller destroyed before validation sends a Cancelled
// installation and a failed finish.
void ControllerUsageTest::launchSource()
{
    QFETCH(bool, ostrel);
    ControllerRig rig;
    rig.plug(kK6013, kOld);
    Run run(false, ostrel);
    run.c().init();
    run.c().init(); // the watch, and so the launch, once
    const QString source = ostrel ? QStringLiteral("Ostrel") : QStringLiteral("Standalone");
    QCOMPARE(uploaded(run.packageId, 1).size(), 1);
    run.controller.reset();
    const QList<QJsonObject> events = uploaded(run.packageId, 3);
    QStringList lines;
    for (const QJsonObject& event : events)
        lines << summary(event);
    QCOMPARE(lines, (QStringList { "launch Success " + source, "complete Cancelled", "finish Fail" }));
    // The report made the device ready: its identity went to the manager.
    QCOMPARE(events.at(2).value("serial_number").toString(), QStringLiteral("K6000001"));
    QCOMPARE(events.at(1).value("serial_number").toString(), QStringLiteral("K6000001"));
    QCOMPARE(events.at(1).value("pid").toString(), QStringLiteral("0x1083"));
}

void ControllerUsageTest::outcomes_data()
{
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<QString>("ssd"); // the version of a "Phison SSD" record added to the report, or none
    QTest::addColumn<int>("stage"); // the last stage reached
    QTest::addColumn<QString>("run"); // "", "start", "unplug then start"
    QTest::addColumn<QStringList>("events"); // after the launch, in order

    const QString asmChip = kAsmChip;
    QTest::newRow("all not needed") << true << "" << 2 << ""
                                    << QStringList { "complete NotNeeded", "install NotNeeded " + asmChip,
                                           "finish NotNeeded" };
    QTest::newRow("never started") << false << "" << 3 << ""
                                   << QStringList { "complete Fail", "install Fail " + asmChip + " (Not started)",
                                          "finish Fail (Not started)" };
    QTest::newRow("success") << false << "" << 3 << "start"
                             << QStringList { "complete Success", "install Success " + asmChip, "finish Success" };
    // The task finds no drive: a failure whose error text is empty.
    QTest::newRow("unplugged before the start")
        << false << "" << 3 << "unplug then start"
        << QStringList { "complete Fail", "install Fail " + asmChip, "finish Fail" };
    QTest::newRow("one updated, one not needed") << false << "S123456" << 3 << "start"
                                                 << QStringList { "complete Partial", "install Success " + asmChip,
                                                        "install NotNeeded " + kSsd, "finish Partial" };
}

void ControllerUsageTest::outcomes()
{
    QFETCH(bool, upToDate);
    QFETCH(QString, ssd);
    QFETCH(int, stage);
    QFETCH(QString, run);
    QFETCH(QStringList, events);

    ControllerRig rig;
    rig.plug(kK6013, upToDate ? kPackaged : kOld);
    Run fixture(!ssd.isEmpty());
    UpdateManagerController& c = fixture.c();
    QVERIFY(fixture.reach(stage, ssd));
    if (!run.isEmpty()) {
        UpdateTask* task = c.update(kAsmChip);
        QVERIFY(task);
        if (run.startsWith("unplug"))
            rig.unplug();
        QVERIFY(task->startImmediately());
        QTRY_VERIFY_WITH_TIMEOUT(task->finished(), 20000);
        QCoreApplication::processEvents(); // the queued outcome
    }
    fixture.controller.reset();

    const QList<QJsonObject> uploadedEvents = uploaded(fixture.packageId, 1 + events.size());
    QStringList lines;
    for (const QJsonObject& event : uploadedEvents.mid(1))
        lines << summary(event);
    QCOMPARE(lines, events);

    const QJsonObject install = uploadedEvents.at(2);
    QCOMPARE(install.value("serial_number").toString(), QStringLiteral("K6000001"));
    QCOMPARE(install.value("current_firmware_version").toString(),
        upToDate ? QStringLiteral("211028.00.03.00") : QStringLiteral("211028.00.02.00"));
    QCOMPARE(install.value("firmware_update_id").toString(),
        Talvo::Telemetry::TelemetryHelpers::generateFirmwarePackageID(QStringLiteral("ASM1153E_211028.00.03.00")));
    QVERIFY(!install.contains("launch_source"));
}

// A one-chip wrapper's outcomes reach the controller queued; a second request deletes the wrapper
// before they run, and they find it gone.
void ControllerUsageTest::queuedOutcomeOfAReplacedWrapper()
{
    ControllerRig rig;
    rig.plug(kK6013, kOld);
    Run fixture;
    UpdateManagerController& c = fixture.c();
    QVERIFY(fixture.reach(3, QString()));

    QPointer<UpdateTask> first = c.update(kAsmChip);
    QVERIFY(first);
    QVERIFY(first->startImmediately());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!first->finished() && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(10); // no event loop: the outcomes stay queued
    QVERIFY(first->finished());
    QVERIFY(c.update(kAsmChip));
    QVERIFY(!first);
    QCoreApplication::processEvents();
    fixture.controller.reset();

    const QList<QJsonObject> events = uploaded(fixture.packageId, 4);
    QStringList lines;
    for (const QJsonObject& event : events.mid(1))
        lines << summary(event);
    QCOMPARE(lines,
        (QStringList { "complete Fail", "install Fail " + kAsmChip + " (Not started)", "finish Fail (Not started)" }));
}

// Both chips in one wrapper: the first one's success is recorded at the switch, the second one's
// failure (no drive answers for it) at the end.
void ControllerUsageTest::twoChipRun()
{
    ControllerRig rig;
    rig.plug(kK6013, kOld);
    Run fixture(true);
    UpdateManagerController& c = fixture.c();
    QVERIFY(fixture.reach(3, QStringLiteral("S123450")));

    UpdateTask* task = c.update(kAsmChip, kSsd);
    QVERIFY(task);
    QSignalSpy switched(task, &UpdateTask::switchedToAnotherTask);
    QVERIFY(task->startImmediately());
    QTRY_VERIFY_WITH_TIMEOUT(switched.count() == 1 && task->finished(), 20000);
    QVERIFY(task->hasError());
    fixture.controller.reset();

    const QList<QJsonObject> events = uploaded(fixture.packageId, 5);
    QStringList lines;
    for (const QJsonObject& event : events.mid(1))
        lines << summary(event).section(QStringLiteral(" ("), 0, 0);
    QCOMPARE(lines,
        (QStringList { "complete Partial", "install Success " + kAsmChip, "install Fail " + kSsd, "finish Partial" }));
}

// The controller goes while the first task of two is about to finish: its worker is held inside the
// wrapper's signal for the task's result, and its next call, the switch, comes once the controller is
// being destroyed. The switch recorder changes nothing then, and the events go out once.
void ControllerUsageTest::destroyedDuringTwoChipRun()
{
    ControllerRig rig;
    rig.plug(kK6013, kOld);
    Run fixture(true);
    UpdateManagerController& c = fixture.c();
    QVERIFY(fixture.reach(3, QStringLiteral("S123450")));

    UpdateTask* task = c.update(kAsmChip, kSsd);
    QVERIFY(task);
    // A successful drive task signals status 1, 2 and 3, its error code and its result, then switches.
    std::atomic<int> changes { 0 };
    std::atomic<bool> held { false };
    connect(
        task, &UpdateTask::changed, task,
        [&] {
            if (++changes == 5) {
                held = true;
                QThread::msleep(300);
            }
        },
        Qt::DirectConnection);
    QVERIFY(task->startImmediately());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(1);
    QVERIFY(held);
    fixture.controller.reset();

    const QList<QJsonObject> events = uploaded(fixture.packageId, 5);
    QStringList lines;
    for (const QJsonObject& event : events.mid(1))
        lines << summary(event);
    QCOMPARE(lines,
        (QStringList { "complete Fail", "install Fail " + kAsmChip + " (Not started)",
            "install Fail " + kSsd + " (Not started)", "finish Fail (Not started)" }));
}

// The controller goes at different points of a two-chip run, while its recorders may be running on the
// engine workers: every run still ends with one finish event.
void ControllerUsageTest::destroyedAtAnyPointOfATwoChipRun()
{
    ControllerRig rig;
    rig.plug(kK6013, kOld);
    for (int round = 0; round < 8; ++round) {
        Run fixture(true);
        QVERIFY(fixture.reach(3, QStringLiteral("S123450")));
        UpdateTask* task = fixture.c().update(kAsmChip, kSsd);
        QVERIFY(task);
        QVERIFY(task->startImmediately());
        QThread::usleep(static_cast<unsigned long>(round * 1500));
        fixture.controller.reset();
        const QList<QJsonObject> events = uploaded(fixture.packageId, 5);
        QCOMPARE(events.size(), 5);
        QCOMPARE(events.last().value("action").toString(), QStringLiteral("finish"));
    }
}

QObject* makeControllerUsageTest()
{
    return new ControllerUsageTest;
}

#include "ControllerUsageTest.moc"
