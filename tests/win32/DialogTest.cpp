// The native dialog as the user meets it: built from its template, with the About item in
// its system menu, painted from the cached picture, running a whole upgrade against the
// in-process simulator with the file, the phase and the figures shown, and asking before
// it closes in the middle of one.

#include "DialogFixture.h"
#include "platform/windows/WideText.h"
#include "support/ScratchDirectory.h"
#include "vantrel-gui-ids.h"

#include <algorithm>
#include <chrono>
#include <commctrl.h>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>
#include <windows.h>

namespace vantrel {
namespace {

using test::CDialogFixture;

struct CExpectedControl {
    int m_id;
    const wchar_t* m_class;
    RECT m_units; // left, top, width, height in dialog units
    DWORD m_styles;
};

TEST(Win32DialogTest, TemplateGivesTheControlsTheirPlacesIdsAndTabOrder) {
    CDialogFixture fixture;
    const HWND window = fixture.Window();
    ASSERT_NE(window, nullptr);

    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, int(std::size(caption)));
    EXPECT_STREQ(caption, L"Korvane RX4 upgrade");
    const auto style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_POPUP),
              DWORD(WS_CAPTION | WS_SYSMENU | WS_POPUP));
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    RECT size{0, 0, 508, 305};
    MapDialogRect(window, &size);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    const CExpectedControl expected[] = {
        {IDC_LOADER, L"Button", {347, 174, 75, 18}, WS_TABSTOP},
        // The progress bar draws its own frame and drops the template's WS_BORDER when
        // it is made (to a static edge on Windows, to nothing under Wine).
        {IDC_PROGRESS, L"msctls_progress32", {0, 243, 508, 15}, 0},
        {IDC_UPGRADE, L"Button", {348, 198, 75, 19}, WS_TABSTOP},
        {IDC_STATUS, L"Static", {350, 148, 71, 13}, WS_GROUP | SS_CENTER | SS_CENTERIMAGE},
    };
    // Children come in template order, which is the tab order; the hidden labels that
    // name some of them for a screen reader (FacesTest.cpp) are passed over.
    const auto isLabel = [](HWND one) {
        const int id = GetDlgCtrlID(one);
        return id >= IDC_PROGRESS_LABEL && id <= IDC_FAILURE_LABEL;
    };
    const auto next = [&](HWND one) {
        do {
            one = GetWindow(one, GW_HWNDNEXT);
        } while (one != nullptr && isLabel(one));
        return one;
    };
    HWND child = GetWindow(window, GW_CHILD);
    if (child != nullptr && isLabel(child)) {
        child = next(child);
    }
    for (const CExpectedControl& control : expected) {
        ASSERT_NE(child, nullptr) << control.m_id;
        EXPECT_EQ(GetDlgCtrlID(child), control.m_id);
        wchar_t className[64] = {};
        GetClassNameW(child, className, int(std::size(className)));
        EXPECT_EQ(_wcsicmp(className, control.m_class), 0) << control.m_id;
        const auto childStyle = DWORD(GetWindowLongPtrW(child, GWL_STYLE));
        EXPECT_EQ(childStyle & (control.m_styles | WS_VISIBLE), control.m_styles | WS_VISIBLE)
            << control.m_id;
        // The dialog manager maps the origin and the size each on its own.
        RECT units = control.m_units;
        MapDialogRect(window, &units);
        RECT placed;
        GetWindowRect(child, &placed);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left, units.left) << control.m_id;
        EXPECT_EQ(placed.top, units.top) << control.m_id;
        EXPECT_EQ(placed.right - placed.left, units.right) << control.m_id;
        EXPECT_EQ(placed.bottom - placed.top, units.bottom) << control.m_id;
        child = next(child);
    }
    // Beside the template's controls, after them: the file, the phase, the check box
    // (off), the count of its units, and a failed board's line and button (hidden).
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_EACH_BOARD), UINT(BST_UNCHECKED));
    EXPECT_EQ(fixture.Text(IDC_EACH_BOARD), "Upgrade every board that connects");
    EXPECT_EQ(IsWindowVisible(fixture.Control(IDC_FAILURE_LINE)), FALSE);
    EXPECT_EQ(IsWindowVisible(fixture.Control(IDC_ACKNOWLEDGE)), FALSE);
    for (const int added : {IDC_FILE_LINE, IDC_PHASE_LINE, IDC_EACH_BOARD, IDC_UNITS_LINE,
                            IDC_FAILURE_LINE, IDC_ACKNOWLEDGE}) {
        ASSERT_NE(child, nullptr) << added;
        EXPECT_EQ(GetDlgCtrlID(child), added);
        child = next(child);
    }
    EXPECT_EQ(child, nullptr);
    const auto progressStyle = DWORD(GetWindowLongPtrW(fixture.Control(IDC_PROGRESS), GWL_STYLE));
    EXPECT_EQ(progressStyle & (PBS_SMOOTH | PBS_VERTICAL), 0u);
    EXPECT_EQ(fixture.Text(IDC_STATUS), "Disconnected");

    // Both buttons wait for the device; the status text has its own font.
    EXPECT_FALSE(fixture.Enabled(IDC_LOADER));
    EXPECT_FALSE(fixture.Enabled(IDC_UPGRADE));
    const auto font =
        reinterpret_cast<HFONT>(SendMessageW(fixture.Control(IDC_STATUS), WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    ASSERT_NE(GetObjectW(font, sizeof(logFont), &logFont), 0);
    EXPECT_EQ(logFont.lfHeight, 16);
    EXPECT_EQ(logFont.lfWeight, 800);
    EXPECT_STREQ(logFont.lfFaceName, L"Arial");
    EXPECT_EQ(logFont.lfCharSet, ANSI_CHARSET);
}

TEST(Win32DialogTest, SystemMenuEndsWithSeparatorAndAbout) {
    CDialogFixture fixture;
    const HMENU menu = GetSystemMenu(fixture.Window(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    MENUITEMINFOW separator{};
    separator.cbSize = sizeof(separator);
    separator.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, UINT(count - 2), TRUE, &separator));
    EXPECT_NE(separator.fType & MFT_SEPARATOR, 0u);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), UINT(IDM_ABOUT));
    wchar_t text[64] = {};
    GetMenuStringW(menu, UINT(count - 1), text, int(std::size(text)), MF_BYPOSITION);
    EXPECT_STREQ(text, L"&About Korvane");
}

