#pragma once

#include "Fault.h"
#include "Object.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

// A user process as the kernel sees it: the owner of a connection and of the memory that requests
// point into. Here every task lives in this process, so a user address is a pointer of it; the kernel
// side still only reaches that memory through memory descriptors (MemoryDescriptor.h).
class Task : public Object {
    KERNEL_DECLARE_CLASS(Task)
public:
    static Task* withName(const char* name);
    const std::string& name() const { return m_name; }

    // Faults on the steps that reach this task's memory.
    Fault createFault;
    Fault prepareFault;
    Fault mapFault;

    // Runs just before the kernel copies user memory in: a test may alter the buffer in flight.
    void setCopyInHook(std::function<void(std::uint64_t address, std::uint64_t length)> hook);
    // Length of every range the kernel wired (prepared) from this task, in order.
    std::vector<std::uint64_t> preparedLengths() const;
    void clearPreparedLengths();

    // Used by memory descriptors only. False when part of the task's range is not mapped (or not
    // writable, for copyOut): the copy stops there.
    bool copyIn(std::uint64_t address, void* to, std::uint64_t length);
    bool copyOut(std::uint64_t address, const void* from, std::uint64_t length);
    void notePrepared(std::uint64_t length);

private:
    std::string m_name;
    mutable std::mutex m_lock;
    std::function<void(std::uint64_t, std::uint64_t)> m_copyInHook;
    std::vector<std::uint64_t> m_prepared;
};

} // namespace kernel
