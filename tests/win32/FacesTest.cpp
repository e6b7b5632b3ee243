// The native dialog as people meet it: in their language (the German case runs under
// LC_ALL=de_DE.UTF-8, see CMakeLists.txt), with a name for every control that a screen
// reader reads, a firmware file dropped on it, the firmware of the last run offered, and
// signed firmware refused or taken where the file loads.

#include "DialogFixture.h"
#include "dialog/LastFirmware.h"
#include "dialog/PictureTexts.h"
#include "signature/Minisign.h"
#include "support/ScratchDirectory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <oleacc.h>
#include <regex>
#include <shellapi.h>
#include <shlobj.h>
#include <sstream>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::CDialogFixture;
using test::CDialogOptions;

// Upper wait passed to PumpUntil where a test needs the simulated device to answer, which shows as
// Loader becoming enabled. Waits for a load or an upgrade leave this argument out.
constexpr int kConnectWaitMs = 10000;
// Read straight from the source tree. The tests that rename, change or sign firmware copy it into
// a scratch folder first, so this file stays as it is.
const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";

// Goes through the wide string because path.string() gives the narrow encoding, which on Windows
// need not be UTF-8 and may have no place for a letter such as the one in the drop test's file
// name.
std::string Utf8Path(const fs::path& path) {
    return Utf8FromWide(path.wstring().c_str());
}

// Replaces what the file held. Binary mode keeps a "\r\n" as those two bytes, and the temporary
// stream closes at the end of the statement, so the file is complete when this returns.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The system menu's last item, as shown.
std::string AboutMenuText(HWND window) {
    // FALSE asks for the window's own copy of the menu; TRUE would throw away its added items and
    // reset it to the standard one.
    const HMENU menu = GetSystemMenu(window, FALSE);
    wchar_t text[64] = {};
    // Positions count from zero, so with eight items the last is 7. MF_BYPOSITION makes the number
    // a position and not a command id.
    GetMenuStringW(menu, UINT(GetMenuItemCount(menu) - 1), text, int(std::size(text)),
                   MF_BYPOSITION);
    return Utf8FromWide(text);
}

// What MSAA tells a screen reader the control is called.
std::string AccessibleName(HWND control) {
    IAccessible* accessible = nullptr;
    // OBJID_CLIENT means the control itself and not its window frame. On success the caller holds
    // a reference, which is given back by Release below.
    const HRESULT made = AccessibleObjectFromWindow(control, DWORD(OBJID_CLIENT), IID_IAccessible,
                                                    reinterpret_cast<void**>(&accessible));
    // A failure is returned as text and not raised here: the caller's comparison with the expected
    // name then fails and prints the HRESULT.
    if (FAILED(made)) {
        char text[64];
        std::snprintf(text, sizeof(text), "(no accessible object: 0x%08lX)",
                      static_cast<unsigned long>(made));
        return text;
    }
    // CHILDID_SELF, passed as a VT_I4, asks for the object's own name and not that of one of its
    // children.
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::string text;
    // A control without a name answers with something other than S_OK or with a null string; both
    // give an empty result.
    if (accessible->get_accName(self, &name) == S_OK && name != nullptr) {
        text = Utf8FromWide(name);
    }
    // The BSTR belongs to the caller. SysFreeString accepts null, so the case without a name needs
    // no branch.
    SysFreeString(name);
    accessible->Release();
    return text;
}

// Whether the control's text fits its width, as the control draws it.
bool TextFits(HWND control, int reserved) {
    const std::string text = CDialogFixture::TextOf(control);
    const std::wstring wide = WideFromUtf8(text);
    const HDC dc = GetDC(control);
    // A DC from GetDC starts with the system font, so the control's own font has to be selected
    // before measuring, or the width would be that of other letters.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), &size);
    // The DC gets its former font back before it is released, so the control's font is not left
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT client;
    GetClientRect(control, &client);
    // A client rectangle starts at 0, so right is the width. With 6 reserved in a control 75
    // pixels wide, a text of 69 pixels still fits and one of 70 does not.
    return size.cx + reserved <= client.right;
}

