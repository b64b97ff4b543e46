#pragma once

#include <cstdint>

// The library logs through a hook of its own so that a host program can route its lines anywhere;
// without a hook of the host the lines go to standard output.
typedef std::int32_t Qz_LOG_LEVEL;

class QzLogger {
public:
    using Hook = void (*)(Qz_LOG_LEVEL, char const*);

    // A null hook silences the library.
    static void Qz_setLogger(Hook hook);
    static void Qz_clearLogger();
    static void Qz_setMinimumLevel(Qz_LOG_LEVEL level);
    // printf-style; the formatted text is cut to 1022 characters.
    static void Qz_log(Qz_LOG_LEVEL level, char const* format, ...) __attribute__((format(printf, 2, 3)));
};

// Writes the text to standard output exactly as given (the library's texts end in "\n").
void defaultLogger(Qz_LOG_LEVEL level, char const* text);
