#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class DeviceInterface;

// The user-client connection of one device interface, shared by reference count: the first holder
// opens it (connection, driver open, handshake for a fresh session key), the last one tears it down.
class ServiceConnectStatus {
public:
    ServiceConnectStatus();
    ServiceConnectStatus(const ServiceConnectStatus&) = delete;
    ServiceConnectStatus& operator=(const ServiceConnectStatus&) = delete;

    void setDeviceService(unsigned int service);
    unsigned int getDeviceService() const;

    // Takes a reference, creating the connection when none exists.
    bool open();
    // Drops a reference; the last one closes the driver and the connection. Always true.
    bool close();

    // The session key agreed by the handshake; all zero when none. Valid while a reference is held.
    unsigned char (&getHash())[8];
    unsigned int getConnection() const;
    // Result of the last open or close step.
    std::int32_t getStatus() const;
    int getOpenCount() const;

private:
    void closeConnectionLocked();

    mutable std::mutex lock;
    unsigned int service = 0;
    unsigned int connection = 0;
    std::int32_t status;
    int openCount = 0;
    unsigned char sessionKey[8] = {};
};

// Holds the connection of a device interface for one use: opens it on construction and closes it
// again on destruction when its own open succeeded.
class stServiceConnection {
public:
    explicit stServiceConnection(std::shared_ptr<DeviceInterface> device);
    ~stServiceConnection();
    stServiceConnection(const stServiceConnection&) = delete;
    stServiceConnection& operator=(const stServiceConnection&) = delete;

    bool isOpen() const { return opened; }
    unsigned int getDeviceConnection() const;
    // The connection state; null when the device is not served by the kernel extension's interface.
    ServiceConnectStatus* connectStatus() const { return status; }

private:
    std::shared_ptr<DeviceInterface> device;
    ServiceConnectStatus* status = nullptr;
    bool opened = false;
};
