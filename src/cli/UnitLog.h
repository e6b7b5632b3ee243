#pragma once
// The station's log: one row per unit in an SQLite database (schema in
// docs/station-log.md). Each unit is written in a transaction of its own in WAL mode, so
// a process killed at any moment leaves every unit written before intact. The WAL's
// pages are moved into the database on a thread of the log's own, never in a unit's write.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vantrel {

struct CUnitRecord {
    std::int64_t m_id = 0; // the row's id, as read back; Append ignores it
    std::string m_time;    // UTC, "2026-12-16T14:03:07.250Z"
    std::string m_host;
    std::string m_slot;
    std::string m_firmware; // the file's name
    std::uint32_t m_firmwareBytes = 0;
    std::uint32_t m_windowStart = 0;
    std::uint32_t m_windowLength = 0;
    std::uint16_t m_crc = 0;
    std::string m_outcome; // OutcomeName
    std::string m_step;    // StepName
    std::string m_cause;   // the message shown, empty on success
    std::uint32_t m_bytes = 0;
    std::uint32_t m_durationMs = 0;
    std::string m_bootloader; // the query reply's bytes in hex; empty when unknown
};

struct CUnitTotals {
    std::uint64_t m_units = 0;
    std::uint64_t m_passed = 0;
    std::string m_first; // time of the first and last unit
    std::string m_last;
    struct CCause {
        std::string m_outcome;
        std::string m_step;
        std::uint64_t m_count = 0;
    };
    std::vector<CCause> m_failures; // most frequent first
};

class CUnitLog {
public:
    ~CUnitLog();
    CUnitLog(const CUnitLog&) = delete;
    CUnitLog& operator=(const CUnitLog&) = delete;

    // Opens the log at `path`, creating it (and its table) when `create`; otherwise a
    // missing file is an error. Null with the reason in `error`.
    static std::unique_ptr<CUnitLog> Open(const std::string& path, bool create, std::string& error);

    // One transaction. False with the reason in `error`. The first one starts the
    // checkpoints' thread: a log that is only read needs none.
    bool Append(const CUnitRecord& record, std::string& error);

    // Units at or after `since` (an ISO time; empty: all) whose id is above `afterId`,
    // oldest first; the first `limit` of them (0: all).
    bool Read(const std::string& since, std::vector<CUnitRecord>& records, std::string& error,
              std::int64_t afterId = 0, std::size_t limit = 0);
    // The id of the last unit written (0: none), so that a run can tell its own units.
    bool LastId(std::int64_t& id, std::string& error);
    bool Totals(const std::string& since, CUnitTotals& totals, std::string& error);

private:
    class CCheckpointer;

    explicit CUnitLog(sqlite3* db);
    bool Exec(const char* sql, std::string& error);
    void StartCheckpoints();

    sqlite3* m_db = nullptr;
    std::once_flag m_checkpointsStarted;
    std::unique_ptr<CCheckpointer> m_checkpointer; // null until the first unit, or without one
};

// "2026-12-16T14:03:07.250Z" for now.
std::string UtcTimeNow();

} // namespace vantrel
