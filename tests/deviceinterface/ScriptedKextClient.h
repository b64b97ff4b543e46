/*
 * Plays the kernel side of the device interface for tests. Every ScriptedKextClient made for one
 * entry shares a single KextScript, which says how to answer each selector and collects what was
 * sent. Each call takes the script's mutex, appends its selector, then dispatches on it. The
 * handshake derives an 8-byte key for that client from a counter value, and the receive path
 * stores a digest of the copied bytes under that key. serveScripted installs a factory so that
 * each connection opened on the entry gets a fresh client over the same script.
 */
#pragma once

// A serving side for the connection logic's fault paths: a user client on a plain driver entry that
// answers each selector as the test scripts it, keeps the contract's digests with the session key
// it hands out, and records every call. The real kernel extension is used by the end-to-end tests.

#include <DeviceHashing.h>
#include <kernel/Return.h>
#include <registry/Connection.h>
#include <UserClientRecords.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// Tests set the answer fields before connecting and read the recorded fields afterwards.
struct KextScript {
    std::mutex mutex;
    std::vector<std::uint32_t> selectors; // every call, in order
    int exclusiveTimes = 0; // selector 0 answers exclusive access this often first
    // When set, selector 0 refuses with exclusive access on every call, and exclusiveTimes is
    // still counted down.
    bool exclusiveForever = false;
    std::int32_t openResult = kernel::kReturnSuccess;
    std::int32_t handshakeResult = kernel::kReturnSuccess;
    std::uint32_t handshakeStatus = 0;
    // Each handshake, from any client over this script, hands out this value and then increments
    // it.
    std::uint64_t nextHandshakeValue = 0x1122334455667788ull;
    std::vector<std::vector<unsigned char>> keys; // the key of every handshake
    std::vector<IFSendInputStruct> requests; // selectors 2 and 3
    std::vector<std::vector<std::uint8_t>> sentData; // selector 2: the data as the buffer held it
    // Selector 3's reply.
    std::vector<std::uint8_t> replyData;
    std::uint32_t replyStatus = 0;
    long long replyTransferred = -1; // -1: the size of replyData
    // Flips one bit of the digest that selector 3 returns, after the digest has been computed.
    bool tamperReplyDigest = false;
    std::uint32_t sendStatus = 0;
    // A non-success value is returned by selectors 2 and 3 after the request is recorded, but
    // before any data, status or digest is written.
    std::int32_t commandCallResult = kernel::kReturnSuccess;
    // Number of live ScriptedKextClient objects over this script, kept by the constructor and
    // destructor under the mutex.
    int clients = 0;
};

class ScriptedKextClient : public platform::registry::UserClient {
public:
    explicit ScriptedKextClient(std::shared_ptr<KextScript> script)
        : m_script(std::move(script))
    {
        // Counting under the lock keeps the count consistent when clients are made or destroyed on
        // other threads.
        std::lock_guard<std::mutex> lock(m_script->mutex);
        ++m_script->clients;
    }
    ~ScriptedKextClient() override
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        --m_script->clients;
    }

    platform::Status callMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
        std::size_t* outputSize) override
    {
        KextScript& s = *m_script;
        // The whole call runs under the script's mutex, so calls from several clients are
        // serialised and recorded in arrival order.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.selectors.push_back(selector);
        switch (selector) {
        case kSelectorOpen:
            // With exclusiveTimes = 2 and exclusiveForever false, the first two opens return
            // exclusive access and the third returns openResult.
            if (s.exclusiveForever || s.exclusiveTimes > 0) {
                if (s.exclusiveTimes > 0)
                    --s.exclusiveTimes;
                return kernel::kReturnExclusiveAccess;
            }
            return s.openResult;
        case kSelectorClose:
            // Closing clears the session key, so a new handshake is needed to set another one.
            std::memset(m_key, 0, sizeof m_key);
            return kernel::kReturnSuccess;
        case kSelectorHandshake: {
            auto* reply = static_cast<InitOutputStruct*>(output);
            // A wrong input size or a too-small output buffer fails before anything beyond the
            // selector is recorded, and nextHandshakeValue is not advanced.
            if (inputSize != sizeof(InitInputStruct) || *outputSize < sizeof *reply)
                return kernel::kReturnBadArgument;
            reply->status = s.handshakeStatus;
            reply->value = s.nextHandshakeValue++;
            // The key is set and recorded, all 8 bytes, even when handshakeResult makes the call
            // fail.
            DeviceHashing::initializeIv(m_key, kUserClientKeyDerivation, reply->value);
            s.keys.emplace_back(m_key, m_key + 8);
            return s.handshakeResult;
        }
        case kSelectorIFSend: {
            const auto* request = static_cast<const IFSendInputStruct*>(input);
            // The request is copied before commandCallResult is checked, so failed calls are
            // recorded too.
            s.requests.push_back(*request);
            const auto* data
                = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(request->bufferAddress));
            s.sentData.emplace_back(data, data + (data != nullptr ? request->bufferSize : 0));
            if (s.commandCallResult != kernel::kReturnSuccess)
                return s.commandCallResult;
            static_cast<IFSendOutputStruct*>(output)->status = s.sendStatus;
            return kernel::kReturnSuccess;
        }
        case kSelectorIFRecv: {
            const auto* request = static_cast<const IFRecvInputStruct*>(input);
            s.requests.push_back(*request);
            if (s.commandCallResult != kernel::kReturnSuccess)
                return s.commandCallResult;
            auto* buffer = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(request->bufferAddress));
            // At most the caller's buffer size is copied: with 10 reply bytes and a 4-byte buffer,
            // n is 4.
            const std::size_t n = std::min<std::size_t>(s.replyData.size(), request->bufferSize);
            if (n != 0)
                std::memcpy(buffer, s.replyData.data(), n);
            auto* reply = static_cast<IFRecvOutputStruct*>(output);
            reply->status = s.replyStatus;
            // A non-negative replyTransferred is reported as set, even when it differs from the
            // bytes copied, for example 100 with n = 4.
            reply->transferred = s.replyTransferred < 0 ? static_cast<std::uint32_t>(n)
                                                        : static_cast<std::uint32_t>(s.replyTransferred);
            // The digest covers only the n bytes actually copied, under this client's key from its
            // latest handshake.
            DeviceHashing h(m_key);
            h.hash(buffer, static_cast<int>(n), nullptr, 0, nullptr, 0);
            h.store(reply->digest);
            if (s.tamperReplyDigest)
                reply->digest[3] ^= 0x10;
            return kernel::kReturnSuccess;
        }
        default:
            return kernel::kReturnUnsupported;
        }
    }

private:
    std::shared_ptr<KextScript> m_script;
    unsigned char m_key[8] = {};
};

// The lambda holds its own copy of the shared pointer, so the script lives as long as the factory.
// The factory ignores its first argument and always reports success.
inline void serveScripted(platform::registry::ObjectHandle entry, const std::shared_ptr<KextScript>& script)
{
    platform::registry::setUserClientFactory(
        entry, [script](std::uint32_t, std::shared_ptr<platform::registry::UserClient>& client) {
            client = std::make_shared<ScriptedKextClient>(script);
            return platform::status::success;
        });
}
