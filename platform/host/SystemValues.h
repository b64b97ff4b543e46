#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The system values a program reads about the machine (sysctl numbers and texts) and the product version
// of the operating system. Each reads the host's own value unless a test has set one. Thread-safe.
namespace platform::host {

// "hw.cputype" (12 on an ARM processor, 7 on Intel), "sysctl.proc_translated" (0 unless set) and
// "kern.osrelease" (the host kernel's release text); none for a name the machine does not know.
std::optional<std::int64_t> sysctlNumber(const std::string& name);
std::optional<std::string> sysctlText(const std::string& name);
// The product version a test chose; none: the caller asks the host.
std::optional<std::string> productVersionOverride();

// --- Test controls --------------------------------------------------------------------------------------
void setSysctlNumber(const std::string& name, std::optional<std::int64_t> value);
void setProductVersion(std::optional<std::string> version);

} // namespace platform::host
