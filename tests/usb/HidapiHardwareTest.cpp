#include "usb/linux/HidapiTransport.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Needs the HID devices of a real machine; run with --gtest_also_run_disabled_tests.
TEST(usb_HidapiHardware, DISABLED_EnumerateListsInterfacesAndNamesProblems) {
    CHidapiTransport transport;
    for (const CDeviceInfo& device : transport.Enumerate()) {
        SCOPED_TRACE(device.m_path);
        EXPECT_FALSE(device.m_path.empty());
        EXPECT_EQ(device.m_accessible, device.m_problem.empty());
    }
    EXPECT_TRUE(transport.TakeEvents().empty() || transport.EventWaitObject().IsValid());
}

} // namespace
} // namespace vantrel
