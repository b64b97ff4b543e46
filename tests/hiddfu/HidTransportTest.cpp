#include "Clock.h"
#include "hid/HidDevice.h"
#include "hid/HIDEntryPoint.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace reg = platform::registry;
using namespace std::chrono_literals;
using Talvo::HIDEntryPoint;
using Type = platform::hid::ReportType;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr auto kAccess = static_cast<Talvo::IEntryPoint::AccessMode>(3);
constexpr auto kShared = static_cast<Talvo::IEntryPoint::ShareMode>(1);
constexpr auto kSeize = static_cast<Talvo::IEntryPoint::ShareMode>(0);

Bytes filled(size_t n, uint8_t first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i + 1);
    if (n)
        b[0] = first;
    return b;
}

class HidTransportTest : public ::testing::Test {
protected:
    void publish(sim::HidDeviceConfig config = {})
    {
        device = std::make_shared<sim::HidDevice>(config);
        usb = device->publish(0);
        std::string narrow;
        ASSERT_EQ(reg::getPath(device->hidEntries().at(0), narrow), platform::status::success);
        path.assign(narrow.begin(), narrow.end());
    }

    void TearDown() override
    {
        if (device) {
            device->unpublish();
            reg::release(usb);
        }
        EXPECT_EQ(platform::hid::liveDevices(), 0u);
    }

    std::vector<sim::HidDevice::Exchange> featureSets() const
    {
        std::vector<sim::HidDevice::Exchange> out;
        for (const auto& e : device->log()) {
            if (e.type == Type::Feature && e.set)
                out.push_back(e);
        }
        return out;
    }

    std::shared_ptr<sim::HidDevice> device;
    reg::ObjectHandle usb = 0;
    std::wstring path;
};

} // namespace

TEST_F(HidTransportTest, HandleReadsIdentityAndOpens)
{
    sim::HidDeviceConfig config;
    config.vendorId = 0x2E7A;
    config.productId = 0x0311;
    config.serial = "NXP42";
    config.product = "Bridge";
    config.manufacturer = "Talvo";
    publish(config);
    HIDEntryPoint h(path, kAccess, kShared);
    EXPECT_TRUE(h.validateEntryPoint());
    EXPECT_EQ(h.getVendorID(), 0x2E7A);
    EXPECT_EQ(h.getProductID(), 0x0311);
    EXPECT_EQ(h.getSerialNumber(), L"NXP42");
    EXPECT_EQ(h.getProduct(), L"Bridge");
    EXPECT_EQ(h.getManufacturer(), L"Talvo");
    EXPECT_EQ(h.getPath(), path);
    EXPECT_EQ(h.getIndexedString(0), L"");
    EXPECT_EQ(h.getIndexedString(3), L"");
    ASSERT_TRUE(h.open(false));
    // Identity, feature and output providers each hold the device open.
    EXPECT_EQ(platform::hid::openCount(device->hidEntries()[0]), 3u);
    EXPECT_TRUE(h.open(false));
    EXPECT_EQ(platform::hid::openCount(device->hidEntries()[0]), 3u);

    device->unpublish();
    EXPECT_FALSE(h.validateEntryPoint());
    HIDEntryPoint gone(path, kAccess, kShared);
    EXPECT_FALSE(gone.validateEntryPoint());
    EXPECT_EQ(gone.getSerialNumber(), L"");
    EXPECT_EQ(gone.getVendorID(), 0);
    EXPECT_FALSE(gone.open(false));
    device.reset();
}

