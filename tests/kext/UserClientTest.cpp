/*
 * Exercises the user client through which a user task opens the disk driver, trades a handshake
 * for a per-session key, and passes vendor commands to the disk. The fixture plugs and starts the
 * driver and installs a bridge that accepts every command, answering data-in requests with zero
 * bytes. KeyedClient builds each request from a CDB, a command code and a buffer, and signs it
 * with an 8-byte digest under the handshake key. The tests show stale keys, altered covered
 * fields, closed sessions, bad ranges and buffer failures being refused before the disk's command
 * log records anything. BufferLimits traces which bytes of the caller's buffer are wired before
 * and after the digest check.
 */
#include "KextFixture.h"

#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The 12-byte vendor CDB behind every keyed request; its leading 0xC0 routes it to the bridge.
const Bytes kVendorC0 = { 0xC0, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

class AcceptAll : public sim::ScsiBridgeModel {
public:
    // A good reply to every command. Data-in commands get requested zero bytes and others none, so
    // data that reaches a caller's buffer shows up as zeros.
    sim::ScsiReply execute(const sim::ScsiCommand& command) override
    {
        return sim::ScsiReply::good(Bytes(static_cast<std::size_t>(
            command.direction == kernel::ScsiDirection::FromTargetToInitiator ? command.requested : 0)));
    }
};

class UserClientTest : public KextTest {
protected:
    // Every test starts with a running driver whose disk accepts any vendor command through this
    // bridge.
    void SetUp() override
    {
        KextTest::SetUp();
        plugAndStart();
        disk->setBridge(std::make_shared<AcceptAll>());
    }
    // Calls through the dispatcher, as a connection does.
    kernel::Return call(com_mirrane_IOSEDUserClient01* c, unsigned selector, void* in, std::uint32_t inSize, void* out,
        std::uint32_t outSize)
    {
        // outSize goes in by pointer so the dispatcher can check and change it; whatever it writes
        // back is dropped here.
        return c->externalMethod(selector, in, inSize, out, &outSize);
    }
};

TEST_F(UserClientTest, HandshakeNeedsOpenAndMagic)
{
    auto* c = newClient();
    // value is preset to 0x1111 to show that a refused handshake writes only status and size.
    InitInputStruct in { kUserClientHandshakeMagic };
    InitOutputStruct out {};
    out.value = 0x1111;
    std::uint32_t size = sizeof out;
    EXPECT_EQ(c->sHandshake(&in, &out, sizeof in, &size), kernel::kReturnError) << "before selector 0";
    EXPECT_EQ(out.status, 12u);
    EXPECT_EQ(std::uint64_t { out.value }, 0x1111u) << "value not written";
    EXPECT_EQ(size, 12u);

    ASSERT_EQ(c->open(), kernel::kReturnSuccess);
    // Once open, a magic with its low bit flipped is refused, and a null input with the right size
    // is not permitted.
    InitInputStruct wrong { kUserClientHandshakeMagic ^ 1 };
    EXPECT_EQ(c->sHandshake(&wrong, &out, sizeof wrong, &size), kernel::kReturnError);
    EXPECT_EQ(out.status, 12u);
    EXPECT_EQ(c->sHandshake(nullptr, &out, sizeof in, &size), kernel::kReturnNotPermitted);

    ASSERT_EQ(c->sHandshake(&in, &out, sizeof in, &size), kernel::kReturnSuccess);
    EXPECT_EQ(out.status, 0u);
    // Two successful handshakes return different values. Because the key is derived from the value
    // through initializeIv, only the newest value yields a usable key.
    const std::uint64_t first = out.value;
    ASSERT_EQ(c->sHandshake(&in, &out, sizeof in, &size), kernel::kReturnSuccess);
    EXPECT_NE(std::uint64_t { out.value }, first) << "every handshake draws a new value";

    // The second handshake replaced the key: a request under the first key is refused.
    KeyedClient stale { c, {} };
    // stale rebuilds the key from the first value exactly as a client would. Its signed send gets
    // status 12, while the same request under the current value succeeds.
    DeviceHashing::initializeIv(stale.key, kUserClientKeyDerivation, first);
    Bytes data(8, 1);
    kernel::Return rc;
    EXPECT_EQ(stale.send(stale.request(2, kVendorC0, 0xD1, &data, true), &rc), 12u);
    EXPECT_EQ(rc, kernel::kReturnError);
    KeyedClient current { c, {} };
    DeviceHashing::initializeIv(current.key, kUserClientKeyDerivation, out.value);
    EXPECT_EQ(current.send(current.request(2, kVendorC0, 0xD1, &data, true)), 0u);
    closeClient(c);
}

TEST_F(UserClientTest, OpenCloseAndExclusiveAccess)
{
    auto* a = newClient();
    auto* b = newClient();
    EXPECT_FALSE(a->isOpen());
    EXPECT_EQ(a->open(), kernel::kReturnSuccess);
    // The same client may open again, but any other client is refused exclusive access until the
    // holder closes; closing an already closed client also succeeds.
    EXPECT_EQ(a->open(), kernel::kReturnSuccess) << "opening twice is allowed";
    EXPECT_TRUE(a->isOpen(driver));
    EXPECT_EQ(b->open(), kernel::kReturnExclusiveAccess);
    EXPECT_EQ(a->close(), kernel::kReturnSuccess);
    EXPECT_FALSE(driver->isOpen());
    EXPECT_EQ(b->open(), kernel::kReturnSuccess);
    EXPECT_EQ(b->close(), kernel::kReturnSuccess);
    EXPECT_EQ(b->close(), kernel::kReturnSuccess) << "close of a closed client";

    // Closing the connection closes the driver if the client still holds it.
    EXPECT_EQ(a->open(), kernel::kReturnSuccess);
    // The connection here still holds the driver, and tearing it down leaves the driver closed for
    // b.
    closeClient(a);
    EXPECT_FALSE(driver->isOpen());
    EXPECT_EQ(b->open(), kernel::kReturnSuccess);
    closeClient(b);
}

TEST_F(UserClientTest, CommandsNeedAKey)
{
    auto* c = newClient();
    KeyedClient k { c, {} };
    Bytes data(16, 7);
    struct Step {
        const char* name;
        std::function<void()> before;
    };
    // The steps run in order, each building on the last: never opened, open without a handshake,
    // and handshaked then closed. None of these states has a live key, so the handshake in the
    // third step does not let a later request through.
    const Step steps[] = {
        { "never opened", [] {} },
        { "opened, no handshake", [&] { ASSERT_EQ(c->open(), kernel::kReturnSuccess); } },
        { "closed after handshake",
            [&] {
                k.handshake();
                ASSERT_EQ(c->close(), kernel::kReturnSuccess);
            } },
    };
    for (const Step& s : steps) {
        s.before();
        // The log is cleared per step, so an empty log shows that neither the send nor the receive
        // reached the disk.
        disk->clearLog();
        kernel::Return rc;
        EXPECT_EQ(k.send(k.request(2, kVendorC0, 0xD1, &data, true), &rc), 12u) << s.name;
        EXPECT_EQ(rc, kernel::kReturnError) << s.name;
        const IFRecvOutputStruct out = k.recv(k.request(2, kVendorC0, 0xD0, &data, false), &rc);
        EXPECT_EQ(out.status, 12u) << s.name;
        EXPECT_EQ(rc, kernel::kReturnError) << s.name;
        EXPECT_TRUE(disk->commandLog().empty()) << s.name;
    }
    closeClient(c);
}

TEST_F(UserClientTest, NoOwningTaskIsRefused)
{
    kernel::UserClient* raw = nullptr;
    // A client made with a null owning task can still open, but its handshake and its media notice
    // both fail with status 12.
    ASSERT_EQ(driver->newUserClient(nullptr, nullptr, 0, nullptr, &raw), kernel::kReturnSuccess);
    auto* c = kernel::dynamicCast<com_mirrane_IOSEDUserClient01>(raw);
    ASSERT_EQ(c->open(), kernel::kReturnSuccess);
    InitInputStruct in { kUserClientHandshakeMagic };
    InitOutputStruct out {};
    std::uint32_t size = sizeof out;
    EXPECT_EQ(c->sHandshake(&in, &out, sizeof in, &size), kernel::kReturnError);
    EXPECT_EQ(out.status, 12u);
    MediaLineChangeInputStruct media { 1 };
    MediaLineChangeOutputStruct mediaOut {};
    size = sizeof mediaOut;
    EXPECT_EQ(c->sMediaOnOffLine(&media, &mediaOut, sizeof media, &size), kernel::kReturnError);
    EXPECT_EQ(mediaOut.status, 12u);
    closeClient(c);
}

TEST_F(UserClientTest, DispatcherChecksSelectorAndSizes)
{
    auto* c = newClient();
    VersionInputStruct vin { 0 };
    VersionOutputStruct vout {};
    struct Case {
        const char* name;
        unsigned selector;
        std::uint32_t inSize;
        std::uint32_t outSize;
        kernel::Return expected;
    };
    IFSendInputStruct big {};
    IFRecvOutputStruct bigOut {};
    // Sizes are checked per selector: send refuses 37 input bytes and a 16-byte reply, receive
    // refuses a 4-byte reply, version needs 4 bytes in, and selector 0 takes no input. Selectors 7
    // and 1000 are unsupported.
    const Case cases[] = {
        { "selector 7", 7, 4, 12, kernel::kReturnUnsupported },
        { "selector 1000", 1000, 0, 0, kernel::kReturnUnsupported },
        { "send with 37 bytes", 2, 37, 4, kernel::kReturnBadArgument },
        { "send with a 16-byte reply", 2, 38, 16, kernel::kReturnBadArgument },
        { "recv with a 4-byte reply", 3, 38, 4, kernel::kReturnBadArgument },
        { "version with 8 bytes in", 6, 8, 12, kernel::kReturnBadArgument },
        { "open with input", 0, 4, 0, kernel::kReturnBadArgument },
        { "version", 6, 4, 12, kernel::kReturnSuccess },
    };
    for (const Case& k : cases) {
        // Selector 6 gets the small version structs, the others the send and receive structs. The
        // sizes passed are independent of the real struct sizes, so only the dispatcher's checks
        // decide each case.
        void* in = k.selector == 6 ? static_cast<void*>(&vin) : static_cast<void*>(&big);
        void* out = k.selector == 6 ? static_cast<void*>(&vout) : static_cast<void*>(&bigOut);
        EXPECT_EQ(call(c, k.selector, in, k.inSize, out, k.outSize), k.expected) << k.name;
    }
    // Only the version case ran a method, filling in 2.3.99. No case reached the disk, and the
    // refused selector 0 never opened the driver.
    EXPECT_EQ(vout.major, 2u);
    EXPECT_EQ(vout.minor, 3u);
    EXPECT_EQ(vout.patch, 99u);
    EXPECT_TRUE(disk->commandLog().empty());
    EXPECT_FALSE(driver->isOpen()) << "a refused selector 0 never ran";
    // The dispatcher logs both the unsupported index and the mismatched sizes of the receive case.
    EXPECT_TRUE(kernel::KernelLog::contains("SED_USERCLIENT :getTargetAndMethodForIndex:(index = 7)\n"));
    EXPECT_TRUE(kernel::KernelLog::contains("SED_USERCLIENT :getTargetAndMethodForIndex: (count0 = 38,count1 = 4)\n"));
    closeClient(c);
}

TEST_F(UserClientTest, VersionOnAnyClient)
{
    auto* c = newClient();
    VersionInputStruct in { 0 };
    VersionOutputStruct out {};
    // size starts at 0 and comes back as 12, so the method sets the reply size itself. 2 * 10000 +
    // 3 * 100 + 99 = 20399 packs the version into one number.
    std::uint32_t size = 0;
    EXPECT_EQ(c->sGetVersion(&in, &out, sizeof in, &size), kernel::kReturnSuccess);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(out.major * 10000 + out.minor * 100 + out.patch, 20399u);
    // A zero input size is not permitted, and the refusal is logged.
    EXPECT_EQ(c->sGetVersion(&in, &out, 0, &size), kernel::kReturnNotPermitted);
    EXPECT_TRUE(kernel::KernelLog::contains("SED_USERCLIENT :sGetVersion: ::Wrong params \n"));
    closeClient(c);
}

TEST_F(UserClientTest, MediaNoticeOpensAroundItself)
{
    // Records the argument of each media-state message. The notice passes the online flag
    // normalised, so an input of 7 arrives as 1.
    struct Listener : kernel::Service {
        std::vector<std::uintptr_t> seen;
        kernel::Return message(unsigned type, kernel::Service*, void* argument) override
        {
            if (type == kernel::kMessageMediaStateHasChanged)
                seen.push_back(reinterpret_cast<std::uintptr_t>(argument));
            return kernel::kReturnSuccess;
        }
    };
    auto* listener = new Listener;
    listener->attach(driver);
    auto* c = newClient();
    MediaLineChangeInputStruct in { 7 };
    MediaLineChangeOutputStruct out { 0xAA };
    std::uint32_t size = sizeof out;
    // The client is not open, so the notice opens the driver around itself and closes it again
    // afterwards.
    EXPECT_EQ(c->sMediaOnOffLine(&in, &out, sizeof in, &size), kernel::kReturnSuccess);
    EXPECT_EQ(out.status, 0u);
    EXPECT_FALSE(driver->isOpen()) << "opened for the notice only";
    in.online = 0;
    EXPECT_EQ(c->sMediaOnOffLine(&in, &out, sizeof in, &size), kernel::kReturnSuccess);
    EXPECT_EQ(listener->seen, (std::vector<std::uintptr_t> { 1, 0 }));

    // Another client holds the driver: the open's refusal comes back, the reply untouched.
    auto* holder = newClient();
    ASSERT_EQ(holder->open(), kernel::kReturnSuccess);
    out.status = 0xAA;
    // Status stays at 0xAA and no third message is recorded, because the refused open stops the
    // notice before it is sent.
    EXPECT_EQ(c->sMediaOnOffLine(&in, &out, sizeof in, &size), kernel::kReturnExclusiveAccess);
    EXPECT_EQ(out.status, 0xAAu);
    EXPECT_EQ(listener->seen.size(), 2u);

    // An open client keeps the driver open across the notice, and its key.
    closeClient(holder);
    KeyedClient k { c, {} };
    k.handshake();
    // After the handshake the client is open, and the notice neither closes the driver nor drops
    // the key, so a signed send still succeeds.
    EXPECT_EQ(c->sMediaOnOffLine(&in, &out, sizeof in, &size), kernel::kReturnSuccess);
    EXPECT_TRUE(driver->isOpen(c));
    Bytes data(4, 0);
    EXPECT_EQ(k.send(k.request(2, kVendorC0, 0xD1, &data, true)), 0u);
    closeClient(c);
    listener->detach(driver);
    listener->release();
}

TEST_F(UserClientTest, DriverTerminationClosesItsClients)
{
    auto* c = newClient();
    ASSERT_EQ(c->open(), kernel::kReturnSuccess);
    // Terminating the driver closes its open client. Afterwards the client reports not attached
    // for both open and close, so the test releases it directly.
    driver->terminate();
    EXPECT_FALSE(c->isOpen());
    EXPECT_EQ(c->open(), kernel::kReturnNotAttached);
    EXPECT_EQ(c->close(), kernel::kReturnNotAttached);
    c->release();
}

// Requests whose digest no longer matches: status 12, kIOReturnError, and the disk receives nothing.
struct TamperCase {
    const char* name;
    bool send;
    std::size_t size;
    // Applied after signing, either to the request or to the data it points at.
    std::function<void(IFSendInputStruct&, Bytes&)> tamper;
    // True where the altered field lies outside what the digest covers, so the command must reach
    // the disk.
    bool accepted;
};

class Tamper : public UserClientTest, public ::testing::WithParamInterface<TamperCase> { };

TEST_P(Tamper, RefusedBeforeTheDisk)
{
    const TamperCase& c = GetParam();
    auto* client = newClient();
    KeyedClient k { client, {} };
    k.handshake();
    disk->clearLog();
    Bytes data(c.size);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    // The request is signed over the untouched data and only then altered, so the digest stays
    // that of the original request.
    IFSendInputStruct r = k.request(2, kVendorC0, c.send ? 0xD1 : 0xD0, &data, c.send);
    c.tamper(r, data);
    kernel::Return rc;
    std::uint32_t status;
    if (c.send)
        status = k.send(r, &rc);
    else
        status = k.recv(r, &rc).status;
    if (c.accepted) {
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(disk->commandLog().size(), 1u);
    } else {
        EXPECT_EQ(status, 12u);
        EXPECT_EQ(rc, kernel::kReturnError);
        EXPECT_TRUE(disk->commandLog().empty());
        // The send and receive refusals log different text, each naming size or code 2.
        EXPECT_TRUE(kernel::KernelLog::contains(
            c.send ? "::IFSend:Invalid construct size=2\n" : ":::IFRecv:Invalid construct :2\n"));
    }
    closeClient(client);
}

// For a send the digest covers the CDB, the command code and the first size mod 256 data bytes.
// 600 mod 256 = 88, so bytes 10 and 87 are covered but byte 88 is not, and 512 mod 256 = 0 covers
// no data. The transport field and receive data are never covered.
INSTANTIATE_TEST_SUITE_P(Cases, Tamper,
    ::testing::Values(
        TamperCase { "SendCdbByte", true, 16, [](IFSendInputStruct& r, Bytes&) { r.cdb[5] ^= 1; }, false },
        TamperCase { "SendCommandCode", true, 16, [](IFSendInputStruct& r, Bytes&) { r.commandCode = 0x47; }, false },
        TamperCase { "SendDigestBit", true, 16, [](IFSendInputStruct& r, Bytes&) { r.digest[7] ^= 0x80; }, false },
        TamperCase { "SendDataByte10Of600", true, 600, [](IFSendInputStruct&, Bytes& d) { d[10] ^= 1; }, false },
        TamperCase { "SendDataByte87Of600", true, 600, [](IFSendInputStruct&, Bytes& d) { d[87] ^= 1; }, false },
        TamperCase {
            "SendDataByte88Of600IsNotCovered", true, 600, [](IFSendInputStruct&, Bytes& d) { d[88] ^= 1; }, true },
        TamperCase { "Send512BytesAreNotCovered", true, 512, [](IFSendInputStruct&, Bytes& d) { d[0] ^= 1; }, true },
        TamperCase {
            "SendTransportIsNotCovered", true, 16, [](IFSendInputStruct& r, Bytes&) { r.transport = 1; }, true },
        TamperCase { "RecvCdbByte", false, 16, [](IFSendInputStruct& r, Bytes&) { r.cdb[0] = 0xC1; }, false },
        TamperCase { "RecvCommandCode", false, 16, [](IFSendInputStruct& r, Bytes&) { r.commandCode = 0xD1; }, false },
        TamperCase { "RecvDataIsNotCovered", false, 16, [](IFSendInputStruct&, Bytes& d) { d[0] ^= 1; }, true }),
    [](const ::testing::TestParamInfo<TamperCase>& info) { return std::string(info.param.name); });

TEST_F(UserClientTest, RequestFromAnotherSessionIsRefused)
{
    auto* a = newClient();
    KeyedClient ka { a, {} };
    ka.handshake();
    ASSERT_EQ(a->close(), kernel::kReturnSuccess);
    auto* b = newClient();
    KeyedClient kb { b, {} };
    kb.handshake();
    disk->clearLog();
    Bytes data(16, 3);
    // The request carries a's old key; b's key is different.
    KeyedClient forged { b, {} };
    // forged belongs to b but signs with a's key, so its request fails with status 12 and never
    // reaches the disk.
    std::memcpy(forged.key, ka.key, 8);
    EXPECT_EQ(forged.send(forged.request(2, kVendorC0, 0xD1, &data, true)), 12u);
    EXPECT_TRUE(disk->commandLog().empty());
    closeClient(a);
    closeClient(b);
}

// The request names the buffer; the kernel wires only what the digest covers until it has matched.
class BufferLimits : public UserClientTest {
protected:
    // Each test starts with a handshaked client, an empty command log and no recorded prepared
    // lengths, so preparedLengths lists only this test's wiring.
    void SetUp() override
    {
        UserClientTest::SetUp();
        client = newClient();
        keyed.client = client;
        keyed.handshake();
        disk->clearLog();
        task()->clearPreparedLengths();
    }
    void TearDown() override
    {
        // The copy-in hook is removed before closing, so a lambda that captures test locals is not
        // called after the test body ends.
        task()->setCopyInHook(nullptr);
        closeClient(client);
        UserClientTest::TearDown();
    }
    com_mirrane_IOSEDUserClient01* client = nullptr;
    KeyedClient keyed;
};

TEST_F(BufferLimits, OversizedOrWrappingRangesAreRefusedBeforeAnythingIsWired)
{
    Bytes small(64, 0);
    int copies = 0;
    // Counts reads of user memory; every case must be refused with no copy and nothing prepared.
    task()->setCopyInHook([&](std::uint64_t, std::uint64_t) { ++copies; });
    struct Case {
        const char* name;
        std::uint64_t address;
        std::uint32_t size;
    };
    const Case cases[] = {
        // A digest over the first size mod 256 = 0 bytes is easy to make; the size itself is a lie.
        { "1 GiB behind a 64-byte buffer", reinterpret_cast<std::uintptr_t>(small.data()), 0x40000000u },
        { "one byte above the cap", reinterpret_cast<std::uintptr_t>(small.data()),
            com_mirrane_IOSEDUserClient01::kMaxBufferSize + 1 },
        // 0xFF covered head bytes that do not wrap themselves: only the extension's own check of the
        // whole range stops them from being read.
        { "range wraps", 0xFFFFFFFFFFFFFF00ull, 0x1FF },
        { "null address", 0, 16 },
    };
    for (const Case& c : cases) {
        for (bool send : { true, false }) {
            IFSendInputStruct r = keyed.request(2, kVendorC0, send ? 0xD1 : 0xD0, nullptr, send);
            r.bufferAddress = c.address;
            r.bufferSize = c.size;
            // Re-sign with the forged size so that only the range check can refuse it.
            Bytes head(c.size % 256);
            // Head bytes are copied only from a non-null range that does not wrap. For the 1 GiB
            // case 0x40000000 mod 256 = 0, so there is no head. The wrapping range
            // 0xFFFFFFFFFFFFFF00 + 0x1FF overflows, so its 255 head bytes stay zero instead of
            // being read.
            if (!head.empty() && c.address != 0 && c.address + c.size > c.address)
                std::memcpy(
                    head.data(), reinterpret_cast<const void*>(static_cast<std::uintptr_t>(c.address)), head.size());
            // Signs the same way KeyedClient does: a send hashes the CDB, the head and the 2-byte
            // code, and a receive hashes the CDB and the code.
            unsigned char code[2] = { static_cast<unsigned char>(r.commandCode), 0 };
            DeviceHashing h(keyed.key);
            if (send)
                h.hash(
                    r.cdb, 12, head.empty() ? nullptr : head.data(), static_cast<unsigned char>(head.size()), code, 2);
            else
                h.hash(r.cdb, 12, code, 2, nullptr, 0);
            h.store(r.digest);
            kernel::Return rc;
            const std::uint32_t status = send ? keyed.send(r, &rc) : keyed.recv(r, &rc).status;
            EXPECT_EQ(status, 12u) << c.name;
            EXPECT_EQ(rc, kernel::kReturnError) << c.name;
            EXPECT_TRUE(task()->preparedLengths().empty()) << c.name;
            EXPECT_EQ(copies, 0) << c.name << ": user memory was read";
            EXPECT_TRUE(disk->commandLog().empty()) << c.name;
        }
    }
}

TEST_F(BufferLimits, ABufferTheTaskHasNotMappedIsRefusedWithoutFaulting)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // A reserved page with no access at all. The kernel cannot prepare it, so both directions are
    // refused with the same prepare message, which reads ::IFSend in both.
    void* reserved = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    for (bool send : { true, false }) {
        // The log is cleared per direction, so the check below sees only this direction's line.
        kernel::KernelLog::clear();
        Bytes data(300, 0x10);
        IFSendInputStruct r = keyed.request(2, kVendorC0, send ? 0xD1 : 0xD0, &data, send);
        r.bufferAddress = reinterpret_cast<std::uintptr_t>(reserved); // the digest was made over readable bytes
        kernel::Return rc;
        const std::uint32_t status = send ? keyed.send(r, &rc) : keyed.recv(r, &rc).status;
        EXPECT_EQ(status, 12u) << send;
        EXPECT_EQ(rc, kernel::kReturnError) << send;
        EXPECT_TRUE(kernel::KernelLog::contains(std::string("SED_USERCLIENT :")
            + (send ? "sIssueIFSend" : "sIssueIFRecv") + ": ::IFSend:Cannot prepare buffer\n"))
            << send;
        EXPECT_TRUE(disk->commandLog().empty()) << send;
    }
    ::munmap(reserved, page);
}

