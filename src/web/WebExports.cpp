// The module's face to the page: plain C functions the page calls, and the events it
// hears back through Module.onEvent (one object per event) and Module.onOutputReport.

#include "dialog/RefusedFile.h"
#include "session/JsonWriter.h"
#include "session/OutcomeReport.h"
#include "session/UpgradeSession.h"
#include "usb/web/WebHidTransport.h"

#include <emscripten/emscripten.h>
#include <memory>
#include <optional>
#include <span>
#include <string>

// clang-format off
EM_JS(void, vantrel_emit, (const char* json), {
    if (Module.onEvent) Module.onEvent(JSON.parse(UTF8ToString(json)));
});
EM_JS(void, vantrel_send_report, (int reportId, const std::uint8_t* data, int length), {
    if (Module.onOutputReport) Module.onOutputReport(reportId, HEAPU8.slice(data, data + length));
});
// clang-format on

namespace vantrel {
namespace {

// A text as a JSON string, quotes included.
std::string Quote(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

// A reply chain needs a few rounds (reply, the controller's answer, its request); more
// than this in one go means the page should give the browser its turn.
constexpr int kMaxRoundsPerEvent = 64;

void Emit(const std::string& json) {
    vantrel_emit(json.c_str());
}

// Nothing here blocks: the page's events are the wait.
class CNoWait final : public ISessionWait {
public:
    void Wait(std::span<const CWaitObject> /*objects*/, std::uint32_t /*timeoutMs*/) override {}
};

// Why the last load failed (nothing when it did not).
CLoadError g_loadError;

// What the session tells, as the page's events.
class CPageEvents final : public ISessionObserver {
public:
    void OnCapabilities(const CCapabilities& capabilities) override {
        ++m_activity;
        for (const auto& [name, enabled] : {std::pair{"loader", capabilities.m_load},
                                            std::pair{"upgrade", capabilities.m_upgrade}}) {
            Emit(std::string("{\"type\":\"button\",\"button\":\"") + name +
                 "\",\"enabled\":" + (enabled ? "true" : "false") + "}");
        }
    }
    void OnConnection(bool connected) override {
        ++m_activity;
        Emit(std::string("{\"type\":\"status\",\"text\":") +
             Quote(connected ? kTextConnected : kTextDisconnected) + "}");
    }
    void OnPhase(EUpgradePhase phase) override {
        ++m_activity;
        Emit(std::string("{\"type\":\"phase\",\"phase\":\"") + PhaseName(phase) + "\"}");
    }
    void OnProgress(const CSessionProgress& progress) override {
        ++m_activity;
        Emit("{\"type\":\"records\",\"sent\":" + std::to_string(progress.m_recordsDone) +
             ",\"total\":" + std::to_string(progress.m_recordsTotal) + "}");
        if (progress.m_bytesTotal > 0) {
            // In bytes, so that a file of few long records moves the bar evenly.
            constexpr std::uint32_t kUpper = 1000;
            const auto position =
                std::uint32_t(std::uint64_t(progress.m_bytesDone) * kUpper / progress.m_bytesTotal);
            Emit("{\"type\":\"progress\",\"position\":" + std::to_string(position) +
                 ",\"upper\":" + std::to_string(kUpper) + "}");
        }
    }
    void OnLoaded(const CSessionLoad& load) override {
        ++m_activity;
        g_loadError = load.m_result.m_error;
        if (load.m_result.m_loaded) {
            return;
        }
        // The controller's box for a refused file.
        Emit("{\"type\":\"result\",\"text\":" + Quote(load.m_result.m_text) +
             ",\"caption\":" + Quote(load.m_result.m_caption) + ",\"warning\":true,\"detail\":" +
             Quote(DescribeRefusedBytes(m_chosenName, load.m_result.m_problem, m_chosenBytes)) +
             "}");
    }
    void OnOutcome(const CSessionOutcome& o) override {
        ++m_activity;
        // The cause and the figures in the words every face uses; the page adds its own
        // hint, what to do in the page.
        COutcomeContext context;
        context.m_device = "browser";
        context.m_firmwarePath = m_chosenName;
        const COutcomeReport report = ReportOutcome(o, context);
        std::string figures = "[";
        for (const std::string& line : report.m_figureLines) {
            figures += (figures.size() > 1 ? "," : "") + Quote(line);
        }
        figures += "]";
        Emit(std::string("{\"type\":\"outcome\",\"kind\":\"") + OutcomeName(o.m_kind) +
             "\",\"step\":\"" + StepName(o.m_step) + "\",\"text\":" + Quote(o.m_dialogText) +
             ",\"caption\":" + Quote(o.m_dialogCaption) +
             ",\"warning\":" + (o.m_dialogWarning ? "true" : "false") + ",\"command\":" +
             std::to_string(o.m_command) + ",\"replyCode\":" + std::to_string(o.m_replyCode) +
             ",\"waitedMs\":" + std::to_string(o.m_waitedMs) + ",\"imageCrc\":" +
             std::to_string(o.m_imageCrc) + ",\"deviceCrc\":" + std::to_string(o.m_deviceCrc) +
             ",\"start\":" + std::to_string(o.m_image.m_start) + ",\"length\":" +
             std::to_string(o.m_image.m_length) + ",\"bytes\":" + std::to_string(o.m_bytes) +
             ",\"records\":" + std::to_string(o.m_records) +
             ",\"elapsedMs\":" + std::to_string(o.m_elapsedMs) +
             ",\"leftBootloader\":" + (o.m_leftBootloader ? "true" : "false") +
             ",\"cause\":" + Quote(report.m_cause) + ",\"figures\":" + figures + "}");
    }

    std::uint32_t Activity() const { return m_activity; }
    void SendingReport() { ++m_activity; }
    // The file being loaded, for what the refusal says of it.
    void SetChosen(std::string name, std::span<const std::uint8_t> bytes) {
        m_chosenName = std::move(name);
        m_chosenBytes = bytes;
    }

private:
    std::uint32_t m_activity = 0; // reports sent and events told, so far
    std::string m_chosenName;
    std::span<const std::uint8_t> m_chosenBytes; // only during the load
};

CPageEvents g_events;
CSteadyClock g_clock;
CNoWait g_wait;
CCipherSettings g_settings;
// The one session of the page, with the device the page opened behind its transport.
std::unique_ptr<CUpgradeSession> g_session;
CWebHidTransport* g_transport = nullptr; // owned by the session's engine
std::string g_text; // the last text handed to the page; valid until the next call

const char* Hand(std::string text) {
    g_text = std::move(text);
    return g_text.c_str();
}

// Steps the session until a step changes nothing the page can see.
void Run() {
    for (int i = 0; i < kMaxRoundsPerEvent && !g_session->Outcome(); ++i) {
        const std::uint32_t before = g_events.Activity();
        g_session->Step(0);
        if (g_events.Activity() == before && g_transport->QueuedReports() == 0) {
            break;
        }
    }
}

} // namespace
} // namespace vantrel

using namespace vantrel;

extern "C" {

// (Re)starts the session with these cipher settings; the device, if attached, must be
// attached again. Refused (0) during an upgrade.
EMSCRIPTEN_KEEPALIVE int vantrel_start(int seed, std::uint32_t startWord) {
    if (g_session && g_session->Upgrading()) {
        return 0;
    }
    g_settings.m_seed = std::uint8_t(seed);
    g_settings.m_startWord = startWord;
    // The old session closes its link before the new one starts.
    g_session.reset();
    auto transport = std::make_unique<CWebHidTransport>(
        [](std::uint8_t reportId, const std::uint8_t* data, std::size_t length) {
            g_events.SendingReport();
            vantrel_send_report(reportId, data, int(length));
        });
    g_transport = transport.get();
    CSessionSetup setup;
    setup.m_cipher = g_settings;
    setup.m_hostDrive = true;
    setup.m_interactive = true;
    g_session = std::make_unique<CUpgradeSession>(std::move(setup), std::move(transport), g_clock,
                                                  g_wait, g_events);
    g_loadError = {};
    g_session->Begin();
    Run();
    return 1;
}

// The same with the tool's default settings.
EMSCRIPTEN_KEEPALIVE int vantrel_start_defaults() {
    const CCipherSettings defaults;
    return vantrel_start(defaults.m_seed, defaults.m_startWord);
}

EMSCRIPTEN_KEEPALIVE void vantrel_attach(const char* path, int vendorId, int productId) {
    g_transport->Attach(path, std::uint16_t(vendorId), std::uint16_t(productId));
    Run();
}

EMSCRIPTEN_KEEPALIVE void vantrel_detach() {
    g_transport->Detach();
    Run();
}

EMSCRIPTEN_KEEPALIVE void vantrel_input(const std::uint8_t* data, int length) {
    g_transport->Receive(data, std::size_t(length));
    Run();
}

// The page's short timer: re-sends, time-outs and the session's timers fall due.
EMSCRIPTEN_KEEPALIVE void vantrel_tick() {
    Run();
}

// Loads the chosen file's bytes as "Loader" does, under the name the user chose (which
// only names it: nothing is kept in a file system). The result event tells a refusal,
// "info" what was loaded. `bytes` null: the page could not read the file, which is
// refused too, so the previous file is never left loaded under the new choice; 0 then.
EMSCRIPTEN_KEEPALIVE int vantrel_load(const char* name, const std::uint8_t* bytes, int length) {
    const std::string chosen = name != nullptr ? name : "";
    if (bytes == nullptr || length < 0) {
        g_events.SetChosen(chosen, {});
        g_loadError = {ELoadError::Unreadable, chosen, 0, "could not be read"};
        g_session->Refuse(g_loadError);
        Run();
        return 0;
    }
    const std::span<const std::uint8_t> chosenBytes{bytes, std::size_t(length)};
    g_events.SetChosen(chosen, chosenBytes);
    g_session->Load(chosenBytes, chosen);
    // Only a refusal needs them, and only while it is told.
    g_events.SetChosen(chosen, {});
    Run();
    return 1;
}

// Starts the upgrade of the loaded file; 0 when "Upgrade" is not offered.
EMSCRIPTEN_KEEPALIVE int vantrel_upgrade() {
    const bool started = g_session->Upgrade();
    Run();
    return started ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int vantrel_upgrading() {
    return g_session && g_session->Upgrading() ? 1 : 0;
}

// The loaded file as `vantrel info --json` describes it, or {} when none is loaded.
EMSCRIPTEN_KEEPALIVE const char* vantrel_info() {
    const std::shared_ptr<const CLoadedFirmware>& loaded = g_session->Firmware();
    if (!loaded) {
        return Hand("{}");
    }
    const CFirmwareFile& file = *loaded->m_file;
    const ImageSummary& window = loaded->m_image;
    std::string info = "{\"length\":" + std::to_string(file.Length()) +
                       ",\"line_count\":" + std::to_string(file.LineCount()) +
                       ",\"record_count\":" + std::to_string(file.RecordCount()) +
                       ",\"window\":{\"start\":" + std::to_string(window.m_start) +
                       ",\"length\":" + std::to_string(window.m_length) +
                       ",\"crc\":" + std::to_string(window.m_crc) + "}";
    // As `info --json`: only a file that writes outside the window says how much.
    if (!window.AllInWindow()) {
        info += ",\"uncovered_bytes\":" + std::to_string(window.m_uncoveredBytes);
    }
    return Hand(info + "}");
}

// Why the last load failed: {"line": N, "message": "..."}.
EMSCRIPTEN_KEEPALIVE const char* vantrel_load_error() {
    return Hand("{\"line\":" + std::to_string(g_loadError.m_line) +
                ",\"message\":" + Quote(g_loadError.m_message) + "}");
}

} // extern "C"
