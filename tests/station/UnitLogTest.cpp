// The unit log's checkpoints run beside the station's writes, never in them. What must
// not be lost with that: the WAL still starts over in a pause between units, as it did
// when each write could checkpoint, instead of growing with every unit for ever.

#include "station/UnitLog.h"

#include "support/ScratchDirectory.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

CUnitRecord Unit(int n) {
    CUnitRecord unit;
    unit.m_time = UtcTimeNow();
    unit.m_host = "line3";
    unit.m_slot = "sim#" + std::to_string(1 + n % 8);
    unit.m_firmware = "rx4-demo.hex";
    unit.m_outcome = "completed";
    unit.m_step = "verify";
    unit.m_bootloader = "0104";
    return unit;
}

// The WAL header's checkpoint sequence number (big-endian at byte 12), which goes up
// each time the WAL starts over from its beginning.
std::uint32_t WalSequence(const fs::path& wal) {
    std::ifstream file(wal, std::ios::binary);
    unsigned char header[16] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return std::uint32_t(header[12]) << 24 | std::uint32_t(header[13]) << 16 |
           std::uint32_t(header[14]) << 8 | header[15];
}

TEST(UnitLog, TheWalStartsOverInAPauseBetweenUnits) {
    const fs::path dir = test::MakeScratchDirectory("vantrel-log-", 8);
    const fs::path path = dir / "units.db";
    {
        std::string error;
        std::unique_ptr<CUnitLog> log =
            CUnitLog::Open(path.string(), CUnitLog::EAccess::Write, error);
        ASSERT_TRUE(log) << error;
        // Past the length at which a checkpoint is due (about two pages a unit).
        for (int n = 0; n < 600; ++n) {
            ASSERT_TRUE(log->Append(Unit(n), error)) << error;
        }
        const std::uint32_t before = WalSequence(fs::path(path.string() + "-wal"));
        // Units coming a little apart, as a station's do: once the checkpoint has caught
        // up in such a pause, the next unit's write starts the WAL over.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool startedOver = false;
        for (int n = 600; !startedOver && std::chrono::steady_clock::now() < deadline; ++n) {
            std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(log->Append(Unit(n), error)) << error;
            startedOver = WalSequence(fs::path(path.string() + "-wal")) != before;
        }
        EXPECT_TRUE(startedOver) << "the WAL grows with every unit";
        CUnitTotals totals;
        ASSERT_TRUE(log->Totals(CUnitFilter{}, totals, error)) << error;
        EXPECT_GT(totals.m_units, 600u);
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace vantrel
