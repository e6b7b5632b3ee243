// The dialogs as drawn: every control where its template puts it, the status text whole
// inside its control, the background painted from one cached picture. The main dialog
// is also saved as dialog.png in the build tree for people to look at.

#include "GuiTestSupport.h"
#include "dialog/PictureTexts.h"
#include "qt/AboutDlg.h"
#include "qt/Artwork.h"
#include "qt/DialogTemplates.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace vantrel {

class CDialogPictureTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void ControlsSitWhereTheTemplatePutsThem();
    void StatusTextFitsItsControl();
    void BackgroundIsPaintedFromOneCachedPicture();
    void TheNativeDialogsPictureLeavesItsTextsToIt();
    void AboutBoxFollowsItsTemplate();

private:
    CSteadyClock m_clock;
};

void CDialogPictureTest::init() {
    // The pixel values below are the templates' dialog units at 96 DPI.
    if (DialogScale(QGuiApplication::primaryScreen()) != 1.0) {
        QSKIP("the expected pixels are those of a 96 DPI screen");
    }
}

void CDialogPictureTest::ControlsSitWhereTheTemplatePutsThem() {
    CVantrelDlg dialog(m_clock, CDialogSetup{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // 508 x 305 units; fixed, with a close box but no minimise or maximise box.
    QCOMPARE(dialog.size(), QSize(762, 496));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvane RX4 upgrade"));
    const QPoint screenCentre = dialog.screen()->availableGeometry().center();
    QVERIFY((dialog.frameGeometry().center() - screenCentre).manhattanLength() < 50);

    const struct {
        QWidget* m_control;
        QRect m_pixels;
    } expected[] = {
        {&dialog.LoaderButton(), QRect(521, 283, 113, 29)},
        {&dialog.Progress(), QRect(0, 395, 762, 24)},
        {&dialog.UpgradeButton(), QRect(522, 322, 113, 31)},
        {&dialog.Status(), QRect(525, 241, 107, 21)},
    };
    for (const auto& row : expected) {
        QCOMPARE(row.m_control->geometry(), row.m_pixels);
    }
    QCOMPARE(dialog.LoaderButton().text(), QStringLiteral("Loader"));
    QCOMPARE(dialog.UpgradeButton().text(), QStringLiteral("Upgrade"));
    QCOMPARE(dialog.Progress().orientation(), Qt::Horizontal);
    QVERIFY(dialog.Status().alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(dialog.Status().alignment().testFlag(Qt::AlignVCenter));
    QCOMPARE(dialog.LoaderButton().nextInFocusChain(), &dialog.Progress());
    QCOMPARE(dialog.Progress().nextInFocusChain(), &dialog.UpgradeButton());

    const QString picture = QStringLiteral(VANTREL_BINARY_DIR "/tests/gui/dialog.png");
    QVERIFY2(dialog.grab().save(picture), qPrintable(picture));
}

void CDialogPictureTest::StatusTextFitsItsControl() {
    CVantrelDlg dialog(m_clock, CDialogSetup{});
    dialog.show();
    QLabel& status = dialog.Status();

    const QFont font = status.font();
    QVERIFY(QFontInfo(font).weight() >= QFont::Bold);
    const QFontMetrics metrics(font);
    // A cell 16 pixels high, as the template's font asks, give or take the rounding.
    QVERIFY(std::abs(metrics.ascent() + metrics.descent() - 16) <= 1);

    for (const char* text : {"Disconnected", "Connected"}) {
        const QRect room = status.contentsRect();
        const QRect needed =
            metrics.boundingRect(room, int(status.alignment()), QString::fromLatin1(text));
        QVERIFY2(room.contains(needed), text);
    }
}

void CDialogPictureTest::BackgroundIsPaintedFromOneCachedPicture() {
    CVantrelDlg dialog(m_clock, CDialogSetup{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QImage first = dialog.grab().toImage();
    const qint64 cached = dialog.BackgroundCacheKey();
    for (int i = 0; i < 5; ++i) {
        dialog.repaint();
    }
    QCOMPARE(dialog.BackgroundCacheKey(), cached);
    QCOMPARE(dialog.grab().toImage(), first);

    // The picture covers the client area: the corners are not the dialog's own colour.
    const QColor plain = dialog.palette().color(QPalette::Window);
    for (const QPoint corner : {QPoint(2, 2), QPoint(first.width() - 3, first.height() - 3)}) {
        QVERIFY(first.pixelColor(corner) != plain);
    }

    const QIcon icon = AppIcon();
    QVERIFY(icon.availableSizes().contains(QSize(kAppIconSize, kAppIconSize)));
}

// The native dialog writes the picture's texts over its copy where the shared layout
// says: that layout is the template's, and the picture rendered for it differs from the
// Qt dialog's in those boxes only.
void CDialogPictureTest::TheNativeDialogsPictureLeavesItsTextsToIt() {
    QCOMPARE(kPictureLayoutWidth, double(DialogUnitsToPixelsX(kMainWidthUnits, 1.0)));
    QCOMPARE(kPictureLayoutHeight, double(DialogUnitsToPixelsY(kMainHeightUnits, 1.0)));
    // The card's label over the status text and the buttons, the footer's below the bar.
    const QRectF controls = QRectF(DialogUnitsToPixels(kStatusTemplate.m_rect, 1.0))
                                .united(QRectF(DialogUnitsToPixels(kLoaderTemplate.m_rect, 1.0)))
                                .united(QRectF(DialogUnitsToPixels(kUpgradeTemplate.m_rect, 1.0)));
    const CPictureText& card = kPictureTexts[kFirstStepText + kStepCount];
    QCOMPARE(QRectF(card.m_left, card.m_top, card.m_width, card.m_height),
             QRectF(controls.left() - 31, controls.top() - 35 + 12, controls.width() + 62, 16));
    const double footer = QRectF(DialogUnitsToPixels(kProgressTemplate.m_rect, 1.0)).bottom();
    for (const CPictureText& text : {kPictureTexts[5], kPictureTexts[6]}) {
        QCOMPARE(text.m_top, footer);
        QCOMPARE(text.m_top + text.m_height, kPictureLayoutHeight);
    }

    const QColor panel(240, 240, 240);
    const QImage withTexts = MakeBackgroundImage(panel);
    const QImage without = MakeBackgroundImage(panel, false);
    const double scaleX = kBackgroundWidth / kPictureLayoutWidth;
    const double scaleY = kBackgroundHeight / kPictureLayoutHeight;
    std::vector<QRect> boxes;
    std::vector<int> changed;
    for (const CPictureText& text : kPictureTexts) {
        boxes.push_back(QRectF(text.m_left * scaleX, text.m_top * scaleY, text.m_width * scaleX,
                               text.m_height * scaleY)
                            .toAlignedRect());
        changed.push_back(0);
    }
    int outside = 0;
    for (int y = 0; y < withTexts.height(); y += 2) {
        for (int x = 0; x < withTexts.width(); x += 2) {
            if (withTexts.pixel(x, y) == without.pixel(x, y)) {
                continue;
            }
            bool inside = false;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                if (boxes[i].contains(x, y)) {
                    ++changed[i];
                    inside = true;
                }
            }
            outside += inside ? 0 : 1;
        }
    }
    QCOMPARE(outside, 0);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        QVERIFY2(changed[i] > 100, kPictureTexts[i].m_text);
    }
}

void CDialogPictureTest::AboutBoxFollowsItsTemplate() {
    CAboutDlg about(QString::fromLatin1(kDefaultAboutUrl), AppIcon());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));

    QCOMPARE(about.size(), QSize(353, 89)); // 235 x 55 units
    QCOMPARE(about.windowTitle(), QStringLiteral("About Korvane"));
    auto* ok = about.findChild<QPushButton*>();
    QVERIFY(ok != nullptr);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(263, 26, 75, 26));
    QVERIFY(ok->isDefault());

    // The default address is shown whole, and left of the OK button.
    const QLabel& address = about.Address();
    QVERIFY(address.text().contains(QString::fromLatin1(kDefaultAboutUrl)));
    QCOMPARE(address.geometry().topLeft(), QPoint(68, 33));
    QVERIFY(address.geometry().right() < ok->geometry().left());
}

} // namespace vantrel

QTEST_MAIN(vantrel::CDialogPictureTest)
#include "DialogPictureTest.moc"
