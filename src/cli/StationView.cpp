#include "cli/StationView.h"

#include "cli/ConsolePhase.h"
#include "cli/ShownText.h"
#include "platform/Terminal.h"
#include "station/UnitReport.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

const char* const kGreen = "\x1b[1;32m";
const char* const kRed = "\x1b[1;31m";
const char* const kRedBack = "\x1b[1;37;41m";
const char* const kBold = "\x1b[1m";
const char* const kPlain = "\x1b[0m";
// The dashboard shows units per hour once the station has run this long.
constexpr double kLeastRateSeconds = 60;
// The longest slot name shown whole; a longer one is cut.
constexpr int kMostNameColumns = 20;

std::string Percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) {
        return "-";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * double(part) / double(whole));
    return text;
}

// Columns `text` takes: one per character (UTF-8 continuation bytes take none).
int Width(const std::string& text) {
    return int(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `text` cut to `room` columns, with "..." where it was cut.
std::string Fit(const std::string& text, int room) {
    if (room <= 0) {
        return {};
    }
    if (Width(text) <= room) {
        return text;
    }
    const int keep = room > 3 ? room - 3 : room;
    std::size_t cut = 0;
    for (int columns = 0; cut < text.size(); ++cut) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && columns++ == keep) {
            break;
        }
    }
    return text.substr(0, cut) + (room > 3 ? "..." : "");
}

// One row of the screen, filled from the left and never wider than its room; colours
// take no columns.
class CRow {
public:
    explicit CRow(int room) : m_room(room) {}
    CRow& Add(const std::string& text, const char* colour = nullptr) {
        const std::string fitted = Fit(text, m_room - m_width);
        if (fitted.empty()) {
            return *this;
        }
        m_width += Width(fitted);
        m_text += colour ? colour + fitted + kPlain : fitted;
        return *this;
    }
    // Up to column `column`, with spaces.
    CRow& Pad(int column) {
        if (column > m_width) {
            Add(std::string(std::size_t(column - m_width), ' '));
        }
        return *this;
    }
    int Left() const { return m_room - m_width; }
    const std::string& Text() const { return m_text; }

private:
    int m_room;
    int m_width = 0;
    std::string m_text;
};

int Fraction(const CSessionProgress& progress, int whole) {
    const std::uint32_t total = progress.m_bytesTotal;
    return total ? int(std::uint64_t(progress.m_bytesDone) * std::uint64_t(whole) / total) : 0;
}

std::string Bar(const CSessionProgress& progress, int cells) {
    const int done = std::clamp(Fraction(progress, cells), 0, cells);
    return "[" + std::string(std::size_t(done), '#') + std::string(std::size_t(cells - done), '.') +
           "]";
}

// "FAIL", or "2 FAILS" for more since the last acknowledgement, and the unit's serial.
std::string AlarmHead(const CSlotAlarm& alarm) {
    std::string head = alarm.m_count > 1 ? std::to_string(alarm.m_count) + " FAILS" : "FAIL";
    if (!alarm.m_serial.empty()) {
        head += " " + alarm.m_serial;
    }
    return head;
}

// A slot on a line of its own: its name, what it does now, and a failure that waits.
std::string SlotLine(const CSlotStatus& slot, int room, int nameColumns, int barCells,
                     bool withAlarm) {
    CRow row(room);
    row.Add(Fit(slot.m_name, nameColumns), kBold).Pad(nameColumns + 2);
    const CSlotAlarm& alarm = slot.m_alarm;
    // The failure the slot shows now is the one that waits: said once.
    const bool current = slot.m_state == ESlotState::Failed && alarm.m_count > 0;
    switch (slot.m_state) {
    case ESlotState::Idle:
        row.Add("idle");
        break;
    case ESlotState::Waiting:
        row.Add("WAIT", kBold).Add(" not flashed: no serial number, scan one");
        break;
    case ESlotState::Flashing:
        row.Add(Bar(slot.m_progress, barCells), kBold).Add(" " + slot.m_phase);
        break;
    case ESlotState::Passed:
        row.Add("PASS", kGreen);
        break;
    case ESlotState::Failed:
        if (current) {
            row.Add(AlarmHead(alarm), kRedBack).Add(" " + alarm.m_cause, kRed);
        } else {
            row.Add("failed, acknowledged: " + slot.m_cause);
        }
        break;
    case ESlotState::NotLogged:
        row.Add("NOT LOGGED", kRedBack).Add(" " + slot.m_cause, kRed);
        break;
    }
    if (withAlarm && alarm.m_count > 0 && !current) {
        row.Add("  ").Add(AlarmHead(alarm), kRedBack).Add(" " + alarm.m_cause, kRed);
    }
    return row.Text();
}

