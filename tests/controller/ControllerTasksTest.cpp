// Task creation over the real engine: the task descriptions the controller sends (read from its log),
// the wrappers it gives, and a whole update of a simulated drive from the sample package.

#include "BundledUpdateJsonParser.h"
#include "ControllerRig.h"
#include "IUpdateTask.h"
#include "LogCapture.h"
#include "QtTestSupport.h"
#include "UpdateManagerController.h"
#include "UpdateTask.h"

#include "Clock.h"
#include "host/FileSystemRoot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QResource>

using Talvo::IUpdateTask;
using Talvo::NativeDeviceRecord;
using Talvo::TaskResult;
using Talvo::TaskStatus;
using Talvo::UpdateManagerController;
using Talvo::UpdateTask;
using Stage = Talvo::UpdateManagerEnums::StageType;
using Records = std::vector<NativeDeviceRecord>;

namespace {

// Group name of the SSD chip in twoChipPackage; the state tests use the same name.
const QString kSsd = QStringLiteral("Phison SSD");
// The image's path inside a package, used both under the source sample directory and under the
// :/inject/ resource prefix.
const QString kImageName = QStringLiteral("firmware/K6013_ASM1153E_211028.bin");

// The expected image bytes, read from the source tree; an unreadable file gives an empty array.
QByteArray sampleImage()
{
    QFile file(QStringLiteral(QUENLOW_PACKAGES_SOURCE_DIR "/sample/") + kImageName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sample's one variant as update.json holds it.
QJsonObject sampleVariant()
{
    // Reads Chips[0].ChipVariants[0] of the sample's update.json; an unreadable file or a missing
    // key gives an empty object.
    QFile file(QStringLiteral(QUENLOW_PACKAGES_SOURCE_DIR "/sample/update.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    return root.value("Chips").toArray().at(0).toObject().value("ChipVariants").toArray().at(0).toObject();
}

// Every task description of the log's "Will send next:" lines, in order.
QList<QJsonObject> sentDescriptions(const std::string& log, QByteArray* raw = nullptr)
{
    // Scans for each marker and parses the JSON that follows it; the search restarts one byte past
    // each match, so every description is found.
    const QByteArray text = QByteArray::fromStdString(log);
    const QByteArray marker = "Will send next:";
    QList<QJsonObject> found;
    for (int at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        const int start = at + marker.size();
        // The indented form closes its top-level object on a line of its own.
        const int end = text.indexOf("\n}", start);
        // end points at the newline before the closing brace, so end + 2 - start takes the text
        // through that brace.
        const QByteArray json = text.mid(start, end + 2 - start);
        // Overwritten on each match, so raw ends up holding the last description's text.
        if (raw)
            *raw = json;
        found << QJsonDocument::fromJson(json).object();
    }
    return found;
}

// The SubGroup of each description, in the order they were sent.
QStringList subGroups(const QList<QJsonObject>& descriptions)
{
    QStringList names;
    for (const QJsonObject& description : descriptions)
        names << description.value("SubGroup").toString();
    return names;
}

// The bytes the description's memory form points to.
QByteArray memoryImage(const QJsonObject& update)
{
    bool ok = false;
    // MemoryPtr is written as 0x followed by hex digits: mid(2) drops the prefix and the rest is
    // parsed in base 16, so 0x0000000000000010 gives address 16.
    const quintptr address = update.value("MemoryPtr").toString().mid(2).toULongLong(&ok, 16);
    if (!ok)
        return QByteArray();
    // Copies MemorySize bytes from that address in this process, so the result is the image only
    // if the controller pointed at memory it holds.
    return QByteArray(reinterpret_cast<const char*>(address), update.value("MemorySize").toInt());
}

// The sample package's data.rcc (or another built package) registered for the lifetime of the object.
class RegisteredPackage {
public:
    // The package's resources, under :/inject/, can be read by the test while this object is
    // alive.
    explicit RegisteredPackage(const QString& name)
        : m_path(QStringLiteral(QUENLOW_PACKAGES_DIR "/%1/data.rcc").arg(name))
    {
        m_registered = QResource::registerResource(m_path);
    }
    ~RegisteredPackage()
    {
        // A failed registration is not undone on destruction.
        if (m_registered)
            QResource::unregisterResource(m_path);
    }
    bool registered() const { return m_registered; }

private:
    QString m_path;
    bool m_registered = false;
};

// A package of the rig's device with an ASMedia chip of two variants and a "Phison SSD" chip.
QByteArray twoChipPackage()
{
    // Every variant brings 2.0 for vendor 0x2E7A; only SubGroup, PID and image name differ.
    const auto variant = [](const char* subGroup, const char* pid, const char* bin) {
        return QJsonObject { { "SubGroup", subGroup }, { "FirmwareVersion", "2.0" },
            { "Config", QJsonArray { QJsonObject { { "VID", "0x2E7A" }, { "PID", pid } } } },
            { "Update", QJsonObject { { "Bin", bin } } } };
    };
    // ASMedia has two variants: ASM1153E at PID 0x1083, the identity of the rig's drive kK6013,
    // and ASM1153 at 0x2222. The SSD chip uses the flat form with SubGroup JMCXKSSD and version
    // S123456.
    const QJsonArray chips {
        QJsonObject { { "Group", kAsmChip },
            { "ChipVariants",
                QJsonArray { variant("ASM1153E", "0x1083", "a.bin"), variant("ASM1153", "0x2222", "b.bin") } } },
        QJsonObject { { "Group", kSsd }, { "SubGroup", "JMCXKSSD" }, { "FirmwareVersion", "S123456" },
            { "Config", QJsonArray { QJsonObject { { "VID", "0x1234" }, { "PID", "0x5678" } } } },
            { "Update", QJsonObject { { "Bin", "ssd.bin" } } } },
    };
    const QJsonObject root { { "Device", QJsonObject { { "UnixType", "Rig" }, { "WinType", "Rig" } } },
        { "Chips", chips } };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Builds a record of the twoChipPackage device type Rig with serial SER; the Quib test passes its
// own unix type.
NativeDeviceRecord record(const QString& chip, quint16 vid, quint16 pid, const QString& version,
    const QString& unixType = QStringLiteral("Rig"))
{
    NativeDeviceRecord r;
    r.UnixType = unixType;
    r.Chip = chip;
    r.USBBridgeSerial = QStringLiteral("SER");
    r.VID = vid;
    r.PID = pid;
    r.FirmwareVersion = version;
    return r;
}

// PID and version of one ASMedia record in a requests row; all of them use vendor 0x2E7A.
struct AsmRecord {
    quint16 pid;
    QString version;
};

} // namespace

Q_DECLARE_METATYPE(QList<AsmRecord>)

class ControllerTasksTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nativeTaskJson_data();
    void nativeTaskJson();
    void packageMemoryFormNeverReachesTheEngine_data();
    void packageMemoryFormNeverReachesTheEngine();
    void quibFields_data();
    void quibFields();
    void requests_data();
    void requests();
    void runningTaskEndsFirst_data();
    void runningTaskEndsFirst();
    void updateEndToEnd();

private:
    // Created in init and dropped in cleanup, so the factor applies to one test function at a
    // time.
    std::unique_ptr<Talvo::ScopedClockFactor> m_fast;
};

void ControllerTasksTest::init()
{
    m_fast = std::make_unique<Talvo::ScopedClockFactor>(20.0);
    // Each test gets a fresh directory as the file system root, and must get it or the test stops.
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
}

void ControllerTasksTest::cleanup()
{
    // Undone in the reverse order of init: the root is cleared, then the clock factor is dropped.
    platform::host::setFileSystemRoot("");
    m_fast.reset();
}

// The same sample built twice, once with the image compressed in the resource file and once stored
// as it is.
void ControllerTasksTest::nativeTaskJson_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("compressed") << "sample" << true;
    QTest::newRow("stored as it is") << "sample-uncompressed" << false;
}

// The variant passes through whole; Group is added; the memory form names the image's own bytes.
void ControllerTasksTest::nativeTaskJson()
{
    QFETCH(QString, package);
    QFETCH(bool, compressed);

    RegisteredPackage registered(package);
    QVERIFY(registered.registered());
    QResource resource(QStringLiteral(":/inject/") + kImageName);
    // Confirms the row's package really holds the image compressed or not, so both storage paths
    // are exercised.
    QCOMPARE(resource.compressionAlgorithm() != QResource::NoCompression, compressed);

    ControllerRig rig;
    rig.plug(kK6013, { 0x21, 0x10, 0x28, 0x00, 0x02, 0x00 });
    Talvo::BundledUpdateJsonParser parser(QStringLiteral(":/inject/update.json"));
    UpdateManagerController c(&parser, nullptr, false);
    // Moving to the validation stage reads the plugged drive, after which ASMedia is listed as
    // needing an update.
    QVERIFY(c.update(Stage::Stage_TargetDeviceFirmwareValidation));
    QCOMPARE(c.updateRequiredChipList(), QStringList { kAsmChip });

    // Capture starts only now, so the log holds just what createNativeTask writes.
    LogCapture log("controller-task-json-" + std::to_string(QCoreApplication::applicationPid()));
    std::unique_ptr<IUpdateTask> task(c.createNativeTask(kAsmChip));
    QVERIFY(task);
    QByteArray raw;
    const std::string text = log.text();
    const QList<QJsonObject> sent = sentDescriptions(text, &raw);
    QCOMPARE(sent.size(), 1);
    // The description is logged indented, which sentDescriptions depends on to find its closing
    // brace.
    QVERIFY(raw.startsWith("{\n    \"")); // indented
    QVERIFY(
        QByteArray::fromStdString(text).contains("Connected Device type = Talvo K6013, Chip = " + kAsmChip.toUtf8()));
    // The identity is logged in decimal: 0x2E7A is 11898 and 0x1083 is 4227.
    QVERIFY(QByteArray::fromStdString(text).contains("Chip connected VID 11898 PID 4227 connected device size 1"));

    QJsonObject description = sent[0];
    QJsonObject update = description.value("Update").toObject();
    QVERIFY(QRegularExpression("^0x[0-9a-f]{16}$").match(update.value("MemoryPtr").toString()).hasMatch());
    const QByteArray image = sampleImage();
    // In both rows, compressed included, the memory form's size and bytes equal the image file in
    // the source tree.
    QCOMPARE(update.value("MemorySize").toInt(), image.size());
    QCOMPARE(memoryImage(update), image);

    // With the two memory fields removed, the description must equal the sample's variant plus the
    // Group the controller adds.
    update.remove("MemoryPtr");
    update.remove("MemorySize");
    description.insert("Update", update);
    QJsonObject expected = sampleVariant();
    expected.insert("Group", kAsmChip);
    QCOMPARE(description, expected);
}

void ControllerTasksTest::packageMemoryFormNeverReachesTheEngine_data()
{
    QTest::addColumn<QString>("bin");
    QTest::addColumn<bool>("found");
    QTest::newRow("image found") << kImageName << true;
    QTest::newRow("image not found") << "firmware/missing.bin" << false;
}

// A package that writes its own memory form: the engine never gets it. Without an image the task fails
// on the missing file instead of reading the address the package named.
void ControllerTasksTest::packageMemoryFormNeverReachesTheEngine()
{
    QFETCH(QString, bin);
    QFETCH(bool, found);

    RegisteredPackage registered(QStringLiteral("sample"));
    QVERIFY(registered.registered());
    ControllerRig rig;
    rig.plug(kK6013, { 0x21, 0x10, 0x28, 0x00, 0x02, 0x00 });

    // A description that already names a memory form at address 0x10 of 4096 bytes, handed
    // straight to the static createNativeTask.
    QJsonObject object = sampleVariant();
    object.insert("Group", kAsmChip);
    object.insert(
        "Update", QJsonObject { { "Bin", bin }, { "MemoryPtr", "0x0000000000000010" }, { "MemorySize", 4096 } });
    LogCapture log("controller-task-memory-" + std::to_string(QCoreApplication::applicationPid()));
    std::unique_ptr<IUpdateTask> task(UpdateManagerController::Data::createNativeTask(object));
    QVERIFY(task);
    const QList<QJsonObject> sent = sentDescriptions(log.text());
    QCOMPARE(sent.size(), 1);
    const QJsonObject update = sent[0].value("Update").toObject();
    QCOMPARE(update.value("Bin").toString(), bin);
    // With the image found, the memory form is the controller's own pointing at the image; without
    // it both fields are removed.
    if (found) {
        QCOMPARE(memoryImage(update), sampleImage());
    } else {
        QVERIFY(!update.contains("MemoryPtr"));
        QVERIFY(!update.contains("MemorySize"));
    }

    // The task must run to Finished within 20 seconds, and succeed only when the image was found.
    QVERIFY(task->start());
    QTRY_VERIFY_WITH_TIMEOUT(task->getStatus() == TaskStatus::Finished, 20000);
    QCOMPARE(task->getResult() == TaskResult::Success, found);
}

void ControllerTasksTest::quibFields_data()
{
    QTest::addColumn<QString>("unixType");
    QTest::addColumn<bool>("quib");
    // Only the unix type differs between the rows; the Quib row's type contains the word Quib.
    QTest::newRow("Quib package") << "Rig Quib" << true;
    QTest::newRow("other package") << "Rig" << false;
}

// The last ASMedia bridge's identity, in lower case, and validation waived; only in a Quib package.
void ControllerTasksTest::quibFields()
{
    QFETCH(QString, unixType);
    QFETCH(bool, quib);

    const QJsonObject variant { { "SubGroup", "NXP_ASMediaBridgeQuib" }, { "FirmwareVersion", "2.0" },
        { "Config", QJsonArray { QJsonObject { { "VID", "0x1111" }, { "PID", "0x2222" } } } },
        { "Update", QJsonObject { { "Bin", "nxp.bin" }, { "Flags", 3 } } } };
    const QJsonObject root { { "Device", QJsonObject { { "UnixType", unixType }, { "WinType", unixType } } },
        { "Chips", QJsonArray { QJsonObject { { "Group", "NXP" }, { "ChipVariants", QJsonArray { variant } } } } } };
    Talvo::BundledUpdateJsonParser parser(testTmp() + QStringLiteral("/none/update.json"));
    parser.setContent(QJsonDocument(root).toJson());
    UpdateManagerController c(&parser, nullptr, false);
    // The NXP target followed by two ASMedia bridges; the Quib fields must name the last one,
    // 0x2E7A:0x0A0B.
    c.invalidateWith({ record(QStringLiteral("NXP"), 0x1111, 0x2222, "1.0", unixType),
        record(kAsmChip, 0x174C, 0x1153, "1.0", unixType), record(kAsmChip, 0x2E7A, 0x0A0B, "1.0", unixType) });

    LogCapture log("controller-task-quib-" + std::to_string(QCoreApplication::applicationPid()));
    std::unique_ptr<IUpdateTask> task(c.createNativeTask(QStringLiteral("NXP")));
    const QList<QJsonObject> sent = sentDescriptions(log.text());
    QCOMPARE(sent.size(), 1);
    // The expected Update is the variant's own; the Quib row adds the last bridge's identity as
    // lower-case four-digit hex and waives validation.
    QJsonObject update = variant.value("Update").toObject();
    if (quib) {
        update.insert("Specific", QJsonObject { { "PID", "0x0a0b" }, { "VID", "0x2e7a" } });
        update.insert("AllowFWwoValidation", true);
    }
    QCOMPARE(sent[0].value("Update").toObject(), update);
}

void ControllerTasksTest::requests_data()
{
    // Stage 3 rows move to the updating stage before the request; stage 2 rows stay at validation.
    QTest::addColumn<int>("stage");
    QTest::addColumn<QList<AsmRecord>>("asmRecords");
    QTest::addColumn<bool>("pair"); // update(chip1, chip2) rather than update(chip1)
    QTest::addColumn<QString>("chip1");
    QTest::addColumn<QString>("chip2");
    QTest::addColumn<bool>("task");
    QTest::addColumn<QStringList>("sent"); // the subgroups of the descriptions sent, in order

    const QList<AsmRecord> once { { 0x1083, "1.0" } };
    // At stage 2 a request for one chip gives no task, while the pair request below gives two.
    QTest::newRow("one chip, stage 2") << 2 << once << false << kAsmChip << "" << false << QStringList {};
    QTest::newRow("one chip, stage 3") << 3 << once << false << kAsmChip << "" << true << QStringList { "ASM1153E" };
    QTest::newRow("one empty name") << 3 << once << false << ""
                                    << "" << false << QStringList {};
    QTest::newRow("two chips, stage 2") << 2 << once << true << kAsmChip << kSsd << true
                                        << QStringList { "ASM1153E", "JMCXKSSD" };
    // An empty first name: at stage 2 nothing is sent, at stage 3 the second chip is updated
    // alone.
    QTest::newRow("first name empty, stage 2") << 2 << once << true << "" << kAsmChip << false << QStringList {};
    QTest::newRow("first name empty, stage 3")
        << 3 << once << true << "" << kAsmChip << true << QStringList { "ASM1153E" };
    QTest::newRow("second name empty, stage 3")
        << 3 << once << true << kAsmChip << "" << true << QStringList { "ASM1153E" };
    QTest::newRow("both names empty") << 3 << once << true << ""
                                      << "" << false << QStringList {};
    QTest::newRow("chip up to date") << 3 << QList<AsmRecord> { { 0x1083, "2.0" } } << false << kAsmChip << "" << false
                                     << QStringList {};
    // When the first chip is not in the package, the second is not requested either.
    QTest::newRow("first chip unknown: no second task")
        << 2 << once << true << "Other chip" << kSsd << false << QStringList {};
    // The first ASMedia record (PID 0x2222) chooses the ASM1153 variant although a record of
    // 0x1083 follows.
    QTest::newRow("chip connected twice: the first record chooses")
        << 2 << QList<AsmRecord> { { 0x2222, "1.0" }, { 0x1083, "1.0" } } << true << kAsmChip << kSsd << true
        << QStringList { "ASM1153", "JMCXKSSD" };
    // No variant has PID 0x9999, so the chip's first variant, ASM1153E, is used.
    QTest::newRow("no variant holds the pair: the first one")
        << 2 << QList<AsmRecord> { { 0x9999, "1.0" } } << true << kAsmChip << kSsd << true
        << QStringList { "ASM1153E", "JMCXKSSD" };
}

void ControllerTasksTest::requests()
{
    QFETCH(int, stage);
    QFETCH(QList<AsmRecord>, asmRecords);
    QFETCH(bool, pair);
    QFETCH(QString, chip1);
    QFETCH(QString, chip2);
    QFETCH(bool, task);
    QFETCH(QStringList, sent);

    Talvo::BundledUpdateJsonParser parser(testTmp() + QStringLiteral("/none/update.json"));
    parser.setContent(twoChipPackage());
    UpdateManagerController c(&parser, nullptr, false);
    QVERIFY(c.update(Stage::Stage_TargetDeviceFirmwareValidation)); // nothing plugged: an empty report
    Records records;
    for (const AsmRecord& r : asmRecords)
        records.push_back(record(kAsmChip, 0x2E7A, r.pid, r.version));
    // Every row's report ends with the same SSD record, after the ASMedia ones.
    records.push_back(record(kSsd, 0x1234, 0x5678, "S123450"));
    c.invalidateWith(records);
    if (stage == 3)
        QVERIFY(c.update(Stage::Stage_TargetDeviceFirmwareUpdating));

    LogCapture log("controller-task-requests-" + std::to_string(QCoreApplication::applicationPid()));
    // The log capture around this call alone records only the descriptions this request sends.
    UpdateTask* wrapper = pair ? c.update(chip1, chip2) : c.update(chip1);
    QCOMPARE(wrapper != nullptr, task);
    QCOMPARE(subGroups(sentDescriptions(log.text())), sent);
    if (wrapper) {
        // The returned wrapper becomes the current task, and the current chip is the first name
        // that is not empty.
        QCOMPARE(c.data().currentTask.get(), wrapper);
        QCOMPARE(c.data().currentChip, chip1.isEmpty() ? chip2 : chip1);
    }
}

// Replacing a wrapper whose engine task runs, or the reset from stage 3 to stage 1, waits until that
// task has ended.
void ControllerTasksTest::runningTaskEndsFirst_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("second request") << false;
    QTest::newRow("reset from stage 3 to stage 1") << true;
}

void ControllerTasksTest::runningTaskEndsFirst()
{
    QFETCH(bool, reset);

    RegisteredPackage registered(QStringLiteral("sample"));
    QVERIFY(registered.registered());
    ControllerRig rig;
    rig.plug(kK6013, { 0x21, 0x10, 0x28, 0x00, 0x02, 0x00 });
    Talvo::BundledUpdateJsonParser parser(QStringLiteral(":/inject/update.json"));
    UpdateManagerController c(&parser, nullptr, false);
    QVERIFY(c.update(Stage::Stage_TargetDeviceFirmwareValidation));
    QVERIFY(c.update(Stage::Stage_TargetDeviceFirmwareUpdating));

    // The next firmware write will hold the engine worker for 300 ms and then fail.
    rig.holdFirmwareWrite(std::chrono::milliseconds(300));
    QPointer<UpdateTask> task = c.update(kAsmChip);
    QVERIFY(task);
    QVERIFY(task->startImmediately());
    // Waiting until the hold has begun makes sure the engine task is running when the next call
    // comes.
    QTRY_VERIFY_WITH_TIMEOUT(rig.entered, 20000);
    if (reset)
        QVERIFY(c.update(Stage::Stage_TargetDeviceFinding));
    else
        QVERIFY(c.update(kAsmChip));
    // left is already true when the call returns, so the call waited for the held write to end,
    // and the QPointer shows the old wrapper was deleted.
    QVERIFY(rig.left);
    QVERIFY(!task);
}

// The sample package as the build makes it, over the package reader, the controller, the engine and a
// simulated drive: the image is flashed, and after a replug the drive is up to date.
void ControllerTasksTest::updateEndToEnd()
{
    RegisteredPackage registered(QStringLiteral("sample"));
    QVERIFY(registered.registered());
    ControllerRig rig;
    rig.plug(kK6013, { 0x21, 0x10, 0x28, 0x00, 0x02, 0x00 });
    Talvo::BundledUpdateJsonParser parser(QStringLiteral(":/inject/update.json"));
    QVERIFY(parser.isValid());
    UpdateManagerController c(&parser, nullptr, false);
    // From here the controller finds the rig's drive itself rather than through reports given by
    // the test.
    c.init();
    QVERIFY(c.update(Stage::Stage_TargetDeviceFinding));
    QVERIFY(c.isTargetDeviceReadyToUse());
    QCOMPARE(c.updateRequiredChipList(), QStringList { kAsmChip });
    QVERIFY(c.update(Stage::Stage_TargetDeviceFirmwareValidation));
    QVERIFY(c.update(Stage::Stage_TargetDeviceFirmwareUpdating));

    UpdateTask* task = c.update(kAsmChip);
    QVERIFY(task);
    QVERIFY(task->startImmediately());
    // The whole flash must end within 20 seconds with no error and full progress.
    QTRY_VERIFY_WITH_TIMEOUT(task->finished(), 20000);
    QVERIFY(!task->hasError());
    QCOMPARE(int(task->errorCode()), 0);
    QCOMPARE(task->progress(), 100.0f);

    rig.replug();
    // Up to date holds while nothing is connected too: wait for the drive back, with its new firmware.
    QTRY_VERIFY_WITH_TIMEOUT(c.isTargetDeviceReadyToUse() && c.isFirmwareUpToDate(), 20000);
    QCOMPARE(c.updateRequiredChipList(), QStringList {});
    // After the replug the drive's record carries the version written by the flashed image.
    QCOMPARE(c.data().records.at(0).FirmwareVersion, QStringLiteral("211028.00.03.00"));
}

QObject* makeControllerTasksTest()
{
    return new ControllerTasksTest;
}

#include "ControllerTasksTest.moc"

QObject* makeControllerUsageTest();

// The application object exists and the record list type is registered before any test object
// runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Talvo::registerNativeDeviceRecordList();
    return runTestObjects(argc, argv, { makeControllerTasksTest, makeControllerUsageTest });
}
