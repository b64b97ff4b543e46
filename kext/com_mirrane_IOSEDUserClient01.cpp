/*
 * Routes the application's calls, picked by selector through kMethods, to the disk driver and
 * guards them with a per-connection key. open attaches to the driver and clears the key.
 * sHandshake then derives the key from the next generator value, and only after that do send and
 * receive commands get through. Each request's digest is checked over its command block, two
 * command-code bytes and a leading slice of outgoing data before the caller's whole buffer is
 * wired and handed to the driver, and receive replies carry a digest of the delivered bytes. Every
 * command first takes a CallView under fLock, so a concurrent close or clientClose cannot pull the
 * driver or task out from under it.
 */
#include "com_mirrane_IOSEDUserClient01.h"

#include "com_mirrane_IOSED01.h"

#include <DeviceHashing.h>
#include <kernel/KernelLog.h>
#include <kernel/MemoryDescriptor.h>
#include <kernel/Task.h>
#include <UserClientRecords.h>

#include <atomic>
#include <cstddef>
#include <cstring>

// Pairs with KERNEL_DECLARE_CLASS in the header and names kernel::UserClient as the superclass.
KERNEL_DEFINE_CLASS(com_mirrane_IOSEDUserClient01, kernel::UserClient)

namespace {

using Self = com_mirrane_IOSEDUserClient01;

// One generator for the whole extension, shared by every client of every driver.
constexpr std::uint64_t kGeneratorStart = 0x2F6B4C1D9E8A7035ull;
constexpr std::uint64_t kGeneratorAdd = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kGeneratorMask = 0xA5A5C3C35A5A3C3Cull;
// Each handshake on any client consumes one step of this shared state, so the value a handshake
// receives depends on how many handshakes ran before it since the extension loaded.
std::atomic<std::uint64_t> gGenerator { kGeneratorStart };

// Pure function of the previous state; the same input always yields the same next value.
std::uint64_t nextGeneratorValue(std::uint64_t x)
{
    std::uint64_t y = (x + kGeneratorAdd) ^ kGeneratorMask;
    // The two shifted copies overlap in bits 8 to 55, so the addition carries between them; the
    // top 8 bits of y are lost from the left-shifted copy.
    y = (y >> 8) + (y << 8);
    return (y + kGeneratorAdd) ^ kGeneratorMask;
}

// Returns the current state and advances it, as one step.
std::uint64_t crappyRng()
{
    std::uint64_t current = gGenerator.load();
    // On failure, including a spurious one, compare_exchange_weak reloads current with the newest
    // state, so the loop retries from it. The value returned is the one this caller replaced, so
    // concurrent callers each take a different step.
    while (!gGenerator.compare_exchange_weak(current, nextGeneratorValue(current))) { }
    return current;
}

void clearKey(unsigned char (&key)[8])
{
    // Writing through volatile keeps the zeroing stores from being dropped as dead stores just
    // before the key goes out of scope.
    volatile unsigned char* p = key;
    for (int i = 0; i < 8; ++i)
        p[i] = 0;
}

// The digest reads 2 bytes starting at this address.
unsigned char* commandCodeBytes(IFSendInputStruct* request)
{
    return reinterpret_cast<unsigned char*>(request) + offsetof(IFSendInputStruct, commandCode);
}

// Each trampoline casts the target back to this class, which holds because
// getTargetAndMethodForIndex always sets the target to this. The open and close entries ignore
// every argument.
kernel::Return callOpen(kernel::Service* t, void*, void*, std::uint32_t, std::uint32_t*)
{
    return static_cast<Self*>(t)->open();
}
kernel::Return callClose(kernel::Service* t, void*, void*, std::uint32_t, std::uint32_t*)
{
    return static_cast<Self*>(t)->close();
}
kernel::Return callSend(kernel::Service* t, void* in, void* out, std::uint32_t inSize, std::uint32_t* outSize)
{
    return static_cast<Self*>(t)->sIssueIFSend(in, out, inSize, outSize);
}
kernel::Return callRecv(kernel::Service* t, void* in, void* out, std::uint32_t inSize, std::uint32_t* outSize)
{
    return static_cast<Self*>(t)->sIssueIFRecv(in, out, inSize, outSize);
}
kernel::Return callMedia(kernel::Service* t, void* in, void* out, std::uint32_t inSize, std::uint32_t* outSize)
{
    return static_cast<Self*>(t)->sMediaOnOffLine(in, out, inSize, outSize);
}
kernel::Return callHandshake(kernel::Service* t, void* in, void* out, std::uint32_t inSize, std::uint32_t* outSize)
{
    return static_cast<Self*>(t)->sHandshake(in, out, inSize, outSize);
}
kernel::Return callVersion(kernel::Service* t, void* in, void* out, std::uint32_t inSize, std::uint32_t* outSize)
{
    return static_cast<Self*>(t)->sGetVersion(in, out, inSize, outSize);
}

// Position in the array is the selector number: 0 open, 1 close, 2 send, 3 receive, 4 media line
// change, 5 handshake, 6 version. The two trailing numbers are the counts logged as count0 and
// count1: zero for the scalar entries, and the input and output struct sizes for the others.
const kernel::ExternalMethod kMethods[kSelectorCount] = {
    { callOpen, kernel::ExternalMethod::ScalarInScalarOut, 0, 0 },
    { callClose, kernel::ExternalMethod::ScalarInScalarOut, 0, 0 },
    { callSend, kernel::ExternalMethod::StructInStructOut, sizeof(IFSendInputStruct), sizeof(IFSendOutputStruct) },
    { callRecv, kernel::ExternalMethod::StructInStructOut, sizeof(IFRecvInputStruct), sizeof(IFRecvOutputStruct) },
    { callMedia, kernel::ExternalMethod::StructInStructOut, sizeof(MediaLineChangeInputStruct),
        sizeof(MediaLineChangeOutputStruct) },
    { callHandshake, kernel::ExternalMethod::StructInStructOut, sizeof(InitInputStruct), sizeof(InitOutputStruct) },
    { callVersion, kernel::ExternalMethod::StructInStructOut, sizeof(VersionInputStruct), sizeof(VersionOutputStruct) },
};

// The application's buffer of one command: described, wired and mapped for the call, then let go.
struct MappedBuffer {
    kernel::MemoryDescriptor* descriptor = nullptr;
    kernel::MemoryMap* map = nullptr;
    unsigned char* address = nullptr;
    // True only between a successful prepare and its matching complete, so complete reaches the
    // descriptor at most once per prepare.
    bool prepared = false;

