#include "Clock.h"
#include "dfu/DFUEntryPoint.h"
#include "dfu/DfuSeDevice.h"
#include "dfu/STM32dfu.h"
#include "FirmwareFiller.h"
#include "Logging.h"
#include "SimBusFixture.h"
#include "usb/Stm32DfuDevice.h"

#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>

using namespace std::chrono_literals;
using sim::Stm32DfuDevice;

namespace {

constexpr uint8_t kDnload = 1;
constexpr uint8_t kGetStatus = 3;
constexpr uint8_t kClrStatus = 4;
constexpr uint8_t kAbort = 6;

std::vector<uint8_t> pattern(size_t n, uint8_t seed = 0)
{
    return sim::distinctFiller(n, seed);
}

// The engine log so far; logging starts with the first call.
std::string engineLog()
{
    if (Talvo::Logging::logFilePath().empty()) {
        const char* tmp = std::getenv("QUENLOW_TEST_TMP");
        Talvo::Logging::enableLogging(Talvo::Logging::DebugLevel, std::string(tmp ? tmp : "/tmp") + "/dfu.log");
    }
    std::ifstream in(Talvo::Logging::logFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The downloads and aborts a device received, without the status polls.
std::vector<Stm32DfuDevice::Request> commands(const Stm32DfuDevice& device)
{
    std::vector<Stm32DfuDevice::Request> out;
    for (const auto& r : device.requests()) {
        if (r.request != kGetStatus)
            out.push_back(r);
    }
    return out;
}

class DfuTest : public SimBusTest {
protected:
    std::shared_ptr<Stm32DfuDevice> plug(Stm32DfuDevice::Config config = {}, Stm32DfuDevice::Faults faults = {})
    {
        auto device = std::make_shared<Stm32DfuDevice>(config, faults);
        const uint32_t port = bus->plug(device);
        // The bus owns the device: a strong reference back would keep both alive for ever.
        device->setUnplugHandler([weak = std::weak_ptr<platform::usb::SimulatedBus>(bus), port] {
            if (auto bus = weak.lock())
                bus->unplug(port);
        });
        lastPort = port;
        return device;
    }

    uint32_t lastPort = 0;

    std::shared_ptr<UsbLib::DeviceHolder> only(uint16_t vid = 0x0483, uint16_t pid = 0xDF11)
    {
        auto found = DFU::STM32dfu::find(vid, pid);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : found.front();
    }

    bool flash(const std::shared_ptr<UsbLib::DeviceHolder>& holder, const std::vector<uint8_t>& image,
        uint32_t address = 0x08000000, uint32_t chunk = 2048)
    {
        if (!holder || !DFU::STM32dfu::prepare(holder))
            return false;
        DFU::SeDevice se(DFU::Device(holder), address, chunk);
        return se.uploadBinFirmware(image);
    }
};

} // namespace

TEST_F(DfuTest, FindFiltersByIdentifiersAndDescriptors)
{
    struct Case {
        const char* name;
        std::function<void(Stm32DfuDevice::Config&, Stm32DfuDevice::Faults&)> shape;
        bool found;
        const char* logged; // the line a skipped device leaves in the engine log
    };
    const std::vector<Case> cases = {
        { "bootloader as shipped", [](auto&, auto&) {}, true, "" },
        { "other vendor", [](auto& c, auto&) { c.vendorId = 0x0484; }, false, "" },
        { "other product", [](auto& c, auto&) { c.productId = 0xDF12; }, false, "" },
        { "no configuration", [](auto& c, auto&) { c.configurations = 0; }, false, "Invalid num of configurations." },
        { "no interface", [](auto& c, auto&) { c.interfaces = 0; }, false, "Invalid num of interfaces" },
        { "one alternate setting judged by setting 0", [](auto& c, auto&) { c.altSettings = 1; }, true, "" },
        { "setting 1 decides when there are two",
            [](auto& c, auto&) {
                c.altSettings = 2;
                c.secondAltClass = 0x08;
            },
            false, "Invalid interface for alternative settings" },
        { "second setting's class ignored with one setting",
            [](auto& c, auto&) {
                c.altSettings = 1;
                c.secondAltClass = 0x08;
            },
            true, "" },
        { "not the DFU class", [](auto& c, auto&) { c.interfaceClass = 0xFF; }, false,
            "Invalid interface for alternative settings" },
        { "not the DFU sub-class", [](auto& c, auto&) { c.interfaceSubClass = 0x02; }, false,
            "Invalid interface for alternative settings" },
        { "functional descriptor of 7 bytes", [](auto& c, auto&) { c.functionalLength = 7; }, false,
            "Invalid size for DFU descriptor" },
        { "functional descriptor of 10 bytes", [](auto& c, auto&) { c.functionalLength = 10; }, false,
            "Invalid size for DFU descriptor" },
        { "wrong functional descriptor type", [](auto& c, auto&) { c.functionalType = 0x24; }, false,
            "Invalid type for DFU descriptor" },
        { "device that cannot be opened", [](auto&, auto& f) { f.refuseOpen = true; }, false,
            "Cannot open DFU error LIBUSB_ERROR_ACCESS" },
    };
    for (const Case& c : cases) {
        Stm32DfuDevice::Config config;
        Stm32DfuDevice::Faults faults;
        c.shape(config, faults);
        const uint32_t port = bus->plug(std::make_shared<Stm32DfuDevice>(config, faults));
        const size_t logStart = engineLog().size();
        EXPECT_EQ(DFU::STM32dfu::find(0x0483, 0xDF11).size(), c.found ? 1u : 0u) << c.name;
        const std::string logged = engineLog().substr(logStart);
        // "[time] [error] [thread] text": one error line with the text.
        if (*c.logged) {
            EXPECT_NE(logged.find("[error] "), std::string::npos) << c.name << logged;
            EXPECT_NE(logged.find(std::string("] ") + c.logged + "\n"), std::string::npos) << c.name << logged;
        } else
            EXPECT_EQ(logged.find("[error]"), std::string::npos) << c.name << logged;
        bus->unplug(port);
    }
    EXPECT_EQ(bus->openHandles(), 0u);
}

TEST_F(DfuTest, ZeroIdentifiersAreNoWildcard)
{
    plug();
    Stm32DfuDevice::Config zero;
    zero.vendorId = 0;
    zero.productId = 0;
    zero.serial = "ZERO";
    plug(zero);
    const auto found = DFU::STM32dfu::find(0, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->getHwDesc().serial, "ZERO");
    EXPECT_EQ(DFU::STM32dfu::find(0x0483, 0).size(), 0u);
    EXPECT_EQ(DFU::STM32dfu::find(0x0483, 0xDF11).size(), 1u);
}

TEST_F(DfuTest, HardwareDescriptionAndHolderLifetime)
{
    Stm32DfuDevice::Config config;
    config.serial = "206C35A5534B";
    plug(config);
    {
        auto holder = only();
        ASSERT_TRUE(holder);
        const UsbLib::HwDesc desc = holder->getHwDesc();
        EXPECT_EQ(desc.vendorId, 0x0483);
        EXPECT_EQ(desc.productId, 0xDF11);
        EXPECT_EQ(desc.serial, "206C35A5534B");
        EXPECT_EQ(bus->openHandles(), 1u);
        EXPECT_TRUE(DFU::STM32dfu::prepare(holder));
        EXPECT_EQ(bus->claimedInterfaces(), 1u);
    }
    EXPECT_EQ(bus->openHandles(), 0u);
    EXPECT_EQ(bus->claimedInterfaces(), 0u);

    Stm32DfuDevice::Config noSerial;
    noSerial.productId = 0xDF12;
    noSerial.serial.clear();
    plug(noSerial);
    auto holder = only(0x0483, 0xDF12);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->getHwDesc().serial, "");
}

TEST_F(DfuTest, PrepareClaimsInterfaceZeroAndSelectsSettingZero)
{
    auto device = plug();
    auto holder = only();
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->getHandle()->claimInterface(0) >= 0);
    ASSERT_TRUE(holder->getHandle()->setInterfaceAltSetting(0, 1) >= 0);
    ASSERT_EQ(device->selectedAltSetting(), 1);
    EXPECT_TRUE(DFU::STM32dfu::prepare(holder));
    EXPECT_EQ(device->selectedAltSetting(), 0);
    // A second holder cannot claim what the first one holds.
    auto second = only();
    EXPECT_FALSE(DFU::STM32dfu::prepare(second));

