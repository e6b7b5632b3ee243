#pragma once
// Loading an enciphered firmware file on behalf of a command, with the messages and
// hints the user needs when it is refused.

#include "cli/CliContext.h"
#include "image/FirmwareFile.h"
#include "session/UpgradeSession.h"
#include "settings/Settings.h"
#include "signature/TrustedKeys.h"

#include <memory>
#include <optional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace vantrel {

// --trusted-key PUB (repeatable) and --require-signed, for the commands that load a file
// for an upgrade or check one.
void AddTrustOptions(CLI::App& command, CSettingsOverrides& overrides);

// Reads, deciphers with the file keys of `settings`, and checks `path` into `firmware`.
// On false the refusal has been reported and `exitCode` is set.
bool LoadEncipheredFirmware(CCliContext& context, const std::string& path,
                            const CToolSettings& settings, CFirmwareFile& firmware, int& exitCode);

// The trusted keys the settings name, read; refuses to go on without one when the settings
// require signed files. On false the fault has been reported and `exitCode` is set.
bool ResolveTrustedKeys(CCliContext& context, const CToolSettings& settings, CTrustedKeys& keys,
                        int& exitCode);

// Loads `path` for an upgrade through the session's loader (session/FirmwareLoad.h): read
// once, its signature checked against `trusted` when there is any, and deciphered and
// checked. On null the refusal has been reported, `exitCode` is set and `message` says it
// once more for a caller that reports it again (--json).
std::shared_ptr<const CLoadedFirmware>
LoadFirmwareForUpgrade(CCliContext& context, const std::string& path, const CToolSettings& settings,
                       const CTrustedKeys& trusted, int& exitCode, std::string& message);

// What the signature file beside `path` says, in one line, when there is one: who signed
// it and whether one of `trusted` checked it, or what is wrong with it.
std::optional<std::string> DescribeSignatureBeside(const std::string& path,
                                                   const CTrustedKeys& trusted);

// "is the file enciphered with these settings? (...)": names where each setting came
// from and how to change it, never the values.
std::string EncipheredWithTheseSettingsHint(const CSettingsOrigin& origin);

// True when `bytes` as they stand pass the firmware check, i.e. are a plain hex text.
bool IsPlainHexText(const std::vector<std::uint8_t>& bytes);

} // namespace vantrel
