#include "usb/TransportFactory.h"

#include "sim/ReplayDevice.h"
#include "usb/DeviceSelector.h"
#include "usb/PlatformTransports.h"
#include "usb/SimTransport.h"

#include <algorithm>

namespace vantrel {
namespace {

// Shows only the interface at one path, so "hid:PATH" needs nothing from the caller.
class CPathFilterTransport final : public IReportTransport {
public:
    CPathFilterTransport(std::unique_ptr<IReportTransport> inner, std::string path)
        : m_inner(std::move(inner)), m_path(std::move(path)) {}

    std::vector<CDeviceInfo> Enumerate() override {
        std::vector<CDeviceInfo> devices = m_inner->Enumerate();
        std::erase_if(devices,
                      [this](const CDeviceInfo& d) { return !SameDevicePath(d.m_path, m_path); });
        return devices;
    }
    bool Open(const std::string& path) override {
        if (!SameDevicePath(path, m_path)) {
            m_problem = "only " + m_path + " was asked for, not " + path;
            return false;
        }
        m_problem.clear();
        return m_inner->Open(path);
    }
    void Close() override { m_inner->Close(); }
    std::string LastProblem() const override {
        return m_problem.empty() ? m_inner->LastProblem() : m_problem;
    }
    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override {
        return m_inner->WriteReport(report, length, timeoutMs);
    }
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override {
        return m_inner->ReadReport(report, capacity, timeoutMs, wake);
    }
    CWaitObject EventWaitObject() const override { return m_inner->EventWaitObject(); }
    std::vector<CDeviceEvent> TakeEvents() override { return m_inner->TakeEvents(); }

private:
    std::unique_ptr<IReportTransport> m_inner;
    std::string m_path;
    std::string m_problem;
};

} // namespace

std::unique_ptr<IReportTransport> CreateTransport(const std::string& spec, IClock& clock,
                                                  std::string& error, std::uint32_t startWord) {
    const CDeviceSpecResult parsed = ParseDeviceSpec(spec);
    if (!parsed.m_ok) {
        error = parsed.m_error;
        return nullptr;
    }
    switch (parsed.m_spec.m_kind) {
    case CDeviceSpec::EKind::Hid: {
        auto hid = CreateHidTransport();
        if (parsed.m_spec.m_path.empty()) {
            return hid;
        }
        return std::make_unique<CPathFilterTransport>(std::move(hid), parsed.m_spec.m_path);
    }
    case CDeviceSpec::EKind::Socket: {
        auto socket = CreateSocketTransport(parsed.m_spec.m_path, error);
        if (!socket) {
            // Whatever reason the platform function left in error is kept, with the spec put in
            // front of it.
            error = "device spec '" + spec + "': " + error;
        }
        return socket;
    }
    case CDeviceSpec::EKind::Sim: {
        constexpr std::string_view kReplay = "replay=";
        const std::string& text = parsed.m_spec.m_simOptions;
        if (text.starts_with(kReplay)) {
            // The rest is a path, which may hold commas: no other option goes with it.
            CSessionRecording recording;
            std::string problem;
            // With the options text "replay=a,b.rec" the first 7 characters are cut off and
            // "a,b.rec" is loaded as one path.
            if (!LoadSessionRecording(text.substr(kReplay.size()), recording, problem)) {
                error = "device spec '" + spec + "': " + problem;
                return nullptr;
            }
            return std::make_unique<CSimTransport>(
                std::make_shared<CReplayDevice>(std::move(recording), startWord), clock);
        }
        CSimulatorOptions options;
        // Set before parsing, so that a start word among the options can overwrite it.
        options.m_startWord = startWord;
        std::string problem;
        if (!ParseSimulatorOptions(parsed.m_spec.m_simOptions, options, problem)) {
            error = "device spec '" + DescribeDeviceSpec(spec) + "': " + problem;
            return nullptr;
        }
        return std::make_unique<CSimTransport>(options, clock);
    }
    }
    // Each case above returns, so only a kind outside those three gets here.
    error = "unknown device spec '" + spec + "'";
    return nullptr;
}

} // namespace vantrel
