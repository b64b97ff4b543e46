/*
 * Simulates a USB HID device that answers feature and output report requests from a host and can
 * publish itself as registry entries. Feature gets are answered from a per-identifier table or a
 * responder, and feature sets write into that same table. Each set or get first runs the hold
 * fault, then is counted by nextRequest, which picks its fate (answer, fail, or unplug before or
 * after). cutAfter then turns an unplug fate into the unplug handler call and a notAttached
 * status. One mutex guards all state, and every user callback is copied out and run without it.
 * unpublish bumps m_unplugs and wakes replies that are still waiting out a delay.
 */
#include "HidDevice.h"

#include "Clock.h"
#include "usb/UsbEntries.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace reg = platform::registry;
using platform::Status;
namespace status = platform::status;

HidDevice::HidDevice(HidDeviceConfig config)
    : m_config(std::move(config))
{
}

void HidDevice::setFeatureReport(uint32_t reportId, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_features[reportId] = std::move(bytes);
}

void HidDevice::setFeatureResponder(std::function<std::vector<uint8_t>(uint32_t)> responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_featureResponder = std::move(responder);
}

void HidDevice::setFeatureSetResponder(std::function<void(uint32_t, const std::vector<uint8_t>&)> responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_featureSetResponder = std::move(responder);
}

void HidDevice::setOutputResponder(std::function<void(const std::vector<uint8_t>&)> responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputResponder = std::move(responder);
}

void HidDevice::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
}

void HidDevice::setUnplugHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplug = std::move(handler);
}

// Returns a copy, so the caller can read it while requests keep logging.
std::vector<HidDevice::Exchange> HidDevice::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

int HidDevice::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<reg::ObjectHandle> HidDevice::hidEntries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hidEntries;
}

// Copies the entry list under the lock and pushes without it, so host code run by a push can call
// back into the device. Returns the sum of what each entry reached, which is 0 when the device is
// not published.
size_t HidDevice::pushInputReport(const std::vector<uint8_t>& report)
{
    size_t reached = 0;
    for (reg::ObjectHandle entry : hidEntries())
        reached += platform::hid::pushInputReport(entry, report);
    return reached;
}

// Caller must hold m_mutex. The count starts at 1 for the first request. failRequest is checked
// first, so with failRequest = 3 and cutRequest = 3 the third request fails even if the cut is an
// unplug.
HidDevice::Fate HidDevice::nextRequest()
{
    ++m_requests;
    if (m_faults.failRequest != 0 && m_requests == m_faults.failRequest)
        return Fate::Fail;
    if (m_faults.cutRequest == 0 || m_requests != m_faults.cutRequest)
        return Fate::Answer;
    switch (m_faults.cut) {
    case Faults::Cut::UnplugBefore:
        return Fate::UnplugBefore;
    case Faults::Cut::UnplugAfter:
        return Fate::UnplugAfter;
    // A Fail cut falls through to the same plain failure as failRequest, and the device stays
    // attached.
    case Faults::Cut::Fail:
        break;
    }
    return Fate::Fail;
}

// The hold is copied under the lock and run without it, so a blocking hold does not stall setters
// or unpublish while it waits.
void HidDevice::awaitHold()
{
    std::function<void()> hold;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hold = m_faults.hold;
    }
    if (hold)
        hold();
}

// Answer passes the device's own status through. Fail never gets here because callers return
// status::error first.
Status HidDevice::cutAfter(Fate fate, Status answered)
{
    if (fate != Fate::UnplugBefore && fate != Fate::UnplugAfter)
        return answered;
    std::function<void()> unplug;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        unplug = m_unplug;
    }
    if (unplug)
        unplug();
    // Whatever the device did, its answer never reaches the host.
    return status::notAttached;
}

