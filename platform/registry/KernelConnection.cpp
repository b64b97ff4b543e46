/*
 * Bridges registry connections to kernel services. serveFromKernel retains a service for an entry
 * and installs a factory that asks the service for a kernel user client in the current thread's
 * task. The factory wraps that client in a KernelClient. KernelClient copies each call's records
 * into private buffers and runs the interposer hooks around externalMethod before copying the
 * reply back. On close it calls clientDied or clientClose once. A thread-local task lets tests act
 * as another process.
 */
#include "KernelConnection.h"

#include "kernel/Service.h"
#include "kernel/Task.h"
#include "kernel/UserClient.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace platform::registry {

namespace {

// The registry's side of one connection to a kernel user client.
class KernelClient : public UserClient {
public:
    KernelClient(kernel::UserClient* client, kernel::Task* task)
        : m_client(client)
        , m_task(task)
    {
        // The task must not be null; this retain is released in the destructor.
        m_task->retain();
    }
    ~KernelClient() override
    {
        if (m_client != nullptr)
            m_client->release();
        m_task->release();
    }

    void clientClose() override
    {
        kernel::UserClient* client = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Taking the pointer out under the lock makes the close run once. A second close, or a
            // later callMethod, sees null.
            client = std::exchange(m_client, nullptr);
        }
        if (client == nullptr)
            return;
        // processDied sets m_died before closeConnection reaches here, so in that case the kernel
        // side hears clientDied instead of clientClose.
        bool died = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            died = m_died;
        }
        if (died)
            client->clientDied();
        else
            client->clientClose();
        client->release();
    }

    kernel::Return callMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
        std::size_t* outputSize) override
    {
        ConnectionInterposer interposer;
        kernel::UserClient* client = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            interposer = m_interposer;
            client = m_client;
            // The extra retain keeps the kernel client alive for the whole call, even if
            // clientClose releases the connection's reference meanwhile.
            if (client != nullptr)
                client->retain();
        }
        if (client == nullptr)
            return kernel::kReturnInvalidDestination;
        // Records cross by copy, as they would between address spaces.
        std::vector<std::uint8_t> request(inputSize);
        if (inputSize != 0 && input != nullptr)
            std::memcpy(request.data(), input, inputSize);
        if (interposer.onRequest)
            interposer.onRequest(selector, request);
        // The reply buffer is preloaded with the caller's output bytes, and `written` starts at
        // the capacity, which externalMethod checks against the entry's output count.
        const std::size_t capacity = outputSize != nullptr ? *outputSize : 0;
        std::vector<std::uint8_t> reply(capacity);
        if (capacity != 0 && output != nullptr)
            std::memcpy(reply.data(), output, capacity);
        std::uint32_t written = static_cast<std::uint32_t>(capacity);
        // The copy-in hook is set on the task only around externalMethod and cleared right after,
        // so it sees only this call's copies.
        if (interposer.onBufferCopyIn)
            m_task->setCopyInHook(interposer.onBufferCopyIn);
        kernel::Return result = client->externalMethod(selector, request.empty() ? nullptr : request.data(),
            static_cast<std::uint32_t>(request.size()), reply.empty() ? nullptr : reply.data(), &written);
        if (interposer.onBufferCopyIn)
            m_task->setCopyInHook(nullptr);
        client->release();
        // The reply is clamped to the capacity whatever the method reports. Example: capacity 16
        // with written 24 keeps 16 bytes; written 4 keeps 4.
        reply.resize(std::min<std::size_t>(written, capacity));
        if (interposer.onReply)
            interposer.onReply(selector, reply, result);
        // onReply may resize the reply; at most capacity bytes reach the caller, and *outputSize
        // reports exactly that count.
        const std::size_t back = std::min(reply.size(), capacity);
        if (back != 0 && output != nullptr)
            std::memcpy(output, reply.data(), back);
        if (outputSize != nullptr)
            *outputSize = back;
        return result;
    }

    void markDied()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_died = true;
    }
    void setInterposer(ConnectionInterposer interposer)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_interposer = std::move(interposer);
    }

private:
    kernel::UserClient* m_client;
    kernel::Task* m_task;
    bool m_died = false;
    std::mutex m_lock;
    ConnectionInterposer m_interposer;
};

struct Served {
    std::mutex lock;
    // One retained service per served entry, released when the entry stops being served or is
    // served anew.
    std::map<ObjectHandle, kernel::Service*> services;
};

