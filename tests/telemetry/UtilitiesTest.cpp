/*
 * Unit tests of the telemetry helpers: whitespace trimming, compact JSON writing, and the two JSON
 * readers, which are the permissive validity check and the strict parseJson. They also cover log
 * lines capped on standard error, how an event wraps its payload and turns headers into text,
 * where the database file is placed and with which permissions, and the time and identifier
 * helpers. The database tests call setDatabaseDirectoryPath before getDatabaseFilePath, because
 * the path is built from that shared setting.
 */
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Clock.h"
#include "TelemetryEvent.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"

using namespace Telemetry;

// The cases cover an all-space input, an empty input, every C whitespace character at the ends,
// and inner spaces that must survive unchanged.
TEST(TelemetryUtilities, TrimRemovesCWhiteSpaceAtBothEnds)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "  abc \n", "abc" },
        { "   ", "" },
        { "", "" },
        { "\t\v\f\rx y\r\n", "x y" },
        { "inner  space", "inner  space" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim(c.in), c.out) << "input: " << c.in;
}

// The output has no spaces or newlines between tokens. Object keys come out in sorted order
// whatever the insertion order: b is set before a, yet a is written first.
TEST(TelemetryUtilities, JsonToStringIsCompactWithFifteenDigits)
{
    Json::Value a;
    a["a"] = 1.5;
    EXPECT_EQ(jsonToString(a), "{\"a\":1.5}");

    Json::Value sorted;
    sorted["b"] = 1;
    sorted["a"] = "x";
    // Appending to a missing member turns it into an array, and a default Json::Value is written
    // as null.
    sorted["c"].append(true);
    sorted["c"].append(Json::Value());
    EXPECT_EQ(jsonToString(sorted), "{\"a\":\"x\",\"b\":1,\"c\":[true,null]}");

    // 0.1 + 0.2 is 0.30000000000000004 at 17 digits; 15 digits give 0.3.
    Json::Value sum;
    sum["v"] = 0.1 + 0.2;
    EXPECT_EQ(jsonToString(sum), "{\"v\":0.3}");
}

// isJSONValid accepts trailing words, comments and duplicate keys. parseJson refuses trailing text
// and comments anywhere and returns a null value instead of raising.
TEST(TelemetryUtilities, JsonValidityFollowsThePermissiveReader)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        { "{", false },
        { "[1] and further words", true },
        { "", false },
        { "// a comment\n{\"a\":1}", true },
        { "{\"a\":1,\"a\":2}", true },
        { "{\"a\":}", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isJSONValid(c.text), c.valid) << "text: " << c.text;
    // A null pointer is reported as invalid text.
    EXPECT_FALSE(isJSONValid(nullptr));
    // Event texts are read strictly.
    EXPECT_TRUE(parseJson("{").isNull());
    EXPECT_EQ(parseJson(" [1,2]\n").size(), 2u);
    for (const char* text : { "[1] and further words", "{\"a\":1} // note", "// note\n{\"a\":1}", "{}//" })
        EXPECT_TRUE(parseJson(text).isNull()) << text;
    // Nested deeper than the reader's stack limit (about a thousand levels): refused by both, never raised.
    const std::string deep = std::string(1500, '[') + std::string(1500, ']');
    EXPECT_FALSE(isJSONValid(deep.c_str()));
    EXPECT_TRUE(parseJson(deep).isNull());
    // Nine hundred levels still parse, so the limit lies between 900 and 1500. The outermost array
    // holds exactly one nested element, hence size 1.
    EXPECT_EQ(parseJson(std::string(900, '[') + std::string(900, ']')).size(), 1u) << "the reader goes this deep";
}

