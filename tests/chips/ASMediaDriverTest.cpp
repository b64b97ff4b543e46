/*
 * Drives the ASMedia driver entry point against the simulated bridge, end to end. Rig plugs a
 * model into the simulated machine and finds its drive through discovery. It builds drivers on
 * demand, so every command travels the real pass-through path and lands in both the model's log
 * and the disk's log. The tests check the identity record, the version read, IO features by chip
 * identifier, which serial is chosen, image layout per sub-group, the write order and parsing of
 * configuration overrides, serial generation, error codes and log lines for each fault, fallback
 * when the configuration cannot be read, UTF-8 output and behaviour with a missing drive.
 */
#include "AbstractASMediaUSBtoSATAbridgeChipEntryPoint.h"

#include "support/ImageRules.h"
#include "support/LogCapture.h"
#include "support/PluggedBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using sim::ASMediaBridge;
using Talvo::AbstractASMediaUSBtoSATAbridgeChipEntryPoint;
using Talvo::ChipIOFeatures;
using Talvo::ChipSubGroupType;
using Talvo::ChipUpdateErrorType;
using Bytes = std::vector<std::uint8_t>;
using Private = Talvo::AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate;
using Config = Private::EepromConfigData;

namespace {

const ASMediaBridge::Version kOldVersion { 0x12, 0x34, 0x56, 0x01, 0x02, 0x03 };
// The last byte, 0xAF, makes the version string show uppercase hex ("AF").
const ASMediaBridge::Version kNewVersion { 0x21, 0x05, 0x11, 0x07, 0x08, 0xAF };

std::uint8_t sum(Bytes::const_iterator begin, Bytes::const_iterator end)
{
    // The sum is cut to 8 bits, matching the bridge's checksums.
    return static_cast<std::uint8_t>(std::accumulate(begin, end, 0u));
}

// One bridge behind a drive plugged into the simulated machine and the drive handle discovery finds for
// it; the driver is built on demand as the engine builds it, so every command crosses the engine's
// pass-through, the device-access library and the kernel extension.
struct Rig {
    using Identity = PluggedBridge::Identity;

    // Sub-groups 1 (recovery) and 0 (none, no firmware signature) ride on the chip of sub-group 5.
    explicit Rig(int subGroup = 5, ASMediaBridge::Config config = defaultConfig(), const Identity& identity = {})
        : Rig(ASMediaBridge::chipOfSubGroup(subGroup <= 1 ? 5 : subGroup), subGroup, config, identity)
    {
    }
    // Members are built in declaration order: the model, then the plugged drive, then discovery.
    // So drive exists only once the bridge is attached. This constructor lets a test change the
    // chip before plugging, while subGroup is what the driver is told.
    Rig(ASMediaBridge::Chip chip, int subGroup, ASMediaBridge::Config config, const Identity& identity)
        : subGroup(static_cast<ChipSubGroupType>(subGroup))
        , model(std::make_shared<ASMediaBridge>(chip, config, kOldVersion))
        , plugged(model, identity)
        , simulatedDisk(kernel::Ref<sim::ScsiDisk>::share(plugged.drive().disk()))
        , drive(plugged.discover())
    {
        // A rig without a discovered drive would make every later expectation meaningless, so
        // construction stops here.
        if (!drive)
            throw std::runtime_error("discovery does not find the plugged drive");
    }

    // Configuration layout used throughout: serial at 4 to 19, manufacturer at 24 to 67 and
    // product at 68 to 115. These are followed by vendor ID 116, product ID 118, revision 120 and
    // language 122, each two bytes with the low byte first. Then come host setting 124, power mode
    // 125, signature 126 and the checksum at 127.
    static ASMediaBridge::Config defaultConfig()
    {
        ASMediaBridge::Config config = ASMediaBridge::makeConfig("SER0001", "Mirrane", "Drive", 0x174C, 0x55AA);
        // Bytes 0 to 3 are outside the checksum: non-zero, so that a sum from byte 0 shows.
        config[0] = 0x5A;
        config[1] = 0x12;
        config[2] = 0x34;
        config[3] = 0x81;
        config[120] = 0x00; // device revision 0x0100
        config[121] = 0x01;
        config[122] = 0x09; // language 0x0409
        config[123] = 0x04;
        config[124] = 0x01;
        config[125] = 0x80;
        config[126] = 0x5A;
        // Bytes 120 to 126 were changed, so the checksum is worked out again.
        config[127] = ASMediaBridge::configChecksum(config);
        return config;
    }

    std::unique_ptr<AbstractASMediaUSBtoSATAbridgeChipEntryPoint> driver()
    {
        // A new driver is built on every call, and building one already sends commands. That is
        // why tests call clearLogs after driver() when they check only what an update sends.
        return std::make_unique<AbstractASMediaUSBtoSATAbridgeChipEntryPoint>(subGroup, drive);
    }

