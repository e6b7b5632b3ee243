// The module's face to the page: plain C functions the page calls, and the events it
// hears back through Module.onEvent (one object per event) and Module.onOutputReport.

#include "dialog/RefusedFile.h"
#include "session/FirmwareLoad.h"
#include "session/JsonWriter.h"
#include "session/OutcomeReport.h"
#include "session/UpgradeSession.h"
#include "signature/TrustedKeys.h"
#include "usb/web/WebHidTransport.h"
#include "web/Blake2b.h"
#include "web/PageCrypto.h"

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

// {"format": "...", "args": [...]}: the page looks the format up in its catalogue and
// puts the figures in, as the dialogs do.
std::string ShownJson(const CShownText& text) {
    std::string args;
    for (const std::string& arg : text.m_args) {
        args += (args.empty() ? "" : ",") + Quote(arg);
    }
    return "{\"format\":" + Quote(text.m_format) + ",\"args\":[" + args + "]}";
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

const char* CauseName(ELoadError cause) {
    switch (cause) {
    case ELoadError::None:
        return "none";
    case ELoadError::Unreadable:
        return "unreadable";
    case ELoadError::TooLarge:
        return "too_large";
    case ELoadError::NotSigned:
        return "not_signed";
    case ELoadError::BadSignatureFile:
        return "bad_signature_file";
    case ELoadError::UnknownSigner:
        return "unknown_signer";
    case ELoadError::ChangedAfterSigning:
        return "changed_after_signing";
    default:
        return "bad_file";
    }
}

// Keys as the page's settings keep them: minisign public key files one after another
// (each an "untrusted comment:" line and its base64 line), or the base64 lines alone.
bool ParseTrustedKeys(std::string_view text, CTrustedKeys& keys, std::string& error) {
    CTrustedKeys parsed;
    std::string comment;
    int count = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        if (line.starts_with("untrusted comment:")) {
            comment = line;
            continue;
        }
        ++count;
        CTrustedKey key;
        CSignatureError problem;
        const std::string file =
            comment.empty() ? std::string(line) : comment + "\n" + std::string(line);
        comment.clear();
        if (!ParsePublicKey(file, key.m_key, problem)) {
            error = "key " + std::to_string(count) + ": " + problem.m_message;
            return false;
        }
        key.m_source = "the page's settings";
        parsed.Add(std::move(key));
    }
    if (!comment.empty()) {
        error = "key " + std::to_string(count + 1) + ": its base64 line is missing";
        return false;
    }
    keys = std::move(parsed);
    return true;
}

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
        // The refusal as the module handed it over, line and all, when it did.
        const CLoadError& error = m_refusing ? *m_refusing : load.m_result.m_error;
        g_loadError = error;
        if (load.m_result.m_loaded) {
            return;
        }
        const std::string problem =
            m_refusing && error.m_line != 0
                ? "line " + std::to_string(error.m_line) + ": " + error.m_message
                : (m_refusing ? error.m_message : load.m_result.m_problem);
        // A signature file at fault is named itself; only the chosen file's bytes say
        // whether it is a plain text.
        const bool chosenAtFault = error.m_path.empty() || error.m_path == m_chosenName;
        const CRefusedFileText detail =
            DescribeRefusedBytes(chosenAtFault ? m_chosenName : error.m_path, problem,
                                 chosenAtFault ? m_chosenBytes : std::span<const std::uint8_t>{});
        // The controller's box for a refused file: the reason as the dialogs word it; the
        // page says what to do in it itself.
        Emit("{\"type\":\"result\",\"text\":" + Quote(load.m_result.m_text) +
             ",\"caption\":" + Quote(load.m_result.m_caption) +
             ",\"warning\":true,\"detail\":" + ShownJson(detail.m_reason) +
             ",\"plainText\":" + (detail.m_plainText ? "true" : "false") + "}");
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
        for (const CShownText& line : report.m_figureTexts) {
            figures += (figures.size() > 1 ? "," : "") + ShownJson(line);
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
             ",\"cause\":" + ShownJson(report.m_causeText) + ",\"figures\":" + figures + "}");
    }

    std::uint32_t Activity() const { return m_activity; }
    void SendingReport() { ++m_activity; }
    // The file being loaded, for what the refusal says of it.
    void SetChosen(std::string name, std::span<const std::uint8_t> bytes) {
        m_chosenName = std::move(name);
        m_chosenBytes = bytes;
    }
    // During the session's Refuse: the reason the module gave it.
    void SetRefusing(const CLoadError* error) { m_refusing = error; }

