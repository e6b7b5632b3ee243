#pragma once
// Loading an enciphered firmware file on behalf of a command, with the messages and
// hints the user needs when it is refused.

#include "cli/CliContext.h"
#include "image/FirmwareFile.h"
#include "settings/Settings.h"

#include <string>

namespace vantrel {

// Reads, deciphers with the file keys of `settings`, and checks `path` into `firmware`.
// On false the refusal has been reported and `exitCode` is set.
bool LoadEncipheredFirmware(CCliContext& context, const std::string& path,
                            const CToolSettings& settings, CFirmwareFile& firmware, int& exitCode);

// "is the file enciphered with these settings? (...)": names where each setting came
// from and how to change it, never the values.
std::string EncipheredWithTheseSettingsHint(const CSettingsOrigin& origin);

// True when `bytes` as they stand pass the firmware check, i.e. are a plain hex text.
bool IsPlainHexText(const std::vector<std::uint8_t>& bytes);

} // namespace vantrel
