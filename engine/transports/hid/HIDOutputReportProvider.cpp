/*
 * Opens a HID device through HandleContainer and writes output reports to it synchronously, with
 * no thread of its own. start opens the device and records its maximum report sizes. stop only
 * drops the device handle. sendOutputReport needs a started provider and pads each report with
 * zeros up to kMinOutputReport bytes.
 */
#include "HIDOutputReportProvider.h"

#include "HandleContainer.h"
#include "hid/Hid.h"
#include "HIDDeviceProperties.h"

#include <algorithm>

namespace Talvo {

namespace {
// Smallest length sent: a 3-byte report goes out as 192 bytes, a 300-byte report as 300.
constexpr size_t kMinOutputReport = 192;
}

struct HIDOutputReportProvider::Data : HandleContainer {
    using HandleContainer::HandleContainer;
    uint16_t maxOutputReportSize = 0;
    uint16_t maxInputReportSize = 0;
};

HIDOutputReportProvider::HIDOutputReportProvider(
    std::wstring path, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share)
    : m_data(std::make_unique<Data>(std::move(path), access, share))
{
}

HIDOutputReportProvider::~HIDOutputReportProvider() = default;
HIDOutputReportProvider::HIDOutputReportProvider(HIDOutputReportProvider&&) noexcept = default;
HIDOutputReportProvider& HIDOutputReportProvider::operator=(HIDOutputReportProvider&&) noexcept = default;

bool HIDOutputReportProvider::start()
{
    if (!m_data || !m_data->open())
        return false;
    m_data->maxOutputReportSize = IOKitUtilities::get_max_output_length(m_data->device.get());
    m_data->maxInputReportSize = IOKitUtilities::get_max_report_length(m_data->device.get());
    return true;
}

bool HIDOutputReportProvider::stop()
{
    if (m_data)
        m_data->device.reset();
    return true;
}

bool HIDOutputReportProvider::isStarted() const
{
    return m_data && m_data->isOpen();
}

bool HIDOutputReportProvider::sendOutputReport(const std::vector<uint8_t>& report)
{
    // Fails without any I/O when the device is not open or the report is empty.
    if (!isStarted() || report.empty())
        return false;
    std::vector<uint8_t> buffer(std::max(kMinOutputReport, report.size()), 0);
    std::copy(report.begin(), report.end(), buffer.begin());
    // Only the platform's success status gives true; any other status gives false and is not
    // printed.
    return m_data->device.get()->setReport(platform::hid::ReportType::Output, 0, buffer.data(), buffer.size())
        == platform::status::success;
}

} // namespace Talvo
