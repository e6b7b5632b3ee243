// Signed firmware through the session, as every face loads it: a file refused by its
// signature never gets an erase or a programming request to the device, and a good one
// is programmed with its signer in the outcome. Counted at the simulator itself.

#include "codec/Commands.h"
#include "platform/Clock.h"
#include "session/FirmwareLoad.h"
#include "session/OutcomeReport.h"
#include "session/UpgradeSession.h"
#include "signature/Minisign.h"
#include "support/ScratchDirectory.h"
#include "usb/SimTransport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class CLoadObserver final : public ISessionObserver {
public:
    void OnPhase(EUpgradePhase /*phase*/) override {}
    void OnProgress(const CSessionProgress& /*progress*/) override {}
    void OnLoaded(const CSessionLoad& load) override { m_load = load; }
    void OnOutcome(const CSessionOutcome& outcome) override { m_outcome = outcome; }

    std::optional<CSessionLoad> m_load;
    std::optional<CSessionOutcome> m_outcome;
};

class CStepWait final : public ISessionWait {
public:
    void Wait(std::span<const CWaitObject> objects, std::uint32_t timeoutMs) override {
        WaitForAny(objects, timeoutMs);
    }
};

class SignedFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::MakeScratchDirectory("vantrel-signed-", 10);
        m_firmware = m_dir / "fw.hex";
        fs::copy_file(kExample, m_firmware);
        CSignatureError error;
        ASSERT_TRUE(GenerateKey(m_key, error)) << error.m_message;
        ASSERT_TRUE(GenerateKey(m_otherKey, error)) << error.m_message;
        m_trusted.Add({PublicKeyOf(m_key), "release.pub"});
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string SignatureOf(const Bytes& bytes, const CSecretKey& key,
                            const std::string& comment = "file:fw.hex") {
        CSignature signature;
        CSignatureError error;
        EXPECT_TRUE(SignData(key, bytes, comment, "test", ESignatureAlgorithm::Prehashed, signature,
                             error));
        return FormatSignature(signature);
    }

    struct CResult {
        CSessionOutcome m_outcome;
        CSimulatorCounters m_counters;
    };

    // Loads the file as the dialogs do, through the session's LoadFile, in a one-shot
    // session against a fast simulator.
    CResult Upgrade() {
        CSteadyClock clock;
        CSimulatorOptions options;
        std::string error;
        EXPECT_TRUE(ParseSimulatorOptions("fast", options, error)) << error;
        auto transport = std::make_unique<CSimTransport>(options, clock);
        const std::shared_ptr<CDeviceSimulator> device = transport->Device();
        CSessionSetup setup;
        setup.m_trusted = m_trusted;
        setup.m_waitMs = 5000;
        CStepWait wait;
        CLoadObserver observer;
        CUpgradeSession session(std::move(setup), std::move(transport), clock, wait, observer);
        session.Begin();
        session.LoadFile(m_firmware.string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!session.Step(50) && std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_TRUE(session.Outcome().has_value());
        return {session.Outcome().value_or(CSessionOutcome{}), device->Counters()};
    }

    fs::path m_dir;
    fs::path m_firmware;
    CSecretKey m_key;
    CSecretKey m_otherKey;
    CTrustedKeys m_trusted;
};

TEST_F(SignedFirmwareTest, AGoodSignatureIsProgrammedAndNamesItsSigner) {
    WriteAll(m_dir / "fw.hex.minisig", SignatureOf(ReadAll(m_firmware), m_key, "release 7"));
    const CResult result = Upgrade();
    EXPECT_EQ(result.m_outcome.m_kind, EOutcome::Completed);
    EXPECT_EQ(result.m_counters.Frames(CMD_ERASE), 1u);
    ASSERT_TRUE(result.m_outcome.m_signer.m_verified);
    EXPECT_EQ(result.m_outcome.m_signer.m_keyId, m_key.m_id);
    const COutcomeReport report = ReportOutcome(result.m_outcome, {"sim", "fw.hex", false, ""});
    EXPECT_EQ(report.m_figureLines.back(),
              "Signed by key " + DescribeKeyId(m_key.m_id) + " (release 7)");
    EXPECT_NE(OutcomeJson(report).find("\"signed_by\":\"" + DescribeKeyId(m_key.m_id) + "\""),
              std::string::npos);
}

