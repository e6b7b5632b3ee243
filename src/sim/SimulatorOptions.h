#pragma once
// How the simulated bootloader behaves: its timing model and the faults it injects.
// The same option text serves "--device sim:OPTIONS" and "vantrel simulate --options";
// docs/simulator.md lists every key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// What the simulated bootloader answers to CMD_QUERY.
constexpr std::uint8_t kSimVersionMajor = 1;
constexpr std::uint8_t kSimVersionMinor = 4;

struct CSimulatorOptions {
    // Timing. A full-speed interrupt endpoint moves one report per millisecond in each
    // direction; 0 everywhere makes the device answer at once.
    std::uint32_t m_reportIntervalUs = 1000;
    std::uint32_t m_eraseTimeUs = 400000;
    std::uint32_t m_wordWriteNs = 20000; // per 4-byte flash word

    // Faults. Shares are probabilities from 0 to 1, drawn from a random source seeded
    // with m_seed, so one seed and one request sequence always give the same faults.
    std::uint64_t m_seed = 1;
    double m_dropIn = 0.0;    // share of host reports the device never sees
    double m_dropOut = 0.0;   // share of reply reports that never reach the host
    double m_corrupt = 0.0;   // share of reports, either way, with one enciphered byte changed
    double m_wrongCode = 0.0; // share of replies that carry another command's code
    std::uint32_t m_replyDelayUs = 0; // added before every reply
    std::uint32_t m_noiseBytes = 0;   // random non-control bytes before each reply's SOH
    // Each reply frame starts this many bytes before the end of a report, so that it
    // spans a report boundary; 0: frames start at the beginning of a report.
    std::uint32_t m_splitBytes = 0;
    std::uint32_t m_unplugAfterFrames = 0; // unplug as the Nth request frame arrives; 0: never
    std::uint8_t m_unplugInCommand = 0;    // unplug as the first frame of this command arrives
    std::uint8_t m_muteCommand = 0;        // carry out this command but never answer it
    std::uint8_t m_repeatCommand = 0;      // answer every request of this command twice
    // Answer every request of m_recodeCommand with the code m_recodeTo instead of its own.
    std::uint8_t m_recodeCommand = 0;
    std::uint8_t m_recodeTo = 0;
    std::uint32_t m_loseReplyTo = 0; // carry out the Nth request frame, lose its reply; 0: never
    bool m_flipBit = false;          // the first verify finds one flipped bit in its window
    // After any unplug (CMD_RUN included) the device comes back after this long; unset:
    // it stays away.
    std::optional<std::uint32_t> m_returnAfterUs;
    // What comes back is another board: erased flash, every once-only fault armed again.
    bool m_newBoard = false;
    // Start word of the link table; unset: whatever the caller's settings say.
    std::optional<std::uint32_t> m_startWord;
};

// Parses comma-separated key=value items (and the bare flags "fast", "flip_bit" and
// "new_board") on top of `options`. Each option may be given once: a second one is an
// error, as which of the two was meant cannot be told. On failure returns false, leaves
// `options` as it was and puts one line naming the bad item and the accepted form into
// `error`; the values of start_word and seed are never in it.
bool ParseSimulatorOptions(std::string_view text, CSimulatorOptions& options, std::string& error);

// "query", "erase", ... for a command code; "command N" for others.
std::string SimCommandName(std::uint8_t command);

} // namespace vantrel
