#include "sim/SessionRecording.h"

#include "codec/Commands.h"
#include "sim/SimulatorOptions.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    text.reserve(length * 3);
    char pair[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string Hex32(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        if (pair.size() != 2) {
            return false;
        }
        unsigned value = 0;
        if (std::sscanf(pair.c_str(), "%2x", &value) != 1) {
            return false;
        }
        bytes.push_back(std::uint8_t(value));
    }
    return true;
}

std::uint32_t ParseNumber(const Json& value) {
    if (value.is_string()) {
        return std::uint32_t(std::stoul(value.get<std::string>(), nullptr, 0));
    }
    return value.get<std::uint32_t>();
}

const char* KindName(ERecordedKind kind) {
    switch (kind) {
    case ERecordedKind::Frame:
        return "frame";
    case ERecordedKind::Open:
        return "open";
    case ERecordedKind::Close:
        return "close";
    case ERecordedKind::Removed:
        return "removed";
    case ERecordedKind::Result:
        return "result";
    }
    return "unknown";
}

std::string Dump(const Json& object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string FrameDigest(const std::uint8_t* body, std::uint16_t length) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::uint16_t i = 0; i < length; ++i) {
        hash = (hash ^ body[i]) * 0x100000001B3ull;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
    return text;
}

bool KeepsRequestBytes(std::uint8_t code) {
    return code != CMD_PROGRAM;
}

std::string RecordingHeaderLine(const CRecordingHeader& header) {
    Json line;
    line["recording"] = "vantrel-session";
    line["format"] = kRecordingFormat;
    line["version"] = header.m_version;
    line["firmware"] = {{"file", header.m_file},
                        {"start", Hex32(header.m_windowStart, 8)},
                        {"length", header.m_windowLength},
                        {"crc", Hex32(header.m_windowCrc, 4)}};
    return Dump(line);
}

std::string RecordingEventLine(const CRecordedEvent& event) {
    Json line;
    // Microseconds are enough and keep the lines short.
    line["t_ms"] = double(std::int64_t(event.m_timeMs * 1000.0 + 0.5)) / 1000.0;
    line["event"] = KindName(event.m_kind);
    switch (event.m_kind) {
    case ERecordedKind::Frame:
        line["dir"] = event.m_fromHost ? "host" : "device";
        line["command"] = SimCommandName(event.m_code);
        line["code"] = event.m_code;
        line["payload_length"] = event.m_bodyLength >= 3 ? event.m_bodyLength - 3 : 0;
        if (event.m_fromHost) {
            line["attempt"] = event.m_attempt;
        }
        line["length"] = event.m_bodyLength;
        line["digest"] = event.m_digest;
        if (!event.m_body.empty() && (!event.m_fromHost || KeepsRequestBytes(event.m_code))) {
            line["body"] = Hex(event.m_body.data(), event.m_body.size());
        }
        break;
    case ERecordedKind::Open:
    case ERecordedKind::Removed:
        line["device"] = event.m_text;
        break;
    case ERecordedKind::Close:
        break;
    case ERecordedKind::Result:
        line["ok"] = event.m_ok;
        line["message"] = event.m_text;
        break;
    }
    return Dump(line);
}

bool ParseSessionRecording(std::string_view text, CSessionRecording& recording,
                           std::string& error) {
    CSessionRecording parsed;
    std::size_t lineNumber = 0;
    bool haveHeader = false;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        const auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        const Json object = Json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            return fail("not a JSON object");
        }
        try {
            if (!haveHeader) {
                if (object.value("recording", "") != "vantrel-session") {
                    return fail("not a vantrel session recording (no header line)");
                }
                if (object.value("format", 0) != kRecordingFormat) {
                    return fail("recording format " + object.value("format", Json(0)).dump() +
                                " is not the one this tool reads (" +
                                std::to_string(kRecordingFormat) + ")");
                }
                haveHeader = true;
                parsed.m_header.m_version = object.value("version", "");
                if (object.contains("firmware")) {
                    const Json& firmware = object["firmware"];
                    parsed.m_header.m_file = firmware.value("file", "");
                    parsed.m_header.m_windowStart = ParseNumber(firmware.at("start"));
                    parsed.m_header.m_windowLength = ParseNumber(firmware.at("length"));
                    parsed.m_header.m_windowCrc = std::uint16_t(ParseNumber(firmware.at("crc")));
                }
                continue;
            }
            CRecordedEvent event;
            event.m_timeMs = object.at("t_ms").get<double>();
            const std::string kind = object.at("event").get<std::string>();
            if (kind == "frame") {
                event.m_kind = ERecordedKind::Frame;
                const std::string direction = object.at("dir").get<std::string>();
                if (direction != "host" && direction != "device") {
                    return fail("\"dir\" must be \"host\" or \"device\"");
                }
                event.m_fromHost = direction == "host";
                event.m_code = object.at("code").get<std::uint8_t>();
                event.m_bodyLength = object.at("length").get<std::uint16_t>();
                event.m_attempt = object.value("attempt", std::uint16_t(1));
                event.m_digest = object.value("digest", "");
                if (object.contains("body") &&
                    !ParseHexBytes(object["body"].get<std::string>(), event.m_body)) {
                    return fail("\"body\" must be hex bytes separated by blanks");
                }
                if (!event.m_body.empty() && event.m_body.size() != event.m_bodyLength) {
                    return fail("\"body\" holds " + std::to_string(event.m_body.size()) +
                                " bytes, \"length\" says " + std::to_string(event.m_bodyLength));
                }
                if (!event.m_fromHost && event.m_body.size() < 3) {
                    return fail("a device frame needs its \"body\" (code, payload, CRC)");
                }
                if (event.m_digest.empty() && !event.m_body.empty()) {
                    event.m_digest =
                        FrameDigest(event.m_body.data(), std::uint16_t(event.m_body.size()));
                }
            } else if (kind == "open" || kind == "removed") {
                event.m_kind = kind == "open" ? ERecordedKind::Open : ERecordedKind::Removed;
                event.m_text = object.value("device", "");
            } else if (kind == "close") {
                event.m_kind = ERecordedKind::Close;
            } else if (kind == "result") {
                event.m_kind = ERecordedKind::Result;
                event.m_ok = object.value("ok", false);
                event.m_text = object.value("message", "");
            } else {
                continue;
            }
            parsed.m_events.push_back(std::move(event));
        } catch (const Json::exception& e) {
            return fail(std::string("a field is missing or of the wrong type (") + e.what() + ")");
        } catch (const std::exception&) {
            return fail("a number is out of range");
        }
    }
    if (!haveHeader) {
        error = "the recording is empty";
        return false;
    }
    recording = std::move(parsed);
    return true;
}

bool LoadSessionRecording(const std::string& path, CSessionRecording& recording,
                          std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseSessionRecording(text.str(), recording, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace vantrel
