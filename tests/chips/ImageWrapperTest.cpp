/*
 * Checks ImageWrapper, which takes a firmware image from an update description in one of two
 * forms: a memory block, given as MemoryPtr text plus MemorySize, or a file path under Bin.
 * isJsonValidForImage picks the form without reading anything, and getImage then copies the block
 * or reads the file, keeping a non-empty result. Files live under QUENLOW_TEST_TMP, or /tmp when
 * that is unset. Before each test the fixture rewrites its image file and deletes the missing
 * path.
 */
#include "ImageWrapper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Talvo::ImageWrapper;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The directory is chosen on each call, from the environment as it is at that moment.
std::string tempPath(const std::string& name)
{
    const char* root = std::getenv("QUENLOW_TEST_TMP");
    return std::string(root != nullptr ? root : "/tmp") + "/" + name;
}

// Truncates any earlier content, so an empty byte list leaves an empty file.
void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// withPrefix false gives the bare hex digits, used to show that the 0x prefix is optional.
std::string addressText(const void* address, bool withPrefix)
{
    std::ostringstream text;
    text << (withPrefix ? "0x" : "") << std::hex << reinterpret_cast<std::uintptr_t>(address);
    return text.str();
}

class ImageWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        filePath = tempPath("image.bin");
        writeFile(filePath, fileBytes);
        // Deleted so that the missing path is really absent, whatever an earlier run left there.
        missingPath = tempPath("no-such-image.bin");
        std::remove(missingPath.c_str());
    }

    const Bytes memory { 0x10, 0x20, 0x30, 0x40, 0x50 };
    const Bytes fileBytes { 0xAA, 0xBB, 0xCC };
    std::string filePath;
    std::string missingPath;
};

} // namespace

