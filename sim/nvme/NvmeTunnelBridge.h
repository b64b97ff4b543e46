#pragma once

#include "scsi/ScsiDisk.h"
#include "usb/Usb2Timing.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// NVMe's status word: the phase tag in bit 0, the status code in bits 8 to 1 and the status code type
// in bits 11 to 9.
constexpr std::uint16_t nvmeStatusWord(unsigned type, unsigned code)
{
    return static_cast<std::uint16_t>((type << 9) | (code << 1));
}

// An NVMe SSD behind a USB-to-NVMe bridge, as the bridge model of a simulated SCSI disk. The bridge
// carries one NVMe admin command in vendor exchanges: A1 80 sends the 512-byte command block ("NVME",
// then the submission entry from byte 8), A1 82 or A1 83 moves the data, A1 8F reads the 512-byte status
// block ("NVME", the completion status in bytes 22 and 23, most significant first). A command without
// a data step runs when its status is read. A data-in step of a command that produced nothing (or
// failed) delivers the requested length of zeros. The bridge also answers its own version query (E0 F4 E7).
//
// The SSD knows Identify Controller, Get Log Page (firmware slot information), Firmware Image Download,
// Firmware Commit, Security Send and Security Receive. A download piece must be what its dwords 10
// (length) and 11 (place) announce and lie inside the firmware area. A commit replaces or activates by
// slot and action, refusing a slot it does not have and a read-only slot 1; as a controller does, it
// validates the downloaded image first: pieces that do not overlap (else NVMe's Overlapping Range), that
// join into one image from offset 0, each but the one that ends the image a whole number of granules of
// its update granularity (4 KiB), and an image that passes the checks of its format
// (NvmeFirmwareImage.h), or NVMe's Invalid Firmware Image. A reset discards a download that was not
// committed.
class NvmeTunnelBridge : public ScsiBridgeModel {
public:
    // Completion statuses as the status block carries them (see nvmeStatusWord).
    static constexpr std::uint16_t kInvalidOpcode = nvmeStatusWord(0, 0x01);
    static constexpr std::uint16_t kInvalidField = nvmeStatusWord(0, 0x02);
    static constexpr std::uint16_t kInvalidFirmwareSlot = nvmeStatusWord(1, 0x06);
    static constexpr std::uint16_t kInvalidFirmwareImage = nvmeStatusWord(1, 0x07);
    static constexpr std::uint16_t kInvalidLogPage = nvmeStatusWord(1, 0x09);
    static constexpr std::uint16_t kOverlappingRange = nvmeStatusWord(1, 0x14);
    // A commit that succeeded but whose image starts only after a conventional reset.
    static constexpr std::uint16_t kNeedsConventionalReset = nvmeStatusWord(1, 0x0B);

    // The SSD's firmware download area: a download reaching past it is refused.
    static constexpr std::size_t kFirmwareAreaSize = 8u << 20;
    // The firmware update granularity Identify reports (byte 319, in 4 KiB units).
    static constexpr std::size_t kUpdateGranularity = 4096;

    struct Identity {
        std::string serial = "SN0000000001"; // Identify bytes 4 to 23, space padded
        std::string model = "Mirrane NVMe SSD"; // bytes 24 to 63
        std::string firmware = "KWPDC001"; // bytes 64 to 71, also slot 1's revision
        char revisionPad = ' '; // what fills bytes 64 to 71 after a shorter revision
        std::array<std::uint8_t, 3> ieeeOui { 0x00, 0x1B, 0x44 }; // bytes 73 to 75
        std::uint8_t multiInterface = 0; // byte 76
        std::uint8_t maxTransferSize = 5; // byte 77
        int slotCount = 3; // byte 260, bits 3 to 1
        int activeSlot = 1; // the slot whose image runs; its revision is `firmware`
        bool firstSlotReadOnly = false; // byte 260, bit 0
        // The bridge's version answer, bytes 12 to 15 (W = 54212).
        std::array<std::uint8_t, 4> bridgeVersion { 54, 2, 1, 2 };
        // What a commit that activates at the next reset completes with (0, or a reset-needed status).
        std::uint16_t deferredActivationStatus = 0;
    };

