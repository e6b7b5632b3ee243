// Drives vantrel-gui.exe through a whole upgrade the way a user would: waits for the
// device, presses "Loader", types a firmware file's path into the file dialog, presses
// "Upgrade", waits for the result box, takes a screenshot of the dialog with the box over
// it, closes both and checks that the program ends.
//
// Usage: vantrel-dialog-driver [--desktop NAME] [--timeout SECONDS] [--each-board]
//                              [--disconnected] FIRMWARE.hex SHOT.png
//   --desktop NAME     the desktop the dialog runs on (Wine's "explorer /desktop=NAME")
//   --timeout SECONDS  how long the upgrade may take, from "Upgrade" to its result box
//   --each-board       tick "Upgrade every board that connects" first: the file then
//                      starts the upgrade, whose result shows on the count line, not in
//                      a box; the shot is of the dialog alone
//   --disconnected     after a completed upgrade, also wait for the status
//                      "Disconnected": a real board leaves for its application
//
// Exit codes: 0 the upgrade completed and the shot was written; 1 the dialog showed
// another result or misbehaved; 2 wrong usage; 3 a wait gave up; 4 no screenshot.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <wincodec.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr wchar_t kCaption[] = L"Korvane RX4 upgrade";
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr wchar_t kCompleted[] = L"Programming completed!";
constexpr int kIdLoader = 1000;
constexpr int kIdProgress = 1005;
constexpr int kIdUpgrade = 1016;
constexpr int kIdStatus = 1030;
constexpr int kIdEachBoard = 1042;
constexpr int kIdUnitsLine = 1043;
// The file dialogs' own control ids: the file-name combo box of the Explorer-style and
// the newer dialogs, and the plain edit field of the older ones.
constexpr int kIdFileNameCombo = 0x47C;
constexpr int kIdFileNameEdit = 0x480;

constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitGaveUp = 3;
constexpr int kExitNoShot = 4;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string Utf8(const std::wstring& text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string out(std::size_t(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), length,
                              nullptr, nullptr);
    }
    return out;
}

void Say(const std::string& text) {
    std::printf("dialog-driver: %s\n", text.c_str());
    std::fflush(stdout);
}

std::wstring WindowText(HWND window) {
    // WM_GETTEXT crosses into the dialog's thread; bounded, so that a hung dialog cannot
    // hang the driver.
    wchar_t buffer[512] = L"";
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), LPARAM(buffer),
                               SMTO_ABORTIFHUNG, 2000, &copied)) {
        return {};
    }
    return buffer;
}

std::wstring ClassName(HWND window) {
    wchar_t buffer[64] = L"";
    ::GetClassNameW(window, buffer, int(std::size(buffer)));
    return buffer;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> found;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        LPARAM(&found));
    return found;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        LPARAM(&found));
    return found;
}

