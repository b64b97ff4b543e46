/*
 * Builds a kernel-extension request from a 12-byte CDB, adds a digest computed with the
 * connection's session key, and makes the user-client call. kextDataIn also checks the reply's
 * digest over the received bytes before passing on the reply's status. kextDataOut takes the
 * reply's status as it comes and reports the whole length as transferred. A failing call gives
 * DI_NO_CONNECTION in both.
 */
#include "KextCommand.h"

#include "DeviceHashing.h"
#include "DeviceInterface.h"
#include "ServiceConnectStatus.h"
#include "UserClientCall.h"
#include "UserClientRecords.h"

#include <cstddef>
#include <cstring>

namespace {

// Zero-initialised, so fields not set here go out as zero; cdb12 must hold at least sizeof
// request.cdb bytes, all of which are copied.
IFSendInputStruct makeRequest(
    std::uint32_t transport, const unsigned char* cdb12, void* buffer, std::uint32_t length, std::uint16_t code)
{
    IFSendInputStruct request {};
    request.transport = transport;
    std::memcpy(request.cdb, cdb12, sizeof request.cdb);
    request.bufferAddress = reinterpret_cast<std::uintptr_t>(buffer);
    request.bufferSize = length;
    request.commandCode = code;
    return request;
}

unsigned char* codeBytes(IFSendInputStruct& request)
{
    // Points at the two bytes of commandCode as they lie in memory, so the digest takes them in
    // the machine's byte order.
    return reinterpret_cast<unsigned char*>(&request) + offsetof(IFSendInputStruct, commandCode);
}

// Any nonzero call result maps to DI_NO_CONNECTION; the raw result is kept for the caller.
KextCommandResult callFailed(std::int32_t result)
{
    KextCommandResult r;
    r.status = DI_NO_CONNECTION;
    r.failure = KextCommandResult::CallFailed;
    r.callResult = result;
    return r;
}

} // namespace

KextCommandResult kextDataIn(ServiceConnectStatus& connection, std::uint32_t transport, const unsigned char* cdb12,
    void* buffer, std::uint32_t length, std::uint16_t commandCode)
{
    IFRecvInputStruct request = makeRequest(transport, cdb12, buffer, length, commandCode);
    {
        DeviceHashing hashing(connection.getHash());
        // The request digest covers the CDB and the two command-code bytes only, since no data has
        // arrived yet.
        hashing.hash(request.cdb, sizeof request.cdb, codeBytes(request), 2, nullptr, 0);
        hashing.store(request.digest);
    }
    IFRecvOutputStruct reply {};
    const std::int32_t result
        = callUserClient(connection.getConnection(), kSelectorIFRecv, &request, sizeof request, &reply, sizeof reply);
    if (result != 0)
        return callFailed(result);

    KextCommandResult r;
    // The digest is taken over the caller's buffer for the reported count: a count beyond the buffer
    // cannot be checked and is refused rather than read.
    if (reply.transferred > length) {
        r.status = DI_BAD_HASH;
        r.failure = KextCommandResult::BadCount;
        return r;
    }
    r.transferred = reply.transferred;
    DeviceHashing hashing(connection.getHash());
    // The reply digest covers only the first reply.transferred bytes of the buffer, which the
    // check above keeps within length.
    hashing.hash(static_cast<unsigned char*>(buffer), static_cast<int>(reply.transferred), nullptr, 0, nullptr, 0);
    if (!hashing.match(reply.digest)) {
        r.status = DI_BAD_HASH;
        r.failure = KextCommandResult::BadHash;
        return r;
    }
    // The reply's own status is passed on only after its digest matches.
    r.status = static_cast<int>(reply.status);
    return r;
}

KextCommandResult kextDataOut(ServiceConnectStatus& connection, std::uint32_t transport, const unsigned char* cdb12,
    void* buffer, std::uint32_t length, std::uint16_t commandCode)
{
    IFSendInputStruct request = makeRequest(transport, cdb12, buffer, length, commandCode);
    {
        // The digest takes the CDB, then the data, then the command-code bytes; a length of 300
        // passes 300 & 0xFF = 44 as the data count, and 256 passes 0.
        DeviceHashing hashing(connection.getHash());
        // Only the low 8 bits of the length take part: the kernel extension checks the same bytes.
        hashing.hash(request.cdb, sizeof request.cdb, static_cast<unsigned char*>(buffer),
            static_cast<unsigned char>(length & 0xFF), codeBytes(request), 2);
        hashing.store(request.digest);
    }
    IFSendOutputStruct reply {};
    const std::int32_t result
        = callUserClient(connection.getConnection(), kSelectorIFSend, &request, sizeof request, &reply, sizeof reply);
    if (result != 0)
        return callFailed(result);
    KextCommandResult r;
    r.status = static_cast<int>(reply.status);
    // No count is read from the reply: the whole requested length counts as transferred.
    r.transferred = length;
    return r;
}
