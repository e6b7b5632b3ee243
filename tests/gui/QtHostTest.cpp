// The Qt host on its own: real message boxes that nest while timers and notifications
// go on, notifications that carry their own copy across threads, the progress bar's
// edges and the real file chooser.

#include "GuiTestSupport.h"
#include "ui/RefusedFile.h"
#include "ui/qt/QtControllerHost.h"
#include "ui/qt/QtLoaderSink.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

constexpr int kWaitMs = 20000;

struct CSeenBox {
    QString m_text;
    QString m_caption;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QString m_detail; // the box's informative text
    int m_openBoxes = 0;
    QString m_hidden; // behind "Show Details..."
};

CSeenBox Look(const CQtControllerHost& host) {
    CSeenBox seen;
    if (QMessageBox* box = testing::ActiveMessageBox()) {
        seen = {box->text(),
                box->windowTitle(),
                box->icon(),
                box->informativeText(),
                host.OpenMessageBoxes(),
                box->detailedText()};
    }
    return seen;
}

void CloseActiveBox() {
    if (QMessageBox* box = testing::ActiveMessageBox()) {
        box->accept();
    }
}

// A window with the four controls, as the host needs it.
struct CHostFixture {
    QWidget m_window;
    QPushButton* m_loader = new QPushButton(&m_window);
    QPushButton* m_upgrade = new QPushButton(&m_window);
    QLabel* m_status = new QLabel(&m_window);
    QProgressBar* m_progress = new QProgressBar(&m_window);
    std::vector<int> m_ticks;
    CQtControllerHost m_host{m_window,    *m_loader,
                             *m_upgrade,  *m_status,
                             *m_progress, [this](int timerId) { m_ticks.push_back(timerId); }};
};

} // namespace

class CQtHostTest : public QObject {
    Q_OBJECT

private slots:
    void BoxesNestWhileTimersAndNotificationsGoOn();
    void NotificationsArriveInOrderWithTheirOwnCopy();
    void ProgressBarStaysWithinItsRange();
    void ChooserFiltersHexFilesAndRemembersTheFolder();
    void RefusedFileIsNamedWithReasonAndHint();
};

void CQtHostTest::RefusedFileIsNamedWithReasonAndHint() {
    const std::string plain = VANTREL_SOURCE_DIR "/examples/rx4-demo-plain.hex";
    const QString forPlain =
        QString::fromStdString(DescribeRefusedFile(plain, "line 1: line does not start with ':'"));
    QVERIFY2(forPlain.startsWith(QStringLiteral("rx4-demo-plain.hex: ")), qPrintable(forPlain));
    QVERIFY2(forPlain.contains(QStringLiteral("plain Intel HEX text")), qPrintable(forPlain));
    QVERIFY2(forPlain.contains(QStringLiteral("vantrel encrypt")), qPrintable(forPlain));
    QVERIFY2(!forPlain.contains(QStringLiteral("does not start")), qPrintable(forPlain));

    const std::string enciphered = VANTREL_SOURCE_DIR "/examples/rx4-demo.hex";
    const QString wrongKeys =
        QString::fromStdString(DescribeRefusedFile(enciphered, "line 1: bad record"));
    QVERIFY2(wrongKeys.startsWith(QStringLiteral("rx4-demo.hex: line 1: bad record")),
             qPrintable(wrongKeys));
    QVERIFY2(wrongKeys.contains(QStringLiteral("--seed")), qPrintable(wrongKeys));
    const QString later =
        QString::fromStdString(DescribeRefusedFile(enciphered, "line 7: the checksum is wrong"));
    QCOMPARE(later, QStringLiteral("rx4-demo.hex: line 7: the checksum is wrong"));
}

