#pragma once
// A line of boards at a dialog: "Upgrade every board that connects". Between the dialog's
// interactive session and the dialog, it watches what the session tells and upgrades each
// board once per connection, with the file loaded (a board that connected before the file
// waits for it) and never while held (the dialog asks a question). Each upgrade started
// while the line runs is a unit: counted on the board model, and told to the dialog in
// place of an outcome, so that no box stands between one board and the next. A unit's
// failure stays until the operator acknowledges it, and until then no board starts: a
// board plugged in meanwhile would otherwise go through past a failure nobody saw.

#include "session/OutcomeReport.h"
#include "session/UpgradeSession.h"
#include "station/StationBoard.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

// The failures of the line that the operator has not acknowledged yet.
struct CHeldFailure {
    std::uint32_t m_count = 0; // since the last acknowledgement; 0: nothing is held
    std::string m_text;        // the last one's own text ("Programming failed!"); may be empty
    std::string m_cause;       // the last one's cause in plain words, as the outcome report has it
    CShownText m_causeText;    // the same cause as its format and figures, for the reader's words
};

class IBoardLineObserver : public ISessionObserver {
public:
    // A unit of the line has ended (instead of OnOutcome): `totals` count it, and a failed
    // one is held (CBoardLine::HeldFailure) by the time this is called.
    virtual void OnUnitEnded(const CSessionOutcome& outcome, const CStationTotals& totals) = 0;
    // A unit has failed: the system's sound, once for each failure (none while silenced).
    virtual void OnFailureSound() = 0;
};

class CBoardLine final : public ISessionObserver {
public:
    // Every event goes on to `face` as it comes, on the session's thread.
    explicit CBoardLine(IBoardLineObserver& face);

    // The session this line watches; give the line to it as its observer.
    void Attach(CUpgradeSession& session) { m_session = &session; }

    // On: counts afresh, and upgrades a connected board that this connection has not
    // upgraded yet. Off: a unit that runs ends as a unit; no other starts.
    void SetOn(bool on);
    bool On() const { return m_on; }
    // While held no unit starts; the release starts the one that waited.
    void SetHeld(bool held) { m_held = held; }
    // No sound on failures (vantrel-gui --no-sound); they are held all the same.
    void SetSound(bool sound) { m_sound = sound; }
    CStationTotals Totals() const { return m_board->Snapshot().m_totals; }
    // What stays shown until acknowledged; it outlasts turning the line off and on.
    const CHeldFailure& HeldFailure() const { return m_failure; }
    // The operator has seen the failures held: the next board may go (at the next Act).
    void Acknowledge();
    // Starts the unit that waits, if one does. The face's loop calls it after each step
    // and command, never from within the session's own calls: a command sent from an
    // event would land in the middle of the controller's handling of it.
    void Act();

    // ISessionObserver
    void OnPhase(EUpgradePhase phase) override;
    void OnProgress(const CSessionProgress& progress) override { m_face.OnProgress(progress); }
    void OnIdentity(const CDeviceIdentity& identity) override { m_face.OnIdentity(identity); }
    void OnCheckVerdict(ECheckVerdict verdict) override { m_face.OnCheckVerdict(verdict); }
    void OnCapabilities(const CCapabilities& capabilities) override;
    void OnConnection(bool connected) override;
    void OnBar(std::uint16_t upper, std::uint16_t position) override {
        m_face.OnBar(upper, position);
    }
    void OnLoaded(const CSessionLoad& load) override { m_face.OnLoaded(load); }
    void OnVerified(bool matches) override { m_face.OnVerified(matches); }
    void OnOutcome(const CSessionOutcome& outcome) override;

private:
    IBoardLineObserver& m_face;
    CUpgradeSession* m_session = nullptr;
    std::unique_ptr<CStationBoard> m_board = std::make_unique<CStationBoard>();
    CCapabilities m_caps;
    bool m_on = false;
    bool m_held = false;
    bool m_sound = true;
    CHeldFailure m_failure;
    bool m_connected = false;
    bool m_connectionUpgraded = false; // this connection has had its upgrade
    bool m_upgrading = false;          // from an upgrade's first phase to its outcome
    bool m_unitOpen = false;           // that upgrade began while the line ran
};

} // namespace vantrel
