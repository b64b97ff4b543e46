/*
 * Builds the SCSI interface: the base constructor, then the SCSI transport tag.
 */
#include "DeviceInterfaceMacSCSI.h"

#include "UserClientRecords.h"

DeviceInterfaceMacSCSI::DeviceInterfaceMacSCSI(char const* n, DeviceCdbFunc* filler)
    : DeviceInterfaceMacBase(n, filler)
{
    transport = kTransportSCSI;
}
