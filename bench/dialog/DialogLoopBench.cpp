// How long the Qt dialog's event loop may stay away from its events from "Loader" to the
// end of an upgrade: from the click that chooses the file, through its load, "Upgrade"
// once the file is in, to the device's leaving after the result, the longest stretch
// between the loop waking up and its next wait, with the phase it fell in. A frame at
// 60 Hz is 16.7 ms. Between the load and "Upgrade" the dialog stays idle, connected with
// the file in, for ten seconds: the process's CPU over that time is the idle figure. It
// needs a display (Xvfb): bench/dialog/qt-loop.sh runs it.
//
//   vantrel_dialog_loop_bench FIRMWARE.hex [DEVICE]
//
// FIRMWARE.hex is enciphered with the default settings (vantrel_bench_makefile makes a
// full 1 MiB image); DEVICE defaults to "sim", the simulator's realistic timing. Prints
// the idle CPU, the longest turn and the five longest after it; exit 1 when the upgrade
// did not complete.

#include "app/StartupOptions.h"
#include "qt/VantrelDlg.h"
#include "settings/Settings.h"
#include "usb/TransportFactory.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

std::optional<std::string> NoEnvironment(const char* /*name*/) {
    return std::nullopt;
}

// The loop wakes up when its wait returns, and everything it does until the next wait
// (posted events, socket notifiers, timers, the window system's events) is delivered
// through notify(): the first delivery after a wait starts a turn. The dispatcher's own
// awake() comes too early for that, before the wait's notifiers and timers are handled.
class CTimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_waiting) {
            m_waiting = false;
            m_sinceAwake.start();
        }
        return QApplication::notify(receiver, event);
    }

    // The loop is about to wait: the turn that ran until now, in ms, if one did.
    std::optional<double> EndTurn() {
        if (m_waiting || !m_sinceAwake.isValid()) {
            m_waiting = true;
            return std::nullopt;
        }
        m_waiting = true;
        return double(m_sinceAwake.nsecsElapsed()) / 1e6;
    }

private:
    bool m_waiting = true;
    QElapsedTimer m_sinceAwake;
};

} // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    // Qt's own dispatcher tells each wait (aboutToBlock); GLib's does not tell them all.
    qputenv("QT_NO_GLIB", "1");
    CTimedApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vantrel_dialog_loop_bench FIRMWARE.hex [DEVICE]\n");
        return 2;
    }
    const std::string firmware = argv[1];
    const std::string device = argc > 2 ? argv[2] : "sim";

    CSteadyClock clock;
    CDialogSetup setup;
    CSettingsOrigin origin;
    CSettingsError settingsError;
    std::string error;
    if (!LoadSettings(CSettingsOverrides{}, NoEnvironment, setup.m_settings, origin,
                      settingsError)) {
        std::fprintf(stderr, "%s\n", settingsError.m_message.c_str());
        return 2;
    }
    setup.m_transport =
        CreateTransport(device, clock, error, setup.m_settings.m_cipher.m_startWord);
    if (!setup.m_transport) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    CVantrelDlg dialog(clock, std::move(setup));
    dialog.SetFileChooserHook([&] { return std::optional<std::string>(firmware); });
    std::string result;
    dialog.SetMessageBoxHook([&](const CMessageBoxRequest& box) { result = box.m_text; });

    // One turn: from the loop's waking to its next wait.
    struct CTurn {
        double m_ms;
        QString m_phase;
    };
    std::vector<CTurn> turns;
    bool measuring = false;
    bool upgradeClicked = false;
    // The idle stretch: from the file's coming in, for kIdle. clock() is the process's CPU
    // time, every thread's.
    constexpr auto kIdle = std::chrono::seconds(10);
    std::optional<std::chrono::steady_clock::time_point> idleSince;
    std::clock_t idleCpuBefore = 0;
    double idlePercent = -1;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        const std::optional<double> turn = application.EndTurn();
        if (measuring && turn) {
            turns.push_back({*turn, dialog.PhaseLine().text()});
        }
    });

    QTimer start;
    QObject::connect(&start, &QTimer::timeout, [&] {
        if (!result.empty()) {
            // The board leaves after the result: its removal is part of the upgrade.
            if (dialog.Status().text() == QLatin1String("Disconnected")) {
                application.quit();
            }
            return;
        }
        if (!measuring) {
            if (dialog.LoaderButton().isEnabled()) {
                // The turn of this click is the first measured: the load starts in it.
                measuring = true;
                dialog.LoaderButton().click();
            }
            return;
        }
        if (upgradeClicked || !dialog.UpgradeButton().isEnabled()) {
            return;
        }
        // The file is in: idle a while, then "Upgrade".
        const auto now = std::chrono::steady_clock::now();
        if (!idleSince) {
            idleSince = now;
            idleCpuBefore = std::clock();
            return;
        }
        if (now - *idleSince < kIdle) {
            return;
        }
        const double cpu = double(std::clock() - idleCpuBefore) / CLOCKS_PER_SEC;
        idlePercent = cpu / std::chrono::duration<double>(now - *idleSince).count() * 100;
        upgradeClicked = true;
        dialog.UpgradeButton().click();
    });
    start.start(50);
    QTimer::singleShot(600000, &application, [&] { application.quit(); });
    dialog.show();
    application.exec();
    measuring = false;

    std::sort(turns.begin(), turns.end(),
              [](const CTurn& a, const CTurn& b) { return a.m_ms > b.m_ms; });
    std::printf("result: %s\nidle, connected with the file in: %.2f %% CPU\nturns measured: %zu\n",
                result.c_str(), idlePercent, turns.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(6, turns.size()); ++i) {
        std::printf("%s %.1f ms  (%s)\n", i == 0 ? "longest:" : "        ", turns[i].m_ms,
                    qPrintable(turns[i].m_phase));
    }
    return result == "Programming completed!" ? 0 : 1;
}
