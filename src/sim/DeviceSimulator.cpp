#include "sim/DeviceSimulator.h"

#include "codec/Commands.h"
#include "codec/Crc16.h"

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

constexpr std::uint8_t kRecordData = 0x00;
constexpr std::uint8_t kRecordSegment = 0x02;
constexpr std::uint8_t kRecordLinear = 0x04;
// Count, two address bytes, type and checksum around the data.
constexpr std::uint16_t kRecordOverhead = 5;
constexpr std::uint16_t kVerifyPayload = 10;

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool InFlash(std::uint32_t physical) {
    return physical - kSimFlashPhysicalBase < kSimFlashSize;
}

} // namespace

CDeviceSimulator::CDeviceSimulator(const CSimulatorOptions& options)
    : m_options(options), m_random(options.m_seed), m_pages(kSimFlashSize / kSimFlashPageSize) {
    CipherSetupLinkKey(m_linkTable, options.m_startWord.value_or(CCipherSettings{}.m_startWord));
}

bool CDeviceSimulator::Roll(double share) {
    if (share <= 0.0) {
        return false; // draws nothing, so an unused fault leaves the others' sequence alone
    }
    const double u = double(m_random() >> 11) * 0x1.0p-53;
    return u < share;
}

void CDeviceSimulator::CorruptPiece(std::uint8_t* piece) {
    // The first cipher block always carries bytes of the stream, and one changed byte
    // garbles its whole block: the fault is never spent on filler.
    piece[m_random() % kCipherBlockBytes] ^= std::uint8_t(1 + m_random() % 255);
    ++m_counters.m_corrupted;
}

std::uint64_t CDeviceSimulator::ReceiveReport(const std::uint8_t* report, std::size_t length,
                                              std::uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    if (!m_pluggedIn) {
        return nowUs;
    }
    const std::uint64_t takenUs = std::max(nowUs, m_inSlotUs) + m_options.m_reportIntervalUs;
    m_inSlotUs = takenUs;
    ++m_counters.m_reportsIn;
    if (Roll(m_options.m_dropIn)) {
        ++m_counters.m_droppedIn;
        return takenUs;
    }

    std::array<std::uint8_t, kSimReportPayloadSize> piece{};
    if (length > 1) {
        std::memcpy(piece.data(), report + 1, std::min(length - 1, piece.size()));
    }
    if (Roll(m_options.m_corrupt)) {
        CorruptPiece(piece.data());
    }
    CipherLinkDecode(m_linkTable, piece.data(), std::uint32_t(piece.size()));

    // Byte by byte, so that nothing after a frame's end in the same piece is lost.
    for (const std::uint8_t byte : piece) {
        m_codec.ParseBytes(&byte, 1);
        if (m_codec.FrameComplete()) {
            m_codec.ClearFrameComplete();
            HandleFrame(m_codec.ReceiveBuffer(), m_codec.FillCount(), takenUs);
            if (!m_pluggedIn) {
                break;
            }
        }
    }
    return takenUs;
}

