#include "cli/FileIo.h"

#include "image/FirmwareFile.h"

namespace vantrel {

bool ReadInputFile(const std::string& path, std::vector<std::uint8_t>& bytes, CLoadError& error) {
    return ReadFirmwareFile(path, bytes, error);
}

bool WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        const std::string& input, CFileError& error) {
    if (!input.empty() && IsSameFile(path, input)) {
        error = {EFileProblem::SameFile, path + ": is the input file " + input};
        return false;
    }
    if (!ReplaceFile(path, bytes, error)) {
        error.m_message = path + ": " + error.m_message;
        return false;
    }
    return true;
}

} // namespace vantrel
