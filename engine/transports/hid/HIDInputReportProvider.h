#pragma once

#include "Clock.h"
#include "IEntryPoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Talvo {

// Input reports of one HID device, received by a reader thread into a lock-free queue.
class HIDInputReportProvider {
public:
    // When the report arrived, and its bytes as the device delivered them.
    using InputReport = std::pair<Clock::SteadyTime, std::vector<uint8_t>>;

    HIDInputReportProvider(std::wstring path, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share);
    // Stops the reader first.
    virtual ~HIDInputReportProvider();
    HIDInputReportProvider(HIDInputReportProvider&&) noexcept;
    HIDInputReportProvider& operator=(HIDInputReportProvider&&) noexcept;

    // Opens the device and starts the reader; false when either fails (the device then stays open). A
    // reader already running is stopped first.
    bool start();
    // Stops the reader, waiting for it, and releases the device.
    bool stop();
    bool isStarted() const;
    // Approximate: other threads may be taking reports meanwhile.
    bool containsInputReports() const;
    // Takes the oldest available report; false when there is none.
    bool getInputReport(InputReport& report);

    struct Data;

private:
    bool startReader();
    void stopReader();

    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
