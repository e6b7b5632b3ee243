// What checking a signature adds to an upgrade: the check alone over 1 MiB in both of
// minisign's forms, and the session's whole load of a 1 MiB firmware file with and
// without trusted keys (the difference is what an upgrade pays; the target is 5 ms).

#include "HexTextGenerator.h"
#include "session/FirmwareLoad.h"
#include "session/UpgradeSession.h"
#include "signature/Minisign.h"
#include "signature/TrustedKeys.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace vantrel {
namespace {

constexpr std::size_t kFileBytes = 1u << 20;

struct CSigned {
    CTrustedKeys m_trusted;
    std::vector<std::uint8_t> m_bytes;
    std::string m_signature;
};

CSigned MakeSigned(std::vector<std::uint8_t> bytes, ESignatureAlgorithm algorithm) {
    CSigned made;
    CSecretKey key;
    CSignatureError error;
    CSignature signature;
    if (!GenerateKey(key, error) ||
        !SignData(key, bytes, "file:fw.hex", "bench", algorithm, signature, error)) {
        return made;
    }
    made.m_trusted.Add({PublicKeyOf(key), "bench.pub"});
    made.m_bytes = std::move(bytes);
    made.m_signature = FormatSignature(signature);
    return made;
}

void BM_CheckSignature(benchmark::State& state) {
    const auto algorithm = ESignatureAlgorithm(state.range(0));
    const CSigned made = MakeSigned(std::vector<std::uint8_t>(kFileBytes, 0x5A), algorithm);
    for (auto _ : state) {
        CSigner signer;
        CSigningError error;
        if (!CheckSigned(made.m_bytes, made.m_signature, made.m_trusted, signer, error)) {
            state.SkipWithError(error.m_message.c_str());
            break;
        }
        benchmark::DoNotOptimize(signer.m_verified);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileBytes));
    state.SetLabel(algorithm == ESignatureAlgorithm::Legacy ? "Ed (legacy)" : "ED (prehashed)");
}
BENCHMARK(BM_CheckSignature)
    ->Arg(int(ESignatureAlgorithm::Prehashed))
    ->Arg(int(ESignatureAlgorithm::Legacy))
    ->Unit(benchmark::kMillisecond);

// A firmware file of about 1 MiB, enciphered, its signature beside it.
class CSignedFile {
public:
    CSignedFile() {
        // A hex text is about 2.8 bytes per image byte.
        std::vector<std::uint8_t> text = MakeHexText(std::uint32_t(kFileBytes * 10 / 28));
        EncipherFirmwareText(text, CCipherSettings{});
        m_signed = MakeSigned(text, ESignatureAlgorithm::Prehashed);
        m_path = (std::filesystem::temp_directory_path() / "vantrel-bench-signed.hex").string();
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));
        std::ofstream(SignatureFileOf(m_path), std::ios::binary) << m_signed.m_signature;
    }
    ~CSignedFile() {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
        std::filesystem::remove(SignatureFileOf(m_path), ec);
    }
    const std::string& Path() const { return m_path; }
    const CSigned& Signed() const { return m_signed; }

private:
    std::string m_path;
    CSigned m_signed;
};

// The session's load as an upgrade makes it: read, (check,) decipher, check, describe.
void BM_LoadFirmware(benchmark::State& state) {
    const CSignedFile file;
    const bool check = state.range(0) != 0;
    const CTrustedKeys none;
    for (auto _ : state) {
        CLoadError error;
        auto loaded = LoadFirmware(file.Path(), CCipherSettings{},
                                   check ? file.Signed().m_trusted : none, error);
        if (!loaded) {
            state.SkipWithError(error.m_message.c_str());
            break;
        }
        benchmark::DoNotOptimize(loaded->m_image.m_crc);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(file.Signed().m_bytes.size()));
    state.SetLabel(check ? "with a trusted key" : "no trusted key");
}
BENCHMARK(BM_LoadFirmware)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vantrel

BENCHMARK_MAIN();
