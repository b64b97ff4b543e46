#pragma once

#include <kernel/ScsiNub.h>
#include <kernel/ScsiTask.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One command as the disk received it.
struct ScsiCommand {
    std::vector<std::uint8_t> cdb;
    kernel::ScsiDirection direction = kernel::ScsiDirection::None;
    std::uint64_t requested = 0;
    std::vector<std::uint8_t> dataOut; // what the initiator sent
};

// What the disk answers: a status, fixed-format sense for CHECK CONDITION, and data for a data-in
// command (cut to what was asked for).
struct ScsiReply {
    std::uint8_t status = kernel::kScsiStatusGood;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> dataIn;

    static ScsiReply good(std::vector<std::uint8_t> data = {});
    static ScsiReply checkCondition(std::uint8_t senseKey, std::uint8_t asc, std::uint8_t ascq);
};

// The chip behind the disk: vendor blocks (opcode 0xC0 and above, and 0xA1 blocks other than the
// register read), READ BUFFER and WRITE BUFFER go to it. Later chip models plug in here.
class ScsiBridgeModel {
public:
    virtual ~ScsiBridgeModel() = default;
    virtual ScsiReply execute(const ScsiCommand& command) = 0;
};

// A simulated SCSI disk behind a bridge, as the logical-unit nub the disk driver attaches to.
class ScsiDisk : public kernel::ScsiNub {
    KERNEL_DECLARE_CLASS(ScsiDisk)
public:
    struct Identity {
        std::string vendor = "Mirrane"; // INQUIRY bytes 8 to 15, padded with spaces
        std::string product = "External SSD"; // bytes 16 to 31
        std::string revision = "0100"; // bytes 32 to 35, also "Product Revision Level"
        std::uint8_t additionalLength = 51; // byte 4
        bool vendorSpecific = false; // byte 6, bit 5
        std::uint16_t modelId = 0; // bytes 36 and 37
        std::uint16_t vendorId = 0; // bytes 38 and 39
        std::string modelName; // bytes 40 to 55 as given, NUL padded
    };

    enum class FaultKind {
        ResponseNotComplete, // the transport does not complete the task
        BadStatus, // the task ends with `status` (CHECK CONDITION carries MEDIUM ERROR sense)
        ShortAutoSense, // NOT READY 04/02 with only `amount` bytes of auto-sense
        OverDeliver, // reports `amount` bytes more than it delivered
        UnderDeliver, // delivers and reports `amount` bytes less
    };
    struct Fault {
        FaultKind kind = FaultKind::BadStatus;
        std::uint8_t status = kernel::kScsiStatusBusy;
        std::uint64_t amount = 0;
        int times = 1; // negative: for good
    };

    struct LogEntry {
        ScsiCommand command;
        kernel::ScsiServiceResponse response = kernel::kScsiResponseTaskComplete;
        std::uint8_t status = kernel::kScsiStatusGood;
        std::uint64_t realized = 0;
    };

    static ScsiDisk* withIdentity(const Identity& identity);

    void setIdentity(const Identity& identity);
    // Unit serial number page 0x80: the serial bytes and, when given, a page length that differs from
    // their count (bytes beyond the serial are zero).
    void setSerial(const std::string& serialBytes, int pageLength = -1);
    void setSerialPageFails(bool fails);
    // A stopped unit answers CHECK CONDITION, NOT READY 04/02 until a START STOP UNIT starts it.
    void setStopped(bool stopped);
    bool isStarted() const;
    void setRegisters(const std::array<std::uint8_t, 14>& registers);
    // SECURITY PROTOCOL IN answers for a protocol and protocol-specific value.
    void setSecurityData(std::uint8_t protocol, std::uint16_t specific, std::vector<std::uint8_t> data);
    void setBridge(std::shared_ptr<ScsiBridgeModel> bridge);
    void injectFault(std::uint8_t opcode, const Fault& fault);

    std::vector<LogEntry> commandLog() const;
    void clearLog();

    void executeTask(kernel::ScsiTask& task) override;

private:
    ScsiReply run(const ScsiCommand& command);
    ScsiReply inquiry(const ScsiCommand& command);
    ScsiReply startStopUnit(const ScsiCommand& command);
    ScsiReply securityIn(const ScsiCommand& command);
    std::vector<std::uint8_t> standardInquiry() const;
    bool takeFault(std::uint8_t opcode, Fault& fault);

    mutable std::mutex m_lock;
    Identity m_identity;
    std::string m_serial;
    int m_serialPageLength = -1;
    bool m_serialFails = false;
    bool m_started = true;
    std::array<std::uint8_t, 14> m_registers {};
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_security;
    std::shared_ptr<ScsiBridgeModel> m_bridge;
    std::map<std::uint8_t, Fault> m_faults;
    std::vector<LogEntry> m_log;
};

} // namespace sim
