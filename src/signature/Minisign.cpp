/*
 * Reads and writes key and signature files as text, and signs and checks data with the keys they
 * hold. The parsers split the text into lines, check the comments and decode the base64 to an
 * exact length, so that fields can be copied from fixed offsets. They fill a local object and hand
 * it over only on success; a failed call leaves the caller's object alone and puts the reason in
 * the CSignatureError. A secret key passes through ParseSecretKey and UnlockSecretKey before
 * SignData can use it, a signature through ParseSignature before VerifySignature.
 */
#include "signature/Minisign.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Sizes after decoding: 2 + 8 + 32 = 42 bytes for a public key, 6 + 32 + 16 + 104 = 158 for a
// secret key and 2 + 8 + 64 = 74 for a signature. ReadBase64 insists on these exact sizes, which
// is what keeps the parsers' offsets in range.
constexpr std::size_t kPublicKeyBytes = 2 + kKeyIdBytes + kEd25519PublicBytes;
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + kScryptSaltBytes + 8 + 8 + kSealedKeyBytes;
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + kEd25519SignatureBytes;
// Has to equal the 32 that ends kSealedKeyBytes in the header, since the checksum is the last part
// of that block.
constexpr std::size_t kChecksumBytes = 32;
// Counted in bytes without the prefix. Two comments of this length still make a signature file of
// 2276 bytes with LF line ends, well under kMaxSignatureFileBytes.
constexpr std::size_t kCommentMaxBytes = 1024;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns false so that a caller can set the error and leave in one statement. The error is
// written only on failure; a call that succeeds does not clear an old one.
bool Fail(CSignatureError& error, ESignatureProblem problem, std::string message) {
    error = {problem, std::move(message)};
    return false;
}

// The value 0 to 63 of a base64 character, or -1 for anything else, '=' and white space included.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two '=' are taken as padding. A third stays in the text and is refused by Sextet, as
    // in "A===". The size check above guarantees at least four characters, so the index cannot go
    // below zero.
    while (padding < 2 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = Sextet(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Old bits fall off the top of the 32, which does no harm: fewer than 8 bits are waiting
        // before each step, and the cast to a byte keeps just the low 8 after the shift.
        bits = bits << 6 | std::uint32_t(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(std::uint8_t(bits >> held));
        }
    }
    // The bits left after the last whole byte must be zero. "QQ==" gives 12 bits, the byte 0x41
    // and four zero bits; "QR==" would give the same byte with 0001 left over, and is refused.
    if ((bits & ((1u << held) - 1)) != 0) {
        return std::nullopt;
    }
    return bytes;
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The last group may have one or two bytes; its missing bytes count as zero bits and '='
        // stands for the characters they would fill. The single byte 0x41 becomes the group
        // 0x410000 and the text "QQ==".
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        group |= left > 1 ? std::uint32_t(bytes[i + 1]) << 8 : 0;
        group |= left > 2 ? std::uint32_t(bytes[i + 2]) : 0;
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

namespace {

// The file's lines without their ends (LF or CR LF); blank lines at the end dropped.
std::vector<std::string_view> Lines(std::string_view text) {
    // The lines are views into `text`, so the caller's text must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without a final LF the rest of the text is the last line. Blank lines before the last
        // non-blank one are kept and count, so one in the middle makes the parsers' line count
        // wrong and the file is refused.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

bool ReadComment(std::string_view line, std::string_view prefix, const char* which,
                 std::string& comment, CSignatureError& error) {
    // A line shorter than the prefix compares unequal here, so the substr below never starts past
    // the end. The prefix ends in a space, which is therefore required even before an empty
    // comment.
    if (line.substr(0, prefix.size()) != prefix) {
        return Fail(error, ESignatureProblem::Malformed,
                    std::string("does not have its ") + which + " line");
    }
    const std::string_view text = line.substr(prefix.size());
    if (text.size() > kCommentMaxBytes || !IsCommentText(text)) {
        return Fail(error, ESignatureProblem::NotText,
                    std::string("its ") + which + " is not one line of text");
    }
    comment.assign(text);
    return true;
}

bool ReadBase64(std::string_view line, std::size_t size, const char* what,
                std::vector<std::uint8_t>& bytes, CSignatureError& error) {
    std::optional<std::vector<std::uint8_t>> decoded = DecodeBase64(line);
    if (!decoded) {
        return Fail(error, ESignatureProblem::Malformed,
                    std::string("its ") + what + " is not valid base64");
    }
    // The exact size is checked here once, because CopyOut and ReadLittle64 do not check their
    // offsets.
    if (decoded->size() != size) {
        return Fail(error, ESignatureProblem::Malformed,
                    std::string("its ") + what + " has " + std::to_string(decoded->size()) +
                        " bytes, not " + std::to_string(size));
    }
    bytes = std::move(*decoded);
    return true;
}

// Printable ASCII is shown as it is and other bytes as hexadecimal, so that a damaged file cannot
// put control characters into an error message: 'E' and 0 become "E\x00".
std::string AlgorithmName(std::uint8_t a, std::uint8_t b) {
    std::string name;
    for (const std::uint8_t c : {a, b}) {
        if (c >= 0x20 && c < 0x7F) {
            name += char(c);
        } else {
            static const char* const digits = "0123456789ABCDEF";
            name += "\\x";
            name += digits[c >> 4];
            name += digits[c & 15];
        }
    }
    return name;
}

// Copies N bytes, N being the size of the target. There is no bounds check: at + N must not exceed
// from.size().
template <std::size_t N>
void CopyOut(std::span<const std::uint8_t> from, std::size_t at, std::array<std::uint8_t, N>& to) {
    std::copy_n(from.begin() + std::ptrdiff_t(at), N, to.begin());
}

std::uint64_t ReadLittle64(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Widened before the shift, because a byte is promoted only to int, too narrow for the
        // shifts up to 56. Building the number by shifts gives the same result whatever the
        // machine's byte order.
        value |= std::uint64_t(bytes[at + i]) << (8 * i);
    }
    return value;
}

void WriteLittle64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        bytes.push_back(std::uint8_t(value >> (8 * i)));
    }
}

