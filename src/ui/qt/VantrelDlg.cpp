#include "ui/qt/VantrelDlg.h"

#include "ui/qt/AboutDlg.h"
#include "ui/qt/DialogTemplates.h"
#include "ui/qt/WindowIntegration.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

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

} // namespace

CVantrelDlg::CVantrelDlg(IClock& clock, CDialogSetup setup, QWidget* parent)
    : QDialog(parent), m_hIcon(AppIcon()), m_settings(std::move(setup.m_settings)),
      m_sink([this](const CLoaderNotification& notification) { OnNotification(notification); }),
      m_engine(clock), m_display(clock),
      m_watcher([this](const CDeviceEvent& event) { OnDeviceEvent(event); }),
      m_background(MakeBackgroundImage(palette().color(QPalette::Window))) {
    m_engine.Link().SetTransport(std::move(setup.m_transport));

    // A top-level window of its own (its own taskbar entry) with a caption, the system
    // menu and a close box, but neither minimise nor maximise box and no sizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setFixedSize(
        DialogSizeToPixels(kMainWidthUnits, kMainHeightUnits,
                           FittedDialogScale(screen(), kMainWidthUnits, kMainHeightUnits)));
    CreateControls();

    m_host =
        std::make_unique<CQtControllerHost>(*this, *m_loaderButton, *m_upgradeButton, *m_status,
                                            *m_progress, [this](int timerId) { OnTimer(timerId); });
    m_controller =
        std::make_unique<CUpgradeController>(*m_host, m_engine, m_sink, m_settings.m_cipher);

    m_host->AttachDisplay(m_display, *m_fileLine, *m_phaseLine);
    m_host->AttachUnitsLine(*m_unitsLine);

    connect(m_loaderButton, &QPushButton::clicked, this, [this] { OnLoader(); });
    connect(m_upgradeButton, &QPushButton::clicked, this, [this] { OnUpgrade(); });
    connect(m_eachBoard, &QCheckBox::toggled, this, [this](bool on) { OnEachBoard(on); });
}

void CVantrelDlg::OnLoader() {
    m_controller->OnBnClickedLoader();
    const ELoadError cause = m_engine.File().LastError().m_cause;
    if (cause == ELoadError::None) {
        m_host->ShowLoadedFile(DescribeLoadedFile(m_engine.File(), m_engine.BuildImageSummary()));
        // Enter now starts the upgrade rather than choosing again.
        if (m_upgradeButton->isEnabled()) {
            m_upgradeButton->setDefault(true);
            m_upgradeButton->setFocus();
        }
    }
    m_host->EndLoad();
    WatchTransport();
}

void CVantrelDlg::OnUpgrade() {
    m_controller->OnBnClickedUpgrade();
    WatchTransport();
}

void CVantrelDlg::OnEachBoard(bool on) {
    m_eachBoardUsed = true;
    if (on) {
        // Each turn on counts afresh; the counts stay in view when it is turned off.
        m_unitsLine->setText(QString::fromStdString(DescribeUnits(0, 0, std::string())));
        m_unitsLine->show();
    }
    m_controller->SetUpgradeEachBoard(on);
    WatchTransport();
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
    const QString question = QString::fromLatin1(kTextCloseDuringUpgrade);
    if (m_closeQuestionHook) {
        return m_closeQuestionHook(question);
    }
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMainCaption), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CVantrelDlg::reject() {
    // The upgrade runs on while the question is open; it may have ended by the answer,
    // but the next board waits for it.
    if (m_controller && m_controller->Upgrading()) {
        m_controller->SetHeld(true);
        if (!AskToClose()) {
            m_controller->SetHeld(false);
            WatchTransport();
            return;
        }
    }
    QDialog::reject();
}

// The members go in reverse order: the controller and its timers first, then the engine,
// whose destructor stops the worker, and only then the sink that worker posted into.
CVantrelDlg::~CVantrelDlg() = default;

