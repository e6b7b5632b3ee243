#include "cli/DeviceSession.h"

#include "cli/ConsoleHost.h"
#include "engine/LoaderEngine.h"
#include "platform/Clock.h"
#include "ui/UpgradeController.h"

#include <chrono>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCompleted = "Programming completed!";
// How long a completed upgrade waits for the device to leave its bootloader.
constexpr auto kRunRequestGrace = 2000ms;

CDeviceOutcome Failure(ECliOutcome outcome, std::string message) {
    CDeviceOutcome result;
    result.m_outcome = outcome;
    result.m_message = std::move(message);
    return result;
}

} // namespace

CDeviceSession::CDeviceSession(CDeviceSessionSetup setup,
                               std::unique_ptr<IReportTransport> transport,
                               IDeviceSessionReport& report)
    : m_setup(std::move(setup)), m_transport(std::move(transport)), m_report(report) {}

CDeviceSession::~CDeviceSession() {
    Join();
}

void CDeviceSession::Start() {
    m_thread = std::thread([this] {
        m_outcome = Run();
        m_report.Finished(m_setup.m_index, m_outcome);
        m_done.store(true);
    });
}

void CDeviceSession::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

CDeviceOutcome CDeviceSession::Run() {
    const int index = m_setup.m_index;
    CSteadyClock clock;
    // Declared before the engine: its worker may post until the engine has stopped it.
    CQueueSink sink;
    CLoaderEngine engine(clock);
    engine.Link().SetTransport(std::move(m_transport));
    // The controller's "Loader" then takes the text checked once, not the file again.
    engine.File().ShareLoadsOf(*m_setup.m_firmware);

    const std::uint32_t windowBytes = m_setup.m_windowBytes;
    bool finished = false; // the result is in; what follows is the device leaving
    CConsoleHost host(
        m_setup.m_firmwarePath,
        [&](EUpgradePhase phase) {
            if (!finished) {
                m_report.Phase(index, phase);
            }
        },
        [&](std::uint32_t sent, std::uint32_t total) {
            if (!finished) {
                m_report.Progress(index, sent, total, windowBytes);
            }
        });
    CUpgradeController controller(host, engine, sink, m_setup.m_settings.m_cipher);
    controller.SetSkipIfUnchanged(m_setup.m_ifChanged);

    enum class EStep { WaitConnected, WaitLoaded, Upgrading };
    EStep step = EStep::WaitConnected;
    const auto waitLimit = std::chrono::duration<double>(m_setup.m_waitSeconds);
    auto waitStart = CConsoleHost::Clock::now();

    controller.ResetController();
    while (!host.Result()) {
        host.RunOnce(controller, sink, engine.Link().Transport(), 50ms);
        if (host.Result()) {
            break;
        }
        switch (step) {
        case EStep::WaitConnected:
            if (controller.Connected() && host.IsButtonEnabled(IDC_LOADER)) {
                step = EStep::WaitLoaded;
                controller.OnBnClickedLoader();
            } else if (CConsoleHost::Clock::now() - waitStart > waitLimit) {
                const std::string problem = engine.Link().LastProblem();
                return Failure(ECliOutcome::NoDevice,
                               problem.empty()
                                   ? "no bootloader device answered within " +
                                         std::to_string(int(m_setup.m_waitSeconds)) + " seconds"
                                   : problem);
            }
            break;
        case EStep::WaitLoaded:
            if (host.IsButtonEnabled(IDC_UPGRADE)) {
                step = EStep::Upgrading;
                if (m_setup.m_ifChanged) {
                    m_report.Checking(index);
                }
                controller.OnBnClickedUpgrade();
            } else if (!controller.Connected()) {
                step = EStep::WaitConnected;
                waitStart = CConsoleHost::Clock::now();
            }
            break;
        case EStep::Upgrading:
            if (!controller.Connected()) {
                return Failure(ECliOutcome::UpgradeFailed,
                               "device disconnected during the upgrade");
            }
            break;
        }
    }

    const CBoxResult& box = *host.Result();
    if (box.m_text == kCompleted || box.m_text == kTextAlreadyUpToDate) {
        // Let the run request go out before the engine goes; the removal ends the wait.
        finished = true;
        const auto limit = CConsoleHost::Clock::now() + kRunRequestGrace;
        while (controller.Connected() && CConsoleHost::Clock::now() < limit) {
            host.RunOnce(controller, sink, engine.Link().Transport(), 50ms);
        }
        CDeviceOutcome success;
        success.m_ok = true;
        success.m_skipped = box.m_text == kTextAlreadyUpToDate;
        success.m_outcome = ECliOutcome::Success;
        success.m_message = box.m_text;
        return success;
    }
    return Failure(ECliOutcome::UpgradeFailed,
                   box.m_detail.empty() ? box.m_text : box.m_text + " " + box.m_detail);
}

} // namespace vantrel
