#pragma once
// A station's units sent to the plant's MQTT broker (`--publish`). The log is the outbox:
// a unit is written to the log first, then published at QoS 1, and marked published once
// the broker has acknowledged it. What the broker has not acknowledged is sent again after
// a reconnect, and by the next run when the station stopped first; a subscriber drops
// duplicates by the unit's UUID. Flashing and logging never wait for the broker.
//
// Topics, with the prefix "vantrel" unless --publish-topic changes it:
//   PREFIX/STATION/units    one JSON object per unit (docs/station-publishing.md)
//   PREFIX/STATION/status   retained: online with the firmware and the totals; a Last
//                           Will sets it offline when the station dies

#include "settings/Settings.h"
#include "station/StationBoard.h"
#include "station/UnitLog.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

struct CPublishOptions {
    std::string m_url;      // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; empty: no publishing
    std::string m_caFile;   // mqtts://: the plant's authorities
    std::string m_authFile; // two lines: username, password
    std::string m_topicPrefix = "vantrel";
    std::string m_clientId; // empty: "vantrel-STATION"
    std::uint32_t m_drainSeconds = 30;
    // Where each value came from, as a message names it: the option ("--publish-ca") or the
    // config file's key ("/etc/vantrel/vantrel.toml: line 4: publish.ca_file"); empty for a
    // value left at its default.
    struct CSources {
        std::string m_url;
        std::string m_caFile;
        std::string m_authFile;
        std::string m_topicPrefix;
        std::string m_clientId;
        std::string m_drainSeconds;
    } m_from;
};

// What the command line gives; nullopt for each option that was not given.
struct CPublishFlags {
    std::optional<std::string> m_url;
    std::optional<std::string> m_caFile;
    std::optional<std::string> m_authFile;
    std::optional<std::string> m_topicPrefix;
    std::optional<std::string> m_clientId;
    std::optional<std::uint32_t> m_drainSeconds;
};

// Each option given, else its key of the config file's [publish] section, else the default.
CPublishOptions ResolvePublishOptions(const CPublishFlags& flags, const CPublishSection& section);

class IUnitPublisher {
public:
    virtual ~IUnitPublisher() = default;
    // On the station's loop, often: what the broker acknowledged is marked in the log, the
    // next units of the log's outbox go to the broker's link, and the status and the
    // board's "publishing" line follow `totals`.
    virtual void Poll(const CStationTotals& totals) = 0;
    // The station stops: waits up to the drain for what waits, marks it, and says the
    // station is offline. Returns how many units still wait; the next run sends them.
    virtual std::uint64_t Finish(const CStationTotals& totals) = 0;
};

// The options checked before anything else happens (no log created, no board touched):
// the URL (mqtts:// only where the build has TLS), and the credentials and authorities
// files readable. Empty when they are good, else a one-line reason that starts with where
// the value came from and never holds a credential.
std::string CheckPublishOptions(const CPublishOptions& options);
// The broker URLs this build can publish to, as a user writes them: with mqtts:// only
// where the build has TLS.
std::string BrokerUrlForms();

// Starts the link (a broker that cannot be reached now is tried again). Null with the
// reason in `error` when the options are wrong.
std::unique_ptr<IUnitPublisher> StartUnitPublisher(const CPublishOptions& options,
                                                   const std::string& station,
                                                   const std::string& firmware, CUnitLog& log,
                                                   CStationBoard& board, std::string& error);

// The unit as the broker gets it: the log's fields, never the cipher's settings.
std::string UnitPayload(const CUnitRecord& record);

} // namespace vantrel
