#pragma once

#include <kernel/Fault.h>
#include <kernel/Object.h>
#include <registry/Registry.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kernel {
class ScsiNub;
}

namespace sim {

// The maker's older SCSI driver as far as the application reaches it: a user client with an acquire
// call (a masked record naming the command about to be sent), a command call that runs one SCSI
// command block on the disk, and a release call. One client holds the driver between acquire and
// release; another client's acquire meanwhile is answered with exclusive access.
class ScsiType00Driver {
public:
    static constexpr const char* kClassName = "com_Talvo_ScsiType00";
    // The mask byte of the acquire record.
    static constexpr std::uint8_t kMask = 0x5C;
    // The fixed value the command record carries at offset 18.
    static constexpr std::uint16_t kCommandMarker = 10;

    // What the driver decoded from one call, in the order the calls came.
    struct Call {
        enum Kind { Acquire, Command, Release };
        Kind kind = Acquire;
        std::int32_t result = 0;
        // Acquire: the payload as decoded and the random byte it was masked with.
        std::vector<std::uint8_t> payload;
        std::uint8_t randomByte = 0;
        // Command: the block, its stated length, the direction (1 in, 2 out, 3 none), the marker,
        // the data address and the data length.
        std::vector<std::uint8_t> cdb;
        std::uint8_t cdbLength = 0;
        std::uint8_t direction = 0;
        std::uint16_t marker = 0;
        std::uint64_t address = 0;
        std::uint32_t length = 0;
    };

    // Serves `driverEntry` (the nub's first child, of class kClassName) and sends the commands to the
    // disk behind `disk`. Removes its user-client factory on destruction.
    ScsiType00Driver(platform::registry::ObjectHandle driverEntry, kernel::ScsiNub* disk);
    ~ScsiType00Driver();
    ScsiType00Driver(const ScsiType00Driver&) = delete;
    ScsiType00Driver& operator=(const ScsiType00Driver&) = delete;

    std::vector<Call> calls() const;
    void clearCalls();
    // Clients connected now, and whether one holds the driver.
    int openClients() const;
    bool held() const;

    // Faults: the n-th acquire, command or release call fails.
    kernel::Fault acquireFault;
    kernel::Fault commandFault;
    kernel::Fault releaseFault;

private:
    class Client;
    struct State;
    std::shared_ptr<State> m_state;
    platform::registry::ObjectHandle m_entry;
};

} // namespace sim
