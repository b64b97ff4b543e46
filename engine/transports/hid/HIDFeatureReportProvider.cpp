#include "HIDFeatureReportProvider.h"

#include "FileBasedMutex.h"
#include "HandleContainer.h"
#include "hid/Hid.h"
#include "HIDDeviceProperties.h"
#include "WideText.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace Talvo {

namespace {

constexpr size_t kMinFeatureBuffer = 256;
using SetResult = HIDFeatureReportProvider::SetResult;
using GetResult = HIDFeatureReportProvider::GetResult;

SetResult sendFeature(const IOHIDDevicePtr& device, const std::vector<uint8_t>& report,
    std::chrono::milliseconds timeout = platform::hid::kDefaultReportTimeout)
{
    if (!device || report.empty())
        return { 0, false };
    const uint8_t reportId = report[0];
    // Identifier 0 means an unnumbered report: its leading byte is not part of the data.
    const bool unnumbered = reportId == 0 && report.size() >= 2;
    const uint8_t* data = unnumbered ? report.data() + 1 : report.data();
    const size_t length = unnumbered ? report.size() - 1 : report.size();
    if (device.get()->setReport(platform::hid::ReportType::Feature, reportId, data, length, timeout)
        != platform::status::success)
        return { 0, false };
    return { report.size(), true };
}

GetResult readFeature(const IOHIDDevicePtr& device, const std::vector<uint8_t>& request,
    std::chrono::milliseconds timeout = platform::hid::kDefaultReportTimeout)
{
    if (!device || request.empty())
        return { {}, false };
    std::vector<uint8_t> buffer(std::max(kMinFeatureBuffer, request.size()), 0);
    std::copy(request.begin(), request.end(), buffer.begin());
    size_t length = buffer.size();
    if (device.get()->getReport(platform::hid::ReportType::Feature, request[0], buffer.data(), length, timeout)
        != platform::status::success)
        return { {}, false };
    buffer.resize(std::min(length, buffer.size()));
    return { std::move(buffer), true };
}

template <class T> std::future<T> ready(T value)
{
    std::promise<T> p;
    p.set_value(std::move(value));
    return p.get_future();
}

// The exchanges of one device reach it in the order they were started: a device takes one request at a
// time, and a late exchange the caller gave up on must not overtake the next one, the caller's or that of
// another provider of the same device (that one would read the late query's answer). Each exchange takes
// a place when started and waits for its turn; every exchange ends (the device call has its own
// time-out), so the turn always comes. Shared by the providers of the device and the exchanges' threads,
// which may outlive them.
class ExchangeLine {
public:
    uint64_t join()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_issued++;
    }

    void waitTurn(uint64_t place)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_turnChanged.wait(lock, [&] { return m_serving == place; });
    }

    void handOn()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_serving;
        }
        m_turnChanged.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    uint64_t m_issued = 0;
    uint64_t m_serving = 0;
};

// The line of each device in use, by its registry entry. An entry is never reused, so a device plugged
// back in gets a line of its own; a line goes with the last provider or exchange that holds it.
class ExchangeLines {
public:
    static std::shared_ptr<ExchangeLine> of(platform::registry::ObjectHandle entry)
    {
        ExchangeLines& all = instance();
        std::lock_guard<std::mutex> lock(all.m_mutex);
        std::weak_ptr<ExchangeLine>& held = all.m_lines[entry];
        if (auto line = held.lock())
            return line;
        std::shared_ptr<ExchangeLine> line(new ExchangeLine, [entry](ExchangeLine* gone) {
            forget(entry);
            delete gone;
        });
        held = line;
        return line;
    }

    static size_t count()
    {
        ExchangeLines& all = instance();
        std::lock_guard<std::mutex> lock(all.m_mutex);
        return all.m_lines.size();
    }

private:
    // Never destroyed: an exchange's thread may let its line go after static destruction began.
    static ExchangeLines& instance()
    {
        static ExchangeLines* all = new ExchangeLines;
        return *all;
    }

    static void forget(platform::registry::ObjectHandle entry)
    {
        ExchangeLines& all = instance();
        std::lock_guard<std::mutex> lock(all.m_mutex);
        // A provider may have made a new line for the entry since this one's last holder went.
        const auto it = all.m_lines.find(entry);
        if (it != all.m_lines.end() && it->second.expired())
            all.m_lines.erase(it);
    }

    std::mutex m_mutex;
    std::map<platform::registry::ObjectHandle, std::weak_ptr<ExchangeLine>> m_lines;
};

