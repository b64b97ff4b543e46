// The controller destroyed while its watch thread is inside a report that a late-replying simulated
// HID controller holds up, over the real engine; waits run on the scaled clock.

#include "BundledUpdateJsonParser.h"
#include "QtTestSupport.h"
#include "UpdateManagerController.h"

#include "Clock.h"
#include "host/FileSystemRoot.h"
#include "Machine.h"
#include "nxp/NxpController.h"
#include "nxp/NxpFirmware.h"
#include "nxp/NxpHidDevice.h"

#include <atomic>

using Talvo::UpdateManagerController;

class ControllerLateReplyTest : public QObject {
    Q_OBJECT

private slots:
    void destroyedWhileADeviceRepliesLate();
};

void ControllerLateReplyTest::destroyedWhileADeviceRepliesLate()
{
    Talvo::ScopedClockFactor fast(20.0);
    QVERIFY(platform::host::setFileSystemRoot(freshDir(QStringLiteral("late-root")).toStdString()));
    sim::Machine machine;
    auto chip = std::make_shared<sim::NxpController>(
        machine, sim::makeNxpImage(1024, { 0x0D, 0x01, 0x00, 0x00, 0x01 }), "LATE01");
    sim::HidDeviceConfig config;
    config.productId = 0x10EA;
    config.serial = "NXPHID-LATE";
    sim::NxpHidDevice device(machine, config, chip);
    sim::HidDevice::Faults late;
    late.replyDelay = std::chrono::milliseconds(1500); // about 75 ms of real time a reply
    device.hid()->setFaults(late);

    std::atomic<int> reports { 0 };
    for (int round = 0; round < 3; ++round) {
        auto controller = std::make_unique<UpdateManagerController>(nullptr, false);
        // Counted on the watch thread as the relay hands each report over.
        connect(
            controller.get(), &UpdateManagerController::forceInvalidateWith, this, [&] { ++reports; },
            Qt::DirectConnection);
        controller->init();
        QCOMPARE(controller->data().records.size(), std::size_t(1));

        // An event once the watch has subscribed; its report reads the late controller again.
        reports = 0;
        sim::HidDeviceConfig other;
        other.vendorId = 0x0001;
        other.productId = static_cast<std::uint16_t>(0x10 + round);
        other.serial = "OTHER" + std::to_string(round);
        other.locationId = 0x14300000 + static_cast<std::uint32_t>(round);
        auto probe = machine.peripherals().plugHid(other);
        QTRY_COMPARE_WITH_TIMEOUT(reports.load(), 1, 10000);

        // The next event's report is held up in a reply when the controller goes.
        std::size_t asked = device.hid()->log().size();
        machine.peripherals().unplug(probe);
        QTRY_VERIFY_WITH_TIMEOUT(device.hid()->log().size() > asked, 10000);
        controller.reset();
        // The running report ended before the destructor returned, and nothing asks the device afterwards.
        QCOMPARE(reports.load(), 2);
        asked = device.hid()->log().size();
        QTest::qWait(200);
        QCOMPARE(device.hid()->log().size(), asked);
        QCOMPARE(reports.load(), 2);
    }
    platform::host::setFileSystemRoot("");
}

QObject* makeControllerLateReplyTest()
{
    return new ControllerLateReplyTest;
}

#include "ControllerLateReplyTest.moc"
