/*
 * Keeps the process-wide log as a shared spdlog logger writing to a daily-rotated file, switched
 * on and off by enableLogging and disableLogging. Each level factory returns a LogStream bound to
 * one instance of narrowSink or wideSink. When the stream statement ends, its text reaches write,
 * which drops it unless logging is on, a logger is installed and the logger's threshold passes the
 * level.
 */
#include "Logging.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace Talvo {
namespace Logging {

namespace {

constexpr const char* loggerName = "UpdateLibLog";
constexpr const char* linePattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%t] %v";
constexpr std::uint16_t keptFiles = 5;

// Both are constant-initialised, so they outlive every object that might log from its destructor.
std::atomic<bool> g_enabled { false };
// Read and replaced only through std::atomic_load / std::atomic_store: a line that has started keeps
// its logger alive even when logging is switched off meanwhile.
std::shared_ptr<spdlog::logger> g_logger;

spdlog::level::level_enum toLibraryLevel(LogLevel level)
{
    switch (level) {
    case TraceLevel:
        return spdlog::level::trace;
    case DebugLevel:
        return spdlog::level::debug;
    case WarnLevel:
        return spdlog::level::warn;
    case ErrorLevel:
        return spdlog::level::err;
    default:
        // InfoLevel and any value outside the enum fall to this default, so LogLevel(7) logs at
        // info.
        return spdlog::level::info;
    }
}

void write(spdlog::level::level_enum level, const std::string& text)
{
    if (!g_enabled.load())
        return;
    const std::shared_ptr<spdlog::logger> logger = std::atomic_load(&g_logger);
    if (!logger || !logger->should_log(level))
        return;
    // The text is the message itself, never a format string: braces and percent signs pass unchanged.
    logger->log(spdlog::source_loc {}, level, spdlog::string_view_t(text.data(), text.size()));
}

template <spdlog::level::level_enum Level> void narrowSink(const std::string& text)
{
    write(Level, text);
}

template <spdlog::level::level_enum Level> void wideSink(const std::wstring& text)
{
    // No encoding: each character keeps its low 8 bits, so the line has as many bytes as characters.
    std::string bytes(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(static_cast<unsigned long>(text[i]) & 0xFFu));
    write(Level, bytes);
}

} // namespace

void enableLogging(LogLevel level, const std::string& path)
{
    if (g_enabled.load())
        return;
    try {
        // Rotation at 00:00, existing files appended rather than truncated, and at most keptFiles
        // files kept. The constructor throws when the file cannot be opened, which the catches
        // below turn into the standard-error line.
        auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(path, 0, 0, false, keptFiles);
        auto logger = std::make_shared<spdlog::logger>(loggerName, std::move(sink));
        const spdlog::level::level_enum threshold = toLibraryLevel(level);
        logger->set_level(threshold);
        // Flushing on the threshold flushes every line that passes the filter at once, since a
        // written line is never below it.
        logger->flush_on(threshold);
        logger->set_pattern(linePattern, spdlog::pattern_time_type::local);
        // The logger is published before the flag is raised, so a writer does not see logging on
        // while the pointer is still empty; write still checks for a null logger.
        std::atomic_store(&g_logger, std::move(logger));
        g_enabled.store(true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Logging: cannot write the log file \"%s\": %s\n", path.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "Logging: cannot write the log file \"%s\"\n", path.c_str());
    }
}

void disableLogging()
{
    if (!g_enabled.load())
        return;
    // Taking the pointer out first stops new lines from finding the logger. Lines that already
    // loaded it keep it alive and finish, and the file closes when the last holder lets go.
    const std::shared_ptr<spdlog::logger> logger = std::atomic_exchange(&g_logger, {});
    if (logger)
        logger->flush();
    g_enabled.store(false);
}

std::string logFilePath()
{
    if (!g_enabled.load())
        return std::string();
    const std::shared_ptr<spdlog::logger> logger = std::atomic_load(&g_logger);
    if (!logger)
        return std::string();
    for (const spdlog::sink_ptr& sink : logger->sinks()) {
        // filename() reads the current (dated) name under the sink's own mutex.
        if (const auto daily = std::dynamic_pointer_cast<spdlog::sinks::daily_file_sink_mt>(sink))
            return daily->filename();
    }
    return std::string();
}

LogStream<std::stringstream> trace()
{
    // Each insertion is formatted even when the level is below the threshold; the filter runs only
    // in write, after the statement ends.
    return LogStream<std::stringstream>(&narrowSink<spdlog::level::trace>);
}

LogStream<std::stringstream> debug()
{
    return LogStream<std::stringstream>(&narrowSink<spdlog::level::debug>);
}

LogStream<std::stringstream> info()
{
    return LogStream<std::stringstream>(&narrowSink<spdlog::level::info>);
}

LogStream<std::stringstream> warn()
{
    return LogStream<std::stringstream>(&narrowSink<spdlog::level::warn>);
}

LogStream<std::stringstream> error()
{
    return LogStream<std::stringstream>(&narrowSink<spdlog::level::err>);
}

LogStream<std::wstringstream> wTrace()
{
    return LogStream<std::wstringstream>(&wideSink<spdlog::level::trace>);
}

LogStream<std::wstringstream> wDebug()
{
    return LogStream<std::wstringstream>(&wideSink<spdlog::level::debug>);
}

LogStream<std::wstringstream> wInfo()
{
    return LogStream<std::wstringstream>(&wideSink<spdlog::level::info>);
}

LogStream<std::wstringstream> wWarn()
{
    return LogStream<std::wstringstream>(&wideSink<spdlog::level::warn>);
}

LogStream<std::wstringstream> wError()
{
    return LogStream<std::wstringstream>(&wideSink<spdlog::level::err>);
}

} // namespace Logging
} // namespace Talvo
