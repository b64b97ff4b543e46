#pragma once

#include "MediaHotPlugRemovalHandler.h"

namespace Talvo {

// Tells its subscribers when volumes (media that are not whole disks) arrive or leave.
class VolumeHotPlugRemovalHandler : public MediaHotPlugRemovalHandler {
public:
    VolumeHotPlugRemovalHandler()
        : MediaHotPlugRemovalHandler(false)
    {
    }
};

} // namespace Talvo
