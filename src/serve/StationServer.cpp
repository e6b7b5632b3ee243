#include "serve/StationServer.h"

#include "serve/Server.h"
#include "serve/StationPage.h"
#include "station/UnitLog.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Progress comes far faster than a page can show it: at most this often per page.
constexpr auto kEventGap = 100ms;
// A quiet station still sends its status now and then, which keeps proxies from closing
// the stream and the units per hour current.
constexpr auto kQuietEvent = 5s;
// How long Stop lets open pages read that the station stopped.
constexpr auto kFarewell = 1s;

std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A failure shown until the operator acknowledges it at the station (the page only shows
// it: acknowledging is the station's, never a request's); null when none waits.
Json FailureWaiting(const CSlotAlarm& alarm) {
    if (alarm.m_count == 0) {
        return nullptr;
    }
    return {{"count", alarm.m_count},
            {"cause", alarm.m_cause},
            {"serial", alarm.m_serial.empty() ? Json(nullptr) : Json(alarm.m_serial)},
            {"time", alarm.m_time}};
}

Json StatusJson(const CStationSnapshot& snapshot, const CStationServerOptions& options,
                bool running) {
    Json slots = Json::array();
    for (const CSlotStatus& slot : snapshot.m_slots) {
        slots.push_back({{"slot", slot.m_name},
                         {"state", SlotStateName(slot.m_state)},
                         {"phase", slot.m_phase},
                         {"serial", slot.m_serial.empty() ? Json(nullptr) : Json(slot.m_serial)},
                         {"cause", slot.m_cause},
                         {"bytes_done", slot.m_progress.m_bytesDone},
                         {"bytes_total", slot.m_progress.m_bytesTotal},
                         {"failure_waiting", FailureWaiting(slot.m_alarm)}});
    }
    const CStationTotals& totals = snapshot.m_totals;
    Json yield = nullptr;
    if (totals.m_units != 0) {
        yield = 100.0 * double(totals.m_passed) / double(totals.m_units);
    }
    return {
        {"station", options.m_station},
        {"host", options.m_host},
        {"firmware", options.m_firmwareName},
        {"running", running},
        {"halted", snapshot.m_halted.empty() ? Json(nullptr) : Json(snapshot.m_halted)},
        {"failures_waiting", snapshot.m_failuresWaiting},
        {"publishing", snapshot.m_publishing.empty() ? Json(nullptr) : Json(snapshot.m_publishing)},
        {"slots", std::move(slots)},
        {"totals",
         {{"units", totals.m_units},
          {"passed", totals.m_passed},
          {"failed", totals.Failed()},
          {"yield_percent", yield},
          {"units_per_hour", snapshot.m_unitsPerHour}}}};
}

// `text` as a JSON string: as it is where nothing needs escaping (the log's usual text),
// else escaped, and broken UTF-8 replaced.
void AppendQuoted(std::string& out, const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += Dump(Json(text));
    }
}

// One unit as JSON, written out field by field: a page holds hundreds of them, and a
// document tree for each would cost more than the log's read.
void AppendUnitJson(std::string& out, const CUnitRecord& r) {
    const auto field = [&out](const char* name) {
        out += out.back() == '{' ? "\"" : ",\"";
        out += name;
        out += "\":";
    };
    const auto text = [&](const char* name, const std::string& value) {
        field(name);
        AppendQuoted(out, value);
    };
    const auto textOrNull = [&](const char* name, const std::string& value) {
        field(name);
        if (value.empty()) {
            out += "null";
        } else {
            AppendQuoted(out, value);
        }
    };
    const auto number = [&](const char* name, std::int64_t value) {
        field(name);
        out += std::to_string(value);
    };
    out += '{';
    number("id", r.m_id);
    text("time", r.m_time);
    text("station", r.m_station);
    number("run", r.m_run);
    textOrNull("serial", r.m_serial);
    text("host", r.m_host);
    text("slot", r.m_slot);
    text("firmware", r.m_firmware);
    number("firmware_bytes", r.m_firmwareBytes);
    number("window_start", r.m_windowStart);
    number("window_length", r.m_windowLength);
    number("crc", r.m_crc);
    text("outcome", r.m_outcome);
    text("step", r.m_step);
    textOrNull("cause", r.m_cause);
    number("bytes", r.m_bytes);
    number("duration_ms", r.m_durationMs);
    textOrNull("bootloader", r.m_bootloader);
    out += '}';
}