TEST(Win32FacesTest, SpeaksTheUsersLanguage) {
    const std::vector<std::string> languages = UserUiLanguages();
    // rfind with position 0 can match only at the start, so this is a prefix test: "de" and
    // "de-AT" pass, "nds-DE" does not. The empty list is checked first, as front() needs an
    // element.
    if (languages.empty() || languages.front().rfind("de", 0) != 0) {
        const std::string why = "the user's UI language is " +
                                (languages.empty() ? std::string("unknown") : languages[0]) +
                                ", not German";
        // The run made for it (win32_dialog_german) must not pass by skipping.
        if (std::getenv("VANTREL_EXPECT_GERMAN") != nullptr) {
            FAIL() << why << " under LC_ALL=de_DE.UTF-8";
        }
        // Skipping leaves the test here, so everything below runs only for a user whose first
        // language is German.
        GTEST_SKIP() << why << ": see win32_dialog_german";
    }
    CDialogOptions options = test::OnDevice("sim:fast");
    options.m_languages = {}; // the user's own
    CDialogFixture fixture(options);
    // Asserted, not expected: without the German catalogue each text below would fail for the same
    // single cause.
    ASSERT_EQ(fixture.m_dialog->Texts().Catalogue(), "de");
    EXPECT_EQ(CDialogFixture::TextOf(fixture.Window()), "Korvane-RX4-Aktualisierung");
    EXPECT_EQ(fixture.Text(IDC_LOADER), "Laden");
    EXPECT_EQ(fixture.Text(IDC_UPGRADE), "Aktualisieren");
    EXPECT_EQ(fixture.Text(IDC_EACH_BOARD), "Jede neue Platine aktualisieren");
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9cber"
    // would read the b and e as part of the escape. The other split literals in this file are
    // split for the same reason.
    EXPECT_EQ(AboutMenuText(fixture.Window()), "&\xc3\x9c"
                                               "ber Korvane");
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }, kConnectWaitMs));
    EXPECT_EQ(fixture.Text(IDC_STATUS), "Verbunden");
    EXPECT_EQ(fixture.Text(IDC_PHASE_LINE), "Bereit: Datei mit Laden w\xc3\xa4hlen");

    // The hook answers in place of the file chooser, as though the user had picked the example, so
    // no modal window waits for input.
    fixture.m_dialog->SetFileChooserHook([] { return std::optional(Utf8Path(kExample)); });
    fixture.Click(IDC_LOADER);
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
    fixture.Click(IDC_UPGRADE);
    // The result box marks the end of the upgrade; the phase line checked below holds its final
    // words only then.
    ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }));
    // The session's words are the keys; the dialog shows them translated.
    EXPECT_EQ(fixture.m_boxes[0].m_text, "Programming completed!");
    EXPECT_EQ(fixture.m_dialog->Texts().ShownUtf8(fixture.m_boxes[0].m_text),
              "Programmierung abgeschlossen!");
    // Only the start is compared, since the time taken follows it and differs from run to run.
    EXPECT_EQ(fixture.Text(IDC_PHASE_LINE).rfind("Fertig in ", 0), 0u)
        << fixture.Text(IDC_PHASE_LINE);
}

