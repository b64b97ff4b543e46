#pragma once

#include "usb/Usb.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Thin owning wrappers over the USB access of the platform.
namespace UsbLib {

using Context = platform::usb::Context;
using Device = platform::usb::Device;
using DeviceHandle = platform::usb::DeviceHandle;
using ConfigDescriptor = platform::usb::ConfigDescriptor;

// The process's one USB session.
class CtxHolder {
public:
    CtxHolder();
    ~CtxHolder();
    CtxHolder(const CtxHolder&) = delete;
    CtxHolder& operator=(const CtxHolder&) = delete;

    // Null when the session could not be started.
    Context* getContext() const { return m_context.get(); }

    // The shared session, created on first use. When the simulated machine installs another bus, the
    // next caller gets a session of that bus; earlier owners keep theirs.
    static std::shared_ptr<CtxHolder> getContextHolder();

private:
    std::shared_ptr<Context> m_context;
};

class DevicesList {
public:
    DevicesList();
    ~DevicesList();
    DevicesList(const DevicesList&) = delete;
    DevicesList& operator=(const DevicesList&) = delete;

    long getCount() const { return m_count; }
    // Null when the index is not below the count.
    std::shared_ptr<Device> getDevice(long index) const;

private:
    std::vector<std::shared_ptr<Device>> m_devices;
    long m_count = 0;
};

class ConfigDesc {
public:
    ConfigDesc(uint8_t index, const Device& device);
    ~ConfigDesc();
    ConfigDesc(const ConfigDesc&) = delete;
    ConfigDesc& operator=(const ConfigDesc&) = delete;

    // Null when it could not be read.
    const ConfigDescriptor* getCnf() const { return m_config.get(); }

private:
    std::unique_ptr<ConfigDescriptor> m_config;
};

struct HwDesc {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;
};

// An opened device. The handle is null when opening failed; no operation may then touch the device.
class DeviceHolder {
public:
    explicit DeviceHolder(std::shared_ptr<Device> device);
    ~DeviceHolder();
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    DeviceHandle* getHandle() const { return m_handle.get(); }
    HwDesc getHwDesc() const;

private:
    std::shared_ptr<Device> m_device;
    std::unique_ptr<DeviceHandle> m_handle;
};

} // namespace UsbLib