std::string StatusEvent(const CStationSnapshot& snapshot, const CStationServerOptions& options,
                        bool running) {
    return "event: status\ndata: " + Dump(StatusJson(snapshot, options, running)) + "\n\n";
}

// A whole number of digits only (no sign, no space), that fits.
template <typename Number>
bool ParseWhole(const std::string& text, Number& number) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && text.front() != '-' && error == std::errc() && stop == end;
}

CHttpResponse Json200(const Json& json) {
    CHttpResponse response = CHttpResponse::Bytes(200, "application/json", Dump(json));
    response.m_headers.emplace_back("Cache-Control", "no-store");
    return response;
}

} // namespace

std::string RefusedExposure(const CServeAddress& address, bool remote) {
    if (remote || IsLoopback(address.m_host)) {
        return {};
    }
    return "--serve: " + HostAndPort(address.m_host, address.m_port) +
           " would show the dashboard to other computers, and it has no login";
}

bool ParseServeAddress(const std::string& text, CServeAddress& address, std::string& error) {
    static const std::regex kForm(R"((?:(\[[0-9A-Fa-f:.]+\]|[0-9.]+|localhost):)?(\d{1,5}))");
    std::smatch match;
    if (!std::regex_match(text, match, kForm)) {
        error = "--serve: '" + text +
                "' is not [ADDRESS:]PORT, such as 8080, 127.0.0.1:8080 or [::1]:8080";
        return false;
    }
    const unsigned long port = std::stoul(match[2].str());
    if (port > 65535) {
        error = "--serve: " + match[2].str() + " is not a port (0 to 65535)";
        return false;
    }
    std::string host = match[1].matched ? match[1].str() : std::string("127.0.0.1");
    if (host == "localhost") {
        host = "127.0.0.1";
    } else if (host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    } else if (!IsNumericIpv4(host)) {
        error = "--serve: '" + host + "' is not an IPv4 address such as 127.0.0.1";
        return false;
    }
    address.m_host = host;
    address.m_port = std::uint16_t(port);
    return true;
}

struct CStationServer::CImpl {
    CImpl(const CStationServerOptions& options, CStationBoard& board)
        : m_options(options), m_board(board) {}

    CHttpSite Site();
    CHttpResponse Status();
    CHttpResponse Units(const CHttpRequest& request);
    CHttpResponse Events();
    bool Running();
    void Feed();

