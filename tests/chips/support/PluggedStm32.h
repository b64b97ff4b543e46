#pragma once

#include "support/PluggedBridge.h"

#include "stm32/Stm32BridgeLink.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

// An STM32 on the I2C bus of a simulated ASMedia bridge, behind a drive plugged into the simulated
// machine with an identity of the STM32 bridge products.
struct PluggedStm32 {
    static sim::Stm32Micro::Settings settingsFor(int subGroup)
    {
        sim::Stm32Micro::Settings settings;
        settings.bootloaderAddress = subGroup == 26 ? 0x5D : 0x3B;
        settings.version = "1.0.0";
        settings.hardwareType = 0x0A;
        return settings;
    }
    static DriveIdentity identityFor(int subGroup)
    {
        DriveIdentity identity;
        identity.vendorId = 0x2B61;
        identity.productId = subGroup == 26 ? 0x204B : 0x2001;
        identity.serial = "STM0001";
        return identity;
    }

    explicit PluggedStm32(int subGroup, const sim::Stm32Micro::Settings& settings)
        : micro(std::make_shared<sim::Stm32Micro>(settings))
        , link(std::make_shared<sim::Stm32BridgeLink>(micro))
        , bridge(attached(link))
        , plugged(bridge, identityFor(subGroup))
    {
    }
    explicit PluggedStm32(int subGroup = 25)
        : PluggedStm32(subGroup, settingsFor(subGroup))
    {
    }

    // The tunnel's commands (D0, D1, D2) the bridge received, in order.
    std::vector<sim::ScsiCommand> tunnelLog() const
    {
        std::vector<sim::ScsiCommand> commands = bridge->commandLog();
        commands.erase(
            std::remove_if(commands.begin(), commands.end(),
                [](const sim::ScsiCommand& c) { return c.cdb.empty() || c.cdb[0] < 0xD0 || c.cdb[0] > 0xD2; }),
            commands.end());
        return commands;
    }
    // The data of the I2C writes, in order.
    std::vector<std::vector<std::uint8_t>> writes() const
    {
        std::vector<std::vector<std::uint8_t>> data;
        for (const sim::ScsiCommand& command : tunnelLog())
            if (command.cdb[0] == 0xD2)
                data.push_back(command.dataOut);
        return data;
    }

    std::shared_ptr<sim::Stm32Micro> micro;
    std::shared_ptr<sim::Stm32BridgeLink> link;
    std::shared_ptr<sim::ASMediaBridge> bridge;
    PluggedBridge plugged;

private:
    static std::shared_ptr<sim::ASMediaBridge> attached(const std::shared_ptr<sim::Stm32BridgeLink>& link)
    {
        auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(15),
            sim::ASMediaBridge::makeConfig("STM0001", "Mirrane", "Drive", 0x2B61, 0x2001),
            sim::ASMediaBridge::Version { 1, 0, 0, 0, 0, 0 });
        bridge->attach(link);
        return bridge;
    }
};

// An update object naming an image in this process's memory.
inline nlohmann::json memoryImage(const std::vector<std::uint8_t>& binary)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(binary.data());
    return { { "MemoryPtr", address.str() }, { "MemorySize", binary.size() } };
}
