// The device report over drives found by discovery, read through the pass-through, the kernel
// extension and the simulated bridges: package reading and its warnings, completion of each chip's
// description, de-duplication, containment of failures and the per-thread result text.

#include "FileSystemRoot.h"
#include "FreshLog.h"
#include "jmicron/JMicronDrive.h"
#include "LogCapture.h"
#include "nxp/NxpController.h"
#include "nxp/NxpFirmware.h"
#include "ReportText.h"
#include "TaskMachine.h"
#include "UpdateManager.h"
#include "VendorIds.h"

#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Talvo::MirraneVendorId;
using Talvo::TalvoVendorId;

// The exact warnings fillJSON logs for each malformed package shape. The tests match them as
// substrings of the captured log: empty package, not an object, no values under Chips, Chips not
// an array, and ChipVariants not an array.
const char* const kW1 = "UpdateManager::fillJSON - warning optionalUpdateJson is empty!";
const char* const kW2 = "UpdateManager::fillJSON - warning optionalUpdateJson is not an object!";
const char* const kW3
    = "UpdateManager::fillJSON - warning optionalUpdateJson doesn't contain any values for key: Chips";
const char* const kW4 = "UpdateManager::fillJSON - warning optionalUpdateJson contains key: Chips, but is not array!";
const char* const kW4Variants
    = "UpdateManager::fillJSON - warning optionalUpdateJson contains key: ChipVariants, but is not array!";

bool contains(const std::string& text, const std::string& part)
{
    // A plain substring test. An empty part is always found.
    return text.find(part) != std::string::npos;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search restarts one character past each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa". With an empty part, every position including the end matches, giving
    // text.size() + 1.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

json report(const Talvo::UpdateManager& manager, const char* package)
{
    // json::parse throws on text that is not JSON, so a malformed report fails the calling test
    // with an exception rather than an assertion.
    return json::parse(manager.fillJSON(package));
}

// A package that declares the identities of one variant under a sub-group, with the product's names.
std::string packageOf(const std::string& chips)
{
    // The chips text is spliced in raw and must itself be valid JSON. For example, packageOf("[]")
    // yields a package whose Chips value is an empty array, under the product names "Package
    // Drive" and "PkgDrive".
    return R"({"Device": {"WinType": "Package Drive", "UnixType": "PkgDrive"}, "Chips": )" + chips + "}";
}

TEST(DeviceReport, NoDeviceAndNoPackageGiveAnEmptyArray)
{
    TaskMachine machine;
    LogCapture log(freshLogName("report-empty"));
    Talvo::UpdateManager manager;
    // EXPECT_STREQ compares the returned C string's characters, not the pointer.
    EXPECT_STREQ(manager.fillJSON(nullptr), "[]");
    const std::string lines = log.text();
    EXPECT_TRUE(contains(lines, "UpdateManager::fillJSON - additional config JSON not found, use known device list."));
    EXPECT_TRUE(contains(lines, "UpdateManager::fillJSON - found chip count: 0"));
    // A null package takes the built-in list path and logs none of the empty-package warnings.
    EXPECT_FALSE(contains(lines, kW1)); // a missing package is not an empty one
}

// The text of one Yskra drive behind its ASMedia bridge, worked out from the tables: the drive's own
// description, then the group's and the product's names and identifiers, members in name order.
TEST(DeviceReport, OneDriveGoldenText)
{
    TaskMachine machine;
    machine.plugASMedia(TalvoVendorId, 0x1096, "TS001234", 11);
    Talvo::UpdateManager manager;
    const std::string expected = R"([
    {
        "Device": {
            "Chip": "ASMedia USB to SATA bridge",
            "DevicePID": "0x1096",
            "DeviceVID": "0x2E7A",
            "FirmwareVersion": "123456.01.02.03",
            "PID": "0x1096",
            "USBBridgeSerial": "TS001234",
            "USBBridgeSerialTrim8Symbols": "TS001234",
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
            "EEPROM_SerialNumber": "TS001234",
            "EEPROM_VendorId": "0x2E7A"
        }
    }
])";
    // The comparison is exact text, so member order, the four-space indent and the absence of any
    // extra member are all checked.
    EXPECT_EQ(manager.fillJSON(nullptr), expected);
}

