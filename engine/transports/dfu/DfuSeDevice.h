#pragma once

#include "DfuDevice.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace DFU {

// A device with the DfuSe extensions: erase and address-pointer commands as downloads of block 0, data
// as block 2 at the address pointer.
class SeDevice {
public:
    // A device may ask for any poll time up to 24 bits of milliseconds (over four hours); no single wait
    // lasts longer than this.
    static constexpr std::chrono::milliseconds kMaxPollSleep { 5000 };
    // A command the device still reports busy after this long has failed.
    static constexpr std::chrono::milliseconds kMaxBusyWait { 60000 };

    SeDevice(Device device, uint32_t startAddress, uint32_t chunkSize);

    bool uploadBinFirmware(const std::vector<uint8_t>& image);
    bool erase();
    bool erasePage(uint32_t address);
    bool setAddress(uint32_t address);
    bool uploadChunk(const uint8_t* data, uint32_t length);
    bool waitForCommandExecuting();
    bool leaveDFU();

private:
    bool sendCommand(uint8_t command, const uint32_t* address, const char* failure);

    Device m_device;
    uint32_t m_startAddress;
    uint32_t m_chunkSize;
};

} // namespace DFU
