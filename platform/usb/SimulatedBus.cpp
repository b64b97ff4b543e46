/*
 * Simulates a USB bus for tests. Each port pairs a SimulatedFunction with an attached flag, the
 * set of claimed interfaces and a count of control transfers under way. A context lists the ports
 * present at that moment as device objects. A device opens handles, and each handle holds the port
 * through a shared pointer, so it outlives an unplug and then fails with ErrorNoDevice. Counters
 * shared by the bus, devices and handles track open handles, claimed interfaces and contexts for
 * leak checks. Unplugging waits until other threads' transfers end and only then clears the
 * attached flag.
 */
#include "SimulatedBus.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <utility>

namespace platform::usb {

struct SimulatedBus::Port {
    uint32_t number = 0;
    std::shared_ptr<SimulatedFunction> function;
    std::atomic<bool> attached { true };
    std::mutex claimMutex;
    // Interfaces claimed by any handle on this port; each handle also keeps its own claims in
    // m_mine, so a claim held by one handle makes another handle's claim fail.
    std::set<int> claimed;
    // Control transfers under way: a device that answered a transfer leaves only once the host has the answer.
    std::mutex transferMutex;
    std::condition_variable transfersEnded;
    int transfers = 0;
};

namespace {

// The port whose control transfer this thread is in: a device unplugged from inside its own transfer (a cable
// pulled while the device works on it) loses that transfer instead of waiting for it.
thread_local const SimulatedBus::Port* t_transferOn = nullptr;

using Port = SimulatedBus::Port;
using Counters = SimulatedBus::Counters;

class SimulatedHandle : public DeviceHandle {
public:
    SimulatedHandle(std::shared_ptr<Port> port, std::shared_ptr<Counters> counters)
        : m_port(std::move(port))
        , m_counters(std::move(counters))
    {
        // Incremented here and decremented in the destructor, so openHandles equals the number of
        // handles alive.
        ++m_counters->openHandles;
    }

    // Gives up every claim this handle still holds, under the port's claim lock, so closing a
    // handle without releaseInterface still leaves the claimed set and its counter balanced.
    ~SimulatedHandle() override
    {
        std::lock_guard<std::mutex> lock(m_port->claimMutex);
        for (int number : m_mine) {
            m_port->claimed.erase(number);
            --m_counters->claimedInterfaces;
        }
        --m_counters->openHandles;
    }

    int stringDescriptorAscii(uint8_t index, unsigned char* data, int length) override
    {
        if (!m_port->attached)
            return ErrorNoDevice;
        std::string text;
        // Index 0 is answered with ErrorPipe, the same as an index the device has no string for.
        if (index == 0 || !m_port->function->stringDescriptor(index, text))
            return ErrorPipe;
        // A string descriptor carries at most 126 UTF-16 units; non-ASCII characters read as '?'.
        const int n = std::min<int>({ static_cast<int>(text.size()), length, 126 });
        for (int i = 0; i < n; ++i)
            data[i] = static_cast<unsigned char>(text[i]) < 0x80 ? static_cast<unsigned char>(text[i]) : '?';
        return n;
    }

    // Checks run in this order: the port is attached, the number is an interface of the first
    // configuration, this handle already holds it (Success, so claiming twice is harmless),
    // another handle holds it (ErrorBusy), and finally the device may refuse. The claim is
    // recorded only after the device accepts it.
    int claimInterface(int interfaceNumber) override
    {
        if (!m_port->attached)
            return ErrorNoDevice;
        if (!hasInterface(interfaceNumber))
            return ErrorNotFound;
        std::lock_guard<std::mutex> lock(m_port->claimMutex);
        if (m_mine.count(interfaceNumber))
            return Success;
        if (m_port->claimed.count(interfaceNumber))
            return ErrorBusy;
        const int rc = m_port->function->acceptClaim(interfaceNumber);
        if (rc < 0)
            return rc;
        m_port->claimed.insert(interfaceNumber);
        m_mine.insert(interfaceNumber);
        ++m_counters->claimedInterfaces;
        return Success;
    }

