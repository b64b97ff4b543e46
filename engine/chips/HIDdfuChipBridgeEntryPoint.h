#pragma once

#include "AbstractChipEntryPoint.h"
#include "STM32PacketChannel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

class HIDEntryPoint;
class IEntryPoint;

// Driver of an STM32 reached as a HID device in a dock or hub: the packet protocol in 64-byte feature
// reports for the version and hardware type, the hub's own HID device to restart the STM32 into its DFU
// bootloader, and the DFU download of the STM32 DFU bridge.
class HIDdfuChipBridgeEntryPointPrivate : public AbstractChipEntryPointPrivate, public STM32PacketChannel {
public:
    static constexpr std::uint16_t kHubProductId = 0x201E;
    static constexpr std::size_t kReportSize = 64;
    static constexpr std::chrono::milliseconds maxSessionLockTimeout { 1000 };
    static constexpr std::chrono::milliseconds maxSetRequestTimeout { 100 };
    static constexpr std::chrono::milliseconds maxGetRequestTimeout { 100 };

    HIDdfuChipBridgeEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);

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

    bool writeHID(const std::vector<std::uint8_t>& report);
    std::vector<std::uint8_t> readHID(std::size_t length);
    bool reset();
    bool findHubHID();
    bool switchMode(Mode mode);

protected:
    bool sendChunk(const std::uint8_t* data, std::size_t n, ChunkType type) override;
    Chunk recvChunk() override;
    SessionHold takeSessionLock() override;

private:
    ChipSubGroupType m_subGroup;
    ChipUpdateErrorType m_error = ChipUpdateErrorType::NoError;
    std::shared_ptr<HIDEntryPoint> m_hid;
    std::shared_ptr<HIDEntryPoint> m_hub;
    std::uint8_t m_hardwareType = 0;
    std::string m_firmwareVersion;
};

class HIDdfuChipBridgeEntryPoint : public AbstractChipEntryPoint {
public:
    HIDdfuChipBridgeEntryPoint(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);

    bool switchToUpdateMode();
    bool switchToNormalMode();

private:
    HIDdfuChipBridgeEntryPointPrivate& stm32() const;
};

} // namespace Talvo
