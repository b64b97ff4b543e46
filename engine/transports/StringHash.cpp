/*
 * Computes a 64-bit hash of a byte string with a separate mixer for each length class: up to 16,
 * 17 to 32 and 33 to 64 bytes each read a few overlapping words from both ends, and longer input
 * folds 64-byte chunks into seven words of state. Every path finishes in hashLen16 or shiftMix
 * multiplications. The helpers are pure functions of their arguments, so the result depends only
 * on the bytes and the length. Words are copied out with memcpy, so the input needs no alignment.
 */
#include "StringHash.h"

#include <cstring>
#include <utility>

namespace Talvo {

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

constexpr u64 k0 = 0xc3a5c85c97cb3127ULL;
constexpr u64 k1 = 0xb492b66fbe98f273ULL;
constexpr u64 k2 = 0x9ae16a3b2f90404fULL;
constexpr u64 k3 = 0xc949d7c7509e6557ULL;

// Little-endian loads, as the hash is defined on the machines that share the lock files.
u64 load64(const char* p)
{
    u64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

u32 load32(const char* p)
{
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

u64 rotate(u64 v, int shift)
{
    // A shift of 0 is singled out because v << 64 is undefined for a 64-bit value; rotateAtLeast1
    // skips that check and needs a shift of 1 to 63.
    return shift == 0 ? v : ((v >> shift) | (v << (64 - shift)));
}
u64 rotateAtLeast1(u64 v, int shift)
{
    return (v >> shift) | (v << (64 - shift));
}
u64 shiftMix(u64 v)
{
    return v ^ (v >> 47);
}

// Folds two words into one: each multiply is followed by folding the high bits back down, and a
// final multiply ends it.
u64 hashLen16(u64 u, u64 v)
{
    const u64 mul = 0x9ddfea08eb382d69ULL;
    u64 a = (u ^ v) * mul;
    a ^= (a >> 47);
    u64 b = (v ^ a) * mul;
    b ^= (b >> 47);
    b *= mul;
    return b;
}

u64 hashLen0to16(const char* s, u64 len)
{
    // 9 to 16 bytes: the first and last 8-byte words overlap when len < 16, e.g. len 10 reads
    // bytes 0..7 and 2..9, so every byte is covered and nothing past the end is read; the rotate
    // by len stays within 9 to 16.
    if (len > 8) {
        const u64 a = load64(s);
        const u64 b = load64(s + len - 8);
        return hashLen16(a, rotateAtLeast1(b + len, static_cast<int>(len))) ^ b;
    }
    // 4 to 8 bytes: two overlapping 4-byte words, e.g. len 5 reads bytes 0..3 and 1..4.
    if (len >= 4) {
        const u32 a = load32(s);
        const u32 b = load32(s + len - 4);
        // The shift stays in 32 bits: that library's variant drops the high bits here.
        return hashLen16(len + static_cast<u32>(a << 3), b);
    }
    // 1 to 3 bytes: the first, middle and last byte; for len 3 these are s[0], s[1] and s[2], and
    // for len 1 all three are s[0].
    if (len > 0) {
        const auto a = static_cast<unsigned char>(s[0]);
        const auto b = static_cast<unsigned char>(s[len >> 1]);
        const auto c = static_cast<unsigned char>(s[len - 1]);
        const u32 y = static_cast<u32>(a) + (static_cast<u32>(b) << 8);
        const u32 z = static_cast<u32>(len) + (static_cast<u32>(c) << 2);
        return shiftMix(y * k2 ^ z * k3) * k2;
    }
    // Empty input reads nothing from s and hashes to k2.
    return k2;
}

u64 hashLen17to32(const char* s, u64 len)
{
    // Words at offsets 0, 8, len-16 and len-8 cover all 17 to 32 bytes, overlapping in the middle.
    const u64 a = load64(s) * k1;
    const u64 b = load64(s + 8);
    const u64 c = load64(s + len - 8) * k2;
    const u64 d = load64(s + len - 16) * k0;
    return hashLen16(rotate(a - b, 43) + rotate(c, 30) + d, a + rotate(b ^ k3, 20) - c + len);
}

std::pair<u64, u64> weakHashLen32WithSeeds(u64 w, u64 x, u64 y, u64 z, u64 a, u64 b)
{
    a += w;
    b = rotate(b + a + z, 21);
    const u64 c = a;
    a += x;
    a += y;
    b += rotate(a, 44);
    return { a + z, b + c };
}

std::pair<u64, u64> weakHashLen32WithSeeds(const char* s, u64 a, u64 b)
{
    return weakHashLen32WithSeeds(load64(s), load64(s + 8), load64(s + 16), load64(s + 24), a, b);
}

// Two similar passes: one over the first 32 bytes and one over the last 32, which overlap when len
// < 64.
u64 hashLen33to64(const char* s, u64 len)
{
    u64 z = load64(s + 24);
    u64 a = load64(s) + (len + load64(s + len - 16)) * k0;
    u64 b = rotate(a + z, 52);
    u64 c = rotate(a, 37);
    a += load64(s + 8);
    c += rotate(a, 7);
    a += load64(s + 16);
    const u64 vf = a + z;
    const u64 vs = b + rotate(a, 31) + c;
    a = load64(s + 16) + load64(s + len - 32);
    z += load64(s + len - 8);
    b = rotate(a + z, 52);
    c = rotate(a, 37);
    a += load64(s + len - 24);
    c += rotate(a, 7);
    a += load64(s + len - 16);
    const u64 wf = a + z;
    const u64 ws = b + rotate(a, 31) + c;
    const u64 r = shiftMix((vf + ws) * k2 + (wf + vs) * k0);
    return shiftMix(r * k0 + vs) * k2;
}

} // namespace

std::uint64_t stringHash64(const char* s, std::size_t length)
{
    u64 len = length;
    if (len <= 32)
        return len <= 16 ? hashLen0to16(s, len) : hashLen17to32(s, len);
    if (len <= 64)
        return hashLen33to64(s, len);

    // Over 64 bytes: the end first, then 64-byte chunks with 56 bytes of state.
    u64 x = load64(s + len - 40);
    u64 y = load64(s + len - 16) + load64(s + len - 56);
    u64 z = hashLen16(load64(s + len - 48) + len, load64(s + len - 24));
    std::pair<u64, u64> v = weakHashLen32WithSeeds(s + len - 64, len, z);
    std::pair<u64, u64> w = weakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + load64(s);
    // Rounds len down to whole 64-byte chunks walked from the start, always at least one: 65 gives
    // 64 (one chunk), 128 gives 64, 129 gives 128 (two chunks). The final up to 64 bytes were
    // already read above.
    len = (len - 1) & ~static_cast<u64>(63);
    do {
        x = rotate(x + y + v.first + load64(s + 8), 37) * k1;
        y = rotate(y + v.second + load64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + load64(s + 40);
        z = rotate(z + w.first, 33) * k1;
        v = weakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = weakHashLen32WithSeeds(s + 32, z + w.second, y + load64(s + 16));
        // x and z trade places every round, so the chunk order matters to the result.
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    // Folds the two pairs and the three remaining words into the final value.
    return hashLen16(hashLen16(v.first, w.first) + shiftMix(y) * k1 + z, hashLen16(v.second, w.second) + x);
}

} // namespace Talvo