void CQtHostTest::BoxesNestWhileTimersAndNotificationsGoOn() {
    CHostFixture fixture;
    CQtControllerHost& host = fixture.m_host;
    fixture.m_window.show();
    std::vector<std::uint8_t> notified;
    CQtLoaderSink sink([&](const CLoaderNotification& n) { notified.push_back(n.m_command); });
    testing::CModalSweeper sweeper(kWaitMs);

    CSeenBox outer;
    CSeenBox inner;
    std::size_t ticksAtOuter = 0;
    std::size_t ticksBeforeInner = 0;
    std::size_t notifiedBeforeInner = 0;
    int openAfterInner = -1;
    // Everything below runs inside the outer box's event loop.
    QTimer::singleShot(0, [&] {
        outer = Look(host);
        ticksAtOuter = fixture.m_ticks.size();
        std::thread worker([&sink] {
            CLoaderNotification n;
            n.m_message = WM_LOADER_REPLY;
            n.m_command = CMD_VERIFY;
            sink.Post(n);
        });
        worker.join();
        QTimer::singleShot(200, [&] {
            ticksBeforeInner = fixture.m_ticks.size();
            notifiedBeforeInner = notified.size();
            QTimer::singleShot(0, [&] {
                inner = Look(host);
                CloseActiveBox();
            });
            host.ShowMessageBox("Programming completed!", "Upgrade finished", EBoxIcon::None, "");
            openAfterInner = host.OpenMessageBoxes();
            CloseActiveBox();
        });
    });
    host.SetTimer(TIMER_PROGRESS, 10);
    host.ShowMessageBox("Programming failed!", "Upgrade error", EBoxIcon::Warning,
                        "line 7: the checksum is wrong");
    host.KillTimer(TIMER_PROGRESS);

    QCOMPARE(outer.m_text, QStringLiteral("Programming failed!"));
    QCOMPARE(outer.m_caption, QStringLiteral("Upgrade error"));
    QCOMPARE(outer.m_icon, QMessageBox::Warning);
    QCOMPARE(outer.m_detail, QStringLiteral("line 7: the checksum is wrong"));
    QCOMPARE(outer.m_hidden, QString()); // nothing behind "Show Details..."
    QCOMPARE(outer.m_openBoxes, 1);
    QVERIFY(ticksBeforeInner > ticksAtOuter);
    QCOMPARE(notifiedBeforeInner, std::size_t(1));

    QCOMPARE(inner.m_text, QStringLiteral("Programming completed!"));
    QCOMPARE(inner.m_caption, QStringLiteral("Upgrade finished"));
    QCOMPARE(inner.m_icon, QMessageBox::NoIcon);
    QCOMPARE(inner.m_detail, QString());
    QCOMPARE(inner.m_openBoxes, 2);
    QCOMPARE(openAfterInner, 1);
    QCOMPARE(host.OpenMessageBoxes(), 0);
    QVERIFY(!host.IsTimerActive(TIMER_PROGRESS));
}

void CQtHostTest::NotificationsArriveInOrderWithTheirOwnCopy() {
    std::vector<CLoaderNotification> received;
    CQtLoaderSink sink([&](const CLoaderNotification& n) { received.push_back(n); });
    std::thread worker([&sink] {
        // One buffer, reused for every notification as the engine reuses its own.
        CLoaderNotification n;
        n.m_message = WM_LOADER_REPLY;
        for (std::uint8_t command : {CMD_QUERY, CMD_ERASE, CMD_VERIFY}) {
            n.m_command = command;
            n.m_payloadLength = 2;
            n.m_payload[0] = std::uint8_t(0x10 + command);
            n.m_payload[1] = 0xA5;
            sink.Post(n);
        }
        n.m_message = WM_LOADER_FAILED;
        n.m_command = CMD_PROGRAM;
        n.m_payloadLength = 0;
        n.m_payload.fill(0);
        sink.Post(n);
    });
    worker.join();
    QVERIFY(received.empty()); // delivered by the loop, not on the worker

    QTRY_COMPARE_WITH_TIMEOUT(received.size(), std::size_t(4), kWaitMs);
    const std::uint8_t commands[] = {CMD_QUERY, CMD_ERASE, CMD_VERIFY};
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(received[i].m_message, WM_LOADER_REPLY);
        QCOMPARE(received[i].m_command, commands[i]);
        QCOMPARE(received[i].m_payloadLength, std::uint16_t(2));
        QCOMPARE(received[i].m_payload[0], std::uint8_t(0x10 + commands[i]));
    }
    QCOMPARE(received[3].m_message, WM_LOADER_FAILED);
    QCOMPARE(received[3].m_command, CMD_PROGRAM);
}

void CQtHostTest::ProgressBarStaysWithinItsRange() {
    CHostFixture fixture;
    CQtControllerHost& host = fixture.m_host;
    QProgressBar& bar = *fixture.m_progress;

    // 0..0 must not turn into Qt's busy indicator.
    host.SetProgressRange(0);
    host.SetProgressPos(0);
    QVERIFY(bar.maximum() > bar.minimum());
    QCOMPARE(bar.value(), 0);

    host.SetProgressRange(389);
    host.SetProgressPos(200);
    QCOMPARE(bar.value(), 200);
    host.SetProgressPos(500); // beyond the range: full, not left behind at 200
    QCOMPARE(bar.value(), 389);
    host.SetProgressRange(65535);
    host.SetProgressPos(65535);
    QCOMPARE(bar.value(), 65535);
}

void CQtHostTest::ChooserFiltersHexFilesAndRemembersTheFolder() {
    CHostFixture fixture;
    CQtControllerHost& host = fixture.m_host;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString chosen = folder.filePath(QStringLiteral("rx4.hex"));
    {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    testing::CModalSweeper sweeper(kWaitMs);

    QStringList filters;
    QString openedIn;
    auto answer = [&](const QString& file) {
        QTimer::singleShot(0, [&, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            filters = dialog->nameFilters();
            openedIn = dialog->directory().absolutePath();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
        });
    };

    answer(chosen);
    const std::optional<std::string> picked = host.ChooseHexFile();
    QVERIFY(picked.has_value());
    QCOMPARE(QFile::decodeName(picked->c_str()), chosen);
    QCOMPARE(filters, QStringList{QStringLiteral("Hex File (*.hex)")});

    answer(QString());
    QVERIFY(!host.ChooseHexFile().has_value());
    QCOMPARE(openedIn, QDir(folder.path()).absolutePath());
}

} // namespace vantrel

QTEST_MAIN(vantrel::CQtHostTest)
#include "QtHostTest.moc"
