#include "FakeHidapi.h"

#include <algorithm>
#include <cstring>
#include <hidapi.h>

// The library's C interface, as the transport calls it.
struct hid_device_ {
    int m_unused = 0;
};

using namespace vantrel::fake_hid;

extern "C" {

int HID_API_EXPORT hid_init(void) {
    return 0;
}

int HID_API_EXPORT hid_exit(void) {
    return 0;
}

struct hid_device_info HID_API_EXPORT* hid_enumerate(unsigned short, unsigned short) {
    return nullptr;
}

void HID_API_EXPORT hid_free_enumeration(struct hid_device_info*) {}

hid_device* HID_API_EXPORT hid_open_path(const char* path) {
    if (path == nullptr || std::strcmp(path, "/dev/absent") == 0) {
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

const wchar_t* HID_API_EXPORT hid_error(hid_device*) {
    return L"fake";
}

} // extern "C"
