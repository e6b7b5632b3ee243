#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vantrel {
namespace {

int Descriptor(EStdStream stream) {
    return stream == EStdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

} // namespace

bool IsTerminal(EStdStream stream) {
    return ::isatty(Descriptor(stream)) != 0;
}

int TerminalColumns(EStdStream stream) {
    winsize size{};
    if (!IsTerminal(stream) || ::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

} // namespace vantrel
