#pragma once

#include "asmedia/ASMediaBridge.h"
#include "NxpController.h"

#include <chrono>
#include <memory>

namespace sim {

// An NXP micro-controller behind an ASMedia bridge, reached with the bridge's vendor blocks:
// D1 "GetLed" value 01 selector 03 reads the five version bytes; D0 01 "Nxp" restarts the controller
// into its bootloader, whose drive appears next to the bridge's after `restart`; D0 02 "Nxp" restarts
// it into its firmware and takes the bootloader drive away. The bridge's own blocks (its configuration
// with the serial number) stay with the bridge. Holds the controller weakly: the test owns it.
class NxpBehindBridge : public ASMediaBridge::AttachedController {
public:
    NxpBehindBridge(std::weak_ptr<NxpController> controller, std::chrono::milliseconds restart);

    std::optional<ScsiReply> execute(const ScsiCommand& command) override;

private:
    ScsiReply vendorRead(const ScsiCommand& command) const;
    ScsiReply modeSwitch(const ScsiCommand& command) const;

    std::weak_ptr<NxpController> m_controller;
    const std::chrono::milliseconds m_restart;
};

} // namespace sim
