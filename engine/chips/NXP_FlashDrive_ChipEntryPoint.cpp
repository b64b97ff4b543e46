/*
 * Drives an NXP controller that shows up as a drive by reading and overwriting the file
 * "firmware.bin" on the drive's only mounted volume. firmwareFilePath builds that path from the
 * Mac drive's single mount point, and readFirmwareFile and writeFirmwareFile reach the file only
 * through FirmwareFile, which keeps just regular files reached without following a link. update
 * checks the request, takes the image, compares its hardware type with the current one and writes
 * the file, leaving its outcome in m_error. validateFirmwareAfterCopy reads the file back and
 * compares it byte for byte with the request's image.
 */
#include "NXP_FlashDrive_ChipEntryPoint.h"

#include "host/FileSystemRoot.h"
#include "ImageWrapper.h"
#include "MacDriveEntryPoint.h"
#include "WideText.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talvo {

namespace {

using Private = NXP_FlashDrive_ChipEntryPointPrivate;

// The file lies on a volume the device presents: a link there could point the copy at any file the
// user may write, and a FIFO or device node would block or never end. Only a regular file reached
// without following a link is opened, and never in blocking mode.
class FirmwareFile {
public:
    FirmwareFile(const std::string& path, int access)
        : m_fd(::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644))
    {
        struct stat status { };
        // fstat checks the descriptor already opened rather than the path, so the file checked is
        // the file used; a non-regular file is closed at once and isOpen() then reports false.
        if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)))
            release();
    }
    ~FirmwareFile() { release(); }
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Closes the file; false when closing reports an error (data not written after all).
    bool release()
    {
        // Calling it twice is harmless: the destructor calls it again after an explicit release,
        // and that second call returns true.
        if (m_fd < 0)
            return true;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        return closed;
    }

private:
    int m_fd;
};

} // namespace

// m_drive is null when the device is not a drive; every method here copes with that, so the object
// stays usable but reports nothing.
Private::NXP_FlashDrive_ChipEntryPointPrivate(const std::shared_ptr<IEntryPoint>& device)
    : m_drive(std::dynamic_pointer_cast<AbstractDriveEntryPoint>(device))
{
    actualizeNXP();
}

bool Private::validateEntryPoint()
{
    return m_drive && m_drive->validateEntryPoint();
}

std::uint16_t Private::getChipVID() const
{
    return m_drive ? m_drive->getVendorID() : 0;
}

std::uint16_t Private::getChipPID() const
{
    return m_drive ? m_drive->getProductID() : 0;
}

std::vector<ChipIOFeatures> Private::getIOFeatures() const
{
    // Read and Write are offered only with exactly one mounted volume, since the firmware file is
    // looked up on a single volume.
    if (m_drive && m_drive->validateEntryPoint() && m_drive->getMountedVolumes().size() == 1)
        return { ChipIOFeatures::Read, ChipIOFeatures::Write };
    return { ChipIOFeatures::None };
}

ChipUpdateErrorType Private::updatingErrorCode() const
{
    return m_error;
}

std::string Private::getUsbBridgeSerial() const
{
    return std::string();
}

ChipSubGroupType Private::getChipSubGroupType() const
{
    return ChipSubGroupType::NXP_FlashDrive;
}

std::string Private::firmwareFilePath() const
{
    // Only a MacDriveEntryPoint supplies mount points here, so on any other drive the path is
    // empty and reads and writes do nothing.
    const auto* mac = dynamic_cast<const MacDriveEntryPoint*>(m_drive.get());
    if (mac == nullptr)
        return std::string();
    const std::vector<std::wstring> points = mac->getVolumeMountedPoints();
    if (points.size() != 1 || points.front().empty())
        return std::string();
    // For a mount point "/Volumes/X" the wide text "/Volumes/X/firmware.bin" is narrowed to bytes
    // and then passed through systemPath.
    return platform::host::systemPath(narrowToBytes(points.front() + L"/firmware.bin"));
}

