#include "cli/FirmwareInput.h"

#include "cli/FileIo.h"
#include "image/HexCheck.h"

#include <vector>

namespace vantrel {
namespace {

// Names the very flag, variable or file, which says more than the kind of source.
std::string DescribeOrigin(ESettingSource source, const CSettingsOrigin& origin, const char* flag,
                           const char* variable) {
    switch (source) {
    case ESettingSource::CommandLine:
        return flag;
    case ESettingSource::Environment:
        return variable;
    case ESettingSource::ConfigFile:
        return origin.m_configPath;
    case ESettingSource::Default:
        break;
    }
    return DescribeSource(source);
}

} // namespace

std::string EncipheredWithTheseSettingsHint(const CSettingsOrigin& origin) {
    return "is the file enciphered with these settings? (seed from " +
           DescribeOrigin(origin.m_seed, origin, "--seed", kSeedVariable) + ", start word from " +
           DescribeOrigin(origin.m_startWord, origin, "--start-word", kStartWordVariable) +
           "; see --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD, the config file)";
}

bool IsPlainHexText(const std::vector<std::uint8_t>& bytes) {
    CHexTextSummary summary;
    CLoadError error;
    return !bytes.empty() &&
           CheckHexText(bytes.data(), std::uint32_t(bytes.size()), summary, error);
}

bool LoadEncipheredFirmware(CCliContext& context, const std::string& path,
                            const CToolSettings& settings, CFirmwareFile& firmware, int& exitCode) {
    CCipherKeys keys;
    keys.Setup(settings.m_cipher);
    firmware.SetFileKeys(keys.m_fileTable);
    if (firmware.LoadHexFile(path)) {
        return true;
    }
    const CLoadError& error = firmware.LastError();
    std::string hint;
    switch (error.m_cause) {
    case ELoadError::Unreadable:
        hint = "check the path, and that the file exists and you may read it";
        break;
    case ELoadError::Empty:
        hint = "was the file copied or downloaded completely?";
        break;
    default: {
        if (error.m_line == 0) {
            break;
        }
        // With the wrong keys the first line is garbage; a plain text fails the same way.
        std::vector<std::uint8_t> raw;
        CLoadError readError;
        if (ReadInputFile(path, raw, readError) && IsPlainHexText(raw)) {
            hint = "the file is a plain hex text, not an enciphered one; 'vantrel encrypt' "
                   "enciphers it";
        } else if (error.m_line == 1) {
            hint = EncipheredWithTheseSettingsHint(context.SettingsOrigin());
        }
        break;
    }
    }
    exitCode = context.FailLoad(error, hint);
    return false;
}

} // namespace vantrel