    // One NVMe command as the SSD ran it.
    struct Command {
        std::uint8_t opcode = 0;
        std::uint32_t dword10 = 0;
        std::uint32_t dword11 = 0;
        std::vector<std::uint8_t> dataOut;
        std::uint16_t status = 0;
    };

    enum class FaultKind {
        CommandStatus, // the command completes with `status`
        WrongHeader, // the status block does not begin with "NVME"
        ShortStatus, // the status step delivers `amount` bytes instead of 512
        EmptyData, // the data-in step delivers nothing
        StepFails, // the tunnel step `step` ends in CHECK CONDITION
        CorruptData, // byte `amount` of the command's data out arrives changed (all bits flipped)
    };
    struct Fault {
        FaultKind kind = FaultKind::CommandStatus;
        int opcode = -1; // the NVMe command it hits; -1 any
        std::uint8_t step = 0x8F; // StepFails only
        std::uint16_t status = kInvalidField;
        std::size_t amount = 511; // ShortStatus: bytes delivered; CorruptData: the byte changed
        int skip = 0; // matching commands let through first
        int times = 1; // negative: for good
    };

    NvmeTunnelBridge();
    explicit NvmeTunnelBridge(Identity identity);

    ScsiReply execute(const ScsiCommand& command) override;

    void injectFault(const Fault& fault);
    void setSecurityData(std::uint8_t protocol, std::uint16_t comId, std::vector<std::uint8_t> data);
    std::vector<std::uint8_t> securityData(std::uint8_t protocol, std::uint16_t comId) const;
    // The revision an image reports once committed, whatever it holds (a wrong version after a flash).
    void setRevisionOverride(const std::string& revision);
    // A controller reset: the slot chosen for the next reset becomes active and an uncommitted download
    // is gone.
    void reset();
    // The USB 2.0 link every tunnel exchange is charged on (see Usb2Timing).
    Usb2Timing& usbTiming() { return m_usbTiming; }

    std::vector<Command> commandLog() const;
    void clearLog();
    std::string firmwareRevision() const;
    std::string slotRevision(int slot) const; // slots 1 to 7
    int activeSlot() const;
    int nextResetSlot() const; // 0 when none is pending
    std::vector<std::uint8_t> slotImage(int slot) const;
    std::vector<std::uint8_t> downloadedImage() const;

private:
    struct Pending {
        Command command;
        bool ran = false;
        bool active = false;
    };

    ScsiReply sendCommand(const ScsiCommand& command);
    ScsiReply dataIn(const ScsiCommand& command);
    ScsiReply dataOut(const ScsiCommand& command);
    ScsiReply status();
    std::vector<std::uint8_t> run(Command& command);
    std::vector<std::uint8_t> identifyController() const;
    std::vector<std::uint8_t> firmwareSlotLog() const;
    std::uint16_t commit(std::uint32_t dword10);
    // 0 when the download is one image the controller takes, else the status that refuses it.
    std::uint16_t checkDownload() const;
    void discardDownload();
    // The first armed fault of this kind for the opcode (and, for StepFails, the step), spent by one.
    bool takeFault(FaultKind kind, std::uint8_t opcode, Fault& hit, int step = -1);

    mutable std::mutex m_lock;
    Identity m_identity;
    Pending m_pending;
    std::vector<Fault> m_faults;
    std::vector<Command> m_log;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_security;
    std::vector<std::uint8_t> m_download;
    std::vector<std::pair<std::size_t, std::size_t>> m_downloadPieces; // offset and end of each piece received
    std::array<std::string, 8> m_slotRevision; // index 1 to 7
    std::array<std::vector<std::uint8_t>, 8> m_slotImage;
    int m_activeSlot = 1;
    int m_nextResetSlot = 0;
    std::string m_revisionOverride;
    Usb2Timing m_usbTiming;
};

} // namespace sim
