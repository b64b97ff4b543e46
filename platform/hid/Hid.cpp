#include "Hid.h"

#include "Clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <thread>

namespace platform::hid {

namespace {

struct Bound {
    std::shared_ptr<DeviceBehaviour> behaviour;
    std::vector<std::weak_ptr<Device>> devices;
    size_t sharedOpens = 0;
    const Device* seizer = nullptr;
    size_t requests = 0; // report requests the behaviour is answering
    // The device answers one request at a time, in the order they were issued: the places of the
    // requests in flight, the one answered first.
    std::deque<uint64_t> line;
    uint64_t issued = 0;
    // The request the device was answering when it was unplugged: started, so it runs to its end.
    std::optional<uint64_t> answeringAtUnplug;
};

struct State {
    std::mutex mutex;
    std::condition_variable requestEnded;
    std::map<registry::ObjectHandle, Bound> bound;
    std::atomic<size_t> liveDevices { 0 };
};

// Never destroyed: a request's answering thread runs on after its caller has its answer, and may still be
// ending when the process exits.
State& state()
{
    static State* s = new State;
    return *s;
}

std::atomic<size_t> gRequestsInFlight { 0 };
// The entry whose request this thread answers (0 on other threads).
thread_local registry::ObjectHandle tAnswering = 0;

// One report request as the device answers it: on a copy of the caller's bytes, so that an answer that
// comes after the caller stopped waiting lands here and nowhere else.
struct Request {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    Status result = status::error;
    std::vector<uint8_t> bytes; // never empty, so the device always gets a buffer
    size_t length = 0;
};

// Runs `call` (device, buffer, length in and out) on a thread of its own, as a device answers in its
// own time, and waits for it at most `timeout` of clock time. On time, `bytes` holds the buffer as the
// device left it and `length` the length it gave back.
template <class Call>
Status answerWithin(registry::ObjectHandle entry, std::shared_ptr<DeviceBehaviour> behaviour, const uint8_t* data,
    size_t& length, std::vector<uint8_t>& bytes, std::chrono::milliseconds timeout, Call call)
{
    State& s = state();
    uint64_t place = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Bound& b = s.bound[entry];
        if (b.behaviour != behaviour)
            return status::notAttached; // unplugged meanwhile
        ++b.requests;
        place = b.issued++;
        b.line.push_back(place);
    }
    auto request = std::make_shared<Request>();
    request->bytes.assign(std::max<size_t>(length, 1), 0);
    if (length > 0)
        std::copy_n(data, length, request->bytes.begin());
    request->length = length;
    ++gRequestsInFlight;
    std::thread([entry, place, request, behaviour = std::move(behaviour), call]() mutable {
        tAnswering = entry;
        State& st = state();
        bool attached = false;
        {
            // A request counts as started from the moment it heads the line, whenever its thread runs:
            // unplugged while waiting behind another, it gets no answer; started, it does.
            std::unique_lock<std::mutex> lock(st.mutex);
            Bound& b = st.bound[entry];
            st.requestEnded.wait(lock, [&] { return b.line.front() == place || b.behaviour != behaviour; });
            attached = b.line.front() == place && (b.behaviour == behaviour || b.answeringAtUnplug == place);
        }
        size_t answered = request->length;
        const Status result = attached ? call(*behaviour, request->bytes.data(), answered) : status::notAttached;
        // The device is let go before the request counts as answered.
        behaviour.reset();
        {
            std::lock_guard<std::mutex> lock(request->mutex);
            request->result = result;
            request->length = std::min(answered, request->length);
            request->done = true;
        }
        request->answered.notify_all();
        {
            std::lock_guard<std::mutex> lock(st.mutex);
            Bound& b = st.bound[entry];
            b.line.erase(std::find(b.line.begin(), b.line.end(), place));
            --b.requests;
            --gRequestsInFlight;
        }
        st.requestEnded.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(request->mutex);
    if (!Talvo::Clock::waitFor(request->answered, lock, timeout, [&] { return request->done; }))
        return status::timeout;
    length = request->length;
    bytes = std::move(request->bytes);
    return request->result;
}

} // namespace

void defineClasses()
{
    if (!registry::classExists(kDeviceClass))
        registry::defineClass(
            kDeviceClass, registry::kServiceClass, { "VendorID", "ProductID", "PrimaryUsagePage", "PrimaryUsage" });
}

Status bind(registry::ObjectHandle entry, std::shared_ptr<DeviceBehaviour> behaviour)
{
    if (!behaviour || !registry::conformsTo(entry, kDeviceClass))
        return status::badArgument;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bound[entry].behaviour = std::move(behaviour);
    return status::success;
}

void unbind(registry::ObjectHandle entry)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto it = s.bound.find(entry);
    if (it == s.bound.end())
        return;
    it->second.behaviour.reset();
    if (!it->second.line.empty())
        it->second.answeringAtUnplug = it->second.line.front();
    s.requestEnded.notify_all(); // requests waiting for their turn give up
    // The requests the device is answering end before it is gone, so that none runs into what its
    // publisher frees next; a request that unplugs its own device does not wait for itself. A device that
    // never answers is waited for no longer than a host waits for one request, so an unplug cannot hang.
    const size_t own = tAnswering == entry ? 1 : 0;
    Talvo::Clock::waitFor(s.requestEnded, lock, kDefaultReportTimeout, [&] { return it->second.requests <= own; });
}

size_t pushInputReport(registry::ObjectHandle entry, const std::vector<uint8_t>& report)
{
    std::vector<std::shared_ptr<Device>> listeners;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.bound.find(entry);
        if (it == s.bound.end() || !it->second.behaviour)
            return 0;
        for (const auto& weak : it->second.devices) {
            if (auto device = weak.lock())
                listeners.push_back(std::move(device));
        }
    }
    size_t reached = 0;
    for (const auto& device : listeners) {
        std::lock_guard<std::mutex> lock(device->m_mutex);
        if (!device->m_open || !device->m_callback || !device->m_loop)
            continue;
        std::weak_ptr<Device> weak = device;
        device->m_loop->post([weak, report] {
            if (auto d = weak.lock())
                d->deliver(report);
        });
        ++reached;
    }
    return reached;
}

