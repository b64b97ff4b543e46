#pragma once

#include "registry/Registry.h"

namespace Talvo {

// Owner of one registry object handle: releases it when it goes. Move-only; a moved-from object holds 0.
class IOObject {
public:
    using Handle = platform::registry::ObjectHandle;

    IOObject() = default;
    // Takes over a handle whose reference the caller owns.
    explicit IOObject(Handle handle)
        : m_handle(handle)
    {
    }
    ~IOObject() { reset(); }
    IOObject(IOObject&& other) noexcept
        : m_handle(other.take())
    {
    }
    IOObject& operator=(IOObject&& other) noexcept;
    IOObject(const IOObject&) = delete;
    IOObject& operator=(const IOObject&) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != 0; }
    // Hands the handle and its reference to the caller; 0 is left behind.
    Handle take();
    // Releases the held handle (printing "*** Error - IOObjectRelease(handle=%d).\n" when that fails)
    // and holds `handle` instead.
    void reset(Handle handle = 0);

private:
    Handle m_handle = 0;
};

} // namespace Talvo
