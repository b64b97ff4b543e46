// The program over a simulated machine: one bridge of the Tamsel device that lost its firmware is
// plugged in (behind the kernel extension's disk driver, as on a Mac) before the program's own entry runs
// with the given arguments. QUENLOW_DEMO_ROOT names the folder that stands for the file system's root.

#include "ProgramEntry.h"

#include "asmedia/ASMediaDrive.h"
#include "host/FileSystemRoot.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    if (const char* root = std::getenv("QUENLOW_DEMO_ROOT")) {
        if (!platform::host::setFileSystemRoot(root)) {
            std::fprintf(stderr, "cannot use %s as the file-system root\n", root);
            return 2;
        }
    }

    sim::Machine machine;
    sim::KernelDrives kernelDrives(machine);
    // Under the bridge maker's own identity and with zero version registers: a bridge without firmware.
    auto bridge = std::make_shared<sim::ASMediaBridge>(sim::ASMediaBridge::chipOfSubGroup(15),
        sim::ASMediaBridge::makeConfig("TS1", "Mirrane", "Drive", 0x174C, 0x1153), sim::ASMediaBridge::Version {});
    sim::DriveSpec spec;
    spec.vendorId = 0x174C;
    spec.productId = 0x1153;
    spec.serial = "TS1";
    spec.size = 1ull << 30;
    sim::ASMediaDrive drive(machine, kernelDrives, bridge, spec);

    const int status = Talvo::programMain(argc, argv);
    std::printf("simulated bridge 0x174C:0x1153: %zu bytes of firmware written, exit status %d\n",
        bridge->flashedImage().size(), status);
    return status;
}
