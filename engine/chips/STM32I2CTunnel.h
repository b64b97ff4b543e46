#pragma once

#include "AbstractChipEntryPoint.h"
#include "AbstractDriveEntryPoint.h"
#include "passthrough/SCSIPassthrough.h"
#include "STM32PacketChannel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// The STM32 on a drive bridge's I2C bus: three vendor blocks of the bridge write bytes to an I2C
// address (D2 "SetLed"), read bytes from it (D1 "GetLed"), and restart the STM32 in another mode (D0
// "Nxp"). Carries the packet protocol's chunks as I2C transfers under the drive's session lock, and
// holds what every driver of such an STM32 reports: the drive's identity, the version and hardware type
// read at construction, and the error code of the last update.
class STM32I2CTunnel : public AbstractChipEntryPointPrivate, public STM32PacketChannel {
public:
    static constexpr std::uint8_t kApplicationAddress = 0x30;
    // A read chunk is always this long; a length byte beyond it reads zeros.
    static constexpr std::size_t kReadChunkSize = 16;

    STM32I2CTunnel(std::shared_ptr<AbstractDriveEntryPoint> drive, std::uint8_t address);

    // One I2C write or read at the current address; true when the bridge command succeeded. The kernel
    // extension wires a write's buffer for both directions and refuses memory the caller may not write,
    // so a write goes from writable memory (never from constant data).
    bool writeI2C(std::uint8_t* data, std::size_t length);
    bool readI2C(std::uint8_t* buffer, std::size_t length);
    // The bridge's mode-switch block (no data).
    bool sendModeSwitch(Mode mode);

    // The session-lock timeout of every locked operation, in milliseconds.
    static constexpr int maxSessionLockTimeout() { return 1000; }

    bool validateEntryPoint() override;
    std::string getFirmwareVersion() override;
    std::uint16_t getChipVID() const override;
    std::uint16_t getChipPID() const override;
    nlohmann::json fillSpecificJSON() override;
    std::vector<ChipIOFeatures> getIOFeatures() const override;
    ChipUpdateErrorType updatingErrorCode() const override;
    std::string getUsbBridgeSerial() const override;

    std::uint8_t hardwareType() const { return m_hardwareType; }

protected:
    // The version and device-information queries of construction.
    void claimIdentity();

    bool sendChunk(const std::uint8_t* data, std::size_t n, ChunkType type) override;
    Chunk recvChunk() override;
    SessionHold takeSessionLock() override;

    SCSIPassthrough m_passthrough;
    std::shared_ptr<AbstractDriveEntryPoint> m_drive;
    std::uint8_t m_i2cAddress;
    ChipUpdateErrorType m_error = ChipUpdateErrorType::NoError;
    std::uint8_t m_hardwareType = 0;
    std::string m_firmwareVersion;
};

} // namespace Talvo
