#pragma once
// What both dialogs show beside the template's controls: the loaded file and the phase
// with its percentage and time left (what goes under a result box is the outcome's
// report, session/OutcomeReport.h). Fed by the controller's host calls and a clock; free
// of any toolkit, so that both dialogs say the same thing in the same words.

#include "controller/ShownText.h"
#include "platform/Clock.h"
#include "session/SessionEvents.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// Asked before a dialog closes while an upgrade runs; "Yes" closes.
inline constexpr const char* kTextCloseDuringUpgrade =
    VANTREL_TEXT("An upgrade is running. Closing now leaves the RX4 in its bootloader; run the "
                 "upgrade again to finish. Close anyway?");

// The check box beside the template's controls, and the line beside it that counts its
// units: "Passed: 3   Failed: 1   Last: Programming completed!" (no last part before
// the first unit has ended).
inline constexpr const char* kTextUpgradeEachBoard =
    VANTREL_TEXT("Upgrade every board that connects");
// `last` as the face shows it (in the user's language).
CShownText UnitsText(std::uint32_t passed, std::uint32_t failed, const std::string& last);
std::string DescribeUnits(std::uint32_t passed, std::uint32_t failed, const std::string& last);

// A failure of the line that the operator has not acknowledged: its line (in the failure
// colour) and the button beside it, which a screen reader names and describes. The next
// board waits for the button.
inline constexpr const char* kTextAcknowledge = VANTREL_TEXT("Acknowledge");
inline constexpr const char* kTextAcknowledgeDescription =
    VANTREL_TEXT("The next board waits until the failure is acknowledged");
inline constexpr const char* kTextFailureLineName = VANTREL_TEXT("Board failure");
// "Board failed: Programming failed! (the device was disconnected while programming)", or
// "2 boards failed; the last: ..." when more came before the acknowledgement. `shownText`
// is the failure's own text as the face shows it (in the user's language); `cause` the
// outcome report's plain words.
CShownText HeldFailureText(std::uint32_t count, const std::string& shownText,
                           const std::string& cause);

class CUpgradeDisplay {
public:
    // `clock` must outlive the display.
    explicit CUpgradeDisplay(IClock& clock) : m_clock(clock) {}

    void SetFile(CLoadedFile file) { m_file = std::move(file); }
    // A refused file left nothing loaded.
    void ClearFile() { m_file.reset(); }
    bool HasFile() const { return m_file.has_value(); }

    void OnPhase(EUpgradePhase phase);
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal);
    void OnVerified(bool matches);

    // "rx4-demo.hex  30.2 KiB  0x9D000000-0x9D0077FF  CRC 0x1A2B"; empty before any file.
    std::string FileLine() const;
    // The phase, and while programming its percentage and the time left.
    CShownText PhaseText() const;
    std::string PhaseLine() const { return EnglishText(PhaseText()); }
    // True from a new device's connection or a failed upgrade to the next programming:
    // the bar then shows nothing, not the last upgrade's count.
    bool BarCleared() const { return m_barCleared; }

private:
    std::uint32_t ElapsedMs(std::uint32_t since) const;
    bool Completed() const;

    IClock& m_clock;
    std::optional<CLoadedFile> m_file;
    EUpgradePhase m_phase = EUpgradePhase::Waiting;
    EUpgradePhase m_endedIn = EUpgradePhase::Waiting; // the phase the last upgrade ended in
    std::optional<bool> m_verified; // the last upgrade's verify: did the CRCs match
    bool m_barCleared = true;
    std::uint32_t m_upgradeStart = 0;
    std::uint32_t m_programmingStart = 0;
    std::uint32_t m_upgradeMs = 0;
    std::uint32_t m_sent = 0;
    std::uint32_t m_total = 0;
};

} // namespace vantrel
