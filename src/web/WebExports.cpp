// The module's face to the page: plain C functions the page calls, and the events it
// hears back through Module.onEvent (one object per event) and Module.onOutputReport.

#include "web/WebSession.h"

#include <cstdio>
#include <emscripten/emscripten.h>
#include <fstream>
#include <memory>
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

// Enough of JSON for the events: strings escaped, numbers as they are.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

const char* ButtonName(int controlId) {
    return controlId == IDC_LOADER ? "loader" : controlId == IDC_UPGRADE ? "upgrade" : "other";
}

class CModulePage final : public IWebPage {
public:
    void SetTimer(int timerId, std::uint32_t periodMs) override {
        Emit("{\"type\":\"setTimer\",\"id\":" + std::to_string(timerId) +
             ",\"ms\":" + std::to_string(periodMs) + "}");
    }
    void KillTimer(int timerId) override {
        Emit("{\"type\":\"killTimer\",\"id\":" + std::to_string(timerId) + "}");
    }
    void EnableButton(int controlId, bool enable) override {
        Emit(std::string("{\"type\":\"button\",\"button\":\"") + ButtonName(controlId) +
             "\",\"enabled\":" + (enable ? "true" : "false") + "}");
    }
    void SetStatusText(const std::string& text) override {
        Emit("{\"type\":\"status\",\"text\":" + Quote(text) + "}");
    }
    void SetProgress(std::uint16_t position, std::uint16_t upper) override {
        Emit("{\"type\":\"progress\",\"position\":" + std::to_string(position) +
             ",\"upper\":" + std::to_string(upper) + "}");
    }
    void ShowResult(const std::string& text, const std::string& caption, bool warning,
                    const std::string& detail) override {
        Emit("{\"type\":\"result\",\"text\":" + Quote(text) + ",\"caption\":" + Quote(caption) +
             ",\"warning\":" + (warning ? "true" : "false") + ",\"detail\":" + Quote(detail) + "}");
    }
    void OnPhase(EUpgradePhase phase) override {
        Emit(std::string("{\"type\":\"phase\",\"phase\":\"") + PhaseName(phase) + "\"}");
    }
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override {
        Emit("{\"type\":\"records\",\"sent\":" + std::to_string(recordsSent) +
             ",\"total\":" + std::to_string(recordsTotal) + "}");
    }
    void SendReport(std::uint8_t reportId, const std::uint8_t* data, std::size_t length) override {
        vantrel_send_report(reportId, data, int(length));
    }

private:
    static void Emit(const std::string& json) { vantrel_emit(json.c_str()); }
};

CModulePage g_page;
std::unique_ptr<CWebSession> g_session;
std::string g_text; // the last text handed to the page; valid until the next call

const char* Hand(std::string text) {
    g_text = std::move(text);
    return g_text.c_str();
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
    CCipherSettings settings;
    settings.m_seed = std::uint8_t(seed);
    settings.m_startWord = startWord;
    // The old session closes its link and stops its timers before the new one starts.
    g_session.reset();
    g_session = std::make_unique<CWebSession>(g_page, settings);
    g_session->Start();
    return 1;
}

// The same with the tool's default settings.
EMSCRIPTEN_KEEPALIVE int vantrel_start_defaults() {
    const CCipherSettings defaults;
    return vantrel_start(defaults.m_seed, defaults.m_startWord);
}

EMSCRIPTEN_KEEPALIVE void vantrel_attach(const char* path, int vendorId, int productId) {
    g_session->AttachDevice(path, std::uint16_t(vendorId), std::uint16_t(productId));
}

EMSCRIPTEN_KEEPALIVE void vantrel_detach() {
    g_session->DetachDevice();
}

EMSCRIPTEN_KEEPALIVE void vantrel_input(const std::uint8_t* data, int length) {
    g_session->ReceiveReport(data, std::size_t(length));
}

EMSCRIPTEN_KEEPALIVE void vantrel_timer(int timerId) {
    g_session->OnTimer(timerId);
}

EMSCRIPTEN_KEEPALIVE void vantrel_tick() {
    g_session->Tick();
}

// Keeps the chosen file's bytes where the loader reads them, and loads it as "Loader"
// does. The result event tells a refusal; "info" tells what was loaded.
EMSCRIPTEN_KEEPALIVE int vantrel_load(const char* name, const std::uint8_t* bytes, int length) {
    const std::string path = std::string("/") + name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), length);
        if (!out) {
            return 0;
        }
    }
    g_session->LoadFile(path);
    return 1;
}

EMSCRIPTEN_KEEPALIVE void vantrel_upgrade() {
    g_session->Upgrade();
}

EMSCRIPTEN_KEEPALIVE int vantrel_upgrading() {
    return g_session && g_session->Upgrading() ? 1 : 0;
}

// The loaded file as `vantrel info --json` describes it, or {} when none is loaded.
EMSCRIPTEN_KEEPALIVE const char* vantrel_info() {
    CFirmwareFile& file = g_session->File();
    if (file.Length() == 0) {
        return Hand("{}");
    }
    const ImageSummary window = g_session->Window();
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
    const CLoadError& error = g_session->File().LastError();
    return Hand("{\"line\":" + std::to_string(error.m_line) +
                ",\"message\":" + Quote(error.m_message) + "}");
}

} // extern "C"
