/*
 * Exercises drive discovery against a simulated machine. Drives are plugged with chosen vendor,
 * product, bus, slices and registry quirks, then found through getConnectedDrives and queried
 * through MacDriveEntryPoint handles. The Discovery fixture runs each test in a working directory
 * of its own, because the disk tool's output file temp.txt is written relative to it. It also
 * clears the host command log, and on teardown drops the machine before checking the leak
 * baseline. Further tests cover the list helpers (uniqueDrives, diffDrives, ordering), opening
 * driver connections, and parallel discovery while drives are plugged and unplugged.
 */
#include "DeviceDiscovery.h"
#include "LeakBaseline.h"
#include "Machine.h"
#include "WideText.h"

#include "disks/MountTable.h"
#include "host/Commands.h"
#include "host/FileSystemRoot.h"
#include "registry/Connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dd = Talvo::DeviceDiscovery;
namespace reg = platform::registry;
namespace host = platform::host;
using Talvo::IEntryPoint;
using Talvo::MacDriveEntryPoint;
using Talvo::PhysicalInterfaceType;

namespace {

// What the update manager passes: access mode 3, share mode 1 (discovery does not use them).
constexpr auto kAccess = IEntryPoint::AccessMode(3);
constexpr auto kShare = IEntryPoint::ShareMode(1);

// Maps each drive to its BSD name as bytes so results compare as plain strings; a null entry shows
// as "<null>" instead of being dereferenced.
std::vector<std::string> paths(const dd::DriveList& drives)
{
    std::vector<std::string> out;
    for (const auto& d : drives)
        out.push_back(d ? Talvo::narrowToBytes(d->getBSDName()) : "<null>");
    return out;
}

// The serial defaults to "SN" plus the unit so every drive differs by serial. The size is the same
// for all drives, and later tests check capacity and sector count against it.
sim::DriveSpec usb(std::uint16_t vid, std::uint16_t pid, int unit, const std::string& serial = "")
{
    sim::DriveSpec s;
    s.vendorId = vid;
    s.productId = pid;
    s.bsdUnit = unit;
    s.serial = serial.empty() ? "SN" + std::to_string(unit) : serial;
    s.size = 1000204886016;
    return s;
}

// Slice i is mounted at /Volumes/<prefix>i and has i × 1000 blocks of blockSize; for example,
// slice 2 has 2000 blocks.
std::vector<sim::SliceSpec> mountedSlices(int count, std::uint64_t blockSize, const std::string& prefix)
{
    std::vector<sim::SliceSpec> slices;
    for (int i = 1; i <= count; ++i)
        slices.push_back(
            { "/Volumes/" + prefix + std::to_string(i), "hfs", blockSize, 1000u * static_cast<unsigned>(i) });
    return slices;
}

// A simulated machine, a file-system root and a working directory of the test's own; everything the
// test took from the registry must be back when it ends.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QUENLOW_TEST_TMP, when set, replaces /tmp as the base of the working directory.
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        m_work = std::string(tmp ? tmp : "/tmp") + "/discovery-work";
        std::filesystem::create_directories(m_work);
        m_previousDir = std::filesystem::current_path();
        // Changing into the work directory makes relative names such as temp.txt land there, where
        // tests can plant and check them.
        std::filesystem::current_path(m_work);
        host::clearCommandLog();
    }
    void TearDown() override
    {
        // The machine goes first so its registry objects are released before the baseline counts
        // them.
        machine.reset();
        std::filesystem::current_path(m_previousDir);
        m_baseline.expectUnchanged();
    }

    dd::DriveList connected(std::uint16_t vid, std::uint16_t pid)
    {
        // A vid or pid of 0 matches any value, as the wildcard cases below show.
        return dd::getConnectedDrives(vid, pid, kAccess, kShare);
    }

    // Runs a full wildcard discovery and returns the handle with this exact path, or null. Every
    // call makes a new handle, so two calls for one path give distinct objects.
    std::shared_ptr<MacDriveEntryPoint> handleFor(const std::string& devicePath)
    {
        for (auto& d : connected(0, 0)) {
            if (Talvo::narrowToBytes(d->getBSDName()) == devicePath)
                return std::dynamic_pointer_cast<MacDriveEntryPoint>(d);
        }
        return nullptr;
    }

    std::string m_work;

