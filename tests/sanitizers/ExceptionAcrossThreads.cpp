// A promise broken on one thread while another, waiting on its future, logs the exception's message; the
// first thread then lets the promise's state go, the exception's last holder, without joining the other.
// This is how the telemetry pools end a task at exit, and it is sound: the exception lives while anyone
// holds it, and its count (in the C++ runtime, built without ThreadSanitizer) orders its end after the
// logger's read. ThreadSanitizer sees neither the count nor the order and reports a race, which
// scripts/tsan.supp suppresses.
//
// `shared-text` is the same logging beside a text the main thread frees with nothing ordering the two: a
// true race, which the suppressions must leave reported. `shared-pointer` frees the text by dropping its
// last std::shared_ptr instead, so the free runs through the library's own _M_release: the same true race,
// which an entry wider than the exception's release (by its bare name, or all of std::) would hide.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

void logError(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stderr);
}

void waitFor(const std::atomic<bool>& flag)
{
    // Relaxed on purpose: the flag only times the main thread, it orders nothing.
    while (!flag.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void brokenPromise()
{
    std::promise<long> promise;
    std::future<long> future = promise.get_future();
    std::atomic<bool> logged { false };
    std::thread waiter([&future, &logged] {
        try {
            future.get();
        } catch (const std::exception& e) {
            logError("failed: %s\n", e.what());
        }
        logged.store(true, std::memory_order_relaxed);
    });
    promise.set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
    waitFor(logged);
    {
        const std::promise<long> gone = std::move(promise);
    }
    waiter.join();
}

// Logs the text on another thread, then frees it here with nothing ordering the free after the read.
template <class Free> void logThenFree(const std::string* text, Free free)
{
    std::atomic<bool> logged { false };
    std::thread logger([text, &logged] {
        logError("failed: %s\n", text->c_str());
        logged.store(true, std::memory_order_relaxed);
    });
    waitFor(logged);
    free();
    logger.join();
}

void sharedText()
{
    auto* text = new std::string(std::strerror(EPIPE));
    logThenFree(text, [text] { delete text; });
}

void sharedPointer()
{
    auto text = std::make_shared<std::string>(std::strerror(EPIPE));
    logThenFree(text.get(), [&text] { text.reset(); });
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "broken-promise")
        brokenPromise();
    else if (mode == "shared-text")
        sharedText();
    else if (mode == "shared-pointer")
        sharedPointer();
    else {
        std::fprintf(stderr, "usage: %s broken-promise|shared-text|shared-pointer\n", argv[0]);
        return 2;
    }
    return 0;
}
