#include "cli/StationServer.h"

#include "cli/StationPage.h"
#include "cli/UnitLog.h"

#include <algorithm>
#include <condition_variable>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Each open page holds a worker for its event stream; a few are always left for the
// page's files and the API.
constexpr int kWorkers = 16;
constexpr int kMaxStreams = 12;
// Progress comes far faster than a page can show it: at most this often per page.
constexpr auto kEventGap = 100ms;
// A quiet station still sends its status now and then, which keeps proxies from closing
// the stream and the units per hour current.
constexpr auto kQuietEvent = 5s;
// How long Stop lets open pages read that the station stopped.
constexpr auto kFarewell = 1s;

// The page's own policy, as a header too: frame-ancestors only works there.
const httplib::Headers kSecurityHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json StatusJson(const CStationSnapshot& snapshot, const CStationServerOptions& options,
                bool running) {
    Json slots = Json::array();
    for (const CSlotStatus& slot : snapshot.m_slots) {
        slots.push_back({{"slot", slot.m_name},
                         {"state", SlotStateName(slot.m_state)},
                         {"phase", slot.m_phase},
                         {"cause", slot.m_cause},
                         {"bytes_done", slot.m_progress.m_bytesDone},
                         {"bytes_total", slot.m_progress.m_bytesTotal}});
    }
    const CStationTotals& totals = snapshot.m_totals;
    Json yield = nullptr;
    if (totals.m_units != 0) {
        yield = 100.0 * double(totals.m_passed) / double(totals.m_units);
    }
    return {{"host", options.m_host},
            {"firmware", options.m_firmwareName},
            {"running", running},
            {"slots", std::move(slots)},
            {"totals",
             {{"units", totals.m_units},
              {"passed", totals.m_passed},
              {"failed", totals.Failed()},
              {"yield_percent", yield},
              {"units_per_hour", snapshot.m_unitsPerHour}}}};
}

Json UnitJson(const CUnitRecord& r) {
    return {{"id", r.m_id},
            {"time", r.m_time},
            {"host", r.m_host},
            {"slot", r.m_slot},
            {"firmware", r.m_firmware},
            {"firmware_bytes", r.m_firmwareBytes},
            {"window_start", r.m_windowStart},
            {"window_length", r.m_windowLength},
            {"crc", r.m_crc},
            {"outcome", r.m_outcome},
            {"step", r.m_step},
            {"cause", r.m_cause.empty() ? Json(nullptr) : Json(r.m_cause)},
            {"bytes", r.m_bytes},
            {"duration_ms", r.m_durationMs},
            {"bootloader", r.m_bootloader.empty() ? Json(nullptr) : Json(r.m_bootloader)}};
}

// The host part of a Host header: "127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1".
std::string HostOf(const std::string& header) {
    if (!header.empty() && header.front() == '[') {
        const std::size_t close = header.find(']');
        return close == std::string::npos ? header : header.substr(1, close - 1);
    }
    return header.substr(0, header.find(':'));
}

// "127.0.0.1:8080", "[::1]:8080".
std::string Where(const CServeAddress& address) {
    const std::string& host = address.m_host;
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(address.m_port);
}

void Plain(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

} // namespace

