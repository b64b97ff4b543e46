#pragma once

#include "asmedia/ASMediaDrive.h"
#include "jmicron/JMicronDrive.h"
#include "Machine.h"
#include "nxp/NxpController.h"
#include "nxp/NxpHidDevice.h"
#include "scsi/KernelDrives.h"
#include "stm32/Stm32BridgeLink.h"
#include "stm32/Stm32DfuSwitch.h"
#include "stm32/Stm32HidHub.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// A machine with devices of every family the update engine serves, the way a user's desk may hold
// them: drives behind the ASMedia and JMicron bridges, micro-controllers behind a drive's bridge, on
// HID, in their bootloaders and in USB DFU mode. Each device of a family gets its own serial numbers
// (the family's prefix and its number). The NXP bootloader's volume lives under the file-system root,
// so a root must be set while the machine exists.
class MixedMachine {
public:
    enum class Family {
        ASMediaDrive, // Talvo 0x1096 (Yskra), ASMedia bridge of sub-group 11
        JMicronDrive, // Talvo 0x10CD: the JMicron bridge (firmware 54.2.1.2) and the NVMe SSD behind it
        NxpBridgeDrive, // Mirrane 0xAA17 (Quib): an NXP behind the drive's ASMedia bridge
        Stm32BridgeDrive, // Mirrane 0x2021 (Tamsel): an STM32 on the drive's bridge's I2C bus
        Stm32DfuBridgeDrive, // Mirrane 0x2022 (Quorrin): an STM32 that restarts into USB DFU
        NxpHid, // Talvo 0x0081: an NXP of the Pairon Dock as a HID device
        NxpBootloader, // 0x1FC9 0x0017: an NXP of the Pairon Dock in its mass-storage bootloader
        HidDfuHub, // Mirrane 0x201D: an STM32 behind a HID hub, with the hub's control device 0x201E
        DfuDevice, // Talvo 0x1104: a device found in USB DFU mode
    };

    // What each family's device runs (the NXP versions are those of the images the controllers hold).
    static const ASMediaBridge::Version kYskraVersion; // 21 03 15 01 02 03
    static const ASMediaBridge::Version kTamselVersion; // 12 34 56 01 02 03
    static const ASMediaBridge::Version kQuorrinVersion; // 20 11 05 00 00 10
    static const ASMediaBridge::Version kQuibVersion; // 19 08 27 00 01 00
    static const NxpVersion kQuibNxpVersion; // 0D 01 00 02 1F
    static const NxpVersion kDockNxpVersion; // 06 02 00 01 05
    static const NxpVersion kBootloaderNxpVersion; // 06 01 00 02 1F

    // One device of every family, in the order of Family.
    static std::vector<Family> everyFamily();
    // A 1 GiB USB drive of the maker with the given identity and serial.
    static DriveSpec driveSpec(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial);

    explicit MixedMachine(const std::vector<Family>& devices = everyFamily());
    ~MixedMachine();
    MixedMachine(const MixedMachine&) = delete;
    MixedMachine& operator=(const MixedMachine&) = delete;

    void plug(Family family);

    // Every bridge charges its USB link (and the STM32 buses their I2C time) on the calling thread.
    void setLinkTiming(bool on);
    // Commands the drives' bridge models received since the last clearLogs (the SSD behind a JMicron
    // bridge counts its NVMe commands).
    std::size_t bridgeCommands() const;
    void clearLogs();

    Machine& machine() { return m_machine; }
    KernelDrives& kernelDrives() { return m_kernelDrives; }

    // The first drive of the Tamsel family (its ASMedia bridge and the STM32 behind it).
    ASMediaDrive& tamselDrive() const;
    Stm32Micro& tamselStm32() const;

private:
    struct BridgedStm32 {
        std::shared_ptr<Stm32Micro> micro;
        std::shared_ptr<Stm32BridgeLink> link;
        std::unique_ptr<Stm32DfuSwitch> dfu;
    };

    static std::string serialOf(const char* prefix, int number);
    ASMediaDrive& plugAsmedia(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial, int subGroup,
        const ASMediaBridge::Version& running);
    void plugNxpBridgeDrive(int number);
    void plugStm32BridgeDrive(int number, bool dfu);
    void plugJMicronDrive(int number);
    void plugNxpHid(int number);
    void plugNxpBootloader(int number);
    void plugHidDfuHub(int number);
    void plugDfuDevice(int number);
    int next(Family family);

    Machine m_machine;
    KernelDrives m_kernelDrives { m_machine };
    std::vector<int> m_counts;
    std::vector<std::shared_ptr<ASMediaBridge>> m_asmediaBridges;
    std::vector<std::unique_ptr<ASMediaDrive>> m_asmediaDrives;
    std::vector<std::shared_ptr<JMicronBridge>> m_jmicronBridges;
    std::vector<std::shared_ptr<NvmeTunnelBridge>> m_ssds;
    std::vector<std::unique_ptr<JMicronDrive>> m_jmicronDrives;
    std::vector<BridgedStm32> m_stm32s;
    ASMediaDrive* m_tamselDrive = nullptr;
    Stm32Micro* m_tamselStm32 = nullptr;
    // Controllers and hubs go before the machine: they take their drives and HID devices with them.
    std::vector<std::shared_ptr<NxpController>> m_nxps;
    std::vector<std::unique_ptr<NxpHidDevice>> m_nxpHids;
    std::vector<std::unique_ptr<Stm32HidHub>> m_hubs;
    std::vector<std::shared_ptr<Stm32DfuDevice>> m_dfuDevices;
};

} // namespace sim
