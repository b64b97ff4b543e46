/*
 * Checks the machine fingerprint, the client identifier and the hardware descriptions against
 * machine facts faked through the host layer: a machine root folder that the file readers are
 * pointed at, kernel names and Ethernet addresses. The MachineFiles fixture gives each test a
 * fresh root and undoes the faked facts afterwards, and put writes files below that root. The
 * structure builders lay out SMBIOS structures byte by byte, and kEnd closes a table, so a test
 * can write a DMI table of exact shape. That lets the tests see how Dump and the readers treat
 * whole, cut and short structures.
 */
#include "host/MachineFacts.h"
#include "MachineFingerprintGenerator.h"
#include "MachineSMBIOS.h"
#include "TelemetryHelpers.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <QMessageAuthenticationCode>
#include <QUuid>

using namespace Talvo::Telemetry;
namespace host = platform::host;

namespace {

class MachineFiles : public testing::Test {
protected:
    void SetUp() override
    {
        root = telemetrytest::freshDir("machine");
        host::setMachineRoot(root);
    }
    void TearDown() override { host::resetMachineFacts(); }

    void put(const std::string& path, const std::string& content)
    {
        // `path` is given as on the real machine, e.g. "/etc/machine-id", and appended to the
        // root; its folders are created first because ofstream does not create them.
        std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
        std::ofstream(root + path, std::ios::binary) << content;
    }

    std::string root;
};

// A memory device structure (type 17) of 40 formatted bytes and no strings.
std::string memoryDevice(uint16_t sizeField, uint8_t type, uint16_t speed)
{
    std::string s(40, '\0');
    s[0] = 17;
    s[1] = 40;
    // Fields are little-endian: a size of 8192 (0x2000) goes in as byte 12 = 0x00 and byte 13 =
    // 0x20, and a speed of 2400 (0x0960) as 0x60 and 0x09.
    s[12] = static_cast<char>(sizeField & 0xFF);
    s[13] = static_cast<char>(sizeField >> 8);
    s[18] = static_cast<char>(type);
    s[21] = static_cast<char>(speed & 0xFF);
    s[22] = static_cast<char>(speed >> 8);
    // Two zero bytes form the empty string set, so a following structure begins right after them.
    return s + std::string(2, '\0');
}

// A base board structure (type 2) whose bytes 4, 5 and 6 number its three strings.
std::string baseBoard(size_t length)
{
    std::string s(length, '\0');
    s[0] = 2;
    s[1] = static_cast<char>(length);
    // String numbers 1, 2 and 3 go into bytes 4 to 6 only as far as the length reaches; with a
    // length of 5 only byte 4 is set.
    for (size_t i = 4; i < 7 && i < length; ++i)
        s[i] = static_cast<char>(i - 3);
    // 19 bytes: three strings each with its own zero, then a second zero ending the set. The
    // explicit length is needed because the literal holds zeros, and "\0001" is the octal escape
    // \000 followed by the digit 1.
    return s + std::string(" Maker \0Board\0001.0\0\0", 19);
}

// A structure of `length` formatted bytes with the given bytes set, followed by its strings.
std::string structure(
    uint8_t type, uint8_t length, std::vector<std::pair<size_t, uint8_t>> bytes, std::vector<std::string> strings)
{
    std::string s(length, '\0');
    s[0] = static_cast<char>(type);
    s[1] = static_cast<char>(length);
    // Each offset must be below `length`; the cases only set bytes from offset 4 on.
    for (const auto& [offset, value] : bytes)
        s[offset] = static_cast<char>(value);
    for (const std::string& text : strings)
        s += text + std::string(1, '\0');
    // Every string already carries its zero, so one more ends the set; with no strings the set is
    // two zeros.
    return s + std::string(strings.empty() ? 2 : 1, '\0');
}

// The end-of-table structure: type 127, the 4-byte header only, and an empty string set.
const std::string kEnd("\x7f\x04\x00\x00\x00\x00", 6);

} // namespace

