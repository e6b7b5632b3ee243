// BM_IfChanged: what --if-changed costs on a device that already holds the image, set
// against a full upgrade of the same 256 KiB image on the same simulated device with
// its realistic timing. Both are timed from "Upgrade" to the result, the part that the
// check replaces; finding the device is the same for both. Target: the check takes at
// most 1 % of the full upgrade's time (counter "share_of_full").

#include "BenchFiles.h"
#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "session/UpgradeSession.h"
#include "sim/DeviceSimulator.h"
#include "usb/SimTransport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kImageBytes = 256 * 1024;

struct CTimedUpgrade {
    bool m_ok = false;
    std::string m_text;   // the result box
    double m_seconds = 0; // from "Upgrade" to the result
};

class CQuietObserver final : public ISessionObserver {
public:
    void OnPhase(EUpgradePhase /*phase*/) override {}
    void OnProgress(const CSessionProgress& /*progress*/) override {}
    void OnOutcome(const CSessionOutcome& /*outcome*/) override {}
};

// One session over `device`, run as `vantrel upgrade` runs it; the device outlives it.
CTimedUpgrade TimedUpgrade(const std::shared_ptr<CDeviceSimulator>& device,
                           const std::string& firmwarePath, bool ifChanged) {
    CSteadyClock clock;
    CSystemWait wait;
    CQuietObserver observer;
    auto file = std::make_unique<CFirmwareFile>();
    CCipherKeys keys;
    keys.Setup(CCipherSettings{});
    file->SetFileKeys(keys.m_fileTable);
    file->LoadHexFile(firmwarePath);
    CSessionSetup setup;
    setup.m_firmware = DescribeFirmware(std::move(file));
    setup.m_ifChanged = ifChanged;
    CUpgradeSession session(std::move(setup), std::make_unique<CSimTransport>(device, clock), clock,
                            wait, observer);
    const CSessionOutcome outcome = session.Run();
    CTimedUpgrade result;
    result.m_ok = outcome.Succeeded();
    result.m_text = outcome.m_dialogText;
    result.m_seconds = outcome.m_elapsedMs / 1000.0;
    return result;
}

void BM_IfChanged(benchmark::State& state) {
    CScratchDir dir;
    const std::string path = dir.PathOf("image.hex");
    if (!dir.Ok() || !WriteFirmwareFile(path, kImageBytes)) {
        state.SkipWithError("cannot write the firmware file");
        return;
    }
    for (auto _ : state) {
        CSimulatorOptions options; // the realistic timing
        options.m_startWord = CCipherSettings{}.m_startWord;
        options.m_returnAfterUs = 100000; // back in the bootloader after each run
        const auto device = std::make_shared<CDeviceSimulator>(options);

        const CTimedUpgrade full = TimedUpgrade(device, path, false);
        const CTimedUpgrade check = TimedUpgrade(device, path, true);
        if (!full.m_ok || check.m_text != kTextAlreadyUpToDate) {
            state.SkipWithError(
                ("full upgrade: '" + full.m_text + "', check: '" + check.m_text + "'").c_str());
            break;
        }
        state.SetIterationTime(check.m_seconds);
        state.counters["full_s"] = full.m_seconds;
        state.counters["check_s"] = check.m_seconds;
        state.counters["share_of_full"] = check.m_seconds / full.m_seconds;
    }
}
BENCHMARK(BM_IfChanged)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vantrel
