/*
 * Checks that the simulated machine builds, for each plugged drive, the registry stack and mounts
 * that disk discovery looks for, and that unplug and eject tear them down. Each test gets a fresh
 * sim::Machine. TearDown destroys it first, then checks the LeakBaseline and expects an empty
 * mount table, so destroying the machine must release every entry and unmount every volume. The
 * disk tool cases drive runDiskTool both directly and through the host's command runner.
 */
#include "disks/MountTable.h"
#include "host/Commands.h"
#include "LeakBaseline.h"
#include "Machine.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

namespace reg = platform::registry;
namespace disks = platform::disks;
using platform::Value;
using platform::ValueRef;
using namespace std::chrono_literals;

namespace {

std::string prop(reg::ObjectHandle h, const std::string& key, unsigned options = reg::SearchSelf)
{
    ValueRef v(reg::searchProperty(h, key, options));
    if (!v)
        return "<none>";
    if (v->kind() == platform::ValueKind::String)
        return v->utf8();
    std::int64_t n = 0;
    v->numberValue(platform::NumberType::SInt64, n);
    return std::to_string(n);
}

// The BSD name is searched recursively because it lives on the media below the matched device. The
// status of getMatchingServices is not checked, so a failed query gives an empty list.
std::vector<std::string> bsdNamesOf(const char* cls)
{
    std::vector<reg::ObjectHandle> found;
    reg::getMatchingServices(reg::matchingForClass(cls), found);
    std::vector<std::string> out;
    for (auto h : found) {
        out.push_back(prop(h, reg::kBSDNameKey, reg::SearchRecursive));
        reg::release(h);
    }
    return out;
}

std::vector<std::string> mountedFrom()
{
    std::vector<std::string> out;
    for (const auto& m : disks::mounts())
        out.push_back(m.mountedFrom);
    return out;
}

// Each drive gets two slices. The serial and the data volume's mount point carry the unit, so
// several drives can be plugged at once without clashing.
sim::DriveSpec usbDrive(int unit)
{
    sim::DriveSpec s;
    s.vendorId = 0x174C;
    s.productId = 0x55AA;
    s.serial = "SER" + std::to_string(unit);
    s.size = 1000204886016;
    s.bsdUnit = unit;
    s.slices = { { "/Volumes/EFI", "msdos", 512, 409600 },
        { "/Volumes/Data" + std::to_string(unit), "hfs", 4096, 244190000 } };
    return s;
}

class SimMachine : public ::testing::Test {
protected:
    // The machine must go before the baseline check, since it holds the entries and mounts the
    // check expects to be gone.
    void TearDown() override
    {
        machine.reset();
        m_baseline.expectUnchanged();
        EXPECT_TRUE(disks::mounts().empty());
    }

private:
    LeakBaseline m_baseline; // taken before the machine exists

protected:
    std::unique_ptr<sim::Machine> machine = std::make_unique<sim::Machine>();
};

} // namespace

// A USB drive appears under IOBlockStorageDevice but not under IOFireWireDevice. Its block-storage
// device carries no IOClass, yet it finds idProduct by searching upward. Its two slices match on
// Whole false with BSD Unit 4 and are mounted as disk4s1 and disk4s2.
TEST_F(SimMachine, UsbDriveStackIsWhereDiscoveryLooks)
{
    auto d = machine->plugDrive(usbDrive(4));
    EXPECT_EQ(bsdNamesOf("IOBlockStorageDevice"), std::vector<std::string> { "disk4" });
    EXPECT_EQ(bsdNamesOf("IOFireWireDevice"), std::vector<std::string> {});

    // The driver is the nub's first child, with its own IOClass; the block-storage device has none.
    std::vector<reg::ObjectHandle> kids;
    reg::getChildren(d->nub(), kids);
    ASSERT_FALSE(kids.empty());
    EXPECT_EQ(kids[0], d->driver());
    for (auto h : kids)
        reg::release(h);
    EXPECT_EQ(prop(d->driver(), "IOClass"), "com_mirrane_IOSED01");
    EXPECT_EQ(prop(d->driver(), "Mirrane_Serial_Number"), "SER4");
    EXPECT_EQ(prop(d->blockStorage(), "IOClass"), "<none>");
    EXPECT_EQ(prop(d->blockStorage(), "idProduct", reg::SearchRecursive | reg::SearchParents), "21930");
    EXPECT_EQ(prop(d->wholeMedia(), "Size"), "1000204886016");

    // Slices: media with Whole false and the same unit, their volumes mounted.
    ValueRef m(reg::matchingForClass(reg::kMediaClass));
    // Each temporary ValueRef drops the caller's reference at the end of the statement, after set
    // has taken the value.
    m->set("Whole", ValueRef(Value::boolean(false)).get());
    m->set("BSD Unit", ValueRef(Value::number(platform::NumberType::SInt32, 4)).get());
    std::vector<reg::ObjectHandle> slices;
    // m.release() gives the dictionary to getMatchingServices, so it is not released here.
    reg::getMatchingServices(m.release(), slices);
    EXPECT_EQ(slices.size(), 2u);
    for (auto h : slices)
        reg::release(h);
    EXPECT_EQ(mountedFrom(), (std::vector<std::string> { "/dev/disk4s1", "/dev/disk4s2" }));

    const reg::ObjectHandle media = reg::getMatchingService(reg::matchingForBSDName("disk4"));
    EXPECT_EQ(media, d->wholeMedia());
    reg::release(media);
}