    // Unmaps first, then completes (nothing happens if complete already ran), then drops the
    // descriptor reference. It runs on every early return in issueCommand, so a failed make still
    // undoes each step that succeeded.
    ~MappedBuffer()
    {
        if (map != nullptr)
            map->release();
        complete();
        if (descriptor != nullptr)
            descriptor->release();
    }

    // Copies what the device wrote back to the caller (once); false when that copy failed. The mapping
    // stays readable.
    bool complete()
    {
        // Nothing left to complete counts as success, so a second call, or a call after a failed
        // prepare, returns true.
        if (!prepared)
            return true;
        // Cleared before the call so that even a failing complete is not repeated by the
        // destructor.
        prepared = false;
        return descriptor->complete() == kernel::kReturnSuccess;
    }

    // Logs the failing step the way the send method names it.
    bool make(kernel::Task* task, std::uint64_t address64, std::uint64_t size, const char* function,
        kernel::MemoryDirection direction = kernel::MemoryDirection::InOut)
    {
        // The range is described in the caller task's address space, not the kernel's.
        descriptor = kernel::MemoryDescriptor::withAddressRange(address64, size, direction, task);
        if (descriptor == nullptr) {
            kernelLog("SED_USERCLIENT :%s: ::IFSend:Cannot map buffer\n", function);
            return false;
        }
        if (descriptor->prepare() != kernel::kReturnSuccess) {
            kernelLog("SED_USERCLIENT :%s: ::IFSend:Cannot prepare buffer\n", function);
            return false;
        }
        // Set before mapping so that, if map or getAddress fails, the destructor still completes
        // the prepare.
        prepared = true;
        map = descriptor->map();
        if (map == nullptr) {
            kernelLog("SED_USERCLIENT :%s: ::IFSend:Cannot map buffer\n", function);
            return false;
        }
        address = static_cast<unsigned char*>(map->getAddress());
        if (address == nullptr) {
            kernelLog("SED_USERCLIENT :%s: ::IFSend:Cannot getAddress buffer\n", function);
            return false;
        }
        return true;
    }
};

// A buffer the kernel will not take: too large, or a range that wraps or starts at address 0.
bool unacceptableRange(const IFSendInputStruct* request)
{
    const std::uint64_t address = request->bufferAddress;
    const std::uint64_t size = request->bufferSize;
    // With size 0, any address passes, 0 included. Example: address 0xFFFFFFFFFFFFFFF8 with size
    // 16 sums to 8, which is below the address, so it is refused. A range ending exactly at the
    // top of the space sums to 0 and is refused too.
    return size > Self::kMaxBufferSize || (size != 0 && (address == 0 || address + size < address));
}

} // namespace

