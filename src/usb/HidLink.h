#pragma once
// The loader's device link: finds the bootloader by vendor and product ID, splits
// frames into enciphered 64-byte pieces, and hands back one deciphered report per read.

#include "cipher/Cipher.h"
#include "platform/Clock.h"
#include "usb/ReportTransport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

class CHidLink {
public:
    explicit CHidLink(std::unique_ptr<IReportTransport> transport = nullptr);
    ~CHidLink();
    CHidLink(const CHidLink&) = delete;
    CHidLink& operator=(const CHidLink&) = delete;

    // Replaces the transport; only while the link is closed.
    void SetTransport(std::unique_ptr<IReportTransport> transport);
    IReportTransport* Transport() const { return m_transport.get(); }
    // When set, Open considers only the interface with this path (letter case ignored).
    void SetRequiredPath(std::optional<std::string> path) { m_requiredPath = std::move(path); }
    void SetLinkKeys(const CRoundKeys& linkTable) { m_linkTable = linkTable; }
    // The clock that times a frame's writes; null (the default) is the steady clock.
    void SetClock(IClock* clock) { m_clock = clock; }

    // Opens the first interface, in enumeration order, whose IDs match. 1 when a device
    // was opened, 0 otherwise; a matching device that could not be opened leaves its
    // reason in LastProblem(). The first such reason stays there also when a later device
    // opened; so does the wrong IDs of a required path. Empty when no matching device was
    // seen at all. Open on an open link closes it first.
    int Open(int vendorId, int productId);
    bool IsOpen() const { return m_open; }
    void Close();
    const std::string& LastProblem() const { return m_lastProblem; }

    // Sends `length` bytes as consecutive reports; the last piece is padded with zeros.
    // Nonzero when the last report was written; 0 when nothing was sent or it failed.
    // All reports of one call share one deadline, kReportWriteTimeoutMs from the start: a
    // device that takes no reports costs that once per frame, not once per piece. A failed
    // piece does not stop the run; running out of time does, and then the result is 0.
    int Write(const std::uint8_t* bytes, int length);
    // Reads one report, waiting at most 100 ms and no longer once `wake` is ready, and
    // stores its 64 deciphered payload bytes. Returns 64, or 0 when nothing came or
    // `capacity` is below 64.
    std::uint16_t Read(std::uint8_t* destination, int capacity, CWaitObject wake = {});
    // True when the last Read found no usable link: closed, or the transport failed
    // at once instead of waiting. Such a read returns without waiting its 100 ms.
    bool LastReadFailed() const { return m_lastReadFailed; }

    // 1 when `path` names the device opened last (letter case ignored), 0 otherwise.
    // A null path counts as empty.
    int IsSamePath(const char* path) const;
    const std::string& DevicePath() const { return m_devicePath; }

private:
    std::unique_ptr<IReportTransport> m_transport;
    std::optional<std::string> m_requiredPath;
    CRoundKeys m_linkTable{};
    IClock* m_clock = nullptr;
    bool m_open = false;
    std::string m_devicePath; // outlives Close, so a late removal is still recognised
    std::string m_lastProblem;
    bool m_lastReadFailed = false; // the reading thread's own
};

} // namespace vantrel
