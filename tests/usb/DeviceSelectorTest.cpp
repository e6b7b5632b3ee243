#include "usb/DeviceSelector.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using EKind = CDeviceSpec::EKind;

TEST(usb_DeviceSpec, ParsesTheAcceptedForms) {
    struct Case {
        const char* text;
        EKind kind;
        const char* path;
        const char* simOptions;
        const char* formatted;
    };
    const Case cases[] = {
        {"", EKind::Hid, "", "", "hid"},
        {"hid", EKind::Hid, "", "", "hid"},
        {"hid:/dev/hidraw3", EKind::Hid, "/dev/hidraw3", "", "hid:/dev/hidraw3"},
        {R"(hid:\\?\HID#VID_04D8&PID_003C)", EKind::Hid, R"(\\?\HID#VID_04D8&PID_003C)", "",
         R"(hid:\\?\HID#VID_04D8&PID_003C)"},
        {"socket:/run/rx4.sock", EKind::Socket, "/run/rx4.sock", "", "socket:/run/rx4.sock"},
        {"socket:relative:with:colons", EKind::Socket, "relative:with:colons", "",
         "socket:relative:with:colons"},
        {"sim", EKind::Sim, "", "", "sim"},
        {"sim:", EKind::Sim, "", "", "sim"},
        {"sim:fail-erase,slow=20", EKind::Sim, "", "fail-erase,slow=20", "sim:fail-erase,slow=20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CDeviceSpecResult result = ParseDeviceSpec(c.text);
        ASSERT_TRUE(result.m_ok) << result.m_error;
        EXPECT_EQ(result.m_spec.m_kind, c.kind);
        EXPECT_EQ(result.m_spec.m_path, c.path);
        EXPECT_EQ(result.m_spec.m_simOptions, c.simOptions);
        EXPECT_EQ(FormatDeviceSpec(result.m_spec), c.formatted);
    }
}

TEST(usb_DeviceSpec, RefusesAnythingElseSayingWhatIsAccepted) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"foo", "unknown device spec 'foo'; use hid, hid:PATH, socket:PATH or sim[:options]"},
        {"HID", "unknown device spec 'HID'; use hid, hid:PATH, socket:PATH or sim[:options]"},
        {"usb:/dev/hidraw0",
         "unknown device spec 'usb:/dev/hidraw0'; use hid, hid:PATH, socket:PATH or "
         "sim[:options]"},
        {"hidden", "unknown device spec 'hidden'; use hid, hid:PATH, socket:PATH or sim[:options]"},
        {"socket", "device spec 'socket' names no path; use hid, hid:PATH, socket:PATH or "
                   "sim[:options]"},
        {"socket:", "device spec 'socket:' names no path; use hid, hid:PATH, socket:PATH or "
                    "sim[:options]"},
        {"hid:", "device spec 'hid:' names no path; use hid, hid:PATH, socket:PATH or "
                 "sim[:options]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CDeviceSpecResult result = ParseDeviceSpec(c.text);
        EXPECT_FALSE(result.m_ok);
        EXPECT_EQ(result.m_error, c.error);
    }
}

} // namespace
} // namespace vantrel