TEST(Win32FacesTest, EveryCatalogueTranslatesTheDialogAndItsWordsFit) {
    // The tags carry regions and a script on purpose: "de-AT" and "es-MX" have to find the plain
    // "de" and "es", while "zh-Hans-CN" has to find "zh_CN". An empty catalogue name means that
    // the keys are shown as they are.
    const struct {
        const char* m_language;
        const char* m_catalogue;
        const char* m_title;
        const char* m_loader;
    } rows[] = {
        {"de-AT", "de", "Korvane-RX4-Aktualisierung", "Laden"},
        {"fr-FR", "fr", "Mise \xc3\xa0 jour Korvane RX4", "Charger"},
        {"es-MX", "es", "Actualizaci\xc3\xb3n de Korvane RX4", "Cargar"},
        {"zh-Hans-CN", "zh_CN", "Korvane RX4 \xe5\x8d\x87\xe7\xba\xa7", "\xe5\x8a\xa0\xe8\xbd\xbd"},
        // English, and a language without a catalogue, keep the system's own words.
        {"en-US", "", "Korvane RX4 upgrade", "Loader"},
        {"ja-JP", "", "Korvane RX4 upgrade", "Loader"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.m_language);
        // No device is set here, in contrast to the tests that use OnDevice, and the status line
        // is expected to say "Disconnected" in the row's language.
        CDialogOptions options;
        options.m_languages = {row.m_language};
        CDialogFixture fixture(options);
        EXPECT_EQ(fixture.m_dialog->Texts().Catalogue(), row.m_catalogue);
        EXPECT_EQ(CDialogFixture::TextOf(fixture.Window()), row.m_title);
        EXPECT_EQ(fixture.Text(IDC_LOADER), row.m_loader);
        EXPECT_EQ(fixture.Text(IDC_STATUS), fixture.m_dialog->Texts().ShownUtf8("Disconnected"));
        // The longer words still fit the template's places: a button keeps a few pixels
        // for its edge, the check box its box and the gap after it.
        EXPECT_TRUE(TextFits(fixture.Control(IDC_LOADER), 6)) << fixture.Text(IDC_LOADER);
        EXPECT_TRUE(TextFits(fixture.Control(IDC_UPGRADE), 6)) << fixture.Text(IDC_UPGRADE);
        // The width kept free follows the system's check mark: where that is 15 pixels wide, the
        // text has 19 pixels less than the control.
        EXPECT_TRUE(TextFits(fixture.Control(IDC_EACH_BOARD), GetSystemMetrics(SM_CXMENUCHECK) + 4))
            << fixture.Text(IDC_EACH_BOARD);
    }
}

// The lines under the result box, for a success and a failed verify, in German and in
// French as in English: the words the catalogue's, the figures as every face writes them.
TEST(Win32FacesTest, TheResultBoxSaysItsLinesInTheUsersLanguage) {
    // Addresses and CRCs are checked by shape alone: eight upper-case hex digits for each end of
    // the window, four for a CRC. Their values are not compared.
    const std::string range = "0x[0-9A-F]{8}-0x[0-9A-F]{8}";
    const std::string crc = "0x[0-9A-F]{4}";
    // One pattern for each line of the box, in order. A plain "sim:fast" run gives four lines, one
    // with flip_bit three. Brackets and full stops that belong to the text are escaped, as each
    // entry becomes a regular expression.
    const struct {
        const char* m_language;
        const char* m_device;
        std::vector<std::string> m_lines; // patterns, %1 the window and %2 a CRC
    } cases[] = {
        {"de",
         "sim:fast",
         {
             "\\d+ Bytes \\(\\d+ Datens\xc3\xa4tze\\) in \\d+\\.\\d s programmiert, \\d+\\.\\d "
             "KiB/s",
             "CRC %2 \xc3\xbc"
             "ber %1 \xc3\xbc"
             "berpr\xc3\xbc"
             "ft",
             "\\d+ Bytes au\xc3\x9f"
             "erhalb des Programmspeichers \\(Boot, Konfiguration\\) sind nicht abgedeckt",
             "Unsigniert: Kein vertrauensw\xc3\xbcrdiger Schl\xc3\xbcssel ist eingerichtet",
         }},
        {"de",
         "sim:fast,flip_bit",
         {
             "\\d+ Bytes \\(\\d+ Datens\xc3\xa4tze\\) in \\d+\\.\\d s programmiert, \\d+\\.\\d "
             "KiB/s",
             "CRC \xc3\xbc"
             "ber %1: Ger\xc3\xa4t %2, Datei %2",
             "Das Ger\xc3\xa4t bleibt in seinem Bootloader: F\xc3\xbchren Sie die Aktualisierung "
             "erneut aus\\.",
         }},
        {"fr",
         "sim:fast",
         {
             "\\d+ octets \\(\\d+ enregistrements\\) programm\xc3\xa9s en \\d+\\.\\d s, \\d+\\.\\d "
             "KiB/s",
             "CRC %2 v\xc3\xa9rifi\xc3\xa9 sur %1",
             "\\d+ octets hors de la flash programme \\(boot, configuration\\) ne sont pas "
             "couverts",
             "Non sign\xc3\xa9 : aucune cl\xc3\xa9 de confiance n\xe2\x80\x99"
             "est configur\xc3\xa9"
             "e",
         }},
        {"fr",
         "sim:fast,flip_bit",
         {
             "\\d+ octets \\(\\d+ enregistrements\\) programm\xc3\xa9s en \\d+\\.\\d s, \\d+\\.\\d "
             "KiB/s",
             "CRC sur %1 : celui de l\xe2\x80\x99"
             "appareil %2, celui du fichier %2",
             "L\xe2\x80\x99"
             "appareil reste dans son bootloader : relancez la mise \xc3\xa0 jour\\.",
         }},
        {"en",
         "sim:fast,flip_bit",
         {
             "Programmed \\d+ bytes \\(\\d+ records\\) in \\d+\\.\\d s, \\d+\\.\\d KiB/s",
             "CRC over %1: the device's %2, the file's %2",
             "The device stays in its bootloader: run the upgrade again\\.",
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.m_language) + " " + c.m_device);
        CDialogOptions options = test::OnDevice(c.m_device);
        options.m_languages = {c.m_language};
        CDialogFixture fixture(options);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }, kConnectWaitMs));
        fixture.m_dialog->SetFileChooserHook([] { return std::optional(Utf8Path(kExample)); });
        fixture.Click(IDC_LOADER);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
        fixture.Click(IDC_UPGRADE);
        ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }));
        std::vector<std::string> lines;
        // The figures come as one string with a line break between lines. getline drops the break
        // and yields no extra empty line for one at the very end.
        std::istringstream figures(fixture.m_boxes[0].m_figures);
        for (std::string line; std::getline(figures, line);) {
            lines.push_back(line);
        }
        // Has to stop the test on a mismatch, because the loop below uses the index of lines for
        // c.m_lines as well and would otherwise run past its end.
        ASSERT_EQ(lines.size(), c.m_lines.size()) << fixture.m_boxes[0].m_figures;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The placeholders are filled before the regex is built, so "CRC over %1" becomes "CRC
            // over 0x[0-9A-F]{8}-0x[0-9A-F]{8}". Where %2 stands twice, each CRC matches the
            // pattern by itself. regex_match wants the whole line, so extra words at either end
            // fail.
            EXPECT_TRUE(
                std::regex_match(lines[i], std::regex(FillText(c.m_lines[i], {range, crc}))))
                << lines[i];
        }
    }
}

