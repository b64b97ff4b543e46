// The forced bridge restore over the real engine, its pass-through, the kernel extension and simulated
// ASMedia bridges, some of them without firmware; waits run on the scaled clock.

#include "BundledUpdateJsonParser.h"
#include "LogCapture.h"
#include "QtTestSupport.h"
#include "SharedEngine.h"
#include "UpdateManager.h"
#include "UpdateManagerController.h"

#include "asmedia/ASMediaDrive.h"
#include "Clock.h"
#include "host/FileSystemRoot.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using Talvo::UpdateManagerController;

namespace {

const QString kBridge = QStringLiteral("ASMedia USB to SATA bridge");
// The "Bin" paths the packages name; restore() looks them up under the ":/inject/" resources and
// requires the zipped one to be stored compressed and the plain one not.
const QString kPlain = QStringLiteral("restore/plain_fw.bin");
const QString kZipped = QStringLiteral("restore/zipped_fw.bin");

// RESTORE_IMAGE is a path fixed at build time. A file that cannot be opened yields an empty array,
// which restore() then rejects.
QByteArray imageFile()
{
    QFile file(QStringLiteral(RESTORE_IMAGE));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject identity(const QString& vid, const QString& pid)
{
    return QJsonObject { { "VID", vid }, { "PID", pid } };
}

// Every bridge element gets the same firmware version string; the config array holds the VID/PID
// pairs the element applies to.
QJsonObject bridge(const QString& subGroup, const QJsonArray& config, const QJsonObject& update)
{
    return QJsonObject { { "Group", kBridge }, { "SubGroup", subGroup }, { "FirmwareVersion", "211214.01.02.03" },
        { "Config", config }, { "Update", update } };
}

QJsonObject package(const QString& unixType, const QJsonArray& chips)
{
    return QJsonObject { { "Device", QJsonObject { { "UnixType", unixType }, { "WinType", "Mirrane " + unixType } } },
        { "Chips", chips } };
}

// Compact JSON text, so a row can hold the package as bytes and have a placeholder replaced before
// it is parsed.
QByteArray text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One bridge to plug: "vid:pid:subgroup" in hexadecimal (the subgroup decimal). A bridge under the
// bridge maker's own vendor identifier has lost its firmware: its version registers read zero.
struct PlugSpec {
    std::uint16_t vid;
    std::uint16_t pid;
    int subGroup;
};

// VID and PID are read as hex and the subgroup as decimal, so "174C:1153:15" gives 0x174C, 0x1153
// and 15.
PlugSpec parsePlug(const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    return { static_cast<std::uint16_t>(parts[0].toUInt(nullptr, 16)),
        static_cast<std::uint16_t>(parts[1].toUInt(nullptr, 16)), parts[2].toInt() };
}

// Owns the simulated machine, the kernel drive list and the plugged drives. Members are destroyed
// in reverse order, so the drives go before the list and the machine they refer to.
class Rig {
public:
    Rig()
        : m_kernelDrives(m_machine)
    {
    }

    std::shared_ptr<sim::ASMediaBridge> plug(const PlugSpec& spec)
    {
        // Serials "TS1", "TS2" and so on, by plug order, keep each bridge distinct.
        const std::string serial = "TS" + std::to_string(m_drives.size() + 1);
        // A bridge under the bridge maker's own vendor identifier gets a default Version, read as
        // all-zero version registers, and so looks firmware-less.
        const bool bricked = spec.vid == 0x174C;
        auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(spec.subGroup),
            sim::ASMediaBridge::makeConfig(serial, "Mirrane", "Drive", spec.vid, spec.pid),
            bricked ? sim::ASMediaBridge::Version {}
                    : sim::ASMediaBridge::Version { 0x20, 0x01, 0x01, 0x00, 0x00, 0x01 });
        sim::DriveSpec drive;
        drive.vendorId = spec.vid;
        drive.productId = spec.pid;
        drive.serial = serial;
        // 1 GiB, from 1 << 30.
        drive.size = 1ull << 30;
        // The rig keeps the drive so the bridge stays plugged until the rig goes; the caller gets
        // only the shared bridge for faults and inspection.
        m_drives.push_back(std::make_unique<sim::ASMediaDrive>(m_machine, m_kernelDrives, bridge, drive));
        return bridge;
    }

private:
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    std::vector<std::unique_ptr<sim::ASMediaDrive>> m_drives;
};

// The first lines of the log's entries of one level, without their time, level and thread.
QStringList logLines(const std::string& log, const QString& level)
{
    // Matches "[time] [level] [digits] message" and keeps the message. Continuation lines of a
    // multi-line entry do not match and are dropped. The level is inserted unescaped, so it must
    // contain no regex metacharacters.
    const QRegularExpression line(QStringLiteral("^\\[[^\\]]+\\] \\[%1\\] \\[\\d+\\] (.*)$").arg(level));
    QStringList lines;
    for (const QString& entry : QString::fromStdString(log).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(entry);
        if (match.hasMatch())
            lines << match.captured(1);
    }
    return lines;
}

// The firmware binary inside an image as the bridge stores it: length, binary, signature, checksum.
QByteArray binaryOf(const std::vector<std::uint8_t>& image)
{
    // The first two bytes hold the binary's length, low byte first. For {0x40, 0x00, ...}, n is
    // 64, the image needs at least 68 bytes, and bytes 2 to 65 are returned; anything shorter
    // yields an empty array.
    if (image.size() < 4)
        return QByteArray();
    const std::size_t n = image[0] | (static_cast<std::size_t>(image[1]) << 8);
    if (image.size() < n + 4)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(image.data()) + 2, static_cast<int>(n));
}

} // namespace

