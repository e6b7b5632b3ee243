#include "sim/SessionRecording.h"

#include "codec/Commands.h"
#include "platform/Files.h"
#include "sim/SimulatorOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// A whole number from 0 to `high`, as JSON or as a decimal or 0x string; false for
// anything else (a fraction, a sign, trailing text, too large).
bool ReadNumber(const Json& value, std::uint64_t high, std::uint64_t& number) {
    if (value.is_number_unsigned()) {
        number = value.get<std::uint64_t>();
        return number <= high;
    }
    if (!value.is_string()) {
        return false;
    }
    const std::string text = value.get<std::string>();
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') {
        return false;
    }
    number = parsed;
    return number <= high;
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
        const auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        // Written by this tool, a recording is text: a NUL means it was damaged.
        if (line.find('\0') != std::string_view::npos) {
            return fail("holds a NUL byte; the recording is damaged");
        }
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        const Json object = Json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            return fail("not a JSON object");
        }
        // A value in its field's range, or the line is refused naming the field.
        std::uint64_t number = 0;
        const auto number_in = [&](const Json& holder, const char* key, std::uint64_t low,
                                   std::uint64_t high) {
            if (!holder.contains(key)) {
                return fail(std::string("\"") + key + "\" is missing");
            }
            if (!ReadNumber(holder[key], high, number) || number < low) {
                return fail(std::string("\"") + key + "\" must be a whole number from " +
                            std::to_string(low) + " to " + std::to_string(high));
            }
            return true;
        };
        const auto text_of = [&](const Json& holder, const char* key, std::string& target) {
            target = holder.value(key, "");
            if (target.find('\0') != std::string::npos) {
                return fail(std::string("\"") + key + "\" holds a NUL character");
            }
            return true;
        };
        try {
            if (!haveHeader) {
                if (object.value("recording", "") != "vantrel-session") {
                    return fail("not a vantrel session recording (no header line)");
                }
                // An integer, never true or 1.0 or a number no integer holds.
                const Json format = object.value("format", Json());
                if (!format.is_number_integer() || format != kRecordingFormat) {
                    return fail("recording format " + format.dump() +
                                " is not the one this tool reads (" +
                                std::to_string(kRecordingFormat) + ")");
                }
                haveHeader = true;
                if (!text_of(object, "version", parsed.m_header.m_version)) {
                    return false;
                }
                if (object.contains("firmware")) {
                    const Json& firmware = object["firmware"];
                    if (!firmware.is_object()) {
                        return fail("\"firmware\" must be an object");
                    }
                    if (!text_of(firmware, "file", parsed.m_header.m_file) ||
                        !number_in(firmware, "start", 0, 0xFFFFFFFFu)) {
                        return false;
                    }
                    parsed.m_header.m_windowStart = std::uint32_t(number);
                    if (!number_in(firmware, "length", 0, 0xFFFFFFFFu)) {
                        return false;
                    }
                    parsed.m_header.m_windowLength = std::uint32_t(number);
                    if (!number_in(firmware, "crc", 0, 0xFFFF)) {
                        return false;
                    }
                    parsed.m_header.m_windowCrc = std::uint16_t(number);
                }
                continue;
            }
            CRecordedEvent event;
            const Json& time = object.at("t_ms");
            if (!time.is_number() || !std::isfinite(time.get<double>()) || time.get<double>() < 0 ||
                time.get<double>() > kMaxRecordingTimeMs) {
                return fail("\"t_ms\" must be a time from 0 to " +
                            std::to_string(std::int64_t(kMaxRecordingTimeMs)) + " ms");
            }
            event.m_timeMs = time.get<double>();
            const std::string kind = object.at("event").get<std::string>();
            if (kind == "frame") {
                event.m_kind = ERecordedKind::Frame;
                const std::string direction = object.at("dir").get<std::string>();
                if (direction != "host" && direction != "device") {
                    return fail("\"dir\" must be \"host\" or \"device\"");
                }
                event.m_fromHost = direction == "host";
                if (!number_in(object, "code", 0, 255)) {
                    return false;
                }
                event.m_code = std::uint8_t(number);
                // Code and CRC at least; a reply no longer than the replay can send, a
                // request no longer than the request buffer.
                const std::uint16_t longest =
                    event.m_fromHost ? kRequestBufferSize : kMaxReplayFrameBody;
                if (!number_in(object, "length", 3, longest)) {
                    return false;
                }
                event.m_bodyLength = std::uint16_t(number);
                event.m_attempt = 1;
                if (object.contains("attempt")) {
                    if (!number_in(object, "attempt", 1, 0xFFFF)) {
                        return false;
                    }
                    event.m_attempt = std::uint16_t(number);
                }
                if (!text_of(object, "digest", event.m_digest)) {
                    return false;
                }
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
                if (!event.m_body.empty() && event.m_body[0] != event.m_code) {
                    return fail("\"body\" starts with code " + std::to_string(event.m_body[0]) +
                                ", \"code\" says " + std::to_string(event.m_code));
                }
                if (event.m_digest.empty() && !event.m_body.empty()) {
                    event.m_digest =
                        FrameDigest(event.m_body.data(), std::uint16_t(event.m_body.size()));
                }
            } else if (kind == "open" || kind == "removed") {
                event.m_kind = kind == "open" ? ERecordedKind::Open : ERecordedKind::Removed;
                if (!text_of(object, "device", event.m_text)) {
                    return false;
                }
            } else if (kind == "close") {
                event.m_kind = ERecordedKind::Close;
            } else if (kind == "result") {
                event.m_kind = ERecordedKind::Result;
                event.m_ok = object.value("ok", false);
                if (!text_of(object, "message", event.m_text)) {
                    return false;
                }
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
    // As a firmware file is read: a FIFO or a device would never end, or end in gigabytes.
    std::vector<std::uint8_t> bytes;
    CFileError fileError;
    if (!ReadRegularFile(path, kMaxRecordingBytes, bytes, fileError)) {
        error = path + ": " +
                (fileError.m_problem == EFileProblem::TooLarge
                     ? "is too large to be a session recording (more than 64 MiB)"
                     : fileError.m_message);
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!ParseSessionRecording(text, recording, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace vantrel
