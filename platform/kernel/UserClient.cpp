/*
 * Supplies the default behaviour of a kernel user client. initWithTask keeps a retain on the
 * owning task, and the destructor drops it. clientClose and clientDied both end in terminate.
 * externalMethod dispatches a selector through getTargetAndMethodForIndex, which subclasses
 * override to supply their method table.
 */
#include "UserClient.h"

#include "Task.h"

namespace kernel {

KERNEL_DEFINE_CLASS(UserClient, Service)

UserClient::~UserClient()
{
    if (m_task != nullptr)
        m_task->release();
}

bool UserClient::initWithTask(Task* owningTask, void*, unsigned int, Dictionary* properties)
{
    if (!init(properties))
        return false;
    if (owningTask != nullptr)
        owningTask->retain();
    if (m_task != nullptr)
        m_task->release();
    m_task = owningTask;
    return true;
}

bool UserClient::initWithTask(Task* owningTask, void* securityToken, unsigned int type)
{
    return UserClient::initWithTask(owningTask, securityToken, type, nullptr);
}

Return UserClient::clientClose()
{
    terminate(0);
    return kReturnSuccess;
}

Return UserClient::clientDied()
{
    return clientClose();
}

const ExternalMethod* UserClient::getTargetAndMethodForIndex(Service**, unsigned int)
{
    // With no table at this level, externalMethod answers kReturnUnsupported for every selector.
    return nullptr;
}

Return UserClient::externalMethod(
    unsigned int selector, void* input, std::uint32_t inputSize, void* output, std::uint32_t* outputSize)
{
    Service* target = nullptr;
    const ExternalMethod* method = getTargetAndMethodForIndex(&target, selector);
    if (method == nullptr || method->function == nullptr || target == nullptr)
        return kReturnUnsupported;
    const std::uint32_t outSize = outputSize != nullptr ? *outputSize : 0;
    // A null outputSize counts as zero room. Example: an entry with count0 8 and count1 4 rejects
    // inputSize 8 with *outputSize 16 as kReturnBadArgument.
    if (inputSize != method->count0 || outSize != method->count1)
        return kReturnBadArgument;
    if (method->kind == ExternalMethod::ScalarInScalarOut)
        return method->function(target, nullptr, nullptr, 0, nullptr);
    return method->function(target, input, output, inputSize, outputSize);
}

} // namespace kernel
