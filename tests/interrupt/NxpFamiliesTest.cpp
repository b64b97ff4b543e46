// The NXP controller in its mass-storage bootloader, written through the drive's volume: its cable pulled
// (before or after) at each of the task's lookups of the mount table and at every block of the copy, or
// the lookup or the copy's write failed with the drive staying; and the NXP controller behind an ASMedia
// bridge, switched into that bootloader and written the same way, cut at every command of the bridge, at
// every block of the copy and at the eject.

#include "InterruptedDrive.h"
#include "NxpBridgeRig.h"

#include "MemoryUpdate.h"
#include "UpdateTask_NXP.h"
#include "UpdateTask_SCSItoNXPChipBridge.h"

#include "asmedia/ASMediaBridge.h"
#include "MixedMachine.h"
#include "disks/MountTable.h"
#include "nxp/NxpBehindBridge.h"
#include "nxp/NxpController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <semaphore.h>
#include <sys/resource.h>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The bootloader drive's identity, and the firmware the controller runs before and after.
const Talvo::VidPidType kBootloader { 0x1FC9, 0x0017 };
const sim::NxpVersion kOld { 0x0D, 0x01, 0x00, 0x00, 0x01 };
const sim::NxpVersion kNew { 0x0D, 0x02, 0x00, 0x01, 0x00 };

// Where a copy onto the controller's volume ends: a limit on the process's file size fails the driver's own
// write past `bytes`, as a drive that goes away mid-copy fails it. The write that meets the limit raises
// SIGXFSZ, which `onLimit` handles (ignored by default).
class CopyLimit {
public:
    explicit CopyLimit(std::size_t bytes, void (*onLimit)(int) = SIG_IGN)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, onLimit);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        EXPECT_TRUE(m_limited);
    }
    ~CopyLimit() { lift(); }
    CopyLimit(const CopyLimit&) = delete;
    CopyLimit& operator=(const CopyLimit&) = delete;

    void lift()
    {
        if (!m_limited)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
        m_limited = false;
    }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_limited = false;
};

// The cable pulled as the copy meets its limit: the write that finds the limit raises SIGXFSZ on the task's
// thread, whose handler wakes a thread of the rig that pulls the cable while the writer carries on, as a
// cable comes loose under a writer. One at a time per process.
class PullAtLimit {
public:
    explicit PullAtLimit(std::function<void()> pull)
        : m_pull(std::move(pull))
    {
        ::sem_init(&s_woken, 0, 0);
        s_limitMet = false;
        m_thread = std::thread([this] {
            while (::sem_wait(&s_woken) != 0) { }
            if (s_limitMet)
                m_pull();
        });
    }
    ~PullAtLimit() { finish(); }
    PullAtLimit(const PullAtLimit&) = delete;
    PullAtLimit& operator=(const PullAtLimit&) = delete;

    static void onLimit(int)
    {
        s_limitMet = true;
        ::sem_post(&s_woken);
    }
    // Waits for the pull when the copy met the limit, and stops waiting for it otherwise; true when the
    // limit was met.
    bool finish()
    {
        if (m_thread.joinable()) {
            ::sem_post(&s_woken);
            m_thread.join();
            ::sem_destroy(&s_woken);
        }
        return s_limitMet;
    }

private:
    static sem_t s_woken;
    static volatile std::sig_atomic_t s_limitMet;
    const std::function<void()> m_pull;
    std::thread m_thread;
};

sem_t PullAtLimit::s_woken;
volatile std::sig_atomic_t PullAtLimit::s_limitMet = false;

constexpr std::size_t kBlock = 512; // the volume takes a copy in blocks of this size
// The driver takes only a bootloader whose file carries the tag line of the image's hardware type; a copy
// cut before the end of that line leaves a controller it no longer recognises.
constexpr std::size_t kTagLineEnd = 64 + 20; // where makeNxpImage puts it, and its length

// The bytes a copy cut at block `at` leaves: the blocks before it, and that block too when the device went
// away after it.
std::size_t copiedAt(const Interruption& at)
{
    return (static_cast<std::size_t>(at.position) + (at.cut == Cut::UnplugAfter ? 1 : 0)) * kBlock;
}

