#include "dialog/LastFirmware.h"

#include "platform/Files.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantrel {
namespace {

// A short text file: one "name=value" a line; the path last, as it may hold anything
// but a line end.
constexpr std::string_view kChosenKey = "chosen=";
constexpr std::string_view kSizeKey = "size=";
constexpr std::string_view kModifiedKey = "modified=";
constexpr std::string_view kPathKey = "path=";
constexpr std::size_t kLargestStore = 16 * 1024;

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::optional<std::string> DefaultLastFirmwareStore(const EnvironmentGetter& environment) {
    const std::optional<std::string> config = DefaultConfigPath(environment);
    if (!config) {
        return std::nullopt;
    }
    const std::size_t slash = config->find_last_of("/\\");
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    return config->substr(0, slash + 1) + "last-firmware";
}

std::optional<CLastFirmware> DescribeFirmwareFile(const std::string& path, std::int64_t chosenAt) {
    std::error_code error;
    const std::filesystem::path file = PathFromUtf8(path);
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        return std::nullopt;
    }
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
    if (error) {
        return std::nullopt;
    }
    CLastFirmware last;
    last.m_path = path;
    last.m_chosenAt = chosenAt;
    last.m_size = size;
    last.m_modified = std::int64_t(modified.time_since_epoch().count());
    return last;
}

std::optional<CLastFirmware> ReadLastFirmware(const std::string& store) {
    std::vector<std::uint8_t> bytes;
    CFileError error;
    if (!ReadRegularFile(store, kLargestStore, bytes, error)) {
        return std::nullopt;
    }
    const std::string text(bytes.begin(), bytes.end());
    CLastFirmware last;
    bool chosen = false;
    bool size = false;
    bool modified = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        if (line.starts_with(kChosenKey)) {
            chosen = ParseNumber(line.substr(kChosenKey.size()), last.m_chosenAt);
        } else if (line.starts_with(kSizeKey)) {
            size = ParseNumber(line.substr(kSizeKey.size()), last.m_size);
        } else if (line.starts_with(kModifiedKey)) {
            modified = ParseNumber(line.substr(kModifiedKey.size()), last.m_modified);
        } else if (line.starts_with(kPathKey)) {
            last.m_path = std::string(line.substr(kPathKey.size()));
        }
        start = end + 1;
    }
    if (!chosen || !size || !modified || last.m_path.empty()) {
        return std::nullopt;
    }
    return last;
}

bool WriteLastFirmware(const std::string& store, const CLastFirmware& last) {
    if (last.m_path.empty() || last.m_path.find('\n') != std::string::npos) {
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(PathFromUtf8(store).parent_path(), ignored);
    const std::string text = std::string(kChosenKey) + std::to_string(last.m_chosenAt) + "\n" +
                             std::string(kSizeKey) + std::to_string(last.m_size) + "\n" +
                             std::string(kModifiedKey) + std::to_string(last.m_modified) + "\n" +
                             std::string(kPathKey) + last.m_path + "\n";
    CFileError error;
    return ReplaceFile(
        store, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

ELastFirmwareState CheckLastFirmware(const CLastFirmware& last) {
    const std::optional<CLastFirmware> now = DescribeFirmwareFile(last.m_path, last.m_chosenAt);
    if (!now) {
        return ELastFirmwareState::Gone;
    }
    return now->m_size == last.m_size && now->m_modified == last.m_modified
               ? ELastFirmwareState::Unchanged
               : ELastFirmwareState::Changed;
}

} // namespace vantrel