// The checksum kept beside a secret key: a 32-byte BLAKE2b over "Ed", the key id and the secret
// key. Since the id is included, a changed id is noticed too. UnlockSecretKey and FormatSecretKey
// must hash the same bytes, or written keys could not be opened.
bool Checksum(const KeyId& id, const Ed25519SecretKey& secret,
              std::array<std::uint8_t, kChecksumBytes>& sum) {
    std::vector<std::uint8_t> input{'E', 'd'};
    input.insert(input.end(), id.begin(), id.end());
    input.insert(input.end(), secret.begin(), secret.end());
    const bool done = Blake2b(sum, input);
    // The joined input holds a copy of the secret key, so it is cleared whether or not the hash
    // worked.
    Wipe(input);
    return done;
}

bool NoBackend(CSignatureError& error) {
    return Fail(error, ESignatureProblem::NoBackend, "the signatures' primitives did not start");
}

} // namespace

std::string DescribeKeyId(const KeyId& id) {
    static const char* const digits = "0123456789ABCDEF";
    std::string text = "0x";
    // Starts from the last byte, the most significant one: the bytes 01 02 03 04 05 06 07 08 give
    // "0x0807060504030201". The test comes before the decrement, which lets an unsigned index stop
    // after 0.
    for (std::size_t i = id.size(); i-- > 0;) {
        text += digits[id[i] >> 4];
        text += digits[id[i] & 15];
    }
    return text;
}

bool IsCommentText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Refusing LF and CR here is what keeps a comment on one line, and so keeps the line
            // count of the files right. An empty text passes.
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence: no overlong forms, no surrogates, nothing past
        // U+10FFFF.
        std::size_t length = 0;
        std::uint32_t code = 0;
        // Two-byte forms start at C2 because C0 and C1 could only spell codes below 0x80. That is
        // why the overlong test further down covers lengths 3 and 4 alone.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so that a sequence cut off by the end of
        // the text is not read past it.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 =
            // 0xE9.
            code = code << 6 | (next & 0x3Fu);
        }
        // Some bad codes have an allowed lead byte and show only once decoded: E0 80 80 is an
        // overlong 0, and F4 90 80 80 is 0x110000.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        // C1 controls are controls too.
        if (code >= 0x80 && code < 0xA0) {
            return false;
        }
        i += length;
    }
    return true;
}