    CStationServerOptions m_options; // m_run set by Attach, under m_logMutex
    CStationBoard& m_board;
    // Read on the server's thread; set once by Attach.
    std::mutex m_logMutex;
    std::unique_ptr<CUnitLog> m_log;
    std::unique_ptr<CHttpServer> m_server;
    std::thread m_feeder;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

CHttpSite CStationServer::CImpl::Site() {
    CHttpSite site;
    // The page's own policy, as a header too: frame-ancestors only works there.
    site.AddHeader(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
        "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    site.AddHeader("X-Content-Type-Options", "nosniff");
    site.AddHeader("Referrer-Policy", "no-referrer");
    site.AddHeader("Cross-Origin-Resource-Policy", "same-origin");
    site.SetMethodRefusal("the station's dashboard is read-only: GET or HEAD only");
    if (!m_options.m_remote) {
        site.AnswerLoopbackNamesOnly("this dashboard answers to 127.0.0.1 and localhost only");
    }

    for (const CStationPageFile& file : kStationPage) {
        const std::string path = file.m_name == std::string("index.html")
                                     ? std::string("/")
                                     : "/" + std::string(file.m_name);
        CHttpResponse response;
        response.m_type = file.m_type;
        // NOLINTNEXTLINE: the page's bytes are built in as unsigned char
        response.m_body = std::make_shared<const std::string>(
            reinterpret_cast<const char*>(file.m_data), file.m_size);
        response.m_headers.emplace_back("Cache-Control", "no-cache");
        site.Get(path, [response](const CHttpRequest&) { return response; });
    }
    site.Get("/api/status", [this](const CHttpRequest&) { return Status(); });
    site.Get("/api/units", [this](const CHttpRequest& request) { return Units(request); });
    site.Get("/events", [this](const CHttpRequest&) { return Events(); });
    return site;
}

bool CStationServer::CImpl::Running() {
    const std::lock_guard lock(m_mutex);
    return !m_stopping;
}

CHttpResponse CStationServer::CImpl::Status() {
    return Json200(StatusJson(m_board.Snapshot(), m_options, Running()));
}

// A page of units, oldest first, and where the next page starts; only this station's,
// whoever else writes the same log. Without `since`, or with a unit's id as `since`, the
// units of this run after it; with a UTC time as `since`, the station's from then on
// (`after` pages through those).
CHttpResponse CStationServer::CImpl::Units(const CHttpRequest& request) {
    std::size_t limit = kUnitsPage;
    const std::string limitText = request.Param("limit");
    if (request.HasParam("limit") && (!ParseWhole(limitText, limit) || limit == 0)) {
        return CHttpResponse::Text(400, "limit: '" + limitText + "' is not a number of units");
    }
    limit = std::min(limit, kMostUnitsPage);

    static const std::regex kIsoTime(
        R"(\d{4}-\d{2}-\d{2}([T ]\d{2}(:\d{2}(:\d{2}(\.\d+)?)?)?)?Z?)");
    std::string since = request.Param("since");
    std::int64_t afterId = 0;
    const bool byTime = request.HasParam("since") && std::regex_match(since, kIsoTime);
    if (byTime) {
        std::replace(since.begin(), since.end(), ' ', 'T');
        if (since.back() == 'Z') {
            since.pop_back();
        }
    } else if (request.HasParam("since") && !ParseWhole(since, afterId)) {
        return CHttpResponse::Text(400, "since: '" + since +
                                            "' is neither a unit's id nor a UTC time such as "
                                            "2026-12-16T08:00");
    }
    std::int64_t after = 0;
    const std::string afterText = request.Param("after");
    if (request.HasParam("after") && !ParseWhole(afterText, after)) {
        return CHttpResponse::Text(400, "after: '" + afterText + "' is not a unit's id");
    }
    afterId = std::max(afterId, after);
    const std::lock_guard logLock(m_logMutex);
    if (!m_log) {
        return CHttpResponse::Text(503, "the station is starting: its log is not open yet");
    }
    CUnitFilter filter;
    filter.m_station = m_options.m_station;
    if (byTime) {
        filter.m_since = since;
    } else {
        filter.m_run = m_options.m_run;
    }

    // One more than the page, to tell whether another follows.
    std::vector<CUnitRecord> records;
    std::string error;
    if (!m_log->Read(filter, records, error, afterId, limit + 1)) {
        return CHttpResponse::Text(500, "the unit log: " + error);
    }
    const bool more = records.size() > limit;
    records.resize(std::min(records.size(), limit));
    std::string body = "{\"units\":[";
    for (const CUnitRecord& record : records) {
        if (&record != &records.front()) {
            body += ',';
        }
        AppendUnitJson(body, record);
    }
    body += "],\"next\":";
    if (more) {
        const std::string last = std::to_string(records.back().m_id);
        AppendQuoted(body, "/api/units?" +
                               (byTime ? "since=" + since + "&after=" + last : "since=" + last) +
                               "&limit=" + std::to_string(limit));
    } else {
        body += "null";
    }
    body += "}";
    CHttpResponse response = CHttpResponse::Bytes(200, "application/json", std::move(body));
    response.m_headers.emplace_back("Cache-Control", "no-store");
    return response;
}

CHttpResponse CStationServer::CImpl::Events() {
    CHttpResponse response;
    response.m_stream = true;
    response.m_type = "text/event-stream";
    response.m_headers.emplace_back("Cache-Control", "no-store");
    response.m_body =
        std::make_shared<const std::string>(StatusEvent(m_board.Snapshot(), m_options, Running()));
    return response;
}

// One status for every open page: as soon as it changed (but not more often than
// kEventGap), or after kQuietEvent anyway.
void CStationServer::CImpl::Feed() {
    std::uint64_t seen = m_board.Version();
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, kEventGap, [&] { return m_stopping; });
        m_wake.wait_for(lock, kQuietEvent, [&] { return m_stopping || m_board.Version() != seen; });
        if (m_stopping) {
            return;
        }
        lock.unlock();
        if (m_server->Streams() > 0) {
            const CStationSnapshot snapshot = m_board.Snapshot();
            seen = snapshot.m_version;
            m_server->Publish(StatusEvent(snapshot, m_options, true));
        } else {
            seen = m_board.Version();
        }
        lock.lock();
    }
}

