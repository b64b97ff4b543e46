/*
 * Issues DFU class control requests to interface 0 through the holder's handle, with a five-second
 * timeout. Every request goes through transfer, which returns the control-transfer result, or the
 * no-device error when there is no holder or handle. Status replies are unpacked from exactly six
 * bytes. A download succeeds only when the full length was sent, and the other requests succeed on
 * any non-negative result.
 */
#include "DfuDevice.h"

#include "Logging.h"

#include <array>

namespace DFU {

namespace {

constexpr unsigned int kTransferTimeoutMs = 5000;
// Host-to-device class request aimed at an interface; 0xA1 is the device-to-host form used to read
// status.
constexpr uint8_t kClassOut = 0x21;
constexpr uint8_t kClassIn = 0xA1;

enum Request : uint8_t {
    DFU_DNLOAD = 1,
    DFU_GETSTATUS = 3,
    DFU_CLRSTATUS = 4,
    DFU_ABORT = 6,
};

} // namespace

Device::Device(std::shared_ptr<UsbLib::DeviceHolder> holder)
    : m_holder(std::move(holder))
{
}

int Device::transfer(uint8_t requestType, uint8_t request, uint16_t value, uint8_t* data, uint16_t length) const
{
    UsbLib::DeviceHandle* handle = m_holder ? m_holder->getHandle() : nullptr;
    if (!handle)
        return platform::usb::ErrorNoDevice;
    return handle->controlTransfer(requestType, request, value, 0, data, length, kTransferTimeoutMs);
}

DeviceStatus Device::getStatus() const
{
    std::array<uint8_t, 6> reply {};
    const int rc = transfer(kClassIn, DFU_GETSTATUS, 0, reply.data(), static_cast<uint16_t>(reply.size()));
    DeviceStatus status;
    if (rc != static_cast<int>(reply.size())) {
        Talvo::Logging::debug() << "DFU::Device::getStatus return " << rc;
        return status;
    }
    status.bStatus = reply[0];
    // Three bytes, least significant first, e.g. 0x10 0x27 0x00 gives 10000 ms.
    status.bwPollTimeout = reply[1] | (reply[2] << 8) | (reply[3] << 16);
    status.bState = reply[4];
    status.iString = reply[5];
    return status;
}

bool Device::clearStatus() const
{
    return transfer(kClassOut, DFU_CLRSTATUS, 0, nullptr, 0) >= 0;
}

bool Device::upload(const uint8_t* data, uint16_t length, uint8_t blockNumber) const
{
    // The request does not write into the buffer; the transfer call takes a mutable one for both directions.
    const int rc = transfer(kClassOut, DFU_DNLOAD, blockNumber, const_cast<uint8_t*>(data), length);
    // A negative error code and a short transfer both fail here.
    if (rc != length) {
        Talvo::Logging::error() << "Invalid upload size " << rc << " need " << length;
        return false;
    }
    return true;
}

bool Device::abort() const
{
    return transfer(kClassOut, DFU_ABORT, 0, nullptr, 0) >= 0;
}

} // namespace DFU