bool ParsePublicKey(std::string_view text, CPublicKey& key, CSignatureError& error) {
    const std::vector<std::string_view> lines = Lines(text);
    CPublicKey parsed;
    std::string_view body;
    // A single line is taken as the bare base64, and the comment then stays empty.
    if (lines.size() == 1) {
        body = lines[0];
    } else if (lines.size() == 2) {
        if (!ReadComment(lines[0], kUntrustedPrefix, "untrusted comment", parsed.m_comment,
                         error)) {
            return false;
        }
        body = lines[1];
    } else {
        return Fail(error, ESignatureProblem::Malformed,
                    "is not a public key: it should be an untrusted comment line and a base64 "
                    "line");
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadBase64(body, kPublicKeyBytes, "key", bytes, error)) {
        return false;
    }
    // Only "Ed" is a key algorithm here. "ED" is a way of signing and appears in signatures; both
    // kinds are checked with the same key.
    if (bytes[0] != 'E' || bytes[1] != 'd') {
        return Fail(error, ESignatureProblem::Unsupported,
                    "uses the algorithm '" + AlgorithmName(bytes[0], bytes[1]) +
                        "', not Ed25519 ('Ed')");
    }
    CopyOut(bytes, 2, parsed.m_id);
    CopyOut(bytes, 2 + kKeyIdBytes, parsed.m_key);
    key = std::move(parsed);
    return true;
}

// With no comment, the key id without its "0x" is put in a default one. A comment given must be
// one that IsCommentText accepts for ParsePublicKey to read the result back.
std::string FormatPublicKey(const CPublicKey& key) {
    std::vector<std::uint8_t> bytes{'E', 'd'};
    bytes.insert(bytes.end(), key.m_id.begin(), key.m_id.end());
    bytes.insert(bytes.end(), key.m_key.begin(), key.m_key.end());
    const std::string comment = key.m_comment.empty()
                                    ? "minisign public key " + DescribeKeyId(key.m_id).substr(2)
                                    : key.m_comment;
    return std::string(kUntrustedPrefix) + comment + "\n" + EncodeBase64(bytes) + "\n";
}

bool ParseSecretKey(std::string_view text, CSecretKeyFile& file, CSignatureError& error) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() != 2) {
        return Fail(error, ESignatureProblem::Malformed,
                    "is not a secret key: it should be an untrusted comment line and a base64 "
                    "line");
    }
    CSecretKeyFile parsed;
    std::vector<std::uint8_t> bytes;
    if (!ReadComment(lines[0], kUntrustedPrefix, "untrusted comment", parsed.m_comment, error) ||
        !ReadBase64(lines[1], kSecretKeyBytes, "key", bytes, error)) {
        return false;
    }
    // An unsealed file has the secret key in the clear in these bytes, so each way out from here
    // on clears them first.
    const auto cleanup = [&bytes] { Wipe(bytes); };
    if (bytes[0] != 'E' || bytes[1] != 'd') {
        cleanup();
        return Fail(error, ESignatureProblem::Unsupported,
                    "uses the algorithm '" + AlgorithmName(bytes[0], bytes[1]) +
                        "', not Ed25519 ('Ed')");
    }
    // Two zero bytes mean that the key is not sealed; a mix such as 'S' and 0 is refused.
    if (bytes[2] == 'S' && bytes[3] == 'c') {
        parsed.m_sealed = true;
    } else if (bytes[2] != 0 || bytes[3] != 0) {
        cleanup();
        return Fail(error, ESignatureProblem::Unsupported,
                    "is sealed with '" + AlgorithmName(bytes[2], bytes[3]) +
                        "', not scrypt ('Sc')");
    }
    if (bytes[4] != 'B' || bytes[5] != '2') {
        cleanup();
        return Fail(error, ESignatureProblem::Unsupported,
                    "has the checksum '" + AlgorithmName(bytes[4], bytes[5]) +
                        "', not BLAKE2b ('B2')");
    }
    // The salt is at 6 to 37, the opslimit at 38 to 45, the memlimit at 46 to 53 and the key block
    // at 54 to 157.
    CopyOut(bytes, 6, parsed.m_salt);
    parsed.m_cost.m_opsLimit = ReadLittle64(bytes, 6 + kScryptSaltBytes);
    parsed.m_cost.m_memLimit = ReadLittle64(bytes, 6 + kScryptSaltBytes + 8);
    CopyOut(bytes, 6 + kScryptSaltBytes + 16, parsed.m_keyBytes);
    cleanup();
    // Refused here, before any derivation, since the numbers come from the file and would decide
    // how much memory and time scrypt takes. A cost equal to the limit passes. An unsealed key
    // never runs scrypt, so its numbers do not matter.
    if (parsed.m_sealed && (parsed.m_cost.m_opsLimit > kScryptLimit.m_opsLimit ||
                            parsed.m_cost.m_memLimit > kScryptLimit.m_memLimit)) {
        return Fail(error, ESignatureProblem::Unsupported,
                    "asks for a key derivation costlier than any minisign makes (opslimit " +
                        std::to_string(parsed.m_cost.m_opsLimit) + ", memlimit " +
                        std::to_string(parsed.m_cost.m_memLimit) + ")");
    }
    file = parsed;
    return true;
}