TEST_F(HidTransportTest, SeizedDeviceRefusesASecondOpen)
{
    publish();
    struct Case {
        Talvo::IEntryPoint::ShareMode first;
        Talvo::IEntryPoint::ShareMode second;
        bool secondOpens;
    };
    const std::vector<Case> cases = {
        { kShared, kShared, true },
        { kSeize, kShared, false },
        { kSeize, kSeize, false },
        { kShared, kSeize, false },
    };
    for (const Case& c : cases) {
        Talvo::HIDFeatureReportProvider first(path, kAccess, c.first);
        Talvo::HIDFeatureReportProvider second(path, kAccess, c.second);
        ASSERT_TRUE(first.start());
        EXPECT_EQ(second.start(), c.secondOpens);
        // A refused open is not an open provider.
        EXPECT_EQ(second.isStarted(), c.secondOpens);
        EXPECT_EQ(second.setFeatureReport({ 1, 2 }).second, c.secondOpens);
        first.stop();
        second.stop();
        EXPECT_TRUE(second.start());
    }
}

TEST_F(HidTransportTest, FeatureReportSizesAndIdentifierZero)
{
    publish(); // maximum feature report 64 bytes
    struct Case {
        const char* name;
        Bytes report;
        bool sent;
        uint32_t reportId;
        Bytes onWire;
    };
    const Bytes full = filled(64, 7);
    const Bytes zeroPlus = filled(65, 0);
    const std::vector<Case> cases = {
        { "single zero byte", { 0 }, true, 0, { 0 } },
        { "identifier 0 dropped", { 0, 0x11, 0x22 }, true, 0, { 0x11, 0x22 } },
        { "numbered report keeps its identifier", { 5, 0xAA, 0xBB }, true, 5, { 5, 0xAA, 0xBB } },
        { "maximum", full, true, 7, full },
        { "maximum + 1 under identifier 0", zeroPlus, true, 0, Bytes(zeroPlus.begin() + 1, zeroPlus.end()) },
        { "maximum + 1 under identifier 7", filled(65, 7), false, 0, {} },
        { "maximum + 2 under identifier 0", filled(66, 0), false, 0, {} },
        { "empty", {}, false, 0, {} },
    };
    for (bool async : { false, true }) {
        Talvo::HIDFeatureReportProvider p(path, kAccess, kShared);
        ASSERT_TRUE(p.start());
        for (const Case& c : cases) {
            const size_t before = featureSets().size();
            const auto result = async ? p.setFeatureReportAsync(c.report).get() : p.setFeatureReport(c.report);
            EXPECT_EQ(result.second, c.sent) << c.name;
            EXPECT_EQ(result.first, c.sent ? c.report.size() : 0u) << c.name;
            const auto sets = featureSets();
            ASSERT_EQ(sets.size(), before + (c.sent ? 1 : 0)) << c.name;
            if (c.sent) {
                EXPECT_EQ(sets.back().reportId, c.reportId) << c.name;
                EXPECT_EQ(sets.back().bytes, c.onWire) << c.name;
            }
        }
    }
}

TEST_F(HidTransportTest, FeatureReadsReturnWhatTheDeviceSends)
{
    sim::HidDeviceConfig config;
    config.maxFeatureReportSize = 400;
    publish(config);
    device->setFeatureReport(3, filled(10, 3));
    device->setFeatureReport(4, filled(333, 4));
    Talvo::HIDFeatureReportProvider p(path, kAccess, kShared);

    // Not open yet: nothing reaches the device.
    EXPECT_FALSE(p.getFeatureReport({ 3 }).second);
    ASSERT_TRUE(p.start());

    struct Case {
        const char* name;
        Bytes request;
        bool ok;
        Bytes reply;
        size_t capacity;
    };
    const std::vector<Case> cases = {
        { "short request, buffer of 256", { 3 }, true, filled(10, 3), 256 },
        { "request longer than 256 sets the buffer", filled(300, 4), true, filled(300, 4), 300 },
        { "unknown report", { 9 }, false, {}, 256 },
    };
    for (bool async : { false, true }) {
        for (const Case& c : cases) {
            const auto result = async ? p.getFeatureReportAsync(c.request).get() : p.getFeatureReport(c.request);
            EXPECT_EQ(result.second, c.ok) << c.name;
            EXPECT_EQ(result.first, c.reply) << c.name;
            EXPECT_EQ(device->log().back().capacity, c.capacity) << c.name;
        }
    }
    const size_t before = device->log().size();
    EXPECT_EQ(p.getFeatureReport({}), (Talvo::HIDFeatureReportProvider::GetResult { {}, false }));
    EXPECT_EQ(device->log().size(), before);

    sim::HidDevice::Faults shortReply;
    shortReply.shortReplyBytes = 3;
    device->setFaults(shortReply);
    EXPECT_EQ(p.getFeatureReport({ 3 }).first, (Bytes { 3, 2, 3 }));

    // A device that fails the request: nothing read, and a set reports nothing written.
    sim::HidDevice::Faults failing;
    failing.failRequest = static_cast<int>(device->log().size()) + 1;
    device->setFaults(failing);
    EXPECT_EQ(p.getFeatureReport({ 3 }), (Talvo::HIDFeatureReportProvider::GetResult { {}, false }));
    failing.failRequest = static_cast<int>(device->log().size()) + 1;
    device->setFaults(failing);
    EXPECT_EQ(p.setFeatureReport({ 3, 1 }), (Talvo::HIDFeatureReportProvider::SetResult { 0, false }));
}

