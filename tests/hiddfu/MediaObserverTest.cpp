/*
 * Tests the drive and volume hot-plug observers against the simulated disk arbitration layer.
 * Registering a non-empty handler starts an observer; each medium that arrives or leaves then
 * calls the handler taking the disk, followed by the plain one, on a thread other than the
 * caller's. Destroying an observer stops it, and no disk objects, sessions or registry
 * notifications may remain afterwards. Further tests cover empty handlers, media whose BSD name is
 * not a string, destroying an observer that never started, and a failed disk session.
 */
#include "disks/DiskArbitration.h"
#include "EventLog.h"
#include "Machine.h"
#include "observers/DriveHotPlugRemovalHandler.h"
#include "observers/VolumeHotPlugRemovalHandler.h"

#include <gtest/gtest.h>

#include <future>

namespace reg = platform::registry;
using namespace std::chrono_literals;

namespace {

// Each slice becomes a mounted volume, so the volume observer sees one arrival pair per slice.
sim::DriveSpec drive(const std::string& serial, int slices)
{
    sim::DriveSpec s;
    s.vendorId = 0x2E7A;
    s.productId = 0x1000;
    s.serial = serial;
    s.size = 500107862016;
    for (int i = 0; i < slices; ++i)
        s.slices.push_back({ "/Volumes/V" + serial + std::to_string(i), "hfs", 4096, 1000 });
    return s;
}

// Registers both handler forms for arrival and removal. The lambdas keep the log by reference, so
// the log must outlive the observer, as it does in each test here.
template <class Observer> void subscribe(const Observer& observer, EventLog& log, const std::string& tag)
{
    ASSERT_TRUE(observer.registerArrivalHandler([&log, tag] { log.add(tag + " arrived"); }));
    ASSERT_TRUE(observer.registerArrivalHandler([&log, tag](void* disk) {
        // The disk form gets an untyped pointer, which is read here as an arbitration Disk to log
        // its BSD name.
        log.add(tag + " arrived " + static_cast<platform::disks::arbitration::Disk*>(disk)->bsdName());
    }));
    ASSERT_TRUE(observer.registerRemovalHandler([&log, tag] { log.add(tag + " left"); }));
    ASSERT_TRUE(observer.registerRemovalHandler([&log, tag](void* disk) {
        log.add(tag + " left " + static_cast<platform::disks::arbitration::Disk*>(disk)->bsdName());
    }));
}

} // namespace

TEST(MediaObservers, ReportDrivesAndVolumesThatComeAndGoAfterTheStart)
{
    sim::Machine machine;
    auto present = machine.plugDrive(drive("P", 1));
    EventLog drives;
    EventLog volumes;
    {
        Talvo::DriveHotPlugRemovalHandler driveObserver;
        Talvo::VolumeHotPlugRemovalHandler volumeObserver;
        subscribe(driveObserver, drives, "drive");
        subscribe(volumeObserver, volumes, "volume");

        // The drive plugged before subscription produces no arrival; only this one shows in the
        // logs.
        auto added = machine.plugDrive(drive("N", 2));
        const std::string disk = added->bsdName();
        // Each medium calls the disk form first, then the plain one.
        EXPECT_EQ(drives.waitFor(2), (std::vector<std::string> { "drive arrived " + disk, "drive arrived" }));
        // The two slices show up as the disk's s1 and s2, each followed by the plain call.
        const auto v = volumes.waitFor(4);
        EXPECT_EQ(v,
            (std::vector<std::string> { "volume arrived " + disk + "s1", "volume arrived",
                "volume arrived " + disk + "s2", "volume arrived" }));

        machine.unplug(added);
        // Four entries: the two arrivals, then the two removals in the same disk-then-plain order.
        const auto d = drives.waitFor(4);
        ASSERT_EQ(d.size(), 4u);
        EXPECT_EQ(d[2], "drive left " + disk);
        EXPECT_EQ(d[3], "drive left");
        // Two volumes give two pairs each for arrival and for removal: eight entries.
        EXPECT_EQ(volumes.waitFor(8).size(), 8u);

        // Callbacks run on a notification thread, never on the thread that plugged the drive.
        for (const auto& id : drives.threads())
            EXPECT_NE(id, std::this_thread::get_id());
    }
    // Stopped: later changes call nobody, and nothing of the disk objects is left.
    machine.unplug(present);
    // Gives a late callback time to arrive; unchanged counts then show the stopped observers
    // called nobody.
    Talvo::Clock::sleepFor(30ms);
    EXPECT_EQ(drives.events().size(), 4u);
    EXPECT_EQ(volumes.events().size(), 8u);
    EXPECT_EQ(platform::disks::arbitration::Disk::liveCount(), 0u);
    EXPECT_EQ(platform::disks::arbitration::Session::liveCount(), 0u);
    EXPECT_EQ(reg::activeNotifications(), 0u);
}

