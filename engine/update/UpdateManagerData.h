#pragma once

#include "ChipDriverFactories.h"
#include "SignatureMaps.h"
#include "UpdateManager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

class HIDEntryPoint;

// The manager's private record and the enumeration of each chip group. Each group operation takes that
// group's package configuration and returns its drivers; none of them touches the record.
class UpdateManager::Data {
public:
    using ChipList = std::vector<ChipDriverPtr>;
    using DriveFactory
        = std::function<ChipDriverPtr(ChipSubGroupType, const std::shared_ptr<AbstractDriveEntryPoint>&)>;
    using HIDFactory = std::function<ChipDriverPtr(ChipSubGroupType, const std::shared_ptr<HIDEntryPoint>&)>;

    // The package text of the last report, so that a package is quoted in the log only once.
    std::string lastPackageText;

    const char* fillJSON(const char* packageJson);

    // Every group on a thread of its own, the chips joined in the report's group order.
    static ChipList getConnectedControllers(GroupConfigMap split);

    static ChipList getConnectedASMediaDriveControllers(SignatureMap config);
    static ChipList getConnectedNXPControllers(SignatureMap config);
    static ChipList getConnectedSCSItoNXPBridgeControllers(SignatureMap config);
    static ChipList getConnectedSCSItoSTM32BridgeControllers(SignatureMap config);
    static ChipList getConnectedJMicronToNVMEBridgeControllers(SignatureMap config);
    static ChipList getConnectedSTM32dfuBridgeControllers(SignatureMap config);
    static ChipList getConnectedHIDdfuControllers(SignatureMap config);
    static ChipList getConnectedJMicronChipControllers(SignatureMap config);

    static ChipList getConnectedDriveControllers(
        const SignatureMap& signature, const SignatureMap& config, const DriveFactory& factory);
    static ChipList getConnectedHIDControllers(
        const SignatureMap& signature, const SignatureMap& config, const HIDFactory& factory);
    static ChipList getConnectedDFUControllers(const SignatureMap& signature);

private:
    std::string buildReport(const char* packageJson);
};

} // namespace Talvo
