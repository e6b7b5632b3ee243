#include "qt/VantrelDlg.h"

#include "dialog/LastFirmware.h"
#include "dialog/RefusedFile.h"
#include "qt/AboutDlg.h"
#include "qt/DialogTemplates.h"
#include "qt/FileDrop.h"
#include "qt/LastFirmwareOffer.h"
#include "qt/Translation.h"
#include "qt/WindowIntegration.h"
#include "session/OutcomeReport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

// The font's cell height (ascent plus descent) is what the template's 16 gives; Qt sizes
// fonts by their em, which for Arial is about a tenth smaller.
QFont MakeStatusFont(double scale) {
    QFont font(QString::fromLatin1(kStatusFontFace));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Weight(kStatusFontWeight));
    constexpr int kProbePixels = 100;
    font.setPixelSize(kProbePixels);
    const QFontMetricsF metrics(font);
    const double cell = metrics.ascent() + metrics.descent();
    const double em = kStatusFontCellHeight * scale * kProbePixels / (cell > 0 ? cell : 1.0);
    font.setPixelSize(std::max(1, qRound(em)));
    return font;
}

void Place(QWidget& control, const CControlTemplate& layout, double scale) {
    control.setGeometry(DialogUnitsToPixels(layout.m_rect, scale));
}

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

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool IsActivationKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// A board's failure as the dialog shows it until acknowledged.
const QColor kFailureColour(0xB0, 0x00, 0x00);

} // namespace

CVantrelDlg::CVantrelDlg(IClock& clock, CDialogSetup setup, QWidget* parent)
    : QDialog(parent), m_clock(clock), m_hIcon(AppIcon()), m_settings(std::move(setup.m_settings)),
      m_display(clock), m_support("vantrel-gui (Qt)", m_settings, setup.m_trusted),
      m_background(MakeBackgroundImage(palette().color(QPalette::Window))) {
    m_lastFirmwareStore = std::move(setup.m_lastFirmwareStore);
    CSessionSetup session;
    session.m_cipher = m_settings.m_cipher;
    session.m_trusted = std::move(setup.m_trusted);
    session.m_interactive = true;
    m_session = std::make_unique<CUpgradeSession>(
        std::move(session), m_support.Wrap(std::move(setup.m_transport)), clock, m_wait, m_line);
    m_session->SetTrace(m_support.Trace());
    m_line.Attach(*m_session);
    m_line.SetSound(setup.m_sound);
    m_driver.AfterEachStep([this] { m_line.Act(); });

    // A top-level window of its own (its own taskbar entry) with a caption, the system
    // menu and a close box, but neither minimise nor maximise box and no sizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(Shown(kMainCaption));
    setFixedSize(
        DialogSizeToPixels(kMainWidthUnits, kMainHeightUnits,
                           FittedDialogScale(screen(), kMainWidthUnits, kMainHeightUnits)));
    CreateControls();
    SetAccessibleTexts();
    ApplyButtons();
    RefreshDisplay();

    connect(m_loaderButton, &QPushButton::clicked, this, [this] { OnLoader(); });
    connect(m_upgradeButton, &QPushButton::clicked, this, [this] { OnUpgrade(); });
    connect(m_eachBoard, &QCheckBox::toggled, this, [this](bool on) { OnEachBoard(on); });
    connect(m_acknowledge, &QPushButton::clicked, this, [this] { OnAcknowledge(); });
    for (QWidget* widget :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(m_loaderButton),
          static_cast<QWidget*>(m_upgradeButton), static_cast<QWidget*>(m_eachBoard),
          static_cast<QWidget*>(m_acknowledge)}) {
        widget->installEventFilter(this);
    }
    // A file dropped on the window loads as the chooser's would, when the chooser could
    // be opened.
    new CFileDrop(
        *this, [this] { return m_loaderButton->isEnabled(); },
        [this](const QString& path) {
            m_lastFolder = QFileInfo(path).absolutePath();
            LoadChosen(QFile::encodeName(path).toStdString());
        });
}

// The driver goes first, then the session, whose destructor stops the worker.
CVantrelDlg::~CVantrelDlg() = default;