// A slot in a grid's cell: its name and one word.
std::string SlotCell(const CSlotStatus& slot, int nameColumns) {
    CRow cell(nameColumns + 5);
    cell.Add(Fit(slot.m_name, nameColumns)).Pad(nameColumns + 1);
    if (slot.m_alarm.m_count > 0) {
        cell.Add("FAIL", kRedBack);
        return cell.Text();
    }
    switch (slot.m_state) {
    case ESlotState::Idle:
        cell.Add("idle");
        break;
    case ESlotState::Waiting:
        cell.Add("WAIT", kBold);
        break;
    case ESlotState::Flashing: {
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%",
                      std::clamp(Fraction(slot.m_progress, 100), 0, 99));
        cell.Add(percent, kBold);
        break;
    }
    case ESlotState::Passed:
        cell.Add("PASS", kGreen);
        break;
    case ESlotState::Failed:
        cell.Add("fail");
        break;
    case ESlotState::NotLogged:
        cell.Add("NLOG", kRedBack);
        break;
    }
    return cell.Text();
}

} // namespace

std::vector<std::string> StationScreen(const CStationSnapshot& board, CTerminalSize size,
                                       const CScreenNotes& notes) {
    const int room = size.m_columns - 1;
    std::vector<std::string> screen;
    if (size.m_columns < kLeastColumns || size.m_rows < kLeastRows) {
        // Still the figures and the failures' count, on as much as there is.
        const int least = std::max(room, 1);
        char needs[64];
        std::snprintf(needs, sizeof needs, "(%dx%d): needs %dx%d", size.m_columns, size.m_rows,
                      kLeastColumns, kLeastRows);
        std::vector<std::string> lines{
            CRow(least).Add("Terminal too small", kBold).Text(), CRow(least).Add(needs).Text(),
            CRow(least)
                .Add("units " + std::to_string(board.m_totals.m_units) + " failed " +
                     std::to_string(board.m_totals.Failed()))
                .Text()};
        if (board.m_failuresWaiting > 0) {
            lines.push_back(
                CRow(least)
                    .Add(std::to_string(board.m_failuresWaiting) + " failures waiting", kRed)
                    .Text());
        }
        lines.resize(std::min(lines.size(), std::size_t(std::max(size.m_rows, 1))));
        return lines;
    }

    // Below the slots, from the top: the totals, the failures waiting, the next serial, a
    // halt, the browser's address.
    std::vector<std::string> footer;
    char totals[160];
    // A rate over the first seconds says nothing yet.
    char rate[32] = "-";
    if (board.m_seconds >= kLeastRateSeconds) {
        std::snprintf(rate, sizeof rate, "%.0f", board.m_unitsPerHour);
    }
    const auto units = static_cast<unsigned long long>(board.m_totals.m_units);
    const auto passed = static_cast<unsigned long long>(board.m_totals.m_passed);
    const auto failed = static_cast<unsigned long long>(board.m_totals.Failed());
    const std::string yield = Percent(board.m_totals.m_passed, board.m_totals.m_units);
    // Narrow terminals get the same figures in fewer words.
    const bool narrow = room < 60;
    if (narrow) {
        std::snprintf(totals, sizeof totals, "%llu units %llu passed %llu failed %s", units, passed,
                      failed, yield.c_str());
    } else {
        std::snprintf(totals, sizeof totals, "units %llu  passed %llu  failed %llu  yield %s  %s/h",
                      units, passed, failed, yield.c_str(), rate);
    }
    footer.push_back(CRow(room).Add(totals, kBold).Text());
    if (board.m_failuresWaiting > 0) {
        const std::string count = std::to_string(board.m_failuresWaiting) +
                                  (board.m_failuresWaiting == 1 ? " FAILURE" : " FAILURES");
        footer.push_back(
            CRow(room)
                .Add(count + (narrow ? ":" : " waiting:"), kRedBack)
                .Add(notes.m_keys ? (narrow ? " Enter acknowledges" : " press Enter to acknowledge")
                                  : " acknowledge at the station",
                     kBold)
                .Text());
    } else if (notes.m_keys) {
        footer.push_back(CRow(room)
                             .Add(narrow ? "Enter acknowledges failures"
                                         : "Failures stay until Enter acknowledges them")
                             .Text());
    }
    if (!board.m_nextSerial.empty()) {
        footer.push_back(CRow(room).Add("Next board's serial: " + board.m_nextSerial).Text());
    }
    if (!board.m_publishing.empty()) {
        footer.push_back(CRow(room).Add(board.m_publishing).Text());
    }
    if (!board.m_halted.empty()) {
        footer.push_back(CRow(room).Add("Taking no more boards: " + board.m_halted, kRed).Text());
    }
    if (!notes.m_serving.empty()) {
        footer.push_back(CRow(room).Add("Dashboard: " + notes.m_serving).Text());
    }
    // The slots get what is left, less a blank row before the footer.
    const int area = size.m_rows - int(footer.size()) - 1;
    const std::vector<CSlotStatus>& slots = board.m_slots;
    int nameColumns = 4;
    for (const CSlotStatus& slot : slots) {
        nameColumns = std::max(nameColumns, Width(slot.m_name));
    }
    nameColumns = std::min(nameColumns, kMostNameColumns);

    if (slots.empty()) {
        screen.push_back(CRow(room).Add("No board yet: plug one in.").Text());
    } else if (int(slots.size()) <= area) {
        const int barCells = room >= 100 ? 30 : room >= 70 ? 20 : 10;
        // A failure that waits while the slot's next board runs gets a line of its own
        // under it when there is room, so that its cause is read whole.
        int held = 0;
        for (const CSlotStatus& slot : slots) {
            held += slot.m_alarm.m_count > 0 && slot.m_state != ESlotState::Failed ? 1 : 0;
        }
        const bool below = int(slots.size()) + held <= area;
        for (const CSlotStatus& slot : slots) {
            const bool apart =
                below && slot.m_alarm.m_count > 0 && slot.m_state != ESlotState::Failed;
            screen.push_back(SlotLine(slot, room, nameColumns, barCells, !apart));
            if (apart) {
                screen.push_back(CRow(room)
                                     .Add("  ")
                                     .Add(AlarmHead(slot.m_alarm), kRedBack)
                                     .Add(" " + slot.m_alarm.m_cause, kRed)
                                     .Text());
            }
        }
    } else {
        // A grid, row by row; the failures waiting, with their causes, below it.
        const int cellColumns = nameColumns + 5 + 2;
        const int perRow = std::max(1, (room + 2) / cellColumns);
        const int needed = (int(slots.size()) + perRow - 1) / perRow;
        std::vector<const CSlotStatus*> alarms;
        for (const CSlotStatus& slot : slots) {
            if (slot.m_alarm.m_count > 0) {
                alarms.push_back(&slot);
            }
        }
        // The failures' causes below the grid: all when there is room, else at least two
        // rows of them, the grid cut (with a row that says so) to make room.
        const int alarmCount = int(alarms.size());
        const int failureRows =
            std::min(alarmCount, std::max(area - needed, std::min(alarmCount, 2)));
        const int gridRows =
            needed + failureRows <= area ? needed : std::max(area - failureRows - 1, 0);
        for (int r = 0; r < gridRows; ++r) {
            // Cells are of one width, colours and all: a row is their text side by side.
            std::string text;
            for (int c = 0; c < perRow; ++c) {
                const std::size_t index = std::size_t(r) * std::size_t(perRow) + std::size_t(c);
                if (index >= slots.size()) {
                    break;
                }
                text += (c > 0 ? "  " : "") + SlotCell(slots[index], nameColumns);
            }
            screen.push_back(std::move(text));
        }
        if (gridRows < needed) {
            const std::size_t shown = std::size_t(gridRows) * std::size_t(perRow);
            screen.push_back(CRow(room)
                                 .Add("+" + std::to_string(slots.size() - shown) +
                                          " slots not shown: a larger terminal shows them",
                                      kBold)
                                 .Text());
        }
        const bool twoLines = needed + 2 * alarmCount <= area;
        for (int i = 0; i < failureRows; ++i) {
            if (i == failureRows - 1 && alarmCount > failureRows) {
                screen.push_back(
                    CRow(room)
                        .Add("+" + std::to_string(alarmCount - i) + " more slots with failures",
                             kRed)
                        .Text());
                break;
            }
            const CSlotAlarm& alarm = alarms[std::size_t(i)]->m_alarm;
            CRow head(room);
            head.Add(Fit(alarms[std::size_t(i)]->m_name, nameColumns), kBold)
                .Pad(nameColumns + 2)
                .Add(AlarmHead(alarm), kRedBack);
            if (twoLines) {
                // The cause on a row of its own, read whole on an 80-column terminal.
                screen.push_back(head.Text());
                screen.push_back(CRow(room).Add("  " + alarm.m_cause, kRed).Text());
            } else {
                screen.push_back(head.Add(" " + alarm.m_cause, kRed).Text());
            }
        }
    }
    screen.resize(std::min(screen.size(), std::size_t(std::max(area, 0))));
    screen.emplace_back();
    screen.insert(screen.end(), footer.begin(), footer.end());
    if (screen.size() > std::size_t(size.m_rows)) {
        screen.resize(std::size_t(size.m_rows));
    }
    return screen;
}

