// What every face says of an outcome: one case per kind of end and the steps that change
// the words, each checked for its sentence, hint, figures and JSON; then what a dialog
// puts under its box, and the JSON writer's escaping.

#include "session/OutcomeReport.h"

#include "codec/Commands.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Json = nlohmann::json;

const char* const kTraceHint = "; add --trace to see the frames";

// Programmed the demo's 6176 data bytes in 389 records into a window of 6 KiB.
CSessionOutcome BaseOutcome() {
    CSessionOutcome o;
    o.m_image = ImageSummary{0x9D000000u, 6144u, 0x66EAu, 0u};
    o.m_imageCrc = 0x66EA;
    o.m_devicePath = "sim";
    o.m_bytesTotal = 6176;
    o.m_recordsTotal = 389;
    return o;
}

struct CReportCase {
    const char* m_name;
    std::function<void(CSessionOutcome&)> m_setup;
    std::string m_sentence;
    std::string m_hint; // as the command line gives it, with --trace off
    std::vector<std::string> m_figures;
    std::string m_json; // a part of the JSON object
    std::string m_device;
    std::string m_missingSocket;
};

void Ended(CSessionOutcome& o, EOutcome kind, EUpgradeStep step, const char* text) {
    o.m_kind = kind;
    o.m_step = step;
    o.m_dialogText = text;
}

void Did(CSessionOutcome& o, std::uint32_t bytes, std::uint32_t records, std::uint32_t ms) {
    o.m_bytes = bytes;
    o.m_records = records;
    o.m_elapsedMs = ms;
}

const std::string kRerun = "the device stays in its bootloader: run the upgrade again";
const std::string kAllProgrammed = "Programmed 6176 bytes (389 records) in 2.1 s, 2.9 KiB/s";
const std::string kVerified = "CRC 0x66EA verified over 0x9D000000-0x9D0017FF";
const std::string kUnsigned = "Unsigned: no trusted key is configured";
const std::string kStoppedProgramming = "Stopped while programming at 39 %";
const std::string kPartlyProgrammed = "Programmed 2470 of 6176 bytes (155 of 389 records) in ";

