#include "usb/windows/WinHidTransport.h"

#include "platform/EventSignal.h"
#include "platform/windows/WideText.h"
#include "usb/windows/InterfacePoller.h"
#include "usb/windows/OverlappedIo.h"

// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// MinGW's HID header declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>

namespace vantrel {
namespace {

// Not declared by every SDK, and absent before Windows 8: bound at run time.
using RegisterNotificationFn = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                                  PHCMNOTIFICATION);
using UnregisterNotificationFn = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? std::string(text, length) : std::string();
    if (text) {
        ::LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(code) : message;
}

HANDLE OpenDevice(const std::wstring& path, DWORD access, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

// The path of one interface of `set`; none when the system gives none.
std::optional<std::wstring> DevicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData) {
    DWORD needed = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!::SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, needed, nullptr,
                                            nullptr)) {
        return std::nullopt;
    }
    return std::wstring(detail->DevicePath);
}

// Where the configuration manager cannot notify. A device in use is seen leaving by its
// failed I/O at once; this is for an idle one, and a listing is not cheap on such
// systems, so it runs rarely.
constexpr int kInterfacePollMs = 2000;

} // namespace

struct CWinHidTransport::CImpl {
    GUID m_hidClass{};
    std::string m_problem;
    HANDLE m_device = INVALID_HANDLE_VALUE;
    std::string m_path;
    HANDLE m_readEvent = nullptr;
    HANDLE m_writeEvent = nullptr;
    // One read stays outstanding across ReadReport calls: a read that timed out is waited
    // on again next time instead of being cancelled, so no report can arrive in the gap
    // between a cancel and the next read, or complete a read that is being cancelled.
    OVERLAPPED m_read{};
    std::array<std::uint8_t, kReportSize> m_readBuffer{};
    bool m_readPending = false;
    // The open device's removal has been queued: each removal reaches the host once,
    // whether the notification, the poller or a failed read or write saw it first.
    // Guarded by m_eventsMutex, as is m_openPath (m_path's copy for those threads).
    bool m_removalQueued = false;
    std::string m_openPath;

    std::unique_ptr<CInterfacePoller> m_poller;
    HMODULE m_cfgmgr = nullptr;
    HCMNOTIFICATION m_notification = nullptr;
    UnregisterNotificationFn m_unregister = nullptr;

    CEventSignal m_eventsReady;
    std::mutex m_eventsMutex;
    std::vector<CDeviceEvent> m_events;

    void Queue(CDeviceEvent event) {
        {
            std::lock_guard lock(m_eventsMutex);
            if (event.m_event == kDeviceRemoveComplete && !m_openPath.empty() &&
                SameDevicePath(event.m_path, m_openPath)) {
                if (m_removalQueued) {
                    return;
                }
                m_removalQueued = true;
            }
            m_events.push_back(std::move(event));
        }
        m_eventsReady.Signal();
    }

    void SetOpenPath(const std::string& path) {
        std::lock_guard lock(m_eventsMutex);
        m_openPath = path;
        m_removalQueued = false;
    }

    bool RemovalQueued() {
        std::lock_guard lock(m_eventsMutex);
        return m_removalQueued;
    }

    // The open device failed: when that says it is gone, tell the host, once.
    void DeviceFailed(DWORD code) {
        if (RemovalQueued()) {
            return;
        }
        const bool left = DeviceLeft(code, [this] {
            HANDLE again = OpenDevice(WideFromUtf8(m_path), 0, 0);
            if (again == INVALID_HANDLE_VALUE) {
                return ::GetLastError();
            }
            ::CloseHandle(again);
            return DWORD(ERROR_SUCCESS);
        });
        if (left) {
            Queue({kDeviceRemoveComplete, kDeviceTypeInterface, m_path});
        }
    }