struct com_mirrane_IOSEDUserClient01::CallView {
    com_mirrane_IOSED01* driver = nullptr;
    kernel::Task* task = nullptr;
    // A copy of the session key for one call, zeroed by the destructor so it does not outlive the
    // call.
    unsigned char key[8] = {};

    CallView() = default;
    // Copying is deleted because each copy's destructor would release the same references again.
    CallView(const CallView&) = delete;
    CallView& operator=(const CallView&) = delete;
    ~CallView()
    {
        if (driver != nullptr)
            driver->release();
        if (task != nullptr)
            task->release();
        clearKey(key);
    }
};

// Expects a fresh view with null fields, since any references already held would be overwritten
// without release. Each pointer is retained while fLock is held, so clientClose cannot clear the
// field between the read and the retain.
void com_mirrane_IOSEDUserClient01::takeCallView(CallView& view)
{
    std::lock_guard<std::mutex> guard(fLock);
    view.driver = fDriver;
    if (view.driver != nullptr)
        view.driver->retain();
    view.task = fTask;
    if (view.task != nullptr)
        view.task->retain();
    // issueCommand refuses any command while DeviceHashing::IsNull holds for this copy.
    std::memcpy(view.key, fSessionKey, sizeof view.key);
}

com_mirrane_IOSEDUserClient01::~com_mirrane_IOSEDUserClient01()
{
    clearKey(fSessionKey);
}

int com_mirrane_IOSEDUserClient01::providerRetainCount() const
{
    // Called only by open's log lines; reports 0 when no provider has been recorded.
    return fProvider != nullptr ? fProvider->getRetainCount() : 0;
}

// Any local process may open a connection: the digest of a request is an integrity check between the
// two ends of one connection (the key comes from that connection's own handshake), not access control.
bool com_mirrane_IOSEDUserClient01::initWithTask(
    kernel::Task* owningTask, void* securityToken, unsigned int type, kernel::Dictionary* properties)
{
    // Reset here and set again in start.
    fProvider = nullptr;
    kernelLog("SED_USERCLIENT :%s:::initWithTask()\n", __FUNCTION__);
    // The four-argument base form is used only when properties are supplied.
    const bool ok = properties != nullptr
        ? kernel::UserClient::initWithTask(owningTask, securityToken, type, properties)
        : kernel::UserClient::initWithTask(owningTask, securityToken, type);
    if (!ok) {
        kernelLog("SED_USERCLIENT :%s::  failed\n", __FUNCTION__);
        return false;
    }
    // Stored without a retain; each CallView takes its own reference for the length of one call.
    fTask = owningTask;
    // Stays null until start succeeds, so before then open reports kReturnNotAttached and commands
    // are refused.
    fDriver = nullptr;
    kernelLog("SED_USERCLIENT :%s:: done\n", __FUNCTION__);
    return true;
}

