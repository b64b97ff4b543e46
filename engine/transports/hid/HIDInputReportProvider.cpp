/*
 * Opens a HID device through HandleContainer and runs a detached reader thread that schedules the
 * device on a run loop of its own and pushes each non-empty input report, stamped with the steady
 * clock, into a lock-free queue that any thread drains with getInputReport. start opens the
 * device, reads its maximum report sizes, then starts the reader. startReader blocks until the
 * thread says whether it could register. The atomic running flag is the only stop signal:
 * stopReader clears it and waits on the done future, so the thread has unregistered and left its
 * loop before stop resets the device or Data is destroyed.
 */
#include "HIDInputReportProvider.h"

#include "HandleContainer.h"
#include "hid/Hid.h"
#include "HIDDeviceProperties.h"

#include <concurrentqueue.h>

#include <atomic>
#include <future>
#include <thread>

namespace Talvo {

namespace {
// Initial capacity for the queue; enqueue allocates more room when more reports are waiting.
constexpr size_t kInitialQueueRoom = 192;
// Length of each run of the loop, which bounds how late the reader sees running go false, so
// stopping waits up to about one slice.
constexpr std::chrono::milliseconds kSlice { 10 };
} // namespace

struct HIDInputReportProvider::Data : HandleContainer {
    Data(std::wstring p, IEntryPoint::AccessMode a, IEntryPoint::ShareMode s)
        : HandleContainer(std::move(p), a, s)
        , queue(kInitialQueueRoom)
    {
    }

    uint16_t maxOutputReportSize = 0;
    uint16_t maxInputReportSize = 0;
    moodycamel::ConcurrentQueue<InputReport> queue;
    std::atomic<bool> running { false };
    std::future<void> finished;

    static void received(
        void* context, platform::Status, void*, platform::hid::ReportType, uint32_t, uint8_t* report, size_t length)
    {
        // Empty reports are dropped, so every queued report has at least one byte.
        if (length == 0)
            return;
        auto* self = static_cast<Data*>(context);
        // Copies the bytes into an owned vector, so the queued report does not depend on the
        // buffer the callback pointed into.
        self->queue.enqueue(InputReport(Clock::steadyNow(), std::vector<uint8_t>(report, report + length)));
    }

    // Runs on the detached thread. started reports whether there was a device to read; done is set
    // last on both paths, and stopReader waits on it.
    void read(std::promise<bool> started, std::promise<void> done)
    {
        platform::hid::Device* d = device.get();
        if (!d) {
            started.set_value(false);
            done.set_value();
            return;
        }
        platform::RunLoop loop;
        // Sized by the maximum input report length read in start; it stays alive on this thread
        // until after the callback is unregistered.
        std::vector<uint8_t> buffer(maxInputReportSize, 0);
        d->registerInputReportCallback(buffer.data(), buffer.size(), &Data::received, this);
        d->scheduleWithRunLoop(loop);
        // One slice runs before startReader is released.
        loop.runFor(kSlice);
        started.set_value(true);
        while (running)
            loop.runFor(kSlice);
        // Unregistering before unscheduling and setting done means no callback reaches this Data
        // after stopReader returns.
        d->registerInputReportCallback(buffer.data(), buffer.size(), nullptr, nullptr);
        d->unscheduleFromRunLoop(loop);
        loop.stop();
        done.set_value();
    }
};

HIDInputReportProvider::HIDInputReportProvider(
    std::wstring path, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share)
    : m_data(std::make_unique<Data>(std::move(path), access, share))
{
}

HIDInputReportProvider::~HIDInputReportProvider()
{
    stopReader();
}

// The reader holds a pointer to Data, not to this object, so moving the unique_ptr keeps that
// pointer valid.
HIDInputReportProvider::HIDInputReportProvider(HIDInputReportProvider&&) noexcept = default;

// Stops this object's own reader before its Data is replaced; the moved-from object keeps a null
// m_data, which every public method checks.
HIDInputReportProvider& HIDInputReportProvider::operator=(HIDInputReportProvider&& other) noexcept
{
    if (this != &other) {
        stopReader();
        m_data = std::move(other.m_data);
    }
    return *this;
}

bool HIDInputReportProvider::start()
{
    if (!m_data)
        return false;
    // Opening again replaces the device, which a running reader still uses: stop that reader first.
    stopReader();
    if (!m_data->open())
        return false;
    // Read after open, so the sizes belong to the newly opened device; the input size sizes the
    // reader's buffer.
    m_data->maxInputReportSize = IOKitUtilities::get_max_report_length(m_data->device.get());
    m_data->maxOutputReportSize = IOKitUtilities::get_max_output_length(m_data->device.get());
    return startReader();
}

bool HIDInputReportProvider::startReader()
{
    Data& d = *m_data;
    if (d.running)
        return true;
    std::promise<bool> started;
    std::future<bool> startedValue = started.get_future();
    std::promise<void> finished;
    d.finished = finished.get_future();
    // Set before the thread starts, so its while loop does not end at once.
    d.running = true;
    std::thread(&Data::read, &d, std::move(started), std::move(finished)).detach();
    // Blocks until the thread has registered its callback or found no device.
    const bool ok = startedValue.get();
    if (!ok)
        d.running = false;
    return ok;
}

void HIDInputReportProvider::stopReader()
{
    // exchange lets only one caller wait; a second caller, or one with no reader running, sees
    // false and returns.
    if (!m_data || !m_data->running.exchange(false))
        return;
    // This wait is what keeps Data and the device alive for the thread until it has finished.
    if (m_data->finished.valid())
        m_data->finished.wait();
}

bool HIDInputReportProvider::stop()
{
    stopReader();
    if (m_data)
        m_data->device.reset();
    return true;
}

bool HIDInputReportProvider::isStarted() const
{
    return m_data && m_data->isOpen();
}

bool HIDInputReportProvider::containsInputReports() const
{
    return m_data && m_data->queue.size_approx() > 0;
}

bool HIDInputReportProvider::getInputReport(InputReport& report)
{
    return m_data && m_data->queue.try_dequeue(report);
}

} // namespace Talvo