Json UnitTotalsJson(const CUnitTotals& totals) {
    Json failures = Json::array();
    for (const CUnitTotals::CCause& cause : totals.m_failures) {
        failures.push_back({{"outcome", cause.m_outcome},
                            {"step", cause.m_step},
                            {"cause", FailureWords(cause.m_outcome, cause.m_step)},
                            {"count", cause.m_count}});
    }
    Json slots = Json::array();
    for (const CSlotTotals& slot : totals.m_slots) {
        slots.push_back({{"slot", slot.m_slot},
                         {"units", slot.m_units},
                         {"passed", slot.m_passed},
                         {"failed", slot.m_units - slot.m_passed},
                         {"yield_percent", 100.0 * double(slot.m_passed) / double(slot.m_units)},
                         {"fails_often", FailsOften(slot, totals)}});
    }
    Json firmware = Json::array();
    for (const CUnitTotals::CFirmware& file : totals.m_firmware) {
        firmware.push_back({{"name", file.m_name},
                            {"sha256", file.m_sha256.empty() ? Json(nullptr) : Json(file.m_sha256)},
                            {"signer", file.m_signer.empty() ? Json(nullptr) : Json(file.m_signer)},
                            {"units", file.m_units}});
    }
    const CUnitRate rate = UnitsPerHour(totals);
    return {{"units", totals.m_units},
            {"passed", totals.m_passed},
            {"failed", totals.m_units - totals.m_passed},
            {"yield_percent", totals.m_units
                                  ? Json(100.0 * double(totals.m_passed) / double(totals.m_units))
                                  : Json(nullptr)},
            {"first", totals.m_units ? Json(totals.m_first) : Json(nullptr)},
            {"last", totals.m_units ? Json(totals.m_last) : Json(nullptr)},
            {"span_seconds", rate.m_spanSeconds},
            {"units_per_hour", rate.m_known ? Json(rate.m_perHour) : Json(nullptr)},
            {"short_span", rate.m_short},
            {"failures", std::move(failures)},
            {"slots", std::move(slots)},
            {"firmware", std::move(firmware)}};
}

