// The controller destroyed while its watch thread is inside a report that a late-replying simulated
// HID controller holds up, over the real engine; waits run on the scaled clock.

#include "BundledUpdateJsonParser.h"
#include "QtTestSupport.h"
#include "UpdateManagerController.h"
#include "WatchProbe.h"

#include "Clock.h"
#include "hid/Hid.h"
#include "host/FileSystemRoot.h"
#include "Machine.h"
#include "nxp/NxpController.h"
#include "nxp/NxpFirmware.h"
#include "nxp/NxpHidDevice.h"

#include <atomic>

using Talvo::UpdateManagerController;

namespace {

// No HID exchange of the engine is running: none holds a device, and the devices answer none.
bool hidExchangesEnded()
{
    return platform::hid::liveDevices() == 0 && platform::hid::requestsInFlight() == 0;
}

} // namespace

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
        auto controller = std::make_unique<UpdateManagerController>(nullptr, nullptr, false);
        // Counted on the watch thread as the relay hands each report over.
        connect(
            controller.get(), &UpdateManagerController::forceInvalidateWith, this, [&] { ++reports; },
            Qt::DirectConnection);
        controller->init();
        QCOMPARE(controller->data().records.size(), std::size_t(1));

        QVERIFY(settleWatch(*controller, machine, reports));
        const int settled = reports;
        // A report gives up on the device at its windows; the exchanges it left end on their own.
        QTRY_VERIFY_WITH_TIMEOUT(hidExchangesEnded(), 10000);

        // The next event's report is held up in a reply when the controller goes.
        const std::size_t asked = device.hid()->log().size();
        auto held = machine.peripherals().plugHid(unknownHid(0x2000 + static_cast<std::uint32_t>(round)));
        QTRY_VERIFY_WITH_TIMEOUT(device.hid()->log().size() > asked, 10000);
        controller.reset();
        // The running report ended before the destructor returned, and nothing asks the device afterwards.
        QCOMPARE(reports.load(), settled + 1);
        QTRY_VERIFY_WITH_TIMEOUT(hidExchangesEnded(), 10000);
        const std::size_t askedAtTheEnd = device.hid()->log().size();
        QTest::qWait(200);
        QCOMPARE(device.hid()->log().size(), askedAtTheEnd);
        QCOMPARE(reports.load(), settled + 1);
    }
    platform::host::setFileSystemRoot("");
}

QObject* makeControllerLateReplyTest()
{
    return new ControllerLateReplyTest;
}

#include "ControllerLateReplyTest.moc"
