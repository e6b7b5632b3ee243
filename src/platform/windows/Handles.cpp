#include "platform/Handles.h"

namespace vantrel {

// A process's handle table grows without holding its threads up.
void ReserveHandles(std::size_t /*count*/) {}

} // namespace vantrel