class ControllerRestoreTest : public QObject {
    Q_OBJECT

private slots:
    // First: the process has no shared engine yet.
    void supportedListBeforeAnyWindow();
    void init();
    void cleanup();
    void restore_data();
    void restore();
    void tamselPairs_data();
    void tamselPairs();
    void connectedDevices_data();
    void connectedDevices();

private:
    // A faster clock per test function, created in init() and dropped in cleanup().
    std::unique_ptr<Talvo::ScopedClockFactor> m_fast;
};

// Must run before anything in the process creates the shared engine: the static list call creates
// it itself. Its result must then equal the engine's list converted from Latin-1, entry for entry.
void ControllerRestoreTest::supportedListBeforeAnyWindow()
{
    QVERIFY(!Talvo::sharedEngine()->engine);
    const QStringList list = UpdateManagerController::getSupportedDeviceList();
    QVERIFY(Talvo::sharedEngine()->engine);

    std::size_t count = 0;
    const char* const* engineList = Talvo::UpdateManager::supportedDeviceList(count);
    QVERIFY(count > 0);
    QStringList expected;
    for (std::size_t i = 0; i < count; ++i)
        expected << QString::fromLatin1(engineList[i]);
    QCOMPARE(list, expected);
    QVERIFY(list.contains(QStringLiteral("Tamsel 0x2B61_0x2021")));

    // Once the engine exists, a controller's supportedDeviceList property gives the same list.
    UpdateManagerController controller(nullptr, nullptr, false);
    QCOMPARE(controller.property("supportedDeviceList").toStringList(), expected);
}

void ControllerRestoreTest::init()
{
    // Each test function gets a twentyfold clock and a fresh file system root; cleanup() undoes
    // them in the opposite order.
    m_fast = std::make_unique<Talvo::ScopedClockFactor>(20.0);
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
}

void ControllerRestoreTest::cleanup()
{
    platform::host::setFileSystemRoot("");
    m_fast.reset();
}

