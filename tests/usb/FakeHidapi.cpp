#include "FakeHidapi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <hidapi.h>
#include <string>
#include <thread>

// The library's C interface, as the transport calls it.
struct hid_device_ {
    int m_unused = 0;
};

using namespace vantrel::fake_hid;

namespace {

// The real library's global error string: replaced by every global call, read by
// hid_error(NULL), guarded by nothing. TSan sees the race, the counter the overlap.
std::wstring g_globalError;
std::atomic<int> g_insideGlobalCall{0};

// Stays inside for a moment, long enough for a second thread to walk in.
void GlobalCall(const wchar_t* error) {
    if (g_insideGlobalCall.fetch_add(1) != 0) {
        ++g_overlappingCalls;
    }
    g_globalError = error;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    g_insideGlobalCall.fetch_sub(1);
}

} // namespace

extern "C" {

int HID_API_EXPORT hid_init(void) {
    GlobalCall(L"");
    return 0;
}

int HID_API_EXPORT hid_exit(void) {
    GlobalCall(L"");
    return 0;
}

struct hid_device_info HID_API_EXPORT* hid_enumerate(unsigned short, unsigned short) {
    GlobalCall(L"No HID devices found in the system.");
    return nullptr;
}

void HID_API_EXPORT hid_free_enumeration(struct hid_device_info*) {}

hid_device* HID_API_EXPORT hid_open_path(const char* path) {
    const bool absent = path == nullptr || std::strcmp(path, "/dev/absent") == 0;
    GlobalCall(absent ? L"Failed to open a device with path" : L"Success");
    if (absent) {
        return nullptr;
    }
    ++g_openHandles;
    return new hid_device_;
}

void HID_API_EXPORT hid_close(hid_device* device) {
    --g_openHandles;
    delete device;
}

int HID_API_EXPORT hid_write(hid_device*, const unsigned char*, size_t length) {
    const int result = g_writeResult.load();
    return result == -2 ? int(length) : result;
}

int HID_API_EXPORT hid_read_timeout(hid_device*, unsigned char* data, size_t length, int) {
    const int result = g_readResult.load();
    if (result > 0) {
        std::memset(data, kFill, std::min<size_t>(length, size_t(result)));
    }
    return result;
}

const wchar_t* HID_API_EXPORT hid_error(hid_device* device) {
    if (device != nullptr) {
        return L"fake";
    }
    if (g_insideGlobalCall.fetch_add(1) != 0) {
        ++g_overlappingCalls;
    }
    // Copied out as a caller would, while another thread may be replacing it.
    static thread_local std::wstring copy;
    copy = g_globalError;
    g_insideGlobalCall.fetch_sub(1);
    return copy.c_str();
}

} // extern "C"
