#include "ui/qt/QtControllerHost.h"

#include "ui/RefusedFile.h"
#include "ui/qt/DialogTemplates.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <utility>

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

// The chooser's own size can exceed a small or scaled screen, cutting off its buttons.
void FitIntoScreen(QWidget& window, const QWidget& owner) {
    const QScreen* screen = owner.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // Room for the window's frame and title bar.
    constexpr int kFrameAllowance = 64;
    const QSize wanted = window.sizeHint().expandedTo(window.minimumSizeHint());
    const QSize room(std::max(1, available.width() - kFrameAllowance),
                     std::max(1, available.height() - kFrameAllowance));
    window.resize(wanted.boundedTo(room));
}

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
    if (Button(controlId) != nullptr) {
        m_enabled[controlId] = enable;
        ApplyButtons();
    }
}

bool CQtControllerHost::IsButtonEnabled(int controlId) const {
    // The controller's state, not what a modal box or a running upgrade shows.
    const auto found = m_enabled.find(controlId);
    return Button(controlId) != nullptr && found != m_enabled.end() && found->second;
}

void CQtControllerHost::ApplyButtons() {
    for (const int id : {IDC_LOADER, IDC_UPGRADE}) {
        QPushButton& button = *Button(id);
        const bool shown = IsButtonEnabled(id) && !m_busy;
        if (button.isEnabledTo(&m_owner) != shown) {
            button.setEnabled(shown);
            // At once: the next turn of the loop may be a while away mid-upgrade.
            if (button.isVisible()) {
                button.repaint();
            }
        }
    }
}

void CQtControllerHost::AttachDisplay(CUpgradeDisplay& display, QLabel& fileLine,
                                      QLabel& phaseLine) {
    m_display = &display;
    m_fileLine = &fileLine;
    m_phaseLine = &phaseLine;
    RefreshDisplay();
}

void CQtControllerHost::ShowLoadedFile(CLoadedFile file) {
    if (m_display != nullptr) {
        m_display->SetFile(std::move(file));
        RefreshDisplay();
    }
}

void CQtControllerHost::RefreshDisplay() {
    if (m_display == nullptr) {
        return;
    }
    const QString fileLine = FromUtf8(m_display->FileLine());
    m_fileLine->setText(fileLine);
    m_fileLine->setVisible(!fileLine.isEmpty());
    m_phaseLine->setText(FromUtf8(m_display->PhaseLine()));
    if (m_display->BarCleared()) {
        m_progress.setValue(0);
    }
}

void CQtControllerHost::OnPhase(EUpgradePhase phase) {
    m_busy = phase == EUpgradePhase::Erasing || phase == EUpgradePhase::Programming ||
             phase == EUpgradePhase::Verifying;
    if (m_display != nullptr) {
        m_display->OnPhase(phase);
        // The file stays loaded for the next board.
        if (phase == EUpgradePhase::Connected && m_display->HasFile()) {
            m_enabled[IDC_UPGRADE] = true;
        }
    }
    ApplyButtons();
    RefreshDisplay();
}

void CQtControllerHost::OnProgress(std::uint32_t recordsSent, std::uint32_t recordsTotal) {
    if (m_display != nullptr) {
        m_display->OnProgress(recordsSent, recordsTotal);
        RefreshDisplay();
    }
}

void CQtControllerHost::OnVerified(bool matches) {
    if (m_display != nullptr) {
        m_display->OnVerified(matches);
    }
}

void CQtControllerHost::OnUnitResult(const std::string& text, std::uint32_t passed,
                                     std::uint32_t failed) {
    if (m_display != nullptr) {
        m_display->TakeResultFigures();
    }
    RefreshDisplay();
    if (m_unitsLine != nullptr) {
        m_unitsLine->setText(FromUtf8(DescribeUnits(passed, failed, text)));
    }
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
    const bool cleared = m_display != nullptr && m_display->BarCleared();
    m_progress.setValue(cleared ? 0 : std::min(position, m_progressUpper));
}

void CQtControllerHost::ShowMessageBox(const std::string& text, const std::string& caption,
                                       EBoxIcon icon, const std::string& detail) {
    if (std::exchange(m_chooserCancelled, false) && detail.empty()) {
        return;
    }
    const std::string figures = m_display != nullptr ? m_display->TakeResultFigures() : "";
    RefreshDisplay();
    const COpenBoxCount count(m_openBoxes);
    if (m_messageBoxHook) {
        m_messageBoxHook(CMessageBoxRequest{text, caption, icon, detail, figures});
        return;
    }
    QMessageBox box(icon == EBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, &m_owner);
    if (!detail.empty()) {
        // In the box's own text, not behind "Show Details...".
        // Only a refused file comes with a detail.
        box.setInformativeText(FromUtf8(DescribeRefusedFile(m_lastChosen, detail)));
    } else if (!figures.empty()) {
        box.setInformativeText(FromUtf8(figures));
        // Wide enough for the figures' longest line: the box would otherwise wrap them to
        // the width of its short text.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            int widest = 0;
            for (const QString& line : FromUtf8(figures).split(QLatin1Char('\n'))) {
                widest = std::max(widest, box.fontMetrics().horizontalAdvance(line));
            }
            grid->addItem(new QSpacerItem(widest + box.fontMetrics().averageCharWidth() * 8, 0,
                                          QSizePolicy::Minimum, QSizePolicy::Expanding),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    box.exec();
}

std::optional<std::string> CQtControllerHost::ChooseHexFile() {
    if (m_fileChooserHook) {
        const std::optional<std::string> chosen = m_fileChooserHook();
        m_chooserCancelled = !chosen;
        if (chosen) {
            m_lastChosen = *chosen;
        }
        return chosen;
    }
    QFileDialog dialog(&m_owner, QString(), m_lastFolder, QString::fromLatin1(kHexFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    FitIntoScreen(dialog, m_owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        m_chooserCancelled = true;
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    m_lastFolder = QFileInfo(chosen).absolutePath();
    m_lastChosen = QFile::encodeName(chosen).toStdString();
    return m_lastChosen;
}

} // namespace vantrel