// Info and error lines are written to standard error with a newline added, and the debug line
// writes nothing. A 5000-character message is cut to 4095 characters before its newline.
TEST(TelemetryUtilities, LogLineGoesToStandardErrorCutAt4095Characters)
{
    const std::string longText(5000, 'x');
    testing::internal::CaptureStderr();
    TelemLogInfo("Class | method | %s", "message");
    TelemLogError("%s", longText.c_str());
    TelemLogDebug("not written %d", 1);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Class | method | message\n" + std::string(4095, 'x') + "\n");
}

// A single object becomes a one-element payload array, a null payload stays null, and an array is
// kept as given. Each header value becomes text: 5 becomes "5", true becomes "true", 1.5 becomes
// "1.5" and null becomes the empty string.
TEST(TelemetryUtilities, EventValueBuildsPayloadArrayAndTextHeaders)
{
    Json::Value single;
    single["e"] = 1;
    TelemetryEvent one(single, Json::Value());
    ASSERT_TRUE(one.payload.isArray());
    EXPECT_EQ(jsonToString(one.payload), "[{\"e\":1}]");
    EXPECT_TRUE(one.header.isNull());

    TelemetryEvent none { Json::Value(), Json::Value() };
    EXPECT_TRUE(none.payload.isNull());

    const Json::Value two = parseJson("[{\"a\":1},{\"b\":2}]");
    const Json::Value headers = parseJson("{\"s\":\"x\",\"n\":5,\"t\":true,\"z\":null,\"r\":1.5}");
    TelemetryEvent batch(two, headers);
    EXPECT_EQ(jsonToString(batch.payload), "[{\"a\":1},{\"b\":2}]");
    EXPECT_EQ(jsonToString(batch.header), "{\"n\":\"5\",\"r\":\"1.5\",\"s\":\"x\",\"t\":\"true\",\"z\":\"\"}");

    // A header whose value is an array makes the constructor throw Json::LogicError.
    EXPECT_THROW(TelemetryEvent(two, parseJson("{\"list\":[1]}")), Json::LogicError);

    // What the event takes as headers, as asked before building one.
    const struct {
        const char* headers;
        bool taken;
    } cases[] = {
        { "null", true },
        { "{}", true },
        { "{\"s\":\"x\",\"n\":5,\"t\":true,\"z\":null,\"r\":1.5}", true },
        { "[1]", false },
        { "[]", false },
        { "5", false },
        { "\"text\"", false },
        { "{\"h\":[1]}", false },
        { "{\"h\":{\"x\":1}}", false },
        { "{\"h\":{}}", false },
    };
    // The static check takesAsHeaders and the constructor must agree. Null, or an object whose
    // values are all scalars, is taken. Arrays, bare scalars, and objects holding an array or
    // object value are refused, even when that value is empty.
    for (const auto& c : cases) {
        const Json::Value headers = parseJson(c.headers);
        EXPECT_EQ(TelemetryEvent::takesAsHeaders(headers), c.taken) << c.headers;
        bool built = true;
        try {
            // The temporary is built only to see whether construction throws.
            TelemetryEvent(two, headers);
        } catch (const Json::LogicError&) {
            built = false;
        }
        EXPECT_EQ(built, c.taken) << "the event's own answer for " << c.headers;
    }
}