// The client area's pixels inside the first step's text box, as painted.
std::vector<COLORREF> FirstStepPixels(HWND window) {
    // The window is shown without taking the focus, then painted before RedrawWindow returns; the
    // pixels are read from the screen DC right after and would otherwise be stale.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT client;
    GetClientRect(window, &client);
    // The text boxes are kept in layout units, so each axis is scaled to the real client area. At
    // twice the layout's width, a box that starts at 10 starts at pixel 20.
    const double scaleX = client.right / kPictureLayoutWidth;
    const double scaleY = client.bottom / kPictureLayoutHeight;
    const CPictureText& step = kPictureTexts[kFirstStepText];
    const int left = int(step.m_left * scaleX);
    const int top = int(step.m_top * scaleY);
    const int right = int((step.m_left + step.m_width) * scaleX);
    const int bottom = int((step.m_top + step.m_height) * scaleY);
    std::vector<COLORREF> pixels;
    const HDC dc = GetDC(window);
    // Takes every second pixel both ways, a quarter of the box: 100 by 40 pixels give 50 * 20 =
    // 1000 samples. The order is fixed, so two results can be compared element by element.
    for (int y = top; y < bottom; y += 2) {
        for (int x = left; x < right; x += 2) {
            pixels.push_back(GetPixel(dc, x, y));
        }
    }
    ReleaseDC(window, dc);
    return pixels;
}

// The picture carries the steps' numbers; their texts, as all its texts, are written over
// it in the reader's words.
TEST(Win32FacesTest, ThePicturesStepsAreInTheUsersLanguage) {
    std::vector<std::vector<COLORREF>> painted;
    for (const char* language : {"en", "de"}) {
        CDialogOptions options;
        options.m_languages = {language};
        CDialogFixture fixture(options);
        // The pixels are copied out while this language's window lives; the fixture closes it at
        // the end of the pass.
        painted.push_back(FirstStepPixels(fixture.Window()));
        // Some of the box is the text's own light colour, not the dark picture.
        const auto light = std::count_if(painted.back().begin(), painted.back().end(),
                                         [](COLORREF c) { return GetGValue(c) > 180; });
        EXPECT_GT(light, 20) << language;
    }
    // Both passes sample the same box, so equal vectors would mean that the step's text had not
    // changed with the language.
    EXPECT_NE(painted[0], painted[1]);
}

