// Interoperation with the minisign program itself, run with posix_spawn where it is
// installed (CI installs it; without it these cases are skipped).

#include "MinisignTestKit.h"
#include "signature/Minisign.h"
#include "signature/TrustedKeys.h"
#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The minisign program, when installed: keys and signatures made by each side are read
// by the other.
class MinisignInteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists(kMinisign)) {
            return;
        }
        s_dir = test::MakeScratchDirectory("vantrel-minisign-", 10);
        // One key with a password, as minisign -G makes it (scrypt at 1 GiB: once only).
        s_sealedReady = Shell("printf 'pw\\npw\\n' | " + std::string(kMinisign) +
                              " -G -p sealed.pub -s sealed.key") == 0;
    }
    static void TearDownTestSuite() {
        if (!s_dir.empty()) {
            std::error_code ec;
            fs::remove_all(s_dir, ec);
        }
    }
    void SetUp() override {
        if (!fs::exists(kMinisign)) {
            GTEST_SKIP() << kMinisign << " is not installed";
        }
    }

    static int Shell(const std::string& command) {
        CChildProcess child;
        std::string error;
        if (!child.Start("/bin/sh", {"-c", "cd '" + s_dir.string() + "' && " + command},
                         IsolatedEnvironment(s_dir / "home"), s_dir / "out", s_dir / "err",
                         error)) {
            ADD_FAILURE() << error;
            return -1;
        }
        if (!child.WaitUntil(CChildProcess::Clock::now() + std::chrono::seconds(120))) {
            child.Kill();
            ADD_FAILURE() << command << ": did not end";
            return -1;
        }
        if (child.ExitCode() != 0) {
            std::ifstream err(s_dir / "err");
            std::cerr << command << ":\n" << err.rdbuf() << "\n";
        }
        return child.ExitCode();
    }
    static std::string Read(const std::string& name) {
        std::ifstream in(s_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& name, const std::string& text) {
        std::ofstream(s_dir / name, std::ios::binary) << text;
    }

    static constexpr const char* kMinisign = "/usr/bin/minisign";
    static inline fs::path s_dir;
    static inline bool s_sealedReady = false;
};

TEST_F(MinisignInteropTest, EachSideReadsTheOthersKeysAndSignatures) {
    const std::string firmware = ":020000040000FA\r\n:00000001FF\r\n";
    Write("fw.hex", firmware);
    ASSERT_EQ(Shell(std::string(kMinisign) + " -G -W -p open.pub -s open.key"), 0);
    ASSERT_TRUE(s_sealedReady);
    // Keys of vantrel's own, open and sealed.
    const CSecretKey own = NewKey();
    CSignatureError error;
    std::string ownOpen;
    std::string ownSealed;
    ASSERT_TRUE(FormatSecretKey(own, "", kTestCost, ownOpen, error));
    ASSERT_TRUE(FormatSecretKey(own, "pw", kTestCost, ownSealed, error));
    Write("own-open.key", ownOpen);
    Write("own-sealed.key", ownSealed);
    Write("own.pub", FormatPublicKey(PublicKeyOf(own)));

    struct CCase {
        const char* m_key;      // secret key file
        const char* m_pub;      // its public key file
        const char* m_password; // empty: none
        bool m_minisignSigns;   // else vantrel signs, and minisign verifies
        bool m_legacy;
    };
    const CCase cases[] = {
        {"open.key", "open.pub", "", true, false},
        {"open.key", "open.pub", "", true, true},
        {"sealed.key", "sealed.pub", "pw", true, false},
        {"open.key", "open.pub", "", false, false},
        {"open.key", "open.pub", "", false, true},
        {"sealed.key", "sealed.pub", "pw", false, false},
        {"own-open.key", "own.pub", "", true, false},
        {"own-sealed.key", "own.pub", "pw", true, true},
        {"own-sealed.key", "own.pub", "pw", false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.m_key) +
                     (c.m_minisignSigns ? " minisign signs" : " vantrel signs") +
                     (c.m_legacy ? " legacy" : ""));
        fs::remove(s_dir / "fw.hex.minisig");
        CPublicKey pub;
        ASSERT_TRUE(ReadPublicKeyFile((s_dir / c.m_pub).string(), pub, error)) << error.m_message;
        if (c.m_minisignSigns) {
            const std::string feed =
                *c.m_password ? "printf '" + std::string(c.m_password) + "\\n' | " : "";
            ASSERT_EQ(Shell(feed + kMinisign + " -S " + (c.m_legacy ? "-l " : "") + "-s " +
                            c.m_key + " -m fw.hex -t 'from minisign'"),
                      0);
            CSignature signature;
            ASSERT_TRUE(ParseSignature(Read("fw.hex.minisig"), signature, error))
                << error.m_message;
            EXPECT_EQ(signature.m_trustedComment, "from minisign");
            EXPECT_TRUE(VerifySignature(signature, pub, Data(firmware), error)) << error.m_message;
            EXPECT_FALSE(VerifySignature(signature, pub, Data(firmware + " "), error));
        } else {
            CSecretKeyFile file;
            CSecretKey key;
            ASSERT_TRUE(ParseSecretKey(Read(c.m_key), file, error)) << error.m_message;
            ASSERT_TRUE(UnlockSecretKey(file, c.m_password, key, error)) << error.m_message;
            EXPECT_EQ(PublicKeyOf(key).m_key, pub.m_key);
            Write("fw.hex.minisig",
                  FormatSignature(Sign(key, Data(firmware),
                                       c.m_legacy ? ESignatureAlgorithm::Legacy
                                                  : ESignatureAlgorithm::Prehashed,
                                       "from vantrel")));
            EXPECT_EQ(Shell(std::string(kMinisign) + " -V -p " + c.m_pub + " -m fw.hex"), 0);
            Write("fw.hex", firmware + " ");
            EXPECT_NE(Shell(std::string(kMinisign) + " -V -p " + c.m_pub + " -m fw.hex"), 0);
            Write("fw.hex", firmware);
        }
    }
}

TEST_F(MinisignInteropTest, AWrongPasswordIsToldByTheChecksum) {
    ASSERT_TRUE(s_sealedReady);
    CSecretKeyFile file;
    CSignatureError error;
    ASSERT_TRUE(ParseSecretKey(Read("sealed.key"), file, error)) << error.m_message;
    EXPECT_TRUE(file.m_sealed);
    EXPECT_EQ(file.m_cost.m_memLimit, kScryptSensitive.m_memLimit);
    CSecretKey key;
    EXPECT_FALSE(UnlockSecretKey(file, "not it", key, error));
    EXPECT_EQ(error.m_problem, ESignatureProblem::WrongPassword);
}

} // namespace
} // namespace vantrel
