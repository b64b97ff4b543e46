#pragma once

#include <cstddef>
#include <cstdint>

// The user client of the maker's older SCSI driver, as far as the pass-through uses it: acquire the
// driver for one command, send the command, release it.
namespace com_Talvo_ScsiType00 {

using Connection = std::uint32_t;

// The driver's protocol values.
constexpr std::uint8_t kAcquireMask = 0x5C;
constexpr std::uint16_t kCommandMarker = 10;
constexpr std::size_t kAcquireRecordSize = 35;
constexpr std::size_t kAcquirePayloadArea = 32;
constexpr std::size_t kCommandRecordSize = 32;
constexpr std::size_t kCommandReplySize = 36;
constexpr std::int32_t kNoConnection = 5;

enum Selector : std::uint32_t {
    kSelectorAcquire = 0,
    kSelectorRelease = 1,
    kSelectorCommand = 2,
};

// The masked acquire record for a payload of at most 32 bytes, with the given random byte.
void buildAcquireRecord(unsigned char (&record)[kAcquireRecordSize], const unsigned char* payload, unsigned char length,
    unsigned char randomByte);

// The call's result, or kNoConnection without calling when the connection is 0.
std::int32_t testAcquire(Connection const& connection, unsigned char* payload, unsigned char length);
std::int32_t testRelease(Connection const& connection);

} // namespace com_Talvo_ScsiType00
