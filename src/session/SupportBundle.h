#pragma once
// The support bundle: one UTF-8 text file that a user hands over when asking for help,
// written the same by every face. It tells the tool's version and the system, what the
// session saw of its devices (opens, answers, removals), the settings by name, the
// trusted keys by id, how the last upgrade ended and that run's frames by name.
//
// Nothing in it gives the cipher away. The seed and the start word are named with
// "(set, not shown)"; a programming request keeps its size, record count, addresses and
// CRC but none of its record bytes (they are the deciphered firmware, which beside the
// enciphered file would be a known plaintext); replies and the other requests carry no
// firmware and are kept whole.

#include "engine/LoaderEngine.h"
#include "platform/Files.h"
#include "session/OutcomeReport.h"
#include "session/SessionEvents.h"
#include "settings/Settings.h"
#include "signature/TrustedKeys.h"
#include "usb/ReportTransport.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The most frames a bundle keeps of a run, the last ones; a run of one board needs a
// few thousand at most, and a dialog left connected for a day must not grow without end.
constexpr std::size_t kBundleMaxFrames = 20000;
// The most lines about devices (opens, answers, removals) a bundle keeps, the last ones.
constexpr std::size_t kBundleMaxDeviceLines = 500;

// "ERASE": a command as traces show it; "?" for a code no request has.
std::string TraceCommandName(std::uint8_t code);

struct CBundleSetting {
    std::string m_name;
    std::string m_value; // never written for a secret
    bool m_secret = false;
    std::string m_origin; // ", from the environment": shown after either
};

// The tool's settings as a bundle lists them: the seed and the start word by name only,
// with where each came from (`origin` may be null).
std::vector<CBundleSetting> BundleSettings(const CToolSettings& settings,
                                           const CSettingsOrigin* origin);

// What only the face knows.
struct CBundleHead {
    std::string m_face;     // "vantrel upgrade", "vantrel-gui", "vantrel-win32"
    std::string m_version;  // the tool's
    std::string m_firmware; // the file as the face names it; may be empty
    std::vector<CBundleSetting> m_settings;
    std::vector<KeyId> m_trustedKeys;
};

// The ids of the trusted keys, for CBundleHead.
std::vector<KeyId> TrustedKeyIds(const CTrustedKeys& trusted);

// Collects what a bundle tells of a session as the session runs. Frames come on the
// engine's worker, the rest on the session's thread, Text on any: all under one lock.
class CSupportLog {
public:
    CSupportLog() = default;
    CSupportLog(const CSupportLog&) = delete;
    CSupportLog& operator=(const CSupportLog&) = delete;

    // The engine's trace: the frames first, then `next` (may be empty). The log must
    // outlive the trace.
    FrameTrace Trace(FrameTrace next = {});
    // The transport to use instead of `inner`, so that opens, closes and removals are
    // told; the log must outlive it.
    std::unique_ptr<IReportTransport> Wrap(std::unique_ptr<IReportTransport> inner);

    void Frame(ETraceDirection direction, const std::uint8_t* body, std::uint16_t length);
    void Identity(const CDeviceIdentity& identity);
    void Connection(bool connected);
    // A new upgrade begins: the frames kept are this run's from here on.
    void BeginRun();
    // How the upgrade ended, as every face says it.
    void Outcome(const COutcomeReport& report);
    // A run that ended before any upgrade began (a refused file, a bad setting).
    void Failure(const std::string& message, const std::string& hint);

    // The whole bundle; `now` is when it is written (in UTC).
    std::string
    Text(const CBundleHead& head,
         std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

private:
    void DeviceLine(const std::string& line);
    double Ms() const;

    mutable std::mutex m_mutex;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::deque<std::string> m_devices;
    std::size_t m_devicesDropped = 0;
    std::deque<std::string> m_frames;
    std::size_t m_framesDropped = 0;
    std::optional<COutcomeReport> m_outcome;
    std::string m_failure; // when the run ended without an outcome
    std::string m_failureHint;
    // To number the attempts of a request and to tell the addresses of programming
    // requests: the request sent last, and the upper address of the records sent so far.
    std::vector<std::uint8_t> m_lastRequest;
    int m_attempt = 0;
    bool m_answered = true; // the device has spoken since that request
    std::uint32_t m_upperAddress = 0;
};

// A bundle's default file name: vantrel-support-YYYYMMDD-HHMMSS.txt, in local time.
std::string
SupportBundleFileName(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Writes the bundle to `path` (platform/Files.h's ReplaceFile: all of it or, on failure,
// the file as it was); false with a reason that names the path.
bool WriteSupportBundle(const std::string& path, const std::string& text, std::string& error);

} // namespace vantrel
