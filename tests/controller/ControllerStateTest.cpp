/*
 * Tests the controller's state over device reports given straight to invalidateWith, with no
 * engine: each test builds a package description as JSON in memory, hands it to a package reader
 * through setContent, and builds a controller over that reader. The tests then read the
 * controller's predicates, chip lists and signals after one or more reports. The data-driven
 * predicates test packs its four yes-or-no answers into one string of flag letters, so a single
 * column states the whole outcome. Other tests check the order of connection signals, which
 * reports count as unchanged, a controller with no package, and the warning logged for an empty
 * chip list.
 */
#include "BundledUpdateJsonParser.h"
#include "LogCapture.h"
#include "QtTestSupport.h"
#include "UpdateManagerController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>

using Talvo::ChipFirmwareStatus;
using Talvo::NativeDeviceRecord;
using Talvo::UpdateManagerController;
using Records = std::vector<NativeDeviceRecord>;

namespace {

// One chip of a built package: its Group name and the firmware version the package brings for it;
// packageText fixes its SubGroup to ASM1153.
struct ChipSpec {
    QString group;
    QString firmwareVersion;
};

// A package description of one device with one variant per chip, each for the identity 0x1111:0x2222.
QByteArray packageText(const QString& unixType, const std::vector<ChipSpec>& chips)
{
    // Each chip is written in the flat form, its variant's fields beside Group with no
    // ChipVariants array, and every chip shares the same Config identity.
    QJsonArray array;
    for (const ChipSpec& chip : chips) {
        array.append(QJsonObject { { "Group", chip.group }, { "SubGroup", "ASM1153" },
            { "FirmwareVersion", chip.firmwareVersion },
            { "Config", QJsonArray { QJsonObject { { "VID", "0x1111" }, { "PID", "0x2222" } } } },
            { "Update", QJsonObject { { "Bin", "fw.bin" } } } });
    }
    // WinType repeats UnixType; an empty unixType gives the package without a unix type used by
    // the last predicates row.
    const QJsonObject root { { "Device", QJsonObject { { "UnixType", unixType }, { "WinType", unixType } } },
        { "Chips", array } };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The defaults match the package identity 0x1111:0x2222 at version 1.0; rows change pid to leave
// that identity and serial to make a second device of the same chip.
NativeDeviceRecord record(const QString& unixType, const QString& chip, const QString& version = "1.0",
    quint16 pid = 0x2222, const QString& serial = "SER")
{
    NativeDeviceRecord r;
    r.UnixType = unixType;
    r.Chip = chip;
    r.USBBridgeSerial = serial;
    r.VID = 0x1111;
    r.PID = pid;
    r.FirmwareVersion = version;
    return r;
}

// A controller over a reader that holds the given description.
struct Fixture {
    // The reader's path lies under a directory named none; what the controller reads is the
    // content given by setContent, which is set before the controller is built over the reader.
    explicit Fixture(const QByteArray& package)
        : parser(testTmp() + QStringLiteral("/none/update.json"))
    {
        parser.setContent(package);
        controller = std::make_unique<UpdateManagerController>(&parser, nullptr, false);
    }
    // Declared before controller, so it is destroyed after it; the controller holds a pointer to
    // this reader for its whole life.
    Talvo::BundledUpdateJsonParser parser;
    std::unique_ptr<UpdateManagerController> controller;
};

// Group names used both in built packages and in records; a record's Chip is matched against a
// package Group.
const QString kAsm = QStringLiteral("ASMedia");
const QString kNxp = QStringLiteral("NXP");
const QString kSsd = QStringLiteral("Phison SSD");

} // namespace

// Lets a QTest column hold the chip list of a row.
Q_DECLARE_METATYPE(std::vector<ChipSpec>)

class ControllerStateTest : public QObject {
    Q_OBJECT

private slots:
    void predicates_data();
    void predicates();
    void chipFirmwareVersions_data();
    void chipFirmwareVersions();
    void reportThatMakesTheDeviceReady();
    void equalReportsAreSilent();
    void withoutPackage();
    void emptyChipsWarning();
};

// Each row gives a package, one report, and what the controller must answer for it.
void ControllerStateTest::predicates_data()
{
    QTest::addColumn<QString>("unixType");
    QTest::addColumn<std::vector<ChipSpec>>("chips");
    QTest::addColumn<Records>("records");
    // found, multiple target, multiple known, ready
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("updateRequired");
    QTest::addColumn<int>("upToDateCount");
    QTest::addColumn<QStringList>("connected");
    QTest::addColumn<bool>("nvmeValid");

    // The two-chip package of most rows: ASMedia at 1.0 and NXP at 2.0, both for identity
    // 0x1111:0x2222.
    const std::vector<ChipSpec> two { { kAsm, "1.0" }, { kNxp, "2.0" } };
    // Both chips connected at the package's versions: all found and ready, nothing to update, both
    // counted up to date.
    QTest::newRow("two chips once each") << "Dock" << two
                                         << Records { record("Dock", kAsm), record("Dock", kNxp, "2.0") } << "F--R"
                                         << QStringList {} << 2 << QStringList { kAsm, kNxp } << true;
    // ASMedia is reported twice (serials SER and B) and the second is at 0.9, below the package's
    // 1.0: multiple target devices, not ready, and ASMedia needs an update while two records stay
    // up to date.
    QTest::newRow("one chip twice") << "Dock" << two
                                    << Records { record("Dock", kAsm), record("Dock", kAsm, "0.9", 0x2222, "B"),
                                           record("Dock", kNxp, "2.0") }
                                    << "FM--" << QStringList { kAsm } << 2 << QStringList { kAsm, kNxp } << true;
    // Only one of the two chips: not found, not ready, and the connected list holds just ASMedia.
    QTest::newRow("one of two") << "Dock" << two << Records { record("Dock", kAsm) } << "----" << QStringList {} << 1
                                << QStringList { kAsm } << true;
    // A JMicron record of the same type makes the pair count as found and ready though NXP is
    // absent, and it is listed as connected.
    QTest::newRow("other group counts") << "Dock" << two << Records { record("Dock", kAsm), record("Dock", "JMicron") }
                                        << "F--R" << QStringList {} << 1 << QStringList { kAsm, "JMicron" } << true;
    // A record of another unix type is left out of the target chips and sets only the known-device
    // flag K.
    QTest::newRow("other unix type ignored")
        << "Dock" << two << Records { record("Dock", kAsm), record("Hub", kNxp, "2.0") } << "--K-" << QStringList {}
        << 2 << QStringList { kAsm } << true;
    // A Benvast HIDdfu record at PID 0x1102 counts as found and ready although no package chip is
    // named HIDdfu; the next row shows PID 0x1103 does not.
    QTest::newRow("benvast single 0x1102") << "Benvast" << two << Records { record("Benvast", "HIDdfu", "1.0", 0x1102) }
                                           << "F--R" << QStringList {} << 0 << QStringList { "HIDdfu" } << true;
    QTest::newRow("benvast other pid") << "Benvast" << two << Records { record("Benvast", "HIDdfu", "1.0", 0x1103) }
                                       << "----" << QStringList {} << 0 << QStringList { "HIDdfu" } << true;
    // With a Quib package an NXP record with no unix type is not a second device; with another
    // package the next row shows it sets K.
    QTest::newRow("quib nxp without type")
        << "Quib" << std::vector<ChipSpec> { { kAsm, "1.0" } } << Records { record("Quib", kAsm), record("", kNxp) }
        << "F--R" << QStringList {} << 1 << QStringList { kAsm } << true;
    QTest::newRow("other package nxp without type")
        << "Dock" << std::vector<ChipSpec> { { kAsm, "1.0" } } << Records { record("Dock", kAsm), record("", kNxp) }
        << "F-K-" << QStringList {} << 1 << QStringList { kAsm } << true;
    // The package brings 1.1 and both ASMedia records are at 1.0, so the chip appears in the
    // update list once per record.
    QTest::newRow("update required twice") << "Dock" << std::vector<ChipSpec> { { kAsm, "1.1" } }
                                           << Records { record("Dock", kAsm), record("Dock", kAsm, "1.0", 0x2222, "B") }
                                           << "FM--" << QStringList { kAsm, kAsm } << 0 << QStringList { kAsm } << true;
    // The SSD rows: a version starting T against the package's S needs an update, U does not, the
    // same letter with other digits neither needs one nor counts up to date, and an equal version
    // counts up to date.
    const std::vector<ChipSpec> ssd { { kSsd, "S12345" } };
    QTest::newRow("ssd T against S") << "Drive" << ssd << Records { record("Drive", kSsd, "T12345") } << "F--R"
                                     << QStringList { kSsd } << 0 << QStringList { kSsd } << true;
    QTest::newRow("ssd U against S") << "Drive" << ssd << Records { record("Drive", kSsd, "U12345") } << "F--R"
                                     << QStringList {} << 0 << QStringList { kSsd } << true;
    QTest::newRow("ssd other digits") << "Drive" << ssd << Records { record("Drive", kSsd, "S12399") } << "F--R"
                                      << QStringList {} << 0 << QStringList { kSsd } << true;
    QTest::newRow("ssd same") << "Drive" << ssd << Records { record("Drive", kSsd, "S12345") } << "F--R"
                              << QStringList {} << 1 << QStringList { kSsd } << true;
    // A record with this version under another unix type makes the NVMe version check fail and
    // gives no connected target chips.
    QTest::newRow("nvme version refused") << "Drive" << ssd << Records { record("Other", kSsd, "KWPD.C0.01") } << "----"
                                          << QStringList {} << 0 << QStringList {} << false;
    // A package with no unix type takes a record of any type as its device.
    QTest::newRow("package without unix type")
        << "" << std::vector<ChipSpec> { { kAsm, "1.0" } } << Records { record("Any", kAsm) } << "F--R"
        << QStringList {} << 1 << QStringList { kAsm } << true;
}

void ControllerStateTest::predicates()
{
    QFETCH(QString, unixType);
    QFETCH(std::vector<ChipSpec>, chips);
    QFETCH(Records, records);
    QFETCH(QString, flags);
    QFETCH(QStringList, updateRequired);
    QFETCH(int, upToDateCount);
    QFETCH(QStringList, connected);
    QFETCH(bool, nvmeValid);

    Fixture fixture(packageText(unixType, chips));
    UpdateManagerController& c = *fixture.controller;
    c.invalidateWith(records);
    // The string is built in the column's order F, M, K, R, with a dash for each false answer.
    const QString seen = QString(c.isTargetDeviceFoundAllChips() ? "F" : "-")
        + (c.isMultipleTargetDeviceFound() ? "M" : "-") + (c.isMultipleKnownDeviceFound() ? "K" : "-")
        + (c.isTargetDeviceReadyToUse() ? "R" : "-");
    QCOMPARE(seen, flags);
    QCOMPARE(c.updateRequiredChipList(), updateRequired);
    // The three availability answers follow from the update list alone: empty means up to date,
    // one entry a single update, more than one multiple updates.
    QCOMPARE(c.isFirmwareUpToDate(), updateRequired.isEmpty());
    QCOMPARE(c.isSingleFirmwareUpdateAvailable(), updateRequired.size() == 1);
    QCOMPARE(c.isMultipleFirmwareUpdatesAvailable(), updateRequired.size() > 1);
    // Counts the package's target chips whose status after the report is UpToDate.
    QCOMPARE(
        static_cast<int>(c.data().filterBundledTargetChipByStatus(ChipFirmwareStatus::UpToDate).size()), upToDateCount);
    QCOMPARE(c.connectedTargetChipList(), connected);
    QCOMPARE(c.isNvmeFirmwareVersionValid(), nvmeValid);
}

// Each row expects either the connected version followed by the package's version, or an empty
// list.
void ControllerStateTest::chipFirmwareVersions_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("versions");
    QTest::newRow("connected") << Records { record("Dock", kAsm, "0.9") } << kAsm << QStringList { "0.9", "1.0" };
    // With the chip reported twice, the first record's version (0.8) is the one shown.
    QTest::newRow("connected twice: the first record")
        << Records { record("Dock", kAsm, "0.8"), record("Dock", kAsm, "0.9", 0x2222, "B") } << kAsm
        << QStringList { "0.8", "1.0" };
    QTest::newRow("another device only") << Records { record("Hub", kAsm, "0.9") } << kAsm << QStringList {};
    QTest::newRow("a chip the package does not hold")
        << Records { record("Dock", kNxp, "0.9") } << kNxp << QStringList {};
    QTest::newRow("nothing connected") << Records {} << kAsm << QStringList {};
}