std::vector<CReportCase> Cases() {
    return {
        {"completed",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Completed, EUpgradeStep::Verify, "Programming completed!");
             Did(o, 6176, 389, 2106);
         },
         "Programming completed!",
         "",
         {kAllProgrammed, kVerified, kUnsigned},
         R"j({"ok":true,"outcome":"completed","message":"Programming completed!","phase":"verify",)j"
         R"j("path":"sim","window":{"start":"0x9D000000","length":6144},"crc":"0x66EA",)j"
         R"j("uncovered_bytes":0,"bytes":6176,"records":389,"seconds":2.106,"signed":false})j",
         "sim",
         ""},
        // Who signed it, in the report's last line and the JSON's last fields.
        {"completed and signed",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Completed, EUpgradeStep::Verify, "Programming completed!");
             Did(o, 6176, 389, 2106);
             o.m_signer.m_verified = true;
             o.m_signer.m_keyId = {0xBF, 0xE3, 0xC1, 0xED, 0x54, 0xAD, 0xAC, 0xBC};
             o.m_signer.m_trustedComment = "release 7";
         },
         "Programming completed!",
         "",
         {kAllProgrammed, kVerified, "Signed by key 0xBCACAD54EDC1E3BF (release 7)"},
         R"j("seconds":2.106,"signed":true,"signed_by":"0xBCACAD54EDC1E3BF",)j"
         R"j("trusted_comment":"release 7"})j",
         "sim",
         ""},
        // A session's own end carries no box text; no time measured gives no rate.
        {"completed with bytes no CRC covers",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Completed, EUpgradeStep::Verify, "");
             Did(o, 6176, 389, 0);
             o.m_image.m_uncoveredBytes = 12;
         },
         "Programming completed!",
         "",
         {"Programmed 6176 bytes (389 records) in 0.0 s", kVerified,
          "12 bytes outside program flash (boot, configuration) are not covered", kUnsigned},
         R"j("uncovered_bytes":12,"bytes":6176,"records":389,"seconds":0.0,"signed":false})j",
         "sim",
         ""},
        {"already up to date",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::AlreadyUpToDate, EUpgradeStep::Check, "already up to date");
             Did(o, 0, 0, 300);
         },
         "already up to date",
         "",
         {"Checked in 0.3 s: nothing erased or programmed", kVerified, kUnsigned},
         R"j("message":"already up to date","phase":"check","skipped":true,"path":"sim")j",
         "sim",
         ""},
        // The device's CRC stands beside the file's.
        {"verification failed",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::VerificationFailed, EUpgradeStep::Verify, "Verification failed!");
             Did(o, 6176, 389, 2106);
             o.m_deviceCrc = 0x5DE9;
         },
         "Verification failed! (the device's CRC is 0x5DE9, the file's 0x66EA)",
         kRerun,
         {kAllProgrammed, "CRC over 0x9D000000-0x9D0017FF: the device's 0x5DE9, the file's 0x66EA"},
         R"j("phase":"verify","device_crc":"0x5DE9","path":"sim")j",
         "sim",
         ""},
        {"device failure in the check",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::DeviceFailure, EUpgradeStep::Check, "Programming failed!");
             Did(o, 0, 0, 200);
             o.m_command = CMD_VERIFY;
             o.m_replyCode = 2;
         },
         "Programming failed! (the device answered the verify request with code 0x02)",
         kRerun,
         {"Stopped while checking, after 0.2 s"},
         R"j("phase":"check","request":4,"reply_code":2,"path":"sim")j",
         "sim",
         ""},
        // The watchdog's own text, with its two blanks.
        {"no reply to the erase",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NoReply, EUpgradeStep::Erase, "Programming  failed!");
             Did(o, 0, 0, 25100);
             o.m_command = CMD_ERASE;
             o.m_waitedMs = 25000;
         },
         "Programming  failed! (no reply to the erase request within 25 s)",
         kRerun,
         {"Stopped while erasing, after 25.1 s"},
         R"j("phase":"erase","request":2,"waited_ms":25000,"path":"sim")j",
         "sim",
         ""},
        {"programming stalled",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NoReply, EUpgradeStep::Program, "Programming  failed!");
             Did(o, 2470, 155, 11000);
             o.m_command = CMD_PROGRAM;
             o.m_waitedMs = 10000;
         },
         "Programming  failed! (programming stalled: no reply within 10 s)",
         kRerun,
         {kStoppedProgramming, kPartlyProgrammed + "11.0 s"},
         R"j("phase":"program","request":3,"waited_ms":10000,"path":"sim")j",
         "sim",
         ""},
        // The device's answers come later than the request waits: said, not left to guess.
        {"programming failed on a slow device",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NoReply, EUpgradeStep::Program, "Programming failed!");
             Did(o, 0, 0, 2600);
             o.m_command = CMD_PROGRAM;
             o.m_waitedMs = 1000;
             o.m_slowAnswerMs = 1500;
         },
         "Programming failed! (programming stalled: no reply within 1 s; the device answered too "
         "late (it took 1.5 s to answer the query))",
         kRerun,
         {"Stopped while programming at 0 %",
          "Programmed 0 of 6176 bytes (0 of 389 records) in 2.6 s"},
         R"j("phase":"program","request":3,"waited_ms":1000,"path":"sim")j",
         "sim",
         ""},
        // Verified, but the device could not be told to start it: no plain success.
        {"completed but not started",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Completed, EUpgradeStep::Verify, "Programming completed!");
             Did(o, 6176, 389, 2106);
             o.m_runUnsent = true;
         },
         "Programming completed! (the run request could not be sent, so the board stays in its "
         "bootloader)",
         "unplug the RX4 and plug it in again to start its firmware",
         {kAllProgrammed, kVerified, kUnsigned},
         R"j("message":"Programming completed! (the run request could not be sent, so the board )j"
         R"j(stays in its bootloader)")j",
         "sim",
         ""},
        {"no reply to the verify",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NoReply, EUpgradeStep::Verify, "Programming failed!");
             Did(o, 6176, 389, 12000);
             o.m_command = CMD_VERIFY;
             o.m_waitedMs = 2500;
         },
         "Programming failed! (no reply to the verify request within 2.5 s)",
         kRerun,
         {"Stopped while verifying", "Programmed 6176 bytes (389 records) in 12.0 s, 0.5 KiB/s"},
         R"j("bytes":6176,"records":389,"seconds":12.0,"signed":false})j",
         "sim",
         ""},
        {"removed while programming",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Removed, EUpgradeStep::Program, "Programming failed!");
             Did(o, 2470, 155, 1200);
         },
         "Programming failed! (the device was disconnected while programming)",
         "reconnect the device and run the upgrade again",
         {kStoppedProgramming, kPartlyProgrammed + "1.2 s"},
         R"j("outcome":"removed","message":"Programming failed! (the device was disconnected )j"
         R"j(while programming)","phase":"program","path":"sim")j",
         "sim",
         ""},
        {"removed during the erase",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Removed, EUpgradeStep::Erase, "Programming failed!");
             Did(o, 0, 0, 400);
         },
         "Programming failed! (the device was disconnected during the erase)",
         "reconnect the device and run the upgrade again",
         {"Stopped while erasing, after 0.4 s"},
         R"j("phase":"erase","path":"sim")j",
         "sim",
         ""},
        {"removed before the upgrade",
         [](CSessionOutcome& o) { Ended(o, EOutcome::Removed, EUpgradeStep::Connect, ""); },
         "the device was disconnected before the upgrade began",
         "reconnect the device and run the upgrade again",
         {},
         R"j("outcome":"removed")j",
         "sim",
         ""},
        {"not accessible",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NotAccessible, EUpgradeStep::Connect, "");
             o.m_devicePath = "/dev/hidraw3";
             o.m_problem = "/dev/hidraw3: permission denied";
             o.m_waitedMs = 30000;
         },
         "/dev/hidraw3: permission denied",
         PermissionHint(),
         {},
         R"j("phase":"connect","waited_ms":30000,"path":"/dev/hidraw3")j",
         "sim",
         ""},
        {"not accessible, no reason given",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NotAccessible, EUpgradeStep::Connect, "");
             o.m_devicePath = "/dev/hidraw3";
         },
         "/dev/hidraw3: not accessible",
         PermissionHint(),
         {},
         R"j("outcome":"not_accessible")j",
         "sim",
         ""},
        // The wait as it was given.
        {"no device",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NoDevice, EUpgradeStep::Connect, "");
             o.m_devicePath.clear();
             o.m_waitedMs = 30000;
         },
         "no bootloader device answered within 30 s (sim)",
         "plug the Korvane RX4 in while it is in its bootloader, or wait longer with --wait "
         "SECONDS",
         {},
         R"j("phase":"connect","waited_ms":30000,"window")j",
         "sim",
         ""},
        {"no device within a part of a second",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NoDevice, EUpgradeStep::Connect, "");
             o.m_devicePath.clear();
             o.m_waitedMs = 250;
         },
         "no bootloader device answered within 0.25 s (sim)",
         "plug the Korvane RX4 in while it is in its bootloader, or wait longer with --wait "
         "SECONDS",
         {},
         R"j("waited_ms":250)j",
         "sim",
         ""},
        {"no such socket",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NoDevice, EUpgradeStep::Connect, "");
             o.m_devicePath.clear();
             o.m_waitedMs = 1000;
         },
         "socket:/tmp/none.sock: no such socket",
         "start a simulated device there with 'vantrel simulate --listen /tmp/none.sock', or "
         "check the path",
         {},
         R"j("outcome":"no_device")j",
         "socket:/tmp/none.sock",
         "/tmp/none.sock"},
        // "hid" says less than the node it found.
        {"not answering",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NotAnswering, EUpgradeStep::Connect, "");
             o.m_devicePath = "/dev/hidraw2";
             o.m_stillPresent = true;
             o.m_queriesSent = 5;
             o.m_waitedMs = 3000;
         },
         "/dev/hidraw2 is present but not answering: 5 queries in 3 s went unanswered",
         "check that the start word is the device's (--start-word, VANTREL_START_WORD), or "
         "unplug the RX4 and plug it in again in its bootloader",
         {},
         R"j("outcome":"not_answering")j",
         "hid",
         ""},
        {"left before it answered",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::NotAnswering, EUpgradeStep::Connect, "");
             o.m_queriesSent = 1;
             o.m_waitedMs = 800;
         },
         "sim was present but left before it answered (1 query sent)",
         "check that the start word is the device's (--start-word, VANTREL_START_WORD), or "
         "unplug the RX4 and plug it in again in its bootloader",
         {},
         R"j("waited_ms":800)j",
         "sim",
         ""},
        {"refused file",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::RefusedFile, EUpgradeStep::Connect, "Hex file loading failed!");
             o.m_problem = "line 3: bad checksum";
         },
         "Hex file loading failed! (fw.hex: line 3: bad checksum)",
         "",
         {},
         R"j("outcome":"refused_file")j",
         "sim",
         ""},
        {"nothing to verify",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::RefusedFile, EUpgradeStep::Verify, "Programming failed!");
             Did(o, 0, 0, 1000);
             o.m_image = {};
         },
         "Programming failed! (fw.hex: no data for program flash, so nothing could be verified)",
         "",
         {"Stopped while verifying", "Programmed 0 bytes (0 records) in 1.0 s, 0.0 KiB/s"},
         R"j("window":{"start":"0x00000000","length":0},"crc":"0x0000")j",
         "sim",
         ""},
        {"interrupted before the upgrade",
         [](CSessionOutcome& o) { Ended(o, EOutcome::Interrupted, EUpgradeStep::Connect, ""); },
         "interrupted before the upgrade began",
         "",
         {},
         R"j("ok":false,"outcome":"interrupted")j",
         "sim",
         ""},
        {"interrupted while programming",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Interrupted, EUpgradeStep::Program, "");
             Did(o, 2470, 155, 1200);
         },
         "interrupted while programming: the RX4 stays in its bootloader; run the upgrade again "
         "to finish",
         "",
         {kStoppedProgramming, kPartlyProgrammed + "1.2 s"},
         R"j("phase":"program","path":"sim")j",
         "sim",
         ""},
    };
}

