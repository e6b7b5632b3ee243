#include "usb/windows/OverlappedIo.h"

#include <algorithm>

namespace vantrel {
namespace {

// ERROR_NO_SUCH_DEVICE, missing from some SDKs' headers.
constexpr DWORD kErrorNoSuchDevice = 433;

} // namespace

int FinishOverlapped(HANDLE handle, OVERLAPPED& overlapped, BOOL started, int timeoutMs,
                     DWORD& code, const CancelFunction& cancel) {
    code = ERROR_SUCCESS;
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        code = ::GetLastError();
        return -1;
    }
    DWORD moved = 0;
    if (::WaitForSingleObject(overlapped.hEvent, DWORD(std::max(timeoutMs, 0))) != WAIT_OBJECT_0) {
        cancel(handle, &overlapped);
        // The operation may have completed before the cancel reached it: then its report
        // is as good as one that came in time, and dropping it would lose a reply.
        if (::GetOverlappedResult(handle, &overlapped, &moved, TRUE)) {
            return int(moved);
        }
        code = ::GetLastError();
        if (code == ERROR_OPERATION_ABORTED) {
            code = WAIT_TIMEOUT;
        }
        return -1;
    }
    if (!::GetOverlappedResult(handle, &overlapped, &moved, FALSE)) {
        code = ::GetLastError();
        return -1;
    }
    return int(moved);
}

bool IsGoneError(DWORD code) {
    return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_FILE_NOT_FOUND ||
           code == ERROR_PATH_NOT_FOUND || code == kErrorNoSuchDevice ||
           code == ERROR_DEV_NOT_EXIST;
}

bool DeviceLeft(DWORD ioError, const std::function<DWORD()>& reopen) {
    if (ioError == ERROR_SUCCESS || ioError == WAIT_TIMEOUT || ioError == ERROR_OPERATION_ABORTED) {
        return false;
    }
    if (IsGoneError(ioError)) {
        return true;
    }
    return IsGoneError(reopen());
}

} // namespace vantrel