// The hold runs before anything is logged or counted. A set is logged before its fate is known, so
// failed and cut sets still show up in log().
Status HidDevice::setReport(Type type, uint32_t reportId, const uint8_t* data, size_t length)
{
    std::function<void(const std::vector<uint8_t>&)> responder;
    std::function<void(uint32_t, const std::vector<uint8_t>&)> featureResponder;
    awaitHold();
    std::vector<uint8_t> bytes(data, data + length);
    Fate fate = Fate::Answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back({ type, true, reportId, bytes, 0 });
        fate = nextRequest();
        // Returning here means the request has been counted and logged but not stored.
        if (fate == Fate::Fail)
            return status::error;
    }
    // The device leaves before taking the set, so neither the table nor any responder sees the
    // bytes.
    if (fate == Fate::UnplugBefore)
        return cutAfter(fate, status::success);
    {
        // Arguments are checked only after counting, so a bad set still uses up a request number.
        // Example: with maxFeatureReportSize 64, a 65-byte feature set is refused but a 65-byte
        // output report is accepted.
        std::lock_guard<std::mutex> lock(m_mutex);
        // A feature report carries at most the declared size; the device takes output reports of any
        // length and reads what it needs.
        if (length == 0 || type == Type::Input || (type == Type::Feature && length > m_config.maxFeatureReportSize))
            return status::badArgument;
        if (type == Type::Feature) {
            // The stored bytes replace any table entry for this identifier, so a later get without
            // a responder returns them.
            m_features[reportId] = bytes;
            featureResponder = m_featureSetResponder;
        } else {
            responder = m_outputResponder;
        }
    }
    // Outside the lock: a responder pushes input reports, which may run host code.
    if (responder)
        responder(bytes);
    if (featureResponder)
        featureResponder(reportId, bytes);
    // For UnplugAfter the report has been stored and the responders have run before the unplug
    // handler fires.
    return cutAfter(fate, status::success);
}

// On entry `length` is the room the host gave, and on return it is the number of bytes copied. A
// get is logged once: early if it fails or is cut before, otherwise with its reply after the
// lookup.
Status HidDevice::getReport(Type type, uint32_t reportId, uint8_t* data, size_t& length)
{
    awaitHold();
    std::vector<uint8_t> reply;
    Fate fate = Fate::Answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fate = nextRequest();
        // Answer and UnplugAfter are logged later, together with the reply bytes.
        if (fate != Fate::Answer && fate != Fate::UnplugAfter) {
            m_log.push_back({ type, false, reportId, {}, length });
            if (fate == Fate::Fail)
                return status::error;
        }
    }
    if (fate == Fate::UnplugBefore)
        return cutAfter(fate, status::success);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Only feature reports are answered, and they are counted before this check.
        if (type != Type::Feature)
            return status::unsupported;
        // The responder runs under the device's lock and, when set, takes precedence over the
        // table.
        if (m_featureResponder) {
            reply = m_featureResponder(reportId);
        } else {
            const auto it = m_features.find(reportId);
            if (it == m_features.end()) {
                m_log.push_back({ type, false, reportId, {}, length });
                return status::notFound;
            }
            reply = it->second;
        }
        // Example: shortReplyBytes 4 with a 64-byte reply keeps 4 bytes. Any negative value leaves
        // the reply whole.
        if (m_faults.shortReplyBytes >= 0 && reply.size() > static_cast<size_t>(m_faults.shortReplyBytes))
            reply.resize(static_cast<size_t>(m_faults.shortReplyBytes));
        m_log.push_back({ type, false, reportId, reply, length });
        // A late reply never comes from a device that is gone, or goes while the reply waits.
        const unsigned unplugs = m_unplugs;
        // If the device is not published (m_usbEntry 0), a delayed get returns notAttached at
        // once. Otherwise it waits on m_unplugged, and an unplugs count that differs from the one
        // taken before the wait ends it as notAttached.
        if (m_faults.replyDelay.count() > 0
            && (m_usbEntry == 0
                || Talvo::Clock::waitFor(m_unplugged, lock, m_faults.replyDelay, [&] { return m_unplugs != unplugs; })))
            return status::notAttached;
    }
    if (fate == Fate::UnplugAfter)
        return cutAfter(fate, status::success);
    // Example: room 8 with a 64-byte reply copies 8 bytes, and room 8 with a 4-byte reply copies
    // 4.
    length = std::min(length, reply.size());
    // An empty reply has no storage to copy from.
    if (length > 0)
        std::memcpy(data, reply.data(), length);
    return status::success;
}

