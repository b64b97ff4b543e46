#include "stm32/Stm32DfuSwitch.h"

namespace sim {

Stm32DfuSwitch::Stm32DfuSwitch(Peripherals& peripherals, std::shared_ptr<Stm32Micro> micro, Settings settings)
    : m_peripherals(peripherals)
    , m_micro(std::move(micro))
    , m_settings(std::move(settings))
{
}

Stm32DfuSwitch::~Stm32DfuSwitch()
{
    settle();
    if (const auto device = dfuDevice())
        m_peripherals.unplug(device);
}

void Stm32DfuSwitch::onApplication(std::function<void(bool)> changed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_applicationChanged = std::move(changed);
}

void Stm32DfuSwitch::settle()
{
    if (m_appearing.joinable())
        m_appearing.join();
    // A bootloader on its way out starts the application when it is gone.
    if (const auto device = dfuDevice())
        device->settle();
    // It may have let go of its device already and be starting the application still.
    const std::lock_guard<std::mutex> changing(m_changing);
}

std::shared_ptr<Stm32DfuDevice> Stm32DfuSwitch::dfuDevice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dfu;
}

void Stm32DfuSwitch::setFaults(const Stm32DfuFaults& faults)
{
    settle();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.faults = faults;
}

int Stm32DfuSwitch::dfuRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pastRequests + (m_dfu ? static_cast<int>(m_dfu->requests().size()) : 0);
}

bool Stm32DfuSwitch::leftOnItsLeave() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_leftOnItsLeave;
}

void Stm32DfuSwitch::restart(Stm32Micro::Running into)
{
    settle();
    if (into == Stm32Micro::Running::Bootloader)
        toBootloader();
    else
        toApplication();
}

void Stm32DfuSwitch::toBootloader()
{
    const std::lock_guard<std::mutex> changing(m_changing);
    std::function<void(bool)> changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changed = m_applicationChanged;
        if (m_dfu)
            return;
        m_leftOnItsLeave = false;
    }
    m_micro->restart(Stm32Micro::Running::Off);
    if (changed)
        changed(false);
    if (!m_settings.appears)
        return;
    if (m_settings.appearAfter <= Talvo::Clock::Duration::zero()) {
        appear();
        return;
    }
    // The chip takes a while to come up on USB; the host meanwhile goes on.
    m_appearing = std::thread([this] {
        Talvo::Clock::sleepFor(m_settings.appearAfter);
        appear();
    });
}

void Stm32DfuSwitch::appear()
{
    Stm32DfuConfig config = m_settings.dfu;
    Stm32DfuFaults faults;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        faults = m_settings.faults;
    }
    // The bootloader works on the chip's own flash.
    config.flash = m_micro->flash(config.flashSize);
    auto device = std::make_shared<Stm32DfuDevice>(config, faults);
    device->setLeaveHandler([this] { startApplication(true); });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dfu = device;
    }
    m_peripherals.plugDfu(device);
}

void Stm32DfuSwitch::toApplication()
{
    startApplication(false);
}

void Stm32DfuSwitch::startApplication(bool onItsLeave)
{
    // A restart from outside waits for the leave that came first, so the application is started once, on
    // what the download left.
    const std::lock_guard<std::mutex> changing(m_changing);
    std::shared_ptr<Stm32DfuDevice> device;
    std::function<void(bool)> changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device = std::move(m_dfu);
        m_dfu = nullptr;
        m_pastRequests += device ? static_cast<int>(device->requests().size()) : 0;
        changed = m_applicationChanged;
        if (device)
            m_leftOnItsLeave = onItsLeave;
    }
    if (device) {
        m_micro->programFlash(device->readFlash(m_settings.dfu.flashBase, m_settings.dfu.flashSize));
        m_peripherals.unplug(device);
    }
    if (m_micro->running() == Stm32Micro::Running::Application)
        return;
    m_micro->restart(Stm32Micro::Running::Application);
    if (changed)
        changed(true);
}

} // namespace sim
