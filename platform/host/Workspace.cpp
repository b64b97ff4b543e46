/*
 * Models this application's view of the workspace in one mutex-guarded State. Every accessor
 * reaches it through locked(), so each read or update happens as one step under the lock. Window
 * indices are kept below the window count, and activation copies this application's identifier
 * into the frontmost slot.
 */
#include "Workspace.h"

#include <mutex>

namespace platform::host {

namespace {

struct State {
    std::mutex mutex;
    std::string frontmost;
    std::string own = "com.mirrane.quenlow";
    int windows = 0;
    int key = -1;
    int front = -1;
    int activations = 0;
};

State& state()
{
    static State s;
    return s;
}

// Runs f under the state's lock and passes back whatever f returns; the setters discard their
// lambdas' results.
template <class F> auto locked(F f)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return f(s);
}

} // namespace

std::string frontmostApplication()
{
    return locked([](State& s) { return s.frontmost; });
}

void setFrontmostApplication(const std::string& bundleIdentifier)
{
    locked([&](State& s) { return s.frontmost = bundleIdentifier; });
}

std::string ownBundleIdentifier()
{
    return locked([](State& s) { return s.own; });
}

void setOwnBundleIdentifier(const std::string& bundleIdentifier)
{
    locked([&](State& s) { return s.own = bundleIdentifier; });
}

int ownWindowCount()
{
    return locked([](State& s) { return s.windows; });
}

// Shrinking drops any key or front index that no longer exists: with key 3, setting the count to 2
// leaves key at -1. A negative count becomes 0.
void setOwnWindowCount(int count)
{
    locked([&](State& s) {
        s.windows = count < 0 ? 0 : count;
        s.key = s.key < s.windows ? s.key : -1;
        s.front = s.front < s.windows ? s.front : -1;
        return s.windows;
    });
}

int keyWindow()
{
    return locked([](State& s) { return s.key; });
}

// An index outside 0 to count-1 leaves the current key window unchanged.
void makeKeyWindow(int window)
{
    locked([&](State& s) { return s.key = window >= 0 && window < s.windows ? window : s.key; });
}

int frontWindow()
{
    return locked([](State& s) { return s.front; });
}

void orderFront(int window)
{
    locked([&](State& s) { return s.front = window >= 0 && window < s.windows ? window : s.front; });
}

void activateIgnoringOtherApps()
{
    locked([](State& s) {
        s.frontmost = s.own;
        return ++s.activations;
    });
}

int activations()
{
    return locked([](State& s) { return s.activations; });
}

RunLoop& mainQueue()
{
    static RunLoop loop;
    return loop;
}

} // namespace platform::host
