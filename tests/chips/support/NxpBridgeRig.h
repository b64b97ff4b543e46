#pragma once

#include "nxp/NxpBehindBridge.h"
#include "support/FileSystemRoot.h"
#include "support/PluggedBridge.h"

#include <chrono>
#include <memory>
#include <string>

// An NXP controller behind a simulated ASMedia bridge in a drive of the maker's (MirraneVendorId, 0xAA17),
// plugged into a simulated machine whose disks run the kernel extension; its bootloader drive comes up on
// the same machine, its volume under the test's file-system root.
class NxpBridgeRig {
public:
    static constexpr std::uint16_t kVendorId = 0x2B61;
    static constexpr std::uint16_t kProductId = 0xAA17;

    explicit NxpBridgeRig(const sim::NxpVersion& running,
        const sim::ASMediaBridge::Config& config = configOf("NXPBRIDGE0001"),
        std::chrono::milliseconds restart = std::chrono::milliseconds(300))
        : model(std::make_shared<sim::ASMediaBridge>(
            sim::ASMediaBridge::chipOfSubGroup(13), config, sim::ASMediaBridge::Version {}))
        , plugged(model, identity())
        , controller(
              std::make_shared<sim::NxpController>(plugged.machine(), sim::makeNxpImage(8192, running), "NXPCHIP"))
    {
        model->attach(std::make_shared<sim::NxpBehindBridge>(controller, restart));
    }
    ~NxpBridgeRig() { model->attach(nullptr); }

    static sim::ASMediaBridge::Config configOf(const std::string& serial)
    {
        return sim::ASMediaBridge::makeConfig(serial, "Mirrane", "Quib", kVendorId, kProductId);
    }

    static PluggedBridge::Identity identity()
    {
        PluggedBridge::Identity id;
        id.vendorId = kVendorId;
        id.productId = kProductId;
        id.serial = "NXPBRIDGE0001";
        id.productName = "Quib";
        return id;
    }

    ScopedFileSystemRoot root { "nxpbridge" };
    std::shared_ptr<sim::ASMediaBridge> model;
    PluggedBridge plugged;
    // Declared after the machine's owner: goes first, and takes its bootloader drive with it.
    std::shared_ptr<sim::NxpController> controller;
};
