#pragma once

#include "DeviceInterfaceMacBase.h"

// Commands travel as SCSI: the kernel extension chooses the command by its code.
class DeviceInterfaceMacSCSI : public DeviceInterfaceMacBase {
public:
    DeviceInterfaceMacSCSI(char const* name, DeviceCdbFunc* cdbFunc);
};
