#include "platform/BinaryOutput.h"

namespace vantrel {

// POSIX streams never translate line ends.
void SetStdoutBinary() {}

} // namespace vantrel
