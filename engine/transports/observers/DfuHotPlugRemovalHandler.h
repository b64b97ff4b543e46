#pragma once

#include <functional>
#include <memory>

namespace Talvo {

// Tells its subscribers, on a thread of its own, when the maker's devices in USB DFU mode arrive or
// leave. Devices present when it starts are not reported. Starting takes at least 600 ms: each of the
// two product identifiers is listed once after a 300 ms pause that lets a new device settle.
class DfuHotPlugRemovalHandler {
public:
    DfuHotPlugRemovalHandler();
    ~DfuHotPlugRemovalHandler();
    DfuHotPlugRemovalHandler(DfuHotPlugRemovalHandler&&) noexcept;
    DfuHotPlugRemovalHandler& operator=(DfuHotPlugRemovalHandler&&) noexcept;
    DfuHotPlugRemovalHandler(const DfuHotPlugRemovalHandler&) = delete;
    DfuHotPlugRemovalHandler& operator=(const DfuHotPlugRemovalHandler&) = delete;

    bool registerArrivalHandler(std::function<void()> function);
    bool registerRemovalHandler(std::function<void()> function);

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
