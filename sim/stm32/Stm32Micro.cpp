/*
 * Simulates both I2C personalities of one STM32. Every write and read first checks answersAt and
 * then goes to the application or the bootloader side by m_running. The application side assembles
 * chunks into packets, answers each complete packet and splits the answer into 16-byte chunks that
 * later reads hand out. The bootloader side is a state machine on m_expect: each write either
 * starts a command or supplies its next stage, and reply bytes queue in m_replies until reads take
 * them. The public methods take m_mutex; the private helpers run with it already held.
 */
#include "stm32/Stm32Micro.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint8_t kGet = 0x00;
constexpr std::uint8_t kGetVersion = 0x01;
constexpr std::uint8_t kWriteMemory = 0x31;
constexpr std::uint8_t kErase = 0x44;
// Command codes the Get reply lists after the bootloader version.
const std::uint8_t kCommands[] = { 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92 };

// Values of a chunk's second byte: the whole packet, or its first, middle and last parts.
constexpr std::uint8_t kChunkWhole = 0;
constexpr std::uint8_t kChunkFirst = 2;
constexpr std::uint8_t kChunkMiddle = 3;
constexpr std::uint8_t kChunkLast = 4;

// Rounds up to whole 32-bit words with erased bytes, e.g. a 5-byte image becomes 8 bytes ending FF
// FF FF, as a word-sized Write Memory leaves it.
Stm32Micro::Bytes paddedToWords(Stm32Micro::Bytes image)
{
    image.resize((image.size() + 3) / 4 * 4, 0xFF);
    return image;
}

// XOR of all bytes, the checksum the bootloader protocol uses.
std::uint8_t xorOf(Stm32Micro::Bytes::const_iterator begin, Stm32Micro::Bytes::const_iterator end)
{
    std::uint8_t sum = 0;
    for (auto it = begin; it != end; ++it)
        sum ^= *it;
    return sum;
}

} // namespace

// Up now, so the chip answers from the start.
Stm32Micro::Stm32Micro(const Settings& settings)
    : m_settings(settings)
    , m_upAt(Talvo::Clock::steadyNow())
    , m_version(settings.version)
    // The factory firmware: anything but erased flash.
    , m_flash(settings.flashSize, 0x00)
{
}

bool Stm32Micro::answersAt(std::uint8_t address) const
{
    // For restartTime after a restart nobody answers at any address.
    if (Talvo::Clock::steadyNow() < m_upAt)
        return false;
    switch (m_running) {
    case Running::Application:
        return m_applicationPresent && address == kApplicationAddress;
    case Running::Bootloader:
        return address == m_settings.bootloaderAddress;
    default:
        return false;
    }
}

bool Stm32Micro::write(std::uint8_t address, const Bytes& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!answersAt(address))
        return false;
    if (m_running == Running::Application)
        applicationWrite(data);
    else
        bootloaderWrite(data);
    return true;
}

bool Stm32Micro::read(std::uint8_t address, std::size_t count, Bytes& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!answersAt(address))
        return false;
    return m_running == Running::Application ? applicationRead(count, data) : bootloaderRead(count, data);
}

void Stm32Micro::restart(Running into)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = into;
    m_upAt = Talvo::Clock::steadyNow() + m_settings.restartTime;
    m_incoming.clear();
    m_outgoing.clear();
    m_expect = Expect::Command;
    m_replies.clear();
    // Presence and version are looked up only on a restart into the application after the flash
    // has been written; otherwise both stay as they were. Each registered image is compared
    // against the start of the flash, and the first match in the map's key order wins; with no
    // match nobody answers at 0x30.
    if (into != Running::Application || !m_flashChanged)
        return;
    m_applicationPresent = false;
    for (const auto& registered : m_registered) {
        if (std::equal(registered.first.begin(), registered.first.end(), m_flash.begin())) {
            m_applicationPresent = true;
            m_version = registered.second;
            break;
        }
    }
}

