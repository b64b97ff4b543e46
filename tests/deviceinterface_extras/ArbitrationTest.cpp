// The disk arbitration, partitioning and authorization stand-ins on their own.

#include "SimulatedDrives.h"

#include <DiskClaimCallbacks.h>
#include <disks/MountTable.h>
#include <disks/Partitioning.h>

#include <algorithm>
#include <set>

namespace {

namespace da = platform::disks::arbitration;
namespace host = platform::host;

// Each path becomes a file URL with a trailing slash. Spaces, '%', '#' and '?' are
// percent-encoded, non-ASCII bytes are written as uppercase hex escapes, and '(', ')', '+', ','
// and '=' are left as they are.
TEST(FileUrl, EscapesAndPath)
{
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        { "/Volumes/Data", "file:///Volumes/Data/" },
        { "/Volumes/My Disk/", "file:///Volumes/My%20Disk/" },
        { "/Volumes/a%b#c?d", "file:///Volumes/a%25b%23c%3Fd/" },
        { "/Volumes/\xC3\xA9t\xC3\xA9", "file:///Volumes/%C3%A9t%C3%A9/" },
        { "/Volumes/(x)+y,z=1", "file:///Volumes/(x)+y,z=1/" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(da::folderUrl(c.path), c.url);
        EXPECT_EQ(da::urlPath(c.url), std::string(c.url).substr(7));
    }
    // Another scheme gives no path, and so does a file URL with nothing after the prefix.
    EXPECT_FALSE(da::urlPath("http://host/Volumes/x"));
    EXPECT_FALSE(da::urlPath("file://"));
}

// What a session heard, on the queue's thread.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> names;
    // Matches the appeared callback's signature, with context being the Heard the test registered.
    // The name is appended under the lock because the callback runs on the queue's thread.
    static void note(da::Disk* disk, void* context)
    {
        auto* h = static_cast<Heard*>(context);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->names.push_back(disk->bsdName());
    }
    // Returns what was heard so far, sorted so that the order of delivery does not matter, and
    // leaves the list empty for the next check.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(names);
        std::sort(out.begin(), out.end());
        return out;
    }
};

class Arbitration : public SimulatedDrives {
protected:
    // Every scheduled session in these tests uses this one queue, which the tests drain so that
    // callbacks run before each check.
    static platform::disks::DispatchQueue& queue() { return platform::disks::DispatchQueue::globalHighPriority(); }
};

TEST_F(Arbitration, AppearedCallbacksHearPresentAndArrivingDisks)
{
    // The drive is plugged before anyone registers; registering still reports the present disks,
    // the whole disk and its one slice.
    const auto first = plug({ { "/Volumes/One", "hfs", 4096, 10 } });
    auto session = da::Session::create();
    session->schedule(&queue());
    Heard heard;
    // An empty Match matches every disk.
    session->registerDiskAppeared(da::Match {}, &Heard::note, &heard);
    queue().drain();
    EXPECT_EQ(heard.take(), (std::vector<std::string> { "disk2", "disk2s1" }));

    // A volume with no mount point still produces both the whole-disk name and the slice name.
    const auto second = plug({ { "", "hfs", 4096, 10 } });
    queue().drain();
    EXPECT_EQ(heard.take(), (std::vector<std::string> { "disk3", "disk3s1" }));

    // Only internal disks: the simulated drives are all external.
    Heard internal;
    da::Match internalOnly;
    internalOnly.deviceInternal = true;
    // internal is registered before the third plug, so its empty result comes from the filter
    // rather than from registering late.
    session->registerDiskAppeared(internalOnly, &Heard::note, &internal);

    // After unregistering, heard stays empty even though its session is still scheduled.
    session->unregister(&Heard::note, &heard);
    const auto third = plug();
    queue().drain();
    EXPECT_TRUE(heard.take().empty());
    EXPECT_TRUE(internal.take().empty());
    session->unregister(&Heard::note, &internal);

    // An unscheduled session hears nothing.
    auto quiet = da::Session::create();
    Heard none;
    // quiet is never scheduled, so its callback does not run even after the queue is drained.
    quiet->registerDiskAppeared(da::Match {}, &Heard::note, &none);
    plug();
    queue().drain();
    EXPECT_TRUE(none.take().empty());
}