TEST(Win32DialogTest, RepaintingReusesTheScaledPictureAndKeepsNoDrawingObjects) {
    CDialogFixture fixture;
    ASSERT_EQ(fixture.m_dialog->Background().SourceWidth(), 2052);
    ASSERT_EQ(fixture.m_dialog->Background().SourceHeight(), 1380);
    ShowWindow(fixture.Window(), SW_SHOWNOACTIVATE);
    auto paint = [&] {
        RedrawWindow(fixture.Window(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    };
    paint();
    const DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (objects == 0) {
        // Wine does not count them; the rebuild count below still holds there.
        std::printf("note: the system does not count GDI objects here\n");
    }
    for (int i = 0; i < 20; ++i) {
        paint();
    }
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objects);
    EXPECT_EQ(fixture.m_dialog->Background().Rebuilds(), 1);

    // The picture really is on the window, not the plain dialog colour: sample a point
    // away from the controls.
    const HDC dc = GetDC(fixture.Window());
    RECT client;
    GetClientRect(fixture.Window(), &client);
    const COLORREF sampled = GetPixel(dc, client.right / 8, client.bottom / 8);
    ReleaseDC(fixture.Window(), dc);
    if (sampled != CLR_INVALID) {
        EXPECT_NE(sampled, GetSysColor(COLOR_BTNFACE));
    }
}

// The example copied into a folder whose name is not ASCII, as a UTF-8 path.
std::string FirmwareInUnicodeFolder(const std::filesystem::path& scratch) {
    const std::filesystem::path folder =
        scratch / std::filesystem::path(L"Pr\u00fcfung \u56fa\u4ef6");
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "rx4-demo.hex";
    std::filesystem::copy_file(std::filesystem::path(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"),
                               copy, std::filesystem::copy_options::overwrite_existing);
    return Utf8FromWide(copy.wstring().c_str());
}

TEST(Win32DialogTest, UpgradeBySimulatorEndsInCompletion) {
    const std::filesystem::path scratch = test::MakeScratchDirectory("vantrel-w32-", 8);
    const std::string firmware = FirmwareInUnicodeFolder(scratch);
    CDialogFixture fixture("sim:fast");
    fixture.m_dialog->SetFileChooserHook([&] { return std::optional(firmware); });

    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
    EXPECT_EQ(fixture.Text(IDC_STATUS), "Connected");
    EXPECT_EQ(GetFocus(), fixture.Control(IDC_LOADER));
    fixture.Click(IDC_LOADER);
    ASSERT_TRUE(fixture.PumpUntil(
        [&] { return fixture.Enabled(IDC_UPGRADE) || !fixture.m_boxes.empty(); }));
    ASSERT_TRUE(fixture.m_boxes.empty()) << fixture.m_boxes[0].m_text << "\n"
                                         << fixture.m_boxes[0].m_detail;
    EXPECT_EQ(fixture.Text(IDC_FILE_LINE).rfind("rx4-demo.hex   ", 0), 0u)
        << fixture.Text(IDC_FILE_LINE);
    EXPECT_NE(fixture.Text(IDC_FILE_LINE).find("CRC 0x"), std::string::npos);
    // Enter now upgrades rather than opening the chooser again.
    EXPECT_EQ(GetFocus(), fixture.Control(IDC_UPGRADE));

    // The phase follows the upgrade, and the buttons show disabled all through it.
    std::vector<std::string> phases;
    bool buttonsShownEnabled = false;
    fixture.Click(IDC_UPGRADE);
    ASSERT_TRUE(fixture.PumpUntil([&] {
        const std::string phase = fixture.Text(IDC_PHASE_LINE).substr(0, 11);
        if (phases.empty() || phases.back() != phase) {
            phases.push_back(phase);
        }
        if (fixture.m_dialog->Upgrading()) {
            buttonsShownEnabled =
                buttonsShownEnabled || fixture.Enabled(IDC_LOADER) || fixture.Enabled(IDC_UPGRADE);
        }
        return !fixture.m_boxes.empty();
    }));
    EXPECT_FALSE(buttonsShownEnabled);
    EXPECT_NE(std::find(phases.begin(), phases.end(), "Programming"), phases.end());
    EXPECT_EQ(fixture.m_boxes[0].m_text, "Programming completed!");
    EXPECT_EQ(fixture.m_boxes[0].m_caption, "Upgrade finished");
    EXPECT_EQ(fixture.m_boxes[0].m_icon, EBoxIcon::None);
    const std::string& figures = fixture.m_boxes[0].m_figures;
    EXPECT_EQ(figures.rfind("Programmed ", 0), 0u) << figures;
    EXPECT_NE(figures.find(" verified"), std::string::npos) << figures;
    EXPECT_NE(figures.find("KiB/s"), std::string::npos) << figures;
    EXPECT_EQ(fixture.Text(IDC_PHASE_LINE).rfind("Completed in", 0), 0u);
    const LRESULT position = SendMessageW(fixture.Control(IDC_PROGRESS), PBM_GETPOS, 0, 0);
    const LRESULT upper = SendMessageW(fixture.Control(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0);
    EXPECT_GT(upper, 0);
    EXPECT_EQ(position, upper);

    // The device starts its firmware and leaves; the dialog sees it go.
    EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.Text(IDC_STATUS) == "Disconnected"; }));
    fixture.m_dialog.reset();
    std::filesystem::remove_all(scratch);
}

