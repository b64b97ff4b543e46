#pragma once

#include "MediaHotPlugRemovalHandler.h"

namespace Talvo {

// Tells its subscribers when whole disks arrive or leave.
class DriveHotPlugRemovalHandler : public MediaHotPlugRemovalHandler {
public:
    DriveHotPlugRemovalHandler()
        : MediaHotPlugRemovalHandler(true)
    {
    }
};

} // namespace Talvo