// The file is created in a Telemetry subfolder of the set directory with mode 0600. A later call
// on a file widened to 0666 narrows it back to 0600.
TEST(TelemetryUtilities, DatabaseFileIsOwnerOnlyInTheTelemetryFolder)
{
    const std::string dir = telemetrytest::freshDir("dbpath");
    setDatabaseDirectoryPath(dir);
    const std::string path = getDatabaseFilePath("Pellor");
    EXPECT_EQ(path, dir + "/Telemetry/Pellor.db");
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file made with wider permissions is narrowed.
    ::chmod(path.c_str(), 0666);
    getDatabaseFilePath("Pellor");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link to a file, a dangling link, a directory or a pipe at the database path must make
// getDatabaseFilePath throw a std::string starting with the database-file message. The thing at
// the path must be left unchanged, and no link target may be created or altered.
TEST(TelemetryUtilities, DatabasePathHoldingAnythingButAFileIsRefusedUntouched)
{
    const struct {
        const char* what;
        std::function<void(const std::string& at, const std::string& aside)> make;
    } cases[] = {
        { "link to a file",
            [](const std::string& at, const std::string& aside) {
                std::ofstream(aside) << "x";
                ::chmod(aside.c_str(), 0644);
                ASSERT_EQ(::symlink(aside.c_str(), at.c_str()), 0);
            } },
        { "dangling link",
            [](const std::string& at, const std::string& aside) {
                ASSERT_EQ(::symlink(aside.c_str(), at.c_str()), 0);
            } },
        { "folder", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); } },
        { "pipe", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); } },
    };
    for (const auto& c : cases) {
        const std::string dir = telemetrytest::freshDir("dbpath-other");
        ASSERT_EQ(::mkdir((dir + "/Telemetry").c_str(), 0755), 0);
        const std::string at = dir + "/Telemetry/Pellor.db";
        const std::string aside = dir + "/aside";
        c.make(at, aside);
        // stat follows links, so for a link to a file this records the target's mode. For a
        // dangling link both stat calls fail, and the zeroed structs must stay equal.
        struct stat before { };
        ::stat(at.c_str(), &before);
        setDatabaseDirectoryPath(dir);
        // Whatever the failure logs is captured and discarded, so it is not checked here.
        testing::internal::CaptureStderr();
        try {
            getDatabaseFilePath("Pellor");
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::string& e) {
            EXPECT_EQ(e.rfind("Error occured in creating database file. Exception - ", 0), 0u) << e;
        }
        testing::internal::GetCapturedStderr();
        struct stat after { };
        ::stat(at.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        struct stat asideStat { };
        // An existing aside file must keep mode 0644. A missing one must give ENOENT, which shows
        // the dangling link's target was not created.
        if (::stat(aside.c_str(), &asideStat) == 0)
            EXPECT_EQ(asideStat.st_mode & 0777, 0644u) << c.what;
        else
            EXPECT_EQ(errno, ENOENT) << c.what << ": the link's target was created";
    }
}

// A regular file where the directory should go makes directory creation fail. The function throws
// a std::string with the directory message and logs a line naming the class and method.
TEST(TelemetryUtilities, UncreatableDatabaseFolderRaisesTextException)
{
    const std::string dir = telemetrytest::freshDir("dbpath-blocked");
    std::ofstream(dir + "/file") << "x";
    setDatabaseDirectoryPath(dir + "/file");
    testing::internal::CaptureStderr();
    try {
        getDatabaseFilePath("Pellor");
        ADD_FAILURE() << "no exception";
    } catch (const std::string& e) {
        EXPECT_EQ(e.rfind("Error occured in creating database directory. Exception - ", 0), 0u) << e;
    }
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        out.find("TelemetryUtils_mac | getDatabaseFilePath | Create directory error occured - "), std::string::npos);
}

// MillisecondsNow must fall between two Talvo::Clock readings taken around it, all in milliseconds
// since the epoch.
TEST(TelemetryUtilities, TimeAndIdentifiers)
{
    using namespace std::chrono;
    const auto before = duration_cast<milliseconds>(Talvo::Clock::now().time_since_epoch()).count();
    const auto now = static_cast<long long>(MillisecondsNow());
    const auto after = duration_cast<milliseconds>(Talvo::Clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);

    const std::string id = GetClientUuid();
    // 8-4-4-4-12 upper-case hexadecimal digits.
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Positions 8, 13, 18 and 23 hold dashes, and every other character is a hex digit that is
        // not lower case. The cast to unsigned char keeps the ctype calls defined for negative
        // char values.
        EXPECT_TRUE(dash ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) && !std::islower(id[i]))
            << id;
    }
    // GetHardwareUuid must return the same text as GetClientUuid.
    EXPECT_EQ(GetHardwareUuid(), id);
}
