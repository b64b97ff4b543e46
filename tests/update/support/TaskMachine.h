#pragma once

#include "FileSystemRoot.h"
#include "LeakBaseline.h"
#include "MemoryUpdate.h"

#include "asmedia/ASMediaDrive.h"
#include "jmicron/JMicronDrive.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A simulated machine whose disks run the kernel extension, into which a test plugs the devices its
// tasks look for. When it goes, everything the platform and the kernel side handed out must be back.
class TaskMachine {
public:
    TaskMachine();
    ~TaskMachine();
    TaskMachine(const TaskMachine&) = delete;
    TaskMachine& operator=(const TaskMachine&) = delete;

    // A drive behind a fresh ASMedia bridge of the sub-group's chip with the given identity and serial.
    sim::ASMediaBridge& plugASMedia(
        std::uint16_t vendorId, std::uint16_t productId, const std::string& serial, int subGroup = 5);

    // A drive behind the given JMicron bridge (and the SSD behind it, when it has one).
    void plugJMicron(
        const std::shared_ptr<sim::JMicronBridge>& bridge, std::uint16_t vendorId, std::uint16_t productId);

    sim::Machine& machine() { return m_machine; }
    sim::KernelDrives& kernelDrives() { return m_kernelDrives; }

private:
    struct Checks {
        LeakBaseline baseline;
        ~Checks();
    };

    Checks m_checks; // first member, so that it checks once everything else is gone
    RigFileSystemRoot m_root { "machine" };
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    std::vector<std::unique_ptr<sim::ASMediaDrive>> m_asmedia;
    std::vector<std::unique_ptr<sim::JMicronDrive>> m_jmicron;
};
