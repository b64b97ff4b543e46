#pragma once

#include "usb/SimulatedBus.h"

#include <gtest/gtest.h>

// Puts a fresh simulated bus in place of the process's USB backend for one test.
class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = platform::usb::installBackend(bus); }
    void TearDown() override { platform::usb::installBackend(m_previous); }

    std::shared_ptr<platform::usb::SimulatedBus> bus = std::make_shared<platform::usb::SimulatedBus>();

private:
    std::shared_ptr<platform::usb::Backend> m_previous;
};