// Only the bus, vendor, GUID and unit are set. The drive still gets a block-storage device, and
// the FireWire bus also puts it under IOFireWireDevice, both resolving to disk6.
TEST_F(SimMachine, FireWireDriveIsFoundByBothMatchings)
{
    sim::DriveSpec s;
    s.bus = sim::DriveSpec::Bus::FireWire;
    s.vendorId = 0x0D49;
    s.guid = 0x0090A9000123;
    s.bsdUnit = 6;
    machine->plugDrive(s);
    EXPECT_EQ(bsdNamesOf("IOBlockStorageDevice"), std::vector<std::string> { "disk6" });
    EXPECT_EQ(bsdNamesOf("IOFireWireDevice"), std::vector<std::string> { "disk6" });
}

// When the arrival is delivered, disk5 is already found below the device. On unplug the device is
// off the tree by delivery time, so the same recursive search finds nothing, and the drive's
// volumes are unmounted.
TEST_F(SimMachine, PlugAndUnplugFireNotificationsAndUnmount)
{
    platform::RunLoop loop;
    std::vector<std::string> arrived, left;
    std::vector<reg::ObjectHandle> existing;
    reg::NotificationId a = 0, b = 0;
    // Returns a handler bound to one output vector, which is captured by reference and must
    // outlive the deliveries.
    auto collect = [](std::vector<std::string>& into) {
        return [&into](const std::vector<reg::ObjectHandle>& hs) {
            for (auto h : hs) {
                into.push_back(prop(h, reg::kBSDNameKey, reg::SearchRecursive));
                reg::release(h);
            }
        };
    };
    reg::addNotification(loop, reg::NotificationType::FirstMatch, reg::matchingForClass("IOBlockStorageDevice"),
        collect(arrived), existing, a);
    reg::addNotification(loop, reg::NotificationType::Terminate, reg::matchingForClass("IOBlockStorageDevice"),
        collect(left), existing, b);
    auto d = machine->plugDrive(usbDrive(5));
    loop.runFor(1ms);
    // The whole stack stands when the arrival is delivered: the media is found below the device.
    EXPECT_EQ(arrived, std::vector<std::string> { "disk5" });
    machine->unplug(d);
    loop.runFor(1ms);
    EXPECT_EQ(left, std::vector<std::string> { "<none>" }); // off the tree: nothing below it any more
    EXPECT_FALSE(d->attached());
    EXPECT_TRUE(mountedFrom().empty());
    reg::removeNotification(a);
    reg::removeNotification(b);
}

// Forced unmountDisk on disk1 unmounts only that drive's volumes. Eject unmounts disk12's volumes
// and takes its whole media off the tree, while the drive itself stays attached. Unknown disks,
// missing arguments and unknown verbs exit with 1 and a one-line message.
TEST_F(SimMachine, DiskToolUnmountsAndEjects)
{
    auto d1 = machine->plugDrive(usbDrive(1));
    auto d12 = machine->plugDrive(usbDrive(12));
    std::string out;
    EXPECT_EQ(disks::runDiskTool({ "diskutil", "unmountDisk", "force", "/dev/disk1" }, out), 0);
    EXPECT_EQ(out, "Forced unmount of all volumes on disk1 was successful\n");
    EXPECT_EQ(mountedFrom(), (std::vector<std::string> { "/dev/disk12s1", "/dev/disk12s2" }));

    out.clear();
    EXPECT_EQ(disks::runDiskTool({ "diskutil", "eject", "disk12" }, out), 0);
    EXPECT_EQ(out, "Disk /dev/disk12 ejected\n");
    EXPECT_TRUE(mountedFrom().empty());
    EXPECT_TRUE(d12->attached());
    EXPECT_FALSE(reg::isInTree(d12->wholeMedia()));

    struct Case {
        std::vector<std::string> argv;
        const char* output;
    };
    // After the eject, /dev/disk12 no longer resolves, because its media is off the tree.
    const Case failures[] = {
        { { "diskutil", "eject", "/dev/disk12" }, "Unable to find disk for /dev/disk12\n" },
        { { "diskutil", "unmountDisk", "force", "/dev/disk3" }, "Unable to find disk for /dev/disk3\n" },
        { { "diskutil", "eject", "" }, "Usage:  diskutil eject MountPoint|DiskIdentifier|DeviceNode\n" },
        { { "diskutil", "unmountDisk", "force" },
            "Usage:  diskutil unmountDisk [force] MountPoint|DiskIdentifier|DeviceNode\n" },
        { { "diskutil", "list" }, "Usage:  diskutil <verb> <options>\n" },
    };
    for (const Case& c : failures) {
        out.clear();
        EXPECT_EQ(disks::runDiskTool(c.argv, out), 1);
        EXPECT_EQ(out, c.output);
    }
    // The machine serves the tool through the host's command runner.
    int exitStatus = -1;
    // Exit status 0 and disk1's media leaving the tree show that the command reached the simulated
    // machine's tool.
    ASSERT_EQ(
        platform::host::runCommand({ "diskutil", "eject", "/dev/disk1" }, "", exitStatus), platform::status::success);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_FALSE(reg::isInTree(d1->wholeMedia()));
}