// Holds the turn of one exchange, from its turn until it ends, however it ends.
class Turn {
public:
    Turn(std::shared_ptr<ExchangeLine> line, uint64_t place)
        : m_line(std::move(line))
    {
        m_line->waitTurn(place);
    }
    ~Turn() { m_line->handOn(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    std::shared_ptr<ExchangeLine> m_line;
};

// Runs one exchange on a thread of its own. Not std::async: its future waits for the thread when
// dropped, so a caller that gives up on a late device would wait for it all the same. The place in line
// is taken here, on the caller's thread, so the order is the order of the calls. The thread lets the
// device go and hands the turn on before it hands the result over.
template <class T, class Exchange>
std::future<T> startDetached(std::shared_ptr<ExchangeLine> line, IOHIDDevicePtr device, std::vector<uint8_t> report,
    std::chrono::milliseconds timeout, Exchange exchange)
{
    std::promise<T> promise;
    std::future<T> future = promise.get_future();
    const uint64_t place = line->join();
    try {
        std::thread([promise = std::move(promise), line, place, device = std::move(device), report = std::move(report),
                        timeout, exchange]() mutable {
            T result;
            {
                Turn turn(std::move(line), place);
                result = exchange(device, report, timeout);
                device.reset();
            }
            promise.set_value(std::move(result));
        }).detach();
    } catch (...) {
        // No thread: the place is given up in its turn, so the exchanges behind it still get theirs.
        Turn turn(std::move(line), place);
        throw;
    }
    return future;
}

} // namespace

struct HIDFeatureReportProvider::Data : HandleContainer {
    using HandleContainer::HandleContainer;
    size_t maxFeatureReportSize = 0;
    std::string sessionLockKey;
    std::unique_ptr<FileBasedMutex> sessionLock;
    std::shared_ptr<ExchangeLine> line; // the device's, while the device is open
};

HIDFeatureReportProvider::HIDFeatureReportProvider(
    std::wstring path, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share)
    : m_data(std::make_unique<Data>(std::move(path), access, share))
{
}

HIDFeatureReportProvider::~HIDFeatureReportProvider() = default;
HIDFeatureReportProvider::HIDFeatureReportProvider(HIDFeatureReportProvider&&) noexcept = default;
HIDFeatureReportProvider& HIDFeatureReportProvider::operator=(HIDFeatureReportProvider&&) noexcept = default;

bool HIDFeatureReportProvider::start()
{
    if (!m_data || !m_data->open())
        return false;
    m_data->maxFeatureReportSize = IOKitUtilities::get_max_feature_length(m_data->device.get());
    m_data->line = ExchangeLines::of(m_data->device.get()->service());
    return true;
}

bool HIDFeatureReportProvider::stop()
{
    if (m_data) {
        m_data->device.reset();
        m_data->line.reset();
    }
    return true;
}

bool HIDFeatureReportProvider::isStarted() const
{
    return m_data && m_data->isOpen();
}

bool HIDFeatureReportProvider::fitsFeatureSize(const std::vector<uint8_t>& report) const
{
    const size_t max = m_data ? m_data->maxFeatureReportSize : 0;
    return report.size() <= max || (report.size() == max + 1 && report[0] == 0);
}

HIDFeatureReportProvider::SetResult HIDFeatureReportProvider::setFeatureReport(const std::vector<uint8_t>& report)
{
    if (!m_data || !m_data->line || !fitsFeatureSize(report))
        return { 0, false };
    Turn turn(m_data->line, m_data->line->join());
    return sendFeature(m_data->device, report);
}

HIDFeatureReportProvider::GetResult HIDFeatureReportProvider::getFeatureReport(const std::vector<uint8_t>& report)
{
    if (!m_data || !m_data->line || !fitsFeatureSize(report))
        return { {}, false };
    Turn turn(m_data->line, m_data->line->join());
    return readFeature(m_data->device, report);
}

std::future<HIDFeatureReportProvider::SetResult> HIDFeatureReportProvider::setFeatureReportAsync(
    const std::vector<uint8_t>& report, std::chrono::milliseconds timeout)
{
    if (!m_data || !m_data->line || !fitsFeatureSize(report))
        return ready<SetResult>({ 0, false });
    return startDetached<SetResult>(m_data->line, m_data->device, report, timeout, sendFeature);
}

std::future<HIDFeatureReportProvider::GetResult> HIDFeatureReportProvider::getFeatureReportAsync(
    const std::vector<uint8_t>& report, std::chrono::milliseconds timeout)
{
    if (!m_data || !m_data->line || !fitsFeatureSize(report))
        return ready<GetResult>({ {}, false });
    return startDetached<GetResult>(m_data->line, m_data->device, report, timeout, readFeature);
}

size_t HIDFeatureReportProvider::exchangeLines()
{
    return ExchangeLines::count();
}

bool HIDFeatureReportProvider::lockSession(uint32_t timeoutMs)
{
    if (!m_data)
        return false;
    Data& d = *m_data;
    if (d.sessionLock)
        return true;
    // Keyed by the serial number, so a HID device and a drive with equal serials share one lock file.
    if (d.sessionLockKey.empty())
        d.sessionLockKey = narrowToBytes(IOKitUtilities::get_serial_number(d.device.get()));
    if (d.sessionLockKey.empty())
        return false;
    auto lock = std::make_unique<FileBasedMutex>(d.sessionLockKey.c_str());
    if (!lock->tryLock(timeoutMs))
        return false;
    d.sessionLock = std::move(lock);
    return true;
}

bool HIDFeatureReportProvider::unlockSession()
{
    if (m_data)
        m_data->sessionLock.reset();
    return true;
}

} // namespace Talvo
