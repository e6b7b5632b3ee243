#pragma once
// The standard output as a byte stream: decrypt and encrypt write bytes, not text, and
// some systems would otherwise turn each LF into CR LF on the way out.

namespace vantrel {

// Called once, before anything is written to the standard output.
void SetStdoutBinary();

} // namespace vantrel
