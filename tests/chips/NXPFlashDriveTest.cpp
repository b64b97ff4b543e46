// The NXP bootloader drive: a simulated controller in its mass-storage bootloader, its volume a real
// folder under the test's file-system root, found by discovery.

#include "DeviceDiscovery.h"
#include "nxp/NxpController.h"
#include "NXP_FlashDrive_ChipEntryPoint.h"
#include "support/FileSystemRoot.h"
#include "support/MemoryUpdate.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;
using sim::NxpBootloaderSpec;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Talvo::NXP_FlashDrive_ChipEntryPoint;
using Bytes = std::vector<std::uint8_t>;
using Features = std::vector<ChipIOFeatures>;
namespace fs = std::filesystem;

namespace {

// kNewer keeps the hardware type 0x0A and raises the later bytes. kOtherType changes only the
// first byte, which is the hardware type.
const sim::NxpVersion kRunning { 0x0A, 0x01, 0x00, 0x02, 0x1F };
const sim::NxpVersion kNewer { 0x0A, 0x01, 0x00, 0x03, 0x00 };
const sim::NxpVersion kOtherType { 0x0C, 0x01, 0x00, 0x03, 0x00 };

// Filled with 0x5A throughout, so it carries no "Ver:" tag line.
Bytes untagged(std::size_t size)
{
    return Bytes(size, 0x5A);
}

// The extra parentheses around the first iterator keep this a variable definition rather than a
// function declaration. A file that cannot be opened reads as empty.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An untagged image, which the bootloader of a chip without a tagged file takes: only the file itself
// can make the copy fail.
void expectWriteRefused(NXP_FlashDrive_ChipEntryPoint& chip)
{
    // With AllowFWwoValidation present, an untagged image passes validation, so the only failure
    // left is writing the file. The key counts whatever its value.
    const Bytes image = untagged(100);
    nlohmann::json update = memoryUpdate(image);
    update["AllowFWwoValidation"] = true;
    EXPECT_FALSE(chip.update(update));
    EXPECT_EQ(chip.updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);
}

// A controller in its bootloader on a simulated machine, its current "firmware.bin" given.
class BootRig {
public:
    // Enters the bootloader with no delay. When wait is false the constructor returns before the
    // volume is mounted, which the late-volume test relies on.
    explicit BootRig(const Bytes& current, NxpBootloaderSpec spec = {}, bool wait = true)
        : controller(std::make_shared<sim::NxpController>(machine, current, "NXP0001", spec))
    {
        controller->enterBootloader(0ms);
        if (wait)
            controller->waitIdle();
    }

    // Returns null unless discovery finds exactly one drive with this vendor and product id, so a
    // second matching drive also gives null.
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> discover() const
    {
        const auto drives = Talvo::DeviceDiscovery::getConnectedDrives(
            0x1FC9, 0x0017, Talvo::IEntryPoint::AccessMode(3), Talvo::IEntryPoint::ShareMode(1));
        return drives.size() == 1 ? drives.front() : nullptr;
    }
    // The driver is built over whatever discover() returns, null included.
    std::unique_ptr<NXP_FlashDrive_ChipEntryPoint> driver() const
    {
        return std::make_unique<NXP_FlashDrive_ChipEntryPoint>(discover());
    }
    std::string file() const { return controller->volumeFolder() + "/firmware.bin"; }

    // root is declared first, so it is constructed before the machine and controller and destroyed
    // after them. The controller's folder therefore always lies inside a live root.
    ScopedFileSystemRoot root { "nxpboot" };
    sim::Machine machine;
    std::shared_ptr<sim::NxpController> controller;
};

} // namespace

TEST(NXPFlashDrive, ReportsTheTagOfTheCurrentFile)
{
    BootRig rig(sim::makeNxpImage(4096, kRunning));
    const auto chip = rig.driver();
    EXPECT_TRUE(chip->validateEntryPoint());
    // Read and Write, in that order.
    EXPECT_EQ(chip->getIOFeatures(), (Features { ChipIOFeatures::Read, ChipIOFeatures::Write }));
    EXPECT_EQ(chip->getFirmwareVersion(), "0A.01.00.02.1F");
    // These are the first, fourth and fifth bytes of kRunning.
    EXPECT_EQ(chip->getNXPHardwareType(), 0x0A);
    EXPECT_EQ(chip->getNXPMinorVersion(), 0x02);
    EXPECT_EQ(chip->getNXPSubVersion(), 0x1F);
    EXPECT_EQ(chip->getChipSubGroupType(), ChipSubGroupType::NXP_FlashDrive);
    EXPECT_EQ(chip->getChipGroupType(), Talvo::ChipGroupType::NXP);
    const nlohmann::json info = chip->fillJSON();
    EXPECT_EQ(info["Device"]["VID"], "0x1FC9");
    EXPECT_EQ(info["Device"]["PID"], "0x0017");
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "");
    // Each of the five version bytes appears as "0x" followed by two upper-case hex digits.
    EXPECT_EQ(info["Specific"],
        (nlohmann::json { { "NXP_HardwareType", "0x0A" }, { "NXP_Version", "0x01" }, { "NXP_MajorVersion", "0x00" },
            { "NXP_MinorVersion", "0x02" }, { "NXP_SubVersion", "0x1F" } }));
}

