#include "usb/linux/HidrawList.h"

#include "usb/linux/UsbPort.h"

#include <algorithm>
#include <libudev.h>
#include <memory>

namespace vantrel {
namespace {

struct CUdevRelease {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* listing) const { udev_enumerate_unref(listing); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

// One hexadecimal field of at most `digits` digits, then a colon or the end of the text.
bool TakeHex(std::string_view& text, std::size_t digits, std::uint32_t& value) {
    const std::size_t length = std::min(text.find(':'), text.size());
    if (length == 0 || length > digits) {
        return false;
    }
    value = 0;
    for (const char c : text.substr(0, length)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        value = value * 16 + std::uint32_t(digit);
    }
    text.remove_prefix(length < text.size() ? length + 1 : length);
    return true;
}

} // namespace

bool ParseHidId(std::string_view text, std::uint16_t& vendorId, std::uint16_t& productId) {
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    if (std::count(text.begin(), text.end(), ':') != 2 || !TakeHex(text, 4, bus) ||
        !TakeHex(text, 8, vendor) || !TakeHex(text, 8, product) || !text.empty() ||
        vendor > 0xFFFF || product > 0xFFFF) {
        return false;
    }
    vendorId = std::uint16_t(vendor);
    productId = std::uint16_t(product);
    return true;
}

bool ListHidrawNodes(std::vector<CHidrawNode>& nodes, std::string& error) {
    nodes.clear();
    const std::unique_ptr<udev, CUdevRelease> context(udev_new());
    const std::unique_ptr<udev_enumerate, CUdevRelease> listing(
        context ? udev_enumerate_new(context.get()) : nullptr);
    if (!listing || udev_enumerate_add_match_subsystem(listing.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(listing.get()) < 0) {
        error = "cannot list HID devices: udev does not answer";
        return false;
    }
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(listing.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const char* syspath = udev_list_entry_get_name(entry);
        const std::unique_ptr<udev_device, CUdevRelease> raw(
            syspath ? udev_device_new_from_syspath(context.get(), syspath) : nullptr);
        if (!raw) {
            continue; // gone since the scan
        }
        const char* node = udev_device_get_devnode(raw.get());
        // Owned by `raw`.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw.get(), "hid", nullptr);
        const char* hidId = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
        const char* hidPath = hid ? udev_device_get_syspath(hid) : nullptr;
        CHidrawNode found;
        if (node == nullptr || hidId == nullptr ||
            !ParseHidId(hidId, found.m_vendorId, found.m_productId)) {
            continue;
        }
        found.m_node = node;
        found.m_usbPort = hidPath ? UsbPortOfSysfsPath(hidPath) : std::string();
        nodes.push_back(std::move(found));
    }
    return true;
}

} // namespace vantrel