TEST(OutcomeReportTest, EveryEndHasItsWordsFiguresAndJson) {
    std::set<EOutcome> covered;
    for (const CReportCase& c : Cases()) {
        SCOPED_TRACE(c.m_name);
        CSessionOutcome outcome = BaseOutcome();
        c.m_setup(outcome);
        covered.insert(outcome.m_kind);
        for (const bool offerTrace : {false, true}) {
            const COutcomeReport report =
                ReportOutcome(outcome, {c.m_device, "fw.hex", offerTrace, c.m_missingSocket});
            EXPECT_EQ(report.m_sentence, c.m_sentence);
            // The system's own text comes first, exactly.
            EXPECT_TRUE(report.m_sentence.starts_with(outcome.m_dialogText)) << report.m_sentence;
            EXPECT_EQ(report.m_ok, outcome.Succeeded());
            const bool traceHelps = !c.m_hint.empty() && c.m_hint.starts_with(kRerun);
            const bool tracedHint = traceHelps || outcome.m_kind == EOutcome::NotAnswering;
            EXPECT_EQ(report.m_hint, c.m_hint + (offerTrace && tracedHint ? kTraceHint : ""));
            EXPECT_EQ(report.m_figureLines, c.m_figures);

            const std::string text = OutcomeJson(report);
            EXPECT_NE(text.find(c.m_json), std::string::npos) << text;
            const Json json = Json::parse(text, nullptr, false);
            ASSERT_FALSE(json.is_discarded()) << text;
            EXPECT_EQ(json.value("ok", !report.m_ok), report.m_ok);
            EXPECT_EQ(json.value("outcome", ""), OutcomeName(outcome.m_kind));
            EXPECT_EQ(json.value("message", ""), c.m_sentence);
            EXPECT_EQ(json.value("phase", ""), StepName(outcome.m_step));
            EXPECT_EQ(json.value("bytes", 0u), outcome.m_bytes);
            EXPECT_EQ(json.value("records", 0u), outcome.m_records);
            EXPECT_DOUBLE_EQ(json.value("seconds", -1.0), outcome.m_elapsedMs / 1000.0);
            // The exit code is the command line's to add.
            EXPECT_FALSE(json.contains("exit_code"));
        }
    }
    for (int kind = 0; kind <= int(EOutcome::Interrupted); ++kind) {
        EXPECT_TRUE(covered.count(EOutcome(kind))) << OutcomeName(EOutcome(kind));
    }
}