// Publishes a USB device entry with `interfaces` child interface entries, each carrying one HID
// entry bound to this object. shared_from_this() requires the device to be owned by a shared_ptr.
// With interfaces = 0 only the USB entry is published.
reg::ObjectHandle HidDevice::publish(reg::ObjectHandle parent, int interfaces)
{
    platform::hid::defineClasses();
    const reg::ObjectHandle usb = publishUsbDevice(
        parent, m_config.product, m_config.vendorId, m_config.productId, m_config.serial, m_config.locationId);
    std::vector<reg::ObjectHandle> entries;
    for (int i = 0; i < interfaces; ++i) {
        const reg::ObjectHandle interface = reg::createEntry(
            "IOUSBInterface", "IOUSBHostInterface@" + std::to_string(i));
        setNumber(interface, "bInterfaceNumber", i);
        setNumber(interface, "idVendor", m_config.vendorId);
        setNumber(interface, "idProduct", m_config.productId);
        reg::attach(interface, usb);
        reg::registerService(interface);

        const reg::ObjectHandle hid = reg::createEntry(platform::hid::kDeviceClass, "IOUSBHostHIDDevice");
        setNumber(hid, "VendorID", m_config.vendorId);
        setNumber(hid, "ProductID", m_config.productId);
        setNumber(hid, "VersionNumber", m_config.releaseNumber);
        if (!m_config.serial.empty())
            setText(hid, "SerialNumber", m_config.serial);
        setText(hid, "Manufacturer", m_config.manufacturer);
        setText(hid, "Product", m_config.product);
        setNumber(hid, "PrimaryUsagePage", m_config.usagePage);
        setNumber(hid, "PrimaryUsage", m_config.usage);
        setNumber(hid, "MaxInputReportSize", m_config.maxInputReportSize);
        setNumber(hid, "MaxOutputReportSize", m_config.maxOutputReportSize);
        setNumber(hid, "MaxFeatureReportSize", m_config.maxFeatureReportSize);
        setText(hid, "Transport", "USB");
        setNumber(hid, "LocationID", m_config.locationId);
        reg::attach(hid, interface);
        platform::hid::bind(hid, shared_from_this());
        reg::registerService(hid);
        // The device keeps no handle to the interface, only to its HID entry.
        reg::release(interface);
        entries.push_back(hid);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_usbEntry = usb;
    m_hidEntries = std::move(entries);
    // This extra reference belongs to the device and is released in unpublish. The returned handle
    // remains the caller's to release.
    reg::retain(usb);
    return usb;
}

// Safe to call when the device was never published or was already unpublished. The count bump and
// notify still run, and the registry is left alone.
void HidDevice::unpublish()
{
    reg::ObjectHandle usb;
    std::vector<reg::ObjectHandle> entries;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        usb = m_usbEntry;
        // Moving the list out under the lock means pushInputReport sees no entries from this point
        // on.
        entries = std::move(m_hidEntries);
        m_usbEntry = 0;
        m_hidEntries.clear();
        ++m_unplugs;
    }
    // Replies still on their way end now; the platform waits for them below.
    m_unplugged.notify_all();
    if (usb == 0)
        return;
    // The USB entry is terminated before the HID entries are unbound, and this device's references
    // are dropped last.
    reg::terminate(usb);
    for (reg::ObjectHandle hid : entries) {
        platform::hid::unbind(hid);
        reg::release(hid);
    }
    reg::release(usb);
}

} // namespace sim
