/*
 * Gathers facts about the machine from firmware structures, kernel names, ethernet addresses and
 * the procfs and sysfs files, and turns them into descriptive strings and a five-word fingerprint.
 * Each descriptive getter first tries the firmware structures and then falls back to a text file.
 * byteAt, wordAt and stringNumber read those structures and return 0 or nullopt past their bounds
 * instead of indexing outside them. computeSystemUniqueId combines the processor, name and address
 * hashes once and caches the result.
 */
#include "MachineFingerprintGenerator.h"

#include "host/MachineFacts.h"
#include "MachineSMBIOS.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace Talvo::Telemetry {

namespace {

// The masks of the processor, name, first and second address words.
constexpr uint16_t kCpuMask = 0x4A3D;
constexpr uint16_t kNameMask = 0x91C2;
constexpr uint16_t kFirstAddressMask = 0x2E57;
constexpr uint16_t kSecondAddressMask = 0xB6F8;

// Filled by the first computeSystemUniqueId call and returned unchanged on every later call, so
// the fingerprint stays fixed for the process even if the node name or addresses change.
uint16_t g_words[5];
bool g_done = false;

std::string trimmed(const std::string& s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    return s.substr(begin, end - begin);
}

// Byte `offset` of a structure's formatted area, of which only the first `considered` bytes count; 0 when
// the area is shorter.
uint8_t byteAt(const MachineSMBIOS::Structure& s, size_t offset, size_t considered)
{
    return offset < considered && offset < s.formatted.size() ? s.formatted[offset] : 0;
}

uint16_t wordAt(const MachineSMBIOS::Structure& s, size_t offset, size_t considered)
{
    // Little-endian: the byte at offset is the low half. A byte past `considered` reads as 0, so a
    // word that straddles the limit keeps only its low byte.
    return static_cast<uint16_t>(byteAt(s, offset, considered) | (byteAt(s, offset + 1, considered) << 8));
}

// String number n of a structure; nullopt for 0 or a number above the count.
std::optional<std::string> stringNumber(const MachineSMBIOS::Structure& s, uint8_t n)
{
    // String numbers are 1-based, so n = 2 gives strings[1].
    if (n == 0 || n > s.strings.size())
        return std::nullopt;
    return s.strings[n - 1];
}

std::vector<MachineSMBIOS::Structure> structures()
{
    return MachineSMBIOS::Dump(MachineSMBIOS::getSystemFirmware());
}

std::string machineText(const char* path)
{
    return trimmed(platform::host::readMachineFile(path, 1024).value_or(std::string()));
}

// The root file system's device, as the boot volume's device is named.
std::string bootDevice()
{
    const std::string mounts = platform::host::readMachineFile("/proc/self/mountinfo").value_or(std::string());
    std::istringstream lines(mounts);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // In a mountinfo line, field five (index 4) is the mount point, so only the root's line is
        // looked at.
        if (f.size() < 5 || f[4] != "/")
            continue;
        // After the "-" separator come the file system type and then the mount source, which is
        // why the source is at i + 2.
        for (size_t i = 5; i + 2 < f.size(); ++i)
            if (f[i] == "-")
                return f[i + 2];
    }
    return std::string();
}

const char* memoryTypeName(uint8_t type)
{
    static const char* const names[]
        = { "Undefined", "Other", "Unknown", "DRAM", "EDRAM", "VRAM", "SRAM", "RAM", "ROM", "FLASH", "EEPROM", "FEPROM",
              "EPROM", "CDRAM", "3DRAM", "SDRAM", "SGRAM", "RDRAM", "DDR", "DDR2", "DDR2 FB-DIMM", "Reserved",
              "Reserved", "Reserved", "DDR3", "FBD2", "DDR4", "LPDDR", "LPDDR2", "LPDDR3", "LPDDR4" };
    // A type past the end of the table reads as "Unknown" instead of indexing beyond it.
    return type < sizeof names / sizeof names[0] ? names[type] : "Unknown";
}

} // namespace

