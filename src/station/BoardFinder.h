#pragma once
// Where the boards of a run of many come from, looked for on one loop: `vantrel upgrade
// --all` (with or without --wait) and the station. A source is USB (every bootloader
// device, or one path) or a simulated board that comes and goes. Each board found gets a
// transport of its own; it is handed out once while it stays plugged in.

#include "platform/Clock.h"
#include "sim/SimulatedDevice.h"
#include "usb/ReportTransport.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

// How often the sources are looked at.
constexpr std::uint32_t kLookPeriodMs = 250;

// A device about to get its session.
struct CDeviceEntry {
    std::string m_name;   // as shown
    std::string m_socket; // for a socket device, its path
    std::unique_ptr<IReportTransport> m_transport;
};

// Finds bootloader devices on one lister as they appear. A device is handed out once
// while it stays plugged in; once its session has ended and its path has been seen gone,
// a device at that path (the same board back, or another on a reused node) is new.
class CDeviceDiscovery {
public:
    explicit CDeviceDiscovery(IReportTransport& lister) : m_lister(lister) {}

    // The usable 04D8:003C devices present now that are not in hand.
    std::vector<CDeviceInfo> TakeNew();
    // The session for `path` has ended. A device seen to leave during it is free at once:
    // what is on its path now came back (a board that returns may be quicker than a look).
    void Release(const std::string& path, bool left);
    // The bootloader devices present at the last look that may not be opened and are
    // not in hand, each with its problem.
    const std::vector<CDeviceInfo>& Locked() const { return m_locked; }

private:
    enum class EState { Busy, Released, Free };

    IReportTransport& m_lister;
    std::map<std::string, EState> m_paths;
    std::vector<CDeviceInfo> m_locked;
};

// What a USB board is called in the run's rows and log.
enum class EBoardNaming {
    ByPath, // the device node
    ByPort, // "usb:1-2.3", the port, which names a slot across plugs; the node may change
};

class CBoardFinder {
public:
    // `clock` paces the looks and serves the simulated boards; it must outlive the
    // finder and every transport it hands out.
    CBoardFinder(IClock& clock, std::uint32_t startWord, EBoardNaming naming);
    ~CBoardFinder();
    CBoardFinder(const CBoardFinder&) = delete;
    CBoardFinder& operator=(const CBoardFinder&) = delete;

    // "hid" (every bootloader device), "hid:PATH" or a simulator spec (one board, named
    // "sim#N"). A socket is no source: it is one device, not a place boards appear. False
    // with a one-line reason.
    bool AddSource(const std::string& spec, std::string& error);
    // The simulated board a face already holds, so that its sessions and the face's own
    // one talk to the same board.
    void AddSimulatedBoard(std::shared_ptr<ISimulatedDevice> board);

    // When a look is due (the first at once, then every kLookPeriodMs): the boards that
    // appeared, at most `most` of them. One left over, or one that could not be opened,
    // stays in hand, so that it is not offered again while it stays.
    std::vector<CDeviceEntry> Look(std::size_t most = SIZE_MAX);
    // Any thread: the board handed out as `name` has ended; `left`: it was seen to leave.
    void Release(const std::string& name, bool left);
    // The devices present at the last look that may not be opened, each with its problem.
    std::vector<CDeviceInfo> Locked() const;
    // Boards handed out and not yet released.
    std::size_t InHand() const;

private:
    struct CSource;
    struct CHandedOut {
        CSource* m_source = nullptr;
        std::string m_path; // as discovered
    };

    bool TakenElsewhere(const CSource& source, const std::string& path) const;

    IClock& m_clock;
    const std::uint32_t m_startWord;
    const EBoardNaming m_naming;
    std::vector<std::unique_ptr<CSource>> m_sources;
    std::size_t m_sims = 0;
    bool m_looked = false;
    std::uint32_t m_lastLook = 0;
    mutable std::mutex m_mutex;                    // the releases come from the sessions' threads
    std::map<std::string, CHandedOut> m_handedOut; // by name
    std::vector<CDeviceInfo> m_locked;
};

} // namespace vantrel