struct CCloseWay {
    const char* m_name;
    UINT m_message;
    WPARAM m_wParam;
};

TEST(Win32DialogTest, ClosingDuringAnUpgradeAsksFirst) {
    const CCloseWay ways[] = {
        {"Esc / Cancel", WM_COMMAND, IDCANCEL},
        // Alt+F4 comes as the same system command as the close box.
        {"close box, Alt+F4", WM_SYSCOMMAND, SC_CLOSE},
        {"Enter / OK", WM_COMMAND, IDOK},
    };
    for (const CCloseWay& way : ways) {
        SCOPED_TRACE(way.m_name);
        // A slow erase, so that the upgrade is surely under way when the close comes.
        CDialogFixture fixture("sim:fast,erase=1500");
        std::vector<std::string> questions;
        fixture.m_dialog->SetCloseQuestionHook([&](const std::string& question) {
            questions.push_back(question);
            return false;
        });
        fixture.m_dialog->SetFileChooserHook(
            [] { return std::optional<std::string>(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"); });
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
        fixture.Click(IDC_LOADER);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
        fixture.Click(IDC_UPGRADE);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.m_dialog->Upgrading(); }));

        // "No": the window stays and the upgrade runs on to its end.
        PostMessageW(fixture.Window(), way.m_message, way.m_wParam, 0);
        ASSERT_TRUE(fixture.PumpUntil([&] { return !questions.empty(); }));
        EXPECT_EQ(questions[0],
                  "An upgrade is running. Closing now leaves the RX4 in its bootloader; run the "
                  "upgrade again to finish. Close anyway?");
        EXPECT_FALSE(fixture.m_dialog->Closed());
        ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }));
        EXPECT_EQ(fixture.m_boxes[0].m_text, "Programming completed!");

        // With no upgrade running it closes without a word.
        PostMessageW(fixture.Window(), way.m_message, way.m_wParam, 0);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.m_dialog->Closed(); }));
        EXPECT_EQ(questions.size(), 1u);
        fixture.m_dialog.reset();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }

    // "Yes" closes in the middle of the erase; the engine's worker stops with the dialog.
    CDialogFixture fixture("sim:fast,erase=3000");
    fixture.m_dialog->SetCloseQuestionHook([](const std::string&) { return true; });
    fixture.m_dialog->SetFileChooserHook(
        [] { return std::optional<std::string>(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"); });
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
    fixture.Click(IDC_LOADER);
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
    fixture.Click(IDC_UPGRADE);
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.m_dialog->Upgrading(); }));
    PostMessageW(fixture.Window(), WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.m_dialog->Closed(); }));
    EXPECT_TRUE(fixture.m_boxes.empty());
    fixture.m_dialog.reset();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

