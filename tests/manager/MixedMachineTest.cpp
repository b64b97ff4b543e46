// The device report of a machine holding a device of every family: the whole document, the merge of a
// package's identities with the built-in ones, and a device text that is not UTF-8 on its way through.

#include "MixedMachine.h"
#include "Clock.h"
#include "FileSystemRoot.h"
#include "TaskMachine.h"
#include "UpdateManager.h"
#include "VendorIds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Family = sim::MixedMachine::Family;
using nlohmann::json;

// Worked out from the tables and the chip families' descriptions, device by device:
// - groups in the order 1, 8, 3, 4, 2, 5, 6, 7; inside a group the identities ascending (Mirrane's vendor
//   0x2B61 before Talvo's 0x2E7A), drives before HID devices in group 8, HID before DFU in group 6;
// - the Tamsel (0x2021), Quorrin (0x2022) and Quib (0xAA17) drives carry their ASMedia bridge in group 1
//   and their micro-controller in groups 4, 5 and 3; the GrelmSSD drive (0x10CD) its SSD (2) and bridge (7);
// - ASMedia versions are six bytes with the first three run together; NXP versions five bytes joined by
//   "."; the JMicron chip's bytes 54 2 1 2 read 54.2.1.2 and make 54212, above 54211, so the SSD is
//   asked: its revision KWPDC001 reads KWPD.C0.01, its log names slot 1 active of three;
// - the bootloader (0x1FC9 0x0017) names the Pairon Dock of its hardware type 6; the Pairon Dock's HID
//   controller (0x0081) and the hub (0x201D, Trulow) take the identity texts of their model's row, not
//   their own; the DFU-mode device (0x1104) is an Olvendra (row product 0x1109);
// - a serial of more than 8 characters without zero padding ("DFUBRIDGE") stays whole in the short serial;
// - members the manager adds are left out when empty (none here), members in name order, indent 4.
const char* const kMixedReport = R"([
    {
        "Device": {
            "Chip": "ASMedia USB to SATA bridge",
            "DevicePID": "0x2021",
            "DeviceVID": "0x2B61",
            "FirmwareVersion": "123456.01.02.03",
            "PID": "0x2021",
            "USBBridgeSerial": "TAMS0001",
            "USBBridgeSerialTrim8Symbols": "TAMS0001",
            "UnixType": "Tamsel",
            "VID": "0x2B61",
            "WinType": "Mirrane Tamsel"
        },
        "Specific": {
            "EEPROM_ConfigurationSignature": "0x00",
            "EEPROM_DeviceRevision": "0x0000",
            "EEPROM_H_USB_S": "0x00",
            "EEPROM_LangId": "0x0000",
            "EEPROM_ManufacturerName": "Mirrane",
            "EEPROM_PowerMode": "0x00",
            "EEPROM_ProductId": "0x2021",
            "EEPROM_ProductName": "Drive",
            "EEPROM_SerialNumber": "TAMS0001",
            "EEPROM_VendorId": "0x2B61"
        }
    },
    {
        "Device": {
            "Chip": "ASMedia USB to SATA bridge",
            "DevicePID": "0x2022",
            "DeviceVID": "0x2B61",
            "FirmwareVersion": "201105.00.00.10",
            "PID": "0x2022",
            "USBBridgeSerial": "QUOR0001",
            "USBBridgeSerialTrim8Symbols": "QUOR0001",
            "UnixType": "Quorrin",
            "VID": "0x2B61",
            "WinType": "Mirrane Quorrin"
        },
        "Specific": {
            "EEPROM_ConfigurationSignature": "0x00",
            "EEPROM_DeviceRevision": "0x0000",
            "EEPROM_H_USB_S": "0x00",
            "EEPROM_LangId": "0x0000",
            "EEPROM_ManufacturerName": "Mirrane",
            "EEPROM_PowerMode": "0x00",
            "EEPROM_ProductId": "0x2022",
            "EEPROM_ProductName": "Drive",
            "EEPROM_SerialNumber": "QUOR0001",
            "EEPROM_VendorId": "0x2B61"
        }
    },
    {
        "Device": {
            "Chip": "ASMedia USB to SATA bridge",
            "DevicePID": "0xAA17",
            "DeviceVID": "0x2B61",
            "FirmwareVersion": "190827.00.01.00",
            "PID": "0xAA17",
            "USBBridgeSerial": "QUIB0001",
            "USBBridgeSerialTrim8Symbols": "QUIB0001",
            "UnixType": "Quib",
            "VID": "0x2B61",
            "WinType": "Mirrane Quib"
        },
        "Specific": {
            "EEPROM_ConfigurationSignature": "0x00",
            "EEPROM_DeviceRevision": "0x0000",
            "EEPROM_H_USB_S": "0x00",
            "EEPROM_LangId": "0x0000",
            "EEPROM_ManufacturerName": "Mirrane",
            "EEPROM_PowerMode": "0x00",
            "EEPROM_ProductId": "0xAA17",
            "EEPROM_ProductName": "Drive",
            "EEPROM_SerialNumber": "QUIB0001",
            "EEPROM_VendorId": "0x2B61"
        }
    },
    {
        "Device": {
            "Chip": "ASMedia USB to SATA bridge",
            "DevicePID": "0x1096",
            "DeviceVID": "0x2E7A",
            "FirmwareVersion": "210315.01.02.03",
            "PID": "0x1096",
            "USBBridgeSerial": "YSKR0001",
            "USBBridgeSerialTrim8Symbols": "YSKR0001",
            "UnixType": "Yskra",
            "VID": "0x2E7A",
            "WinType": "Talvo Yskra"
        },
        "Specific": {
            "EEPROM_ConfigurationSignature": "0x00",
            "EEPROM_DeviceRevision": "0x0000",
            "EEPROM_H_USB_S": "0x00",
            "EEPROM_LangId": "0x0000",
            "EEPROM_ManufacturerName": "Mirrane",
            "EEPROM_PowerMode": "0x00",
            "EEPROM_ProductId": "0x1096",
            "EEPROM_ProductName": "Drive",
            "EEPROM_SerialNumber": "YSKR0001",
            "EEPROM_VendorId": "0x2E7A"
        }
    },
    {
        "Device": {
            "Chip": "NXP",
            "DevicePID": "0x109A",
            "DeviceVID": "0x2E7A",
            "FirmwareVersion": "06.01.00.02.1F",
            "PID": "0x0017",
            "USBBridgeSerial": "",
            "USBBridgeSerialTrim8Symbols": "",
            "UnixType": "Pairon Dock TBT3",
            "VID": "0x1FC9",
            "WinType": "Talvo Pairon Dock"
        },
        "Specific": {
            "NXP_HardwareType": "0x06",
            "NXP_MajorVersion": "0x00",
            "NXP_MinorVersion": "0x02",
            "NXP_SubVersion": "0x1F",
            "NXP_Version": "0x01"
        }
    },
    {
        "Device": {
            "Chip": "NXP",
            "DevicePID": "0x109A",
            "DeviceVID": "0x2E7A",
            "FirmwareVersion": "06.02.00.01.05",
            "PID": "0x0081",
            "USBBridgeSerial": "DOCK0001",
            "USBBridgeSerialTrim8Symbols": "DOCK0001",
            "UnixType": "Pairon Dock TBT3",
            "VID": "0x2E7A",
            "WinType": "Talvo Pairon Dock"
        },
        "Specific": {
            "NXP_HardwareType": "0x06",
            "NXP_MajorVersion": "0x00",
            "NXP_MinorVersion": "0x01",
            "NXP_SubVersion": "0x05",
            "NXP_Version": "0x02"
        }
    },
    {
        "Device": {
            "Chip": "SCSI to NXP bridge",
            "DevicePID": "0xAA17",
            "DeviceVID": "0x2B61",
            "FirmwareVersion": "0D.01.00.02.1F",
            "PID": "0xAA17",
            "USBBridgeSerial": "QUIB0001",
            "USBBridgeSerialTrim8Symbols": "QUIB0001",
            "UnixType": "Quib",
            "VID": "0x2B61",
            "WinType": "Mirrane Quib"
        },
        "Specific": {
            "SCSI_to_NXP_HardwareType": "0x0D",
            "SCSI_to_NXP_MajorVersion": "0x00",
            "SCSI_to_NXP_MinorVersion": "0x02",
            "SCSI_to_NXP_SubVersion": "0x1F",
            "SCSI_to_NXP_Version": "0x01"
        }
    },
    {
        "Device": {
            "Chip": "SCSI to STM32 bridge",
            "DevicePID": "0x2021",
            "DeviceVID": "0x2B61",
            "FirmwareVersion": "1.0.0",
            "PID": "0x2021",
            "USBBridgeSerial": "TAMS0001",
            "USBBridgeSerialTrim8Symbols": "TAMS0001",
            "UnixType": "Tamsel",
            "VID": "0x2B61",
            "WinType": "Mirrane Tamsel"
        },
        "Specific": {
            "SCSI_to_STM32_HardwareType": "0x0A"
        }
    },
    {
        "Device": {
            "Chip": "Phison SSD",
            "DevicePID": "0x10CD",
            "DeviceVID": "0x2E7A",
            "FirmwareVersion": "KWPD.C0.01",
            "PID": "0x10CD",
            "USBBridgeSerial": "JMSS0001",
            "USBBridgeSerialTrim8Symbols": "JMSS0001",
            "UnixType": "GrelmSSD",
            "VID": "0x2E7A",
            "WinType": "Talvo GrelmSSD"
        },
        "Specific": {
            "JM_to_NVME_ActiveSlot": 1,
            "JM_to_NVME_Firmware": "KWPD.C0.01",
            "JM_to_NVME_Model": "Mirrane NVMe SSD",
            "JM_to_NVME_Serial": "SN0000000001",
            "JM_to_NVME_Slot0RO": 0,
            "JM_to_NVME_Slot1": "KWPD.C0.01",
            "JM_to_NVME_Slot2": "",
            "JM_to_NVME_Slot3": "",
            "JM_to_NVME_SlotCount": 3
        }
    },
    {
        "Device": {
            "Chip": "STM32 DFU bridge",
            "DevicePID": "0x2022",
            "DeviceVID": "0x2B61",
            "FirmwareVersion": "2.1.0",
            "PID": "0x2022",
            "USBBridgeSerial": "QUOR0001",
            "USBBridgeSerialTrim8Symbols": "QUOR0001",
            "UnixType": "Quorrin",
            "VID": "0x2B61",
            "WinType": "Mirrane Quorrin"
        },
        "Specific": {
            "SCSI_to_STM32_HardwareType": "0x0A"
        }
    },
    {
        "Device": {
            "Chip": "HID DFU bridge",
            "DevicePID": "0x202D",
            "DeviceVID": "0x2B61",
            "FirmwareVersion": "3.0.2",
            "PID": "0x201D",
            "USBBridgeSerial": "HSTM0001",
            "USBBridgeSerialTrim8Symbols": "HSTM0001",
            "UnixType": "Trulow",
            "VID": "0x2B61",
            "WinType": "Mirrane Trulow"
        },
        "Specific": {
            "HID_to_STM32_HardwareType": "0x0A"
        }
    },
    {
        "Device": {
            "Chip": "HID DFU bridge",
            "DevicePID": "0x1109",
            "DeviceVID": "0x2E7A",
            "FirmwareVersion": "0.0.1",
            "PID": "0x1104",
            "USBBridgeSerial": "DFUBRIDGE",
            "USBBridgeSerialTrim8Symbols": "DFUBRIDGE",
            "UnixType": "Olvendra",
            "VID": "0x2E7A",
            "WinType": "Talvo Olvendra"
        },
        "Specific": {
            "HardwareType": "0xFF"
        }
    },
    {
        "Device": {
            "Chip": "JMicron Usb to NVME bridge",
            "DevicePID": "0x10CD",
            "DeviceVID": "0x2E7A",
            "FirmwareVersion": "54.2.1.2",
            "PID": "0x10CD",
            "USBBridgeSerial": "JMSS0001",
            "USBBridgeSerialTrim8Symbols": "JMSS0001",
            "UnixType": "GrelmSSD",
            "VID": "0x2E7A",
            "WinType": "Talvo GrelmSSD"
        },
        "Specific": {
            "JMicronFirmware": "54.2.1.2",
            "JMicronInternalCode": "FALSE"
        }
    }
])";

