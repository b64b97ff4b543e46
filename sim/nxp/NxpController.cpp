/*
 * Simulates a controller that holds firmware bytes and either runs them or sits in a bootloader
 * that appears as a drive whose volume holds firmware.bin. enterBootloader, leaveBootloader, the
 * drive's eject and the cable calls request mode changes. Their delayed parts run on one worker
 * thread, which executes scheduled actions in due order with m_mutex released. Leaving the
 * bootloader flashes what firmware.bin holds, and the controller starts only when that is a whole
 * image; otherwise the bootloader drive comes back. m_mutex guards the mode, firmware, version,
 * drive, listener and schedule, while drive plugging and filesystem work run outside it.
 */
#include "NxpController.h"

#include "Clock.h"
#include "disks/MountTable.h"
#include "host/FileSystemRoot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBlockSize = 512;
constexpr std::uint64_t kBlockCount = 1024; // the controller's flash: 512 KiB

std::string mountPointOf(const NxpBootloaderSpec& spec, int index)
{
    return index == 0 ? spec.mountPoint : spec.mountPoint + " " + std::to_string(index);
}

} // namespace

NxpController::NxpController(Machine& machine, std::vector<std::uint8_t> firmware, std::string serialInReadingOrder,
    NxpBootloaderSpec bootloader)
    : m_machine(machine)
    , m_spec(std::move(bootloader))
    , m_serial(std::move(serialInReadingOrder))
    , m_firmware(std::move(firmware))
    , m_version(readNxpTag(m_firmware).value_or(NxpVersion {}))
    , m_thread([this] { worker(); })
{
}

NxpController::~NxpController()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The stop flag is set under the lock so the worker, waiting on m_changed, sees it when it
        // wakes; actions still scheduled are dropped.
        m_stopping = true;
    }
    m_changed.notify_all();
    // Joins before unplugging, so no scheduled action can plug a drive afterwards.
    m_thread.join();
    unplugBootloader();
}

NxpVersion NxpController::version() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

std::string NxpController::serial() const
{
    // Read without the lock: nothing in this file changes m_serial after construction.
    return m_serial;
}

std::vector<std::uint8_t> NxpController::firmware() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firmware;
}

bool NxpController::inBootloader() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode == Mode::Bootloader;
}

void NxpController::setOnRestart(std::function<void(bool)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onRestart = std::move(listener);
}

std::shared_ptr<PlainDrive> NxpController::bootloaderDrive() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drive;
}

std::string NxpController::volumeFolder() const
{
    return platform::host::systemPath(m_spec.mountPoint);
}

bool NxpController::enterBootloader(std::chrono::milliseconds delay)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only a running firmware can be asked into the bootloader; a second request while
        // entering is refused.
        if (m_mode != Mode::Firmware)
            return false;
        // The intermediate mode lets leaveBootloader be requested before the bootloader has
        // appeared; both scheduled actions then run in due order.
        m_mode = Mode::EnteringBootloader;
    }
    schedule(delay, [this] {
        plugBootloader();
        restarted(false);
    });
    return true;
}

bool NxpController::leaveBootloader(std::chrono::milliseconds delay)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mode != Mode::Bootloader && m_mode != Mode::EnteringBootloader)
            return false;
        m_mode = Mode::LeavingBootloader;
    }
    schedule(delay, [this] {
        // The file is read from the volume folder before the drive goes. An image that will not
        // start brings the bootloader back with a fresh copy of what was just flashed.
        const bool starts = takeFileFromVolume();
        unplugBootloader();
        if (!starts)
            plugBootloader();
        restarted(starts);
    });
    return true;
}

bool NxpController::pullCable()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mode != Mode::Bootloader)
            return false;
        // Unpowered, the controller refuses enter and leave requests until plugCable.
        m_mode = Mode::Unpowered;
    }
    // Pulling the cable still flashes what firmware.bin holds, then removes the drive and its
    // folder.
    takeFileFromVolume();
    unplugBootloader();
    std::error_code ec;
    fs::remove_all(volumeFolder(), ec);
    return true;
}

bool NxpController::plugCable()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mode != Mode::Unpowered)
            return false;
    }
    // Powering up starts the firmware if the flash holds a whole image; otherwise the bootloader
    // drive appears at once, on the caller's thread, with no delay.
    const bool starts = isWholeNxpImage(firmware());
    if (!starts)
        plugBootloader();
    restarted(starts);
    return true;
}

