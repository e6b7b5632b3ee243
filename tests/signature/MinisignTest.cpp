#include "signature/Minisign.h"

#include "MinisignTestKit.h"
#include "signature/TrustedKeys.h"

#include <gtest/gtest.h>
#include <sstream>

namespace vantrel {
namespace {

using namespace test;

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

// Signatures minisign 0.11 made of the file below, in both forms, with a key of its own:
// checked without the program, so that every build (the MinGW one with its own libsodium
// too) is held to what minisign writes.
TEST(MinisignTest, SignaturesMinisignMadeVerify) {
    const Bytes firmware = Data(":020000040000FA\r\n:00000001FF\r\n");
    CPublicKey pub;
    CSignatureError error;
    ASSERT_TRUE(ParsePublicKey("untrusted comment: minisign public key 23F871591B2029D9\n"
                               "RWTZKSAbWXH4Iw/wtRsnetgZaxT/jzbRS36sNPJA6md+c1/aogcMLDyE\n",
                               pub, error))
        << error.m_message;
    struct CCase {
        ESignatureAlgorithm m_algorithm;
        const char* m_text;
        const char* m_comment;
    };
    const CCase cases[] = {
        {ESignatureAlgorithm::Prehashed,
         "untrusted comment: signature from minisign secret key\n"
         "RUTZKSAbWXH4I5eD/GYV9EbmBy9DDpeltZ+ULaGfjT8XqwqiGlOAfvkGPNB5aY766ztWJSmfkiCIzoMNUq9iM/"
         "aKGOIblFa8ZQI=\n"
         "trusted comment: from minisign\n"
         "fGhD4fydElOdCvdu7tBglee+lKhoTTFN44MsZlQAxYarHqhOhBUYwDEicU/RXezxLTkpdPHP/"
         "XwojKhi8ALSDA==\n",
         "from minisign"},
        {ESignatureAlgorithm::Legacy,
         "untrusted comment: signature from minisign secret key\n"
         "RWTZKSAbWXH4I2jCDUoVfWCO8z4H00AJUBQUzdXY2TPkSHwdL7oZjgMVBbiF6Z3RGfTTv87Q53+nBHIP82AYBSgg"
         "XYIixE9oVgk=\n"
         "trusted comment: from minisign, legacy\n"
         "DMRNqqHJ3lRDDTqb+fyEpnDMjXmcP2egfHOQD8rXFmaWH86fAefqGpMAtKOhSoilRj5S6hHSTKUXhkVnNo8bAw=="
         "\n",
         "from minisign, legacy"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_comment);
        CSignature signature;
        ASSERT_TRUE(ParseSignature(c.m_text, signature, error)) << error.m_message;
        EXPECT_EQ(signature.m_algorithm, c.m_algorithm);
        EXPECT_EQ(signature.m_trustedComment, c.m_comment);
        EXPECT_EQ(DescribeKeyId(signature.m_keyId), "0x23F871591B2029D9");
        EXPECT_TRUE(VerifySignature(signature, pub, firmware, error)) << error.m_message;
        Bytes changed = firmware;
        changed.back() = '\n' + 1;
        EXPECT_FALSE(VerifySignature(signature, pub, changed, error));
        EXPECT_EQ(error.m_problem, ESignatureProblem::Changed);
    }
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

} // namespace
} // namespace vantrel
