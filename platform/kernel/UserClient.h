#pragma once

#include "Service.h"

#include <cstdint>

namespace kernel {

class Task;

// One entry of a user client's method table. Structure methods receive the input record, the output
// record, the input size and the output size (which they set); methods without arguments get nulls.
struct ExternalMethod {
    enum Kind { ScalarInScalarOut, StructInStructOut };
    using Function
        = Return (*)(Service* target, void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize);
    Function function;
    Kind kind;
    std::uint32_t count0; // scalars or bytes in
    std::uint32_t count1; // scalars or bytes out
};

// The kernel end of a user-side connection to a service.
class UserClient : public Service {
    KERNEL_DECLARE_CLASS(UserClient)
public:
    ~UserClient() override;

    virtual bool initWithTask(Task* owningTask, void* securityToken, unsigned int type, Dictionary* properties);
    virtual bool initWithTask(Task* owningTask, void* securityToken, unsigned int type);
    // The user side closed the connection; the default terminates the client.
    virtual Return clientClose();
    // The owning process died; the default closes as the user side would have.
    virtual Return clientDied();
    // The method of `index`, or null when there is none; sets the object it is called on.
    virtual const ExternalMethod* getTargetAndMethodForIndex(Service** target, unsigned int index);

    // The dispatcher: looks the method up and calls it only when the sizes match the entry.
    Return externalMethod(
        unsigned int selector, void* input, std::uint32_t inputSize, void* output, std::uint32_t* outputSize);

    Task* owningTaskOfConnection() const { return m_task; }

private:
    Task* m_task = nullptr;
};

} // namespace kernel
