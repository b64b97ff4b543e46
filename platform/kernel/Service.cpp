/*
 * Base for services in a provider chain, all guarded by one non-recursive mutex per service.
 * attach() and detach() link a client to its provider and each take or drop a reference on both.
 * open() and close() give one client at a time exclusive access. terminate() works from the
 * clients down to the provider: it notifies open clients, terminates every client, then stops and
 * detaches this service. Property changes reach an observer, and the busy count wakes anyone in
 * waitQuiet() when it reaches zero. startDriver() and newUserClient() create an object by class
 * name and undo each step if a later one fails.
 */
#include "Service.h"

#include "KernelLog.h"
#include "UserClient.h"

#include <Clock.h>

#include <algorithm>

namespace kernel {

KERNEL_DEFINE_CLASS(Service, Object)
KERNEL_DEFINE_CLASS(StandInService, Service)

Service::~Service()
{
    if (m_properties != nullptr)
        m_properties->release();
}

bool Service::init(Dictionary* properties)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // init may run more than once: the dictionary is kept, and incoming keys overwrite existing
    // ones with the same name.
    if (m_properties == nullptr)
        m_properties = Dictionary::withCapacity(8);
    if (properties != nullptr) {
        for (const auto& e : properties->entries())
            m_properties->setObject(e.first.c_str(), e.second);
    }
    return true;
}

bool Service::start(Service* provider)
{
    return provider != nullptr;
}

void Service::stop(Service*) { }

bool Service::terminate(unsigned int options)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the first call does the work; a second call, including one reached again through
        // the client recursion, returns false.
        if (m_inactive)
            return false;
        m_inactive = true;
    }
    // Clients holding this service open are asked to close first, then go with it. Each is held
    // while that happens: closing may drop the last other reference to it.
    const std::vector<Service*> current = clients();
    for (Service* client : current)
        client->retain();
    for (Service* client : current) {
        if (isOpen(client))
            client->message(kMessageServiceIsRequestingClose, this, nullptr);
        client->terminate(options);
        client->release();
    }
    Service* provider = getProvider();
    if (provider != nullptr) {
        // The extra reference keeps this service alive through detach, which drops the provider's
        // reference to it.
        retain();
        stop(provider);
        detach(provider);
        release();
    }
    return true;
}

bool Service::finalize(unsigned int)
{
    return true;
}

Return Service::message(unsigned int, Service*, void*)
{
    return kReturnUnsupported;
}

void Service::registerService(unsigned int)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_registered = true;
}

bool Service::attach(Service* provider)
{
    if (provider == nullptr || provider == this)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A service has at most one provider; a second attach is refused without changing
        // anything.
        if (m_provider != nullptr)
            return false;
        m_provider = provider;
    }
    // The provider's reference is held by this service, and this service's reference is held by
    // the provider's client list. detach drops both.
    provider->retain();
    retain();
    // This service's own lock was released above, so the two locks are never held at once.
    std::lock_guard<std::mutex> guard(provider->m_lock);
    provider->m_clients.push_back(this);
    return true;
}

void Service::detach(Service* provider)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (provider == nullptr || m_provider != provider)
            return;
        m_provider = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(provider->m_lock);
        auto& c = provider->m_clients;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
        // A client that detaches while it holds the provider open gives up that hold, so another
        // client can open the provider.
        if (provider->m_openHolder == this) {
            provider->m_openHolder = nullptr;
            provider->m_openCount = 0;
        }
    }
    provider->release();
    release();
}

Service* Service::getProvider() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_provider;
}

std::vector<Service*> Service::clients() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clients;
}

bool Service::isRegistered() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_registered;
}

bool Service::isInactive() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_inactive;
}

bool Service::open(Service* forClient, unsigned int, void*)
{
    if (forClient == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    // The current holder may open again, which raises the count; any other client is refused until
    // the holder closes or detaches.
    if (m_inactive || (m_openHolder != nullptr && m_openHolder != forClient))
        return false;
    m_openHolder = forClient;
    ++m_openCount;
    return true;
}

void Service::close(Service* forClient, unsigned int)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (forClient == nullptr || m_openHolder != forClient)
        return;
    // One close ends the holder's access, however often it opened.
    m_openHolder = nullptr;
    m_openCount = 0;
}

bool Service::isOpen(const Service* forClient) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A null client asks whether anyone holds the service open.
    return forClient == nullptr ? m_openHolder != nullptr : m_openHolder == forClient;
}

Return Service::messageClients(unsigned int type, void* argument, std::size_t)
{
    std::vector<Service*> targets = clients();
    // Clients are retained for the whole loop so a handler that detaches a client cannot free it
    // mid-iteration. The result is success whatever each client answers.
    for (Service* c : targets)
        c->retain();
    for (Service* c : targets) {
        c->message(type, this, argument);
        c->release();
    }
    return kReturnSuccess;
}

