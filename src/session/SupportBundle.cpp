#include "session/SupportBundle.h"

#include "codec/Commands.h"
#include "image/FlashLayout.h"
#include "platform/SystemName.h"
#include "usb/RecordingTransport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace vantrel {
namespace {

constexpr const char* kNotShown = "(set, not shown)";
// A programming record: byte count, address (high byte first), type, data, checksum.
constexpr std::size_t kRecordOverhead = 5;

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::uint16_t FrameCrc(const std::uint8_t* body, std::uint16_t length) {
    return length < 3 ? 0 : std::uint16_t(body[length - 2] | body[length - 1] << 8);
}

std::uint32_t Little32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// A path or a name as the system gave it, safe in a UTF-8 text file: control characters
// and bytes that are no UTF-8 become \xNN. A message of several lines keeps them, indented.
std::string Printable(const std::string& text, bool lines = false) {
    std::string shown;
    const auto escape = [&shown](unsigned char byte) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", byte);
        shown += code;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (lines && byte == '\n') {
            shown += "\n  ";
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            shown += char(byte);
            ++i;
            continue;
        }
        // A lead byte and how many continuation bytes it takes. Overlong and surrogate
        // forms pass: a text editor shows them, and no system names a device so.
        const std::size_t extra = byte >= 0xF0 && byte <= 0xF4   ? 3
                                  : byte >= 0xE0 && byte <= 0xEF ? 2
                                  : byte >= 0xC2 && byte <= 0xDF ? 1
                                                                 : 0;
        bool whole = extra > 0 && i + extra < text.size();
        for (std::size_t k = 1; whole && k <= extra; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!whole) {
            escape(byte);
            ++i;
            continue;
        }
        shown.append(text, i, extra + 1);
        i += extra + 1;
    }
    return shown;
}

std::string Section(const char* title) {
    return std::string("\n") + title + "\n" +
           std::string(std::char_traits<char>::length(title), '-') + "\n";
}

std::string Utc(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const sys_days day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(floor<seconds>(now - day));
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

// A broker's address without what a URL may carry of a user and a password.
std::string WithoutCredentials(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(url.find('/', start), url.size());
    const std::size_t at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < start || end == start) {
        return url;
    }
    return url.substr(0, start) + "(credentials not shown)" + url.substr(at);
}

} // namespace

std::string TraceCommandName(std::uint8_t code) {
    const char* name = CommandName(code);
    std::string upper = name ? name : "?";
    for (char& c : upper) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

std::vector<CBundleSetting> BundleSettings(const CToolSettings& settings,
                                           const CSettingsOrigin* origin) {
    const auto from = [origin](ESettingSource CSettingsOrigin::*source) {
        return origin ? std::string(", from ") + DescribeSource(origin->*source) : std::string();
    };
    std::vector<CBundleSetting> list;
    list.push_back({"seed", {}, true, from(&CSettingsOrigin::m_seed)});
    list.push_back({"start_word", {}, true, from(&CSettingsOrigin::m_startWord)});
    list.push_back({"about_url", settings.m_aboutUrl, false, {}});
    std::string keys;
    for (const std::string& path : settings.m_trustedKeys) {
        keys += (keys.empty() ? "" : ", ") + path;
    }
    list.push_back({"trusted_keys", keys.empty() ? "(none)" : keys, false, {}});
    list.push_back({"require_signed", settings.m_requireSigned ? "true" : "false", false, {}});
    // Only the keys the config file gives; the auth file is named, never read.
    const CPublishSection& publish = settings.m_publish;
    if (publish.m_url) {
        list.push_back({"publish.url", WithoutCredentials(publish.m_url->m_value), false, {}});
    }
    for (const auto& [name, value] : {std::pair{"publish.ca_file", &publish.m_caFile},
                                      std::pair{"publish.auth_file", &publish.m_authFile},
                                      std::pair{"publish.topic_prefix", &publish.m_topicPrefix},
                                      std::pair{"publish.client_id", &publish.m_clientId}}) {
        if (*value) {
            list.push_back({name, (*value)->m_value, false, {}});
        }
    }
    if (publish.m_drainSeconds) {
        list.push_back(
            {"publish.drain_seconds", std::to_string(publish.m_drainSeconds->m_value), false, {}});
    }
    if (origin) {
        list.push_back({"config file",
                        origin->m_configPath.empty() ? "(none read)" : origin->m_configPath,
                        false,
                        {}});
    }
    return list;
}

std::vector<KeyId> TrustedKeyIds(const CTrustedKeys& trusted) {
    std::vector<KeyId> ids;
    for (const CTrustedKey& key : trusted.Keys()) {
        ids.push_back(key.m_key.m_id);
    }
    return ids;
}

FrameTrace CSupportLog::Trace(FrameTrace next) {
    return [this, next = std::move(next)](ETraceDirection direction, const std::uint8_t* body,
                                          std::uint16_t length) {
        Frame(direction, body, length);
        if (next) {
            next(direction, body, length);
        }
    };
}

std::unique_ptr<IReportTransport> CSupportLog::Wrap(std::unique_ptr<IReportTransport> inner) {
    return std::make_unique<CRecordingTransport>(
        std::move(inner), [this](ERecordedKind kind, const std::string& path) {
            switch (kind) {
            case ERecordedKind::Open:
                DeviceLine("opened " + Printable(path));
                break;
            case ERecordedKind::Close:
                DeviceLine("closed");
                break;
            case ERecordedKind::Removed:
                DeviceLine("removed " + Printable(path));
                break;
            case ERecordedKind::Frame:
            case ERecordedKind::Result:
                break;
            }
        });
}

double CSupportLog::Ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
        .count();
}