// What the package's page shows: the connected version beside the one its package brings.
void ControllerStateTest::chipFirmwareVersions()
{
    QFETCH(Records, records);
    QFETCH(QString, chip);
    QFETCH(QStringList, versions);
    Fixture fixture(packageText("Dock", { { kAsm, "1.0" } }));
    fixture.controller->invalidateWith(records);
    QCOMPARE(fixture.controller->chipFirmwareVersions(chip), versions);
}

// Checks the signals each report emits and their order as the device becomes ready and then goes
// away.
void ControllerStateTest::reportThatMakesTheDeviceReady()
{
    Fixture fixture(packageText("Dock", { { kAsm, "1.0" }, { kNxp, "2.0" } }));
    UpdateManagerController& c = *fixture.controller;
    QStringList events;
    QObject::connect(&c, &UpdateManagerController::deviceListChanged, [&] { events << "list"; });
    QObject::connect(&c, &UpdateManagerController::targetChipConnected, [&](QString chip) { events << "+" + chip; });
    QObject::connect(&c, &UpdateManagerController::targetChipDisconnected, [&](QString chip) { events << "-" + chip; });
    QObject::connect(&c, &UpdateManagerController::targetDeviceConnected, [&] { events << "ready"; });
    QObject::connect(&c, &UpdateManagerController::targetDeviceDisconnected, [&] { events << "gone"; });

    // Only ASMedia: the list changes and that chip connects, but no ready signal since NXP is
    // missing.
    c.invalidateWith({ record("Dock", kAsm) });
    QCOMPARE(events, (QStringList { "list", "+" + kAsm }));
    events.clear();
    // NXP arrives: only the new chip gets a connect signal, then the device is ready.
    c.invalidateWith({ record("Dock", kAsm), record("Dock", kNxp, "2.0") });
    QCOMPARE(events, (QStringList { "list", "+" + kNxp, "ready" }));
    events.clear();
    // The empty report emits the list change first and gone last; the two disconnects come between
    // in an order the test leaves open.
    c.invalidateWith({});
    QCOMPARE(events.first(), QStringLiteral("list"));
    QCOMPARE(events.last(), QStringLiteral("gone"));
    QCOMPARE(events.size(), 4);
    QVERIFY(events.contains("-" + kAsm) && events.contains("-" + kNxp));
}