struct PackageCase {
    const char* name;
    // Each name becomes the suffix of the generated test name.
    const char* package; // null: no package text at all
    // Every line here must appear in the log, and every line in notLogged must not.
    std::vector<const char*> logged;
    std::vector<const char*> notLogged;
};

class PackageWarnings : public ::testing::TestWithParam<PackageCase> { };

TEST_P(PackageWarnings, LogsItsWarningsAndStillReportsTheBuiltInDevices)
{
    TaskMachine machine;
    machine.plugASMedia(TalvoVendorId, 0x1096, "YS000001", 11);
    LogCapture log(freshLogName("report-warnings"));
    Talvo::UpdateManager manager;
    const json chips = report(manager, GetParam().package);
    const std::string lines = log.text();
    // Whatever shape the package takes, the single built-in Yskra drive is still reported, so a
    // bad package never removes built-in devices.
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]["Device"]["UnixType"], "Yskra");
    for (const char* line : GetParam().logged)
        EXPECT_TRUE(contains(lines, line)) << line;
    for (const char* line : GetParam().notLogged)
        EXPECT_FALSE(contains(lines, line)) << line;
}

// The cases pin down which warnings each shape triggers. "{}" is an object, so it lacks only the
// not-an-object warning. "[1]" is not empty, so it lacks only the empty warning. Text that cannot
// be parsed logs the parse error and then the same three warnings as empty text. ChipVariants
// given as an empty array is accepted without a warning.
INSTANTIATE_TEST_SUITE_P(Texts, PackageWarnings,
    ::testing::Values(PackageCase { "Null", nullptr, {}, { kW1, kW2, kW3 } },
        PackageCase { "EmptyText", "", { kW1, kW2, kW3 }, { kW4 } },
        PackageCase { "EmptyObject", "{}", { kW1, kW3 }, { kW2, kW4 } },
        PackageCase { "ArrayOfNumber", "[1]", { kW2, kW3 }, { kW1 } },
        PackageCase { "EmptyArray", "[]", { kW1, kW2, kW3 }, { kW4 } },
        PackageCase { "Unparsable", "{\"Chips\": [",
            { "UpdateManager::fillJSON - can't parse input json string. Data invalid!", kW1, kW2, kW3 }, {} },
        PackageCase { "ChipsNotArray", R"({"Chips": {"Group": "NXP"}})", { kW4 }, { kW1, kW2, kW3 } },
        PackageCase { "VariantsAsObject", R"({"Chips": [{"ChipVariants": {"a": {"SubGroup": "Tamsel"}}}]})",
            { kW4Variants }, { kW1, kW2, kW3, kW4 } },
        PackageCase { "VariantsAsText", R"({"Chips": [{"ChipVariants": "Tamsel"}]})", { kW4Variants }, {} },
        PackageCase { "VariantsNull", R"({"Chips": [{"ChipVariants": null}]})", { kW4Variants }, {} },
        PackageCase { "VariantsAsArray", R"({"Chips": [{"ChipVariants": []}]})", {}, { kW4Variants } }),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

// An identity without a built-in description, read from each form the package's chips can take.
struct VariantCase {
    const char* name;
    // The raw JSON text of the package's Chips value, wrapped by packageOf.
    std::string chips;
    // Whether the identity 0x1234:0x5678 ends up in the report.
    bool declared;
};

class PackageVariants : public ::testing::TestWithParam<VariantCase> { };

TEST_P(PackageVariants, DeclaredIdentitiesTakeThePackagesNames)
{
    TaskMachine machine;
    // This identity has no built-in description, so only a package that declares it can make the
    // drive appear.
    machine.plugASMedia(0x1234, 0x5678, "PK000001", 1);
    Talvo::UpdateManager manager;
    const json chips = report(manager, packageOf(GetParam().chips).c_str());
    if (!GetParam().declared) {
        // Without a valid declaration, the drive is missing altogether rather than reported
        // without names.
        EXPECT_EQ(chips, json::array());
        return;
    }
    ASSERT_EQ(chips.size(), 1u);
    const json& device = chips[0]["Device"];
    EXPECT_EQ(device["WinType"], "Package Drive");
    EXPECT_EQ(device["UnixType"], "PkgDrive");
    EXPECT_EQ(device["Chip"], "ASMedia USB to SATA bridge");
    // The package names a product, not its identifiers: empty texts are left out, not written empty.
    EXPECT_FALSE(device.contains("DeviceVID"));
    EXPECT_FALSE(device.contains("DevicePID"));
}

// One variant: sub-group ASMRecovery holding one identity. It is shared by the Forms cases and by
// the size-logging test.
const std::string kVariant = R"({"SubGroup": "ASMRecovery", "Config": [{"VID": "0x1234", "PID": "0x5678"}]})";

// An unknown sub-group name and an empty vendor text both leave the identity undeclared.
INSTANTIATE_TEST_SUITE_P(Forms, PackageVariants,
    ::testing::Values(VariantCase { "ChipItself", "[" + kVariant + "]", true },
        VariantCase { "VariantsArray", R"([{"ChipVariants": [)" + kVariant + "]}]", true },
        VariantCase { "VariantsObject", R"([{"ChipVariants": {"one": )" + kVariant + "}}]", true },
        // An object's member values are the variants: a lone variant object holds none.
        VariantCase { "VariantsSingleObject", R"([{"ChipVariants": )" + kVariant + "}]", false },
        VariantCase { "VariantsNull", R"([{"ChipVariants": null}])", false },
        VariantCase {
            "UnknownSubGroup", R"([{"SubGroup": "ASM9999", "Config": [{"VID": "0x1234", "PID": "0x5678"}]}])", false },
        // An empty vendor reads as 0, which discovery would take as any vendor.
        VariantCase {
            "EmptyVendor", R"([{"SubGroup": "ASMRecovery", "Config": [{"VID": "", "PID": "0x5678"}]}])", false }),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

TEST(DeviceReport, AnUndeclaredIdentityWithoutDescriptionGetsNoNames)
{
    TaskMachine machine;
    // 0x174C:0x55AA is reported as a chip, but neither with nor without a package does it get
    // product names or device identifiers.
    machine.plugASMedia(0x174C, 0x55AA, "RC000001", 1); // built in, but no product described
    Talvo::UpdateManager manager;
    // Without the cast, nullptr and the string literal deduce different element types, and the
    // braced list would not compile. Both passes use the same manager.
    for (const char* package : { static_cast<const char*>(nullptr), R"({"Device": {"WinType": "W", "UnixType": "U"},
            "Chips": [{"SubGroup": "ASMRecovery", "Config": [{"VID": "0x1234", "PID": "0x5678"}]}]})" }) {
        const json chips = report(manager, package);
        ASSERT_EQ(chips.size(), 1u);
        EXPECT_EQ(chips[0]["Device"]["Chip"], "ASMedia USB to SATA bridge");
        for (const char* key : { "WinType", "UnixType", "DeviceVID", "DevicePID" })
            EXPECT_FALSE(chips[0]["Device"].contains(key)) << key;
    }
}

// The bootloader's own identity names nothing: the product comes from the hardware type in the version.
TEST(DeviceReport, ABootloaderNamesTheProductOfItsHardwareType)
{
    ScopedFileSystemRoot root { "report-nxpboot" };
    TaskMachine machine;
    // The five version bytes begin with the hardware type 0x06, which is the byte the expected
    // names are taken from.
    const auto controller = std::make_shared<sim::NxpController>(
        machine.machine(), sim::makeNxpImage(4096, { 0x06, 0x01, 0x00, 0x02, 0x1F }), "NXP0001");
    controller->enterBootloader(std::chrono::milliseconds(0));
    // Waiting until the controller is idle ensures discovery sees it in bootloader mode, under
    // 0x1FC9:0x0017.
    controller->waitIdle();
    Talvo::UpdateManager manager;
    const json chips = report(manager, nullptr);
    ASSERT_EQ(chips.size(), 1u);
    json device = chips[0]["Device"];
    for (const char* key : { "FirmwareVersion", "USBBridgeSerial", "USBBridgeSerialTrim8Symbols" })
        EXPECT_EQ(device.erase(key), 1u) << key;
    const json expected
        = { { "VID", "0x1FC9" }, { "PID", "0x0017" }, { "Chip", "NXP" }, { "WinType", "Talvo Pairon Dock" },
              { "UnixType", "Pairon Dock TBT3" }, { "DeviceVID", "0x2E7A" }, { "DevicePID", "0x109A" } };
    // Whole-object equality also proves that no other member is present.
    EXPECT_EQ(device, expected);
}

// The maker's JMicron product is one drive in two groups: the SSD's (2) comes before the bridge's (7).
TEST(DeviceReport, OneDriveGivesOneChipInEachOfItsGroupsInGroupOrder)
{
    TaskMachine machine;
    sim::DriveSpec spec;
    spec.vendorId = TalvoVendorId;
    spec.productId = 0x10CD;
    spec.serial = "JMS0001";
    spec.size = 1ull << 30;
    sim::JMicronDrive drive(machine.machine(), machine.kernelDrives(),
        std::make_shared<sim::JMicronBridge>(sim::JMicronBridge::Chip {}, std::make_shared<sim::NvmeTunnelBridge>()),
        spec);
    Talvo::UpdateManager manager;
    const json chips = report(manager, nullptr);
    // Two chips for one physical drive: group 2 sorts before group 7, so the SSD is listed first.
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0]["Device"]["Chip"], "Phison SSD");
    EXPECT_EQ(chips[1]["Device"]["Chip"], "JMicron Usb to NVME bridge");
    for (const json& chip : chips) {
        EXPECT_EQ(chip["Device"]["WinType"], "Talvo GrelmSSD");
        EXPECT_EQ(chip["Device"]["DevicePID"], "0x10CD");
    }
    // Only the bridge chip's version is checked.
    EXPECT_EQ(chips[1]["Device"]["FirmwareVersion"], "06.1.0.4A");
}

