// The program over a simulated machine: one bridge of the Tamsel device that lost its firmware is
// plugged in (behind the kernel extension's disk driver, as on a Mac) before the program's own entry runs
// with the given arguments. QUENLOW_DEMO_ROOT names the folder that stands for the file system's root.

#include "ProgramEntry.h"

#include "asmedia/BrickedTamselDrive.h"
#include "host/FileSystemRoot.h"
#include "Machine.h"
#include "scsi/KernelDrives.h"

#include <cstdio>
#include <cstdlib>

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
    sim::BrickedTamselDrive tamsel(machine, kernelDrives, "TS1");

    const int status = Talvo::programMain(argc, argv);
    std::printf("simulated bridge 0x174C:0x1153: %zu bytes of firmware written, exit status %d\n",
        tamsel.bridge->flashedImage().size(), status);
    return status;
}
