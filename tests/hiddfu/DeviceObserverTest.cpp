#include "dfu/DFUEnumerator.h"
#include "EventLog.h"
#include "HidConfigs.h"
#include "Machine.h"
#include "observers/DfuHotPlugRemovalHandler.h"
#include "observers/HIDHotPlugRemovalHandler.h"
#include "VendorIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace reg = platform::registry;
using namespace std::chrono_literals;

namespace {

// Waits until the observer has handled every event queued for it. A first-match event handled after a
// device has gone would report that device as an arrival (the list rule), so tests let the queue drain
// between changes; and once it has drained, whatever was to be reported has been.
void settle()
{
    const auto limit = Talvo::Clock::steadyNow() + 10s;
    while (reg::deliveriesInFlight() != 0 && Talvo::Clock::steadyNow() < limit)
        Talvo::Clock::sleepFor(1ms);
    EXPECT_EQ(reg::deliveriesInFlight(), 0u) << "the observer did not handle its events";
}

std::string narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

std::string pathOf(const std::shared_ptr<sim::HidDevice>& device, size_t interface = 0)
{
    std::string path;
    reg::getPath(device->hidEntries().at(interface), path);
    return path;
}

void subscribe(const Talvo::HIDHotPlugRemovalHandler& observer, EventLog& log, uint16_t vid, uint16_t pid)
{
    ASSERT_TRUE(observer.registerArrivalHandler(vid, pid, [&log](const std::wstring& path, const std::wstring& serial) {
        log.add("+" + narrow(serial) + " " + narrow(path));
    }));
    ASSERT_TRUE(observer.registerRemovalHandler([&log](const std::wstring& path) { log.add("-" + narrow(path)); }));
}

// The DFU observer pauses 300 ms of clock for each arrival. At twice real time a wait for its events (5 s of
// clock) still lasts seconds of real time, longer than a loaded machine holds the observer back.
constexpr double kDfuObserverClock = 2.0;

sim::Stm32DfuConfig talvoDfu(uint16_t pid, const std::string& serial)
{
    sim::Stm32DfuConfig c;
    c.vendorId = Talvo::TalvoVendorId;
    c.productId = pid;
    c.serial = serial;
    return c;
}

} // namespace

TEST(HidObserver, ReportsArrivalsAndRemovalsAfterTheStart)
{
    sim::Machine machine;
    auto& p = machine.peripherals();
    auto present = p.plugHid(hidConfig(0x2E7A, 0x0200, "P"));
    EventLog log;
    {
        Talvo::HIDHotPlugRemovalHandler observer;
        subscribe(observer, log, 0, 0);
        auto twin = p.plugHid(hidConfig(0x2E7A, 0x0300, "T"), 2);
        // One call per HID record, in key order (the paths differ by interface).
        EXPECT_EQ(log.waitFor(2), (std::vector<std::string> { "+T " + pathOf(twin, 0), "+T " + pathOf(twin, 1) }));
        settle();
        const std::string presentPath = pathOf(present);
        p.unplug(present);
        EXPECT_EQ(log.waitFor(3).back(), "-" + presentPath);
        for (const auto& id : log.threads())
            EXPECT_NE(id, std::this_thread::get_id());
        const auto start = std::chrono::steady_clock::now();
        observer.~HIDHotPlugRemovalHandler();
        new (&observer) Talvo::HIDHotPlugRemovalHandler();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    p.plugHid(hidConfig(0x2E7A, 0x0400, "late"));
    settle();
    EXPECT_EQ(log.events().size(), 3u);
    EXPECT_EQ(reg::activeNotifications(), 0u);
}

TEST(HidObserver, ArrivalFilterAppliesToArrivalsOnly)
{
    sim::Machine machine;
    auto& p = machine.peripherals();
    struct Case {
        uint16_t vid;
        uint16_t pid;
        std::vector<std::string> arrivals; // serials reported, in plug order
    };
    const std::vector<Case> cases = {
        { 0, 0, { "A", "B", "C" } },
        { 0x2E7A, 0, { "A", "B" } },
        { 0x2E7A, 0x0300, { "B" } },
        { 0, 0x0200, { "A", "C" } },
    };
    for (const Case& c : cases) {
        EventLog log;
        Talvo::HIDHotPlugRemovalHandler observer;
        subscribe(observer, log, c.vid, c.pid);
        std::vector<std::shared_ptr<sim::HidDevice>> plugged;
        for (const auto& config :
            { hidConfig(0x2E7A, 0x0200, "A"), hidConfig(0x2E7A, 0x0300, "B"), hidConfig(0x1234, 0x0200, "C") })
            plugged.push_back(p.plugHid(config));
        // A last device that passes the filter: once it is reported, every arrival before it was handled.
        plugged.push_back(p.plugHid(hidConfig(c.vid ? c.vid : 0x2E7A, c.pid ? c.pid : 0x0777, "Z")));
        const auto arrivals = log.waitFor(c.arrivals.size() + 1);
        ASSERT_EQ(arrivals.size(), c.arrivals.size() + 1) << c.vid << " " << c.pid;
        for (size_t i = 0; i < c.arrivals.size(); ++i)
            EXPECT_EQ(arrivals[i].substr(0, 2), "+" + c.arrivals[i]) << c.vid << " " << c.pid;
        EXPECT_EQ(arrivals.back().substr(0, 2), "+Z");
        settle();
        // One at a time, each once the last was reported: a device taken away while the observer lists the
        // devices empties that list, which the observer would rightly report as a change of its own.
        size_t reported = arrivals.size();
        for (const auto& device : plugged) {
            p.unplug(device);
            ASSERT_EQ(log.waitFor(++reported).size(), reported) << c.vid << " " << c.pid;
        }
        const auto all = log.waitFor(c.arrivals.size() + 1 + plugged.size());
        ASSERT_EQ(all.size(), c.arrivals.size() + 1 + plugged.size());
        for (size_t i = arrivals.size(); i < all.size(); ++i)
            EXPECT_EQ(all[i].front(), '-');
    }
}

TEST(HidObserver, EqualLengthsReportTheGoneDeviceAsArrival)
{
    sim::Machine machine;
    auto& p = machine.peripherals();
    auto first = p.plugHid(hidConfig(0x2E7A, 0x0200, "A"));
    EventLog log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Talvo::HIDHotPlugRemovalHandler observer;
    ASSERT_TRUE(observer.registerArrivalHandler(0, 0, [&](const std::wstring& path, const std::wstring& serial) {
        log.add("+" + narrow(serial) + " " + narrow(path));
        // Holds the observer thread so that the next two changes are seen together.
        if (serial == L"blocker")
            released.wait();
    }));
    ASSERT_TRUE(observer.registerRemovalHandler([&log](const std::wstring& path) { log.add("-" + narrow(path)); }));

    auto blocker = p.plugHid(hidConfig(0x2E7A, 0x0500, "blocker"));
    log.waitFor(1);
    const std::string gonePath = pathOf(first);
    auto second = p.plugHid(hidConfig(0x2E7A, 0x0201, "B"));
    p.unplug(first);
    release.set_value();
    // B's arrival event finds A gone and B come: same length, so the recorded list's extra device (A)
    // goes to the arrival function. A's removal event then finds nothing changed.
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string> { "+blocker " + pathOf(blocker), "+A " + gonePath }));
    settle();
    EXPECT_EQ(log.events().size(), 2u);
}