TEST(Win32FacesTest, EveryControlHasAnAccessibleName) {
    // As vantrel-gui has it: oleacc's objects want COM on the thread.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const struct {
        const char* m_language;
        const char* m_progress;
        const char* m_status;
    } languages[] = {
        {"en", "Upgrade progress", "Device status"},
        {"de", "Fortschritt der Aktualisierung", "Ger\xc3\xa4testatus"},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.m_language);
        CDialogOptions options;
        options.m_languages = {language.m_language};
        CDialogFixture fixture(options);
        // A reference into the dialog, valid only while this pass's fixture lives.
        const CWinTexts& texts = fixture.m_dialog->Texts();
        // The buttons and the check box by their own texts, the bar by its name.
        for (const int id :
             {IDC_LOADER, IDC_UPGRADE, IDC_EACH_BOARD, IDC_ACKNOWLEDGE, IDC_STATUS}) {
            EXPECT_EQ(AccessibleName(fixture.Control(id)), fixture.Text(id)) << id;
            // Needed beside the comparison above, which two empty strings would pass.
            EXPECT_FALSE(fixture.Text(id).empty()) << id;
        }
        EXPECT_EQ(AccessibleName(fixture.Control(IDC_PROGRESS)), language.m_progress);
        // The bar and each line have their label just before them, hidden.
        const struct {
            int m_id;
            int m_label;
            const char* m_name;
        } labelled[] = {
            {IDC_PROGRESS, IDC_PROGRESS_LABEL, "Upgrade progress"},
            {IDC_STATUS, IDC_STATUS_LABEL, "Device status"},
            {IDC_FILE_LINE, IDC_FILE_LABEL, "Loaded firmware file"},
            {IDC_PHASE_LINE, IDC_PHASE_LABEL, "Upgrade phase"},
            {IDC_UNITS_LINE, IDC_UNITS_LABEL, "Boards upgraded"},
            {IDC_FAILURE_LINE, IDC_FAILURE_LABEL, "Board failure"},
        };
        for (const auto& control : labelled) {
            // For sibling windows GW_HWNDPREV is the one above in z-order, which in a dialog
            // follows the order of the template. A label moved elsewhere in the template, or a
            // control put between the two, fails here.
            const HWND label = GetWindow(fixture.Control(control.m_id), GW_HWNDPREV);
            ASSERT_NE(label, nullptr) << control.m_id;
            EXPECT_EQ(GetDlgCtrlID(label), control.m_label);
            // m_name is the English key, so the label is compared with the same catalogue entry in
            // each language.
            EXPECT_EQ(CDialogFixture::TextOf(label), texts.ShownUtf8(control.m_name));
            EXPECT_EQ(IsWindowVisible(label), FALSE);
        }
        EXPECT_EQ(fixture.Text(IDC_STATUS_LABEL), language.m_status);
    }
    // Comes after the loop, when the fixtures and the accessible objects they were asked for are
    // gone.
    if (com) {
        CoUninitialize();
    }
}

// A DROPFILES block as the shell hands it to WM_DROPFILES.
HDROP MakeDrop(const std::vector<fs::path>& files) {
    // The list format is each name with its own null and one more null at the end: two files a and
    // b give "a\0b\0\0".
    std::wstring names;
    for (const fs::path& file : files) {
        names += file.wstring();
        names += L'\0';
    }
    names += L'\0';
    // GHND gives a movable block filled with zeros, so the fields not set below are zero.
    // names.size() counts the nulls inside the list, which a C string length would stop at.
    const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is an offset in bytes from the start of the block, not a pointer; the names follow
    // the structure directly. fWide marks them as UTF-16.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    // The block is not freed here. By the shell's convention the window that gets WM_DROPFILES
    // ends the drop with DragFinish.
    return static_cast<HDROP>(memory);
}

