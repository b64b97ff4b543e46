#pragma once

#include <memory>
#include <mutex>

namespace Talvo {

class UpdateManager;

// The one engine of the process and the lock around its creation, its device reports and its
// supported-device list. Task creation and the forced restore take the lock only to create it.
struct SharedEngine {
    std::mutex lock; // the engine lock
    std::unique_ptr<UpdateManager> engine; // created on first use

    // The engine, created when there is none; the caller holds the lock.
    const UpdateManager& lockedEngine();
    // The engine, created under the lock when there is none; calls on it run without the lock.
    const UpdateManager& createdEngine();
};

// Released at process exit; the engine itself goes with the last controller or watch that holds it,
// so an exit-time deleter of a controller and a report still running never meet a deleted engine.
std::shared_ptr<SharedEngine> sharedEngine();

} // namespace Talvo
