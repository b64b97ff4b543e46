/*
 * Presents an NxpController as a HID device whose feature reports answer with the controller's
 * version and serial. The HID device is plugged at construction and again by the controller's
 * restart listener whenever the firmware runs. pressUpdateButton removes it and asks the
 * controller to restart into its bootloader. The responder reaches this object only through the
 * lifeline, so replies stop safely once it is destroyed.
 */
#include "NxpHidDevice.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint16_t kMakerVendorId = 0x2E7A;
constexpr std::uint16_t kInOrderModel = 0x10C8;

bool storesSerialInOrder(const HidDeviceConfig& config, const NxpVersion& version)
{
    const bool newer = version[1] > 1 || version[2] != 0 || version[3] != 0 || version[4] > 3;
    return config.vendorId == kMakerVendorId && config.productId == kInOrderModel && newer;
}

} // namespace

NxpHidDevice::NxpHidDevice(Machine& machine, HidDeviceConfig config, std::shared_ptr<NxpController> controller)
    : m_machine(machine)
    , m_config(std::move(config))
    , m_controller(std::move(controller))
    , m_lifeline(std::make_shared<Lifeline<const NxpHidDevice>>(*this))
{
    m_controller->setOnRestart([this](bool running) {
        if (running)
            plug();
    });
    // Plugs without asking the controller's mode.
    plug();
}

NxpHidDevice::~NxpHidDevice()
{
    // Cutting the lifeline first makes any responder call return empty bytes, and dropping the
    // listener stops new plugs before the device is taken.
    m_lifeline->cut();
    m_controller->setOnRestart(nullptr);
    m_controller->waitIdle();
    std::shared_ptr<HidDevice> hid;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hid.swap(m_hid);
    }
    if (hid)
        m_machine.peripherals().unplug(hid);
}

std::shared_ptr<HidDevice> NxpHidDevice::hid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hid;
}

void NxpHidDevice::plug()
{
    const std::shared_ptr<HidDevice> hid = m_machine.peripherals().plugHid(m_config);
    // Captures the lifeline, not this, so the responder may outlive the object.
    hid->setFeatureResponder([lifeline = m_lifeline](std::uint32_t reportId) {
        std::vector<std::uint8_t> bytes; // none once this object is gone
        lifeline->reach([&](const NxpHidDevice& device) { bytes = device.reply(reportId); });
        return bytes;
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hid = hid;
}

void NxpHidDevice::pressUpdateButton(std::chrono::milliseconds restart)
{
    std::shared_ptr<HidDevice> hid;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hid.swap(m_hid);
    }
    // Taking the device first means a second press finds null and does nothing; the device is
    // unplugged only when the controller accepts the restart.
    if (!hid || !m_controller->enterBootloader(restart))
        return;
    m_machine.peripherals().unplug(hid);
}

void NxpHidDevice::setVersionReplySubCommand(std::uint8_t subCommand)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subCommand = subCommand;
}

std::vector<std::uint8_t> NxpHidDevice::reply(std::uint32_t reportId) const
{
    std::vector<std::uint8_t> bytes(kReportSize, 0);
    bytes[0] = static_cast<std::uint8_t>(reportId);
    const NxpVersion version = m_controller->version();
    if (reportId == 0x03) {
        // The lock guards only m_subCommand; the version comes from the controller's own lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        bytes[1] = m_subCommand;
        std::copy(version.begin(), version.end(), bytes.begin() + 2);
    } else if (reportId == 0x08) {
        // 62 characters at most, so after the ID byte at least one zero byte ends the serial; for
        // example, stored reversed, "AB12" goes out as "21BA".
        std::string serial = m_controller->serial().substr(0, kReportSize - 2);
        if (!storesSerialInOrder(m_config, version))
            std::reverse(serial.begin(), serial.end());
        std::copy(serial.begin(), serial.end(), bytes.begin() + 1);
    }
    return bytes;
}

} // namespace sim
