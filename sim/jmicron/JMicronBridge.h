#pragma once

#include "nvme/NvmeTunnelBridge.h"
#include "scsi/ScsiDisk.h"
#include "usb/Usb2Timing.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

// A JMicron USB bridge as its commands see it: a chip-information block (E0 F4 E7), the firmware
// buffer behind READ BUFFER and WRITE BUFFER (3C 03 size, 3C 01 read, 3B 0E write, pieces of at most
// 1 KiB written one after another), and on the chips that have it a 512-byte NVRAM (DF 10 read, DF 81
// write). An NVMe SSD behind the bridge, when there is one, answers the tunnel blocks (A1). A written
// firmware only starts at the next power-up (replug), as on the device; the SSD is reset then too.
class JMicronBridge : public ScsiBridgeModel {
public:
    static constexpr std::size_t kNvramSize = 512;
    static constexpr std::size_t kMaxPiece = 1024;
    // Where a firmware image carries the four version bytes the chip reports once it runs it (a
    // convention of the simulated firmware).
    static constexpr std::size_t kImageVersionOffset = 16;

    using Version = std::array<std::uint8_t, 4>;

    struct Chip {
        bool nvram = true; // false: the DF blocks are refused
        bool internalCode = false; // chip information byte 6 is 0x00
        Version version { 6, 1, 0, 0x4A }; // chip information bytes 12 to 15
        std::size_t firmwareSize = 64 * 1024; // what 3C 03 reports
    };

    // A failure of the commands whose byte 0 is `opcode` and, unless `mode` is -1, byte 1 is `mode`:
    // after `skip` of them went through, `times` of them end in CHECK CONDITION (negative: for good).
    struct Failure {
        std::uint8_t opcode = 0;
        int mode = -1;
        int skip = 0;
        int times = 1;
    };

    explicit JMicronBridge(const Chip& chip, std::shared_ptr<NvmeTunnelBridge> ssd = nullptr);

    // A firmware image of `size` bytes that carries `version`.
    static std::vector<std::uint8_t> makeFirmwareImage(std::size_t size, const Version& version);

    ScsiDisk::Identity diskIdentity() const;
    ScsiReply execute(const ScsiCommand& command) override;

    // Power-up after a replug: a completely written image becomes the running firmware, and the SSD
    // behind the bridge is reset.
    void powerUp();

    // Faults.
    void fail(const Failure& failure);
    // The chip-information answer carries a wrong signature (byte 1).
    void setBadSignature(bool bad);
    // Reads of firmware bytes in [begin, end) return them inverted.
    void alterReadBack(std::size_t begin, std::size_t end);
    // Once a piece was written, the size answer reports `size` instead.
    void reportSizeAfterWrite(std::size_t size);
    void setNvram(const std::array<std::uint8_t, kNvramSize>& nvram);

    Usb2Timing& usbTiming() { return m_usbTiming; }

    std::vector<std::uint8_t> firmware() const; // the buffer as last written
    std::array<std::uint8_t, kNvramSize> nvram() const;
    std::vector<ScsiCommand> commandLog() const;
    void clearLog();

private:
    ScsiReply run(const ScsiCommand& command);
    ScsiReply chipInformation() const;
    ScsiReply readBuffer(const ScsiCommand& command) const;
    ScsiReply writeBuffer(const ScsiCommand& command);
    ScsiReply nvramCommand(const ScsiCommand& command);
    bool takeFailure(const std::vector<std::uint8_t>& cdb);
    std::size_t reportedSize() const;

    const Chip m_chip;
    const std::shared_ptr<NvmeTunnelBridge> m_ssd;
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_firmware;
    std::size_t m_written = 0; // bytes written one piece after another from offset 0
    Version m_running;
    std::array<std::uint8_t, kNvramSize> m_nvram {};
    std::vector<Failure> m_failures;
    bool m_badSignature = false;
    std::size_t m_alteredBegin = 0;
    std::size_t m_alteredEnd = 0;
    std::size_t m_sizeAfterWrite = 0;
    bool m_sizeAfterWriteArmed = false;
    bool m_sizeChanges = false;
    Usb2Timing m_usbTiming;
    std::vector<ScsiCommand> m_log;
};

} // namespace sim