private:
    std::uint32_t m_activity = 0; // reports sent and events told, so far
    std::string m_chosenName;
    std::span<const std::uint8_t> m_chosenBytes; // only during the load
    const CLoadError* m_refusing = nullptr;
};

CPageEvents g_events;
CSteadyClock g_clock;
CNoWait g_wait;
CCipherSettings g_settings;
// When any, a file loads only signed by one of them; from the page's settings.
CTrustedKeys g_trusted;
// The one session of the page, with the device the page opened behind its transport.
std::unique_ptr<CUpgradeSession> g_session;
CWebHidTransport* g_transport = nullptr; // owned by the session's engine
std::string g_text; // the last text handed to the page; valid until the next call

const char* Hand(std::string text) {
    g_text = std::move(text);
    return g_text.c_str();
}

// The signature file's text, or none: `length` below 0.
std::optional<std::string> SignatureText(const char* signature, int length) {
    if (signature == nullptr || length < 0) {
        return std::nullopt;
    }
    return std::string(signature, std::size_t(length));
}

// Refuses a file with the module's own reason.
void RefuseWith(CUpgradeSession& session, const CLoadError& error) {
    g_events.SetRefusing(&error);
    session.Refuse(error);
    g_events.SetRefusing(nullptr);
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
    setup.m_trusted = g_trusted;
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
// only names it: nothing is kept in a file system), with the signature file chosen with
// it (`signatureLength` below 0: none). With trusted keys the file loads only when the
// signature's checks, asked for by vantrel_signature_checks, were found good. The result
// event tells a refusal, "info" what was loaded. `bytes` null: the page could not read
// the file, which is refused too, so the previous file is never left loaded under the
// new choice; 0 then.
EMSCRIPTEN_KEEPALIVE int vantrel_load(const char* name, const std::uint8_t* bytes, int length,
                                      const char* signature, int signatureLength) {
    const std::string chosen = name != nullptr ? name : "";
    if (bytes == nullptr || length < 0) {
        PageVerdicts().Clear();
        g_events.SetChosen(chosen, {});
        RefuseWith(*g_session, {ELoadError::Unreadable, chosen, 0, "could not be read"});
        Run();
        return 0;
    }
    const std::span<const std::uint8_t> chosenBytes{bytes, std::size_t(length)};
    const std::optional<std::string> signatureText = SignatureText(signature, signatureLength);
    g_events.SetChosen(chosen, chosenBytes);
    CLoadError error;
    std::shared_ptr<const CLoadedFirmware> firmware;
    if (!g_trusted.Empty() && signatureText && signatureText->size() > kMaxSignatureFileBytes) {
        // As the desktop refuses it, never read whole.
        error = {ELoadError::BadSignatureFile, SignatureFileOf(chosen), 0,
                 "is larger than " + std::to_string(kMaxSignatureFileBytes) +
                     " bytes: not a signature file"};
    } else {
        firmware = LoadFirmwareBytes(chosenBytes, chosen, signatureText ? &*signatureText : nullptr,
                                     g_settings, g_trusted, error);
    }
    PageVerdicts().Clear();
    if (firmware) {
        g_session->Load(std::move(firmware));
    } else {
        RefuseWith(*g_session, error);
    }
    // Only a refusal needs them, and only while it is told.
    g_events.SetChosen(chosen, {});
    Run();
    return 1;
}

// The Ed25519 verifications the signature of these bytes needs, for the browser to make:
// {"collection": G, "checks": [{"key": P, "signature": P, "message": P, "length": N}, ...]},
// each P a pointer into the module's memory, valid until the next load; the verdicts
// name G. None when no trusted key
// is configured, or the file is refused before any (no signature, another key, a
// malformed signature file).
EMSCRIPTEN_KEEPALIVE const char* vantrel_signature_checks(const std::uint8_t* bytes, int length,
                                                          const char* signature,
                                                          int signatureLength) {
    CPageVerdicts& verdicts = PageVerdicts();
    const std::uint32_t collection = verdicts.Collect();
    const std::optional<std::string> text = SignatureText(signature, signatureLength);
    if (!g_trusted.Empty() && bytes != nullptr && length >= 0 && text &&
        text->size() <= kMaxSignatureFileBytes) {
        CSigner signer;
        CSigningError refused;
        CheckSigned({bytes, std::size_t(length)}, text, g_trusted, signer, refused);
    }
    verdicts.EndCollect();
    std::string json = "{\"collection\":" + std::to_string(collection) + ",\"checks\":[";
    for (const CEd25519Check& check : verdicts.Checks()) {
        json += (json.back() == '[' ? "" : ",");
        json += "{\"key\":" + std::to_string(std::uintptr_t(check.m_key.data())) +
                ",\"signature\":" + std::to_string(std::uintptr_t(check.m_signature.data())) +
                ",\"message\":" + std::to_string(std::uintptr_t(check.m_message.data())) +
                ",\"length\":" + std::to_string(check.m_message.size()) + "}";
    }
    return Hand(json + "]}");
}

// The browser's verdict on check `index` of collection `collection`; 0 for no such check
// (or a collection that a later one replaced).
EMSCRIPTEN_KEEPALIVE int vantrel_signature_verdict(std::uint32_t collection, int index, int valid) {
    return index >= 0 && PageVerdicts().Decide(collection, std::size_t(index), valid != 0) ? 1 : 0;
}

// Whether the browser verifies Ed25519 at all; without, a signed file cannot load.
EMSCRIPTEN_KEEPALIVE void vantrel_crypto_available(int available) {
    PageVerdicts().SetAvailable(available != 0);
}

// The trusted keys for the next vantrel_start, from the page's settings (see
// ParseTrustedKeys; empty: none). {"keys": [{"id": "0x...", "comment": "..."}]}, or
// {"error": "..."} and the keys before stay.
EMSCRIPTEN_KEEPALIVE const char* vantrel_set_trusted(const char* text) {
    CTrustedKeys keys;
    std::string error;
    if (!ParseTrustedKeys(text != nullptr ? text : "", keys, error)) {
        return Hand("{\"error\":" + Quote(error) + "}");
    }
    g_trusted = std::move(keys);
    std::string json = "{\"keys\":[";
    for (const CTrustedKey& key : g_trusted.Keys()) {
        json += (json.back() == '[' ? "" : ",");
        json += "{\"id\":" + Quote(DescribeKeyId(key.m_key.m_id)) +
                ",\"comment\":" + Quote(key.m_key.m_comment) + "}";
    }
    return Hand(json + "]}");
}

// BLAKE2b of `data`, with a key when `keyLength` > 0: for the tests, which hold it to
// the RFC's vectors. 0 for a length it does not take.
EMSCRIPTEN_KEEPALIVE int vantrel_blake2b(std::uint8_t* out, int outLength, const std::uint8_t* key,
                                         int keyLength, const std::uint8_t* data, int length) {
    CBlake2b hash;
    if (outLength < 0 || keyLength < 0 || length < 0 ||
        !hash.Begin(std::size_t(outLength), {key, std::size_t(keyLength)})) {
        return 0;
    }
    hash.Update({data, std::size_t(length)});
    hash.Finish({out, std::size_t(outLength)});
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
    if (loaded->m_signer.m_verified) {
        info += ",\"signer\":" + Quote(DescribeSigner(loaded->m_signer));
    }
    return Hand(info + "}");
}

// Why the last load failed: {"cause": "...", "line": N, "message": "..."}.
EMSCRIPTEN_KEEPALIVE const char* vantrel_load_error() {
    return Hand(std::string("{\"cause\":\"") + CauseName(g_loadError.m_cause) +
                "\",\"line\":" + std::to_string(g_loadError.m_line) +
                ",\"message\":" + Quote(g_loadError.m_message) + "}");
}

} // extern "C"
