#pragma once

#include "host/FileSystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// The system's absolute paths (volumes, lock files) mapped into a fresh folder of the test's temporary
// folder for the object's lifetime; the root in place before comes back afterwards.
class ScopedFileSystemRoot {
public:
    explicit ScopedFileSystemRoot(const std::string& name)
        : m_previous(platform::host::fileSystemRoot())
    {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        m_root = std::string(tmp ? tmp : "/tmp") + "/" + name;
        std::filesystem::remove_all(m_root);
        EXPECT_TRUE(platform::host::setFileSystemRoot(m_root));
    }
    ~ScopedFileSystemRoot() { platform::host::setFileSystemRoot(m_previous); }
    ScopedFileSystemRoot(const ScopedFileSystemRoot&) = delete;
    ScopedFileSystemRoot& operator=(const ScopedFileSystemRoot&) = delete;

    const std::string& path() const { return m_root; }

private:
    std::string m_previous;
    std::string m_root;
};

// The root of a rig that opens drives: the one the test put in place, or else a fresh one of the given
// name for the rig's lifetime. Without it the drives' session-lock files land in the real "/tmp", where
// test programs running at the same time find each other's locks held.
class RigFileSystemRoot {
public:
    explicit RigFileSystemRoot(const std::string& name)
    {
        if (platform::host::fileSystemRoot().empty())
            m_own.emplace(name);
    }

private:
    std::optional<ScopedFileSystemRoot> m_own;
};