std::vector<std::uint8_t> Private::readFirmwareFile() const
{
    std::vector<std::uint8_t> bytes;
    const std::string path = firmwareFilePath();
    if (path.empty())
        return bytes;
    FirmwareFile file(path, O_RDONLY);
    if (!file.isOpen()) {
        std::printf(
            "*** Error - AbstractChipEntryPointPrivate::readFirmwareImage - %s can't be opened !\n", path.c_str());
        std::fflush(stdout);
        return bytes;
    }
    bytes.reserve(64 * 1024);
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        // Reads in 64 KiB pieces and retries when a signal interrupts the call; the loop ends at
        // end of file or on any other error.
        const ssize_t count = ::read(file.fd(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    return bytes;
}

bool Private::writeFirmwareFile(const std::vector<std::uint8_t>& image) const
{
    const std::string path = firmwareFilePath();
    if (path.empty())
        return false;
    FirmwareFile file(path, O_WRONLY | O_CREAT);
    // Truncated only once it is known to be a regular file.
    if (!file.isOpen() || ::ftruncate(file.fd(), 0) != 0)
        return false;
    std::size_t written = 0;
    while (written < image.size()) {
        // A write may take only part of the buffer, so the loop advances by what was taken and
        // retries on EINTR; a zero or failed write gives false.
        const ssize_t count = ::write(file.fd(), image.data() + written, image.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    // Success needs the close to succeed as well, because close can report that data did not reach
    // the file.
    return file.release();
}

NXPVersion Private::claimNXP() const
{
    const std::vector<std::uint8_t> bytes = readFirmwareFile();
    if (bytes.empty())
        return NXPVersion {};
    return validateFirmware(bytes);
}

bool Private::update(const nlohmann::json& json)
{
    try {
        if (!acceptsUpdate(json, hasFeature(ChipIOFeatures::Write), m_error))
            return false;
        const std::optional<std::vector<std::uint8_t>> image = updateImage(json, EmptyImage::Refused, m_error);
        if (!image)
            return false;
        // Only the key's presence is checked, never its value: with it an image without a
        // recognised tag is accepted, but its first version element must still equal the current
        // one; a tag starting 2 against a current 3 is refused either way.
        const bool allow = json.contains("AllowFWwoValidation");
        bool found = false;
        const NXPVersion tag = validateFirmware(*image, &found);
        if (!(allow || found) || tag[0] != nxpVersion()[0]) {
            m_error = ChipUpdateErrorType::FirmwareInvalidOrEmpty;
            return false;
        }
        if (!writeFirmwareFile(*image)) {
            m_error = ChipUpdateErrorType::WriteFirmwareFailed;
            return false;
        }
        m_error = ChipUpdateErrorType::NoError;
        return true;
    } catch (...) {
        m_error = ChipUpdateErrorType::OtherError;
        return false;
    }
}

bool Private::validateFirmwareAfterCopy(const nlohmann::json& update) const
{
    if (!hasFeature(ChipIOFeatures::Write) || !update.is_object() || update.empty() || !m_drive)
        return false;
    try {
        ImageWrapper wrapper(update);
        const std::vector<std::uint8_t> copied = readFirmwareFile();
        // Whole vectors are compared, so a file that is shorter, longer or differs in any byte
        // fails.
        return wrapper.getImage() == copied;
    } catch (...) {
        // A malformed image description cannot have been copied.
        return false;
    }
}

NXP_FlashDrive_ChipEntryPoint::NXP_FlashDrive_ChipEntryPoint(const std::shared_ptr<IEntryPoint>& device)
    : AbstractNXPChipEntryPoint(std::make_unique<NXP_FlashDrive_ChipEntryPointPrivate>(device))
{
}

NXP_FlashDrive_ChipEntryPoint::NXP_FlashDrive_ChipEntryPoint(
    std::unique_ptr<AbstractNXPChipEntryPointPrivate>&& implementation)
    : AbstractNXPChipEntryPoint(std::move(implementation))
{
}

} // namespace Talvo
