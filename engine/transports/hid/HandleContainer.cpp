/*
 * Opens a HID device from its registry path. The path is narrowed to bytes and resolved to a
 * registry entry, then wrapped in a shared device owner and opened seized or shared according to
 * the share mode. Any failure leaves device empty.
 */
#include "HandleContainer.h"

#include "hid/Hid.h"
#include "IOError.h"
#include "WideText.h"

namespace Talvo {

namespace reg = platform::registry;

HandleContainer::HandleContainer(std::wstring p, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share)
    : path(std::move(p))
    , accessMode(access)
    , shareMode(share)
{
}

HandleContainer::~HandleContainer() = default;

bool HandleContainer::open()
{
    const reg::ObjectHandle service = reg::entryFromPath(narrowToBytes(path));
    if (service == 0) {
        device.reset();
        return false;
    }
    IOHIDDevicePtr opened(service);
    // The registry reference is released right after the wrapper is made, on success and failure
    // alike.
    reg::release(service);
    // A wrapper that holds no device, because the service is no HID device, counts as unsupported
    // and is logged like a failed open.
    const platform::Status rc = opened
        ? opened.get()->open(shareMode == 0 ? platform::hid::OpenSeize : platform::hid::OpenShared)
        : platform::status::unsupported;
    if (rc != platform::status::success) {
        printIOError(rc, "Can't open IOHIDevice");
        device.reset();
        return false;
    }
    device = std::move(opened);
    return true;
}

} // namespace Talvo
