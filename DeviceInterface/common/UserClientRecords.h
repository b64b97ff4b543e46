#pragma once

#include <cstddef>
#include <cstdint>

// Records of the kernel extension's user client, shared by both sides of the connection. All are
// packed and little-endian (the machine order of both sides); no method takes scalar arguments.

#pragma pack(push, 1)

struct IFSendInputStruct {
    unsigned char digest[8];
    std::uint32_t transport;
    unsigned char cdb[12];
    std::uint64_t bufferAddress;
    std::uint32_t bufferSize;
    std::uint16_t commandCode;
};

using IFRecvInputStruct = IFSendInputStruct;

struct IFSendOutputStruct {
    std::uint32_t status;
};

struct IFRecvOutputStruct {
    unsigned char digest[8];
    std::uint32_t status;
    std::uint32_t transferred;
};

struct MediaLineChangeInputStruct {
    std::uint32_t online;
};

struct MediaLineChangeOutputStruct {
    std::uint32_t status;
};

struct InitInputStruct {
    std::uint32_t magic;
};

struct InitOutputStruct {
    std::uint32_t status;
    std::uint64_t value;
};

struct VersionInputStruct {
    std::uint32_t unused;
};

struct VersionOutputStruct {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t patch;
};

#pragma pack(pop)

static_assert(sizeof(IFSendInputStruct) == 38, "request record");
static_assert(offsetof(IFSendInputStruct, transport) == 8, "request record");
static_assert(offsetof(IFSendInputStruct, cdb) == 12, "request record");
static_assert(offsetof(IFSendInputStruct, bufferAddress) == 24, "request record");
static_assert(offsetof(IFSendInputStruct, bufferSize) == 32, "request record");
static_assert(offsetof(IFSendInputStruct, commandCode) == 36, "request record");
static_assert(sizeof(IFSendOutputStruct) == 4, "send reply");
static_assert(sizeof(IFRecvOutputStruct) == 16, "receive reply");
static_assert(offsetof(IFRecvOutputStruct, status) == 8, "receive reply");
static_assert(offsetof(IFRecvOutputStruct, transferred) == 12, "receive reply");
static_assert(sizeof(MediaLineChangeInputStruct) == 4 && sizeof(MediaLineChangeOutputStruct) == 4, "media records");
static_assert(sizeof(InitInputStruct) == 4, "handshake request");
static_assert(sizeof(InitOutputStruct) == 12 && offsetof(InitOutputStruct, value) == 4, "handshake reply");
static_assert(sizeof(VersionInputStruct) == 4 && sizeof(VersionOutputStruct) == 12, "version records");

// Selectors of the user client's methods.
enum UserClientSelector : std::uint32_t {
    kSelectorOpen = 0,
    kSelectorClose = 1,
    kSelectorIFSend = 2,
    kSelectorIFRecv = 3,
    kSelectorMediaOnOffLine = 4,
    kSelectorHandshake = 5,
    kSelectorGetVersion = 6,
    kSelectorCount = 7,
};

// Transports of a command request.
enum : std::uint32_t {
    kTransportATA = 1,
    kTransportSCSI = 2,
};

// Status numbers in the reply records.
enum QzError : std::uint32_t {
    QzErrorNone = 0,
    QzErrorRefused = 12,
    QzErrorEmulation = 63,
    QzErrorSetup = 130,
    QzErrorDeviceFailed = 131,
};

// A status number as it lies in a reply record: 32 bits, little-endian.
template <class Enum> struct LEuint32_tEnum {
    unsigned char bytes[4];

    Enum value() const
    {
        return static_cast<Enum>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
            | std::uint32_t(bytes[3]) << 24);
    }
};

// The status numbers carry no text of their own.
inline const char* getQzErrorString(QzError)
{
    return "";
}
inline const char* getQzErrorString(LEuint32_tEnum<QzError> status)
{
    return getQzErrorString(status.value());
}

// Handshake constants that both sides must share: the magic a handshake request carries and the
// fixed value the session key is derived from.
constexpr std::uint32_t kUserClientHandshakeMagic = 0x4E535242u;
constexpr unsigned long long kUserClientKeyDerivation = 0x6D3A91C4B27E58F3ull;
