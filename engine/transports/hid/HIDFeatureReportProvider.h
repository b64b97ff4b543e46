#pragma once

#include "hid/Hid.h"
#include "IEntryPoint.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Talvo {

// Feature reports of one HID device. Every report begins with its report identifier. A report may be as
// long as the device's maximum feature report, or one byte longer when its identifier is 0 (that byte
// is not sent).
class HIDFeatureReportProvider {
public:
    using SetResult = std::pair<size_t, bool>;
    using GetResult = std::pair<std::vector<uint8_t>, bool>;

    HIDFeatureReportProvider(std::wstring path, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share);
    virtual ~HIDFeatureReportProvider();
    HIDFeatureReportProvider(HIDFeatureReportProvider&&) noexcept;
    HIDFeatureReportProvider& operator=(HIDFeatureReportProvider&&) noexcept;

    bool start();
    bool stop();
    bool isStarted() const;

    // Run on a new thread each, which holds its own reference to the device: the provider may go
    // before the future is ready. The device gets `timeout` to answer, after which the request fails;
    // callers pass the window they wait on the future, so no request holds the device past it. Dropping
    // the future never waits. The exchanges of a device, these and the blocking ones of every provider
    // on it, reach the device one at a time in the order they were started; waiting for the earlier ones
    // counts against the caller's window.
    std::future<SetResult> setFeatureReportAsync(
        const std::vector<uint8_t>& report, std::chrono::milliseconds timeout = platform::hid::kDefaultReportTimeout);
    std::future<GetResult> getFeatureReportAsync(
        const std::vector<uint8_t>& report, std::chrono::milliseconds timeout = platform::hid::kDefaultReportTimeout);
    SetResult setFeatureReport(const std::vector<uint8_t>& report);
    GetResult getFeatureReport(const std::vector<uint8_t>& report);

    // Devices whose exchanges have a line, held by a started provider or a running exchange (leak checks).
    static size_t exchangeLines();

    // The cross-process session lock of the device, keyed by its serial number.
    bool lockSession(uint32_t timeoutMs);
    bool unlockSession();

    struct Data;

private:
    bool fitsFeatureSize(const std::vector<uint8_t>& report) const;

    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
