#include "cli/UpgradeViews.h"

#include "cli/ConsolePhase.h"
#include "cli/ProgressBar.h"
#include "cli/ShownText.h"
#include "platform/Terminal.h"
#include "session/ShownUnits.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

// "2 of 3 devices failed: sim#1 (why), sim#2 (why)"
std::string FleetFailureText(const std::vector<std::pair<std::string, std::string>>& failed,
                             std::size_t total) {
    std::string names;
    for (const auto& [name, message] : failed) {
        names += (names.empty() ? "" : ", ") + ShownText(name) + " (" + ShownText(message) + ")";
    }
    return std::to_string(failed.size()) + " of " + std::to_string(total) +
           (total == 1 ? " device" : " devices") + " failed: " + names;
}

std::string FleetFailureHint(bool allNotAccessible) {
    return allNotAccessible ? "give this user access to those devices: see 'vantrel list'"
                            : "run the upgrade again for those devices";
}

// One device: phase lines and a bar on a terminal, the result on its own.
class CBarView final : public IUpgradeView {
public:
    CBarView(CCliContext& context, const CViewOptions& options)
        : m_context(context), m_options(options),
          // The trace's lines would break into the bar's.
          m_bar(context.Out(), !options.m_quiet && !options.m_trace && IsTerminal(EStdStream::Out),
                [] { return TerminalColumns(EStdStream::Out); }) {}

    void Added(int /*device*/, const std::string& name) override { m_name = name; }

    void Phase(int /*device*/, EUpgradePhase phase) override {
        if (m_options.m_quiet || phase == EUpgradePhase::Done) {
            return;
        }
        m_bar.Finish();
        std::ostream& out = m_context.Out();
        if (phase == EUpgradePhase::Waiting) {
            out << "Waiting for the device (" << ShownText(m_name) << ")...\n";
        } else if (phase == EUpgradePhase::Connected) {
            out << "Connected to " << ShownText(m_path.empty() ? m_name : m_path) << '\n';
        } else {
            out << PhaseLine(phase) << '\n';
        }
        out.flush();
    }

    void Progress(int /*device*/, const CSessionProgress& progress) override {
        m_bar.Update(progress.m_bytesDone, progress.m_bytesTotal);
    }

    void Identity(int /*device*/, const CDeviceIdentity& identity) override {
        m_path = identity.m_path;
    }

    void Check(int /*device*/, ECheckVerdict verdict) override {
        const std::string why = DescribeCheckVerdict(verdict);
        if (!why.empty() && !m_options.m_quiet) {
            m_bar.Finish();
            m_context.Out() << why << '\n' << std::flush;
        }
    }

    void Replay(int /*device*/, const CReplayReport& replay) override {
        if (replay.m_diverged) {
            m_context.Err() << "vantrel: the session left the recording at "
                            << ShownText(replay.m_description) << '\n';
        }
    }

    void Finished(int /*device*/, const COutcomeReport& report) override {
        m_bar.Finish();
        const ECliOutcome cli = OutcomeOf(report.m_outcome.m_kind);
        m_code = ExitCodeOf(cli);
        std::ostream& out = m_context.Out();
        if (report.m_ok) {
            out << ShownText(report.m_sentence) << '\n';
        }
        // The same figures as the dialog's box and the unit log, also for a failure.
        if (!m_options.m_quiet && !report.m_figureLines.empty()) {
            out << ShownLines(FiguresText(report)) << '\n';
        }
        out.flush();
        if (!report.m_ok) {
            m_context.Fail(cli, report.m_sentence, report.m_hint);
        }
    }

    void Tick() override { m_bar.Refresh(); }
    int End() override { return m_code; }

    int EarlyFailure(ECliOutcome outcome, const std::string& message,
                     const std::string& hint) override {
        return m_context.Fail(outcome, message, hint);
    }
    int EarlyEnd(int exitCode, const std::string& /*message*/) override { return exitCode; }

private:
    CCliContext& m_context;
    const CViewOptions m_options;
    CProgressBar m_bar;
    std::string m_name;
    std::string m_path;
    int m_code = 1;
};

struct CRow {
    std::string m_name;
    std::string m_state = "waiting";
    CSessionProgress m_progress;
    Clock::time_point m_programmingStart{};
    bool m_finished = false;
    bool m_ok = false;
    EOutcome m_kind = EOutcome::NoDevice;
    std::string m_message;
};

