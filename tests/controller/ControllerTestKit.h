#pragma once
// What the controller tests stand on: a fake host that records what the controller
// shows, a recording sink, a scripted device behind a fake report transport, and small
// firmware files.

#include "cipher/Cipher.h"
#include "codec/FrameCodec.h"
#include "controller/ControllerHost.h"
#include "controller/UpgradeController.h"
#include "engine/LoaderSink.h"
#include "platform/Clock.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDevice.h"
#include "support/TestHex.h"
#include "usb/ReportTransport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

// Every wait in these tests gives up after this long (real time).
constexpr std::chrono::milliseconds kWaitLimit{10000};

// Waits until `condition` holds, polling; false when the limit passed first.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = kWaitLimit);

struct CShownBox {
    std::string m_text;
    std::string m_caption;
    EBoxIcon m_icon = EBoxIcon::None;
    std::string m_detail;
    bool m_loaderEnabled = false; // the buttons while the box is open
    bool m_upgradeEnabled = false;
};

// Records the controller's events as a window would show them: the capabilities as
// the two buttons, the connection as the status text, each outcome and each refused
// load as a box.
class CFakeHost final : public IControllerHost {
public:
    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    void OnCapabilities(const CCapabilities& capabilities) override;
    bool IsButtonEnabled(int controlId) const;
    void OnConnection(bool connected) override;
    void OnBar(std::uint16_t upper, std::uint16_t position) override {
        m_range = upper;
        m_position = position;
    }
    void OnLoaded(const CLoadResult& result) override;
    void OnPhase(EUpgradePhase phase) override { m_phases.push_back(phase); }
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override {
        m_progress.push_back({recordsSent, recordsTotal, m_phases.size()});
    }

    void OnOutcome(const CControllerOutcome& outcome) override;

    bool Loader() const { return IsButtonEnabled(IDC_LOADER); }
    bool Upgrade() const { return IsButtonEnabled(IDC_UPGRADE); }
    // The period the timer is armed with; nullopt when it is not armed.
    std::optional<std::uint32_t> Timer(int timerId) const;
    // How often SetTimer armed this timer with this period.
    int ArmCount(int timerId, std::uint32_t periodMs) const;

    std::map<int, std::uint32_t> m_timers; // armed timers and their periods
    std::vector<std::pair<int, std::uint32_t>> m_armed;
    std::map<int, bool> m_buttons;
    std::string m_status;
    std::vector<std::string> m_statusLog;
    std::uint16_t m_range = 0;
    std::uint16_t m_position = 0;
    std::vector<CShownBox> m_boxes;
    std::vector<EUpgradePhase> m_phases;
    std::optional<CControllerOutcome> m_outcome; // the last one
    struct CProgress {
        std::uint32_t m_sent;
        std::uint32_t m_total;
        std::size_t m_phasesBefore; // how many phases the host had seen by then
        bool operator==(const CProgress&) const = default;
    };
    std::vector<CProgress> m_progress;
    // Runs once while the next box is open, as a window's modal loop would dispatch.
    std::function<void()> m_whileBoxOpen;

private:
    void ShowBox(CShownBox box);
};

// "Loader" as a dialog does it: the chosen file read, then loaded (or, when it could
// not be read, refused).
void LoadChosen(CUpgradeController& controller, const std::string& path);

// `records` data records of `bytesPerRecord` bytes (a power of two up to 16) from the
// start of program flash, an extended linear address record first and at every 64 KiB,
// and an end-of-file record. Every line is a record.
std::string MakeHexText(std::uint32_t records, std::uint8_t bytesPerRecord = 16);
std::vector<std::uint8_t> Encipher(const std::string& text, const CCipherSettings& settings);

// A directory of its own under the system's temp directory, removed at the end.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::string PathOf(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace vantrel::test