private:
    LeakBaseline m_baseline;
    std::filesystem::path m_previousDir;

protected:
    // Created with the fixture, before SetUp, so each test starts with an empty machine.
    std::unique_ptr<sim::Machine> machine = std::make_unique<sim::Machine>();
};

} // namespace

TEST_F(Discovery, FilterByVendorAndProductWithWildcards)
{
    machine->plugDrive(usb(0x174C, 0x55AA, 3));
    machine->plugDrive(usb(0x174C, 0x1153, 2));
    machine->plugDrive(usb(0x0BC2, 0x55AA, 4));
    machine->plugDrive(usb(0x0BC2, 0x2000, 10));
    sim::DriveSpec fw;
    fw.bus = sim::DriveSpec::Bus::FireWire;
    fw.vendorId = 0x0D49;
    fw.productId = 0x0001;
    fw.bsdUnit = 5;
    machine->plugDrive(fw);
    // No case lists disk6 or disk7, so neither an unknown interconnect nor a missing one is
    // matched by any search.
    auto internal = usb(0x174C, 0x55AA, 6);
    internal.interconnect = "PCI-Express"; // not in the interconnect table
    machine->plugDrive(internal);
    auto bare = usb(0x174C, 0x55AA, 7);
    bare.interconnect = "-"; // no "Protocol Characteristics" at all
    machine->plugDrive(bare);

    using Paths = std::vector<std::string>;
    struct Case {
        std::uint16_t vid, pid;
        Paths expected;
    };
    // Paths sort as text, so /dev/disk10 comes before /dev/disk2.
    const Case cases[] = {
        // Sorted by device path as text; the FireWire drive, found by both matchings, comes once.
        { 0, 0, { "/dev/disk10", "/dev/disk2", "/dev/disk3", "/dev/disk4", "/dev/disk5" } },
        { 0x174C, 0, { "/dev/disk2", "/dev/disk3" } },
        { 0, 0x55AA, { "/dev/disk3", "/dev/disk4" } },
        { 0x174C, 0x55AA, { "/dev/disk3" } },
        { 0x0D49, 0, { "/dev/disk5" } },
        { 0x0D49, 0x0002, {} },
        { 0x1234, 0, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths(connected(c.vid, c.pid)), c.expected) << std::hex << c.vid << ":" << c.pid;

    // The FireWire drive on its own: listed by each matching, then once.
    dd::DriveList list;
    // Calling the matchers directly appends without merging, so the FireWire drive is listed once
    // by each.
    dd::getUSBDrives(list, 0x0D49, 0, kAccess, kShare);
    dd::getFireWireDrives(list, 0x0D49, 0, kAccess, kShare);
    EXPECT_EQ(paths(list), (Paths { "/dev/disk5", "/dev/disk5" }));
    // Thunderbolt matching finds nothing here, so the list keeps its two entries.
    dd::getTBtDrives(list, 0, 0, kAccess, kShare);
    EXPECT_EQ(list.size(), 2u);
    // A null entry is added to show that uniqueDrives drops nulls as well as duplicates.
    list.push_back(nullptr);
    dd::uniqueDrives(list);
    EXPECT_EQ(paths(list), Paths { "/dev/disk5" });
    EXPECT_EQ(list[0]->getPhysicalInterface(), PhysicalInterfaceType::FireWire);
}

TEST_F(Discovery, MatchingFailureIsReportedAndAddsNothing)
{
    machine->plugDrive(usb(0x174C, 0x55AA, 3));
    dd::DriveList list;
    // Only the next matching call fails: the error goes to stdout and nothing is added, then the
    // retry finds the drive.
    reg::failNextMatchingCalls(1);
    testing::internal::CaptureStdout();
    dd::getUSBDrives(list, 0, 0, kAccess, kShare);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Error - MacDetector::getTalvoUSBDevice - getIOService().\n");
    EXPECT_TRUE(list.empty());
    dd::getUSBDrives(list, 0, 0, kAccess, kShare);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(Discovery, IdentityOfAHandle)
{
    // The serial holds a two-byte UTF-8 sequence, which reads back as the single wide character
    // 0xE9.
    auto spec = usb(0x174C, 0x8123, 3, "WX41A\xC3\xA9");
    spec.vendorName = "Maker";
    spec.productName = "Portable";
    spec.revision = "0108";
    machine->plugDrive(spec);
    auto d = handleFor("/dev/disk3");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->validateEntryPoint());
    EXPECT_EQ(d->getVendorID(), 0x174C);
    EXPECT_EQ(d->getProductID(), 0x8123); // negative as signed 16 bits, whole again as unsigned
    EXPECT_EQ(d->getSerialNumber(), std::wstring(L"WX41A") + static_cast<wchar_t>(0xE9));
    EXPECT_EQ(d->getVendorName(), L"Maker");
    EXPECT_EQ(d->getProductName(), L"Portable");
    EXPECT_EQ(d->getFirmwareRevision(), L"0108");
    EXPECT_EQ(d->getPhysicalInterface(), PhysicalInterfaceType::USB);
    EXPECT_TRUE(d->isMediaAccessible());
    EXPECT_TRUE(d->tryMount());
    // The capacity is exactly the size given by usb().
    EXPECT_EQ(d->getCapacity(), 1000204886016u);
}

TEST_F(Discovery, RemovableUnlessANumberSaysZero)
{
    struct Case {
        bool value;
        bool asNumber;
        bool removable;
    };
    const Case cases[]
        = { { true, false, true }, { false, false, true }, { true, true, true }, { false, true, false } };
    // Each case gets a new unit, from 20 up, so a drive from an earlier case cannot answer for the
    // path.
    int unit = 20;
    for (const Case& c : cases) {
        auto spec = usb(0x174C, 0x55AA, unit);
        spec.removable = c.value;
        spec.removableAsNumber = c.asNumber;
        auto drive = machine->plugDrive(spec);
        auto d = handleFor("/dev/disk" + std::to_string(unit));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->getRemovableMedia(), c.removable) << c.value << " as number " << c.asNumber;
        // The handle is released before the unplug so the drive's registry objects can go.
        d.reset();
        machine->unplug(drive);
        ++unit;
    }
}

