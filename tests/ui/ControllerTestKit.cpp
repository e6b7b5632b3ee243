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

void CFakeHost::EnableButton(int controlId, bool enable) {
    m_buttons[controlId] = enable;
}

bool CFakeHost::IsButtonEnabled(int controlId) const {
    const auto found = m_buttons.find(controlId);
    return found != m_buttons.end() && found->second;
}

void CFakeHost::SetStatusText(const std::string& text) {
    m_status = text;
    m_statusLog.push_back(text);
}

void CFakeHost::ShowMessageBox(const std::string& text, const std::string& caption, EBoxIcon icon,
                               const std::string& detail) {
    m_boxes.push_back({text, caption, icon, detail, Loader(), Upgrade()});
    if (m_whileBoxOpen) {
        auto whileOpen = std::move(m_whileBoxOpen);
        m_whileBoxOpen = nullptr;
        whileOpen();
    }
}

std::optional<std::string> CFakeHost::ChooseHexFile() {
    ++m_chooserCalls;
    return m_chosenFile;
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

void CRecordingSink::Post(const CLoaderNotification& notification) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(notification);
    }
    m_posted.notify_all();
}

std::optional<CLoaderNotification> CRecordingSink::Take(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (!m_posted.wait_for(lock, limit, [this] { return !m_queue.empty(); })) {
        return std::nullopt;
    }
    CLoaderNotification notification = m_queue.front();
    m_queue.pop_front();
    return notification;
}

std::size_t CRecordingSink::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

CScriptedDevice::CScriptedDevice(CManualClock& clock, const CCipherSettings& settings)
    : m_clock(clock) {
    CipherSetupLinkKey(m_linkTable, settings.m_startWord);
    for (std::uint8_t command = CMD_QUERY; command <= CMD_RUN; ++command) {
        m_answers[command] = EAnswer::Echo;
    }
}

void CScriptedDevice::SetPresent(bool present) {
    std::lock_guard lock(m_mutex);
    m_present = present;
}

void CScriptedDevice::SetAnswer(std::uint8_t command, EAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_answers[command] = answer;
}

std::vector<CSentRequest> CScriptedDevice::Requests(std::uint8_t command) const {
    std::lock_guard lock(m_mutex);
    std::vector<CSentRequest> found;
    for (const auto& [code, request] : m_requests) {
        if (code == command) {
            found.push_back(request);
        }
    }
    return found;
}

std::size_t CScriptedDevice::RequestCount(std::uint8_t command) const {
    return Requests(command).size();
}

int CScriptedDevice::OpenCount() const {
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

bool CScriptedDevice::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::vector<CDeviceInfo> CScriptedDevice::Enumerate() {
    std::lock_guard lock(m_mutex);
    if (!m_present) {
        return {};
    }
    CDeviceInfo info;
    info.m_path = kPath;
    info.m_vendorId = std::uint16_t(kBootloaderVendorId);
    info.m_productId = std::uint16_t(kBootloaderProductId);
    return {info};
}

bool CScriptedDevice::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!m_present || path != kPath) {
        return false;
    }
    m_open = true;
    ++m_openCount;
    m_replies.clear();
    return true;
}

void CScriptedDevice::Close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
}

bool CScriptedDevice::WriteReport(const std::uint8_t* report, std::size_t length) {
    std::lock_guard lock(m_mutex);
    if (!m_open || length != kReportSize) {
        return false;
    }
    std::array<std::uint8_t, kReportPayloadSize> piece{};
    std::copy_n(report + 1, kReportPayloadSize, piece.begin());
    CipherLinkDecode(m_linkTable, piece.data(), std::uint32_t(piece.size()));
    m_codec.ParseBytes(piece.data(), std::uint16_t(piece.size()));
    if (m_codec.FrameComplete()) {
        m_codec.ClearFrameComplete();
        Answer(m_codec.ReceiveBuffer(), std::uint16_t(m_codec.FillCount() - 2));
    }
    return true;
}

