/*
 * Simulates a user-client driver on a registry entry. The constructor installs a factory that
 * makes Client objects sharing one State, held through a weak pointer so the factory answers not
 * attached once the driver is gone. Each client dispatches selectors 0, 1 and 2 to acquire,
 * release and command. Every call, failed or not, is decoded into a Call appended to State under
 * its mutex. Acquire makes the caller the single holder and grants one opcode. Command checks both
 * before running its block as a ScsiTask on the disk nub.
 */
#include "ScsiType00Driver.h"

#include <kernel/MemoryDescriptor.h>
#include <kernel/Return.h>
#include <kernel/ScsiNub.h>
#include <kernel/ScsiTask.h>
#include <registry/Connection.h>

#include <cstring>

namespace sim {

namespace reg = platform::registry;

namespace {

// Three header bytes (masked length, mask, masked random byte) and a 32-byte payload area.
constexpr std::size_t kAcquireSize = 35;
constexpr std::size_t kPayloadArea = 32;
// Command record: the command block in bytes 0 to 15, then its length (16), direction (17), marker
// (18-19), data address (20-27) and data length (28-31). The reply carries status at byte 0 and
// the transferred count at bytes 4 to 7.
constexpr std::size_t kCommandSize = 32;
constexpr std::size_t kCommandReplySize = 36;

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

} // namespace

struct ScsiType00Driver::State {
    // Back pointer to the driver, used to reach its fault counters.
    ScsiType00Driver* owner;
    kernel::Ref<kernel::ScsiNub> disk;
    mutable std::mutex mutex;
    std::vector<Call> calls;
    // The holding client, identified by address; null while no client holds the driver.
    const void* holder = nullptr;
    // The opcode the holder named at acquire; a command's first block byte must match it.
    std::uint8_t grantedOperation = 0;
    int clients = 0;

    void record(Call call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
};

class ScsiType00Driver::Client : public reg::UserClient {
public:
    explicit Client(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->clients;
    }

    ~Client() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        --m_state->clients;
    }

    void clientClose() override
    {
        // A client that goes away lets the driver go.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Only the holder frees the driver here; other clients' closes leave it held.
        if (m_state->holder == this)
            m_state->holder = nullptr;
    }

    platform::Status callMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
        std::size_t* outputSize) override
    {
        const auto* in = static_cast<const std::uint8_t*>(input);
        switch (selector) {
        case 0:
            return acquire(in, inputSize);
        case 1:
            return release();
        case 2:
            return command(in, inputSize, static_cast<std::uint8_t*>(output), outputSize);
        default:
            return kernel::kReturnUnsupported;
        }
    }

private:
    std::int32_t acquire(const std::uint8_t* in, std::size_t size)
    {
        Call call;
        call.kind = Call::Acquire;
        // Recorded even on failure, with whatever had been decoded by then.
        call.result = decodeAcquire(in, size, call);
        m_state->record(call);
        return call.result;
    }