void ControllerRestoreTest::restore_data()
{
    QTest::addColumn<QByteArray>("packageText"); // "@ADDRESS@" stands for a binary of the test's own
    QTest::addColumn<QStringList>("plugs");
    QTest::addColumn<bool>("failWrite"); // the first bridge refuses the firmware write
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("errorLine");
    QTest::addColumn<bool>("flashed"); // the first bridge holds the package's image afterwards

    const QJsonObject plain { { "Bin", kPlain } };
    const QJsonArray tamselConfig { identity("0x2B61", "0x2020") };
    const QByteArray tamsel = text(package("Tamsel", { bridge("ASMTamsel", tamselConfig, plain) }));
    const QString invalidSet = QStringLiteral("Invalid set devices for restore from brick ASM operation.");

    // The Tamsel config lists only 0x2B61:0x2020, yet the bricked bridge is restored, because a
    // Tamsel package gets the 0x174C:0x1153 and 0x174C:0x225C pairs added, as tamselPairs checks.
    QTest::newRow("bricked Tamsel bridge 0x174C:0x1153")
        << tamsel << QStringList { "174C:1153:15" } << false << true << QString() << true;
    // "Tamsel2" begins with "Tamsel" and ASM235CM is a qualifying element, so the added pairs let
    // the 0x174C:0x225C bridge match.
    QTest::newRow("bricked Tamsel bridge 0x174C:0x225C, ASM235CM element")
        << text(package("Tamsel2", { bridge("ASM235CM", { identity("0x2B61", "0x204B") }, plain) }))
        << QStringList { "174C:225C:7" } << false << true << QString() << true;
    QTest::newRow("image stored compressed")
        << text(package("Tamsel", { bridge("ASMTamsel", tamselConfig, { { "Bin", kZipped } }) }))
        << QStringList { "174C:1153:15" } << false << true << QString() << true;
    QTest::newRow("working Tamsel bridge")
        << tamsel << QStringList { "2B61:2020:15" } << false << true << QString() << true;
    QTest::newRow("other device: its own config")
        << text(package("Yskra", { bridge("ASMYskra", { identity("0x2E7A", "0x1096") }, plain) }))
        << QStringList { "2E7A:1096:11" } << false << true << QString() << true;
    // A non-Tamsel package gets no added pairs, so a bricked bridge matches no config pair and no
    // device is chosen.
    QTest::newRow("other device: no pairs for a bricked bridge")
        << text(package("Yskra", { bridge("ASMYskra", { identity("0x2E7A", "0x1096") }, plain) }))
        << QStringList { "174C:1153:11" } << false << false << invalidSet << false;
    QTest::newRow("Tamsel element of another subgroup: no pairs")
        << text(package("Tamsel", { bridge("ASM1153", tamselConfig, plain) })) << QStringList { "174C:1153:15" }
        << false << false << invalidSet << false;
    // Two matching bridges are rejected just like none: the restore needs exactly one, and neither
    // bridge is flashed.
    QTest::newRow("two bridges of the device")
        << tamsel << QStringList { "2B61:2020:15", "2B61:2021:15" } << false << false << invalidSet << false;
    QTest::newRow("a bridge of another device only")
        << tamsel << QStringList { "2E7A:1096:11" } << false << false << invalidSet << false;
    QTest::newRow("nothing connected") << tamsel << QStringList {} << false << false << invalidSet << false;
    // An element outside the bridge group is not accepted as the restore's bridge element, so the
    // JSON check fails before any device is looked at.
    QTest::newRow("no bridge element") << text(package("Tamsel",
        { QJsonObject { { "Group", "SCSI to STM32 bridge" }, { "SubGroup", "STM32_ASMediaBridgeTamsel" },
            { "Config", tamselConfig }, { "Update", plain } } }))
                                       << QStringList { "2B61:2020:15" } << false << false
                                       << QStringLiteral("Invalid update JSON for restore from brick ASM operation.")
                                       << false;
    // A bridge element that carries its data under ChipVariants instead of at its top level passes
    // the JSON check but yields no task.
    QTest::newRow("bridge element with variants")
        << text(package("Tamsel",
               { QJsonObject { { "Group", kBridge },
                   { "ChipVariants",
                       QJsonArray { QJsonObject { { "SubGroup", "ASMTamsel" }, { "FirmwareVersion", "1" },
                           { "Config", tamselConfig }, { "Update", plain } } } } } }))
        << QStringList { "2B61:2020:15" } << false << false
        << QStringLiteral("Task for restore from brick ASM operation can not been created.") << false;
    // The first bridge refuses the write with status 0xE3, which surfaces as error 2, and nothing
    // is stored.
    QTest::newRow("firmware write fails") << tamsel << QStringList { "174C:1153:15" } << true << false
                                          << QStringLiteral("There are error 2 when process restore from brick ASM "
                                                            "operation.")
                                          << false;
    // An address written in the package never reaches the engine: without the image the task has none.
    QTest::newRow("package address, image missing")
        << text(package("Tamsel",
               { bridge("ASMTamsel", tamselConfig,
                   { { "Bin", "restore/missing_fw.bin" }, { "MemoryPtr", "@ADDRESS@" }, { "MemorySize", 64 } }) }))
        << QStringList { "174C:1153:15" } << false << false
        << QStringLiteral("There are error 1 when process restore from brick ASM operation.") << false;
    // When the file exists, the MemoryPtr naming the foreign bytes is ignored: the bridge ends up
    // with the file's image, not 64 bytes of 0x5A.
    QTest::newRow("package address, image found") << text(package("Tamsel",
        { bridge(
            "ASMTamsel", tamselConfig, { { "Bin", kPlain }, { "MemoryPtr", "@ADDRESS@" }, { "MemorySize", 64 } }) }))
                                                  << QStringList { "174C:1153:15" } << false << true << QString()
                                                  << true;
}