TEST_F(ImageWrapperTest, ImageFormsAndTheBytesTheyGive)
{
    struct Case {
        const char* name;
        nlohmann::json update;
        bool valid;
        Bytes image;
    };
    const std::string ptr = addressText(memory.data(), true);
    const std::string bare = addressText(memory.data(), false);
    // MemorySize is taken as a number cut toward zero: 2.9 copies two bytes, true one and false
    // none, and a 0x0 address gives an empty image. A negative size makes the memory form invalid,
    // so Bin alone decides, as in the last case.
    const Case cases[] = {
        { "memory", { { "MemoryPtr", ptr }, { "MemorySize", 5 } }, true, memory },
        { "memory without 0x", { { "MemoryPtr", bare }, { "MemorySize", 5 } }, true, memory },
        { "memory, upper-case prefix", { { "MemoryPtr", "0X" + bare }, { "MemorySize", 5 } }, true, memory },
        { "file", { { "Bin", filePath } }, true, fileBytes },
        // The memory block wins; the missing file is never opened.
        { "both", { { "Bin", missingPath }, { "MemoryPtr", ptr }, { "MemorySize", 3 } }, true,
            Bytes(memory.begin(), memory.begin() + 3) },
        { "neither", { { "Other", 1 } }, false, {} },
        { "pointer without size", { { "MemoryPtr", ptr } }, false, {} },
        { "size without pointer", { { "MemorySize", 5 } }, false, {} },
        { "not an object", nlohmann::json::array({ filePath }), false, {} },
        { "null", nlohmann::json(), false, {} },
        { "fractional size is cut", { { "MemoryPtr", ptr }, { "MemorySize", 2.9 } }, true,
            Bytes(memory.begin(), memory.begin() + 2) },
        { "size true", { { "MemoryPtr", ptr }, { "MemorySize", true } }, true, Bytes { 0x10 } },
        { "size false", { { "MemoryPtr", ptr }, { "MemorySize", false } }, true, {} },
        { "size zero", { { "MemoryPtr", ptr }, { "MemorySize", 0 } }, true, {} },
        { "null address", { { "MemoryPtr", "0x0" }, { "MemorySize", 5 } }, true, {} },
        // A negative size is no memory form (it would wrap to an enormous copy).
        { "negative size", { { "MemoryPtr", ptr }, { "MemorySize", -1 } }, false, {} },
        { "negative fractional size", { { "MemoryPtr", ptr }, { "MemorySize", -0.5 } }, false, {} },
        { "negative size beside a file", { { "Bin", filePath }, { "MemoryPtr", ptr }, { "MemorySize", -5 } }, true,
            fileBytes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stdout is captured so the check below can prove the missing file's path was never
        // printed, meaning it was never opened.
        testing::internal::CaptureStdout();
        ImageWrapper wrapper(c.update);
        EXPECT_EQ(wrapper.isJsonValidForImage(), c.valid);
        if (c.valid) {
            EXPECT_EQ(wrapper.getImage(), c.image);
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find(missingPath), std::string::npos) << printed;
    }
}

TEST_F(ImageWrapperTest, WrongValueKindsThrow)
{
    const std::string ptr = addressText(memory.data(), true);
    // Value types are checked when the wrapper is built. A non-string Bin or MemoryPtr, or a
    // non-numeric MemorySize, throws type_error. Hex text that does not parse throws
    // invalid_argument, and 1e30 does not fit the size and throws out_of_range.
    EXPECT_THROW(ImageWrapper(nlohmann::json { { "Bin", 12 } }), nlohmann::json::type_error);
    EXPECT_THROW(ImageWrapper(nlohmann::json { { "MemoryPtr", 12 }, { "MemorySize", 5 } }), nlohmann::json::type_error);
    EXPECT_THROW(ImageWrapper(nlohmann::json { { "MemoryPtr", "zz" }, { "MemorySize", 5 } }), std::invalid_argument);
    EXPECT_THROW(
        ImageWrapper(nlohmann::json { { "MemoryPtr", ptr }, { "MemorySize", "5" } }), nlohmann::json::type_error);
    EXPECT_THROW(
        ImageWrapper(nlohmann::json { { "MemoryPtr", ptr }, { "MemorySize", nullptr } }), nlohmann::json::type_error);
    EXPECT_THROW(ImageWrapper(nlohmann::json { { "MemoryPtr", ptr }, { "MemorySize", 1e30 } }), std::out_of_range);
}

// A missing file is still a valid form. The failure shows only when getImage reads, as exactly one
// stdout line naming the path.
TEST_F(ImageWrapperTest, UnreadableFileGivesEmptyImageAndOneLine)
{
    ImageWrapper wrapper(nlohmann::json { { "Bin", missingPath } });
    ASSERT_TRUE(wrapper.isJsonValidForImage());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(wrapper.getImage().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "*** Error - AbstractChipEntryPointPrivate::readFirmwareImage - " + missingPath + " can't be opened !\n");
}

// After the empty first read the file is created, and the second getImage reads it. The third
// getImage ignores the file's new content because a non-empty image is kept.
TEST_F(ImageWrapperTest, ImageIsReadOnceButAnEmptyResultIsTriedAgain)
{
    ImageWrapper missing(nlohmann::json { { "Bin", missingPath } });
    testing::internal::CaptureStdout();
    EXPECT_TRUE(missing.getImage().empty());
    testing::internal::GetCapturedStdout();
    writeFile(missingPath, { 1, 2 });
    EXPECT_EQ(missing.getImage(), (Bytes { 1, 2 }));

    // Once read, the image stays as it was even when the file changes.
    writeFile(missingPath, { 9 });
    EXPECT_EQ(missing.getImage(), (Bytes { 1, 2 }));
    std::remove(missingPath.c_str());
}

// 100000 bytes in a pattern that repeats every 251 bytes, so a misplaced or repeated chunk cannot
// match. An empty file then gives an empty image.
TEST_F(ImageWrapperTest, FileReaderTakesWholeFilesBeyondItsFirstReservation)
{
    Bytes big(100000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i % 251);
    const std::string path = tempPath("big.bin");
    writeFile(path, big);
    EXPECT_EQ(ImageWrapper::readFirmwareImageFile(path), big);
    writeFile(path, {});
    EXPECT_TRUE(ImageWrapper::readFirmwareImageFile(path).empty());
}