// The figures fit a terminal's 80 columns even at their widest: the largest file the tool
// reads (64 MiB of text: some 24 million data bytes in 1.5 million records), an hour's
// work, and every byte outside program flash.
TEST(OutcomeReportTest, WidestFiguresFitEightyColumns) {
    CSessionOutcome outcome = BaseOutcome();
    Did(outcome, 24403223u, 1525202u, 3600000u);
    outcome.m_bytesTotal = 24403223u;
    outcome.m_recordsTotal = 1525202u;
    outcome.m_image = {0x9D000000u, 0x100000u, 0xFFFF, 4294967295u};
    outcome.m_deviceCrc = 0xFFFE;
    for (const auto& [kind, step] : {std::pair{EOutcome::Completed, EUpgradeStep::Verify},
                                     std::pair{EOutcome::VerificationFailed, EUpgradeStep::Verify},
                                     std::pair{EOutcome::NoReply, EUpgradeStep::Program},
                                     std::pair{EOutcome::Removed, EUpgradeStep::Verify}}) {
        Ended(outcome, kind, step, "Programming failed!");
        const COutcomeReport report = ReportOutcome(outcome, {});
        ASSERT_FALSE(report.m_figureLines.empty()) << OutcomeName(kind);
        for (const std::string& line : report.m_figureLines) {
            EXPECT_LT(line.size(), 80u) << line;
        }
    }
}