    // Works after an unplug too: the claim and its counter are still dropped so leak checks
    // balance, but the call reports ErrorNoDevice.
    int releaseInterface(int interfaceNumber) override
    {
        std::lock_guard<std::mutex> lock(m_port->claimMutex);
        if (!m_mine.erase(interfaceNumber))
            return ErrorNotFound;
        m_port->claimed.erase(interfaceNumber);
        --m_counters->claimedInterfaces;
        return m_port->attached ? Success : ErrorNoDevice;
    }

    int setInterfaceAltSetting(int interfaceNumber, int altSetting) override
    {
        if (!m_port->attached)
            return ErrorNoDevice;
        {
            std::lock_guard<std::mutex> lock(m_port->claimMutex);
            if (!m_mine.count(interfaceNumber))
                return ErrorNotFound;
        }
        // Interfaces are looked up by their position in the configuration, so interface number N
        // must be element N. The first configuration with enough interfaces decides: an unknown
        // alternate setting there gives ErrorNotFound, and otherwise the device's own result is
        // returned.
        for (const ConfigDescriptor& config : m_port->function->configurations()) {
            if (interfaceNumber < static_cast<int>(config.interfaces.size())) {
                const auto& alts = config.interfaces[interfaceNumber].altSettings;
                const bool known = std::any_of(alts.begin(), alts.end(),
                    [altSetting](const AltSetting& a) { return a.bAlternateSetting == altSetting; });
                if (!known)
                    return ErrorNotFound;
                return m_port->function->selectAltSetting(interfaceNumber, altSetting);
            }
        }
        return ErrorNotFound;
    }

    // The timeout is ignored. A transfer with length 0 may pass a null buffer.
    int controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
        uint16_t length, unsigned int /*timeoutMs*/) override
    {
        if (!m_port->attached)
            return ErrorNoDevice;
        if (length > 0 && !data)
            return ErrorInvalidParam;
        const Setup setup { requestType, request, value, index, length };
        {
            std::lock_guard<std::mutex> lock(m_port->transferMutex);
            // The transfer is counted before the device runs it, so an unplug on another thread
            // waits for it to finish.
            ++m_port->transfers;
        }
        // The previous value is saved and restored instead of being cleared, so a transfer the
        // device starts on another port from inside this one leaves the outer marker intact.
        const Port* outer = std::exchange(t_transferOn, m_port.get());
        const int rc = m_port->function->controlTransfer(setup, data);
        // A device that went away during the transfer never completes it.
        const bool lost = !m_port->attached;
        t_transferOn = outer;
        {
            std::lock_guard<std::mutex> lock(m_port->transferMutex);
            --m_port->transfers;
        }
        m_port->transfersEnded.notify_all();
        return lost ? ErrorNoDevice : rc;
    }

private:
    // Only the first configuration is consulted; a device with no configurations has no interfaces
    // at all.
    bool hasInterface(int interfaceNumber) const
    {
        const auto configs = m_port->function->configurations();
        return !configs.empty() && interfaceNumber >= 0
            && interfaceNumber < static_cast<int>(configs.front().interfaces.size());
    }

    std::shared_ptr<Port> m_port;
    std::shared_ptr<Counters> m_counters;
    std::set<int> m_mine;
};

class SimulatedDevice : public Device {
public:
    SimulatedDevice(std::shared_ptr<Port> port, std::shared_ptr<Counters> counters)
        : m_port(std::move(port))
        , m_counters(std::move(counters))
    {
    }

    int getDeviceDescriptor(DeviceDescriptor& out) const override
    {
        out = m_port->function->deviceDescriptor();
        // The count is taken from the configuration list itself, so it always agrees with
        // getConfigDescriptor; more than 255 configurations would wrap in the cast.
        out.bNumConfigurations = static_cast<uint8_t>(m_port->function->configurations().size());
        return Success;
    }

    int getConfigDescriptor(uint8_t index, std::unique_ptr<ConfigDescriptor>& out) const override
    {
        // configurations() returns a fresh vector, so moving one element out of it leaves the
        // device's own data untouched.
        auto configs = m_port->function->configurations();
        if (index >= configs.size())
            return ErrorNotFound;
        out = std::make_unique<ConfigDescriptor>(std::move(configs[index]));
        return Success;
    }

