/*
 * Simulates an STM32 system bootloader in DfuSe mode on a simulated USB bus. controlTransfer logs
 * each request under the mutex, applies any configured cut fault, and hands the rest to carryOut,
 * which dispatches downloads, status polls, state reads, clear-status and abort. A download only
 * stores its block and enters dfuDNLOAD_SYNC. Later GETSTATUS polls run a busy period, then
 * execute() applies the block to the in-memory flash as an erase, an address-pointer or a data
 * command. An abort after a download makes the next status the last answer, after which a thread
 * unplugs the device and calls the leave handler; settle() joins that thread, and powerCycle()
 * restores dfuIDLE while keeping the flash.
 */
#include "Stm32DfuDevice.h"

#include "Clock.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

using platform::usb::ErrorPipe;

// Request codes of the DFU class, carried in setup.request; carryOut handles DNLOAD, GETSTATUS,
// GETSTATE, CLRSTATUS and ABORT, and every other code stalls.
enum Request : uint8_t {
    DFU_DETACH = 0,
    DFU_DNLOAD = 1,
    DFU_UPLOAD = 2,
    DFU_GETSTATUS = 3,
    DFU_CLRSTATUS = 4,
    DFU_GETSTATE = 5,
    DFU_ABORT = 6,
};

// bmRequestType values for class requests to an interface, host-to-device and device-to-host;
// carryOut stalls any other request type.
constexpr uint8_t kClassOut = 0x21;
constexpr uint8_t kClassIn = 0xA1;
// First byte of a block-0 download, selecting the DfuSe command; execute() tells the commands
// apart by this byte together with the block length (1 or 5).
constexpr uint8_t kEraseCommand = 0x41;
constexpr uint8_t kSetAddressCommand = 0x21;

// Alternate setting a is named by string index kFirstAltString + a, so the two default settings
// use 4 and 5.
enum StringIndex : uint8_t { kProductString = 2, kSerialString = 3, kFirstAltString = 4 };

// Reads four bytes from `at`, lowest first, and the caller must keep at + 3 in range; execute()
// does so by requiring a 5-byte block and reading from 1. Example: 00 00 00 08 gives 0x08000000.
uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

// The address pointer starts at the flash base, and the flash starts fully erased (0xFF) with the
// configured image copied over its start; an image longer than flashSize is cut to fit.
Stm32DfuDevice::Stm32DfuDevice(Config config, Faults faults)
    : m_config(std::move(config))
    , m_faults(faults)
    , m_addressPointer(m_config.flashBase)
    , m_flash(m_config.flashSize, 0xFF)
{
    std::copy_n(m_config.flash.begin(), std::min<size_t>(m_config.flash.size(), m_flash.size()), m_flash.begin());
}

void Stm32DfuDevice::setUnplugHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplug = std::move(handler);
}

// Joining from the departure thread itself would deadlock, so that thread is detached. On any
// other thread, settle() waits for the departure to finish so its lambda never outlives this
// object.
Stm32DfuDevice::~Stm32DfuDevice()
{
    // The departure may drop the last reference itself; it touches nothing of the device after that.
    if (m_departure.joinable() && m_departure.get_id() == std::this_thread::get_id())
        m_departure.detach();
    else
        settle();
}

// Returns at once on the departure thread, which cannot join itself. m_settling queues concurrent
// callers: the first moves the thread out and joins it, and later callers find nothing to join
// only after that join is done. The thread is taken under m_mutex but joined without it, because
// depart() needs m_mutex.
void Stm32DfuDevice::settle()
{
    // The departure's own handlers may settle the device: it is on its way out already.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_departureId == std::this_thread::get_id())
            return;
    }
    // Every caller waits until the departure is over, not only the one that joins it.
    std::lock_guard<std::mutex> settling(m_settling);
    std::thread departure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        departure = std::move(m_departure);
    }
    if (!departure.joinable())
        return;
    departure.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared after the join so that later calls on this thread id are not mistaken for the
    // finished departure.
    m_departureId = {};
}

