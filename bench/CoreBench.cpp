// Throughput of the core on the largest inputs it meets: a whole firmware file and a
// whole flash image.

#include "HexTextGenerator.h"
#include "cipher/Cipher.h"
#include "codec/Crc16.h"
#include "image/FirmwareFile.h"
#include "image/FlashLayout.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantrel {
namespace {

// The text is made on the first call and then shared by reference for the rest of the process. The
// benchmarks here first call this before their timed loops, so generation is not measured.
// Anything that changes the bytes must work on a copy.
const std::vector<std::uint8_t>& FullImageText() {
    static const std::vector<std::uint8_t> text = MakeHexText(kFlashImageSize);
    return text;
}

// An enciphered copy of the full image text in a temp file, removed when it goes.
class CTempFirmwareFile {
public:
    CTempFirmwareFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        // mkstemp replaces the six X characters in place, so pattern names the real file only
        // after this call.
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            return;
        }
        // A copy, because enciphering works in place and the shared text must stay plain for the
        // other benchmarks.
        std::vector<std::uint8_t> bytes = FullImageText();
        EncipherFirmwareText(bytes, CCipherSettings{});
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        close(fd);
        // The path is kept even after a short write, so the destructor still removes the partial
        // file; m_ok alone tells whether the content is complete.
        m_path = pattern;
        m_ok = written == ssize_t(bytes.size());
    }
    ~CTempFirmwareFile() {
        if (!m_path.empty()) {
            std::remove(m_path.c_str());
        }
    }
    // Two copies would both remove the same file, the first while the second still needed it.
    CTempFirmwareFile(const CTempFirmwareFile&) = delete;
    CTempFirmwareFile& operator=(const CTempFirmwareFile&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_ok = false;
};

// bytes_per_second counts in MiB; the targets are set in MB (10^6), so "MB=.../s" shows those.
void SetFileBytes(benchmark::State& state, std::size_t bytesPerIteration) {
    // This call wants the total over all iterations, while the counter below takes the bytes of
    // one, since its flag multiplies by the iteration count and divides by the time. With 4 MiB in
    // 10 ms, the first shows 400 MiB/s and the second about 419 MB/s.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytesPerIteration));
    state.counters["MB"] = benchmark::Counter(double(bytesPerIteration) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CipherFileDecode(benchmark::State& state) {
    const auto length = std::uint32_t(state.range(0));
    std::vector<std::uint8_t> buffer(length, 0xA5);
    CCipherKeys keys;
    keys.Setup(CCipherSettings{});
    for (auto _ : state) {
        // Decoding is in place, so each pass works on the output of the one before; only the first
        // sees the 0xA5 fill.
        CipherFileDecode(keys.m_fileTable, buffer.data(), length);
        // Makes the compiler assume the buffer is read here, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    SetFileBytes(state, length);
}
BENCHMARK(BM_CipherFileDecode)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_ComputeCrc16(benchmark::State& state) {
    const auto length = std::uint32_t(state.range(0));
    std::vector<std::uint8_t> buffer(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        // The second term makes successive 256-byte stretches differ: i = 0 gives 0, while i = 256
        // gives 0 from the product's low byte plus 1.
        buffer[i] = std::uint8_t(i * 131u + (i >> 8));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeCrc16(buffer.data(), length));
    }
    SetFileBytes(state, length);
}
BENCHMARK(BM_ComputeCrc16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Copy and check of a deciphered text, the check's one walk counting the lines and
// finding the window and its CRC on the way: all of a load but the file read.
void BM_LoadPlainText(benchmark::State& state) {
    const std::vector<std::uint8_t>& text = FullImageText();
    // One object serves all iterations, so every load after the first replaces an earlier one.
    CFirmwareFile file;
    for (auto _ : state) {
        if (!file.LoadPlainText(text, "bench")) {
            state.SkipWithError(file.LastError().m_message.c_str());
            break;
        }
    }
    SetFileBytes(state, text.size());
}
BENCHMARK(BM_LoadPlainText)->Unit(benchmark::kMillisecond);

void BM_BuildImage(benchmark::State& state) {
    const std::vector<std::uint8_t>& text = FullImageText();
    CFirmwareFile file;
    // Loaded once outside the timed loop, so that only BuildImage is measured, each time from the
    // same text.
    if (!file.LoadPlainText(text, "bench")) {
        state.SkipWithError(file.LastError().m_message.c_str());
        return;
    }
    for (auto _ : state) {
        const ImageSummary summary = file.BuildImage();
        benchmark::DoNotOptimize(summary.m_crc);
    }
    SetFileBytes(state, text.size());
}
BENCHMARK(BM_BuildImage)->Unit(benchmark::kMillisecond);

void BM_LoadPlainTextAndBuildImage(benchmark::State& state) {
    const std::vector<std::uint8_t>& text = FullImageText();
    CFirmwareFile file;
    for (auto _ : state) {
        if (!file.LoadPlainText(text, "bench")) {
            state.SkipWithError(file.LastError().m_message.c_str());
            break;
        }
        const ImageSummary summary = file.BuildImage();
        benchmark::DoNotOptimize(summary.m_crc);
    }
    SetFileBytes(state, text.size());
}
BENCHMARK(BM_LoadPlainTextAndBuildImage)->Unit(benchmark::kMillisecond);

// What `info` does on a real file: the read, then one walk that deciphers, checks and
// counts the text and finds the window and its CRC.
void BM_LoadHexFile(benchmark::State& state) {
    const CTempFirmwareFile temp;
    if (!temp.Ok()) {
        state.SkipWithError("cannot write the temp firmware file");
        return;
    }
    CCipherKeys keys;
    keys.Setup(CCipherSettings{});
    CFirmwareFile file;
    file.SetFileKeys(keys.m_fileTable);
    for (auto _ : state) {
        if (!file.LoadHexFile(temp.Path())) {
            state.SkipWithError(file.LastError().m_message.c_str());
            break;
        }
        benchmark::DoNotOptimize(file.LoadedWindow().m_crc);
    }
    SetFileBytes(state, FullImageText().size());
}
BENCHMARK(BM_LoadHexFile)->Unit(benchmark::kMillisecond);

// An upgrade's load: as `info`'s, and the record reader's build of the image besides.
void BM_LoadHexFileAndBuildImage(benchmark::State& state) {
    // Written before timing starts and declared first, so the file exists until the last load is
    // over.
    const CTempFirmwareFile temp;
    if (!temp.Ok()) {
        state.SkipWithError("cannot write the temp firmware file");
        return;
    }
    CCipherKeys keys;
    keys.Setup(CCipherSettings{});
    CFirmwareFile file;
    // The temp file was enciphered with the same default settings, so this table deciphers it.
    file.SetFileKeys(keys.m_fileTable);
    for (auto _ : state) {
        if (!file.LoadHexFile(temp.Path())) {
            state.SkipWithError(file.LastError().m_message.c_str());
            break;
        }
        const ImageSummary summary = file.BuildImage();
        benchmark::DoNotOptimize(summary.m_crc);
    }
    // Enciphering keeps the length, so the plain text's size is also the number of bytes read from
    // the file.
    SetFileBytes(state, FullImageText().size());
}
BENCHMARK(BM_LoadHexFileAndBuildImage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vantrel

BENCHMARK_MAIN();
