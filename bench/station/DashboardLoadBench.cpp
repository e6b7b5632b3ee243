// The dashboard's server under load, in process: CLIENTS connections on loopback (200 by
// default) each asking for /api/status again as soon as its answer is whole, for SECONDS
// (5), while 32 slots flash (the board changes every millisecond), 12 pages follow
// /events and 20 more clients send their request a byte a second. Target: the 99th
// percentile of /api/status at most 50 ms. Reports the answers per second and the 50th,
// 90th and 99th percentiles and the worst. Then the log is filled to 200 000 units and
// /api/units read page by page to its end: reports the pages and how much the process's
// peak memory grew meanwhile (target: flat, under 16 MiB however large the log). Exit 1
// when a target is missed.
//
//   vantrel_dashboard_bench [--clients N] [--seconds S] [--close]
//
// --close opens a connection for each request (Connection: close) instead of keeping one.

#include "serve/StationServer.h"
#include "station/StationBoard.h"
#include "station/UnitLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTarget = 50ms;
constexpr auto kWarmUp = 500ms;
constexpr int kSlots = 32;
constexpr int kStreams = 12;
constexpr int kTricklers = 20;

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // NOLINTNEXTLINE: the socket calls take the generic address type
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(2);
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("send");
            std::exit(2);
        }
        sent += std::size_t(n);
    }
}

// Whole once the head and Content-Length bytes of body are in.
bool Whole(const std::string& in) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    const std::size_t field = in.find("Content-Length: ");
    if (field == std::string::npos || field > end) {
        return false;
    }
    return in.size() >= end + 4 + std::stoul(in.substr(field + 16, 12));
}

// The process's peak resident memory so far, in KiB.
long PeakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// Fills the log to `units` rows in one statement of SQLite's own.
bool FillLog(const std::string& path, int units) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(units) +
        ") INSERT INTO units (time, host, slot, firmware, firmware_bytes, window_start, "
        "window_length, crc, outcome, step, cause, bytes, duration_ms, bootloader) "
        "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'line3', 'usb:1-4.' || (1 + i % 7), "
        "'rx4-2.1.0.hex', 262144, 2634022912, 262144, 26346, "
        "CASE WHEN i % 20 = 0 THEN 'no_reply' ELSE 'completed' END, 'verify', "
        "CASE WHEN i % 20 = 0 THEN 'Programming failed! (no reply to the program request "
        "within 4 s)' END, 262144, 10000, '0104' FROM n";
    const bool ok = sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// One GET on a kept connection; the body.
std::string Fetch(int fd, const std::string& target) {
    SendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string in;
    char buffer[65536];
    while (!Whole(in)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            std::fprintf(stderr, "no answer to %s\n", target.c_str());
            std::exit(2);
        }
        in.append(buffer, std::size_t(got));
    }
    return in.substr(in.find("\r\n\r\n") + 4);
}

