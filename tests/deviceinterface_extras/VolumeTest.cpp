// Volume and format operations of the device interface over simulated drives, their volumes in the mount
// table, disk arbitration and the privileged disk tool.

#include "SimulatedDrives.h"

#include <BLAuthentication.h>
#include <Clock.h>
#include <DeviceInterface.h>
#include <DeviceInterfaceMacATA.h>
#include <disks/MountTable.h>
#include <disks/Partitioning.h>
#include <WaitForDisk.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace {

namespace da = platform::disks::arbitration;
namespace host = platform::host;

class Volumes : public SimulatedDrives {
protected:
    void SetUp() override
    {
        SimulatedDrives::SetUp();
        BLAuthentication::sharedInstance().deauthenticate();
        host::resetAuthorizationRecords();
    }
    void TearDown() override
    {
        BLAuthentication::sharedInstance().deauthenticate();
        SimulatedDrives::TearDown();
    }

    std::shared_ptr<DeviceInterface> open(const std::shared_ptr<sim::PlainDrive>& drive)
    {
        auto device = DeviceInterface::Create(("scsi:" + drive->bsdName()).c_str(), nullptr);
        EXPECT_TRUE(device);
        return device;
    }

    std::vector<platform::disks::MountInfo> volumesOf(const std::shared_ptr<sim::PlainDrive>& drive)
    {
        std::vector<platform::disks::MountInfo> out;
        for (const auto& m : platform::disks::mounts()) {
            if (platform::disks::isVolumeOf(m.mountedFrom, drive->devicePath()))
                out.push_back(m);
        }
        return out;
    }
};

