/*
 * Implements the chunked packet protocol on top of a transport's sendChunk, recvChunk and
 * takeSessionLock. getCommand frames a request as 01, the function code, 02 and the payload, and
 * sends it through sendPacket. It then reassembles the reply with recvPacket and strips the two
 * answer header bytes. The claim methods each run one query and fall back to a fixed value. Only
 * getCommand takes the lock; other callers of sendPacket and recvPacket take it themselves.
 */
#include "STM32PacketChannel.h"

#include "Logging.h"

#include <cstdio>

namespace Talvo {

namespace {

constexpr std::uint8_t kRequestStart = 0x01;
constexpr std::uint8_t kRequestData = 0x02;
constexpr std::uint8_t kAnswerStart = 0x02;
constexpr std::size_t kReservedPacket = 200;

} // namespace

std::string STM32PacketChannel::byteToHex(std::uint8_t value)
{
    // "0x" and two digits plus the terminator fit the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

bool STM32PacketChannel::sendPacket(const std::vector<std::uint8_t>& packet)
{
    // A packet of up to 62 bytes goes as one Whole chunk.
    if (packet.size() <= kMaxChunkData)
        return sendChunk(packet.data(), packet.size(), ChunkType::Whole);
    // Example: 130 bytes go as First 62, Middle 62, Last 6; 124 bytes go as First 62, Last 62.
    for (std::size_t sent = 0; sent < packet.size();) {
        const std::size_t unsent = packet.size() - sent;
        const std::size_t n = unsent < kMaxChunkData ? unsent : kMaxChunkData;
        const ChunkType type = sent == 0 ? ChunkType::First
            : unsent > kMaxChunkData     ? ChunkType::Middle
                                         : ChunkType::Last;
        if (!sendChunk(packet.data() + sent, n, type))
            return false;
        sent += n;
    }
    return true;
}

std::vector<std::uint8_t> STM32PacketChannel::recvPacket()
{
    std::vector<std::uint8_t> packet;
    packet.reserve(kReservedPacket);
    for (;;) {
        const Chunk chunk = recvChunk();
        // An empty chunk, from a failed or too-short read, ends the receive with nothing.
        if (chunk.data.empty())
            return {};
        // Checked before appending, so the packet never grows past kMaxPacketSize.
        if (packet.size() + chunk.data.size() > kMaxPacketSize) {
            Logging::error() << "Error chunks processing. Packet longer than " << kMaxPacketSize << " bytes";
            return {};
        }
        packet.insert(packet.end(), chunk.data.begin(), chunk.data.end());
        switch (chunk.type) {
        case ChunkType::First:
        case ChunkType::Middle:
            continue;
        case ChunkType::TransportError:
            Logging::error() << "Error chunks processing. Transport error received";
            return {};
        // Whole, Last or any unlisted type ends the packet.
        default:
            return packet;
        }
    }
}

std::vector<std::uint8_t> STM32PacketChannel::getCommand(Function function, const std::vector<std::uint8_t>& payload)
{
    const SessionHold hold = takeSessionLock();
    // An empty payload is refused before anything is sent.
    if (!hold || payload.empty())
        return {};
    const auto code = static_cast<std::uint8_t>(function);
    std::vector<std::uint8_t> packet { kRequestStart, code, kRequestData };
    packet.insert(packet.end(), payload.begin(), payload.end());
    if (!sendPacket(packet)) {
        Logging::error() << "Error sent command for function " << static_cast<int>(code);
        return {};
    }
    const std::vector<std::uint8_t> answer = recvPacket();
    // The answer must start with 02 and have zero in the low nibble of its second byte. Example:
    // 02 00 41 42 yields 41 42.
    if (answer.size() < 2 || answer[0] != kAnswerStart || (answer[1] & 0x0F) != 0) {
        Logging::error() << "Error received for answer for function " << static_cast<int>(code)
                         << ". Received len = " << answer.size();
        return {};
    }
    return std::vector<std::uint8_t>(answer.begin() + 2, answer.end());
}

std::string STM32PacketChannel::claimFWVersion()
{
    const std::vector<std::uint8_t> answer = getCommand(Function::Query, { kQueryVersion });
    // A non-empty answer is required because its last byte is dropped as the terminator.
    if (answer.empty()) {
        Logging::error() << "Error answer for command claimFWVersion. Need non zero, received " << answer.size();
        return "0.0.1";
    }
    // The text ends with one terminating byte.
    return std::string(answer.begin(), answer.end() - 1);
}

std::uint8_t STM32PacketChannel::claimDeviceInfo(std::uint8_t current)
{
    const std::vector<std::uint8_t> answer = getCommand(Function::Query, { kQueryDeviceInfo });
    if (answer.empty()) {
        Logging::error() << "claimDeviceInfo: Response is empty";
        return current;
    }
    // Only the first answer byte is used.
    return answer[0];
}

} // namespace Talvo