void CDeviceSimulator::HandleFrame(const std::uint8_t* body, std::uint16_t length,
                                   std::uint64_t atUs) {
    const std::uint8_t command = body[0];
    const std::uint8_t* payload = body + 1;
    const std::uint16_t payloadLength = std::uint16_t(length - 3);
    ++m_counters.m_frames[command < m_counters.m_frames.size() ? command : 0];
    ++m_framesSeen;

    if (m_options.m_unplugAfterFrames != 0 && m_framesSeen == m_options.m_unplugAfterFrames) {
        UnplugLocked(atUs, ESimUnplugReason::FrameCount);
        return;
    }
    if (m_options.m_unplugInCommand != 0 && command == m_options.m_unplugInCommand &&
        !m_phaseUnplugDone) {
        m_phaseUnplugDone = true;
        UnplugLocked(atUs, ESimUnplugReason::Phase);
        return;
    }

    std::uint64_t busyUs = 0;
    std::array<std::uint8_t, 2> reply{};
    std::uint16_t replyLength = 0;
    switch (command) {
    case CMD_QUERY:
        reply = {kSimVersionMajor, kSimVersionMinor};
        replyLength = 2;
        break;
    case CMD_ERASE:
        EraseFlash();
        busyUs = m_options.m_eraseTimeUs;
        break;
    case CMD_PROGRAM: {
        const std::optional<std::uint64_t> busy = Program(payload, payloadLength);
        if (!busy) {
            ++m_counters.m_refusedFrames;
            return;
        }
        busyUs = *busy;
        break;
    }
    case CMD_VERIFY: {
        const std::optional<std::uint16_t> crc = Verify(payload, payloadLength);
        if (!crc) {
            ++m_counters.m_refusedFrames;
            return;
        }
        reply = {std::uint8_t(*crc & 0xFF), std::uint8_t(*crc >> 8)};
        replyLength = 2;
        break;
    }
    case CMD_RUN:
        UnplugLocked(atUs, ESimUnplugReason::Run);
        return;
    default:
        return; // a bootloader ignores what it does not know
    }

    // A busy device takes no reports until it is done.
    m_inSlotUs = std::max(m_inSlotUs, atUs + busyUs);
    if (command == m_options.m_muteCommand || m_framesSeen == m_options.m_loseReplyTo) {
        return;
    }
    std::uint8_t replyCode = command;
    if (Roll(m_options.m_wrongCode)) {
        replyCode = std::uint8_t(command % CMD_RUN + 1);
    }
    if (m_options.m_recodeCommand != 0 && command == m_options.m_recodeCommand) {
        replyCode = m_options.m_recodeTo;
    }
    const std::uint64_t readyUs = atUs + busyUs + m_options.m_replyDelayUs;
    QueueReply(replyCode, reply.data(), replyLength, readyUs);
    if (command == m_options.m_repeatCommand) {
        // Sent again straight after, as a device whose reply went out twice.
        QueueReply(replyCode, reply.data(), replyLength, readyUs);
    }
}

std::optional<std::uint64_t> CDeviceSimulator::Program(const std::uint8_t* records,
                                                       std::uint16_t length) {
    for (std::uint16_t pos = 0; pos < length;) {
        const std::uint16_t left = std::uint16_t(length - pos);
        if (left < kRecordOverhead) {
            return std::nullopt;
        }
        const std::uint16_t size = std::uint16_t(records[pos] + kRecordOverhead);
        if (size > left) {
            return std::nullopt;
        }
        std::uint8_t sum = 0;
        for (std::uint16_t i = 0; i < size; ++i) {
            sum = std::uint8_t(sum + records[pos + i]);
        }
        const std::uint8_t type = records[pos + 3];
        if (sum != 0 || ((type == kRecordSegment || type == kRecordLinear) && records[pos] != 2)) {
            return std::nullopt;
        }
        pos = std::uint16_t(pos + size);
    }

    std::uint64_t words = 0;
    for (std::uint16_t pos = 0; pos < length;) {
        const std::uint8_t* record = records + pos;
        const std::uint8_t count = record[0];
        const std::uint32_t offset = std::uint32_t(record[1]) << 8 | record[2];
        const std::uint8_t* data = record + 4;
        pos = std::uint16_t(pos + count + kRecordOverhead);

        switch (record[3]) {
        case kRecordData: {
            // Flash programming can only clear bits, as on the real part: writing over
            // unerased flash leaves the AND of old and new.
            std::uint32_t lastWord = 0xFFFFFFFFu;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t physical = (m_addressBase + offset + i) & kSimPhysicalMask;
                if (!InFlash(physical)) {
                    continue; // boot flash, configuration words, or no memory at all
                }
                WritableByte(physical - kSimFlashPhysicalBase) &= data[i];
                if (physical / 4 != lastWord) {
                    lastWord = physical / 4;
                    ++words;
                }
            }
            break;
        }
        case kRecordSegment:
            m_addressBase = (std::uint32_t(data[0]) << 8 | data[1]) << 4;
            break;
        case kRecordLinear:
            m_addressBase = (std::uint32_t(data[0]) << 8 | data[1]) << 16;
            break;
        default:
            // The end record and the start-address records only end the extended
            // addressing; records after them are programmed like any other.
            m_addressBase = 0;
            break;
        }
    }
    return (words * m_options.m_wordWriteNs + 999) / 1000;
}

