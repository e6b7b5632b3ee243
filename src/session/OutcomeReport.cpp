#include "session/OutcomeReport.h"

#include "codec/Commands.h"
#include "session/ShownUnits.h"

#include <cstdio>
#include <string_view>

namespace vantrel {
namespace {

std::string Printf(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Hex(std::uint32_t value, int digits) {
    return Printf("0x%0*X", digits, unsigned(value));
}

std::string Decimal(std::uint32_t value) {
    return Printf("%u", unsigned(value));
}

const char* RequestName(std::uint8_t command) {
    // "the programming request" reads better than "the program request".
    if (command == CMD_PROGRAM) {
        return "programming";
    }
    const char* name = CommandName(command);
    return name ? name : "unknown";
}

// A wait as it was set: "16 s", "2.5 s".
std::string WaitSeconds(std::uint32_t ms) {
    return ms % 1000 == 0 ? Printf("%u s", ms / 1000) : Printf("%.1f s", ms / 1000.0);
}

// Each step's words are whole texts rather than a step's name put into one, so that a
// catalogue can word each as its language has it.
const char* DisconnectedDuring(EUpgradeStep step) {
    switch (step) {
    case EUpgradeStep::Connect:
        return VANTREL_TEXT("the device was disconnected before the upgrade began");
    case EUpgradeStep::Check:
        return VANTREL_TEXT("the device was disconnected during the check");
    case EUpgradeStep::Erase:
        return VANTREL_TEXT("the device was disconnected during the erase");
    case EUpgradeStep::Program:
        return VANTREL_TEXT("the device was disconnected while programming");
    case EUpgradeStep::Verify:
        return VANTREL_TEXT("the device was disconnected during the verify");
    case EUpgradeStep::Run:
        return VANTREL_TEXT("the device was disconnected while starting the firmware");
    }
    return "";
}

const char* InterruptedDuring(EUpgradeStep step) {
    switch (step) {
    case EUpgradeStep::Connect:
        return VANTREL_TEXT("interrupted before the upgrade began");
    case EUpgradeStep::Check:
        return VANTREL_TEXT(
            "interrupted during the check: the RX4 stays in its bootloader; run the upgrade "
            "again to finish");
    case EUpgradeStep::Erase:
        return VANTREL_TEXT(
            "interrupted during the erase: the RX4 stays in its bootloader; run the upgrade "
            "again to finish");
    case EUpgradeStep::Program:
        return VANTREL_TEXT(
            "interrupted while programming: the RX4 stays in its bootloader; run the upgrade "
            "again to finish");
    case EUpgradeStep::Verify:
        return VANTREL_TEXT(
            "interrupted during the verify: the RX4 stays in its bootloader; run the upgrade "
            "again to finish");
    case EUpgradeStep::Run:
        return VANTREL_TEXT("interrupted while starting the firmware: the RX4 stays in its "
                            "bootloader; run the upgrade again to finish");
    }
    return "";
}

// "Stopped while erasing, after 0.4 s"; verifying and starting have the figures of the
// programming done on the next line instead.
const char* StoppedWhile(EUpgradeStep step) {
    switch (step) {
    case EUpgradeStep::Check:
        return VANTREL_TEXT("Stopped while checking, after %1");
    case EUpgradeStep::Erase:
        return VANTREL_TEXT("Stopped while erasing, after %1");
    case EUpgradeStep::Verify:
        return VANTREL_TEXT("Stopped while verifying");
    case EUpgradeStep::Run:
        return VANTREL_TEXT("Stopped while starting the firmware");
    case EUpgradeStep::Program:
    case EUpgradeStep::Connect:
        break;
    }
    return VANTREL_TEXT("Stopped while connecting, after %1");
}

CShownText Cause(const CSessionOutcome& o, const COutcomeContext& context) {
    const std::string device = context.m_device.empty() ? "the device" : context.m_device;
    switch (o.m_kind) {
    case EOutcome::Completed:
    case EOutcome::AlreadyUpToDate:
        if (o.m_runUnsent) {
            return VANTREL_TEXT(
                "the run request could not be sent, so the board stays in its bootloader");
        }
        return {};
    case EOutcome::VerificationFailed:
        return {VANTREL_TEXT("the device's CRC is %1, the file's %2"),
                {Hex(o.m_deviceCrc, 4), Hex(o.m_imageCrc, 4)}};
    case EOutcome::DeviceFailure:
        // The request by the protocol's name for it, in every language.
        return {VANTREL_TEXT("the device answered the %1 request with code %2"),
                {RequestName(o.m_command), Hex(o.m_replyCode, 2)}};
    case EOutcome::NoReply: {
        // Said when the device's answers are known to come later than this request waits.
        const bool late = o.m_slowAnswerMs != 0;
        const std::string waited = WaitSeconds(o.m_waitedMs);
        if (o.m_step == EUpgradeStep::Program) {
            return late ? CShownText(VANTREL_TEXT("programming stalled: no reply within %1; the "
                                                  "device answered too late (it took %2 to "
                                                  "answer the query)"),
                                     {waited, WaitSeconds(o.m_slowAnswerMs)})
                        : CShownText(VANTREL_TEXT("programming stalled: no reply within %1"),
                                     {waited});
        }
        return late ? CShownText(VANTREL_TEXT("no reply to the %1 request within %2; the device "
                                              "answered too late (it took %3 to answer the "
                                              "query)"),
                                 {RequestName(o.m_command), waited, WaitSeconds(o.m_slowAnswerMs)})
                    : CShownText(VANTREL_TEXT("no reply to the %1 request within %2"),
                                 {RequestName(o.m_command), waited});
    }
    case EOutcome::Removed:
        return DisconnectedDuring(o.m_step);
    case EOutcome::NotAccessible:
        // The system's own words for why, as it gave them.
        return o.m_problem.empty()
                   ? CShownText(VANTREL_TEXT("%1: not accessible"), {o.m_devicePath})
                   : CShownText("%1", {o.m_problem});
    case EOutcome::NoDevice:
        if (!context.m_missingSocket.empty()) {
            return {VANTREL_TEXT("%1: no such socket"), {device}};
        }
        // The wait given, as it was given.
        return {VANTREL_TEXT("no bootloader device answered within %1 (%2)"),
                {FormatSeconds(o.m_waitedMs), device}};
    case EOutcome::NotAnswering: {
        // "hid" says less than the node it found.
        const std::string shown =
            device == "hid" && !o.m_devicePath.empty() ? o.m_devicePath : device;
        const bool one = o.m_queriesSent == 1;
        if (o.m_stillPresent) {
            return one ? CShownText(VANTREL_TEXT("%1 is present but not answering: 1 query in "
                                                 "%2 went unanswered"),
                                    {shown, WaitSeconds(o.m_waitedMs)})
                       : CShownText(VANTREL_TEXT("%1 is present but not answering: %2 queries "
                                                 "in %3 went unanswered"),
                                    {shown, Decimal(o.m_queriesSent), WaitSeconds(o.m_waitedMs)});
        }
        return one ? CShownText(
                         VANTREL_TEXT("%1 was present but left before it answered (1 query sent)"),
                         {shown})
                   : CShownText(VANTREL_TEXT("%1 was present but left before it answered (%2 "
                                             "queries sent)"),
                                {shown, Decimal(o.m_queriesSent)});
    }
    case EOutcome::RefusedFile:
        if (!o.m_problem.empty()) {
            return {"%1: %2", {context.m_firmwarePath, o.m_problem}};
        }
        // The engine verifies no empty window: its CRC would match any device.
        return {VANTREL_TEXT("%1: no data for program flash, so nothing could be verified"),
                {context.m_firmwarePath}};
    case EOutcome::Interrupted:
        return InterruptedDuring(o.m_step);
    }
    return {};
}

const char* PermissionHintText() {
    return VANTREL_TEXT("install the udev rule 70-korvane-rx4.rules into /etc/udev/rules.d (it "
                        "comes with 'cmake --install'), run 'sudo udevadm control --reload && "
                        "sudo udevadm trigger', then replug the device");
}

CShownText Hint(const CSessionOutcome& o, const COutcomeContext& context) {
    const bool trace = context.m_offerTrace;
    switch (o.m_kind) {
    case EOutcome::Completed:
    case EOutcome::AlreadyUpToDate:
        if (o.m_runUnsent) {
            return VANTREL_TEXT("unplug the RX4 and plug it in again to start its firmware");
        }
        return {};
    case EOutcome::VerificationFailed:
    case EOutcome::DeviceFailure:
    case EOutcome::NoReply:
        return trace ? VANTREL_TEXT("the device stays in its bootloader: run the upgrade again; "
                                    "add --trace to see the frames")
                     : VANTREL_TEXT("the device stays in its bootloader: run the upgrade again");
    case EOutcome::Removed:
        return VANTREL_TEXT("reconnect the device and run the upgrade again");
    case EOutcome::NotAccessible:
        return PermissionHintText();
    case EOutcome::NoDevice:
        if (!context.m_missingSocket.empty()) {
            return {VANTREL_TEXT("start a simulated device there with 'vantrel simulate "
                                 "--listen %1', or check the path"),
                    {context.m_missingSocket}};
        }
        return VANTREL_TEXT("plug the Korvane RX4 in while it is in its bootloader, or wait "
                            "longer with --wait SECONDS");
    case EOutcome::NotAnswering:
        return trace ? VANTREL_TEXT("check that the start word is the device's (--start-word, "
                                    "VANTREL_START_WORD), or unplug the RX4 and plug it in again "
                                    "in its bootloader; add --trace to see the frames")
                     : VANTREL_TEXT("check that the start word is the device's (--start-word, "
                                    "VANTREL_START_WORD), or unplug the RX4 and plug it in again "
                                    "in its bootloader");
    default:
        return {};
    }
}

COutcomeFigures Figures(const CSessionOutcome& o) {
    COutcomeFigures f;
    f.m_bytes = o.m_bytes;
    f.m_bytesTotal = o.m_bytesTotal;
    f.m_records = o.m_records;
    f.m_recordsTotal = o.m_recordsTotal;
    f.m_elapsedMs = o.m_elapsedMs;
    f.m_bytesPerSecond = BytesPerSecond(o.m_bytes, o.m_elapsedMs);
    f.m_percent = o.m_recordsTotal == 0
                      ? 0
                      : std::uint32_t(std::uint64_t(o.m_records) * 100 / o.m_recordsTotal);
    return f;
}

bool UpgradeBegan(const CSessionOutcome& o) {
    switch (o.m_kind) {
    case EOutcome::NoDevice:
    case EOutcome::NotAccessible:
    case EOutcome::NotAnswering:
        return false;
    default:
        return o.m_step != EUpgradeStep::Connect;
    }
}

// "Programmed 6176 bytes (389 records) in 2.1 s, 2.9 KiB/s"
CShownText Programmed(const COutcomeFigures& f) {
    if (f.m_elapsedMs == 0) {
        return {VANTREL_TEXT("Programmed %1 bytes (%2 records) in %3"),
                {Decimal(f.m_bytes), Decimal(f.m_records), FormatTenths(f.m_elapsedMs)}};
    }
    return {VANTREL_TEXT("Programmed %1 bytes (%2 records) in %3, %4"),
            {Decimal(f.m_bytes), Decimal(f.m_records), FormatTenths(f.m_elapsedMs),
             FormatKibPerSecond(f.m_bytesPerSecond)}};
}

std::vector<CShownText> FigureLines(const CSessionOutcome& o, const COutcomeFigures& f) {
    std::vector<CShownText> lines;
    if (!UpgradeBegan(o)) {
        return lines;
    }
    const ImageSummary& window = o.m_image;
    const std::string range =
        window.m_length == 0
            ? std::string()
            : Hex(window.m_start, 8) + "-" + Hex(window.m_start + window.m_length - 1, 8);
    switch (o.m_kind) {
    case EOutcome::Completed:
    case EOutcome::VerificationFailed:
        lines.push_back(Programmed(f));
        break;
    case EOutcome::AlreadyUpToDate:
        lines.emplace_back(VANTREL_TEXT("Checked in %1: nothing erased or programmed"),
                           std::vector{FormatTenths(f.m_elapsedMs)});
        break;
    default:
        if (o.m_step == EUpgradeStep::Program) {
            lines.emplace_back(VANTREL_TEXT("Stopped while programming at %1 %"),
                               std::vector{Decimal(f.m_percent)});
            lines.emplace_back(VANTREL_TEXT("Programmed %1 of %2 bytes (%3 of %4 records) in %5"),
                               std::vector{Decimal(f.m_bytes), Decimal(f.m_bytesTotal),
                                           Decimal(f.m_records), Decimal(f.m_recordsTotal),
                                           FormatTenths(f.m_elapsedMs)});
        } else if (o.m_step == EUpgradeStep::Verify || o.m_step == EUpgradeStep::Run) {
            lines.emplace_back(StoppedWhile(o.m_step));
            lines.push_back(Programmed(f));
        } else {
            lines.emplace_back(StoppedWhile(o.m_step), std::vector{FormatTenths(f.m_elapsedMs)});
        }
        break;
    }
    if (!range.empty() &&
        (o.m_kind == EOutcome::Completed || o.m_kind == EOutcome::AlreadyUpToDate)) {
        lines.emplace_back(VANTREL_TEXT("CRC %1 verified over %2"),
                           std::vector{Hex(window.m_crc, 4), range});
        if (window.m_uncoveredBytes != 0) {
            lines.emplace_back(VANTREL_TEXT("%1 bytes outside program flash (boot, "
                                            "configuration) are not covered"),
                               std::vector{Decimal(window.m_uncoveredBytes)});
        }
    } else if (!range.empty() && o.m_kind == EOutcome::VerificationFailed) {
        lines.emplace_back(VANTREL_TEXT("CRC over %1: the device's %2, the file's %3"),
                           std::vector{range, Hex(o.m_deviceCrc, 4), Hex(o.m_imageCrc, 4)});
    }
    if (o.m_kind == EOutcome::Completed || o.m_kind == EOutcome::AlreadyUpToDate) {
        // Who vouches for what went onto the device.
        if (!o.m_signer.m_verified) {
            lines.emplace_back(VANTREL_TEXT("Unsigned: no trusted key is configured"));
        } else if (o.m_signer.m_trustedComment.empty()) {
            lines.emplace_back(VANTREL_TEXT("Signed by key %1"),
                               std::vector{DescribeKeyId(o.m_signer.m_keyId)});
        } else {
            lines.emplace_back(
                VANTREL_TEXT("Signed by key %1 (%2)"),
                std::vector{DescribeKeyId(o.m_signer.m_keyId), o.m_signer.m_trustedComment});
        }
    }
    return lines;
}

// Whether a text is written in a script that ends its sentences with "。": the CJK
// ideographs and their punctuation take three bytes in UTF-8, led by 0xE3 to 0xE9.
bool IdeographicText(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xE3 && byte <= 0xE9) {
            return true;
        }
    }
    return false;
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string AsSentence(std::string text) {
    if (text.empty()) {
        return text;
    }
    const auto first = static_cast<unsigned char>(text[0]);
    if (first >= 'a' && first <= 'z') {
        text[0] = char(first - 'a' + 'A');
    } else if (first == 0xC3 && text.size() > 1) {
        // à to þ, the letters of Latin-1 (÷ is none): their capitals are 0x20 below.
        const auto second = static_cast<unsigned char>(text[1]);
        if (second >= 0xA0 && second <= 0xBE && second != 0xB7) {
            text[1] = char(second - 0x20);
        }
    }
    for (const std::string_view end :
         {".", "!", "?", ")", "\u3002", "\uFF01", "\uFF1F", "\uFF09"}) {
        if (EndsWith(text, end)) {
            return text;
        }
    }
    text += IdeographicText(text) ? "\u3002" : ".";
    return text;
}

COutcomeReport ReportOutcome(const CSessionOutcome& outcome, const COutcomeContext& context) {
    COutcomeReport report;
    report.m_outcome = outcome;
    report.m_ok = outcome.Succeeded();
    report.m_text = outcome.m_dialogText;
    if (report.m_text.empty() && outcome.m_kind == EOutcome::Completed) {
        report.m_text = "Programming completed!";
    } else if (report.m_text.empty() && outcome.m_kind == EOutcome::AlreadyUpToDate) {
        report.m_text = "already up to date";
    }
    report.m_causeText = Cause(outcome, context);
    report.m_cause = EnglishText(report.m_causeText);
    if (report.m_text.empty() || report.m_cause.empty()) {
        report.m_sentence = report.m_text.empty() ? report.m_cause : report.m_text;
    } else {
        report.m_sentence = report.m_text + " (" + report.m_cause + ")";
    }
    report.m_hintText = Hint(outcome, context);
    report.m_hint = EnglishText(report.m_hintText);
    report.m_figures = Figures(outcome);
    report.m_figureTexts = FigureLines(outcome, report.m_figures);
    for (const CShownText& line : report.m_figureTexts) {
        report.m_figureLines.push_back(EnglishText(line));
    }
    return report;
}

std::string FiguresText(const COutcomeReport& report) {
    std::string text;
    for (const std::string& line : report.m_figureLines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::string BoxText(const COutcomeReport& report, const CTranslate& translate) {
    const auto shown = [&translate](const CShownText& text) {
        return translate ? FillText(translate(text.m_format), text.m_args) : EnglishText(text);
    };
    std::vector<std::string> lines;
    // A failed verify's figures already set the device's CRC beside the file's.
    if (report.m_outcome.m_kind != EOutcome::VerificationFailed && !report.m_cause.empty()) {
        lines.push_back(AsSentence(shown(report.m_causeText)));
    }
    for (const CShownText& line : report.m_figureTexts) {
        lines.push_back(shown(line));
    }
    if (!report.m_hint.empty()) {
        lines.push_back(AsSentence(shown(report.m_hintText)));
    }
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

void AddOutcomeFields(CJsonObject& object, const COutcomeReport& report,
                      std::optional<int> exitCode) {
    const CSessionOutcome& o = report.m_outcome;
    object.AddBool("ok", report.m_ok)
        .AddString("outcome", OutcomeName(o.m_kind))
        .AddString("message", report.m_sentence);
    if (exitCode) {
        object.AddInt("exit_code", *exitCode);
    }
    object.AddString("phase", StepName(o.m_step));
    if (o.m_kind == EOutcome::AlreadyUpToDate) {
        object.AddBool("skipped", true);
    }
    if (o.m_kind == EOutcome::NoReply || o.m_kind == EOutcome::DeviceFailure) {
        object.AddInt("request", o.m_command);
    }
    if (o.m_kind == EOutcome::DeviceFailure) {
        object.AddInt("reply_code", o.m_replyCode);
    }
    if (o.m_waitedMs != 0) {
        object.AddInt("waited_ms", o.m_waitedMs);
    }
    if (o.m_kind == EOutcome::VerificationFailed) {
        object.AddString("device_crc", Hex(o.m_deviceCrc, 4));
    }
    if (!o.m_devicePath.empty()) {
        object.AddString("path", o.m_devicePath);
    }
    object
        .AddObject("window", CJsonObject()
                                 .AddString("start", Hex(o.m_image.m_start, 8))
                                 .AddInt("length", o.m_image.m_length))
        .AddString("crc", Hex(o.m_image.m_crc, 4))
        .AddInt("uncovered_bytes", o.m_image.m_uncoveredBytes)
        .AddInt("bytes", report.m_figures.m_bytes)
        .AddInt("records", report.m_figures.m_records)
        .AddSeconds("seconds", report.m_figures.m_elapsedMs)
        .AddBool("signed", o.m_signer.m_verified);
    if (o.m_signer.m_verified) {
        object.AddString("signed_by", DescribeKeyId(o.m_signer.m_keyId))
            .AddString("trusted_comment", o.m_signer.m_trustedComment);
    }
}

std::string OutcomeJson(const COutcomeReport& report) {
    CJsonObject object;
    AddOutcomeFields(object, report);
    return object.Text();
}

const char* CheckVerdictName(ECheckVerdict verdict) {
    switch (verdict) {
    case ECheckVerdict::Unchanged:
        return "unchanged";
    case ECheckVerdict::DifferentImage:
        return "different_image";
    case ECheckVerdict::BytesOutsideFlash:
        return "bytes_outside_program_flash";
    case ECheckVerdict::StaleBeforeWindow:
        return "flash_before_window_not_erased";
    case ECheckVerdict::StaleAfterWindow:
        return "flash_after_window_not_erased";
    }
    return "unknown";
}

std::string DescribeCheckVerdict(ECheckVerdict verdict) {
    switch (verdict) {
    case ECheckVerdict::Unchanged:
        return {};
    case ECheckVerdict::DifferentImage:
        return "the device holds other firmware: upgrading";
    case ECheckVerdict::BytesOutsideFlash:
        return "the file writes bytes outside program flash, which no CRC can check: upgrading";
    case ECheckVerdict::StaleBeforeWindow:
        return "the device's flash before the image is not erased: upgrading";
    case ECheckVerdict::StaleAfterWindow:
        return "the device's flash after the image is not erased: upgrading";
    }
    return {};
}

std::string PermissionHint() {
    return PermissionHintText();
}

} // namespace vantrel
