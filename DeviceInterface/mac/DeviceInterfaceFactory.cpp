// The factory of DeviceInterface: it builds the platform's interface classes, so it lives here.
#include "DeviceInterface.h"
#include "DeviceInterfaceMacATA.h"
#include "DeviceInterfaceMacSCSI.h"
#include "jmptDeviceInterface.h"
#include "QzLogger.h"

#include <cstring>

// A null name or one without the "jmpt:" prefix goes straight to CreateInternal, which also
// handles the null and empty cases.
std::shared_ptr<DeviceInterface> DeviceInterface::Create(char const* name, DeviceCdbFunc* filler)
{
    if (name == nullptr || std::strncmp(name, "jmpt:", 5) != 0)
        return CreateInternal(name, filler);
    // "jmpt:diskN" tunnels through the SCSI interface of "scsi:diskN".
    std::string scsiName(name);
    // Example: "jmpt:disk2" becomes "scsi:disk2", and the filler passes to that inner SCSI
    // interface.
    scsiName.replace(0, 4, "scsi");
    std::shared_ptr<DeviceInterface> scsi = CreateInternal(scsiName.c_str(), filler);
    if (!scsi) {
        QzLogger::Qz_log(2, "Cannot create SCSI passthrough layer\n");
        // The empty pointer is returned, and CreateInternal has already disposed of the filler.
        return scsi;
    }
    return std::make_shared<jmptDeviceInterface>(scsi);
}

std::shared_ptr<DeviceInterface> DeviceInterface::CreateInternal(char const* name, DeviceCdbFunc* filler)
{
    std::shared_ptr<DeviceInterface> device;
    // The factory owns the filler from the call on, so every path that builds no interface deletes
    // it.
    const std::size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length == 0) {
        delete filler;
        return device;
    }
    // Names shorter than 6 characters go to ATA, such as "disk2". A "scsi:" prefix goes to SCSI
    // with the prefix removed. Anything else, such as "disk12", is refused.
    if (length < 6)
        device = std::make_shared<DeviceInterfaceMacATA>(name, filler);
    else if (std::strncmp(name, "scsi:", 5) == 0)
        device = std::make_shared<DeviceInterfaceMacSCSI>(name + 5, filler);
    else {
        delete filler;
        return device;
    }
    // A failed probe drops the interface, and its destructor deletes the filler.
    if (device->Init() != DI_SUCCESS)
        device.reset();
    return device;
}
