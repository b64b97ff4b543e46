#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    ASSERT_EQ(threadCount(), 1) << "a test left threads running in the test process";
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

} // namespace telemetrytest