CStationServer::CStationServer(std::unique_ptr<CImpl> impl) : m_impl(std::move(impl)) {}

CStationServer::~CStationServer() {
    Stop();
}

std::unique_ptr<CStationServer> CStationServer::Start(const CStationServerOptions& options,
                                                      CStationBoard& board, std::string& error) {
    error = RefusedExposure(options.m_address, options.m_remote);
    if (!error.empty()) {
        return nullptr;
    }
    auto impl = std::make_unique<CImpl>(options, board);
    CHttpServerOptions serve;
    serve.m_host = options.m_address.m_host;
    serve.m_port = options.m_address.m_port;
    serve.m_maxStreamsPerClient = kMaxStreamsPerComputer;
    serve.m_tooManyStreams = "too many dashboards are open on that computer; close one";
    std::string reason;
    impl->m_server = CHttpServer::Start(serve, impl->Site(), reason);
    if (!impl->m_server) {
        error = "--serve: cannot listen on " +
                HostAndPort(options.m_address.m_host, options.m_address.m_port) +
                " (is another program using the port, or is the address not this "
                "computer's?)";
        return nullptr;
    }
    CImpl* const raw = impl.get();
    board.OnChange([raw] {
        const std::lock_guard lock(raw->m_mutex);
        raw->m_wake.notify_all();
    });
    raw->m_feeder = std::thread([raw] { raw->Feed(); });
    std::unique_ptr<CStationServer> server(new CStationServer(std::move(impl)));
    server->m_url = raw->m_server->Url();
    return server;
}

bool CStationServer::Attach(std::int64_t run, std::string& error) {
    std::unique_ptr<CUnitLog> log =
        CUnitLog::Open(m_impl->m_options.m_logPath, CUnitLog::EAccess::Read, error);
    if (!log) {
        return false;
    }
    const std::lock_guard lock(m_impl->m_logMutex);
    m_impl->m_log = std::move(log);
    m_impl->m_options.m_run = run;
    return true;
}

void CStationServer::Stop() {
    if (!m_impl || !m_impl->m_feeder.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_impl->m_mutex);
        m_impl->m_stopping = true;
        m_impl->m_wake.notify_all();
    }
    m_impl->m_feeder.join();
    // Each open page's stream says "stopped" and ends; a page that does not read it in
    // time is cut off with the rest.
    m_impl->m_server->Publish(StatusEvent(m_impl->m_board.Snapshot(), m_impl->m_options, false) +
                              "event: stopped\ndata: {}\n\n");
    m_impl->m_server->Stop(kFarewell);
}

} // namespace vantrel
