#include "station/BoardFinder.h"

#include "station/DeviceCensus.h"
#include "usb/DeviceSelector.h"
#include "usb/SimTransport.h"
#include "usb/TransportFactory.h"

#include <algorithm>
#include <set>

namespace vantrel {

std::vector<CDeviceInfo> CDeviceDiscovery::TakeNew() {
    // The looks go by what is listed. The arrivals and removals a lister queues meanwhile
    // (a simulated board's, every time it comes and goes) are dropped here, or they would
    // pile up for as long as the station runs.
    m_lister.TakeEvents();
    const CDeviceCensus census = TakeDeviceCensus(m_lister);
    std::set<std::string> present;
    for (const CDeviceInfo& device : census.m_usable) {
        present.insert(device.m_path);
    }
    for (const CDeviceInfo& device : census.m_locked) {
        present.insert(device.m_path);
    }
    // A released path that is gone now is free for whatever comes next on it.
    for (auto& [path, state] : m_paths) {
        if (state == EState::Released && !present.contains(path)) {
            state = EState::Free;
        }
    }
    std::vector<CDeviceInfo> found;
    for (const CDeviceInfo& device : census.m_usable) {
        const auto it = m_paths.find(device.m_path);
        if (it == m_paths.end() || it->second == EState::Free) {
            m_paths[device.m_path] = EState::Busy;
            found.push_back(device);
        }
    }
    m_locked.clear();
    for (const CDeviceInfo& device : census.m_locked) {
        const auto it = m_paths.find(device.m_path);
        if (it == m_paths.end() || it->second == EState::Free) {
            m_locked.push_back(device);
        }
    }
    return found;
}

void CDeviceDiscovery::Release(const std::string& path, bool left) {
    const auto it = m_paths.find(path);
    if (it != m_paths.end()) {
        it->second = left ? EState::Free : EState::Released;
    }
}

struct CBoardFinder::CSource {
    std::unique_ptr<IReportTransport> m_lister;
    std::unique_ptr<CDeviceDiscovery> m_discovery;
    std::string m_onlyPath;                    // hid:PATH
    std::string m_simName;                     // "sim#2"; empty for USB
    std::shared_ptr<ISimulatedDevice> m_board; // the simulated board
};

CBoardFinder::CBoardFinder(IClock& clock, std::uint32_t startWord, EBoardNaming naming)
    : m_clock(clock), m_startWord(startWord), m_naming(naming) {}

CBoardFinder::~CBoardFinder() = default;

bool CBoardFinder::AddSource(const std::string& spec, std::string& error) {
    const CDeviceSpecResult parsed = ParseDeviceSpec(spec);
    if (!parsed.m_ok) {
        error = parsed.m_error;
        return false;
    }
    if (parsed.m_spec.m_kind == CDeviceSpec::EKind::Socket) {
        error = "'" + spec + "' is one device, not a place boards appear";
        return false;
    }
    const bool sim = parsed.m_spec.m_kind == CDeviceSpec::EKind::Sim;
    auto source = std::make_unique<CSource>();
    source->m_lister =
        CreateTransport(sim ? spec : std::string("hid"), m_clock, error, m_startWord);
    if (!source->m_lister) {
        return false;
    }
    if (sim) {
        source->m_simName = "sim#" + std::to_string(++m_sims);
        source->m_board = static_cast<CSimTransport&>(*source->m_lister).SimulatedDevice();
    }
    source->m_onlyPath = parsed.m_spec.m_path;
    source->m_discovery = std::make_unique<CDeviceDiscovery>(*source->m_lister);
    std::lock_guard lock(m_mutex);
    m_sources.push_back(std::move(source));
    return true;
}

void CBoardFinder::AddSimulatedBoard(std::shared_ptr<ISimulatedDevice> board) {
    auto source = std::make_unique<CSource>();
    source->m_lister = std::make_unique<CSimTransport>(board, m_clock);
    source->m_simName = "sim#" + std::to_string(++m_sims);
    source->m_board = std::move(board);
    source->m_discovery = std::make_unique<CDeviceDiscovery>(*source->m_lister);
    std::lock_guard lock(m_mutex);
    m_sources.push_back(std::move(source));
}

bool CBoardFinder::TakenElsewhere(const CSource& source, const std::string& path) const {
    // Another source (hid and hid:PATH) may offer a board already taken.
    return !source.m_board &&
           std::any_of(m_handedOut.begin(), m_handedOut.end(), [&](const auto& unit) {
               return !unit.second.m_source->m_board && SameDevicePath(unit.second.m_path, path);
           });
}

std::vector<CDeviceEntry> CBoardFinder::Look(std::size_t most) {
    std::vector<CDeviceEntry> entries;
    const std::uint32_t now = m_clock.TickCount();
    if (m_looked && now - m_lastLook < kLookPeriodMs) {
        return entries;
    }
    m_looked = true;
    m_lastLook = now;
    std::lock_guard lock(m_mutex);
    m_locked.clear();
    for (const std::unique_ptr<CSource>& source : m_sources) {
        const std::vector<CDeviceInfo> found = source->m_discovery->TakeNew();
        m_locked.insert(m_locked.end(), source->m_discovery->Locked().begin(),
                        source->m_discovery->Locked().end());
        for (const CDeviceInfo& device : found) {
            const bool wanted =
                source->m_onlyPath.empty() || SameDevicePath(source->m_onlyPath, device.m_path);
            if (!wanted || entries.size() >= most || TakenElsewhere(*source, device.m_path)) {
                continue; // left in hand
            }
            CDeviceEntry entry;
            if (source->m_board) {
                entry.m_name = source->m_simName;
                entry.m_transport = std::make_unique<CSimTransport>(source->m_board, m_clock);
            } else {
                entry.m_name = m_naming == EBoardNaming::ByPort && !device.m_location.empty()
                                   ? "usb:" + device.m_location
                                   : device.m_path;
                std::string error;
                entry.m_transport =
                    CreateTransport("hid:" + device.m_path, m_clock, error, m_startWord);
            }
            if (!entry.m_transport) {
                continue;
            }
            m_handedOut[entry.m_name] = CHandedOut{source.get(), device.m_path};
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

void CBoardFinder::Release(const std::string& name, bool left) {
    std::lock_guard lock(m_mutex);
    const auto it = m_handedOut.find(name);
    if (it != m_handedOut.end()) {
        it->second.m_source->m_discovery->Release(it->second.m_path, left);
        m_handedOut.erase(it);
    }
}

std::vector<CDeviceInfo> CBoardFinder::Locked() const {
    std::lock_guard lock(m_mutex);
    return m_locked;
}

std::size_t CBoardFinder::InHand() const {
    std::lock_guard lock(m_mutex);
    return m_handedOut.size();
}

} // namespace vantrel
