#pragma once
// What the controller tests stand on: a fake host that records what the controller
// shows, a recording sink, a scripted device behind a fake report transport, and small
// firmware files.

#include "cipher/Cipher.h"
#include "codec/FrameCodec.h"
#include "engine/LoaderSink.h"
#include "platform/Clock.h"
#include "ui/ControllerHost.h"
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

class CFakeHost final : public IControllerHost {
public:
    void SetTimer(int timerId, std::uint32_t periodMs) override;
    void KillTimer(int timerId) override;
    void EnableButton(int controlId, bool enable) override;
    bool IsButtonEnabled(int controlId) const override;
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(std::uint16_t upper) override { m_range = upper; }
    void SetProgressPos(std::uint16_t position) override { m_position = position; }
    void ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                        const std::string& detail) override;
    std::optional<std::string> ChooseHexFile() override;
    void OnPhase(EUpgradePhase phase) override { m_phases.push_back(phase); }
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override {
        m_progress.push_back({recordsSent, recordsTotal, m_phases.size()});
    }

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
    struct CProgress {
        std::uint32_t m_sent;
        std::uint32_t m_total;
        std::size_t m_phasesBefore; // how many phases the host had seen by then
        bool operator==(const CProgress&) const = default;
    };
    std::vector<CProgress> m_progress;
    std::optional<std::string> m_chosenFile; // what the chooser returns
    int m_chooserCalls = 0;
    // Runs once while the next box is open, as a window's modal loop would dispatch.
    std::function<void()> m_whileBoxOpen;
};

class CRecordingSink final : public ILoaderSink {
public:
    void Post(const CLoaderNotification& notification) override;
    // The oldest notification not yet taken, waiting at most `limit` for one.
    std::optional<CLoaderNotification> Take(std::chrono::milliseconds limit = kWaitLimit);
    std::size_t Pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<CLoaderNotification> m_queue;
};

// How the scripted device treats a request.
enum class EAnswer : std::uint8_t {
    Silent,   // never answers
    Echo,     // answers with the request's code; a verify with the CRC it was sent
    WrongCrc, // verify only: answers with a CRC that does not match
};

struct CSentRequest {
    std::uint32_t m_tick = 0;         // the clock when the request arrived
    std::vector<std::uint8_t> m_body; // code and payload, frame CRC removed
};

// A bootloader that answers from a script. Shared between the test and the transport
// the link owns; the engine's worker calls it through that transport.
class CScriptedDevice {
public:
    static constexpr const char* kPath = "/dev/hidraw-test0";
    // Each empty read stands for a read that waited this long.
    static constexpr std::uint32_t kIdleReadMs = 100;

    CScriptedDevice(CManualClock& clock, const CCipherSettings& settings);

    void SetPresent(bool present);
    void SetAnswer(std::uint8_t command, EAnswer answer);
    std::vector<CSentRequest> Requests(std::uint8_t command) const;
    std::size_t RequestCount(std::uint8_t command) const;
    int OpenCount() const;
    bool IsOpen() const;

    // The transport side.
    std::vector<CDeviceInfo> Enumerate();
    bool Open(const std::string& path);
    void Close();
    bool WriteReport(const std::uint8_t* report, std::size_t length);
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs);

private:
    void Answer(const std::uint8_t* body, std::uint16_t length);

    CManualClock& m_clock;
    CRoundKeys m_linkTable{};
    mutable std::mutex m_mutex;
    bool m_present = true;
    bool m_open = false;
    int m_openCount = 0;
    std::map<std::uint8_t, EAnswer> m_answers;
    CFrameCodec m_codec; // decodes requests, encodes replies
    std::vector<std::pair<std::uint8_t, CSentRequest>> m_requests;
    std::deque<std::vector<std::uint8_t>> m_replies; // whole reports
};

// Hands a CScriptedDevice to a link as its transport.
std::unique_ptr<IReportTransport> MakeScriptedTransport(std::shared_ptr<CScriptedDevice> device);

// One Intel HEX record line with its checksum and CR LF.
std::string HexRecord(std::uint8_t type, std::uint16_t offset,
                      const std::vector<std::uint8_t>& data);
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