    // The drive's disk; it outlives an unplug so that its log can still be read.
    sim::ScsiDisk& disk() { return *simulatedDisk; }
    // The disk stays reachable through simulatedDisk after this call.
    void unplug() { plugged.drive().unplug(); }

    // Opcodes the disk received (INQUIRY included, which the disk answers itself), in order.
    Bytes opcodes()
    {
        Bytes codes;
        for (const sim::ScsiDisk::LogEntry& entry : disk().commandLog())
            codes.push_back(entry.command.cdb.at(0));
        return codes;
    }
    void clearLogs()
    {
        model->clearLog();
        disk().clearLog();
    }
    // Searches the model's log from the newest entry and returns the latest command with this
    // opcode, or nullptr.
    const sim::ScsiCommand* last(std::uint8_t opcode) const
    {
        // The result points at one shared copy, so each call overwrites what an earlier call
        // returned.
        static sim::ScsiCommand found;
        const auto log = model->commandLog();
        const auto it = std::find_if(
            log.rbegin(), log.rend(), [opcode](const sim::ScsiCommand& c) { return c.cdb.at(0) == opcode; });
        if (it == log.rend())
            return nullptr;
        found = *it;
        return &found;
    }

    ChipSubGroupType subGroup;
    std::shared_ptr<ASMediaBridge> model;
    PluggedBridge plugged;
    kernel::Ref<sim::ScsiDisk> simulatedDisk;
    std::shared_ptr<Talvo::AbstractDriveEntryPoint> drive;
};

// The update refers to the caller's buffer by address, so binary must outlive the update call.
nlohmann::json memoryUpdate(const Bytes& binary, nlohmann::json specific = nullptr)
{
    std::ostringstream address;
    address << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(binary.data());
    nlohmann::json update { { "MemoryPtr", address.str() }, { "MemorySize", binary.size() } };
    // Specific is added only when given, so memoryUpdate(binary) carries no overrides.
    if (!specific.is_null())
        update["Specific"] = std::move(specific);
    return update;
}

// Lowercase hex letters do not pass.
bool isUpperHex(std::uint8_t c)
{
    return std::isdigit(c) || (c >= 'A' && c <= 'F');
}

} // namespace

TEST(ASMediaDriverTest, ChipRecordOfASimulatedBridge)
{
    Rig rig;
    const auto driver = rig.driver();
    // FirmwareVersion prints the first three version bytes together and the last three separated
    // by dots. The EEPROM_ values come from the bytes set in defaultConfig.
    const nlohmann::json expected = nlohmann::json::parse(R"({
        "Device": {
            "VID": "0x174C",
            "PID": "0x55AA",
            "USBBridgeSerial": "SER0001",
            "USBBridgeSerialTrim8Symbols": "SER0001",
            "FirmwareVersion": "123456.01.02.03"
        },
        "Specific": {
            "EEPROM_SerialNumber": "SER0001",
            "EEPROM_ManufacturerName": "Mirrane",
            "EEPROM_ProductName": "Drive",
            "EEPROM_VendorId": "0x174C",
            "EEPROM_ProductId": "0x55AA",
            "EEPROM_DeviceRevision": "0x0100",
            "EEPROM_LangId": "0x0409",
            "EEPROM_H_USB_S": "0x01",
            "EEPROM_PowerMode": "0x80",
            "EEPROM_ConfigurationSignature": "0x5A"
        }
    })");
    EXPECT_EQ(driver->fillJSON(), expected);
    EXPECT_EQ(driver->getChipGroupType(), Talvo::ChipGroupType::ASMediaUSBtoSATAbridge);
    // Sub-group 5 is reported as ASM1153.
    EXPECT_EQ(driver->getChipSubGroupType(), ChipSubGroupType::ASM1153);
    EXPECT_EQ(driver->getSerialNumber(), "SER0001");
    EXPECT_EQ(driver->getManufacturerName(), "Mirrane");
    EXPECT_EQ(driver->getProductName(), "Drive");
    EXPECT_EQ(driver->getVendorId(), 0x174C);
    EXPECT_EQ(driver->getProductId(), 0x55AA);
    EXPECT_EQ(driver->getDeviceRevision(), 0x0100);
    EXPECT_EQ(driver->getLangId(), 0x0409);
    EXPECT_EQ(driver->getHostUSB(), 0x01);
    EXPECT_EQ(driver->getPowerMode(), 0x80);
    EXPECT_EQ(driver->getConfigurationSignature(), 0x5A);
    EXPECT_TRUE(driver->validateEntryPoint());
}