std::uint8_t CDeviceSimulator::ReadByte(std::uint32_t address) const {
    const std::uint32_t physical = address & kSimPhysicalMask;
    if (!InFlash(physical)) {
        return kSimErasedByte;
    }
    const std::uint32_t offset = physical - kSimFlashPhysicalBase;
    const std::unique_ptr<std::uint8_t[]>& page = m_pages[offset / kSimFlashPageSize];
    return page ? page[offset % kSimFlashPageSize] : kSimErasedByte;
}

std::uint8_t& CDeviceSimulator::WritableByte(std::uint32_t offset) {
    std::unique_ptr<std::uint8_t[]>& page = m_pages[offset / kSimFlashPageSize];
    if (!page) {
        page = std::make_unique<std::uint8_t[]>(kSimFlashPageSize);
        std::fill_n(page.get(), kSimFlashPageSize, kSimErasedByte);
    }
    return page[offset % kSimFlashPageSize];
}

void CDeviceSimulator::EraseFlash() {
    for (std::unique_ptr<std::uint8_t[]>& page : m_pages) {
        page.reset();
    }
}

std::optional<std::uint16_t> CDeviceSimulator::Verify(const std::uint8_t* payload,
                                                      std::uint16_t length) {
    if (length < kVerifyPayload) {
        return std::nullopt;
    }
    const std::uint32_t start = ReadLe32(payload);
    const std::uint32_t size = ReadLe32(payload + 4);
    if (size > kSimFlashSize) {
        return std::nullopt;
    }
    if (m_options.m_flipBit && !m_bitFlipped && size != 0) {
        m_bitFlipped = true;
        const std::uint32_t first = std::uint32_t(m_random() % size);
        for (std::uint32_t k = 0; k < size; ++k) {
            const std::uint32_t physical = (start + (first + k) % size) & kSimPhysicalMask;
            if (InFlash(physical)) {
                WritableByte(physical - kSimFlashPhysicalBase) ^=
                    std::uint8_t(1u << (m_random() % 8));
                break;
            }
        }
    }
    // Page by page: a page boundary of the address is one of the physical address too.
    static const std::vector<std::uint8_t> kErasedPage(kSimFlashPageSize, kSimErasedByte);
    std::uint16_t crc = 0;
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t physical = (start + done) & kSimPhysicalMask;
        const std::uint32_t within = physical % kSimFlashPageSize;
        const std::uint32_t run = std::min(size - done, kSimFlashPageSize - within);
        const std::uint8_t* bytes = kErasedPage.data();
        if (InFlash(physical)) {
            const std::unique_ptr<std::uint8_t[]>& page =
                m_pages[(physical - kSimFlashPhysicalBase) / kSimFlashPageSize];
            if (page) {
                bytes = page.get() + within;
            }
        }
        crc = UpdateCrc16(crc, bytes, run);
        done += run;
    }
    return crc;
}

void CDeviceSimulator::QueueReply(std::uint8_t command, const std::uint8_t* payload,
                                  std::uint16_t length, std::uint64_t readyUs) {
    std::uint8_t* body = m_codec.RequestBuffer();
    body[0] = command;
    std::memcpy(body + 1, payload, length);
    m_codec.EncodeFrame(std::uint16_t(length + 1));
    ++m_counters.m_replies;

    // Filler before the frame is harmless: the host drops what precedes an SOH. The split
    // option uses that to push the frame across a report boundary.
    std::vector<std::uint8_t> stream;
    if (m_options.m_splitBytes != 0 && m_options.m_noiseBytes < kSimReportPayloadSize) {
        const std::size_t lead = kSimReportPayloadSize - m_options.m_splitBytes;
        stream.assign(lead > m_options.m_noiseBytes ? lead - m_options.m_noiseBytes : 0, 0);
    }
    for (std::uint32_t i = 0; i < m_options.m_noiseBytes; ++i) {
        std::uint8_t byte = 0;
        do {
            byte = std::uint8_t(m_random());
        } while (byte == SOH || byte == EOT || byte == DLE);
        stream.push_back(byte);
    }
    stream.insert(stream.end(), m_codec.TransmitFrame(),
                  m_codec.TransmitFrame() + m_codec.TransmitLength());

    std::uint64_t dueUs = std::max(readyUs, m_outSlotUs);
    for (std::size_t offset = 0; offset < stream.size(); offset += kSimReportPayloadSize) {
        dueUs += m_options.m_reportIntervalUs;
        ++m_counters.m_reportsOut;
        std::array<std::uint8_t, kSimReportPayloadSize> piece{}; // zero filler after the frame
        std::memcpy(piece.data(), stream.data() + offset,
                    std::min(kSimReportPayloadSize, stream.size() - offset));
        CipherLinkEncode(m_linkTable, piece.data(), std::uint32_t(piece.size()));
        if (Roll(m_options.m_dropOut)) {
            ++m_counters.m_droppedOut;
            continue; // lost on the wire: its slot is spent all the same
        }
        COutgoing outgoing;
        outgoing.m_dueUs = dueUs;
        std::memcpy(outgoing.m_report.data() + 1, piece.data(), piece.size());
        if (Roll(m_options.m_corrupt)) {
            CorruptPiece(outgoing.m_report.data() + 1);
        }
        m_outgoing.push_back(outgoing);
    }
    m_outSlotUs = dueUs;
}