// A message box's text: its static controls that show text rather than the icon.
std::wstring MessageBoxText(HWND box) {
    std::wstring text;
    for (HWND child : Children(box)) {
        if (::lstrcmpiW(ClassName(child).c_str(), L"Static") != 0 ||
            (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            continue;
        }
        const std::wstring part = WindowText(child);
        if (!part.empty()) {
            text += text.empty() ? part : L"\n" + part;
        }
    }
    return text;
}

class CDialogDriver {
public:
    CDialogDriver(std::wstring firmware, std::wstring shot, seconds upgradeTimeout, bool eachBoard,
                  bool disconnected)
        : m_firmware(std::move(firmware)), m_shot(std::move(shot)),
          m_upgradeTimeout(upgradeTimeout), m_eachBoard(eachBoard), m_disconnected(disconnected) {}
    ~CDialogDriver() {
        if (m_process) {
            ::CloseHandle(m_process);
        }
    }
    CDialogDriver(const CDialogDriver&) = delete;
    CDialogDriver& operator=(const CDialogDriver&) = delete;

    int Run();

private:
    enum class EWait { Done, GaveUp, Failed };

    EWait WaitFor(const std::string& what, Clock::duration limit, const std::function<bool()>& done,
                  const std::function<void()>& tick = {});
    bool FindDialog();
    HWND OwnedDialog(HWND except = nullptr) const;
    HWND StrayBox() const;
    bool Click(HWND dialog, int id, const std::string& name);
    HWND FileNameField(HWND fileDialog) const;
    bool Screenshot(HWND box);
    std::string ProgressText() const;

    std::wstring m_firmware;
    std::wstring m_shot;
    seconds m_upgradeTimeout;
    bool m_eachBoard;
    bool m_disconnected;
    HWND m_dialog = nullptr;
    DWORD m_pid = 0;
    HANDLE m_process = nullptr;
    DWORD m_openError = 0;
    // The file dialog or box the driver is dealing with, so that it is not taken for a
    // box nobody waits for.
    HWND m_expected = nullptr;
    bool m_failed = false;
};

// Polls until done() holds, the dialog's process ends, a result box shows up that nobody
// waits for, or the time is up. Every give-up names what was awaited.
CDialogDriver::EWait CDialogDriver::WaitFor(const std::string& what, Clock::duration limit,
                                            const std::function<bool()>& done,
                                            const std::function<void()>& tick) {
    const auto start = Clock::now();
    auto nextTick = start + seconds(5);
    for (;;) {
        if (done()) {
            return EWait::Done;
        }
        if (m_process && ::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(m_process, &code);
            Say("vantrel-gui ended (exit code " + std::to_string(code) + ") while waiting for " +
                what);
            return EWait::Failed;
        }
        if (HWND stray = StrayBox()) {
            // It may have come up after done() looked, and be the one awaited.
            if (done()) {
                return EWait::Done;
            }
            Say("unexpected box \"" + Utf8(WindowText(stray)) +
                "\": " + Utf8(MessageBoxText(stray)));
            return EWait::Failed;
        }
        const auto now = Clock::now();
        if (now - start > limit) {
            Say("gave up after " +
                std::to_string(std::chrono::duration_cast<seconds>(now - start).count()) +
                " s waiting for " + what);
            return EWait::GaveUp;
        }
        if (tick && now >= nextTick) {
            tick();
            nextTick = now + seconds(5);
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
}

bool CDialogDriver::FindDialog() {
    for (HWND window : TopLevelWindows()) {
        if (::IsWindowVisible(window) && WindowText(window) == kCaption) {
            m_dialog = window;
            ::GetWindowThreadProcessId(window, &m_pid);
            m_process =
                ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, m_pid);
            m_openError = m_process ? 0 : ::GetLastError();
            return true;
        }
    }
    return false;
}

// A visible dialog-class window of the program's process other than the main dialog:
// the file dialog or a message box.
HWND CDialogDriver::OwnedDialog(HWND except) const {
    for (HWND window : TopLevelWindows()) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid == m_pid && window != m_dialog && window != except && ::IsWindowVisible(window) &&
            ClassName(window) == kDialogClass) {
            return window;
        }
    }
    return nullptr;
}

// A box of the program's that nobody waits for.
HWND CDialogDriver::StrayBox() const {
    if (!m_dialog) {
        return nullptr;
    }
    HWND box = OwnedDialog(m_expected);
    // A window still being built has neither caption nor text yet: it is judged at the
    // next look, by which time a wait may have taken it as the box it waits for.
    if (!box || (WindowText(box).empty() && MessageBoxText(box).empty())) {
        return nullptr;
    }
    return box;
}

// BM_CLICK is posted, not sent: the button's handler runs the modal file dialog, and a
// sent message would wait for it to close.
bool CDialogDriver::Click(HWND dialog, int id, const std::string& name) {
    HWND button = ::GetDlgItem(dialog, id);
    if (!button) {
        Say("no button \"" + name + "\" (id " + std::to_string(id) + ")");
        return false;
    }
    Say("clicking \"" + name + "\"");
    return ::PostMessageW(button, BM_CLICK, 0, 0) != FALSE;
}

HWND CDialogDriver::FileNameField(HWND fileDialog) const {
    if (HWND combo = ::GetDlgItem(fileDialog, kIdFileNameCombo)) {
        for (HWND child : Children(combo)) {
            if (::lstrcmpiW(ClassName(child).c_str(), L"Edit") == 0) {
                return child;
            }
        }
    }
    if (HWND edit = ::GetDlgItem(fileDialog, kIdFileNameEdit)) {
        return edit;
    }
    return nullptr;
}

std::string CDialogDriver::ProgressText() const {
    HWND bar = ::GetDlgItem(m_dialog, kIdProgress);
    DWORD_PTR position = 0;
    DWORD_PTR upper = 0;
    if (!bar || !::SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &position) ||
        !::SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 1000, &upper)) {
        return "progress unknown";
    }
    return "progress " + std::to_string(position) + " of " + std::to_string(upper);
}

