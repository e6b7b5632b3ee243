#pragma once
// The station's dashboard in the browser (`vantrel station --serve`): a page that shows
// the slots and totals and follows them live (server-sent events), and the log's units as
// JSON for the plant's own systems. Read-only: GET and HEAD, nothing else; no request
// can start, stop or change anything. The routes on the serve library's server.

#include "serve/Address.h"
#include "station/StationBoard.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

struct CServeAddress {
    std::string m_host = "127.0.0.1"; // numeric IPv4 or IPv6 (no brackets)
    std::uint16_t m_port = 0;         // 0: a free port the system picks
};

// "[ADDR:]PORT": "8080", "127.0.0.1:8080", "0.0.0.0:8080", "[::1]:8080"; "localhost" is
// 127.0.0.1. False with a one-line reason.
bool ParseServeAddress(const std::string& text, CServeAddress& address, std::string& error);
// Why serving at `address` is refused (another address than loopback without `remote`),
// in one line; empty when it is not.
std::string RefusedExposure(const CServeAddress& address, bool remote);

// /api/units answers in pages: this many units unless `limit` asks for fewer or more, and
// never more than the most.
constexpr std::size_t kUnitsPage = 100;
constexpr std::size_t kMostUnitsPage = 500;
// A computer may follow the events on this many pages at once.
constexpr std::size_t kMaxStreamsPerComputer = 12;

struct CStationServerOptions {
    CServeAddress m_address;
    bool m_remote = false;  // serves other addresses than loopback, which `Start` refuses else
    std::string m_logPath;  // the unit log, read for /api/units
    std::string m_station;  // the station's name: the API shows its units alone
    std::int64_t m_run = 0; // this run's id in the log, whose units the API shows first;
                            // 0 until Attach gives it
    std::string m_host;     // the station's host name, as shown
    std::string m_firmwareName;
};

class CStationServer {
public:
    ~CStationServer();
    CStationServer(const CStationServer&) = delete;
    CStationServer& operator=(const CStationServer&) = delete;

    // Listens and serves on a thread of its own (and one that feeds the event streams)
    // until Stop. Null with a one-line reason when the address is refused or taken: the
    // station binds it before it creates its log, so that a dashboard it cannot have
    // leaves nothing behind. `board` must outlive the server, and be told nothing more
    // once Stop has begun. /api/units answers once Attach has opened the log.
    static std::unique_ptr<CStationServer> Start(const CStationServerOptions& options,
                                                 CStationBoard& board, std::string& error);
    // The log exists and the run has its id: /api/units reads them from now on. False
    // with the reason when the log cannot be read.
    bool Attach(std::int64_t run, std::string& error);

    // "http://127.0.0.1:8080/", with the port the system gave.
    const std::string& Url() const { return m_url; }

    // Tells every open page that the station stopped, closes their streams and the
    // server, and waits for its threads. Called again, it does nothing.
    void Stop();

private:
    struct CImpl;
    explicit CStationServer(std::unique_ptr<CImpl> impl);

    std::unique_ptr<CImpl> m_impl;
    std::string m_url;
};

} // namespace vantrel
