#include "station/UnitPublisher.h"

#include "platform/Files.h"
#include "publish/Publisher.h"
#include "session/JsonWriter.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// At most this many units wait in memory for the broker; the rest wait in the log, so
// that memory stays flat however long the broker is away.
constexpr std::size_t kWindow = 1000;
// How often the log's outbox is counted for the board's line.
constexpr auto kCountPeriod = std::chrono::seconds(1);

// A topic level of the station's name: MQTT's wildcards and separators would make it
// several levels or a filter.
std::string TopicLevel(const std::string& name) {
    std::string level;
    for (const char c : name) {
        level +=
            (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    }
    return level.empty() ? std::string("station") : level;
}

// Where a value came from, as a message starts: the option when it was left at its default.
std::string Source(const std::string& where, const char* option) {
    return where.empty() ? std::string(option) : where;
}

bool Readable(const std::string& path, const char* option, std::string& error) {
    std::vector<std::uint8_t> bytes;
    CFileError problem;
    // A CA bundle is at most a few hundred KiB.
    if (!ReadRegularFile(path, 16u << 20, bytes, problem)) {
        error = std::string(option) + ": " + path + ": " + problem.m_message;
        return false;
    }
    return true;
}

class CUnitPublisher final : public IUnitPublisher {
public:
    CUnitPublisher(const CPublishOptions& options, const std::string& station, std::string firmware,
                   CUnitLog& log, CStationBoard& board)
        : m_options(options), m_station(station), m_firmware(std::move(firmware)), m_log(log),
          m_board(board) {
        const std::string base = options.m_topicPrefix + "/" + TopicLevel(station);
        m_unitsTopic = base + "/units";
        m_statusTopic = base + "/status";
    }

    bool Start(std::string& error) {
        CPublisherSetup setup;
        // Checked by CheckPublishOptions already; a file changed since is said all the same.
        if (!ParseBrokerUrl(m_options.m_url, setup.m_address, error)) {
            error = Source(m_options.m_from.m_url, "--publish") + ": " + error;
            return false;
        }
        m_broker = setup.m_address.m_host + ":" + std::to_string(setup.m_address.m_port);
        if (!m_options.m_authFile.empty()) {
            CBrokerCredentials credentials;
            if (!ReadBrokerCredentials(m_options.m_authFile, credentials, error)) {
                error = Source(m_options.m_from.m_authFile, "--publish-auth") + ": " + error;
                return false;
            }
            setup.m_credentials = credentials;
        }
        setup.m_caFile = m_options.m_caFile;
        setup.m_clientId = m_options.m_clientId.empty() ? "vantrel-" + TopicLevel(m_station)
                                                        : m_options.m_clientId;
        setup.m_statusTopic = m_statusTopic;
        setup.m_willPayload = Status("offline", {}, 0);
        CPublisherEvents events;
        events.m_acknowledged = [this](std::uint64_t tag) {
            std::lock_guard lock(m_mutex);
            m_acknowledged.push_back(std::int64_t(tag));
        };
        events.m_state = [this](EBrokerState state, const std::string& detail) {
            std::lock_guard lock(m_mutex);
            m_state = state;
            m_detail = detail;
        };
        m_link = CPublisher::Start(setup, std::move(events), error);
        if (!m_link) {
            error = Source(m_options.m_from.m_url, "--publish") + ": " + error;
        }
        return m_link != nullptr;
    }

    void Poll(const CStationTotals& totals) override {
        MarkAcknowledged();
        Refill();
        const Clock::time_point now = Clock::now();
        if (now - m_lastCount >= kCountPeriod) {
            m_lastCount = now;
            Count();
        }
        EBrokerState state;
        std::string detail;
        {
            std::lock_guard lock(m_mutex);
            state = m_state;
            detail = m_detail;
        }
        if (totals.m_units != m_statusUnits || !m_statusSent) {
            m_statusUnits = totals.m_units;
            m_statusSent = true;
            m_link->SetStatus(Status("online", totals, m_waiting));
        }
        std::string line = "publishing to " + m_broker + ": " + std::to_string(m_waiting) +
                           " waiting, " + BrokerStateName(state);
        if (state != EBrokerState::Connected && !detail.empty()) {
            line += " (" + detail + ")";
        }
        m_board.SetPublishing(line, state == EBrokerState::Connected || detail.empty()
                                        ? std::string(BrokerStateName(state))
                                        : std::string(BrokerStateName(state)) + ": " + detail);
    }

    std::uint64_t Finish(const CStationTotals& totals) override {
        const Clock::time_point deadline =
            Clock::now() + std::chrono::seconds(m_options.m_drainSeconds);
        for (;;) {
            MarkAcknowledged();
            Refill();
            Count();
            if (m_waiting == 0 || Clock::now() >= deadline) {
                break;
            }
            m_link->Drain(100);
        }
        m_link->Stop(Status("offline", totals, m_waiting), 2000);
        MarkAcknowledged(); // what came in as the link stopped
        Count();
        m_board.SetPublishing("publishing to " + m_broker + ": " + std::to_string(m_waiting) +
                                  " waiting for the next run",
                              "stopped");
        return m_waiting;
    }

private:
    std::string Status(const char* state, const CStationTotals& totals,
                       std::uint64_t waiting) const {
        CJsonObject status;
        status.AddString("state", state)
            .AddString("station", m_station)
            .AddString("firmware", m_firmware)
            .AddInt("units", std::int64_t(totals.m_units))
            .AddInt("passed", std::int64_t(totals.m_passed))
            .AddInt("failed", std::int64_t(totals.Failed()))
            .AddInt("waiting", std::int64_t(waiting));
        return status.Text();
    }

    void MarkAcknowledged() {
        std::vector<std::int64_t> ids;
        {
            std::lock_guard lock(m_mutex);
            ids.swap(m_acknowledged);
        }
        ids.insert(ids.end(), m_unmarked.begin(), m_unmarked.end());
        m_unmarked.clear();
        std::string error;
        if (!m_log.MarkPublished(ids, error)) {
            // Marked at the next poll; until then the unit only looks unpublished.
            m_unmarked = std::move(ids);
        }
    }

    void Refill() {
        const std::size_t waiting = m_link->Waiting();
        if (waiting >= kWindow / 2) {
            return;
        }
        std::vector<CUnitRecord> records;
        std::string error;
        if (!m_log.Unpublished(records, error, m_lastQueued, kWindow - waiting)) {
            return;
        }
        for (const CUnitRecord& record : records) {
            m_link->Publish(m_unitsTopic, UnitPayload(record), std::uint64_t(record.m_id));
            m_lastQueued = record.m_id;
        }
    }

    void Count() {
        // The outbox after the last marking: what the broker has not acknowledged.
        std::uint64_t inLog = 0;
        std::vector<CUnitRecord> records;
        std::string error;
        if (m_log.CountUnpublished(inLog, error)) {
            m_waiting = inLog;
        }
    }

    const CPublishOptions m_options;
    const std::string m_station;
    const std::string m_firmware;
    CUnitLog& m_log;
    CStationBoard& m_board;
    std::string m_unitsTopic;
    std::string m_statusTopic;
    std::string m_broker;
    std::unique_ptr<CPublisher> m_link;

    std::mutex m_mutex; // what the link's thread tells
    std::vector<std::int64_t> m_acknowledged;
    EBrokerState m_state = EBrokerState::Connecting;
    std::string m_detail;

    std::vector<std::int64_t> m_unmarked;
    std::int64_t m_lastQueued = 0;
    std::uint64_t m_waiting = 0;
    std::uint64_t m_statusUnits = 0;
    bool m_statusSent = false;
    Clock::time_point m_lastCount{};
};

} // namespace

