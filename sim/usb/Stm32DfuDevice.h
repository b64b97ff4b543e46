#pragma once

#include "usb/SimulatedBus.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

struct Stm32DfuConfig {
    uint16_t vendorId = 0x0483;
    uint16_t productId = 0xDF11;
    uint16_t bcdDevice = 0x2200;
    std::string serial = "2059335B4E31";
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 128 * 1024;
    uint32_t pageSize = 2048;
    uint16_t transferSize = 2048;
    // Descriptor shape: configurations (0 or 1), interfaces, alternate settings of interface 0, and
    // the class, sub-class and functional descriptor those settings carry.
    uint8_t configurations = 1;
    uint8_t interfaces = 1;
    uint8_t altSettings = 2;
    uint8_t interfaceClass = 0xFE;
    uint8_t interfaceSubClass = 0x01;
    uint8_t functionalLength = 9;
    uint8_t functionalType = 0x21;
    // The class and sub-class of alternate setting 1 when it differs from setting 0 (0: the same).
    uint8_t secondAltClass = 0;
    // bwPollTimeout of each kind of command, the number of busy replies before a command completes,
    // and the poll time reported in dfuIDLE.
    uint32_t erasePollMs = 40;
    uint32_t commandPollMs = 2;
    int busyReplies = 1;
    uint32_t idlePollMs = 0;
    // What the flash holds when the part is made, from its base; erased beyond it. A part keeps its flash
    // through every restart and power cycle.
    std::vector<uint8_t> flash;
};

struct Stm32DfuFaults {
    int shortStatusAt = 0; // the n-th status request answers 3 bytes (0: never)
    bool stuckBusy = false; // a command never completes
    int errorAfterBlock = 0; // data block k + 1 fails with errWRITE (0: never)
    bool refuseClaim = false; // interface claim answers busy
    bool refuseOpen = false;
    int unplugAfterBlock = 0; // the device leaves the bus once data block k is written (0: never)
    // The n-th control transfer (from 1; 0: never) is cut: the device leaves the bus before the transfer
    // reaches it or after it was carried out, or it stalls the transfer.
    enum class Cut { UnplugBefore, UnplugAfter, Stall };
    int cutTransfer = 0;
    Cut cut = Cut::Stall;
    bool eraseFails = false; // an erase ends in errERASE and erases nothing
    bool abortStalls = false; // DFU_ABORT stalls, so a download never ends and the device stays in DFU mode
    // Asked, under the device's lock, as a download begins (a DFU_DNLOAD in dfuIDLE): true fails that request
    // before it reaches the device, as a host transfer that never started does.
    std::function<bool()> refuseDownload;
};

// An STM32 in its system bootloader's USB DFU mode, with the DfuSe extensions: erase and address-pointer
// commands as downloads of block 0, data as blocks 2 and up at the address pointer, each command carried
// out when the host polls the status, with the device busy for its poll time. A DFU_ABORT that ends a
// download (in dfuDNLOAD-IDLE) is the bootloader's leave: it answers the status that follows in dfuIDLE,
// then starts the application and is gone from the bus until it is restarted into the bootloader.
// The flash is the part's: it keeps what it held, is erased in pages, and is programmed in half-words as
// the STM32F105/107 flash controller does (below, at execute()).
class Stm32DfuDevice : public platform::usb::SimulatedFunction {
public:
    enum State : uint8_t {
        dfuIDLE = 2,
        dfuDNLOAD_SYNC = 3,
        dfuDNBUSY = 4,
        dfuDNLOAD_IDLE = 5,
        dfuERROR = 10,
    };
    enum Status : uint8_t {
        OK = 0x00,
        errTARGET = 0x01,
        errWRITE = 0x03,
        errERASE = 0x04,
        errADDRESS = 0x08,
        errSTALLEDPKT = 0x0F,
    };

    using Config = Stm32DfuConfig;
    using Faults = Stm32DfuFaults;

    struct Request {
        uint8_t request = 0;
        uint16_t value = 0;
        std::vector<uint8_t> data; // data out
    };

    explicit Stm32DfuDevice(Config config = {}, Faults faults = {});
    ~Stm32DfuDevice() override;
    Stm32DfuDevice(const Stm32DfuDevice&) = delete;
    Stm32DfuDevice& operator=(const Stm32DfuDevice&) = delete;

    // Called (without the device's lock) when the device takes itself off the bus.
    void setUnplugHandler(std::function<void()> handler);
    // Called (without the device's lock, after the unplug handler) when the bootloader has left for the
    // application.
    void setLeaveHandler(std::function<void()> handler);
    void setFaults(const Faults& faults);
    void setState(State state, Status status = OK);
    // A power cycle in the bootloader: back on the bus (Peripherals::replug) in dfuIDLE, its flash as it was.
    void powerCycle();
    // Whether the bootloader left for the application on the host's leave (since it last came up).
    bool left() const;
    // Waits until a bootloader that is leaving is off the bus.
    void settle();
    const Config& config() const { return m_config; }

    // Inspection.
    std::vector<uint8_t> readFlash(uint32_t address, uint32_t length) const;
    std::vector<Request> requests() const;
    State state() const;
    Status status() const;
    int statusRequests() const;
    // Status requests that came before the poll time the device had asked for.
    int earlyPolls() const;
    // The clock time from each busy answer to the status request that followed it.
    std::vector<std::chrono::nanoseconds> pollWaits() const;
    int selectedAltSetting() const;

    // SimulatedFunction
    platform::usb::DeviceDescriptor deviceDescriptor() const override;
    std::vector<platform::usb::ConfigDescriptor> configurations() const override;
    bool stringDescriptor(uint8_t index, std::string& out) const override;
    int acceptOpen() override;
    int acceptClaim(int interfaceNumber) override;
    int selectAltSetting(int interfaceNumber, int altSetting) override;
    int controlTransfer(const platform::usb::Setup& setup, unsigned char* data) override;

private:
    int carryOut(const platform::usb::Setup& setup, unsigned char* data);
    int stall();
    int download(const platform::usb::Setup& setup, const unsigned char* data);
    int getStatus(unsigned char* data, uint16_t length);
    void startBusy();
    void execute();
    void fail(Status status);
    bool inFlash(uint32_t address, uint32_t length) const;
    void program(uint32_t offset, const std::vector<uint8_t>& block);
    // Off the bus after the last answer, as a restart takes it, then the application starts.
    void depart();

    const Config m_config;
    mutable std::mutex m_mutex;
    Faults m_faults;
    std::function<void()> m_unplug;
    std::function<void()> m_leave;
    bool m_unplugged = false;
    bool m_unplugNow = false;
    bool m_leaving = false; // the abort that ends a download came; the next status is the last answer
    bool m_left = false;
    bool m_departing = false; // the departure has been started since the device last came up
    std::thread m_departure; // until a settle() takes it to join
    std::thread::id m_departureId;
    std::mutex m_settling; // held while a settle() joins the departure

    State m_state = dfuIDLE;
    Status m_status = OK;
    uint32_t m_addressPointer;
    std::vector<uint8_t> m_pending;
    uint16_t m_pendingBlock = 0;
    uint32_t m_pollMs = 0;
    int m_busyLeft = 0;
    std::chrono::steady_clock::time_point m_busyReported;
    int m_dataBlocks = 0;
    int m_statusRequests = 0;
    int m_earlyPolls = 0;
    std::vector<std::chrono::nanoseconds> m_pollWaits;
    int m_altSetting = 0;

    std::vector<uint8_t> m_flash;
    std::vector<Request> m_requests;
};

} // namespace sim
