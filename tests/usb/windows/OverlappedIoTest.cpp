#include "usb/windows/OverlappedIo.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

// NTSTATUS values as the system leaves them in OVERLAPPED::Internal.
constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusPending = 0x00000103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;
constexpr ULONG_PTR kStatusAccessDenied = 0xC0000022;

// An operation the system has accepted and not finished: the state FinishOverlapped
// meets after ReadFile returned FALSE with ERROR_IO_PENDING. The real
// GetOverlappedResult reads how it ended from the structure.
class usb_WinOverlapped : public ::testing::Test {
protected:
    usb_WinOverlapped() : m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_overlapped.hEvent = m_event;
        m_overlapped.Internal = kStatusPending;
    }
    ~usb_WinOverlapped() override { ::CloseHandle(m_event); }

    int Finish(int timeoutMs, const CancelFunction& cancel) {
        ::SetLastError(ERROR_IO_PENDING);
        return FinishOverlapped(m_event, m_overlapped, FALSE, timeoutMs, m_code, cancel);
    }
    // What the system does when the operation ends with `status` after `bytes`.
    void Complete(ULONG_PTR status, ULONG_PTR bytes) {
        m_overlapped.Internal = status;
        m_overlapped.InternalHigh = bytes;
        ::SetEvent(m_event);
    }

    HANDLE m_event;
    OVERLAPPED m_overlapped{};
    DWORD m_code = 0;
    int m_cancels = 0;
};

TEST_F(usb_WinOverlapped, AReportThatCompletesWhileTheReadIsCancelledIsDelivered) {
    const int got = Finish(5, [this](HANDLE, OVERLAPPED* overlapped) {
        ++m_cancels;
        EXPECT_EQ(overlapped, &m_overlapped);
        Complete(kStatusSuccess, 65); // the report won the race against the cancel
        return TRUE;
    });
    EXPECT_EQ(m_cancels, 1);
    EXPECT_EQ(got, 65);
    EXPECT_EQ(m_code, DWORD(ERROR_SUCCESS));
}

TEST_F(usb_WinOverlapped, HowACancelledOperationEndsDecidesTheCode) {
    struct Case {
        ULONG_PTR status;
        DWORD code;
    };
    for (const Case c :
         {Case{kStatusCancelled, WAIT_TIMEOUT}, Case{kStatusAccessDenied, ERROR_ACCESS_DENIED}}) {
        SCOPED_TRACE(c.status);
        m_overlapped.Internal = kStatusPending;
        ::ResetEvent(m_event);
        const int got = Finish(5, [&](HANDLE, OVERLAPPED*) {
            Complete(c.status, 0);
            return TRUE;
        });
        EXPECT_EQ(got, -1);
        EXPECT_EQ(m_code, c.code);
    }
}

TEST_F(usb_WinOverlapped, AnOperationDoneInTimeIsNeverCancelled) {
    Complete(kStatusSuccess, 65);
    EXPECT_EQ(Finish(1000, [this](HANDLE, OVERLAPPED*) { return ++m_cancels, TRUE; }), 65);
    EXPECT_EQ(m_cancels, 0);

    // Refused at the start: the start's own error, nothing to wait for or cancel.
    ::SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(FinishOverlapped(m_event, m_overlapped, FALSE, 1000, m_code,
                               [this](HANDLE, OVERLAPPED*) { return ++m_cancels, TRUE; }),
              -1);
    EXPECT_EQ(m_code, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(m_cancels, 0);
}

TEST(usb_WinDeviceLeft, AnErrorIsARemovalWhenItSaysSoOrThePathNoLongerOpens) {
    struct Case {
        DWORD ioError;
        std::optional<DWORD> reopenError; // none: must not try to reopen
        bool left;
    };
    const std::vector<Case> cases = {
        // Windows' own word for an unplugged HID device.
        {ERROR_DEVICE_NOT_CONNECTED, std::nullopt, true},
        {ERROR_FILE_NOT_FOUND, std::nullopt, true},
        // Wine's HID stack after an unplug: access denied, and the path is gone.
        {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, true},
        {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, true},
        {ERROR_GEN_FAILURE, ERROR_DEVICE_NOT_CONNECTED, true},
        // An error of a device that is still there.
        {ERROR_ACCESS_DENIED, ERROR_SUCCESS, false},
        {ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION, false},
        // Not errors of the device at all.
        {WAIT_TIMEOUT, std::nullopt, false},
        {ERROR_OPERATION_ABORTED, std::nullopt, false},
        {ERROR_SUCCESS, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ioError << " then " << c.reopenError.value_or(0));
        int reopens = 0;
        EXPECT_EQ(DeviceLeft(c.ioError,
                             [&] {
                                 ++reopens;
                                 return c.reopenError.value_or(ERROR_SUCCESS);
                             }),
                  c.left);
        EXPECT_EQ(reopens, c.reopenError ? 1 : 0);
    }
}

} // namespace
} // namespace vantrel
