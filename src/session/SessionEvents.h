#pragma once
// What one upgrade session tells its observer: typed events, never sentences to parse.

#include "controller/ControllerHost.h"
#include "controller/UpgradeOutcome.h"
#include "image/FirmwareFile.h"
#include "signature/TrustedKeys.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct CSessionProgress {
    std::uint32_t m_recordsDone = 0;
    std::uint32_t m_recordsTotal = 0;
    std::uint32_t m_bytesDone = 0;  // data bytes of the records sent so far
    std::uint32_t m_bytesTotal = 0; // data bytes of every record of the file
};

// The bootloader as the query's reply describes it.
struct CDeviceIdentity {
    std::string m_path;
    std::vector<std::uint8_t> m_queryReply; // the reply's payload (its version bytes)
};

struct CSessionOutcome {
    EOutcome m_kind = EOutcome::NoDevice;
    EUpgradeStep m_step = EUpgradeStep::Connect;
    std::uint8_t m_command = 0;   // the request concerned (NoReply, DeviceFailure)
    std::uint8_t m_replyCode = 0; // DeviceFailure: the code the device answered with
    // NoReply, NotAnswering: how long it waited; NoDevice: the wait given.
    std::uint32_t m_waitedMs = 0;
    // NoReply: the device took this long to answer its query, longer than the request
    // that failed waits for an answer (0: it answered faster than that).
    std::uint32_t m_slowAnswerMs = 0;
    std::uint16_t m_imageCrc = 0;
    std::uint16_t m_deviceCrc = 0; // VerificationFailed: what the device reported
    // The dialog's own text for this end ("Programming completed!", "Programming
    // failed!", ...); empty for ends the dialog has no box for.
    std::string m_dialogText;
    std::string m_dialogCaption; // the box's caption, and whether it warns
    bool m_dialogWarning = false;
    std::string m_devicePath; // the device opened, when one was
    std::string m_problem;    // NotAccessible, RefusedFile: the reason, as the system gave it
    std::uint32_t m_queriesSent = 0; // NotAnswering: the queries the device left unanswered
    bool m_stillPresent = false;     // NotAnswering: the device was still there at the end
    bool m_checked = false;          // --if-changed asked the device before erasing
    ECheckVerdict m_check = ECheckVerdict::Unchanged; // its verdict, when m_checked
    bool m_leftBootloader = false;                    // the device left after the run request
    // Completed, AlreadyUpToDate: the run request could not be sent, and the device did
    // not leave: it stays in its bootloader.
    bool m_runUnsent = false;
    ImageSummary m_image;             // the window the CRC covers
    std::uint32_t m_bytes = 0;        // data bytes programmed
    std::uint32_t m_records = 0;      // records programmed
    std::uint32_t m_bytesTotal = 0;   // the file's data bytes
    std::uint32_t m_recordsTotal = 0; // of the progress count: the file's lines
    std::uint32_t m_elapsedMs = 0;    // from "Upgrade" to the result
    CSigner m_signer; // who signed the file, or unsigned when no trusted key was configured

    bool Succeeded() const {
        return m_kind == EOutcome::Completed || m_kind == EOutcome::AlreadyUpToDate;
    }
};

// A Load command's end: the controller's result, and on success the file as loaded.
// The firmware file as loaded: what the faces name and what an upgrade writes.
struct CLoadedFile {
    std::string m_name; // without its folder
    std::uint32_t m_bytes = 0;
    std::uint32_t m_records = 0;
    ImageSummary m_window; // where it goes in flash, and that window's CRC
};

struct CSessionLoad {
    CLoadResult m_result;
    CLoadedFile m_file; // when m_result.m_loaded
};

// Called on the thread that runs the session, never from within a command's caller's
// own observer call (a face may send commands from any of these).
class ISessionObserver {
public:
    virtual ~ISessionObserver() = default;
    virtual void OnPhase(EUpgradePhase phase) = 0;
    virtual void OnProgress(const CSessionProgress& progress) = 0;
    virtual void OnIdentity(const CDeviceIdentity& /*identity*/) {}
    virtual void OnCheckVerdict(ECheckVerdict /*verdict*/) {}
    // What may be done now ("Loader", "Upgrade"), whenever it changes.
    virtual void OnCapabilities(const CCapabilities& /*capabilities*/) {}
    // The device answered (true) or left (false).
    virtual void OnConnection(bool /*connected*/) {}
    // The progress bar at each refresh: 0..upper, and its position.
    virtual void OnBar(std::uint16_t /*upper*/, std::uint16_t /*position*/) {}
    virtual void OnLoaded(const CSessionLoad& /*load*/) {}
    // The verify of an upgrade answered: whether the device's CRC is the file's.
    virtual void OnVerified(bool /*matches*/) {}
    // How an upgrade ended. A one-shot session ends with it; an interactive one sends
    // one per upgrade, and a last one (Interrupted) when it is stopped.
    virtual void OnOutcome(const CSessionOutcome& outcome) = 0;
};

} // namespace vantrel
