#pragma once

#include "Registry.h"

#include <cstdint>
#include <functional>
#include <memory>

// User-client connections from a process to a registry entry. The side that serves an entry (the kernel
// side, or a simulated driver) installs a factory on it; opening a connection asks that factory for a
// client object, and the connection handle then reaches that object until it is closed. Calls into the
// client (by selector) are built on top by the serving side through connectionClient().
namespace platform::registry {

using ConnectionHandle = std::uint32_t; // 0 = none

class UserClient {
public:
    virtual ~UserClient() = default;
    // Called once when the connection is closed (or its owner died).
    virtual void clientClose() { }
    // One method call by selector with structure input and output. *outputSize holds the room in
    // `output` on entry and the bytes written on return. unsupported when the client has no methods.
    virtual Status callMethod(std::uint32_t /*selector*/, const void* /*input*/, std::size_t /*inputSize*/,
        void* /*output*/, std::size_t* /*outputSize*/)
    {
        return status::unsupported;
    }
};

// Makes the client for a connection of `type`; returns success and sets `client`, or a failure status.
using UserClientFactory = std::function<Status(std::uint32_t type, std::shared_ptr<UserClient>& client)>;

// Installs (or, with an empty function, removes) the factory of an entry.
Status setUserClientFactory(ObjectHandle entry, UserClientFactory factory);

// Opens a connection of `type` to a registered entry in the tree; unsupported when the entry has no
// factory, notAttached when it has left the tree. The handle stays valid until closeConnection.
Status openConnection(ObjectHandle entry, std::uint32_t type, ConnectionHandle& connection);
// badArgument for an unknown or already closed handle.
Status closeConnection(ConnectionHandle connection);
// The client behind an open connection; null for an unknown handle.
std::shared_ptr<UserClient> connectionClient(ConnectionHandle connection);
// Connections open right now, over all entries.
std::size_t openConnections();

// Makes the next n openConnection calls fail with `failure`, and the next m closeConnection calls fail
// with error (the connection stays open).
void failNextConnectionOpens(int n, Status failure);
void failNextConnectionCloses(int m);

} // namespace platform::registry
