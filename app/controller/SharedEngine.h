#pragma once

#include "UpdateManager.h"

#include <memory>
#include <mutex>

namespace Talvo {

// The one engine of the process and the lock around its creation and its reports.
struct SharedEngine {
    std::mutex lock; // the engine lock
    std::unique_ptr<UpdateManager> engine; // created on first use

    // The engine, created under the lock when there is none; its calls are the caller's to guard.
    UpdateManager& get();
};

// Released at process exit; the engine itself goes with the last controller or watch that holds it.
std::shared_ptr<SharedEngine> sharedEngine();

} // namespace Talvo