// Runs on the departure thread, and m_unplugged makes it a no-op when the device is already off
// the bus (for example after a cut fault). The handlers are copied under the lock and called after
// it is released, unplug first and then leave.
void Stm32DfuDevice::depart()
{
    std::function<void()> unplug;
    std::function<void()> leave;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_unplugged)
            return;
        m_unplugged = true;
        unplug = m_unplug;
        leave = m_leave;
    }
    if (unplug)
        unplug();
    if (leave)
        leave();
}

void Stm32DfuDevice::setLeaveHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_leave = std::move(handler);
}

bool Stm32DfuDevice::left() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_left;
}

void Stm32DfuDevice::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
}

// Joins any departure first, so the old thread cannot unplug the device after it comes back. The
// flash, request log, status counters, faults, alt setting and m_dataBlocks are kept, so
// errorAfterBlock and unplugAfterBlock count across power cycles.
void Stm32DfuDevice::powerCycle()
{
    settle();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugged = false;
    m_unplugNow = false;
    m_leaving = false;
    m_left = false;
    m_departing = false;
    m_state = dfuIDLE;
    m_status = OK;
    m_addressPointer = m_config.flashBase;
    m_pending.clear();
    m_busyLeft = 0;
}

// Forces state and status directly, bypassing the transfer logic, for example to begin in
// dfuERROR.
void Stm32DfuDevice::setState(State state, Status status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
    m_status = status;
}

// Returns an empty vector for any range not wholly inside the flash; otherwise returns a copy of
// the bytes starting at address - flashBase.
std::vector<uint8_t> Stm32DfuDevice::readFlash(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!inFlash(address, length))
        return {};
    const auto begin = m_flash.begin() + (address - m_config.flashBase);
    return std::vector<uint8_t>(begin, begin + length);
}

std::vector<Stm32DfuDevice::Request> Stm32DfuDevice::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

Stm32DfuDevice::State Stm32DfuDevice::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

Stm32DfuDevice::Status Stm32DfuDevice::status() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

int Stm32DfuDevice::statusRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statusRequests;
}

int Stm32DfuDevice::earlyPolls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_earlyPolls;
}

std::vector<std::chrono::nanoseconds> Stm32DfuDevice::pollWaits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pollWaits;
}

int Stm32DfuDevice::selectedAltSetting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_altSetting;
}

platform::usb::DeviceDescriptor Stm32DfuDevice::deviceDescriptor() const
{
    platform::usb::DeviceDescriptor d;
    d.idVendor = m_config.vendorId;
    d.idProduct = m_config.productId;
    d.bcdDevice = m_config.bcdDevice;
    d.iProduct = kProductString;
    // Index 0 means no serial string, which matches stringDescriptor refusing index 3 when no
    // serial is set.
    d.iSerialNumber = m_config.serial.empty() ? 0 : kSerialString;
    d.bNumConfigurations = m_config.configurations;
    return d;
}

// Builds a single configuration whenever the count is nonzero, whatever that count is. Interface 0
// gets altSettings alternate settings, every further interface gets one, and every setting carries
// the same functional descriptor as its extra bytes.
std::vector<platform::usb::ConfigDescriptor> Stm32DfuDevice::configurations() const
{
    std::vector<platform::usb::ConfigDescriptor> configs;
    if (m_config.configurations == 0)
        return configs;
    // DFU functional descriptor: attributes (download, manifestation tolerant, will detach), detach
    // time-out, transfer size and the DfuSe version 1.1a.
    std::vector<uint8_t> functional = { 9, m_config.functionalType, 0x0B, 0xFF, 0x00,
        static_cast<uint8_t>(m_config.transferSize), static_cast<uint8_t>(m_config.transferSize >> 8), 0x1A, 0x01 };
    // functionalLength cuts or zero-pads the 9 bytes, and bLength is rewritten to match, so
    // descriptors of other lengths can be presented; a length of 0 leaves no functional descriptor
    // at all.
    functional.resize(m_config.functionalLength, 0);
    if (!functional.empty())
        functional[0] = m_config.functionalLength;
    platform::usb::ConfigDescriptor config;
    for (uint8_t i = 0; i < m_config.interfaces; ++i) {
        platform::usb::Interface interface;
        const uint8_t alts = i == 0 ? m_config.altSettings : 1;
        for (uint8_t a = 0; a < alts; ++a) {
            platform::usb::AltSetting alt;
            alt.bInterfaceNumber = i;
            alt.bAlternateSetting = a;
            alt.bInterfaceClass = m_config.interfaceClass;
            alt.bInterfaceSubClass = m_config.interfaceSubClass;
            // Only setting 1 can take the different class, and it then gets sub-class 0.
            if (a == 1 && m_config.secondAltClass != 0) {
                alt.bInterfaceClass = m_config.secondAltClass;
                alt.bInterfaceSubClass = 0;
            }
            alt.bInterfaceProtocol = 0x02;
            alt.iInterface = static_cast<uint8_t>(kFirstAltString + a);
            alt.extra = functional;
            interface.altSettings.push_back(alt);
        }
        config.interfaces.push_back(interface);
    }
    configs.push_back(config);
    return configs;
}

