#include "cli/Cli.h"
#include "platform/BinaryOutput.h"
#include "platform/StopSignals.h"
#include "platform/windows/WideText.h"

#include <iostream>
#include <string>
#include <vector>
#include <windows.h>

// The wide command line, so that a file in a folder named in any script can be given;
// everything inside the tool speaks UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(std::size_t(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(vantrel::Utf8FromWide(argv[i]));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);

    // Messages are UTF-8; a console shows them as such. decrypt and encrypt write bytes,
    // not text, to the standard output.
    ::SetConsoleOutputCP(CP_UTF8);
    vantrel::SetStdoutBinary();
    std::ios::sync_with_stdio(false);
    // The process ends with its command: a stop after a command's guard has ended (while
    // the exit runs) must not replace the code the command decided.
    vantrel::SetStopsIgnoredAfterGuards(true);
    return vantrel::RunCli(argc, pointers.data(), std::cout, std::cerr,
                           vantrel::ProcessEnvironment);
}
