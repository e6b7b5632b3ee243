#include "cli/Cli.h"

#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // decrypt and encrypt write bytes, not text, to the standard output.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    return vantrel::RunCli(argc, argv, std::cout, std::cerr, vantrel::ProcessEnvironment);
}
