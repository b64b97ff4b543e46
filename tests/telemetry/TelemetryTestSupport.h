#pragma once

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Clock.h"

namespace telemetrytest {

// A fresh folder under the test's own temporary folder.
inline std::string freshDir(const std::string& name)
{
    static std::atomic<int> counter { 0 };
    const char* root = std::getenv("QUENLOW_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp")
        / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Runs `body` in a child process, so the library's process-wide singletons start fresh and end with it.
// The child's failures are reported by its own output and its exit status.
inline int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

inline void runIsolated(const std::function<void()>& body)
{
    // A fork copies only the calling thread: locks held by other threads would stay held in the child.
#ifdef __SANITIZE_THREAD__
    const int ownThreads = 2; // the sanitizer's background thread
#else
    const int ownThreads = 1;
#endif
    ASSERT_LE(threadCount(), ownThreads) << "a test left threads running in the test process";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            body();
            code = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (...) {
            std::fprintf(stderr, "uncaught exception in the isolated test\n");
            code = 2;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the isolated test ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Polls `done` until it holds or `clockTime` has passed; whether it holds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::nanoseconds clockTime)
{
    const auto deadline = Talvo::Clock::steadyNow() + clockTime;
    while (!done()) {
        if (Talvo::Clock::steadyNow() > deadline)
            return false;
        Talvo::Clock::sleepFor(std::chrono::milliseconds(10));
    }
    return true;
}

// Replaces every "request_ts" number by TS after checking it lies in [from, to].
inline std::string withoutTimestamps(const std::string& body, uint64_t from, uint64_t to)
{
    const std::string key = "\"request_ts\":";
    std::string out;
    size_t at = 0;
    for (size_t found; (found = body.find(key, at)) != std::string::npos;) {
        size_t end = found + key.size();
        while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end])))
            ++end;
        const uint64_t value = std::stoull(body.substr(found + key.size(), end - found - key.size()));
        EXPECT_LE(from, value);
        EXPECT_LE(value, to);
        out += body.substr(at, found - at) + key + "TS";
        at = end;
    }
    return out + body.substr(at);
}

} // namespace telemetrytest