uint16_t MachineFingerprintGenerator::nameWord(const std::string& name)
{
    int32_t sum = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // Bytes are taken as signed, so a byte above 127 counts negatively. Even positions add to
        // the low byte and odd positions to the high byte: "ab" gives 97 + 98 * 256 = 25185 =
        // 0x6261, and the sum keeps only its low 16 bits.
        const int32_t b = static_cast<int8_t>(name[i]);
        sum += (i % 2 == 0) ? b : b * 256;
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

uint16_t MachineFingerprintGenerator::getCpuHash()
{
    // The processor type and subtype numbers of the architecture, as the system's architecture table has them.
    static const struct {
        const char* machine;
        uint32_t type;
        uint32_t subtype;
    } known[] = {
        { "x86_64", 0x01000007, 3 },
        { "i686", 7, 3 },
        { "i386", 7, 3 },
        { "aarch64", 0x0100000C, 0 },
        { "arm64", 0x0100000C, 0 },
    };
    const auto names = platform::host::kernelNames();
    if (!names)
        return 0;
    for (const auto& k : known)
        if (names->machine == k.machine)
            return static_cast<uint16_t>((k.type + k.subtype) & 0xFFFF);
    return 0;
}

uint16_t MachineFingerprintGenerator::getVolumeHash()
{
    return nameWord(getMachineName());
}

int MachineFingerprintGenerator::getMacHash(uint16_t& first, uint16_t& second)
{
    first = 0;
    second = 0;
    const auto addresses = platform::host::ethernetAddresses();
    if (!addresses)
        return -1;
    // Only the first two addresses count. Each address folds its six bytes into three
    // little-endian pairs that are then summed.
    for (size_t i = 0; i < addresses->size() && i < 2; ++i) {
        const auto& m = (*addresses)[i];
        const uint16_t hash
            = static_cast<uint16_t>(((m[0] + 256 * m[1]) + (m[2] + 256 * m[3]) + (m[4] + 256 * m[5])) & 0xFFFF);
        (i == 0 ? first : second) = hash;
    }
    // Returns the first address's hash taken before the pair is put in ascending order. The result
    // is -1 only when the addresses cannot be read, and 0 when there are none.
    const int found = first;
    if (second < first)
        std::swap(first, second);
    return found;
}

std::string MachineFingerprintGenerator::getMachineName()
{
    const auto names = platform::host::kernelNames();
    return names ? names->nodeName : std::string("unknown");
}

const uint16_t* MachineFingerprintGenerator::computeSystemUniqueId()
{
    if (g_done)
        return g_words;
    const uint16_t cpu = getCpuHash();
    const uint16_t name = getVolumeHash();
    uint16_t first = 0;
    uint16_t second = 0;
    getMacHash(first, second);
    // check is the wrapping sum of all four parts and is stored as is in the last word. Each
    // earlier word XORs its own part with every later part, with check and with its own mask.
    const uint16_t check = static_cast<uint16_t>((cpu + name + first + second) & 0xFFFF);
    g_words[0] = static_cast<uint16_t>(cpu ^ name ^ first ^ second ^ check ^ kCpuMask);
    g_words[1] = static_cast<uint16_t>(name ^ first ^ second ^ check ^ kNameMask);
    g_words[2] = static_cast<uint16_t>(first ^ second ^ check ^ kFirstAddressMask);
    g_words[3] = static_cast<uint16_t>(second ^ check ^ kSecondAddressMask);
    g_words[4] = check;
    g_done = true;
    return g_words;
}

std::string MachineFingerprintGenerator::getSystemUniqueId()
{
    const uint16_t* words = computeSystemUniqueId();
    char text[32];
    // Five words of four uppercase hex digits each, joined by dashes: 29 characters plus the NUL
    // fit the 32-byte buffer.
    std::snprintf(text, sizeof text, "%04X-%04X-%04X-%04X-%04X", words[0], words[1], words[2], words[3], words[4]);
    return text;
}

std::string MachineFingerprintGenerator::getBaseBoard()
{
    for (const auto& s : structures()) {
        // Only type 2 structures that carry strings and whose formatted area is at most 27 bytes
        // are read.
        if (s.type != 2 || s.formatted.size() > 27 || s.strings.empty())
            continue;
        std::vector<std::string> found;
        for (size_t offset : { 4, 5, 6 })
            if (auto text = stringNumber(s, byteAt(s, offset, 27)))
                found.push_back(trimmed(*text));
        if (found.size() == 3)
            return found[0] + " " + found[1] + " " + found[2];
        // If only some of the three strings are found, the firmware search stops and the sysfs
        // files are used instead.
        if (!found.empty())
            break;
    }
    // The hardware overview's machine name and model.
    std::string joined;
    for (const char* key : { "/sys/class/dmi/id/board_vendor", "/sys/class/dmi/id/board_name" }) {
        // Vendor and board name are each optional, and whichever are present are joined by one
        // space. product_name is the last resort when neither is present.
        if (const auto value = platform::host::readMachineFile(key, 2 << 20)) {
            joined += (joined.empty() ? "" : " ") + trimmed(*value);
        }
    }
    if (!joined.empty())
        return joined;
    return machineText("/sys/class/dmi/id/product_name");
}

std::string MachineFingerprintGenerator::getCpuBrand()
{
    for (const auto& s : structures()) {
        if (s.type != 4 || s.strings.empty())
            continue;
        // The string number is byte 16 of the first 47. A type 4 structure whose number is 0 or
        // too large is passed over for the next one.
        if (auto text = stringNumber(s, byteAt(s, 16, 47)))
            return trimmed(*text);
    }
    std::istringstream lines(platform::host::readMachineFile("/proc/cpuinfo").value_or(std::string()));
    for (std::string line; std::getline(lines, line);) {
        // Falls back to the first "model name" line of /proc/cpuinfo, taking its value after the
        // colon, cut to 1024 characters and trimmed.
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
            return trimmed(line.substr(line.find(':') + 1).substr(0, 1024));
    }
    return std::string();
}

namespace {

// The first block device other than the boot device that has the description `file`.
std::optional<std::string> diskDescription(const char* file)
{
    const std::string boot = bootDevice();
    for (const std::string& name : platform::host::listMachineFolder("/sys/block")) {
        // A device is skipped when "/dev/" plus its name equals the root mount's source. The
        // others are tried in the folder's listing order.
        if ("/dev/" + name == boot)
            continue;
        if (auto value = platform::host::readMachineFile("/sys/block/" + name + "/" + file, 1024))
            return trimmed(*value);
    }
    return std::nullopt;
}

} // namespace

std::string MachineFingerprintGenerator::getDiskDriveModel()
{
    return diskDescription("device/model").value_or(std::string());
}

long MachineFingerprintGenerator::getDiskDriveSize()
{
    // The block layer counts 512-byte sectors.
    const auto sectors = diskDescription("size");
    if (!sectors)
        return 0;
    try {
        // A value that is not a number makes stol throw, and that gives 0, as a missing file does.
        return std::stol(*sectors) * 512;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string MachineFingerprintGenerator::getMemoryChip()
{
    static const char* const units[] = { "", " KB", " MB", " GB", " TB", " PB", " EB" };
    std::string out;
    for (const auto& s : structures()) {
        if (s.type != 17)
            continue;
        const uint16_t size = wordAt(s, 12, 40);
        // Entries with a zero size word add nothing to the text.
        if (size == 0)
            continue;
        // The size word counts mebibytes, and k counts how many times 1024 fits. For example, 8192
        // gives 8589934592 bytes and k = 3, so the text is "8.00 GB" followed by the type name and
        // the speed word at offset 21. Since bytes is at least 1048576, k is never below 2.
        const uint64_t bytes = static_cast<uint64_t>(size) * 1048576u;
        int k = 0;
        for (uint64_t step = 1024; k < 6 && bytes >= step; step *= 1024)
            ++k;
        char text[96];
        std::snprintf(text, sizeof text, "%.2f%s %s %u MHz", static_cast<double>(bytes) / std::pow(1024.0, k), units[k],
            memoryTypeName(byteAt(s, 18, 40)), static_cast<unsigned>(wordAt(s, 21, 40)));
        // Modules are joined by "; " in the order the firmware lists them.
        out += (out.empty() ? "" : "; ") + std::string(text);
    }
    return out;
}

} // namespace Talvo::Telemetry
