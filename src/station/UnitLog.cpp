#include "station/UnitLog.h"

#include "platform/Files.h"
#include "station/StationBoard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <sqlite3.h>
#include <thread>

namespace vantrel {
namespace {

// WAL with synchronous=NORMAL: a commit is in the log file before Append returns, so a
// killed process loses nothing committed; only a power cut may lose the last units. The
// writer's own checkpoints are turned off once the checkpoints' thread runs (see below).
// Set only once the file is known to be ours: it changes the file.
constexpr const char* kJournal = R"(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
)";

constexpr const char* kSchema = R"(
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
    bootloader TEXT,
    station TEXT NOT NULL DEFAULT '',
    run INTEGER NOT NULL DEFAULT 0,
    serial TEXT,
    uuid TEXT,
    published_at TEXT,
    signer TEXT,
    firmware_sha256 TEXT
);
CREATE INDEX IF NOT EXISTS units_time ON units(time);
CREATE INDEX IF NOT EXISTS units_run ON units(run);
CREATE INDEX IF NOT EXISTS units_outbox ON units(id) WHERE published_at IS NULL AND uuid IS NOT NULL;
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    station TEXT NOT NULL,
    host TEXT NOT NULL,
    started TEXT NOT NULL,
    firmware TEXT NOT NULL
);
)";

// Version 1 (and 0, before logs were marked) to 2: the station's name, its run and the
// unit's serial; a unit of before was its host's.
constexpr const char* kFromVersion1 = R"(
ALTER TABLE units ADD COLUMN station TEXT NOT NULL DEFAULT '';
ALTER TABLE units ADD COLUMN run INTEGER NOT NULL DEFAULT 0;
ALTER TABLE units ADD COLUMN serial TEXT;
UPDATE units SET station = host;
)";

// Version 2 to 3: the unit's id for the plant's systems, and when the broker took it (a
// unit of before has no id and is never published: the plant did not ask for it then);
// who signed the file flashed, and the file's SHA-256.
constexpr const char* kFromVersion2 = R"(
ALTER TABLE units ADD COLUMN uuid TEXT;
ALTER TABLE units ADD COLUMN published_at TEXT;
ALTER TABLE units ADD COLUMN signer TEXT;
ALTER TABLE units ADD COLUMN firmware_sha256 TEXT;
)";

// The units table's columns in each layout, in order.
const std::vector<std::string> kVersion1Columns{
    "id",           "time",          "host",      "slot",    "firmware", "firmware_bytes",
    "window_start", "window_length", "crc",       "outcome", "step",     "cause",
    "bytes",        "duration_ms",   "bootloader"};
const std::vector<std::string> kVersion2Extra{"station", "run", "serial"};
const std::vector<std::string> kVersion3Extra{"uuid", "published_at", "signer", "firmware_sha256"};

constexpr const char* kColumns =
    "time, host, slot, firmware, firmware_bytes, window_start, window_length, crc, outcome, "
    "step, cause, bytes, duration_ms, bootloader, station, run, serial, uuid, published_at, "
    "signer, firmware_sha256";
// What a report reads from older logs, which it may not bring up to date.
constexpr const char* kVersion1Select =
    "time, host, slot, firmware, firmware_bytes, window_start, window_length, crc, outcome, "
    "step, cause, bytes, duration_ms, bootloader, host, 0, NULL, NULL, NULL, NULL, NULL";
constexpr const char* kVersion2Select =
    "time, host, slot, firmware, firmware_bytes, window_start, window_length, crc, outcome, "
    "step, cause, bytes, duration_ms, bootloader, station, run, serial, NULL, NULL, NULL, NULL";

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

// What the file holds before anything is written to it.
struct CLayout {
    std::int64_t m_applicationId = 0;
    int m_version = 0;
    std::vector<std::string> m_tables;       // besides SQLite's own
    std::vector<std::string> m_unitsColumns; // in order; empty without a units table
};

bool Pragma(sqlite3* db, const char* sql, std::int64_t& value) {
    CStatement pragma(db, sql);
    if (pragma.Get() == nullptr || sqlite3_step(pragma.Get()) != SQLITE_ROW) {
        return false;
    }
    value = sqlite3_column_int64(pragma.Get(), 0);
    return true;
}