TEST(MediaObservers, OnlyAnEmptySubscriptionDoesNotStart)
{
    Talvo::DriveHotPlugRemovalHandler observer;
    // An empty function is refused and starts nothing, for either event kind.
    EXPECT_FALSE(observer.registerArrivalHandler(std::function<void()>()));
    EXPECT_FALSE(observer.registerRemovalHandler(std::function<void(void*)>()));
    EXPECT_EQ(reg::activeNotifications(), 0u);
    // The first non-empty handler starts the observer, which holds two registry notifications.
    EXPECT_TRUE(observer.registerRemovalHandler([] {}));
    EXPECT_EQ(reg::activeNotifications(), 2u);
    // Running: a registration only replaces the function.
    EXPECT_TRUE(observer.registerRemovalHandler(std::function<void()>()));
}

TEST(MediaObservers, MediumWithoutBSDNameCallsNothing)
{
    EventLog log;
    Talvo::DriveHotPlugRemovalHandler observer;
    subscribe(observer, log, "drive");
    const reg::ObjectHandle root = reg::root();
    // With no name given, the medium gets a number under the BSD name key instead of a string.
    auto addMedia = [root](const char* bsdName) {
        const reg::ObjectHandle media = reg::createEntry(reg::kMediaClass, "Media");
        platform::ValueRef whole(platform::Value::boolean(true));
        reg::setProperty(media, "Whole", whole.get());
        if (bsdName) {
            platform::ValueRef name(platform::Value::stringFromUtf8(bsdName));
            reg::setProperty(media, reg::kBSDNameKey, name.get());
        } else {
            platform::ValueRef number(platform::Value::number(platform::NumberType::SInt32, 7));
            reg::setProperty(media, reg::kBSDNameKey, number.get());
        }
        reg::attach(media, root);
        reg::registerService(media);
        return media;
    };
    const reg::ObjectHandle unnamed = addMedia(nullptr);
    // Only the named medium may produce log entries; the unnamed one must be skipped without a
    // call.
    const reg::ObjectHandle named = addMedia("disk9");
    // Events come in order: once the named one is in, the unnamed one was handled too.
    EXPECT_EQ(log.waitFor(2), (std::vector<std::string> { "drive arrived disk9", "drive arrived" }));
    reg::terminate(unnamed);
    reg::terminate(named);
    // Two removal entries for disk9 join the two arrivals, and the unnamed medium again adds none.
    EXPECT_EQ(log.waitFor(4).size(), 4u);
    reg::release(unnamed);
    reg::release(named);
    reg::release(root);
}

TEST(MediaObservers, ObserverThatNeverStartedIsDestroyedAtOnce)
{
    // On a stepped clock a pause of any length shows as clock time, whatever the machine's load. A timed wait
    // does not move that clock: one still waiting after seconds fails, and the clock then steps past each
    // such wait until the destruction is over.
    Talvo::ScopedSteppedClock stepped;
    const auto start = Talvo::Clock::steadyNow();
    // Destroys a never-started observer on its own thread so that a hang can be caught here rather
    // than blocking the test.
    auto destroyed = std::async(std::launch::async, [] { Talvo::VolumeHotPlugRemovalHandler observer; });
    if (destroyed.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "destroying an observer that never started waits";
        while (destroyed.wait_for(1s) != std::future_status::ready)
            Talvo::Clock::sleepFor(24h);
    }
    // A stepped clock that has not moved means destruction made no timed wait at all.
    EXPECT_EQ(Talvo::Clock::steadyNow() - start, Talvo::Clock::Duration::zero());
}

TEST(MediaObservers, WithoutADiskSessionOnlyThePlainFormIsTold)
{
    sim::Machine machine;
    EventLog log;
    Talvo::DriveHotPlugRemovalHandler observer;
    subscribe(observer, log, "drive");
    // The first disk session creation fails, so drive A can give no Disk and only the plain
    // handler runs.
    platform::disks::arbitration::failNextSessionCreates(1);
    auto first = machine.plugDrive(drive("A", 0));
    EXPECT_EQ(log.waitFor(1), std::vector<std::string> { "drive arrived" });
    // The service is back for the next medium.
    auto second = machine.plugDrive(drive("B", 0));
    EXPECT_EQ(log.waitFor(3),
        (std::vector<std::string> { "drive arrived", "drive arrived " + second->bsdName(), "drive arrived" }));
}
