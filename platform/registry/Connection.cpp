/*
 * Keeps the process-wide connection table behind one mutex. It holds the per-entry factories
 * installed by setUserClientFactory and maps each open handle to its entry and shared client.
 * openConnection copies the factory under the lock, runs it unlocked, then locks again to assign a
 * handle. closeConnection removes the record before calling clientClose outside the lock. Counters
 * let tests force the next opens or closes to fail.
 */
#include "Connection.h"

#include <map>
#include <mutex>

namespace platform::registry {

namespace {

struct Open {
    ObjectHandle entry;
    std::shared_ptr<UserClient> client;
};

struct ConnectionState {
    std::mutex mutex;
    std::map<ObjectHandle, UserClientFactory> factories;
    std::map<ConnectionHandle, Open> open;
    // Each successful open takes the next value, so handles are not reused unless the counter
    // wraps.
    ConnectionHandle next = 0x2a03;
    int failOpens = 0;
    Status openFailure = status::error;
    int failCloses = 0;
};

ConnectionState& connections()
{
    static ConnectionState s;
    return s;
}

} // namespace

Status setUserClientFactory(ObjectHandle entry, UserClientFactory factory)
{
    ConnectionState& s = connections();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (factory)
        s.factories[entry] = std::move(factory);
    else
        s.factories.erase(entry);
    return status::success;
}

Status openConnection(ObjectHandle entry, std::uint32_t type, ConnectionHandle& connection)
{
    // Cleared first so that every failure path leaves the caller with 0, the "none" handle.
    connection = 0;
    UserClientFactory factory;
    {
        ConnectionState& s = connections();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Forced failures are used up before the factory lookup, so they apply even to entries
        // with no factory.
        if (s.failOpens > 0) {
            --s.failOpens;
            return s.openFailure;
        }
        const auto it = s.factories.find(entry);
        if (it == s.factories.end())
            return status::unsupported;
        // A copy, so another thread may replace or remove the entry's factory while this call runs
        // it.
        factory = it->second;
    }
    if (!isInTree(entry))
        return status::notAttached;
    // The factory runs without our lock: it may call back into the registry or open other connections.
    std::shared_ptr<UserClient> client;
    const Status st = factory(type, client);
    if (st != status::success)
        return st;
    if (!client)
        return status::error;
    ConnectionState& s = connections();
    std::lock_guard<std::mutex> lock(s.mutex);
    connection = s.next++;
    s.open.emplace(connection, Open { entry, std::move(client) });
    return status::success;
}

Status closeConnection(ConnectionHandle connection)
{
    std::shared_ptr<UserClient> client;
    {
        ConnectionState& s = connections();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.open.find(connection);
        if (it == s.open.end())
            return status::badArgument;
        // Checked after the lookup, so an unknown handle still reports badArgument without using
        // up a forced failure.
        if (s.failCloses > 0) {
            --s.failCloses;
            return status::error;
        }
        client = std::move(it->second.client);
        s.open.erase(it);
    }
    // Called with the lock released so clientClose may call back into this table; the local
    // shared_ptr keeps the client alive until it returns.
    client->clientClose();
    return status::success;
}

std::shared_ptr<UserClient> connectionClient(ConnectionHandle connection)
{
    ConnectionState& s = connections();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.open.find(connection);
    return it == s.open.end() ? nullptr : it->second.client;
}

std::size_t openConnections()
{
    ConnectionState& s = connections();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.open.size();
}

void failNextConnectionOpens(int n, Status failure)
{
    ConnectionState& s = connections();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failOpens = n;
    s.openFailure = failure;
}

void failNextConnectionCloses(int m)
{
    ConnectionState& s = connections();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failCloses = m;
}

} // namespace platform::registry
