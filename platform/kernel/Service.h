#pragma once

#include "Object.h"
#include "Return.h"
#include "Values.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

class Task;
class UserClient;

// A kernel service: a driver or nub in the provider chain, with properties, one open holder at a
// time, a busy count that clients can wait on, and messages between providers and clients.
class Service : public Object {
    KERNEL_DECLARE_CLASS(Service)
public:
    ~Service() override;

    virtual bool init(Dictionary* properties = nullptr);
    virtual bool start(Service* provider);
    virtual void stop(Service* provider);
    virtual bool terminate(unsigned int options = 0);
    virtual bool finalize(unsigned int options);
    virtual Return message(unsigned int type, Service* provider, void* argument = nullptr);
    virtual void registerService(unsigned int options = 0);

    // Provider chain: attach makes this a client of `provider` (each holds a reference to the other).
    bool attach(Service* provider);
    void detach(Service* provider);
    Service* getProvider() const;
    std::vector<Service*> clients() const;
    bool isRegistered() const;
    bool isInactive() const;

    // Exclusive access: one holder at a time; the holder may open again.
    bool open(Service* forClient, unsigned int options = 0, void* argument = nullptr);
    void close(Service* forClient, unsigned int options = 0);
    virtual bool isOpen(const Service* forClient = nullptr) const;

    // Sends `type` to every client; the answers are not collected.
    Return messageClients(unsigned int type, void* argument = nullptr, std::size_t argumentSize = 0);

    // Properties. The setters retain the value (or make one); false when nothing was set.
    bool setProperty(const char* key, Object* value);
    bool setProperty(const char* key, const char* text);
    bool setProperty(const char* key, unsigned long long value, unsigned int bits);
    Object* getProperty(const char* key) const;
    void removeProperty(const char* key);
    // A snapshot of the properties, retained by the caller.
    Dictionary* copyProperties() const;
    // Told of every change (value null when removed), on the thread that made it.
    void setPropertyObserver(std::function<void(const std::string& key, Object* value)> observer);

    // Busy state: registration and start raise it; waitQuiet returns once it drops to zero.
    void adjustBusy(int delta);
    int getBusyState() const;
    Return waitQuiet(std::chrono::nanoseconds timeout);
    // Power management's activity notice; counted for tests.
    bool activityTickle(unsigned long type, unsigned long stateNumber);
    int activityTickles() const;

    // Creates the user client of a connection: the class named by the property "IOUserClientClass",
    // initialised for `owningTask`, attached to and started on this service.
    virtual Return newUserClient(
        Task* owningTask, void* securityToken, unsigned int type, Dictionary* properties, UserClient** handler);

    // Class of the service in the registry's terms ("IOClass").
    const char* className() const { return getMetaClass()->name(); }

    // Factory: creates the driver class `className` by name, initialises it with `properties`,
    // attaches it to `provider`, starts and registers it. Null (and nothing attached) when the class
    // is unknown, not a service, or refuses to start.
    static Service* startDriver(const char* className, Service* provider, Dictionary* properties = nullptr);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_quiet;
    Dictionary* m_properties = nullptr;
    Service* m_provider = nullptr;
    std::vector<Service*> m_clients;
    const Service* m_openHolder = nullptr;
    int m_openCount = 0;
    int m_busy = 0;
    int m_tickles = 0;
    bool m_registered = false;
    bool m_inactive = false;
    std::function<void(const std::string&, Object*)> m_observer;
};

// A service that stands in for a system class of the provider chain (a USB device or interface):
// it answers class tests for the names it is given.
class StandInService : public Service {
    KERNEL_DECLARE_CLASS(StandInService)
public:
    static StandInService* withClassNames(std::vector<std::string> names);
    bool metaCast(const char* className) const override;

private:
    std::vector<std::string> m_names;
};

} // namespace kernel
