#pragma once

#include <cstdint>

class ServiceConnectStatus;

// One command through an open kernel-extension connection: the request record, its digest, the call
// and, for data in, the check of the reply's digest. Shared by the device interface and the drive
// pass-through, which report the failures differently.
struct KextCommandResult {
    enum Failure {
        None,
        CallFailed, // the user-client call itself failed (callResult says why)
        BadCount, // the reply claims more bytes than were asked for
        BadHash, // the reply's digest does not match the received data
    };
    int status = 0; // the library's status code (0 success) or the reply's own status
    Failure failure = None;
    std::int32_t callResult = 0;
    std::uint32_t transferred = 0; // data in: bytes the reply reports (0 when refused)
};

KextCommandResult kextDataIn(ServiceConnectStatus& connection, std::uint32_t transport, const unsigned char* cdb12,
    void* buffer, std::uint32_t length, std::uint16_t commandCode);
KextCommandResult kextDataOut(ServiceConnectStatus& connection, std::uint32_t transport, const unsigned char* cdb12,
    void* buffer, std::uint32_t length, std::uint16_t commandCode);
