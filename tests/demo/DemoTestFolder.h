#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// An empty folder of the given name in the test's own temporary folder.
inline std::string testFolder(const std::string& name)
{
    const char* tmp = std::getenv("QUENLOW_TEST_TMP");
    const std::filesystem::path folder
        = std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}
