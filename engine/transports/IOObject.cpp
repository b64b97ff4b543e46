/*
 * Implements IOObject's transfer and release: moves pass the handle through take(), and reset()
 * releases the old handle before holding the new one.
 */
#include "IOObject.h"

#include <cstdio>

namespace Talvo {

IOObject& IOObject::operator=(IOObject&& other) noexcept
{
    if (this != &other)
        reset(other.take());
    return *this;
}

IOObject::Handle IOObject::take()
{
    const Handle h = m_handle;
    m_handle = 0;
    return h;
}

void IOObject::reset(Handle handle)
{
    if (m_handle && platform::registry::release(m_handle) != platform::status::success)
        std::printf("*** Error - IOObjectRelease(handle=%d).\n", static_cast<int>(m_handle));
    m_handle = handle;
}

} // namespace Talvo