// The exit code, when the command line gives one, follows the message as it always did.
TEST(OutcomeReportTest, ExitCodeFollowsTheMessage) {
    CSessionOutcome outcome = BaseOutcome();
    Ended(outcome, EOutcome::Removed, EUpgradeStep::Erase, "Programming failed!");
    CJsonObject event;
    event.AddString("event", "result").AddString("device", "sim#1");
    AddOutcomeFields(event, ReportOutcome(outcome, {}), 1);
    EXPECT_TRUE(event.Text().starts_with(
        R"j({"event":"result","device":"sim#1","ok":false,"outcome":"removed","message":)j"
        R"j("Programming failed! (the device was disconnected during the erase)","exit_code":1,)j"
        R"j("phase":"erase",)j"))
        << event.Text();
}

// Under a dialog's box: the cause, the figures and the hint as sentences; a failed
// verify says its CRCs once.
TEST(OutcomeReportTest, BoxTextSaysCauseFiguresAndHint) {
    struct CBoxCase {
        const char* m_name;
        std::function<void(CSessionOutcome&)> m_setup;
        std::string m_box;
    };
    const CBoxCase cases[] = {
        {"completed",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Completed, EUpgradeStep::Verify, "Programming completed!");
             Did(o, 6176, 389, 2106);
         },
         kAllProgrammed + "\n" + kVerified + "\n" + kUnsigned},
        {"removed",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::Removed, EUpgradeStep::Program, "Programming failed!");
             Did(o, 2470, 155, 1200);
         },
         "The device was disconnected while programming.\n" + kStoppedProgramming + "\n" +
             kPartlyProgrammed + "1.2 s\nReconnect the device and run the upgrade again."},
        {"verification failed",
         [](CSessionOutcome& o) {
             Ended(o, EOutcome::VerificationFailed, EUpgradeStep::Verify, "Verification failed!");
             Did(o, 6176, 389, 2106);
             o.m_deviceCrc = 0x5DE9;
         },
         kAllProgrammed +
             "\nCRC over 0x9D000000-0x9D0017FF: the device's 0x5DE9, the file's 0x66EA\n"
             "The device stays in its bootloader: run the upgrade again."},
    };
    for (const CBoxCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        CSessionOutcome outcome = BaseOutcome();
        c.m_setup(outcome);
        // A dialog offers no --trace.
        EXPECT_EQ(BoxText(ReportOutcome(outcome, {"sim", "fw.hex", false, {}})), c.m_box);
    }
}