    Stm32DfuDevice::Faults refuse;
    refuse.refuseClaim = true;
    Stm32DfuDevice::Config other;
    other.productId = 0xDF13;
    plug(other, refuse);
    EXPECT_FALSE(DFU::STM32dfu::prepare(only(0x0483, 0xDF13)));
    EXPECT_FALSE(DFU::STM32dfu::prepare(nullptr));
}

TEST_F(DfuTest, ImageOfOneChunkPlusOneByteLandsByteExact)
{
    Talvo::ScopedClockFactor fast(20.0);
    auto device = plug();
    const auto image = pattern(2049);
    ASSERT_TRUE(flash(only(), image));

    EXPECT_EQ(device->readFlash(0x08000000, 2049), image);
    EXPECT_EQ(device->readFlash(0x08000000 + 2049, 2047), std::vector<uint8_t>(2047, 0xFF));
    EXPECT_EQ(device->state(), Stm32DfuDevice::dfuIDLE);
    EXPECT_EQ(device->earlyPolls(), 0);
    // The abort that ended the download was the bootloader's leave: it answered its status and left the bus.
    EXPECT_TRUE(device->left());
    device->settle();
    EXPECT_EQ(bus->attachedCount(), 0u);

    // Erase first, then each chunk after its own address: 0x08000000 and 0x08000800, little-endian.
    const auto sent = commands(*device);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].request, kDnload);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t> { 0x41 }));
    EXPECT_EQ(sent[1].value, 0);
    EXPECT_EQ(sent[1].data, (std::vector<uint8_t> { 0x21, 0x00, 0x00, 0x00, 0x08 }));
    EXPECT_EQ(sent[2].value, 2);
    EXPECT_EQ(sent[2].data, std::vector<uint8_t>(image.begin(), image.begin() + 2048));
    EXPECT_EQ(sent[3].value, 0);
    EXPECT_EQ(sent[3].data, (std::vector<uint8_t> { 0x21, 0x00, 0x08, 0x00, 0x08 }));
    EXPECT_EQ(sent[4].value, 2);
    EXPECT_EQ(sent[4].data, (std::vector<uint8_t> { image[2048] }));
    EXPECT_EQ(sent[5].request, kAbort);
}

