#include "signature/Minisign.h"

#include "signature/TrustedKeys.h"
#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Cheap enough for tests; what minisign itself uses is tested with its own keys.
constexpr CScryptCost kTestCost{524288, 16777216};

Bytes Data(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

CSecretKey NewKey() {
    CSecretKey key;
    CSignatureError error;
    EXPECT_TRUE(GenerateKey(key, error)) << error.m_message;
    return key;
}

CSignature Sign(const CSecretKey& key, const Bytes& data, ESignatureAlgorithm algorithm,
                const std::string& comment = "file:fw.hex") {
    CSignature signature;
    CSignatureError error;
    EXPECT_TRUE(SignData(key, data, comment, "signature from vantrel", algorithm, signature, error))
        << error.m_message;
    return signature;
}

TEST(MinisignTest, SignaturesRoundTripAndCatchEveryChange) {
    const CSecretKey key = NewKey();
    const CPublicKey pub = PublicKeyOf(key);
    const CPublicKey other = PublicKeyOf(NewKey());
    const Bytes data = Data(":020000040000FA\r\n:00000001FF\r\n");
    for (const ESignatureAlgorithm algorithm :
         {ESignatureAlgorithm::Prehashed, ESignatureAlgorithm::Legacy}) {
        SCOPED_TRACE(int(algorithm));
        // Through the text form, as a file carries it.
        CSignature signature;
        CSignatureError error;
        ASSERT_TRUE(ParseSignature(FormatSignature(Sign(key, data, algorithm)), signature, error))
            << error.m_message;
        EXPECT_EQ(signature.m_algorithm, algorithm);
        EXPECT_TRUE(VerifySignature(signature, pub, data, error)) << error.m_message;

        Bytes changed = data;
        changed[5] ^= 0x01;
        EXPECT_FALSE(VerifySignature(signature, pub, changed, error));
        EXPECT_EQ(error.m_problem, ESignatureProblem::Changed);

        CSignature comment = signature;
        comment.m_trustedComment += "x";
        EXPECT_FALSE(VerifySignature(comment, pub, data, error));
        EXPECT_EQ(error.m_problem, ESignatureProblem::CommentChanged);

        EXPECT_FALSE(VerifySignature(signature, other, data, error));
        EXPECT_EQ(error.m_problem, ESignatureProblem::OtherKey);
        // Another key that claims this key's id.
        CPublicKey impostor = other;
        impostor.m_id = pub.m_id;
        EXPECT_FALSE(VerifySignature(signature, impostor, data, error));
        EXPECT_EQ(error.m_problem, ESignatureProblem::Changed);
    }
}

TEST(MinisignTest, SecretKeysSealAndUnseal) {
    const CSecretKey key = NewKey();
    for (const std::string password : {"", "correct horse"}) {
        SCOPED_TRACE(password);
        std::string text;
        CSignatureError error;
        ASSERT_TRUE(FormatSecretKey(key, password, kTestCost, text, error)) << error.m_message;
        CSecretKeyFile file;
        ASSERT_TRUE(ParseSecretKey(text, file, error)) << error.m_message;
        EXPECT_EQ(file.m_sealed, !password.empty());
        CSecretKey unlocked;
        ASSERT_TRUE(UnlockSecretKey(file, password, unlocked, error)) << error.m_message;
        EXPECT_EQ(unlocked.m_id, key.m_id);
        EXPECT_EQ(unlocked.m_secret, key.m_secret);
        if (!password.empty()) {
            EXPECT_FALSE(UnlockSecretKey(file, "wrong", unlocked, error));
            EXPECT_EQ(error.m_problem, ESignatureProblem::WrongPassword);
        }
    }
}

TEST(MinisignTest, KeyIdsReadAsMinisignPrintsThem) {
    // minisign -G printed "minisign public key BCACAD54EDC1E3BF" for this key.
    CPublicKey key;
    CSignatureError error;
    ASSERT_TRUE(ParsePublicKey("untrusted comment: minisign public key BCACAD54EDC1E3BF\n"
                               "RWS/48HtVK2svAKLBnZGIdRmZAVOsmfOlpznVqoRG5b0sy2YGyFP9ePK\n",
                               key, error))
        << error.m_message;
    EXPECT_EQ(DescribeKeyId(key.m_id), "0xBCACAD54EDC1E3BF");
    // The bare base64 line, as minisign -P takes it, is the same key.
    CPublicKey bare;
    ASSERT_TRUE(
        ParsePublicKey("RWS/48HtVK2svAKLBnZGIdRmZAVOsmfOlpznVqoRG5b0sy2YGyFP9ePK", bare, error));
    EXPECT_EQ(bare.m_key, key.m_key);
    EXPECT_EQ(FormatPublicKey(key), "untrusted comment: minisign public key BCACAD54EDC1E3BF\n"
                                    "RWS/48HtVK2svAKLBnZGIdRmZAVOsmfOlpznVqoRG5b0sy2YGyFP9ePK\n");
}

TEST(MinisignTest, MalformedInputIsRefusedWithItsReason) {
    const CSecretKey key = NewKey();
    const std::string good = FormatSignature(Sign(key, Data("x"), ESignatureAlgorithm::Prehashed));
    std::vector<std::string> lines;
    std::istringstream in(good);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) {
            text += part + "\n";
        }
        return text;
    };
    auto with = [&](std::size_t index, const std::string& line) {
        std::vector<std::string> copy = lines;
        copy[index] = line;
        return join(copy);
    };
    struct CCase {
        const char* m_name;
        std::string m_text;
        ESignatureProblem m_problem;
    };
    const std::vector<CCase> cases = {
        {"empty", "", ESignatureProblem::Malformed},
        {"truncated", good.substr(0, good.size() / 2), ESignatureProblem::Malformed},
        {"three lines", join({lines[0], lines[1], lines[2]}), ESignatureProblem::Malformed},
        {"no untrusted prefix", with(0, "comment: x"), ESignatureProblem::Malformed},
        {"no trusted prefix", with(2, "untrusted comment: x"), ESignatureProblem::Malformed},
        {"not base64", with(1, "RU!!" + lines[1].substr(4)), ESignatureProblem::Malformed},
        {"short signature", with(1, lines[1].substr(0, 40)), ESignatureProblem::Malformed},
        {"short global", with(3, lines[3].substr(0, 84)), ESignatureProblem::Malformed},
        {"other algorithm", with(1, "Uk" + lines[1].substr(2)), ESignatureProblem::Unsupported},
        {"control character", with(2, "trusted comment: a\x1b[2Jb"), ESignatureProblem::NotText},
        {"not UTF-8", with(2, "trusted comment: caf\xe9"), ESignatureProblem::NotText},
        {"overlong UTF-8", with(2, "trusted comment: \xc0\xaf"), ESignatureProblem::NotText},
    };
    for (const CCase& c : cases) {
        CSignature signature;
        CSignatureError error;
        EXPECT_FALSE(ParseSignature(c.m_text, signature, error)) << c.m_name;
        EXPECT_EQ(error.m_problem, c.m_problem) << c.m_name << ": " << error.m_message;
        EXPECT_FALSE(error.m_message.empty()) << c.m_name;
    }
    CSignature signature;
    CSignatureError error;
    EXPECT_TRUE(ParseSignature(with(2, "trusted comment: caf\xc3\xa9\tok"), signature, error))
        << error.m_message;

    const std::vector<CCase> keys = {
        {"public key of another algorithm",
         "untrusted comment: x\nRVS/48HtVK2svAKLBnZGIdRmZAVOsmfOlpznVqoRG5b0sy2YGyFP9ePK\n",
         ESignatureProblem::Unsupported},
        {"public key too short", "untrusted comment: x\nRWS/48HtVK2svAKLBnZG\n",
         ESignatureProblem::Malformed},
        {"public key with a third line",
         "untrusted comment: x\nRWS/48HtVK2svAKLBnZGIdRmZAVOsmfOlpznVqoRG5b0sy2YGyFP9ePK\nx\n",
         ESignatureProblem::Malformed},
    };
    for (const CCase& c : keys) {
        CPublicKey pub;
        EXPECT_FALSE(ParsePublicKey(c.m_text, pub, error)) << c.m_name;
        EXPECT_EQ(error.m_problem, c.m_problem) << c.m_name << ": " << error.m_message;
    }
    // A secret key that asks scrypt for more than minisign ever does is not attempted.
    std::string sealed;
    ASSERT_TRUE(FormatSecretKey(key, "pw", kTestCost, sealed, error));
    Bytes raw = *DecodeBase64(
        sealed.substr(sealed.find('\n') + 1, sealed.size() - 1 - sealed.find('\n') - 1));
    raw[6 + 32 + 8 + 5] = 0x01; // memlimit: 1 TiB
    CSecretKeyFile file;
    EXPECT_FALSE(ParseSecretKey("untrusted comment: x\n" + EncodeBase64(raw), file, error));
    EXPECT_EQ(error.m_problem, ESignatureProblem::Unsupported) << error.m_message;
    EXPECT_FALSE(ParseSecretKey("untrusted comment: x\nRWQAAEIy\n", file, error));
    EXPECT_EQ(error.m_problem, ESignatureProblem::Malformed);
}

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