// The board pulled in each phase: the box comes at once (not after a watchdog), says the
// step, and the board that comes back can be upgraded again.
TEST(Win32DialogTest, ReportsAnUnplugAtOnceWithItsStep) {
    struct CCase {
        const char* m_command;
        const char* m_step;
    };
    for (const CCase& c : {CCase{"erase", "erasing"}, CCase{"program", "programming"},
                           CCase{"verify", "verifying"}}) {
        SCOPED_TRACE(c.m_command);
        CDialogFixture fixture(std::string("sim:fast,return_after=300,unplug_in=") + c.m_command);
        fixture.m_dialog->SetFileChooserHook(
            [] { return std::optional<std::string>(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"); });
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
        fixture.Click(IDC_LOADER);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
        fixture.Click(IDC_UPGRADE);
        // An unplug at the erase can end the upgrade between two looks: its box tells.
        ASSERT_TRUE(fixture.PumpUntil(
            [&] { return fixture.m_dialog->Upgrading() || !fixture.m_boxes.empty(); }));
        ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_dialog->Upgrading(); }));
        ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }, 2000));
        EXPECT_EQ(fixture.m_boxes[0].m_text, "Programming failed!");
        const std::string& figures = fixture.m_boxes[0].m_figures;
        EXPECT_NE(figures.find(std::string("Stopped while ") + c.m_step), std::string::npos)
            << figures;
        EXPECT_NE(figures.find("The device was disconnected"), std::string::npos) << figures;

        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
        EXPECT_EQ(fixture.Text(IDC_STATUS), "Connected");
        fixture.Click(IDC_UPGRADE);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.m_boxes.size() == 2; }));
        EXPECT_EQ(fixture.m_boxes[1].m_text, "Programming completed!");
        fixture.m_dialog.reset();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
}

