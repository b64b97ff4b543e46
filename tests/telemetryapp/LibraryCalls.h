#pragma once

#include <string>
#include <vector>

namespace telemetryapptest {

// What the application handed the client library's entry points in this process.
struct LibraryCalls {
    std::vector<std::vector<std::string>> inits; // client id, hardware id, request type, configuration
    std::vector<std::pair<std::string, std::string>> sends; // request type, text
    int flushes = 0;
    bool forward = false; // pass the calls on to the library
    const char* initThrows = nullptr; // TelemetryInit raises this text, as the library does
};

LibraryCalls& libraryCalls();

// How often `part` occurs in `text`.
inline size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace telemetryapptest
