#include "Clock.h"
#include "hid/HidDevice.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace hid = platform::hid;
namespace reg = platform::registry;
using namespace std::chrono_literals;

namespace {

class HidPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = std::make_shared<sim::HidDevice>();
        usb = device->publish(0);
        entry = device->hidEntries().at(0);
    }
    void TearDown() override
    {
        device->unpublish();
        reg::release(usb);
        EXPECT_EQ(hid::liveDevices(), 0u);
    }

    std::shared_ptr<sim::HidDevice> device;
    reg::ObjectHandle usb = 0;
    reg::ObjectHandle entry = 0;
};

} // namespace

TEST_F(HidPlatformTest, SeizedOpenIsExclusive)
{
    struct Case {
        uint32_t first;
        uint32_t second;
        bool secondOpens;
    };
    const std::vector<Case> cases = {
        { hid::OpenShared, hid::OpenShared, true },
        { hid::OpenSeize, hid::OpenShared, false },
        { hid::OpenSeize, hid::OpenSeize, false },
        { hid::OpenShared, hid::OpenSeize, false },
    };
    for (const Case& c : cases) {
        auto a = hid::Device::create(entry);
        auto b = hid::Device::create(entry);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->open(c.first), platform::status::success);
        EXPECT_EQ(b->open(c.second) == platform::status::success, c.secondOpens) << c.first << c.second;
        EXPECT_EQ(hid::openCount(entry), c.secondOpens ? 2u : 1u);
        a.reset();
        // Once the first holder is gone, the device is free again.
        EXPECT_EQ(b->open(c.second), platform::status::success);
        b.reset();
        EXPECT_EQ(hid::openCount(entry), 0u);
    }
}

TEST_F(HidPlatformTest, ReportsReachTheDeviceOnlyWhileOpenAndAttached)
{
    auto d = hid::Device::create(entry);
    const uint8_t report[] = { 5, 1, 2 };
    EXPECT_EQ(d->setReport(hid::ReportType::Feature, 5, report, 3), platform::status::notPermitted);
    ASSERT_EQ(d->open(hid::OpenShared), platform::status::success);
    EXPECT_EQ(d->setReport(hid::ReportType::Feature, 5, report, 3), platform::status::success);
    uint8_t buffer[16] = {};
    size_t length = sizeof buffer;
    EXPECT_EQ(d->getReport(hid::ReportType::Feature, 5, buffer, length), platform::status::success);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), (std::vector<uint8_t> { 5, 1, 2 }));

    platform::ValueRef vid(d->copyProperty("VendorID"));
    ASSERT_TRUE(vid);
    int64_t value = 0;
    EXPECT_TRUE(vid->numberValue(platform::NumberType::SInt16, value));
    EXPECT_EQ(value, 0x2E7A);

    device->unpublish();
    length = sizeof buffer;
    EXPECT_EQ(d->getReport(hid::ReportType::Feature, 5, buffer, length), platform::status::notAttached);
    EXPECT_EQ(hid::Device::create(entry), nullptr);
}

// A request the device has not answered within its time-out fails then; the answer that comes later
// lands nowhere near the caller's buffer.
TEST_F(HidPlatformTest, ReportRequestsEndAtTheirTimeOut)
{
    device->setFeatureReport(5, { 5, 1, 2 });
    auto d = hid::Device::create(entry);
    ASSERT_EQ(d->open(hid::OpenShared), platform::status::success);
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        std::chrono::milliseconds timeout;
        platform::Status status;
    };
    const Case cases[] = {
        { "answered in time", 50ms, 1000ms, platform::status::success },
        { "answered late", 2000ms, 100ms, platform::status::timeout },
    };
    struct Asked {
        platform::Status status = platform::status::error;
        std::chrono::milliseconds took {};
        size_t answering = 0; // requests the device was still answering when the call returned
        uint8_t buffer[16] = { 0xEE };
        size_t length = sizeof buffer;
    };
    // One request of the case on a clock `factor` times real time; returns once the device has answered.
    const auto ask = [&](const Case& c, double factor) {
        const Talvo::ScopedClockFactor clock(factor);
        sim::HidDevice::Faults faults;
        faults.replyDelay = c.delay;
        device->setFaults(faults);
        Asked a;
        const Talvo::Clock::SteadyTime start = Talvo::Clock::steadyNow();
        a.status = d->getReport(hid::ReportType::Feature, 5, a.buffer, a.length, c.timeout);
        a.took = std::chrono::duration_cast<std::chrono::milliseconds>(Talvo::Clock::steadyNow() - start);
        a.answering = hid::requestsInFlight();
        // The device answers after all.
        const Talvo::Clock::SteadyTime late = Talvo::Clock::steadyNow();
        while (hid::requestsInFlight() > 0 && Talvo::Clock::steadyNow() - late < 30s)
            Talvo::Clock::sleepFor(20ms);
        return a;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::chrono::milliseconds bound = c.timeout + 500ms;
        const bool late = c.status == platform::status::timeout;
        Asked a = ask(c, 10);
        // The fast clock counts each pause of a loaded machine ten times over. A request that went over its
        // bound, timed out though answered in time, or was answered before its caller looked, is asked again
        // on the real clock, where a loaded machine brings none of these about, and only that one is judged.
        if (a.status != c.status || a.took >= bound || (late && a.answering != 1)) {
            std::printf("%s: %lld ms at 10 times real time (bound %lld ms), asked again on the real clock\n", c.name,
                static_cast<long long>(a.took.count()), static_cast<long long>(bound.count()));
            a = ask(c, 1);
        }
        EXPECT_EQ(a.status, c.status);
        EXPECT_LT(a.took.count(), bound.count());
        EXPECT_EQ(hid::requestsInFlight(), 0u);
        if (!late) {
            EXPECT_EQ(std::vector<uint8_t>(a.buffer, a.buffer + a.length), (std::vector<uint8_t> { 5, 1, 2 }));
            continue;
        }
        EXPECT_EQ(a.answering, 1u) << "the call waited for the device's answer";
        // The late answer left the caller's buffer as it was.
        EXPECT_EQ(a.length, sizeof a.buffer);
        EXPECT_EQ(a.buffer[0], 0xEE);
        EXPECT_EQ(a.buffer[1], 0);
    }
}

