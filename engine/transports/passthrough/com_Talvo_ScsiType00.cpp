/*
 * Calls the older driver's acquire and release selectors on a user-client connection. Acquire
 * sends a 35-byte record that buildAcquireRecord masks with a fresh random byte.
 */
#include "com_Talvo_ScsiType00.h"

#include "UserClientCall.h"

#include <cstring>
#include <random>

namespace com_Talvo_ScsiType00 {

void buildAcquireRecord(unsigned char (&record)[kAcquireRecordSize], const unsigned char* payload, unsigned char length,
    unsigned char randomByte)
{
    // Zeroed first, so payload bytes that go unused hold only the mask after the final pass.
    std::memset(record, 0, sizeof record);
    record[0] = length ^ kAcquireMask;
    record[1] = kAcquireMask;
    record[2] = randomByte ^ kAcquireMask;
    unsigned char* area = record + 3;
    // Payload bytes beyond 32 are ignored, while record[0] still carries the length as given.
    for (std::size_t i = 0; i < length && i < kAcquirePayloadArea; ++i)
        area[i] = payload[i] ^ randomByte;
    // The mask covers the whole 32-byte area, whether or not the payload fills it.
    for (std::size_t i = 0; i < kAcquirePayloadArea; ++i)
        area[i] ^= kAcquireMask;
}

std::int32_t testAcquire(Connection const& connection, unsigned char* payload, unsigned char length)
{
    if (connection == 0)
        return kNoConnection;
    // A fresh random byte for every acquire.
    thread_local std::mt19937 generator { std::random_device {}() };
    const auto randomByte = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(generator));
    unsigned char record[kAcquireRecordSize];
    buildAcquireRecord(record, payload, length, randomByte);
    return callUserClient(connection, kSelectorAcquire, record, sizeof record, nullptr, 0);
}

std::int32_t testRelease(Connection const& connection)
{
    // Release sends no input and expects no output.
    if (connection == 0)
        return kNoConnection;
    return callUserClient(connection, kSelectorRelease, nullptr, 0, nullptr, 0);
}

} // namespace com_Talvo_ScsiType00