    // The paths of the HID interfaces present, without opening any.
    std::vector<std::string> InterfacePaths() const {
        std::vector<std::string> paths;
        HDEVINFO set = ::SetupDiGetClassDevsW(&m_hidClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) {
            return paths;
        }
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        GUID hidClass = m_hidClass;
        for (DWORD index = 0;
             ::SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interfaceData);
             ++index) {
            if (std::optional<std::wstring> path = DevicePath(set, interfaceData)) {
                paths.push_back(Utf8FromWide(path->c_str()));
            }
        }
        ::SetupDiDestroyDeviceInfoList(set);
        return paths;
    }

    static DWORD CALLBACK OnNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                         PCM_NOTIFY_EVENT_DATA data, DWORD) {
        auto* self = static_cast<CImpl*>(context);
        if (data == nullptr || data->FilterType != CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE) {
            return ERROR_SUCCESS;
        }
        const std::string path = Utf8FromWide(data->u.DeviceInterface.SymbolicLink);
        if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL) {
            self->Queue({kDeviceArrival, kDeviceTypeInterface, path});
        } else if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
            self->Queue({kDeviceRemoveComplete, kDeviceTypeInterface, path});
        }
        return ERROR_SUCCESS;
    }

    void StartNotifications() {
        m_cfgmgr = ::LoadLibraryW(L"cfgmgr32.dll");
        if (m_cfgmgr == nullptr) {
            return;
        }
        const auto registerFn = reinterpret_cast<RegisterNotificationFn>(
            reinterpret_cast<void*>(::GetProcAddress(m_cfgmgr, "CM_Register_Notification")));
        m_unregister = reinterpret_cast<UnregisterNotificationFn>(
            reinterpret_cast<void*>(::GetProcAddress(m_cfgmgr, "CM_Unregister_Notification")));
        if (registerFn == nullptr || m_unregister == nullptr) {
            StartPolling();
            return;
        }
        CM_NOTIFY_FILTER filter{};
        filter.cbSize = sizeof filter;
        filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
        filter.u.DeviceInterface.ClassGuid = m_hidClass;
        if (registerFn(&filter, this, &CImpl::OnNotification, &m_notification) != CR_SUCCESS) {
            m_notification = nullptr;
            StartPolling();
        }
    }

    void StartPolling() {
        m_poller = std::make_unique<CInterfacePoller>([this] { return InterfacePaths(); },
                                                      [this](CDeviceEvent event) { Queue(event); },
                                                      kInterfacePollMs);
    }

    void StopNotifications() {
        m_poller.reset();
        if (m_notification != nullptr && m_unregister != nullptr) {
            // Returns after any callback in progress has ended.
            m_unregister(m_notification);
            m_notification = nullptr;
        }
        if (m_cfgmgr != nullptr) {
            ::FreeLibrary(m_cfgmgr);
            m_cfgmgr = nullptr;
        }
    }
};

CWinHidTransport::CWinHidTransport() : m_impl(std::make_unique<CImpl>()) {
    ::HidD_GetHidGuid(&m_impl->m_hidClass);
    m_impl->m_readEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_impl->m_writeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_impl->StartNotifications();
}

CWinHidTransport::~CWinHidTransport() {
    Close();
    m_impl->StopNotifications();
    for (HANDLE event : {m_impl->m_readEvent, m_impl->m_writeEvent}) {
        if (event != nullptr) {
            ::CloseHandle(event);
        }
    }
}