TEST(ASMediaDriverTest, VersionRegisterAndItsCommandBlock)
{
    Rig rig;
    const auto driver = rig.driver();
    rig.clearLogs();
    EXPECT_EQ(driver->getFirmwareVersion(), "123456.01.02.03");
    const sim::ScsiCommand* read = rig.last(0xE4);
    ASSERT_NE(read, nullptr);
    // Reads six bytes at register 0x07F0.
    EXPECT_EQ(read->cdb, (Bytes { 0xE4, 0x06, 0x00, 0x07, 0xF0, 0, 0, 0, 0, 0, 0, 0 }));
    rig.model->failNext(0xE4);
    // A failed register read gives an empty version string.
    EXPECT_EQ(driver->getFirmwareVersion(), "");
}

TEST(ASMediaDriverTest, FeaturesFollowTheChipIdentifier)
{
    struct Case {
        std::uint16_t identifier;
        int subGroup;
        std::vector<ChipIOFeatures> features;
    };
    const std::vector<ChipIOFeatures> readWrite { ChipIOFeatures::Read, ChipIOFeatures::Write };
    // Identifiers 0x1307, 0x2105, 0x2360 and 0xFFFF allow reading and writing. Sub-group 1 allows
    // reading only. Identifier 0x1234, and 0x2105 with its bytes swapped, get no features.
    const Case cases[] = {
        { 0x1307, 5, readWrite }, { 0x2105, 5, readWrite }, { 0x2360, 13, readWrite }, { 0xFFFF, 2, readWrite },
        { 0x2105, 1, { ChipIOFeatures::Read } }, { 0x1234, 5, { ChipIOFeatures::None } },
        { 0x0521, 5, { ChipIOFeatures::None } }, // the right bytes in the wrong order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        ASMediaBridge::Chip chip = ASMediaBridge::chipOfSubGroup(5);
        chip.identifier = c.identifier;
        Rig rig(chip, c.subGroup, Rig::defaultConfig(), {});
        EXPECT_EQ(rig.driver()->getIOFeatures(), c.features);
    }
}

TEST(ASMediaDriverTest, BridgeSerialPrefersTheConfigurationWhenTheDriveAgrees)
{
    struct Case {
        const char* eeprom;
        const char* drive;
        const char* expected;
    };
    // The configuration serial wins when it equals the drive's serial or its reverse; otherwise
    // the drive's serial is used. An empty drive serial gives an empty result, even when the
    // configuration has a serial.
    const Case cases[] = {
        { "SER0001", "SER0001", "SER0001" },
        { "1000RES", "SER0001", "1000RES" }, // the drive reports it reversed
        { "OTHER", "SER0001", "SER0001" },
        { "", "SER0001", "SER0001" },
        { "ABC", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eeprom);
        Rig::Identity identity;
        identity.serial = c.drive;
        Rig rig(5, ASMediaBridge::makeConfig(c.eeprom, "M", "P", 1, 2), identity);
        EXPECT_EQ(rig.driver()->fillJSON()["Device"]["USBBridgeSerial"], c.expected);
    }
}