CStationView::CStationView(CCliContext& context, CStationViewOptions options,
                           const CStationBoard& board)
    : m_context(context), m_options(options), m_board(board) {
    if (m_options.m_dashboard) {
        m_resizes = std::make_unique<CTerminalResizes>();
    }
}

CStationView::~CStationView() = default;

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
    if (!passed || !logged) {
        Bell();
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

// On whichever terminal there is: the dashboard's, else the standard error's (JSON Lines on
// the standard output take no bell).
void CStationView::Bell() {
    if (!m_options.m_sound) {
        return;
    }
    if (m_options.m_dashboard) {
        m_context.Out() << '\a' << std::flush;
    } else if (IsTerminal(EStdStream::Err)) {
        m_context.Err() << '\a' << std::flush;
    }
}

int CStationView::End(const CShift& shift, const std::string& logError) {
    const CStationSnapshot board = m_board.Snapshot();
    CUnitTotals totals = shift.m_totals;
    if (!shift.m_read) {
        // What the board counted: the log's units all the same, without their causes.
        totals = CUnitTotals{};
        totals.m_units = board.m_totals.m_units;
        totals.m_passed = board.m_totals.m_passed;
    }
    if (m_options.m_json) {
        Json event{{"event", "summary"},
                   {"ok", logError.empty()},
                   {"units", totals.m_units},
                   {"passed", totals.m_passed},
                   {"failed", totals.m_units - totals.m_passed},
                   {"start", shift.m_start},
                   {"end", shift.m_end},
                   {"failures_waiting", board.m_failuresWaiting}};
        Json more = UnitTotalsJson(totals);
        event["yield_percent"] = more["yield_percent"];
        event["failures"] = more["failures"];
        event["slots"] = more["slots"];
        m_context.Out() << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n'
                        << std::flush;
    } else {
        if (m_drawn) {
            // Back to the terminal's own screen, where the board's last state stays.
            m_context.Out() << "\x1b[?25h\x1b[?1049l";
            CTerminalSize size = TerminalSize(EStdStream::Out);
            size.m_rows = int(board.m_slots.size()) + 8;
            for (const std::string& row : StationScreen(board, size, {})) {
                m_context.Out() << row << '\n';
            }
            m_drawn = false;
        }
        m_context.Out() << "Station stopped.\n";
        WriteShiftSummary(m_context.Out(), shift.m_start, shift.m_end, totals);
        if (m_options.m_keys && board.m_failuresWaiting > 0) {
            m_context.Out() << board.m_failuresWaiting
                            << " failures were not acknowledged at the station.\n";
        }
        m_context.Out() << std::flush;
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

// The whole screen, drawn over itself from the top: the terminal's size is asked each
// time, and after a resize the screen is cleared first, since the terminal may have moved
// or rewrapped what was there.
void CStationView::Draw() {
    if (!m_options.m_dashboard) {
        return;
    }
    const CTerminalSize size = TerminalSize(EStdStream::Out);
    std::string screen;
    if (!m_drawn) {
        // The terminal's own screen comes back at the end, as it was.
        screen += "\x1b[?1049h\x1b[?25l\x1b[2J";
        m_drawn = true;
    } else if (m_resizes && m_resizes->Resized()) {
        screen += "\x1b[2J";
    }
    screen += "\x1b[H";
    CScreenNotes notes;
    notes.m_keys = m_options.m_keys;
    notes.m_serving = m_serving;
    const std::vector<std::string> rows = StationScreen(m_board.Snapshot(), size, notes);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // No line feed after the last row: on the terminal's last line it would scroll.
        screen += rows[i] + "\x1b[K" + (i + 1 < rows.size() ? "\n" : "");
    }
    screen += "\x1b[J";
    m_context.Out() << screen << std::flush;
}

} // namespace vantrel
