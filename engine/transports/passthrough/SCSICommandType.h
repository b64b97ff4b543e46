#pragma once

namespace Talvo {

// The data phase of one pass-through command. 0 and 2, and 1 and 3, are handled alike.
enum SCSICommandType : int {
    SCSICommandTypeDataIn = 0,
    SCSICommandTypeDataOut = 1,
    SCSICommandTypeTunnelDataIn = 2,
    SCSICommandTypeTunnelDataOut = 3,
    SCSICommandTypeNoData = 4,
};

} // namespace Talvo
