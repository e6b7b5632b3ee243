#include "cli/UnitLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <thread>

namespace vantrel {
namespace {

// WAL with synchronous=NORMAL: a commit is in the log file before Append returns, so a
// killed process loses nothing committed; only a power cut may lose the last units. The
// writer's own checkpoints are turned off once the checkpoints' thread runs (see below).
constexpr const char* kSchema = R"(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS units (
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    host TEXT NOT NULL,
    slot TEXT NOT NULL,
    firmware TEXT NOT NULL,
    firmware_bytes INTEGER NOT NULL,
    window_start INTEGER NOT NULL,
    window_length INTEGER NOT NULL,
    crc INTEGER NOT NULL,
    outcome TEXT NOT NULL,
    step TEXT NOT NULL,
    cause TEXT,
    bytes INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL,
    bootloader TEXT
);
CREATE INDEX IF NOT EXISTS units_time ON units(time);
)";

constexpr const char* kColumns =
    "time, host, slot, firmware, firmware_bytes, window_start, window_length, crc, outcome, "
    "step, cause, bytes, duration_ms, bootloader";

// Frees a statement however the function ends.
class CStatement {
public:
    CStatement(sqlite3* db, const std::string& sql) {
        sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &m_statement, nullptr);
    }
    ~CStatement() { sqlite3_finalize(m_statement); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    sqlite3_stmt* Get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

void BindText(sqlite3_stmt* statement, int index, const std::string& text, bool nullWhenEmpty) {
    if (nullWhenEmpty && text.empty()) {
        sqlite3_bind_null(statement, index);
    } else {
        sqlite3_bind_text(statement, index, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    }
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
    const unsigned char* text = sqlite3_column_text(statement, index);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// As SQLite's own automatic checkpoint: about 4 MB of WAL.
constexpr int kCheckpointPages = 1000;
// The WAL starts over only once a checkpoint copied it whole between two commits. Units
// written back to back faster than a checkpoint takes (thousands of them, which a bench
// does and no station's boards can) would have it grow without end; past this length the
// checkpoint holds the writer off once, so that it can start over.
constexpr int kMostWalPages = 10 * kCheckpointPages;

} // namespace

// Moves the committed units from the WAL into the database, on a thread and a connection
// of its own. Copying a thousand pages and syncing both files takes milliseconds; SQLite
// does it by default inside the commit that crosses the threshold, which made that one
// unit wait for it. A passive checkpoint waits for no reader and no writer: the station's
// next unit is written while it runs, and what it could not copy yet is left for the
// next one. A kill in the middle of it loses nothing, as the WAL stays the valid copy
// until the database's pages are synced.
class CUnitLog::CCheckpointer {
public:
    // Null when the database cannot be opened a second time.
    static std::unique_ptr<CCheckpointer> Start(const char* path) {
        sqlite3* db = nullptr;
        if (path == nullptr || path[0] == '\0' ||
            sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK ||
            // The syncs that keep a power cut from spoiling the database stay.
            sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        // Only the checkpoint that holds the writer off waits, for its commit to end.
        sqlite3_busy_timeout(db, 5000);
        return std::unique_ptr<CCheckpointer>(new CCheckpointer(db));
    }
    ~CCheckpointer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
        sqlite3_close(m_db);
    }
    CCheckpointer(const CCheckpointer&) = delete;
    CCheckpointer& operator=(const CCheckpointer&) = delete;

    // After a commit, on the writer's thread: SQLite calls this with the WAL's length in
    // pages once the commit is done and its lock released.
    static int AfterCommit(void* checkpointer, sqlite3* /*db*/, const char* /*name*/, int pages) {
        if (pages >= kCheckpointPages) {
            static_cast<CCheckpointer*>(checkpointer)->Request();
        }
        return SQLITE_OK;
    }

private:
    explicit CCheckpointer(sqlite3* db) : m_db(db), m_thread([this] { Run(); }) {}

    void Request() {
        {
            std::lock_guard lock(m_mutex);
            m_requested = true;
        }
        m_wake.notify_one();
    }

    void Run() {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_requested || m_stopping; });
                if (m_stopping) {
                    return;
                }
                m_requested = false;
            }
            // A failure (a disk error, say) leaves the units in the WAL, where they are
            // safe; the next request tries again.
            int walPages = 0;
            if (sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, &walPages,
                                          nullptr) == SQLITE_OK &&
                walPages >= kMostWalPages) {
                // Truncated too, to give the disk back.
                sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                          nullptr);
            }
        }
    }

    sqlite3* m_db; // this thread's own connection
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts at once
};

CUnitLog::CUnitLog(sqlite3* db) : m_db(db) {}

CUnitLog::~CUnitLog() {
    // The thread goes before the connection whose commits wake it.
    sqlite3_wal_hook(m_db, nullptr, nullptr);
    m_checkpointer.reset();
    sqlite3_close(m_db);
}

void CUnitLog::StartCheckpoints() {
    m_checkpointer = CCheckpointer::Start(sqlite3_db_filename(m_db, "main"));
    if (m_checkpointer) {
        // This replaces the writer's automatic checkpoint. Without the thread that stays,
        // and a unit now and then waits for it.
        sqlite3_wal_hook(m_db, &CCheckpointer::AfterCommit, m_checkpointer.get());
    }
}