bool com_mirrane_IOSEDUserClient01::initWithTask(kernel::Task* owningTask, void* securityToken, unsigned int type)
{
    return initWithTask(owningTask, securityToken, type, nullptr);
}

bool com_mirrane_IOSEDUserClient01::start(kernel::Service* provider)
{
    // Recorded before the base start so that providerRetainCount has a provider to report even if
    // start fails.
    fProvider = provider;
    if (!kernel::UserClient::start(provider))
        return false;
    // A provider of any other class leaves fDriver null and makes start fail.
    fDriver = kernel::dynamicCast<com_mirrane_IOSED01>(provider);
    return fDriver != nullptr;
}

void com_mirrane_IOSEDUserClient01::stop(kernel::Service* provider)
{
    fProvider = provider;
    kernel::UserClient::stop(provider);
}

bool com_mirrane_IOSEDUserClient01::isOpen(const kernel::Service*) const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fOpen;
}

bool com_mirrane_IOSEDUserClient01::terminate(unsigned int options)
{
    return kernel::UserClient::terminate(options);
}

bool com_mirrane_IOSEDUserClient01::finalize(unsigned int options)
{
    return kernel::UserClient::finalize(options);
}

kernel::Return com_mirrane_IOSEDUserClient01::message(unsigned int type, kernel::Service* provider, void* argument)
{
    bool fromDriver = false;
    {
        std::lock_guard<std::mutex> guard(fLock);
        // The comparison is made under fLock, but clientClose runs after the lock is released,
        // because it calls close, which takes fLock itself, and std::mutex is not recursive.
        fromDriver = provider != nullptr && provider == fDriver;
    }
    // Only a close request from the driver this client attached to closes the client; every
    // message is still passed on to the base class.
    if (type == kernel::kMessageServiceIsRequestingClose && fromDriver)
        clientClose();
    return kernel::UserClient::message(type, provider, argument);
}

kernel::Return com_mirrane_IOSEDUserClient01::clientClose()
{
    // Runs while fDriver is still set, so the driver is really closed and the key cleared.
    // Clearing the fields afterwards makes open report kReturnNotAttached and makes every command
    // refuse.
    close();
    {
        std::lock_guard<std::mutex> guard(fLock);
        fTask = nullptr;
        fDriver = nullptr;
    }
    terminate(0);
    return kernel::kReturnSuccess;
}

kernel::Return com_mirrane_IOSEDUserClient01::clientDied()
{
    return kernel::UserClient::clientDied();
}

const kernel::ExternalMethod* com_mirrane_IOSEDUserClient01::getTargetAndMethodForIndex(
    kernel::Service** target, unsigned int index)
{
    kernelLog("SED_USERCLIENT :%s:(index = %d)\n", __FUNCTION__, static_cast<int>(index));
    // Out-of-range selectors get null and leave target unset.
    if (index >= kSelectorCount)
        return nullptr;
    *target = this;
    kernelLog("SED_USERCLIENT :%s: (count0 = %d,count1 = %d)\n", __FUNCTION__, static_cast<int>(kMethods[index].count0),
        static_cast<int>(kMethods[index].count1));
    return &kMethods[index];
}

