#pragma once

#include "AbstractNXPChipEntryPoint.h"
#include "hid/HIDEntryPoint.h"

#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// An NXP micro-controller in normal mode, seen as a HID device: version and serial number are read
// through feature reports. It cannot be updated this way.
class NXP_HID_ChipEntryPointPrivate : public AbstractNXPChipEntryPointPrivate {
public:
    explicit NXP_HID_ChipEntryPointPrivate(const std::shared_ptr<IEntryPoint>& device);

    bool validateEntryPoint() override;
    std::uint16_t getChipVID() const override;
    std::uint16_t getChipPID() const override;
    std::vector<ChipIOFeatures> getIOFeatures() const override;
    bool update(const nlohmann::json& json) override;
    ChipUpdateErrorType updatingErrorCode() const override;
    std::string getUsbBridgeSerial() const override;
    bool validateFirmwareAfterCopy(const nlohmann::json& update) const override;
    NXPVersion claimNXP() const override;

private:
    std::shared_ptr<HIDEntryPoint> m_device;
};

class NXP_HID_ChipEntryPoint : public AbstractNXPChipEntryPoint {
public:
    explicit NXP_HID_ChipEntryPoint(const std::shared_ptr<IEntryPoint>& device);
    explicit NXP_HID_ChipEntryPoint(std::unique_ptr<NXP_HID_ChipEntryPointPrivate>&& implementation);
};

} // namespace Talvo
