#pragma once

#include "Clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// An STM32 on an I2C bus, as a bus master sees it: its application at 0x30 speaking the chunked packet
// protocol (version and device-information queries, reset), and its system bootloader at another
// address speaking the I2C bootloader protocol (Get Version, Get, global mass erase, Write Memory).
// A restart takes the chip off the bus for a moment; the application then reports the version
// registered for what its flash holds, and nobody answers at 0x30 when the flash holds nothing known.
class Stm32Micro {
public:
    using Bytes = std::vector<std::uint8_t>;

    enum class Running { Application, Bootloader, Off };

    struct Settings {
        std::uint8_t bootloaderAddress = 0x3B;
        std::string version = "1.0.0"; // of the application in flash at the start
        std::uint8_t hardwareType = 0x01;
        std::size_t flashSize = 256 * 1024;
        Talvo::Clock::Duration restartTime = std::chrono::milliseconds(200);
        std::uint8_t bootloaderVersion = 0x10;
    };

    static constexpr std::uint8_t kApplicationAddress = 0x30;
    static constexpr std::uint32_t kFlashBase = 0x08000000;
    static constexpr std::size_t kReadChunkSize = 16;
    static constexpr std::size_t kMaxAnswerChunkData = 14;
    static constexpr int kForever = -1;

    static constexpr std::uint8_t kAck = 0x79;
    static constexpr std::uint8_t kNack = 0x1F;
    static constexpr std::uint8_t kBusy = 0x76;

    explicit Stm32Micro(const Settings& settings);

    // One I2C transfer; false when nobody acknowledges the address.
    bool write(std::uint8_t address, const Bytes& data);
    bool read(std::uint8_t address, std::size_t count, Bytes& data);
    void restart(Running into);
    Running running() const;
    std::uint8_t bootloaderAddress() const { return m_settings.bootloaderAddress; }

    // The flash as a bootloader elsewhere (on USB) left it, from its start.
    void programFlash(const Bytes& contents);
    // The version the application reports after a restart with `image` in flash.
    void registerFirmware(const Bytes& image, const std::string& version);

    // Application faults. The next answer packet is replaced by `packet`.
    void replaceNextAnswer(Bytes packet);
    // The next reads at 0x30 return these 16-byte chunks instead of the queued answer.
    void queueRawChunks(std::vector<Bytes> chunks);
    // Every read at 0x30 returns a middle chunk of 14 bytes.
    void sendMiddleChunksForever(bool on);

    // Bootloader faults. Reply bytes (ACK, NACK) come after `times` BUSY bytes (kForever: never).
    void busyBeforeReplies(int times);
    // The k-th Write Memory data frame from now (0 first) is answered NACK.
    void nackDataFrame(int k);
    // The k-th data frame from now arrives with its checksum changed on the way.
    void spoilChecksumOfDataFrame(int k);
    // After the next data frame, the next `reads` reads fail (kForever: until endReadFaults()).
    void failReadsAfterDataFrame(int reads);
    void endReadFaults();

    std::string applicationVersion() const;
    // The first `count` bytes of the flash.
    Bytes flash(std::size_t count) const;
    // Packets the application received, in order.
    std::vector<Bytes> receivedPackets() const;
    int massErases() const;

private:
    enum class Expect { Command, EraseParameters, WriteAddress, WriteData };

    bool answersAt(std::uint8_t address) const;
    void applicationWrite(const Bytes& chunk);
    void answerPacket(const Bytes& packet);
    bool applicationRead(std::size_t count, Bytes& data);
    void bootloaderWrite(const Bytes& data);
    bool bootloaderRead(std::size_t count, Bytes& data);
    void reply(std::uint8_t byte);
    void queueData(const Bytes& bytes);
    void dataFrame(const Bytes& frame);

    const Settings m_settings;
    mutable std::mutex m_mutex;
    Running m_running = Running::Application;
    Talvo::Clock::SteadyTime m_upAt;
    bool m_applicationPresent = true;
    std::string m_version;
    Bytes m_flash;
    bool m_flashChanged = false;
    std::map<Bytes, std::string> m_registered;

    // Application
    Bytes m_incoming;
    std::deque<Bytes> m_outgoing;
    std::vector<Bytes> m_packets;
    bool m_replaceAnswer = false;
    Bytes m_replacement;
    std::deque<Bytes> m_rawChunks;
    bool m_middleForever = false;

    // Bootloader
    Expect m_expect = Expect::Command;
    std::uint32_t m_writeAddress = 0;
    struct Pending {
        std::uint8_t byte;
        bool reply; // ACK or NACK, which BUSY bytes may precede
    };
    std::deque<Pending> m_replies;
    int m_busy = 0;
    int m_dataFrames = 0;
    int m_nackFrame = -1;
    int m_spoilFrame = -1;
    bool m_failReadsArmed = false;
    int m_readsToFailAfterFrame = 0;
    int m_readsToFail = 0; // kForever: every read
    int m_massErases = 0;
};

} // namespace sim