bool Service::setProperty(const char* key, Object* value)
{
    std::function<void(const std::string&, Object*)> observer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_properties == nullptr)
            m_properties = Dictionary::withCapacity(8);
        if (!m_properties->setObject(key, value))
            return false;
        // The observer is copied under the lock and called after it is released, so it can call
        // back into this service without deadlocking.
        observer = m_observer;
    }
    if (observer)
        observer(key, value);
    return true;
}

bool Service::setProperty(const char* key, const char* text)
{
    String* s = String::withCString(text);
    if (s == nullptr)
        return false;
    const bool ok = setProperty(key, s);
    s->release();
    return ok;
}

bool Service::setProperty(const char* key, unsigned long long value, unsigned int bits)
{
    Number* n = Number::withNumber(value, bits);
    if (n == nullptr)
        return false;
    const bool ok = setProperty(key, n);
    n->release();
    return ok;
}

Object* Service::getProperty(const char* key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_properties != nullptr ? m_properties->getObject(key) : nullptr;
}

void Service::removeProperty(const char* key)
{
    std::function<void(const std::string&, Object*)> observer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Removing a key that is absent does not notify the observer.
        if (m_properties == nullptr || m_properties->getObject(key) == nullptr)
            return;
        m_properties->removeObject(key);
        observer = m_observer;
    }
    if (observer)
        observer(key, nullptr);
}

Dictionary* Service::copyProperties() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    Dictionary* d = Dictionary::withCapacity(m_properties != nullptr ? m_properties->getCount() : 0);
    if (m_properties != nullptr) {
        for (const auto& e : m_properties->entries())
            d->setObject(e.first.c_str(), e.second);
    }
    return d;
}

void Service::setPropertyObserver(std::function<void(const std::string&, Object*)> observer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_observer = std::move(observer);
}

void Service::adjustBusy(int delta)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The count is clamped at zero. For example, busy 1 with delta -3 gives 0 and wakes all
    // waiters.
    m_busy = std::max(0, m_busy + delta);
    if (m_busy == 0)
        m_quiet.notify_all();
}

int Service::getBusyState() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_busy;
}

Return Service::waitQuiet(std::chrono::nanoseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate is checked under the lock, so a count that is already zero returns success at
    // once; otherwise kReturnTimeout comes back if it is still nonzero at the end.
    return Talvo::Clock::waitFor(m_quiet, lock, timeout, [this] { return m_busy == 0; }) ? kReturnSuccess
                                                                                         : kReturnTimeout;
}

bool Service::activityTickle(unsigned long, unsigned long)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_tickles;
    return true;
}

int Service::activityTickles() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tickles;
}

Return Service::newUserClient(
    Task* owningTask, void* securityToken, unsigned int type, Dictionary* properties, UserClient** handler)
{
    if (handler == nullptr)
        return kReturnBadArgument;
    *handler = nullptr;
    const auto* className = dynamicCast<String>(getProperty("IOUserClientClass"));
    if (className == nullptr)
        return kReturnUnsupported;
    // An object of the wrong class is released here, and the caller sees kReturnUnsupported.
    Object* object = MetaClass::allocClassWithName(className->getCStringNoCopy());
    UserClient* client = dynamicCast<UserClient>(object);
    if (client == nullptr) {
        if (object != nullptr)
            object->release();
        return kReturnUnsupported;
    }
    if (!client->initWithTask(owningTask, securityToken, type, properties)) {
        client->release();
        return kReturnError;
    }
    if (!client->attach(this)) {
        client->release();
        return kReturnError;
    }
    if (!client->start(this)) {
        // A client that fails to start is detached before release, so this service keeps no client
        // entry or reference for it.
        client->detach(this);
        client->release();
        return kReturnError;
    }
    *handler = client;
    return kReturnSuccess;
}

Service* Service::startDriver(const char* className, Service* provider, Dictionary* properties)
{
    if (provider == nullptr)
        return nullptr;
    Object* object = MetaClass::allocClassWithName(className);
    Service* driver = dynamicCast<Service>(object);
    if (driver == nullptr) {
        if (object != nullptr)
            object->release();
        kernelLog("kernel: no driver class %s\n", className != nullptr ? className : "(null)");
        return nullptr;
    }
    // When init or attach fails, the only reference is dropped; attach attaches nothing when it
    // refuses.
    if (!driver->init(properties) || !driver->attach(provider)) {
        driver->release();
        return nullptr;
    }
    if (!driver->start(provider)) {
        driver->detach(provider);
        driver->release();
        return nullptr;
    }
    // Registration comes last, so only a driver that started is ever marked registered.
    driver->registerService();
    return driver;
}

StandInService* StandInService::withClassNames(std::vector<std::string> names)
{
    auto* s = new StandInService;
    s->m_names = std::move(names);
    s->init();
    return s;
}

bool StandInService::metaCast(const char* className) const
{
    for (const auto& n : m_names) {
        // Names are compared exactly; anything not in the list falls back to the real class chain.
        if (n == className)
            return true;
    }
    return Service::metaCast(className);
}

} // namespace kernel
