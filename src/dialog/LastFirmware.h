#pragma once
// The firmware file a user chose last, kept per user beside the config file
// (last-firmware in the folder of settings/Settings.h's DefaultConfigPath), so that a
// dialog can offer it at the next start. Remembered with its size and modification time:
// a file that has changed since is still offered, but as changed, and never loaded
// without asking.

#include "controller/ShownText.h"
#include "settings/Settings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

struct CLastFirmware {
    std::string m_path;          // UTF-8, as given to the session
    std::int64_t m_chosenAt = 0; // seconds since 1970 (UTC)
    std::uint64_t m_size = 0;    // bytes, when chosen
    std::int64_t m_modified = 0; // the file's modification time then, in the file system's ticks
    bool operator==(const CLastFirmware&) const = default;
};

// The question a dialog asks at start, with the file's path and when it was chosen (and
// when it changed) in the user's format.
inline constexpr const char* kTextOfferLastFirmware =
    VANTREL_TEXT("Load the firmware chosen last time?\n\n%1\nchosen %2");
inline constexpr const char* kTextOfferChangedFirmware =
    VANTREL_TEXT("The firmware chosen last time has changed since:\n\n%1\nchosen %2, changed "
                 "%3\n\nLoad it anyway?");

enum class ELastFirmwareState : std::uint8_t {
    Gone,      // not there any more, or not a regular file: nothing to offer
    Unchanged, // as it was when chosen
    Changed,   // its size or modification time differ
};

// Where the store lives; nullopt where the environment names no config folder.
std::optional<std::string> DefaultLastFirmwareStore(const EnvironmentGetter& environment);

// The file as it is now: its size and modification time; nullopt when it is gone.
std::optional<CLastFirmware> DescribeFirmwareFile(const std::string& path, std::int64_t chosenAt);

// What the store holds; nullopt when it is missing or unreadable.
std::optional<CLastFirmware> ReadLastFirmware(const std::string& store);
// Replaces the store (and makes its folder); false when it cannot be written, which a
// dialog passes over: remembering is a convenience.
bool WriteLastFirmware(const std::string& store, const CLastFirmware& last);

ELastFirmwareState CheckLastFirmware(const CLastFirmware& last);

} // namespace vantrel