bool UnlockSecretKey(const CSecretKeyFile& file, std::string_view password, CSecretKey& key,
                     CSignatureError& error) {
    // Needed for an unsealed key as well, because its checksum is hashed below.
    if (!CryptoAvailable()) {
        return NoBackend(error);
    }
    std::array<std::uint8_t, kSealedKeyBytes> open = file.m_keyBytes;
    if (file.m_sealed) {
        std::array<std::uint8_t, kSealedKeyBytes> stream{};
        if (!Scrypt(stream, password, file.m_salt, file.m_cost.m_opsLimit,
                    file.m_cost.m_memLimit)) {
            Wipe(open);
            return Fail(error, ESignatureProblem::Unsupported,
                        "its key derivation failed (opslimit " +
                            std::to_string(file.m_cost.m_opsLimit) + ", memlimit " +
                            std::to_string(file.m_cost.m_memLimit) + ": out of memory?)");
        }
        // Sealing is an XOR with scrypt's output, as long as the block itself, so the same step
        // seals and unseals. A wrong password does not fail here; it yields a wrong block, which
        // the checksum comparison below finds.
        for (std::size_t i = 0; i < open.size(); ++i) {
            open[i] ^= stream[i];
        }
        Wipe(stream);
    }
    CSecretKey unlocked;
    CopyOut(open, 0, unlocked.m_id);
    CopyOut(open, kKeyIdBytes, unlocked.m_secret);
    std::array<std::uint8_t, kChecksumBytes> stored{};
    CopyOut(open, kKeyIdBytes + kEd25519SecretBytes, stored);
    Wipe(open);
    std::array<std::uint8_t, kChecksumBytes> expected{};
    if (!Checksum(unlocked.m_id, unlocked.m_secret, expected)) {
        return NoBackend(error);
    }
    // A key without a password may come without its checksum.
    const bool none = std::all_of(stored.begin(), stored.end(), [](auto b) { return b == 0; });
    // An all-zero checksum is let through only for an unsealed key. For a sealed one the checksum
    // is the only sign that the password was right, so it always has to match.
    if (stored != expected && (file.m_sealed || !none)) {
        return file.m_sealed ? Fail(error, ESignatureProblem::WrongPassword, "wrong password")
                             : Fail(error, ESignatureProblem::Malformed,
                                    "its checksum does not match the key");
    }
    key = unlocked;
    return true;
}

bool GenerateKey(CSecretKey& key, CSignatureError& error) {
    CSecretKey made;
    // Not needed, since PublicKeyOf takes the public key out of the secret one. The key id is
    // random and not derived from the key.
    Ed25519PublicKey unused{};
    if (!Ed25519Generate(unused, made.m_secret) || !RandomBytes(made.m_id)) {
        return NoBackend(error);
    }
    key = made;
    return true;
}

