// The module's face to the page: plain C functions the page calls, and the events it
// hears back through Module.onEvent (one object per event) and Module.onOutputReport.

#include "web/WebSession.h"
#include "web/WebUpgrade.h"

#include <algorithm>
#include <cstdio>
#include <emscripten/emscripten.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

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

// Whether the device is still in its bootloader and answering after an upgrade ended so:
// it answered (with a CRC or another code) or was asked too little to say otherwise. Any
// other end (it left, started its firmware, or never answered) is asked anew.
bool DeviceStaysAfter(EOutcome kind) {
    return kind == EOutcome::VerificationFailed || kind == EOutcome::DeviceFailure ||
           kind == EOutcome::NoReply || kind == EOutcome::RefusedFile;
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
    void ShowOutcome(const CSessionOutcome& o) override {
        m_deviceStays = DeviceStaysAfter(o.m_kind);
        const bool succeeded = o.Succeeded();
        Emit(std::string("{\"type\":\"outcome\",\"kind\":\"") + OutcomeName(o.m_kind) +
             "\",\"step\":\"" + StepName(o.m_step) + "\",\"text\":" + Quote(o.m_dialogText) +
             ",\"caption\":" + Quote(succeeded ? "Upgrade finished" : "Upgrade error") +
             ",\"warning\":" + (succeeded ? "false" : "true") + ",\"command\":" +
             std::to_string(o.m_command) + ",\"replyCode\":" + std::to_string(o.m_replyCode) +
             ",\"waitedMs\":" + std::to_string(o.m_waitedMs) + ",\"imageCrc\":" +
             std::to_string(o.m_imageCrc) + ",\"deviceCrc\":" + std::to_string(o.m_deviceCrc) +
             ",\"start\":" + std::to_string(o.m_image.m_start) + ",\"length\":" +
             std::to_string(o.m_image.m_length) + ",\"bytes\":" + std::to_string(o.m_bytes) +
             ",\"records\":" + std::to_string(o.m_records) +
             ",\"elapsedMs\":" + std::to_string(o.m_elapsedMs) +
             ",\"leftBootloader\":" + (o.m_leftBootloader ? "true" : "false") + "}");
    }
    void SendReport(std::uint8_t reportId, const std::uint8_t* data, std::size_t length) override {
        vantrel_send_report(reportId, data, int(length));
    }

    // The last upgrade ended with the device still in its bootloader and answering.
    bool DeviceStays() const { return m_deviceStays; }

private:
    static void Emit(const std::string& json) { vantrel_emit(json.c_str()); }

    bool m_deviceStays = false;
};

// The controller's page between upgrades. While an upgrade runs, what its controller says
// (the device leaving, for one) is kept from the page, and its last status and buttons
// are told once the upgrade is over.
class CIdlePage final : public IWebPage {
public:
    explicit CIdlePage(IWebPage& page) : m_page(page) {}

    void Mute() { m_muted = true; }
    void Unmute() {
        m_muted = false;
        m_page.SetStatusText(m_status);
        for (const auto& [controlId, enabled] :
             {std::pair{IDC_LOADER, m_loader}, std::pair{IDC_UPGRADE, m_upgrade}}) {
            m_page.EnableButton(controlId, enabled);
        }
    }

    void SetTimer(int timerId, std::uint32_t periodMs) override {
        m_page.SetTimer(timerId, periodMs);
    }
    void KillTimer(int timerId) override { m_page.KillTimer(timerId); }
    void EnableButton(int controlId, bool enable) override {
        (controlId == IDC_LOADER ? m_loader : m_upgrade) = enable;
        if (!m_muted) {
            m_page.EnableButton(controlId, enable);
        }
    }
    void SetStatusText(const std::string& text) override {
        m_status = text;
        if (!m_muted) {
            m_page.SetStatusText(text);
        }
    }
    void SetProgress(std::uint16_t position, std::uint16_t upper) override {
        if (!m_muted) {
            m_page.SetProgress(position, upper);
        }
    }
    void ShowResult(const std::string& text, const std::string& caption, bool warning,
                    const std::string& detail) override {
        if (!m_muted) {
            m_page.ShowResult(text, caption, warning, detail);
        }
    }
    void OnPhase(EUpgradePhase phase) override {
        if (!m_muted) {
            m_page.OnPhase(phase);
        }
    }
    void OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) override {
        if (!m_muted) {
            m_page.OnProgress(recordsSent, recordsTotal);
        }
    }
    void ShowOutcome(const CSessionOutcome& outcome) override { m_page.ShowOutcome(outcome); }
    void SendReport(std::uint8_t reportId, const std::uint8_t* data, std::size_t length) override {
        m_page.SendReport(reportId, data, length);
    }

private:
    IWebPage& m_page;
    bool m_muted = false;
    std::string m_status;
    bool m_loader = false;
    bool m_upgrade = false;
};

CModulePage g_page;
CIdlePage g_idlePage{g_page};
CCipherSettings g_settings;
std::optional<CWebDevice> g_device;
std::unique_ptr<CWebSession> g_session;
std::unique_ptr<CWebUpgrade> g_upgrade;
std::string g_text; // the last text handed to the page; valid until the next call

const char* Hand(std::string text) {
    g_text = std::move(text);
    return g_text.c_str();
}

bool Upgrading() {
    return g_upgrade && !g_upgrade->Finished();
}