int blocksOf(const Bytes& image)
{
    return static_cast<int>((image.size() + kBlock - 1) / kBlock);
}

Bytes fileOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The controller in its bootloader on a machine of its own, the update cut at one of its steps. The first
// positions are the task's lookups of the mount table once it has found the drive: its volume looked up to
// read the version, then for the path of the file holding it, again to write, and for the path to copy to.
// At a lookup the cable is pulled before the lookup reads the table or right after it has, or the lookup
// fails with the drive staying, and the next step finds the drive gone. The positions after them are
// the copy's blocks: the volume takes the copy 512 bytes at a time, and a copy cut at a block ends where a
// limit on the process's file size ends it, so the driver's own write fails there; the cable comes loose
// as the write meets the limit (the block gone before or after it), or the drive stays (the write failed).
// A pulled cable takes the drive off the machine, its volume's folder with it, and the flash keeps what
// the copy had reached. Reconnecting plugs the cable back (pulling it first when it is still in); when the
// controller starts its firmware, the person presses its update button again for the next update.
class NxpBootloaderDevice : public InterruptedDevice {
public:
    // `lookups`: how many lookups a whole run makes, which the whole run's device counts.
    NxpBootloaderDevice(std::optional<Interruption> at, const Bytes& image, int& lookups)
        : m_image(image)
        , m_at(at)
        , m_lookupsOfAWholeRun(lookups)
        , m_controller(std::make_shared<sim::NxpController>(m_machine, sim::makeNxpImage(8192, kOld), "NXPCHIP"))
    {
        m_controller->enterBootloader(0ms);
        m_controller->waitIdle();
        m_folder = std::filesystem::weakly_canonical(m_controller->volumeFolder());
        platform::disks::setLookupObserver({ [this] { return beforeLookup(); }, [this] { afterLookup(); } });
        if (!at || at->position < m_lookupsOfAWholeRun)
            return;
        const Interruption block { at->position - m_lookupsOfAWholeRun, at->cut };
        m_copied = copiedAt(block);
        if (at->cut == Cut::Fail) {
            m_limit.emplace(m_copied);
            return;
        }
        m_pull.emplace([this] { m_controller->pullCable(); });
        m_limit.emplace(m_copied, &PullAtLimit::onLimit);
    }
    ~NxpBootloaderDevice() override
    {
        platform::disks::setLookupObserver({});
        if (!m_at)
            m_lookupsOfAWholeRun = m_lookups;
    }

    int commands() const override { return m_lookups + blocksOf(m_image); }
    // The flash took the whole image when the cable was pulled, or the volume holds it.
    bool holdsImage() const override
    {
        return m_controller->firmware() == m_image
            || fileOf(m_controller->volumeFolder() + "/firmware.bin") == m_image;
    }
    bool updatable() const override { return m_copied >= kTagLineEnd; }
    void reconnect() override
    {
        platform::disks::setLookupObserver({});
        if (m_limit)
            m_limit->lift();
        if (m_pull) {
            // Every block cut but the one after the last leaves the write short of the image.
            const bool met = m_pull->finish();
            EXPECT_EQ(met, m_copied < m_image.size()) << "the copy did not meet the cut";
        }
        EXPECT_FALSE(opensVolume()) << "a file on the volume was left open";
        const bool whole = holdsImage();
        m_controller->waitIdle();
        m_controller->pullCable();
        ASSERT_TRUE(m_controller->plugCable());
        // A cut before the copy leaves the firmware the controller ran.
        const bool copyCut = m_copied != SIZE_MAX;
        EXPECT_EQ(m_controller->inBootloader(), copyCut && !whole)
            << "the controller starts a whole image: the new one, or the old one when the copy never began";
        EXPECT_EQ(m_controller->firmware() == m_image, whole);
        if (!m_controller->inBootloader()) {
            m_controller->enterBootloader(0ms);
            m_controller->waitIdle();
        }
    }

private:
    bool beforeLookup()
    {
        const int position = m_lookups++;
        if (!m_at || m_at->position != position)
            return true;
        switch (m_at->cut) {
        case Cut::UnplugBefore:
            m_controller->pullCable();
            return true;
        case Cut::UnplugAfter:
            m_pullAfterLookup = true;
            return true;
        case Cut::Fail:
            return false;
        }
        return true;
    }
    void afterLookup()
    {
        if (m_pullAfterLookup.exchange(false))
            m_controller->pullCable();
    }