TEST(DeviceReport, TheFirstVariantOfAnIdentityDecidesItsGroup)
{
    TaskMachine machine;
    machine.plugASMedia(0x1234, 0x5678, "PK000001", 1);
    Talvo::UpdateManager manager;
    // Both variants declare the same identity, so only their order differs between the two
    // packages.
    const std::string config = R"("Config": [{"VID": "0x1234", "PID": "0x5678"}])";
    // First in group 1: the drive is listed and named from the package. First in the STM32 bridge
    // group: the ASMedia group never sees the identity.
    const json first = report(manager,
        packageOf(R"([{"ChipVariants": [{"SubGroup": "ASMRecovery", )" + config
            + R"(}, {"SubGroup": "STM32_ASMediaBridgeTamsel", )" + config + "}]}]")
            .c_str());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["Device"]["WinType"], "Package Drive");
    // The same manager reads a second package, so this also shows the first package's mapping does
    // not persist between reports.
    const json second = report(manager,
        packageOf(R"([{"SubGroup": "STM32_ASMediaBridgeTamsel", )" + config + R"(}, {"SubGroup": "ASMRecovery", )"
            + config + "}]")
            .c_str());
    // Only the ASMedia chip is excluded here. The loop passes on an empty report too.
    for (const json& chip : second)
        EXPECT_NE(chip["Device"]["Chip"], "ASMedia USB to SATA bridge");
}

