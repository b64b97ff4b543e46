#include "DeviceDiscovery.h"
#include "FileBasedMutex.h"
#include "HashKeys.h"
#include "LeakBaseline.h"
#include "Machine.h"
#include "SCSICmdLock.h"
#include "StringHash.h"

#include "Clock.h"
#include "host/FileSystemRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SessionLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        root = std::string(tmp ? tmp : "/tmp") + "/lockroot";
        fs::remove_all(root);
        ASSERT_TRUE(platform::host::setFileSystemRoot(root));
    }
    void TearDown() override { platform::host::setFileSystemRoot(""); }

    std::string root;
};

} // namespace

TEST(StringHash, ValuesWorkedOutFromTheAlgorithm)
{
    struct Case {
        std::string key;
        std::uint64_t hash;
    };
    const Case cases[] = {
        { "", 0x9ae16a3b2f90404fULL }, // no bytes: the constant k2
        { "a", 0x2420662cd003acfaULL }, // 1 to 3 bytes: first, middle and last byte mixed
        { "disk", 0x96dc48b6fbe3b2e6ULL }, // 4 to 8 bytes: the word shifted within 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(Talvo::stringHash64(c.key.data(), c.key.size()), c.hash) << '"' << c.key << '"';
    // Every length class runs and separates neighbours.
    std::string key;
    std::uint64_t previous = Talvo::stringHash64("", 0);
    for (int len = 1; len <= 200; ++len) {
        key.push_back(static_cast<char>('A' + len % 26));
        const std::uint64_t h = Talvo::stringHash64(key.data(), key.size());
        EXPECT_NE(h, previous) << len;
        previous = h;
    }
}

TEST(StringHash, EqualsTheLlvmLibrarysStdHashForEveryLengthUpTo300)
{
    std::ifstream reference(LIBCXX_STRING_HASH_FILE);
    ASSERT_TRUE(reference) << LIBCXX_STRING_HASH_FILE;
    std::size_t length = 0;
    std::string hex;
    std::size_t expectedLength = 0;
    while (reference >> length >> hex) {
        ASSERT_EQ(length, expectedLength++);
        const std::string key = hashKeyOfLength(length);
        EXPECT_EQ(Talvo::stringHash64(key.data(), key.size()), std::stoull(hex, nullptr, 16)) << length << " bytes";
    }
    EXPECT_EQ(expectedLength, 301u);
}

TEST_F(SessionLock, PathIsTheHashInLowerCaseHexUnderTmp)
{
    EXPECT_EQ(FileBasedMutex::lockFilePath(""), root + "/tmp/9ae16a3b2f90404f");
    EXPECT_EQ(FileBasedMutex::lockFilePath("disk"), root + "/tmp/96dc48b6fbe3b2e6");
    EXPECT_EQ(FileBasedMutex::lockFilePath("SER1"), FileBasedMutex::lockFilePath("SER1"));
    // No leading zeros: some key among these hashes below 2^60.
    bool sawShort = false;
    for (int i = 0; i < 400; ++i) {
        const std::string key = "key" + std::to_string(i);
        const std::string name = fs::path(FileBasedMutex::lockFilePath(key.c_str())).filename();
        EXPECT_NE(name[0], '0') << key;
        EXPECT_EQ(std::strtoull(name.c_str(), nullptr, 16), Talvo::stringHash64(key.data(), key.size()));
        sawShort = sawShort || name.size() < 16;
    }
    EXPECT_TRUE(sawShort);
}

TEST_F(SessionLock, FileContentAndMode)
{
    struct Case {
        const char* key;
        const char* before; // null: no file yet
        std::string after;
    };
    const Case cases[] = {
        { "", nullptr, "default" }, { "abcd", nullptr, "default" }, { "abcde", nullptr, "abcde" },
        { "WX41A12345", nullptr, "WX41A12345" }, { "SHORT1", "xyz", "xyzSHORT1" }, // 4 bytes or fewer: the key is added
        { "LONG12", "12345", "12345" }, // more than 4 bytes: left alone
    };
    for (const Case& c : cases) {
        const std::string path = FileBasedMutex::lockFilePath(c.key);
        if (c.before)
            std::ofstream(path) << c.before;
        {
            FileBasedMutex m(c.key);
        }
        EXPECT_EQ(slurp(path), c.after) << c.key;
        struct stat st { };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (!c.before) {
            EXPECT_EQ(st.st_mode & 07777, 0666u) << "readable and writable by all, executable by none";
        }
        EXPECT_TRUE(fs::exists(path)) << "the lock file outlives its mutex";
    }
}

TEST_F(SessionLock, RefusesWhatIsNotARegularFile)
{
    const std::string target = root + "/victim";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, FileBasedMutex::lockFilePath("linked"));
    fs::create_directory(FileBasedMutex::lockFilePath("folder"));
    ASSERT_EQ(::mkfifo(FileBasedMutex::lockFilePath("fifo").c_str(), 0666), 0);
    for (const char* key : { "linked", "folder", "fifo" }) {
        FileBasedMutex m(key);
        EXPECT_FALSE(m.tryLock(30)) << key;
    }
    EXPECT_EQ(slurp(target), "precious");
}