// Enter held when the result came repeats into the dialog once the box is gone: the
// repeats start nothing; a press of its own starts the next upgrade.
TEST(Win32DialogTest, AHeldKeyAfterSuccessStartsNothing) {
    CDialogFixture fixture("sim:fast,return_after=300");
    fixture.m_dialog->SetFileChooserHook(
        [] { return std::optional<std::string>(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"); });
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
    fixture.Click(IDC_LOADER);
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
    fixture.Click(IDC_UPGRADE);
    ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }));
    ASSERT_EQ(fixture.m_boxes[0].m_text, "Programming completed!");
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Text(IDC_STATUS) == "Disconnected"; }));
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));

    const HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    constexpr LPARAM kRepeat = LPARAM(1) << 30 | 1;
    for (int i = 0; i < 5; ++i) {
        PostMessageW(focus, WM_KEYDOWN, VK_RETURN, kRepeat);
    }
    fixture.PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(fixture.m_dialog->Upgrading());
    EXPECT_EQ(fixture.m_boxes.size(), 1u);

    PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(focus, WM_KEYUP, VK_RETURN, LPARAM(0xC0000001));
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.m_boxes.size() == 2; }));
    EXPECT_EQ(fixture.m_boxes[1].m_text, "Programming completed!");
    fixture.m_dialog.reset();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

// A line of boards: with the box ticked, each board that connects is upgraded with no
// button pressed and no box, the counts beside. The close question holds the next board;
// answering no lets it go.
TEST(Win32DialogTest, UpgradesEveryBoardThatConnects) {
    CDialogFixture fixture("sim:fast,return_after=300");
    fixture.m_dialog->SetFileChooserHook(
        [] { return std::optional<std::string>(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"); });
    const CVantrelDlg& dialog = *fixture.m_dialog;
    const auto eachBoard = [&] {
        return IsDlgButtonChecked(fixture.Window(), IDC_EACH_BOARD) == BST_CHECKED;
    };
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
    fixture.Click(IDC_EACH_BOARD);
    ASSERT_TRUE(fixture.PumpUntil([&] { return eachBoard(); }));
    EXPECT_EQ(fixture.Text(IDC_UNITS_LINE), "Passed: 0   Failed: 0");
    EXPECT_NE(IsWindowVisible(fixture.Control(IDC_UNITS_LINE)), FALSE);
    EXPECT_FALSE(dialog.Upgrading()) << "started with no file";

    // While the question is open the first board ends, leaves and comes back untouched.
    int asked = 0;
    bool upgradedWhileAsked = true;
    fixture.m_dialog->SetCloseQuestionHook([&](const std::string&) {
        ++asked;
        EXPECT_TRUE(fixture.PumpUntil(
            [&] { return fixture.Text(IDC_UNITS_LINE).rfind("Passed: 1", 0) == 0; }));
        EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.Text(IDC_STATUS) == "Disconnected"; }));
        EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.Text(IDC_STATUS) == "Connected"; }));
        fixture.PumpUntil([] { return false; }, 300);
        upgradedWhileAsked = dialog.Upgrading();
        return false;
    });
    fixture.Click(IDC_LOADER); // the file starts the board that waited for it
    ASSERT_TRUE(fixture.PumpUntil([&] { return dialog.Upgrading(); }));
    PostMessageW(fixture.Window(), WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(fixture.PumpUntil([&] { return asked == 1; }));
    EXPECT_FALSE(upgradedWhileAsked);
    EXPECT_FALSE(fixture.m_dialog->Closed());

    // Released by the answer, the second board goes.
    ASSERT_TRUE(fixture.PumpUntil([&] {
        return fixture.Text(IDC_UNITS_LINE) ==
               "Passed: 2   Failed: 0   Last: Programming completed!";
    })) << fixture.Text(IDC_UNITS_LINE);
    EXPECT_TRUE(fixture.m_boxes.empty()) << fixture.m_boxes[0].m_text;
    EXPECT_EQ(fixture.Text(IDC_PHASE_LINE).rfind("Completed in", 0), 0u);

    // Unticked: the board that comes back is left alone, and the counts stay.
    fixture.Click(IDC_EACH_BOARD);
    ASSERT_TRUE(fixture.PumpUntil([&] { return !eachBoard(); }));
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Text(IDC_STATUS) == "Disconnected"; }));
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
    fixture.PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(dialog.Upgrading());
    EXPECT_EQ(fixture.Text(IDC_UNITS_LINE).rfind("Passed: 2   Failed: 0", 0), 0u);
    fixture.m_dialog.reset();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