int CDialogDriver::Run() {
    using namespace std::chrono_literals;
    auto exitFor = [](EWait wait) { return wait == EWait::GaveUp ? kExitGaveUp : kExitFailed; };

    // A cold Wine prefix takes a while to bring up its first window.
    if (auto w = WaitFor("the window \"Korvane RX4 upgrade\"", 90s, [&] { return FindDialog(); });
        w != EWait::Done) {
        return exitFor(w);
    }
    Say("found the dialog (process " + std::to_string(m_pid) + ")");
    if (!m_process) {
        Say("cannot watch the dialog's process (error " + std::to_string(m_openError) + ")");
        return kExitFailed;
    }

    HWND status = ::GetDlgItem(m_dialog, kIdStatus);
    if (auto w = WaitFor("the status \"Connected\"", 30s,
                         [&] { return status && WindowText(status) == L"Connected"; });
        w != EWait::Done) {
        Say("the status reads \"" + Utf8(status ? WindowText(status) : L"(no control)") + "\"");
        return exitFor(w);
    }
    Say("status \"Connected\"");
    HWND loader = ::GetDlgItem(m_dialog, kIdLoader);
    if (auto w = WaitFor("\"Loader\" to be enabled", 10s,
                         [&] { return loader && ::IsWindowEnabled(loader); });
        w != EWait::Done) {
        return exitFor(w);
    }

    if (m_eachBoard && !Click(m_dialog, kIdEachBoard, "Upgrade every board that connects")) {
        return kExitFailed;
    }
    if (!Click(m_dialog, kIdLoader, "Loader")) {
        return kExitFailed;
    }
    // On a slow machine the file dialog shows before it has its title and fields: the box
    // that comes is taken as the file dialog while it fills in, and a box that never gets
    // a file-name field (a refusal, say) is reported with its text when the wait ends.
    if (auto w = WaitFor("the file dialog", 30s,
                         [&] {
                             if (!m_expected || !::IsWindow(m_expected)) {
                                 m_expected = OwnedDialog();
                             }
                             return m_expected && FileNameField(m_expected) &&
                                    !WindowText(m_expected).empty();
                         });
        w != EWait::Done) {
        if (m_expected && ::IsWindow(m_expected)) {
            Say("the box \"" + Utf8(WindowText(m_expected)) +
                "\" is no file dialog: " + Utf8(MessageBoxText(m_expected)));
        }
        return exitFor(w);
    }
    Say("file dialog \"" + Utf8(WindowText(m_expected)) + "\"; typing " + Utf8(m_firmware));
    HWND field = FileNameField(m_expected);
    DWORD_PTR ignored = 0;
    // The dialog may still set its own initial text into the field: type again until the
    // path stays.
    if (auto wt = WaitFor("the path to stay in the file dialog's name field", 15s,
                          [&] {
                              ::SendMessageTimeoutW(field, WM_SETTEXT, 0,
                                                    LPARAM(m_firmware.c_str()), SMTO_ABORTIFHUNG,
                                                    5000, &ignored);
                              std::this_thread::sleep_for(200ms);
                              return WindowText(field) == m_firmware;
                          });
        wt != EWait::Done) {
        Say("could not type the path into the file dialog");
        return exitFor(wt);
    }
    if (!Click(m_expected, IDOK, "Open")) {
        return kExitFailed;
    }
    HWND fileDialog = m_expected;
    if (auto w = WaitFor("the file dialog to close", 15s,
                         [&] { return !::IsWindow(fileDialog) || !::IsWindowVisible(fileDialog); });
        w != EWait::Done) {
        // The file dialog's own complaint (no such file, for one) has been printed as a
        // stray box.
        return exitFor(w);
    }
    m_expected = nullptr;

    if (m_eachBoard) {
        // The file starts the upgrade of the board that waited for it.
        HWND units = ::GetDlgItem(m_dialog, kIdUnitsLine);
        if (auto w = WaitFor(
                "the count line to show the first unit", m_upgradeTimeout,
                [&] { return units && WindowText(units).rfind(L"Passed: 1", 0) == 0; },
                [&] { Say("upgrading, " + ProgressText()); });
            w != EWait::Done) {
            return exitFor(w);
        }
        const std::wstring counted = WindowText(units);
        Say("count line \"" + Utf8(counted) + "\"");
        std::this_thread::sleep_for(500ms);
        const bool shot = Screenshot(m_dialog);
        ::PostMessageW(m_dialog, WM_CLOSE, 0, 0);
        if (auto wc = WaitFor("vantrel-gui to end after closing its dialog", 20s,
                              [&] { return ::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0; });
            wc != EWait::Done) {
            return exitFor(wc);
        }
        if (counted.find(std::wstring(L"Last: ") + kCompleted) == std::wstring::npos) {
            Say("FAILED: the unit did not pass");
            return kExitFailed;
        }
        if (!shot) {
            return kExitNoShot;
        }
        Say("PASSED");
        return kExitPassed;
    }

    HWND upgrade = ::GetDlgItem(m_dialog, kIdUpgrade);
    if (auto w = WaitFor("\"Upgrade\" to be enabled after loading the file", 10s,
                         [&] { return upgrade && ::IsWindowEnabled(upgrade); });
        w != EWait::Done) {
        return exitFor(w);
    }
    if (!Click(m_dialog, kIdUpgrade, "Upgrade")) {
        return kExitFailed;
    }

    // The result box is the one box that is awaited here, so the stray-box check must not
    // claim it: it is looked for in done() first.
    HWND box = nullptr;
    const auto started = Clock::now();
    auto w = WaitFor(
        "the result box", m_upgradeTimeout, [&] { return (box = OwnedDialog()) != nullptr; },
        [&] { Say("upgrading, " + ProgressText()); });
    if (w != EWait::Done) {
        return exitFor(w);
    }
    const std::wstring result = MessageBoxText(box);
    Say("result box \"" + Utf8(WindowText(box)) + "\" after " +
        std::to_string(std::chrono::duration_cast<milliseconds>(Clock::now() - started).count()) +
        " ms: " + Utf8(result));
    // The template's text comes first; the upgrade's figures follow it after a blank line.
    const bool completed = result.substr(0, result.find(L'\n')) == kCompleted;

    // Let the box finish painting: a message answered by its thread means the thread has
    // worked through what was queued before it, and painting comes right after.
    ::SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    std::this_thread::sleep_for(500ms);
    const bool shot = Screenshot(box);

    m_expected = box;
    HWND ok = ::GetDlgItem(box, IDOK);
    if (ok) {
        Say("pressing OK");
        ::PostMessageW(ok, BM_CLICK, 0, 0);
    } else {
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    // The box is gone from the screen once it is closed; a new box of the same process
    // is a failure that WaitFor reports.
    if (auto wb = WaitFor("the result box to close", 10s,
                          [&] { return !::IsWindow(box) || !::IsWindowVisible(box); });
        wb != EWait::Done) {
        return exitFor(wb);
    }
    m_expected = nullptr;

    if (completed && m_disconnected) {
        if (auto wd = WaitFor("the status \"Disconnected\" once the board left", 30s,
                              [&] { return WindowText(status) == L"Disconnected"; });
            wd != EWait::Done) {
            Say("the status reads \"" + Utf8(WindowText(status)) + "\"");
            return exitFor(wd);
        }
        Say("status \"Disconnected\"");
    }

    Say("closing the dialog");
    ::PostMessageW(m_dialog, WM_CLOSE, 0, 0);
    if (auto wc = WaitFor("vantrel-gui to end after closing its dialog", 20s,
                          [&] { return ::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0; });
        wc != EWait::Done) {
        return exitFor(wc);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    Say("vantrel-gui ended with exit code " + std::to_string(code));

    if (!completed) {
        Say("FAILED: the upgrade ended with \"" + Utf8(result) + "\"");
        return kExitFailed;
    }
    if (!shot) {
        return kExitNoShot;
    }
    Say("PASSED");
    return kExitPassed;
}

// RAII for the COM objects of the PNG writer.
template <typename T>
class CComRef {
public:
    CComRef() = default;
    ~CComRef() {
        if (m_p) {
            m_p->Release();
        }
    }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    T** Out() { return &m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }

private:
    T* m_p = nullptr;
};

bool WritePng(const std::wstring& path, int width, int height, std::vector<BYTE>& bgr, UINT stride,
              std::string& error) {
    auto check = [&](HRESULT hr, const char* what) {
        if (FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
            error = std::string(what) + " failed (" + code + ")";
        }
        return SUCCEEDED(hr);
    };
    CComRef<IWICImagingFactory> factory;
    CComRef<IWICStream> stream;
    CComRef<IWICBitmapEncoder> encoder;
    CComRef<IWICBitmapFrameEncode> frame;
    CComRef<IPropertyBag2> options;
    if (!check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out())),
               "creating the imaging factory") ||
        !check(factory->CreateStream(stream.Out()), "creating a stream") ||
        !check(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), "opening the file") ||
        !check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out()),
               "creating the PNG encoder") ||
        !check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "starting the PNG") ||
        !check(encoder->CreateNewFrame(frame.Out(), options.Out()), "creating the frame") ||
        !check(frame->Initialize(options.Get()), "starting the frame") ||
        !check(frame->SetSize(UINT(width), UINT(height)), "sizing the frame")) {
        return false;
    }
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (!check(frame->SetPixelFormat(&format), "choosing the pixel format")) {
        return false;
    }
    if (!::IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
        error = "the PNG encoder does not take 24-bit pixels";
        return false;
    }
    return check(frame->WritePixels(UINT(height), stride, UINT(bgr.size()), bgr.data()),
                 "writing the pixels") &&
           check(frame->Commit(), "finishing the frame") &&
           check(encoder->Commit(), "finishing the PNG");
}

