#include "cli/Cli.h"
#include "platform/BinaryOutput.h"
#include "platform/StopSignals.h"

#include <iostream>

int main(int argc, char** argv) {
    vantrel::SetStdoutBinary();
    std::ios::sync_with_stdio(false);
    // The process ends with its command: a stop after a command's guard has ended (while
    // the exit runs) must not replace the code the command decided.
    vantrel::SetStopsIgnoredAfterGuards(true);
    return vantrel::RunCli(argc, argv, std::cout, std::cerr, vantrel::ProcessEnvironment);
}