// Returns false for any index it has no string for, including the serial index when no serial is
// set and the second alt name when there is only one setting.
bool Stm32DfuDevice::stringDescriptor(uint8_t index, std::string& out) const
{
    if (index == kProductString) {
        out = "DFU in FS Mode";
        return true;
    }
    if (index == kSerialString && !m_config.serial.empty()) {
        out = m_config.serial;
        return true;
    }
    if (index == kFirstAltString) {
        // DfuSe names each alternate setting after its memory layout.
        char name[64];
        // With the defaults, 128 KiB in 2048-byte pages prints 064 pages of 002 KiB at base
        // 0x08000000.
        std::snprintf(name, sizeof name, "@Internal Flash  /0x%08X/%03u*%03uKg", m_config.flashBase,
            m_config.flashSize / m_config.pageSize, m_config.pageSize / 1024);
        out = name;
        return true;
    }
    if (index == kFirstAltString + 1 && m_config.altSettings > 1) {
        out = "@Option Bytes  /0x1FFFF800/01*016 e";
        return true;
    }
    return false;
}

// Open and claim answer only from the fault switches and change no device state.
int Stm32DfuDevice::acceptOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults.refuseOpen ? platform::usb::ErrorAccess : platform::usb::Success;
}

int Stm32DfuDevice::acceptClaim(int /*interfaceNumber*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults.refuseClaim ? platform::usb::ErrorBusy : platform::usb::Success;
}

// Records the setting without checking it against the descriptors; the DFU request handling never
// reads it.
int Stm32DfuDevice::selectAltSetting(int /*interfaceNumber*/, int altSetting)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_altSetting = altSetting;
    return platform::usb::Success;
}