TEST(NXPFlashDrive, NeedsExactlyOneVolume)
{
    // With zero volumes or two, the driver finds no single volume. It reports no features and a
    // zero version, and refuses the update as read-only.
    for (int volumes : { 0, 2 }) {
        SCOPED_TRACE(volumes);
        NxpBootloaderSpec spec;
        spec.volumes = volumes;
        BootRig rig(sim::makeNxpImage(4096, kRunning), spec);
        const auto chip = rig.driver();
        EXPECT_EQ(chip->getIOFeatures(), Features { ChipIOFeatures::None });
        EXPECT_EQ(chip->getFirmwareVersion(), "00.00.00.00.00");
        const Bytes image = sim::makeNxpImage(4096, kNewer);
        EXPECT_FALSE(chip->update(memoryUpdate(image)));
        EXPECT_EQ(chip->updatingErrorCode(), ChipUpdateErrorType::ChipInReadOnlyMode);
    }
    // Without a drive at all.
    NXP_FlashDrive_ChipEntryPoint none(std::shared_ptr<Talvo::IEntryPoint> {});
    EXPECT_FALSE(none.validateEntryPoint());
    EXPECT_EQ(none.getIOFeatures(), Features { ChipIOFeatures::None });
    EXPECT_EQ(none.getChipVID(), 0);
    // Without a drive, the check after a copy fails for any update object.
    EXPECT_FALSE(none.validateFirmwareAfterCopy(memoryUpdate(untagged(16))));
}

TEST(NXPFlashDrive, AVolumeThatMountsLateCountsOnceItIsThere)
{
    // The clock runs 20 times faster than real time, so the 60 s delay below takes 3 s of real
    // time.
    Talvo::ScopedClockFactor fast(20);
    NxpBootloaderSpec spec;
    // Three seconds of real time: the drive is found and judged before its volume comes, however long a busy
    // machine holds the test back.
    spec.volumeDelay = 60s;
    BootRig rig(sim::makeNxpImage(4096, kRunning), spec, false);
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> drive;
    // The deadline is on the test clock, so discovery is retried for at most the volume delay.
    const auto deadline = Talvo::Clock::steadyNow() + spec.volumeDelay;
    while (!(drive = rig.discover()) && Talvo::Clock::steadyNow() < deadline)
        Talvo::Clock::sleepFor(20ms);
    ASSERT_NE(drive, nullptr);
    // A driver built before the volume mounts reports no features. The second driver, built on the
    // same drive after waitIdle, can write.
    EXPECT_EQ(NXP_FlashDrive_ChipEntryPoint(drive).getIOFeatures(), Features { ChipIOFeatures::None });
    rig.controller->waitIdle();
    NXP_FlashDrive_ChipEntryPoint chip(drive);
    EXPECT_TRUE(chip.hasFeature(ChipIOFeatures::Write));
    EXPECT_EQ(chip.getFirmwareVersion(), "0A.01.00.02.1F");
}

