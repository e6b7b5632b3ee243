// BM_UnitLogAppend: what logging one unit costs a station whose log already holds many
// (100 000 by default): the log is filled first, then each further unit's write is timed
// on its own. Target: at most 5 ms per unit at 100 000 units. Reports the mean, the 99th
// percentile and the worst write, and the WAL's size after the last: the checkpoints run
// beside the writes, and this shows they keep up (SQLite's threshold is about 4 MB). The
// database goes to a temporary folder.

#include "station/UnitLog.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

CUnitRecord SampleUnit(std::uint64_t n) {
    CUnitRecord unit;
    unit.m_time = UtcTimeNow();
    unit.m_host = "line-3";
    unit.m_slot = "usb:1-4." + std::to_string(1 + n % 7);
    unit.m_firmware = "rx4-2.1.0.hex";
    unit.m_firmwareBytes = 262144;
    unit.m_windowStart = 0x9D000000;
    unit.m_windowLength = 262144;
    unit.m_crc = 0x66EA;
    const bool passed = n % 20 != 0;
    unit.m_outcome = passed ? "completed" : "no_reply";
    unit.m_step = passed ? "verify" : "program";
    unit.m_cause = passed ? "" : "Programming failed! (no reply to the program request within 4 s)";
    unit.m_bytes = 262144;
    unit.m_durationMs = 10000;
    unit.m_bootloader = "0104";
    return unit;
}

void BM_UnitLogAppend(benchmark::State& state) {
    const auto filled = std::uint64_t(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vantrel-unitlog-bench-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    std::string error;
    std::unique_ptr<CUnitLog> log =
        CUnitLog::Open((folder / "units.db").string(), CUnitLog::EAccess::Write, error);
    if (!log) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (std::uint64_t n = 0; n < filled; ++n) {
        if (!log->Append(SampleUnit(n), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // A station's units come seconds apart, and in such a pause the checkpoints catch up
    // and the WAL starts over with the next unit: the timed writes start from there.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> writesMs;
    std::uint64_t n = filled;
    for (auto _ : state) {
        const CUnitRecord unit = SampleUnit(n++);
        const auto start = std::chrono::steady_clock::now();
        const bool written = log->Append(unit, error);
        const auto end = std::chrono::steady_clock::now();
        if (!written) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        writesMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::error_code ignored;
    const std::uintmax_t walBytes = std::filesystem::file_size(folder / "units.db-wal", ignored);
    log.reset();
    std::filesystem::remove_all(folder);
    if (writesMs.empty()) {
        return;
    }
    std::sort(writesMs.begin(), writesMs.end());
    double sum = 0;
    for (const double ms : writesMs) {
        sum += ms;
    }
    state.counters["units_before"] = double(filled);
    state.counters["mean_ms"] = sum / double(writesMs.size());
    state.counters["p99_ms"] = writesMs[writesMs.size() * 99 / 100];
    state.counters["max_ms"] = writesMs.back();
    state.counters["wal_MB"] = walBytes == std::uintmax_t(-1) ? -1.0 : double(walBytes) / 1e6;
}

BENCHMARK(BM_UnitLogAppend)
    ->Arg(100000)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vantrel

BENCHMARK_MAIN();
