#pragma once

#include "Machine.h"
#include "NxpFirmware.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// What the mass-storage bootloader looks like and how it misbehaves.
struct NxpBootloaderSpec {
    std::uint16_t vendorId = 0x1FC9;
    std::uint16_t productId = 0x0017;
    std::string serial = "NXPBOOT";
    std::string mountPoint = "/Volumes/CRP DISABLD";
    int volumes = 1; // 0 or 2 are faults: the engine needs exactly one
    std::chrono::milliseconds volumeDelay { 0 }; // the volume mounts this long after the drive appears
    enum class FileKind { Regular, Directory, Link, Fifo };
    FileKind fileKind = FileKind::Regular; // what "firmware.bin" is on the volume
    std::string linkTarget; // FileKind::Link: where the link points
    std::chrono::milliseconds restartDelay { 200 }; // from an eject to the firmware running
};

// An NXP micro-controller: the firmware it runs (a "firmware.bin" image, whose tag gives its version)
// and its mass-storage bootloader. In the bootloader the controller is a drive 1FC9:0017 with one volume,
// a real folder under the file-system root, holding the firmware as "firmware.bin". Leaving the
// bootloader (an eject, or the switch back) flashes whatever that file holds then and runs it; an image
// cut short (see isWholeNxpImage) does not start, and the controller comes back in its bootloader, its
// volume showing what the flash now holds. Mode changes take
// effect after a delay on the controller's own thread, as a restart does; the front ends (HID, bridge)
// listen for them. Destroy it before the machine.
class NxpController {
public:
    // `serialInReadingOrder`: the chip's serial number as people read it.
    NxpController(Machine& machine, std::vector<std::uint8_t> firmware, std::string serialInReadingOrder,
        NxpBootloaderSpec bootloader = {});
    ~NxpController();
    NxpController(const NxpController&) = delete;
    NxpController& operator=(const NxpController&) = delete;

    NxpVersion version() const;
    std::string serial() const;
    std::vector<std::uint8_t> firmware() const;

    // Restart into the bootloader after `delay`; true when the controller was running its firmware.
    bool enterBootloader(std::chrono::milliseconds delay);
    // Restart into the firmware after `delay`: the bootloader drive goes, the file on its volume runs.
    // True when the controller was in (or on its way to) the bootloader.
    bool leaveBootloader(std::chrono::milliseconds delay);
    bool inBootloader() const;
    // The cable pulled while the controller waits in its bootloader: the flash keeps what the volume's
    // file holds then (a copy reaches it block by block), and the drive goes with its registry entries,
    // its mount and its volume's folder. True when the controller was in the bootloader.
    bool pullCable();
    // The cable plugged back after pullCable: the controller runs what its flash holds when that starts,
    // and otherwise comes up in its bootloader, its volume showing the flash. False when it was not pulled.
    bool plugCable();
    // Called on the controller's thread after each restart, with true when the firmware now runs.
    void setOnRestart(std::function<void(bool running)> listener);

    // The bootloader drive while it is plugged; its volume folder's real path.
    std::shared_ptr<PlainDrive> bootloaderDrive() const;
    std::string volumeFolder() const;
    // Fault: the volume's storage loses everything after the first `keep` bytes of "firmware.bin".
    void damageCopy(std::size_t keep);

    // Blocks until every pending restart has happened.
    void waitIdle();

private:
    enum class Mode { Firmware, EnteringBootloader, Bootloader, LeavingBootloader, Unpowered };

    void schedule(std::chrono::milliseconds delay, std::function<void()> action);
    void worker();
    void plugBootloader();
    void mountVolumes(const std::shared_ptr<PlainDrive>& drive);
    // Flashes the volume's file; false when what the flash then holds cannot start.
    bool takeFileFromVolume();
    void unplugBootloader();
    void restarted(bool running);

    Machine& m_machine;
    const NxpBootloaderSpec m_spec;
    const std::string m_serial;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_firmware;
    NxpVersion m_version {};
    Mode m_mode = Mode::Firmware;
    std::shared_ptr<PlainDrive> m_drive;
    std::function<void(bool)> m_onRestart;
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::function<void()> action;
    };
    std::vector<Pending> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace sim
