#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace Talvo {

// The one log of the application: daily-rotated files written through a single logger. A line is one
// stream statement: `Logging::error() << "text " << 42;` becomes one line when the statement ends.
namespace Logging {

// Threshold (and flush level) of the log; any other value means Info.
enum LogLevel : int {
    TraceLevel = 0,
    DebugLevel = 1,
    InfoLevel = 2,
    WarnLevel = 3,
    ErrorLevel = 4,
};

// A string stream that hands its text to its sink when it is destroyed: nothing when nothing was
// inserted, the collected text (possibly empty) when the stream failed.
template <class StringStream> class LogStream : public StringStream {
public:
    using String = std::basic_string<typename StringStream::char_type, typename StringStream::traits_type,
        typename StringStream::allocator_type>;
    using Sink = std::function<void(const String&)>;

    explicit LogStream(Sink sink)
        : m_sink(std::move(sink))
    {
    }
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    ~LogStream() override
    {
        if (!m_sink)
            return;
        try {
            if (this->fail())
                m_sink(this->str());
            else if (this->tellp() != typename StringStream::pos_type(0))
                m_sink(this->str());
        } catch (...) {
            // A log line must never take its caller down.
        }
    }

private:
    Sink m_sink;
};

// Starts logging into `path` with the date inserted before the extension, a new file at midnight and
// five files kept. Only the first successful call counts; a file that cannot be created leaves logging
// off (one line on standard error) and never reaches the caller.
void enableLogging(LogLevel level, const std::string& path);

// Flushes and closes the log; logging is off until the next enableLogging.
void disableLogging();

// The file written now; "" while logging is off.
std::string logFilePath();

LogStream<std::stringstream> trace();
LogStream<std::stringstream> debug();
LogStream<std::stringstream> info();
LogStream<std::stringstream> warn();
LogStream<std::stringstream> error();

// Wide text is written with each character cut to its low 8 bits.
LogStream<std::wstringstream> wTrace();
LogStream<std::wstringstream> wDebug();
LogStream<std::wstringstream> wInfo();
LogStream<std::wstringstream> wWarn();
LogStream<std::wstringstream> wError();

} // namespace Logging
} // namespace Talvo
