// Writes the synthetic full-image firmware file that the process benchmark loads.
//   vantrel_bench_makefile [--plain] [--bytes N] OUTPUT
// Enciphered with the default cipher settings unless --plain is given.

#include "HexTextGenerator.h"
#include "image/FlashLayout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Status 2 means a bad command line; file errors give 1.
int Usage() {
    std::fprintf(stderr, "usage: vantrel_bench_makefile [--plain] [--bytes N] OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool plain = false;
    std::uint32_t imageBytes = vantrel::kFlashImageSize;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0) {
            // A "--bytes" with no value after it fails the next test and ends in the usage
            // message, as does a second output name.
            plain = true;
        } else if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 also takes hex, so 0x40000 means 262144. Trailing characters leave *end
            // nonzero and are refused; an empty value parses as 0 and fails the minimum, which is
            // one whole data record.
            const unsigned long value = std::strtoul(argv[++i], &end, 0);
            if (*end != '\0' || value < 16 || value > vantrel::kFlashImageSize) {
                std::fprintf(stderr, "--bytes must be 16 to %u\n", vantrel::kFlashImageSize);
                return 2;
            }
            imageBytes = std::uint32_t(value);
        } else if (argv[i][0] == '-' || output) {
            return Usage();
        } else {
            output = argv[i];
        }
    }
    if (!output) {
        return Usage();
    }

    std::vector<std::uint8_t> text = vantrel::MakeHexText(imageBytes);
    if (!plain) {
        vantrel::EncipherFirmwareText(text, vantrel::CCipherSettings{});
    }
    std::FILE* file = std::fopen(output, "wb");
    if (!file) {
        std::perror(output);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the condition so that it runs even after a short write. It also
    // flushes buffered bytes, so a full disk may show up only here.
    if (std::fclose(file) != 0 || !written) {
        std::perror(output);
        return 1;
    }
    return 0;
}
