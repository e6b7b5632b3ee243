#pragma once
// What an upgrade's outcome says to people and programs, written once for every face:
// the sentence (the system's own text first, then the cause), the hint, the figures in
// the one unit of ui/ShownUnits.h, and the JSON object. The command line, both dialogs,
// the station's log and the page show these and write none of their own. How an
// outcome maps to an exit code stays the command line's (cli/ExitCodes.h).

#include "controller/ShownText.h"
#include "session/JsonWriter.h"
#include "session/SessionEvents.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What only the face knows.
struct COutcomeContext {
    std::string m_device;        // the device as the face names it ("sim", "hid", "socket:P")
    std::string m_firmwarePath;  // the file as the face names it, for a refused file
    bool m_offerTrace = false;   // hints may suggest --trace (the command line, with it off)
    std::string m_missingSocket; // a socket device whose path the face found missing
};

struct COutcomeFigures {
    std::uint32_t m_bytes = 0;        // data bytes programmed
    std::uint32_t m_bytesTotal = 0;   // the file's data bytes
    std::uint32_t m_records = 0;      // records programmed
    std::uint32_t m_recordsTotal = 0; // as the progress counts them: the file's lines
    std::uint32_t m_elapsedMs = 0;    // from "Upgrade" to the result
    double m_bytesPerSecond = 0;      // m_bytes over m_elapsedMs
    std::uint32_t m_percent = 0;      // of the records sent when it stopped
};

struct COutcomeReport {
    CSessionOutcome m_outcome; // what it was written from
    bool m_ok = false;
    std::string m_text;     // the system's own text, exactly as its box shows it; may be empty
    std::string m_cause;    // in plain words; empty for a success
    std::string m_sentence; // the text, then the cause: what every face says first
    std::string m_hint;     // what to do next; empty when there is nothing to add
    COutcomeFigures m_figures;
    // The work done, what the CRC says of it and what no CRC covers; none before an
    // upgrade began.
    std::vector<std::string> m_figureLines;
    // The cause, the hint and the figure lines as a face in another language shows
    // them: each one's English format, marked for the catalogues, and its figures as
    // written here. Put together in English they are m_cause, m_hint and m_figureLines.
    CShownText m_causeText;
    CShownText m_hintText;
    std::vector<CShownText> m_figureTexts;
};

// A format in the reader's language, as the face's catalogue has it.
using CTranslate = std::function<std::string(const char* english)>;

COutcomeReport ReportOutcome(const CSessionOutcome& outcome, const COutcomeContext& context);

// The figure lines, one per line.
std::string FiguresText(const COutcomeReport& report);
// What a dialog shows under its result box's own text: the cause, the figures and the
// hint, as sentences; in English without `translate`.
std::string BoxText(const COutcomeReport& report, const CTranslate& translate = {});
// A cause or hint as a line of its own: "the device was disconnected" as "The device was
// disconnected.", and a text in Chinese closed with "。".
std::string AsSentence(std::string text);

// The outcome's fields of the JSON "result" event (docs/upgrade-events.md), from "ok" on;
// `exitCode`, when given, follows "message".
void AddOutcomeFields(CJsonObject& object, const COutcomeReport& report,
                      std::optional<int> exitCode = std::nullopt);
// Those fields as one JSON object.
std::string OutcomeJson(const COutcomeReport& report);

// The JSON name of the --if-changed verdict (outcomes and steps: UpgradeOutcome.h).
const char* CheckVerdictName(ECheckVerdict verdict);
// Why --if-changed went on to upgrade, in one line; empty for Unchanged.
std::string DescribeCheckVerdict(ECheckVerdict verdict);
// How to give the user access to a device that may not be opened.
std::string PermissionHint();

} // namespace vantrel