TEST(Win32FacesTest, ADroppedFileLoadsAsTheChosenOneWould) {
    const fs::path scratch = test::MakeScratchDirectory("vantrel-w32-drop-", 8);
    // A letter outside ASCII and a space in the name, so that the path has to survive the drop,
    // the file line and the store unharmed.
    const fs::path firmware = scratch / L"Pr\u00fcfung rx4.hex";
    fs::copy_file(kExample, firmware);
    const fs::path notFirmware = scratch / "notes.txt";
    WriteText(notFirmware, "not a hex file\r\n");
    const std::string store = Utf8Path(scratch / "last-firmware");
    CDialogOptions options = test::OnDevice("sim:fast");
    options.m_lastFirmwareStore = store;
    CDialogFixture fixture(options);
    // SendMessageW returns once the window has handled the drop. The predicate is never true, so
    // the pump then runs for 100 ms and lets work that the drop started show its effect.
    const auto drop = [&](const std::vector<fs::path>& files) {
        SendMessageW(fixture.Window(), WM_DROPFILES, WPARAM(MakeDrop(files)), 0);
        fixture.PumpUntil([] { return false; }, 100);
    };
    // DragAcceptFiles sets and clears this style bit, so it tells whether the shell would offer
    // the window a drop at all.
    const auto acceptsFiles = [&] {
        return (GetWindowLongPtrW(fixture.Window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
    };

    // Before the device answers, the chooser could not be opened: nor is a drop taken.
    ASSERT_FALSE(fixture.Enabled(IDC_LOADER));
    EXPECT_FALSE(acceptsFiles());
    // Sent directly, the message arrives although the style is off, so this also checks that the
    // handler itself refuses.
    drop({firmware});
    EXPECT_EQ(fixture.Text(IDC_FILE_LINE), "");
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }, kConnectWaitMs));
    EXPECT_TRUE(acceptsFiles());
    // Several files, or a folder, are not one firmware file.
    drop({firmware, firmware});
    drop({scratch});
    EXPECT_EQ(fixture.Text(IDC_FILE_LINE), "");
    // These refusals are silent: neither a file line nor a box.
    EXPECT_TRUE(fixture.m_boxes.empty());

    drop({firmware});
    ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
    EXPECT_TRUE(fixture.m_boxes.empty());
    EXPECT_EQ(fixture.Text(IDC_FILE_LINE)
                  .rfind("Pr\xc3\xbc"
                         "fung rx4.hex   ",
                         0),
              0u)
        << fixture.Text(IDC_FILE_LINE);
    // Remembered as a chosen file is.
    const std::optional<CLastFirmware> last = ReadLastFirmware(store);
    // Stops the test if nothing was stored, as the next line dereferences the optional.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->m_path, Utf8Path(firmware));

    // A file that is no firmware is refused by the same box as from the chooser.
    drop({notFirmware});
    ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }));
    EXPECT_EQ(fixture.m_boxes[0].m_text, "Hex file loading failed!");
    EXPECT_EQ(fixture.m_boxes[0].m_detail.rfind("notes.txt: ", 0), 0u)
        << fixture.m_boxes[0].m_detail;
    // Upgrade was on from the good file before; the failed load has to turn it off again, so that
    // the earlier firmware cannot be sent by mistake.
    EXPECT_FALSE(fixture.Enabled(IDC_UPGRADE));
    // The fixture lives to the end of the test, after the folder is removed, so the dialog is
    // ended by hand first.
    fixture.m_dialog.reset();
    fs::remove_all(scratch);
}