// Several devices: a line per device redrawn in place on a terminal, prefixed phase lines
// otherwise, and a summary.
class CRowsView final : public IUpgradeView {
public:
    CRowsView(CCliContext& context, const CViewOptions& options)
        : m_context(context), m_quiet(options.m_quiet),
          m_terminal(!options.m_quiet && IsTerminal(EStdStream::Out)) {}

    void Added(int device, const std::string& name) override {
        Row(device).m_name = name;
        Draw(true);
    }

    void Phase(int device, EUpgradePhase phase) override {
        if (phase == EUpgradePhase::Done) {
            return;
        }
        CRow& row = Row(device);
        row.m_state = PhaseName(phase);
        if (phase == EUpgradePhase::Programming) {
            row.m_programmingStart = Clock::now();
        }
        if (m_terminal) {
            Draw(true);
        } else if (!m_quiet) {
            Line(row, PhaseLine(phase));
        }
    }

    void Progress(int device, const CSessionProgress& progress) override {
        Row(device).m_progress = progress;
        Draw(false);
    }

    void Identity(int /*device*/, const CDeviceIdentity& /*identity*/) override {}

    void Check(int device, ECheckVerdict verdict) override {
        const std::string why = DescribeCheckVerdict(verdict);
        if (!why.empty() && !m_terminal && !m_quiet) {
            Line(Row(device), why);
        }
    }

    void Replay(int device, const CReplayReport& replay) override {
        if (replay.m_diverged) {
            m_context.Err() << "vantrel: [" << ShownText(Row(device).m_name)
                            << "] the session left the recording at "
                            << ShownText(replay.m_description) << '\n';
        }
    }

    void Finished(int device, const COutcomeReport& report) override {
        CRow& row = Row(device);
        row.m_finished = true;
        row.m_ok = report.m_ok;
        row.m_kind = report.m_outcome.m_kind;
        row.m_message = report.m_sentence;
        if (m_terminal) {
            Draw(true);
        } else if (!m_quiet) {
            Line(row, row.m_ok ? row.m_message : "failed: " + row.m_message);
        }
    }

    void Tick() override { Draw(false); }

    int End() override {
        Draw(true);
        std::vector<const CRow*> failed;
        std::size_t skipped = 0;
        std::size_t locked = 0;
        for (const CRow& row : m_rows) {
            if (!row.m_ok) {
                failed.push_back(&row);
                locked += row.m_kind == EOutcome::NotAccessible ? 1 : 0;
            }
            skipped += row.m_kind == EOutcome::AlreadyUpToDate ? 1 : 0;
        }
        const std::size_t total = m_rows.size();
        const int code = FleetExitCode(total - failed.size(), failed.size(), locked);
        std::string counts = std::to_string(total) + (total == 1 ? " device: " : " devices: ") +
                             std::to_string(total - failed.size()) + " succeeded";
        if (skipped > 0) {
            counts += " (" + std::to_string(skipped) + " already up to date)";
        }
        if (failed.empty()) {
            m_context.Out() << counts << '\n' << std::flush;
            return code;
        }
        if (!m_quiet) {
            m_context.Out() << counts << ", " << failed.size() << " failed\n" << std::flush;
        }
        std::vector<std::pair<std::string, std::string>> named;
        for (const CRow* row : failed) {
            named.emplace_back(row->m_name, row->m_message);
        }
        m_context.Fail(ECliOutcome::UpgradeFailed, FleetFailureText(named, total),
                       FleetFailureHint(locked == failed.size()));
        return code;
    }

    int EarlyFailure(ECliOutcome outcome, const std::string& message,
                     const std::string& hint) override {
        return m_context.Fail(outcome, message, hint);
    }
    int EarlyEnd(int exitCode, const std::string& /*message*/) override { return exitCode; }

private:
    CRow& Row(int device) {
        if (std::size_t(device) >= m_rows.size()) {
            m_rows.resize(std::size_t(device) + 1);
        }
        return m_rows[std::size_t(device)];
    }

    void Line(const CRow& row, const std::string& text) {
        m_context.Out() << '[' << ShownText(row.m_name) << "] " << ShownText(text) << '\n'
                        << std::flush;
    }

