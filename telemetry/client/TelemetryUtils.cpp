#include "TelemetryUtils.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>

#include "Clock.h"
#include "MachineIdentity.h"

namespace Telemetry {

namespace {

// Heap-held and never destroyed: worker threads may read the settings while static objects go away.
struct Settings {
    std::mutex mutex;
    std::string databaseDirectory;
};

Settings& settings()
{
    static Settings* s = new Settings;
    return *s;
}

std::atomic<bool> g_usingKinesis { false };

} // namespace

void TelemLog(const char* format, va_list arguments)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof buffer, format, arguments);
    syslog(LOG_ERR, "%s", buffer);
    fprintf(stderr, "%s\n", buffer);
}

#define TELEMETRY_FORWARD_LOG(format)                                                                                  \
    va_list arguments;                                                                                                 \
    va_start(arguments, format);                                                                                       \
    TelemLog(format, arguments);                                                                                       \
    va_end(arguments)

void TelemLogError(const char* format, ...)
{
    TELEMETRY_FORWARD_LOG(format);
}

void TelemLogWarn(const char* format, ...)
{
    TELEMETRY_FORWARD_LOG(format);
}

void TelemLogInfo(const char* format, ...)
{
    TELEMETRY_FORWARD_LOG(format);
}

#undef TELEMETRY_FORWARD_LOG

void TelemLogDebug(const char*, ...) { }

uint64_t MillisecondsNow()
{
    const auto sinceEpoch = Talvo::Clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

std::string GetClientUuid()
{
    // The platform UUID: the application's own hash of the machine id, never the machine id itself.
    std::ifstream in("/etc/machine-id");
    std::string id;
    std::getline(in, id);
    const std::string uuid = Talvo::MachineIdentity::applicationUuid(id);
    return uuid.empty() ? "00000000-0000-0000-0000-000000000000" : uuid;
}

std::string GetHardwareUuid()
{
    return GetClientUuid();
}

void setDatabaseDirectoryPath(std::string path)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().databaseDirectory = std::move(path);
}

std::string getDatabaseDirectoryPath()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().databaseDirectory;
}

void setUsingKinesis(bool kinesis)
{
    g_usingKinesis.store(kinesis);
}

bool isUsingKinesis()
{
    return g_usingKinesis.load();
}

std::string getDatabaseFilePath(std::string name)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(getDatabaseDirectoryPath()) / "Telemetry";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            const std::string description = ec.message();
            TelemLogError(
                "TelemetryUtils_mac | getDatabaseFilePath | Create directory error occured - %s", description.c_str());
            throw std::string("Error occured in creating database directory. Exception - ") + description;
        }
    }
    const fs::path file = folder / (name + ".db");
    const int error = createPrivateFile(file.string());
    if (error != 0) {
        const std::string description = std::strerror(error);
        TelemLogError("TelemetryUtils_mac | getDatabaseFilePath | Create file error occured - %s", description.c_str());
        throw std::string("Error occured in creating database file. Exception - ") + description;
    }
    return file.string();
}

int createPrivateFile(const std::string& path)
{
    // The store holds client identifiers and drive serial numbers: readable by its owner only. Creating the
    // file here, before SQLite does, keeps it from ever existing with wider permissions. Whatever else sits
    // at the path (a link, a folder, a device) is neither followed nor changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno; // ELOOP for a link
    struct stat st { };
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0 && errno != EPERM)
        error = errno; // another user's file stays as it is; opening it then decides
    ::close(fd);
    return error;
}

std::string jsonToString(const Json::Value& value)
{
    // Builders are costly to make (a settings document each): one writer per thread, made once.
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["precision"] = 15;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

namespace {

// The reader accepts a comment inside an array or object even when told to refuse comments; JSON has no '/'
// outside its strings.
bool slashOutsideStrings(const char* text)
{
    bool inString = false;
    for (const char* c = text; *c; ++c) {
        if (inString) {
            if (*c == '\\' && c[1])
                ++c;
            else if (*c == '"')
                inString = false;
        } else if (*c == '"') {
            inString = true;
        } else if (*c == '/') {
            return true;
        }
    }
    return false;
}

} // namespace

bool readJson(Json::CharReader& reader, const char* text, Json::Value& out)
{
    std::string errors;
    try {
        return reader.parse(text, text + std::strlen(text), &out, &errors);
    } catch (const Json::Exception&) {
        // Nested deeper than the reader's stack limit: refused like any text it cannot read.
        out = Json::Value();
        return false;
    }
}

bool tryParseJson(const char* text, Json::Value& out)
{
    if (!text || slashOutsideStrings(text))
        return false;
    // Events are read strictly: a comment would be kept with its value and written back by our writer, into
    // stored rows and request bodies that then no longer parse, and trailing text would be silently lost.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["allowComments"] = false;
        builder["failIfExtra"] = true;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return readJson(*reader, text, out);
}

bool isJSONValid(const char* text)
{
    if (!text)
        return false;
    thread_local const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value ignored;
    return readJson(*reader, text, ignored);
}

bool tryParseJson(const std::string& text, Json::Value& out)
{
    return text.find('\0') == std::string::npos && tryParseJson(text.c_str(), out);
}

Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    if (!tryParseJson(text, value))
        return Json::Value();
    return value;
}

std::string trim(std::string s)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0;
    while (begin < s.size() && isSpace(s[begin]))
        ++begin;
    size_t end = s.size();
    while (end > begin && isSpace(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

} // namespace Telemetry
