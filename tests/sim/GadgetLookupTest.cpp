// Finding the configfs gadget that owns a /dev/hidgN node, on a made-up configfs tree.

#include "sim/linux/GadgetServer.h"
#include "support/ScratchDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

void WriteDev(const fs::path& function, const std::string& number) {
    fs::create_directories(function);
    std::ofstream(function / "dev") << number << "\n";
}

TEST(sim_GadgetLookup, FindsTheGadgetWhoseHidFunctionHasTheDeviceNumber) {
    const fs::path root = test::MakeScratchDirectory("vantrel-gadgets-", 8);
    WriteDev(root / "keyboard/functions/hid.usb0", "245:0");
    WriteDev(root / "rx4/functions/hid.usb0", "245:1");
    // Another kind of function with the same number is not a HID gadget's node.
    WriteDev(root / "serial/functions/acm.usb0", "245:2");
    fs::create_directories(root / "empty");

    struct CCase {
        const char* m_number;
        fs::path m_expected;
    };
    for (const CCase& c : {CCase{"245:1", root / "rx4"}, CCase{"245:0", root / "keyboard"},
                           CCase{"245:2", {}}, CCase{"245:10", {}}, CCase{"24:1", {}}}) {
        SCOPED_TRACE(c.m_number);
        EXPECT_EQ(FindGadgetOfDevice(root.string(), c.m_number), c.m_expected.string());
    }
    EXPECT_EQ(FindGadgetOfDevice((root / "missing").string(), "245:1"), "");
    fs::remove_all(root);
}

} // namespace
} // namespace vantrel
