#pragma once

#include <cstdint>
#include <string>

namespace Talvo::Telemetry {

// A machine identifier for when the platform has no UUID: five 16-bit words from the processor type, the
// host name and the first two Ethernet addresses, with a check word, masked. Also the machine's hardware
// descriptions (base board, processor, disk, memory). No operation reports an error: each falls back.
class MachineFingerprintGenerator {
public:
    // Five groups of four upper-case hexadecimal digits joined by "-".
    static std::string getSystemUniqueId();
    // The five words, computed on the first call and kept for the process.
    static const uint16_t* computeSystemUniqueId();

    static uint16_t getCpuHash();
    static uint16_t getVolumeHash();
    // The hashes of the first two Ethernet addresses, the smaller first; returns the first address's hash
    // as found, or -1 when the interfaces cannot be listed.
    static int getMacHash(uint16_t& first, uint16_t& second);
    static std::string getMachineName();

    static std::string getBaseBoard();
    static std::string getCpuBrand();
    static std::string getDiskDriveModel();
    static long getDiskDriveSize();
    static std::string getMemoryChip();

    // The name word of a host name: its little-endian 16-bit words, bytes sign-extended, summed.
    static uint16_t nameWord(const std::string& name);
};

} // namespace Talvo::Telemetry