Stm32Micro::Running Stm32Micro::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void Stm32Micro::programFlash(const Bytes& contents)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Longer contents are cut to the flash size; shorter ones leave the rest of the flash
    // unchanged.
    std::copy_n(contents.begin(), std::min(contents.size(), m_flash.size()), m_flash.begin());
    m_flashChanged = true;
}

void Stm32Micro::registerFirmware(const Bytes& image, const std::string& version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registered[paddedToWords(image)] = version;
}

// The application ----------------------------------------------------------------------------------

void Stm32Micro::applicationWrite(const Bytes& chunk)
{
    // A chunk longer than its transfer is dropped, as the firmware does; bytes after it are padding.
    if (chunk.size() < 2 || chunk[0] < 2 || chunk[0] > chunk.size())
        return;
    // chunk[0] counts the two header bytes too, e.g. 05 00 a b c followed by padding carries a, b,
    // c.
    const Bytes data(chunk.begin() + 2, chunk.begin() + chunk[0]);
    switch (chunk[1]) {
    case kChunkWhole:
        m_incoming = data;
        break;
    // A first chunk starts a new packet; middle and last chunks append, even with no first chunk
    // before them.
    case kChunkFirst:
        m_incoming = data;
        return;
    case kChunkMiddle:
        m_incoming.insert(m_incoming.end(), data.begin(), data.end());
        return;
    case kChunkLast:
        m_incoming.insert(m_incoming.end(), data.begin(), data.end());
        break;
    default: // a transport error resets the receiver
        m_incoming.clear();
        return;
    }
    // The packet is recorded, answered and then cleared so the next one starts empty.
    m_packets.push_back(m_incoming);
    answerPacket(m_incoming);
    m_incoming.clear();
}

void Stm32Micro::answerPacket(const Bytes& packet)
{
    Bytes answer;
    // Packet 04 01 gets 05 00. A query 01 01 02 xx gets 02 00 followed by the NUL-terminated
    // version for xx 02 or the hardware type for xx 01, and 02 01 for any other xx; every other
    // packet gets 02 01.
    if (packet == Bytes { 0x04, 0x01 }) {
        answer = { 0x05, 0x00 };
    } else if (packet.size() >= 4 && packet[0] == 0x01 && packet[1] == 0x01 && packet[2] == 0x02) {
        answer = { 0x02, 0x00 };
        if (packet[3] == 0x02) {
            answer.insert(answer.end(), m_version.begin(), m_version.end());
            answer.push_back(0x00);
        } else if (packet[3] == 0x01) {
            answer.push_back(m_settings.hardwareType);
        } else {
            answer[1] = 0x01;
        }
    } else {
        answer = { 0x02, 0x01 };
    }
    // A replacement is used for one answer only.
    if (m_replaceAnswer) {
        answer = m_replacement;
        m_replaceAnswer = false;
    }
    // A new answer drops any chunks of the last one still unread.
    m_outgoing.clear();
    // The loop runs at least once, so an empty answer still yields one chunk of length 2. A
    // 30-byte answer becomes first (14 bytes), middle (14, since 16 remain) and last (2); an
    // answer of 14 bytes or fewer is one whole chunk.
    for (std::size_t sent = 0; sent < answer.size() || sent == 0;) {
        const std::size_t n = std::min(kMaxAnswerChunkData, answer.size() - sent);
        std::uint8_t type = kChunkWhole;
        if (answer.size() > kMaxAnswerChunkData)
            type = sent == 0 ? kChunkFirst : (answer.size() - sent > kMaxAnswerChunkData ? kChunkMiddle : kChunkLast);
        Bytes chunk(kReadChunkSize, 0);
        chunk[0] = static_cast<std::uint8_t>(n + 2);
        chunk[1] = type;
        std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(sent), n, chunk.begin() + 2);
        m_outgoing.push_back(chunk);
        sent += n;
        if (n == 0)
            break;
    }
}

