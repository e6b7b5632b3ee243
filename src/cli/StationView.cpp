#include "cli/StationView.h"

#include "cli/ConsolePhase.h"
#include "cli/ShownText.h"
#include "platform/Terminal.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kBarCells = 30;
const char* const kGreen = "\x1b[1;32m";
const char* const kRed = "\x1b[1;31m";
const char* const kBold = "\x1b[1m";
const char* const kPlain = "\x1b[0m";

std::string Percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) {
        return "-";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * double(part) / double(whole));
    return text;
}

// `text` cut to `room` columns, so that a long cause never wraps: a wrapped row would
// throw the redraw, which counts lines, off by one.
std::string Fit(const std::string& text, int room) {
    if (room <= 0 || text.size() <= std::size_t(room)) {
        return room <= 0 ? std::string() : text;
    }
    std::size_t cut = room > 3 ? std::size_t(room - 3) : 0;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 character
    }
    return text.substr(0, cut) + std::string(room > 3 ? 3 : std::size_t(room), '.');
}

std::string Bar(const CSessionProgress& progress) {
    const std::uint32_t total = progress.m_bytesTotal;
    const int cells = total ? int(std::uint64_t(progress.m_bytesDone) * kBarCells / total) : 0;
    return "[" + std::string(std::size_t(cells), '#') +
           std::string(std::size_t(kBarCells - cells), '.') + "]";
}

} // namespace

CStationView::CStationView(CCliContext& context, CStationViewOptions options,
                           const CStationBoard& board)
    : m_context(context), m_options(options), m_board(board) {}

void CStationView::UnitStarted(const std::string& slot, const std::string& serial) {
    if (m_options.m_json) {
        Json event{{"event", "unit_started"}, {"slot", slot}};
        if (!serial.empty()) {
            event["serial"] = serial;
        }
        Line(slot, event.dump(-1, ' ', false, Json::error_handler_t::replace));
    } else if (!m_options.m_dashboard) {
        Line(slot, serial.empty() ? "board connected" : "board connected, serial " + serial);
    }
    Draw();
}

void CStationView::UnitWaiting(const std::string& slot) {
    if (m_options.m_json) {
        Line(slot, Json{{"event", "unit_waiting"},
                        {"slot", slot},
                        {"reason", "no serial number (--require-serial)"}}
                       .dump());
    } else if (!m_options.m_dashboard) {
        Line(slot, "board not flashed: it has no serial number (--require-serial); scan one");
    }
    Draw();
}

void CStationView::UnitPhase(const std::string& slot, EUpgradePhase phase) {
    if (m_options.m_json) {
        Line(slot, Json{{"event", "phase"}, {"slot", slot}, {"phase", PhaseName(phase)}}.dump());
    } else if (!m_options.m_dashboard) {
        Line(slot, PhaseName(phase));
    }
    Draw();
}

void CStationView::UnitEnded(const CUnitRecord& record, const COutcomeReport& report,
                             const CStationTotals& totals, const std::string& logError) {
    const bool passed = report.m_ok;
    const bool logged = logError.empty();
    if (m_options.m_json && !logged) {
        // Not a "unit": whoever counts those counts the log's rows.
        Line(record.m_slot, Json{{"event", "unit_not_logged"},
                                 {"slot", record.m_slot},
                                 {"ok", passed},
                                 {"outcome", record.m_outcome},
                                 {"message", report.m_sentence},
                                 {"log_error", logError}}
                                .dump(-1, ' ', false, Json::error_handler_t::replace));
        if (!m_halted) {
            m_halted = true;
            Line(record.m_slot,
                 Json{{"event", "halted"}, {"reason", "the unit log: " + logError}}.dump(
                     -1, ' ', false, Json::error_handler_t::replace));
        }
    } else if (m_options.m_json) {
        Line(record.m_slot, Json{{"event", "unit"},
                                 {"slot", record.m_slot},
                                 {"ok", passed},
                                 {"outcome", record.m_outcome},
                                 {"step", record.m_step},
                                 {"message", report.m_sentence},
                                 {"bytes", record.m_bytes},
                                 {"duration_ms", record.m_durationMs},
                                 {"units", totals.m_units},
                                 {"passed", totals.m_passed},
                                 {"failed", totals.Failed()}}
                                .dump(-1, ' ', false, Json::error_handler_t::replace));
    } else if (!m_options.m_dashboard && !logged) {
        Line(record.m_slot, "NOT LOGGED (" + logError +
                                "): " + (passed ? "passed" : "failed: " + report.m_sentence) +
                                "; the station takes no more boards");
    } else if (!m_options.m_dashboard) {
        Line(record.m_slot, (passed ? "PASS" : "FAIL: " + report.m_sentence) + "  (units " +
                                std::to_string(totals.m_units) + ", passed " +
                                std::to_string(totals.m_passed) + ", failed " +
                                std::to_string(totals.Failed()) + ")");
    }
    Draw();
}