TEST(ASMediaDriverTest, ImageSignatureAndPaddingPerSubGroup)
{
    // A 1000-byte binary: the image header then spans bytes 0 and 1, the signature sits at 1002,
    // the sum at 1003 and any padding starts at 1004.
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(1000, kNewVersion);
    const std::uint8_t binarySum = sum(binary.begin(), binary.end());
    for (const ImageRule& c : kImageRules) {
        SCOPED_TRACE(c.subGroup);
        EXPECT_EQ(Private::calcFirmwareSignature(static_cast<ChipSubGroupType>(c.subGroup)), c.signature);
        Rig rig(c.subGroup);
        const auto driver = rig.driver();
        // No overrides are given, so the update writes the image without changing any
        // configuration field.
        ASSERT_TRUE(driver->update(memoryUpdate(binary)));
        EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::NoError);
        const Bytes written = rig.model->flashedImage();
        ASSERT_EQ(written.size(), 1000 + 4 + c.zeros);
        EXPECT_EQ(written[0], 0xE8); // 1000 = 0x03E8, low byte first
        EXPECT_EQ(written[1], 0x03);
        EXPECT_TRUE(std::equal(binary.begin(), binary.end(), written.begin() + 2));
        EXPECT_EQ(written[1002], c.signature);
        EXPECT_EQ(written[1003], binarySum);
        EXPECT_TRUE(std::all_of(written.begin() + 1004, written.end(), [](std::uint8_t b) { return b == 0; }));
        // The whole image goes out in one command with an otherwise empty block.
        const sim::ScsiCommand* write = rig.last(0xE3);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(write->cdb, Bytes({ 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    }
    // These sub-groups have no firmware signature and get 0x00.
    for (int other : { 0, 1, 17, 29 })
        EXPECT_EQ(Private::calcFirmwareSignature(static_cast<ChipSubGroupType>(other)), 0x00) << other;
}

TEST(ASMediaDriverTest, ConfigurationIsWrittenFirstWithItsChecksumAndTheDriverKeepsItsCopy)
{
    Rig rig;
    const auto driver = rig.driver();
    rig.clearLogs();
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(600, kNewVersion);
    // Only the product name is overridden.
    ASSERT_TRUE(driver->update(memoryUpdate(binary, { { "EEPROM_ProductName", "New Name" } })));
    // After the INQUIRY, the update writes the configuration first and then the firmware. It sends
    // no 0xE0 read and uses the copy taken when the driver was built.
    EXPECT_EQ(rig.opcodes(), (Bytes { 0x12, 0xE1, 0xE3 }));
    const sim::ScsiCommand* write = rig.last(0xE1);
    ASSERT_NE(write, nullptr);
    // Byte 4 carries the 128-byte configuration length.
    EXPECT_EQ(write->cdb, (Bytes { 0xE1, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0 }));
    const Bytes& config = write->dataOut;
    ASSERT_EQ(config.size(), 128u);
    // Bytes 0 to 3 are not part of the checksum.
    EXPECT_EQ(config[127], sum(config.begin() + 4, config.begin() + 127));
    EXPECT_EQ(std::string(config.begin() + 68, config.begin() + 76), "New Name");
    // "New Name" fills bytes 68 to 75, and the rest of the product field, up to byte 115, is
    // filled with 0xFF.
    EXPECT_TRUE(std::all_of(config.begin() + 76, config.begin() + 116, [](std::uint8_t b) { return b == 0xFF; }));
    // Bytes the driver does not interpret go back as read.
    const ASMediaBridge::Config before = Rig::defaultConfig();
    // Bytes 0 to 67, including the four outside the checksum, go back exactly as read.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 68, config.begin()));
    // The driver's own copy keeps the values read at construction, even after the override was
    // written to the chip.
    EXPECT_EQ(driver->getProductName(), "Drive");
    EXPECT_EQ(driver->fillJSON()["Specific"]["EEPROM_ProductName"], "Drive");
}

TEST(ASMediaDriverTest, ConfigurationOverrides)
{
    struct Case {
        const char* name;
        nlohmann::json specific;
        std::size_t offset;
        Bytes expected;
        bool serialGiven;
    };
    const std::string name44(44, 'M');
    const std::string name48(48, 'P');
    // Text values are read as hex, with or without "0x". Integers are cut to 16 bits: 70000
    // becomes 0x1170 and -1 becomes 0xFFFF. Floats, booleans and null leave the bytes alone, while
    // empty or unreadable text writes zero. Single-byte fields take the low byte: 0x1FF gives 0xFF
    // and 300 gives 0x2C. Names that fit exactly are written; one character too many, or an empty
    // text, changes nothing.
    const Case cases[] = {
        { "vendor as 0x text", { { "EEPROM_VendorId", "0x174C" } }, 114, { 0xAA, 0xAA, 0x4C, 0x17, 0xAA }, false },
        { "vendor as bare text", { { "EEPROM_VendorId", "174C" } }, 116, { 0x4C, 0x17 }, false },
        { "vendor as integer", { { "EEPROM_VendorId", 5964 } }, 116, { 0x4C, 0x17 }, false },
        { "vendor as float", { { "EEPROM_VendorId", 5964.0 } }, 116, { 0xAA, 0xAA }, false },
        { "vendor as bool", { { "EEPROM_VendorId", true } }, 116, { 0xAA, 0xAA }, false },
        { "vendor as null", { { "EEPROM_VendorId", nullptr } }, 116, { 0xAA, 0xAA }, false },
        { "vendor as empty text", { { "EEPROM_VendorId", "" } }, 116, { 0x00, 0x00 }, false },
        { "vendor unreadable", { { "EEPROM_VendorId", "zz" } }, 116, { 0x00, 0x00 }, false },
        { "integer over 16 bits", { { "EEPROM_ProductId", 70000 } }, 118, { 0x70, 0x11 }, false },
        { "negative integer", { { "EEPROM_ProductId", -1 } }, 118, { 0xFF, 0xFF }, false },
        { "revision", { { "EEPROM_DeviceRevision", "0x0203" } }, 120, { 0x03, 0x02 }, false },
        { "language", { { "EEPROM_LangId", 0x0409 } }, 122, { 0x09, 0x04 }, false },
        { "host setting low byte", { { "EEPROM_H_USB_S", "0x1FF" } }, 123, { 0xAA, 0xFF, 0xAA }, false },
        { "power mode from integer", { { "EEPROM_PowerMode", 300 } }, 125, { 0x2C }, false },
        { "signature", { { "EEPROM_ConfigurationSignature", "5a" } }, 126, { 0x5A }, false },
        { "serial", { { "EEPROM_SerialNumber", "NEW1" } }, 4, { 'N', 'E', 'W', '1', 0xFF, 0xFF }, true },
        { "serial empty", { { "EEPROM_SerialNumber", "" } }, 4, { 0xAA, 0xAA }, true },
        { "serial too long", { { "EEPROM_SerialNumber", std::string(17, 'S') } }, 4, { 0xAA, 0xAA }, true },
        { "serial not text", { { "EEPROM_SerialNumber", 12 } }, 4, { 0xAA, 0xAA }, false },
        { "manufacturer at size", { { "EEPROM_ManufacturerName", name44 } }, 66, { 'M', 'M', 0xAA }, false },
        { "manufacturer too long", { { "EEPROM_ManufacturerName", name44 + "M" } }, 24, { 0xAA }, false },
        { "product at size", { { "EEPROM_ProductName", name48 } }, 114, { 'P', 'P', 0xAA }, false },
        { "product empty", { { "EEPROM_ProductName", "" } }, 68, { 0xAA }, false },
        { "unknown key", { { "EEPROM_Other", 1 } }, 0, Bytes(128, 0xAA), false },
        { "not an object", nlohmann::json::array({ 1 }), 0, Bytes(128, 0xAA), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        // 0xAA marks every byte an override leaves untouched.
        config.bytes.fill(0xAA);
        // The result is true whenever the serial key holds text, even when that text is empty or
        // too long to be written.
        EXPECT_EQ(Private::applyConfigurationOverrides(c.specific, config), c.serialGiven);
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), config.bytes.begin() + c.offset));
    }
}

