/*
 * Turns NVMe Identify Controller bytes into the text fields of an ATA IDENTIFY block, or prints
 * those fields to standard output.
 */
#include "Qz_NVME.h"

#include <cstdio>
#include <cstring>

namespace {

void printText(char const* label, unsigned char const* text, std::size_t maxLength)
{
    std::printf("%s:", label);
    // Stops at the first zero byte or after maxLength bytes, so an unterminated field stays
    // bounded.
    for (std::size_t i = 0; i < maxLength && text[i] != 0; ++i)
        std::printf("%c", text[i]);
    std::printf("\n");
}

void printBytes(char const* label, unsigned char const* bytes, std::size_t count)
{
    std::printf("%s:", label);
    for (std::size_t i = 0; i < count; ++i)
        std::printf(" %02x", bytes[i]);
    std::printf("\n");
}

} // namespace

namespace Qz_NVME {

void NVME_identify_to_SATA_identify(unsigned char const* data, ATAIdentifyBlock* block)
{
    // Zeroes the block first, since fromCStr writes only the text words.
    std::memset(block, 0, sizeof *block);
    // Two bytes go into each word; 20 bytes from offset 4 fill all 10 serial words.
    block->serialNumber.fromCStr(reinterpret_cast<char const*>(data + 4), 20);
    block->modelNumber.fromCStr(reinterpret_cast<char const*>(data + 24), 40);
    block->firmwareRevision.fromCStr(reinterpret_cast<char const*>(data + 64), 8);
}

void decodeNVMEIdentify(int, unsigned char* data)
{
    printText("SerialNumber", data + 4, 20);
    printText("Model number", data + 24, 40);
    printText("Firmware Rev", data + 64, 8);
    printBytes("iEEE OUI", data + 73, 3);
    printBytes("Multi interface", data + 76, 1);
    printBytes("Max Transfert size", data + 77, 1);
}

} // namespace Qz_NVME
