#pragma once

#include <cstdint>

namespace Talvo {

// A USB identity. Laid out as one 32-bit word would hold it: vendor in the low half, product in the
// high half. Its order (vendor first, then product, both unsigned) is the key order of every
// signature, configuration and description map of the engine.
struct VidPidType {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;

    // Zero is a wildcard in drive and HID discovery: an identity with a zero half would match every
    // attached device, so it must never come from outside input.
    constexpr bool isComplete() const { return vid != 0 && pid != 0; }
};

static_assert(sizeof(VidPidType) == 4, "an identity fits one 32-bit word");

constexpr bool operator==(const VidPidType& a, const VidPidType& b)
{
    return a.vid == b.vid && a.pid == b.pid;
}

constexpr bool operator!=(const VidPidType& a, const VidPidType& b)
{
    return !(a == b);
}

constexpr bool operator<(const VidPidType& a, const VidPidType& b)
{
    return a.vid != b.vid ? a.vid < b.vid : a.pid < b.pid;
}

} // namespace Talvo
