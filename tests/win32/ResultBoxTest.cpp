// The real result box of the native dialog, a task dialog modal over it: "Copy details"
// and "Save log…" as the user presses them. On a desktop of its own (RUN_SERIAL): its
// boxes take the focus from any other test's window.

#include "DialogFixture.h"
#include "platform/windows/WideText.h"
#include "support/ScratchDirectory.h"

#include <commctrl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace vantrel {
namespace {

using test::CDialogFixture;

// What the test sees of the real result box, watched from a thread timer that its modal
// loop runs.
struct CResultBoxWatch {
    HWND m_owner = nullptr;
    std::function<void(const std::string&)> m_choose; // the next file "Save log…" gets
    std::string m_good;
    std::string m_bad;
    HWND m_box = nullptr;
    bool m_busy = false;
    bool m_done = false;
    std::wstring m_copyLabel;
    std::wstring m_saveLabel;
    bool m_tabStops = false;
    std::wstring m_copied;
    bool m_saved = false;
    std::wstring m_error;
    bool m_stayedOpen = false;
};
CResultBoxWatch* g_watch = nullptr;

// The visible dialog box of this thread that `owner` owns, if any.
HWND OwnedBox(HWND owner) {
    std::pair<HWND, HWND> search{owner, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            auto& [wanted, box] = *reinterpret_cast<std::pair<HWND, HWND>*>(found);
            wchar_t kind[16] = {};
            GetClassNameW(window, kind, int(std::size(kind)));
            if (GetWindow(window, GW_OWNER) == wanted && IsWindowVisible(window) &&
                std::wstring(kind) == L"#32770") {
                box = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (OpenClipboard(owner) == FALSE) {
        return text;
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

VOID CALLBACK WatchResultBox(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
    CResultBoxWatch& watch = *g_watch;
    if (watch.m_busy) {
        // The error box of a file that could not be written, over the result box.
        if (const HWND error = OwnedBox(watch.m_box)) {
            wchar_t text[1024] = {};
            GetDlgItemTextW(error, 0xFFFF, text, int(std::size(text)));
            watch.m_error = text;
            PostMessageW(error, WM_COMMAND, IDOK, 0);
        }
        return;
    }
    const HWND box = watch.m_done ? nullptr : OwnedBox(watch.m_owner);
    if (box == nullptr) {
        return;
    }
    watch.m_busy = true;
    watch.m_box = box;
    const HWND copy = GetDlgItem(box, IDC_COPY_DETAILS);
    const HWND save = GetDlgItem(box, IDC_SAVE_LOG);
    watch.m_copyLabel = WideFromUtf8(test::CDialogFixture::TextOf(copy));
    watch.m_saveLabel = WideFromUtf8(test::CDialogFixture::TextOf(save));
    watch.m_tabStops = copy != nullptr && save != nullptr &&
                       (GetWindowLongW(copy, GWL_STYLE) & WS_TABSTOP) != 0 &&
                       (GetWindowLongW(save, GWL_STYLE) & WS_TABSTOP) != 0;
    SendMessageW(box, TDM_CLICK_BUTTON, IDC_COPY_DETAILS, 0);
    watch.m_copied = ClipboardText(box);
    watch.m_choose(watch.m_good);
    SendMessageW(box, TDM_CLICK_BUTTON, IDC_SAVE_LOG, 0);
    watch.m_saved = std::filesystem::exists(std::filesystem::path(WideFromUtf8(watch.m_good)));
    watch.m_choose(watch.m_bad);
    SendMessageW(box, TDM_CLICK_BUTTON, IDC_SAVE_LOG, 0); // returns once the error is answered
    watch.m_stayedOpen = IsWindow(box) && IsWindowVisible(box);
    SendMessageW(box, TDM_CLICK_BUTTON, IDOK, 0);
    watch.m_done = true;
    watch.m_busy = false;
}

// The real result box: "Copy details" puts the result and the bundle on the clipboard,
// "Save log…" writes the bundle to the file chosen, or says why not, naming it; neither
// closes the box.
TEST(Win32ResultBoxTest, CopiesAndSavesItsDetails) {
    const std::filesystem::path scratch = test::MakeScratchDirectory("vantrel-w32-", 8);
    const std::string firmware = Utf8FromWide((scratch / "rx4-demo.hex").wstring().c_str());
    std::filesystem::copy_file(std::filesystem::path(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"),
                               scratch / "rx4-demo.hex");
    std::ofstream(scratch / "blocker") << "x";
    CDialogFixture fixture("sim:fast");
    fixture.m_dialog->SetMessageBoxHook({});
    fixture.m_dialog->SetFileChooserHook([&] { return std::optional(firmware); });
    std::string chosen;
    std::vector<std::string> suggested;
    fixture.m_dialog->SetSaveChooserHook([&](const std::string& name) {
        suggested.push_back(name);
        return std::optional(chosen);
    });
    CResultBoxWatch watch;
    watch.m_owner = fixture.Window();
    watch.m_choose = [&](const std::string& path) { chosen = path; };
    watch.m_good = Utf8FromWide((scratch / "support.txt").wstring().c_str());
    watch.m_bad = Utf8FromWide((scratch / "blocker" / "support.txt").wstring().c_str());
    g_watch = &watch;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, WatchResultBox);

    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
    fixture.Click(IDC_LOADER);
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
    fixture.Click(IDC_UPGRADE);
    const bool done = fixture.PumpUntil([&] { return watch.m_done; });
    KillTimer(nullptr, timer);
    g_watch = nullptr;
    ASSERT_TRUE(done);

    EXPECT_EQ(watch.m_copyLabel, L"Copy details");
    EXPECT_EQ(watch.m_saveLabel, L"Save log…");
    EXPECT_TRUE(watch.m_tabStops);
    const std::string copied = Utf8FromWide(watch.m_copied.c_str());
    EXPECT_EQ(copied.rfind("Programming completed!\n", 0), 0u) << copied;
    for (const char* part : {"\n\nVantrel support bundle\n", "Tool:      vantrel-gui (Win32) ",
                             "> PROGRAM #1", "< VERIFY "}) {
        EXPECT_NE(copied.find(part), std::string::npos) << part << "\n" << copied;
    }
    EXPECT_TRUE(watch.m_saved);
    std::ifstream saved(scratch / "support.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_EQ(text.rfind("Vantrel support bundle\n", 0), 0u) << text;
    EXPECT_NE(text.find("Firmware:  " + firmware + "\n"), std::string::npos) << text;
    ASSERT_EQ(suggested.size(), 2u);
    EXPECT_TRUE(std::regex_match(suggested[0], std::regex(R"(vantrel-support-\d{8}-\d{6}\.txt)")))
        << suggested[0];
    const std::string error = Utf8FromWide(watch.m_error.c_str());
    EXPECT_EQ(error.rfind(watch.m_bad + ": ", 0), 0u) << error;
    EXPECT_TRUE(watch.m_stayedOpen);
    fixture.m_dialog.reset();
    saved.close();
    std::filesystem::remove_all(scratch);
}

} // namespace
} // namespace vantrel
