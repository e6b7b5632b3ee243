#pragma once
// Passes everything to another transport and tells an observer when the device is
// opened, closed or removed (its own removal only, not that of any other device the
// system reports), for a session recording. The frames themselves are taken
// from the engine's trace, where they are already deciphered and decoded; the reports
// here are enciphered and are not looked at.

#include "sim/SessionRecording.h"
#include "usb/ReportTransport.h"

#include <functional>
#include <memory>
#include <string>

namespace vantrel {

// Called on the host's thread (Open, Close, TakeEvents run there).
using LinkObserver = std::function<void(ERecordedKind kind, const std::string& path)>;

class CRecordingTransport final : public IReportTransport {
public:
    CRecordingTransport(std::unique_ptr<IReportTransport> inner, LinkObserver observer)
        : m_inner(std::move(inner)), m_observer(std::move(observer)) {}

    IReportTransport& Inner() const { return *m_inner; }

    std::vector<CDeviceInfo> Enumerate() override { return m_inner->Enumerate(); }
    bool Open(const std::string& path) override;
    void Close() override;
    std::string LastProblem() const override { return m_inner->LastProblem(); }
    bool WriteReport(const std::uint8_t* report, std::size_t length, int timeoutMs) override {
        return m_inner->WriteReport(report, length, timeoutMs);
    }
    int ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs,
                   CWaitObject wake) override {
        return m_inner->ReadReport(report, capacity, timeoutMs, wake);
    }
    CWaitObject EventWaitObject() const override { return m_inner->EventWaitObject(); }
    std::vector<CDeviceEvent> TakeEvents() override;

private:
    std::unique_ptr<IReportTransport> m_inner;
    LinkObserver m_observer;
    bool m_open = false;
    std::string m_path; // the device opened last: the only one whose removal is recorded
};

} // namespace vantrel