// The header fields stay readable while the id, key and checksum are sealed together, so the key
// id of a sealed file is unknown until it is unlocked. `cost` must be within kScryptLimit for
// ParseSecretKey to accept the file again.
bool FormatSecretKey(const CSecretKey& key, std::string_view password, const CScryptCost& cost,
                     std::string& text, CSignatureError& error) {
    const bool sealed = !password.empty();
    std::vector<std::uint8_t> bytes{
        'E', 'd', std::uint8_t(sealed ? 'S' : 0), std::uint8_t(sealed ? 'c' : 0), 'B', '2'};
    std::array<std::uint8_t, kScryptSaltBytes> salt{};
    // A new salt for each sealing gives a new stream even for the same password. Two blocks XORed
    // with one stream would reveal the XOR of their contents. An unsealed key keeps a zero salt
    // and zero costs, so the layout has the same length.
    if (sealed && !RandomBytes(salt)) {
        return NoBackend(error);
    }
    bytes.insert(bytes.end(), salt.begin(), salt.end());
    WriteLittle64(bytes, sealed ? cost.m_opsLimit : 0);
    WriteLittle64(bytes, sealed ? cost.m_memLimit : 0);
    std::array<std::uint8_t, kChecksumBytes> sum{};
    if (!Checksum(key.m_id, key.m_secret, sum)) {
        return NoBackend(error);
    }
    // The order id, key, checksum is the one UnlockSecretKey takes apart: offsets 0, 8 and 72.
    std::array<std::uint8_t, kSealedKeyBytes> open{};
    std::copy(key.m_id.begin(), key.m_id.end(), open.begin());
    std::copy(key.m_secret.begin(), key.m_secret.end(), open.begin() + kKeyIdBytes);
    std::copy(sum.begin(), sum.end(), open.begin() + kKeyIdBytes + kEd25519SecretBytes);
    if (sealed) {
        std::array<std::uint8_t, kSealedKeyBytes> stream{};
        if (!Scrypt(stream, password, salt, cost.m_opsLimit, cost.m_memLimit)) {
            Wipe(open);
            return Fail(error, ESignatureProblem::Unsupported, "the key derivation failed");
        }
        for (std::size_t i = 0; i < open.size(); ++i) {
            open[i] ^= stream[i];
        }
        Wipe(stream);
    }
    bytes.insert(bytes.end(), open.begin(), open.end());
    Wipe(open);
    text = std::string(kUntrustedPrefix) +
           (sealed ? "minisign encrypted secret key" : "minisign secret key") + "\n" +
           EncodeBase64(bytes) + "\n";
    Wipe(bytes);
    return true;
}

// The comment is left empty, so FormatPublicKey writes its default one.
CPublicKey PublicKeyOf(const CSecretKey& key) {
    CPublicKey pub;
    pub.m_id = key.m_id;
    // An Ed25519 secret key as libsodium keeps it is the seed and then the public key.
    std::copy_n(key.m_secret.begin() + 32, kEd25519PublicBytes, pub.m_key.begin());
    return pub;
}

// Only the form is checked here. Nothing in the result is proven until VerifySignature succeeds,
// and the untrusted comment not even then, as neither signature covers it.
bool ParseSignature(std::string_view text, CSignature& signature, CSignatureError& error) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() != 4) {
        return Fail(error, ESignatureProblem::Malformed,
                    "is not a minisign signature: it should have 4 lines, not " +
                        std::to_string(lines.size()));
    }
    CSignature parsed;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> global;
    if (!ReadComment(lines[0], kUntrustedPrefix, "untrusted comment", parsed.m_untrustedComment,
                     error) ||
        !ReadBase64(lines[1], kSignatureBytes, "signature", bytes, error) ||
        !ReadComment(lines[2], kTrustedPrefix, "trusted comment", parsed.m_trustedComment, error) ||
        !ReadBase64(lines[3], kEd25519SignatureBytes, "global signature", global, error)) {
        return false;
    }
    // The case of the second letter alone tells the two apart: 'd' signs the data, 'D' its hash.
    if (bytes[0] == 'E' && bytes[1] == 'd') {
        parsed.m_algorithm = ESignatureAlgorithm::Legacy;
    } else if (bytes[0] == 'E' && bytes[1] == 'D') {
        parsed.m_algorithm = ESignatureAlgorithm::Prehashed;
    } else {
        return Fail(error, ESignatureProblem::Unsupported,
                    "uses the algorithm '" + AlgorithmName(bytes[0], bytes[1]) +
                        "', not Ed25519 ('Ed' or 'ED')");
    }
    CopyOut(bytes, 2, parsed.m_keyId);
    CopyOut(bytes, 2 + kKeyIdBytes, parsed.m_signature);
    CopyOut(global, 0, parsed.m_globalSignature);
    signature = std::move(parsed);
    return true;
}

