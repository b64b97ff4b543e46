#pragma once

#include "AbstractChipEntryPoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

class DFUEntryPoint;
class IEntryPoint;

// Driver of a device of the maker found already in DFU mode: nothing to read, the image downloaded to
// 0x08020800 on that very device.
class DfuChipEntryPointPrivate : public AbstractChipEntryPointPrivate {
public:
    static constexpr std::uint32_t kStartAddress = 0x08020800;

    DfuChipEntryPointPrivate(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);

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

private:
    ChipSubGroupType m_subGroup;
    ChipUpdateErrorType m_error = ChipUpdateErrorType::NoError;
    std::shared_ptr<DFUEntryPoint> m_device;
};

class DfuChipEntryPoint : public AbstractChipEntryPoint {
public:
    DfuChipEntryPoint(ChipSubGroupType subGroup, std::shared_ptr<IEntryPoint> device);
};

} // namespace Talvo