TEST(MachineFingerprint, NameAndAddressWords)
{
    // These cases fit a sum of the bytes, each shifted 8 bits further than the one before: 0x61 +
    // (0x62 << 8) = 0x6261.
    EXPECT_EQ(MachineFingerprintGenerator::nameWord("ab"), 0x6261);
    EXPECT_EQ(MachineFingerprintGenerator::nameWord("\x80"), 0xFF80); // a byte from 0x80 is sign-extended
    // 0x61 + (0xFFFFFF80 << 8), kept to 16 bits, is 0x8061.
    EXPECT_EQ(MachineFingerprintGenerator::nameWord("a\x80"), (0x61 + 0x8000 + 0xFF0000) & 0xFFFF);

    // Each address hashes to the sum of its three little-endian 16-bit words, kept to 16 bits: ff
    // ff 02 00 00 00 gives 0xFFFF + 0x0002 = 0x0001. By these cases, the out-values hold the first
    // two addresses' hashes, smallest first. A lone hash goes to the second out-value. The result
    // is the first listed address's hash, or -1 with both out-values 0 when there is no interface
    // list.
    const struct {
        const char* what;
        std::optional<std::vector<host::HardwareAddress>> addresses;
        int result;
        uint16_t first;
        uint16_t second;
    } cases[] = {
        { "two, larger first", std::vector<host::HardwareAddress> { { 0x34, 0x12, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 } },
            0x1234, 0x0100, 0x1234 },
        { "three: the third is not used",
            std::vector<host::HardwareAddress> { { 1, 0, 2, 0, 3, 0 }, { 0, 0, 0, 0, 0, 2 }, { 9, 9, 9, 9, 9, 9 } }, 6,
            6, 0x200 },
        { "one", std::vector<host::HardwareAddress> { { 0xff, 0xff, 0x02, 0, 0, 0 } }, 0x0001, 0, 0x0001 },
        { "none", std::vector<host::HardwareAddress> {}, 0, 0, 0 },
        { "no interface list", std::nullopt, -1, 0, 0 },
    };
    for (const auto& c : cases) {
        host::setEthernetAddresses(c.addresses);
        // Both start at 7, so each case shows that they are written, zeros included.
        uint16_t first = 7;
        uint16_t second = 7;
        EXPECT_EQ(MachineFingerprintGenerator::getMacHash(first, second), c.result) << c.what;
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
    }
    // A plain TEST has no fixture, so it undoes the faked addresses itself.
    host::resetMachineFacts();
}

TEST(MachineFingerprint, TextOfTheFiveWordsAndTheClientIdentifier)
{
    telemetrytest::runIsolated([] {
        host::setKernelNames(host::KernelNames { "ab", "x86_64" });
        host::setEthernetAddresses(
            std::vector<host::HardwareAddress> { { 0x34, 0x12, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 } });
        host::setMachineRoot(telemetrytest::freshDir("no-machine-id"));
        // Processor 0x000A, name 0x6261, addresses 0x0100 and 0x1234, check 0x759F; masked as specified.
        EXPECT_EQ(MachineFingerprintGenerator::getSystemUniqueId(), "4EFD-9508-48FC-D153-759F");
        host::setKernelNames(host::KernelNames { "other", "aarch64" });
        EXPECT_EQ(MachineFingerprintGenerator::getSystemUniqueId(), "4EFD-9508-48FC-D153-759F") << "kept";
        EXPECT_EQ(TelemetryHelpers::generateClientID().toStdString(), "4EFD-9508-48FC-D153-759F")
            << "no platform UUID: the fingerprint";
        // With the root empty again, the helper's identifier must agree with the one the library
        // computes for itself.
        host::setMachineRoot("");
        EXPECT_EQ(TelemetryHelpers::generateClientID().toStdString(), Telemetry::GetClientUuid());
    });
}