void CScriptedDevice::Answer(const std::uint8_t* body, std::uint16_t length) {
    const std::uint8_t command = body[0];
    m_requests.emplace_back(command, CSentRequest{m_clock.TickCount(), {body, body + length}});
    const EAnswer answer = m_answers[command];
    if (answer == EAnswer::Silent || command == CMD_RUN) {
        return;
    }
    std::uint8_t* reply = m_codec.RequestBuffer();
    reply[0] = command;
    std::uint16_t count = 1;
    if (command == CMD_VERIFY && length >= 11) {
        // Trusts the host's CRC: the image itself is the simulator's business.
        const std::uint8_t flip = answer == EAnswer::WrongCrc ? 0x5A : 0x00;
        reply[1] = std::uint8_t(body[9] ^ flip);
        reply[2] = body[10];
        count = 3;
    }
    m_codec.EncodeFrame(count);
    const std::uint8_t* frame = m_codec.TransmitFrame();
    const std::uint16_t frameLength = m_codec.TransmitLength();
    for (std::uint16_t offset = 0; offset < frameLength; offset += kReportPayloadSize) {
        std::vector<std::uint8_t> report(kReportSize, 0);
        const auto piece = std::min<std::size_t>(kReportPayloadSize, frameLength - offset);
        std::copy_n(frame + offset, piece, report.begin() + 1);
        CipherLinkEncode(m_linkTable, report.data() + 1, std::uint32_t(kReportPayloadSize));
        m_replies.push_back(std::move(report));
    }
}

int CScriptedDevice::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return -1;
        }
        if (!m_replies.empty() && capacity >= kReportSize) {
            std::copy_n(m_replies.front().begin(), kReportSize, report);
            m_replies.pop_front();
            return int(kReportSize);
        }
    }
    // An idle read costs the worker a real millisecond but the clock a whole read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_clock.Advance(std::uint32_t(std::max(timeoutMs, 0)));
    return 0;
}

namespace {

class CScriptedTransport final : public IReportTransport {
public:
    explicit CScriptedTransport(std::shared_ptr<CScriptedDevice> device)
        : m_device(std::move(device)) {}

    std::vector<CDeviceInfo> Enumerate() override { return m_device->Enumerate(); }
    bool Open(const std::string& path) override { return m_device->Open(path); }
    void Close() override { m_device->Close(); }
    std::string LastProblem() const override { return {}; }
    bool WriteReport(const std::uint8_t* report, std::size_t length, int /*timeoutMs*/) override {
        return m_device->WriteReport(report, length);
    }
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs) override {
        return m_device->ReadReport(report, capacity, timeoutMs);
    }
    CWaitObject EventWaitObject() const override { return {}; }
    std::vector<CDeviceEvent> TakeEvents() override { return {}; }

private:
    std::shared_ptr<CScriptedDevice> m_device;
};

} // namespace

std::unique_ptr<IReportTransport> MakeScriptedTransport(std::shared_ptr<CScriptedDevice> device) {
    return std::make_unique<CScriptedTransport>(std::move(device));
}

std::string HexRecord(std::uint8_t type, std::uint16_t offset,
                      const std::vector<std::uint8_t>& data) {
    std::string line = ":";
    unsigned sum = 0;
    auto put = [&](unsigned value) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", value & 0xFF);
        line += pair;
        sum += value & 0xFF;
    };
    put(unsigned(data.size()));
    put(offset >> 8);
    put(offset & 0xFF);
    put(type);
    for (const std::uint8_t b : data) {
        put(b);
    }
    put(0x100 - (sum & 0xFF));
    return line + "\r\n";
}

std::string MakeHexText(std::uint32_t records, std::uint8_t bytesPerRecord) {
    const std::uint32_t physicalBase = kFlashImageBase & ~kKseg0Bit;
    std::string text;
    std::vector<std::uint8_t> data(bytesPerRecord);
    for (std::uint32_t r = 0; r < records; ++r) {
        const std::uint32_t address = physicalBase + r * bytesPerRecord;
        if (r == 0 || (address & 0xFFFF) == 0) {
            text += HexRecord(kRecordExtendedLinear, 0,
                              {std::uint8_t(address >> 24), std::uint8_t(address >> 16)});
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = std::uint8_t(r * 7 + i * 13 + 1);
        }
        text += HexRecord(kRecordData, std::uint16_t(address), data);
    }
    return text + HexRecord(kRecordEndOfFile, 0, {});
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
