#include "web/WebUpgrade.h"

#include <utility>

namespace vantrel {
namespace {

// A reply chain needs a few rounds (reply, the controller's answer, its request); more
// than this in one go means the page should give the browser its turn.
constexpr int kMaxRoundsPerEvent = 64;

} // namespace

CWebUpgrade::CWebUpgrade(IWebPage& page, std::shared_ptr<const CLoadedFirmware> firmware,
                         const CCipherSettings& settings, const CWebDevice& device)
    : m_page(page) {
    auto transport = std::make_unique<CWebHidTransport>(
        [this](std::uint8_t reportId, const std::uint8_t* data, std::size_t length) {
            ++m_activity;
            m_page.SendReport(reportId, data, length);
        });
    m_transport = transport.get();
    m_transport->Attach(device.m_path, device.m_vendorId, device.m_productId);
    CSessionSetup setup;
    setup.m_firmware = std::move(firmware);
    setup.m_cipher = settings;
    setup.m_hostDrive = true;
    // The page opened the device just now; it only has to answer.
    setup.m_waitMs = kAnswerGraceMs;
    m_session = std::make_unique<CUpgradeSession>(std::move(setup), std::move(transport), m_clock,
                                                  m_wait, *this);
}

CWebUpgrade::~CWebUpgrade() = default;

void CWebUpgrade::Begin() {
    m_session->Begin();
    Run();
}

void CWebUpgrade::ReceiveReport(const std::uint8_t* data, std::size_t length) {
    m_transport->Receive(data, length);
    Run();
}

void CWebUpgrade::DetachDevice() {
    m_transport->Detach();
    Run();
}

void CWebUpgrade::Tick() {
    Run();
}

void CWebUpgrade::Run() {
    for (int i = 0; i < kMaxRoundsPerEvent && !Finished(); ++i) {
        const std::uint32_t before = m_activity;
        m_session->Step(0);
        if (m_activity == before && m_transport->QueuedReports() == 0) {
            break;
        }
    }
}

void CWebUpgrade::OnPhase(EUpgradePhase phase) {
    ++m_activity;
    m_page.OnPhase(phase);
}

void CWebUpgrade::OnProgress(const CSessionProgress& progress) {
    ++m_activity;
    m_page.OnProgress(progress.m_recordsDone, progress.m_recordsTotal);
    if (progress.m_bytesTotal > 0) {
        // In bytes, so that a file of few long records moves the bar evenly.
        constexpr std::uint32_t kUpper = 1000;
        m_page.SetProgress(
            std::uint16_t(std::uint64_t(progress.m_bytesDone) * kUpper / progress.m_bytesTotal),
            kUpper);
    }
}

void CWebUpgrade::OnOutcome(const CSessionOutcome& outcome) {
    ++m_activity;
    m_page.ShowOutcome(outcome);
}

} // namespace vantrel
