#include "Task.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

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

namespace {

using CopyCall = ssize_t (*)(pid_t, const iovec*, unsigned long, const iovec*, unsigned long, unsigned long);

// Copies between this process's memory at `address` (the task's side) and `local` through the system
// call that checks the task's side, so an address that is not mapped fails with EFAULT instead of
// faulting the process, as the kernel's copy from a user task fails.
bool copyBetween(std::uint64_t address, void* local, std::uint64_t length, CopyCall call)
{
    std::uint64_t done = 0;
    while (done < length) {
        const iovec here { static_cast<char*>(local) + done, static_cast<std::size_t>(length - done) };
        const iovec there { reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + done)),
            static_cast<std::size_t>(length - done) };
        const ssize_t n = call(::getpid(), &here, 1, &there, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

bool Task::copyIn(std::uint64_t address, void* to, std::uint64_t length)
{
    std::function<void(std::uint64_t, std::uint64_t)> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        hook = m_copyInHook;
    }
    if (hook)
        hook(address, length);
    return copyBetween(address, to, length, ::process_vm_readv);
}

bool Task::copyOut(std::uint64_t address, const void* from, std::uint64_t length)
{
    return copyBetween(address, const_cast<void*>(from), length, ::process_vm_writev);
}

void Task::notePrepared(std::uint64_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_prepared.push_back(length);
}

} // namespace kernel