TEST_F(Volumes, PathDecodesOnlyEscapedSpaces)
{
    struct Case {
        const char* mountPoint;
        const char* path;
    };
    const Case cases[] = {
        { "/Volumes/Data", "/Volumes/Data/" },
        { "/Volumes/My  Disk", "/Volumes/My  Disk/" }, // two adjacent escaped spaces, two spaces
        { "/Volumes/100%", "/Volumes/100%25/" }, // the escaped percent sign stays escaped
        { "/Volumes/Gr\xC3\xB6\xC3\x9F"
          "e",
            "/Volumes/Gr%C3%B6%C3%9Fe/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint);
        const auto drive = plug({ { c.mountPoint, "exfat", 4096, 100 } });
        auto device = open(drive);
        std::string path;
        EXPECT_EQ(device->GetPrimaryVolumePath(&path), DI_SUCCESS);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(Volumes, FirstCandidateWithAVolumeWins)
{
    // s1 is not mounted; s2 and s3 are: s2 comes first.
    const auto drive = plug(
        { { "", "hfs", 4096, 10 }, { "/Volumes/Second", "hfs", 4096, 10 }, { "/Volumes/Third", "msdos", 4096, 10 } });
    auto device = open(drive);
    std::string path = "unchanged", format, name;
    EXPECT_EQ(device->GetPrimaryVolumePath(&path), DI_SUCCESS);
    EXPECT_EQ(path, "/Volumes/Second/");
    EXPECT_EQ(device->GetPrimaryVolumeFormatAndName(&format, &name), DI_SUCCESS);
    EXPECT_EQ(format, "hfs");
    EXPECT_EQ(name, "Second");
}

TEST_F(Volumes, NameOutsideAsciiComesBackWholeInUtf8)
{
    const std::string label = "\xC3\x9C"
                              "ber D\xC3\xA4ten \xE2\x9C\x93";
    const auto drive = plug({ { "/Volumes/" + label, "msdos", 512, 100 } });
    auto device = open(drive);
    std::string format, name;
    EXPECT_EQ(device->GetPrimaryVolumeFormatAndName(&format, &name), DI_SUCCESS);
    EXPECT_EQ(format, "msdos");
    EXPECT_EQ(name, label);
}

TEST_F(Volumes, NoMountedVolumeOrNoSessionGives63)
{
    Talvo::ScopedClockFactor fast(1000);
    const auto drive = plug({ { "", "hfs", 4096, 10 } });
    auto device = open(drive);
    std::string path = "unchanged", format = "f", name = "n";
    EXPECT_EQ(device->GetPrimaryVolumePath(&path), 63);
    EXPECT_EQ(device->GetPrimaryVolumeFormatAndName(&format, &name), 63);
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(format + name, "fn");
    EXPECT_EQ(device->WaitPrimaryVolumeAvailable(2000), 148);

    const auto mounted = plug({ { "/Volumes/Here", "hfs", 4096, 10 } });
    auto other = open(mounted);
    da::failNextSessionCreates(1);
    EXPECT_EQ(other->GetPrimaryVolumePath(&path), 63);
    EXPECT_EQ(other->WaitPrimaryVolumeAvailable(2000), DI_SUCCESS);
}

TEST_F(Volumes, BlockStorageWaitEndsWithinTheTimeout)
{
    // The wait sleeps between its rounds: on a stepped clock its length is the sum of those sleeps, exact
    // whatever the machine's load, and an endless sleep ends at once, far past any bound.
    Talvo::ScopedSteppedClock stepped;
    // Known by serial only, and no drive has that serial.
    auto device = std::make_shared<DeviceInterfaceMacATA>("NOSUCHSERIAL", nullptr);
    // -100 and below: a tenth of them is a negative sleep, which as an unsigned count would be endless.
    for (const int timeout : { 3000, 0, -5, -100, -2000000000 }) {
        SCOPED_TRACE(timeout);
        const auto start = Talvo::Clock::steadyNow();
        // On a thread of its own that a failure leaves behind, so that an endless sleep fails the test.
        auto result = std::make_shared<std::promise<int>>();
        std::future<int> waited = result->get_future();
        std::thread([device, timeout, result] {
            result->set_value(device->WaitBlockStorageDeviceAvailable(timeout));
        }).detach();
        ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "sleeps for ever";
        EXPECT_EQ(waited.get(), 148);
        // Generous slack: what matters is that a negative timeout does not sleep for ever.
        EXPECT_LE(Talvo::Clock::steadyNow() - start, std::chrono::milliseconds(std::max(timeout, 0) + 10000));
    }
    // The serial's drive is there: the name is learned and the wait ends at once.
    const auto drive = plug({}, "SERIAL0042");
    auto known = std::make_shared<DeviceInterfaceMacATA>("SERIAL0042", nullptr);
    EXPECT_EQ(known->WaitBlockStorageDeviceAvailable(3000), DI_SUCCESS);
    EXPECT_EQ(known->DeviceName(), drive->bsdName());
}

std::optional<da::Dissenter> refuse(da::Disk*, void* asked)
{
    ++*static_cast<int*>(asked);
    return da::Dissenter { da::kDissentBusy, "in use" };
}

// An approval that does not return until its owner lets it.
std::optional<da::Dissenter> stall(da::Disk*, void* released)
{
    static_cast<std::shared_future<void>*>(released)->wait();
    return std::nullopt;
}

TEST_F(Volumes, UnmountTakesEveryVolumeOfTheDisk)
{
    const auto drive = plug({ { "/Volumes/A", "hfs", 4096, 10 }, { "/Volumes/B", "exfat", 4096, 10 } });
    const auto other = plug({ { "/Volumes/C", "hfs", 4096, 10 } });
    auto device = open(drive);
    EXPECT_EQ(device->Unmount(), DI_SUCCESS);
    EXPECT_TRUE(volumesOf(drive).empty());
    EXPECT_EQ(volumesOf(other).size(), 1u);
    EXPECT_TRUE(host::systemLogLines().empty());
}

TEST_F(Volumes, UnmountRefusedByADissenterGives144)
{
    const auto drive = plug({ { "/Volumes/A", "hfs", 4096, 10 } });
    auto device = open(drive);
    auto otherProcess = da::Session::create();
    int asked = 0;
    otherProcess->registerUnmountApproval(da::Match {}, &refuse, &asked);
    EXPECT_EQ(device->Unmount(), DI_UNMOUNT_REFUSED);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(volumesOf(drive).size(), 1u);
    EXPECT_EQ(host::systemLogLines(), (std::vector<std::string> { "Unmount failed" }));

    // No disk object can be made for "/dev/" (a BSD name of five characters).
    EXPECT_EQ(std::make_shared<DeviceInterfaceMacATA>("/dev/", nullptr)->Unmount(), DI_UNMOUNT_REFUSED);
    // A name-less interface does not ask disk arbitration at all.
    auto nameless = std::make_shared<DeviceInterfaceMacATA>("NOSUCHSERIAL", nullptr);
    EXPECT_EQ(nameless->Unmount(), DI_SUCCESS);
    EXPECT_EQ(asked, 1);
    otherProcess->unregister(&refuse, &asked);
}

TEST_F(Volumes, AStalledApprovalOfAnotherSessionHoldsNeitherUnmountNorTheDiskWaiterPastTheirBounds)
{
    // Not faster: an instrumented build's real overhead, scaled up, would pass for an overlong wait.
    Talvo::ScopedClockFactor fast(10);
    const auto drive = plug({ { "/Volumes/A", "hfs", 4096, 10 } });
    auto device = open(drive);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto otherProcess = da::Session::create();
    otherProcess->registerUnmountApproval(da::Match {}, &stall, &released);

    // How long the call took on the clock, or nothing (a failure) when it outlasts any bound.
    const auto timed = [&](const std::function<void()>& call) -> std::optional<Talvo::Clock::Duration> {
        const auto start = Talvo::Clock::steadyNow();
        auto running = std::async(std::launch::async, call);
        // Ten seconds of real time beyond the bound on the clock of the moment.
        const auto guard = Talvo::Clock::toReal(std::chrono::seconds(35)) + std::chrono::seconds(10);
        if (running.wait_for(guard) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting for the stalled approval";
            release.set_value();
            running.wait();
            return std::nullopt;
        }
        return Talvo::Clock::steadyNow() - start;
    };
    const auto bounded = [&](const char* what, const std::function<void()>& call) {
        SCOPED_TRACE(what);
        auto took = timed(call);
        if (!took)
            return;
        EXPECT_GE(*took, std::chrono::seconds(30));
        if (*took < std::chrono::seconds(35))
            return;
        // Ten times real time counts a loaded machine's pause of half a second as the whole slack of five
        // seconds, and a wait shorter on the fast clock is shorter on every slower one: only a wait over the
        // bound is made again, at twice real time, where the same slack is two and a half seconds of real time
        // and a wait past the bound still shows.
        using Seconds = std::chrono::duration<double>;
        const Seconds fastTook = *took;
        const Talvo::ScopedClockFactor judging(2);
        took = timed(call);
        if (!took)
            return;
        std::printf("%s: %.1f s of clock at ten times real time, %.1f s at twice\n", what, fastTook.count(),
            Seconds(*took).count());
        EXPECT_GE(*took, std::chrono::seconds(30));
        EXPECT_LT(*took, std::chrono::seconds(35));
    };
    bounded("unmount", [&] { EXPECT_EQ(device->Unmount(), DI_UNMOUNT_REFUSED); });
    // The approval still blocks the shared queue: the waiter's registration is announced behind it.
    bounded("disk waiter", [] { WaitForDisk waiter(nullptr, "disk42"); });

    // The unmount's late completion must not reach the interface that has gone.
    device.reset();
    if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        release.set_value();
    platform::disks::DispatchQueue::globalHighPriority().drain();
    otherProcess->unregister(&stall, &released);
}

TEST_F(Volumes, FormatPartitionsThroughThePrivilegedDiskTool)
{
    Talvo::ScopedClockFactor fast(100);
    const auto drive = plug({ { "/Volumes/Old", "hfs", 4096, 10 } });
    auto device = open(drive);
    ASSERT_EQ(device->FormatDefault(), DI_SUCCESS);

    const auto runs = host::privilegedCommandLog();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv,
        (std::vector<std::string> {
            "/usr/sbin/diskutil", "partitionDisk", drive->bsdName(), "1", "exfat", "Talvo", "R" }));
    EXPECT_TRUE(runs[0].withOutputPipe);
    EXPECT_EQ(host::authorizationPrompts(), 1);

    const auto volumes = volumesOf(drive);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].mountedFrom, drive->devicePath() + "s2");
    EXPECT_EQ(volumes[0].mountedOn, "/Volumes/Talvo");
    std::string format, name;
    EXPECT_EQ(device->GetPrimaryVolumeFormatAndName(&format, &name), DI_SUCCESS);
    EXPECT_EQ(format + "|" + name, "exfat|Talvo");

    // The right is held now: another format asks for no password.
    EXPECT_EQ(device->Format("hfs+", "Backup"), DI_SUCCESS);
    EXPECT_EQ(host::authorizationPrompts(), 1);
}