    static std::string RowText(const CRow& row, std::size_t nameWidth) {
        std::string text = ShownText(row.m_name);
        text.resize(std::max(nameWidth, text.size()), ' ');
        if (row.m_finished) {
            text += (row.m_ok ? "  " : "  FAILED: ") + ShownText(row.m_message);
            return text;
        }
        char state[16];
        std::snprintf(state, sizeof state, "  %-11s", row.m_state.c_str());
        text += state;
        const CSessionProgress& p = row.m_progress;
        if (p.m_recordsTotal > 0 && row.m_state == "programming") {
            const double fraction = std::min(1.0, double(p.m_recordsDone) / p.m_recordsTotal);
            constexpr int kWidth = 20;
            const int filled = int(fraction * kWidth);
            const double seconds =
                std::chrono::duration<double>(Clock::now() - row.m_programmingStart).count();
            const double rate = seconds > 0.2 ? p.m_bytesDone / seconds : 0.0;
            char bar[96];
            std::snprintf(bar, sizeof bar, " [%s%s] %3d%% %11s",
                          std::string(std::size_t(filled), '#').c_str(),
                          std::string(std::size_t(kWidth - filled), '-').c_str(),
                          int(fraction * 100), FormatKibPerSecond(rate).c_str());
            text += bar;
        }
        return text;
    }

    // Redraws every device's line in place; `force` skips the rate limit.
    void Draw(bool force) {
        if (!m_terminal) {
            return;
        }
        const auto now = Clock::now();
        if (!force && now - m_lastDraw < kRedrawPeriod) {
            return;
        }
        m_lastDraw = now;
        std::size_t nameWidth = 0;
        for (const CRow& row : m_rows) {
            nameWidth = std::max(nameWidth, ShownText(row.m_name).size());
        }
        const int columns = TerminalColumns(EStdStream::Out);
        std::ostream& out = m_context.Out();
        if (m_drawnLines > 0) {
            out << "\x1b[" << m_drawnLines << 'A';
        }
        for (const CRow& row : m_rows) {
            std::string text = RowText(row, nameWidth);
            if (columns > 1 && text.size() >= std::size_t(columns)) {
                text.resize(std::size_t(columns - 1));
            }
            out << "\r\x1b[K" << text << '\n';
        }
        out << std::flush;
        m_drawnLines = int(m_rows.size());
    }

    CCliContext& m_context;
    const bool m_quiet;
    const bool m_terminal;
    std::vector<CRow> m_rows;
    int m_drawnLines = 0;
    Clock::time_point m_lastDraw{};
};

// JSON Lines on the standard output, for one device or several: every event of several
// devices names its device; the last line is the result (one device) or the summary.
class CJsonView final : public IUpgradeView {
public:
    CJsonView(CCliContext& context, const CViewOptions& options)
        : m_context(context), m_several(options.m_several), m_image(options.m_image) {}

    void Added(int device, const std::string& name) override {
        if (std::size_t(device) >= m_names.size()) {
            m_names.resize(std::size_t(device) + 1);
            m_results.resize(std::size_t(device) + 1);
        }
        m_names[std::size_t(device)] = name;
    }

    void Phase(int device, EUpgradePhase phase) override {
        Emit(device, {{"event", "phase"}, {"phase", PhaseName(phase)}});
    }

    void Progress(int device, const CSessionProgress& p) override {
        Emit(device, {{"event", "progress"},
                      {"done", p.m_recordsDone},
                      {"total", p.m_recordsTotal},
                      {"bytes_done", p.m_bytesDone},
                      {"bytes_total", p.m_bytesTotal}});
    }

    void Identity(int device, const CDeviceIdentity& identity) override {
        Json reply = Json::array();
        for (const std::uint8_t byte : identity.m_queryReply) {
            reply.push_back(byte);
        }
        Emit(device, {{"event", "identity"}, {"path", identity.m_path}, {"query_reply", reply}});
    }

    void Check(int device, ECheckVerdict verdict) override {
        Emit(device, {{"event", "check"},
                      {"verdict", CheckVerdictName(verdict)},
                      {"upgrade", verdict != ECheckVerdict::Unchanged}});
    }

    void Replay(int device, const CReplayReport& replay) override {
        Json event = {{"event", "replay"},
                      {"diverged", replay.m_diverged},
                      {"matched", replay.m_matched},
                      {"recorded", replay.m_recorded}};
        if (replay.m_diverged) {
            event["request"] = replay.m_request;
            event["message"] = replay.m_description;
            m_context.Err() << "vantrel: the session left the recording at "
                            << ShownText(replay.m_description) << '\n';
        }
        Emit(device, event);
    }