    // Whether the process holds a file under the volume's folder open.
    bool opensVolume() const
    {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            if (!ec && target.compare(0, m_folder.size(), m_folder) == 0)
                return true;
        }
        return false;
    }

    const Bytes& m_image;
    const std::optional<Interruption> m_at;
    int& m_lookupsOfAWholeRun;
    RoadChecks m_checks;
    RigFileSystemRoot m_root { "nxpboot" };
    sim::Machine m_machine;
    std::shared_ptr<sim::NxpController> m_controller;
    std::string m_folder;
    std::atomic<int> m_lookups { 0 };
    std::atomic<bool> m_pullAfterLookup { false };
    std::size_t m_copied = SIZE_MAX;
    std::optional<PullAtLimit> m_pull;
    std::optional<CopyLimit> m_limit;
};

// Which steps of the update behind the bridge a table cuts: the bridge's commands, or the bootloader
// drive's steps (the copy onto its volume block by block, then the eject).
enum class NxpSteps { Bridge, Volume };

// The bridge drive with the controller behind it; the controller's bootloader drive comes and goes on
// the same machine. A cut at the eject takes the bootloader drive away before the eject reaches it, or
// right after the eject did its work (the host sees neither succeed), or refuses that one eject.
class NxpBehindBridgeDevice : public InterruptedDevice {
public:
    NxpBehindBridgeDevice(std::optional<Interruption> at, const Bytes& image, NxpSteps steps)
        : m_image(image)
        , m_steps(steps)
        , m_bridge(std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(13),
              NxpBridgeRig::configOf("NXPBRIDGE0001"), sim::ASMediaBridge::Version {}))
        , m_drive(m_bridge,
              sim::MixedMachine::driveSpec(NxpBridgeRig::kVendorId, NxpBridgeRig::kProductId, "NXPBRIDGE0001"),
              steps == NxpSteps::Bridge ? at : std::nullopt, [this] { return runsImage(); })
        , m_controller(
              std::make_shared<sim::NxpController>(m_drive.machine(), sim::makeNxpImage(8192, kOld), "NXPCHIP"))
    {
        m_bridge->attach(std::make_shared<sim::NxpBehindBridge>(m_controller, 300ms));
        if (steps != NxpSteps::Volume || !at)
            return;
        if (at->position < blocksOf(image)) {
            m_copied = copiedAt(*at);
            m_limit.emplace(m_copied);
        } else {
            m_ejectCut = at->cut;
        }
        m_ejecting = true;
        platform::disks::setEjectHandler([this](const std::string& bsdName) { return eject(bsdName); });
    }
    ~NxpBehindBridgeDevice() override
    {
        if (m_ejecting)
            platform::disks::setEjectHandler(nullptr);
        m_bridge->attach(nullptr);
    }

    // The bridge's commands, or the copy's blocks and the eject.
    int commands() const override { return m_steps == NxpSteps::Bridge ? m_drive.commands() : blocksOf(m_image) + 1; }
    // The controller runs the image, or holds all of it on its volume, which its next start flashes.
    bool holdsImage() const override
    {
        if (m_drive.holdsImage())
            return true;
        return m_controller->inBootloader()
            && fileOf(m_controller->volumeFolder() + "/firmware.bin") == m_image;
    }
    bool updatable() const override { return m_copied >= kTagLineEnd; }
    // Once the controller has finished the restart the last run started, as a person reconnects a device
    // that has come up; after a cut copy or eject the controller starts again with the cable.
    void reconnect() override
    {
        if (m_limit)
            m_limit->lift();
        m_controller->waitIdle();
        if (m_ejecting && m_controller->inBootloader()) {
            m_controller->leaveBootloader(0ms);
            m_controller->waitIdle();
        }
        m_drive.reconnect();
    }