std::optional<std::uint64_t> CDeviceSimulator::NextReportDue() const {
    std::lock_guard lock(m_mutex);
    if (!m_pluggedIn || m_outgoing.empty()) {
        return std::nullopt;
    }
    return m_outgoing.front().m_dueUs;
}

bool CDeviceSimulator::TakeReport(std::uint64_t nowUs, CSimReport& report) {
    std::lock_guard lock(m_mutex);
    if (!m_pluggedIn || m_outgoing.empty() || m_outgoing.front().m_dueUs > nowUs) {
        return false;
    }
    report = m_outgoing.front().m_report;
    m_outgoing.pop_front();
    return true;
}

bool CDeviceSimulator::IsPluggedIn() const {
    std::lock_guard lock(m_mutex);
    return m_pluggedIn;
}

std::uint32_t CDeviceSimulator::PlugCycle() const {
    std::lock_guard lock(m_mutex);
    return m_plugCycle;
}

ESimUnplugReason CDeviceSimulator::UnplugReason() const {
    std::lock_guard lock(m_mutex);
    return m_unplugReason;
}

std::optional<std::uint64_t> CDeviceSimulator::ReturnDue() const {
    std::lock_guard lock(m_mutex);
    return m_pluggedIn ? std::nullopt : m_returnDueUs;
}

void CDeviceSimulator::Unplug(std::uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    if (m_pluggedIn) {
        UnplugLocked(nowUs, ESimUnplugReason::External);
    }
}

void CDeviceSimulator::UnplugLocked(std::uint64_t nowUs, ESimUnplugReason reason) {
    m_pluggedIn = false;
    m_unplugReason = reason;
    m_outgoing.clear();
    m_codec = CFrameCodec{};
    m_addressBase = 0;
    ++m_counters.m_unplugs;
    m_returnDueUs.reset();
    if (m_options.m_returnAfterUs) {
        m_returnDueUs = nowUs + *m_options.m_returnAfterUs;
    }
}

void CDeviceSimulator::PlugIn() {
    std::lock_guard lock(m_mutex);
    if (m_pluggedIn) {
        return;
    }
    m_pluggedIn = true;
    m_unplugReason = ESimUnplugReason::None;
    m_returnDueUs.reset();
    ++m_plugCycle;
    if (m_options.m_newBoard) {
        EraseFlash();
        m_phaseUnplugDone = false;
        m_bitFlipped = false;
        m_framesSeen = 0;
    }
}

std::vector<std::uint8_t> CDeviceSimulator::Flash() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> flash(kSimFlashSize, kSimErasedByte);
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i]) {
            std::copy_n(m_pages[i].get(), kSimFlashPageSize, flash.begin() + i * kSimFlashPageSize);
        }
    }
    return flash;
}

std::vector<std::uint8_t> CDeviceSimulator::ReadFlash(std::uint32_t address,
                                                      std::uint32_t length) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> bytes(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        bytes[i] = ReadByte(address + i);
    }
    return bytes;
}

CSimulatorCounters CDeviceSimulator::Counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

} // namespace vantrel