// The comments go in as they stand and must be ones IsCommentText accepts, as they are after
// ParseSignature or SignData; a line break in one would change the number of lines.
std::string FormatSignature(const CSignature& signature) {
    std::vector<std::uint8_t> bytes{
        'E', std::uint8_t(signature.m_algorithm == ESignatureAlgorithm::Legacy ? 'd' : 'D')};
    bytes.insert(bytes.end(), signature.m_keyId.begin(), signature.m_keyId.end());
    bytes.insert(bytes.end(), signature.m_signature.begin(), signature.m_signature.end());
    return std::string(kUntrustedPrefix) + signature.m_untrustedComment + "\n" +
           EncodeBase64(bytes) + "\n" + std::string(kTrustedPrefix) + signature.m_trustedComment +
           "\n" + EncodeBase64(signature.m_globalSignature) + "\n";
}

namespace {

// What the first signature covers: the data, or its BLAKE2b-512.
bool SignedMessage(ESignatureAlgorithm algorithm, std::span<const std::uint8_t> data,
                   Blake2b512& hash, std::span<const std::uint8_t>& message) {
    if (algorithm == ESignatureAlgorithm::Legacy) {
        message = data;
        return true;
    }
    if (!Blake2b(hash, data)) {
        return false;
    }
    // `message` now points into the caller's `hash`, which has to live as long as the message is
    // used. In the legacy case it points into `data` and `hash` is untouched.
    message = hash;
    return true;
}

// The 64 signature bytes and then the comment without its prefix or line end, so a file changed
// from LF to CR LF still verifies. Including the first signature ties the comment to it: a comment
// cannot be moved over from another signature.
std::vector<std::uint8_t> GlobalMessage(const CSignature& signature) {
    std::vector<std::uint8_t> message(signature.m_signature.begin(), signature.m_signature.end());
    message.insert(message.end(), signature.m_trustedComment.begin(),
                   signature.m_trustedComment.end());
    return message;
}

} // namespace

bool VerifySignature(const CSignature& signature, const CPublicKey& key,
                     std::span<const std::uint8_t> data, CSignatureError& error) {
    // Asked first because Ed25519Verify also returns false without a backend, and the data would
    // then be reported as changed.
    if (!CryptoAvailable()) {
        return NoBackend(error);
    }
    // The id is only a label, compared first to give a clearer error than a failed check would. A
    // matching id proves nothing; the two checks below decide.
    if (signature.m_keyId != key.m_id) {
        return Fail(error, ESignatureProblem::OtherKey,
                    "signed by key " + DescribeKeyId(signature.m_keyId) + ", not by " +
                        DescribeKeyId(key.m_id));
    }
    Blake2b512 hash{};
    std::span<const std::uint8_t> message;
    if (!SignedMessage(signature.m_algorithm, data, hash, message)) {
        return NoBackend(error);
    }
    if (!Ed25519Verify(signature.m_signature, message, key.m_key)) {
        return Fail(error, ESignatureProblem::Changed, "changed after signing");
    }
    // Runs only after the data's signature has passed, so CommentChanged means that the data
    // itself was fine.
    if (!Ed25519Verify(signature.m_globalSignature, GlobalMessage(signature), key.m_key)) {
        return Fail(error, ESignatureProblem::CommentChanged,
                    "the signature's trusted comment was changed after signing");
    }
    return true;
}

bool SignData(const CSecretKey& key, std::span<const std::uint8_t> data,
              const std::string& trustedComment, const std::string& untrustedComment,
              ESignatureAlgorithm algorithm, CSignature& signature, CSignatureError& error) {
    // The same rules as in ReadComment, so that ParseSignature can read back what is signed here.
    if (!IsCommentText(trustedComment) || trustedComment.size() > kCommentMaxBytes ||
        !IsCommentText(untrustedComment) || untrustedComment.size() > kCommentMaxBytes) {
        return Fail(error, ESignatureProblem::NotText, "a comment is not one line of text");
    }
    CSignature made;
    made.m_algorithm = algorithm;
    made.m_keyId = key.m_id;
    made.m_trustedComment = trustedComment;
    made.m_untrustedComment = untrustedComment;
    Blake2b512 hash{};
    std::span<const std::uint8_t> message;
    // The order matters: GlobalMessage reads made.m_signature and the trusted comment, so both
    // must be set before the second signing. The || runs the steps from left to right and stops at
    // the first that fails.
    if (!SignedMessage(algorithm, data, hash, message) ||
        !Ed25519Sign(made.m_signature, message, key.m_secret) ||
        !Ed25519Sign(made.m_globalSignature, GlobalMessage(made), key.m_secret)) {
        return NoBackend(error);
    }
    signature = std::move(made);
    return true;
}

} // namespace vantrel
