#include "session/OutcomeReport.h"

#include "codec/Commands.h"
#include "session/ShownUnits.h"

#include <cstdio>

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

const char* RequestName(std::uint8_t command) {
    // "the programming request" reads better than "the program request".
    if (command == CMD_PROGRAM) {
        return "programming";
    }
    const char* name = CommandName(command);
    return name ? name : "unknown";
}

// "while programming", "during the erase"
const char* During(EUpgradeStep step) {
    switch (step) {
    case EUpgradeStep::Connect:
        return "before the upgrade began";
    case EUpgradeStep::Check:
        return "during the check";
    case EUpgradeStep::Erase:
        return "during the erase";
    case EUpgradeStep::Program:
        return "while programming";
    case EUpgradeStep::Verify:
        return "during the verify";
    case EUpgradeStep::Run:
        return "while starting the firmware";
    }
    return "";
}

// "checking", as in "stopped while checking"
const char* Doing(EUpgradeStep step) {
    switch (step) {
    case EUpgradeStep::Check:
        return "checking";
    case EUpgradeStep::Erase:
        return "erasing";
    case EUpgradeStep::Program:
        return "programming";
    case EUpgradeStep::Verify:
        return "verifying";
    case EUpgradeStep::Run:
        return "starting the firmware";
    case EUpgradeStep::Connect:
        break;
    }
    return "connecting";
}

// A wait as it was set: "16 s", "2.5 s".
std::string WaitSeconds(std::uint32_t ms) {
    return ms % 1000 == 0 ? Printf("%u s", ms / 1000) : Printf("%.1f s", ms / 1000.0);
}

const char* const kRerunHint = "the device stays in its bootloader: run the upgrade again";

std::string Cause(const CSessionOutcome& o, const COutcomeContext& context) {
    const std::string device = context.m_device.empty() ? "the device" : context.m_device;
    switch (o.m_kind) {
    case EOutcome::Completed:
    case EOutcome::AlreadyUpToDate:
        if (o.m_runUnsent) {
            return "the run request could not be sent, so the board stays in its bootloader";
        }
        return {};
    case EOutcome::VerificationFailed:
        return Printf("the device's CRC is 0x%04X, the file's 0x%04X", o.m_deviceCrc, o.m_imageCrc);
    case EOutcome::DeviceFailure:
        return Printf("the device answered the %s request with code 0x%02X",
                      RequestName(o.m_command), unsigned(o.m_replyCode));
    case EOutcome::NoReply: {
        // Said when the device's answers are known to come later than this request waits.
        const std::string late = o.m_slowAnswerMs == 0
                                     ? std::string()
                                     : "; the device answered too late (it took " +
                                           WaitSeconds(o.m_slowAnswerMs) + " to answer the query)";
        if (o.m_step == EUpgradeStep::Program) {
            return "programming stalled: no reply within " + WaitSeconds(o.m_waitedMs) + late;
        }
        return std::string("no reply to the ") + RequestName(o.m_command) + " request within " +
               WaitSeconds(o.m_waitedMs) + late;
    }
    case EOutcome::Removed:
        return std::string("the device was disconnected ") + During(o.m_step);
    case EOutcome::NotAccessible:
        return o.m_problem.empty() ? o.m_devicePath + ": not accessible" : o.m_problem;
    case EOutcome::NoDevice:
        if (!context.m_missingSocket.empty()) {
            return device + ": no such socket";
        }
        // The wait given, as it was given.
        return "no bootloader device answered within " + FormatSeconds(o.m_waitedMs) + " (" +
               device + ")";
    case EOutcome::NotAnswering: {
        // "hid" says less than the node it found.
        const std::string shown =
            device == "hid" && !o.m_devicePath.empty() ? o.m_devicePath : device;
        const std::string queries =
            Printf("%u", o.m_queriesSent) + (o.m_queriesSent == 1 ? " query" : " queries");
        return o.m_stillPresent
                   ? shown + " is present but not answering: " + queries + " in " +
                         WaitSeconds(o.m_waitedMs) + " went unanswered"
                   : shown + " was present but left before it answered (" + queries + " sent)";
    }
    case EOutcome::RefusedFile:
        if (!o.m_problem.empty()) {
            return context.m_firmwarePath + ": " + o.m_problem;
        }
        // The engine verifies no empty window: its CRC would match any device.
        return context.m_firmwarePath + ": no data for program flash, so nothing could be verified";
    case EOutcome::Interrupted:
        return o.m_step == EUpgradeStep::Connect
                   ? std::string("interrupted before the upgrade began")
                   : std::string("interrupted ") + During(o.m_step) +
                         ": the RX4 stays in its bootloader; run the upgrade again to finish";
    }
    return {};
}

