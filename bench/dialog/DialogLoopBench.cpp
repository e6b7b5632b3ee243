// How long the Qt dialog's event loop may stay away from its events during an upgrade:
// from "Upgrade" to the device's leaving after the result, the longest stretch between
// the loop waking up and its next wait, with the phase it fell in. A frame at 60 Hz is
// 16.7 ms. Run it with QT_NO_GLIB=1: Qt's own dispatcher reports every turn.
//
//   vantrel_dialog_loop_bench FIRMWARE.hex [DEVICE]
//
// FIRMWARE.hex is enciphered with the default settings (vantrel_bench_makefile --bytes
// 262144 makes a 256 KiB one); DEVICE defaults to "sim", the simulator's realistic timing.
// Prints the longest turn and the five longest after it; exit 1 when the upgrade did not
// complete.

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
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::optional<std::string> NoEnvironment(const char* /*name*/) {
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    QApplication application(argc, argv);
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
        qint64 m_ms;
        QString m_phase;
    };
    std::vector<CTurn> turns;
    QElapsedTimer sinceAwake;
    bool measuring = false;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { sinceAwake.start(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (measuring && sinceAwake.isValid()) {
            turns.push_back({sinceAwake.elapsed(), dialog.PhaseLine().text()});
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
        if (measuring || !dialog.LoaderButton().isEnabled()) {
            return;
        }
        dialog.LoaderButton().click();
        measuring = true;
        dialog.UpgradeButton().click();
    });
    start.start(50);
    QTimer::singleShot(600000, &application, [&] { application.quit(); });
    dialog.show();
    application.exec();
    measuring = false;

    std::sort(turns.begin(), turns.end(),
              [](const CTurn& a, const CTurn& b) { return a.m_ms > b.m_ms; });
    std::printf("result: %s\nturns measured: %zu\n", result.c_str(), turns.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(6, turns.size()); ++i) {
        std::printf("%s %lld ms  (%s)\n", i == 0 ? "longest:" : "        ",
                    static_cast<long long>(turns[i].m_ms), qPrintable(turns[i].m_phase));
    }
    return result == "Programming completed!" ? 0 : 1;
}
