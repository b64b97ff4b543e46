#pragma once

#include "host/FileSystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The system's absolute paths (volumes, lock files) mapped into a fresh folder of the test's temporary
// folder for the object's lifetime.
class ScopedFileSystemRoot {
public:
    explicit ScopedFileSystemRoot(const std::string& name)
    {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        m_root = std::string(tmp ? tmp : "/tmp") + "/" + name;
        std::filesystem::remove_all(m_root);
        EXPECT_TRUE(platform::host::setFileSystemRoot(m_root));
    }
    ~ScopedFileSystemRoot() { platform::host::setFileSystemRoot(""); }
    ScopedFileSystemRoot(const ScopedFileSystemRoot&) = delete;
    ScopedFileSystemRoot& operator=(const ScopedFileSystemRoot&) = delete;

    const std::string& path() const { return m_root; }

private:
    std::string m_root;
};
