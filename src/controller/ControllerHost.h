#pragma once
// What the upgrade controller needs from its host and what it tells it: timers by id,
// and typed events (capabilities, connection, the bar, loads, phase, progress, the
// verdict and the outcome of each upgrade). It knows no buttons or boxes: the session
// hosts it for every face, and each face draws the session's events its own way.

#include "controller/ShownText.h"
#include "controller/UpgradeOutcome.h"
#include "image/LoadError.h"

#include <cstdint>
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

// What may be done now: "Loader" (load a file) and "Upgrade".
struct CCapabilities {
    bool m_load = false;
    bool m_upgrade = false;
    bool operator==(const CCapabilities&) const = default;
};

// The status text's two states.
inline constexpr const char* kTextConnected = VANTREL_TEXT("Connected");
inline constexpr const char* kTextDisconnected = VANTREL_TEXT("Disconnected");

// How a load ended: loaded, or refused with the reason. A refused file leaves nothing
// loaded.
struct CLoadResult {
    bool m_loaded = false;
    std::string m_problem; // refused: "line 12: ..." or the reader's message
    CLoadError m_error;    // refused: the same as a value
    std::string m_text;    // refused: the dialog's own "Hex file loading failed!"
    std::string m_caption;
};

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

    // Whenever what may be done changes.
    virtual void OnCapabilities(const CCapabilities& /*capabilities*/) {}
    // Whenever the status text changes: kTextConnected or kTextDisconnected.
    virtual void OnConnection(bool /*connected*/) {}
    // The bar's range is 0..upper (a 16-bit bound) and its position, at each refresh.
    virtual void OnBar(std::uint16_t /*upper*/, std::uint16_t /*position*/) {}
    // The end of a Load command.
    virtual void OnLoaded(const CLoadResult& /*result*/) {}

    virtual void OnPhase(EUpgradePhase /*phase*/) {}
    // Programming progress in records, for hosts that report more than the bar shows:
    // sent at each progress tick that found new counts between the start and the end of
    // programming, and once more with the final counts before the verify phase begins.
    // `recordsSent` never exceeds `recordsTotal`.
    virtual void OnProgress(std::uint32_t /*recordsSent*/, std::uint32_t /*recordsTotal*/) {}
    // How an upgrade (or a query outside one) ended, with the dialog's own text for it.
    virtual void OnOutcome(const CControllerOutcome& /*outcome*/) {}
    // Why the check before erasing decided to upgrade after all (or not).
    virtual void OnCheckVerdict(ECheckVerdict /*verdict*/) {}
    // The verify of an upgrade has answered: whether the device's CRC of the window is the
    // file's. Sent before the Done phase of that upgrade, for hosts that show its figures.
    virtual void OnVerified(bool /*matches*/) {}
};

} // namespace vantrel
