/*
 * Sets standard output to binary, then returns RunCli's result as exit status.
 */
#include "cli/Cli.h"
#include "platform/BinaryOutput.h"

#include <iostream>

int main(int argc, char** argv) {
    vantrel::SetStdoutBinary();
    std::ios::sync_with_stdio(false);
    return vantrel::RunCli(argc, argv, std::cout, std::cerr, vantrel::ProcessEnvironment);
}