std::string BrokerUrlForms() {
    return BrokerTlsRefusal().empty() ? "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"
                                      : "mqtt://HOST[:PORT]";
}

std::string CheckPublishOptions(const CPublishOptions& options) {
    const CPublishOptions::CSources& from = options.m_from;
    if (options.m_url.empty()) {
        // A value meant for a broker that nothing names would be silently ignored.
        for (const std::string* where : {&from.m_caFile, &from.m_authFile, &from.m_topicPrefix,
                                         &from.m_clientId, &from.m_drainSeconds}) {
            if (!where->empty()) {
                return *where + " goes with a broker: --publish URL, or url in the config "
                                "file's [publish] section";
            }
        }
        return {};
    }
    const std::string url = Source(from.m_url, "--publish");
    CBrokerAddress address;
    std::string error;
    if (!ParseBrokerUrl(options.m_url, address, error)) {
        return url + ": " + error;
    }
    // Before the files: on Windows, what --publish-ca names would never be used.
    const std::string noTls = address.m_tls ? BrokerTlsRefusal() : std::string();
    if (!noTls.empty()) {
        return noTls;
    }
    const std::string ca = Source(from.m_caFile, "--publish-ca");
    if (!options.m_caFile.empty() && !address.m_tls) {
        return ca + " goes with an mqtts:// broker, and " + url + " names an mqtt:// one";
    }
    if (!options.m_caFile.empty() && !Readable(options.m_caFile, ca.c_str(), error)) {
        return error;
    }
    CBrokerCredentials credentials;
    if (!options.m_authFile.empty() &&
        !ReadBrokerCredentials(options.m_authFile, credentials, error)) {
        return Source(from.m_authFile, "--publish-auth") + ": " + error;
    }
    if (options.m_topicPrefix.empty() ||
        options.m_topicPrefix.find_first_of("+#") != std::string::npos) {
        return Source(from.m_topicPrefix, "--publish-topic") +
               ": a topic prefix without + or #, such as plant/line-3";
    }
    if (!options.m_clientId.empty() && !CheckClientId(options.m_clientId, error)) {
        return Source(from.m_clientId, "--publish-client-id") + ": " + error;
    }
    return {};
}

std::unique_ptr<IUnitPublisher> StartUnitPublisher(const CPublishOptions& options,
                                                   const std::string& station,
                                                   const std::string& firmware, CUnitLog& log,
                                                   CStationBoard& board, std::string& error) {
    auto publisher = std::make_unique<CUnitPublisher>(options, station, firmware, log, board);
    if (!publisher->Start(error)) {
        return nullptr;
    }
    return publisher;
}

} // namespace vantrel
