/*
 * Answers sysctl-style queries from a process-wide table of test-set numbers first, and from the
 * host's uname data otherwise. It also holds a test-chosen product version. One mutex-guarded
 * State backs the setters and readers; text queries and the processor-type fallback never consult
 * it.
 */
#include "SystemValues.h"

#include <sys/utsname.h>

#include <map>
#include <mutex>

namespace platform::host {

namespace {

struct State {
    std::mutex mutex;
    std::map<std::string, std::int64_t> numbers;
    std::optional<std::string> productVersion;
};

State& state()
{
    static State s;
    return s;
}

// Empty when uname fails, so every caller reports the value as unknown rather than reading zeroed
// fields.
std::optional<utsname> host()
{
    utsname u {};
    if (::uname(&u) != 0)
        return std::nullopt;
    return u;
}

} // namespace

std::optional<std::int64_t> sysctlNumber(const std::string& name)
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.numbers.find(name);
        if (it != s.numbers.end())
            return it->second;
    }
    // The lock is already released here, so uname runs unlocked. A machine field of "armv7l" or
    // "aarch64" gives 12; "x86_64" gives 7.
    if (name == "hw.cputype") {
        const auto u = host();
        if (!u)
            return std::nullopt;
        const std::string machine = u->machine;
        return machine.compare(0, 3, "arm") == 0 || machine == "aarch64" ? 12 : 7;
    }
    if (name == "sysctl.proc_translated")
        return 0;
    return std::nullopt;
}

std::optional<std::string> sysctlText(const std::string& name)
{
    if (name != "kern.osrelease")
        return std::nullopt;
    const auto u = host();
    if (!u)
        return std::nullopt;
    return std::string(u->release);
}

std::optional<std::string> productVersionOverride()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.productVersion;
}

// An empty value removes the override, so the next read falls back to the host.
void setSysctlNumber(const std::string& name, std::optional<std::int64_t> value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (value)
        s.numbers[name] = *value;
    else
        s.numbers.erase(name);
}

void setProductVersion(std::optional<std::string> version)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.productVersion = std::move(version);
}

} // namespace platform::host
