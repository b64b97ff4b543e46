#include "dfu/STM32dfu.h"
#include "dfu/UsbLib.h"
#include "SimBusFixture.h"

#include <libusb.h>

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
