#pragma once
// What the upgrade benchmarks make on disk: a scratch folder and the firmware file in it.

#include "HexTextGenerator.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vantrel {

// A directory of its own under the system's temp directory, removed at the end.
class CScratchDir {
public:
    CScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~CScratchDir() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    std::string PathOf(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The firmware file as the CLI gets it: enciphered with the default settings.
inline bool WriteFirmwareFile(const std::string& path, std::uint32_t imageBytes) {
    std::vector<std::uint8_t> text = MakeHexText(imageBytes);
    EncipherFirmwareText(text, CCipherSettings{});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));
    return bool(out.flush());
}

} // namespace vantrel