// All work happens under one lock, and the unplug handler runs after the lock is released so it
// may call back into the device. Once the device is unplugged, every transfer fails with
// ErrorNoDevice and is not logged.
int Stm32DfuDevice::controlTransfer(const platform::usb::Setup& setup, unsigned char* data)
{
    std::function<void()> unplug;
    int result = ErrorPipe;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_unplugged)
            return platform::usb::ErrorNoDevice;
        // refuseDownload is asked only for a download that would begin one (in dfuIDLE), before
        // logging, so a refused request leaves no entry in requests() and does not advance the
        // cutTransfer count.
        if (setup.request == DFU_DNLOAD && m_state == dfuIDLE && m_faults.refuseDownload && m_faults.refuseDownload())
            return platform::usb::ErrorIo;
        Request logged;
        logged.request = setup.request;
        logged.value = setup.value;
        const bool out = setup.requestType == kClassOut;
        // Only outgoing data is logged; for an IN request the buffer holds nothing yet.
        if (out && data)
            logged.data.assign(data, data + setup.length);
        m_requests.push_back(std::move(logged));

        // cutTransfer counts logged requests from 1, so a value of 3 cuts the third request that
        // reached the device.
        const bool cutHere = m_faults.cutTransfer == static_cast<int>(m_requests.size());
        // UnplugBefore skips carryOut entirely, so the DFU state is left untouched.
        if (cutHere && m_faults.cut == Faults::Cut::UnplugBefore) {
            m_unplugNow = true;
        } else if (cutHere && m_faults.cut == Faults::Cut::Stall) {
            result = stall();
        } else {
            result = carryOut(setup, data);
            // execute() may already have set m_unplugNow for unplugAfterBlock. In either case the
            // request was carried out, but its result is replaced below with ErrorNoDevice.
            m_unplugNow = m_unplugNow || (cutHere && m_faults.cut == Faults::Cut::UnplugAfter);
        }
        if (m_unplugNow) {
            m_unplugNow = false;
            m_unplugged = true;
            unplug = m_unplug;
            result = platform::usb::ErrorNoDevice;
        }
        // A bootloader that has given its last answer leaves the bus once the host has it, in the poll time it
        // named.
        if (m_left && !m_departing) {
            // m_left stays true until powerCycle clears it, so this flag is what keeps it to one
            // departure thread per power-up.
            m_departing = true;
            const std::chrono::milliseconds poll(m_config.idlePollMs);
            // The thread captures this and sleeps idlePollMs before depart(); the destructor or
            // settle() joins it.
            m_departure = std::thread([this, poll] {
                Talvo::Clock::sleepFor(poll);
                depart();
            });
            // Recorded so that settle(), when called from handlers on this thread, recognises the
            // thread and does not join itself.
            m_departureId = m_departure.get_id();
        }
    }
    if (unplug)
        unplug();
    return result;
}

// Any request type other than the two class-interface types, or one addressed to a nonzero
// interface, stalls. GETSTATE needs a buffer of at least one byte, and CLRSTATUS is accepted only
// in dfuERROR. Anything unmatched falls through to stall(), which puts the device in dfuERROR.
int Stm32DfuDevice::carryOut(const platform::usb::Setup& setup, unsigned char* data)
{
    const bool out = setup.requestType == kClassOut;
    const bool in = setup.requestType == kClassIn;
    if ((!out && !in) || setup.index != 0)
        return stall();
    if (out && setup.request == DFU_DNLOAD)
        return download(setup, data);
    if (in && setup.request == DFU_GETSTATUS)
        return getStatus(data, setup.length);
    if (in && setup.request == DFU_GETSTATE && setup.length >= 1) {
        data[0] = m_state;
        return 1;
    }
    if (out && setup.request == DFU_CLRSTATUS && m_state == dfuERROR) {
        m_state = dfuIDLE;
        m_status = OK;
        return 0;
    }
    // An abort is accepted in idle and around downloads, but only one in dfuDNLOAD_IDLE (after a
    // completed block) makes the next status the last answer. With abortStalls set, every abort
    // stalls.
    if (out && setup.request == DFU_ABORT && !m_faults.abortStalls
        && (m_state == dfuIDLE || m_state == dfuDNLOAD_SYNC || m_state == dfuDNLOAD_IDLE)) {
        m_leaving = m_state == dfuDNLOAD_IDLE;
        m_state = dfuIDLE;
        m_pending.clear();
        return 0;
    }
    return stall();
}

// Returns ErrorPipe so callers can return it directly. It also cancels a pending leave, so a
// request that stalls between the abort and its status keeps the bootloader on the bus.
int Stm32DfuDevice::stall()
{
    m_leaving = false;
    m_state = dfuERROR;
    m_status = errSTALLEDPKT;
    return ErrorPipe;
}

// Only stores the block and its number; nothing is written until a later GETSTATUS runs execute().
// A second download while in dfuDNLOAD_SYNC stalls.
int Stm32DfuDevice::download(const platform::usb::Setup& setup, const unsigned char* data)
{
    if (m_state != dfuIDLE && m_state != dfuDNLOAD_IDLE)
        return stall();
    // Leaving by a zero-length download is not offered by this bootloader model; blocks beyond the
    // transfer size cannot come in one request.
    if (setup.length == 0 || setup.length > m_config.transferSize || !data)
        return stall();
    m_pending.assign(data, data + setup.length);
    m_pendingBlock = setup.value;
    m_state = dfuDNLOAD_SYNC;
    // The accepted byte count is returned as the transfer length.
    return setup.length;
}