bool Names(sqlite3* db, const char* sql, int column, std::vector<std::string>& names) {
    CStatement select(db, sql);
    if (select.Get() == nullptr) {
        return false;
    }
    int step = 0;
    while ((step = sqlite3_step(select.Get())) == SQLITE_ROW) {
        names.push_back(ColumnText(select.Get(), column));
    }
    return step == SQLITE_DONE;
}

bool ReadLayout(sqlite3* db, CLayout& layout) {
    std::int64_t version = 0;
    if (!Pragma(db, "PRAGMA application_id", layout.m_applicationId) ||
        !Pragma(db, "PRAGMA user_version", version)) {
        return false;
    }
    layout.m_version = int(std::clamp<std::int64_t>(version, -1, 1 << 20));
    return Names(db,
                 "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                 "'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                 0, layout.m_tables) &&
           Names(db, "PRAGMA table_info(units)", 1, layout.m_unitsColumns);
}

// Why the file is not a log of ours that this build can use; empty when it is. `fresh`:
// an empty database, the log to create.
std::string RefusalOf(const CLayout& layout, bool& fresh) {
    std::vector<std::string> version2 = kVersion1Columns;
    version2.insert(version2.end(), kVersion2Extra.begin(), kVersion2Extra.end());
    std::vector<std::string> version3 = version2;
    version3.insert(version3.end(), kVersion3Extra.begin(), kVersion3Extra.end());
    fresh = layout.m_tables.empty() && layout.m_applicationId == 0 && layout.m_version == 0;
    if (fresh) {
        return {};
    }
    if (layout.m_applicationId != 0 && layout.m_applicationId != kUnitLogApplicationId) {
        return "is another program's database, not a station log";
    }
    if (layout.m_version > kUnitLogVersion) {
        return "is a station log of a newer vantrel (layout " + std::to_string(layout.m_version) +
               "; this one knows up to " + std::to_string(kUnitLogVersion) + ")";
    }
    if (layout.m_version == 2 || layout.m_version == 3) {
        const bool whole = layout.m_unitsColumns == (layout.m_version == 2 ? version2 : version3) &&
                           std::find(layout.m_tables.begin(), layout.m_tables.end(), "runs") !=
                               layout.m_tables.end();
        return whole ? std::string() : "is marked as a station log, but its tables are not";
    }
    if (layout.m_version >= 0 && layout.m_version <= 1 &&
        layout.m_unitsColumns == kVersion1Columns) {
        return {};
    }
    return layout.m_unitsColumns.empty()
               ? "is another program's database, not a station log (it has no units table)"
               : "is another program's database, not a station log (its units table has "
                 "other columns)";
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

CUnitLog::CUnitLog(sqlite3* db, int version) : m_db(db), m_openedVersion(version) {}

CUnitLog::~CUnitLog() {
    // The thread goes before the connection whose commits wake it.
    sqlite3_wal_hook(m_db, nullptr, nullptr);
    m_checkpointer.reset();
    sqlite3_finalize(m_insert);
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

std::unique_ptr<CUnitLog> CUnitLog::Open(const std::string& path, EAccess access,
                                         std::string& error) {
    namespace fs = std::filesystem;
    const bool write = access == EAccess::Write;
    std::error_code ec;
    // The path is UTF-8, as SQLite takes it on every system.
    const fs::file_status status = fs::status(PathFromUtf8(path), ec);
    if (!write && !fs::exists(status)) {
        error = path + ": no such file";
        return nullptr;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        error = path + ": not a file";
        return nullptr;
    }
    // Marked read-only is read-only, also for a process that could write it anyway.
    constexpr fs::perms kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (write && fs::exists(status) && (status.permissions() & kWrite) == fs::perms::none) {
        error = path + ": is read-only";
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    // Another reader (a report while the station runs) holds a lock for a moment only.
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<CUnitLog> log(new CUnitLog(db, 0));
    if (write && sqlite3_db_readonly(db, "main") == 1) {
        error = path + ": is read-only";
        return nullptr;
    }
    CLayout layout;
    // In one snapshot: another station may be creating the same log, or bringing it up to
    // date, at this very moment.
    std::string ignored;
    log->Exec("BEGIN", ignored);
    const bool readable = ReadLayout(db, layout);
    const std::string unreadable = sqlite3_errcode(db) == SQLITE_NOTADB
                                       ? std::string("is not an SQLite database")
                                       : std::string(sqlite3_errmsg(db));
    log->Exec("COMMIT", ignored);
    if (!readable) {
        error = path + ": " + unreadable;
        return nullptr;
    }
    bool fresh = false;
    std::string refusal = RefusalOf(layout, fresh);
    if (!refusal.empty() || (fresh && !write)) {
        error = path + ": " + (refusal.empty() ? "is not a station log (it is empty)" : refusal);
        return nullptr;
    }
    log->m_openedVersion = fresh ? kUnitLogVersion : layout.m_version;
    log->m_layout = fresh ? kUnitLogVersion : std::max(layout.m_version, 1);
    if (!write) {
        return log;
    }
    // One transaction: the layout brought up to date and marked, which also proves that
    // the file takes a write before a board depends on it. The layout is read again under
    // the write lock: another station may have brought it up to date since.
    const auto fail = [&](const std::string& reason) {
        log->Exec("ROLLBACK", ignored);
        error = path + ": " + reason;
        return nullptr;
    };
    // Turning a new log to WAL takes the file alone, and SQLite gives up at once, without
    // the busy timeout, when another station is opening the same new log: so it is tried
    // again here, as long as the timeout would have waited.
    bool journal = log->Exec(kJournal, error);
    for (int tries = 0; !journal && sqlite3_errcode(db) == SQLITE_BUSY && tries < 500; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        journal = log->Exec(kJournal, error);
    }
    if (!journal || !log->Exec("BEGIN IMMEDIATE", error)) {
        return fail(error);
    }
    layout = CLayout{};
    if (!ReadLayout(db, layout)) {
        return fail(sqlite3_errmsg(db));
    }
    refusal = RefusalOf(layout, fresh);
    if (!refusal.empty()) {
        return fail(refusal);
    }
    const int from = fresh ? kUnitLogVersion : std::max(layout.m_version, 1);
    const std::string upgrade =
        std::string(from <= 1 ? kFromVersion1 : "") + (from <= 2 ? kFromVersion2 : "") + kSchema +
        "PRAGMA application_id=" + std::to_string(kUnitLogApplicationId) +
        ";PRAGMA user_version=" + std::to_string(kUnitLogVersion) + ";COMMIT;";
    if (!log->Exec(upgrade.c_str(), error)) {
        return fail(error);
    }
    log->m_layout = kUnitLogVersion;
    return log;
}

bool CUnitLog::BeginRun(const std::string& station, const std::string& host,
                        const std::string& firmware, std::int64_t& run, std::string& error) {
    std::lock_guard lock(m_mutex);
    std::call_once(m_checkpointsStarted, [this] { StartCheckpoints(); });
    CStatement insert(m_db, "INSERT INTO runs (station, host, started, firmware) VALUES (?,?,?,?)");
    sqlite3_stmt* s = insert.Get();
    if (s == nullptr) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    BindText(s, 1, station, false);
    BindText(s, 2, host, false);
    BindText(s, 3, UtcTimeNow(), false);
    BindText(s, 4, firmware, false);
    if (sqlite3_step(s) != SQLITE_DONE) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    run = sqlite3_last_insert_rowid(m_db);
    return true;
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

bool CUnitLog::Append(const CUnitRecord& r, std::string& error, std::int64_t* id) {
    std::lock_guard lock(m_mutex);
    static const std::string sql = std::string("INSERT INTO units (") + kColumns +
                                   ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    std::call_once(m_checkpointsStarted, [this] { StartCheckpoints(); });
    if (!Exec("BEGIN IMMEDIATE", error)) {
        return false;
    }
    if (m_insert == nullptr) {
        sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_insert,
                           nullptr);
    }
    sqlite3_stmt* s = m_insert;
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
        BindText(s, 15, r.m_station, false);
        sqlite3_bind_int64(s, 16, r.m_run);
        BindText(s, 17, r.m_serial, true);
        BindText(s, 18, r.m_uuid, true);
        BindText(s, 19, r.m_publishedAt, true);
        BindText(s, 20, r.m_signer, true);
        BindText(s, 21, r.m_firmwareSha256, true);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s); // for the next unit; the row and its error stay
    }
    if (ok && id != nullptr) {
        *id = sqlite3_last_insert_rowid(m_db);
    }
    if (!ok) {
        error = sqlite3_errmsg(m_db);
        std::string ignored;
        Exec("ROLLBACK", ignored);
        return false;
    }
    return Exec("COMMIT", error);
}

std::string CUnitLog::Where(const CUnitFilter& filter, const std::string& more) const {
    std::vector<std::string> terms;
    if (!filter.m_since.empty()) {
        terms.emplace_back("time >= ?");
    }
    if (!filter.m_until.empty()) {
        terms.emplace_back("time < ?");
    }
    if (!filter.m_station.empty()) {
        terms.emplace_back(m_layout >= 2 ? "station = ?" : "host = ?");
    }
    if (filter.m_run != 0) {
        terms.emplace_back(m_layout >= 2 ? "run = ?" : "0 = ?");
    }
    if (!more.empty()) {
        terms.push_back(more);
    }
    std::string where;
    for (const std::string& term : terms) {
        where += (where.empty() ? " WHERE " : " AND ") + term;
    }
    return where;
}

int CUnitLog::Bind(sqlite3_stmt* statement, const CUnitFilter& filter, int first) const {
    int index = first;
    for (const std::string* text : {&filter.m_since, &filter.m_until, &filter.m_station}) {
        if (!text->empty()) {
            BindText(statement, index++, *text, false);
        }
    }
    if (filter.m_run != 0) {
        sqlite3_bind_int64(statement, index++, filter.m_run);
    }
    return index;
}

bool CUnitLog::Read(const CUnitFilter& filter, std::vector<CUnitRecord>& records,
                    std::string& error, std::int64_t afterId, std::size_t limit) {
    std::lock_guard lock(m_mutex);
    return ReadRows(filter, records, error, afterId, limit, "id > ?");
}

bool CUnitLog::ReadRows(const CUnitFilter& filter, std::vector<CUnitRecord>& records,
                        std::string& error, std::int64_t afterId, std::size_t limit,
                        const char* condition) {
    // Along the ids (the time's index is left alone: "+time"), so that a page of a large
    // log starts where the last one ended instead of sorting every unit since then.
    std::string where = Where(CUnitFilter{{}, {}, filter.m_station, filter.m_run}, condition);
    if (!filter.m_since.empty()) {
        where += " AND +time >= ?";
    }
    if (!filter.m_until.empty()) {
        where += " AND +time < ?";
    }
    CStatement select(m_db, std::string("SELECT ") + Select() + ", id FROM units" + where +
                                " ORDER BY id LIMIT ?");
    sqlite3_stmt* s = select.Get();
    if (s == nullptr) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    int index = Bind(s, CUnitFilter{{}, {}, filter.m_station, filter.m_run});
    sqlite3_bind_int64(s, index++, afterId);
    for (const std::string* text : {&filter.m_since, &filter.m_until}) {
        if (!text->empty()) {
            BindText(s, index++, *text, false);
        }
    }
    sqlite3_bind_int64(s, index, limit == 0 ? -1 : sqlite3_int64(limit));
    int step = 0;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        CUnitRecord r;
        r.m_id = sqlite3_column_int64(s, 21);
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
        r.m_station = ColumnText(s, 14);
        r.m_run = sqlite3_column_int64(s, 15);
        r.m_serial = ColumnText(s, 16);
        r.m_uuid = ColumnText(s, 17);
        r.m_publishedAt = ColumnText(s, 18);
        r.m_signer = ColumnText(s, 19);
        r.m_firmwareSha256 = ColumnText(s, 20);
        records.push_back(std::move(r));
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

const char* CUnitLog::Select() const {
    return m_layout >= 3 ? kColumns : m_layout == 2 ? kVersion2Select : kVersion1Select;
}

bool CUnitLog::Unpublished(std::vector<CUnitRecord>& records, std::string& error,
                           std::int64_t afterId, std::size_t limit) {
    std::lock_guard lock(m_mutex);
    records.clear();
    if (m_layout < 3) {
        return true;
    }
    // Paged as Read pages, along the ids, through the outbox's own index.
    return ReadRows(CUnitFilter{}, records, error, afterId, limit,
                    "id > ? AND published_at IS NULL AND uuid IS NOT NULL");
}

bool CUnitLog::CountUnpublished(std::uint64_t& count, std::string& error) {
    std::lock_guard lock(m_mutex);
    count = 0;
    if (m_layout < 3) {
        return true;
    }
    CStatement select(m_db,
                      "SELECT count(*) FROM units WHERE published_at IS NULL AND uuid IS NOT NULL");
    if (select.Get() == nullptr || sqlite3_step(select.Get()) != SQLITE_ROW) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    count = std::uint64_t(sqlite3_column_int64(select.Get(), 0));
    return true;
}

bool CUnitLog::MarkPublished(const std::vector<std::int64_t>& ids, std::string& error) {
    std::lock_guard lock(m_mutex);
    if (ids.empty()) {
        return true;
    }
    if (!Exec("BEGIN IMMEDIATE", error)) {
        return false;
    }
    CStatement update(m_db, "UPDATE units SET published_at = ? WHERE id = ?");
    sqlite3_stmt* s = update.Get();
    bool ok = s != nullptr;
    const std::string now = UtcTimeNow();
    for (std::size_t i = 0; ok && i < ids.size(); ++i) {
        sqlite3_reset(s);
        BindText(s, 1, now, false);
        sqlite3_bind_int64(s, 2, ids[i]);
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

bool CUnitLog::Totals(const CUnitFilter& filter, CUnitTotals& totals, std::string& error) {
    std::lock_guard lock(m_mutex);
    totals = CUnitTotals{};
    {
        // Each slot's figures in one pass; the whole is their sum.
        CStatement select(m_db, "SELECT slot, count(*), "
                                "sum(outcome IN ('completed', 'already_up_to_date')), "
                                "min(time), max(time) FROM units" +
                                    Where(filter) + " GROUP BY slot");
        sqlite3_stmt* s = select.Get();
        if (s == nullptr) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        Bind(s, filter);
        int step = 0;
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
            CSlotTotals slot{ColumnText(s, 0), std::uint64_t(sqlite3_column_int64(s, 1)),
                             std::uint64_t(sqlite3_column_int64(s, 2))};
            totals.m_units += slot.m_units;
            totals.m_passed += slot.m_passed;
            const std::string first = ColumnText(s, 3);
            const std::string last = ColumnText(s, 4);
            if (totals.m_first.empty() || first < totals.m_first) {
                totals.m_first = first;
            }
            totals.m_last = std::max(totals.m_last, last);
            totals.m_slots.push_back(std::move(slot));
        }
        if (step != SQLITE_DONE) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        std::sort(totals.m_slots.begin(), totals.m_slots.end(),
                  [](const CSlotTotals& a, const CSlotTotals& b) {
                      return NaturalLess(a.m_slot, b.m_slot);
                  });
    }
    CStatement select(m_db,
                      "SELECT outcome, step, count(*) AS n FROM units" +
                          Where(filter, "outcome NOT IN ('completed', 'already_up_to_date')") +
                          " GROUP BY outcome, step ORDER BY n DESC, outcome, step");
    sqlite3_stmt* s = select.Get();
    if (s == nullptr) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    Bind(s, filter);
    int step = 0;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        totals.m_failures.push_back(
            {ColumnText(s, 0), ColumnText(s, 1), std::uint64_t(sqlite3_column_int64(s, 2))});
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    if (m_layout < 3) {
        return true; // no signer or SHA-256 was logged then
    }
    // The files flashed and who signed them: which release went onto which units.
    CStatement firmware(m_db, "SELECT firmware, coalesce(firmware_sha256, ''), "
                              "coalesce(signer, ''), count(*) AS n FROM units" +
                                  Where(filter) +
                                  " GROUP BY firmware, firmware_sha256, signer "
                                  "ORDER BY n DESC, firmware");
    s = firmware.Get();
    if (s == nullptr) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    Bind(s, filter);
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        totals.m_firmware.push_back({ColumnText(s, 0), ColumnText(s, 1), ColumnText(s, 2),
                                     std::uint64_t(sqlite3_column_int64(s, 3))});
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

std::string NewUnitUuid() {
    // Not a time or a counter: an id that tells nothing of the plant or its order.
    static std::mutex mutex;
    static std::random_device entropy;
    std::array<std::uint8_t, 16> bytes{};
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const std::uint32_t word = entropy();
            for (std::size_t k = 0; k < 4; ++k) {
                bytes[i + k] = std::uint8_t(word >> (8 * k));
            }
        }
    }
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80); // the RFC's variant
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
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
