#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Talvo {

// The firmware image named by an update description: a file ("Bin") or a block of this process's
// memory ("MemoryPtr" as hexadecimal text and "MemorySize"). The memory form wins when both are given.
class ImageWrapper {
public:
    // Throws a JSON type error or a number-conversion error when a key holds the wrong kind of value.
    explicit ImageWrapper(const nlohmann::json& update);

    bool isJsonValidForImage() const;
    // Read once and kept; empty when no image could be obtained (a later call tries again).
    const std::vector<std::uint8_t>& getImage();

    // The whole file, or empty (with a line on standard output) when it cannot be opened.
    static std::vector<std::uint8_t> readFirmwareImageFile(const std::string& path);

private:
    bool m_fileForm = false;
    bool m_memoryForm = false;
    std::string m_path;
    std::uintptr_t m_address = 0;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_image;
};

} // namespace Talvo