TEST(DeviceReport, OneChipPerPhysicalDriveOfAnIdentity)
{
    TaskMachine machine;
    machine.plugASMedia(TalvoVendorId, 0x1096, "YS000001", 11);
    // Identical identity and serial, so the report counts one drive.
    machine.plugASMedia(TalvoVendorId, 0x1096, "YS000001", 11); // the same drive seen twice
    Talvo::UpdateManager manager;
    EXPECT_EQ(report(manager, nullptr).size(), 1u);
    // A second serial under the same identity is a second physical drive. The next report on the
    // same manager finds it, so discovery runs on every call.
    machine.plugASMedia(TalvoVendorId, 0x1096, "YS000002", 11);
    EXPECT_EQ(report(manager, nullptr).size(), 2u);
}

// The package's description is named by its size, never copied into the log: a package may hold a large one.
TEST(DeviceReport, ThePackageIsLoggedOnceByItsSizeButReadEveryTime)
{
    TaskMachine machine;
    machine.plugASMedia(0x1234, 0x5678, "PK000001", 1);
    const std::string package = packageOf("[" + kVariant + "]");
    LogCapture log(freshLogName("report-quoted"));
    Talvo::UpdateManager manager;
    EXPECT_EQ(report(manager, package.c_str()).size(), 1u);
    EXPECT_EQ(report(manager, package.c_str()).size(), 1u);
    const std::string lines = log.text();
    // The size is the package text's length in bytes, logged once even though the package is read
    // twice.
    EXPECT_EQ(
        occurrences(lines,
            "UpdateManager::fillJSON - found additional config JSON of " + std::to_string(package.size()) + " bytes"),
        1u);
    // Not even a single copy of the package text reaches the log.
    EXPECT_EQ(occurrences(lines, package), 0u);
    // The chip count is logged on every report.
    EXPECT_EQ(occurrences(lines, "UpdateManager::fillJSON - found chip count: 1"), 2u);
}

