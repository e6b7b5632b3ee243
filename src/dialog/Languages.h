#pragma once
// The languages the dialogs speak besides English, and which one a user gets: the first
// of the user's languages, in their order, that has a catalogue. English, the system's
// own words, needs none and is what remains.

#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// The catalogues' names, as in vantrel_<name>.qm: "de", "fr", "es", "zh_CN".
std::span<const char* const> CatalogueLanguages();

// The catalogue for languages given most wanted first, each as a locale name in any of
// the usual spellings ("de_DE.UTF-8", "de-AT", "zh-Hans-CN", "zh_CN", "fr"); empty for
// English. An English entry before any other ends the search: that user reads English.
// Traditional Chinese gets no Simplified catalogue.
std::string ChooseCatalogue(std::span<const std::string> preferred);

} // namespace vantrel
