#pragma once

#include "AbstractChipEntryPoint.h"
#include "AbstractDriveEntryPoint.h"
#include "passthrough/SCSIPassthrough.h"
#include "SCSICmdLock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// Driver of the JMicron USB bridge chip itself: its firmware sits behind READ BUFFER and WRITE BUFFER,
// and the chips with NVRAM keep 512 bytes of it that vendor commands read and write. Every command runs
// under the drive's session lock, taken for that command alone.
class JMicronChipEntryPointPrivate : public AbstractChipEntryPointPrivate {
public:
    struct JMicronChipInfo {
        bool internalCode = false;
        std::uint8_t v0 = 0;
        std::uint8_t v1 = 0;
        std::uint8_t v2 = 0;
        std::uint8_t v3 = 0;
    };

    JMicronChipEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<AbstractDriveEntryPoint> drive);

    bool validateEntryPoint() override;
    std::string getFirmwareVersion() override;
    std::uint16_t getChipVID() const override;
    std::uint16_t getChipPID() const override;
    nlohmann::json fillSpecificJSON() override;
    std::vector<ChipIOFeatures> getIOFeatures() const override;
    bool update(const nlohmann::json& json) override;
    ChipUpdateErrorType updatingErrorCode() const override;
    std::string getUsbBridgeSerial() const override;
    ChipSubGroupType getChipSubGroupType() const override;
    ChipGroupType getChipGroupType() const override;

    JMicronChipInfo claimChipInfo() const;
    std::vector<std::uint8_t> getNVRam() const;
    bool writeNVRam(const std::vector<std::uint8_t>& bytes) const;
    unsigned getFWSize() const;
    std::vector<std::uint8_t> getFW(std::uint8_t bufferId) const;
    bool getFWChunk(unsigned offset, std::uint8_t bufferId, std::uint8_t* buffer, unsigned length) const;
    bool writeFWChunk(unsigned offset, const std::uint8_t* bytes, unsigned length) const;
    bool writeFW(const std::vector<std::uint8_t>& bytes, unsigned size) const;
    std::chrono::milliseconds maxSessionLockTimeout() const { return std::chrono::milliseconds(1000); }
    bool getConnectedDriveAccessError() const;

private:
    // The session lock for one command; null (with its line logged) when the drive cannot be reached
    // or the lock was not had in time. `operation` names the command in the access-error line.
    std::unique_ptr<SCSICmdLock> sessionLock(const char* operation) const;
    bool send(const char* operation, SCSICommandType type, std::uint64_t length, const std::vector<std::uint8_t>& cdb,
        std::uint8_t* data) const;
    bool fail(ChipUpdateErrorType code, const char* line);

    const unsigned m_nvramSize = 512;
    ChipSubGroupType m_subGroup;
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
    SCSIPassthrough m_passthrough;
    JMicronChipInfo m_info;
    ChipUpdateErrorType m_error = ChipUpdateErrorType::NoError;
};

class JMicronChipEntryPoint : public AbstractChipEntryPoint {
public:
    JMicronChipEntryPoint(ChipSubGroupType subGroup, const std::shared_ptr<AbstractDriveEntryPoint>& drive);
    explicit JMicronChipEntryPoint(std::unique_ptr<JMicronChipEntryPointPrivate>&& implementation);
};

} // namespace Talvo
