#include "ui/qt/QtControllerHost.h"

#include "ui/RefusedFile.h"
#include "ui/qt/DialogTemplates.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Keeps the count of open boxes right on every way out of the call.
class COpenBoxCount {
public:
    explicit COpenBoxCount(int& count) : m_count(count) { ++m_count; }
    ~COpenBoxCount() { --m_count; }
    COpenBoxCount(const COpenBoxCount&) = delete;
    COpenBoxCount& operator=(const COpenBoxCount&) = delete;

private:
    int& m_count;
};

} // namespace

CQtControllerHost::CQtControllerHost(QWidget& owner, QPushButton& loader, QPushButton& upgrade,
                                     QLabel& status, QProgressBar& progress, TimerHandler onTimer)
    : m_owner(owner), m_loader(loader), m_upgrade(upgrade), m_status(status), m_progress(progress),
      m_onTimer(std::move(onTimer)) {}

CQtControllerHost::~CQtControllerHost() = default;

void CQtControllerHost::SetTimer(int timerId, std::uint32_t periodMs) {
    std::unique_ptr<QTimer>& timer = m_timers[timerId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [this, timerId] { m_onTimer(timerId); });
    }
    // start() on a running timer restarts it under a new id, so a timer re-armed from
    // within its own handler (or while a box opened there is up) fires again on time.
    constexpr auto kLongest = std::uint32_t(std::numeric_limits<int>::max());
    timer->start(int(std::min(periodMs, kLongest)));
}

void CQtControllerHost::KillTimer(int timerId) {
    const auto found = m_timers.find(timerId);
    if (found != m_timers.end()) {
        found->second->stop();
    }
}

bool CQtControllerHost::IsTimerActive(int timerId) const {
    const auto found = m_timers.find(timerId);
    return found != m_timers.end() && found->second->isActive();
}

int CQtControllerHost::TimerPeriod(int timerId) const {
    return IsTimerActive(timerId) ? m_timers.at(timerId)->interval() : 0;
}

QPushButton* CQtControllerHost::Button(int controlId) const {
    switch (controlId) {
    case IDC_LOADER:
        return &m_loader;
    case IDC_UPGRADE:
        return &m_upgrade;
    default:
        return nullptr;
    }
}

void CQtControllerHost::EnableButton(int controlId, bool enable) {
    if (QPushButton* button = Button(controlId)) {
        button->setEnabled(enable);
    }
}

bool CQtControllerHost::IsButtonEnabled(int controlId) const {
    // The button's own state: a modal box over the dialog does not count as disabling it.
    const QPushButton* button = Button(controlId);
    return button != nullptr && button->isEnabledTo(&m_owner);
}

void CQtControllerHost::SetStatusText(const std::string& text) {
    m_status.setText(FromUtf8(text));
}

void CQtControllerHost::SetProgressRange(std::uint16_t upper) {
    m_progressUpper = upper;
    // A range of 0..0 would make Qt animate a busy bar.
    m_progress.setRange(0, std::max<int>(upper, 1));
}

void CQtControllerHost::SetProgressPos(std::uint16_t position) {
    m_progress.setValue(std::min(position, m_progressUpper));
}

void CQtControllerHost::ShowMessageBox(const std::string& text, const std::string& caption,
                                       EBoxIcon icon, const std::string& detail) {
    const COpenBoxCount count(m_openBoxes);
    if (m_messageBoxHook) {
        m_messageBoxHook(CMessageBoxRequest{text, caption, icon, detail});
        return;
    }
    QMessageBox box(icon == EBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, &m_owner);
    if (!detail.empty()) {
        // In the box's own text, not behind "Show Details...".
        // Only a refused file comes with a detail.
        box.setInformativeText(FromUtf8(DescribeRefusedFile(m_lastChosen, detail)));
    }
    box.exec();
}

std::optional<std::string> CQtControllerHost::ChooseHexFile() {
    if (m_fileChooserHook) {
        const std::optional<std::string> chosen = m_fileChooserHook();
        m_lastChosen = chosen.value_or(std::string());
        return chosen;
    }
    QFileDialog dialog(&m_owner, QString(), m_lastFolder, QString::fromLatin1(kHexFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    m_lastFolder = QFileInfo(chosen).absolutePath();
    m_lastChosen = QFile::encodeName(chosen).toStdString();
    return m_lastChosen;
}

} // namespace vantrel