bool Stm32Micro::applicationRead(std::size_t count, Bytes& data)
{
    // The order decides which fault wins: raw chunks first, then endless middle chunks, then the
    // queued answer; with none, a zero chunk.
    Bytes chunk(kReadChunkSize, 0); // length 0: nothing to send
    if (!m_rawChunks.empty()) {
        chunk = m_rawChunks.front();
        m_rawChunks.pop_front();
    } else if (m_middleForever) {
        // Length 16 and type middle, so the packet never ends.
        chunk.assign(kReadChunkSize, 0x33);
        chunk[0] = static_cast<std::uint8_t>(kMaxAnswerChunkData + 2);
        chunk[1] = kChunkMiddle;
    } else if (!m_outgoing.empty()) {
        chunk = m_outgoing.front();
        m_outgoing.pop_front();
    }
    // The reply always has the length asked for: shorter chunks are padded with zeros, longer ones
    // cut.
    chunk.resize(count, 0);
    data = chunk;
    return true;
}

// The system bootloader ----------------------------------------------------------------------------

void Stm32Micro::reply(std::uint8_t byte)
{
    // Marked as a reply byte, so BUSY bytes may come before it; data bytes are never delayed.
    m_replies.push_back({ byte, true });
}

void Stm32Micro::queueData(const Bytes& bytes)
{
    for (const std::uint8_t byte : bytes)
        m_replies.push_back({ byte, false });
}

void Stm32Micro::bootloaderWrite(const Bytes& data)
{
    // The stage falls back to Command before the dispatch, so any stage that fails returns to
    // waiting for a command; only the successful paths below set the next stage.
    const Expect expected = m_expect;
    m_expect = Expect::Command;
    switch (expected) {
    case Expect::Command: {
        // A new command drops whatever replies were still unread.
        m_replies.clear();
        // A command is its code and the code's complement, e.g. 31 CE for Write Memory.
        if (data.size() != 2 || (data[0] ^ data[1]) != 0xFF) {
            reply(kNack);
            return;
        }
        switch (data[0]) {
        case kGetVersion:
            reply(kAck);
            queueData({ m_settings.bootloaderVersion });
            reply(kAck);
            return;
        case kGet: {
            reply(kAck);
            Bytes list(2 + sizeof kCommands);
            // The count byte is the number of command codes, 11 here, followed by the bootloader
            // version and the codes.
            list[0] = static_cast<std::uint8_t>(sizeof kCommands);
            list[1] = m_settings.bootloaderVersion;
            std::copy(std::begin(kCommands), std::end(kCommands), list.begin() + 2);
            queueData(list);
            reply(kAck);
            return;
        }
        case kErase:
            reply(kAck);
            m_expect = Expect::EraseParameters;
            return;
        case kWriteMemory:
            reply(kAck);
            m_expect = Expect::WriteAddress;
            return;
        default:
            reply(kNack);
            return;
        }
    }
    case Expect::EraseParameters:
        // Only the global mass erase: FFFF and its checksum.
        if (data != Bytes { 0xFF, 0xFF, 0x00 }) {
            reply(kNack);
            return;
        }
        // The whole flash becomes erased bytes, which Write Memory needs before it will write.
        std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        m_flashChanged = true;
        ++m_massErases;
        reply(kAck);
        return;
    case Expect::WriteAddress: {
        // Four address bytes, most significant first, then their XOR, e.g. 08 00 00 00 08.
        if (data.size() != 5 || xorOf(data.begin(), data.begin() + 4) != data[4]) {
            reply(kNack);
            return;
        }
        const std::uint32_t address = (static_cast<std::uint32_t>(data[0]) << 24)
            | (static_cast<std::uint32_t>(data[1]) << 16) | (static_cast<std::uint32_t>(data[2]) << 8) | data[3];
        // The address must be word-aligned and fall inside the flash.
        if (address % 4 != 0 || address < kFlashBase || address - kFlashBase >= m_flash.size()) {
            reply(kNack);
            return;
        }
        m_writeAddress = address;
        m_expect = Expect::WriteData;
        reply(kAck);
        return;
    }
    case Expect::WriteData:
        dataFrame(data);
        return;
    }
}

