/*
 * Watches the registry for the maker's USB devices with the two DFU product identifiers. On any
 * arrival or removal it lists all such devices again and compares the list with the one recorded
 * last. Notifications run on an ObserverThread, whose first pass only records the initial list.
 * Subscribers get no argument: the arrival or removal function is called once per changed device,
 * under handlerMutex, which also guards registration. Registering either function starts the
 * observer when it is not running.
 */
#include "DfuHotPlugRemovalHandler.h"

#include "Clock.h"
#include "dfu/DFUEnumerator.h"
#include "ListDifference.h"
#include "ObserverThread.h"
#include "VendorIds.h"

#include <mutex>
#include <tuple>

namespace Talvo {

namespace reg = platform::registry;

namespace {

constexpr uint16_t kDfuProducts[] = { 0x1102, 0x1104 };
// Pause before listing, applied on every arrival notification.
constexpr std::chrono::milliseconds kSettle { 300 };

using Entry = std::shared_ptr<DFUEntryPoint>;

// Devices are told apart by vendor, product and serial; two entries equal in all three count as
// one device.
bool entryLess(const Entry& a, const Entry& b)
{
    return std::make_tuple(a->getVendorID(), a->getProductID(), a->getSerial())
        < std::make_tuple(b->getVendorID(), b->getProductID(), b->getSerial());
}

} // namespace

struct DfuHotPlugRemovalHandler::Data {
    ObserverThread thread;
    std::mutex handlerMutex;
    std::function<void()> arrival;
    std::function<void()> removal;
    std::vector<Entry> recorded; // observer thread only

    // Stops the thread before the functions go, so no callback runs on a dropped function.
    ~Data() { thread.stop(); }

    bool startObserver()
    {
        if (thread.running())
            return true;
        std::vector<ObserverThread::Notification> notifications;
        // Each product gets its own pair of notifications, first-match and terminate, built from
        // the same matching dictionary builder.
        for (uint16_t product : kDfuProducts) {
            auto matching = [product] {
                platform::Value* dict = reg::matchingForClass("IOUSBDevice");
                platform::ValueRef vendor(platform::Value::number(platform::NumberType::SInt32, TalvoVendorId));
                platform::ValueRef id(platform::Value::number(platform::NumberType::SInt32, product));
                dict->set("idVendor", vendor.get());
                dict->set("idProduct", id.get());
                return dict;
            };
            // Both callbacks given for first matches take the arrival path; terminations take the
            // removal path and have no fourth member.
            notifications.push_back({ reg::NotificationType::FirstMatch, matching,
                [this](const auto&) { changed(true); }, [this] { changed(true); } });
            notifications.push_back(
                { reg::NotificationType::Terminate, matching, [this](const auto&) { changed(false); }, nullptr });
        }
        return thread.start(std::move(notifications));
    }

    void changed(bool arrived)
    {
        if (arrived)
            Clock::sleepFor(kSettle);
        std::vector<Entry> current;
        for (uint16_t product : kDfuProducts) {
            auto found = DFUEnumerator::enumerate(TalvoVendorId, product);
            current.insert(current.end(), found.begin(), found.end());
        }
        // During the first pass only an arrival records the list; a removal records nothing.
        if (thread.firstPass()) {
            if (arrived)
                recorded = std::move(current);
            return;
        }
        // When one device leaves and another arrives between two lists of equal length, the
        // departed one is returned, even on an arrival.
        const std::vector<Entry> devices = changedDevices(recorded, current, entryLess);
        recorded = std::move(current);
        if (devices.empty())
            return;
        std::lock_guard<std::mutex> lock(handlerMutex);
        const std::function<void()>& function = arrived ? arrival : removal;
        // Called once per changed device, so two devices gone in one pass call removal twice; a
        // null function is never called.
        for (size_t i = 0; i < devices.size() && function; ++i)
            function();
    }
};

DfuHotPlugRemovalHandler::DfuHotPlugRemovalHandler()
    : m_data(std::make_unique<Data>())
{
}

DfuHotPlugRemovalHandler::~DfuHotPlugRemovalHandler() = default;
DfuHotPlugRemovalHandler::DfuHotPlugRemovalHandler(DfuHotPlugRemovalHandler&&) noexcept = default;
DfuHotPlugRemovalHandler& DfuHotPlugRemovalHandler::operator=(DfuHotPlugRemovalHandler&&) noexcept = default;

// Stores the function under the mutex, then starts the observer if it is not already running.
bool DfuHotPlugRemovalHandler::registerArrivalHandler(std::function<void()> function)
{
    if (!m_data)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_data->handlerMutex);
        m_data->arrival = std::move(function);
    }
    return m_data->startObserver();
}

bool DfuHotPlugRemovalHandler::registerRemovalHandler(std::function<void()> function)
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
