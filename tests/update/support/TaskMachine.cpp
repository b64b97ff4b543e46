/*
 * Builds a simulated machine with kernel drives attached to it and plugs ASMedia or JMicron drives
 * into it on request. Each plugged drive is owned by the machine until it is destroyed, and a leak
 * check then runs after all other members are gone.
 */
#include "TaskMachine.h"

#include "MixedMachine.h"

#include <kernel/MemoryDescriptor.h>

// Runs after every other member is destroyed, so any memory descriptor still prepared or mapped
// here was left behind by a drive, the kernel drives or the machine.
TaskMachine::Checks::~Checks()
{
    baseline.expectUnchanged();
    EXPECT_EQ(kernel::MemoryDescriptor::counters().prepared, 0);
    EXPECT_EQ(kernel::MemoryDescriptor::counters().mappings, 0);
}

TaskMachine::TaskMachine()
    : m_kernelDrives(m_machine)
{
}

// Clearing ASMedia drives before JMicron ones reverses the default member order, and both go
// before the kernel drives and machine they were built on.
TaskMachine::~TaskMachine()
{
    m_asmedia.clear();
    m_jmicron.clear();
}

namespace {

sim::DriveSpec specOf(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial)
{
    return sim::MixedMachine::driveSpec(vendorId, productId, serial);
}

} // namespace

void TaskMachine::plugJMicron(
    const std::shared_ptr<sim::JMicronBridge>& bridge, std::uint16_t vendorId, std::uint16_t productId)
{
    m_jmicron.push_back(
        std::make_unique<sim::JMicronDrive>(m_machine, m_kernelDrives, bridge, specOf(vendorId, productId, "JMSER01")));
}

sim::ASMediaBridge& TaskMachine::plugASMedia(
    std::uint16_t vendorId, std::uint16_t productId, const std::string& serial, int subGroup)
{
    // Every ASMedia bridge plugged here reports this same running version.
    const sim::ASMediaBridge::Version running { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 };
    auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(subGroup),
        sim::ASMediaBridge::makeConfig(serial, "Mirrane", "Drive", vendorId, productId), running);
    m_asmedia.push_back(
        std::make_unique<sim::ASMediaDrive>(m_machine, m_kernelDrives, bridge, specOf(vendorId, productId, serial)));
    return *bridge;
}