// Checks which differences between reports make the controller announce a changed list.
void ControllerStateTest::equalReportsAreSilent()
{
    Fixture fixture(packageText("Dock", { { kAsm, "1.0" } }));
    UpdateManagerController& c = *fixture.controller;
    QSignalSpy changed(&c, &UpdateManagerController::deviceListChanged);
    c.invalidateWith({}); // the first report, empty like the stored list
    QCOMPARE(changed.count(), 0);

    // DeviceVID and DevicePID are set here so the next report can differ in these alone.
    NativeDeviceRecord stored = record("Dock", kAsm);
    stored.DeviceVID = 0x0001;
    stored.DevicePID = 0x0002;
    c.invalidateWith({ stored });
    QCOMPARE(changed.count(), 1);
    NativeDeviceRecord aliasOnly = stored;
    aliasOnly.DeviceVID = 0x0009;
    aliasOnly.DevicePID = 0x0008;
    // A report that differs only in DeviceVID and DevicePID is not announced, and the stored
    // record keeps its earlier 0x0001, so the stored list is not replaced either.
    c.invalidateWith({ aliasOnly });
    QCOMPARE(changed.count(), 1);
    QCOMPARE(c.data().records.front().DeviceVID, quint16(0x0001));

    // Each compared field on its own makes a new report.
    const std::vector<std::function<void(NativeDeviceRecord&)>> edits {
        [](NativeDeviceRecord& r) { r.UnixType = "Hub"; },
        [](NativeDeviceRecord& r) { r.Chip = "NXP"; },
        [](NativeDeviceRecord& r) { r.VID = 0x1112; },
        [](NativeDeviceRecord& r) { r.PID = 0x2223; },
        [](NativeDeviceRecord& r) { r.FirmwareVersion = "1.1"; },
        [](NativeDeviceRecord& r) { r.Specific.insert("Key", 1); },
        [](NativeDeviceRecord& r) { r.USBBridgeSerial = "OTHER"; },
    };
    // Each edit starts from the stored record, so each report differs from the one before in one
    // field only and must raise the count by one.
    int expected = 1;
    for (const auto& edit : edits) {
        NativeDeviceRecord next = c.data().records.front();
        edit(next);
        c.invalidateWith({ next });
        QCOMPARE(changed.count(), ++expected);
    }
    // The same record twice differs from the stored list in length and is announced.
    c.invalidateWith({ c.data().records.front(), c.data().records.front() });
    QCOMPARE(changed.count(), ++expected);
}

