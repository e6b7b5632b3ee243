#include "dialog/RefusedFile.h"

#include "image/HexCheck.h"
#include "platform/Files.h"

#include <cstdint>
#include <vector>

namespace vantrel {
namespace {

// The last part of a path, by either separator, so that a Windows path names its file
// on any system.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

CRefusedFileText DescribeRefusedFile(const std::string& path, const std::string& reason) {
    // A firmware file is small; a larger one is not looked at for the hint.
    constexpr std::size_t kLargestLookedAt = 64 * 1024 * 1024;
    std::vector<std::uint8_t> bytes;
    CFileError fileError;
    if (!path.empty() && !ReadRegularFile(path, kLargestLookedAt, bytes, fileError)) {
        bytes.clear();
    }
    return DescribeRefusedBytes(path, reason, bytes);
}

CRefusedFileText DescribeRefusedBytes(const std::string& path, const std::string& reason,
                                      std::span<const std::uint8_t> bytes) {
    const std::string name = FileNameOf(path);
    CHexTextSummary summary;
    CLoadError error;
    CRefusedFileText text;
    if (!bytes.empty() && CheckHexText(bytes.data(), std::uint32_t(bytes.size()), summary, error)) {
        text.m_plainText = true;
        text.m_reason = {VANTREL_TEXT("%1: the file is a plain Intel HEX text, not an enciphered "
                                      "firmware file."),
                         {name}};
        text.m_hint = {VANTREL_TEXT("Encipher it first: vantrel encrypt %1 -o FIRMWARE.hex"),
                       {name}};
        return text;
    }
    // The loader's reason in its own words.
    text.m_reason =
        name.empty() ? CShownText("%1", {reason}) : CShownText("%1: %2", {name, reason});
    if (reason.starts_with("line 1:")) {
        text.m_hint = VANTREL_TEXT("Is the file enciphered with these settings? The seed and the "
                                   "start word come from --seed, --start-word, VANTREL_SEED, "
                                   "VANTREL_START_WORD or the config file.");
    }
    return text;
}

std::string RefusedText(const CRefusedFileText& text, const CTranslate& translate) {
    const auto shown = [&translate](const CShownText& part) {
        return translate ? FillText(translate(part.m_format), part.m_args) : EnglishText(part);
    };
    const std::string hint = shown(text.m_hint);
    return shown(text.m_reason) + (hint.empty() ? "" : "\n\n" + hint);
}

} // namespace vantrel
