#pragma once
// The name of the machine the tool runs on.

#include <string>

namespace vantrel {

// Empty when the system does not tell.
std::string HostName();

} // namespace vantrel
