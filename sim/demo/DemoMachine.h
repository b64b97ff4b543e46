#pragma once

#include "asmedia/ASMediaDrive.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace demo {

// The machine of the demonstration: one Talvo K6013 whose ASMedia bridge runs a firmware older than the
// sample package's. Until the kernel extension is loaded the drive is served by the maker's older
// driver; a load matches the new driver onto the drive, as the system does. The person's hands plug and
// unplug the drive from any thread.
class DemoMachine {
public:
    static constexpr const char* kDriverBundleId = "com.mirrane.IOSED01";

    DemoMachine();
    ~DemoMachine();
    DemoMachine(const DemoMachine&) = delete;
    DemoMachine& operator=(const DemoMachine&) = delete;

    void plug();
    void unplug();
    bool plugged() const;
    // The next firmware write drops the drive off the bus half-way.
    void unplugDuringFirmwareWrite();

    sim::ASMediaBridge& bridge() { return *m_bridge; }

private:
    void driverLoaded(const std::string& bundleId);

    mutable std::mutex m_mutex;
    sim::Machine m_machine;
    sim::KernelDrives m_kernelDrives;
    std::shared_ptr<sim::ASMediaBridge> m_bridge;
    std::unique_ptr<sim::ASMediaDrive> m_drive;
};

// The folders of one demonstration, by their real paths: the file-system root with the application
// bundle, HOME inside it.
struct DemoFolders {
    std::string folder;
    std::string root;
    std::string home;
    std::string bundle; // the bundle's real path, inside the root
};

// Lays out a fresh root in `folder` for the program's bundle at `sourceBundle` (its Contents/MacOS
// program and Contents/Resources/data.rcc are copied, both driver bundles added); false with a line on
// standard error when it cannot.
bool layOutRoot(const std::string& folder, const std::string& sourceBundle, DemoFolders& out);

} // namespace demo
