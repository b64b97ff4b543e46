#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Talvo {

// Tells its subscribers, on a thread of its own, when HID devices arrive (with their registry path and
// serial number, filtered by identifiers) or leave (with their path). Devices present when it starts
// are not reported.
class HIDHotPlugRemovalHandler {
public:
    using ArrivalFunction = std::function<void(const std::wstring& path, const std::wstring& serial)>;
    using RemovalFunction = std::function<void(const std::wstring& path)>;

    HIDHotPlugRemovalHandler();
    ~HIDHotPlugRemovalHandler();
    HIDHotPlugRemovalHandler(HIDHotPlugRemovalHandler&&) noexcept;
    HIDHotPlugRemovalHandler& operator=(HIDHotPlugRemovalHandler&&) noexcept;
    HIDHotPlugRemovalHandler(const HIDHotPlugRemovalHandler&) = delete;
    HIDHotPlugRemovalHandler& operator=(const HIDHotPlugRemovalHandler&) = delete;

    // An identifier of 0 lets every value through. Each registration replaces the function of its kind
    // and starts the observer; false when it could not start.
    bool registerArrivalHandler(uint16_t vendorId, uint16_t productId, ArrivalFunction function) const;
    bool registerRemovalHandler(RemovalFunction function) const;

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