TEST_F(DfuTest, ImagesOfOtherShapes)
{
    Talvo::ScopedClockFactor fast(20.0);
    struct Case {
        size_t size;
        uint32_t address;
        uint32_t chunk;
        size_t chunks;
    };
    // Chunk counts worked out by hand: ceil(size / chunk).
    const std::vector<Case> cases = {
        { 1, 0x08000000, 2048, 1 },
        { 4096, 0x08004000, 2048, 2 },
        { 5000, 0x08020800, 1024, 5 },
        { 3000, 0x08001000, 1000, 3 },
    };
    for (const Case& c : cases) {
        Stm32DfuDevice::Config config;
        config.flashSize = 256 * 1024;
        auto device = plug(config);
        const auto image = pattern(c.size, static_cast<uint8_t>(c.chunk));
        ASSERT_TRUE(flash(only(), image, c.address, c.chunk)) << c.size;
        EXPECT_EQ(device->readFlash(c.address, static_cast<uint32_t>(c.size)), image) << c.size;
        EXPECT_EQ(device->readFlash(c.address + static_cast<uint32_t>(c.size), 16), std::vector<uint8_t>(16, 0xFF));
        const auto sent = commands(*device);
        // Erase, then address and data per chunk, then the abort.
        ASSERT_EQ(sent.size(), 1 + 2 * c.chunks + 1) << c.size;
        EXPECT_EQ(sent.back().request, kAbort);
        EXPECT_EQ(sent[sent.size() - 2].data.size(), c.size - (c.chunks - 1) * c.chunk);
        bus->unplug(lastPort);
    }
}