    // The device may refuse to be opened with its own code, and in that case no handle is created
    // and nothing is counted.
    int open(std::unique_ptr<DeviceHandle>& out) override
    {
        if (!m_port->attached)
            return ErrorNoDevice;
        const int rc = m_port->function->acceptOpen();
        if (rc < 0)
            return rc;
        out = std::make_unique<SimulatedHandle>(m_port, m_counters);
        return Success;
    }

private:
    std::shared_ptr<Port> m_port;
    std::shared_ptr<Counters> m_counters;
};

} // namespace

class SimulatedContext : public Context {
public:
    SimulatedContext(std::shared_ptr<SimulatedBus> bus)
        : m_bus(std::move(bus))
    {
        // Never decremented, so contextsCreated counts every context ever made, not only the live
        // ones.
        ++m_bus->m_counters->contexts;
    }

    // Takes a snapshot of the ports attached at this moment and appends it to `out`; the result is
    // the number added, not the size of `out`.
    long getDeviceList(std::vector<std::shared_ptr<Device>>& out) override
    {
        auto devices = m_bus->attachedDevices();
        out.insert(out.end(), devices.begin(), devices.end());
        return static_cast<long>(devices.size());
    }

private:
    std::shared_ptr<SimulatedBus> m_bus;
};

SimulatedBus::SimulatedBus()
    : m_counters(std::make_shared<Counters>())
{
}

SimulatedBus::~SimulatedBus() = default;

std::shared_ptr<Context> SimulatedBus::createContext()
{
    // Requires the bus to be owned by a shared pointer; each context keeps the bus alive.
    return std::make_shared<SimulatedContext>(shared_from_this());
}

uint32_t SimulatedBus::plug(std::shared_ptr<SimulatedFunction> function)
{
    auto port = std::make_shared<Port>();
    port->function = std::move(function);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Port numbers start at 1 and only increase, so a number is never reused within a bus and is
    // never 0.
    port->number = m_nextPort++;
    m_ports.push_back(port);
    return port->number;
}

// The first lookup's lock is released before waiting, so plugging, listing and other unplugs are
// not blocked while transfers finish.
bool SimulatedBus::unplug(uint32_t number)
{
    const auto numbered = [number](const std::shared_ptr<Port>& p) { return p->number == number; };
    std::shared_ptr<Port> port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_ports.begin(), m_ports.end(), numbered);
        if (it == m_ports.end())
            return false;
        port = *it;
    }
    {
        // Transfers other threads are in reach the host first; the one this thread is in, if any, is lost.
        std::unique_lock<std::mutex> lock(port->transferMutex);
        const int own = t_transferOn == port.get() ? 1 : 0;
        // Example: two transfers are under way on this port and one of them belongs to this
        // thread, so transfers is 2 and own is 1. The wait ends when the other thread's transfer
        // finishes and transfers drops to 1.
        port->transfersEnded.wait(lock, [&port, own] { return port->transfers <= own; });
        port->attached = false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up again because a concurrent unplug of the same port may have erased it meanwhile;
    // the losing call then returns false.
    auto it = std::find_if(m_ports.begin(), m_ports.end(), numbered);
    if (it == m_ports.end())
        return false;
    m_ports.erase(it);
    return true;
}

size_t SimulatedBus::attachedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ports.size();
}

// These getters read the shared atomics directly and do not take the bus lock.
size_t SimulatedBus::openHandles() const
{
    return m_counters->openHandles;
}

size_t SimulatedBus::claimedInterfaces() const
{
    return m_counters->claimedInterfaces;
}

size_t SimulatedBus::contextsCreated() const
{
    return m_counters->contexts;
}

// Each call builds new device objects, so two listings give distinct objects that share the same
// ports.
std::vector<std::shared_ptr<Device>> SimulatedBus::attachedDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<Device>> devices;
    for (const auto& port : m_ports)
        devices.push_back(std::make_shared<SimulatedDevice>(port, m_counters));
    return devices;
}

} // namespace platform::usb
