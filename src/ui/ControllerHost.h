#pragma once
// What the upgrade controller needs from the window it lives in. The Qt dialog, the
// console host of `vantrel upgrade` and the tests' fake host implement it.

#include "ui/UpgradeOutcome.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

constexpr int TIMER_PROGRESS = 2;
constexpr int TIMER_CONNECT = 3;
constexpr int TIMER_WATCHDOG = 4;

constexpr int IDC_LOADER = 1000;
constexpr int IDC_PROGRESS = 1005;
constexpr int IDC_UPGRADE = 1016;
constexpr int IDC_STATUS = 1030;
constexpr int IDM_ABOUT = 0x10;

enum class EBoxIcon : std::uint8_t { None, Warning };

// Where the upgrade stands, for hosts that report it (the CLI's phase lines).
enum class EUpgradePhase : std::uint8_t {
    Waiting,   // looking for the device
    Connected, // the device answered
    Checking,  // asking the device what it holds before erasing anything
    Erasing,
    Programming,
    Verifying,
    Done, // a result box is about to show
};

// "waiting", "connected", "checking", "erasing", "programming", "verifying", "done": the
// phase as events and pages name it.
constexpr const char* PhaseName(EUpgradePhase phase) {
    switch (phase) {
    case EUpgradePhase::Waiting:
        return "waiting";
    case EUpgradePhase::Connected:
        return "connected";
    case EUpgradePhase::Checking:
        return "checking";
    case EUpgradePhase::Erasing:
        return "erasing";
    case EUpgradePhase::Programming:
        return "programming";
    case EUpgradePhase::Verifying:
        return "verifying";
    case EUpgradePhase::Done:
        return "done";
    }
    return "unknown";
}

class IControllerHost {
public:
    virtual ~IControllerHost() = default;

    // Arming an armed timer restarts it with the new period.
    virtual void SetTimer(int timerId, std::uint32_t periodMs) = 0;
    virtual void KillTimer(int timerId) = 0;

    virtual void EnableButton(int controlId, bool enable) = 0;
    virtual bool IsButtonEnabled(int controlId) const = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // The bar's range is 0..upper (a 16-bit bound) and its position.
    virtual void SetProgressRange(std::uint16_t upper) = 0;
    virtual void SetProgressPos(std::uint16_t position) = 0;

    // A modal box owned by the window. While it is open the host keeps delivering
    // timers and notifications. `detail` is extra text (a refused file's reason).
    virtual void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                                const std::string& detail) = 0;
    // The file chooser ("Hex File (*.hex)"); nullopt when cancelled.
    virtual std::optional<std::string> ChooseHexFile() = 0;

    virtual void OnPhase(EUpgradePhase /*phase*/) {}
    // Programming progress in records, for hosts that report more than the bar shows:
    // sent at each progress tick that found new counts between the start and the end of
    // programming, and once more with the final counts before the verify phase begins.
    // `recordsSent` never exceeds `recordsTotal`.
    virtual void OnProgress(std::uint32_t /*recordsSent*/, std::uint32_t /*recordsTotal*/) {}
    // How the upgrade ended, just before its result box; the box's text is the dialog's.
    virtual void OnOutcome(const CControllerOutcome& /*outcome*/) {}
    // Why the check before erasing decided to upgrade after all (or not).
    virtual void OnCheckVerdict(ECheckVerdict /*verdict*/) {}
    // The verify of an upgrade has answered: whether the device's CRC of the window is the
    // file's. Sent before the Done phase of that upgrade, for hosts that show its figures.
    virtual void OnVerified(bool /*matches*/) {}
    // While every board that connects is upgraded: how the last one ended (the text its
    // result box would have shown, after OnOutcome and the Done phase) and the units
    // passed and failed so far.
    virtual void OnUnitResult(const std::string& /*text*/, std::uint32_t /*passed*/,
                              std::uint32_t /*failed*/) {}
};

} // namespace vantrel