TEST(DeviceReport, AFailureInAGroupGivesAnEmptyReportAndTheNextReportIsWhole)
{
    TaskMachine machine;
    machine.plugASMedia(TalvoVendorId, 0x1096, "TS001234", 11);
    LogCapture log(freshLogName("report-failure"));
    Talvo::UpdateManager manager;
    // The next matching registry call throws, failing one group's discovery inside the report.
    platform::registry::throwOnNextMatchingCalls(1);
    // The failure is caught: the whole report becomes "[]" instead of partial results, and it is
    // logged once.
    EXPECT_STREQ(manager.fillJSON(nullptr), "[]");
    EXPECT_EQ(occurrences(log.text(), "UpdateManager::fillJSON - device report failed"), 1u);
    // Nothing of the failure remains: the following report is complete.
    const json chips = report(manager, nullptr);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]["Device"]["UnixType"], "Yskra");
}

TEST(DeviceReport, EachThreadKeepsItsOwnText)
{
    TaskMachine machine;
    Talvo::UpdateManager manager;
    // Taken before any drive is plugged, so this thread's text is "[]".
    const char* mine = manager.fillJSON(nullptr);
    machine.plugASMedia(TalvoVendorId, 0x1096, "TS001234", 11);
    const char* theirs = nullptr;
    std::string theirText;
    std::thread([&] {
        theirs = manager.fillJSON(nullptr);
        // The text is copied inside the other thread, so the later checks do not depend on that
        // thread's buffer after join.
        theirText = theirs;
    }).join();
    // The two threads' texts have different addresses.
    EXPECT_NE(mine, theirs);
    // This thread's text is still "[]" after the other thread reported one drive, so a report only
    // replaces the calling thread's text.
    EXPECT_STREQ(mine, "[]");
    EXPECT_EQ(json::parse(theirText).size(), 1u);
    // The next report on this thread replaces this thread's text.
    const char* again = manager.fillJSON(nullptr);
    // `mine` is not read after this call.
    EXPECT_EQ(json::parse(again).size(), 1u);
}

TEST(DeviceReport, MovedManagersKeepReporting)
{
    TaskMachine machine;
    machine.plugASMedia(TalvoVendorId, 0x1096, "TS001234", 11);
    Talvo::UpdateManager first;
    // After construction from it, `first` is a moved-from object until the assignment below.
    Talvo::UpdateManager second(std::move(first));
    first = std::move(second); // exchanges: first has a record again
    // The report runs on the object that was moved from and then assigned back.
    EXPECT_EQ(report(first, nullptr).size(), 1u);
}

// Device texts cut to 8 bits are not UTF-8; the serialiser would refuse them.
TEST(ReportText, InvalidUtf8IsReadAsLatin1AndValidTextStays)
{
    json value = { { "Device",
                       { { "USBBridgeSerial",
                             "AB\xE9"
                             "C" },
                           { "Model", "caf\xC3\xA9" } } },
        { "Key\xFF", { "x\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "ok \xF0\x9F\x98\x80" } } };
    const json parsed = json::parse(Talvo::serialiseReport(value));
    EXPECT_EQ(parsed["Device"]["USBBridgeSerial"],
        "AB\xC3\xA9"
        "C");
    EXPECT_EQ(parsed["Device"]["Model"], "caf\xC3\xA9");
    // Each invalid string is recoded byte by byte as Latin-1. For example, "x\xC3" becomes
    // "x\xC3\x83" and "\xC0\xAF" becomes "\xC3\x80\xC2\xAF", while ASCII bytes stay as they are.
    const json expected = { "x\xC3\x83", "\xC3\xAD\xC2\xA0\xC2\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80",
        "\xC3\x80\xC2\xAF", "ok \xF0\x9F\x98\x80" };
    // The key "Key\xFF" is recoded the same way, to "Key\xC3\xBF".
    EXPECT_EQ(parsed["Key\xC3\xBF"], expected);
}

} // namespace