kernel::Return com_mirrane_IOSEDUserClient01::open()
{
    kernelLog("SED_USERCLIENT :%s::retain count = %d : %x\n", __FUNCTION__, providerRetainCount(),
        static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(this)));
    CallView view;
    takeCallView(view);
    if (view.driver == nullptr)
        return kernel::kReturnNotAttached;
    // Any refusal from the driver's open is reported as kReturnExclusiveAccess, and fOpen stays
    // false.
    if (!view.driver->open(this, 0, nullptr))
        return kernel::kReturnExclusiveAccess;
    {
        std::lock_guard<std::mutex> guard(fLock);
        fOpen = true;
        // Every open starts with a cleared key, so a handshake must follow before any send or
        // receive is accepted.
        clearKey(fSessionKey);
    }
    kernelLog("SED_USERCLIENT :%s:: succeeded retain count = %d\n", __FUNCTION__, providerRetainCount());
    return kernel::kReturnSuccess;
}

kernel::Return com_mirrane_IOSEDUserClient01::close()
{
    kernelLog("SED_USERCLIENT :%s:: \n", __FUNCTION__);
    CallView view;
    takeCallView(view);
    if (view.driver == nullptr)
        return kernel::kReturnNotAttached;
    // Closes the driver only if this client holds it open, so a repeated close still succeeds and
    // clears the state.
    if (view.driver->isOpen(this))
        view.driver->close(this, 0);
    std::lock_guard<std::mutex> guard(fLock);
    fOpen = false;
    clearKey(fSessionKey);
    return kernel::kReturnSuccess;
}

kernel::Return com_mirrane_IOSEDUserClient01::sIssueIFSend(
    void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize)
{
    // Selector 2: data goes from the caller's buffer to the drive.
    return issueCommand(false, __FUNCTION__, input, output, inputSize, outputSize);
}

kernel::Return com_mirrane_IOSEDUserClient01::sIssueIFRecv(
    void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize)
{
    // Selector 3: data comes from the drive into the caller's buffer, and the reply carries a
    // digest of it.
    return issueCommand(true, __FUNCTION__, input, output, inputSize, outputSize);
}