TEST_F(Discovery, SectorSizeAndCountOfAnUnmountedDisk)
{
    machine->plugDrive(usb(0x174C, 0x55AA, 3));
    auto d = handleFor("/dev/disk3");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->getMounted());
    // An unmounted disk reports 512-byte sectors; 1000204886016 bytes divided by 512 gives the
    // count below.
    EXPECT_EQ(d->getSectorSize(), 512u);
    EXPECT_EQ(d->getSectorCount(), 1953525168u); // 1000204886016 / 512
    // With the statistics call failing once, the sector size comes back as 0.
    platform::disks::failNextStatisticsCalls(1);
    EXPECT_EQ(d->getSectorSize(), 0u);
}

TEST_F(Discovery, VolumesOfADiskWithManySlicesBesideDisk12)
{
    // disk12 is plugged first, so its volumes come first in the mount list.
    auto neighbour = usb(0x174C, 0x55AA, 12);
    // disk12's two slices use 512-byte blocks, so its figures differ from disk1's 4096-byte
    // slices.
    neighbour.slices = mountedSlices(2, 512, "Twelve");
    machine->plugDrive(neighbour);
    auto spec = usb(0x174C, 0x55AA, 1);
    spec.slices = mountedSlices(11, 4096, "One");
    // Clearing the mount point leaves slice 1 unmounted, so disk1's volumes run from s2 to s11.
    spec.slices[0].mountPoint.clear(); // slice 1 is not mounted
    machine->plugDrive(spec);
    machine->plugDrive(usb(0x174C, 0x55AA, 2)); // no slices at all

    auto one = handleFor("/dev/disk1");
    auto twelve = handleFor("/dev/disk12");
    auto two = handleFor("/dev/disk2");
    ASSERT_TRUE(one && twelve && two);

    std::vector<std::wstring> expected, points;
    for (int i = 2; i <= 11; ++i) {
        expected.push_back(L"/dev/disk1s" + std::to_wstring(i));
        points.push_back(L"/Volumes/One" + std::to_wstring(i));
    }
    // disk12's volumes are listed first and their path begins with the text "/dev/disk1", yet none
    // of them appears in disk1's list.
    EXPECT_EQ(one->getMountedVolumes(), expected);
    EXPECT_EQ(one->getVolumeMountedPoints(), points);
    EXPECT_EQ(twelve->getMountedVolumes(), (std::vector<std::wstring> { L"/dev/disk12s1", L"/dev/disk12s2" }));
    EXPECT_TRUE(two->getMountedVolumes().empty());

    // First mounted volume of the disk itself, never disk12's, which comes first in the list.
    EXPECT_EQ(one->getSectorSize(), 4096u);
    EXPECT_EQ(one->getSectorCount(), 2000u); // slice 2: 2 x 1000 blocks
    EXPECT_EQ(twelve->getSectorSize(), 512u);
    EXPECT_EQ(twelve->getSectorCount(), 1000u);
    // disk2 has no volumes and reports 512-byte sectors.
    EXPECT_EQ(two->getSectorSize(), 512u);

    // Partitions come from the registry, mounted or not.
    const auto partitions = one->getPartitionBSDNames();
    ASSERT_EQ(partitions.size(), 11u);
    EXPECT_EQ(partitions.front(), L"/dev/disk1s1");
    EXPECT_EQ(partitions.back(), L"/dev/disk1s11");
    EXPECT_EQ(one->getPartitionCount(), 11u);
    EXPECT_EQ(two->getPartitionCount(), 0u);
}

