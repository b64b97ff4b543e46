/*
 * Checks that the detector raises deviceListChanged only after init(), and then for each simulated
 * change: a HID device plugged and unplugged, a drive plugged and unplugged, and a folder made and
 * removed under /Volumes. Each case builds the detector and, when it needs peripherals, a
 * sim::Machine. It then spies on the signal and waits for the expected count. init() points the
 * host file system root at a directory from freshDir before every case, and cleanupTestCase clears
 * it once all cases are done.
 */
#include "DeviceChangeDetector.h"
#include "QtTestSupport.h"

#include "host/FileSystemRoot.h"
#include "Machine.h"

#include <QDir>
#include <QSignalSpy>

using Talvo::DeviceChangeDetector;

// The observers tell each change at once: the waits for a change only guard against one never told.

class DeviceChangeDetectorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void silentBeforeInit();
    void hidDevicesOfAnyIdentity();
    void driveComingAndGoing();
    void folderUnderVolumes();
    void initAgainReplacesObservers();
};

void DeviceChangeDetectorTest::init()
{
    // The root is set again before each case; the verify fails the case if the host refuses the
    // path.
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("root")).toStdString()));
}

void DeviceChangeDetectorTest::cleanupTestCase()
{
    // An empty path clears the root after the last case.
    platform::host::setFileSystemRoot("");
}

void DeviceChangeDetectorTest::silentBeforeInit()
{
    sim::Machine machine;
    DeviceChangeDetector detector;
    QSignalSpy changed(&detector, &DeviceChangeDetector::deviceListChanged);
    auto hid = machine.peripherals().plugHid();
    auto drive = machine.plugDrive({});
    QVERIFY(QDir().mkpath(QString::fromStdString(platform::host::systemPath("/Volumes/Early"))));
    // Without init() nothing is watching. The 200 ms give a late signal time to arrive before the
    // count is checked to be zero.
    QTest::qWait(200);
    QCOMPARE(changed.count(), 0);
}

void DeviceChangeDetectorTest::hidDevicesOfAnyIdentity()
{
    sim::Machine machine;
    DeviceChangeDetector detector;
    detector.init();
    QSignalSpy changed(&detector, &DeviceChangeDetector::deviceListChanged);
    const sim::HidDeviceConfig identities[] = {
        {},
        { 0x0001, 0x0002 },
        { 0xFFFF, 0xFFFF },
    };
    for (sim::HidDeviceConfig config : identities) {
        // The serial follows the vendor: 0x0001 gives "S1" and 0xFFFF gives "S65535", so each
        // identity plugs a device with its own serial.
        config.serial = "S" + std::to_string(config.vendorId);
        auto hid = machine.peripherals().plugHid(config);
        // One signal for the plug, then a second for the unplug. clear() resets the count for the
        // next identity, so each pass expects exactly 1 and then 2.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        machine.peripherals().unplug(hid);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 10000);
        changed.clear();
    }
}

void DeviceChangeDetectorTest::driveComingAndGoing()
{
    sim::Machine machine;
    DeviceChangeDetector detector;
    detector.init();
    QSignalSpy changed(&detector, &DeviceChangeDetector::deviceListChanged);
    sim::DriveSpec spec;
    spec.serial = "D1";
    spec.size = 1 << 20;
    auto drive = machine.plugDrive(spec);
    // The check is for at least one signal rather than exactly one, so a drive may raise several
    // signals for one plug or unplug.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
    changed.clear();
    machine.unplug(drive);
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
}

void DeviceChangeDetectorTest::folderUnderVolumes()
{
    DeviceChangeDetector detector;
    detector.init();
    QSignalSpy changed(&detector, &DeviceChangeDetector::deviceListChanged);
    const QString folder = QString::fromStdString(platform::host::systemPath("/Volumes/Disk"));
    QVERIFY(QDir().mkpath(folder));
    // There is no sim::Machine here: the folder alone, made and then removed, must raise the
    // signal.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
    changed.clear();
    QVERIFY(QDir().rmdir(folder));
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
}

// A second init builds new observers; the old ones are gone, so one event raises one signal.
void DeviceChangeDetectorTest::initAgainReplacesObservers()
{
    sim::Machine machine;
    DeviceChangeDetector detector;
    detector.init();
    detector.init();
    QSignalSpy changed(&detector, &DeviceChangeDetector::deviceListChanged);
    auto hid = machine.peripherals().plugHid();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
    // The extra 200 ms let any second signal from leftover observers arrive before the count is
    // checked to be still 1.
    QTest::qWait(200);
    QCOMPARE(changed.count(), 1);
}

QObject* makeDeviceChangeDetectorTest()
{
    // The caller takes ownership of the returned test object.
    return new DeviceChangeDetectorTest;
}

#include "DeviceChangeDetectorTest.moc"
