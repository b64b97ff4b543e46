#pragma once

#include <cstddef>
#include <cstdint>

// ATA text fields: two characters per 16-bit word, the first in the high byte (ATA string order); the
// words themselves are kept in the machine's little-endian order.
template <std::size_t N> struct ATAString {
    std::uint16_t words[N];

    // Fills the words from `length` characters of `text`; words beyond length / 2 keep their value.
    void fromCStr(char const* text, unsigned long length)
    {
        for (std::size_t j = 0; j < N && j < length / 2; ++j)
            words[j] = static_cast<std::uint16_t>(
                static_cast<unsigned char>(text[2 * j]) * 256 + static_cast<unsigned char>(text[2 * j + 1]));
    }
};

// The 512-byte ATA IDENTIFY DEVICE data, as far as the NVMe conversion fills it.
struct ATAIdentifyBlock {
    std::uint16_t words0to9[10];
    ATAString<10> serialNumber; // words 10 to 19
    std::uint16_t words20to22[3];
    ATAString<4> firmwareRevision; // words 23 to 26
    ATAString<20> modelNumber; // words 27 to 46
    std::uint16_t words47to255[209];
};
static_assert(sizeof(ATAIdentifyBlock) == 512, "ATA IDENTIFY data is 256 words");

// NVMe Identify Controller data as an ATA drive would describe itself.
namespace Qz_NVME {

// Serial number (data bytes 4 to 23), model number (24 to 63) and firmware revision (64 to 71) into an
// otherwise zero ATA IDENTIFY block.
void NVME_identify_to_SATA_identify(unsigned char const* data, ATAIdentifyBlock* block);
// Prints the identity fields of Identify Controller data to standard output; the first argument is
// not used.
void decodeNVMEIdentify(int unused, unsigned char* data);

} // namespace Qz_NVME
