// Publishing where the build has no MQTT client library (Debian has libmosquitto for
// Linux only): the options are known, and refused with the reason.

#include "station/UnitPublisher.h"

namespace vantrel {
namespace {

const char* const kNotHere = "--publish: this build cannot publish to a broker (it has no "
                             "MQTT library); run the station on Linux to publish";

} // namespace

std::string CheckPublishOptions(const CPublishOptions& options) {
    return options.m_url.empty() && options.m_caFile.empty() && options.m_authFile.empty()
               ? std::string()
               : std::string(kNotHere);
}

std::unique_ptr<IUnitPublisher> StartUnitPublisher(const CPublishOptions& /*options*/,
                                                   const std::string& /*station*/,
                                                   const std::string& /*firmware*/,
                                                   CUnitLog& /*log*/, CStationBoard& /*board*/,
                                                   std::string& error) {
    error = kNotHere;
    return nullptr;
}

} // namespace vantrel
