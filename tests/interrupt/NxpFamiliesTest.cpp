// The NXP controller in its mass-storage bootloader, written through the drive's volume, its copy cut at
// every block; and the NXP controller behind an ASMedia bridge, switched into that bootloader and written
// the same way, cut at every command of the bridge.

#include "InterruptedDrive.h"
#include "NxpBridgeRig.h"

#include "MemoryUpdate.h"
#include "UpdateTask_NXP.h"
#include "UpdateTask_SCSItoNXPChipBridge.h"

#include "asmedia/ASMediaBridge.h"
#include "MixedMachine.h"
#include "nxp/NxpBehindBridge.h"
#include "nxp/NxpController.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The bootloader drive's identity, and the firmware the controller runs before and after.
const Talvo::VidPidType kBootloader { 0x1FC9, 0x0017 };
const sim::NxpVersion kOld { 0x0D, 0x01, 0x00, 0x00, 0x01 };
const sim::NxpVersion kNew { 0x0D, 0x02, 0x00, 0x01, 0x00 };

// The controller in its bootloader on a machine of its own. Its volume takes the copy in blocks of 512
// bytes; a copy cut at a block (the drive gone before or after it, or its write failed) ends where a
// limit on the process's file size ends it, so the driver's own write fails there. Reconnecting restarts
// the controller, as pulling the cable and plugging it back does; when it starts its firmware, the person
// presses its update button again for the next update.
class NxpBootloaderDevice : public InterruptedDevice {
public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kTagLineEnd = 64 + 20; // where makeNxpImage puts it, and its length

    NxpBootloaderDevice(std::optional<Interruption> at, const Bytes& image)
        : m_image(image)
        , m_controller(std::make_shared<sim::NxpController>(m_machine, sim::makeNxpImage(8192, kOld), "NXPCHIP"))
    {
        m_controller->enterBootloader(0ms);
        m_controller->waitIdle();
        if (!at)
            return;
        m_copied = (static_cast<std::size_t>(at->position) + (at->cut == Cut::UnplugAfter ? 1 : 0)) * kBlock;
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = m_copied;
        m_limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        EXPECT_TRUE(m_limited);
    }
    ~NxpBootloaderDevice() override { lift(); }

    int commands() const override { return static_cast<int>((m_image.size() + kBlock - 1) / kBlock); }
    bool holdsImage() const override { return volumeFile() == m_image; }
    // The driver takes only a bootloader whose file carries the tag line of the image's hardware type; a
    // copy cut before the end of that line leaves a controller it no longer recognises.
    bool updatable() const override { return m_copied >= kTagLineEnd; }
    void reconnect() override
    {
        lift();
        const bool whole = holdsImage();
        m_controller->leaveBootloader(0ms);
        m_controller->waitIdle();
        EXPECT_EQ(m_controller->inBootloader(), !whole) << "the controller starts only a whole image";
        EXPECT_EQ(m_controller->firmware() == m_image, whole);
        if (!m_controller->inBootloader()) {
            m_controller->enterBootloader(0ms);
            m_controller->waitIdle();
        }
    }

private:
    Bytes volumeFile() const
    {
        std::ifstream in(m_controller->volumeFolder() + "/firmware.bin", std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void lift()
    {
        if (!m_limited)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
        m_limited = false;
    }

    const Bytes& m_image;
    RoadChecks m_checks;
    RigFileSystemRoot m_root { "nxpboot" };
    sim::Machine m_machine;
    std::shared_ptr<sim::NxpController> m_controller;
    std::size_t m_copied = SIZE_MAX;
    rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_limited = false;
};

// The bridge drive with the controller behind it; the controller's bootloader drive comes and goes on
// the same machine.
class NxpBehindBridgeDevice : public InterruptedDevice {
public:
    NxpBehindBridgeDevice(std::optional<Interruption> at, const Bytes& image)
        : m_image(image)
        , m_bridge(std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(13),
              NxpBridgeRig::configOf("NXPBRIDGE0001"), sim::ASMediaBridge::Version {}))
        , m_drive(m_bridge,
              sim::MixedMachine::driveSpec(NxpBridgeRig::kVendorId, NxpBridgeRig::kProductId, "NXPBRIDGE0001"), at,
              [this] { return runsImage(); })
        , m_controller(
              std::make_shared<sim::NxpController>(m_drive.machine(), sim::makeNxpImage(8192, kOld), "NXPCHIP"))
    {
        m_bridge->attach(std::make_shared<sim::NxpBehindBridge>(m_controller, 300ms));
    }
    ~NxpBehindBridgeDevice() override { m_bridge->attach(nullptr); }

    int commands() const override { return m_drive.commands(); }
    bool holdsImage() const override { return m_drive.holdsImage(); }
    // Once the controller has finished the restart the last run started, as a person reconnects a device
    // that has come up.
    void reconnect() override
    {
        m_controller->waitIdle();
        m_drive.reconnect();
    }

private:
    // The controller took the image from its volume into flash when it left the bootloader.
    bool runsImage() const
    {
        m_controller->waitIdle();
        return m_controller->firmware() == m_image && !m_controller->inBootloader();
    }

    const Bytes& m_image;
    std::shared_ptr<sim::ASMediaBridge> m_bridge;
    InterruptedDrive<sim::ASMediaBridge> m_drive;
    std::shared_ptr<sim::NxpController> m_controller; // after the drive: goes before its machine
};

} // namespace

// The task looks once for the bootloader drive and copies the image onto its volume.
TEST(InterruptedUpdate, NxpBootloader)
{
    const Bytes image = sim::makeNxpImage(16 * 1024, kNew);
    Family family;
    family.plug = [&image](std::optional<Interruption> at) { return std::make_unique<NxpBootloaderDevice>(at, image); };
    family.makeTask = taskOf<Talvo::UpdateTask_NXP>(
        kBootloader.vid, kBootloader.pid, image, static_cast<int>(Talvo::ChipSubGroupType::NXP_FlashDrive));
    family.bound = 5s;
    interruptEveryCommand(family);
}

// The task searches 20 s for the bootloader drive and 20 s for its volume, pauses 2 s before the eject
// and tries to eject for 10 s.
TEST(InterruptedUpdate, NxpBehindABridge)
{
    // The eject writes its output file into the working folder.
    const char* tmp = std::getenv("QUENLOW_TEST_TMP");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(tmp ? tmp : "/tmp");
    const Bytes image = sim::makeNxpImage(24 * 1024, kNew);
    Family family;
    family.plug
        = [&image](std::optional<Interruption> at) { return std::make_unique<NxpBehindBridgeDevice>(at, image); };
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