TEST(MixedMachineReport, EveryFamilyInGroupOrderAsWorkedOut)
{
    // Slower than real time: the hub's STM32 answers each query within its 100 ms on a loaded machine too,
    // where a sanitized thread can wait a good part of a second for a core.
    Talvo::ScopedClockFactor slow(0.2);
    ScopedFileSystemRoot root { "report-mixed" };
    sim::MixedMachine machine;
    Talvo::UpdateManager manager;
    EXPECT_EQ(manager.fillJSON(nullptr), std::string(kMixedReport));
}

// A package identity that the group's built-in map also holds takes the lower of the two sub-groups.
// The bootloader's identity is built in with sub-group 23 (the bootloader drive); 24 names no driver
// of group 8, and 17 a HID controller that cannot read a drive: either leaves the bootloader out.
struct SubGroupCase {
    const char* name;
    std::vector<const char*> variants; // sub-groups declared for 0x1FC9 0x0017, in package order
    bool reported;
};

class PackageAgainstBuiltIn : public ::testing::TestWithParam<SubGroupCase> { };

TEST_P(PackageAgainstBuiltIn, TheLowerSubGroupServesTheDrive)
{
    ScopedFileSystemRoot root { "report-subgroups" };
    sim::MixedMachine machine({ Family::NxpBootloader });
    json variants = json::array();
    for (const char* subGroup : GetParam().variants)
        variants.push_back(
            { { "SubGroup", subGroup }, { "Config", { { { "VID", "0x1FC9" }, { "PID", "0x0017" } } } } });
    const std::string package = json { { "Chips", { { { "ChipVariants", variants } } } } }.dump();
    Talvo::UpdateManager manager;
    const json chips = json::parse(manager.fillJSON(package.c_str()));
    if (!GetParam().reported) {
        EXPECT_EQ(chips, json::array());
        return;
    }
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]["Device"]["FirmwareVersion"], "06.01.00.02.1F");
}