TEST_F(Volumes, FormatArgumentsFromFileSystemAndName)
{
    Talvo::ScopedClockFactor fast(100);
    struct Case {
        const char* fileSystem;
        const char* name;
        const char* format;
        const char* label;
    };
    const Case cases[] = {
        { "HFS", "Photos", "exfat", "Photos" }, // the test for "hfs" is case-sensitive
        { "jhfs+", "", "hfs+", "Talvo" }, // an empty name becomes "Talvo"
        { nullptr, nullptr, "exfat", "Talvo" },
        { "", "x", "exfat", "x" },
        { "fat32", "Stick", "exfat", "Stick" },
    };
    const auto drive = plug();
    auto device = open(drive);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileSystem ? c.fileSystem : "(none)") + "/" + (c.name ? c.name : "(none)"));
        host::resetAuthorizationRecords();
        EXPECT_EQ(device->Format(c.fileSystem, c.name), DI_SUCCESS);
        const auto runs = host::privilegedCommandLog();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].argv[4], c.format);
        EXPECT_EQ(runs[0].argv[5], c.label);
    }
}

TEST_F(Volumes, FormatFailuresHaveTheirOwnCodes)
{
    Talvo::ScopedClockFactor fast(1000);
    const auto drive = plug({ { "/Volumes/Keep", "hfs", 4096, 10 } });
    auto device = open(drive);

    for (const auto answer : { host::AuthorizationAnswer::Refuse, host::AuthorizationAnswer::Cancel }) {
        host::resetAuthorizationRecords();
        host::setAuthorizationAnswer(answer);
        EXPECT_EQ(device->Format("hfs+", "X"), DI_NOT_AUTHORIZED);
        EXPECT_EQ(host::authorizationPrompts(), 1);
        EXPECT_TRUE(host::privilegedCommandLog().empty());
    }
    host::resetAuthorizationRecords();

    // The disk tool fails: the format does too, and says so.
    platform::disks::failNextPartitionings(1);
    EXPECT_EQ(device->Format("hfs+", "X"), DI_FORMAT_FAILED);
    ASSERT_EQ(host::privilegedCommandLog().size(), 1u);
    EXPECT_EQ(host::privilegedCommandLog()[0].exitStatus, 1);

    // A disk that never appears.
    auto absent = std::make_shared<DeviceInterfaceMacATA>("NOSUCHSERIAL", nullptr);
    EXPECT_EQ(absent->Format(nullptr, nullptr), DI_NOT_AVAILABLE);
    EXPECT_EQ(host::privilegedCommandLog().size(), 1u);
}

