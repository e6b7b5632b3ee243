#pragma once
// A minimal host for talking to the simulator in tests: frames request bodies into
// enciphered reports and reassembles reply frames, with the codec and cipher only.

#include "cipher/Cipher.h"
#include "codec/FrameCodec.h"
#include "platform/Clock.h"
#include "support/TestHex.h"
#include "usb/SimTransport.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

inline CRoundKeys DefaultLinkTable() {
    CRoundKeys table{};
    CipherSetupLinkKey(table, CCipherSettings{}.m_startWord);
    return table;
}

// Records in their byte form, as the device receives them.
inline Bytes LinearBytes(std::uint16_t upper) {
    return RecordBytes(0x04, 0, {std::uint8_t(upper >> 8), std::uint8_t(upper & 0xFF)});
}
inline Bytes DataBytes(std::uint16_t offset, const Bytes& data) {
    return RecordBytes(0x00, offset, data);
}

// A request body: the command code followed by the parts.
inline Bytes Body(std::uint8_t command, std::initializer_list<Bytes> parts = {}) {
    Bytes body = {command};
    for (const Bytes& part : parts) {
        body.insert(body.end(), part.begin(), part.end());
    }
    return body;
}

inline Bytes VerifyBody(std::uint32_t start, std::uint32_t length) {
    Bytes body = {4};
    for (int shift = 0; shift < 32; shift += 8) {
        body.push_back(std::uint8_t(start >> shift));
    }
    for (int shift = 0; shift < 32; shift += 8) {
        body.push_back(std::uint8_t(length >> shift));
    }
    body.push_back(0); // the host's CRC: the device does not look at it
    body.push_back(0);
    return body;
}

inline std::vector<CSimReport> ToReports(const Bytes& body, const CRoundKeys& link) {
    CFrameCodec codec;
    std::copy(body.begin(), body.end(), codec.RequestBuffer());
    codec.EncodeFrame(std::uint16_t(body.size()));
    std::vector<CSimReport> reports;
    for (std::uint16_t offset = 0; offset < codec.TransmitLength(); offset += 64) {
        CSimReport report{};
        const std::uint16_t n = std::min<std::uint16_t>(64, codec.TransmitLength() - offset);
        std::copy_n(codec.TransmitFrame() + offset, n, report.begin() + 1);
        CipherLinkEncode(link, report.data() + 1, 64);
        reports.push_back(report);
    }
    return reports;
}

// Collects reply frames from reports; Body() is the code and payload, without the CRC.
class CReplyDecoder {
public:
    explicit CReplyDecoder(const CRoundKeys& link) : m_link(link) {}
    // True when a frame is complete.
    bool Feed(const std::uint8_t* report) {
        std::uint8_t piece[64];
        std::copy_n(report + 1, 64, piece);
        CipherLinkDecode(m_link, piece, 64);
        m_lastPiece.assign(piece, piece + 64);
        m_codec.ParseBytes(piece, 64);
        return m_codec.FrameComplete();
    }
    Bytes Take() {
        m_codec.ClearFrameComplete();
        return Bytes(m_codec.ReceiveBuffer(), m_codec.ReceiveBuffer() + m_codec.FillCount() - 2);
    }
    const Bytes& LastPiece() const { return m_lastPiece; }

private:
    CRoundKeys m_link;
    CFrameCodec m_codec;
    Bytes m_lastPiece;
};

// A host on a CSimTransport with a manual clock that moves when the transport sleeps.
class CSimHost {
public:
    explicit CSimHost(const CSimulatorOptions& options)
        : m_transport(std::make_unique<CSimTransport>(options, m_clock)),
          m_decoder(DefaultLinkTable()) {
        m_transport->Open(kSimDevicePath);
    }

    void Send(const Bytes& body) {
        for (const CSimReport& report : ToReports(body, DefaultLinkTable())) {
            m_transport->WriteReport(report.data(), report.size(), kReportWriteTimeoutMs);
        }
    }
    // The next reply body, reading at most `reads` reports of 100 ms each; none when
    // nothing complete came or the device went away (then m_readError is set).
    std::optional<Bytes> Reply(int reads = 20) {
        m_reportsRead = 0;
        for (int i = 0; i < reads; ++i) {
            CSimReport report{};
            const int n =
                m_transport->ReadReport(report.data(), report.size(), kReportReadTimeoutMs, {});
            if (n < 0) {
                m_readError = true;
                return std::nullopt;
            }
            if (n == int(kReportSize)) {
                ++m_reportsRead;
                if (m_decoder.Feed(report.data())) {
                    return m_decoder.Take();
                }
            }
        }
        return std::nullopt;
    }
    std::optional<Bytes> Ask(const Bytes& body, int reads = 20) {
        Send(body);
        return Reply(reads);
    }

    CManualClock m_clock;
    std::unique_ptr<CSimTransport> m_transport;
    CReplyDecoder m_decoder;
    bool m_readError = false;
    int m_reportsRead = 0;
};

inline CSimulatorOptions FastOptions(const char* more = "") {
    CSimulatorOptions options;
    std::string error;
    if (!ParseSimulatorOptions(std::string("fast,") + more, options, error)) {
        ADD_FAILURE() << error;
    }
    return options;
}

} // namespace vantrel::test
