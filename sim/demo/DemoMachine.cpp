/*
 * Keeps one simulated Talvo drive behind a subgroup-6 ASMedia bridge and lets any thread plug and
 * unplug it under one mutex. Loading the demo's driver bundle switches the drive to the current
 * driver class and replugs it. layOutRoot builds a fresh file-system root around a copy of the
 * program's bundle and links the root's own real path back to itself.
 */
#include "DemoMachine.h"

#include "host/HostTools.h"
#include "KextBundle.h"
#include "olddriver/ScsiType00Driver.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace demo {

namespace {

// The class the drive is matched to once the bundle kDriverBundleId loads; before that it keeps
// the older driver from sampleDriveSpec.
const char kCurrentDriverClass[] = "com_mirrane_IOSED01";
const char kSerial[] = "K6013A1B2C3D";

sim::DriveSpec sampleDriveSpec()
{
    sim::DriveSpec spec;
    spec.vendorId = 0x2E7A;
    spec.productId = 0x1083;
    spec.serial = kSerial;
    spec.vendorName = "Talvo";
    spec.productName = "K6013";
    spec.driverClass = sim::ScsiType00Driver::kClassName;
    // Decimal terabytes: 2000 × 10^9 = 2,000,000,000,000 bytes.
    spec.size = 2000ull * 1000 * 1000 * 1000;
    spec.slices = { sim::SliceSpec { "/Volumes/Talvo K6013", "hfs", 4096, 1ull << 20 } };
    return spec;
}

} // namespace

// m_machine is declared before m_kernelDrives, so it is already constructed when handed over here.
DemoMachine::DemoMachine()
    : m_kernelDrives(m_machine)
    , m_bridge(std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(6),
          sim::ASMediaBridge::makeConfig(kSerial, "Talvo", "K6013", 0x2E7A, 0x1083),
          sim::ASMediaBridge::Version { 0x21, 0x03, 0x15, 0x00, 0x02, 0x00 }))
{
    // Writing the EEPROM takes a few seconds on the chip.
    m_bridge->setFirmwareWriteTime(std::chrono::seconds(3));
    // The drive plugs itself as it is built, so the machine starts with the drive on the bus under
    // the older driver.
    m_drive = std::make_unique<sim::ASMediaDrive>(m_machine, m_kernelDrives, m_bridge, sampleDriveSpec());
    // The handler captures this; the destructor clears it before anything else is torn down.
    platform::host::setExtensionLoadHandler([this](const std::string& id) { driverLoaded(id); });
    // Loading a kernel extension takes the system a moment.
    platform::host::setToolDelay("kextload", std::chrono::seconds(2));
}

DemoMachine::~DemoMachine()
{
    // Clearing the handler first keeps a late extension load from calling driverLoaded on a
    // machine being destroyed.
    platform::host::setExtensionLoadHandler(nullptr);
    platform::host::setToolDelay("kextload", Talvo::Clock::Duration::zero());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Destroying the drive unplugs it; the lock keeps this from overlapping a plug, unplug or
    // driver load on another thread.
    m_drive.reset();
}

void DemoMachine::driverLoaded(const std::string& bundleId)
{
    // Loads of any other bundle leave the drive as it is.
    if (bundleId != kDriverBundleId)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drive->setDriverClass(kCurrentDriverClass);
    // Only a plugged drive is replugged to pick up the new class; an unplugged one gets it on its
    // next plug. Unlike plug(), this does not power up the bridge, so a flashed image does not
    // start here.
    if (m_drive->plugged()) {
        m_drive->unplug();
        m_drive->plug();
    }
}

void DemoMachine::plug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returning early also keeps an already running bridge from being powered up again.
    if (m_drive->plugged())
        return;
    // Power comes back with the cable: a firmware written meanwhile starts now.
    m_bridge->powerUp();
    m_drive->plug();
}

void DemoMachine::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drive->unplug();
}

bool DemoMachine::plugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drive->plugged();
}

void DemoMachine::unplugDuringFirmwareWrite()
{
    // The bridge calls this on the write command's thread outside its own lock, so unplug can take
    // m_mutex here.
    m_bridge->unplugDuringFirmwareWrite([this] {
        std::fputs("demo: the drive's cable comes loose in the middle of the firmware write\n", stdout);
        std::fflush(stdout);
        unplug();
    });
}

bool layOutRoot(const std::string& folder, const std::string& sourceBundle, DemoFolders& out)
{
    std::error_code ec;
    // By its real path: the program finds its own bundle by the real path and must find it inside the root.
    fs::create_directories(folder, ec);
    // If creation failed, canonical is skipped so ec keeps the creation error for the message
    // below.
    const fs::path base = ec ? fs::path() : fs::canonical(folder, ec);
    if (ec) {
        std::fprintf(stderr, "cannot use %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    const fs::path root = base / "root";
    // Any earlier root and screenshots are removed; a failure here is not reported, and the next
    // call resets ec.
    fs::remove_all(root, ec);
    fs::remove_all(base / "screenshots", ec);
    const fs::path source(sourceBundle);
    const fs::path bundle = root / "Applications" / source.filename();
    const fs::path home = root / "Users/demo";
    for (const fs::path& dir : { bundle / "Contents/MacOS", bundle / "Contents/Resources/3rdpartylicenses",
             root / "Library/Extensions", root / "Library/LaunchDaemons", home, root / "tmp", root / "run" }) {
        // create_directories builds every missing parent, including root itself.
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
            return false;
        }
    }
    // The run folder is limited to the owner's read, write and search rights.
    fs::permissions(root / "run", fs::perms::owner_all, ec);
    for (const char* file :
        { "Contents/Resources/data.rcc", "Contents/Resources/3rdpartylicenses/Software_Legal_Notices.pdf" }) {
        // copy_file fails if the target exists; the root was just emptied, so a first copy
        // succeeds.
        if (!fs::copy_file(source / file, bundle / file, ec)) {
            std::fprintf(stderr, "cannot copy %s: %s\n", (source / file).c_str(), ec.message().c_str());
            return false;
        }
    }
    // Only regular files are copied; other entries in Contents/MacOS are skipped.
    for (const auto& entry : fs::directory_iterator(source / "Contents/MacOS", ec)) {
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), bundle / "Contents/MacOS" / entry.path().filename(), ec);
        if (ec) {
            std::fprintf(stderr, "cannot copy %s: %s\n", entry.path().c_str(), ec.message().c_str());
            return false;
        }
    }
    // Both builds carry the same bundle id, so loading either one triggers driverLoaded.
    for (const char* build : { "Brisanth.kext", "BrisanthARM.kext" })
        sim::writeKextBundle((bundle / "Contents/Drivers" / build).string(), DemoMachine::kDriverBundleId, "64");
    // The program knows its bundle by its real path and asks the system for it: inside the root that path
    // leads back to the root itself.
    const fs::path selfLink = root / root.relative_path();
    fs::create_directories(selfLink.parent_path(), ec);
    if (!ec)
        fs::create_directory_symlink(root, selfLink, ec);
    if (ec) {
        std::fprintf(stderr, "cannot link %s: %s\n", selfLink.c_str(), ec.message().c_str());
        return false;
    }
    // out is filled only once every step has succeeded.
    out.folder = base.string();
    out.root = root.string();
    out.home = home.string();
    out.bundle = bundle.string();
    return true;
}

} // namespace demo
