/*
 * Keeps one reference-counted user-client connection to a driver service, guarded by one mutex.
 * The first open connects, sends the open selector, retrying while another client holds exclusive
 * access, then runs a handshake whose reply seeds the session key; later opens only count up. Each
 * close counts down, and the last one sends the close selector, disconnects and wipes the key.
 * stServiceConnection opens a device's status for its own lifetime and closes it in its
 * destructor.
 */
#include "ServiceConnectStatus.h"

#include "DeviceHashing.h"
#include "DeviceInterfaceMacBase.h"
#include "UserClientCall.h"
#include "UserClientRecords.h"

#include "Clock.h"

#include <kernel/Return.h>
#include <registry/Connection.h>
#include <registry/Registry.h>

#include <chrono>
#include <cstring>

namespace reg = platform::registry;

namespace {

// The driver is held by another client for the length of one command at most; three seconds of
// retrying covers a long queue of such commands and still lets an open give up.
constexpr std::chrono::seconds kExclusiveRetryLimit { 3 };
constexpr std::chrono::milliseconds kExclusiveRetryPause { 2 };
constexpr std::chrono::seconds kQuietWait { 1 };

// Writes through a volatile pointer so the zeroing stores are not dropped as unused.
void wipeKey(unsigned char (&key)[8])
{
    volatile unsigned char* p = key;
    for (int i = 0; i < 8; ++i)
        p[i] = 0;
}

} // namespace

ServiceConnectStatus::ServiceConnectStatus()
    : status(kernel::kReturnInvalidDestination)
{
}

void ServiceConnectStatus::setDeviceService(unsigned int s)
{
    service = s;
}

unsigned int ServiceConnectStatus::getDeviceService() const
{
    return service;
}

bool ServiceConnectStatus::open()
{
    std::lock_guard<std::mutex> guard(lock);
    if (service == 0)
        return false;
    // A nested open only raises the count; each open needs its own close.
    if (openCount > 0) {
        ++openCount;
        return true;
    }
    reg::ConnectionHandle opened = 0;
    status = reg::openConnection(service, 0, opened);
    if (status != platform::status::success) {
        connection = 0;
        return false;
    }
    connection = opened;

    // Retries every 2 ms while the driver reports exclusive access, until three seconds have
    // passed; any other result ends the loop at once.
    const Talvo::Clock::SteadyTime giveUp = Talvo::Clock::steadyNow() + kExclusiveRetryLimit;
    for (;;) {
        reg::waitQuiet(service, kQuietWait);
        status = callUserClient(connection, kSelectorOpen, nullptr, 0, nullptr, 0);
        if (status != kernel::kReturnExclusiveAccess || Talvo::Clock::steadyNow() >= giveUp)
            break;
        Talvo::Clock::sleepFor(kExclusiveRetryPause);
    }
    if (status != kernel::kReturnSuccess) {
        reg::closeConnection(connection);
        connection = 0;
        return false;
    }

    InitInputStruct request { kUserClientHandshakeMagic };
    InitOutputStruct reply {};
    const std::int32_t handshake
        = callUserClient(connection, kSelectorHandshake, &request, sizeof request, &reply, sizeof reply);
    // A failed handshake still leaves the open successful and the connection up, with the session
    // key zeroed.
    if (handshake != kernel::kReturnSuccess || reply.status != 0)
        wipeKey(sessionKey);
    else
        DeviceHashing::initializeIv(sessionKey, kUserClientKeyDerivation, reply.value);
    openCount = 1;
    return true;
}

bool ServiceConnectStatus::close()
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the last close tears down; a close with nothing open also lands here and just wipes the
    // key.
    if (openCount > 1) {
        --openCount;
        return true;
    }
    openCount = 0;
    if (service != 0 && connection != 0)
        closeConnectionLocked();
    wipeKey(sessionKey);
    return true;
}

void ServiceConnectStatus::closeConnectionLocked()
{
    status = callUserClient(connection, kSelectorClose, nullptr, 0, nullptr, 0);
    reg::closeConnection(connection);
    status = kernel::kReturnInvalidDestination;
    connection = 0;
}

// Hands out the key array itself, not a copy, and without taking the lock.
unsigned char (&ServiceConnectStatus::getHash())[8]
{
    return sessionKey;
}

unsigned int ServiceConnectStatus::getConnection() const
{
    std::lock_guard<std::mutex> guard(lock);
    return connection;
}

std::int32_t ServiceConnectStatus::getStatus() const
{
    std::lock_guard<std::mutex> guard(lock);
    return status;
}

int ServiceConnectStatus::getOpenCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return openCount;
}

stServiceConnection::stServiceConnection(std::shared_ptr<DeviceInterface> d)
    : device(std::move(d))
{
    // Only Mac base devices carry a connect status; for any other device nothing is opened.
    auto* mac = dynamic_cast<DeviceInterfaceMacBase*>(device.get());
    if (mac != nullptr) {
        status = &mac->getConnectStatus();
        opened = status->open();
    }
}

stServiceConnection::~stServiceConnection()
{
    // Closes only what the constructor opened, so a failed open is never counted down.
    if (opened)
        status->close();
    device.reset();
}

unsigned int stServiceConnection::getDeviceConnection() const
{
    return status != nullptr ? status->getConnection() : 0;
}
