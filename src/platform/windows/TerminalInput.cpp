#include "platform/TerminalInput.h"

namespace vantrel {

// The console's input is not read yet: a Windows station takes its serials from a file.
std::unique_ptr<CTerminalInput> StartTerminalInput(std::function<void(const std::string&)>) {
    return nullptr;
}

} // namespace vantrel