    std::int32_t decodeAcquire(const std::uint8_t* in, std::size_t size, Call& call)
    {
        // Example: length 2, random 0x11, payload {0x00, 0x28} is sent as 5E 5C 4D 4D 65, then 30
        // bytes of 0x5C, since each payload byte is XORed with both the random byte and the mask.
        if (in == nullptr || size != kAcquireSize || in[1] != kMask)
            return kernel::kReturnBadArgument;
        const std::uint8_t length = in[0] ^ kMask;
        call.randomByte = in[2] ^ kMask;
        if (length == 0 || length > kPayloadArea)
            return kernel::kReturnBadArgument;
        // Unused bytes past the length must be plain mask bytes, or the record is rejected.
        for (std::size_t i = 0; i < kPayloadArea; ++i) {
            const std::uint8_t area = in[3 + i] ^ kMask;
            if (i < length)
                call.payload.push_back(area ^ call.randomByte);
            else if (area != 0)
                return kernel::kReturnBadArgument;
        }
        // The fault fires only for a well-formed record and leaves the holder unchanged.
        if (m_state->owner->acquireFault.fire())
            return kernel::kReturnError;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->holder != nullptr && m_state->holder != this)
            return kernel::kReturnExclusiveAccess;
        // The holder may acquire again, which replaces the granted opcode.
        m_state->holder = this;
        // The payload names the operation the holder is about to send: 0x00, then its code.
        m_state->grantedOperation = call.payload.size() >= 2 ? call.payload[1] : 0;
        return kernel::kReturnSuccess;
    }

    std::int32_t release()
    {
        Call call;
        call.kind = Call::Release;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // The holder is cleared before the release fault is checked, so a faulted release
            // still frees the driver.
            if (m_state->holder != this)
                call.result = kernel::kReturnNotPermitted;
            else
                m_state->holder = nullptr;
        }
        if (call.result == 0 && m_state->owner->releaseFault.fire())
            call.result = kernel::kReturnError;
        m_state->record(call);
        return call.result;
    }

    std::int32_t command(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t* outSize)
    {
        Call call;
        call.kind = Call::Command;
        call.result = runCommand(in, size, out, outSize, call);
        m_state->record(call);
        return call.result;
    }

    std::int32_t runCommand(
        const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t* outSize, Call& call)
    {
        if (in == nullptr || size != kCommandSize || out == nullptr || outSize == nullptr
            || *outSize < kCommandReplySize)
            return kernel::kReturnBadArgument;
        call.cdbLength = in[16];
        call.direction = in[17];
        call.marker = le16(in + 18);
        call.address = le64(in + 20);
        call.length = le32(in + 28);
        if (call.cdbLength == 0 || call.cdbLength > 16)
            return kernel::kReturnBadArgument;
        // The block is copied before the marker and direction checks, so the recorded call shows
        // it even when those reject the record.
        call.cdb.assign(in, in + call.cdbLength);
        if (call.marker != kCommandMarker || call.direction < 1 || call.direction > 3)
            return kernel::kReturnBadArgument;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // Example: after acquiring with payload {0x00, 0x28}, only a block starting with 0x28
            // passes; any other opcode, or any client other than the holder, is not permitted.
            if (m_state->holder != this || m_state->grantedOperation != call.cdb[0])
                return kernel::kReturnNotPermitted;
        }
        if (m_state->owner->commandFault.fire())
            return kernel::kReturnError;
        return execute(call, out, outSize);
    }

    std::int32_t execute(const Call& call, std::uint8_t* out, std::size_t* outSize)
    {
        kernel::Ref<kernel::ScsiTask> task
            = kernel::Ref<kernel::ScsiTask>::adopt(kernel::ScsiTask::withFaults(nullptr));
        kernel::Ref<kernel::MemoryDescriptor> buffer;
        const bool in = call.direction == 1;
        const kernel::ScsiDirection direction = call.direction == 3 ? kernel::ScsiDirection::None
            : in                                                    ? kernel::ScsiDirection::FromTargetToInitiator
                                                                    : kernel::ScsiDirection::FromInitiatorToTarget;
        // Direction 3, or a zero length, runs the task with no buffer and a requested count of
        // zero.
        if (call.direction != 3 && call.length > 0) {
            if (call.address == 0)
                return kernel::kReturnBadArgument;
            // The address is taken as a pointer in the caller's memory, wrapped for the transfer
            // direction.
            buffer = kernel::Ref<kernel::MemoryDescriptor>::adopt(kernel::MemoryDescriptor::withAddress(
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(call.address)), call.length,
                in ? kernel::MemoryDirection::In : kernel::MemoryDirection::Out));
            if (!buffer || buffer->prepare() != kernel::kReturnSuccess)
                return kernel::kReturnNoMemory;
        }
        task->resetForNewTask();
        task->setCommandBlock(call.cdb.data(), call.cdb.size());
        task->setDataBuffer(buffer.get());
        task->setDirection(direction);
        task->setRequestedTransferCount(buffer ? call.length : 0);
        m_state->disk->executeTask(*task);
        // Pairs with the successful prepare above.
        if (buffer)
            buffer->complete();

        // The reply is filled even when the task fails, so the caller sees its status and count
        // with the error.
        std::memset(out, 0, kCommandReplySize);
        out[0] = task->taskStatus();
        const std::uint64_t realized = task->realizedTransferCount();
        // Only the low 32 bits of the transferred count go out, least significant byte first.
        for (int i = 0; i < 4; ++i)
            out[4 + i] = static_cast<std::uint8_t>(realized >> (8 * i));
        *outSize = kCommandReplySize;
        if (task->serviceResponse() != kernel::kScsiResponseTaskComplete
            || task->taskStatus() != kernel::kScsiStatusGood)
            return kernel::kReturnError;
        return kernel::kReturnSuccess;
    }

    std::shared_ptr<State> m_state;
};

ScsiType00Driver::ScsiType00Driver(reg::ObjectHandle driverEntry, kernel::ScsiNub* disk)
    : m_state(std::make_shared<State>())
    , m_entry(driverEntry)
{
    m_state->owner = this;
    m_state->disk = kernel::Ref<kernel::ScsiNub>::share(disk);
    // Balanced by the release in the destructor.
    reg::retain(m_entry);
    std::weak_ptr<State> weak = m_state;
    reg::setUserClientFactory(m_entry, [weak](std::uint32_t type, std::shared_ptr<reg::UserClient>& client) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return platform::status::notAttached;
        // Only client type 0 is served.
        if (type != 0)
            return platform::status::unsupported;
        client = std::make_shared<Client>(state);
        return platform::status::success;
    });
}

ScsiType00Driver::~ScsiType00Driver()
{
    // Clients already open keep their shared State and stay usable for calls.
    reg::setUserClientFactory(m_entry, nullptr);
    reg::release(m_entry);
}

std::vector<ScsiType00Driver::Call> ScsiType00Driver::calls() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Returns a copy, so callers may read it while new calls arrive.
    return m_state->calls;
}

void ScsiType00Driver::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->calls.clear();
}

int ScsiType00Driver::openClients() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->clients;
}

bool ScsiType00Driver::held() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->holder != nullptr;
}

} // namespace sim