void CSupportLog::DeviceLine(const std::string& line) {
    char time[24];
    std::lock_guard lock(m_mutex);
    std::snprintf(time, sizeof time, "%10.1f ms  ", Ms());
    m_devices.push_back(time + line);
    if (m_devices.size() > kBundleMaxDeviceLines) {
        m_devices.pop_front();
        ++m_devicesDropped;
    }
}

void CSupportLog::Identity(const CDeviceIdentity& identity) {
    DeviceLine("bootloader at " + Printable(identity.m_path) + " answered its query" +
               (identity.m_queryReply.empty()
                    ? std::string()
                    : ", version bytes " +
                          HexBytes(identity.m_queryReply.data(), identity.m_queryReply.size())));
}

void CSupportLog::Connection(bool connected) {
    DeviceLine(connected ? "connected" : "disconnected");
}

void CSupportLog::BeginRun() {
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_framesDropped = 0;
    m_outcome.reset();
    m_failure.clear();
    m_failureHint.clear();
    m_lastRequest.clear();
    m_attempt = 0;
    m_answered = true;
    m_upperAddress = 0;
}

void CSupportLog::Outcome(const COutcomeReport& report) {
    std::lock_guard lock(m_mutex);
    m_outcome = report;
    m_failure.clear();
    m_failureHint.clear();
}

void CSupportLog::Failure(const std::string& message, const std::string& hint) {
    std::lock_guard lock(m_mutex);
    m_outcome.reset();
    m_failure = message;
    m_failureHint = hint;
}

