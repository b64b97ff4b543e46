#pragma once

#include "hid/Hid.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct HidDeviceConfig {
    uint16_t vendorId = 0x2E7A;
    uint16_t productId = 0x0200;
    uint16_t releaseNumber = 0x0100;
    std::string serial = "HID0001";
    std::string manufacturer = "Talvo";
    std::string product = "Hub Controller";
    uint16_t usagePage = 0xFF00;
    uint16_t usage = 0x0001;
    uint16_t maxInputReportSize = 64;
    uint16_t maxOutputReportSize = 64;
    uint16_t maxFeatureReportSize = 64;
    uint32_t locationId = 0x14200000; // also names the USB device entry, as the location does on the bus
};

// A USB HID device: its feature reports answer from a table that the host's set requests fill and a
// responder may compute; output reports are logged and may make the device push input reports. Made with
// std::make_shared: publishing hands the platform a shared reference.
class HidDevice : public platform::hid::DeviceBehaviour, public std::enable_shared_from_this<HidDevice> {
public:
    using Type = platform::hid::ReportType;

    struct Exchange {
        Type type;
        bool set; // host to device
        uint32_t reportId;
        std::vector<uint8_t> bytes;
        size_t capacity = 0; // room the host gave a get
    };

    struct Faults {
        // Every get answers this late (clock time), unless the device is unplugged first: a device that
        // is gone answers nothing, so its late replies end at the unplug.
        std::chrono::milliseconds replyDelay { 0 };
        int shortReplyBytes = -1; // every get answers at most this many bytes (-1: all)
        int failRequest = 0; // the n-th request (set or get) fails (0: never)
        // The n-th request (from 1; 0: never) is cut: the device leaves before the request reaches it or
        // after it answered (through the unplug handler), or the request fails and the device stays.
        enum class Cut { UnplugBefore, UnplugAfter, Fail };
        int cutRequest = 0;
        Cut cut = Cut::Fail;
        // Called on the request's thread, outside the device's lock, before the device takes each request
        // (set or get); the device goes on with the request when it returns, unplugged meanwhile or not: a
        // device that does not answer for as long as this holds it.
        std::function<void()> hold;
    };

    explicit HidDevice(HidDeviceConfig config = {});

    const HidDeviceConfig& config() const { return m_config; }

    // The reply to a feature get of this report identifier; a feature set of the same identifier
    // replaces it. A responder, when set, answers instead (from the identifier and the last set bytes).
    void setFeatureReport(uint32_t reportId, std::vector<uint8_t> bytes);
    void setFeatureResponder(std::function<std::vector<uint8_t>(uint32_t reportId)> responder);
    // Called for each feature report the host sets (after it is stored).
    void setFeatureSetResponder(std::function<void(uint32_t reportId, const std::vector<uint8_t>& bytes)> responder);
    // Called for each output report the host sends; may push input reports.
    void setOutputResponder(std::function<void(const std::vector<uint8_t>& report)> responder);
    void setFaults(const Faults& faults);
    // Called (outside the device's lock, on the request's thread) when a cut takes the device off the bus.
    void setUnplugHandler(std::function<void()> handler);

    std::vector<Exchange> log() const;
    // The requests (set or get) the device has received.
    int requests() const;

    // Sends an input report to the host devices listening on each published HID entry of this device.
    size_t pushInputReport(const std::vector<uint8_t>& report);

    // Publishes the device below `parent` (the root when 0): a USB device entry with `interfaces`
    // interfaces, each with one "IOHIDDevice" entry. Returns the USB device entry,
    // which the caller releases (after terminate() to unplug).
    platform::registry::ObjectHandle publish(platform::registry::ObjectHandle parent, int interfaces = 1);
    // Takes the device off the registry (the host sees it terminate) and drops its behaviour.
    void unpublish();
    std::vector<platform::registry::ObjectHandle> hidEntries() const;

    // DeviceBehaviour
    platform::Status setReport(Type type, uint32_t reportId, const uint8_t* data, size_t length) override;
    platform::Status getReport(Type type, uint32_t reportId, uint8_t* data, size_t& length) override;

private:
    enum class Fate { Answer, Fail, UnplugBefore, UnplugAfter };
    // Runs the hold fault, if any, before the device takes a request.
    void awaitHold();
    // Counts the request and tells what becomes of it.
    Fate nextRequest();
    // Takes the device off the bus when the request's fate says so; the status the host then sees.
    platform::Status cutAfter(Fate fate, platform::Status answered);

    const HidDeviceConfig m_config;
    mutable std::mutex m_mutex;
    std::condition_variable m_unplugged;
    unsigned m_unplugs = 0; // a late reply checks it did not change while it waited
    std::map<uint32_t, std::vector<uint8_t>> m_features;
    std::function<std::vector<uint8_t>(uint32_t)> m_featureResponder;
    std::function<void(const std::vector<uint8_t>&)> m_outputResponder;
    std::function<void(uint32_t, const std::vector<uint8_t>&)> m_featureSetResponder;
    Faults m_faults;
    std::function<void()> m_unplug;
    int m_requests = 0;
    std::vector<Exchange> m_log;
    platform::registry::ObjectHandle m_usbEntry = 0;
    std::vector<platform::registry::ObjectHandle> m_hidEntries;
};

} // namespace sim