TEST_F(Discovery, UnmountAndEjectRunTheDiskToolWithoutAShell)
{
    auto spec = usb(0x174C, 0x55AA, 3);
    spec.slices = mountedSlices(2, 4096, "Three");
    auto drive = machine->plugDrive(spec);
    auto d = handleFor("/dev/disk3");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->getMounted());

    // The unmount runs with the disk path as a separate argument, and no temp.txt remains
    // afterwards.
    EXPECT_TRUE(d->unMountDisk());
    EXPECT_FALSE(d->getMounted());
    EXPECT_FALSE(std::filesystem::exists("temp.txt"));
    EXPECT_TRUE(d->safeEject());
    EXPECT_FALSE(d->isMediaAccessible()); // the media went away
    EXPECT_FALSE(std::filesystem::exists("temp.txt"));
    // The tool now fails (no disk argument left), and the call still reports success: only whether
    // "temp.txt" could be written counts.
    EXPECT_TRUE(d->safeEject());

    // The log records every run's argv and exit status; the third eject has no disk argument left
    // and exits 1.
    const auto log = host::commandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].argv, (std::vector<std::string> { "diskutil", "unmountDisk", "force", "/dev/disk3" }));
    EXPECT_EQ(log[1].argv, (std::vector<std::string> { "diskutil", "eject", "/dev/disk3" }));
    EXPECT_EQ(log[2].argv, (std::vector<std::string> { "diskutil", "eject" }));
    EXPECT_EQ(log[2].exitStatus, 1);
    // Every run sent its output to temp.txt.
    for (const auto& r : log)
        EXPECT_EQ(r.outputFile, "temp.txt");
}

