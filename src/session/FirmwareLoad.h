#pragma once
// Where a firmware file is loaded for an upgrade, for every face: it is read once; when
// trusted keys are configured, those bytes are checked against the signature beside the
// file before anything else, and the very same bytes are then deciphered and checked.
// Nothing reads the file a second time between the check and the upgrade.

#include "cipher/Cipher.h"
#include "image/LoadError.h"
#include "signature/TrustedKeys.h"

#include <memory>
#include <span>
#include <string>

namespace vantrel {

struct CLoadedFirmware;

// minisign's place for a file's signature: FILE.minisig.
std::string SignatureFileOf(const std::string& path);

// Null on a refusal, with `error` naming the file and the reason in plain words.
std::shared_ptr<const CLoadedFirmware> LoadFirmware(const std::string& path,
                                                    const CCipherSettings& cipher,
                                                    const CTrustedKeys& trusted, CLoadError& error);

// The same for bytes already read; `signature` is the signature file's text, or null when
// there is none.
std::shared_ptr<const CLoadedFirmware>
LoadFirmwareBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                  const std::string* signature, const CCipherSettings& cipher,
                  const CTrustedKeys& trusted, CLoadError& error);

// Checks `bytes`, read from `path`, against the signature file next to it and `trusted`,
// which must not be empty; the same check LoadFirmware makes, for `vantrel verify`.
bool CheckFirmwareSignature(std::span<const std::uint8_t> bytes, const std::string& path,
                            const CTrustedKeys& trusted, CSigner& signer, CLoadError& error);

// Whether a file loaded elsewhere was signed by one of `trusted` (always, when there is
// none); on false `error` says why.
bool MeetsTrust(const CLoadedFirmware& firmware, const CTrustedKeys& trusted, CLoadError& error);

} // namespace vantrel
