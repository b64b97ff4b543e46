#pragma once

#include "HIDFeatureReportProvider.h"
#include "HIDInputReportProvider.h"
#include "HIDOutputReportProvider.h"
#include "IEntryPoint.h"

namespace Talvo {

// A handle to one HID device: its identity, read when the handle is made, and its three report
// providers, each of which opens the device on its own.
class HIDEntryPoint : public IEntryPoint,
                      public HIDFeatureReportProvider,
                      public HIDInputReportProvider,
                      public HIDOutputReportProvider {
public:
    // Engine callers pass the path of an enumerated device, access mode 3 and share mode 1.
    HIDEntryPoint(const std::wstring& path, AccessMode access, ShareMode share);
    ~HIDEntryPoint() override;
    HIDEntryPoint(HIDEntryPoint&&) noexcept;
    HIDEntryPoint& operator=(HIDEntryPoint&&) noexcept;

    // True while the identity device is open and the device is still attached.
    bool validateEntryPoint() const override;
    virtual std::wstring getManufacturer() const;
    virtual std::wstring getProduct() const;
    virtual std::wstring getSerialNumber() const;
    virtual std::wstring getIndexedString(uint8_t index) const;

    std::wstring getPath() const;
    uint16_t getVendorID() const;
    uint16_t getProductID() const;

    // Opens the feature provider, with input also the input provider (and its reader), then the output
    // provider, skipping those already open; stops at the first failure.
    bool open(bool withInput);
    // Releases everything but a held session lock.
    void close();

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
