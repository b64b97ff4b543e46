/*
 * Tags the Mac base's requests with the ATA transport, which getAccess also reports.
 */
#include "DeviceInterfaceMacATA.h"

#include "UserClientRecords.h"

DeviceInterfaceMacATA::DeviceInterfaceMacATA(char const* n, DeviceCdbFunc* filler)
    : DeviceInterfaceMacBase(n, filler)
{
    transport = kTransportATA;
}