void Stm32DfuDevice::startBusy()
{
    // The erase poll time applies to any block-0 download that begins with the erase byte,
    // whatever its length; everything else gets the command poll time.
    const bool erase = m_pendingBlock == 0 && !m_pending.empty() && m_pending[0] == kEraseCommand;
    m_pollMs = erase ? m_config.erasePollMs : m_config.commandPollMs;
    m_busyLeft = m_config.busyReplies;
    m_state = dfuDNBUSY;
    m_busyReported = Talvo::Clock::steadyNow();
}

// A buffer under 6 bytes stalls but still counts as a status request. The first status after a
// download enters dfuDNBUSY, or executes at once when busyReplies is 0 or less. With busyReplies
// 1, the first status moves SYNC to BUSY, and the next status that is on time executes the block.
int Stm32DfuDevice::getStatus(unsigned char* data, uint16_t length)
{
    ++m_statusRequests;
    if (length < 6)
        return stall();
    if (m_state == dfuDNLOAD_SYNC) {
        startBusy();
        if (m_busyLeft <= 0)
            execute();
    } else if (m_state == dfuDNBUSY) {
        const auto now = Talvo::Clock::steadyNow();
        m_pollWaits.push_back(now - m_busyReported);
        // A poll before the poll time counts as early and spends no busy reply. The reference time
        // moves to every poll, so an early poll restarts the wait, and a host that keeps polling
        // early never completes the command.
        if (now - m_busyReported < std::chrono::milliseconds(m_pollMs)) {
            ++m_earlyPolls;
        } else if (!m_faults.stuckBusy && --m_busyLeft <= 0) {
            execute();
        }
        m_busyReported = now;
    }
    // bwPollTimeout is the busy poll time in dfuDNBUSY, idlePollMs in dfuIDLE and 0 in any other
    // state, written as three bytes, lowest first.
    const uint32_t poll = m_state == dfuDNBUSY ? m_pollMs : (m_state == dfuIDLE ? m_config.idlePollMs : 0);
    data[0] = m_status;
    data[1] = static_cast<uint8_t>(poll);
    data[2] = static_cast<uint8_t>(poll >> 8);
    data[3] = static_cast<uint8_t>(poll >> 16);
    data[4] = m_state;
    data[5] = 0;
    // After the answer that ends a download the bootloader starts the application, in the poll time it named.
    m_left = m_leaving && m_state == dfuIDLE;
    m_leaving = false;
    // The short answer comes after all six bytes were filled and every state change has happened.
    if (m_faults.shortStatusAt != 0 && m_statusRequests == m_faults.shortStatusAt)
        return 3;
    return 6;
}

// Drops any pending block; the error status stays until CLRSTATUS or setState replaces it.
void Stm32DfuDevice::fail(Status status)
{
    m_state = dfuERROR;
    m_status = status;
    m_pending.clear();
}

// The STM32F105/107 programs its flash in half-words. Its flash controller checks that a half-word is
// erased before it programs it; one that is not is skipped (only 0x0000 may go over anything) and merely
// flagged in the controller's status register, which the system bootloader's write does not report: its
// write answers an error only for an address it refuses or read-out protection. So a download over flash
// that was not erased ends well in the host's eyes and leaves the old half-words in place. Bytes of a
// half-word that the block does not cover are programmed as 0xFF.
void Stm32DfuDevice::program(uint32_t offset, const std::vector<uint8_t>& block)
{
    // offset is relative to flashBase, and the caller has checked the block's range. The loop
    // starts at the even offset at or below offset, and a neighbouring byte outside the block is
    // written as 0xFF. Example: 3 bytes at offset 5 cover half-words 4 and 6, writing FF,b0 and
    // then b1,b2.
    const uint32_t end = offset + static_cast<uint32_t>(block.size());
    const auto byteAt = [&](uint32_t at) { return at >= offset && at < end ? block[at - offset] : uint8_t(0xFF); };
    for (uint32_t at = offset & ~1u; at < end; at += 2) {
        const bool erased = m_flash[at] == 0xFF && m_flash[at + 1] == 0xFF;
        const uint8_t low = byteAt(at);
        const uint8_t high = byteAt(at + 1);
        // A half-word of zeros is written even over programmed flash; any other value over flash
        // that is not erased is left as it was, and nothing is reported.
        if (!erased && (low != 0 || high != 0))
            continue;
        m_flash[at] = low;
        m_flash[at + 1] = high;
    }
}

