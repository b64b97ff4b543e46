#pragma once

#include "DeviceInterface.h"

#include <memory>

// One NVMe admin command through a USB-to-NVMe bridge, as three vendor exchanges of the SCSI interface:
// the 512-byte command block ("NVME" and the submission entry), the data phase, and the 512-byte status
// block.
class jmPtIO {
public:
    explicit jmPtIO(std::shared_ptr<DeviceInterface> device);
    virtual ~jmPtIO() = default;

    // Data in: the buffer is cleared first; the count of the data phase goes to *transferred.
    int readCommand(unsigned char opcode, unsigned int dword10, unsigned int dword11, unsigned char* buffer, int length,
        int* transferred);
    // Data out, from writable memory: the kernel extension wires the buffer for both directions.
    int writeCommand(unsigned char opcode, unsigned int dword10, unsigned int dword11, unsigned char* buffer,
        int length, int* transferred);

private:
    int sendCommandBlock(unsigned char opcode, unsigned int dword10, unsigned int dword11);
    int readStatus();

    std::shared_ptr<DeviceInterface> device;
};
