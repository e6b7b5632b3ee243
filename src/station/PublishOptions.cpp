// The station's publishing options from its two sources, the command line over the config
// file's [publish] section; on every platform, so that a build that cannot publish still
// reads the same options and refuses them as such.

#include "station/UnitPublisher.h"

namespace vantrel {
namespace {

template <typename T>
void Take(T& value, std::string& from, const std::optional<T>& flag, const char* option,
          const std::optional<CFileSetting<T>>& key) {
    if (flag) {
        value = *flag;
        from = option;
    } else if (key) {
        value = key->m_value;
        from = key->m_where;
    }
}

} // namespace

CPublishOptions ResolvePublishOptions(const CPublishFlags& flags, const CPublishSection& section) {
    CPublishOptions options;
    Take(options.m_url, options.m_from.m_url, flags.m_url, "--publish", section.m_url);
    Take(options.m_caFile, options.m_from.m_caFile, flags.m_caFile, "--publish-ca",
         section.m_caFile);
    Take(options.m_authFile, options.m_from.m_authFile, flags.m_authFile, "--publish-auth",
         section.m_authFile);
    Take(options.m_topicPrefix, options.m_from.m_topicPrefix, flags.m_topicPrefix,
         "--publish-topic", section.m_topicPrefix);
    Take(options.m_clientId, options.m_from.m_clientId, flags.m_clientId, "--publish-client-id",
         section.m_clientId);
    Take(options.m_drainSeconds, options.m_from.m_drainSeconds, flags.m_drainSeconds,
         "--publish-drain", section.m_drainSeconds);
    return options;
}

} // namespace vantrel