void CVantrelDlg::CreateControls() {
    const double scale = FittedDialogScale(screen(), kMainWidthUnits, kMainHeightUnits);

    // Created in tab order.
    m_loaderButton = new QPushButton(QString::fromLatin1(kLoaderTemplate.m_text), this);
    Place(*m_loaderButton, kLoaderTemplate, scale);

    m_progress = new QProgressBar(this);
    m_progress->setOrientation(Qt::Horizontal);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    Place(*m_progress, kProgressTemplate, scale);

    m_upgradeButton = new QPushButton(QString::fromLatin1(kUpgradeTemplate.m_text), this);
    Place(*m_upgradeButton, kUpgradeTemplate, scale);

    m_status = new QLabel(QString::fromLatin1(kStatusTemplate.m_text), this);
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

    m_eachBoard = new QCheckBox(QString::fromLatin1(kTextUpgradeEachBoard), this);
    m_eachBoard->setAutoFillBackground(true);
    m_eachBoard->setBackgroundRole(QPalette::Window);
    m_eachBoard->setContentsMargins(DialogUnitsToPixelsX(2, scale), 0, 0, 0);
    m_eachBoard->setFont(m_phaseLine->font());
    m_eachBoard->setGeometry(DialogUnitsToPixels(kEachBoardRect, scale));
    m_unitsLine = makeLine(kUnitsLineRect);
    m_unitsLine->hide();

    m_loaderButton->setObjectName(QStringLiteral("loader"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_upgradeButton->setObjectName(QStringLiteral("upgrade"));
    m_status->setObjectName(QStringLiteral("status"));
    m_fileLine->setObjectName(QStringLiteral("file"));
    m_phaseLine->setObjectName(QStringLiteral("phase"));
    m_eachBoard->setObjectName(QStringLiteral("each-board"));
    m_unitsLine->setObjectName(QStringLiteral("units"));
    setTabOrder(m_loaderButton, m_upgradeButton);
    setTabOrder(m_upgradeButton, m_eachBoard);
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
    // Centred by the platform, a dialog as tall as the screen can start above it, its
    // title bar out of reach.
    const QScreen* shown = screen();
    if (shown == nullptr) {
        return;
    }
    const QRect available = shown->availableGeometry();
    const QRect frame = frameGeometry();
    const int left = std::clamp(frame.left(), available.left(),
                                std::max(available.left(), available.right() + 1 - frame.width()));
    const int top = std::clamp(frame.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - frame.height()));
    if (QPoint(left, top) != frame.topLeft()) {
        move(left, top);
    }
}

void CVantrelDlg::OnInitDialog() {
    m_integration = std::make_unique<CWindowIntegration>(
        *this, CWindowCallbacks{[this] { ShowAbout(); },
                                [this](std::uint32_t eventType, const CDeviceEvent* event) {
                                    m_controller->OnDeviceChange(eventType, event);
                                }});

    setWindowIcon(m_hIcon);

    m_statusFont = MakeStatusFont(FittedDialogScale(screen(), kMainWidthUnits, kMainHeightUnits));
    m_status->setFont(m_statusFont);
    m_status->update();

    m_controller->ResetController();
    WatchTransport();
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

void CVantrelDlg::OnTimer(int timerId) {
    m_controller->OnTimer(timerId);
    WatchTransport();
}

void CVantrelDlg::OnNotification(const CLoaderNotification& notification) {
    m_controller->OnNotification(notification);
    FocusFirstEnabled();
    WatchTransport();
}

void CVantrelDlg::OnDeviceEvent(const CDeviceEvent& event) {
    m_controller->OnDeviceChange(event.m_event, &event);
    WatchTransport();
}

void CVantrelDlg::WatchTransport() {
    m_watcher.Watch(m_engine.Link().Transport());
}

bool CVantrelDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (m_integration && m_integration->NativeEvent(message, result)) {
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}

} // namespace vantrel
