#pragma once

#include "Fault.h"
#include "Object.h"
#include "Return.h"

#include <cstdint>
#include <vector>

namespace kernel {

class Task;
class MemoryMap;

// Direction of a memory range as seen from the device: Out is read by it, In is written by it.
enum class MemoryDirection { None = 0, Out = 1, In = 2, InOut = 3 };

// A range of a task's memory, or of kernel memory, handed to the kernel side. prepare() wires it:
// the bytes are copied into kernel-held memory, which mappings and the disk read and write; the last
// complete() copies them back when the device may have written (In, InOut). Code that touches the
// caller's address directly therefore sees stale data and its writes are lost, as they would be on
// the real system where the address means nothing in the kernel.
class MemoryDescriptor : public Object {
    KERNEL_DECLARE_CLASS(MemoryDescriptor)
public:
    ~MemoryDescriptor() override;

    // Null for a range that wraps, a null address with a non-zero length, or an armed create fault.
    static MemoryDescriptor* withAddressRange(
        std::uint64_t address, std::uint64_t length, MemoryDirection direction, Task* task);
    static MemoryDescriptor* withAddress(void* address, std::uint64_t length, MemoryDirection direction);

    // Fails with kReturnBadArgument when the task's range is not mapped, or is not writable while the
    // device may write it (In, InOut), and for complete when it cannot be written back; the descriptor
    // then stays as it was, or is completed all the same.
    Return prepare();
    Return complete();
    bool isPrepared() const { return m_prepareCount > 0; }
    // A mapping of the wired memory into the kernel (retained by the caller); null unless prepared.
    MemoryMap* map();

    std::uint64_t getLength() const { return m_length; }
    MemoryDirection getDirection() const { return m_direction; }
    // Copies between the wired memory and a kernel buffer; 0 bytes when not prepared.
    std::uint64_t readBytes(std::uint64_t offset, void* to, std::uint64_t length) const;
    std::uint64_t writeBytes(std::uint64_t offset, const void* from, std::uint64_t length);

    // Process-wide counters, so an unbalanced path fails a test.
    struct Counters {
        int live; // descriptors alive
        int prepared; // prepares not yet completed
        int mappings; // mappings alive
        int unbalanced; // descriptors freed while still prepared (sticky)
    };
    static Counters counters();

    // Faults on kernel-memory descriptors (those of user memory take their task's faults).
    static Fault kernelCreateFault;
    static Fault kernelPrepareFault;

private:
    friend class MemoryMap;
    Task* m_task = nullptr;
    std::uint64_t m_address = 0;
    std::uint64_t m_length = 0;
    MemoryDirection m_direction = MemoryDirection::None;
    int m_prepareCount = 0;
    std::vector<std::uint8_t> m_wired;
};

// A kernel mapping of a prepared descriptor. Its address stays valid while the mapping lives.
class MemoryMap : public Object {
    KERNEL_DECLARE_CLASS(MemoryMap)
public:
    ~MemoryMap() override;
    std::uint64_t getVirtualAddress() const;
    void* getAddress() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(getVirtualAddress())); }
    std::uint64_t getLength() const;

private:
    friend class MemoryDescriptor;
    MemoryDescriptor* m_descriptor = nullptr;
};

} // namespace kernel
