/*
 * Owns the simulated USB bus, which stays the process's USB backend until destruction restores the
 * previous one, and the lists of plugged HID and DFU devices, all kept in a shared State. HID
 * devices publish themselves in the registry. DFU devices are plugged on the bus and published as
 * USB entries, and each gets an unplug handler holding only a weak reference to the State, so a
 * device that removes itself after the Peripherals is gone does nothing. Location IDs are handed
 * out under the State's mutex, while bus and registry calls run outside it.
 */
#include "Peripherals.h"

#include "usb/UsbEntries.h"

#include <algorithm>
#include <mutex>

namespace sim {

namespace reg = platform::registry;

// Held through shared_ptr so that DFU unplug handlers can reach it weakly and outlive the owning
// Peripherals.
struct Peripherals::State {
    struct DfuSlot {
        std::shared_ptr<Stm32DfuDevice> device;
        uint32_t port = 0;
        reg::ObjectHandle entry = 0;
    };

    std::shared_ptr<platform::usb::SimulatedBus> bus = std::make_shared<platform::usb::SimulatedBus>();
    std::shared_ptr<platform::usb::Backend> previousBackend;
    std::mutex mutex;
    std::mutex unplugging; // one DFU device comes off at a time
    std::vector<std::pair<std::shared_ptr<HidDevice>, reg::ObjectHandle>> hid;
    std::vector<DfuSlot> dfu;
    // Each plug adds 0x10000 before use, so the first device gets 0x14110000 and the next
    // 0x14120000.
    uint32_t nextLocation = 0x14100000; // each device its own port, so paths differ

    // The device stays listed until it is off the bus and out of the registry, so the machine going away
    // waits for a device that is taking itself off (a bootloader's leave) as for any other.
    void unplugDfu(const Stm32DfuDevice* device)
    {
        // Declared before the locks so that it is destroyed after them: a device's last reference
        // goes only once no lock here is held.
        std::shared_ptr<Stm32DfuDevice> gone; // its last reference may go only once nothing here is held
        const std::lock_guard<std::mutex> one(unplugging);
        const auto find = [this, device] {
            return std::find_if(
                dfu.begin(), dfu.end(), [device](const DfuSlot& s) { return s.device.get() == device; });
        };
        DfuSlot slot;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = find();
            if (it == dfu.end())
                return;
            // The slot is copied and the lock dropped, so bus and registry calls, which may call
            // back, run without the list mutex.
            slot = *it;
        }
        bus->unplug(slot.port);
        reg::terminate(slot.entry);
        reg::release(slot.entry);
        std::lock_guard<std::mutex> lock(mutex);
        // The slot is looked up again because the vector may have changed while the lock was
        // dropped; the unplugging lock keeps other unplugs from removing it in between.
        const auto it = find();
        gone = std::move(it->device);
        dfu.erase(it);
    }
};

Peripherals::Peripherals()
    : m_state(std::make_shared<State>())
{
    // installBackend returns the backend it replaces, which the destructor puts back.
    m_state->previousBackend = platform::usb::installBackend(m_state->bus);
}

Peripherals::~Peripherals()
{
    // The device lists are copied under the lock, and each device is unplugged outside it through
    // the usual path.
    std::vector<std::shared_ptr<HidDevice>> hid;
    std::vector<std::shared_ptr<Stm32DfuDevice>> dfu;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (const auto& h : m_state->hid)
            hid.push_back(h.first);
        for (const auto& d : m_state->dfu)
            dfu.push_back(d.device);
    }
    for (const auto& h : hid)
        unplug(h);
    for (const auto& d : dfu)
        unplug(d);
    platform::usb::installBackend(m_state->previousBackend);
}

std::shared_ptr<HidDevice> Peripherals::plugHid(HidDeviceConfig config, int interfaces)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        config.locationId = m_state->nextLocation += 0x10000;
    }
    auto device = std::make_shared<HidDevice>(std::move(config));
    // The device publishes itself; the returned registry handle is kept so unplug can release it.
    const reg::ObjectHandle usb = device->publish(0, interfaces);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->hid.emplace_back(device, usb);
    return device;
}

void Peripherals::unplug(const std::shared_ptr<HidDevice>& device)
{
    reg::ObjectHandle usb = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto& hid = m_state->hid;
        const auto it = std::find_if(hid.begin(), hid.end(), [&](const auto& h) { return h.first == device; });
        if (it == hid.end())
            return;
        usb = it->second;
        hid.erase(it);
    }
    // The device withdraws its own entries before this object's reference to the USB entry is
    // released; an unknown device is ignored.
    device->unpublish();
    reg::release(usb);
}

std::shared_ptr<Stm32DfuDevice> Peripherals::plugDfu(Stm32DfuConfig config, Stm32DfuFaults faults)
{
    auto device = std::make_shared<Stm32DfuDevice>(config, faults);
    plugDfu(device);
    return device;
}

void Peripherals::replug(const std::shared_ptr<Stm32DfuDevice>& device)
{
    unplug(device);
    // The device is taken off, power-cycled and plugged back under a new location ID.
    device->powerCycle();
    plugDfu(device);
}

void Peripherals::plugDfu(const std::shared_ptr<Stm32DfuDevice>& device)
{
    const Stm32DfuConfig& config = device->config();
    std::weak_ptr<State> weak = m_state;
    const Stm32DfuDevice* raw = device.get();
    // The handler holds a weak reference and a raw pointer only, so neither the device nor the
    // handler keeps the State alive.
    device->setUnplugHandler([weak, raw] {
        if (auto state = weak.lock())
            state->unplugDfu(raw);
    });
    State::DfuSlot slot;
    slot.device = device;
    // The device goes on the bus first and is then published to the registry, in the reverse of
    // the order unplugDfu takes it off.
    slot.port = m_state->bus->plug(device);
    uint32_t location;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        location = m_state->nextLocation += 0x10000;
    }
    slot.entry = publishUsbDevice(0, "DFU in FS Mode", config.vendorId, config.productId, config.serial, location);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->dfu.push_back(std::move(slot));
}

void Peripherals::unplug(const std::shared_ptr<Stm32DfuDevice>& device)
{
    // A bootloader on its way out leaves first, so nothing of it outlives the machine.
    device->settle();
    // settle comes first so that a device already leaving finishes before it is looked up; if it
    // has already removed itself, unplugDfu finds nothing and returns.
    m_state->unplugDfu(device.get());
}

std::shared_ptr<platform::usb::SimulatedBus> Peripherals::usbBus() const
{
    return m_state->bus;
}

} // namespace sim