// A blank serial is replaced by 16 uppercase hex characters followed by 0xFF in bytes 20 to 23.
// Two separate rigs get different serials.
TEST(ASMediaDriverTest, BlankSerialGetsAGeneratedOneUnlessTheUpdateNamesIt)
{
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(200, kNewVersion);
    ASMediaBridge::Config blank = ASMediaBridge::makeConfig("", "Mirrane", "Drive", 0x174C, 0x55AA);

    std::string first;
    for (int round = 0; round < 2; ++round) {
        Rig rig(5, blank);
        ASSERT_TRUE(rig.driver()->update(memoryUpdate(binary)));
        const ASMediaBridge::Config written = rig.model->config();
        const std::string serial(written.begin() + 4, written.begin() + 20);
        EXPECT_TRUE(std::all_of(serial.begin(), serial.end(), isUpperHex)) << serial;
        EXPECT_TRUE(std::all_of(written.begin() + 20, written.begin() + 24, [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_NE(serial, first);
        first = serial;
    }

    // An empty serial in the update keeps the blank one.
    Rig rig(5, blank);
    // An empty serial in the update blocks generation, so bytes 4 to 23 stay as they were.
    ASSERT_TRUE(rig.driver()->update(memoryUpdate(binary, { { "EEPROM_SerialNumber", "" } })));
    const ASMediaBridge::Config written = rig.model->config();
    EXPECT_TRUE(std::equal(blank.begin() + 4, blank.begin() + 24, written.begin() + 4));
}

// Each case arms a failure, runs one update, and checks the error code, the opcodes the disk saw
// since the driver was built, and a log line.
TEST(ASMediaDriverTest, FaultTable)
{
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(2048, kNewVersion);
    struct Case {
        const char* name;
        int subGroup;
        std::function<void(Rig&)> arm;
        nlohmann::json update;
        ChipUpdateErrorType code;
        Bytes opcodesAfterBuild;
        const char* logLine;
    };
    const nlohmann::json good = memoryUpdate(binary);
    // One byte more than the two-byte length field can hold.
    const Bytes oversized(65536, 0x11);
    const Case cases[] = {
        { "E1 fails", 5, [](Rig& r) { r.model->failNext(0xE1); }, good, ChipUpdateErrorType::WriteConfigurationFailed,
            { 0x12, 0xE1 },
            "*** Error - ASMedia::updateDeviceFirmware(const std::wstring firmwareFileName) - Write configuration: "
            "Access to connectedDrive EEPROM failed ! ***" },
        { "E3 fails", 5, [](Rig& r) { r.model->failNext(0xE3); }, good, ChipUpdateErrorType::WriteFirmwareFailed,
            { 0x12, 0xE1, 0xE3 },
            "*** Error - ASMedia::updateDeviceFirmware(const std::wstring firmwareFileName) - Write firmware: Access "
            "to connectedDrive EEPROM failed ! ***" },
        { "unplugged during the write", 5, [](Rig& r) { r.model->unplugDuringFirmwareWrite([&r] { r.unplug(); }); },
            good, ChipUpdateErrorType::WriteFirmwareFailed, { 0x12, 0xE1, 0xE3 }, "Write firmware: Access" },
        { "read-only chip", 1, nullptr, good, ChipUpdateErrorType::ChipInReadOnlyMode, { 0x12 },
            "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::update - chip hasn't write feature" },
        { "unknown chip", 5, [](Rig& r) { r.disk().setIdentity(sim::ScsiDisk::Identity()); }, good,
            ChipUpdateErrorType::ChipInReadOnlyMode, { 0x12 }, "chip hasn't write feature" },
        { "oversized image", 5, nullptr, memoryUpdate(oversized), ChipUpdateErrorType::FirmwareInvalidOrEmpty, { 0x12 },
            "*** Error - ASMedia::updateDeviceFirmware(const std::vector<unsigned char> &binaryData) - "
            "generateFirmwareImage(binaryData, firmSignature) is empty" },
        { "empty image file", 5, nullptr, { { "Bin", "/nonexistent/image.bin" } },
            ChipUpdateErrorType::FirmwareInvalidOrEmpty, { 0x12 },
            "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::generateFirmwareImage - input binary "
            "data is empty!" },
        { "empty json", 5, nullptr, nlohmann::json::object(), ChipUpdateErrorType::JsonInvalidOrEmpty, { 0x12 },
            "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::update - json is empty" },
        { "null json", 5, nullptr, nlohmann::json(), ChipUpdateErrorType::JsonInvalidOrEmpty, { 0x12 },
            "json is empty" },
        { "json not an object", 5, nullptr, nlohmann::json::array({ 1 }), ChipUpdateErrorType::JsonInvalidOrEmpty,
            { 0x12 },
            "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::update - json is not an object" },
        { "json text", 5, nullptr, nlohmann::json("image"), ChipUpdateErrorType::JsonInvalidOrEmpty, { 0x12 },
            "json is not an object" },
        { "no image key", 5, nullptr, { { "Specific", { { "EEPROM_PowerMode", 1 } } } },
            ChipUpdateErrorType::JsonInvalidOrEmpty, { 0x12 },
            "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::update - json doesn't contain bin or "
            "memory bin key" },
        { "sub-group without a firmware signature", 0, nullptr, good, ChipUpdateErrorType::ChipSignatureInvalid,
            { 0x12 },
            "*** Error - ASMedia::updateDeviceFirmware(const std::vector<unsigned char> &binaryData) - firmSignature "
            "is 0x0" },
        // A malformed image description ends the update without touching the code.
        { "image key of the wrong kind", 5, nullptr, { { "Bin", 7 } }, ChipUpdateErrorType::NoError, { 0x12 }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.subGroup);
        auto driver = rig.driver();
        // Logs are cleared after construction, so opcodesAfterBuild lists only what the update
        // sent.
        rig.clearLogs();
        if (c.arm)
            c.arm(rig);
        LogCapture log("fault");
        // The update's standard output is captured and then discarded.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(driver->update(c.update));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(driver->updatingErrorCode(), c.code);
        EXPECT_EQ(rig.opcodes(), c.opcodesAfterBuild);
        EXPECT_NE(log.text().find(c.logLine), std::string::npos) << c.logLine;
        // Cases that fail during the firmware write are not checked for an empty flashed image.
        if (c.code != ChipUpdateErrorType::WriteFirmwareFailed) {
            EXPECT_TRUE(rig.model->flashedImage().empty());
        }
    }
}

TEST(ASMediaDriverTest, DriveGoneWhileTheImageIsReadIsNotAccessible)
{
    Rig rig;
    auto driver = rig.driver();
    rig.clearLogs();
    // The directory comes from QUENLOW_TEST_TMP and falls back to /tmp.
    const char* tmp = std::getenv("QUENLOW_TEST_TMP");
    const std::string fifo = std::string(tmp ? tmp : "/tmp") + "/image-pipe.bin";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The image file is a pipe: its writer learns that the update reads it (after the feature check),
    // takes the drive away, then hands the image over.
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(600, kNewVersion);
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until a reader opens it. So the unplug happens only
        // once the update has started reading the image and before any data arrives.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        rig.unplug();
        if (fd >= 0) {
            (void)::write(fd, binary.data(), binary.size());
            ::close(fd);
        }
    });
    LogCapture log("gone");
    EXPECT_FALSE(driver->update({ { "Bin", fifo } }));
    writer.join();
    // The drive vanished after the feature check, so the error is TargetDriveNotAccessible rather
    // than a read-only refusal.
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::TargetDriveNotAccessible);
    EXPECT_NE(
        log.text().find("*** Error - ASMedia::updateDeviceFirmware - connectedDrive access error"), std::string::npos);
    // Only INQUIRY reached the disk; no write was tried.
    EXPECT_EQ(rig.opcodes(), (Bytes { 0x12 }));
    EXPECT_TRUE(rig.model->flashedImage().empty());
    ::unlink(fifo.c_str());
}

