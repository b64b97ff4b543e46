#include "DeviceHashing.h"

#include <cstring>
// The state lives on the stack, so its layout must be visible.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace {

// Which byte of the handshake value and which byte of the derivation constant make each key byte
// (byte 0 is the least significant). Shared with the kernel extension through this file.
constexpr int kValueByte[8] = { 5, 2, 7, 0, 3, 6, 1, 4 };
constexpr int kConstantByte[8] = { 3, 6, 0, 5, 1, 7, 4, 2 };

unsigned char byteOf(unsigned long long v, int index)
{
    return static_cast<unsigned char>(v >> (8 * index));
}

// Wipes through a volatile pointer so the compiler cannot drop the store of a dying object.
void wipe(void* p, std::size_t n)
{
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--)
        *b++ = 0;
}

} // namespace

DeviceHashing::DeviceHashing(unsigned char (&k)[8])
    : digest(0)
{
    std::memcpy(key, k, sizeof key);
}

DeviceHashing::~DeviceHashing()
{
    clear();
}

bool DeviceHashing::hash(
    unsigned char* a, int aLength, unsigned char* b, unsigned char bLength, unsigned char* c, int cLength)
{
    const XXH64_hash_t seed = (static_cast<XXH64_hash_t>(key[0]) << 24) | (static_cast<XXH64_hash_t>(key[1]) << 16)
        | (static_cast<XXH64_hash_t>(key[2]) << 8) | static_cast<XXH64_hash_t>(key[3]);
    XXH64_state_t state;
    XXH64_reset(&state, seed);
    if (a != nullptr && aLength > 0)
        XXH64_update(&state, a, static_cast<std::size_t>(aLength));
    if (b != nullptr && bLength != 0)
        XXH64_update(&state, b, bLength);
    if (c != nullptr && cLength > 0)
        XXH64_update(&state, c, static_cast<std::size_t>(cLength));
    const unsigned char tail[4] = { key[6], key[5], key[4], key[3] };
    XXH64_update(&state, tail, sizeof tail);
    digest = XXH64_digest(&state);
    wipe(&state, sizeof state);
    return true;
}

bool DeviceHashing::store(unsigned char* out) const
{
    for (int i = 0; i < 8; ++i)
        out[i] = byteOf(digest, i);
    return true;
}

bool DeviceHashing::match(unsigned char* in) const
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | in[i];
    return v == digest;
}

void DeviceHashing::clear()
{
    wipe(&digest, sizeof digest);
    wipe(key, sizeof key);
}

bool DeviceHashing::IsNull(unsigned char (&k)[8])
{
    unsigned char any = 0;
    for (unsigned char b : k)
        any |= b;
    return any == 0;
}

void DeviceHashing::initializeIv(unsigned char (&k)[8], unsigned long long constant, unsigned long long value)
{
    for (int i = 0; i < 8; ++i)
        k[i] = byteOf(value, kValueByte[i]) ^ byteOf(constant, kConstantByte[i]);
}
