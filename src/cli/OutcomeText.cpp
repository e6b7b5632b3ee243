#include "cli/OutcomeText.h"

#include "cli/DeviceCensus.h"
#include "codec/Commands.h"

#include <cstdio>

namespace vantrel {
namespace {

std::string Printf(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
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

std::string Seconds(std::uint32_t ms) {
    return ms % 1000 == 0 ? Printf("%u s", ms / 1000) : Printf("%.1f s", ms / 1000.0);
}

const char* kRerunHint = "the device stays in its bootloader: run the upgrade again";

} // namespace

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

COutcomeText DescribeOutcome(const CSessionOutcome& o, const COutcomeContext& context) {
    COutcomeText text;
    const std::string traceHint = context.m_traceOn ? "" : "; add --trace to see the frames";
    switch (o.m_kind) {
    case EOutcome::Completed:
    case EOutcome::AlreadyUpToDate:
        text.m_message = o.m_dialogText.empty()
                             ? (o.m_kind == EOutcome::Completed ? "Programming completed!"
                                                                : "already up to date")
                             : o.m_dialogText;
        text.m_cli = ECliOutcome::Success;
        return text;
    case EOutcome::VerificationFailed:
        text.m_message = o.m_dialogText + Printf(" (the device's CRC is 0x%04X, the file's 0x%04X)",
                                                 o.m_deviceCrc, o.m_imageCrc);
        text.m_hint = std::string(kRerunHint) + traceHint;
        return text;
    case EOutcome::DeviceFailure:
        text.m_message =
            o.m_dialogText + Printf(" (the device answered the %s request with code %u)",
                                    RequestName(o.m_command), unsigned(o.m_replyCode));
        text.m_hint = std::string(kRerunHint) + traceHint;
        return text;
    case EOutcome::NoReply:
        if (o.m_step == EUpgradeStep::Program) {
            text.m_message = o.m_dialogText + " (programming stalled: no reply within " +
                             Seconds(o.m_waitedMs) + ")";
        } else {
            text.m_message = o.m_dialogText + " (no reply to the " + RequestName(o.m_command) +
                             " request within " + Seconds(o.m_waitedMs) + ")";
        }
        text.m_hint = std::string(kRerunHint) + traceHint;
        return text;
    case EOutcome::Removed:
        text.m_message =
            std::string("device disconnected during the upgrade (") + During(o.m_step) + ")";
        text.m_hint = "reconnect the device and run the upgrade again";
        return text;
    case EOutcome::NotAccessible:
        text.m_message = o.m_problem.empty() ? o.m_devicePath + ": not accessible" : o.m_problem;
        text.m_hint = PermissionHint();
        text.m_cli = ECliOutcome::NoPermission;
        return text;
    case EOutcome::NoDevice:
        text.m_message = "no bootloader device answered within " +
                         Seconds(o.m_waitedMs / 1000 * 1000) + " (" + context.m_device + ")";
        text.m_hint = "plug the Korvane RX4 in while it is in its bootloader, or wait longer with "
                      "--wait SECONDS";
        text.m_cli = ECliOutcome::NoDevice;
        return text;
    case EOutcome::NotAnswering: {
        // "hid" says less than the node it found.
        const std::string shown = context.m_device == "hid" && !o.m_devicePath.empty()
                                      ? o.m_devicePath
                                      : context.m_device;
        const std::string queries =
            Printf("%u", o.m_queriesSent) + (o.m_queriesSent == 1 ? " query" : " queries");
        text.m_message = o.m_stillPresent ? shown + " is present but not answering: " + queries +
                                                " in " + Seconds(o.m_waitedMs) + " went unanswered"
                                          : shown + " was present but left before it answered (" +
                                                queries + " sent)";
        text.m_hint = "check that the start word is the device's (--start-word, "
                      "VANTREL_START_WORD), or unplug the RX4 and plug it in again in its "
                      "bootloader" +
                      traceHint;
        return text;
    }
    case EOutcome::RefusedFile:
        text.m_message =
            context.m_firmwarePath + ": " + (o.m_problem.empty() ? o.m_dialogText : o.m_problem);
        text.m_cli = ECliOutcome::FileRefused;
        return text;
    case EOutcome::Interrupted:
        text.m_message = o.m_step == EUpgradeStep::Connect
                             ? std::string("interrupted before the upgrade began")
                             : std::string("interrupted ") + During(o.m_step) +
                                   ": the RX4 stays in its bootloader; run the upgrade again "
                                   "to finish";
        text.m_cli = ECliOutcome::Interrupted;
        return text;
    }
    return text;
}

std::string FormatCompletedSummary(const CSessionOutcome& o) {
    const double seconds = o.m_elapsedMs / 1000.0;
    const double rate = seconds > 0 ? o.m_bytes / seconds / 1000.0 : 0.0;
    const std::uint32_t last = o.m_image.m_start + o.m_image.m_length - 1;
    std::string text = Printf("Programmed %u bytes (%u records) in %.1f s, %.1f KB/s\n", o.m_bytes,
                              o.m_records, seconds, rate);
    text +=
        Printf("CRC 0x%04X verified over 0x%08X-0x%08X", o.m_image.m_crc, o.m_image.m_start, last);
    if (o.m_image.m_uncoveredBytes != 0) {
        text += Printf("\n%u bytes outside program flash (boot, configuration) are not covered",
                       o.m_image.m_uncoveredBytes);
    }
    return text;
}

} // namespace vantrel
