#pragma once

#include <cstddef>
#include <memory>

namespace Talvo {

class IUpdateTask;

// The engine's front: the report of the connected chips, the update task of one chip, and the list
// of the devices the built-in tables know. It takes no lock of its own: callers serialise reports.
class UpdateManager {
public:
    UpdateManager();
    ~UpdateManager();
    UpdateManager(UpdateManager&& other) noexcept;
    UpdateManager& operator=(UpdateManager&& other) noexcept;
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // The connected chips as a JSON array; packageJson (the package's update.json, may be null) adds
    // its identities to the built-in ones. The text is held by the calling thread until its next report.
    const char* fillJSON(const char* packageJson) const;

    // A new, not yet started task for the chip a task description names; null (with a log line) when
    // the description is unusable. The caller owns the task.
    IUpdateTask* makeNewUpdateTask(const char* taskJson) const;

    // One line per described identity of the built-in tables, built once per thread and kept for the
    // thread's life; null with count 0 when there is none.
    static const char* const* supportedDeviceList(std::size_t& count);

    class Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace Talvo
