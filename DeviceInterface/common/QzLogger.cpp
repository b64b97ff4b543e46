#include "QzLogger.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Plain process-wide values: the host sets them before it uses the library.
QzLogger::Hook gHook = defaultLogger;
Qz_LOG_LEVEL gMinimumLevel = 0;

} // namespace

void QzLogger::Qz_setLogger(Hook hook)
{
    gHook = hook;
}

void QzLogger::Qz_clearLogger()
{
    gHook = nullptr;
}

void QzLogger::Qz_setMinimumLevel(Qz_LOG_LEVEL level)
{
    gMinimumLevel = level;
}

void QzLogger::Qz_log(Qz_LOG_LEVEL level, char const* format, ...)
{
    const Hook hook = gHook;
    if (hook == nullptr || level < gMinimumLevel)
        return;
    // 1022 characters and the terminating zero; a longer result is cut.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, 1023, format, arguments);
    va_end(arguments);
    hook(level, text);
}

void defaultLogger(Qz_LOG_LEVEL, char const* text)
{
    std::printf("%s", text);
}
