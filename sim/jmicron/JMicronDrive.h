#pragma once

#include "JMicronBridge.h"
#include "scsi/BridgeDrive.h"

namespace sim {

// A drive behind a JMicron bridge (and, with an SSD behind the bridge, the NVMe drive itself): its disk
// hands the vendor and buffer commands to the bridge; a replug powers the bridge up again and resets
// the SSD.
using JMicronDrive = BridgeDrive<JMicronBridge>;

} // namespace sim