TEST_F(Arbitration, DescriptionsComeFromMediaAndMountTable)
{
    const auto drive = plug({ { "/Volumes/Photo Lib", "msdos", 512, 10 }, { "", "hfs", 4096, 10 } });
    auto session = da::Session::create();
    // fromBSDName accepts a "/dev/" prefix, and bsdName reports the name without it.
    const auto whole = da::Disk::fromBSDName(*session, "/dev/" + drive->bsdName());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bsdName(), drive->bsdName());
    const auto d = whole->copyDescription();
    ASSERT_TRUE(d);
    // The whole disk reports whole but not leaf media, is external, and has no volume path.
    EXPECT_TRUE(d->wholeMedia);
    EXPECT_FALSE(d->leafMedia);
    EXPECT_FALSE(d->deviceInternal);
    EXPECT_FALSE(d->volumePath);

    const auto s1 = da::Disk::fromBSDName(*session, drive->bsdName() + "s1")->copyDescription();
    ASSERT_TRUE(s1);
    // The mount point comes back as an escaped file URL, while the name is the last path component
    // unescaped.
    EXPECT_EQ(s1->volumePath.value_or("-"), "file:///Volumes/Photo%20Lib/");
    EXPECT_EQ(s1->volumeName.value_or("-"), "Photo Lib");
    EXPECT_EQ(s1->volumeKind.value_or("-"), "msdos");

    // disk77 names no media: a Disk object is still made but gives no description. An empty name
    // gives no Disk at all.
    EXPECT_FALSE(da::Disk::fromBSDName(*session, "disk77")->copyDescription());
    EXPECT_FALSE(da::Disk::fromBSDName(*session, ""));
}

TEST_F(Arbitration, PeekClaimsUnrecognisedDisksAndClaimsChangeHands)
{
    const auto drive = plug({ { "/Volumes/Old", "hfs", 4096, 10 } });
    auto formatter = da::Session::create();
    formatter->schedule(&queue());
    int context = 0;
    da::Match unrecognized;
    unrecognized.volumeUnrecognized = true;
    // The peek callback is limited to disks whose volume is not recognised, and the test expects
    // PeekDiskCallback to claim what it sees.
    formatter->registerDiskPeek(unrecognized, 0, &PeekDiskCallback, &context);

    std::string output;
    // Repartitioning with one ExFAT volume leaves an EFI slice s1 and the new data volume s2, as
    // the checks below expect.
    ASSERT_EQ(platform::disks::runDiskTool(
                  { "diskutil", "partitionDisk", drive->bsdName(), "1", "ExFAT", "Fresh", "R" }, output),
        0);
    queue().drain();
    queue().drain(); // the claims the peek made
    // The EFI slice has no volume and is claimed; the new data volume is recognised and is not.
    EXPECT_EQ(da::claimHolder(drive->bsdName() + "s1"), formatter);
    EXPECT_FALSE(da::claimHolder(drive->bsdName() + "s2"));

    // Another session asks for the slice: the holder lets it go.
    auto other = da::Session::create();
    other->schedule(&queue());
    // Done::note writes 1 when there is no dissenter and 2 when there is one, so 0 means the
    // callback never ran.
    struct Done {
        static void note(da::Disk*, const da::Dissenter* dissenter, void* context)
        {
            *static_cast<int*>(context) = dissenter == nullptr ? 1 : 2;
        }
    };
    int result = 0;
    da::Disk::fromBSDName(*other, drive->bsdName() + "s1")->claim(nullptr, nullptr, &Done::note, &result);
    queue().drain();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(da::claimHolder(drive->bsdName() + "s1"), other);

    formatter->unregister(&PeekDiskCallback, &context);
    formatter.reset();
    other.reset();
    EXPECT_FALSE(da::claimHolder(drive->bsdName() + "s1")) << "claims go with their session";
}

