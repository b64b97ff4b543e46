#pragma once

#include <string>
#include <vector>

namespace kernel {

// The kernel log. Lines are kept in memory (and echoed to standard error when
// QUENLOW_KERNEL_LOG_ECHO is set) so that tests can read exactly what the kernel side wrote.
class KernelLog {
public:
    static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Every message written since the last clear, each as formatted (line feeds included).
    static std::vector<std::string> messages();
    static void clear();
    // True when some message contains `text`.
    static bool contains(const std::string& text);
};

} // namespace kernel

// printf-style kernel log line, as kernel code writes it.
#define kernelLog(...) ::kernel::KernelLog::write(__VA_ARGS__)