// A device that is gone answers nothing: its late replies end at the unplug, the request still waited
// for failing as unplugged, so unplugging a silent device takes no longer than any other.
TEST_F(HidPlatformTest, UnplugEndsTheRepliesOfASilentDevice)
{
    // On the real clock: every wait here but the first caller's ends at the unplug, so the test stays short,
    // and the seconds between an unplug that does not wait and its bound outlast a loaded machine's pauses.
    device->setFeatureReport(5, { 5 });
    sim::HidDevice::Faults faults;
    faults.replyDelay = 60s;
    device->setFaults(faults);
    auto given = hid::Device::create(entry);
    auto waiting = hid::Device::create(entry);
    ASSERT_EQ(given->open(hid::OpenShared), platform::status::success);
    ASSERT_EQ(waiting->open(hid::OpenShared), platform::status::success);
    uint8_t buffer[4] = {};
    size_t length = sizeof buffer;
    // One caller has stopped waiting, the other still waits.
    EXPECT_EQ(given->getReport(hid::ReportType::Feature, 5, buffer, length, 100ms), platform::status::timeout);
    platform::Status waited = platform::status::success;
    std::thread caller([&] {
        uint8_t own[4] = {};
        size_t ownLength = sizeof own;
        waited = waiting->getReport(hid::ReportType::Feature, 5, own, ownLength, 120s);
    });
    const Talvo::Clock::SteadyTime asked = Talvo::Clock::steadyNow();
    while (hid::requestsInFlight() < 2 && Talvo::Clock::steadyNow() - asked < 10s)
        Talvo::Clock::sleepFor(1ms);
    ASSERT_EQ(hid::requestsInFlight(), 2u);

    const Talvo::Clock::SteadyTime start = Talvo::Clock::steadyNow();
    device->unpublish();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Talvo::Clock::steadyNow() - start);
    caller.join();
    EXPECT_LT(took, 2s) << "unplug waited " << took.count() << " ms of clock time for a silent device";
    EXPECT_EQ(hid::requestsInFlight(), 0u);
    EXPECT_EQ(waited, platform::status::notAttached);
}