size_t openCount(registry::ObjectHandle entry)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.bound.find(entry);
    if (it == s.bound.end())
        return 0;
    return it->second.sharedOpens + (it->second.seizer ? 1 : 0);
}

size_t liveDevices()
{
    return state().liveDevices;
}

size_t requestsInFlight()
{
    return gRequestsInFlight;
}

std::shared_ptr<Device> Device::create(registry::ObjectHandle service)
{
    if (service == 0 || !registry::conformsTo(service, kDeviceClass))
        return nullptr;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.bound.find(service);
    if (it == s.bound.end() || !it->second.behaviour)
        return nullptr;
    std::shared_ptr<Device> device(new Device(service));
    it->second.devices.push_back(device);
    return device;
}

Device::Device(registry::ObjectHandle service)
    : m_service(service)
{
    registry::retain(m_service);
    ++state().liveDevices;
}

Device::~Device()
{
    close(0);
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.bound.find(m_service);
        if (it != s.bound.end()) {
            auto& devices = it->second.devices;
            devices.erase(std::remove_if(devices.begin(), devices.end(),
                              [](const std::weak_ptr<Device>& w) { return w.expired(); }),
                devices.end());
        }
    }
    registry::release(m_service);
    --s.liveDevices;
}

Status Device::open(uint32_t options)
{
    if (!registry::isInTree(m_service))
        return status::notAttached;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::lock_guard<std::mutex> own(m_mutex);
    Bound& b = s.bound[m_service];
    if (!b.behaviour)
        return status::notAttached;
    if (m_open)
        return status::success;
    if (b.seizer)
        return status::exclusiveAccess;
    const bool seize = options & OpenSeize;
    if (seize && b.sharedOpens > 0)
        return status::exclusiveAccess;
    if (seize)
        b.seizer = this;
    else
        ++b.sharedOpens;
    m_open = true;
    m_seized = seize;
    return status::success;
}

