#pragma once

#include "DeviceInterfaceMacBase.h"

// Commands travel as ATA pass-through blocks, sent exactly as given.
class DeviceInterfaceMacATA : public DeviceInterfaceMacBase {
public:
    DeviceInterfaceMacATA(char const* name, DeviceCdbFunc* cdbFunc);
};