TEST(ASMediaDriverTest, FailedE3LeavesTheNewConfigurationInPlace)
{
    Rig rig;
    const auto driver = rig.driver();
    rig.model->failNext(0xE3);
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(100, kNewVersion);
    EXPECT_FALSE(driver->update(memoryUpdate(binary, { { "EEPROM_PowerMode", 7 } })));
    // 0xE1 had already succeeded, so the new power mode stays on the chip even though 0xE3 failed.
    EXPECT_EQ(rig.model->config()[125], 0x07);
    // A later complete run resets the code.
    EXPECT_TRUE(driver->update(memoryUpdate(binary)));
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::NoError);
    EXPECT_EQ(driver->updatingErrorDescription(), "");
}

TEST(ASMediaDriverTest, LargestImageThatFitsTheLengthField)
{
    Rig rig;
    const auto driver = rig.driver();
    // 65535 (0xFFFF) is the largest size the length field can hold. With no padding for sub-group
    // 5, the image is 65535 + 4 = 65539 bytes.
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(65535, kNewVersion);
    ASSERT_TRUE(driver->update(memoryUpdate(binary)));
    const Bytes written = rig.model->flashedImage();
    ASSERT_EQ(written.size(), 65539u);
    EXPECT_EQ(written[0], 0xFF);
    EXPECT_EQ(written[1], 0xFF);
    // A binary one byte past the limit, or well past it, gives an empty image, whichever value the
    // last argument has.
    EXPECT_TRUE(Private::generateFirmwareImage(Bytes(65536, 1), 0x3C, false).empty());
    EXPECT_TRUE(Private::generateFirmwareImage(Bytes(70000, 1), 0x3C, true).empty());
}