std::optional<std::string> CVantrelDlg::ChooseHexFile() {
    if (m_fileChooserHook) {
        return m_fileChooserHook();
    }
    QFileDialog dialog(this, QString(), m_lastFolder, Shown(kHexFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    FitIntoScreen(dialog, *this);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    m_lastFolder = QFileInfo(chosen).absolutePath();
    return QFile::encodeName(chosen).toStdString();
}

void CVantrelDlg::OnLoader() {
    // A cancelled chooser is no error: the file loaded before stays.
    const std::optional<std::string> chosen = ChooseHexFile();
    if (!chosen) {
        return;
    }
    LoadChosen(*chosen);
}

void CVantrelDlg::LoadChosen(const std::string& path) {
    m_lastChosen = path;
    m_support.SetFirmware(path);
    if (m_lastFirmwareStore) {
        if (const std::optional<CLastFirmware> chosen =
                DescribeFirmwareFile(path, QDateTime::currentSecsSinceEpoch())) {
            WriteLastFirmware(*m_lastFirmwareStore, *chosen);
        }
    }
    m_session->LoadFile(path);
    m_driver.Rearm();
}

void CVantrelDlg::OfferLastFirmware() {
    if (!m_lastFirmwareStore) {
        return;
    }
    const std::optional<CLastFirmware> last = ReadLastFirmware(*m_lastFirmwareStore);
    if (!last) {
        return;
    }
    const ELastFirmwareState state = CheckLastFirmware(*last);
    if (state == ELastFirmwareState::Gone) {
        return;
    }
    const QString question = LastFirmwareQuestion(*last, state);
    bool yes = false;
    if (m_offerQuestionHook) {
        yes = m_offerQuestionHook(question);
    } else {
        QMessageBox box(state == ELastFirmwareState::Changed ? QMessageBox::Warning
                                                             : QMessageBox::Question,
                        Shown(kMainCaption), question, QMessageBox::Yes | QMessageBox::No, this);
        // A changed file takes a deliberate "Yes".
        box.setDefaultButton(state == ELastFirmwareState::Changed ? QMessageBox::No
                                                                  : QMessageBox::Yes);
        yes = box.exec() == QMessageBox::Yes;
    }
    if (yes && !m_lastChosen.empty()) {
        return; // a file chosen meanwhile stays
    }
    if (yes) {
        const QString path = QFile::decodeName(last->m_path.c_str());
        m_lastFolder = QFileInfo(path).absolutePath();
        LoadChosen(last->m_path);
    }
}

void CVantrelDlg::OnUpgrade() {
    m_session->Upgrade();
    m_driver.Rearm();
}

void CVantrelDlg::OnEachBoard(bool on) {
    m_eachBoardUsed = true;
    if (on) {
        // Each turn on counts afresh; the counts stay in view when it is turned off.
        m_unitsLine->setText(Shown(UnitsText(0, 0, std::string())));
        m_unitsLine->show();
    }
    m_line.SetOn(on);
    m_driver.Rearm();
}

void CVantrelDlg::OnAcknowledge() {
    m_line.Acknowledge();
    ShowHeldFailure();
    FocusFirstEnabled();
    m_driver.Rearm();
}

void CVantrelDlg::ShowHeldFailure() {
    const CHeldFailure& failure = m_line.HeldFailure();
    if (failure.m_count == 0) {
        m_failureLine->hide();
        m_acknowledge->hide();
        return;
    }
    m_failureLine->setText(Shown(HeldFailureText(
        failure.m_count, Shown(failure.m_text).toStdString(),
        *failure.m_causeText.m_format == 0 ? failure.m_cause
                                           : Shown(failure.m_causeText).toStdString())));
    m_failureLine->show();
    m_acknowledge->show();
    // One key acknowledges; what else has the focus can wait until then.
    m_acknowledge->setFocus();
}

void CVantrelDlg::OnFailureSound() {
    if (m_soundHook) {
        m_soundHook();
        return;
    }
    QApplication::beep();
}

void CVantrelDlg::OnPhase(EUpgradePhase phase) {
    m_support.OnPhase(phase);
    m_display.OnPhase(phase);
    RefreshDisplay();
}

void CVantrelDlg::OnProgress(const CSessionProgress& progress) {
    m_display.OnProgress(progress.m_recordsDone, progress.m_recordsTotal);
    RefreshDisplay();
}

void CVantrelDlg::OnVerified(bool matches) {
    m_display.OnVerified(matches);
}

void CVantrelDlg::OnCapabilities(const CCapabilities& capabilities) {
    m_caps = capabilities;
    ApplyButtons();
    FocusFirstEnabled();
}

void CVantrelDlg::ApplyButtons() {
    for (const auto& [button, enabled] :
         {std::pair{m_loaderButton, m_caps.m_load}, std::pair{m_upgradeButton, m_caps.m_upgrade}}) {
        if (button->isEnabledTo(this) != enabled) {
            button->setEnabled(enabled);
            // At once: the next turn of the loop may be a while away mid-upgrade.
            if (button->isVisible()) {
                button->repaint();
            }
        }
    }
}

void CVantrelDlg::OnConnection(bool connected) {
    m_support.OnConnection(connected);
    m_status->setText(Shown(connected ? kTextConnected : kTextDisconnected));
}

void CVantrelDlg::OnBar(std::uint16_t upper, std::uint16_t position) {
    m_progressUpper = upper;
    // A range of 0..0 would make Qt animate a busy bar.
    m_progress->setRange(0, std::max<int>(upper, 1));
    m_progress->setValue(m_display.BarCleared() ? 0 : std::min(position, m_progressUpper));
}

void CVantrelDlg::OnLoaded(const CSessionLoad& load) {
    if (load.m_result.m_loaded) {
        m_display.SetFile(load.m_file);
        RefreshDisplay();
        // Enter now starts the upgrade rather than choosing again.
        if (m_upgradeButton->isEnabled()) {
            m_upgradeButton->setDefault(true);
            m_upgradeButton->setFocus();
        }
        return;
    }
    // The refused file has replaced the one before: nothing of that one is shown.
    m_display.ClearFile();
    RefreshDisplay();
    CMessageBoxRequest box;
    box.m_text = load.m_result.m_text;
    box.m_caption = load.m_result.m_caption;
    box.m_icon = EBoxIcon::Warning;
    box.m_detail = RefusedText(DescribeRefusedFile(m_lastChosen, load.m_result.m_problem),
                               [](const char* english) { return Shown(english).toStdString(); });
    QueueBox(std::move(box));
}

void CVantrelDlg::OnUnitEnded(const CSessionOutcome& outcome, const CStationTotals& totals) {
    // No box stands between one board and the next; the line counts them. A close
    // question stays: it holds the next board until answered.
    COutcomeContext context;
    context.m_device = m_session->DevicePath();
    context.m_firmwarePath = m_lastChosen;
    m_support.OnOutcome(ReportOutcome(outcome, context));
    RefreshDisplay();
    m_unitsLine->setText(
        Shown(UnitsText(std::uint32_t(totals.m_passed), std::uint32_t(totals.Failed()),
                        Shown(outcome.m_dialogText).toStdString())));
    ShowHeldFailure();
}

void CVantrelDlg::OnOutcome(const CSessionOutcome& outcome) {
    if (m_session->Outcome()) {
        return; // the session's own end, as the dialog closes
    }
    // Under the box's own text: the cause, the figures and the hint, as every face says
    // them, in the reader's language.
    COutcomeContext context;
    context.m_device = m_session->DevicePath();
    context.m_firmwarePath = m_lastChosen;
    const COutcomeReport report = ReportOutcome(outcome, context);
    m_support.OnOutcome(report);
    const std::string figures =
        BoxText(report, [](const char* english) { return Shown(english).toStdString(); });
    RefreshDisplay();
    // Nothing runs any more: the question whether to close during an upgrade is moot.
    if (m_asking) {
        m_questionWithdrawn = true;
        if (m_closeQuestion) {
            m_closeQuestion->done(QMessageBox::No);
        }
    }
    if (outcome.m_dialogText.empty()) {
        return;
    }
    CMessageBoxRequest box;
    box.m_text = outcome.m_dialogText;
    box.m_caption = outcome.m_dialogCaption;
    box.m_icon = outcome.m_dialogWarning ? EBoxIcon::Warning : EBoxIcon::None;
    box.m_figures = figures;
    box.m_result = true;
    QueueBox(std::move(box));
}

void CVantrelDlg::RefreshDisplay() {
    const QString fileLine = FromUtf8(m_display.FileLine());
    m_fileLine->setText(fileLine);
    m_fileLine->setVisible(!fileLine.isEmpty());
    m_phaseLine->setText(Shown(m_display.PhaseText()));
    if (m_display.BarCleared()) {
        m_progress->setValue(0);
    }
}

void CVantrelDlg::QueueBox(CMessageBoxRequest request) {
    QMetaObject::invokeMethod(
        this, [this, request = std::move(request)] { ShowBox(request); }, Qt::QueuedConnection);
}

void CVantrelDlg::ShowBox(const CMessageBoxRequest& request) {
    if (m_messageBoxHook) {
        m_messageBoxHook(request);
        return;
    }
    QMessageBox box(request.m_icon == EBoxIcon::Warning ? QMessageBox::Warning
                                                        : QMessageBox::NoIcon,
                    Shown(request.m_caption), Shown(request.m_text), QMessageBox::Ok, this);
    const std::string& more = !request.m_detail.empty() ? request.m_detail : request.m_figures;
    if (!more.empty()) {
        // In the box's own text, not behind "Show Details...".
        box.setInformativeText(FromUtf8(more));
        // Wide enough for the longest line: the box would otherwise wrap them to the width
        // of its short text.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            int widest = 0;
            for (const QString& line : FromUtf8(more).split(QLatin1Char('\n'))) {
                widest = std::max(widest, box.fontMetrics().horizontalAdvance(line));
            }
            grid->addItem(new QSpacerItem(widest + box.fontMetrics().averageCharWidth() * 8, 0,
                                          QSizePolicy::Minimum, QSizePolicy::Expanding),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (request.m_result) {
        AddSupportButtons(box, request);
    }
    box.exec();
}

void CVantrelDlg::AddSupportButtons(QMessageBox& box, const CMessageBoxRequest& request) {
    QPushButton* copy = box.addButton(Shown(kTextCopyDetails), QMessageBox::ActionRole);
    QPushButton* save = box.addButton(Shown(kTextSaveLog), QMessageBox::ActionRole);
    copy->setAccessibleName(Shown(kTextCopyDetails));
    copy->setAccessibleDescription(Shown(kTextCopyDetailsDescription));
    save->setAccessibleName(Shown(kTextSaveLog));
    save->setAccessibleDescription(Shown(kTextSaveLogDescription));
    // Every button of a box closes it; these two only act, so that the user may copy,
    // save and still read the result. OK stays the default, Enter and Esc close.
    for (QPushButton* button : {copy, save}) {
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        button->setAutoDefault(false);
    }
    box.setDefaultButton(QMessageBox::Ok);
    const QString shown =
        Shown(request.m_text) + QStringLiteral("\n") + FromUtf8(request.m_figures);
    connect(copy, &QPushButton::clicked, &box, [this, shown] {
        QGuiApplication::clipboard()->setText(
            FromUtf8(m_support.Details(shown.toUtf8().toStdString())));
    });
    connect(save, &QPushButton::clicked, &box, [this, &box] { SaveLog(box); });
}

void CVantrelDlg::SaveLog(QWidget& owner) {
    const QString suggested = FromUtf8(m_support.DefaultFileName());
    std::optional<std::string> chosen;
    if (m_saveChooserHook) {
        chosen = m_saveChooserHook(suggested);
    } else {
        QFileDialog dialog(&owner, Shown(kTextSaveLog), QDir(m_lastFolder).filePath(suggested));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        FitIntoScreen(dialog, *this);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
        }
    }
    if (!chosen) {
        return;
    }
    std::string error;
    if (!m_support.Save(*chosen, error)) {
        // The reason names the file, in the system's words.
        QMessageBox failed(QMessageBox::Warning, Shown(kTextSaveLog), FromUtf8(error),
                           QMessageBox::Ok, &owner);
        failed.exec();
    }
}

bool CVantrelDlg::eventFilter(QObject* watched, QEvent* event) {
    // A key held after a result (its first press closed the box) repeats into the dialog;
    // only a press of its own may start another upgrade or choose again.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->isAutoRepeat() && IsActivationKey(key->key())) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CVantrelDlg::FocusFirstEnabled() {
    // The check box has the focus at start only because both buttons are off.
    const QWidget* focus = focusWidget();
    if (focus != nullptr && focus->isEnabled() && (focus != m_eachBoard || m_eachBoardUsed)) {
        return;
    }
    for (QPushButton* button : {m_upgradeButton, m_loaderButton}) {
        if (button->isEnabled()) {
            button->setFocus();
            return;
        }
    }
}

bool CVantrelDlg::AskToClose() {
    const QString question = Shown(kTextCloseDuringUpgrade);
    if (m_closeQuestionHook) {
        return m_closeQuestionHook(question);
    }
    QMessageBox box(QMessageBox::Warning, Shown(kMainCaption), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    m_closeQuestion = &box;
    const bool yes = box.exec() == QMessageBox::Yes;
    m_closeQuestion = nullptr;
    return yes;
}

void CVantrelDlg::reject() {
    // The upgrade runs on while the question is open. Should it end meanwhile, the
    // question is withdrawn and the dialog stays to show how it ended; in each-board
    // mode the question holds the next board instead, until answered.
    if (m_session->Upgrading() && !m_asking) {
        m_line.SetHeld(true);
        m_driver.Rearm();
        m_asking = true;
        m_questionWithdrawn = false;
        const bool yes = AskToClose();
        m_asking = false;
        if (!yes || std::exchange(m_questionWithdrawn, false)) {
            m_line.SetHeld(false);
            m_driver.Rearm();
            return;
        }
    } else if (m_asking) {
        return;
    }
    QDialog::reject();
}

void CVantrelDlg::CreateControls() {
    const double scale = FittedDialogScale(screen(), kMainWidthUnits, kMainHeightUnits);

    // Created in tab order.
    m_loaderButton = new QPushButton(Shown(kLoaderTemplate.m_text), this);
    Place(*m_loaderButton, kLoaderTemplate, scale);

    m_progress = new QProgressBar(this);
    m_progress->setOrientation(Qt::Horizontal);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    Place(*m_progress, kProgressTemplate, scale);

    m_upgradeButton = new QPushButton(Shown(kUpgradeTemplate.m_text), this);
    Place(*m_upgradeButton, kUpgradeTemplate, scale);

    m_status = new QLabel(Shown(kStatusTemplate.m_text), this);
    m_status->setAlignment(Qt::AlignCenter);
    // The text sits on the dialog's own colour, not on the picture.
    m_status->setAutoFillBackground(true);
    m_status->setBackgroundRole(QPalette::Window);
    Place(*m_status, kStatusTemplate, scale);

    // Beside the template's controls, under the bar: the file, then the phase.
    auto makeLine = [this, scale](const CDialogRect& rect) {
        auto* line = new QLabel(this);
        line->setTextFormat(Qt::PlainText);
        line->setAutoFillBackground(true);
        line->setBackgroundRole(QPalette::Window);
        line->setContentsMargins(DialogUnitsToPixelsX(2, scale), 0, 0, 0);
        // Shrinks with the dialog where the screen is too small for its full scale.
        QFont font = line->font();
        font.setPixelSize(std::max(1, qRound(kLineFontPixels * scale)));
        line->setFont(font);
        line->setGeometry(DialogUnitsToPixels(rect, scale));
        return line;
    };
    m_fileLine = makeLine(kFileLineRect);
    m_phaseLine = makeLine(kPhaseLineRect);
    m_fileLine->hide();

    m_eachBoard = new QCheckBox(Shown(kTextUpgradeEachBoard), this);
    m_eachBoard->setAutoFillBackground(true);
    m_eachBoard->setBackgroundRole(QPalette::Window);
    m_eachBoard->setContentsMargins(DialogUnitsToPixelsX(2, scale), 0, 0, 0);
    m_eachBoard->setFont(m_phaseLine->font());
    m_eachBoard->setGeometry(DialogUnitsToPixels(kEachBoardRect, scale));
    m_unitsLine = makeLine(kUnitsLineRect);
    m_unitsLine->hide();
    m_failureLine = makeLine(kFailureLineRect);
    m_failureLine->setWordWrap(true);
    QPalette failurePalette = m_failureLine->palette();
    failurePalette.setColor(QPalette::WindowText, kFailureColour);
    m_failureLine->setPalette(failurePalette);
    m_failureLine->hide();
    m_acknowledge = new QPushButton(Shown(kTextAcknowledge), this);
    m_acknowledge->setFont(m_phaseLine->font());
    m_acknowledge->setGeometry(DialogUnitsToPixels(kAcknowledgeRect, scale));
    m_acknowledge->hide();

    m_loaderButton->setObjectName(QStringLiteral("loader"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_upgradeButton->setObjectName(QStringLiteral("upgrade"));
    m_status->setObjectName(QStringLiteral("status"));
    m_fileLine->setObjectName(QStringLiteral("file"));
    m_phaseLine->setObjectName(QStringLiteral("phase"));
    m_eachBoard->setObjectName(QStringLiteral("each-board"));
    m_unitsLine->setObjectName(QStringLiteral("units"));
    m_failureLine->setObjectName(QStringLiteral("failure"));
    m_acknowledge->setObjectName(QStringLiteral("acknowledge"));
    setTabOrder(m_loaderButton, m_upgradeButton);
    setTabOrder(m_upgradeButton, m_eachBoard);
    setTabOrder(m_eachBoard, m_acknowledge);
}

void CVantrelDlg::SetAccessibleTexts() {
    // Names for what a screen reader announces; the buttons' and the check box's are
    // their own texts, said again so that no toolkit default stands in.
    setAccessibleName(Shown(kMainCaption));
    m_loaderButton->setAccessibleName(Shown(kLoaderTemplate.m_text));
    m_loaderButton->setAccessibleDescription(Shown(kTextLoaderDescription));
    m_upgradeButton->setAccessibleName(Shown(kUpgradeTemplate.m_text));
    m_upgradeButton->setAccessibleDescription(Shown(kTextUpgradeDescription));
    m_eachBoard->setAccessibleName(Shown(kTextUpgradeEachBoard));
    m_progress->setAccessibleName(Shown(kTextProgressName));
    m_status->setAccessibleName(Shown(kTextStatusName));
    m_fileLine->setAccessibleName(Shown(kTextFileLineName));
    m_phaseLine->setAccessibleName(Shown(kTextPhaseLineName));
    m_unitsLine->setAccessibleName(Shown(kTextUnitsLineName));
    m_failureLine->setAccessibleName(Shown(kTextFailureLineName));
    m_acknowledge->setAccessibleName(Shown(kTextAcknowledge));
    m_acknowledge->setAccessibleDescription(Shown(kTextAcknowledgeDescription));
}

void CVantrelDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        KeepOnScreen();
        OnInitDialog();
    }
}

void CVantrelDlg::KeepOnScreen() {
    // A window manager places the dialog itself. Moving it before the manager has framed
    // it would give the client area's position (static gravity): a dialog as tall as the
    // screen then lands at y = 0 with its title bar above the screen. So the dialog waits
    // for its frame and only then, and only where the frame is off the free area, moves
    // the frame back onto it. Without a window manager (offscreen) there is no frame to
    // wait for.
    const QString platform = QGuiApplication::platformName();
    const bool framed =
        platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    constexpr int kFrameLooks = 40;
    constexpr int kFrameLookMs = 50;
    if (framed && frameGeometry() == geometry() && m_frameLooks < kFrameLooks) {
        ++m_frameLooks;
        QTimer::singleShot(kFrameLookMs, this, [this] { KeepOnScreen(); });
        return;
    }
    const QScreen* shown = screen();
    if (shown == nullptr || windowHandle() == nullptr) {
        return;
    }
    const QRect available = shown->availableGeometry();
    const QRect frame = frameGeometry();
    const int left = std::clamp(frame.left(), available.left(),
                                std::max(available.left(), available.right() + 1 - frame.width()));
    const int top = std::clamp(frame.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - frame.height()));
    if (QPoint(left, top) != frame.topLeft()) {
        windowHandle()->setFramePosition(QPoint(left, top));
    }
}

void CVantrelDlg::OnInitDialog() {
    m_integration = std::make_unique<CWindowIntegration>(
        *this, CWindowCallbacks{[this] { ShowAbout(); },
                                [this](std::uint32_t eventType, const CDeviceEvent* event) {
                                    if (event != nullptr) {
                                        m_session->DeviceChanged(eventType, *event);
                                        m_driver.Rearm();
                                    }
                                }});

    setWindowIcon(m_hIcon);

    m_statusFont = MakeStatusFont(FittedDialogScale(screen(), kMainWidthUnits, kMainHeightUnits));
    m_status->setFont(m_statusFont);
    m_status->update();

    m_driver.Drive(*m_session);
    // Once the dialog is up, never from within the show.
    QMetaObject::invokeMethod(
        this, [this] { OfferLastFirmware(); }, Qt::QueuedConnection);
}

void CVantrelDlg::ShowAbout() {
    CAboutDlg about(QString::fromStdString(m_settings.m_aboutUrl), m_hIcon, this);
    about.exec();
}

void CVantrelDlg::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QSize devicePixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    painter.drawPixmap(rect(), m_background.At(devicePixels));
}

bool CVantrelDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (m_integration && m_integration->NativeEvent(message, result)) {
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}

} // namespace vantrel
