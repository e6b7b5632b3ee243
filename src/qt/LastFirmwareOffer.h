#pragma once
// The question the Qt dialog asks at start when the user chose a firmware file before:
// load it again? It names the file and when it was chosen, and says so when the file has
// changed since (and when), so that a changed file is never loaded unawares.

#include "controller/ShownText.h"
#include "dialog/LastFirmware.h"

#include <QString>

namespace vantrel {

inline constexpr const char* kTextOfferLastFirmware =
    VANTREL_TEXT("Load the firmware chosen last time?\n\n%1\nchosen %2");
inline constexpr const char* kTextOfferChangedFirmware =
    VANTREL_TEXT("The firmware chosen last time has changed since:\n\n%1\nchosen %2, changed "
                 "%3\n\nLoad it anyway?");

// The question for a file that is still there (Unchanged or Changed), in the user's
// language and with times in the user's format.
QString LastFirmwareQuestion(const CLastFirmware& last, ELastFirmwareState state);

} // namespace vantrel
