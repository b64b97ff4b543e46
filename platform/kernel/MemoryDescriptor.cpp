/*
 * Models kernel memory descriptors that copy a task's or the kernel's bytes into a private wired
 * buffer on the first prepare and back out on the last complete. MemoryMap hands out that buffer's
 * address. A descriptor retains its task and a mapping retains its descriptor, so each owner
 * outlives what points at it. Atomic counters track live descriptors, outstanding prepares, live
 * mappings and descriptors freed while prepared.
 */
#include "MemoryDescriptor.h"

#include "Task.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kernel {

KERNEL_DEFINE_CLASS(MemoryDescriptor, Object)
KERNEL_DEFINE_CLASS(MemoryMap, Object)

Fault MemoryDescriptor::kernelCreateFault;
Fault MemoryDescriptor::kernelPrepareFault;

namespace {

std::atomic<int> gLive { 0 };
std::atomic<int> gPrepared { 0 };
std::atomic<int> gMappings { 0 };
std::atomic<int> gUnbalanced { 0 };

// Something to point at for an empty mapping.
std::uint8_t gEmpty[1];

bool copiesBack(MemoryDirection d)
{
    return d == MemoryDirection::In || d == MemoryDirection::InOut;
}

} // namespace

MemoryDescriptor* MemoryDescriptor::withAddressRange(
    std::uint64_t address, std::uint64_t length, MemoryDirection direction, Task* task)
{
    // The task's create fault is checked before the range, so an armed fault uses up a firing even
    // for a range that would be rejected.
    if (task == nullptr || task->createFault.fire())
        return nullptr;
    // A zero-length range is accepted at any address. Otherwise address 0 is rejected, as is a
    // range whose sum wraps, such as address 0xFFFFFFFFFFFFFFF0 with length 0x20.
    if (length != 0 && (address == 0 || address + length < address))
        return nullptr;
    auto* md = new MemoryDescriptor;
    task->retain();
    md->m_task = task;
    md->m_address = address;
    md->m_length = length;
    md->m_direction = direction;
    ++gLive;
    return md;
}

MemoryDescriptor* MemoryDescriptor::withAddress(void* address, std::uint64_t length, MemoryDirection direction)
{
    if (kernelCreateFault.fire() || (address == nullptr && length != 0))
        return nullptr;
    auto* md = new MemoryDescriptor;
    md->m_address = reinterpret_cast<std::uintptr_t>(address);
    md->m_length = length;
    md->m_direction = direction;
    ++gLive;
    return md;
}

MemoryDescriptor::~MemoryDescriptor()
{
    // Freeing a still-prepared descriptor takes its outstanding prepares off the process-wide
    // count and records the imbalance for good.
    if (m_prepareCount > 0) {
        gPrepared -= m_prepareCount;
        ++gUnbalanced;
    }
    if (m_task != nullptr)
        m_task->release();
    --gLive;
}

Return MemoryDescriptor::prepare()
{
    if (m_task != nullptr ? m_task->prepareFault.fire() : kernelPrepareFault.fire())
        return kReturnNoMemory;
    // Only the first of nested prepares copies bytes in; later ones only raise the count, so every
    // prepare needs a matching complete.
    if (m_prepareCount == 0) {
        m_wired.assign(static_cast<std::size_t>(m_length), 0);
        if (m_task != nullptr) {
            // A range the task has not mapped cannot be wired; nor, when the device is to write into it,
            // one the task may not write: writing the bytes just read back proves it without changing
            // them, so a transfer can never end with data the caller does not get.
            if (!m_task->copyIn(m_address, m_wired.data(), m_length)
                || (copiesBack(m_direction) && !m_task->copyOut(m_address, m_wired.data(), m_length))) {
                // On failure the count stays untouched and the buffer is emptied, so the
                // descriptor is left unprepared.
                m_wired.clear();
                return kReturnBadArgument;
            }
            m_task->notePrepared(m_length);
        } else if (m_length != 0) {
            std::memcpy(
                m_wired.data(), reinterpret_cast<const void*>(static_cast<std::uintptr_t>(m_address)), m_length);
        }
    }
    ++m_prepareCount;
    ++gPrepared;
    return kReturnSuccess;
}

Return MemoryDescriptor::complete()
{
    if (m_prepareCount == 0)
        return kReturnNotPermitted;
    // The count drops before copying back, so a failed copy-out still leaves this prepare
    // completed.
    --m_prepareCount;
    --gPrepared;
    if (m_prepareCount == 0 && copiesBack(m_direction)) {
        if (m_task != nullptr) {
            if (!m_task->copyOut(m_address, m_wired.data(), m_length))
                return kReturnBadArgument;
        } else if (m_length != 0) {
            std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_address)), m_wired.data(), m_length);
        }
    }
    return kReturnSuccess;
}

MemoryMap* MemoryDescriptor::map()
{
    if (m_prepareCount == 0 || (m_task != nullptr && m_task->mapFault.fire()))
        return nullptr;
    auto* m = new MemoryMap;
    // The mapping holds its own reference, keeping the wired buffer alive until the mapping is
    // released.
    retain();
    m->m_descriptor = this;
    ++gMappings;
    return m;
}

std::uint64_t MemoryDescriptor::readBytes(std::uint64_t offset, void* to, std::uint64_t length) const
{
    if (m_prepareCount == 0 || offset >= m_length)
        return 0;
    // The copy is clamped to the range: offset 10 and length 100 on a 64-byte range copy 54 bytes.
    const std::uint64_t n = std::min(length, m_length - offset);
    std::memcpy(to, m_wired.data() + offset, n);
    return n;
}

std::uint64_t MemoryDescriptor::writeBytes(std::uint64_t offset, const void* from, std::uint64_t length)
{
    if (m_prepareCount == 0 || offset >= m_length)
        return 0;
    const std::uint64_t n = std::min(length, m_length - offset);
    std::memcpy(m_wired.data() + offset, from, n);
    return n;
}

MemoryDescriptor::Counters MemoryDescriptor::counters()
{
    return { gLive.load(), gPrepared.load(), gMappings.load(), gUnbalanced.load() };
}

MemoryMap::~MemoryMap()
{
    if (m_descriptor != nullptr) {
        m_descriptor->release();
        --gMappings;
    }
}

std::uint64_t MemoryMap::getVirtualAddress() const
{
    // An empty wired buffer yields the address of a one-byte static, so a prepared zero-length
    // range still maps to a non-null address.
    if (m_descriptor == nullptr || m_descriptor->m_wired.empty())
        return reinterpret_cast<std::uintptr_t>(gEmpty);
    return reinterpret_cast<std::uintptr_t>(m_descriptor->m_wired.data());
}

std::uint64_t MemoryMap::getLength() const
{
    return m_descriptor != nullptr ? m_descriptor->m_length : 0;
}

} // namespace kernel
