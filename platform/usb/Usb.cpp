/*
 * Keeps the process-wide USB backend behind one mutex and creates the library backend lazily the
 * first time one is asked for. Every installation increments a generation counter, so holders of a
 * session can detect that the backend changed. Also maps result codes to the library's symbolic
 * names.
 */
#include "Usb.h"

#include <mutex>

namespace platform::usb {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Backend> backend;
    uint64_t generation = 0;
};

Installed& installed()
{
    // A function-local static is built on first use, which C++ makes thread-safe.
    static Installed s;
    return s;
}

} // namespace

const char* errorName(int code)
{
    switch (code) {
    case Success:
        // Both names share the value 0 in the library, so one string covers both.
        return "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED";
    case ErrorIo:
        return "LIBUSB_ERROR_IO";
    case ErrorInvalidParam:
        return "LIBUSB_ERROR_INVALID_PARAM";
    case ErrorAccess:
        return "LIBUSB_ERROR_ACCESS";
    case ErrorNoDevice:
        return "LIBUSB_ERROR_NO_DEVICE";
    case ErrorNotFound:
        return "LIBUSB_ERROR_NOT_FOUND";
    case ErrorBusy:
        return "LIBUSB_ERROR_BUSY";
    case ErrorTimeout:
        return "LIBUSB_ERROR_TIMEOUT";
    case ErrorOverflow:
        return "LIBUSB_ERROR_OVERFLOW";
    case ErrorPipe:
        return "LIBUSB_ERROR_PIPE";
    case ErrorInterrupted:
        return "LIBUSB_ERROR_INTERRUPTED";
    case ErrorNoMem:
        return "LIBUSB_ERROR_NO_MEM";
    case ErrorNotSupported:
        return "LIBUSB_ERROR_NOT_SUPPORTED";
    case ErrorOther:
        return "LIBUSB_ERROR_OTHER";
    // Codes outside the enumeration, for example -13, all get this name.
    default:
        return "**UNKNOWN**";
    }
}

std::shared_ptr<Backend> currentBackend()
{
    Installed& s = installed();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Lazy creation does not change the generation; only installBackend does.
    if (!s.backend)
        s.backend = makeLibusbBackend();
    return s.backend;
}

std::shared_ptr<Backend> installBackend(std::shared_ptr<Backend> backend)
{
    Installed& s = installed();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<Backend> previous = std::move(s.backend);
    // The generation is incremented even when the same backend is installed again. The previous
    // backend returned may be null if none had been created yet.
    s.backend = backend ? std::move(backend) : makeLibusbBackend();
    ++s.generation;
    return previous;
}

uint64_t backendGeneration()
{
    Installed& s = installed();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.generation;
}

} // namespace platform::usb