kernel::Return com_mirrane_IOSEDUserClient01::issueCommand(
    bool dataIn, const char* function, void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize)
{
    // The request is read as IFSendInputStruct in both directions.
    auto* request = static_cast<IFSendInputStruct*>(input);
    auto* sendReply = dataIn ? nullptr : static_cast<IFSendOutputStruct*>(output);
    auto* recvReply = dataIn ? static_cast<IFRecvOutputStruct*>(output) : nullptr;
    const std::uint32_t replySize = dataIn ? sizeof(IFRecvOutputStruct) : sizeof(IFSendOutputStruct);
    const auto setStatus = [&](std::uint32_t status) {
        if (sendReply != nullptr)
            sendReply->status = status;
        if (recvReply != nullptr)
            recvReply->status = status;
    };
    // Every refusal still writes QzErrorRefused into the reply, when there is one, and reports a
    // full reply size, so the caller has a status to read even when the kernel return is an error.
    const auto refuse = [&](kernel::Return result) {
        setStatus(QzErrorRefused);
        if (outputSize != nullptr)
            *outputSize = replySize;
        return result;
    };
    // The driver is held for the whole call, so a close on another thread cannot free it midway.
    CallView view;
    takeCallView(view);
    // Checked before the arguments: a cleared task means clientClose has run, and IsNull on the
    // key copy refuses commands until a handshake.
    if (view.task == nullptr || DeviceHashing::IsNull(view.key))
        return refuse(kernel::kReturnError);
    if (request == nullptr || output == nullptr || inputSize == 0 || outputSize == nullptr)
        return refuse(kernel::kReturnNotPermitted);
    if (dataIn)
        kernelLog("SED_USERCLIENT :%s: ::sIssueIFRecv:Start\n", function);
    if (unacceptableRange(request)) {
        kernelLog("SED_USERCLIENT :%s: ::IFSend:Cannot map buffer\n", function);
        return refuse(kernel::kReturnError);
    }

    // The digest covers the first bufferSize mod 256 bytes of outgoing data and none of incoming data.
    // Only those bytes are read before the digest has matched; the whole buffer is wired afterwards.
    const std::uint32_t covered = dataIn ? 0 : request->bufferSize % 256;
    // covered is below 256, so 255 bytes always hold it.
    unsigned char head[255];
    if (covered != 0) {
        // A separate descriptor for just the covered bytes, with direction Out, released at the
        // end of this block before the digest is computed.
        MappedBuffer headBuffer;
        if (!headBuffer.make(view.task, request->bufferAddress, covered, function, kernel::MemoryDirection::Out))
            return refuse(kernel::kReturnError);
        // The digest and the later comparison both use this one snapshot.
        std::memcpy(head, headBuffer.address, covered);
    }
    {
        DeviceHashing digest(view.key);
        // covered fits in unsigned char because it is at most 255. The head pointer is null when
        // no data is covered.
        digest.hash(request->cdb, sizeof request->cdb, covered != 0 ? head : nullptr,
            static_cast<unsigned char>(covered), commandCodeBytes(request), 2);
        if (!digest.match(request->digest)) {
            if (dataIn)
                kernelLog("SED_USERCLIENT :%s:::IFRecv:Invalid construct :%d\n", function, 2);
            else
                kernelLog("SED_USERCLIENT :%s: ::IFSend:Invalid construct size=%d\n", function, 2);
            return refuse(kernel::kReturnError);
        }
    }

    // A data-in command gets a descriptor even for no data: its reply digest is taken over the mapping.
    MappedBuffer data;
    // A send without data gets no descriptor, so the driver is passed a null one.
    if (dataIn || request->bufferSize != 0) {
        if (!data.make(view.task, request->bufferAddress, request->bufferSize, function))
            return refuse(kernel::kReturnError);
        // The covered bytes may have changed since they were checked: what goes to the drive must be
        // what the digest matched.
        if (covered != 0 && std::memcmp(head, data.address, covered) != 0) {
            kernelLog("SED_USERCLIENT :%s: ::IFSend:Invalid construct size=%d\n", function, 2);
            return refuse(kernel::kReturnError);
        }
    }
    // The view holds its own driver reference, so this fails only when fDriver was already null
    // when the view was taken.
    if (view.driver == nullptr)
        return refuse(kernel::kReturnError);
    *outputSize = replySize;
    if (!dataIn) {
        // The driver's result becomes the reply status, while the kernel return is success
        // whenever the command reached the driver.
        sendReply->status = view.driver->IssueIFSend_x(request, sendReply, view.task, data.descriptor);
        return kernel::kReturnSuccess;
    }
    recvReply->status = view.driver->IssueIFRecv_x(request, recvReply, view.task, data.descriptor);
    // The bytes reach the caller when the descriptor is completed; a transfer that cannot be copied
    // back delivered nothing.
    if (!data.complete()) {
        recvReply->status = QzErrorSetup;
        recvReply->transferred = 0;
    }
    // The cap keeps the hash inside the mapped range. Example: a bufferSize of 512 with
    // transferred reported as 4096 hashes 512 bytes, and after a failed complete, transferred is 0
    // and no bytes are hashed.
    const std::uint32_t delivered
        = recvReply->transferred < request->bufferSize ? recvReply->transferred : request->bufferSize;
    DeviceHashing digest(view.key);
    // bufferSize is at most kMaxBufferSize, so the length fits in int.
    digest.hash(data.address, static_cast<int>(delivered), nullptr, 0, nullptr, 0);
    digest.store(recvReply->digest);
    return kernel::kReturnSuccess;
}