void CStationView::Tick() {
    if (!m_options.m_dashboard) {
        // Off the dashboard the broker's state is told when it changes, not its count.
        const CStationSnapshot board = m_board.Snapshot();
        if (board.m_brokerState != m_brokerState) {
            m_brokerState = board.m_brokerState;
            if (m_options.m_json) {
                Line("broker", Json{{"event", "publishing"}, {"state", m_brokerState}}.dump(
                                   -1, ' ', false, Json::error_handler_t::replace));
            } else {
                Line("broker", "publishing: " + m_brokerState);
            }
        }
    }
    Draw();
}

int CStationView::End(const std::string& logError) {
    const CStationTotals totals = m_board.Snapshot().m_totals;
    if (m_options.m_json) {
        m_context.Out() << Json{{"event", "summary"},
                                {"ok", logError.empty()},
                                {"units", totals.m_units},
                                {"passed", totals.m_passed},
                                {"failed", totals.Failed()}}
                               .dump()
                        << '\n'
                        << std::flush;
    } else {
        Draw();
        m_context.Out() << "Station stopped: " << totals.m_units << " units, " << totals.m_passed
                        << " passed, " << totals.Failed() << " failed, yield "
                        << Percent(totals.m_passed, totals.m_units) << '\n'
                        << std::flush;
    }
    if (!logError.empty()) {
        return m_context.Fail(ECliOutcome::OutputFailed,
                              "the station stopped taking boards: a unit could not be logged (" +
                                  logError + "); the totals count only logged units",
                              "check the disk and the log file, then start the station again");
    }
    return 0;
}

void CStationView::Line(const std::string& slot, const std::string& text) {
    if (m_options.m_json) {
        m_context.Out() << text << '\n' << std::flush;
        return;
    }
    m_context.Out() << UtcTimeNow() << "  " << ShownText(slot) << "  " << ShownText(text) << '\n'
                    << std::flush;
}

// The whole board, redrawn over itself: slots, then totals, in large letters' stead bold
// colours that read from a metre away.
void CStationView::Draw() {
    if (!m_options.m_dashboard) {
        return;
    }
    std::string screen;
    if (m_drawnLines > 0) {
        screen += "\x1b[" + std::to_string(m_drawnLines) + "F";
    }
    std::size_t lines = 0;
    const auto row = [&](const std::string& text) {
        screen += "\x1b[2K" + text + "\n";
        ++lines;
    };
    const CStationSnapshot board = m_board.Snapshot();
    const int columns = TerminalColumns(EStdStream::Out);
    for (const CSlotStatus& slot : board.m_slots) {
        char head[64];
        std::snprintf(head, sizeof head, "%-16s ", ShownText(slot.m_name).c_str());
        // Columns left after the name and " FAIL " and a space; the last one stays free.
        const int room = columns > 0 ? columns - 1 - int(std::strlen(head)) - 7 : 1 << 20;
        std::string state;
        switch (slot.m_state) {
        case ESlotState::Idle:
            state = "idle";
            break;
        case ESlotState::Waiting:
            state = std::string(kBold) + " WAIT " + kPlain + " not flashed: no serial number";
            break;
        case ESlotState::Flashing:
            state =
                std::string(kBold) + Bar(slot.m_progress) + kPlain + " " + ShownText(slot.m_phase);
            break;
        case ESlotState::Passed:
            state = std::string(kGreen) + " PASS " + kPlain;
            break;
        case ESlotState::Failed:
            state =
                std::string(kRed) + " FAIL " + kPlain + " " + Fit(ShownText(slot.m_cause), room);
            break;
        case ESlotState::NotLogged:
            state = std::string(kRed) + " NOT LOGGED " + kPlain + " " + Fit(slot.m_cause, room - 6);
            break;
        }
        row(std::string(kBold) + head + kPlain + state);
    }
    char totals[160];
    std::snprintf(
        totals, sizeof totals, "units %llu   passed %llu   failed %llu   yield %s   %.0f units/h",
        static_cast<unsigned long long>(board.m_totals.m_units),
        static_cast<unsigned long long>(board.m_totals.m_passed),
        static_cast<unsigned long long>(board.m_totals.Failed()),
        Percent(board.m_totals.m_passed, board.m_totals.m_units).c_str(), board.m_unitsPerHour);
    row("");
    row(std::string(kBold) + totals + kPlain);
    if (!board.m_nextSerial.empty()) {
        row(Fit("Next board's serial: " + board.m_nextSerial, columns > 0 ? columns - 1 : 1 << 20));
    }
    if (!board.m_publishing.empty()) {
        row(Fit(board.m_publishing, columns > 0 ? columns - 1 : 1 << 20));
    }
    if (!board.m_halted.empty()) {
        row(std::string(kRed) +
            Fit("Taking no more boards: " + board.m_halted, columns > 0 ? columns - 1 : 1 << 20) +
            kPlain);
    }
    m_drawnLines = lines;
    m_context.Out() << screen << std::flush;
}

} // namespace vantrel
