#pragma once

#include "registry/Registry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// HID devices of the platform model. A HID device is a registry entry of class "IOHIDDevice" whose
// properties describe it (identifiers, names, report sizes, usages); what it does with reports is up to
// the behaviour its publisher gives it. The host side opens it seized (exclusive) or shared, gets and
// sets reports and receives input reports on a run loop.
namespace platform::hid {

constexpr const char* kDeviceClass = "IOHIDDevice";

enum class ReportType { Input, Output, Feature };

// What the device does with the host's report requests. Called on a thread of the device's own, never
// with a lock of this module held, so a behaviour may take its time (a late reply) or push input
// reports; the host stops waiting for it when the request's time-out runs out.
class DeviceBehaviour {
public:
    virtual ~DeviceBehaviour() = default;
    virtual Status setReport(ReportType type, uint32_t reportId, const uint8_t* data, size_t length) = 0;
    // Fills at most `length` bytes of data and sets `length` to the count written.
    virtual Status getReport(ReportType type, uint32_t reportId, uint8_t* data, size_t& length) = 0;
};

// --- The device side (the simulated machine publishes devices) -----------------------------------------
// Declares "IOHIDDevice" (a service) once; its match keys are "VendorID", "ProductID", "PrimaryUsagePage"
// and "PrimaryUsage".
void defineClasses();
// Makes the entry (class "IOHIDDevice", not yet attached) a HID device with this behaviour.
Status bind(registry::ObjectHandle entry, std::shared_ptr<DeviceBehaviour> behaviour);
// Drops the behaviour (the device was unplugged): host devices of the entry then fail with notAttached.
// The device answers one request at a time, in the order they were made: the request it has started
// (from the moment it heads that line, however late its thread runs) is still answered, those waiting
// behind it fail with notAttached. Returns once the behaviour has finished the requests it is answering
// (late ones included), or after kDefaultReportTimeout of clock time while one is still running (a device
// that never answers): such a request keeps its behaviour alive and counts in requestsInFlight() until it
// ends.
void unbind(registry::ObjectHandle entry);
// Delivers an input report to every host device that listens on the entry (opened, callback registered,
// scheduled on a run loop). Returns the number of listeners reached.
size_t pushInputReport(registry::ObjectHandle entry, const std::vector<uint8_t>& report);
// Devices of the entry that the host holds open, seized or shared (leak checks).
size_t openCount(registry::ObjectHandle entry);
// Host device objects alive, over all entries (leak checks).
size_t liveDevices();
// Report requests the devices are still answering, including those whose caller has stopped waiting.
size_t requestsInFlight();

// --- The host side --------------------------------------------------------------------------------------
enum OpenOptions : uint32_t { OpenShared = 0, OpenSeize = 1 };

// How long a report request waits for the device when the caller gives no time-out of its own: the
// time USB grants a device to complete a control request with a data stage.
constexpr std::chrono::milliseconds kDefaultReportTimeout { 5000 };

using InputReportCallback = void (*)(
    void* context, Status result, void* sender, ReportType type, uint32_t reportId, uint8_t* report, size_t length);

class Device : public std::enable_shared_from_this<Device> {
public:
    // A device object for the service, which must be a bound "IOHIDDevice" entry; null otherwise. The
    // object keeps its own reference to the entry.
    static std::shared_ptr<Device> create(registry::ObjectHandle service);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // exclusiveAccess when another device object holds it seized, or when seizing while another holds
    // it open; notAttached once the device has left the registry.
    Status open(uint32_t options);
    Status close(uint32_t options);
    bool isOpen() const;

    // The service's own property (no search), retained for the caller; null when absent.
    Value* copyProperty(const std::string& key) const;
    // The service, not retained (valid while this object lives).
    registry::ObjectHandle service() const { return m_service; }

    // timeout (clock time) when the device has not answered within `timeout`: the call returns then,
    // and a late answer is dropped (the caller's buffer is never touched after the call returned).
    Status setReport(ReportType type, uint32_t reportId, const uint8_t* data, size_t length,
        std::chrono::milliseconds timeout = kDefaultReportTimeout);
    Status getReport(ReportType type, uint32_t reportId, uint8_t* data, size_t& length,
        std::chrono::milliseconds timeout = kDefaultReportTimeout);

    // Input reports are copied into `buffer` (cut to its length) and passed to the callback on the run
    // loop this device is scheduled on. A null callback unregisters.
    void registerInputReportCallback(uint8_t* buffer, size_t length, InputReportCallback callback, void* context);
    void scheduleWithRunLoop(RunLoop& loop);
    void unscheduleFromRunLoop(RunLoop& loop);

private:
    explicit Device(registry::ObjectHandle service);
    // The behaviour a report request goes to, or why it cannot go (not open, unplugged, no buffer).
    Status reportTarget(const void* data, size_t length, std::shared_ptr<DeviceBehaviour>& behaviour) const;
    void deliver(const std::vector<uint8_t>& report);
    friend size_t pushInputReport(registry::ObjectHandle, const std::vector<uint8_t>&);

    const registry::ObjectHandle m_service;
    mutable std::mutex m_mutex;
    bool m_open = false;
    bool m_seized = false;
    uint8_t* m_buffer = nullptr;
    size_t m_bufferLength = 0;
    InputReportCallback m_callback = nullptr;
    void* m_context = nullptr;
    RunLoop* m_loop = nullptr;
};

} // namespace platform::hid
