#include "dialog/UpgradeDisplay.h"

#include "session/ShownUnits.h"

#include <cstdio>

namespace vantrel {
namespace {

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%0*X", digits, unsigned(value));
    return text;
}

std::string MinutesSeconds(std::uint32_t ms) {
    const std::uint32_t seconds = (ms + 999) / 1000;
    char text[32];
    std::snprintf(text, sizeof(text), "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

std::uint32_t Percent(std::uint32_t part, std::uint32_t whole) {
    return whole == 0 ? 0 : std::uint32_t(std::uint64_t(part) * 100 / whole);
}

// "Stopped while erasing": a sentence each, as a catalogue may need to word them apart.
const char* StoppedText(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Erasing:
        return VANTREL_TEXT("Stopped while erasing");
    case EUpgradePhase::Programming:
        return VANTREL_TEXT("Stopped while programming");
    case EUpgradePhase::Verifying:
        return VANTREL_TEXT("Stopped while verifying");
    default:
        return VANTREL_TEXT("Stopped while starting");
    }
}

// The phase line's texts (a member's literals would land in a context of their own).
constexpr const char* kTextCompletedWaiting =
    VANTREL_TEXT("Completed in %1; waiting for the next RX4");
constexpr const char* kTextWaiting = VANTREL_TEXT("Waiting for the RX4 in its bootloader");
constexpr const char* kTextReadyWithFile = VANTREL_TEXT("Ready: Upgrade writes the file above");
constexpr const char* kTextReadyWithoutFile = VANTREL_TEXT("Ready: choose a file with Loader");
constexpr const char* kTextChecking = VANTREL_TEXT("Checking the firmware on the RX4...");
constexpr const char* kTextErasing = VANTREL_TEXT("Erasing...");
constexpr const char* kTextProgrammingLeft = VANTREL_TEXT("Programming %1 %, %2 left");
constexpr const char* kTextProgramming = VANTREL_TEXT("Programming %1 %");
constexpr const char* kTextVerifying = VANTREL_TEXT("Verifying...");
constexpr const char* kTextCompletedIn = VANTREL_TEXT("Completed in %1");

// The time left is only guessed once enough has been written to measure a rate.
constexpr std::uint32_t kShortestRateMs = 1000;

} // namespace

CShownText UnitsText(std::uint32_t passed, std::uint32_t failed, const std::string& last) {
    if (last.empty()) {
        return {VANTREL_TEXT("Passed: %1   Failed: %2"),
                {std::to_string(passed), std::to_string(failed)}};
    }
    return {VANTREL_TEXT("Passed: %1   Failed: %2   Last: %3"),
            {std::to_string(passed), std::to_string(failed), last}};
}

std::string DescribeUnits(std::uint32_t passed, std::uint32_t failed, const std::string& last) {
    return EnglishText(UnitsText(passed, failed, last));
}

CShownText HeldFailureText(std::uint32_t count, const std::string& shownText,
                           const std::string& cause) {
    // Put together as the outcome report's sentence is: the text, then the cause.
    std::string what = shownText;
    if (what.empty()) {
        what = cause;
    } else if (!cause.empty()) {
        what += " (" + cause + ")";
    }
    if (count > 1) {
        return {VANTREL_TEXT("%1 boards failed; the last: %2"), {std::to_string(count), what}};
    }
    return {VANTREL_TEXT("Board failed: %1"), {what}};
}

bool CUpgradeDisplay::Completed() const {
    return m_endedIn == EUpgradePhase::Verifying && m_verified == true;
}

std::uint32_t CUpgradeDisplay::ElapsedMs(std::uint32_t since) const {
    return m_clock.TickCount() - since;
}

void CUpgradeDisplay::OnPhase(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Connected:
        m_barCleared = true;
        break;
    case EUpgradePhase::Erasing:
        m_upgradeStart = m_clock.TickCount();
        m_verified.reset();
        m_sent = 0;
        m_total = 0;
        break;
    case EUpgradePhase::Programming:
        m_programmingStart = m_clock.TickCount();
        m_barCleared = false;
        break;
    case EUpgradePhase::Done:
        m_endedIn = m_phase;
        m_upgradeMs = ElapsedMs(m_upgradeStart);
        if (!Completed()) {
            m_barCleared = true;
        }
        break;
    default:
        break;
    }
    m_phase = phase;
}

void CUpgradeDisplay::OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) {
    m_sent = recordsSent;
    m_total = recordsTotal;
}

void CUpgradeDisplay::OnVerified(bool matches) {
    m_verified = matches;
}

std::string CUpgradeDisplay::FileLine() const {
    if (!m_file) {
        return std::string();
    }
    const ImageSummary& window = m_file->m_window;
    std::string line = m_file->m_name + "   " + FormatKib(m_file->m_bytes);
    if (window.m_length != 0) {
        line += "   " + Hex(window.m_start, 8) + "-" +
                Hex(window.m_start + window.m_length - 1, 8) + "   CRC " + Hex(window.m_crc, 4);
    }
    return line;
}

CShownText CUpgradeDisplay::PhaseText() const {
    switch (m_phase) {
    case EUpgradePhase::Waiting:
        // A completed board leaves at once; what it took stays in view.
        if (Completed()) {
            return {kTextCompletedWaiting, {FormatTenths(m_upgradeMs)}};
        }
        return {kTextWaiting};
    case EUpgradePhase::Connected:
        return {m_file ? kTextReadyWithFile : kTextReadyWithoutFile};
    case EUpgradePhase::Checking:
        return {kTextChecking};
    case EUpgradePhase::Erasing:
        return {kTextErasing};
    case EUpgradePhase::Programming: {
        const std::string percent = std::to_string(Percent(m_sent, m_total));
        const std::uint32_t elapsed = ElapsedMs(m_programmingStart);
        if (m_sent > 0 && m_sent < m_total && elapsed >= kShortestRateMs) {
            const auto left = std::uint32_t(std::uint64_t(elapsed) * (m_total - m_sent) / m_sent);
            return {kTextProgrammingLeft, {percent, MinutesSeconds(left)}};
        }
        return {kTextProgramming, {percent}};
    }
    case EUpgradePhase::Verifying:
        return {kTextVerifying};
    case EUpgradePhase::Done:
        if (Completed()) {
            return {kTextCompletedIn, {FormatTenths(m_upgradeMs)}};
        }
        return {StoppedText(m_endedIn)};
    }
    return {};
}

} // namespace vantrel