kernel::Return com_mirrane_IOSEDUserClient01::sMediaOnOffLine(
    void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize)
{
    auto* request = static_cast<MediaLineChangeInputStruct*>(input);
    auto* reply = static_cast<MediaLineChangeOutputStruct*>(output);
    const auto refuse = [&](kernel::Return result) {
        if (reply != nullptr)
            reply->status = QzErrorRefused;
        if (outputSize != nullptr)
            *outputSize = sizeof(MediaLineChangeOutputStruct);
        return result;
    };
    CallView view;
    takeCallView(view);
    // Refused once clientClose has cleared the task.
    if (view.task == nullptr)
        return refuse(kernel::kReturnError);
    if (request == nullptr || reply == nullptr || inputSize == 0 || outputSize == nullptr)
        return refuse(kernel::kReturnNotPermitted);
    bool openedHere = false;
    // An unopened client opens the driver just for this call and closes it again at the end. A
    // failed open is returned as is, without writing a reply status. Because open and close both
    // clear the session key, an earlier handshake does not survive this path.
    if (!isOpen()) {
        const kernel::Return opened = open();
        if (opened != kernel::kReturnSuccess)
            return opened;
        openedHere = true;
    }
    kernel::Return result;
    if (view.driver == nullptr) {
        kernelLog("SED_USERCLIENT :%s: :: cast of fProvider to SED_CLASS failed\n", __FUNCTION__);
        result = refuse(kernel::kReturnError);
    } else {
        // Any nonzero online value counts as online.
        view.driver->ReportOnOffLineChange(request->online != 0);
        reply->status = QzErrorNone;
        *outputSize = sizeof(MediaLineChangeOutputStruct);
        result = kernel::kReturnSuccess;
    }
    if (openedHere)
        close();
    return result;
}

kernel::Return com_mirrane_IOSEDUserClient01::sHandshake(
    void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize)
{
    auto* request = static_cast<InitInputStruct*>(input);
    auto* reply = static_cast<InitOutputStruct*>(output);
    const auto refuse = [&](kernel::Return result) {
        if (reply != nullptr)
            reply->status = QzErrorRefused;
        if (outputSize != nullptr)
            *outputSize = sizeof(InitOutputStruct);
        return result;
    };
    CallView view;
    takeCallView(view);
    if (view.task == nullptr)
        return refuse(kernel::kReturnError);
    if (request == nullptr || reply == nullptr || inputSize == 0 || outputSize == nullptr)
        return refuse(kernel::kReturnNotPermitted);
    // Requires an open client and kUserClientHandshakeMagic; a repeated handshake replaces the
    // key.
    if (!isOpen() || request->magic != kUserClientHandshakeMagic)
        return refuse(kernel::kReturnError);
    const std::uint64_t value = crappyRng();
    reply->status = QzErrorNone;
    // The caller receives the same value the session key is derived from.
    reply->value = value;
    {
        // Written under fLock so a command taking its view sees either the old key or the new one
        // whole.
        std::lock_guard<std::mutex> guard(fLock);
        DeviceHashing::initializeIv(fSessionKey, kUserClientKeyDerivation, value);
    }
    *outputSize = sizeof(InitOutputStruct);
    return kernel::kReturnSuccess;
}

kernel::Return com_mirrane_IOSEDUserClient01::sGetVersion(
    void* input, void* output, std::uint32_t inputSize, std::uint32_t* outputSize)
{
    kernelLog("SED_USERCLIENT :%s: ::GetVersion \n", __FUNCTION__);
    auto* reply = static_cast<VersionOutputStruct*>(output);
    // Unlike the other methods, a failure here writes no status and leaves outputSize alone.
    if (input == nullptr || reply == nullptr || inputSize == 0) {
        kernelLog("SED_USERCLIENT :%s: ::Wrong params \n", __FUNCTION__);
        return kernel::kReturnNotPermitted;
    }
    reply->major = 2;
    reply->minor = 3;
    reply->patch = 99;
    if (outputSize != nullptr)
        *outputSize = sizeof(VersionOutputStruct);
    return kernel::kReturnSuccess;
}