TEST_F(SessionLock, ZeroTimeoutNeverTriesAndUnlockWithoutTheLockIsHarmless)
{
    FileBasedMutex a("zero-key");
    FileBasedMutex b("zero-key");
    EXPECT_FALSE(a.tryLock(0));
    a.unlock();
    EXPECT_TRUE(b.tryLock(1000)) << "a must not hold the lock";
    EXPECT_FALSE(a.tryLock(0));
}

// On a clock a million times faster than real time, a millisecond is gone before the first attempt, as
// after a long pause of a busy machine: the one attempt is still made.
TEST_F(SessionLock, ATimeoutOverBeforeTheFirstAttemptStillTriesOnce)
{
    Talvo::ScopedClockFactor fast(1e6);
    FileBasedMutex a("late-key");
    FileBasedMutex b("late-key");
    EXPECT_TRUE(a.tryLock(1)) << "the lock is free";
    EXPECT_FALSE(b.tryLock(1)) << "a holds the lock";
    a.unlock();
    EXPECT_TRUE(b.tryLock(1));
    b.unlock();
    EXPECT_FALSE(a.tryLock(0)) << "a zero time-out never tries, even on a free lock";
}

TEST_F(SessionLock, SecondHolderInTheSameProcessWaitsItsTimeoutThenGetsTheLockOnceFree)
{
    // The lock waits by sleeping between polls: on a stepped clock its wait is the sum of those sleeps,
    // exact whatever the machine's load.
    Talvo::ScopedSteppedClock stepped;
    auto first = std::make_unique<FileBasedMutex>("same-process");
    FileBasedMutex second("same-process");
    const auto t0 = Talvo::Clock::steadyNow();
    ASSERT_TRUE(first->tryLock(1000));
    EXPECT_LT(Talvo::Clock::steadyNow() - t0, 20ms) << "a free lock is taken at once";

    const auto t1 = Talvo::Clock::steadyNow();
    EXPECT_FALSE(second.tryLock(1000));
    const auto waited = Talvo::Clock::steadyNow() - t1;
    EXPECT_GE(waited, 1000ms);
    EXPECT_LT(waited, 1000ms + 20ms) << "at most one poll past the time-out";

    first.reset();
    const auto t2 = Talvo::Clock::steadyNow();
    EXPECT_TRUE(second.tryLock(1000));
    EXPECT_LT(Talvo::Clock::steadyNow() - t2, 20ms);
}

TEST_F(SessionLock, DateChangeNeitherShortensNorStretchesTheWait)
{
    // On a stepped clock the wait is the sum of the lock's sleeps, whatever the machine's load; the date
    // moves from another thread once the wait has begun. A wait that ran out before that thread came to
    // move the date shows nothing and is made again.
    Talvo::ScopedSteppedClock stepped;
    FileBasedMutex first("date-change");
    FileBasedMutex second("date-change");
    ASSERT_TRUE(first.tryLock(1000));
    // A minute of polls lasts long enough in real time for the other thread to move the date within it.
    constexpr std::uint32_t kTimeoutMs = 60000;
    for (const auto shift : { std::chrono::hours(1), -std::chrono::hours(1) }) {
        SCOPED_TRACE(shift.count());
        bool shiftedWithin = false;
        for (int attempt = 0; attempt < 100 && !shiftedWithin; ++attempt) {
            std::atomic<bool> armed { false };
            std::atomic<bool> done { false };
            std::optional<Talvo::Clock::SteadyTime> shiftedAt;
            const auto start = Talvo::Clock::steadyNow();
            std::thread setter([&] {
                armed = true;
                // Only the second holder's sleeps move the clock: 200 ms are ten of its polls.
                while (!done && Talvo::Clock::steadyNow() < start + 200ms)
                    std::this_thread::yield();
                if (done)
                    return;
                Talvo::Clock::shiftSystemTime(shift);
                shiftedAt = Talvo::Clock::steadyNow();
            });
            while (!armed)
                std::this_thread::yield();
            const bool got = second.tryLock(kTimeoutMs);
            const auto end = Talvo::Clock::steadyNow();
            done = true;
            setter.join();
            if (shiftedAt)
                Talvo::Clock::shiftSystemTime(-shift);
            EXPECT_FALSE(got);
            shiftedWithin = shiftedAt && *shiftedAt < end;
            if (!shiftedWithin)
                continue;
            const double waitedMs = std::chrono::duration<double, std::milli>(end - start).count();
            EXPECT_GE(waitedMs, kTimeoutMs);
            EXPECT_LT(waitedMs, kTimeoutMs + 20.0) << "at most one poll past the time-out";
        }
        EXPECT_TRUE(shiftedWithin) << "the date never moved while the second holder waited";
    }
}