// Four runs in a row share one store, and each relies on what the one before left: a file is
// remembered, offered and taken, offered as changed and declined, and no longer offered once it is
// gone.
TEST(Win32FacesTest, TheLastFirmwareIsOfferedAndAChangedOneIsSaidToBe) {
    const fs::path scratch = test::MakeScratchDirectory("vantrel-w32-last-", 8);
    // The "vantrel" folder is not made here, so remembering the file has to create it.
    const std::string store = Utf8Path(scratch / "vantrel" / "last-firmware");
    const fs::path copy = scratch / "rx4 last.hex";
    fs::copy_file(kExample, copy);
    // One start of the dialog, with the questions it asked. The hooks keep a pointer to this
    // object, so it must stay where it was built. m_offers is declared first and so outlives
    // m_fixture, whose dialog may still call the hook.
    struct CRun {
        std::vector<std::string> m_offers;
        std::unique_ptr<CDialogFixture> m_fixture;

        CRun(const std::string& store, bool accept) {
            CDialogOptions options = test::OnDevice("sim:fast");
            options.m_lastFirmwareStore = store;
            // The question hook is set before the window exists, since the question may come while
            // the fixture is still being built. At that time m_fixture is empty, so the hook
            // touches only m_offers.
            options.m_beforeCreate = [this, accept](CVantrelDlg& dialog) {
                dialog.SetOfferQuestionHook([this, accept](const std::string& question) {
                    m_offers.push_back(question);
                    return accept;
                });
            };
            m_fixture = std::make_unique<CDialogFixture>(options);
            // The question comes once the dialog is up; time for it, and for a load.
            m_fixture->PumpUntil([] { return false; }, 300);
        }
    };
    {
        // The first run remembers the file chosen; nothing to offer yet.
        CRun run(store, true);
        EXPECT_TRUE(run.m_offers.empty());
        CDialogFixture& fixture = *run.m_fixture;
        fixture.m_dialog->SetFileChooserHook([&] { return std::optional(Utf8Path(copy)); });
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }, kConnectWaitMs));
        fixture.Click(IDC_LOADER);
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
        // The later runs have nothing to offer unless this one has written the store.
        ASSERT_TRUE(ReadLastFirmware(store));
    }
    {
        // The next offers it by name and time, and loads it on "Yes".
        CRun run(store, true);
        ASSERT_EQ(run.m_offers.size(), 1u);
        EXPECT_EQ(run.m_offers[0].rfind("Load the firmware chosen last time?", 0), 0u)
            << run.m_offers[0];
        EXPECT_NE(run.m_offers[0].find(Utf8Path(copy)), std::string::npos) << run.m_offers[0];
        EXPECT_NE(run.m_offers[0].find("\nchosen "), std::string::npos) << run.m_offers[0];
        CDialogFixture& fixture = *run.m_fixture;
        // Loader is not clicked in this run, so the name on the file line can come only from the
        // accepted offer.
        EXPECT_TRUE(fixture.PumpUntil(
            [&] { return fixture.Text(IDC_FILE_LINE).rfind("rx4 last.hex", 0) == 0; }));
    }
    // Changed since: it is said so, and "No" loads nothing.
    {
        // The two added bytes change the size. The time is then moved on by a minute, so that it
        // differs even where the append falls within the clock's resolution. The stream has closed
        // by then and cannot set the time again.
        std::ofstream(copy, std::ios::binary | std::ios::app) << "\r\n";
        fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::minutes(1));
    }
    {
        CRun run(store, false);
        ASSERT_EQ(run.m_offers.size(), 1u);
        EXPECT_NE(run.m_offers[0].find("has changed since"), std::string::npos) << run.m_offers[0];
        EXPECT_NE(run.m_offers[0].find(", changed "), std::string::npos) << run.m_offers[0];
        CDialogFixture& fixture = *run.m_fixture;
        // Waits for the device first: otherwise nothing might have loaded merely because the
        // dialog was not ready yet.
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }, kConnectWaitMs));
        fixture.PumpUntil([] { return false; }, 200);
        EXPECT_EQ(fixture.Text(IDC_FILE_LINE), "");
        EXPECT_FALSE(fixture.Enabled(IDC_UPGRADE));
        EXPECT_TRUE(fixture.m_boxes.empty());
    }
    // Gone: nothing to offer.
    fs::remove(copy);
    {
        CRun run(store, true);
        EXPECT_TRUE(run.m_offers.empty());
    }
    fs::remove_all(scratch);
}