TEST_F(BufferLimits, TheCapItselfIsAccepted)
{
    // A buffer of exactly kMaxBufferSize bytes is accepted and reaches the disk whole; the cap is
    // at least 128 KiB.
    Bytes data(com_mirrane_IOSEDUserClient01::kMaxBufferSize, 0x3C);
    EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true)), 0u);
    EXPECT_GE(com_mirrane_IOSEDUserClient01::kMaxBufferSize, 131072u);
    ASSERT_EQ(disk->commandLog().size(), 1u);
    EXPECT_EQ(disk->commandLog()[0].command.dataOut.size(), data.size());
}

TEST_F(BufferLimits, OnlyTheCoveredBytesAreReadBeforeTheDigestMatches)
{
    Bytes data(100000, 0x42); // 100000 mod 256 = 160 covered bytes
    IFSendInputStruct bad = keyed.request(2, kVendorC0, 0xD1, &data, true);
    // With a bad digest only the 160 head bytes are wired. With a good one the head is wired first
    // and then the whole 100000 bytes.
    bad.digest[0] ^= 1;
    EXPECT_EQ(keyed.send(bad), 12u);
    EXPECT_EQ(task()->preparedLengths(), (std::vector<std::uint64_t> { 160 }));

    task()->clearPreparedLengths();
    EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true)), 0u);
    EXPECT_EQ(task()->preparedLengths(), (std::vector<std::uint64_t> { 160, 100000 }));

    // Data in: nothing at all is wired before the digest has matched.
    task()->clearPreparedLengths();
    // A receive hashes no data, so a bad digest is found before any part of the buffer is
    // prepared.
    IFSendInputStruct badRecv = keyed.request(2, kVendorC0, 0xD0, &data, false);
    badRecv.digest[3] ^= 4;
    EXPECT_EQ(keyed.recv(badRecv).status, 12u);
    EXPECT_TRUE(task()->preparedLengths().empty());
}