TEST(NXPFlashDrive, CopiesOnlyAnImageOfTheChipsHardwareType)
{
    struct Case {
        const char* name;
        bool currentTagged;
        Bytes image;
        bool allow;
        ChipUpdateErrorType code;
    };
    const Bytes same = sim::makeNxpImage(3000, kNewer);
    const Bytes other = sim::makeNxpImage(3000, kOtherType);
    const Bytes plain = untagged(3000);
    // Traced rules: over a tagged current file, only a tagged image of the same hardware type is
    // copied, and the allow key changes nothing. Over an untagged current file, only an untagged
    // image is copied, and only when the allow key is present.
    const std::vector<Case> cases = {
        { "same type", true, same, false, ChipUpdateErrorType::NoError },
        { "same type, allowed anyway", true, same, true, ChipUpdateErrorType::NoError },
        { "other type", true, other, false, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
        { "other type, allowed", true, other, true, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
        { "untagged onto tagged", true, plain, false, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
        { "untagged onto tagged, allowed", true, plain, true, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
        { "untagged onto untagged", false, plain, false, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
        { "untagged onto untagged, allowed", false, plain, true, ChipUpdateErrorType::NoError },
        { "tagged onto untagged, allowed", false, same, true, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes current = c.currentTagged ? sim::makeNxpImage(2000, kRunning) : untagged(2000);
        BootRig rig(current);
        const auto chip = rig.driver();
        nlohmann::json update = memoryUpdate(c.image);
        if (c.allow)
            update["AllowFWwoValidation"] = false; // the key counts, not its value
        const bool copied = chip->update(update);
        EXPECT_EQ(copied, c.code == ChipUpdateErrorType::NoError);
        EXPECT_EQ(chip->updatingErrorCode(), c.code);
        // The volume's file changes only when the copy succeeds; every refused case leaves the
        // current bytes.
        EXPECT_EQ(readFile(rig.file()), copied ? c.image : current);
        // The check after the copy agrees with the update's result in every case.
        EXPECT_EQ(chip->validateFirmwareAfterCopy(update), copied);
    }
}

TEST(NXPFlashDrive, RefusesBadUpdateObjects)
{
    BootRig rig(sim::makeNxpImage(2000, kRunning));
    const auto chip = rig.driver();
    // Objects without an image source fail as JSON errors. A "Bin" path to a missing file fails as
    // an invalid firmware. A "Bin" that is not text fails as OtherError.
    const std::vector<std::pair<nlohmann::json, ChipUpdateErrorType>> cases = {
        { nlohmann::json::object(), ChipUpdateErrorType::JsonInvalidOrEmpty },
        { nlohmann::json::array({ 1 }), ChipUpdateErrorType::JsonInvalidOrEmpty },
        { { { "Version", "1" } }, ChipUpdateErrorType::JsonInvalidOrEmpty },
        { { { "Bin", rig.root.path() + "/missing.bin" } }, ChipUpdateErrorType::FirmwareInvalidOrEmpty },
        { { { "Bin", 12 } }, ChipUpdateErrorType::OtherError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.dump());
        EXPECT_FALSE(chip->update(c.first));
        EXPECT_EQ(chip->updatingErrorCode(), c.second);
        EXPECT_FALSE(chip->validateFirmwareAfterCopy(c.first));
    }
    // None of the refused objects touched the file on the volume.
    EXPECT_EQ(readFile(rig.file()), sim::makeNxpImage(2000, kRunning));
}

TEST(NXPFlashDrive, ACopyThatReadsBackShortFailsTheCheck)
{
    BootRig rig(sim::makeNxpImage(2000, kRunning));
    const auto chip = rig.driver();
    const Bytes image = sim::makeNxpImage(5000, kNewer);
    ASSERT_TRUE(chip->update(memoryUpdate(image)));
    EXPECT_TRUE(chip->validateFirmwareAfterCopy(memoryUpdate(image)));
    // Cuts the copied file to one byte short of the image. The read-back check compares the whole
    // image and fails.
    rig.controller->damageCopy(image.size() - 1);
    EXPECT_FALSE(chip->validateFirmwareAfterCopy(memoryUpdate(image)));
}

// The boot code starts only a whole image: a copy cut short leaves the controller in its bootloader, its
// volume showing what the flash holds, and a whole copy afterwards starts.
TEST(NXPFlashDrive, AFileCutShortKeepsTheControllerInItsBootloader)
{
    const Bytes image = sim::makeNxpImage(5000, kNewer);
    // Both cuts keep the tag line (bytes 64 to 83), so the driver still takes the chip for what it is.
    for (const std::size_t keep : { image.size() - 1, std::size_t(100) }) {
        SCOPED_TRACE(keep);
        BootRig rig(sim::makeNxpImage(2000, kRunning));
        // Copies the whole image first; damageCopy then keeps only its first keep bytes.
        ASSERT_TRUE(rig.driver()->update(memoryUpdate(image)));
        rig.controller->damageCopy(keep);
        // The boot code finds an incomplete image, so the controller stays in its bootloader.
        rig.controller->leaveBootloader(0ms);
        rig.controller->waitIdle();
        EXPECT_TRUE(rig.controller->inBootloader());
        EXPECT_EQ(readFile(rig.file()), Bytes(image.begin(), image.begin() + static_cast<long>(keep)));

        // A fresh driver still validates, because the kept bytes include the tag line.
        const auto again = rig.driver();
        ASSERT_TRUE(again->validateEntryPoint());
        ASSERT_TRUE(again->update(memoryUpdate(image)));
        rig.controller->leaveBootloader(0ms);
        rig.controller->waitIdle();
        EXPECT_FALSE(rig.controller->inBootloader());
        // After a full copy the controller starts the new image and reports kNewer.
        EXPECT_EQ(rig.controller->version(), kNewer);
        EXPECT_EQ(rig.controller->firmware(), image);
    }
}

// "firmware.bin" lies on a volume the device presents: what is not a regular file there is neither read
// nor written, and nothing behind a link is touched.
TEST(NXPFlashDrive, OnlyARegularFileIsReadOrWritten)
{
    const Bytes image = sim::makeNxpImage(3000, kRunning);
    {
        NxpBootloaderSpec spec;
        // firmware.bin is a directory here. The driver reads no version, refuses the write, and
        // the directory stays in place.
        spec.fileKind = NxpBootloaderSpec::FileKind::Directory;
        BootRig rig(image, spec);
        const auto chip = rig.driver();
        EXPECT_EQ(chip->getFirmwareVersion(), "00.00.00.00.00");
        expectWriteRefused(*chip);
        EXPECT_TRUE(fs::is_directory(rig.file()));
    }
    // A tagged target would lend the link its version; an untagged one would take the copy.
    for (const Bytes& content : { image, untagged(3000) }) {
        // QUENLOW_TEST_TMP overrides the folder; without it the target goes under /tmp.
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        const std::string target = std::string(tmp ? tmp : "/tmp") + "/nxp-link-target";
        std::ofstream(target, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        NxpBootloaderSpec spec;
        spec.fileKind = NxpBootloaderSpec::FileKind::Link;
        spec.linkTarget = target;
        // The rig's own current file is untagged, so any version the driver reported would have to
        // come through the link.
        BootRig rig(untagged(10), spec);
        ASSERT_TRUE(fs::is_symlink(rig.file()));
        const auto chip = rig.driver();
        EXPECT_EQ(chip->getFirmwareVersion(), "00.00.00.00.00");
        expectWriteRefused(*chip);
        // The link's target keeps its bytes, so nothing was written through the link.
        EXPECT_EQ(readFile(target), content);
    }
}

TEST(NXPFlashDrive, AFifoIsNeitherWaitedOnNorWritten)
{
    NxpBootloaderSpec spec;
    spec.fileKind = NxpBootloaderSpec::FileKind::Fifo;
    BootRig rig(untagged(10), spec);
    const auto drive = rig.discover();
    ASSERT_NE(drive, nullptr);
    // The driver is built and used on another thread, so a blocking open on the FIFO shows up as a
    // timeout rather than a hung test.
    auto built = std::async(std::launch::async, [drive] {
        auto chip = std::make_unique<NXP_FlashDrive_ChipEntryPoint>(drive);
        expectWriteRefused(*chip);
        return chip;
    });
    // Five seconds of real time, because std::future measures with the standard clocks and not the
    // test's Clock.
    if (built.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the driver waits on the FIFO";
        // Give the blocked reader its end of file, and a blocked writer a reader, so the test can end.
        for (int i = 0; i < 2 && built.wait_for(200ms) != std::future_status::ready; ++i) {
            // The first pass opens a write end, which lets a reader blocked in open proceed and
            // hit end of file once it is closed. The second opens a read end for a blocked writer.
            // A non-blocking write-only open with no reader fails and is simply skipped.
            const int fd = ::open(rig.file().c_str(), (i == 0 ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        // The future from std::async waits in its destructor for the task to end, so the
        // unblocking above lets this return.
        return;
    }
    EXPECT_EQ(built.get()->getFirmwareVersion(), "00.00.00.00.00");
}

// A 64 KiB image against a file-size limit of 4096 bytes.
TEST(NXPFlashDrive, AWriteBeyondTheFileSizeLimitFails)
{
    BootRig rig(sim::makeNxpImage(2000, kRunning));
    const auto chip = rig.driver();
    const Bytes image = sim::makeNxpImage(64 * 1024, kNewer);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool copied = chip->update(memoryUpdate(image));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The limit and the handler are restored before any expectation, so later writes in the run
    // use the previous settings.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(copied);
    EXPECT_EQ(chip->updatingErrorCode(), ChipUpdateErrorType::WriteFirmwareFailed);
    // The refused copy also fails the check afterwards.
    EXPECT_FALSE(chip->validateFirmwareAfterCopy(memoryUpdate(image)));
}
