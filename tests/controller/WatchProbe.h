#pragma once

#include "Machine.h"

#include <QTest>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Events that come before the watch thread has subscribed go unseen: plugs unknown HID devices one by one
// until one gives a report (counted in `reports`), then waits until the reports stop. The devices stay
// plugged, so that no later event comes from them.
inline std::vector<std::shared_ptr<sim::HidDevice>> settleWatch(sim::Machine& machine, const std::atomic<int>& reports)
{
    static std::uint32_t nextLocation = 0x1000;
    std::vector<std::shared_ptr<sim::HidDevice>> probes;
    const int before = reports;
    for (int n = 0; reports == before && n < 100; ++n) {
        probes.push_back(machine.peripherals().plugHid(unknownHid(nextLocation++)));
        QTest::qWait(100);
    }
    for (int seen = -1; seen != reports;) {
        seen = reports;
        QTest::qWait(300);
    }
    return probes;
}