void Stm32Micro::dataFrame(const Bytes& received)
{
    // The frame counter never resets, not even on restart, so the indices set by nackDataFrame and
    // spoilChecksumOfDataFrame are absolute frame numbers.
    const int frame = m_dataFrames++;
    Bytes data = received;
    if (frame == m_spoilFrame && !data.empty())
        data.back() ^= 0x5A;
    // An armed read fault takes effect from this frame on.
    if (m_failReadsArmed) {
        m_failReadsArmed = false;
        m_readsToFail = m_readsToFailAfterFrame;
    }
    // The first byte is the byte count minus one; a frame is that byte, N data bytes and the XOR
    // of all of them, e.g. 03 d0 d1 d2 d3 cs for four bytes. An empty frame fails the size check.
    const std::size_t n = data.empty() ? 0 : static_cast<std::size_t>(data[0]) + 1;
    const std::size_t offset = m_writeAddress - kFlashBase;
    const bool wellFormed = data.size() == n + 2 && n % 4 == 0 && xorOf(data.begin(), data.end() - 1) == data.back()
        && offset + n <= m_flash.size();
    // Flash that was not erased cannot be written.
    if (!wellFormed || frame == m_nackFrame
        || !std::all_of(m_flash.begin() + static_cast<std::ptrdiff_t>(offset),
            m_flash.begin() + static_cast<std::ptrdiff_t>(offset + n), [](std::uint8_t b) { return b == 0xFF; })) {
        reply(kNack);
        return;
    }
    // The data follows the length byte and goes to the address that the previous stage accepted.
    std::copy_n(data.begin() + 1, n, m_flash.begin() + static_cast<std::ptrdiff_t>(offset));
    m_flashChanged = true;
    reply(kAck);
}

bool Stm32Micro::bootloaderRead(std::size_t count, Bytes& data)
{
    // A failing read returns false as if no one acknowledged the address and consumes nothing;
    // kForever is never counted down.
    if (m_readsToFail != 0) {
        if (m_readsToFail > 0)
            --m_readsToFail;
        return false;
    }
    if (m_replies.empty())
        return false;
    data.clear();
    // BUSY comes only while a reply byte is next, and such a read consumes no reply.
    if (m_replies.front().reply && m_busy != 0) {
        if (m_busy > 0)
            --m_busy;
        data.assign(count, kBusy);
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (m_replies.empty()) {
            // Reads past the queued bytes get FF.
            data.push_back(0xFF);
            continue;
        }
        data.push_back(m_replies.front().byte);
        m_replies.pop_front();
    }
    return true;
}

// Faults and state ---------------------------------------------------------------------------------

void Stm32Micro::replaceNextAnswer(Bytes packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replaceAnswer = true;
    m_replacement = std::move(packet);
}

void Stm32Micro::queueRawChunks(std::vector<Bytes> chunks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rawChunks.insert(m_rawChunks.end(), chunks.begin(), chunks.end());
}

void Stm32Micro::sendMiddleChunksForever(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_middleForever = on;
}

void Stm32Micro::busyBeforeReplies(int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busy = times;
}

void Stm32Micro::nackDataFrame(int k)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // k counts from the frames seen so far, so 0 is the next frame.
    m_nackFrame = m_dataFrames + k;
}

void Stm32Micro::spoilChecksumOfDataFrame(int k)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spoilFrame = m_dataFrames + k;
}

void Stm32Micro::failReadsAfterDataFrame(int reads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only armed here; dataFrame starts the count at the next frame.
    m_failReadsArmed = true;
    m_readsToFailAfterFrame = reads;
}

void Stm32Micro::endReadFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failReadsArmed = false;
    m_readsToFail = 0;
}

std::string Stm32Micro::applicationVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

Stm32Micro::Bytes Stm32Micro::flash(std::size_t count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // At most the whole flash.
    return Bytes(m_flash.begin(), m_flash.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_flash.size())));
}

std::vector<Stm32Micro::Bytes> Stm32Micro::receivedPackets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

int Stm32Micro::massErases() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_massErases;
}

} // namespace sim