TEST_F(Volumes, DiskWaiterEndsWhenTheDiskAppearsOrAtItsBound)
{
    Talvo::ScopedClockFactor fast(50);
    const auto drive = plug();
    const auto limit = std::chrono::milliseconds(WaitForDisk::kLimitMs);
    struct Case {
        std::string name;
        bool cancel;
        bool appears;
        bool waitsTheBound;
    };
    const Case cases[] = {
        { drive->bsdName(), false, true, false }, // present already: heard without a new arrival
        { "disk42", false, false, true }, // never comes
        { "disk42", true, false, false }, // given up by its owner
        { "", false, false, false }, // inert
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.cancel ? " cancelled" : ""));
        // A waiter that must end before its bound runs on a clock where the bound lasts six seconds of real
        // time, beyond any pause of a loaded machine; one that waits the bound out may run fast, as a pause
        // only lengthens its wait.
        const Talvo::ScopedClockFactor clock(c.waitsTheBound ? 50 : 5);
        const auto start = Talvo::Clock::steadyNow();
        auto waiter = std::make_unique<WaitForDisk>(nullptr, c.name);
        if (c.cancel)
            waiter->cancel();
        if (c.appears) {
            while (!waiter->appeared() && Talvo::Clock::steadyNow() - start < limit)
                Talvo::Clock::sleepFor(std::chrono::milliseconds(100));
            EXPECT_TRUE(waiter->appeared());
        }
        waiter.reset();
        const auto took = Talvo::Clock::steadyNow() - start;
        if (c.waitsTheBound) {
            EXPECT_GE(took, limit);
        } else {
            EXPECT_LT(took, limit);
        }
    }
}

TEST_F(Volumes, MediumOnlineWaitsForTheDisk)
{
    const auto drive = plug();
    auto device = open(drive);
    ASSERT_EQ(device->Open(), DI_SUCCESS);
    EXPECT_EQ(device->mediaOnline(false), DI_SUCCESS);
    EXPECT_EQ(device->mediaOnline(true), DI_SUCCESS);
    device->Close();
}

} // namespace