TEST_F(Arbitration, PartitionDiskRefusals)
{
    const auto drive = plug({ { "/Volumes/Keep", "hfs", 4096, 10 } });
    const std::string d = drive->bsdName();
    struct Case {
        std::vector<std::string> argv;
        const char* output;
    };
    // Only a single partition is accepted. An unknown format, a name containing '/', an unknown
    // disk and a slice are each refused with their own line. The slice message names disk2s1
    // literally, so that case expects this drive to be disk2.
    const std::vector<Case> cases = {
        { { "diskutil", "partitionDisk", d, "2", "ExFAT", "X", "R" },
            "Usage:  diskutil partitionDisk MountPoint|DiskIdentifier|DeviceNode 1 Format Name R\n" },
        { { "diskutil", "partitionDisk", d, "1", "NTFS", "X", "R" },
            "NTFS does not appear to be a valid file system format\n" },
        { { "diskutil", "partitionDisk", d, "1", "ExFAT", "a/b", "R" }, "The volume name a/b is not valid\n" },
        { { "diskutil", "partitionDisk", "disk77", "1", "ExFAT", "X", "R" }, "Could not find disk: disk77\n" },
        { { "diskutil", "partitionDisk", d + "s1", "1", "ExFAT", "X", "R" }, "disk2s1 is not a whole disk\n" },
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(platform::disks::runDiskTool(c.argv, output), 1);
        EXPECT_EQ(output, c.output);
    }
    // Nothing was touched.
    const auto table = platform::disks::mounts();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].mountedOn, "/Volumes/Keep");

    // The new volume takes a free mount point.
    platform::disks::mount({ "/dev/disk99s1", "/Volumes/Keep", "hfs", 4096, 1 });
    std::string output;
    EXPECT_EQ(
        platform::disks::runDiskTool({ "diskutil", "partitionDisk", "/dev/" + d, "1", "HFS+", "Keep", "R" }, output),
        0);
    std::set<std::string> points;
    for (const auto& m : platform::disks::mounts())
        points.insert(m.mountedOn + "|" + m.fileSystemType + "|" + m.mountedFrom);
    EXPECT_EQ(
        points, (std::set<std::string> { "/Volumes/Keep|hfs|/dev/disk99s1", "/Volumes/Keep 1|hfs|/dev/" + d + "s2" }));
    // Removes the mount this test added by hand.
    platform::disks::unmount("/Volumes/Keep");
}

TEST(Authorization, RightsFlagsAndPrompts)
{
    // Starting from empty records means no right is held and the prompt count is zero.
    host::resetAuthorizationRecords();
    host::AuthorizationRef ref = 0;
    ASSERT_EQ(host::createAuthorization(ref), host::AuthorizationStatus::Success);
    const std::string right = "system.privilege.admin";
    using S = host::AuthorizationStatus;
    using A = host::AuthorizationAnswer;
    // A prompt needs both flags; each case that passes only one of them never prompts.
    const unsigned ask = host::AuthorizationFlagExtendRights | host::AuthorizationFlagInteractionAllowed;
    struct Case {
        unsigned flags;
        A answer;
        S result;
        int prompts;
    };
    // Prompt counts accumulate: refuse, cancel and grant each prompt once, giving 1, 2 and 3. Once
    // granted, the right is held, so extending rights without interaction succeeds with no prompt
    // even though the answer is refuse.
    const Case cases[] = {
        { host::AuthorizationFlagDefaults, A::Grant, S::Denied, 0 },
        { host::AuthorizationFlagExtendRights, A::Grant, S::InteractionNotAllowed, 0 },
        { ask, A::Refuse, S::Denied, 1 }, { ask, A::Cancel, S::Canceled, 2 }, { ask, A::Grant, S::Success, 3 },
        { host::AuthorizationFlagExtendRights, A::Refuse, S::Success, 3 }, // held now: no prompt
    };
    int exitStatus = -1;
    // Before any right is granted, running a tool is denied.
    EXPECT_EQ(host::executeWithPrivileges(ref, "/bin/true", {}, nullptr, exitStatus), S::Denied);
    for (const Case& c : cases) {
        host::setAuthorizationAnswer(c.answer);
        EXPECT_EQ(host::copyRight(ref, right, "/bin/true", c.flags), c.result);
        EXPECT_EQ(host::authorizationPrompts(), c.prompts);
    }
    // A relative tool path fails to run even while the right is held.
    EXPECT_EQ(host::executeWithPrivileges(ref, "bin/true", {}, nullptr, exitStatus), S::ToolExecuteFailure);
    std::string output;
    EXPECT_EQ(
        host::executeWithPrivileges(ref, "/bin/sh", { "-c", "echo out; echo err >&2; exit 4" }, &output, exitStatus),
        S::Success);
    // The tool's exit status comes back separately from the call's own status, which is Success
    // here.
    EXPECT_EQ(exitStatus, 4);
    EXPECT_EQ(output, "out\n"); // standard output only
    EXPECT_EQ(host::freeAuthorization(ref, host::AuthorizationFlagDestroyRights), S::Success);
    EXPECT_EQ(host::copyRight(ref, right, "/bin/true", ask), S::InvalidReference);
    EXPECT_EQ(host::freeAuthorization(ref, 0), S::InvalidReference);
    host::resetAuthorizationRecords();
}

} // namespace
