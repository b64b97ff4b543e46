/*
 * Watches the registry for HID devices of any kind. Each arrival or termination notification lists
 * every HID device again and compares that list with the one recorded last, using HIDInfo's
 * six-field order. The ObserverThread's first pass only records the initial list. Arrivals are
 * filtered by the registered identifiers and get path and serial number; removals get only the
 * path and are not filtered. handlerMutex guards the functions and filters shared by the
 * registering thread and the observer thread.
 */
#include "HIDHotPlugRemovalHandler.h"

#include "hid/Hid.h"
#include "hid/HIDEnumerator.h"
#include "ListDifference.h"
#include "ObserverThread.h"

#include <mutex>

namespace Talvo {

namespace reg = platform::registry;

struct HIDHotPlugRemovalHandler::Data {
    ObserverThread thread;
    std::mutex handlerMutex;
    ArrivalFunction arrival;
    RemovalFunction removal;
    uint16_t filterVendorId = 0;
    uint16_t filterProductId = 0;
    std::vector<HIDInfo> recorded; // observer thread only

    // Stops the thread before the functions go, so no callback runs on a dropped function.
    ~Data() { thread.stop(); }

    bool startObserver()
    {
        if (thread.running())
            return true;
        // Matches the whole HID device class, so every HID device causes a notification, whatever
        // the filters are.
        auto matching = [] { return reg::matchingForClass(platform::hid::kDeviceClass); };
        std::vector<ObserverThread::Notification> notifications;
        notifications.push_back({ reg::NotificationType::FirstMatch, matching, [this](const auto&) { changed(true); },
            [this] { changed(true); } });
        notifications.push_back(
            { reg::NotificationType::Terminate, matching, [this](const auto&) { changed(false); }, nullptr });
        return thread.start(std::move(notifications));
    }

    void changed(bool arrived)
    {
        // Zero identifiers list every device; filtering happens only when the arrival function is
        // called.
        std::vector<HIDInfo> current = HIDEnumerator::enumerate(0, 0);
        // During the first pass only an arrival records the list; a removal records nothing.
        if (thread.firstPass()) {
            if (arrived)
                recorded = std::move(current);
            return;
        }
        // Equal counts yield the departed device, so a swap seen on an arrival notification
        // reaches the arrival function with the device that left.
        const std::vector<HIDInfo> devices = changedDevices(recorded, current, std::less<HIDInfo>());
        recorded = std::move(current);
        if (devices.empty())
            return;
        std::lock_guard<std::mutex> lock(handlerMutex);
        for (const HIDInfo& d : devices) {
            if (arrived) {
                // Example: vendor filter 0x1234 with product filter 0 passes every product of
                // vendor 0x1234 and skips every other vendor.
                if ((filterVendorId != 0 && filterVendorId != d.vendorId)
                    || (filterProductId != 0 && filterProductId != d.productId))
                    continue;
                if (arrival)
                    arrival(d.path, d.serialNumber);
            } else if (removal) {
                // Removals ignore the vendor and product filters.
                removal(d.path);
            }
        }
    }
};

HIDHotPlugRemovalHandler::HIDHotPlugRemovalHandler()
    : m_data(std::make_unique<Data>())
{
}

HIDHotPlugRemovalHandler::~HIDHotPlugRemovalHandler() = default;
HIDHotPlugRemovalHandler::HIDHotPlugRemovalHandler(HIDHotPlugRemovalHandler&&) noexcept = default;
HIDHotPlugRemovalHandler& HIDHotPlugRemovalHandler::operator=(HIDHotPlugRemovalHandler&&) noexcept = default;

bool HIDHotPlugRemovalHandler::registerArrivalHandler(
    uint16_t vendorId, uint16_t productId, ArrivalFunction function) const
{
    if (!m_data)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_data->handlerMutex);
        // Each arrival registration replaces both filters together with the function.
        m_data->filterVendorId = vendorId;
        m_data->filterProductId = productId;
        m_data->arrival = std::move(function);
    }
    return m_data->startObserver();
}

bool HIDHotPlugRemovalHandler::registerRemovalHandler(RemovalFunction function) const
{
    if (!m_data)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_data->handlerMutex);
        m_data->removal = std::move(function);
    }
    return m_data->startObserver();
}

} // namespace Talvo
