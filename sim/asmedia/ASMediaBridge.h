#pragma once

#include "Clock.h"
#include "scsi/ScsiDisk.h"
#include "usb/Usb2Timing.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// An ASMedia USB-to-SATA bridge as its vendor commands see it: a 128-byte configuration block and the
// firmware in its EEPROM, and a register window. The disk in front of it answers INQUIRY with the
// chip's identity (diskIdentity). A flashed firmware only starts at the next power-up (replug), as on
// the device.
class ASMediaBridge : public ScsiBridgeModel {
public:
    // A micro-controller wired to the bridge: the vendor blocks the bridge does not serve itself go to
    // it, under the bridge's lock, after the bridge's own faults and timing.
    class AttachedController {
    public:
        virtual ~AttachedController() = default;
        // The reply to the block; nothing when the controller does not know it either.
        virtual std::optional<ScsiReply> execute(const ScsiCommand& command) = 0;
    };

    // What the chip is: the INQUIRY identifier (bytes 36 and 37), the signature byte its boot loader
    // expects after an image, and whether the image must end with four zero bytes.
    struct Chip {
        std::uint16_t identifier = 0x2105;
        std::uint8_t signature = 0x3C;
        bool trailingZeros = false;
        std::string revision = "0100"; // INQUIRY bytes 32 to 35
    };
    // The chip of a subgroup of the update engine (2 to 16); identifier 0x2105 for all of them.
    static Chip chipOfSubGroup(int subGroup);

    static constexpr std::size_t kConfigSize = 128;
    static constexpr std::uint16_t kVersionRegister = 0x07F0;
    static constexpr std::size_t kVersionSize = 6;
    // Where a firmware binary carries its version (a convention of the simulated firmware).
    static constexpr std::size_t kBinaryVersionOffset = 16;

    using Config = std::array<std::uint8_t, kConfigSize>;
    using Version = std::array<std::uint8_t, kVersionSize>;

    explicit ASMediaBridge(const Chip& chip, const Config& config, const Version& running);

    // A firmware binary of `size` bytes (at least kBinaryVersionOffset + 6) that carries `version`.
    static std::vector<std::uint8_t> makeFirmwareBinary(std::size_t size, const Version& version);
    // A configuration block with the given texts (0xFF padded) and identifiers, checksum set.
    static Config makeConfig(const std::string& serial, const std::string& manufacturer, const std::string& product,
        std::uint16_t vendorId, std::uint16_t productId);
    static std::uint8_t configChecksum(const Config& config);

    // What the disk's INQUIRY answer carries for this chip: the identifier in bytes 36 and 37 (low byte
    // first, as the bridge sends it) and the revision in bytes 32 to 35.
    ScsiDisk::Identity diskIdentity() const;

    ScsiReply execute(const ScsiCommand& command) override;

    // Power-up after a replug: a complete flashed image becomes the running firmware; an image cut short
    // by an unplug leaves the chip without a firmware (version registers read zero).
    void powerUp();

    // Faults. failNext: the next `times` commands with this opcode end in CHECK CONDITION.
    void failNext(std::uint8_t opcode, int times = 1);
    // The next firmware write drops the bridge off the bus half-way: the command fails and `unplug` is
    // called on the command's thread, outside the bridge's lock, so the host can take the device away.
    void unplugDuringFirmwareWrite(std::function<void()> unplug);
    // How long the chip takes to write a firmware image into its EEPROM (none by default): the write
    // command completes that much later, without holding the bridge; one cut short by an unplug is
    // pulled half-way through it.
    void setFirmwareWriteTime(Talvo::Clock::Duration duration);
    // Puts a controller behind the bridge (null takes it away).
    void attach(std::shared_ptr<AttachedController> controller);
    // The USB 2.0 link every command is charged on (see Usb2Timing).
    Usb2Timing& usbTiming() { return m_usbTiming; }

    const Chip& chip() const { return m_chip; }
    Config config() const;
    std::vector<std::uint8_t> flashedImage() const;
    // Whether the EEPROM holds exactly this firmware binary, in a whole frame the chip takes (length,
    // binary, signature, checksum and the chip's trailing zeros).
    bool holdsFirmware(const std::vector<std::uint8_t>& binary) const;
    Version runningVersion() const;
    std::vector<ScsiCommand> commandLog() const;
    void clearLog();

private:
    ScsiReply run(const ScsiCommand& command);
    ScsiReply readConfig(const ScsiCommand& command) const;
    ScsiReply writeConfig(const ScsiCommand& command);
    ScsiReply writeFirmware(const ScsiCommand& command);
    ScsiReply readRegister(const ScsiCommand& command) const;
    bool imageAcceptable(const std::vector<std::uint8_t>& image) const;

    const Chip m_chip;
    mutable std::mutex m_mutex;
    Config m_config;
    std::vector<std::uint8_t> m_flashed; // the firmware area as last written
    bool m_flashedComplete = false;
    bool m_flashedPending = false;
    Version m_running;
    std::map<std::uint8_t, int> m_failures;
    std::function<void()> m_unplugDuringWrite;
    std::function<void()> m_unplugNow;
    Talvo::Clock::Duration m_firmwareWriteTime { 0 };
    Talvo::Clock::Duration m_busyNow { 0 };
    std::shared_ptr<AttachedController> m_attached;
    Usb2Timing m_usbTiming;
    std::vector<ScsiCommand> m_log;
};

} // namespace sim