bool IsLoopback(const std::string& host) {
    static const std::regex kLoopback4(R"(127\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    return std::regex_match(host, kLoopback4) || host == "::1";
}

std::string RefusedExposure(const CServeAddress& address, bool remote) {
    if (remote || IsLoopback(address.m_host)) {
        return {};
    }
    return "--serve: " + Where(address) +
           " would show the dashboard to other computers, and it has no login";
}

bool ParseServeAddress(const std::string& text, CServeAddress& address, std::string& error) {
    static const std::regex kForm(R"((?:(\[[0-9A-Fa-f:.]+\]|[0-9.]+|localhost):)?(\d{1,5}))");
    static const std::regex kIpv4(R"(((25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(25[0-5]|2[0-4]\d|1?\d?\d))");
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
    } else if (!std::regex_match(host, kIpv4)) {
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

    void Route();
    bool Feed(std::uint64_t& seen, bool& greeted, httplib::DataSink& sink);
    void StreamEnded();

    const CStationServerOptions m_options;
    CStationBoard& m_board;
    std::unique_ptr<CUnitLog> m_log;
    httplib::Server m_server;
    std::thread m_listener;
    std::atomic<bool> m_listenEnded{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_streams = 0;
};

void CStationServer::CImpl::Route() {
    m_server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    m_server.set_default_headers(kSecurityHeaders);
    m_server.set_keep_alive_timeout(2);
    m_server.set_payload_max_length(64 * 1024);

    // Nothing here changes anything: every method but GET and HEAD is refused, whatever
    // the path, before any route is looked at.
    m_server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (request.method != "GET" && request.method != "HEAD") {
                response.set_header("Allow", "GET, HEAD");
                Plain(response, 405, "the station's dashboard is read-only: GET or HEAD only");
                return httplib::Server::HandlerResponse::Handled;
            }
            // Served on loopback only, a request must name it: a web site whose name was
            // made to resolve to 127.0.0.1 would otherwise read the log from a browser here.
            if (!m_options.m_remote && !IsLoopback(HostOf(request.get_header_value("Host"))) &&
                HostOf(request.get_header_value("Host")) != "localhost") {
                Plain(response, 403, "this dashboard answers to 127.0.0.1 and localhost only");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    m_server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty() && response.status == 404) {
            Plain(response, 404, "not found");
        }
    });
    m_server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            Plain(response, 500, "the dashboard could not answer this request");
        });

    for (const CStationPageFile& file : kStationPage) {
        const std::string path = file.m_name == std::string("index.html")
                                     ? std::string("/")
                                     : "/" + std::string(file.m_name);
        m_server.Get(path, [&file](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-cache");
            response.set_content(reinterpret_cast<const char*>(file.m_data), file.m_size,
                                 file.m_type);
        });
    }

    m_server.Get("/api/status", [this](const httplib::Request&, httplib::Response& response) {
        bool running = false;
        {
            std::lock_guard lock(m_mutex);
            running = !m_stopping;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(Dump(StatusJson(m_board.Snapshot(), m_options, running)),
                             "application/json");
    });

    m_server.Get(
        "/api/units", [this](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            std::string since = request.get_param_value("since");
            static const std::regex kIsoTime(
                R"(\d{4}-\d{2}-\d{2}([T ]\d{2}(:\d{2}(:\d{2}(\.\d+)?)?)?)?Z?)");
            if (request.has_param("since") && !std::regex_match(since, kIsoTime)) {
                Plain(response, 400,
                      "since: '" + since + "' is not a UTC time such as 2026-12-16T08:00");
                return;
            }
            std::replace(since.begin(), since.end(), ' ', 'T');
            if (!since.empty() && since.back() == 'Z') {
                since.pop_back();
            }
            // Without `since`, the units of this run; with it, the whole log from then on.
            std::vector<CUnitRecord> records;
            std::string error;
            if (!m_log->Read(since, records, error,
                             request.has_param("since") ? 0 : m_options.m_firstUnitId)) {
                Plain(response, 500, "the unit log: " + error);
                return;
            }
            Json units = Json::array();
            for (const CUnitRecord& record : records) {
                units.push_back(UnitJson(record));
            }
            response.set_content(Dump(Json{{"units", std::move(units)}}), "application/json");
        });

    m_server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard lock(m_mutex);
            if (m_streams >= kMaxStreams) {
                Plain(response, 503, "too many dashboards are open; close one");
                return;
            }
            ++m_streams;
        }
        response.set_header("Cache-Control", "no-store");
        auto seen = std::make_shared<std::uint64_t>(0);
        auto greeted = std::make_shared<bool>(false);
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, seen, greeted](std::size_t, httplib::DataSink& sink) {
                return Feed(*seen, *greeted, sink);
            },
            [this](bool) { StreamEnded(); });
    });
}

// One event per call: the status as soon as it changed (but not more often than
// kEventGap), or after kQuietEvent anyway; once the station stops, "stopped" and the end.
bool CStationServer::CImpl::Feed(std::uint64_t& seen, bool& greeted, httplib::DataSink& sink) {
    bool stopping = false;
    {
        std::unique_lock lock(m_mutex);
        if (greeted) {
            m_wake.wait_for(lock, kEventGap, [&] { return m_stopping; });
            m_wake.wait_for(lock, kQuietEvent,
                            [&] { return m_stopping || m_board.Version() != seen; });
        }
        stopping = m_stopping;
    }
    greeted = true;
    const CStationSnapshot snapshot = m_board.Snapshot();
    seen = snapshot.m_version;
    std::string text =
        "event: status\ndata: " + Dump(StatusJson(snapshot, m_options, !stopping)) + "\n\n";
    if (stopping) {
        text += "event: stopped\ndata: {}\n\n";
    }
    if (!sink.write(text.data(), text.size())) {
        return false;
    }
    if (stopping) {
        sink.done();
    }
    return true;
}

void CStationServer::CImpl::StreamEnded() {
    std::lock_guard lock(m_mutex);
    --m_streams;
    m_wake.notify_all();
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
    const std::string& host = options.m_address.m_host;
    auto impl = std::make_unique<CImpl>(options, board);
    impl->m_log = CUnitLog::Open(options.m_logPath, false, error);
    if (!impl->m_log) {
        return nullptr;
    }
    impl->Route();
    int port = options.m_address.m_port;
    if (port == 0) {
        port = impl->m_server.bind_to_any_port(host);
    } else if (!impl->m_server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        error = "--serve: cannot listen on " + Where(options.m_address) +
                " (is another program using the port, or is the address not this "
                "computer's?)";
        return nullptr;
    }
    board.OnChange([raw = impl.get()] {
        std::lock_guard lock(raw->m_mutex);
        raw->m_wake.notify_all();
    });
    CImpl* const raw = impl.get();
    raw->m_listener = std::thread([raw] {
        raw->m_server.listen_after_bind();
        raw->m_listenEnded.store(true);
    });
    // Stop must find it running, or it would not stop it.
    while (!raw->m_server.is_running() && !raw->m_listenEnded.load()) {
        std::this_thread::sleep_for(1ms);
    }
    std::unique_ptr<CStationServer> server(new CStationServer(std::move(impl)));
    server->m_url = "http://" + Where(CServeAddress{host, std::uint16_t(port)}) + "/";
    return server;
}

void CStationServer::Stop() {
    if (!m_impl || !m_impl->m_listener.joinable()) {
        return;
    }
    {
        std::unique_lock lock(m_impl->m_mutex);
        m_impl->m_stopping = true;
        m_impl->m_wake.notify_all();
        // Each open page's stream says "stopped" and ends; a page that does not read it in
        // time is cut off with the rest.
        m_impl->m_wake.wait_for(lock, kFarewell, [&] { return m_impl->m_streams == 0; });
    }
    m_impl->m_server.stop();
    m_impl->m_listener.join();
}

} // namespace vantrel
