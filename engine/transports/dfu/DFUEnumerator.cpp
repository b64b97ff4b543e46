/*
 * Wraps each device holder that DFU::STM32dfu::find matched in a new DFUEntryPoint, keeping find's
 * order.
 */
#include "DFUEnumerator.h"

#include "STM32dfu.h"

namespace Talvo {

std::vector<std::shared_ptr<DFUEntryPoint>> DFUEnumerator::enumerate(uint16_t vendorId, uint16_t productId)
{
    std::vector<std::shared_ptr<DFUEntryPoint>> found;
    for (auto& holder : DFU::STM32dfu::find(vendorId, productId))
        found.push_back(std::make_shared<DFUEntryPoint>(std::move(holder)));
    return found;
}

} // namespace Talvo
