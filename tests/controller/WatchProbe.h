#pragma once

#include "Machine.h"
#include "UpdateManagerController.h"

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// A HID device that no chip group knows: one event of the controller's watch that changes no report.
inline sim::HidDeviceConfig unknownHid(std::uint32_t location)
{
    sim::HidDeviceConfig config;
    config.vendorId = 0x0001;
    config.productId = static_cast<std::uint16_t>(location);
    config.serial = "U" + std::to_string(location);
    config.locationId = location;
    return config;
}

// Waits until the controller's watch thread has set its observers up, which it does first thing when it
// starts: events before that go unseen, every event after it gives exactly one report.
inline bool watchIsListening(const Talvo::UpdateManagerController& controller)
{
    QThread* thread = controller.data().watchThread;
    if (!thread)
        return false;
    QObject marker;
    marker.moveToThread(thread);
    // Runs on the watch thread once its set-up is done; hands the marker back to this thread.
    QThread* here = QThread::currentThread();
    return QMetaObject::invokeMethod(
        &marker, [&marker, here] { marker.moveToThread(here); }, Qt::BlockingQueuedConnection);
}

// Once the watch listens, plugs one unknown HID device and waits for its one report (counted in
// `reports`): the count is then settled. Null when the watch does not listen or the report does not
// come. The device stays plugged, so that no later event comes from it.
inline std::shared_ptr<sim::HidDevice> settleWatch(
    const Talvo::UpdateManagerController& controller, sim::Machine& machine, const std::atomic<int>& reports)
{
    static std::uint32_t nextLocation = 0x1000;
    if (!watchIsListening(controller))
        return nullptr;
    const int counted = reports + 1;
    auto probe = machine.peripherals().plugHid(unknownHid(nextLocation++));
    for (int waited = 0; reports < counted && waited < 10000; waited += 10)
        QTest::qWait(10);
    return reports == counted ? probe : nullptr;
}
