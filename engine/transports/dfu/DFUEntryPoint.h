#pragma once

#include "IEntryPoint.h"
#include "UsbLib.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// The engine's handle to one device in USB DFU mode; its identity is read once, when it is made.
class DFUEntryPoint : public IEntryPoint {
public:
    explicit DFUEntryPoint(std::shared_ptr<UsbLib::DeviceHolder> holder);
    ~DFUEntryPoint() override;
    DFUEntryPoint(const DFUEntryPoint&) = delete;
    DFUEntryPoint& operator=(const DFUEntryPoint&) = delete;

    bool validateEntryPoint() const override;

    uint16_t getVendorID() const;
    uint16_t getProductID() const;
    std::string getSerial() const;

    // Claims interface 0 and selects its alternate setting 0; call before uploadFirmware.
    bool prepareForUpdate();
    // Erases the flash and writes the image at startAddress in chunks of chunkSize (1 to 65535) bytes.
    bool uploadFirmware(const std::vector<uint8_t>& image, uint32_t startAddress, uint32_t chunkSize);

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