TEST_F(Discovery, ARegistryNameNeverBecomesShellSyntax)
{
    auto drive = machine->plugDrive(usb(0x174C, 0x55AA, 3));
    // The BSD name is rewritten to hold shell punctuation; handleFor finds the drive under that
    // exact path.
    reg::setProperty(drive->wholeMedia(), "BSD Name",
        platform::ValueRef(platform::Value::stringFromUtf8("disk3; touch pwned")).get());
    auto d = handleFor("/dev/disk3; touch pwned");
    ASSERT_TRUE(d);
    // The whole name stays one argument, and no file named pwned appears, because nothing hands it
    // to a shell.
    EXPECT_TRUE(d->unMountDisk());
    ASSERT_EQ(host::commandLog().size(), 1u);
    EXPECT_EQ(host::commandLog()[0].argv.back(), "/dev/disk3; touch pwned");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(Discovery, ATempFileThatIsNotARegularFileFailsWithoutRunningTheTool)
{
    machine->plugDrive(usb(0x174C, 0x55AA, 3));
    auto d = handleFor("/dev/disk3");
    ASSERT_TRUE(d);
    // The file holds "kept" and must still do so after a temp.txt link to it has been met.
    const std::string existing = m_work + "/existing.txt";
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // A planted name is never followed or waited on (as root, file modes would not stop it either).
    const Case cases[] = {
        { "link to nothing", [&] { std::filesystem::create_symlink(m_work + "/elsewhere.txt", "temp.txt"); } },
        { "link to a file", [&] { std::filesystem::create_symlink(existing, "temp.txt"); } },
        { "FIFO", [] { ASSERT_EQ(::mkfifo("temp.txt", 0666), 0); } },
        { "folder", [] { std::filesystem::create_directory("temp.txt"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten in each round so that the content check applies to every case.
        std::ofstream(existing) << "kept";
        c.plant();
        testing::internal::CaptureStdout();
        // The calls run on another thread so that a blocking open of the FIFO cannot hang the
        // test; 5 seconds is the limit.
        auto calls = std::async(std::launch::async, [&] {
            const bool ejected = d->safeEject();
            return std::make_pair(ejected, d->unMountDisk());
        });
        if (calls.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the calls block on temp.txt";
            // Free them: both ends at once let a blocked open for reading or writing return.
            const int reader = ::open("temp.txt", O_RDWR | O_NONBLOCK);
            calls.wait();
            ::close(reader);
        }
        const auto [ejected, unmounted] = calls.get();
        EXPECT_FALSE(ejected);
        EXPECT_FALSE(unmounted);
        // Both calls report failure with their whole command line and neither runs the tool, so
        // the command log stays empty.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*** Error - MacDriveEntryPoint::safeEject - diskutil eject /dev/disk3 >> temp.txt\n"
            "*** Error - MacDriveEntryPoint::unmountDisk - diskutil unmountDisk force /dev/disk3 >> temp.txt\n");
        EXPECT_TRUE(host::commandLog().empty());
        // Nothing is created through the dangling link.
        EXPECT_FALSE(std::filesystem::exists(m_work + "/elsewhere.txt"));
        std::ifstream kept(existing);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
        // symlink_status looks at the planted entry itself, not at what a link points to.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status("temp.txt"))) << "left where it was";
        // Removed so that the next case can plant a new entry under the same name.
        std::filesystem::remove("temp.txt");
    }
}

namespace {

// A user client that counts clientClose calls in a counter the test owns.
struct Client : reg::UserClient {
    explicit Client(int& closes)
        : closes(closes)
    {
    }
    void clientClose() override { ++closes; }
    int& closes;
};

} // namespace

TEST_F(Discovery, SetupServiceForDriverOpensTheDriverOfThisDisk)
{
    auto served = machine->plugDrive(usb(0x174C, 0x55AA, 3));
    auto other = machine->plugDrive(usb(0x174C, 0x55AA, 4));
    // The older driver's class is not declared anywhere: it is found through the nub's first child.
    auto legacySpec = usb(0x174C, 0x55AA, 5);
    legacySpec.driverClass = "com_Talvo_ScsiType00";
    auto legacy = machine->plugDrive(legacySpec);
    int closes = 0;
    // Only client type 0 is served; any other type gets badArgument and no client.
    auto factory = [&](std::uint32_t type, std::shared_ptr<reg::UserClient>& c) {
        if (type != 0)
            return platform::status::badArgument;
        c = std::make_shared<Client>(closes);
        return platform::status::success;
    };
    for (auto& drive : { served, other, legacy })
        reg::setUserClientFactory(drive->driver(), factory);
    reg::defineClass("com_Talvo_ScsiType00", "", {}); // a root class: class matching finds nothing useful

    auto d = handleFor("/dev/disk3");
    ASSERT_TRUE(d);
    // An unknown class opens nothing, and the connection stays 0.
    EXPECT_FALSE(d->setupServiceForDriver("NoSuchDriver"));
    EXPECT_EQ(d->connection(), 0u);
    ASSERT_TRUE(d->setupServiceForDriver("com_mirrane_IOSED01"));
    const auto first = d->connection();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(reg::openConnections(), 1u);
    // Setting up again opens a new connection and closes the old one, so exactly one stays open.
    ASSERT_TRUE(d->setupServiceForDriver("com_mirrane_IOSED01"));
    EXPECT_NE(d->connection(), first);
    EXPECT_EQ(closes, 1); // the first connection was closed
    EXPECT_EQ(reg::openConnections(), 1u);
    // A class that serves another disk only: false, the connection kept.
    EXPECT_FALSE(d->setupServiceForDriver("com_Talvo_ScsiType00"));
    EXPECT_NE(d->connection(), 0u);
    // A refused open keeps the earlier connection too.
    const auto kept = d->connection();
    // The next open fails with exclusiveAccess, and the earlier handle is kept.
    reg::failNextConnectionOpens(1, platform::status::exclusiveAccess);
    EXPECT_FALSE(d->setupServiceForDriver("com_mirrane_IOSED01"));
    EXPECT_EQ(d->connection(), kept);

    auto l = handleFor("/dev/disk5");
    ASSERT_TRUE(l);
    // disk5's driver is reached only through the nub's first child, which yields a second open
    // connection.
    ASSERT_TRUE(l->setupServiceForDriver("com_Talvo_ScsiType00"));
    EXPECT_EQ(reg::openConnections(), 2u);

    // The destructor closes; a failed close is reported.
    reg::failNextConnectionCloses(1);
    testing::internal::CaptureStdout();
    const auto handle = l->connection();
    // Dropping the last handle runs the destructor, which closes the connection; the injected
    // failure prints that handle.
    l.reset();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(), "*** Error - IOServiceClose(handle=" + std::to_string(handle) + ").\n");
    // The test closes the connection itself so that the open count can reach zero.
    reg::closeConnection(handle);
    d.reset();
    EXPECT_EQ(reg::openConnections(), 0u);
    // The factories capture the local closes by reference, so they are cleared before the test
    // returns.
    for (auto& drive : { served, other, legacy })
        reg::setUserClientFactory(drive->driver(), nullptr);
}

TEST_F(Discovery, DiffDrivesTakesTheLongerListAsMinuend)
{
    for (int unit : { 2, 3, 4 })
        machine->plugDrive(usb(0x174C, 0x55AA, unit));
    // Each call builds a fresh handle, so equal drives in these lists are separate objects.
    auto one = [&](int unit) { return dd::DriveList { handleFor("/dev/disk" + std::to_string(unit)) }; };
    auto join = [](std::initializer_list<dd::DriveList> lists) {
        dd::DriveList out;
        for (const auto& l : lists)
            out.insert(out.end(), l.begin(), l.end());
        return out;
    };
    using Paths = std::vector<std::string>;
    struct Case {
        dd::DriveList a, b;
        Paths expected;
    };
    // The longer list is the minuend, and b is chosen on a tie. Duplicates merge before
    // subtracting, so three disk2 handles against disk3 leave one disk2.
    const Case cases[] = {
        { {}, {}, {} }, { join({ one(3), one(2) }), one(3), { "/dev/disk2" } },
        { one(3), join({ one(4), one(2), one(3) }), { "/dev/disk2", "/dev/disk4" } },
        { one(2), one(3), { "/dev/disk3" } }, // equally long: b is the minuend
        { {}, one(2), { "/dev/disk2" } },
        { join({ one(2), one(2), one(2) }), one(3), { "/dev/disk2" } }, // duplicates go before the difference
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths(dd::diffDrives(c.a, c.b)), c.expected);

    auto x = handleFor("/dev/disk2");
    auto y = handleFor("/dev/disk2");
    auto z = handleFor("/dev/disk3");
    // Equality and order compare the drives' values, not the handle objects.
    EXPECT_TRUE(dd::drivesEqual(*x, *y));
    EXPECT_FALSE(dd::drivesLess(*x, *y));
    EXPECT_TRUE(dd::drivesLess(*x, *z));
    EXPECT_FALSE(dd::drivesEqual(*x, *z));
}

namespace {

// A drive whose answers change on every read, as a drive leaving in the middle of a sort would.
class Shifting : public Talvo::AbstractDriveEntryPoint {
public:
    explicit Shifting(int id)
        : m_id(id)
    {
    }
    int reads() const { return m_reads; }
    bool validateEntryPoint() const override { return true; }
    std::wstring getBSDName() const override
    {
        ++m_reads;
        // Only the first read gives a path, and id % 17 makes many drives share one, so their
        // order falls to the serial number.
        return m_reads == 1 ? L"/dev/disk" + std::to_wstring(m_id % 17) : L"";
    }
    std::wstring getSerialNumber() const override { return std::to_wstring(m_id); }
    std::uint16_t getVendorID() const override { return 1; }
    std::uint16_t getProductID() const override { return 2; }
    std::wstring getVendorName() const override { return L"v"; }
    std::wstring getProductName() const override { return L"p"; }
    PhysicalInterfaceType getPhysicalInterface() const override { return PhysicalInterfaceType::USB; }
    bool getMounted() const override { return false; }
    bool getRemovableMedia() const override { return true; }
    std::vector<std::wstring> getMountedVolumes() const override { return {}; }
    std::uint64_t getCapacity() const override { return 0; }
    std::uint64_t getSectorCount() const override { return 0; }
    std::uint64_t getSectorSize() const override { return 0; }
    std::wstring getFirmwareRevision() const override { return {}; }
    unsigned getPartitionCount() const override { return 0; }
    bool isMediaAccessible() const override { return true; }
    bool unMountDisk() const override { return true; }
    bool safeEject() const override { return true; }
    bool tryMount() const override { return true; }

private:
    int m_id;
    // mutable because the read counter changes inside const getters.
    mutable int m_reads = 0;
};

} // namespace

TEST(UniqueDrives, ReadsEachDriveOnceSoChangesMidSortCannotBreakIt)
{
    dd::DriveList list;
    std::vector<std::shared_ptr<Shifting>> drives;
    // 200 ids, with a second handle for ids 0, 50, 100 and 150: 204 entries that must merge to
    // 200.
    for (int i = 0; i < 200; ++i) {
        drives.push_back(std::make_shared<Shifting>(i));
        list.push_back(drives.back());
        if (i % 50 == 0) {
            drives.push_back(std::make_shared<Shifting>(i)); // a second handle on the same drive
            list.push_back(drives.back());
        }
    }
    dd::uniqueDrives(list);
    ASSERT_EQ(list.size(), 200u);
    // Every handle, duplicates included, must have been read exactly once.
    for (const auto& d : drives)
        EXPECT_EQ(d->reads(), 1);
    // Sorted by the values read: device path first, then serial number.
    for (std::size_t i = 1; i < list.size(); ++i) {
        const auto& a = static_cast<const Shifting&>(*list[i - 1]);
        const auto& b = static_cast<const Shifting&>(*list[i]);
        // Each path is rebuilt from the serial, because a second getBSDName call would return
        // empty.
        EXPECT_LE(std::wstring(L"/dev/disk") + std::to_wstring(std::stoi(a.getSerialNumber()) % 17),
            std::wstring(L"/dev/disk") + std::to_wstring(std::stoi(b.getSerialNumber()) % 17));
    }
}

TEST_F(Discovery, ParallelDiscoveriesWhileDrivesComeAndGo)
{
    for (int unit : { 2, 3 })
        machine->plugDrive(usb(0x174C, 0x55AA, unit));
    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread plugger([&] {
        // The plugger waits for four finder rounds in all, so that plugging overlaps discovery.
        while (rounds.load() < 4) // the finders are under way
            std::this_thread::yield();
        for (int i = 0; i < 30; ++i) {
            // Units 40 to 42, each with two mounted slices, are plugged and unplugged straight
            // away, 30 times in all.
            auto spec = usb(0x174C, 0x55AA, 40 + i % 3);
            spec.slices = mountedSlices(2, 4096, "P" + std::to_string(i));
            machine->unplug(machine->plugDrive(spec));
        }
        done = true;
    });
    std::vector<std::thread> finders;
    for (int t = 0; t < 4; ++t) {
        finders.emplace_back([&] {
            do {
                for (const auto& d : connected(0x174C, 0)) {
                    // These queries read the registry and the mount table while drives change
                    // under them.
                    d->getSectorCount();
                    d->getMountedVolumes();
                    d->getSerialNumber();
                }
                ++rounds;
            } while (!done);
        });
    }
    plugger.join();
    for (auto& f : finders)
        f.join();
    // The two drives that stayed are still found, exactly once each.
    EXPECT_EQ(paths(connected(0x174C, 0)), (std::vector<std::string> { "/dev/disk2", "/dev/disk3" }));
}