// A controller with no package reader still keeps the reported records and answers queries over
// them.
void ControllerStateTest::withoutPackage()
{
    UpdateManagerController c(nullptr, nullptr, false);
    QSignalSpy changed(&c, &UpdateManagerController::deviceListChanged);
    c.invalidateWith({ record("Dock", kAsm), record("Hub", kNxp) });
    QCOMPARE(changed.count(), 1);
    // With no package no chip is a target: not found, not ready, nothing to update and no
    // connected target chips, while two records of different types still set the known-device
    // flag.
    QVERIFY(!c.isTargetDeviceFoundAllChips());
    QVERIFY(!c.isMultipleTargetDeviceFound());
    QVERIFY(!c.isTargetDeviceReadyToUse());
    QVERIFY(c.isMultipleKnownDeviceFound());
    QVERIFY(c.isFirmwareUpToDate());
    QVERIFY(c.connectedTargetChipList().isEmpty());
    // The record queries work without a package: the NXP record's serial, the PIDs of the Hub
    // type, and both records when the type given is empty.
    QCOMPARE(c.data().getSerialNumber(kNxp), QStringLiteral("SER"));
    QCOMPARE(c.data().getNativeConnectedChipsByType("Hub"), std::vector<quint16> { 0x2222 });
    QCOMPARE(c.data().filterNativeConnectedChips("").size(), std::size_t(2));
}

void ControllerStateTest::emptyChipsWarning()
{
    // A name of its own per run: a file left by an earlier run would be appended to.
    LogCapture log("controller-empty-chips-" + std::to_string(QCoreApplication::applicationPid()));
    // A package with an empty Chips array, so every check needing a chip count logs the warning.
    Fixture fixture(packageText("Dock", {}));
    UpdateManagerController& c = *fixture.controller;
    c.invalidateWith({ record("Dock", kAsm) });
    QVERIFY(!c.isTargetDeviceFoundAllChips());
    QVERIFY(!c.isMultipleTargetDeviceFound());
    const std::string text = log.text();
    const std::string line
        = "Update JSON contains empty chips array. Can't validate newly found device with necessary chip count!";
    std::size_t count = 0;
    // Each search starts one past the last match, counting every occurrence of the line in the
    // captured log.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    // The report's readiness before and after (each stops at the first predicate), and the two reads.
    QCOMPARE(count, std::size_t(4));
}

// Factory handed to a test runner, which takes ownership of the object.
QObject* makeControllerStateTest()
{
    return new ControllerStateTest;
}

#include "ControllerStateTest.moc"
