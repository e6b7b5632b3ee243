#pragma once
// The Windows HID transport's decisions about its overlapped I/O, apart from the device
// so that they can be tried without one: how a timed operation ends, and whether an
// error means the device has left.

#include <functional>
#include <windows.h>

namespace vantrel {

using CancelFunction = std::function<BOOL(HANDLE handle, OVERLAPPED* overlapped)>;

// Waits for an overlapped operation at most timeoutMs (started: what ReadFile or
// WriteFile returned, with the last error still theirs). On time-out the operation is
// cancelled and its end awaited, so the buffer is ours again; an operation that
// completed while being cancelled counts as done. Returns the bytes moved, or -1 with
// `code` set: WAIT_TIMEOUT when nothing completed in time, else the system's error.
int FinishOverlapped(HANDLE handle, OVERLAPPED& overlapped, BOOL started, int timeoutMs,
                     DWORD& code, const CancelFunction& cancel = ::CancelIoEx);

// Errors that by themselves say the device is not there.
bool IsGoneError(DWORD code);

// Whether an error of the open device's I/O means it has left. Systems say so in
// different words (Windows: ERROR_DEVICE_NOT_CONNECTED; other HID stacks fail every
// operation with ERROR_ACCESS_DENIED), so any other error is settled by opening the
// path again: `reopen` returns that attempt's error (ERROR_SUCCESS when it opened).
// Time-outs and cancellations are not errors of the device and never reopen.
bool DeviceLeft(DWORD ioError, const std::function<DWORD()>& reopen);

} // namespace vantrel