std::string Hint(const CSessionOutcome& o, const COutcomeContext& context) {
    const std::string trace = context.m_offerTrace ? "; add --trace to see the frames" : "";
    switch (o.m_kind) {
    case EOutcome::Completed:
    case EOutcome::AlreadyUpToDate:
        if (o.m_runUnsent) {
            return "unplug the RX4 and plug it in again to start its firmware";
        }
        return {};
    case EOutcome::VerificationFailed:
    case EOutcome::DeviceFailure:
    case EOutcome::NoReply:
        return kRerunHint + trace;
    case EOutcome::Removed:
        return "reconnect the device and run the upgrade again";
    case EOutcome::NotAccessible:
        return PermissionHint();
    case EOutcome::NoDevice:
        if (!context.m_missingSocket.empty()) {
            return "start a simulated device there with 'vantrel simulate --listen " +
                   context.m_missingSocket + "', or check the path";
        }
        return "plug the Korvane RX4 in while it is in its bootloader, or wait longer with "
               "--wait SECONDS";
    case EOutcome::NotAnswering:
        return "check that the start word is the device's (--start-word, VANTREL_START_WORD), or "
               "unplug the RX4 and plug it in again in its bootloader" +
               trace;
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

// "6176 bytes (389 records) in 2.1 s, 2.9 KiB/s"
std::string Work(const COutcomeFigures& f) {
    std::string text =
        Printf("%u bytes (%u records) in ", f.m_bytes, f.m_records) + FormatTenths(f.m_elapsedMs);
    if (f.m_elapsedMs != 0) {
        text += ", " + FormatKibPerSecond(f.m_bytesPerSecond);
    }
    return text;
}

std::vector<std::string> FigureLines(const CSessionOutcome& o, const COutcomeFigures& f) {
    std::vector<std::string> lines;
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
        lines.push_back("Programmed " + Work(f));
        break;
    case EOutcome::AlreadyUpToDate:
        lines.push_back("Checked in " + FormatTenths(f.m_elapsedMs) +
                        ": nothing erased or programmed");
        break;
    default:
        if (o.m_step == EUpgradeStep::Program) {
            lines.push_back(Printf("Stopped while programming at %u %%", f.m_percent));
            lines.push_back(Printf("Programmed %u of %u bytes (%u of %u records) in ", f.m_bytes,
                                   f.m_bytesTotal, f.m_records, f.m_recordsTotal) +
                            FormatTenths(f.m_elapsedMs));
        } else if (o.m_step == EUpgradeStep::Verify || o.m_step == EUpgradeStep::Run) {
            lines.push_back(std::string("Stopped while ") + Doing(o.m_step));
            lines.push_back("Programmed " + Work(f));
        } else {
            lines.push_back(std::string("Stopped while ") + Doing(o.m_step) + ", after " +
                            FormatTenths(f.m_elapsedMs));
        }
        break;
    }
    if (!range.empty() &&
        (o.m_kind == EOutcome::Completed || o.m_kind == EOutcome::AlreadyUpToDate)) {
        lines.push_back("CRC " + Hex(window.m_crc, 4) + " verified over " + range);
        if (window.m_uncoveredBytes != 0) {
            lines.push_back(Printf("%u bytes outside program flash (boot, configuration) are not "
                                   "covered",
                                   window.m_uncoveredBytes));
        }
    } else if (!range.empty() && o.m_kind == EOutcome::VerificationFailed) {
        lines.push_back("CRC over " + range + ": the device's " + Hex(o.m_deviceCrc, 4) +
                        ", the file's " + Hex(o.m_imageCrc, 4));
    }
    if (o.m_kind == EOutcome::Completed || o.m_kind == EOutcome::AlreadyUpToDate) {
        // Who vouches for what went onto the device.
        lines.push_back(o.m_signer.m_verified
                            ? "Signed by key " + DescribeKeyId(o.m_signer.m_keyId) +
                                  (o.m_signer.m_trustedComment.empty()
                                       ? std::string()
                                       : " (" + o.m_signer.m_trustedComment + ")")
                            : std::string("Unsigned: no trusted key is configured"));
    }
    return lines;
}

// "the device was disconnected" as a line of its own: "The device was disconnected."
std::string AsSentence(std::string text) {
    if (text.empty()) {
        return text;
    }
    if (text.front() >= 'a' && text.front() <= 'z') {
        text.front() = char(text.front() - 'a' + 'A');
    }
    const char last = text.back();
    if (last != '.' && last != '!' && last != '?' && last != ')') {
        text += '.';
    }
    return text;
}

} // namespace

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
    report.m_cause = Cause(outcome, context);
    if (report.m_text.empty() || report.m_cause.empty()) {
        report.m_sentence = report.m_text.empty() ? report.m_cause : report.m_text;
    } else {
        report.m_sentence = report.m_text + " (" + report.m_cause + ")";
    }
    report.m_hint = Hint(outcome, context);
    report.m_figures = Figures(outcome);
    report.m_figureLines = FigureLines(outcome, report.m_figures);
    return report;
}

std::string FiguresText(const COutcomeReport& report) {
    std::string text;
    for (const std::string& line : report.m_figureLines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::string BoxText(const COutcomeReport& report) {
    std::vector<std::string> lines;
    // A failed verify's figures already set the device's CRC beside the file's.
    if (report.m_outcome.m_kind != EOutcome::VerificationFailed && !report.m_cause.empty()) {
        lines.push_back(AsSentence(report.m_cause));
    }
    lines.insert(lines.end(), report.m_figureLines.begin(), report.m_figureLines.end());
    if (!report.m_hint.empty()) {
        lines.push_back(AsSentence(report.m_hint));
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
    return "install the udev rule 70-korvane-rx4.rules into /etc/udev/rules.d (it comes with "
           "'cmake --install'), run 'sudo udevadm control --reload && sudo udevadm trigger', "
           "then replug the device";
}

} // namespace vantrel