TEST(DfuObserver, ReportsTheMakersDfuDevicesAfterTheStart)
{
    Talvo::ScopedClockFactor fast(kDfuObserverClock);
    sim::Machine machine;
    auto& p = machine.peripherals();
    p.plugDfu(talvoDfu(0x1102, "present"));
    EventLog log;
    Talvo::DfuHotPlugRemovalHandler observer;
    const auto start = Talvo::Clock::steadyNow();
    ASSERT_TRUE(observer.registerArrivalHandler([&log] { log.add("arrived"); }));
    // Two listings, each after the settle pause.
    EXPECT_GE(Talvo::Clock::steadyNow() - start, 600ms);
    ASSERT_TRUE(observer.registerRemovalHandler([&log] { log.add("left"); }));

    auto a = p.plugDfu(talvoDfu(0x1104, "A"));
    EXPECT_EQ(log.waitFor(1), (std::vector<std::string> { "arrived" }));
    auto b = p.plugDfu(talvoDfu(0x1102, "B"));
    EXPECT_EQ(log.waitFor(2).size(), 2u);
    // Not the maker's DFU identities: no event at all.
    p.plugDfu(sim::Stm32DfuConfig());
    p.plugDfu(talvoDfu(0x1103, "other"));
    p.unplug(a);
    EXPECT_EQ(log.waitFor(3), (std::vector<std::string> { "arrived", "arrived", "left" }));
    settle();
    EXPECT_EQ(log.events().size(), 3u);
    for (const auto& id : log.threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(DfuObserver, MovedObserverKeepsRunningAndTheOldOneOwnsNothing)
{
    Talvo::ScopedClockFactor fast(kDfuObserverClock);
    sim::Machine machine;
    EventLog log;
    Talvo::DfuHotPlugRemovalHandler first;
    ASSERT_TRUE(first.registerArrivalHandler([&log] { log.add("arrived"); }));
    Talvo::DfuHotPlugRemovalHandler moved(std::move(first));
    EXPECT_FALSE(first.registerRemovalHandler([] {}));
    machine.peripherals().plugDfu(talvoDfu(0x1102, "X"));
    EXPECT_EQ(log.waitFor(1).size(), 1u);
}

// Each arrival holds the observer for its 300 ms settle pause: stopping may wait for the one in progress,
// never for the ones queued behind it.
TEST(DfuObserver, StoppingAfterABurstWaitsForTheArrivalInProgressOnly)
{
    // The real clock: the bound leaves a loaded machine well over a second to join the observer's thread, and
    // still lies far short of the queued arrivals' 4.5 s.
    Talvo::ScopedClockFactor real(1.0);
    sim::Machine machine;
    auto& p = machine.peripherals();
    EventLog log;
    auto observer = std::make_unique<Talvo::DfuHotPlugRemovalHandler>();
    ASSERT_TRUE(observer->registerArrivalHandler([&log] { log.add("arrived"); }));
    for (int i = 0; i < 16; ++i)
        p.plugDfu(talvoDfu(0x1102, "burst" + std::to_string(i)));
    Talvo::Clock::sleepFor(50ms); // the first arrival is being handled
    const auto start = Talvo::Clock::steadyNow();
    observer.reset();
    EXPECT_LT(Talvo::Clock::steadyNow() - start, 2s);
}

TEST(DfuObserver, StartsAndStopsUnderSteadyChurn)
{
    // The real clock: the bounds below stand for a second or more of real time, well beyond what a loaded
    // machine adds to the few thread switches of a start or a stop, and still short of the queued arrivals.
    Talvo::ScopedClockFactor real(1.0);
    sim::Machine machine;
    auto& p = machine.peripherals();
    // An arrival every 200 ms, each taking 300 ms to handle: the queue never empties.
    std::atomic<bool> churning { true };
    std::thread churn([&] {
        for (int i = 0; churning; ++i) {
            auto device = p.plugDfu(talvoDfu(0x1104, "churn" + std::to_string(i)));
            Talvo::Clock::sleepFor(100ms);
            p.unplug(device);
            Talvo::Clock::sleepFor(100ms);
        }
    });
    Talvo::Clock::sleepFor(300ms);
    auto observer = std::make_unique<Talvo::DfuHotPlugRemovalHandler>();
    const auto start = Talvo::Clock::steadyNow();
    auto registered = std::async(std::launch::async, [&] { return observer->registerArrivalHandler([] {}); });
    // Two listings at arming, the first slice, at most one arrival in progress.
    if (registered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the first slice does not end while devices keep coming";
        churning = false;
        registered.wait();
    } else {
        EXPECT_TRUE(registered.get());
        EXPECT_LT(Talvo::Clock::steadyNow() - start, 2s);
        const auto stopStart = Talvo::Clock::steadyNow();
        auto stopped = std::async(std::launch::async, [&] { observer.reset(); });
        if (stopped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "stopping does not end while devices keep coming";
            churning = false;
            stopped.wait();
        }
        EXPECT_LT(Talvo::Clock::steadyNow() - stopStart, 1s);
    }
    churning = false;
    churn.join();
    observer.reset();
}

TEST(DfuFlash, SimulatedStm32IsFlashedByteExactThroughTheMachine)
{
    Talvo::ScopedClockFactor fast(10.0);
    sim::Machine machine;
    auto device = machine.peripherals().plugDfu();
    const auto found = Talvo::DFUEnumerator::enumerate(0x0483, 0xDF11);
    ASSERT_EQ(found.size(), 1u);
    const auto& entry = found.front();
    EXPECT_TRUE(entry->validateEntryPoint());
    EXPECT_EQ(entry->getVendorID(), 0x0483);
    EXPECT_EQ(entry->getProductID(), 0xDF11);
    EXPECT_EQ(entry->getSerial(), "2059335B4E31");
    std::vector<uint8_t> image(2049);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(0xA5 ^ i ^ (i >> 8));
    ASSERT_TRUE(entry->prepareForUpdate());
    ASSERT_TRUE(entry->uploadFirmware(image, 0x08000000, 2048));
    EXPECT_EQ(device->readFlash(0x08000000, 2049), image);
    EXPECT_EQ(device->readFlash(0x08000801, 1), std::vector<uint8_t> { 0xFF });
}

TEST(DfuFlash, UnplugMidDownloadIsSeenByTheObserver)
{
    Talvo::ScopedClockFactor fast(kDfuObserverClock);
    sim::Machine machine;
    EventLog log;
    Talvo::DfuHotPlugRemovalHandler observer;
    ASSERT_TRUE(observer.registerRemovalHandler([&log] { log.add("left"); }));
    ASSERT_TRUE(observer.registerArrivalHandler([&log] { log.add("arrived"); }));
    sim::Stm32DfuFaults faults;
    faults.unplugAfterBlock = 1;
    machine.peripherals().plugDfu(talvoDfu(0x1102, "U"), faults);
    log.waitFor(1);
    auto found = Talvo::DFUEnumerator::enumerate(Talvo::TalvoVendorId, 0x1102);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found[0]->prepareForUpdate());
    EXPECT_FALSE(found[0]->uploadFirmware(std::vector<uint8_t>(5000, 0x11), 0x08000000, 2048));
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string> { "arrived", "left" }));
    EXPECT_TRUE(Talvo::DFUEnumerator::enumerate(Talvo::TalvoVendorId, 0x1102).empty());
}