TEST_F(HidTransportTest, AsyncExchangeOutlivesItsProvider)
{
    publish();
    device->setFeatureReport(6, { 6, 0x60, 0x61 });
    sim::HidDevice::Faults late;
    late.replyDelay = 100ms;
    device->setFaults(late);
    std::future<Talvo::HIDFeatureReportProvider::GetResult> reply;
    std::future<Talvo::HIDFeatureReportProvider::SetResult> written;
    {
        auto p = std::make_unique<Talvo::HIDFeatureReportProvider>(path, kAccess, kShared);
        ASSERT_TRUE(p->start());
        reply = p->getFeatureReportAsync({ 6 });
        written = p->setFeatureReportAsync({ 8, 1 });
        // The caller gives up and destroys the provider while the device has not answered.
    }
    const auto r = reply.get();
    EXPECT_TRUE(r.second);
    EXPECT_EQ(r.first, (Bytes { 6, 0x60, 0x61 }));
    EXPECT_EQ(written.get(), (Talvo::HIDFeatureReportProvider::SetResult { 2, true }));
}

// A caller waits for an exchange with its own limit; giving up on a late device and dropping the
// future must not wait for the device after all.
TEST_F(HidTransportTest, DroppingTheFutureOfALateExchangeDoesNotWait)
{
    // Slow enough that the request's own time-out, and the device's answer after it, last seconds of real
    // time: the order of what the test looks at stays that of the clock on a loaded machine.
    Talvo::ScopedClockFactor fast(2);
    publish();
    device->setFeatureReport(6, { 6, 0x60 });
    sim::HidDevice::Faults late;
    late.replyDelay = 10s; // twice the request's own time-out, which is not the caller's
    device->setFaults(late);
    auto p = std::make_unique<Talvo::HIDFeatureReportProvider>(path, kAccess, kShared);
    ASSERT_TRUE(p->start());
    {
        auto reply = p->getFeatureReportAsync({ 6 });
        EXPECT_EQ(reply.wait_for(Talvo::Clock::toReal(100ms)), std::future_status::timeout);
        p.reset();
    }
    // The exchange, now the device's only holder, runs on until the request's time-out.
    EXPECT_EQ(platform::hid::liveDevices(), 1u) << "dropping the future waited for the exchange";
    // The exchange's thread lets the device go at the request's time-out, before the device answers.
    const Talvo::Clock::SteadyTime start = Talvo::Clock::steadyNow();
    while (platform::hid::liveDevices() > 0 && Talvo::Clock::steadyNow() - start < 30s)
        Talvo::Clock::sleepFor(20ms);
    EXPECT_EQ(platform::hid::liveDevices(), 0u);
    EXPECT_EQ(platform::hid::requestsInFlight(), 1u) << "the exchange held the device until the device answered";
    // The device's answer ends with the unplug at the test's end.
}