namespace {

// The platform UUID by its rule, with Qt's HMAC: SHA-256 keyed with the machine id's bytes over the
// application's identifier; the first 16 bytes marked as a version 4, RFC 4122 variant UUID.
std::string platformUuidByRule(const QByteArray& machineIdDigits)
{
    // The 32 hex digits decode to a 16-byte key, in either letter case, and 16 of the digest's 32
    // bytes are kept.
    QByteArray digest = QMessageAuthenticationCode::hash(QByteArray::fromHex("9de002252b9d46f802b6efb55e0fa8a8"),
        QByteArray::fromHex(machineIdDigits), QCryptographicHash::Sha256)
                            .left(16);
    // Byte 6 keeps its low nibble and gets 4 above it, e.g. 0xA7 becomes 0x47.
    digest[6] = static_cast<char>((digest[6] & 0x0F) | 0x40);
    // Byte 8 keeps its low six bits and gets the bits 10 above them, e.g. 0xFE becomes 0xBE.
    digest[8] = static_cast<char>((digest[8] & 0x3F) | 0x80);
    // Upper case and without braces, the form generateClientID returns.
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace

TEST_F(MachineFiles, ClientIdentifierIsTheApplicationsHashOfTheMachineId)
{
    // The file ends in a newline as on a real machine, so the reader has to drop it before
    // decoding the digits.
    put("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    // Worked out with the openssl command line.
    EXPECT_EQ(TelemetryHelpers::generateClientID().toStdString(), "CD517456-AB92-4EA7-9E58-CC0B1B702187");
    // Lower-case, upper-case and all-f ids must each give the UUID the rule gives.
    for (const char* id : { "0123456789abcdef0123456789abcdef", "5B7E1D03A9C24F6E8D2B0C71F4E6A958",
             "ffffffffffffffffffffffffffffffff" }) {
        put("/etc/machine-id", std::string(id) + "\n");
        EXPECT_EQ(TelemetryHelpers::generateClientID().toStdString(), platformUuidByRule(id)) << id;
    }
    // The library reads the machine's own file by the same rule.
    std::ifstream machine("/etc/machine-id");
    std::string id;
    // Compared only where this machine has a 32-character id; elsewhere the check is passed over.
    if (std::getline(machine, id) && id.size() == 32) {
        EXPECT_EQ(Telemetry::GetClientUuid(), platformUuidByRule(QByteArray::fromStdString(id)));
    }
}

TEST_F(MachineFiles, DumpStopsAtAStructureRunningPastTheTable)
{
    const std::string board = baseBoard(8);
    const std::string memory = memoryDevice(8192, 26, 2400);
    // Dump keeps the structures before the first one that does not fit, and drops that one and all
    // after it. A structure fails to fit when its header or formatted area is cut short, when its
    // string set lacks its closing zero, or when its length byte is below the 4-byte header. The
    // last stops the walk even with a valid end structure following.
    const struct {
        const char* what;
        std::string table;
        std::vector<int> types;
    } cases[] = {
        { "whole", board + memory + kEnd, { 2, 17, 127 } },
        { "empty", "", {} },
        { "header cut", board + std::string("\x11", 1), { 2 } },
        { "formatted area cut", board + memory.substr(0, 20), { 2 } },
        { "string set without its end", board.substr(0, board.size() - 1), {} },
        { "empty string set cut after one zero", memory.substr(0, 41), {} },
        { "length below the header", std::string("\x02\x02\x00\x00\x00\x00", 6) + kEnd, {} },
    };
    for (const auto& c : cases) {
        std::vector<int> types;
        for (const auto& s : MachineSMBIOS::Dump(std::vector<char>(c.table.begin(), c.table.end())))
            types.push_back(s.type);
        EXPECT_EQ(types, c.types) << c.what;
    }
    // Parsed alone, the board keeps its 8 formatted bytes and its strings exactly as written,
    // spaces included; trimming is left to the readers.
    const auto whole = MachineSMBIOS::Dump(std::vector<char>(board.begin(), board.end()));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].formatted.size(), 8u);
    EXPECT_EQ(whole[0].strings, (std::vector<std::string> { " Maker ", "Board", "1.0" }));
}

TEST_F(MachineFiles, HardwareDescriptionsAndTheirFallbacks)
{
    // Nothing to read: every description ends empty.
    EXPECT_EQ(MachineFingerprintGenerator::getBaseBoard(), "");
    EXPECT_EQ(MachineFingerprintGenerator::getCpuBrand(), "");
    EXPECT_EQ(MachineFingerprintGenerator::getMemoryChip(), "");
    EXPECT_EQ(MachineFingerprintGenerator::getDiskDriveModel(), "");
    EXPECT_EQ(MachineFingerprintGenerator::getDiskDriveSize(), 0);

    put("/sys/class/dmi/id/product_name", "Model9,1\n");
    // Without board files the product name stands in; once vendor and board name exist, they are
    // trimmed and joined by one space.
    EXPECT_EQ(MachineFingerprintGenerator::getBaseBoard(), "Model9,1");
    put("/sys/class/dmi/id/board_vendor", "Vendor\n");
    put("/sys/class/dmi/id/board_name", " Board X\n");
    EXPECT_EQ(MachineFingerprintGenerator::getBaseBoard(), "Vendor Board X");
    put("/proc/cpuinfo", "processor\t: 0\nmodel name\t:  Some CPU @ 2.0GHz \nflags\t: x\n");
    // The model name's value is the text after the colon, trimmed of surrounding spaces.
    EXPECT_EQ(MachineFingerprintGenerator::getCpuBrand(), "Some CPU @ 2.0GHz");

    // The table wins; a base board too short for its three string numbers reads the missing ones as 0.
    put("/sys/firmware/dmi/tables/DMI", baseBoard(5) + kEnd);
    // This board's string numbers 2 and 3 read as 0, so the board is passed over and the sysfs
    // names remain.
    EXPECT_EQ(MachineFingerprintGenerator::getBaseBoard(), "Vendor Board X");
    put("/sys/firmware/dmi/tables/DMI",
        baseBoard(8) + memoryDevice(8192, 26, 2400) + memoryDevice(0, 26, 2400) + memoryDevice(512, 99, 800) + kEnd);
    EXPECT_EQ(MachineFingerprintGenerator::getBaseBoard(), "Maker Board 1.0");
    // The zero-sized device is left out and the others are joined by "; ". 8192 shows as 8.00 GB
    // and 512 as 512.00 MB, with type 26 named DDR4 and 99 Unknown.
    EXPECT_EQ(MachineFingerprintGenerator::getMemoryChip(), "8.00 GB DDR4 2400 MHz; 512.00 MB Unknown 800 MHz");

    // Disks: the boot device is passed over.
    put("/proc/self/mountinfo", "22 1 8:1 / / rw,relatime - ext4 /dev/sda rw\n");
    put("/sys/block/sda/device/model", "Boot Disk\n");
    put("/sys/block/sda/size", "1000\n");
    put("/sys/block/sdb/device/model", "Disk B  \n");
    put("/sys/block/sdb/size", "100\n");
    // The model is trimmed of its trailing spaces.
    EXPECT_EQ(MachineFingerprintGenerator::getDiskDriveModel(), "Disk B");
    // The block size file counts 512-byte sectors: 100 × 512 = 51200.
    EXPECT_EQ(MachineFingerprintGenerator::getDiskDriveSize(), 51200);
}

TEST_F(MachineFiles, ReadersTakeTheMissingBytesOfAShortStructureAsZero)
{
    put("/proc/cpuinfo", "model name\t: Fallback CPU\n");
    put("/sys/class/dmi/id/product_name", "Model9,1\n");
    // Each case's table is read by all three readers. Missing bytes read as 0, and a string number
    // of 0 or above the string count gives no string, so the reader falls back. Thus a size of
    // 0x0400 reads as 1.00 GB, a lone low byte 8 as 8.00 MB, a memory type of 0 as Undefined, and
    // a size of 0 leaves the device out. A 27-byte base board is read, but a 28-byte one is passed
    // over.
    const struct {
        const char* what;
        std::string table;
        std::string cpu;
        std::string memory;
        std::string board;
    } cases[] = {
        { "processor version number at offset 16 missing", structure(4, 16, {}, { "CPU in the table" }) + kEnd,
            "Fallback CPU", "", "Model9,1" },
        { "processor version number present", structure(4, 17, { { 16, 1 } }, { " CPU in the table " }) + kEnd,
            "CPU in the table", "", "Model9,1" },
        { "memory speed missing", structure(17, 20, { { 12, 0 }, { 13, 4 }, { 18, 26 } }, {}) + kEnd, "Fallback CPU",
            "1.00 GB DDR4 0 MHz", "Model9,1" },
        { "memory size's high byte and type missing", structure(17, 13, { { 12, 8 } }, {}) + kEnd, "Fallback CPU",
            "8.00 MB Undefined 0 MHz", "Model9,1" },
        { "memory size missing", structure(17, 12, {}, {}) + kEnd, "Fallback CPU", "", "Model9,1" },
        { "base board's version number missing",
            structure(2, 6, { { 4, 1 }, { 5, 2 } }, { "Maker", "Board", "x" }) + kEnd, "Fallback CPU", "", "Model9,1" },
        { "base board of 27 bytes",
            structure(2, 27, { { 4, 1 }, { 5, 2 }, { 6, 3 } }, { "Maker", "Board", "1.0" }) + kEnd, "Fallback CPU", "",
            "Maker Board 1.0" },
        { "base board of 28 bytes is passed over",
            structure(2, 28, { { 4, 1 }, { 5, 2 }, { 6, 3 } }, { "Maker", "Board", "1.0" }) + kEnd, "Fallback CPU", "",
            "Model9,1" },
        { "string numbers 0 and above the count",
            structure(2, 8, { { 4, 1 }, { 5, 0 }, { 6, 4 } }, { "Maker", "Board", "1.0" })
                + structure(4, 47, { { 16, 2 } }, { "only one" }) + kEnd,
            "Fallback CPU", "", "Model9,1" },
    };
    // The root is shared by all cases: each put replaces the previous table while the fallback
    // files stay.
    for (const auto& c : cases) {
        put("/sys/firmware/dmi/tables/DMI", c.table);
        EXPECT_EQ(MachineFingerprintGenerator::getCpuBrand(), c.cpu) << c.what;
        EXPECT_EQ(MachineFingerprintGenerator::getMemoryChip(), c.memory) << c.what;
        EXPECT_EQ(MachineFingerprintGenerator::getBaseBoard(), c.board) << c.what;
    }
}
