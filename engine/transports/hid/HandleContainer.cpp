#include "HandleContainer.h"

#include "hid/Hid.h"
#include "IOError.h"

namespace Talvo {

namespace reg = platform::registry;

std::string narrow(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    return out;
}

HandleContainer::HandleContainer(std::wstring p, IEntryPoint::AccessMode access, IEntryPoint::ShareMode share)
    : path(std::move(p))
    , accessMode(access)
    , shareMode(share)
{
}

HandleContainer::~HandleContainer() = default;

bool HandleContainer::open()
{
    const reg::ObjectHandle service = reg::entryFromPath(narrow(path));
    if (service == 0) {
        device.reset();
        return false;
    }
    IOHIDDevicePtr opened(service);
    reg::release(service);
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