// Length is checked against flashSize first, so flashSize - length cannot wrap, and the offset is
// compared with it instead of adding address + length. Example with the defaults: 0x0801FFFF with
// length 1 passes, and with length 2 it fails.
bool Stm32DfuDevice::inFlash(uint32_t address, uint32_t length) const
{
    return address >= m_config.flashBase && length <= m_config.flashSize
        && address - m_config.flashBase <= m_config.flashSize - length;
}

// The state becomes dfuDNLOAD_IDLE first, so every successful path ends there and fail() overrides
// it. On block 0, a 1-byte erase clears the whole flash, a 5-byte erase clears one page, and a
// 5-byte set-address moves the pointer without a range check; any other block-0 content is
// errTARGET.
void Stm32DfuDevice::execute()
{
    // Clearing after the move leaves m_pending empty whatever the moved-from vector holds.
    const std::vector<uint8_t> block = std::move(m_pending);
    m_pending.clear();
    m_state = dfuDNLOAD_IDLE;
    if (m_pendingBlock == 0) {
        // eraseFails matches any block-0 download that begins with the erase byte, whatever its
        // length, and erases nothing.
        if (!block.empty() && block[0] == kEraseCommand && m_faults.eraseFails)
            return fail(errERASE);
        if (block.size() == 1 && block[0] == kEraseCommand) {
            std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        } else if (block.size() == 5 && block[0] == kEraseCommand) {
            const uint32_t address = littleEndian32(block, 1);
            if (!inFlash(address, 1))
                return fail(errADDRESS);
            // Rounds the offset down to its page. With 2048-byte pages, 0x08000A00 gives offset
            // 0x800 and clears 0x800 up to 0x1000; the end is capped at flashSize.
            const uint32_t page = (address - m_config.flashBase) / m_config.pageSize * m_config.pageSize;
            const uint32_t end = std::min(page + m_config.pageSize, m_config.flashSize);
            std::fill(m_flash.begin() + page, m_flash.begin() + end, 0xFF);
        } else if (block.size() == 5 && block[0] == kSetAddressCommand) {
            m_addressPointer = littleEndian32(block, 1);
        } else {
            fail(errTARGET);
        }
        return;
    }
    if (m_pendingBlock == 1)
        return fail(errTARGET);

    // Counts every data block that reaches this point, including ones that then fail, and
    // powerCycle never resets it.
    ++m_dataBlocks;
    if (m_faults.errorAfterBlock != 0 && m_dataBlocks > m_faults.errorAfterBlock)
        return fail(errWRITE);
    // Block n lands at the pointer plus (n - 2) transfer sizes, so with pointer 0x08000000 and
    // 2048-byte transfers, block 4 goes to 0x08001000. The sum is done in 64 bits so a far block
    // cannot wrap back into flash.
    const uint64_t address64 = m_addressPointer + uint64_t(m_pendingBlock - 2) * m_config.transferSize;
    if (address64 > 0xFFFFFFFFu || !inFlash(static_cast<uint32_t>(address64), static_cast<uint32_t>(block.size())))
        return fail(errADDRESS);
    program(static_cast<uint32_t>(address64) - m_config.flashBase, block);
    if (m_faults.unplugAfterBlock != 0 && m_dataBlocks == m_faults.unplugAfterBlock)
        m_unplugNow = true;
}

} // namespace sim
