/*
 * Turns an update description into firmware bytes. The constructor records which of the two forms
 * the JSON names, and getImage loads the image on first use and caches it. readMemorySize decides
 * whether a MemorySize value is usable. A rejected value drops the memory form, so a Bin path, if
 * present, is used instead.
 */
#include "ImageWrapper.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Talvo {

namespace {

// "MemorySize" as a byte count; a negative count is no size at all (it would wrap to a huge one).
bool readMemorySize(const nlohmann::json& value, std::uint64_t& size)
{
    // Each JSON number kind is accepted and a boolean counts as 1 or 0; for example, -3 yields
    // false.
    switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned:
        size = value.get<std::uint64_t>();
        return true;
    case nlohmann::json::value_t::number_integer: {
        const auto count = value.get<std::int64_t>();
        if (count < 0)
            return false;
        size = static_cast<std::uint64_t>(count);
        return true;
    }
    case nlohmann::json::value_t::number_float: {
        const double count = value.get<double>();
        if (count < 0)
            return false;
        // Fractions are cut off; a count beyond 64 bits cannot be converted.
        if (!(count < 18446744073709551616.0))
            throw std::out_of_range("MemorySize out of range");
        size = static_cast<std::uint64_t>(count);
        return true;
    }
    case nlohmann::json::value_t::boolean:
        size = value.get<bool>() ? 1 : 0;
        return true;
    default:
        throw nlohmann::json::type_error::create(302, "MemorySize is not a number", &value);
    }
}

} // namespace

ImageWrapper::ImageWrapper(const nlohmann::json& update)
{
    if (!update.is_object())
        return;
    m_fileForm = update.contains("Bin");
    m_memoryForm = update.contains("MemoryPtr") && update.contains("MemorySize");
    if (m_fileForm)
        m_path = update.at("Bin").get<std::string>();
    if (m_memoryForm) {
        const std::string address = update.at("MemoryPtr").get<std::string>();
        // Read as base-16 text; std::stoull throws std::invalid_argument when no digits parse,
        // which aborts construction.
        m_address = static_cast<std::uintptr_t>(std::stoull(address, nullptr, 16));
        m_memoryForm = readMemorySize(update.at("MemorySize"), m_size);
    }
}

bool ImageWrapper::isJsonValidForImage() const
{
    return m_fileForm || m_memoryForm;
}

const std::vector<std::uint8_t>& ImageWrapper::getImage()
{
    if (!m_image.empty())
        return m_image;
    // The memory form is checked first. With a zero address or size the image stays empty, and the
    // next call tries again.
    if (m_memoryForm) {
        if (m_address != 0 && m_size != 0) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_address);
            m_image.assign(bytes, bytes + m_size);
        }
    } else {
        m_image = readFirmwareImageFile(m_path);
    }
    return m_image;
}

std::vector<std::uint8_t> ImageWrapper::readFirmwareImageFile(const std::string& path)
{
    std::vector<std::uint8_t> image;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        std::printf(
            "*** Error - AbstractChipEntryPointPrivate::readFirmwareImage - %s can't be opened !\n", path.c_str());
        std::fflush(stdout);
        return image;
    }
    image.reserve(64 * 1024);
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return image;
}

} // namespace Talvo