TEST_F(SignedFirmwareTest, ARefusedFileNeverReachesTheDevice) {
    const Bytes original = ReadAll(m_firmware);
    Bytes other = original;
    other.push_back('\n');
    const std::string good = SignatureOf(original, m_key);
    struct CCase {
        const char* m_name;
        std::function<void()> m_arrange;
        ELoadError m_cause;
        std::string m_reason;
    };
    const std::vector<CCase> cases = {
        {"no signature", [] {}, ELoadError::NotSigned, "no signature file next to it"},
        {"another key",
         [&] { WriteAll(m_dir / "fw.hex.minisig", SignatureOf(original, m_otherKey)); },
         ELoadError::UnknownSigner, "signed by an unknown key " + DescribeKeyId(m_otherKey.m_id)},
        {"one data byte changed",
         [&] {
             WriteAll(m_dir / "fw.hex.minisig", good);
             Bytes changed = original;
             changed[changed.size() / 2] ^= 0x01;
             WriteAll(m_firmware, changed);
         },
         ELoadError::ChangedAfterSigning, "changed after signing"},
        {"the signature of another file",
         [&] { WriteAll(m_dir / "fw.hex.minisig", SignatureOf(other, m_key)); },
         ELoadError::ChangedAfterSigning, "changed after signing"},
        {"a truncated signature",
         [&] { WriteAll(m_dir / "fw.hex.minisig", good.substr(0, good.size() - 30)); },
         ELoadError::BadSignatureFile, "not valid base64"},
        {"a changed trusted comment",
         [&] {
             std::string text = good;
             text.replace(text.find("file:fw.hex"), 11, "file:fw.hey");
             WriteAll(m_dir / "fw.hex.minisig", text);
         },
         ELoadError::ChangedAfterSigning, "trusted comment was changed"},
        {"a signature file far too large",
         [&] { WriteAll(m_dir / "fw.hex.minisig", good + std::string(8192, '#')); },
         ELoadError::BadSignatureFile, "is larger than 4096 bytes"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        fs::remove(m_dir / "fw.hex.minisig");
        WriteAll(m_firmware, original);
        c.m_arrange();
        const CResult result = Upgrade();
        EXPECT_EQ(result.m_outcome.m_kind, EOutcome::RefusedFile);
        EXPECT_NE(result.m_outcome.m_problem.find(c.m_reason), std::string::npos)
            << result.m_outcome.m_problem;
        EXPECT_EQ(result.m_counters.Frames(CMD_ERASE), 0u);
        EXPECT_EQ(result.m_counters.Frames(CMD_PROGRAM), 0u);
        // The same refusal from the loader the command line uses, with its cause.
        CLoadError error;
        EXPECT_EQ(LoadFirmware(m_firmware.string(), {}, m_trusted, error), nullptr);
        EXPECT_EQ(error.m_cause, c.m_cause) << error.m_message;
    }
}

TEST_F(SignedFirmwareTest, AFileLoadedWithoutTheKeysIsRefusedBySessionsThatHaveThem) {
    // Loaded where no key was configured: a session with keys does not take it on trust.
    CLoadError error;
    const std::shared_ptr<const CLoadedFirmware> unchecked =
        LoadFirmware(m_firmware.string(), {}, CTrustedKeys{}, error);
    ASSERT_NE(unchecked, nullptr) << error.m_message;
    EXPECT_FALSE(unchecked->m_signer.m_verified);
    EXPECT_FALSE(MeetsTrust(*unchecked, m_trusted, error));
    EXPECT_EQ(error.m_cause, ELoadError::NotSigned);
    // Nor bytes handed over without a signature.
    EXPECT_EQ(LoadFirmwareBytes(ReadAll(m_firmware), "fw.hex", nullptr, {}, m_trusted, error),
              nullptr);
    EXPECT_EQ(error.m_cause, ELoadError::NotSigned);
}

} // namespace
} // namespace vantrel