// A trusted key in the settings file: an unsigned file, or one signed by another key, is
// refused in the load box with the reason, and Upgrade stays off; a signed one shows its
// signer under the result.
TEST(Win32FacesTest, SignedFirmwareIsCheckedWhereTheFileLoads) {
    const fs::path scratch = test::MakeScratchDirectory("vantrel-w32-signed-", 8);
    const fs::path firmware = scratch / "fw.hex";
    fs::copy_file(kExample, firmware);
    std::ifstream in(firmware, std::ios::binary);
    // Reads the raw bytes, line ends included, since the signature covers the file exactly as it
    // lies on disk.
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    in.close();

    CSecretKey trusted;
    CSecretKey other;
    CSignatureError error;
    ASSERT_TRUE(GenerateKey(trusted, error)) << error.m_message;
    ASSERT_TRUE(GenerateKey(other, error)) << error.m_message;
    // Returns the text of a signature file. The check inside is an EXPECT because an ASSERT
    // returns without a value, which a lambda that returns a string does not allow. "release 7"
    // turns up again in the result box below.
    const auto signatureBy = [&](const CSecretKey& key, const std::vector<std::uint8_t>& content) {
        CSignature signature;
        CSignatureError signError;
        EXPECT_TRUE(SignData(key, content, "release 7", "test", ESignatureAlgorithm::Prehashed,
                             signature, signError))
            << signError.m_message;
        return FormatSignature(signature);
    };
    WriteText(scratch / "release.pub", FormatPublicKey(PublicKeyOf(trusted)));
    // The key is named without a folder; it lies beside the settings file.
    WriteText(scratch / "vantrel.toml", "trusted_keys = [\"release.pub\"]\n");

    // m_prepare sets up the signature file just before the dialog of its case is created. As
    // WriteText replaces the file, each case sees only its own signature; the first removes it,
    // which is no error when there is none.
    struct CCase {
        const char* m_name;
        std::function<void()> m_prepare;
        const char* m_reason; // empty: loads, and the result names the signer
    };
    const std::string signatureFile = Utf8Path(scratch / "fw.hex.minisig");
    const CCase cases[] = {
        {"unsigned", [&] { fs::remove(scratch / "fw.hex.minisig"); },
         "no signature file next to it"},
        {"another key", [&] { WriteText(signatureFile, signatureBy(other, bytes)); },
         "signed by an unknown key"},
        {"changed after signing",
         [&] {
             // The firmware on disk stays the same and the signature is made over a copy with one
             // bit flipped, such as '0' (0x30) turned into '1' (0x31). To the check this is the
             // same as a file changed after it was signed by the trusted key.
             std::vector<std::uint8_t> before = bytes;
             before[before.size() / 2] ^= 0x01;
             WriteText(signatureFile, signatureBy(trusted, before));
         },
         "changed after signing"},
        {"signed", [&] { WriteText(signatureFile, signatureBy(trusted, bytes)); }, ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        c.m_prepare();
        CDialogOptions options = test::OnDevice("sim:fast");
        options.m_configFile = Utf8Path(scratch / "vantrel.toml");
        CDialogFixture fixture(options);
        fixture.m_dialog->SetFileChooserHook([&] { return std::optional(Utf8Path(firmware)); });
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_LOADER); }, kConnectWaitMs));
        fixture.Click(IDC_LOADER);
        // An empty reason has the terminator as its first character and marks the case that has to
        // load.
        if (*c.m_reason != '\0') {
            ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }));
            EXPECT_EQ(fixture.m_boxes[0].m_text, "Hex file loading failed!");
            EXPECT_NE(fixture.m_boxes[0].m_detail.find(c.m_reason), std::string::npos)
                << fixture.m_boxes[0].m_detail;
            // Gives a late change time to show; checked at once, Upgrade could still be off simply
            // because nothing had happened yet.
            fixture.PumpUntil([] { return false; }, 200);
            EXPECT_FALSE(fixture.Enabled(IDC_UPGRADE));
            EXPECT_EQ(fixture.Text(IDC_FILE_LINE), "");
            continue;
        }
        ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.Enabled(IDC_UPGRADE); }));
        fixture.Click(IDC_UPGRADE);
        ASSERT_TRUE(fixture.PumpUntil([&] { return !fixture.m_boxes.empty(); }));
        EXPECT_EQ(fixture.m_boxes[0].m_text, "Programming completed!");
        // The signer's line joins the key's id, as DescribeKeyId writes it, with the comment given
        // when signing, so it proves which key was accepted and that the comment was carried
        // through.
        EXPECT_NE(fixture.m_boxes[0].m_figures.find("Signed by key " + DescribeKeyId(trusted.m_id) +
                                                    " (release 7)"),
                  std::string::npos)
            << fixture.m_boxes[0].m_figures;
    }
    fs::remove_all(scratch);
}

} // namespace
} // namespace vantrel
