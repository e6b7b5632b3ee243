#pragma once
// A fresh folder under the system's temporary directory for one test.

#include <filesystem>
#include <random>
#include <string>

namespace vantrel::test {

// `prefix` followed by `letters` random letters: letters only, so that no digit of a
// setting can hide in the path, and short enough for a socket path when asked.
inline std::filesystem::path MakeScratchDirectory(const std::string& prefix, int letters) {
    std::random_device entropy;
    std::string name = prefix;
    for (int i = 0; i < letters; ++i) {
        name += char('a' + entropy() % 26);
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace vantrel::test
