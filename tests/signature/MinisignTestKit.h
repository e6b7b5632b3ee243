#pragma once
// What the signature tests share: cheap keys and signatures made here.

#include "signature/Minisign.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantrel::test {

using Bytes = std::vector<std::uint8_t>;

// Cheap enough for tests; what minisign itself uses is tested with its own keys.
constexpr CScryptCost kTestCost{524288, 16777216};

inline Bytes Data(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline CSecretKey NewKey() {
    CSecretKey key;
    CSignatureError error;
    EXPECT_TRUE(GenerateKey(key, error)) << error.m_message;
    return key;
}

inline CSignature Sign(const CSecretKey& key, const Bytes& data, ESignatureAlgorithm algorithm,
                       const std::string& comment = "file:fw.hex") {
    CSignature signature;
    CSignatureError error;
    EXPECT_TRUE(SignData(key, data, comment, "signature from vantrel", algorithm, signature, error))
        << error.m_message;
    return signature;
}

} // namespace vantrel::test