TEST(ASMediaDriverTest, UnreadableConfigurationFallsBackToTheDriveIdentity)
{
    Rig::Identity identity;
    identity.vendorId = 0x1058;
    identity.productId = 0x0A10;
    identity.serial = "57584B31443731"
                      "3730353939393939"; // 30 characters, cut to 16
    identity.vendorName = "Vendor Name";
    identity.productName = "Product";
    // The configuration read (0xE0) fails during driver construction, so Specific falls back to
    // the drive's identity, with the serial cut to 16 characters and every numeric field set to
    // zero.
    Rig rig(5, Rig::defaultConfig(), identity);
    rig.model->failNext(0xE0);
    LogCapture log("fallback");
    const auto driver = rig.driver();
    EXPECT_NE(
        log.text().find("*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::retrieveEEPROM failed!"),
        std::string::npos);
    const nlohmann::json expected = nlohmann::json::parse(R"({
        "EEPROM_SerialNumber": "57584B3144373137",
        "EEPROM_ManufacturerName": "Vendor Name",
        "EEPROM_ProductName": "Product",
        "EEPROM_VendorId": "0x1058",
        "EEPROM_ProductId": "0x0A10",
        "EEPROM_DeviceRevision": "0x0000",
        "EEPROM_LangId": "0x0000",
        "EEPROM_H_USB_S": "0x00",
        "EEPROM_PowerMode": "0x00",
        "EEPROM_ConfigurationSignature": "0x00"
    })");
    EXPECT_EQ(driver->fillJSON()["Specific"], expected);
}

TEST(ASMediaDriverTest, DeviceTextsWithHighBytesStaySerialisable)
{
    // Configuration text bytes above 0x7F come out as two-byte UTF-8: 0xB5 becomes C2 B5, 0xE9
    // becomes C3 A9, 0xFE becomes C3 BE and 0x80 becomes C2 80. The drive serial is already given
    // as UTF-8.
    ASMediaBridge::Config config = ASMediaBridge::makeConfig("SN\xB5", "Caf\xE9", "\xFE\x80X", 1, 2);
    Rig::Identity identity;
    identity.serial = "SN\xC2\xB5";
    Rig rig(5, config, identity);
    const nlohmann::json info = rig.driver()->fillJSON();
    std::string text;
    ASSERT_NO_THROW(text = info.dump());
    EXPECT_EQ(info["Specific"]["EEPROM_SerialNumber"], "SN\xC2\xB5");
    EXPECT_EQ(info["Specific"]["EEPROM_ManufacturerName"], "Caf\xC3\xA9");
    EXPECT_EQ(info["Specific"]["EEPROM_ProductName"], "\xC3\xBE\xC2\x80X");
    EXPECT_EQ(info["Device"]["USBBridgeSerial"], "SN\xC2\xB5");
    // The dump must not throw, and parsing it again must give the same object.
    EXPECT_EQ(nlohmann::json::parse(text), info);
}

