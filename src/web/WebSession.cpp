#include "web/WebSession.h"

#include "ui/RefusedFile.h"

#include <utility>

namespace vantrel {
namespace {

// A reply chain is a few dozen steps; more than this in one go means the page should
// give the browser its turn and come back on the next event or tick.
constexpr int kMaxStepsPerPump = 4096;

} // namespace

CWebSession::CWebSession(IWebPage& page, const CCipherSettings& settings)
    : m_page(page), m_controller(*this, m_engine, *this, settings) {
    auto transport = std::make_unique<CWebHidTransport>(
        [this](std::uint8_t reportId, const std::uint8_t* data, std::size_t length) {
            m_page.SendReport(reportId, data, length);
        });
    m_transport = transport.get();
    m_engine.SetDrive(EEngineDrive::Host);
    m_engine.Link().SetTransport(std::move(transport));
}

CWebSession::~CWebSession() {
    m_engine.StopWorker();
    m_engine.ClosePort(kPortKindHid);
    // The page's timers would otherwise call into the session that replaces this one.
    for (const int timerId : {TIMER_PROGRESS, TIMER_CONNECT, TIMER_WATCHDOG}) {
        m_page.KillTimer(timerId);
    }
}

void CWebSession::Start() {
    m_controller.ResetController();
}

void CWebSession::AttachDevice(const std::string& path, std::uint16_t vendorId,
                               std::uint16_t productId) {
    m_transport->Attach(path, vendorId, productId);
    HandleDeviceEvents();
}

void CWebSession::DetachDevice() {
    m_transport->Detach();
    HandleDeviceEvents();
}

void CWebSession::ReceiveReport(const std::uint8_t* data, std::size_t length) {
    m_transport->Receive(data, length);
    Pump();
}

void CWebSession::OnTimer(int timerId) {
    m_controller.OnTimer(timerId);
    Pump();
}

void CWebSession::Tick() {
    Pump();
}

void CWebSession::LoadFile(const std::string& path) {
    m_chosenPath = path;
    m_controller.OnBnClickedLoader();
    m_chosenPath.reset();
}

void CWebSession::Pump() {
    // The controller may call back into the session from a handler; one pump at a time.
    if (m_pumping) {
        return;
    }
    m_pumping = true;
    for (int i = 0; i < kMaxStepsPerPump; ++i) {
        const CEngineStep step = m_engine.Poll();
        const bool notified = !m_notifications.empty();
        while (!m_notifications.empty()) {
            const CLoaderNotification notification = m_notifications.front();
            m_notifications.pop_front();
            m_controller.OnNotification(notification);
        }
        const bool more = step.m_received || step.m_sent || notified ||
                          (m_transport->QueuedReports() > 0 && m_engine.WorkerRunning());
        if (!more) {
            break;
        }
    }
    m_pumping = false;
    HandleDeviceEvents();
    if (m_reloadPath && m_controller.Connected() && m_loaderEnabled) {
        const std::string path = *std::exchange(m_reloadPath, std::nullopt);
        LoadFile(path);
    }
}

void CWebSession::HandleDeviceEvents() {
    for (const CDeviceEvent& event : m_transport->TakeEvents()) {
        m_controller.OnDeviceChange(event.m_event, &event);
    }
}

bool CWebSession::IsButtonEnabled(int controlId) const {
    return controlId == IDC_LOADER ? m_loaderEnabled : controlId == IDC_UPGRADE && m_upgradeEnabled;
}

void CWebSession::SetTimer(int timerId, std::uint32_t periodMs) {
    m_page.SetTimer(timerId, periodMs);
}

void CWebSession::KillTimer(int timerId) {
    m_page.KillTimer(timerId);
}

void CWebSession::EnableButton(int controlId, bool enable) {
    if (controlId == IDC_LOADER) {
        m_loaderEnabled = enable;
    } else if (controlId == IDC_UPGRADE) {
        m_upgradeEnabled = enable;
    }
    m_page.EnableButton(controlId, enable);
}

void CWebSession::SetStatusText(const std::string& text) {
    m_page.SetStatusText(text);
}

void CWebSession::SetProgressRange(std::uint16_t upper) {
    m_progressUpper = upper;
}

void CWebSession::SetProgressPos(std::uint16_t position) {
    m_page.SetProgress(position, m_progressUpper);
}

void CWebSession::ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                                 const std::string& detail) {
    const std::string described =
        detail.empty() ? detail : DescribeRefusedFile(m_engine.File().Path(), detail);
    m_page.ShowResult(text, caption, icon == EBoxIcon::Warning, described);
}

std::optional<std::string> CWebSession::ChooseHexFile() {
    return m_chosenPath;
}

void CWebSession::OnPhase(EUpgradePhase phase) {
    m_page.OnPhase(phase);
}

void CWebSession::OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) {
    m_page.OnProgress(recordsSent, recordsTotal);
}

void CWebSession::Post(const CLoaderNotification& notification) {
    m_notifications.push_back(notification);
}

} // namespace vantrel
