#pragma once
// How an upgrade ended, as a value. Faces show the dialog's text and decide success,
// exit codes and counts from this alone, never by reading a text.

#include <cstdint>
#include <string>

namespace vantrel {

enum class EOutcome : std::uint8_t {
    Completed,          // the device's CRC of the window equals the image's; started
    AlreadyUpToDate,    // nothing erased: the device already held exactly this image
    VerificationFailed, // programmed, but the device's CRC differs
    DeviceFailure,      // the device answered the request in flight with another code
    NoReply,            // a request ran out of attempts, or a phase out of time
    Removed,            // the device left during the upgrade
    NotAccessible,      // present, but may not be opened (permissions)
    NoDevice,           // no bootloader device appeared within the wait
    NotAnswering,       // present and opened, but never answered the query
    RefusedFile,        // the firmware file cannot be programmed
    Interrupted,        // the user stopped the run
};

// The step of an upgrade an outcome belongs to.
enum class EUpgradeStep : std::uint8_t { Connect, Check, Erase, Program, Verify, Run };

// The names the JSON events, the unit log and the page give outcomes and steps.
constexpr const char* OutcomeName(EOutcome kind) {
    switch (kind) {
    case EOutcome::Completed:
        return "completed";
    case EOutcome::AlreadyUpToDate:
        return "already_up_to_date";
    case EOutcome::VerificationFailed:
        return "verification_failed";
    case EOutcome::DeviceFailure:
        return "device_failure";
    case EOutcome::NoReply:
        return "no_reply";
    case EOutcome::Removed:
        return "removed";
    case EOutcome::NotAccessible:
        return "not_accessible";
    case EOutcome::NoDevice:
        return "no_device";
    case EOutcome::NotAnswering:
        return "not_answering";
    case EOutcome::RefusedFile:
        return "refused_file";
    case EOutcome::Interrupted:
        return "interrupted";
    }
    return "unknown";
}

constexpr const char* StepName(EUpgradeStep step) {
    switch (step) {
    case EUpgradeStep::Connect:
        return "connect";
    case EUpgradeStep::Check:
        return "check";
    case EUpgradeStep::Erase:
        return "erase";
    case EUpgradeStep::Program:
        return "program";
    case EUpgradeStep::Verify:
        return "verify";
    case EUpgradeStep::Run:
        return "run";
    }
    return "unknown";
}

struct CControllerOutcome {
    EOutcome m_kind = EOutcome::NoReply;
    EUpgradeStep m_step = EUpgradeStep::Connect;
    std::uint8_t m_command = 0;   // the request concerned (NoReply, DeviceFailure)
    std::uint8_t m_replyCode = 0; // DeviceFailure: the code the device answered with
    std::uint32_t m_waitedMs = 0; // NoReply: how long the request or phase was given
    // NoReply: the device took this long to answer its query, longer than the request
    // that failed was given; 0 when it answered in time for that.
    std::uint32_t m_slowAnswerMs = 0;
    std::uint16_t m_imageCrc = 0; // VerificationFailed, Completed
    std::uint16_t m_deviceCrc = 0;
    // The result box's own text and caption ("Programming completed!", "Upgrade
    // finished"), and whether it warns.
    std::string m_text;
    std::string m_caption;
    bool m_warning = false;
};

// Why --if-changed went on to a full upgrade.
enum class ECheckVerdict : std::uint8_t {
    Unchanged,         // skipped: the device holds exactly this image
    DifferentImage,    // the device's CRC of the window differs
    BytesOutsideFlash, // the file writes bytes no CRC can cover (boot flash, configuration)
    StaleBeforeWindow, // program flash before the window is not erased
    StaleAfterWindow,  // program flash after the window is not erased
};

} // namespace vantrel