void NxpController::plugBootloader()
{
    const std::string folder = volumeFolder();
    const std::string file = folder + "/firmware.bin";
    std::error_code ec;
    // Starts from an empty folder, so nothing left from an earlier bootloader survives.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    // The non-regular kinds put a directory, a symbolic link to linkTarget or a FIFO where
    // firmware.bin belongs; takeFileFromVolume treats each of them as no file.
    switch (m_spec.fileKind) {
    case NxpBootloaderSpec::FileKind::Regular: {
        const std::vector<std::uint8_t> bytes = firmware();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        break;
    }
    case NxpBootloaderSpec::FileKind::Directory:
        fs::create_directory(file, ec);
        break;
    case NxpBootloaderSpec::FileKind::Link:
        fs::create_symlink(m_spec.linkTarget, file, ec);
        break;
    case NxpBootloaderSpec::FileKind::Fifo:
        ::mkfifo(file.c_str(), 0644);
        break;
    }

    DriveSpec spec;
    spec.vendorId = m_spec.vendorId;
    spec.productId = m_spec.productId;
    spec.serial = m_spec.serial;
    spec.vendorName = "NXP";
    spec.productName = "LPC1XXX IFLASH";
    spec.driverClass.clear(); // a plain mass-storage device: the kernel extension does not serve it
    spec.size = kBlockSize * kBlockCount;
    // Ejecting the drive requests the restart into firmware after the spec's restart delay, as D0
    // 02 does.
    spec.onEject = [this] { leaveBootloader(m_spec.restartDelay); };
    // Slices are mounted here, not by the drive, so that they may come late.
    spec.slices.resize(static_cast<std::size_t>(std::max(m_spec.volumes, 1)));
    const std::shared_ptr<PlainDrive> drive = m_machine.plugDrive(spec);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drive = drive;
    }
    // With volumeDelay the mount runs on the worker; the captured shared_ptr keeps the drive
    // object alive until then.
    if (m_spec.volumeDelay.count() > 0)
        schedule(m_spec.volumeDelay, [this, drive] { mountVolumes(drive); });
    else
        mountVolumes(drive);
}

void NxpController::mountVolumes(const std::shared_ptr<PlainDrive>& drive)
{
    // A drive unplugged before its delayed mount gets no volumes.
    if (!drive->attached())
        return;
    for (int i = 0; i < m_spec.volumes; ++i) {
        // Volume 0 mounts at mountPoint and volume i at mountPoint followed by a space and i, so
        // volume 2 mounts at mountPoint + " 2".
        const std::string point = mountPointOf(m_spec, i);
        std::error_code ec;
        fs::create_directories(platform::host::systemPath(point), ec);
        platform::disks::mount(
            { drive->slicePath(static_cast<std::size_t>(i)), point, "msdos", kBlockSize, kBlockCount });
    }
}

bool NxpController::takeFileFromVolume()
{
    const std::string file = volumeFolder() + "/firmware.bin";
    std::error_code ec;
    // The boot code flashes only a file it stored itself; otherwise the flash keeps what it held.
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return isWholeNxpImage(firmware());
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool starts = isWholeNxpImage(bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The read bytes replace the firmware even when they are not a whole image; the version then
    // reads as default.
    m_version = starts ? readNxpTag(bytes).value_or(NxpVersion {}) : NxpVersion {};
    m_firmware = std::move(bytes);
    return starts;
}

void NxpController::unplugBootloader()
{
    std::shared_ptr<PlainDrive> drive;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The drive is taken out under the lock and unplugged outside it; a second call finds no
        // drive and does nothing.
        drive.swap(m_drive);
    }
    if (drive)
        m_machine.unplug(drive);
}

void NxpController::damageCopy(std::size_t keep)
{
    const std::string file = volumeFolder() + "/firmware.bin";
    std::error_code ec;
    // Only a regular copy longer than `keep` bytes is cut to `keep` bytes; a missing file, a link
    // or a shorter copy is left as it is.
    if (fs::is_regular_file(fs::symlink_status(file, ec)) && fs::file_size(file, ec) > keep)
        fs::resize_file(file, keep, ec);
}

void NxpController::restarted(bool running)
{
    std::function<void(bool)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The mode is set before the listener runs, so inBootloader already reports it. The
        // listener is called without the lock, so it may call back into the controller.
        m_mode = running ? Mode::Firmware : Mode::Bootloader;
        listener = m_onRestart;
    }
    if (listener)
        listener(running);
}

void NxpController::schedule(std::chrono::milliseconds delay, std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The due time is taken on the clock's steady time, which the worker compares against.
        m_pending.push_back({ Talvo::Clock::steadyNow() + delay, std::move(action) });
    }
    m_changed.notify_all();
}

void NxpController::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns once nothing is scheduled and no action is running, or once the controller stops; an
    // action that schedules another keeps it waiting.
    m_changed.wait(lock, [this] { return (m_pending.empty() && !m_busy) || m_stopping; });
}

void NxpController::worker()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_pending.empty()) {
            m_changed.wait(lock);
            continue;
        }
        // Takes the earliest due action; among equal due times, the first one scheduled.
        auto next = std::min_element(
            m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
        const auto left = next->due - Talvo::Clock::steadyNow();
        if (left > std::chrono::steady_clock::duration::zero()) {
            // Sleeps at most until that action is due; an earlier action scheduled meanwhile wakes
            // the worker through m_changed, and the minimum is found again.
            m_changed.wait_for(lock, Talvo::Clock::toReal(left));
            continue;
        }
        std::function<void()> action = std::move(next->action);
        m_pending.erase(next);
        // m_busy covers the time between erasing the action and finishing it, so waitIdle does not
        // return while the schedule is empty but an action is still running.
        m_busy = true;
        // The lock is released while the action runs, because actions take m_mutex themselves and
        // may schedule more.
        lock.unlock();
        action();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace sim