    void Finished(int device, const COutcomeReport& report) override {
        const ECliOutcome cli = OutcomeOf(report.m_outcome.m_kind);
        const int code = ExitCodeOf(cli);
        CJsonObject event;
        event.AddString("event", "result");
        if (m_several) {
            event.AddString("device", m_names[std::size_t(device)]);
        }
        AddOutcomeFields(event, report, code);
        m_context.Out() << event.Text() << '\n' << std::flush;
        if (!report.m_ok && !m_several) {
            // People read the standard error; the event is for programs.
            m_context.Fail(cli, report.m_sentence, report.m_hint);
        }
        m_results[std::size_t(device)] = {report.m_ok, report.m_outcome.m_kind, report.m_sentence,
                                          code};
    }

    int End() override {
        if (!m_several) {
            return m_results.empty() ? 1 : m_results.front().m_code;
        }
        std::size_t failed = 0;
        std::size_t locked = 0;
        Json devices = Json::array();
        Json failures = Json::array();
        for (std::size_t i = 0; i < m_results.size(); ++i) {
            const CResult& result = m_results[i];
            Json entry = {{"device", m_names[i]},
                          {"ok", result.m_ok},
                          {"outcome", OutcomeName(result.m_kind)},
                          {"message", result.m_message}};
            if (result.m_kind == EOutcome::AlreadyUpToDate) {
                entry["skipped"] = true;
            }
            devices.push_back(entry);
            if (!result.m_ok) {
                ++failed;
                locked += result.m_kind == EOutcome::NotAccessible ? 1 : 0;
                failures.push_back(m_names[i]);
            }
        }
        const int code = FleetExitCode(m_results.size() - failed, failed, locked);
        if (failed != 0) {
            std::vector<std::pair<std::string, std::string>> named;
            for (std::size_t i = 0; i < m_results.size(); ++i) {
                if (!m_results[i].m_ok) {
                    named.emplace_back(m_names[i], m_results[i].m_message);
                }
            }
            m_context.Fail(ECliOutcome::UpgradeFailed, FleetFailureText(named, m_results.size()),
                           FleetFailureHint(locked == failed));
        }
        WriteLine({{"event", "summary"},
                   {"ok", failed == 0},
                   {"exit_code", code},
                   {"devices", devices},
                   {"failed", failures}});
        return code;
    }

    int EarlyFailure(ECliOutcome outcome, const std::string& message,
                     const std::string& hint) override {
        return EarlyEnd(m_context.Fail(outcome, message, hint), message);
    }

    int EarlyEnd(int code, const std::string& message) override {
        Json event = {{"event", m_several ? "summary" : "result"},
                      {"ok", false},
                      {"message", message},
                      {"exit_code", code}};
        if (m_several) {
            event["devices"] = Json::array();
            event["failed"] = Json::array();
        }
        WriteLine(event);
        return code;
    }

private:
    struct CResult {
        bool m_ok = false;
        EOutcome m_kind = EOutcome::NoDevice;
        std::string m_message;
        int m_code = 1;
    };

    void Emit(int device, Json event) {
        if (m_several) {
            Json named = {{"event", event["event"]}, {"device", m_names[std::size_t(device)]}};
            for (auto it = event.begin(); it != event.end(); ++it) {
                if (it.key() != "event") {
                    named[it.key()] = it.value();
                }
            }
            event = std::move(named);
        }
        WriteLine(event);
    }

    void WriteLine(const Json& event) {
        m_context.Out() << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n'
                        << std::flush;
    }

    CCliContext& m_context;
    const bool m_several;
    const ImageSummary m_image;
    std::vector<std::string> m_names;
    std::vector<CResult> m_results;
};

} // namespace

void WriteUpgradeResultEvent(std::ostream& out, bool ok, const std::string& message, int exitCode) {
    const Json event = {
        {"event", "result"}, {"ok", ok}, {"message", message}, {"exit_code", exitCode}};
    out << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

int FleetExitCode(std::size_t /*succeeded*/, std::size_t failed, std::size_t notAccessible) {
    if (failed == 0) {
        return ExitCodeOf(ECliOutcome::Success);
    }
    return ExitCodeOf(notAccessible == failed ? ECliOutcome::NoPermission
                                              : ECliOutcome::UpgradeFailed);
}

std::unique_ptr<IUpgradeView> MakeUpgradeView(CCliContext& context, const CViewOptions& options) {
    if (options.m_json) {
        return std::make_unique<CJsonView>(context, options);
    }
    if (options.m_several) {
        return std::make_unique<CRowsView>(context, options);
    }
    return std::make_unique<CBarView>(context, options);
}

} // namespace vantrel
