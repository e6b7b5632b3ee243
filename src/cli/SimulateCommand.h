#pragma once
// `vantrel simulate --listen PATH`: a simulated bootloader on a Unix socket, for
// "--device socket:PATH" and for end-to-end tests. Registered like the other commands
// (see Commands.h): its work runs through CCliContext::SetAction after parsing.

namespace CLI {
class App;
} // namespace CLI

namespace vantrel {

class CCliContext;

void AddSimulateCommand(CLI::App& app, CCliContext& context);

} // namespace vantrel
