#pragma once

#include "Connection.h"
#include "Registry.h"

#include "kernel/Return.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kernel {
class Service;
class Task;
} // namespace kernel

// Connections whose far end is a kernel service: opening one creates the service's user-client object
// (the class its "IOUserClientClass" names), and calls by selector reach that object's method table on
// the caller's thread, with structure input and output copied in and out as across the user/kernel
// boundary.
namespace platform::registry {

// Serves `entry` from `service` (retained until stopServingFromKernel or the entry is served anew).
Status serveFromKernel(ObjectHandle entry, kernel::Service* service);
void stopServingFromKernel(ObjectHandle entry);

// Calls method `selector` of the connection's user client (a kernel one, or any client that answers calls). `outputSize` holds the output buffer's size
// on entry and the size the method wrote on return. kReturnInvalidDestination for an unknown connection.
kernel::Return callMethod(ConnectionHandle connection, std::uint32_t selector, const void* input, std::size_t inputSize,
    void* output, std::size_t* outputSize);

// The owning process dies with the connection open: the kernel side hears of it (clientDied) instead of a
// close, and the handle is gone.
Status processDied(ConnectionHandle connection);

// The process that owns connections opened on this thread; the process itself unless a test plays
// another one with ScopedProcess.
kernel::Task* currentProcess();
class ScopedProcess {
public:
    explicit ScopedProcess(kernel::Task* task);
    ~ScopedProcess();
    ScopedProcess(const ScopedProcess&) = delete;
    ScopedProcess& operator=(const ScopedProcess&) = delete;

private:
    kernel::Task* m_previous;
};

// Lets a test alter what crosses a connection: the request record on its way in, the reply record and
// result on their way out, and the caller's memory just before the kernel copies it in.
struct ConnectionInterposer {
    std::function<void(std::uint32_t selector, std::vector<std::uint8_t>& request)> onRequest;
    std::function<void(std::uint32_t selector, std::vector<std::uint8_t>& reply, kernel::Return& result)> onReply;
    std::function<void(std::uint64_t address, std::uint64_t length)> onBufferCopyIn;
};
// Installs (or, with an empty interposer, removes) the interposer of an open connection.
Status setConnectionInterposer(ConnectionHandle connection, ConnectionInterposer interposer);
// The interposer that kernel connections opened from now on start with (empty: none); for connections
// that code under test opens and closes by itself.
void setNewConnectionInterposer(ConnectionInterposer interposer);

} // namespace platform::registry
