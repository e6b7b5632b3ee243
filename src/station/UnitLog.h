#pragma once
// The station's log: one row per unit in an SQLite database (schema in
// docs/station-log.md). Each unit is written in a transaction of its own in WAL mode, so
// a process killed at any moment leaves every unit written before intact. The database
// is the station's own, marked with an application id and a layout version: anything else
// is refused before a board is touched, and a log read for a report is never written.
// The WAL's pages are moved into the database on a thread of the log's own, never in a
// unit's write.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

// The layout this build writes; older ones of ours are brought up to it when the station
// opens them, and read as they are by a report.
constexpr int kUnitLogVersion = 3;
// "VNTL" in the database header, which tells our logs from other programs' databases.
constexpr std::int32_t kUnitLogApplicationId = 0x564E544C;

struct CUnitRecord {
    std::int64_t m_id = 0;  // the row's id, as read back; Append ignores it
    std::string m_time;     // UTC, "2026-12-16T14:03:07.250Z"
    std::string m_station;  // the station's name (--name, the host's by default)
    std::int64_t m_run = 0; // the station run that wrote it (0: a log of before runs)
    std::string m_serial;   // the unit's serial number; empty when none was given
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
    std::string m_bootloader;     // the query reply's bytes in hex; empty when unknown
    std::string m_uuid;           // the unit's id for the plant's systems (v4); empty before
    std::string m_publishedAt;    // when the broker acknowledged it; empty while it waits
    std::string m_signer;         // the key id that signed the file ("0x..."); empty: unsigned
    std::string m_firmwareSha256; // the file's SHA-256 in hex; empty when unknown
};

// A random (version 4) UUID, "1b4e28ba-2fa1-41d2-883f-0016d3cca427".
std::string NewUnitUuid();

// Which units a read covers; an empty field (or run 0) leaves that side open.
struct CUnitFilter {
    std::string m_since; // ISO times, from `since` up to but not including `until`
    std::string m_until;
    std::string m_station;
    std::int64_t m_run = 0;
};

struct CSlotTotals {
    std::string m_slot;
    std::uint64_t m_units = 0;
    std::uint64_t m_passed = 0;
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
    std::vector<CCause> m_failures;   // most frequent first
    std::vector<CSlotTotals> m_slots; // every slot with units, in NaturalLess order
    struct CFirmware {
        std::string m_name;
        std::string m_sha256; // empty when not logged
        std::string m_signer; // empty: unsigned
        std::uint64_t m_units = 0;
    };
    std::vector<CFirmware> m_firmware; // by file, its SHA-256 and signer; most units first
};

class CUnitLog {
public:
    ~CUnitLog();
    CUnitLog(const CUnitLog&) = delete;
    CUnitLog& operator=(const CUnitLog&) = delete;

    enum class EAccess : std::uint8_t {
        // The station's: created when missing, an older layout of ours brought up to
        // date, and proved writable; refused when it is another program's database, not
        // a database, read-only or locked.
        Write,
        // A report's: opened read-only, so that not a byte of the file changes (another
        // program's database is refused all the same); a missing file is an error.
        Read,
    };

    // Null with the reason, naming `path`, in `error`.
    static std::unique_ptr<CUnitLog> Open(const std::string& path, EAccess access,
                                          std::string& error);

    // A new station run, its id in `run`. It starts the checkpoints' thread, so that the
    // first unit's write does not wait for it.
    bool BeginRun(const std::string& station, const std::string& host, const std::string& firmware,
                  std::int64_t& run, std::string& error);
    // One transaction. False with the reason in `error`; the row's id in `id` if given.
    // The first write starts the checkpoints' thread: a log that is only read needs none.
    bool Append(const CUnitRecord& record, std::string& error, std::int64_t* id = nullptr);

    // The units `filter` covers whose id is above `afterId`, oldest first; the first
    // `limit` of them (0: all).
    bool Read(const CUnitFilter& filter, std::vector<CUnitRecord>& records, std::string& error,
              std::int64_t afterId = 0, std::size_t limit = 0);
    bool Totals(const CUnitFilter& filter, CUnitTotals& totals, std::string& error);

    // The outbox: units with an id that the broker has not acknowledged, of every run,
    // oldest first, whose row id is above `afterId`; the first `limit` (0: all).
    bool Unpublished(std::vector<CUnitRecord>& records, std::string& error,
                     std::int64_t afterId = 0, std::size_t limit = 0);
    // How many units the outbox holds.
    bool CountUnpublished(std::uint64_t& count, std::string& error);
    // The broker has acknowledged these units: one transaction.
    bool MarkPublished(const std::vector<std::int64_t>& ids, std::string& error);

    // The layout version the file had when it was opened.
    int OpenedVersion() const { return m_openedVersion; }

private:
    class CCheckpointer;

    CUnitLog(sqlite3* db, int version);
    bool Exec(const char* sql, std::string& error);
    bool ReadRows(const CUnitFilter& filter, std::vector<CUnitRecord>& records, std::string& error,
                  std::int64_t afterId, std::size_t limit, const char* condition);
    // The columns to read, as the layout has them.
    const char* Select() const;
    void StartCheckpoints();
    // " WHERE ..." for `filter` (with `more` conditions), its values bound from `first` on
    // by Bind.
    std::string Where(const CUnitFilter& filter, const std::string& more = {}) const;
    int Bind(sqlite3_stmt* statement, const CUnitFilter& filter, int first = 1) const;

    // One statement or transaction at a time: units end on their sessions' threads while
    // the station's loop marks what the broker took.
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    int m_openedVersion = 0;
    int m_layout = kUnitLogVersion; // what the queries read: a report reads old layouts too
    std::once_flag m_checkpointsStarted;
    // Prepared once: units end side by side, and each Append holds the log (and the
    // station's other sessions) while it runs.
    sqlite3_stmt* m_insert = nullptr;
    std::unique_ptr<CCheckpointer> m_checkpointer; // null until the first unit, or without one
};

// "2026-12-16T14:03:07.250Z" for now.
std::string UtcTimeNow();

} // namespace vantrel
