#include <DeviceHashing.h>
#include <UserClientRecords.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Golden digests below were worked out independently of this code: XXH64 with the seed taken from
// key bytes 0 to 3 (big-endian), over the blocks in order, then key bytes 6, 5, 4, 3.

namespace {

unsigned char kKey[8] = { 0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77 };
unsigned char kCdb[12] = { 0xA1, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A };

std::uint64_t digestOf(unsigned char (&key)[8], unsigned char* a, int aLength, unsigned char* b, unsigned char bLength,
    unsigned char* c, int cLength)
{
    DeviceHashing h(key);
    h.hash(a, aLength, b, bLength, c, cLength);
    unsigned char out[8];
    h.store(out);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | out[i];
    return v;
}

TEST(DeviceHashing, GoldenDigests)
{
    std::vector<unsigned char> data16(16);
    for (int i = 0; i < 16; ++i)
        data16[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> data600(600);
    for (int i = 0; i < 600; ++i)
        data600[i] = static_cast<unsigned char>(i % 251);
    unsigned char sendCode[2] = { 0x47, 0x00 };
    unsigned char recvCode[2] = { 0x45, 0x00 };

    // Seed 0x80112233 (zero-extended) over 66 55 44 33 alone.
    EXPECT_EQ(digestOf(kKey, nullptr, 0, nullptr, 0, nullptr, 0), 0xc942d58702fd81f8ull);
    // A null third block of length 2 and an empty second block add nothing.
    EXPECT_EQ(digestOf(kKey, nullptr, 0, data16.data(), 0, nullptr, 2), 0xc942d58702fd81f8ull);
    // Data-out request: command block, 16 data bytes, command code 0x0047.
    EXPECT_EQ(digestOf(kKey, kCdb, 12, data16.data(), 16, sendCode, 2), 0xe02831d4f5744386ull);
    // Data-in request: command block and command code 0x0045 as the second block.
    EXPECT_EQ(digestOf(kKey, kCdb, 12, recvCode, 2, nullptr, 0), 0xf7f5b8d2fb0e4931ull);
    // 600 data bytes: the length is 8 bits wide, so only the first 88 are covered.
    EXPECT_EQ(digestOf(kKey, kCdb, 12, data600.data(), static_cast<unsigned char>(600 & 0xFF), sendCode, 2),
        0xa69b802050c72812ull);
}

TEST(DeviceHashing, KeyByteSevenTakesNoPartOthersDo)
{
    const std::uint64_t base = digestOf(kKey, kCdb, 12, nullptr, 0, nullptr, 0);
    for (int i = 0; i < 8; ++i) {
        unsigned char key[8];
        std::memcpy(key, kKey, 8);
        key[i] ^= 0x01;
        const std::uint64_t changed = digestOf(key, kCdb, 12, nullptr, 0, nullptr, 0);
        if (i == 7)
            EXPECT_EQ(changed, base) << "key byte " << i;
        else
            EXPECT_NE(changed, base) << "key byte " << i;
    }
}

TEST(DeviceHashing, StoreMatchAndEveryFlippedBit)
{
    DeviceHashing h(kKey);
    h.hash(kCdb, 12, nullptr, 0, nullptr, 0);
    unsigned char stored[8];
    h.store(stored);
    EXPECT_TRUE(h.match(stored));
    for (int bit = 0; bit < 64; ++bit) {
        unsigned char flipped[8];
        std::memcpy(flipped, stored, 8);
        flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        EXPECT_FALSE(h.match(flipped)) << "bit " << bit;
    }
    // Little-endian on the wire: byte 0 is the least significant byte of the golden value.
    DeviceHashing empty(kKey);
    empty.hash(nullptr, 0, nullptr, 0, nullptr, 0);
    empty.store(stored);
    const unsigned char golden[8] = { 0xf8, 0x81, 0xfd, 0x02, 0x87, 0xd5, 0x42, 0xc9 };
    EXPECT_EQ(0, std::memcmp(stored, golden, 8));
    // clear() wipes the digest (and the key copy): nothing matches the old digest any more.
    empty.clear();
    EXPECT_FALSE(empty.match(stored));
}

TEST(DeviceHashing, IsNull)
{
    unsigned char zero[8] = {};
    EXPECT_TRUE(DeviceHashing::IsNull(zero));
    for (int i = 0; i < 8; ++i) {
        unsigned char k[8] = {};
        k[i] = 0x40;
        EXPECT_FALSE(DeviceHashing::IsNull(k)) << i;
    }
}

TEST(DeviceHashing, KeyDerivationPairsEachByteOnce)
{
    // With the constant zero the key shows which byte of the handshake value each key byte takes,
    // with the value zero which byte of the constant. Both tables are part of the wire contract.
    unsigned char key[8];
    DeviceHashing::initializeIv(key, 0, 0x0706050403020100ull);
    const unsigned char valueBytes[8] = { 5, 2, 7, 0, 3, 6, 1, 4 };
    EXPECT_EQ(0, std::memcmp(key, valueBytes, 8));
    DeviceHashing::initializeIv(key, 0x0706050403020100ull, 0);
    const unsigned char constantBytes[8] = { 3, 6, 0, 5, 1, 7, 4, 2 };
    EXPECT_EQ(0, std::memcmp(key, constantBytes, 8));
    // Each key byte is the exclusive-or of the two.
    DeviceHashing::initializeIv(key, 0x0706050403020100ull, 0x0706050403020100ull);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(key[i], valueBytes[i] ^ constantBytes[i]) << i;
}

TEST(UserClientRecords, ByteLayoutOfARequest)
{
    IFSendInputStruct r {};
    for (int i = 0; i < 8; ++i)
        r.digest[i] = static_cast<unsigned char>(0xD0 + i);
    r.transport = 2;
    for (int i = 0; i < 12; ++i)
        r.cdb[i] = static_cast<unsigned char>(0xC0 + i);
    r.bufferAddress = 0x1122334455667788ull;
    r.bufferSize = 0x00020001;
    r.commandCode = 0x00D1;
    const unsigned char expected[38] = {
        0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, // digest
        0x02, 0x00, 0x00, 0x00, // transport
        0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, // cdb
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // buffer address
        0x01, 0x00, 0x02, 0x00, // buffer size
        0xD1, 0x00, // command code
    };
    EXPECT_EQ(0, std::memcmp(&r, expected, sizeof expected));

    InitOutputStruct init {};
    init.status = 0x01020304;
    init.value = 0x0A0B0C0D0E0F1011ull;
    const unsigned char initBytes[12] = { 0x04, 0x03, 0x02, 0x01, 0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A };
    EXPECT_EQ(0, std::memcmp(&init, initBytes, sizeof initBytes));

    // The status of a receive reply, read as the little-endian number it is on the wire.
    IFRecvOutputStruct reply {};
    reply.status = QzErrorDeviceFailed;
    LEuint32_tEnum<QzError> wire;
    std::memcpy(wire.bytes, reinterpret_cast<const unsigned char*>(&reply) + 8, 4);
    EXPECT_EQ(wire.bytes[0], 0x83);
    EXPECT_EQ(wire.value(), QzErrorDeviceFailed);
    EXPECT_STREQ(getQzErrorString(wire), "");
    EXPECT_STREQ(getQzErrorString(QzErrorRefused), "");
}

} // namespace
