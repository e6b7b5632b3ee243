#include "ControllerTestKit.h"

#include "codec/Crc16.h"
#include "image/FlashLayout.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

namespace vantrel::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CFakeHost::SetTimer(int timerId, std::uint32_t periodMs) {
    m_timers[timerId] = periodMs;
    m_armed.emplace_back(timerId, periodMs);
}

void CFakeHost::KillTimer(int timerId) {
    m_timers.erase(timerId);
}

void CFakeHost::OnCapabilities(const CCapabilities& capabilities) {
    m_buttons[IDC_LOADER] = capabilities.m_load;
    m_buttons[IDC_UPGRADE] = capabilities.m_upgrade;
}

bool CFakeHost::IsButtonEnabled(int controlId) const {
    const auto found = m_buttons.find(controlId);
    return found != m_buttons.end() && found->second;
}

void CFakeHost::OnConnection(bool connected) {
    m_status = connected ? kTextConnected : kTextDisconnected;
    m_statusLog.push_back(m_status);
}

void CFakeHost::OnLoaded(const CLoadResult& result) {
    if (!result.m_loaded) {
        ShowBox({result.m_text, result.m_caption, EBoxIcon::Warning, result.m_problem});
    }
}

void CFakeHost::OnOutcome(const CControllerOutcome& outcome) {
    m_outcome = outcome;
    ShowBox({outcome.m_text,
             outcome.m_caption,
             outcome.m_warning ? EBoxIcon::Warning : EBoxIcon::None,
             {}});
}

void CFakeHost::ShowBox(CShownBox box) {
    box.m_loaderEnabled = Loader();
    box.m_upgradeEnabled = Upgrade();
    m_boxes.push_back(std::move(box));
    if (m_whileBoxOpen) {
        auto whileOpen = std::move(m_whileBoxOpen);
        m_whileBoxOpen = nullptr;
        whileOpen();
    }
}

void LoadChosen(CUpgradeController& controller, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    CLoadError error;
    if (ReadFirmwareFile(path, bytes, error)) {
        controller.Load(bytes, path);
    } else {
        controller.Refuse(error);
    }
}

std::optional<std::uint32_t> CFakeHost::Timer(int timerId) const {
    const auto found = m_timers.find(timerId);
    if (found == m_timers.end()) {
        return std::nullopt;
    }
    return found->second;
}

int CFakeHost::ArmCount(int timerId, std::uint32_t periodMs) const {
    return int(std::count(m_armed.begin(), m_armed.end(), std::make_pair(timerId, periodMs)));
}

std::string MakeHexText(std::uint32_t records, std::uint8_t bytesPerRecord) {
    const std::uint32_t physicalBase = kFlashImageBase & ~kKseg0Bit;
    std::string text;
    std::vector<std::uint8_t> data(bytesPerRecord);
    for (std::uint32_t r = 0; r < records; ++r) {
        const std::uint32_t address = physicalBase + r * bytesPerRecord;
        if (r == 0 || (address & 0xFFFF) == 0) {
            text += Record(kRecordExtendedLinear, 0,
                           {std::uint8_t(address >> 24), std::uint8_t(address >> 16)});
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = std::uint8_t(r * 7 + i * 13 + 1);
        }
        text += Record(kRecordData, std::uint16_t(address), data);
    }
    return text + Record(kRecordEndOfFile, 0, {});
}

std::vector<std::uint8_t> Encipher(const std::string& text, const CCipherSettings& settings) {
    CCipherKeys keys;
    keys.Setup(settings);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    CipherFileEncode(keys.m_fileTable, bytes.data(), std::uint32_t(bytes.size()));
    return bytes;
}

CTempDir::CTempDir() {
    static std::atomic<int> s_counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("vantrel-ui-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++));
    std::filesystem::create_directories(m_path);
}

CTempDir::~CTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string CTempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path path = m_path / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

} // namespace vantrel::test
