#pragma once
// The native dialog made as vantrel-gui makes it, run by a test's own message loop, with
// its boxes caught.

#include "dialog/DialogSetup.h"
#include "dialog/StartupOptions.h"
#include "platform/windows/WideText.h"
#include "usb/TransportFactory.h"
#include "win32/VantrelDlg.h"

#include <chrono>
#include <commctrl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace vantrel::test {

constexpr int kWaitMs = 60000;

struct CDialogOptions {
    std::string m_deviceSpec; // empty: no device at all
    // The languages asked for; empty for the user's own.
    std::vector<std::string> m_languages{"en"};
    // A config file read as --config gives it, with the trusted keys it names.
    std::string m_configFile;
    std::optional<std::string> m_lastFirmwareStore;
    // Set before the window is made (the hooks of what it does at once).
    std::function<void(CVantrelDlg&)> m_beforeCreate;
};

inline CDialogOptions OnDevice(const std::string& deviceSpec) {
    CDialogOptions options;
    options.m_deviceSpec = deviceSpec;
    return options;
}

struct CDialogFixture {
    CSteadyClock m_clock;
    std::unique_ptr<CVantrelDlg> m_dialog;
    std::vector<CWinBoxRequest> m_boxes;

    explicit CDialogFixture(const std::string& deviceSpec = std::string())
        : CDialogFixture(OnDevice(deviceSpec)) {}

    explicit CDialogFixture(const CDialogOptions& options) {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        CDialogSetup setup;
        std::string error;
        if (!options.m_configFile.empty()) {
            const CStartupOptions startup =
                ParseStartupOptions({"vantrel-gui", "--config", options.m_configFile});
            CSettingsOrigin origin;
            CSettingsError settingsError;
            // The developer's own environment must not leak into a test.
            EXPECT_TRUE(LoadSettings(
                startup.m_overrides, [](const char*) { return std::optional<std::string>(); },
                setup.m_settings, origin, settingsError))
                << settingsError.m_message;
            EXPECT_TRUE(setup.m_trusted.Load(setup.m_settings.m_trustedKeys, error)) << error;
        }
        if (!options.m_deviceSpec.empty()) {
            setup.m_transport = CreateTransport(options.m_deviceSpec, m_clock, error,
                                                setup.m_settings.m_cipher.m_startWord);
            EXPECT_NE(setup.m_transport, nullptr) << error;
        }
        setup.m_lastFirmwareStore = options.m_lastFirmwareStore;
        m_dialog = std::make_unique<CVantrelDlg>(m_clock, std::move(setup),
                                                 GetModuleHandleW(nullptr), options.m_languages);
        m_dialog->SetMessageBoxHook(
            [this](const CWinBoxRequest& request) { m_boxes.push_back(request); });
        if (options.m_beforeCreate) {
            options.m_beforeCreate(*m_dialog);
        }
        EXPECT_NE(m_dialog->Create(), nullptr);
    }

    ~CDialogFixture() {
        m_dialog.reset();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
    CDialogFixture(const CDialogFixture&) = delete;
    CDialogFixture& operator=(const CDialogFixture&) = delete;

    HWND Window() const { return m_dialog->Window(); }
    HWND Control(int id) const { return GetDlgItem(Window(), id); }

    // Runs the window's messages until `done` or the time is up.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (m_dialog->Closed() || !IsDialogMessageW(Window(), &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }

    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
    static std::string TextOf(HWND window) {
        wchar_t text[512] = {};
        GetWindowTextW(window, text, int(std::size(text)));
        return Utf8FromWide(text);
    }
    std::string Text(int id) const { return TextOf(Control(id)); }
    void Click(int id) const { PostMessageW(Control(id), BM_CLICK, 0, 0); }
};

} // namespace vantrel::test