private:
    // The controller took the image from its volume into flash when it left the bootloader.
    bool runsImage() const
    {
        m_controller->waitIdle();
        return m_controller->firmware() == m_image && !m_controller->inBootloader();
    }

    // Ejects go to the bootloader drive, as the machine sends them; the first is cut when the eject is.
    bool eject(const std::string& bsdName)
    {
        // The copy is over once the task ejects: the eject's own output is not cut.
        if (m_limit)
            m_limit->lift();
        const auto drive = m_controller->bootloaderDrive();
        if (!drive || drive->bsdName() != bsdName || !drive->attached())
            return false;
        if (!m_ejectCut || m_ejects++ != 0) {
            drive->ejectMedia();
            return true;
        }
        switch (*m_ejectCut) {
        case Cut::UnplugBefore:
            break;
        case Cut::UnplugAfter:
            drive->ejectMedia();
            break;
        case Cut::Fail:
            return false;
        }
        m_drive.machine().unplug(drive);
        return false;
    }

    const Bytes& m_image;
    const NxpSteps m_steps;
    std::shared_ptr<sim::ASMediaBridge> m_bridge;
    InterruptedDrive<sim::ASMediaBridge> m_drive;
    std::shared_ptr<sim::NxpController> m_controller; // after the drive: goes before its machine
    std::size_t m_copied = SIZE_MAX;
    std::optional<CopyLimit> m_limit;
    std::optional<Cut> m_ejectCut;
    bool m_ejecting = false; // the machine's ejects pass eject()
    int m_ejects = 0;
};

} // namespace

// The task looks once for the bootloader drive, reads the version from its volume and copies the image
// there.
TEST(InterruptedUpdate, NxpBootloader)
{
    const Bytes image = sim::makeNxpImage(16 * 1024, kNew);
    int lookups = 0;
    Family family;
    family.plug = [&image, &lookups](std::optional<Interruption> at) {
        return std::make_unique<NxpBootloaderDevice>(at, image, lookups);
    };
    family.makeTask = taskOf<Talvo::UpdateTask_NXP>(
        kBootloader.vid, kBootloader.pid, image, static_cast<int>(Talvo::ChipSubGroupType::NXP_FlashDrive));
    family.bound = 5s;
    // Its runs never wait on the clock: a faster one would only count a loaded machine's stalls as seconds.
    family.clockFactor = 4;
    interruptEveryCommand(family);
}

// The task searches 20 s for the bootloader drive and 20 s for its volume, pauses 2 s before the eject
// and tries to eject for 10 s. The tables cut the bridge's commands, and the copy and the eject.
void interruptBehindABridge(NxpSteps steps)
{
    // The eject writes its output file into the working folder.
    const char* tmp = std::getenv("QUENLOW_TEST_TMP");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(tmp ? tmp : "/tmp");
    const Bytes image = sim::makeNxpImage(24 * 1024, kNew);
    Family family;
    family.plug = [&image, steps](std::optional<Interruption> at) {
        return std::make_unique<NxpBehindBridgeDevice>(at, image, steps);
    };
    family.makeTask = [&image] {
        nlohmann::json update = memoryUpdate(image);
        update["Specific"] = { { "VID", "0x2B61" }, { "PID", "0xAA17" } };
        return std::make_unique<Talvo::UpdateTask_SCSItoNXPChipBridge>(
            std::vector<Talvo::VidPidType> { kBootloader }, update, static_cast<Talvo::ChipSubGroupType>(24));
    };
    family.bound = 60s;
    interruptEveryCommand(family);
    std::filesystem::current_path(previous);
}

TEST(InterruptedUpdate, NxpBehindABridge)
{
    interruptBehindABridge(NxpSteps::Bridge);
}

TEST(InterruptedUpdate, NxpBehindABridgeVolume)
{
    interruptBehindABridge(NxpSteps::Volume);
}