INSTANTIATE_TEST_SUITE_P(Variants, PackageAgainstBuiltIn,
    ::testing::Values(SubGroupCase { "HigherPackageSubGroup", { "NXP_ASMediaBridgeQuib" }, true },
        SubGroupCase { "FirstVariantHigher", { "NXP_ASMediaBridgeQuib", "NXP_PaironDock" }, true },
        SubGroupCase { "LowerPackageSubGroup", { "NXP_PaironDock" }, false },
        SubGroupCase { "FirstVariantLower", { "NXP_PaironDock", "NXP_FlashDrive" }, false },
        SubGroupCase { "SameSubGroup", { "NXP_FlashDrive", "NXP_PaironDock" }, true }),
    [](const ::testing::TestParamInfo<SubGroupCase>& info) { return info.param.name; });

// Serials with an é: the drive's USB serial carries it as text, the bridge's configuration and the SSD's
// identify data as the Latin-1 byte 0xE9, and the drivers cut the drive's characters to 8 bits, as they
// do on the device.
TEST(MixedMachineReport, Latin1SerialsReachTheReportAsUtf8)
{
    ScopedFileSystemRoot root { "report-latin1" };
    TaskMachine machine;
    const std::string latin1 = "YS\xE9"
                               "00001";
    const std::string expected = "YS\xC3\xA9"
                                 "00001";
    sim::DriveSpec spec;
    spec.vendorId = Talvo::TalvoVendorId;
    spec.productId = 0x1096;
    spec.serial = expected;
    spec.size = 1ull << 30;
    sim::ASMediaDrive drive(machine.machine(), machine.kernelDrives(),
        std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(11),
            sim::ASMediaBridge::makeConfig(latin1, "Mirrane", "Drive", spec.vendorId, spec.productId),
            sim::MixedMachine::kYskraVersion),
        spec);
    sim::NvmeTunnelBridge::Identity ssd;
    ssd.serial = latin1;
    sim::JMicronBridge::Chip chip;
    chip.version = { 54, 2, 1, 2 };
    machine.plugJMicron(std::make_shared<sim::JMicronBridge>(chip, std::make_shared<sim::NvmeTunnelBridge>(ssd)),
        Talvo::TalvoVendorId, 0x10CD);
    Talvo::UpdateManager manager;
    const char* text = manager.fillJSON(nullptr);
    json chips;
    ASSERT_NO_THROW(chips = json::parse(text)) << text;
    ASSERT_EQ(chips.size(), 3u) << text; // the Yskra's bridge, the SSD and its bridge
    EXPECT_EQ(chips[0]["Device"]["USBBridgeSerial"], expected);
    EXPECT_EQ(chips[0]["Device"]["USBBridgeSerialTrim8Symbols"], expected);
    EXPECT_EQ(chips[0]["Specific"]["EEPROM_SerialNumber"], expected);
    EXPECT_EQ(chips[1]["Specific"]["JM_to_NVME_Serial"], expected);
}

} // namespace
