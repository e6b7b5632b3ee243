#pragma once
// The question the Qt dialog asks at start when the user chose a firmware file before:
// load it again? It names the file and when it was chosen, and says so when the file has
// changed since (and when), so that a changed file is never loaded unawares.

#include "dialog/LastFirmware.h"

#include <QString>

namespace vantrel {

// The question for a file that is still there (Unchanged or Changed), in the user's
// language and with times in the user's format.
QString LastFirmwareQuestion(const CLastFirmware& last, ELastFirmwareState state);

} // namespace vantrel
