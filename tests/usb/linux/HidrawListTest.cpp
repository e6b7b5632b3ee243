// The ids of every HID device come from the kernel's HID_ID text; a wrong parse would hide
// a bootloader from the look, or take another device for one.
#include "usb/linux/HidrawList.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(HidrawList, IdsFromHidIdText) {
    const struct {
        const char* m_text;
        bool m_ok;
        std::uint16_t m_vendor;
        std::uint16_t m_product;
    } cases[] = {
        {"0003:000004D8:0000003C", true, 0x04D8, 0x003C},
        {"0003:000004d8:0000003c", true, 0x04D8, 0x003C},
        {"0005:0000FFFF:00000001", true, 0xFFFF, 0x0001}, // Bluetooth
        {"0003:000104D8:0000003C", false, 0, 0},          // beyond 16 bits
        {"0003:000004D8", false, 0, 0},
        {"0003:000004D8:0000003C:1", false, 0, 0},
        {"0003:000004D8:", false, 0, 0},
        {"0003::0000003C", false, 0, 0},
        {"0003:0000-4D8:0000003C", false, 0, 0},
        {"0003:0000004D8:0000003C", false, 0, 0}, // nine digits
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        EXPECT_EQ(ParseHidId(c.m_text, vendor, product), c.m_ok) << c.m_text;
        if (c.m_ok) {
            EXPECT_EQ(vendor, c.m_vendor) << c.m_text;
            EXPECT_EQ(product, c.m_product) << c.m_text;
        }
    }
}

} // namespace
} // namespace vantrel
