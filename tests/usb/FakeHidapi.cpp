#include "FakeHidapi.h"

#include "usb/linux/HidrawReader.h"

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

// The transport reads the node through a descriptor of its own; here it reads what the
// test says instead.
namespace vantrel {

bool CHidrawReader::Open(const std::string& path, std::string& problem) {
    if (path == "/dev/absent") {
        problem = "cannot open " + path;
        return false;
    }
    m_fd = 0;
    return true;
}

void CHidrawReader::Close() {
    m_fd = -1;
}

int CHidrawReader::Read(std::uint8_t* buffer, std::size_t capacity, int, CWaitObject) {
    if (m_fd < 0) {
        return -1;
    }
    const int result = g_readResult.load();
    if (result > 0) {
        std::memset(buffer, kFill, std::min<std::size_t>(capacity, std::size_t(result)));
    }
    return result;
}

} // namespace vantrel
