/*
 * Checks three pieces of the platform layer: the mount table's slice matching and statistics
 * calls, the command runner, and the file-system root that maps absolute system paths. Tools
 * installed by name run inside the process. Any other program name runs as a real process with its
 * argument vector taken literally, and each run appends to a shared output file. Tests add and
 * remove their own mounts and reset roots, so the global tables end as they began.
 */
#include "disks/MountTable.h"
#include "host/Commands.h"
#include "host/FileSystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace disks = platform::disks;
namespace host = platform::host;

namespace {

std::string testTmp()
{
    const char* t = std::getenv("QUENLOW_TEST_TMP");
    return t ? t : "/tmp";
}

// Reads the whole file; if the file cannot be opened the result is an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(MountTable, VolumeOfADiskIsTheDeviceOrOneOfItsNumberedSlices)
{
    struct Case {
        const char* from;
        const char* device;
        bool volume;
    };
    // The expected rule: a volume is the device itself, or the device followed by "s" and digits
    // only. So "/dev/disk1s12" matches "/dev/disk1", but "/dev/disk12s1", "/dev/disk1s" and
    // "/dev/disk1s1a" do not, and an empty device matches nothing.
    const Case cases[] = {
        { "/dev/disk1", "/dev/disk1", true },
        { "/dev/disk1s1", "/dev/disk1", true },
        { "/dev/disk1s12", "/dev/disk1", true },
        { "/dev/disk12s1", "/dev/disk1", false },
        { "/dev/disk12", "/dev/disk1", false },
        { "/dev/disk1s", "/dev/disk1", false },
        { "/dev/disk1s1a", "/dev/disk1", false },
        { "/dev/disk1s1s2", "/dev/disk1", false },
        { "map auto_home", "/dev/disk1", false },
        { "/dev/disk1s1", "", false },
        { "/dev/disk2s1", "/dev/disk1", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(disks::isVolumeOf(c.from, c.device), c.volume) << c.from << " of " << c.device;
}

TEST(MountTable, StatisticsCallCountsFillsAndFailsOnDemand)
{
    const auto before = disks::mounts().size();
    disks::mount({ "/dev/disk40s1", "/Volumes/A", "hfs", 4096, 100 });
    disks::mount({ "/dev/disk40s2", "/Volumes/B", "msdos", 512, 7 });
    // A null buffer with size 0 returns only the number of mounts.
    const int n = disks::fileSystemStatistics(nullptr, 0);
    EXPECT_EQ(n, static_cast<int>(before) + 2);
    std::vector<disks::MountInfo> buf(static_cast<std::size_t>(n) + 3);
    // A larger buffer still returns n, not its own size; the last filled slot holds the last mount
    // added.
    EXPECT_EQ(disks::fileSystemStatistics(buf.data(), static_cast<int>(buf.size())), n);
    EXPECT_EQ(buf[static_cast<std::size_t>(n) - 1].mountedOn, "/Volumes/B");
    // A buffer smaller than the table is filled up to its size, and that size is returned.
    EXPECT_EQ(disks::fileSystemStatistics(buf.data(), 1), 1);
    disks::failNextStatisticsCalls(1);
    // The failure is used up by this one call; the next call counts normally again.
    EXPECT_EQ(disks::fileSystemStatistics(nullptr, 0), -1);
    EXPECT_EQ(disks::fileSystemStatistics(nullptr, 0), n);
    EXPECT_EQ(disks::unmountVolumesOf("/dev/disk40"), 2);
    // Already removed by the unmount of every disk40 slice, so a second unmount of it reports
    // false.
    EXPECT_FALSE(disks::unmount("/Volumes/A"));
    EXPECT_EQ(disks::mounts().size(), before);
}

TEST(Host, ToolsRunInProcessRecordedWithTheirOutputAppended)
{
    const std::string out = testTmp() + "/tool-output.txt";
    std::remove(out.c_str());
    host::clearCommandLog();
    // The tool appends to the output text, and its return value becomes the exit status.
    host::installTool("greet", [](const std::vector<std::string>& argv, std::string& output) {
        output += "hello " + argv.at(1) + "\n";
        return 3;
    });
    int exitStatus = -1;
    // The argument with shell characters reaches the tool as one unchanged string, as the log
    // check at 347 shows.
    ASSERT_EQ(host::runCommand({ "greet", "a b; rm -rf /" }, out, exitStatus), platform::status::success);
    EXPECT_EQ(exitStatus, 3);
    ASSERT_EQ(host::runCommand({ "greet", "again" }, out, exitStatus), platform::status::success);
    // The second run appends to the file rather than replacing it.
    EXPECT_EQ(readFile(out), "hello a b; rm -rf /\nhello again\n");
    const auto log = host::commandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].argv, (std::vector<std::string> { "greet", "a b; rm -rf /" }));
    EXPECT_EQ(log[0].outputFile, out);
    host::installTool("greet", nullptr);

    // A file that cannot be opened: nothing runs, nothing is recorded.
    EXPECT_EQ(host::runCommand({ "greet", "x" }, testTmp() + "/no/such/folder/out.txt", exitStatus),
        platform::status::notPermitted);
    // The failed run, stopped by an output path that cannot be opened, adds nothing to the log.
    EXPECT_EQ(host::commandLog().size(), 2u);
    // An empty argument vector is refused with badArgument.
    EXPECT_EQ(host::runCommand({}, "", exitStatus), platform::status::badArgument);
}

TEST(Host, OtherProgramsRunForRealWithoutAShell)
{
    const std::string out = testTmp() + "/real-output.txt";
    std::remove(out.c_str());
    int exitStatus = -1;
    // With no shell involved, "$HOME" and the backquotes are printed literally.
    ASSERT_EQ(host::runCommand({ "echo", "$HOME `id`" }, out, exitStatus), platform::status::success);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(readFile(out), "$HOME `id`\n");
    // Standard error goes into the same file, appended after the earlier output.
    ASSERT_EQ(host::runCommand({ "sh", "-c", "echo err >&2; exit 4" }, out, exitStatus), platform::status::success);
    EXPECT_EQ(exitStatus, 4);
    EXPECT_EQ(readFile(out), "$HOME `id`\nerr\n");
    // A program that cannot be found still reports success for the call; the failure shows only as
    // exit status 127.
    ASSERT_EQ(host::runCommand({ "no-such-program-here" }, out, exitStatus), platform::status::success);
    EXPECT_EQ(exitStatus, 127);
}

TEST(Host, SystemPathsMapIntoTheChosenRoot)
{
    const std::string root = testTmp() + "/fsroot";
    // The trailing slash is dropped, so the stored root equals root without it.
    ASSERT_TRUE(host::setFileSystemRoot(root + "/"));
    EXPECT_EQ(host::fileSystemRoot(), root);
    EXPECT_EQ(host::systemPath("/tmp/abc"), root + "/tmp/abc");
    // Relative paths are left unmapped.
    EXPECT_EQ(host::systemPath("relative/x"), "relative/x");
    struct stat st { };
    // Setting the root creates its "/tmp" and "/Volumes" folders.
    EXPECT_EQ(::stat((root + "/tmp").c_str(), &st), 0);
    EXPECT_EQ(::stat((root + "/Volumes").c_str(), &st), 0);
    ASSERT_TRUE(host::setFileSystemRoot(""));
    EXPECT_EQ(host::systemPath("/tmp/abc"), "/tmp/abc");
}
