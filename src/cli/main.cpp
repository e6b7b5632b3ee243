/*
 * Passes the arguments, standard streams and process environment to the command line runner, whose
 * result becomes the exit code.
 */
#include "cli/Cli.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return vantrel::RunCli(argc, argv, std::cout, std::cerr, vantrel::ProcessEnvironment);
}
