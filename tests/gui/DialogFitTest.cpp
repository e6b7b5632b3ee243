// The main dialog on small or scaled screens: run under screens of several sizes and
// scales (see CMakeLists.txt), it must lie inside the screen's free area with every
// control inside it, shrinking its content where it cannot fit at full scale. It saves
// its picture as dialog-fit-<name>.png in the build tree for people to look at.

#include "GuiTestSupport.h"
#include "qt/DialogTemplates.h"
#include "qt/DialogUnits.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace vantrel {

class CDialogFitTest : public QObject {
    Q_OBJECT

private slots:
    void ScaleShrinksOnlyWhereNeeded();
    void DialogLiesInsideTheScreen();
    void FileChooserLiesInsideTheScreen();

private:
    CSteadyClock m_clock;
};

void CDialogFitTest::ScaleShrinksOnlyWhereNeeded() {
    const struct {
        double m_scale;
        QSize m_available;
        bool m_shrinks;
    } rows[] = {
        {1.0, QSize(1920, 1040), false}, {1.0, QSize(800, 600), false},
        {1.0, QSize(640, 480), true},    {1.25, QSize(1024, 552), true},
        {2.0, QSize(1280, 760), true},   {2.0, QSize(3840, 2100), false},
    };
    for (const auto& row : rows) {
        const double fitted =
            FitDialogScale(row.m_scale, kMainWidthUnits, kMainHeightUnits, row.m_available);
        QVERIFY(fitted <= row.m_scale);
        QCOMPARE(fitted < row.m_scale, row.m_shrinks);
        const QSize size = DialogSizeToPixels(kMainWidthUnits, kMainHeightUnits, fitted);
        QVERIFY(size.width() <= row.m_available.width());
        QVERIFY(size.height() <= row.m_available.height());
    }
}

void CDialogFitTest::DialogLiesInsideTheScreen() {
    CVantrelDlg dialog(m_clock, CDialogSetup{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QRect available = dialog.screen()->availableGeometry();
    if (qEnvironmentVariableIsSet("VANTREL_FIT_WINDOW_MANAGER")) {
        // Under a window manager: once it has framed and placed the dialog, the title bar
        // is there, and on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.frameGeometry().top() < dialog.geometry().top(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(available.contains(dialog.frameGeometry()), 5000);
        QVERIFY(dialog.frameGeometry().top() >= available.top());
    }
    QVERIFY2(available.contains(dialog.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2 in %3x%4")
                            .arg(dialog.frameGeometry().width())
                            .arg(dialog.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
    const QRect inside = dialog.rect();
    for (QWidget* control :
         std::initializer_list<QWidget*>{&dialog.LoaderButton(), &dialog.UpgradeButton(),
                                         &dialog.Progress(), &dialog.Status()}) {
        QVERIFY(inside.contains(control->geometry()));
        QVERIFY(control->isVisible());
    }
    // The progress bar still spans the whole width.
    QCOMPARE(dialog.Progress().geometry().width(), dialog.width());

    const QString name = qEnvironmentVariable("VANTREL_FIT_NAME", QStringLiteral("default"));
    const QString picture =
        QStringLiteral(VANTREL_BINARY_DIR "/tests/gui/dialog-fit-%1.png").arg(name);
    QVERIFY2(dialog.grab().save(picture), qPrintable(picture));
}

// Its Open and Cancel buttons must be on the screen to be pressed.
void CDialogFitTest::FileChooserLiesInsideTheScreen() {
    CVantrelDlg dialog(m_clock, CDialogSetup{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect available = dialog.screen()->availableGeometry();
    QRect chooser;
    QTimer::singleShot(0, [&] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            chooser = files->frameGeometry();
            files->reject();
        }
    });
    QVERIFY(!dialog.ChooseHexFile().has_value());
    QVERIFY(chooser.isValid());
    QVERIFY2(available.contains(chooser), qPrintable(QStringLiteral("%1x%2 at %3,%4 in %5x%6")
                                                         .arg(chooser.width())
                                                         .arg(chooser.height())
                                                         .arg(chooser.x())
                                                         .arg(chooser.y())
                                                         .arg(available.width())
                                                         .arg(available.height())));
}

} // namespace vantrel

QTEST_MAIN(vantrel::CDialogFitTest)
#include "DialogFitTest.moc"