// Once the outcome is in: the upgrade goes, and the controller takes the device again.
// After a failure that left the device in its bootloader, the controller is still
// connected with the file loaded, so "Loader" and "Upgrade" are offered at once, as the
// result says; otherwise it asks the device anew.
void EndFinishedUpgrade() {
    if (!g_upgrade || !g_upgrade->Finished()) {
        return;
    }
    g_upgrade.reset();
    if (!g_page.DeviceStays()) {
        g_session->DetachDevice();
    }
    g_idlePage.Unmute();
    if (g_session->Connected()) {
        return;
    }
    if (g_session->File().Length() > 0) {
        g_session->ReloadOnConnect(g_session->File().Path());
    }
    if (g_device) {
        g_session->AttachDevice(g_device->m_path, g_device->m_vendorId, g_device->m_productId);
    }
}

// The chosen file lives alone in a folder of the module's own, under the user's name
// made one path component, so that no name (a folder such as "tmp" or "dev", a file the
// module keeps) decides where its bytes land or what is loaded; the name still names the
// file in the load box.
constexpr const char* kChosenFolder = "/chosen";
std::string g_chosenPath;

std::string ChosenPath(const char* name) {
    std::string component = name != nullptr ? name : "";
    std::replace(component.begin(), component.end(), '/', '_');
    std::replace(component.begin(), component.end(), '\\', '_');
    if (component.empty() || component == "." || component == "..") {
        component = "firmware.hex";
    }
    return std::string(kChosenFolder) + "/" + component;
}

bool WriteChosen(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
    // C's files rather than a stream: iostreams would double the module's size.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = length == 0 || std::fwrite(bytes, 1, length, out) == length;
    return std::fclose(out) == 0 && written;
}

} // namespace
} // namespace vantrel

using namespace vantrel;

extern "C" {

// (Re)starts the session with these cipher settings; the device, if attached, must be
// attached again. Refused (0) during an upgrade.
EMSCRIPTEN_KEEPALIVE int vantrel_start(int seed, std::uint32_t startWord) {
    if (Upgrading()) {
        return 0;
    }
    g_upgrade.reset();
    g_idlePage.Unmute();
    g_settings.m_seed = std::uint8_t(seed);
    g_settings.m_startWord = startWord;
    // The old session closes its link and stops its timers before the new one starts.
    g_session.reset();
    g_session = std::make_unique<CWebSession>(g_idlePage, g_settings);
    g_session->Start();
    return 1;
}

// The same with the tool's default settings.
EMSCRIPTEN_KEEPALIVE int vantrel_start_defaults() {
    const CCipherSettings defaults;
    return vantrel_start(defaults.m_seed, defaults.m_startWord);
}

EMSCRIPTEN_KEEPALIVE void vantrel_attach(const char* path, int vendorId, int productId) {
    g_device = CWebDevice{path, std::uint16_t(vendorId), std::uint16_t(productId)};
    // During an upgrade the device it began with is the only one; this one waits.
    if (!g_upgrade) {
        g_session->AttachDevice(g_device->m_path, g_device->m_vendorId, g_device->m_productId);
    }
}

EMSCRIPTEN_KEEPALIVE void vantrel_detach() {
    g_device.reset();
    g_session->DetachDevice();
    if (g_upgrade) {
        g_upgrade->DetachDevice();
        EndFinishedUpgrade();
    }
}

EMSCRIPTEN_KEEPALIVE void vantrel_input(const std::uint8_t* data, int length) {
    if (g_upgrade) {
        g_upgrade->ReceiveReport(data, std::size_t(length));
        EndFinishedUpgrade();
    } else {
        g_session->ReceiveReport(data, std::size_t(length));
    }
}

EMSCRIPTEN_KEEPALIVE void vantrel_timer(int timerId) {
    g_session->OnTimer(timerId);
}

EMSCRIPTEN_KEEPALIVE void vantrel_tick() {
    if (g_upgrade) {
        g_upgrade->Tick();
        EndFinishedUpgrade();
    } else {
        g_session->Tick();
    }
}

// Keeps the chosen file's bytes where the loader reads them, and loads it as "Loader"
// does: the result event tells a refusal, "info" what was loaded. Returns 0 when the
// bytes could not be kept (or `bytes` is null: the page could not read the file); the
// previous file is unloaded then too, never left loaded under the new choice.
EMSCRIPTEN_KEEPALIVE int vantrel_load(const char* name, const std::uint8_t* bytes, int length) {
    if (!g_chosenPath.empty()) {
        std::remove(g_chosenPath.c_str());
    }
    ::mkdir(kChosenFolder, 0700);
    g_chosenPath = ChosenPath(name);
    const bool kept =
        bytes != nullptr && length >= 0 && WriteChosen(g_chosenPath, bytes, std::size_t(length));
    if (!kept) {
        std::remove(g_chosenPath.c_str());
    }
    // A missing file is refused like any other, which is what unloads the previous one.
    g_session->LoadFile(g_chosenPath);
    return kept ? 1 : 0;
}

// Hands the device to an upgrade session with the loaded file; the controller waits
// meanwhile. 0 when "Upgrade" is not offered.
EMSCRIPTEN_KEEPALIVE int vantrel_upgrade() {
    if (g_upgrade || !g_device || !g_session->UpgradeEnabled()) {
        return 0;
    }
    if (g_session->File().Length() == 0) {
        return 0;
    }
    // The very text the controller checked and the page shows, not the file read anew.
    auto file = std::make_unique<CFirmwareFile>();
    file->AdoptTextOf(g_session->File());
    // The controller keeps the device, muted: the upgrade's reports never reach it.
    g_idlePage.Mute();
    g_page.EnableButton(IDC_LOADER, false);
    g_page.EnableButton(IDC_UPGRADE, false);
    g_upgrade = std::make_unique<CWebUpgrade>(g_page, DescribeFirmware(std::move(file)), g_settings,
                                              *g_device);
    g_upgrade->Begin();
    EndFinishedUpgrade();
    return 1;
}

EMSCRIPTEN_KEEPALIVE int vantrel_upgrading() {
    return Upgrading() ? 1 : 0;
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