TEST_F(BufferLimits, CoveredBytesChangedAfterTheCheckAreRefused)
{
    Bytes data(300, 0x10); // 44 covered bytes
    int copies = 0;
    // The second copy-in comes after the digest matched. Changing byte 5, inside the 44 covered
    // bytes, at that point still gets the command refused. Byte 200 lies outside the covered
    // bytes, so the same change goes through.
    task()->setCopyInHook([&](std::uint64_t, std::uint64_t) {
        if (++copies == 2)
            data[5] ^= 0xFF; // between the digest check and wiring the whole buffer
    });
    EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true)), 12u);
    EXPECT_TRUE(disk->commandLog().empty());

    // A change beyond the covered bytes is not the digest's business.
    copies = 0;
    task()->setCopyInHook([&](std::uint64_t, std::uint64_t) {
        if (++copies == 2)
            data[200] ^= 0xFF;
    });
    EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true)), 0u);
}

TEST_F(BufferLimits, BufferFailuresAreRefusals)
{
    Bytes data(300, 0x10);
    struct Case {
        const char* name;
        kernel::Fault* fault;
        int skip;
        const char* line;
    };
    // Each fault is armed to fail once after skip successes. Skip 0 hits the head's descriptor or
    // prepare, and skip 1 those of the whole buffer.
    const Case cases[] = {
        { "head descriptor", &task()->createFault, 0, "::IFSend:Cannot map buffer\n" },
        { "head prepare", &task()->prepareFault, 0, "::IFSend:Cannot prepare buffer\n" },
        { "descriptor", &task()->createFault, 1, "::IFSend:Cannot map buffer\n" },
        { "prepare", &task()->prepareFault, 1, "::IFSend:Cannot prepare buffer\n" },
        { "mapping", &task()->mapFault, 1, "::IFSend:Cannot map buffer\n" },
    };
    for (const Case& c : cases) {
        kernel::KernelLog::clear();
        c.fault->arm(1, c.skip);
        kernel::Return rc;
        EXPECT_EQ(keyed.send(keyed.request(2, kVendorC0, 0xD1, &data, true), &rc), 12u) << c.name;
        EXPECT_EQ(rc, kernel::kReturnError) << c.name;
        EXPECT_TRUE(kernel::KernelLog::contains(std::string("SED_USERCLIENT :sIssueIFSend: ") + c.line)) << c.name;
        EXPECT_TRUE(disk->commandLog().empty()) << c.name;
        // Disarmed after each case, so a fault that never fired cannot hit the next case.
        c.fault->disarm();
    }
}

