#pragma once
// The device spec that the CLI and the GUI accept to say which device to talk to:
//   hid          the first bootloader device (04D8:003C) found over USB HID
//   hid:PATH     only the HID interface at PATH
//   socket:PATH  a device emulator listening on the Unix socket PATH
//   sim          the in-process simulator with its default behaviour
//   sim:OPTIONS  the simulator with OPTIONS, which the simulator itself interprets

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr const char* kDefaultDeviceSpec = "hid";

struct CDeviceSpec {
    enum class EKind { Hid, Socket, Sim };
    EKind m_kind = EKind::Hid;
    std::string m_path;       // Hid: empty for "any matching device"; Socket: never empty
    std::string m_simOptions; // Sim only; may be empty
};

struct CDeviceSpecResult {
    bool m_ok = false;
    CDeviceSpec m_spec;
    std::string m_error; // one line naming the offending text and the accepted forms
};

// Parses a spec. An empty text means the default, "hid". Kind names are lower case.
CDeviceSpecResult ParseDeviceSpec(std::string_view text);

// The longest socket path the system can take (a Unix socket address holds 108 bytes
// with the terminating zero); a longer one is refused as a wrong spec.
inline constexpr std::size_t kMaxSocketPathBytes = 107;

// The device spec as it may be shown to the user: the start_word inside a sim: spec is a
// setting and the seed stands beside it, so only their names are kept
// ("sim:fast,start_word,seed").
std::string DescribeDeviceSpec(std::string_view text);

// The device text written back in the form ParseDeviceSpec accepts.
std::string FormatDeviceSpec(const CDeviceSpec& spec);

} // namespace vantrel
