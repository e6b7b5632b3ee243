#include "session/windows/DeviceChange.h"

#include <cstddef>
#include <cstring>
#include <dbt.h>
#include <gtest/gtest.h>
#include <vector>

namespace vantrel {
namespace {

// A DEV_BROADCAST_DEVICEINTERFACE_W with its name, as the system lays one out.
std::vector<std::byte> InterfaceBroadcast(const wchar_t* name) {
    const std::size_t nameBytes = (std::wcslen(name) + 1) * sizeof(wchar_t);
    std::vector<std::byte> block(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + nameBytes);
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(block.data());
    broadcast->dbcc_size = DWORD(block.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(broadcast->dbcc_name, name, nameBytes);
    return block;
}

TEST(ui_WinDeviceChange, EventsWithAHeaderAreReadAndTheirInterfacePathComesAsUtf8) {
    std::vector<std::byte> block = InterfaceBroadcast(L"\\\\?\\hid#vid_04d8&pid_003c#\u00e4\u56fa");
    const auto lParam = reinterpret_cast<LPARAM>(block.data());
    for (const WPARAM event : {WPARAM(DBT_DEVICEARRIVAL), WPARAM(DBT_DEVICEQUERYREMOVE),
                               WPARAM(DBT_DEVICEREMOVEPENDING), WPARAM(DBT_DEVICEREMOVECOMPLETE)}) {
        SCOPED_TRACE(event);
        const std::optional<CDeviceEvent> translated = TranslateDeviceChange(event, lParam);
        ASSERT_TRUE(translated);
        EXPECT_EQ(translated->m_event, std::uint32_t(event));
        EXPECT_EQ(translated->m_deviceType, kDeviceTypeInterface);
        EXPECT_EQ(translated->m_path, "\\\\?\\hid#vid_04d8&pid_003c#\xc3\xa4\xe5\x9b\xba");
    }

    DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
    const std::optional<CDeviceEvent> translated =
        TranslateDeviceChange(DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume));
    ASSERT_TRUE(translated);
    EXPECT_EQ(translated->m_deviceType, std::uint32_t(DBT_DEVTYP_VOLUME));
    EXPECT_TRUE(translated->m_path.empty());
}

TEST(ui_WinDeviceChange, TheLParamOfEventsWithoutAHeaderIsNeverRead) {
    // Not a readable address: reading it as a header would crash the test.
    const auto notAHeader = LPARAM(0x10);
    for (const WPARAM event :
         {WPARAM(DBT_DEVNODES_CHANGED), WPARAM(DBT_CONFIGCHANGED), WPARAM(DBT_QUERYCHANGECONFIG),
          WPARAM(DBT_CONFIGCHANGECANCELED), WPARAM(DBT_USERDEFINED)}) {
        SCOPED_TRACE(event);
        EXPECT_FALSE(TranslateDeviceChange(event, notAHeader));
    }
    EXPECT_FALSE(TranslateDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0));
}

} // namespace
} // namespace vantrel
