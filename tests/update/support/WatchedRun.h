#pragma once

#include "IUpdateTask.h"

#include "usb/Stm32DfuDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct WatchedRun {
    std::vector<std::string> events; // what the task's callbacks saw, as TaskRecorder writes them down
    bool progressRight = true; // the progress read 0 before the finished status, from any thread
    bool sawDownload = false; // a progress sample fell after the first data block and before the last
};

// Runs a task to its end while another thread reads its progress as fast as it can, so that samples also
// fall inside a DFU download; `blocks` says how many of its `totalBlocks` data blocks have gone down so far.
WatchedRun runWatched(Talvo::IUpdateTask& task, const std::function<int()>& blocks, int totalBlocks);

// DFU data blocks (downloads of block 2 and up) the device has received; 0 without a device.
int dataBlocksOf(const std::shared_ptr<sim::Stm32DfuDevice>& device);