TEST_F(SessionLock, DescriptorZeroIsALockFileAndNoChildInheritsIt)
{
    // With standard input closed, the lock file opens as descriptor 0: a valid descriptor like any other.
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    {
        FileBasedMutex zero("descriptor-zero");
        char target[4096] = {};
        ASSERT_GT(::readlink("/proc/self/fd/0", target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), FileBasedMutex::lockFilePath("descriptor-zero"));
        EXPECT_NE(::fcntl(0, F_GETFD) & FD_CLOEXEC, 0) << "a started program would hold the lock";
        EXPECT_TRUE(zero.tryLock(50));
        FileBasedMutex other("descriptor-zero");
        EXPECT_FALSE(other.tryLock(50));
        zero.unlock();
        EXPECT_TRUE(other.tryLock(50));
        EXPECT_EQ(slurp(FileBasedMutex::lockFilePath("descriptor-zero")), "descriptor-zero");
    }
    ASSERT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
}

TEST_F(SessionLock, TwoProcessesExcludeEachOtherAndTheWaiterWinsWithinOnePoll)
{
    // A hundredth of real time: the waiter's poll of 20 ms lasts two seconds.
    constexpr double kWaiterClock = 0.01;
    const char* key = "two-processes";
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    FileBasedMutex parentLock(key);
    ASSERT_TRUE(parentLock.tryLock(1000));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(toParent[0]);
        FileBasedMutex childLock(key);
        const bool excluded = !childLock.tryLock(100); // the parent holds it
        const char ready = excluded ? 'r' : 'x';
        // The waiter's clock runs slowly enough that one poll lasts seconds of real time: a loaded machine's
        // pauses stay well inside it, so a release is still seen at the poll that follows it.
        const Talvo::ScopedClockFactor slow(kWaiterClock);
        (void)::write(toParent[1], &ready, 1);
        const bool got = childLock.tryLock(100);
        const std::int64_t at = std::chrono::steady_clock::now().time_since_epoch().count();
        (void)::write(toParent[1], &at, sizeof at);
        ::_exit(got ? 0 : 1);
    }
    ::close(toParent[1]);
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    EXPECT_EQ(ready, 'r') << "the child got a lock the parent holds";
    std::this_thread::sleep_for(150ms);
    const std::int64_t released = std::chrono::steady_clock::now().time_since_epoch().count();
    parentLock.unlock();
    std::int64_t acquired = 0;
    ASSERT_EQ(::read(toParent[0], &acquired, sizeof acquired), static_cast<ssize_t>(sizeof acquired));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(toParent[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The delay on the waiter's clock: within one poll of 20 ms, and half a poll of slack, so that a second
    // poll would already be late.
    const std::chrono::duration<double, std::milli> delay = std::chrono::steady_clock::duration(acquired - released);
    EXPECT_GE(delay.count(), 0.0);
    EXPECT_LE(delay.count() * kWaiterClock, 20.0 + 10.0) << "not taken on the attempt after the release";
}

TEST_F(SessionLock, SessionLockOfADriveIsKeyedByItsNarrowedSerialNumber)
{
    LeakBaseline baseline;
    {
        sim::Machine machine;
        sim::DriveSpec spec;
        spec.vendorId = 0x174C;
        spec.productId = 0x55AA;
        spec.serial = "\xC5\x81"
                      "12345"; // U+0141: its low 8 bits are 'A'
        spec.bsdUnit = 3;
        machine.plugDrive(spec);
        spec.serial.clear();
        spec.bsdUnit = 4;
        machine.plugDrive(spec);
        spec.bsdUnit = 5;
        machine.plugDrive(spec);
        const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
            0x174C, 0x55AA, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
        ASSERT_EQ(drives.size(), 3u);

        const auto before = std::distance(fs::directory_iterator(root + "/tmp"), fs::directory_iterator());
        EXPECT_EQ(Talvo::SCSICmdLock::getSessionLock(nullptr, 1000ms), nullptr);
        EXPECT_EQ(std::distance(fs::directory_iterator(root + "/tmp"), fs::directory_iterator()), before);

        auto held = Talvo::SCSICmdLock::getSessionLock(drives[0], 1000ms); // disk3
        ASSERT_NE(held, nullptr);
        FileBasedMutex same("A12345");
        EXPECT_FALSE(same.tryLock(50));
        held.reset();
        EXPECT_TRUE(same.tryLock(50));
        same.unlock();

        // Drives without a serial number share one lock, the "default" file.
        auto a = Talvo::SCSICmdLock::getSessionLock(drives[1], 1000ms);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Talvo::SCSICmdLock::getSessionLock(drives[2], 50ms), nullptr);
        EXPECT_EQ(slurp(root + "/tmp/9ae16a3b2f90404f"), "default");
    }
    baseline.expectUnchanged();
}
