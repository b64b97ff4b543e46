#pragma once

#include "asmedia/ASMediaBridge.h"
#include "stm32/Stm32Micro.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sim {

// The wiring between an ASMedia bridge and the STM32 on its I2C bus: the bridge's D2 "SetLed" block
// writes its data to the I2C address in byte 9, D1 "GetLed" reads from it (an address nobody answers
// fails the command), and D0 "Nxp" restarts the STM32 (byte 1: 1 bootloader, 2 application). The I2C
// bus runs at 400 kHz: nine bit times per byte, the address byte included.
class Stm32BridgeLink : public ASMediaBridge::AttachedController {
public:
    static constexpr std::chrono::nanoseconds kI2cByte { 22500 };

    explicit Stm32BridgeLink(std::shared_ptr<Stm32Micro> micro);

    // The D0, D1 and D2 blocks; nothing for any other block.
    std::optional<ScsiReply> execute(const ScsiCommand& command) override;

    // What a restart does instead of restarting the STM32 in place (a bootloader that shows up on USB).
    void onRestart(std::function<void(Stm32Micro::Running into)> restart);

    // I2C time charged so far; with the timing on, the calling thread also spends it.
    void setTimingEnabled(bool on);
    std::chrono::nanoseconds i2cCharged() const;

private:
    ScsiReply run(const ScsiCommand& command);
    void charge(std::size_t bytes);

    std::shared_ptr<Stm32Micro> m_micro;
    mutable std::mutex m_mutex;
    std::function<void(Stm32Micro::Running)> m_restart;
    bool m_timing = false;
    std::chrono::nanoseconds m_charged { 0 };
};

} // namespace sim