std::vector<CDeviceInfo> CWinHidTransport::Enumerate() {
    m_impl->m_problem.clear();
    std::vector<CDeviceInfo> devices;
    HDEVINFO set = ::SetupDiGetClassDevsW(&m_impl->m_hidClass, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        m_impl->m_problem = "cannot list the HID devices: " + SystemMessage(::GetLastError());
        return devices;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    for (DWORD index = 0;
         ::SetupDiEnumDeviceInterfaces(set, nullptr, &m_impl->m_hidClass, index, &interfaceData);
         ++index) {
        const std::optional<std::wstring> path = DevicePath(set, interfaceData);
        if (!path) {
            continue;
        }
        CDeviceInfo device;
        device.m_path = Utf8FromWide(path->c_str());
        // No access asked: the IDs can be read even from a device that another program
        // or the system holds exclusively (keyboards, mice).
        HANDLE query = OpenDevice(*path, 0, 0);
        if (query != INVALID_HANDLE_VALUE) {
            HIDD_ATTRIBUTES attributes{};
            attributes.Size = sizeof attributes;
            if (::HidD_GetAttributes(query, &attributes)) {
                device.m_vendorId = attributes.VendorID;
                device.m_productId = attributes.ProductID;
            }
            ::CloseHandle(query);
        }
        if (device.m_vendorId == kBootloaderVendorId &&
            device.m_productId == kBootloaderProductId) {
            HANDLE probe = OpenDevice(*path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
            if (probe == INVALID_HANDLE_VALUE) {
                device.m_accessible = false;
                device.m_problem = "cannot open " + device.m_path + ": " +
                                   SystemMessage(::GetLastError()) +
                                   "; close other programs that use the device and try again";
            } else {
                ::CloseHandle(probe);
            }
        }
        devices.push_back(std::move(device));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

bool CWinHidTransport::Open(const std::string& path) {
    Close();
    m_impl->m_problem.clear();
    if (m_impl->m_readEvent == nullptr || m_impl->m_writeEvent == nullptr) {
        m_impl->m_problem = "cannot open " + path + ": " + SystemMessage(::GetLastError());
        return false;
    }
    HANDLE device =
        OpenDevice(WideFromUtf8(path), GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    if (device == INVALID_HANDLE_VALUE) {
        m_impl->m_problem = "cannot open " + path + ": " + SystemMessage(::GetLastError());
        return false;
    }
    m_impl->m_device = device;
    m_impl->m_path = path;
    m_impl->SetOpenPath(path);
    return true;
}

void CWinHidTransport::Close() {
    if (m_impl->m_device != INVALID_HANDLE_VALUE) {
        ::CancelIoEx(m_impl->m_device, nullptr);
        if (m_impl->m_readPending) {
            // The system writes into m_readBuffer until the read has ended.
            DWORD moved = 0;
            ::GetOverlappedResult(m_impl->m_device, &m_impl->m_read, &moved, TRUE);
            m_impl->m_readPending = false;
        }
        ::CloseHandle(m_impl->m_device);
        m_impl->m_device = INVALID_HANDLE_VALUE;
    }
}

std::string CWinHidTransport::LastProblem() const {
    return m_impl->m_problem;
}

bool CWinHidTransport::WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) {
    if (m_impl->m_device == INVALID_HANDLE_VALUE || report == nullptr || length == 0) {
        return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_impl->m_writeEvent;
    ::ResetEvent(overlapped.hEvent);
    const BOOL started = ::WriteFile(m_impl->m_device, report, DWORD(length), nullptr, &overlapped);
    DWORD code = ERROR_SUCCESS;
    const int written = FinishOverlapped(m_impl->m_device, overlapped, started,
                                         std::clamp(timeoutMs, 0, kReportWriteTimeoutMs), code);
    if (written < 0) {
        m_impl->DeviceFailed(code);
        return false;
    }
    return std::size_t(written) == length;
}

int CWinHidTransport::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                                 CWaitObject wake) {
    if (m_impl->m_device == INVALID_HANDLE_VALUE || report == nullptr || capacity < kReportSize) {
        return -1;
    }
    CImpl& impl = *m_impl;
    if (!impl.m_readPending) {
        impl.m_read = OVERLAPPED{};
        impl.m_read.hEvent = impl.m_readEvent;
        ::ResetEvent(impl.m_readEvent);
        if (!::ReadFile(impl.m_device, impl.m_readBuffer.data(), DWORD(impl.m_readBuffer.size()),
                        nullptr, &impl.m_read) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            impl.DeviceFailed(::GetLastError());
            return -1;
        }
        impl.m_readPending = true;
    }
    // The read first, so that a report that came with the wake-up is taken now.
    const HANDLE handles[] = {impl.m_readEvent, reinterpret_cast<HANDLE>(wake.m_native)};
    const DWORD waited =
        ::WaitForMultipleObjects(wake.IsValid() ? 2 : 1, handles, FALSE,
                                 DWORD(std::clamp(timeoutMs, 0, kReportReadTimeoutMs)));
    if (waited != WAIT_OBJECT_0) {
        return 0; // still outstanding (time-out or wake-up); the next call waits on it again
    }
    impl.m_readPending = false;
    DWORD got = 0;
    if (!::GetOverlappedResult(impl.m_device, &impl.m_read, &got, FALSE)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_OPERATION_ABORTED) {
            return 0;
        }
        impl.DeviceFailed(code);
        return -1;
    }
    // Windows always hands over the report ID byte first.
    const std::size_t length = std::min<std::size_t>(got, kReportSize);
    std::memcpy(report, impl.m_readBuffer.data(), length);
    return int(length);
}

CWaitObject CWinHidTransport::EventWaitObject() const {
    return m_impl->m_eventsReady.WaitObject();
}

std::vector<CDeviceEvent> CWinHidTransport::TakeEvents() {
    std::lock_guard lock(m_impl->m_eventsMutex);
    m_impl->m_eventsReady.Clear();
    std::vector<CDeviceEvent> events;
    events.swap(m_impl->m_events);
    return events;
}

} // namespace vantrel