// Whoever unplugs a device may free what its behaviour uses next: a request it is still answering ends
// first. A behaviour that does not answer holds the unplug no longer than a host waits for one request;
// the request it keeps counts until it ends.
TEST_F(HidPlatformTest, UnplugWaitsForTheRequestsTheDeviceIsAnsweringWithinABound)
{
    // Slow enough that a loaded machine's pauses stay well inside the seconds of clock time between a
    // request's end and the bound.
    Talvo::ScopedClockFactor fast(4);
    struct Slow : hid::DeviceBehaviour {
        explicit Slow(std::chrono::milliseconds after)
            : answerAfter(after)
        {
        }
        platform::Status setReport(hid::ReportType, uint32_t, const uint8_t*, size_t) override
        {
            // The device's time runs from the caller giving up, so that it cannot answer within the
            // caller's window however late the caller's thread runs.
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return callerGaveUp || free; });
            Talvo::Clock::waitFor(released, lock, answerAfter, [&] { return free; });
            return platform::status::success;
        }
        platform::Status getReport(hid::ReportType, uint32_t, uint8_t*, size_t&) override
        {
            return platform::status::success;
        }
        void giveUp()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                callerGaveUp = true;
            }
            released.notify_all();
        }
        void release()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                free = true;
            }
            released.notify_all();
        }
        const std::chrono::milliseconds answerAfter;
        std::mutex mutex;
        std::condition_variable released;
        bool callerGaveUp = false;
        bool free = false;
    };
    struct Case {
        const char* name;
        std::chrono::milliseconds answerAfter;
        std::chrono::milliseconds window; // the caller's
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
        size_t stillAnswering;
    };
    const Case cases[] = {
        { "answers after a second", 1000ms, 100ms, 1000ms, hid::kDefaultReportTimeout + 100ms, 0 },
        // Unplugged at once: the device started on the request when it was made, not when its thread ran.
        { "answers after a second, caller gone at once", 1000ms, 0ms, 1000ms, hid::kDefaultReportTimeout, 0 },
        // As good as never: past the bound, and short enough to fail in seconds should unplug wait for it.
        { "answers after half a minute", 30s, 100ms, hid::kDefaultReportTimeout + 100ms,
            hid::kDefaultReportTimeout + 5s, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto slow = std::make_shared<Slow>(c.answerAfter);
        const reg::ObjectHandle slowEntry = reg::createEntry(hid::kDeviceClass, "SlowHIDDevice");
        ASSERT_EQ(reg::attach(slowEntry, usb), platform::status::success);
        reg::registerService(slowEntry);
        ASSERT_EQ(hid::bind(slowEntry, slow), platform::status::success);
        // From before the request: the device's time runs from a later moment.
        const Talvo::Clock::SteadyTime start = Talvo::Clock::steadyNow();
        {
            auto d = hid::Device::create(slowEntry);
            ASSERT_EQ(d->open(hid::OpenShared), platform::status::success);
            const uint8_t report[] = { 1 };
            EXPECT_EQ(d->setReport(hid::ReportType::Output, 1, report, 1, c.window), platform::status::timeout);
        }
        slow->giveUp();
        ASSERT_EQ(hid::requestsInFlight(), 1u);
        hid::unbind(slowEntry);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Talvo::Clock::steadyNow() - start);
        EXPECT_GE(took.count(), c.atLeast.count());
        EXPECT_LT(took.count(), c.below.count());
        EXPECT_EQ(hid::requestsInFlight(), c.stillAnswering);

        slow->release();
        const Talvo::Clock::SteadyTime freed = Talvo::Clock::steadyNow();
        while (hid::requestsInFlight() > 0 && Talvo::Clock::steadyNow() - freed < 10s)
            Talvo::Clock::sleepFor(1ms);
        EXPECT_EQ(hid::requestsInFlight(), 0u);
        reg::terminate(slowEntry);
        reg::release(slowEntry);
    }
}

TEST_F(HidPlatformTest, InputReportsArriveOnTheScheduledRunLoop)
{
    struct Sink {
        std::vector<std::vector<uint8_t>> reports;
        std::thread::id thread;
    } sink;
    auto d = hid::Device::create(entry);
    ASSERT_EQ(d->open(hid::OpenShared), platform::status::success);
    platform::RunLoop loop;
    std::vector<uint8_t> buffer(4);
    d->registerInputReportCallback(
        buffer.data(), buffer.size(),
        [](void* context, platform::Status, void*, hid::ReportType, uint32_t, uint8_t* report, size_t length) {
            auto* s = static_cast<Sink*>(context);
            s->reports.emplace_back(report, report + length);
            s->thread = std::this_thread::get_id();
        },
        &sink);
    // Not scheduled yet: nobody listens.
    EXPECT_EQ(device->pushInputReport({ 1, 2 }), 0u);
    d->scheduleWithRunLoop(loop);
    EXPECT_EQ(device->pushInputReport({ 1, 2 }), 1u);
    EXPECT_EQ(device->pushInputReport({ 3, 4, 5, 6, 7, 8 }), 1u);
    EXPECT_TRUE(sink.reports.empty());
    // The run ends after the work queued so far, however slowly a loaded machine runs it (the slice is a
    // hang guard only).
    loop.post([&] { loop.stop(); });
    std::thread runner([&] { EXPECT_EQ(loop.runFor(10s), platform::RunLoop::RunResult::Stopped); });
    const auto runnerId = runner.get_id();
    runner.join();
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_EQ(sink.reports[0], (std::vector<uint8_t> { 1, 2 }));
    // Cut to the registered buffer.
    EXPECT_EQ(sink.reports[1], (std::vector<uint8_t> { 3, 4, 5, 6 }));
    EXPECT_EQ(sink.thread, runnerId);

    d->unscheduleFromRunLoop(loop);
    EXPECT_EQ(device->pushInputReport({ 9 }), 0u);
}

// A responder may have nothing to say (a device whose firmware does not answer yet): the get succeeds
// with no bytes and leaves the host's buffer as it was.
TEST_F(HidPlatformTest, AnEmptyFeatureReplyDeliversNoBytes)
{
    device->setFeatureResponder([](uint32_t) { return std::vector<uint8_t>(); });
    auto d = hid::Device::create(entry);
    ASSERT_EQ(d->open(hid::OpenShared), platform::status::success);
    uint8_t buffer[4] = { 9, 9, 9, 9 };
    size_t length = sizeof buffer;
    EXPECT_EQ(d->getReport(hid::ReportType::Feature, 7, buffer, length), platform::status::success);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t> { 9, 9, 9, 9 }));
}