Served& served()
{
    static Served s;
    return s;
}

kernel::Task* processTask()
{
    static kernel::Task* task = kernel::Task::withName("self");
    return task;
}

// A per-thread override set by ScopedProcess; null means the process's own task.
thread_local kernel::Task* tCurrentProcess = nullptr;

// The interposer every new kernel connection starts with (for connections a test cannot reach).
std::mutex gNewInterposerLock;
ConnectionInterposer gNewInterposer;

ConnectionInterposer newConnectionInterposer()
{
    std::lock_guard<std::mutex> guard(gNewInterposerLock);
    return gNewInterposer;
}

std::shared_ptr<KernelClient> kernelClient(ConnectionHandle connection)
{
    return std::dynamic_pointer_cast<KernelClient>(connectionClient(connection));
}

} // namespace

Status serveFromKernel(ObjectHandle entry, kernel::Service* service)
{
    if (entry == 0 || service == nullptr)
        return status::badArgument;
    service->retain();
    {
        Served& s = served();
        std::lock_guard<std::mutex> guard(s.lock);
        kernel::Service*& slot = s.services[entry];
        if (slot != nullptr)
            slot->release();
        slot = service;
    }
    // The lambda captures a raw service pointer and depends on the retain held in the served map.
    return setUserClientFactory(entry, [service](std::uint32_t type, std::shared_ptr<UserClient>& client) {
        kernel::Task* task = currentProcess();
        kernel::UserClient* kernelSide = nullptr;
        const kernel::Return r = service->newUserClient(task, nullptr, type, nullptr, &kernelSide);
        // kReturnUnsupported maps to unsupported; any other failure, or success without a client,
        // becomes error.
        if (r == kernel::kReturnUnsupported)
            return status::unsupported;
        if (r != kernel::kReturnSuccess || kernelSide == nullptr)
            return status::error;
        auto kernelClient = std::make_shared<KernelClient>(kernelSide, task);
        // Each connection copies the interposer current at open time; later calls to
        // setNewConnectionInterposer leave it unchanged.
        kernelClient->setInterposer(newConnectionInterposer());
        client = std::move(kernelClient);
        return status::success;
    });
}

void stopServingFromKernel(ObjectHandle entry)
{
    // The factory is removed before the service is released, so later opens no longer reach a
    // factory that refers to it.
    setUserClientFactory(entry, nullptr);
    kernel::Service* service = nullptr;
    {
        Served& s = served();
        std::lock_guard<std::mutex> guard(s.lock);
        const auto it = s.services.find(entry);
        if (it == s.services.end())
            return;
        service = it->second;
        s.services.erase(it);
    }
    service->release();
}

kernel::Return callMethod(ConnectionHandle connection, std::uint32_t selector, const void* input, std::size_t inputSize,
    void* output, std::size_t* outputSize)
{
    // Kernel user clients and the simulated drivers' own clients answer alike.
    const std::shared_ptr<UserClient> client = connectionClient(connection);
    if (!client)
        return kernel::kReturnInvalidDestination;
    return client->callMethod(selector, input, inputSize, output, outputSize);
}

Status processDied(ConnectionHandle connection)
{
    // An unknown handle, or one whose client is not a KernelClient, gives badArgument.
    const std::shared_ptr<KernelClient> client = kernelClient(connection);
    if (!client)
        return status::badArgument;
    client->markDied();
    return closeConnection(connection);
}

kernel::Task* currentProcess()
{
    return tCurrentProcess != nullptr ? tCurrentProcess : processTask();
}

ScopedProcess::ScopedProcess(kernel::Task* task)
    : m_previous(tCurrentProcess)
{
    tCurrentProcess = task;
}

ScopedProcess::~ScopedProcess()
{
    // Restores the saved value, so nested scopes unwind in reverse order.
    tCurrentProcess = m_previous;
}

void setNewConnectionInterposer(ConnectionInterposer interposer)
{
    std::lock_guard<std::mutex> guard(gNewInterposerLock);
    gNewInterposer = std::move(interposer);
}

Status setConnectionInterposer(ConnectionHandle connection, ConnectionInterposer interposer)
{
    const std::shared_ptr<KernelClient> client = kernelClient(connection);
    if (!client)
        return status::badArgument;
    client->setInterposer(std::move(interposer));
    return status::success;
}

} // namespace platform::registry