void ControllerRestoreTest::restore()
{
    QFETCH(QByteArray, packageText);
    QFETCH(QStringList, plugs);
    QFETCH(bool, failWrite);
    QFETCH(bool, result);
    QFETCH(QString, errorLine);
    QFETCH(bool, flashed);

    // A binary the bridge would accept, different from the package's image.
    const std::vector<std::uint8_t> foreign(64, 0x5A);
    // The placeholder becomes foreign's real address as "0x" and 16 zero-padded hex digits;
    // foreign lives until the end of this function, past the restore call.
    packageText.replace("@ADDRESS@",
        QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(foreign.data()), 16, 16, QLatin1Char('0')).toLatin1());

    // The rows that name it read a compressed resource.
    QVERIFY(QResource(":/inject/" + kZipped).compressionAlgorithm() != QResource::NoCompression);
    // Together the two resources make the compressed and plain rows exercise different read paths.
    QVERIFY(QResource(":/inject/" + kPlain).compressionAlgorithm() == QResource::NoCompression);

    Rig rig;
    std::vector<std::shared_ptr<sim::ASMediaBridge>> bridges;
    for (const QString& plug : plugs)
        bridges.push_back(rig.plug(parsePlug(plug)));
    // Only the first plugged bridge is made to fail; the rows that set this plug exactly one
    // bridge.
    if (failWrite)
        bridges.front()->failNext(0xE3);

    // Named by process id so that a file left by an earlier run is not appended to.
    LogCapture log("controller-restore-" + std::to_string(QCoreApplication::applicationPid()));
    QCOMPARE(UpdateManagerController::forceUpdateASM(QJsonDocument::fromJson(packageText).object()), result);
    const std::string written = log.text();
    // Only error lines naming the restore operation count: exactly the row's line, or none when
    // the row expects success.
    const QStringList errors = logLines(written, "error").filter(QStringLiteral("restore from brick ASM operation"));
    QCOMPARE(errors, errorLine.isEmpty() ? QStringList() : QStringList { errorLine });
    // Every call logs the "Devices [" info line exactly once, even with nothing connected.
    QCOMPARE(logLines(written, "info").filter(QRegularExpression("^Devices \\[")).size(), 1);
    // Successful runs and those failing at task creation or while processing log the "Will send
    // next:{" warning once; runs rejected at the JSON or device checks log none.
    const bool described = result || errorLine.startsWith("Task") || errorLine.startsWith("There are");
    QCOMPARE(logLines(written, "warning").filter(QRegularExpression("^Will send next:\\{$")).size(), described ? 1 : 0);

    const QByteArray image = imageFile();
    QVERIFY(!image.isEmpty());
    // Only the first bridge may hold an image, and only in rows marked flashed; every other
    // bridge, and every failed row, leaves the flash empty.
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        const std::vector<std::uint8_t> stored = bridges[i]->flashedImage();
        if (i == 0 && flashed)
            QCOMPARE(binaryOf(stored), image);
        else
            QVERIFY(stored.empty());
    }
}

