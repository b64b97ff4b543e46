/*
 * Puts an STM32 and its hub's control device on the simulated USB bus as HID devices and keeps the
 * STM32's device in step with the chip. The DFU switch's application callback plugs that device
 * when the application comes back and unplugs it when it leaves. Feature reports on it become
 * writes and 64-byte reads at the application address; output reports on the hub's device drive
 * the switch's restarts. Device handlers reach this object only through the lifeline, which the
 * destructor cuts before anything else, and the held devices are guarded by the mutex.
 */
#include "stm32/Stm32HidHub.h"

#include "VendorIds.h"

namespace sim {

Stm32HidHub::Stm32HidHub(Peripherals& peripherals, std::shared_ptr<Stm32Micro> micro, HidDeviceConfig stm32,
    Stm32DfuSwitch::Settings dfu, bool withHub)
    : m_peripherals(peripherals)
    , m_micro(micro)
    , m_config(std::move(stm32))
    , m_switch(peripherals, std::move(micro), std::move(dfu))
    , m_withHub(withHub)
    , m_lifeline(std::make_shared<Lifeline<Stm32HidHub>>(*this))
{
    // The switch calls this with false when the STM32 restarts into its bootloader and with true
    // once the application runs again.
    m_switch.onApplication([this](bool running) {
        if (running)
            plugStm32();
        else
            unplugStm32();
    });
    plugStm32();
    plugHub();
}

Stm32HidHub::~Stm32HidHub()
{
    // Order matters: the lifeline is cut so device handlers stop reaching this object, the switch
    // settles so no appearance or leave is still in flight, and the callback is cleared so nothing
    // plugs the STM32's device again after it is unplugged below.
    m_lifeline->cut();
    m_switch.settle();
    m_switch.onApplication(nullptr);
    unplugStm32();
    unplugHub();
}

HidDeviceConfig Stm32HidHub::hubConfig(const std::string& serial)
{
    HidDeviceConfig config;
    config.vendorId = Talvo::MirraneVendorId;
    config.productId = kHubProductId;
    config.serial = serial;
    config.product = "Hub Control";
    return config;
}

std::shared_ptr<HidDevice> Stm32HidHub::stm32() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stm32;
}

std::shared_ptr<HidDevice> Stm32HidHub::hub() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hub;
}

void Stm32HidHub::unplugHub()
{
    unplugHeld(m_hub);
}

void Stm32HidHub::replug()
{
    if (!hub())
        plugHub();
    if (!stm32() && m_micro->running() == Stm32Micro::Running::Application)
        plugStm32();
}

void Stm32HidHub::plugHub()
{
    if (!m_withHub)
        return;
    auto hub = m_peripherals.plugHid(hubConfig());
    // When the bus takes the hub's device away, it is forgotten here, so replug() will plug a new
    // one.
    hub->setUnplugHandler([lifeline = m_lifeline] { lifeline->reach([](Stm32HidHub& self) { self.unplugHub(); }); });
    hub->setOutputResponder([lifeline = m_lifeline](const std::vector<std::uint8_t>& report) {
        // Reports shorter than six bytes or without the "STM " prefix are ignored; byte 5 is not
        // checked, and a byte 4 other than 01 or 02 does nothing.
        if (report.size() < 6 || report[0] != 'S' || report[1] != 'T' || report[2] != 'M' || report[3] != ' ')
            return;
        lifeline->reach([&](Stm32HidHub& self) {
            if (report[4] == 0x01)
                self.m_switch.restart(Stm32Micro::Running::Bootloader);
            else if (report[4] == 0x02)
                self.m_switch.restart(Stm32Micro::Running::Application);
        });
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hub = std::move(hub);
}

void Stm32HidHub::plugStm32()
{
    HidDeviceConfig config = m_config;
    config.maxFeatureReportSize = 64;
    auto device = m_peripherals.plugHid(config);
    // The handlers hold only a weak pointer; once the chip object is gone, sets are dropped and
    // gets return an empty report.
    const std::weak_ptr<Stm32Micro> weak = m_micro;
    device->setFeatureSetResponder([weak](uint32_t, const std::vector<std::uint8_t>& bytes) {
        if (const auto micro = weak.lock())
            micro->write(Stm32Micro::kApplicationAddress, bytes);
    });
    device->setUnplugHandler(
        [lifeline = m_lifeline] { lifeline->reach([](Stm32HidHub& self) { self.unplugStm32(); }); });
    device->setFeatureResponder([weak](uint32_t) {
        Stm32Micro::Bytes chunk;
        const auto micro = weak.lock();
        // A get while nobody answers at 0x30 (restarting, in the bootloader, or unknown firmware
        // in flash) returns an empty report.
        if (!micro || !micro->read(Stm32Micro::kApplicationAddress, 64, chunk))
            chunk.clear();
        return chunk;
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stm32 = std::move(device);
}

void Stm32HidHub::unplugStm32()
{
    unplugHeld(m_stm32);
}

// The device is swapped out under the lock and unplugged outside it, so a second call for the same
// member finds null and unplugs nothing twice.
void Stm32HidHub::unplugHeld(std::shared_ptr<HidDevice>& held)
{
    std::shared_ptr<HidDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device.swap(held);
    }
    if (device)
        m_peripherals.unplug(device);
}

} // namespace sim
