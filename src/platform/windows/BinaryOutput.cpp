#include "platform/BinaryOutput.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace vantrel {

void SetStdoutBinary() {
    _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace vantrel