// The dialog and the box over it, as they are on the screen: the smallest rectangle that
// holds both.
bool CDialogDriver::Screenshot(HWND box) {
    RECT area{};
    RECT boxArea{};
    if (!::GetWindowRect(m_dialog, &area) || !::GetWindowRect(box, &boxArea)) {
        Say("no screenshot: the windows' places are unknown");
        return false;
    }
    ::UnionRect(&area, &area, &boxArea);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;

    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    const bool copied = ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top,
                                 SRCCOPY | CAPTUREBLT) != FALSE;
    ::SelectObject(memory, previous);

    // Rows top-down, three bytes a pixel, each row padded to four bytes as GDI wants.
    const UINT stride = UINT((width * 3 + 3) & ~3);
    std::vector<BYTE> pixels(std::size_t(stride) * std::size_t(height));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int rows =
        copied ? ::GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS)
               : 0;
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (rows != height) {
        Say("no screenshot: copying the screen failed (error " + std::to_string(::GetLastError()) +
            ")");
        return false;
    }
    // A screen that reads back as one colour means the copy saw nothing of the windows.
    bool uniform = true;
    for (int y = 0; y < height && uniform; ++y) {
        const BYTE* row = pixels.data() + std::size_t(y) * stride;
        for (int x = 0; x < width * 3; ++x) {
            if (row[x] != pixels[std::size_t(x % 3)]) {
                uniform = false;
                break;
            }
        }
    }
    if (uniform) {
        Say("no screenshot: the screen reads back as a single colour");
        return false;
    }

    std::string error;
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool written = WritePng(m_shot, width, height, pixels, stride, error);
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    if (!written) {
        ::DeleteFileW(m_shot.c_str());
        Say("no screenshot: " + error + " while writing " + Utf8(m_shot));
        return false;
    }
    Say("screenshot " + std::to_string(width) + " x " + std::to_string(height) + " in " +
        Utf8(m_shot));
    return true;
}

