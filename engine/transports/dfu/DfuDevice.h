#pragma once

#include "UsbLib.h"

#include <cstdint>
#include <memory>

namespace DFU {

// The six bytes of a DFU_GETSTATUS reply.
struct DeviceStatus {
    uint8_t bStatus = 0;
    uint32_t bwPollTimeout = 0; // milliseconds, 24 bits on the wire
    uint8_t bState = 0;
    uint8_t iString = 0;
};

enum State : uint8_t {
    dfuIDLE = 2,
    dfuDNBUSY = 4,
    dfuDNLOAD_IDLE = 5,
};

// The DFU class requests, all sent to interface 0.
class Device {
public:
    explicit Device(std::shared_ptr<UsbLib::DeviceHolder> holder);

    // Reads all zero when the device does not answer with exactly six bytes.
    DeviceStatus getStatus() const;
    bool clearStatus() const;
    bool upload(const uint8_t* data, uint16_t length, uint8_t blockNumber) const;
    bool abort() const;

private:
    int transfer(uint8_t requestType, uint8_t request, uint16_t value, uint8_t* data, uint16_t length) const;

    std::shared_ptr<UsbLib::DeviceHolder> m_holder;
};

} // namespace DFU
