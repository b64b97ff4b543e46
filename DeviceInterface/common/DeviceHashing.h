#pragma once

#include <cstdint>

// Keyed digest of one user-client request or reply. The application and the kernel extension build
// it from this same source, so both sides compute bit-identical digests.
class DeviceHashing {
public:
    explicit DeviceHashing(unsigned char (&key)[8]);
    ~DeviceHashing();
    DeviceHashing(const DeviceHashing&) = delete;
    DeviceHashing& operator=(const DeviceHashing&) = delete;

    // Digest over a (aLength bytes), then b and c when present. bLength is 8 bits wide on purpose:
    // callers pass a data length modulo 256, so at most the first 255 data bytes are covered.
    bool hash(unsigned char* a, int aLength, unsigned char* b, unsigned char bLength, unsigned char* c, int cLength);
    bool store(unsigned char* out) const;
    bool match(unsigned char* in) const;
    void clear();

    static bool IsNull(unsigned char (&key)[8]);
    static void initializeIv(unsigned char (&key)[8], unsigned long long constant, unsigned long long value);

private:
    std::uint64_t digest;
    unsigned char key[8];
};
