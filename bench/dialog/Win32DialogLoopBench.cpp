// How long the Win32 dialog's message loop may stay away from its messages from "Loader"
// to the end of an upgrade, measured as the Qt half measures its own: from the click that
// chooses the file, through its load, "Upgrade" once the file is in, to the device's
// leaving after the result, the longest stretch between the loop waking up and its next
// wait, with the phase it fell in. A frame at 60 Hz is 16.7 ms. Between the load and
// "Upgrade" the dialog stays idle, connected with the file in, for ten seconds: the
// process's CPU over that time is the idle figure. Runs under Wine (with an X server for
// its display driver): bench/dialog/win32-loop.sh builds and runs it.
//
//   vantrel_win32_dialog_loop_bench.exe FIRMWARE.hex [DEVICE]
//
// FIRMWARE.hex is enciphered with the default settings; DEVICE defaults to "sim", the
// simulator's realistic timing. Prints the idle CPU, the longest turn and the five
// longest after it, each with the message that took longest in it; exit 1 when the
// upgrade did not complete.

#include "dialog/DialogSetup.h"
#include "platform/windows/WideText.h"
#include "settings/Settings.h"
#include "usb/TransportFactory.h"
#include "win32/VantrelDlg.h"

#include <algorithm>
#include <chrono>
#include <commctrl.h>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::optional<std::string> NoEnvironment(const char* /*name*/) {
    return std::nullopt;
}

// The process's CPU time, every thread's, in seconds.
double ProcessCpuSeconds() {
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& time) {
        return double(std::uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

std::string ControlText(HWND dialog, int id) {
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, id, text, int(std::size(text)));
    return vantrel::Utf8FromWide(text);
}

} // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    if (argc < 2) {
        std::fprintf(stderr, "usage: vantrel_win32_dialog_loop_bench FIRMWARE.hex [DEVICE]\n");
        return 2;
    }
    const std::string firmware = argv[1];
    const std::string device = argc > 2 ? argv[2] : "sim";
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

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
    CVantrelDlg dialog(clock, std::move(setup), GetModuleHandleW(nullptr));
    const HWND window = dialog.Create();
    if (window == nullptr) {
        std::fprintf(stderr, "the dialog could not be made\n");
        return 2;
    }
    dialog.SetFileChooserHook([&] { return std::optional<std::string>(firmware); });
    std::string result;
    dialog.SetMessageBoxHook([&](const CWinBoxRequest& box) { result = box.m_text; });

    // One turn: from the loop's waking to its next wait.
    struct CTurn {
        double m_ms;
        std::string m_phase;
        UINT m_slowest; // the message that took longest in this turn
        double m_slowestMs;
        int m_messages;
    };
    std::vector<CTurn> turns;
    bool measuring = false;
    bool upgradeClicked = false;
    bool ended = false;
    // The idle stretch: from the file's coming in, for kIdle.
    constexpr auto kIdle = std::chrono::seconds(10);
    std::optional<std::chrono::steady_clock::time_point> idleSince;
    double idleCpuBefore = 0;
    double idlePercent = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!ended && !dialog.Closed() && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        const auto awake = std::chrono::steady_clock::now();
        MSG message;
        UINT slowest = 0;
        double slowestMs = 0;
        int messages = 0;
        auto timed = [&](UINT kind, auto&& handle) {
            const auto before = std::chrono::steady_clock::now();
            handle();
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - before;
            ++messages;
            if (took.count() > slowestMs) {
                slowestMs = took.count();
                slowest = kind;
            }
        };
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            timed(message.message, [&] {
                if (!IsDialogMessageW(window, &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            });
        }
        // The clicks are part of the turn they fall in, the load's start with "Loader".
        if (!result.empty()) {
            // The board leaves after the result: its removal is part of the upgrade.
            ended = ControlText(window, IDC_STATUS) == "Disconnected";
        } else if (!measuring && IsWindowEnabled(GetDlgItem(window, IDC_LOADER))) {
            measuring = true;
            timed(WM_COMMAND, [&] { SendMessageW(window, WM_COMMAND, IDC_LOADER, 0); });
        } else if (measuring && !upgradeClicked &&
                   IsWindowEnabled(GetDlgItem(window, IDC_UPGRADE))) {
            // The file is in: idle a while, then "Upgrade".
            const auto now = std::chrono::steady_clock::now();
            if (!idleSince) {
                idleSince = now;
                idleCpuBefore = ProcessCpuSeconds();
            } else if (now - *idleSince >= kIdle) {
                idlePercent = (ProcessCpuSeconds() - idleCpuBefore) /
                              std::chrono::duration<double>(now - *idleSince).count() * 100;
                upgradeClicked = true;
                timed(WM_COMMAND, [&] { SendMessageW(window, WM_COMMAND, IDC_UPGRADE, 0); });
            }
        }
        if (measuring) {
            const std::chrono::duration<double, std::milli> turn =
                std::chrono::steady_clock::now() - awake;
            turns.push_back(
                {turn.count(), ControlText(window, IDC_PHASE_LINE), slowest, slowestMs, messages});
        }
    }

    std::sort(turns.begin(), turns.end(),
              [](const CTurn& a, const CTurn& b) { return a.m_ms > b.m_ms; });
    std::printf("result: %s\nidle, connected with the file in: %.2f %% CPU\nturns measured: %zu\n",
                result.c_str(), idlePercent, turns.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(6, turns.size()); ++i) {
        std::printf("%s %.1f ms  (%s; %d messages, the slowest 0x%04X: %.1f ms)\n",
                    i == 0 ? "longest:" : "        ", turns[i].m_ms, turns[i].m_phase.c_str(),
                    turns[i].m_messages, turns[i].m_slowest, turns[i].m_slowestMs);
    }
    std::fflush(stdout);
    return result == "Programming completed!" ? 0 : 1;
}