// A device that answers a query (a feature set) with the feature get that follows, which reads back the
// query the device took last. It works on query 'A' until the test lets it go, or the helper goes.
class QueryDevice {
public:
    explicit QueryDevice(sim::HidDevice& device)
    {
        // The responders share the state: a request may still run after a failed test dropped the helper.
        auto s = m_state;
        device.setFeatureSetResponder([s](uint32_t, const Bytes& bytes) {
            std::unique_lock<std::mutex> lock(s->mutex);
            if (bytes.at(1) == 'A') {
                s->holding = true;
                s->changed.notify_all();
                s->changed.wait(lock, [&] { return s->free; });
            }
            s->taken.push_back(bytes.at(1));
        });
        device.setFeatureResponder([s](uint32_t reportId) {
            std::lock_guard<std::mutex> lock(s->mutex);
            return Bytes { static_cast<uint8_t>(reportId),
                static_cast<uint8_t>(s->taken.empty() ? 0 : s->taken.back()) };
        });
    }
    ~QueryDevice() { release(); }
    QueryDevice(const QueryDevice&) = delete;
    QueryDevice& operator=(const QueryDevice&) = delete;

    // True once the device works on 'A' (the bound is a hang guard only).
    bool waitHolding()
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->changed.wait_for(lock, 20s, [&] { return m_state->holding; });
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->free = true;
        }
        m_state->changed.notify_all();
    }

    Bytes taken() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->taken;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool free = false;
        Bytes taken; // the queries, as the device took them
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

using SetFuture = std::future<Talvo::HIDFeatureReportProvider::SetResult>;

// A device still busy with a query the caller gave up on takes the next query after it, never before:
// the late query must not land after the next one and have its answer read in place of the next one's.
// The caller sends both at once, each on a thread of its own, and followed by more of its queries; the
// device takes them in the order they were sent whichever thread runs first.
TEST_F(HidTransportTest, ALateQueryDoesNotOvertakeTheNextOne)
{
    publish();
    QueryDevice queries(*device);
    auto p = std::make_unique<Talvo::HIDFeatureReportProvider>(path, kAccess, kShared);
    ASSERT_TRUE(p->start());
    const auto window = 100ms; // what the chip drivers wait for each exchange
    Bytes sent = { 'A' };
    for (uint8_t next = 'B'; next <= 'Z'; ++next)
        sent.push_back(next);
    std::vector<SetFuture> queued;
    for (uint8_t query : sent)
        queued.push_back(p->setFeatureReportAsync({ 1, query }, window));
    // The caller gives up on the first query while the device still works on it.
    ASSERT_TRUE(queries.waitHolding());
    EXPECT_FALSE(queued.front().get().second);
    queries.release();
    for (auto q = queued.begin() + 1; q != queued.end(); ++q)
        q->get();
    const auto answer = p->getFeatureReportAsync({ 1 }).get();
    ASSERT_TRUE(answer.second);
    EXPECT_EQ(answer.first, (Bytes { 1, 'Z' }));
    EXPECT_EQ(queries.taken(), sent);
}

// Every provider of a device is in one line: a query of one provider does not come between a late query
// of another and the query that provider sent after it, where it would read that query's answer.
TEST_F(HidTransportTest, ProvidersOfOneDeviceShareTheLine)
{
    publish();
    QueryDevice queries(*device);
    auto first = std::make_unique<Talvo::HIDFeatureReportProvider>(path, kAccess, kShared);
    auto second = std::make_unique<Talvo::HIDFeatureReportProvider>(path, kAccess, kShared);
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(second->start());
    const auto window = 100ms;
    SetFuture late = first->setFeatureReportAsync({ 1, 'A' }, window);
    SetFuture next = first->setFeatureReportAsync({ 1, 'a' }, window);
    ASSERT_TRUE(queries.waitHolding());
    SetFuture other = second->setFeatureReportAsync({ 1, 'B' }, window);
    // Each is given up while the device still works on the first.
    EXPECT_FALSE(late.get().second);
    EXPECT_FALSE(next.get().second);
    EXPECT_FALSE(other.get().second);
    queries.release();
    const auto answer = second->getFeatureReportAsync({ 1 }).get();
    ASSERT_TRUE(answer.second);
    EXPECT_EQ(answer.first, (Bytes { 1, 'B' }));
    EXPECT_EQ(queries.taken(), (Bytes { 'A', 'a', 'B' }));
}