TEST_F(DfuTest, EmptyImageTouchesNothing)
{
    auto device = plug();
    auto holder = only();
    DFU::SeDevice se(DFU::Device(holder), 0x08000000, 2048);
    const size_t before = device->requests().size();
    EXPECT_TRUE(se.uploadBinFirmware({}));
    EXPECT_EQ(device->requests().size(), before);
}

TEST_F(DfuTest, ChunkSizeOutsideSixteenBitsFailsBeforeErasing)
{
    auto device = plug();
    auto holder = only();
    for (uint32_t chunk : { 0u, 65536u }) {
        DFU::SeDevice se(DFU::Device(holder), 0x08000000, chunk);
        const size_t before = device->requests().size();
        EXPECT_FALSE(se.uploadBinFirmware(pattern(10))) << chunk;
        EXPECT_EQ(device->requests().size(), before) << chunk;
    }
}

TEST_F(DfuTest, BusyWithZeroPollTimeIsPolledAgainAtOnce)
{
    // Clock time is the driver's sleeps alone: the thousands of polls may take as long as the machine makes them.
    Talvo::ScopedSteppedClock stepped;
    Stm32DfuDevice::Config config;
    config.erasePollMs = 0;
    config.commandPollMs = 0;
    config.busyReplies = 2000;
    auto device = plug(config);
    const auto start = Talvo::Clock::steadyNow();
    ASSERT_TRUE(flash(only(), pattern(100)));
    // Three commands of 2,000 busy replies each: even a 1 ms pause per poll would take six seconds.
    EXPECT_LT(Talvo::Clock::steadyNow() - start, 3s);
    EXPECT_GE(device->statusRequests(), 3 * 2000);
    EXPECT_EQ(device->readFlash(0x08000000, 100), pattern(100));
}

TEST_F(DfuTest, PollTimeIsHonouredWhileBusy)
{
    // On a stepped clock a poll comes exactly as long after the busy answer as the driver slept, whatever the
    // machine's load, so a wait too short or too long shows.
    Talvo::ScopedSteppedClock stepped;
    Stm32DfuDevice::Config config;
    config.erasePollMs = 300;
    config.commandPollMs = 30;
    config.busyReplies = 3;
    auto device = plug(config);
    ASSERT_TRUE(flash(only(), pattern(3000)));
    EXPECT_EQ(device->earlyPolls(), 0);
    // The erase, then an address and a data block for each of the two chunks: each answers busy three times,
    // naming 300 ms for the erase and 30 ms for the others.
    std::vector<double> named(3, 300.0);
    named.insert(named.end(), 4 * 3, 30.0);
    std::vector<double> waited;
    for (const auto wait : device->pollWaits())
        waited.push_back(std::chrono::duration<double, std::milli>(wait).count());
    EXPECT_EQ(waited, named);
    EXPECT_EQ(device->readFlash(0x08000000, 3000), pattern(3000));
}

TEST_F(DfuTest, DeviceThatStaysBusyFailsAfterTheBusyLimit)
{
    // On a stepped clock the time the driver waited is the sum of its sleeps, whatever the machine's load.
    Talvo::ScopedSteppedClock stepped;
    struct Case {
        const char* name;
        uint32_t erasePollMs;
        bool stuck;
        int busyPolls; // the polls after the first busy answer: one a poll time (at most the cap) until the limit
    };
    // A poll time of 24 bits (4.6 hours) is cut to the one-sleep cap; the device, polled early, stays busy.
    // Twelve polls of 4.9 s leave 1.2 s to the limit: the thirteenth sleep must stop there.
    const std::vector<Case> cases = { { "stuck busy", 40, true, 1500 }, { "maximum poll time", 0xFFFFFF, false, 12 },
        { "poll time that does not divide the limit", 4900, true, 13 } };
    for (const Case& c : cases) {
        Stm32DfuDevice::Config config;
        config.erasePollMs = c.erasePollMs;
        Stm32DfuDevice::Faults faults;
        faults.stuckBusy = c.stuck;
        // A driver that polls on past the limit, its sleeps cut to nothing, ends where the device stalls.
        faults.cutTransfer = 20000;
        auto device = plug(config, faults);
        const auto start = Talvo::Clock::steadyNow();
        EXPECT_FALSE(flash(only(), pattern(10))) << c.name;
        const auto elapsed = Talvo::Clock::steadyNow() - start;
        EXPECT_GE(elapsed, DFU::SeDevice::kMaxBusyWait) << c.name;
        // Bounded: neither a wait without end, nor a sleep of the device's 24-bit poll time, nor a last
        // sleep past the limit (the room is for the pause before the first poll, well below one poll).
        EXPECT_LT(elapsed, DFU::SeDevice::kMaxBusyWait + 2s) << c.name;
        // The status at the start, the one before erasing and the erase's first, then the busy polls.
        EXPECT_EQ(device->statusRequests(), 3 + c.busyPolls) << c.name;
        // Nothing was written: the erase never completed.
        EXPECT_EQ(commands(*device).size(), 1u) << c.name;
        bus->unplug(lastPort);
    }
}