// A face in another language: each line's format is looked up, its figures put where
// the catalogue's words have them, and the sentences closed as that script closes them;
// what the catalogue lacks stays English.
TEST(OutcomeReportTest, BoxTextInAnotherLanguageMovesTheFiguresAndClosesItsSentences) {
    const std::map<std::string, std::string> catalogue = {
        {"the device was disconnected while programming", "l'appareil a été débranché"},
        {"Stopped while programming at %1 %", "Arrêté à %1 % de la programmation"},
        {"Programmed %1 of %2 bytes (%3 of %4 records) in %5", "%5 : %3/%4 enregistrements"},
        {"reconnect the device and run the upgrade again", "重新连接设备"},
    };
    const CTranslate translate = [&catalogue](const char* english) {
        const auto found = catalogue.find(english);
        return found == catalogue.end() ? std::string(english) : found->second;
    };
    CSessionOutcome outcome = BaseOutcome();
    Ended(outcome, EOutcome::Removed, EUpgradeStep::Program, "Programming failed!");
    Did(outcome, 2470, 155, 1200);
    const COutcomeReport report = ReportOutcome(outcome, {"sim", "fw.hex", false, {}});
    EXPECT_EQ(BoxText(report, translate), "L'appareil a été débranché.\n"
                                          "Arrêté à 39 % de la programmation\n"
                                          "1.2 s : 155/389 enregistrements\n"
                                          "重新连接设备。");
    // A lookup that changes nothing gives the English box.
    EXPECT_EQ(BoxText(report, [](const char* english) { return std::string(english); }),
              BoxText(report));

    const struct {
        const char* m_text;
        const char* m_sentence;
    } sentences[] = {
        {"échec du programme", "Échec du programme."},
        {"设备的 CRC 为 0x5DE9", "设备的 CRC 为 0x5DE9。"},
        {"已中断。", "已中断。"},
        {"no reply (16 s)", "No reply (16 s)"},
        {"über 0x9D000000", "Über 0x9D000000."},
    };
    for (const auto& c : sentences) {
        EXPECT_EQ(AsSentence(c.m_text), c.m_sentence);
    }
}

TEST(JsonWriterTest, EscapesTextAndReplacesWhatIsNotUtf8) {
    struct CEscape {
        std::string m_text;
        std::string m_json;   // as written
        std::string m_parsed; // as a JSON reader gets it back
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const CEscape cases[] = {
        {"plain", R"j("plain")j", "plain"},
        {"a \"b\" \\ c/", R"j("a \"b\" \\ c/")j", "a \"b\" \\ c/"},
        {"\b\f\n\r\t", R"j("\b\f\n\r\t")j", "\b\f\n\r\t"},
        {std::string("\x01\x1f\x7f", 3),
         R"j("\u0001\u001f)j"
         "\x7f\"",
         "\x01\x1f\x7f"},
        {std::string("a\0b", 3), R"j("a\u0000b")j", std::string("a\0b", 3)},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\"",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        // A stray continuation byte, a cut sequence, an overlong form, a surrogate and a
        // code point beyond U+10FFFF: each byte that is not UTF-8 becomes U+FFFD.
        {"a\x80z", "\"a" + replacement + "z\"", "a" + replacement + "z"},
        {"\xE2\x82", "\"" + replacement + replacement + "\"", replacement + replacement},
        {"\xC0\xAF", "\"" + replacement + replacement + "\"", replacement + replacement},
        {"\xED\xA0\x80", "\"" + replacement + replacement + replacement + "\"",
         replacement + replacement + replacement},
        {"\xF4\x90\x80\x80x", "\"" + replacement + replacement + replacement + replacement + "x\"",
         replacement + replacement + replacement + replacement + "x"},
    };
    for (const CEscape& c : cases) {
        SCOPED_TRACE(c.m_json);
        std::string written;
        AppendJsonString(written, c.m_text);
        EXPECT_EQ(written, c.m_json);
        const Json parsed = Json::parse(written, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        EXPECT_EQ(parsed.get<std::string>(), c.m_parsed);
    }
}

TEST(JsonWriterTest, WritesSecondsExactlyAndFieldsInOrder) {
    CJsonObject object;
    object.AddSeconds("a", 0)
        .AddSeconds("b", 1)
        .AddSeconds("c", 50)
        .AddSeconds("d", 2000)
        .AddSeconds("e", 2106)
        .AddSeconds("f", 4294967295u)
        .AddInt("g", -3)
        .AddBool("h", false)
        .AddObject("i", CJsonObject())
        .AddString("j\"", "");
    EXPECT_EQ(object.Text(), R"j({"a":0.0,"b":0.001,"c":0.05,"d":2.0,"e":2.106,"f":4294967.295,)j"
                             R"j("g":-3,"h":false,"i":{},"j\"":""})j");
}

} // namespace
} // namespace vantrel
