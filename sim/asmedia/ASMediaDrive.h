#pragma once

#include "ASMediaBridge.h"
#include "scsi/BridgeDrive.h"

namespace sim {

// A drive behind an ASMedia bridge: its disk answers INQUIRY with the bridge's identity; a flashed
// firmware starts when the drive is replugged.
using ASMediaDrive = BridgeDrive<ASMediaBridge>;

} // namespace sim