// The first board is pulled out mid-programming and comes back: the failure stays shown,
// in red with its cause, with one sound, and the board that came back waits until the
// button, which has the focus, acknowledges it.
TEST(Win32DialogTest, HoldsAFailedBoardUntilAcknowledged) {
    CDialogFixture fixture("sim:fast,unplug_in=program,return_after=300");
    int sounds = 0;
    fixture.m_dialog->SetSoundHook([&] { ++sounds; });
    fixture.m_dialog->SetFileChooserHook(
        [] { return std::optional<std::string>(VANTREL_SOURCE_DIR "/examples/rx4-demo.hex"); });
    const CVantrelDlg& dialog = *fixture.m_dialog;
    const auto shown = [&](int id) { return IsWindowVisible(fixture.Control(id)) != FALSE; };
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }));
    fixture.Click(IDC_EACH_BOARD);
    fixture.Click(IDC_LOADER);

    ASSERT_TRUE(fixture.PumpUntil([&] { return shown(IDC_FAILURE_LINE); }));
    EXPECT_EQ(fixture.Text(IDC_FAILURE_LINE),
              "Board failed: Programming failed! (the device was disconnected while programming)");
    EXPECT_TRUE(shown(IDC_ACKNOWLEDGE));
    EXPECT_EQ(fixture.Text(IDC_ACKNOWLEDGE), "Acknowledge");
    EXPECT_EQ(GetFocus(), fixture.Control(IDC_ACKNOWLEDGE));
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(fixture.Text(IDC_UNITS_LINE), "Passed: 0   Failed: 1   Last: Programming failed!");
    // Drawn in the failure colour.
    const HDC dc = GetDC(fixture.Control(IDC_FAILURE_LINE));
    SendMessageW(fixture.Window(), WM_CTLCOLORSTATIC, WPARAM(dc),
                 LPARAM(fixture.Control(IDC_FAILURE_LINE)));
    EXPECT_EQ(GetTextColor(dc), RGB(0xB0, 0, 0));
    ReleaseDC(fixture.Control(IDC_FAILURE_LINE), dc);

    // The board comes back and waits; the failure stays.
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Text(IDC_STATUS) == "Disconnected"; }));
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Text(IDC_STATUS) == "Connected"; }));
    fixture.PumpUntil([] { return false; }, 500);
    EXPECT_FALSE(dialog.Upgrading());
    EXPECT_TRUE(shown(IDC_FAILURE_LINE));

    // The key that presses the focused button acknowledges, and the board goes.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(GetFocus(), WM_KEYUP, VK_SPACE, LPARAM(0xC0000001));
    ASSERT_TRUE(fixture.PumpUntil([&] { return !shown(IDC_FAILURE_LINE); }));
    EXPECT_FALSE(shown(IDC_ACKNOWLEDGE));
    ASSERT_TRUE(fixture.PumpUntil([&] {
        return fixture.Text(IDC_UNITS_LINE) ==
               "Passed: 1   Failed: 1   Last: Programming completed!";
    })) << fixture.Text(IDC_UNITS_LINE);
    EXPECT_EQ(sounds, 1);
    EXPECT_NE(GetFocus(), fixture.Control(IDC_ACKNOWLEDGE));
    EXPECT_TRUE(fixture.m_boxes.empty()) << fixture.m_boxes[0].m_text;
}

} // namespace
} // namespace vantrel
