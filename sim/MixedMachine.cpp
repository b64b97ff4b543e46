/*
 * Builds a machine holding any mix of device families. plug numbers each device within its family
 * and dispatches to a builder that wires the bridge, drive and controller models together, keeping
 * ownership in per-kind lists. Bridges, SSDs and STM32 links are also kept apart from their
 * drives, so timing, command counts and logs can be switched and read across all of them.
 * Destruction detaches controllers from bridges first, then drops hubs, HID devices and
 * controllers, unplugs DFU devices and drops the drives; the member destructors then take down the
 * kernel drives and, last, the machine.
 */
#include "MixedMachine.h"

#include "nxp/NxpBehindBridge.h"
#include "VendorIds.h"

#include <cstdio>

namespace sim {

namespace {

using Talvo::MirraneVendorId;
using Talvo::TalvoVendorId;

Stm32Micro::Settings stm32Settings(const std::string& version)
{
    Stm32Micro::Settings settings;
    settings.version = version;
    // Every STM32 built here reports hardware type 0x0A; only the version string differs per
    // family.
    settings.hardwareType = 0x0A;
    return settings;
}

} // namespace

DriveSpec MixedMachine::driveSpec(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial)
{
    DriveSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.serial = serial;
    spec.vendorName = "Mirrane";
    // 1 << 30 bytes is 1 GiB; the vendor name is fixed whatever vendor ID is passed.
    spec.size = 1ull << 30;
    return spec;
}

const ASMediaBridge::Version MixedMachine::kYskraVersion { 0x21, 0x03, 0x15, 0x01, 0x02, 0x03 };
const ASMediaBridge::Version MixedMachine::kTamselVersion { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 };
const ASMediaBridge::Version MixedMachine::kQuorrinVersion { 0x20, 0x11, 0x05, 0x00, 0x00, 0x10 };
const ASMediaBridge::Version MixedMachine::kQuibVersion { 0x19, 0x08, 0x27, 0x00, 0x01, 0x00 };
const NxpVersion MixedMachine::kQuibNxpVersion { 0x0D, 0x01, 0x00, 0x02, 0x1F };
const NxpVersion MixedMachine::kDockNxpVersion { 0x06, 0x02, 0x00, 0x01, 0x05 };
const NxpVersion MixedMachine::kBootloaderNxpVersion { 0x06, 0x01, 0x00, 0x02, 0x1F };

// The order must follow the enum's values, since m_counts is sized from this list and indexed by
// the Family value.
std::vector<MixedMachine::Family> MixedMachine::everyFamily()
{
    return { Family::ASMediaDrive, Family::JMicronDrive, Family::NxpBridgeDrive, Family::Stm32BridgeDrive,
        Family::Stm32DfuBridgeDrive, Family::NxpHid, Family::NxpBootloader, Family::HidDfuHub, Family::DfuDevice };
}

MixedMachine::MixedMachine(const std::vector<Family>& devices)
    : m_counts(everyFamily().size(), 0)
{
    for (Family family : devices)
        plug(family);
}

MixedMachine::~MixedMachine()
{
    // Bridges keep what is attached to them; let go of the controllers before they go.
    for (const auto& bridge : m_asmediaBridges)
        bridge->attach(nullptr);
    m_hubs.clear();
    m_nxpHids.clear();
    m_nxps.clear();
    // DFU devices sit on the machine's bus, so they are unplugged through peripherals rather than
    // only released.
    for (const auto& device : m_dfuDevices)
        m_machine.peripherals().unplug(device);
    m_stm32s.clear();
    m_asmediaDrives.clear();
    m_jmicronDrives.clear();
}

std::string MixedMachine::serialOf(const char* prefix, int number)
{
    char digits[8];
    // Numbers are zero-padded to four digits: prefix "YSKR" with 7 gives "YSKR0007", and 12345
    // gives "YSKR12345". The 8-byte buffer holds up to seven digits.
    std::snprintf(digits, sizeof digits, "%04d", number);
    return prefix + std::string(digits);
}

int MixedMachine::next(Family family)
{
    // Pre-increment, so numbering starts at 1 per family and never repeats within a machine.
    return ++m_counts[static_cast<std::size_t>(family)];
}

void MixedMachine::plug(Family family)
{
    const int number = next(family);
    switch (family) {
    case Family::ASMediaDrive:
        // Sub-group 11 falls to the bridge's default chip (signature 0x3C, no trailing zeros).
        plugAsmedia(TalvoVendorId, 0x1096, serialOf("YSKR", number), 11, kYskraVersion);
        break;
    case Family::JMicronDrive:
        plugJMicronDrive(number);
        break;
    case Family::NxpBridgeDrive:
        plugNxpBridgeDrive(number);
        break;
    case Family::Stm32BridgeDrive:
        plugStm32BridgeDrive(number, false);
        break;
    case Family::Stm32DfuBridgeDrive:
        plugStm32BridgeDrive(number, true);
        break;
    case Family::NxpHid:
        plugNxpHid(number);
        break;
    case Family::NxpBootloader:
        plugNxpBootloader(number);
        break;
    case Family::HidDfuHub:
        plugHidDfuHub(number);
        break;
    case Family::DfuDevice:
        plugDfuDevice(number);
        break;
    }
}

// The bridge is shared between this list and the drive. The returned reference points into a
// unique_ptr, so it stays valid when the vector grows.
ASMediaDrive& MixedMachine::plugAsmedia(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
    int subGroup, const ASMediaBridge::Version& running)
{
    auto bridge = std::make_shared<ASMediaBridge>(ASMediaBridge::chipOfSubGroup(subGroup),
        ASMediaBridge::makeConfig(serial, "Mirrane", "Drive", vendorId, productId), running);
    m_asmediaBridges.push_back(bridge);
    m_asmediaDrives.push_back(
        std::make_unique<ASMediaDrive>(m_machine, m_kernelDrives, bridge, driveSpec(vendorId, productId, serial)));
    return *m_asmediaDrives.back();
}

void MixedMachine::plugJMicronDrive(int number)
{
    auto ssd = std::make_shared<NvmeTunnelBridge>();
    // A bridge firmware new enough (54.2.1.2) for the engine to ask the SSD behind it.
    JMicronBridge::Chip chip;
    // Only the version is set; the rest of the chip keeps JMicronBridge's defaults.
    chip.version = { 54, 2, 1, 2 };
    auto bridge = std::make_shared<JMicronBridge>(chip, ssd);
    m_ssds.push_back(ssd);
    m_jmicronBridges.push_back(bridge);
    m_jmicronDrives.push_back(std::make_unique<JMicronDrive>(
        m_machine, m_kernelDrives, bridge, driveSpec(TalvoVendorId, 0x10CD, serialOf("JMSS", number))));
}

void MixedMachine::plugNxpBridgeDrive(int number)
{
    // Sub-group 13 selects the 0x2360 chip whose firmware images end in four zero bytes.
    ASMediaDrive& drive = plugAsmedia(MirraneVendorId, 0xAA17, serialOf("QUIB", number), 13, kQuibVersion);
    NxpBootloaderSpec bootloader;
    bootloader.serial = serialOf("QBBL", number);
    auto controller = std::make_shared<NxpController>(
        m_machine, makeNxpImage(8192, kQuibNxpVersion), serialOf("QNXP", number), bootloader);
    // The NXP answers through the bridge with a 300 ms delay applied by NxpBehindBridge.
    drive.bridge().attach(std::make_shared<NxpBehindBridge>(controller, std::chrono::milliseconds(300)));
    m_nxps.push_back(controller);
}

void MixedMachine::plugStm32BridgeDrive(int number, bool dfu)
{
    // The DFU variant uses sub-group 16 and STM32 firmware 2.1.0; the plain one uses sub-group 15
    // and 1.0.0.
    ASMediaDrive& drive = dfu ? plugAsmedia(MirraneVendorId, 0x2022, serialOf("QUOR", number), 16, kQuorrinVersion)
                              : plugAsmedia(MirraneVendorId, 0x2021, serialOf("TAMS", number), 15, kTamselVersion);
    BridgedStm32 stm32;
    stm32.micro = std::make_shared<Stm32Micro>(stm32Settings(dfu ? "2.1.0" : "1.0.0"));
    stm32.link = std::make_shared<Stm32BridgeLink>(stm32.micro);
    if (dfu) {
        Stm32DfuSwitch::Settings settings;
        settings.dfu.serial = serialOf("QDFU", number);
        stm32.dfu = std::make_unique<Stm32DfuSwitch>(m_machine.peripherals(), stm32.micro, settings);
        Stm32DfuSwitch* dfuSwitch = stm32.dfu.get();
        // The raw switch pointer stays valid because the unique_ptr owning it moves into m_stm32s
        // together with the link.
        stm32.link->onRestart([dfuSwitch](Stm32Micro::Running into) { dfuSwitch->restart(into); });
    } else if (m_tamselDrive == nullptr) {
        m_tamselDrive = &drive;
        m_tamselStm32 = stm32.micro.get();
    }
    drive.bridge().attach(stm32.link);
    m_stm32s.push_back(std::move(stm32));
}

void MixedMachine::plugNxpHid(int number)
{
    NxpBootloaderSpec bootloader;
    bootloader.serial = serialOf("DKBL", number);
    // Each dock's bootloader gets its own volume name, such as "/Volumes/DOCK BL0001".
    bootloader.mountPoint = "/Volumes/DOCK " + serialOf("BL", number);
    auto controller = std::make_shared<NxpController>(
        m_machine, makeNxpImage(8192, kDockNxpVersion), serialOf("DOCK", number), bootloader);
    HidDeviceConfig config;
    config.vendorId = TalvoVendorId;
    config.productId = 0x0081;
    config.serial = serialOf("DOCK", number);
    config.product = "Pairon Dock";
    m_nxps.push_back(controller);
    // The HID device shares the controller with m_nxps, which keeps it alive alongside the device.
    m_nxpHids.push_back(std::make_unique<NxpHidDevice>(m_machine, config, controller));
}

void MixedMachine::plugNxpBootloader(int number)
{
    NxpBootloaderSpec bootloader;
    bootloader.serial = serialOf("BOOT", number);
    // Starting with the second device, the number is appended to the spec's default mount point so
    // the volumes do not collide; the first keeps it unchanged.
    if (number > 1)
        bootloader.mountPoint += " " + std::to_string(number);
    auto controller = std::make_shared<NxpController>(
        m_machine, makeNxpImage(8192, kBootloaderNxpVersion), serialOf("BNXP", number), bootloader);
    // The controller is put into its bootloader at once and the builder waits until it has
    // settled, so the device is already in bootloader mode when plug returns.
    controller->enterBootloader(std::chrono::milliseconds(0));
    controller->waitIdle();
    m_nxps.push_back(controller);
}

void MixedMachine::plugHidDfuHub(int number)
{
    HidDeviceConfig config;
    config.vendorId = MirraneVendorId;
    config.productId = 0x201D;
    config.serial = serialOf("HSTM", number);
    Stm32DfuSwitch::Settings settings;
    settings.dfu.serial = serialOf("HDFU", number);
    // The hub owns its STM32, which runs firmware 3.0.2 and gets its DFU identity from settings.
    m_hubs.push_back(std::make_unique<Stm32HidHub>(
        m_machine.peripherals(), std::make_shared<Stm32Micro>(stm32Settings("3.0.2")), config, settings));
}

void MixedMachine::plugDfuDevice(int number)
{
    Stm32DfuConfig config;
    config.vendorId = TalvoVendorId;
    config.productId = 0x1104;
    config.serial = serialOf("DFUM", number);
    // The handle is kept so the destructor can unplug the device from the bus.
    m_dfuDevices.push_back(m_machine.peripherals().plugDfu(config));
}

void MixedMachine::setLinkTiming(bool on)
{
    for (const auto& bridge : m_asmediaBridges)
        bridge->usbTiming().setEnabled(on);
    for (const auto& bridge : m_jmicronBridges)
        bridge->usbTiming().setEnabled(on);
    for (const auto& ssd : m_ssds)
        ssd->usbTiming().setEnabled(on);
    // STM32 links switch their I2C timing through their own setter.
    for (const auto& stm32 : m_stm32s)
        stm32.link->setTimingEnabled(on);
}

// Counts bridge and SSD commands only; traffic on the STM32 links is not included.
std::size_t MixedMachine::bridgeCommands() const
{
    std::size_t count = 0;
    for (const auto& bridge : m_asmediaBridges)
        count += bridge->commandLog().size();
    for (const auto& bridge : m_jmicronBridges)
        count += bridge->commandLog().size();
    for (const auto& ssd : m_ssds)
        count += ssd->commandLog().size();
    return count;
}

void MixedMachine::clearLogs()
{
    for (const auto& bridge : m_asmediaBridges)
        bridge->clearLog();
    for (const auto& bridge : m_jmicronBridges)
        bridge->clearLog();
    for (const auto& ssd : m_ssds)
        ssd->clearLog();
}

ASMediaDrive& MixedMachine::tamselDrive() const
{
    // Dereferences without a check, so a Tamsel-family drive must have been plugged.
    return *m_tamselDrive;
}

Stm32Micro& MixedMachine::tamselStm32() const
{
    return *m_tamselStm32;
}

} // namespace sim