// The drive's answer must reach the caller, or the command reports that it did not: a read-only buffer
// is refused before the drive is asked, and one that turns read-only while the drive answers ends the
// command with a failed data phase and no bytes counted.
TEST_F(BufferLimits, DataInThatCannotReachTheCallerFailsTheCommand)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Makes the caller's page read-only while the drive answers, before the reply is written back
    // to it.
    struct ProtectingBridge : AcceptAll {
        void* page = nullptr;
        std::size_t length = 0;
        sim::ScsiReply execute(const sim::ScsiCommand& command) override
        {
            if (page != nullptr)
                ::mprotect(page, length, PROT_READ);
            return AcceptAll::execute(command);
        }
    };
    struct Case {
        const char* name;
        bool readOnlyBefore;
        bool readOnlyDuring;
        std::uint32_t status;
        kernel::Return result;
        bool reachesDrive;
    };
    // Status 130 with a successful return means the command ran but its data phase failed: no
    // bytes are counted, and the buffer keeps its 0x10 fill.
    const Case cases[] = {
        { "read-only from the start", true, false, 12u, kernel::kReturnError, false },
        { "read-only while the drive answers", false, true, 130u, kernel::kReturnSuccess, true },
        { "writable", false, false, 0u, kernel::kReturnSuccess, true },
    };
    for (const Case& c : cases) {
        auto* buffer = static_cast<std::uint8_t*>(
            ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(buffer, MAP_FAILED);
        std::memset(buffer, 0x10, page);
        auto bridge = std::make_shared<ProtectingBridge>();
        if (c.readOnlyDuring) {
            bridge->page = buffer;
            bridge->length = page;
        }
        disk->setBridge(bridge);
        disk->clearLog();
        kernel::KernelLog::clear();
        if (c.readOnlyBefore) {
            ASSERT_EQ(::mprotect(buffer, page, PROT_READ), 0);
        }
        // The buffer is named directly by address. A receive hashes no data, so the request needs
        // no re-signing.
        IFRecvInputStruct r = keyed.request(2, kVendorC0, 0xD0, nullptr, false);
        r.bufferAddress = reinterpret_cast<std::uintptr_t>(buffer);
        r.bufferSize = 300;
        kernel::Return rc;
        const IFRecvOutputStruct out = keyed.recv(r, &rc);
        EXPECT_EQ(out.status, c.status) << c.name;
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(disk->commandLog().size(), c.reachesDrive ? 1u : 0u) << c.name;
        if (c.readOnlyBefore) {
            EXPECT_TRUE(kernel::KernelLog::contains("SED_USERCLIENT :sIssueIFRecv: ::IFSend:Cannot prepare buffer\n"))
                << c.name;
        }
        if (c.reachesDrive) {
            const bool delivered = c.status == 0;
            EXPECT_EQ(out.transferred, delivered ? 300u : 0u) << c.name;
            EXPECT_EQ(buffer[0], delivered ? 0x00 : 0x10) << c.name;
            DeviceHashing h(keyed.key);
            // The reply digest covers the bytes actually delivered: all 300 zeros when delivered,
            // none when the data phase failed.
            h.hash(buffer, delivered ? 300 : 0, nullptr, 0, nullptr, 0);
            unsigned char digest[8];
            std::memcpy(digest, out.digest, 8);
            EXPECT_TRUE(h.match(digest)) << c.name << ": the digest covers what arrived";
        }
        ::munmap(buffer, page);
    }
}

TEST_F(BufferLimits, DataInReachesTheCallerOnlyThroughTheMapping)
{
    Bytes data(32, 0xEE);
    const IFRecvOutputStruct out = keyed.recv(keyed.request(2, kVendorC0, 0xD0, &data, false));
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.transferred, 32u);
    // The bridge's zeros have replaced the 0xEE fill in the caller's vector.
    EXPECT_EQ(data, Bytes(32, 0)) << "the bridge's answer arrived when the buffer was completed";
    // With no buffer the receive still succeeds, transfers nothing, and returns the digest of zero
    // data bytes.
    IFSendInputStruct zero = keyed.request(2, kVendorC0, 0xD0, nullptr, false);
    const IFRecvOutputStruct none = keyed.recv(zero);
    EXPECT_EQ(none.status, 0u);
    EXPECT_EQ(none.transferred, 0u);
    DeviceHashing h(keyed.key);
    h.hash(nullptr, 0, nullptr, 0, nullptr, 0);
    unsigned char digest[8];
    std::memcpy(digest, none.digest, 8);
    EXPECT_TRUE(h.match(digest)) << "the digest of no data bytes";
}

} // namespace