void ControllerRestoreTest::tamselPairs_data()
{
    QTest::addColumn<QByteArray>("packageText");
    QTest::addColumn<int>("changed"); // index of the element that gets the pairs, -1 for none

    const QJsonArray config { identity("0x2B61", "0x2020") };
    const QJsonObject update { { "Bin", kPlain } };
    const QJsonObject tamsel = bridge("ASMTamsel", config, update);
    // Config as an object rather than an array, and Group as a number: both disqualify an element
    // from getting the pairs.
    QJsonObject noConfig = tamsel;
    noConfig.insert("Config", QJsonObject());
    QJsonObject numericGroup = tamsel;
    numericGroup.insert("Group", 1);

    // Both elements qualify, but only the first gets the pairs.
    QTest::newRow("first qualifying element only")
        << text(package("Tamsel", { tamsel, bridge("ASM235CM", config, update) })) << 0;
    // The number, the empty object and the two disqualified copies are skipped, so the element at
    // index 4 is the one changed.
    QTest::newRow("non-qualifying elements passed over")
        << text(package("Tamsel", { 7, QJsonObject(), noConfig, numericGroup, bridge("ASM235CM", config, update) }))
        << 4;
    // UnixType is matched as a prefix: "Tamsel2" qualifies while "MyTamsel" on the next row does
    // not.
    QTest::newRow("UnixType beginning with Tamsel") << text(package("Tamsel2", { tamsel })) << 0;
    QTest::newRow("UnixType containing Tamsel later") << text(package("MyTamsel", { tamsel })) << -1;
    QTest::newRow("UnixType not a text") << text(
        QJsonObject { { "Device", QJsonObject { { "UnixType", 1 } } }, { "Chips", QJsonArray { tamsel } } })
                                         << -1;
    QTest::newRow("Chips not an array") << text(QJsonObject { { "Device", QJsonObject { { "UnixType", "Tamsel" } } },
        { "Chips", tamsel } }) << -1;
}

void ControllerRestoreTest::tamselPairs()
{
    QFETCH(QByteArray, packageText);
    QFETCH(int, changed);

    const QJsonObject original = QJsonDocument::fromJson(packageText).object();
    const QJsonObject result = UpdateManagerController::addFieldsTamselForForceUpdate(original);
    // With nothing to change, the whole object must come back equal to the input.
    if (changed < 0) {
        QCOMPARE(result, original);
        return;
    }
    // The expected result appends the two bricked-bridge pairs, in this order, after the element's
    // existing config.
    QJsonArray chips = original.value("Chips").toArray();
    QJsonObject element = chips.at(changed).toObject();
    QJsonArray config = element.value("Config").toArray();
    config.append(identity("0x174C", "0x1153"));
    config.append(identity("0x174C", "0x225C"));
    element.insert("Config", config);
    chips.replace(changed, element);
    QJsonObject expected = original;
    expected.insert("Chips", chips);
    QCOMPARE(result, expected);
}

void ControllerRestoreTest::connectedDevices_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("nullReport");
    QTest::addColumn<bool>("result");

    const QByteArray tamsel = R"({"Device": {"Chip": "ASMedia USB to SATA bridge", "UnixType": "Tamsel"}})";
    const QByteArray other = R"({"Device": {"Chip": "ASMedia USB to SATA bridge", "UnixType": "Yskra"}})";
    // A Tamsel UnixType under another chip group, which the check does not count.
    const QByteArray stm32 = R"({"Device": {"Chip": "SCSI to STM32 bridge", "UnixType": "Tamsel"}})";
    QTest::newRow("one") << "[" + tamsel + "]" << false << true;
    // Entries that are not records, or not of this chip and type, are skipped, so one match among
    // them is enough.
    QTest::newRow("one among others") << "[" + other + ", " + stm32 + ", {}, 3, " + tamsel + "]" << false << true;
    // Two matches give false: the check wants exactly one connected device of the type.
    QTest::newRow("two") << "[" + tamsel + ", " + tamsel + "]" << false << false;
    QTest::newRow("none of the type") << "[" + other + "]" << false << false;
    QTest::newRow("UnixType not a text") << QByteArray(
        R"([{"Device": {"Chip": "ASMedia USB to SATA bridge", "UnixType": 1}}])")
                                         << false << false;
    QTest::newRow("empty array") << QByteArray("[]") << false << false;
    QTest::newRow("not an array") << tamsel << false << false;
    QTest::newRow("not JSON") << QByteArray("[{") << false << false;
    // Passes a null pointer rather than an empty text; the result is false either way.
    QTest::newRow("no report") << QByteArray() << true << false;
}

void ControllerRestoreTest::connectedDevices()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, nullReport);
    QFETCH(bool, result);
    QCOMPARE(
        UpdateManagerController::checkConnectedDevices(nullReport ? nullptr : report.constData(), "Tamsel"), result);
}

#include "ControllerRestoreTest.moc"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Runs only this file's test class, through a factory lambda; the application object is built
    // first and outlives the run.
    return runTestObjects(argc, argv, { [] { return static_cast<QObject*>(new ControllerRestoreTest); } });
}