void CSupportLog::Frame(ETraceDirection direction, const std::uint8_t* body, std::uint16_t length) {
    if (body == nullptr || length == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const std::uint8_t code = body[0];
    const bool sent = direction == ETraceDirection::Sent;
    char head[80];
    if (sent) {
        // The same bytes again with no word from the device: the engine's re-send, as the
        // recording counts it (a query sent again after an answer is a new request).
        const bool resend = !m_answered && m_lastRequest.size() == length &&
                            std::equal(m_lastRequest.begin(), m_lastRequest.end(), body);
        m_answered = false;
        m_attempt = resend ? m_attempt + 1 : 1;
        m_lastRequest.assign(body, body + length);
        std::snprintf(head, sizeof head, "%10.1f ms  > %-7s #%d  %3u bytes  ", Ms(),
                      TraceCommandName(code).c_str(), m_attempt, unsigned(length));
    } else {
        m_answered = true;
        std::snprintf(head, sizeof head, "%10.1f ms  %c %-7s     %3u bytes  ", Ms(),
                      direction == ETraceDirection::Dropped ? 'x' : '<',
                      TraceCommandName(code).c_str(), unsigned(length));
    }
    std::string line = head;
    if (sent && code == CMD_PROGRAM) {
        // Records walked for their addresses only: their bytes are the deciphered firmware.
        std::size_t at = 1;
        const std::size_t end = length >= 3 ? length - 2u : length;
        std::uint32_t records = 0;
        std::uint32_t dataBytes = 0;
        std::optional<std::uint32_t> first;
        std::uint32_t last = 0;
        while (at + kRecordOverhead <= end) {
            const std::uint8_t count = body[at];
            if (at + kRecordOverhead + count > end) {
                break;
            }
            const std::uint16_t offset = std::uint16_t(body[at + 1] << 8 | body[at + 2]);
            const std::uint8_t type = body[at + 3];
            if (type == kRecordExtendedLinear && count == 2) {
                m_upperAddress = std::uint32_t(body[at + 4] << 8 | body[at + 5]) << 16;
            } else if (type == kRecordData && count > 0) {
                const std::uint32_t address = m_upperAddress | offset;
                first = first.value_or(address);
                last = address + count - 1;
                dataBytes += count;
            }
            ++records;
            at += kRecordOverhead + count;
        }
        line += std::to_string(records) + " records, " + std::to_string(dataBytes) + " data bytes";
        if (first) {
            line += " at " + Hex(*first, 8) + ".." + Hex(last, 8);
        }
        line += ", crc " + Hex(FrameCrc(body, length), 4) + " (record bytes not kept)";
    } else if (sent && code == CMD_VERIFY && length >= 11) {
        line += "start " + Hex(Little32(body + 1), 8) + ", length " +
                std::to_string(Little32(body + 5)) + ", image crc " +
                Hex(std::uint32_t(body[9] | body[10] << 8), 4) + "  " + HexBytes(body, length);
    } else if (!sent && code == CMD_VERIFY && length >= 5) {
        line += "device crc " + Hex(std::uint32_t(body[1] | body[2] << 8), 4) + "  " +
                HexBytes(body, length);
    } else if (sent && CommandName(code) == nullptr) {
        // Not a request this tool builds: its bytes are not known to be harmless.
        line += "crc " + Hex(FrameCrc(body, length), 4);
    } else {
        line += HexBytes(body, length);
    }
    m_frames.push_back(std::move(line));
    if (m_frames.size() > kBundleMaxFrames) {
        m_frames.pop_front();
        ++m_framesDropped;
    }
}

std::string CSupportLog::Text(const CBundleHead& head,
                              std::chrono::system_clock::time_point now) const {
    std::lock_guard lock(m_mutex);
    std::string text = "Vantrel support bundle\n======================\n";
    text += "Written:   " + Utc(now) + "\n";
    text += "Tool:      " + Printable(head.m_face) + " " + Printable(head.m_version) + "\n";
    text += "System:    " + Printable(SystemName()) + "\n";
    text +=
        "Firmware:  " + (head.m_firmware.empty() ? "(none chosen)" : Printable(head.m_firmware)) +
        "\n";

    text += Section("Result");
    if (!m_failure.empty()) {
        text += Printable(m_failure, true) + "\n";
        if (!m_failureHint.empty()) {
            text += "Hint: " + Printable(m_failureHint, true) + "\n";
        }
    } else if (!m_outcome) {
        text += "(no upgrade has ended)\n";
    } else {
        text += Printable(m_outcome->m_sentence, true) + "\n";
        for (const std::string& figure : m_outcome->m_figureLines) {
            text += "  " + Printable(figure) + "\n";
        }
        if (!m_outcome->m_hint.empty()) {
            text += "Hint: " + Printable(m_outcome->m_hint, true) + "\n";
        }
        text += "Outcome:   " + OutcomeJson(*m_outcome) + "\n";
    }

    text += Section("Devices seen");
    if (m_devicesDropped > 0) {
        text += "(" + std::to_string(m_devicesDropped) + " earlier lines left out)\n";
    }
    if (m_devices.empty()) {
        text += "(none)\n";
    }
    for (const std::string& line : m_devices) {
        text += line + "\n";
    }

    text += Section("Settings");
    std::size_t width = 0;
    for (const CBundleSetting& setting : head.m_settings) {
        width = std::max(width, setting.m_name.size());
    }
    for (const CBundleSetting& setting : head.m_settings) {
        std::string name = Printable(setting.m_name);
        name.resize(std::max(name.size(), width), ' ');
        // A secret's value is never looked at here, only where it came from.
        text += name + "  " +
                (setting.m_secret ? std::string(kNotShown) : Printable(setting.m_value)) +
                Printable(setting.m_origin) + "\n";
    }

    text += Section("Trusted keys");
    if (head.m_trustedKeys.empty()) {
        text += "(none: files are not checked for a signature)\n";
    }
    for (const KeyId& id : head.m_trustedKeys) {
        text += "key " + DescribeKeyId(id) + "\n";
    }

    text += Section("Frames of the last run");
    text += "time since start, > sent (attempt) < received x dropped, command, body length, "
            "what it says\n";
    if (m_framesDropped > 0) {
        text += "(" + std::to_string(m_framesDropped) + " earlier frames left out)\n";
    }
    if (m_frames.empty()) {
        text += "(none)\n";
    }
    for (const std::string& line : m_frames) {
        text += line + "\n";
    }
    return text;
}

std::string SupportBundleFileName(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Local time, as the user's clock shows it. localtime's buffer is shared, but only
    // the faces' own threads name a bundle, one at a time.
    const std::tm* parts = std::localtime(&seconds);
    char text[48] = "vantrel-support.txt";
    if (parts != nullptr) {
        std::strftime(text, sizeof text, "vantrel-support-%Y%m%d-%H%M%S.txt", parts);
    }
    return text;
}

bool WriteSupportBundle(const std::string& path, const std::string& text, std::string& error) {
    CFileError fileError;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (!ReplaceFile(path, bytes, fileError)) {
        error = path + ": " + fileError.m_message;
        return false;
    }
    return true;
}

} // namespace vantrel
