#include "session/JsonWriter.h"
#include "station/UnitPublisher.h"

namespace vantrel {

std::string UnitPayload(const CUnitRecord& r) {
    CJsonObject window;
    window.AddInt("start", r.m_windowStart).AddInt("length", r.m_windowLength);
    CJsonObject firmware;
    firmware.AddString("name", r.m_firmware)
        .AddInt("bytes", r.m_firmwareBytes)
        .AddObject("window", window)
        .AddInt("crc", r.m_crc)
        .AddString("sha256", r.m_firmwareSha256)
        .AddString("signer", r.m_signer);
    CJsonObject unit;
    unit.AddString("uuid", r.m_uuid)
        .AddString("time", r.m_time)
        .AddString("station", r.m_station)
        .AddInt("run", r.m_run)
        .AddString("slot", r.m_slot)
        .AddString("serial", r.m_serial)
        .AddObject("firmware", firmware)
        .AddString("outcome", r.m_outcome)
        .AddString("step", r.m_step)
        .AddString("cause", r.m_cause)
        .AddInt("bytes", r.m_bytes)
        .AddInt("duration_ms", r.m_durationMs)
        .AddString("bootloader", r.m_bootloader);
    return unit.Text();
}

} // namespace vantrel