bool UseDesktop(const std::wstring& name) {
    // The desktop appears when Wine's explorer has started it; the driver may be quicker.
    const auto start = Clock::now();
    for (;;) {
        if (HDESK desktop = ::OpenDesktopW(name.c_str(), 0, FALSE, GENERIC_ALL)) {
            if (::SetThreadDesktop(desktop)) {
                return true;
            }
            Say("cannot switch to the desktop \"" + Utf8(name) + "\" (error " +
                std::to_string(::GetLastError()) + ")");
            return false;
        }
        if (Clock::now() - start > seconds(60)) {
            Say("gave up after 60 s waiting for the desktop \"" + Utf8(name) + "\"");
            return false;
        }
        std::this_thread::sleep_for(milliseconds(200));
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring desktop;
    long timeout = 120;
    bool eachBoard = false;
    bool disconnected = false;
    std::vector<std::wstring> operands;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--desktop" && i + 1 < argc) {
            desktop = argv[++i];
        } else if (arg == L"--timeout" && i + 1 < argc) {
            timeout = std::wcstol(argv[++i], nullptr, 10);
        } else if (arg == L"--each-board") {
            eachBoard = true;
        } else if (arg == L"--disconnected") {
            disconnected = true;
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2 || timeout <= 0) {
        std::fprintf(stderr, "usage: vantrel-dialog-driver [--desktop NAME] [--timeout SECONDS] "
                             "[--each-board] [--disconnected] FIRMWARE.hex SHOT.png\n");
        return kExitUsage;
    }
    if (!desktop.empty() && !UseDesktop(desktop)) {
        return kExitGaveUp;
    }
    CDialogDriver driver(operands[0], operands[1], seconds(timeout), eachBoard, disconnected);
    return driver.Run();
}
