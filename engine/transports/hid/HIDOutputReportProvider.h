#pragma once

#include "IEntryPoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

class HIDOutputReportProvider {
public:
    HIDOutputReportProvider(std::wstring path, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share);
    virtual ~HIDOutputReportProvider();
    HIDOutputReportProvider(HIDOutputReportProvider&&) noexcept;
    HIDOutputReportProvider& operator=(HIDOutputReportProvider&&) noexcept;

    bool start();
    bool stop();
    bool isStarted() const;
    // Sends at least 192 bytes (the report zero-padded) under report identifier 0; the report's first
    // byte is data.
    bool sendOutputReport(const std::vector<uint8_t>& report);

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