struct CClient {
    int m_fd = -1;
    std::string m_in;
    Clock::time_point m_asked;
};

} // namespace
} // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    int clients = 200;
    int seconds = 5;
    bool close = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--clients" && i + 1 < argc) {
            clients = std::atoi(argv[++i]);
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--close") {
            close = true;
        } else {
            std::fprintf(stderr, "usage: %s [--clients N] [--seconds S] [--close]\n", argv[0]);
            return 2;
        }
    }

    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vantrel-dashboard-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string log = (dir / "units.db").string();
    std::string error;
    if (!CUnitLog::Open(log, CUnitLog::EAccess::Write, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    CStationBoard board;
    CStationServerOptions options;
    options.m_logPath = log;
    options.m_host = "line3";
    options.m_firmwareName = "rx4-demo.hex";
    std::unique_ptr<CStationServer> server = CStationServer::Start(options, board, error);
    if (!server || !server->Attach(0, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int port = std::stoi(server->Url().substr(server->Url().rfind(':') + 1));

    // The slots, flashing all the time.
    std::atomic<bool> done{false};
    std::thread flashing([&] {
        for (int slot = 0; slot < kSlots; ++slot) {
            board.Started("sim#" + std::to_string(slot + 1));
        }
        for (std::uint32_t tick = 0; !done; ++tick) {
            CSessionProgress progress;
            progress.m_bytesTotal = 262144;
            progress.m_bytesDone = (tick * 512) % progress.m_bytesTotal;
            board.Progress("sim#" + std::to_string(1 + tick % kSlots), progress);
            std::this_thread::sleep_for(1ms);
        }
    });

    const std::string request = std::string("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                                (close ? "Connection: close\r\n" : "") + "\r\n";
    std::vector<int> streams;
    for (int i = 0; i < kStreams; ++i) {
        streams.push_back(Connect(port));
        SendAll(streams.back(), "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    std::vector<int> tricklers;
    for (int i = 0; i < kTricklers; ++i) {
        tricklers.push_back(Connect(port));
    }
    std::vector<CClient> all(static_cast<std::size_t>(clients));
    for (CClient& client : all) {
        client.m_fd = Connect(port);
        client.m_asked = Clock::now();
        SendAll(client.m_fd, request);
    }

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextTrickle = start;
    std::size_t trickled = 0;
    std::vector<double> latencies; // ms, after the warm-up
    std::vector<pollfd> waits;
    char buffer[65536];
    while (Clock::now() < end) {
        if (Clock::now() >= nextTrickle && trickled < request.size()) {
            for (const int fd : tricklers) {
                SendAll(fd, request.substr(trickled, 1));
            }
            ++trickled;
            nextTrickle += 1s;
        }
        waits.clear();
        for (const CClient& client : all) {
            waits.push_back({client.m_fd, POLLIN, 0});
        }
        for (const int fd : streams) {
            waits.push_back({fd, POLLIN, 0});
        }
        ::poll(waits.data(), nfds_t(waits.size()), 100);
        const auto now = Clock::now();
        for (std::size_t i = 0; i < waits.size(); ++i) {
            if ((waits[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = ::recv(waits[i].fd, buffer, sizeof buffer, 0);
            if (i >= all.size()) {
                continue; // a stream's events, read and dropped
            }
            CClient& client = all[i];
            if (got > 0) {
                client.m_in.append(buffer, std::size_t(got));
            }
            if (!Whole(client.m_in)) {
                if (got <= 0) {
                    std::fprintf(stderr, "a client's connection ended without an answer\n");
                    return 2;
                }
                continue;
            }
            if (now - start >= kWarmUp) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(now - client.m_asked).count());
            }
            client.m_in.clear();
            if (close) {
                ::close(client.m_fd);
                client.m_fd = Connect(port);
            }
            client.m_asked = Clock::now();
            SendAll(client.m_fd, request);
        }
    }
    const double measured = std::chrono::duration<double>(Clock::now() - start - kWarmUp).count();
    done = true;
    flashing.join();
    for (const CClient& client : all) {
        ::close(client.m_fd);
    }
    for (const int fd : streams) {
        ::close(fd);
    }
    for (const int fd : tricklers) {
        ::close(fd);
    }

    // The whole of a large log, page by page.
    constexpr int kLogUnits = 200000;
    if (!FillLog(log, kLogUnits)) {
        std::fprintf(stderr, "could not fill the log\n");
        return 2;
    }
    const long peakBefore = PeakKib();
    const int reader = Connect(port);
    std::string target = "/api/units?limit=500";
    std::size_t pages = 0;
    std::size_t units = 0;
    std::size_t largest = 0;
    while (!target.empty()) {
        const std::string body = Fetch(reader, target);
        largest = std::max(largest, body.size());
        ++pages;
        for (std::size_t at = body.find("{\"id\":"); at != std::string::npos;
             at = body.find("{\"id\":", at + 1)) {
            ++units;
        }
        const std::size_t next = body.rfind("\"next\":\"");
        target = next == std::string::npos ? "" : body.substr(next + 8, body.rfind('"') - next - 8);
    }
    const long grew = PeakKib() - peakBefore;
    ::close(reader);
    server->Stop();
    std::filesystem::remove_all(dir);

    if (latencies.empty()) {
        std::fprintf(stderr, "no answers\n");
        return 2;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double share) {
        return latencies[std::min(latencies.size() - 1,
                                  std::size_t(share * double(latencies.size())))];
    };
    const double p99 = at(0.99);
    std::printf("/api/status: %d clients (%s), %d streams, %d clients sending a byte a second\n",
                clients, close ? "a connection per request" : "kept connections", kStreams,
                kTricklers);
    std::printf("answers: %zu in %.1f s (%.0f per second)\n", latencies.size(), measured,
                double(latencies.size()) / measured);
    std::printf("latency: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, worst %.2f ms\n", at(0.5), at(0.9),
                p99, latencies.back());
    const bool met = p99 <= double(kTarget.count());
    std::printf("target p99 <= %lld ms: %s\n", static_cast<long long>(kTarget.count()),
                met ? "met" : "MISSED");
    const bool flat = grew < 16 * 1024 && units == std::size_t(kLogUnits);
    std::printf("/api/units over %d units: %zu units in %zu pages (largest %zu KiB), peak "
                "memory +%ld KiB: %s\n",
                kLogUnits, units, pages, largest / 1024, grew, flat ? "flat" : "MISSED");
    return met && flat ? 0 : 1;
}
