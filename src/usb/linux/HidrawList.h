#pragma once
// The hidraw nodes present, each with its device's USB ids and port, read through udev.
//
// Boards come and go while a station or --all --wait looks: any node may vanish between
// the listing and the reads of its attributes. Such a node is left out of the look, and
// the next look settles it. (The HID library's own listing reads through a missing
// attribute and crashes there.)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct CHidrawNode {
    std::string m_node; // /dev/hidrawN
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    std::string m_usbPort; // "1-1.3"; empty when not on USB
};

// The ids in a HID device's HID_ID property: "0003:000004D8:0000003C" (bus, vendor,
// product in hex). False for anything else.
bool ParseHidId(std::string_view text, std::uint16_t& vendorId, std::uint16_t& productId);

// False with a reason when udev cannot be asked at all.
bool ListHidrawNodes(std::vector<CHidrawNode>& nodes, std::string& error);

} // namespace vantrel