Status Device::close(uint32_t /*options*/)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::lock_guard<std::mutex> own(m_mutex);
    if (!m_open)
        return status::notPermitted;
    Bound& b = s.bound[m_service];
    if (m_seized)
        b.seizer = nullptr;
    else if (b.sharedOpens > 0)
        --b.sharedOpens;
    m_open = false;
    m_seized = false;
    return status::success;
}

bool Device::isOpen() const
{
    std::lock_guard<std::mutex> own(m_mutex);
    return m_open;
}

Value* Device::copyProperty(const std::string& key) const
{
    return registry::copyProperty(m_service, key);
}

Status Device::reportTarget(const void* data, size_t length, std::shared_ptr<DeviceBehaviour>& behaviour) const
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::lock_guard<std::mutex> own(m_mutex);
        if (!m_open)
            return status::notPermitted;
        behaviour = s.bound[m_service].behaviour;
    }
    if (!behaviour || !registry::isInTree(m_service))
        return status::notAttached;
    if (length > 0 && !data)
        return status::badArgument;
    return status::success;
}

Status Device::setReport(
    ReportType type, uint32_t reportId, const uint8_t* data, size_t length, std::chrono::milliseconds timeout)
{
    std::shared_ptr<DeviceBehaviour> behaviour;
    const Status rc = reportTarget(data, length, behaviour);
    if (rc != status::success)
        return rc;
    std::vector<uint8_t> bytes;
    return answerWithin(m_service, std::move(behaviour), data, length, bytes, timeout,
        [type, reportId](DeviceBehaviour& device, uint8_t* report, size_t& size) {
            return device.setReport(type, reportId, report, size);
        });
}

Status Device::getReport(
    ReportType type, uint32_t reportId, uint8_t* data, size_t& length, std::chrono::milliseconds timeout)
{
    std::shared_ptr<DeviceBehaviour> behaviour;
    const Status rc = reportTarget(data, length, behaviour);
    if (rc != status::success)
        return rc;
    std::vector<uint8_t> bytes;
    size_t answered = length;
    const Status result = answerWithin(m_service, std::move(behaviour), data, answered, bytes, timeout,
        [type, reportId](DeviceBehaviour& device, uint8_t* report, size_t& size) {
            return device.getReport(type, reportId, report, size);
        });
    if (result == status::success) {
        std::copy_n(bytes.begin(), answered, data);
        length = answered;
    }
    return result;
}

void Device::registerInputReportCallback(uint8_t* buffer, size_t length, InputReportCallback callback, void* context)
{
    std::lock_guard<std::mutex> own(m_mutex);
    m_buffer = callback ? buffer : nullptr;
    m_bufferLength = callback ? length : 0;
    m_callback = callback;
    m_context = callback ? context : nullptr;
}

void Device::scheduleWithRunLoop(RunLoop& loop)
{
    std::lock_guard<std::mutex> own(m_mutex);
    m_loop = &loop;
}

void Device::unscheduleFromRunLoop(RunLoop& loop)
{
    std::lock_guard<std::mutex> own(m_mutex);
    if (m_loop == &loop)
        m_loop = nullptr;
}

void Device::deliver(const std::vector<uint8_t>& report)
{
    InputReportCallback callback;
    void* context;
    uint8_t* buffer;
    size_t length;
    {
        std::lock_guard<std::mutex> own(m_mutex);
        if (!m_open || !m_callback || !m_buffer)
            return;
        callback = m_callback;
        context = m_context;
        buffer = m_buffer;
        length = std::min(report.size(), m_bufferLength);
        std::memcpy(buffer, report.data(), length);
    }
    // Runs on the loop's thread, the one that registered the buffer, so the buffer stays put meanwhile.
    const uint32_t reportId = length > 0 ? buffer[0] : 0;
    callback(context, status::success, this, ReportType::Input, reportId, buffer, length);
}

} // namespace platform::hid
