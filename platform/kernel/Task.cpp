#include "Task.h"

#include <cstring>

namespace kernel {

KERNEL_DEFINE_CLASS(Task, Object)

Task* Task::withName(const char* name)
{
    Task* t = new Task;
    t->m_name = name != nullptr ? name : "";
    return t;
}

void Task::setCopyInHook(std::function<void(std::uint64_t, std::uint64_t)> hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_copyInHook = std::move(hook);
}

std::vector<std::uint64_t> Task::preparedLengths() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_prepared;
}

void Task::clearPreparedLengths()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_prepared.clear();
}

void Task::copyIn(std::uint64_t address, void* to, std::uint64_t length)
{
    std::function<void(std::uint64_t, std::uint64_t)> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        hook = m_copyInHook;
    }
    if (hook)
        hook(address, length);
    if (length != 0)
        std::memcpy(to, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), length);
}

void Task::copyOut(std::uint64_t address, const void* from, std::uint64_t length)
{
    if (length != 0)
        std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), from, length);
}

void Task::notePrepared(std::uint64_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_prepared.push_back(length);
}

} // namespace kernel
