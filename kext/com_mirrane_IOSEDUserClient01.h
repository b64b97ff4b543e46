#pragma once

#include <kernel/UserClient.h>

#include <cstdint>
#include <mutex>

class com_mirrane_IOSED01;

// The door from the application to the disk driver: seven methods by selector, the command
// requests checked against a keyed digest before anything reaches the drive.
class com_mirrane_IOSEDUserClient01 : public kernel::UserClient {
    KERNEL_DECLARE_CLASS(com_mirrane_IOSEDUserClient01)
public:
    ~com_mirrane_IOSEDUserClient01() override;

    bool start(kernel::Service* provider) override;
    void stop(kernel::Service* provider) override;
    bool isOpen(const kernel::Service* forClient = nullptr) const override;
    bool terminate(unsigned int options = 0) override;
    bool finalize(unsigned int options) override;
    kernel::Return message(unsigned int type, kernel::Service* provider, void* argument = nullptr) override;
    bool initWithTask(
        kernel::Task* owningTask, void* securityToken, unsigned int type, kernel::Dictionary* properties) override;
    bool initWithTask(kernel::Task* owningTask, void* securityToken, unsigned int type) override;
    kernel::Return clientClose() override;
    kernel::Return clientDied() override;
    const kernel::ExternalMethod* getTargetAndMethodForIndex(kernel::Service** target, unsigned int index) override;

    virtual kernel::Return open();
    virtual kernel::Return close();

    kernel::Return sIssueIFSend(void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize);
    kernel::Return sIssueIFRecv(void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize);
    kernel::Return sMediaOnOffLine(void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize);
    kernel::Return sHandshake(void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize);
    kernel::Return sGetVersion(void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize);

    // Largest data buffer a command request may name. 1 MiB (1,048,576 bytes): well above the 128 KiB
    // (131,072-byte) transfers that the SECURITY PROTOCOL commands use and above the largest single
    // command of any chip family, while keeping what one local request can make the kernel wire bounded.
    static constexpr std::uint32_t kMaxBufferSize = 1u << 20;

private:
    int providerRetainCount() const;
    // The driver and the owning task with a reference each, and the session key, as one consistent
    // view taken under fLock: a close on another thread may clear the fields while a command runs.
    struct CallView;
    void takeCallView(CallView& view);
    // Selectors 2 (data out) and 3 (data in): checks, digest and the caller's buffer around one command.
    kernel::Return issueCommand(bool dataIn, const char* function, void* input, void* output, std::uint32_t inputSize,
        std::uint32_t* outputSize);

    kernel::Service* fProvider = nullptr;
    com_mirrane_IOSED01* fDriver = nullptr;
    kernel::Task* fTask = nullptr;
    bool fOpen = false;
    unsigned char fSessionKey[8] = {};
    // Guards fDriver, fTask, fOpen and fSessionKey between a command and a close on other threads.
    mutable std::mutex fLock;
};
