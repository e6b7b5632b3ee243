// The simulated bootloader for the page's tests: the device model behind plain C
// functions, so that a fake navigator.hid in Node or in a browser can plug it in.
// Times are microseconds on the caller's timeline, passed as doubles.

#include "codec/Crc16.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimulatorOptions.h"

#include <emscripten/emscripten.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<vantrel::CDeviceSimulator> g_device;
std::string g_error;

std::uint64_t Us(double value) {
    return value <= 0 ? 0 : std::uint64_t(value);
}

} // namespace

using namespace vantrel;

extern "C" {

// A fresh device with these options (docs/simulator.md) and link start word. 0 when the
// options are refused; sim_error() says why.
EMSCRIPTEN_KEEPALIVE int sim_create(const char* options, std::uint32_t startWord) {
    CSimulatorOptions parsed;
    parsed.m_startWord = startWord;
    g_error.clear();
    if (!ParseSimulatorOptions(options, parsed, g_error)) {
        return 0;
    }
    g_device = std::make_unique<CDeviceSimulator>(parsed);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* sim_error() {
    return g_error.c_str();
}

// One report as it crosses the bus (report ID first). Returns when the device took it in.
EMSCRIPTEN_KEEPALIVE double sim_receive(const std::uint8_t* report, int length, double nowUs) {
    return double(g_device->ReceiveReport(report, std::size_t(length), Us(nowUs)));
}

// When the next report for the host is due; -1 while none is queued.
EMSCRIPTEN_KEEPALIVE double sim_next_due() {
    const auto due = g_device->NextReportDue();
    return due ? double(*due) : -1.0;
}

// Takes the next report due by nowUs into `report` (65 bytes, report ID first).
EMSCRIPTEN_KEEPALIVE int sim_take(double nowUs, std::uint8_t* report) {
    CSimReport taken{};
    if (!g_device->TakeReport(Us(nowUs), taken)) {
        return 0;
    }
    std::copy(taken.begin(), taken.end(), report);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int sim_plugged_in() {
    return g_device->IsPluggedIn() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void sim_unplug(double nowUs) {
    g_device->Unplug(Us(nowUs));
}

EMSCRIPTEN_KEEPALIVE void sim_plug_in() {
    g_device->PlugIn();
}

// The CRC-16 of the device's memory over [start, start + length).
EMSCRIPTEN_KEEPALIVE int sim_flash_crc(std::uint32_t start, std::uint32_t length) {
    const std::vector<std::uint8_t> bytes = g_device->ReadFlash(start, length);
    return ComputeCrc16(bytes.data(), std::uint32_t(bytes.size()));
}

// Request frames received with a good CRC, by command code.
EMSCRIPTEN_KEEPALIVE int sim_frames(int command) {
    return int(g_device->Counters().Frames(std::uint8_t(command)));
}

} // extern "C"
