#include "dfu/STM32dfu.h"
#include "dfu/UsbLib.h"
#include "SimBusFixture.h"

#include <libusb.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

TEST(UsbBackend, SystemLibraryListsWhatItSeesWithoutCrashing)
{
    platform::usb::installBackend(nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device** devices = nullptr;
    const ssize_t direct = libusb_get_device_list(ctx, &devices);
    libusb_free_device_list(devices, 1);
    libusb_exit(ctx);

    UsbLib::DevicesList list;
    EXPECT_EQ(list.getCount(), direct < 0 ? 0 : direct);
    EXPECT_EQ(list.getDevice(list.getCount()), nullptr);
    EXPECT_EQ(list.getDevice(-1), nullptr);
    // No real device carries the identifiers 0, 0.
    EXPECT_TRUE(DFU::STM32dfu::find(0, 0).empty());
}

TEST(UsbBackend, ErrorNamesFollowTheSystemLibrary)
{
    for (int code : { 0, -1, -3, -4, -5, -6, -7, -9, -12, -99 })
        EXPECT_STREQ(platform::usb::errorName(code), libusb_error_name(code)) << code;
}

namespace {

// A device that, while it answers a request, starts its own departure from the bus (as a bootloader that gave
// its last answer does) and gives the departure time to be over before its answer goes out.
class DepartingFunction : public platform::usb::SimulatedFunction {
public:
    explicit DepartingFunction(std::shared_ptr<platform::usb::SimulatedBus> bus)
        : m_bus(std::move(bus))
    {
    }
    ~DepartingFunction() override { joinDeparture(); }

    uint32_t port = 0;
    bool leftBeforeAnswering = false;

    void joinDeparture()
    {
        if (m_departure.joinable())
            m_departure.join();
    }

    platform::usb::DeviceDescriptor deviceDescriptor() const override { return {}; }
    std::vector<platform::usb::ConfigDescriptor> configurations() const override { return {}; }
    bool stringDescriptor(uint8_t, std::string&) const override { return false; }
    int controlTransfer(const platform::usb::Setup& setup, unsigned char*) override
    {
        if (m_departure.joinable())
            return platform::usb::ErrorPipe;
        auto left = std::make_shared<std::promise<void>>();
        std::future<void> departure = left->get_future();
        m_departure = std::thread([this, left] {
            m_bus->unplug(port);
            left->set_value();
        });
        // Half a second only bounds what a bus that lets the device go at once shows in microseconds.
        leftBeforeAnswering = departure.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
        return setup.length;
    }

private:
    const std::shared_ptr<platform::usb::SimulatedBus> m_bus;
    std::thread m_departure;
};

} // namespace

class SimulatedBusTest : public SimBusTest { };

// The answer a device gave reaches the host, whatever the device does after it; the device leaves once the
// host has it.
TEST_F(SimulatedBusTest, AnAnswerReachesTheHostBeforeItsDeviceLeaves)
{
    const auto function = std::make_shared<DepartingFunction>(bus);
    function->port = bus->plug(function);
    std::vector<std::shared_ptr<platform::usb::Device>> devices;
    ASSERT_EQ(bus->createContext()->getDeviceList(devices), 1);
    std::unique_ptr<platform::usb::DeviceHandle> handle;
    ASSERT_EQ(devices.front()->open(handle), platform::usb::Success);
    unsigned char status[6] {};
    EXPECT_EQ(handle->controlTransfer(0xA1, 3, 0, 0, status, sizeof status, 1000), int(sizeof status));
    EXPECT_FALSE(function->leftBeforeAnswering);
    function->joinDeparture();
    EXPECT_EQ(bus->attachedCount(), 0u);
    EXPECT_EQ(handle->controlTransfer(0xA1, 3, 0, 0, status, sizeof status, 1000), platform::usb::ErrorNoDevice);
}