TEST_F(DfuTest, LongPollTimeAfterLeavingIsCappedNotFailed)
{
    // The wait is the driver's sleeps alone, however long the machine holds it back.
    Talvo::ScopedSteppedClock stepped;
    Stm32DfuDevice::Config config;
    config.idlePollMs = 0xFFFFFF;
    auto device = plug(config);
    auto holder = only();
    ASSERT_TRUE(DFU::STM32dfu::prepare(holder));
    DFU::SeDevice se(DFU::Device(holder), 0x08000000, 2048);
    const auto start = Talvo::Clock::steadyNow();
    EXPECT_TRUE(se.leaveDFU());
    const auto elapsed = Talvo::Clock::steadyNow() - start;
    EXPECT_GE(elapsed, DFU::SeDevice::kMaxPollSleep);
    EXPECT_LT(elapsed, 4 * DFU::SeDevice::kMaxPollSleep);
}

TEST_F(DfuTest, ShortStatusReplyFailsTheTransfer)
{
    Talvo::ScopedClockFactor fast(20.0);
    // Status requests of a two-chunk image: 1 at construction, 2 before erasing, 3-4 erase, 5-6 address,
    // 7-8 data, 9-10 address, 11-12 data, 13 after the abort.
    for (int at : { 2, 3, 4, 8, 12, 13 }) {
        Stm32DfuDevice::Faults faults;
        faults.shortStatusAt = at;
        auto device = plug({}, faults);
        EXPECT_FALSE(flash(only(), pattern(2049))) << at;
        EXPECT_EQ(device->statusRequests(), at) << at;
        bus->unplug(lastPort);
    }
}

TEST_F(DfuTest, ErrorStateAfterBlockEndsTheSequence)
{
    Talvo::ScopedClockFactor fast(20.0);
    Stm32DfuDevice::Faults faults;
    faults.errorAfterBlock = 1;
    auto device = plug({}, faults);
    const auto image = pattern(3 * 2048);
    EXPECT_FALSE(flash(only(), image));
    EXPECT_EQ(device->state(), Stm32DfuDevice::dfuERROR);
    EXPECT_EQ(device->status(), Stm32DfuDevice::errWRITE);
    EXPECT_EQ(device->readFlash(0x08000000, 2048), std::vector<uint8_t>(image.begin(), image.begin() + 2048));
    EXPECT_EQ(device->readFlash(0x08000800, 2048), std::vector<uint8_t>(2048, 0xFF));
    // No retry and no clean-up: the failed chunk is the last request but its status poll.
    const auto sent = commands(*device);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.back().value, 2);
}

TEST_F(DfuTest, UnplugDuringDownloadFailsAndLeavesNothingOpen)
{
    Talvo::ScopedClockFactor fast(20.0);
    Stm32DfuDevice::Faults faults;
    faults.unplugAfterBlock = 1;
    auto device = plug({}, faults);
    {
        auto holder = only();
        EXPECT_FALSE(flash(holder, pattern(3 * 2048)));
        EXPECT_EQ(bus->attachedCount(), 0u);
        EXPECT_TRUE(DFU::STM32dfu::find(0x0483, 0xDF11).empty());
        DFU::Device gone(holder);
        EXPECT_FALSE(gone.abort());
        EXPECT_EQ(gone.getStatus().bState, 0);
    }
    EXPECT_EQ(bus->openHandles(), 0u);
    EXPECT_EQ(bus->claimedInterfaces(), 0u);
}