// The line of a device goes with the last of its providers and exchanges, whether they end on their own,
// with the device unplugged or with the providers destroyed while exchanges wait in line.
TEST_F(HidTransportTest, TheLineOfADeviceGoesWithItsLastHolder)
{
    enum class End { Answered, Unplugged, ProvidersDestroyed };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        { "answered", End::Answered },
        { "unplugged", End::Unplugged },
        { "providers destroyed", End::ProvidersDestroyed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish();
        QueryDevice queries(*device);
        std::vector<std::unique_ptr<Talvo::HIDFeatureReportProvider>> providers;
        for (int i = 0; i < 4; ++i) {
            providers.push_back(std::make_unique<Talvo::HIDFeatureReportProvider>(path, kAccess, kShared));
            ASSERT_TRUE(providers.back()->start());
        }
        EXPECT_EQ(Talvo::HIDFeatureReportProvider::exchangeLines(), 1u);
        std::vector<SetFuture> waiting;
        waiting.push_back(providers[0]->setFeatureReportAsync({ 1, 'A' }));
        ASSERT_TRUE(queries.waitHolding());
        for (const auto& p : providers) {
            for (uint8_t i = 0; i < 4; ++i)
                waiting.push_back(p->setFeatureReportAsync({ 1, i }));
        }
        switch (c.end) {
        case End::Answered:
            queries.release();
            break;
        case End::Unplugged:
            // The device's own hold ends with the unplug as a removed device's requests do.
            queries.release();
            device->unpublish();
            break;
        case End::ProvidersDestroyed:
            providers.clear();
            queries.release();
            break;
        }
        // A hang guard only: every exchange ends within its own time-out.
        for (auto& w : waiting)
            ASSERT_EQ(w.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(Talvo::HIDFeatureReportProvider::exchangeLines(), c.end == End::ProvidersDestroyed ? 0u : 1u);
        providers.clear();
        EXPECT_EQ(Talvo::HIDFeatureReportProvider::exchangeLines(), 0u);
        device->unpublish();
        reg::release(usb);
        device.reset();
    }
}

// Exchanges started back to back, each on a thread of its own, reach the device in the order they
// were started.
TEST_F(HidTransportTest, ExchangesReachTheDeviceInTheOrderStarted)
{
    publish();
    auto p = std::make_unique<Talvo::HIDFeatureReportProvider>(path, kAccess, kShared);
    ASSERT_TRUE(p->start());
    constexpr uint8_t kExchanges = 64;
    std::vector<std::future<Talvo::HIDFeatureReportProvider::SetResult>> sent;
    for (uint8_t i = 0; i < kExchanges; ++i)
        sent.push_back(p->setFeatureReportAsync({ 2, i }));
    Bytes order, expected;
    for (uint8_t i = 0; i < kExchanges; ++i) {
        ASSERT_TRUE(sent[i].get().second);
        expected.push_back(i);
    }
    for (const auto& e : featureSets())
        order.push_back(e.bytes.at(1));
    EXPECT_EQ(order, expected);
}

TEST_F(HidTransportTest, OutputReportsArePaddedTo192)
{
    publish();
    Talvo::HIDOutputReportProvider p(path, kAccess, kShared);
    EXPECT_FALSE(p.sendOutputReport({ 1, 2, 3 }));
    ASSERT_TRUE(p.start());
    struct Case {
        size_t size;
        bool sent;
        size_t onWire;
    };
    const std::vector<Case> cases = { { 0, false, 0 }, { 5, true, 192 }, { 192, true, 192 }, { 200, true, 200 } };
    for (const Case& c : cases) {
        const Bytes report = filled(c.size, 0x42);
        const size_t before = device->log().size();
        EXPECT_EQ(p.sendOutputReport(report), c.sent) << c.size;
        const auto log = device->log();
        ASSERT_EQ(log.size(), before + (c.sent ? 1 : 0)) << c.size;
        if (!c.sent)
            continue;
        const auto& sent = log.back();
        EXPECT_EQ(sent.type, Type::Output);
        EXPECT_EQ(sent.reportId, 0u);
        ASSERT_EQ(sent.bytes.size(), c.onWire);
        EXPECT_EQ(Bytes(sent.bytes.begin(), sent.bytes.begin() + c.size), report);
        EXPECT_EQ(Bytes(sent.bytes.begin() + c.size, sent.bytes.end()), Bytes(c.onWire - c.size, 0));
    }
}

TEST_F(HidTransportTest, InputReaderFillsItsQueueAndStopsCleanly)
{
    sim::HidDeviceConfig config;
    config.maxInputReportSize = 8;
    publish(config);
    auto h = std::make_unique<HIDEntryPoint>(path, kAccess, kShared);
    ASSERT_TRUE(h->open(true));
    EXPECT_FALSE(h->containsInputReports());
    // More than the queue's first room of 192.
    constexpr int kReports = 500;
    for (int i = 0; i < kReports; ++i)
        ASSERT_EQ(device->pushInputReport({ static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0xEE }), 1u);

    std::vector<Talvo::HIDInputReportProvider::InputReport> received;
    const auto deadline = Talvo::Clock::steadyNow() + 5s;
    Talvo::HIDInputReportProvider::InputReport r;
    while (received.size() < kReports && Talvo::Clock::steadyNow() < deadline) {
        if (h->getInputReport(r))
            received.push_back(r);
        else
            Talvo::Clock::sleepFor(1ms);
    }
    ASSERT_EQ(received.size(), static_cast<size_t>(kReports));
    for (int i = 0; i < kReports; ++i) {
        EXPECT_EQ(received[i].second, (Bytes { static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0xEE }));
        if (i > 0) {
            EXPECT_GE(received[i].first, received[i - 1].first);
        }
    }
    EXPECT_FALSE(h->getInputReport(r));

    const auto stopStart = std::chrono::steady_clock::now();
    h.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 1s);
    // Nobody listens any more.
    EXPECT_EQ(device->pushInputReport({ 1 }), 0u);
    EXPECT_EQ(platform::hid::openCount(device->hidEntries()[0]), 0u);
}

TEST_F(HidTransportTest, InputProviderStartedAgainReadsTheReopenedDevice)
{
    sim::HidDeviceConfig config;
    config.maxInputReportSize = 8;
    publish(config);
    Talvo::HIDInputReportProvider input(path, kAccess, kShared);
    for (uint8_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(input.start()) << int(round);
        EXPECT_EQ(device->pushInputReport({ round }), 1u) << "one reader listens after start " << int(round);
        Talvo::HIDInputReportProvider::InputReport r;
        const auto deadline = Talvo::Clock::steadyNow() + 5s;
        while (!input.getInputReport(r) && Talvo::Clock::steadyNow() < deadline)
            Talvo::Clock::sleepFor(1ms);
        EXPECT_EQ(r.second, Bytes { round });
    }
    EXPECT_TRUE(input.stop());
    EXPECT_EQ(device->pushInputReport({ 9 }), 0u);
    EXPECT_EQ(platform::hid::openCount(device->hidEntries()[0]), 0u);
}