TEST(ASMediaDriverTest, MissingOrGoneDriveRefusesEveryCommand)
{
    LogCapture log("nodrive");
    // A driver with no drive returns defaults (VID 0, no features, empty strings) and logs an
    // access error for each query.
    AbstractASMediaUSBtoSATAbridgeChipEntryPoint noDrive(ChipSubGroupType::ASM1153, nullptr);
    EXPECT_FALSE(noDrive.validateEntryPoint());
    EXPECT_EQ(noDrive.getChipVID(), 0);
    EXPECT_EQ(noDrive.getIOFeatures(), std::vector<ChipIOFeatures> { ChipIOFeatures::None });
    EXPECT_EQ(noDrive.getFirmwareVersion(), "");
    const nlohmann::json device = noDrive.fillJSON()["Device"];
    EXPECT_EQ(device["VID"], "0x0000");
    EXPECT_EQ(device["USBBridgeSerial"], "");
    const std::string text = log.text();
    for (const char* line :
        {
            "*** Error - ASMedia::actualizeEEPROM - connectedDrive access error",
            "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::getChipVID - connectedDrive access error",
            "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::inquiry - connectedDrive access error.",
            "*** Error - ASMedia::AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::readRegister - connectedDrive "
            "access error",
        })
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // The private part on its own also refuses each command and logs why.
    Private bare(ChipSubGroupType::ASM1153, nullptr);
    LogCapture commands("commands");
    EXPECT_FALSE(bare.cpuReset());
    EXPECT_FALSE(bare.disconnect());
    EXPECT_FALSE(bare.unMountDisk());
    EXPECT_FALSE(bare.retrieveEEPROM().first);
    const std::string lines = commands.text();
    for (const char* line : { "*** Error - ASMedia::cpuReset - connectedDrive access error",
             "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::disconnect - connectedDrive access "
             "error.",
             "*** Error - ASMedia::unMountDisk - connectedDrive access error.",
             "*** Error - AbstractASMediaUSBtoSATAbridgeChipEntryPointPrivate::readConfigInEEPROM - connectedDrive "
             "access error" })
        EXPECT_NE(lines.find(line), std::string::npos) << line;

    // A drive that goes away after the driver was built.
    Rig rig;
    const auto driver = rig.driver();
    rig.unplug();
    rig.clearLogs();
    LogCapture gone("gone");
    EXPECT_FALSE(driver->validateEntryPoint());
    EXPECT_FALSE(driver->update(memoryUpdate(ASMediaBridge::makeFirmwareBinary(100, kNewVersion))));
    // The gone drive reports no write feature, so the update stops with ChipInReadOnlyMode before
    // sending anything.
    EXPECT_EQ(driver->updatingErrorCode(), ChipUpdateErrorType::ChipInReadOnlyMode);
    EXPECT_TRUE(rig.opcodes().empty());
    // Not even tried: the pass-through reports every command it is asked for on a gone drive.
    EXPECT_EQ(gone.text().find("sendCommand()"), std::string::npos);
}

TEST(ASMediaDriverTest, FlashedVersionAppearsAfterPowerUp)
{
    Rig rig;
    const Bytes binary = ASMediaBridge::makeFirmwareBinary(60 * 1024, kNewVersion);
    LogCapture log("flash");
    ASSERT_TRUE(rig.driver()->update(memoryUpdate(binary)));
    const std::string text = log.text();
    // Each search starts where the previous line was found, so the lines must appear in this
    // order.
    std::size_t at = 0;
    for (const char* line : { "Please wait about 10 sec..", "generateFirmwareImage(binaryData, firmSignature) => OK",
             "writeConfigurationInEEPROM(configSize, (unsigned char *) &configData) => OK",
             "writeFirmwareInEEPROM(fileSize, binaryData) => OK" }) {
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << line;
    }
    // Until power-up, the chip still runs the old firmware.
    EXPECT_EQ(rig.driver()->getFirmwareVersion(), "123456.01.02.03");
    rig.model->powerUp();
    // The new version, read through a freshly built driver after power-up.
    EXPECT_EQ(rig.driver()->getFirmwareVersion(), "210511.07.08.AF");
}