TEST_F(DfuTest, StartStateDecidesWhetherFlashingBegins)
{
    Talvo::ScopedClockFactor fast(20.0);
    struct Case {
        Stm32DfuDevice::State state;
        Stm32DfuDevice::Status status;
        bool flashes;
    };
    // dfuERROR clears with DFU_CLRSTATUS; in dfuDNLOAD-IDLE that request is not allowed and the device stalls.
    const std::vector<Case> cases = {
        { Stm32DfuDevice::dfuIDLE, Stm32DfuDevice::OK, true },
        { Stm32DfuDevice::dfuERROR, Stm32DfuDevice::errTARGET, true },
        { Stm32DfuDevice::dfuDNLOAD_IDLE, Stm32DfuDevice::OK, false },
    };
    for (const Case& c : cases) {
        auto device = plug();
        device->setState(c.state, c.status);
        EXPECT_EQ(flash(only(), pattern(64)), c.flashes) << int(c.state);
        const auto sent = commands(*device);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().request == kClrStatus, c.state != Stm32DfuDevice::dfuIDLE) << int(c.state);
        EXPECT_EQ(device->readFlash(0x08000000, 64) == pattern(64), c.flashes) << int(c.state);
        bus->unplug(lastPort);
    }
}

TEST_F(DfuTest, FlashMustBeErasedBeforeItIsWrittenAgain)
{
    // The part programs half-words and skips one that is not erased, unless it writes 0x0000 over it; the
    // bootloader reports no error for a skipped one.
    Talvo::ScopedClockFactor fast(20.0);
    auto device = plug();
    auto holder = only();
    ASSERT_TRUE(DFU::STM32dfu::prepare(holder));
    DFU::SeDevice se(DFU::Device(holder), 0x08000000, 2048);
    const std::vector<uint8_t> first { 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0x55, 0x66 };
    const std::vector<uint8_t> second { 0xAA, 0xBB, 0x00, 0x00, 0xCC, 0xDD, 0x77, 0x00 };
    // 0x2211 stays, 0x4433 takes 0x0000, the erased 0xFFFF takes 0xDDCC, 0x6655 stays under 0x0077.
    const std::vector<uint8_t> over { 0x11, 0x22, 0x00, 0x00, 0xCC, 0xDD, 0x55, 0x66 };
    ASSERT_TRUE(se.erase());
    ASSERT_TRUE(se.setAddress(0x08000800));
    ASSERT_TRUE(se.uploadChunk(first.data(), 8));
    ASSERT_TRUE(se.setAddress(0x08000800));
    EXPECT_TRUE(se.uploadChunk(second.data(), 8));
    EXPECT_EQ(device->status(), Stm32DfuDevice::OK);
    EXPECT_EQ(device->readFlash(0x08000800, 8), over);

    ASSERT_TRUE(se.erasePage(0x08000810)); // any address inside the page
    ASSERT_TRUE(se.setAddress(0x08000800));
    EXPECT_TRUE(se.uploadChunk(second.data(), 8));
    EXPECT_EQ(device->readFlash(0x08000800, 8), second);
    EXPECT_FALSE(se.uploadChunk(second.data(), 2049)); // beyond the chunk size: nothing sent
    EXPECT_FALSE(se.erasePage(0x07FFF000)); // outside the flash
    EXPECT_EQ(device->status(), 0x08);
}

TEST_F(DfuTest, EntryPointWithoutDeviceRefusesEverything)
{
    Talvo::DFUEntryPoint empty(nullptr);
    EXPECT_FALSE(empty.validateEntryPoint());
    EXPECT_EQ(empty.getVendorID(), 0);
    EXPECT_EQ(empty.getProductID(), 0);
    EXPECT_EQ(empty.getSerial(), "");
    EXPECT_FALSE(empty.prepareForUpdate());
    EXPECT_FALSE(empty.uploadFirmware(pattern(16), 0x08000000, 2048));
}
