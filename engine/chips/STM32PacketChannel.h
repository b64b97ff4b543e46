#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvo {

// The packet protocol of the STM32 application firmware, whatever carries its chunks (I2C transfers
// through a drive's bridge, HID feature reports): packets cut into chunks of at most 62 data bytes, the
// query and its answer, and the two construction queries. A transport supplies the chunk transfers and
// the session lock around one exchange.
class STM32PacketChannel {
public:
    enum class Mode : std::uint8_t { Normal = 0, Update = 1 };
    enum class Function : std::uint8_t { Query = 1 };
    enum class ChunkType : std::uint8_t {
        Whole = 0, // the whole packet in one chunk
        First = 2, // first chunk of a packet of more than 62 bytes
        Middle = 3,
        Last = 4,
        TransportError = 5, // also the receiver's value when no chunk arrived
    };

    // A received chunk; no data means that nothing was received.
    struct Chunk {
        ChunkType type = ChunkType::TransportError;
        std::vector<std::uint8_t> data;
    };

    static constexpr std::size_t kMaxChunkData = 62;
    // An incoming packet longer than this is a failed receive: a device that sends middle chunks for
    // ever would otherwise hold the caller (and the device report) for good.
    static constexpr std::size_t kMaxPacketSize = 4096;

    static constexpr std::uint8_t kQueryVersion = 0x02;
    static constexpr std::uint8_t kQueryDeviceInfo = 0x01;

    STM32PacketChannel() = default;
    virtual ~STM32PacketChannel() = default;
    STM32PacketChannel(const STM32PacketChannel&) = delete;
    STM32PacketChannel& operator=(const STM32PacketChannel&) = delete;

    // Sends a packet in chunks: one of type 0 up to 62 bytes, else 2, 3 ... 3, 4. False at the first
    // chunk that fails.
    bool sendPacket(const std::vector<std::uint8_t>& packet);
    // The packet's bytes; empty when a chunk is missing, reports a transport error or the packet grows
    // past kMaxPacketSize.
    std::vector<std::uint8_t> recvPacket();
    // One query under the session lock: the answer's data without its two header bytes; empty on any
    // failure.
    std::vector<std::uint8_t> getCommand(Function function, const std::vector<std::uint8_t>& payload);
    // The firmware version text; "0.0.1" when the query fails.
    std::string claimFWVersion();
    // The hardware type, or `current` when the query fails.
    std::uint8_t claimDeviceInfo(std::uint8_t current);

    // "0x" and two upper-case hexadecimal digits.
    static std::string byteToHex(std::uint8_t value);

protected:
    // Held for one exchange; empty when the lock was not obtained. Releasing it (on every path) ends
    // the exchange's hold on the device.
    using SessionHold = std::shared_ptr<void>;

    virtual bool sendChunk(const std::uint8_t* data, std::size_t n, ChunkType type) = 0;
    virtual Chunk recvChunk() = 0;
    virtual SessionHold takeSessionLock() = 0;
};

} // namespace Talvo
