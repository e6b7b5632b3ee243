// Systems without Linux's USB gadget framework: --hidg says so instead of failing to link.

#include "sim/linux/GadgetServer.h"

namespace vantrel {

int RunGadgetServer(const CGadgetServerOptions& options, const std::function<bool()>&) {
    if (options.m_note) {
        options.m_note(EServerNote::Error, "serving on a USB HID gadget needs Linux");
    }
    return 1;
}

std::string FindGadgetOfDevice(const std::string&, const std::string&) {
    return {};
}

} // namespace vantrel