std::unique_ptr<CUnitLog> CUnitLog::Open(const std::string& path, bool create, std::string& error) {
    std::error_code ignored;
    if (!create && !std::filesystem::exists(path, ignored)) {
        error = path + ": no such file";
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    // Another reader (a report while the station runs) holds a lock for a moment only.
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<CUnitLog> log(new CUnitLog(db));
    if (!log->Exec(kSchema, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return log;
}

bool CUnitLog::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool CUnitLog::Append(const CUnitRecord& r, std::string& error) {
    static const std::string sql =
        std::string("INSERT INTO units (") + kColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    std::call_once(m_checkpointsStarted, [this] { StartCheckpoints(); });
    if (!Exec("BEGIN IMMEDIATE", error)) {
        return false;
    }
    CStatement insert(m_db, sql);
    sqlite3_stmt* s = insert.Get();
    bool ok = s != nullptr;
    if (ok) {
        BindText(s, 1, r.m_time, false);
        BindText(s, 2, r.m_host, false);
        BindText(s, 3, r.m_slot, false);
        BindText(s, 4, r.m_firmware, false);
        sqlite3_bind_int64(s, 5, r.m_firmwareBytes);
        sqlite3_bind_int64(s, 6, r.m_windowStart);
        sqlite3_bind_int64(s, 7, r.m_windowLength);
        sqlite3_bind_int64(s, 8, r.m_crc);
        BindText(s, 9, r.m_outcome, false);
        BindText(s, 10, r.m_step, false);
        BindText(s, 11, r.m_cause, true);
        sqlite3_bind_int64(s, 12, r.m_bytes);
        sqlite3_bind_int64(s, 13, r.m_durationMs);
        BindText(s, 14, r.m_bootloader, true);
        ok = sqlite3_step(s) == SQLITE_DONE;
    }
    if (!ok) {
        error = sqlite3_errmsg(m_db);
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

bool CUnitLog::Read(const std::string& since, std::vector<CUnitRecord>& records, std::string& error,
                    std::int64_t afterId, std::size_t limit) {
    // Along the ids (the time's index is left alone: "+time"), so that a page of a large
    // log starts where the last one ended instead of sorting every unit since then.
    CStatement select(m_db, std::string("SELECT ") + kColumns +
                                ", id FROM units WHERE +time >= ? AND id > ? ORDER BY id LIMIT ?");
    sqlite3_stmt* s = select.Get();
    if (s == nullptr) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    BindText(s, 1, since, false);
    sqlite3_bind_int64(s, 2, afterId);
    sqlite3_bind_int64(s, 3, limit == 0 ? -1 : sqlite3_int64(limit));
    int step = 0;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        CUnitRecord r;
        r.m_id = sqlite3_column_int64(s, 14);
        r.m_time = ColumnText(s, 0);
        r.m_host = ColumnText(s, 1);
        r.m_slot = ColumnText(s, 2);
        r.m_firmware = ColumnText(s, 3);
        r.m_firmwareBytes = std::uint32_t(sqlite3_column_int64(s, 4));
        r.m_windowStart = std::uint32_t(sqlite3_column_int64(s, 5));
        r.m_windowLength = std::uint32_t(sqlite3_column_int64(s, 6));
        r.m_crc = std::uint16_t(sqlite3_column_int64(s, 7));
        r.m_outcome = ColumnText(s, 8);
        r.m_step = ColumnText(s, 9);
        r.m_cause = ColumnText(s, 10);
        r.m_bytes = std::uint32_t(sqlite3_column_int64(s, 11));
        r.m_durationMs = std::uint32_t(sqlite3_column_int64(s, 12));
        r.m_bootloader = ColumnText(s, 13);
        records.push_back(std::move(r));
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

bool CUnitLog::LastId(std::int64_t& id, std::string& error) {
    CStatement select(m_db, "SELECT coalesce(max(id), 0) FROM units");
    sqlite3_stmt* s = select.Get();
    if (s == nullptr || sqlite3_step(s) != SQLITE_ROW) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    id = sqlite3_column_int64(s, 0);
    return true;
}

bool CUnitLog::Totals(const std::string& since, CUnitTotals& totals, std::string& error) {
    {
        CStatement select(m_db, "SELECT count(*), "
                                "sum(outcome IN ('completed', 'already_up_to_date')), "
                                "min(time), max(time) FROM units WHERE time >= ?");
        sqlite3_stmt* s = select.Get();
        if (s == nullptr) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        BindText(s, 1, since, false);
        if (sqlite3_step(s) != SQLITE_ROW) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        totals.m_units = std::uint64_t(sqlite3_column_int64(s, 0));
        totals.m_passed = std::uint64_t(sqlite3_column_int64(s, 1));
        totals.m_first = ColumnText(s, 2);
        totals.m_last = ColumnText(s, 3);
    }
    CStatement select(m_db, "SELECT outcome, step, count(*) AS n FROM units WHERE time >= ? "
                            "AND outcome NOT IN ('completed', 'already_up_to_date') "
                            "GROUP BY outcome, step ORDER BY n DESC, outcome, step");
    sqlite3_stmt* s = select.Get();
    if (s == nullptr) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    BindText(s, 1, since, false);
    int step = 0;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        totals.m_failures.push_back(
            {ColumnText(s, 0), ColumnText(s, 1), std::uint64_t(sqlite3_column_int64(s, 2))});
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

std::string UtcTimeNow() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()),
                  int(time.subseconds().count()));
    return text;
}

} // namespace vantrel
