/*
 * Drives Talvo::Logging end to end by writing through its stream statements and reading back the
 * file it produces. Each test gets a fresh folder under QUENLOW_TEST_TMP or the system temp
 * directory. SetUp and TearDown switch logging off because the logger is process-wide and a second
 * enable is ignored while one is active. The helpers split a file into lines and parse each into
 * timestamp, level word, thread id and text. The tests then check the line layout, the dated file
 * name, level thresholds, how statements become lines, wide-character narrowing and behaviour
 * under several threads.
 */
#include "Logging.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace Logging = Talvo::Logging;

namespace {

// Formats the current local time into a 64-byte buffer through the reentrant localtime_r. The
// "%Y-%m-%d %H:%M:%S" texts are fixed width and zero padded, so comparing them as strings orders
// them by time.
std::string localTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that does not exist gives an empty string, and so no
    // lines.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits on '\n' and drops it, and a trailing newline adds no empty line: "a\n\nb\n" gives "a",
// "", "b", and empty text gives none.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One line of the log: "[date time.ms] [level] [thread] text".
struct Line {
    std::string timestamp; // without the milliseconds
    std::string level;
    // Numeric thread field, compared with the kernel id from currentThreadId.
    long thread = 0;
    std::string text;
};

// Checks the shape character by character: '#' stands for a digit.
bool hasShape(const std::string& text, const std::string& shape)
{
    // Lengths must match exactly, so a shape never matches a mere prefix.
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool ok = shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

bool parseLine(const std::string& line, Line& parsed)
{
    // The fixed 27-character prefix up to the level's opening bracket, so the level word starts at
    // index 27.
    static const std::string stampShape = "[####-##-## ##:##:##.###] [";
    if (line.size() < stampShape.size() || !hasShape(line.substr(0, stampShape.size()), stampShape))
        return false;
    // The level ends at the next "] [". The thread starts three characters later, must be
    // non-empty and ends at "] ".
    const auto levelEnd = line.find("] [", stampShape.size());
    if (levelEnd == std::string::npos)
        return false;
    const auto threadStart = levelEnd + 3;
    const auto threadEnd = line.find("] ", threadStart);
    if (threadEnd == std::string::npos || threadEnd == threadStart)
        return false;
    const std::string level = line.substr(stampShape.size(), levelEnd - stampShape.size());
    const std::string thread = line.substr(threadStart, threadEnd - threadStart);
    // The level must be lowercase letters, e.g. "warning", and the thread all digits. A
    // continuation line or a line torn by another writer therefore fails.
    if (level.empty() || !std::all_of(level.begin(), level.end(), [](char c) { return c >= 'a' && c <= 'z'; })
        || !std::all_of(
            thread.begin(), thread.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    // Characters 1 to 19 are the date and time without milliseconds, the same shape localTime
    // gives for comparison.
    parsed.timestamp = line.substr(1, 19);
    parsed.level = level;
    parsed.thread = std::stol(thread);
    // The text is everything after "] ", kept verbatim and possibly empty.
    parsed.text = line.substr(threadEnd + 2);
    return true;
}

std::vector<Line> parseFile(const fs::path& path)
{
    std::vector<Line> lines;
    for (const std::string& text : splitLines(readFile(path))) {
        Line line;
        // A line that does not parse is reported and still pushed, partly filled, so line counts
        // stay honest.
        EXPECT_TRUE(parseLine(text, line)) << "not a whole log line: " << text;
        lines.push_back(line);
    }
    return lines;
}

long currentThreadId()
{
    // The kernel thread id from the gettid system call; log thread fields are compared against it.
    return static_cast<long>(::syscall(SYS_gettid));
}

class LoggingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Drops any logger left by an earlier test, since an active logger makes enableLogging
        // ignore a new file.
        Logging::disableLogging();
        const char* root = std::getenv("QUENLOW_TEST_TMP");
        // An empty QUENLOW_TEST_TMP counts as unset.
        const fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path() / "foundation_tests";
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = base / "logging" / test->name();
        // Each test starts with an empty folder named after it, so files from earlier runs cannot
        // satisfy a check.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    void TearDown() override { Logging::disableLogging(); }

    // The file the log library writes for `base` today: the date goes before the extension.
    fs::path dated(const std::string& stem, const std::string& extension) const
    {
        // For stem "Harlowen" and ".log" this is "Harlowen_" plus today's date plus ".log".
        return m_dir / (stem + "_" + localTime("%Y-%m-%d") + extension);
    }

    fs::path m_dir;
};

} // namespace

TEST_F(LoggingTest, FileNameCarriesTheDateAndLinesFollowThePattern)
{
    // No path is reported before logging is enabled.
    EXPECT_EQ(Logging::logFilePath(), "");
    const std::string before = localTime("%Y-%m-%d %H:%M:%S");
    Logging::enableLogging(Logging::DebugLevel, (m_dir / "Harlowen.log").string());
    const fs::path file = dated("Harlowen", ".log");
    EXPECT_EQ(Logging::logFilePath(), file.string());
    EXPECT_EQ(spdlog::get("UpdateLibLog"), nullptr) << "the logger belongs to the front end alone";

    Logging::info() << "started " << 42 << ' ' << -7;
    const std::string after = localTime("%Y-%m-%d %H:%M:%S");

    const std::vector<Line> lines = parseFile(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "info");
    EXPECT_EQ(lines[0].text, "started 42 -7");
    EXPECT_EQ(lines[0].thread, currentThreadId());
    // The line's stamp must fall between the times read before enabling and after writing.
    EXPECT_LE(before, lines[0].timestamp);
    EXPECT_LE(lines[0].timestamp, after);

    // A name without an extension gets the date at its end.
    Logging::disableLogging();
    EXPECT_EQ(Logging::logFilePath(), "");
    Logging::enableLogging(Logging::DebugLevel, (m_dir / "plain").string());
    // With no extension, "plain" becomes "plain_" plus the date.
    EXPECT_EQ(Logging::logFilePath(), dated("plain", "").string());
}

TEST_F(LoggingTest, BareFileNameLandsInTheWorkingDirectory)
{
    // The shell's choice when HOME is empty.
    const fs::path previous = fs::current_path();
    // Works inside m_dir so the bare name resolves into the test folder; the old directory is
    // restored before any assertion can end the test.
    fs::current_path(m_dir);
    Logging::enableLogging(Logging::DebugLevel, "Harlowen.log");
    Logging::error() << "here";
    const std::string reported = Logging::logFilePath();
    Logging::disableLogging();
    fs::current_path(previous);

    // Only the reported file name is compared; the file itself is read from m_dir, where the bare
    // name resolved.
    EXPECT_EQ(fs::path(reported).filename(), "Harlowen_" + localTime("%Y-%m-%d") + ".log");
    const std::vector<Line> lines = parseFile(dated("Harlowen", ".log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "here");
}

TEST_F(LoggingTest, LevelsSetThresholdAndLevelWords)
{
    struct Case {
        int level;
        std::set<std::string> written;
    };
    // Levels 0 to 4 write themselves and everything above. The out-of-range 7 and -1 act as level
    // 2, writing only info, warning and error.
    const std::vector<Case> cases = {
        { 0, { "trace", "debug", "info", "warning", "error" } },
        { 1, { "debug", "info", "warning", "error" } },
        { 2, { "info", "warning", "error" } },
        { 3, { "warning", "error" } },
        { 4, { "error" } },
        { 7, { "info", "warning", "error" } },
        { -1, { "info", "warning", "error" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string stem = "level" + std::to_string(c.level);
        // Each level gets its own file and is disabled at the end of the loop, since only the
        // first enable of an active logger counts.
        Logging::enableLogging(static_cast<Logging::LogLevel>(c.level), (m_dir / (stem + ".log")).string());
        Logging::trace() << "narrow";
        Logging::debug() << "narrow";
        Logging::info() << "narrow";
        Logging::warn() << "narrow";
        Logging::error() << "narrow";
        Logging::wTrace() << L"wide";
        Logging::wDebug() << L"wide";
        Logging::wInfo() << L"wide";
        Logging::wWarn() << L"wide";
        Logging::wError() << L"wide";

        // Read while the logger is still open: every written line is flushed at once.
        std::multiset<std::string> seen;
        for (const Line& line : parseFile(dated(stem, ".log")))
            seen.insert(line.level + " " + line.text);
        std::multiset<std::string> expected;
        for (const std::string& word : c.written) {
            expected.insert(word + " narrow");
            expected.insert(word + " wide");
        }
        // Multisets catch a duplicated line as well as a missing one, while ignoring order.
        EXPECT_EQ(seen, expected);
        Logging::disableLogging();
    }
}

TEST_F(LoggingTest, WhatAStatementWrites)
{
    Logging::enableLogging(Logging::TraceLevel, (m_dir / "s.log").string());
    Logging::info(); // nothing inserted
    Logging::info() << ""; // an empty text leaves the put position at 0
    Logging::error() << std::string(); // likewise
    Logging::wWarn() << L""; // likewise, wide
    // Braces and percent signs reach the file unchanged, so the text is never used as a format
    // pattern.
    Logging::info() << "{} {0} {:>8} %v %s %% {{";
    // The embedded newline leaves "second" as a file line of its own with no prefix, which is why
    // lines[2] is compared raw.
    Logging::warn() << "first\nsecond";
    {
        auto failed = Logging::error();
        failed.setstate(std::ios_base::failbit); // a failed stream with nothing in it: an empty line
    }
    {
        auto failed = Logging::debug();
        failed << "partial";
        // After badbit the later insertion fails, so only "partial" is written when the object
        // ends.
        failed.setstate(std::ios_base::badbit);
        failed << " lost";
    }
    {
        auto named = Logging::info();
        named << "one";
        named << " line";
        // The statement's text reaches the file only when its object is destroyed at the end of
        // this block.
        EXPECT_EQ(readFile(dated("s", ".log")).find("one line"), std::string::npos) << "written before the end";
    }

    const std::vector<std::string> lines = splitLines(readFile(dated("s", ".log")));
    // Six lines: the format text, "first", "second", the empty error line, "partial" and "one
    // line". The four empty statements wrote nothing.
    ASSERT_EQ(lines.size(), 6u) << readFile(dated("s", ".log"));
    Line line;
    ASSERT_TRUE(parseLine(lines[0], line));
    EXPECT_EQ(line.text, "{} {0} {:>8} %v %s %% {{");
    ASSERT_TRUE(parseLine(lines[1], line));
    EXPECT_EQ(line.level, "warning");
    EXPECT_EQ(line.text, "first");
    EXPECT_EQ(lines[2], "second");
    ASSERT_TRUE(parseLine(lines[3], line));
    EXPECT_EQ(line.level, "error");
    EXPECT_EQ(line.text, "");
    ASSERT_TRUE(parseLine(lines[4], line));
    EXPECT_EQ(line.level, "debug");
    EXPECT_EQ(line.text, "partial");
    ASSERT_TRUE(parseLine(lines[5], line));
    EXPECT_EQ(line.text, "one line");
}

TEST_F(LoggingTest, WideTextKeepsTheLowByteOfEachCharacter)
{
    Logging::enableLogging(Logging::InfoLevel, (m_dir / "w.log").string());
    // Each wide character keeps its low byte: U+00E9 gives 0xE9, U+4E2D gives 0x2D and U+0141
    // gives 0x41. The 12 is written as digits.
    Logging::wInfo() << L"caf\u00E9 " << 12 << L" \u4E2D" << L'\u0141';
    Logging::wError() << std::wstring(L"\u00FF\u0100");

    const std::vector<std::string> lines = splitLines(readFile(dated("w", ".log")));
    ASSERT_EQ(lines.size(), 2u);
    Line line;
    ASSERT_TRUE(parseLine(lines[0], line));
    EXPECT_EQ(line.text, std::string("caf\xE9 12 \x2D\x41"));
    ASSERT_TRUE(parseLine(lines[1], line));
    EXPECT_EQ(line.text, std::string("\xFF\0", 2)); // U+0100 keeps only its zero low byte
}

TEST_F(LoggingTest, OnlyTheFirstEnableCounts)
{
    // Written before any enable, so it goes nowhere.
    Logging::info() << "before logging starts";
    Logging::enableLogging(Logging::ErrorLevel, (m_dir / "first.log").string());
    const std::string path = Logging::logFilePath();
    // Ignored: the path and the error threshold of the first call remain, and the second file is
    // never created.
    Logging::enableLogging(Logging::TraceLevel, (m_dir / "second.log").string());
    EXPECT_EQ(Logging::logFilePath(), path);
    Logging::debug() << "below the first threshold";
    Logging::error() << "kept";

    EXPECT_FALSE(fs::exists(dated("second", ".log")));
    const std::vector<Line> lines = parseFile(dated("first", ".log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "kept");
}

TEST_F(LoggingTest, ReopeningAppendsToTheDaysFile)
{
    const std::string path = (m_dir / "again.log").string();
    Logging::enableLogging(Logging::InfoLevel, path);
    Logging::info() << "one";
    Logging::disableLogging();
    Logging::info() << "while off";
    // Reopening the same name on the same day appends to that file. The line written while off is
    // dropped.
    Logging::enableLogging(Logging::InfoLevel, path);
    Logging::info() << "two";

    std::vector<std::string> texts;
    for (const Line& line : parseFile(dated("again", ".log")))
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string> { "one", "two" }));
}

TEST_F(LoggingTest, UncreatableFileLeavesLoggingOffWithoutThrowing)
{
    // A regular file where a folder is needed: the log file cannot be created, even as root.
    std::ofstream(m_dir / "blocker") << "x";
    const std::string badPath = (m_dir / "blocker" / "sub" / "Harlowen.log").string();

    testing::internal::CaptureStderr();
    // Failing to create the file must not throw, and writes exactly one stderr line that names the
    // path.
    EXPECT_NO_THROW(Logging::enableLogging(Logging::DebugLevel, badPath));
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
    EXPECT_NE(stderrText.find(badPath), std::string::npos) << stderrText;
    // No path is reported, and the "dropped" line goes nowhere.
    EXPECT_EQ(Logging::logFilePath(), "");
    Logging::error() << "dropped";

    // Logging stayed off, so a later call may still start it.
    Logging::enableLogging(Logging::DebugLevel, (m_dir / "good.log").string());
    Logging::error() << "written";
    const std::vector<Line> lines = parseFile(dated("good", ".log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "written");
}

TEST_F(LoggingTest, LinesFromManyThreadsStayWhole)
{
    Logging::enableLogging(Logging::DebugLevel, (m_dir / "threads.log").string());
    // 8 threads write 250 lines each, 2000 in all. Each line is padded by 120 characters so
    // interleaved writes would show as broken lines.
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 250;
    const std::string padding(120, 'x');
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    std::vector<long> ids(threadCount);
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Each thread stores its id before waiting; the main thread reads ids only after join,
            // which orders those writes before the reads.
            ids[t] = currentThreadId();
            while (!go.load())
                std::this_thread::yield();
            for (int n = 0; n < linesPerThread; ++n) {
                // Odd n goes through the narrow debug statement and even n through wide error, so
                // both paths share the file.
                if (n % 2)
                    Logging::debug() << "t" << t << " n" << n << ' ' << padding << " end";
                else
                    Logging::wError() << L"t" << t << L" n" << n << L' ' << std::wstring(padding.begin(), padding.end())
                                      << L" end";
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();

    std::map<int, int> next;
    std::map<int, long> threadOf;
    int count = 0;
    for (const Line& line : parseFile(dated("threads", ".log"))) {
        int t = -1;
        int n = -1;
        // Takes thread and line number out of the text; the full-text check below then rejects any
        // line merged with another.
        ASSERT_EQ(std::sscanf(line.text.c_str(), "t%d n%d", &t, &n), 2) << line.text;
        ASSERT_TRUE(t >= 0 && t < threadCount) << line.text;
        EXPECT_EQ(line.text, "t" + std::to_string(t) + " n" + std::to_string(n) + " " + padding + " end");
        // next[t] starts at 0 through the map's default, so each thread's lines must appear as 0,
        // 1, 2 and so on.
        EXPECT_EQ(n, next[t]) << "lines of one thread keep their order";
        next[t] = n + 1;
        EXPECT_EQ(line.thread, ids[t]);
        EXPECT_EQ(line.level, n % 2 ? "debug" : "error");
        ++count;
    }
    EXPECT_EQ(count, threadCount * linesPerThread);
}

TEST_F(LoggingTest, SwitchingOffWhileOtherThreadsLog)
{
    Logging::enableLogging(Logging::InfoLevel, (m_dir / "off.log").string());
    std::atomic<int> written { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    // Four threads log until stop; written counts statements already finished.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                Logging::info() << "busy line";
                written.fetch_add(1);
            }
        });
    }
    // At least 200 lines are finished before the switch.
    while (written.load() < 200)
        std::this_thread::yield();
    Logging::disableLogging();
    const int atSwitch = written.load();
    // Waits for 200 more statements after the switch, so statements running against a disabled
    // logger are really exercised.
    while (written.load() < atSwitch + 200)
        std::this_thread::yield();
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(Logging::logFilePath(), "");
    const std::vector<Line> lines = parseFile(dated("off", ".log"));
    EXPECT_GE(lines.size(), 200u);
    // Statements still running at the switch may finish their line; the rest are dropped.
    EXPECT_LE(lines.size(), static_cast<std::size_t>(atSwitch + 4));
    // Every line kept is whole, even for statements that raced with the switch.
    for (const Line& line : lines)
        EXPECT_EQ(line.text, "busy line");
}
