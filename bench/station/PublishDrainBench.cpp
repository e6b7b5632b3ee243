// How fast a backlog leaves for the broker: a log of 10 000 units that no broker has
// taken (the broker was away for a shift), then Debian's mosquitto on a loopback port and
// the station's publisher polling as the station's loop does, until the log's outbox is
// empty. Target: at least 1 000 units a second. A plain program: it starts a broker.
//
//   vantrel_publish_drain_bench [UNITS]

#include "station/UnitPublisher.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    namespace fs = std::filesystem;
    const int units = argc > 1 ? std::atoi(argv[1]) : 10000;
    const fs::path dir = fs::temp_directory_path() / "vantrel-publish-drain-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string error;
    std::unique_ptr<CUnitLog> log =
        CUnitLog::Open((dir / "units.db").string(), CUnitLog::EAccess::Write, error);
    if (!log) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int n = 0; n < units; ++n) {
        CUnitRecord unit;
        unit.m_time = UtcTimeNow();
        unit.m_station = "bench";
        unit.m_host = "bench";
        unit.m_slot = "sim#" + std::to_string(1 + n % 32);
        unit.m_firmware = "rx4-demo.hex";
        unit.m_outcome = "completed";
        unit.m_step = "verify";
        unit.m_uuid = NewUnitUuid();
        if (!log->Append(unit, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    const std::uint16_t port = FreePort();
    std::ofstream(dir / "mosquitto.conf") << "listener " << port << " 127.0.0.1\n"
                                          << "allow_anonymous true\n";
    const std::string broker = "/usr/sbin/mosquitto -c " + (dir / "mosquitto.conf").string() +
                               " >/dev/null 2>&1 & echo $! > " + (dir / "pid").string();
    if (std::system(broker.c_str()) != 0) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    CPublishOptions options;
    options.m_url = "mqtt://127.0.0.1:" + std::to_string(port);
    CStationBoard board;
    std::unique_ptr<IUnitPublisher> publisher =
        StartUnitPublisher(options, "bench", "rx4-demo.hex", *log, board, error);
    if (!publisher) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t waiting = 1;
    while (waiting != 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        publisher->Poll(CStationTotals{});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log->CountUnpublished(waiting, error);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    publisher->Finish(CStationTotals{});
    std::system(("kill $(cat " + (dir / "pid").string() + ")").c_str());
    const double rate = double(units) / seconds;
    std::printf("drained %d units in %.2f s: %.0f units/s (target >= 1000): %s\n", units, seconds,
                rate, waiting == 0 && rate >= 1000 ? "met" : "NOT met");
    fs::remove_all(dir);
    return waiting == 0 && rate >= 1000 ? 0 : 1;
}
