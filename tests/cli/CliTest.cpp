/*
 * Runs the vantrel executable as a child process, with the arguments a user would type, and checks
 * what comes back: the exit code, both output streams and the files left on disk. The tests share
 * a fixture that gives each of them its own scratch folder and environment, and a Run() that
 * captures one run as a CRun. Expected values come from literals or from the library called
 * in-process, so the tool is compared with something it did not print itself. Across the cases,
 * exit code 2 goes with wrong options or settings, 3 with a refused input file, 4 with no device
 * answering and 1 with other failures. Several tests also count the entries of the scratch folder,
 * so a file added to the fixture or to a test changes those counts.
 */
#include "cipher/Cipher.h"
#include "codec/Crc16.h"
#include "image/FirmwareFile.h"
#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"
#include "support/TestFiles.h"
#include "support/TestHex.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Long enough for a loaded machine; the tool itself takes milliseconds.
constexpr auto kRunLimit = std::chrono::seconds(60);

// What one run of the tool left behind. The exit code stays -1 when the child could not be started
// or overran its time, and in both cases RunProgram has already recorded a test failure.
struct CRun {
    int m_exitCode = -1;
    std::string m_out;
    std::string m_err;
};

using test::ReadBytes;
using test::ReadText;

// The lines of the standard error that report an error (not a warning, not a hint): a
// failure is told once.
std::size_t ErrorLines(const std::string& err) {
    std::size_t count = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        // The comparison binds tighter than +=, so the bool adds 1 or 0. "vantrel: --seed: ..."
        // adds 1; "vantrel: warning: ..." has the first prefix too but is ruled out by the second
        // test, and "hint: ..." fails the first.
        count += line.rfind("vantrel: ", 0) == 0 && line.rfind("vantrel: warning: ", 0) != 0;
    }
    return count;
}

// Writes the bytes as they are, with no line-end translation. The stream is a temporary that is
// flushed and closed at the end of the statement, so the file is ready when the next line starts
// the tool on it.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Turns captured output into the type that ReadBytes returns, so a stream and a file can be
// compared byte by byte, CR and LF included.
Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The two committed examples hold the same firmware: kExample is kPlainExample enciphered with the
// default settings, which EncryptThenDecryptIsByteExact checks. VANTREL_SOURCE_DIR must be defined
// by the build, as must VANTREL_EXE below.
const fs::path kPlainExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo-plain.hex";
const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";

// The fixture of all tests here. GoogleTest builds a new object for each test, so a folder or an
// environment changed by one test is not seen by the next.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Letters only, so that no digit of a setting can hide in the path.
        m_dir = test::MakeScratchDirectory("vantrel-cli-", 12);
        // HOME points here, and the default config file is looked for below it, in
        // .config/vantrel. A test that wants such a file has to create the folders in between
        // first. The folder also counts as one entry wherever a test counts what is in m_dir.
        fs::create_directories(m_dir / "home");
        // The tool must not see the settings of whoever runs the tests.
        m_env = {{"HOME", (m_dir / "home").string()}, {"PATH", "/usr/bin:/bin"}};
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn into a failure of the test that used it.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Runs the tool to its end, with the environment as m_env stands at that moment.
    CRun Run(const std::vector<std::string>& args) { return RunProgram(VANTREL_EXE, args); }

    // vantrel with no file growing past `kib` KiB, as on a disk that is full: a write
    // beyond fails (EFBIG) rather than ending the process.
    CRun RunWithFilesUpTo(int kib, const std::vector<std::string>& args) {
        // With bash -c, the word after the script becomes $0 and the rest become "$@", so the
        // tool's path and arguments need no quoting of their own. An ignored signal stays ignored
        // across exec, which is what turns the size limit into a write error. As exec replaces the
        // shell, the exit code read later is the tool's own.
        std::vector<std::string> shell{
            "-c", "trap '' XFSZ; ulimit -f " + std::to_string(kib) + "; exec \"$0\" \"$@\"",
            VANTREL_EXE};
        shell.insert(shell.end(), args.begin(), args.end());
        // Bash is named outright because the unit of ulimit -f depends on the shell: bash counts
        // in 1024 bytes, so `kib` is passed on unscaled. The limit holds for each file the tool
        // writes, the captured standard output and error among them.
        return RunProgram("/bin/bash", shell);
    }

    // Starts the program with both output streams sent to files, waits for it and reads the files
    // back. Problems are reported with ADD_FAILURE and not with an ASSERT macro, since those
    // return without a value and cannot be used in a function that returns a CRun. A test
    // therefore goes on after such a failure, with the default CRun.
    CRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
        // The names are the same for each run of a test, so the text is copied into the CRun
        // before the next run takes the files over. Both files stay in m_dir and are part of the
        // entry counts in the tests below.
        const fs::path outPath = m_dir / "run.stdout";
        const fs::path errPath = m_dir / "run.stderr";
        CRun run;
        CChildProcess child;
        std::string error;
        if (!child.Start(program, args, m_env, outPath, errPath, error)) {
            ADD_FAILURE() << "cannot start " << program << ": " << error;
            return run;
        }
        // The limit is turned into a point in time counted from now, after the start. It bounds a
        // tool that hangs, for example on a FIFO nobody writes to, and makes that a failed test in
        // place of a stuck one.
        if (!child.WaitUntil(CChildProcess::Clock::now() + kRunLimit)) {
            // A child that overran is ended here, so that it does not go on writing to the scratch
            // folder while the test and TearDown carry on.
            child.Kill();
            ADD_FAILURE() << "vantrel did not finish in time";
            return run;
        }
        // The files are read after the wait has succeeded, when the child can no longer add to
        // them.
        run.m_exitCode = child.ExitCode();
        run.m_out = ReadText(outPath);
        run.m_err = ReadText(errPath);
        return run;
    }

    fs::path Path(const std::string& name) const { return m_dir / name; }

    // The scratch folder of this test, made in SetUp and removed with its contents in TearDown.
    fs::path m_dir;
    // The environment handed to each child. A change lasts for the rest of the test, so a test
    // that needs it for one run has to put the old map back.
    std::map<std::string, std::string> m_env;
};

// What the tool must report for the example, worked out by the library itself.
struct CExpectedInfo {
    std::uint32_t m_length = 0;
    std::uint32_t m_lineCount = 0;
    std::uint32_t m_recordCount = 0;
    // The part of flash that a verify covers, with its start, length and CRC, and the number of
    // bytes in the file that lie outside it.
    ImageSummary m_window;
};

// Reads the plain text with the library, so the expected numbers do not depend on deciphering,
// while the tool is given the enciphered file. A load that fails is recorded but does not stop the
// function; the ASSERT lines at the start of the calling test are there to stop on an unusable
// result.
CExpectedInfo ExpectedInfo(const Bytes& plain) {
    CFirmwareFile firmware;
    EXPECT_TRUE(firmware.LoadPlainText(plain, "plain")) << firmware.LastError().m_message;
    // The values fill CExpectedInfo by position, so their order has to follow the order of its
    // members: length, lines, records, window. The first three share one type, and swapping two of
    // them would still compile.
    return {firmware.Length(), firmware.LineCount(), firmware.RecordCount(), firmware.BuildImage()};
}

TEST_F(CliTest, InfoDescribesTheExample) {
    const CExpectedInfo expected = ExpectedInfo(ReadBytes(kPlainExample));
    // The text "0x9D000000" is searched for as a literal below, so the start address of the
    // example is pinned first. If the example file is ever changed to begin elsewhere, the test
    // stops here and not at a puzzling search.
    ASSERT_EQ(expected.m_window.m_start, 0x9D000000u);
    ASSERT_GT(expected.m_window.m_length, 0u);

    const CRun human = Run({"info", kExample.string()});
    EXPECT_EQ(human.m_exitCode, 0) << human.m_err;
    EXPECT_EQ(human.m_err, "");
    // "0x" and four digits make six characters, seven with the terminating zero, which fits a
    // 16-bit CRC into the eight bytes. The padding matters: a CRC of 0x0A3 is printed as 0x00A3.
    char crc[8];
    std::snprintf(crc, sizeof crc, "0x%04X", expected.m_window.m_crc);
    // The text view is checked for the values it must contain and not for its layout, so wording
    // around them may change. The label "not verified:" with its spacing is the exception and is
    // matched as it is printed.
    for (const std::string& part :
         {std::to_string(expected.m_length) + " bytes", std::to_string(expected.m_lineCount),
          std::string("0x9D000000"), std::to_string(expected.m_window.m_length) + " bytes",
          std::string(crc),
          "not verified:   " + std::to_string(expected.m_window.m_uncoveredBytes) + " bytes"}) {
        EXPECT_NE(human.m_out.find(part), std::string::npos) << part << " in\n" << human.m_out;
    }

    const CRun json = Run({"info", "--json", kExample.string()});
    EXPECT_EQ(json.m_exitCode, 0) << json.m_err;
    EXPECT_EQ(json.m_err, "");
    // Parsing the whole output proves it is exactly one JSON value.
    const nlohmann::json object = nlohmann::json::parse(json.m_out, nullptr, false);
    // Exceptions are switched off in the parse, so output that is not JSON gives a discarded
    // value. That is no object, and the test stops here with the raw output shown.
    ASSERT_TRUE(object.is_object()) << json.m_out;
    // The example writes boot flash and configuration words, which no verify covers.
    ASSERT_GT(expected.m_window.m_uncoveredBytes, 0u);
    // The six keys are file, length, line_count, record_count, uncovered_bytes and window.
    // uncovered_bytes is left out when there is nothing to count, which is why the line above
    // insists on a number above zero. A new key in the output has to be added to this count.
    EXPECT_EQ(object.size(), 6u) << json.m_out;
    EXPECT_EQ(object.value("file", ""), kExample.string());
    // Rejects a number written as a string or with a fraction: 12 passes, "12" and 12.0 do not.
    // Such a value is reported and read as -1, so get() is not called on the wrong type, where it
    // could throw.
    const auto integer = [](const nlohmann::json& value) {
        EXPECT_TRUE(value.is_number_integer()) << value;
        return value.is_number_integer() ? value.get<std::int64_t>() : -1;
    };
    // The length is compared twice, with the enciphered file on disk and with the plain text the
    // library loaded. Both hold because enciphering does not change the size.
    EXPECT_EQ(integer(object["length"]), std::int64_t(fs::file_size(kExample)));
    EXPECT_EQ(integer(object["length"]), expected.m_length);
    EXPECT_EQ(integer(object["line_count"]), expected.m_lineCount);
    EXPECT_EQ(integer(object["record_count"]), expected.m_recordCount);
    EXPECT_EQ(integer(object["uncovered_bytes"]), expected.m_window.m_uncoveredBytes);
    const nlohmann::json& window = object["window"];
    ASSERT_TRUE(window.is_object()) << json.m_out;
    EXPECT_EQ(window.size(), 3u);
    EXPECT_EQ(integer(window["start"]), 0x9D000000);
    EXPECT_EQ(integer(window["length"]), expected.m_window.m_length);
    EXPECT_EQ(integer(window["crc"]), expected.m_window.m_crc);
}

// `info` on a firmware file for all of program flash reports the window and CRC of an
// image put together here from the same bytes, and the file's size and lines.
TEST_F(CliTest, InfoOnAWholeFlashFileMatchesAnImageBuiltApart) {
    // One list of chunks feeds both sides: joined together it is the expected image, and written
    // as records it is the file the tool reads.
    const std::vector<test::CChunk> chunks = test::WholeFlashChunks();
    Bytes image;
    for (const test::CChunk& chunk : chunks) {
        image.insert(image.end(), chunk.m_bytes.begin(), chunk.m_bytes.end());
    }
    // 0x100000 is 1 MiB. Joining the chunks gives the flash image only if they follow each other
    // in address order without gaps, and a missing or extra piece shows up here as a wrong size.
    ASSERT_EQ(image.size(), 0x100000u);
    const std::string plain = test::TextOf(chunks);
    Bytes enciphered(plain.begin(), plain.end());
    CCipherKeys keys;
    // Default settings, the same ones the tool falls back to when a run names none, as the run
    // below does.
    keys.Setup(CCipherSettings{});
    // Enciphers the buffer in place. The library is called directly, so this test does not depend
    // on the `encrypt` command working.
    CipherFileEncode(keys.m_fileTable, enciphered.data(), std::uint32_t(enciphered.size()));
    const fs::path firmware = Path("whole.hex");
    WriteBytes(firmware, enciphered);

    const CRun json = Run({"info", "--json", firmware.string()});
    ASSERT_EQ(json.m_exitCode, 0) << json.m_err;
    const nlohmann::json object = nlohmann::json::parse(json.m_out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << json.m_out;
    // 65 536 data records, one address record per 64 KiB, the end.
    const std::uint32_t lines = 65536 + 16 + 1;
    // The line count is worked out as 1 MiB in records of 16 bytes, giving 65536, then 16 address
    // records for 16 times 64 KiB, and one end record: 65553. The missing-key default of -1
    // matches none of the expected values.
    EXPECT_EQ(object.value("length", -1), std::int64_t(plain.size()));
    EXPECT_EQ(object.value("line_count", -1), lines);
    EXPECT_EQ(object.value("record_count", -1), lines);
    EXPECT_FALSE(object.contains("uncovered_bytes"));
    const nlohmann::json& window = object["window"];
    // The default -1 makes value() return an int, which 0x9D000000 does not fit. 2634022912
    // becomes -1660944384, and the comparison with the unsigned literal turns it back into
    // 2634022912, so the check holds for the right address.
    EXPECT_EQ(window.value("start", -1), 0x9D000000);
    EXPECT_EQ(window.value("length", -1), 0x100000);
    // The CRC is taken over the image joined above, not over one that CFirmwareFile has built, so
    // a mistake in placing the records would show as a difference.
    EXPECT_EQ(window.value("crc", -1),
              ComputeCrc16ByNibbles(image.data(), std::uint32_t(image.size())));
}

// What a verify covers and what the device would refuse, as `info` reports them: program
// flash through its uncached alias is in the window, configuration words are counted as
// not verified, and a file the device would refuse is refused with its line.
TEST_F(CliTest, InfoCountsWhatNoVerifyCoversAndRefusesWhatTheDeviceWould) {
    using test::Data;
    using test::Linear;
    const std::string good = Linear(0x1D00) + Data(0, {1, 2, 3, 4});
    struct CCase {
        const char* m_name;
        std::string m_plain;
        int m_exitCode;
        std::vector<std::string> m_parts; // in the text output, or in the error
        std::int64_t m_uncovered;         // in the JSON; -1: no such key
    };
    // The uncached case has data at offset 0x10 and 0x11, ending at 18 bytes, but the window is
    // reported as 20, because its length is rounded up to a multiple of four. In the configuration
    // case the window stays at 4 bytes and the six others are counted apart. In the conflict case
    // the new record covers offsets 2 and 3: its 3 equals the byte already there, its 5 differs
    // from the 4, so the error names 0x9D000003 and not the start of the record.
    const CCase cases[] = {
        {"program flash only", good + test::EndOfFile(), 0, {"0x00000004 (4 bytes)"}, -1},
        {"uncached alias",
         good + Linear(0xBD00) + Data(0x10, {5, 6}) + test::EndOfFile(),
         0,
         {"0x00000014 (20 bytes)"},
         -1},
        {"configuration words",
         good + Linear(0x1FC0) + Data(0x2FF0, {1, 2, 3, 4, 5, 6}) + test::EndOfFile(),
         0,
         {"0x00000004 (4 bytes)", "not verified:   6 bytes outside program flash"},
         6},
        {"short address record",
         good + test::Record(0x04, 0, {0x1D}) + test::EndOfFile(),
         3,
         {"line 3: address record (type 0x04) holds 1 data bytes"},
         -1},
        {"conflicting data",
         good + Data(2, {3, 5}) + test::EndOfFile(),
         3,
         {"line 3: data at 0x9D000003 differs from what line 2 writes there"},
         -1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        // Enciphered without the check, as a file from elsewhere would come.
        const fs::path plain = Path("plain.hex");
        const fs::path firmware = Path("firmware.hex");
        WriteBytes(plain, Bytes(c.m_plain.begin(), c.m_plain.end()));
        Bytes enciphered(c.m_plain.begin(), c.m_plain.end());
        CCipherKeys keys;
        keys.Setup(CCipherSettings{});
        CipherFileEncode(keys.m_fileTable, enciphered.data(), std::uint32_t(enciphered.size()));
        WriteBytes(firmware, enciphered);

        const CRun human = Run({"info", firmware.string()});
        EXPECT_EQ(human.m_exitCode, c.m_exitCode) << human.m_err;
        for (const std::string& part : c.m_parts) {
            // Output and errors are searched together, since the same list holds text from
            // standard output for accepted files and from standard error for refused ones.
            EXPECT_NE((human.m_out + human.m_err).find(part), std::string::npos)
                << part << " in\n"
                << human.m_out << human.m_err;
        }
        // A refused file has no report, so the checks of the JSON view do not apply to it.
        if (c.m_exitCode != 0) {
            continue;
        }
        // The text view must mention unverified bytes exactly when the JSON view has the key; -1
        // stands for no key, while 0 or more stands for a count.
        EXPECT_EQ(human.m_out.find("not verified") != std::string::npos, c.m_uncovered >= 0);
        const CRun json = Run({"info", "--json", firmware.string()});
        const nlohmann::json object = nlohmann::json::parse(json.m_out, nullptr, false);
        ASSERT_TRUE(object.is_object()) << json.m_out;
        // The default is the same -1 that the table uses for an absent key, so one comparison
        // covers both a wrong count and a key that should not be there. Its 64-bit type also sets
        // the type the value is read as.
        EXPECT_EQ(object.value("uncovered_bytes", std::int64_t(-1)), c.m_uncovered);
    }
}

TEST_F(CliTest, DecryptRestoresTheExampleByteForByte) {
    const Bytes plain = ReadBytes(kPlainExample);
    const CRun toStdout = Run({"decrypt", kExample.string()});
    EXPECT_EQ(toStdout.m_exitCode, 0) << toStdout.m_err;
    // The comparison is wrapped in EXPECT_TRUE, so a mismatch prints one short line and not the
    // bytes of two whole files.
    EXPECT_TRUE(ToBytes(toStdout.m_out) == plain);

    const CRun toFile = Run({"decrypt", kExample.string(), "-o", Path("out.hex").string()});
    EXPECT_EQ(toFile.m_exitCode, 0) << toFile.m_err;
    // With -o the plain text goes to the file alone. Anything on standard output here would end up
    // in a pipe the user did not expect to be filled.
    EXPECT_EQ(toFile.m_out, "");
    EXPECT_TRUE(ReadBytes(Path("out.hex")) == plain);
}

TEST_F(CliTest, EncryptThenDecryptIsByteExact) {
    const Bytes plain = ReadBytes(kPlainExample);
    // A text that ends on a block boundary would leave the tail check further down with nothing to
    // compare, and it would pass without testing anything.
    ASSERT_NE(plain.size() % kCipherBlockBytes, 0u) << "the example should have a plain tail";

    // The default settings reproduce the committed example.
    const CRun encrypted = Run({"encrypt", kPlainExample.string()});
    EXPECT_EQ(encrypted.m_exitCode, 0) << encrypted.m_err;
    EXPECT_TRUE(ToBytes(encrypted.m_out) == ReadBytes(kExample));

    // Other settings, from file to file.
    const fs::path file = Path("work.hex");
    const fs::path enciphered = Path("work-enc.hex");
    const fs::path deciphered = Path("work-dec.hex");
    WriteBytes(file, plain);
    const std::vector<std::string> settings{"--seed", "7", "--start-word", "0x01020304"};
    // Adds the same seed and start word to each command line. The list is taken by value, so each
    // call starts from its own arguments. Encrypting, reading and decrypting have to agree on both
    // settings, or the later steps fail.
    auto with = [&settings](std::vector<std::string> args) {
        args.insert(args.end(), settings.begin(), settings.end());
        return args;
    };
    ASSERT_EQ(Run(with({"encrypt", file.string(), "-o", enciphered.string()})).m_exitCode, 0);
    const Bytes cipherText = ReadBytes(enciphered);
    EXPECT_EQ(cipherText.size(), plain.size());
    // Two ways a setting could be lost are told apart here: the text must not come out plain, and
    // it must not equal the committed example, which is what ignoring the two options would give.
    EXPECT_FALSE(cipherText == plain);
    EXPECT_FALSE(cipherText == ReadBytes(kExample));
    // The tail after the last whole block stays plain.
    const std::size_t tail = plain.size() % kCipherBlockBytes;
    // Counts the tail from the end of both buffers, which is valid because their sizes were found
    // equal above. For a text of three blocks and five bytes the last five bytes would be
    // compared.
    EXPECT_TRUE(std::equal(plain.end() - std::ptrdiff_t(tail), plain.end(),
                           cipherText.end() - std::ptrdiff_t(tail)));

    // Shows that the file made with these settings is one the tool accepts as firmware, not just
    // one it can turn back.
    const CRun info = Run(with({"info", enciphered.string()}));
    EXPECT_EQ(info.m_exitCode, 0) << info.m_err;
    ASSERT_EQ(Run(with({"decrypt", enciphered.string(), "-o", deciphered.string()})).m_exitCode, 0);
    EXPECT_TRUE(ReadBytes(deciphered) == plain);
    // Nothing but the files themselves is left in the folder: no temporary files.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        left.push_back(entry.path().filename().string());
    }
    // The order in which a directory is listed is not specified, so the names are sorted before
    // they are compared with a sorted list.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"home", "run.stderr", "run.stdout", "work-dec.hex",
                                              "work-enc.hex", "work.hex"}));
}

// An output onto the input, however it is named, or onto anything but a regular file is
// refused before anything is written: the input and the special file stay as they were.
// Only FIFOs in the scratch folder stand for special files: the tests may run as root.
TEST_F(CliTest, OutputNeverReplacesTheInputOrASpecialFile) {
    const Bytes plain = ReadBytes(kPlainExample);
    const fs::path input = Path("input.hex");
    const fs::path plainInput = Path("plain.hex");
    WriteBytes(input, ReadBytes(kExample));
    WriteBytes(plainInput, plain);
    // Both links lead to the file that is later the input. The symbolic one has another path and
    // the hard one shares its inode, so comparing path names alone would not recognise either.
    fs::create_symlink(input, Path("link.hex"));
    fs::create_hard_link(input, Path("hard.hex"));
    const fs::path fifo = Path("fifo");
    // Without the FIFO the cases below would test an ordinary missing name, so the test stops if
    // it cannot be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, Path("fifo-link"));

    struct CCase {
        const char* m_name;
        std::vector<std::string> m_args;
        int m_exitCode;
        std::string m_errPart;
    };
    // Writing onto the input is treated as a mistake on the command line and ends with 2, while a
    // target that is not a regular file ends with 1. The cases go through links in both
    // directions: the output may be a link to the input, or the input a link to the output.
    const CCase cases[] = {
        {"decrypt onto its input",
         {"decrypt", input.string(), "-o", input.string()},
         2,
         input.string() + ": is the input file"},
        {"encrypt onto its input",
         {"encrypt", plainInput.string(), "--output", plainInput.string()},
         2,
         "is the input file"},
        {"through a symbolic link",
         {"decrypt", input.string(), "-o", Path("link.hex").string()},
         2,
         "link.hex: is the input file"},
        {"through a hard link",
         {"decrypt", input.string(), "-o", Path("hard.hex").string()},
         2,
         "hard.hex: is the input file"},
        {"from a link onto its target",
         {"decrypt", Path("link.hex").string(), "-o", input.string()},
         2,
         "is the input file"},
        {"onto a FIFO",
         {"decrypt", input.string(), "-o", fifo.string()},
         1,
         fifo.string() + ": is a FIFO, not a regular file"},
        {"through a link onto a FIFO",
         {"encrypt", plainInput.string(), "-o", Path("fifo-link").string()},
         1,
         "is a FIFO, not a regular file"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const CRun run = Run(c.m_args);
        EXPECT_EQ(run.m_exitCode, c.m_exitCode) << run.m_err;
        EXPECT_EQ(run.m_out, "");
        EXPECT_EQ(run.m_err.rfind("vantrel: ", 0), 0u) << run.m_err;
        EXPECT_NE(run.m_err.find(c.m_errPart), std::string::npos) << run.m_err;
        // Looked at after each run and not once at the end, so that the trace names the case that
        // did the damage.
        EXPECT_TRUE(ReadBytes(input) == ReadBytes(kExample));
        EXPECT_TRUE(ReadBytes(plainInput) == plain);
        // Reading through the link would still give the right bytes if the link had been replaced
        // by a file, so its type is checked too. The same goes for the FIFO.
        EXPECT_TRUE(fs::is_symlink(Path("link.hex")));
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    // Nine entries: home, run.stdout and run.stderr from the fixture, then input.hex, plain.hex,
    // link.hex, hard.hex, fifo and fifo-link.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 9)
        << "a temporary file was left behind";

    // "-" is the standard output, not a file of that name.
    const CRun toStdout = Run({"decrypt", input.string(), "-o", "-"});
    EXPECT_EQ(toStdout.m_exitCode, 0) << toStdout.m_err;
    EXPECT_TRUE(ToBytes(toStdout.m_out) == plain);
    // The test does not run inside m_dir, so this checks that no file called "-" was made in the
    // scratch folder.
    EXPECT_FALSE(fs::exists(Path("-")));
}

// A replay file is checked before anything is served: a reply longer than the replay can
// send (which overflowed its buffer), or a FIFO (which blocked for ever), is refused at
// once with the file and the line, both in-process and by `simulate --replay`.
TEST_F(CliTest, ReplayFilesAreRefusedBeforeAnythingIsServed) {
    const fs::path tooLong = Path("too-long.jsonl");
    std::string line =
        R"({"t_ms":1,"event":"frame","dir":"device","code":1,"length":1200,"body":")";
    // Builds a body of 1200 bytes, "01" and then 1199 times " 10". It holds as many bytes as its
    // length field says, so the size limit is the one thing wrong with the line.
    for (int i = 0; i < 1200; ++i) {
        line += i == 0 ? "01" : " 10";
    }
    const std::string header =
        R"({"recording":"vantrel-session","format":1,"version":"1","firmware":{"file":"f",)"
        R"("start":"0x9D000000","length":4,"crc":"0x0000"}})";
    WriteBytes(tooLong, ToBytes(header + "\n" +
                                R"({"t_ms":0,"event":"frame","dir":"host","code":1,"length":3,)"
                                R"("body":"01 21 10"})" +
                                "\n" + line + "\"}\n"));
    const fs::path fifo = Path("fifo.jsonl");
    // Nobody opens this FIFO for writing. A plain open for reading would wait for a writer until
    // the run limit ends the test, so a run that comes back quickly shows the type was looked at
    // first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket = Path("s.sock").string();
    const std::string example = kExample.string();

    struct CCase {
        const char* m_name;
        std::vector<std::string> m_args;
        std::string m_errPart;
    };
    // Each bad file is given in two ways, to `simulate`, which would serve it on a socket, and to
    // `upgrade` through a sim: device, which replays it inside the process. Both have to give the
    // same exit code and point at the same file.
    const CCase cases[] = {
        {"served on a socket",
         {"simulate", "--listen", socket, "--replay", tooLong.string()},
         tooLong.string() + ": line 3: \"length\" must be a whole number from 3 to 499"},
        {"in-process",
         {"upgrade", example, "--device", "sim:replay=" + tooLong.string(), "--wait", "1"},
         tooLong.string() + ": line 3: \"length\""},
        {"a FIFO on a socket",
         {"simulate", "--listen", socket, "--replay", fifo.string()},
         fifo.string() + ": is a FIFO, not a regular file"},
        {"a FIFO in-process",
         {"upgrade", example, "--device", "sim:replay=" + fifo.string(), "--wait", "1"},
         "is a FIFO, not a regular file"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const CRun run = Run(c.m_args);
        EXPECT_EQ(run.m_exitCode, 2) << run.m_err;
        EXPECT_NE(run.m_err.find(c.m_errPart), std::string::npos) << run.m_err;
        // The socket must not have been created, as a client could have connected to it before the
        // file was refused. In the in-process cases the path is not used and the check holds
        // trivially.
        EXPECT_FALSE(fs::exists(socket));
    }
}

// --record goes through the same file layer as -o: never onto the firmware, however it
// is named, never into a FIFO (refused at once, not waited on), and an existing file is
// replaced whole when the session ends, with no temporary file left behind.
TEST_F(CliTest, RecordNeverReplacesTheFirmwareOrASpecialFile) {
    const fs::path input = Path("input.hex");
    WriteBytes(input, ReadBytes(kExample));
    fs::create_hard_link(input, Path("hard.hex"));
    fs::create_symlink(input, Path("link.hex"));
    const fs::path fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path old = Path("old.jsonl");
    // Content that no recording starts with, so the last case can tell a replaced file from one
    // that was left alone.
    WriteBytes(old, Bytes{'o', 'l', 'd', '\n'});

    struct CCase {
        const char* m_name;
        fs::path m_record;
        std::string m_errPart; // empty: the upgrade succeeds
    };
    const CCase cases[] = {
        {"onto the firmware", input, input.string() + ": is the firmware file"},
        {"through a hard link", Path("hard.hex"), "hard.hex: is the firmware file"},
        {"through a symbolic link", Path("link.hex"), "link.hex: is the firmware file"},
        {"into a FIFO", fifo, fifo.string() + ": is a FIFO, not a regular file"},
        {"over an old recording", old, ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        // The firmware is the copy in the scratch folder, because the first three cases aim the
        // recording at it.
        const CRun run = Run({"upgrade", input.string(), "--device", "sim:fast", "--record",
                              c.m_record.string(), "--quiet"});
        if (c.m_errPart.empty()) {
            EXPECT_EQ(run.m_exitCode, 0) << run.m_err;
            // The old text must be gone from the start of the file: a recording added to the end
            // of it would still begin with "old".
            EXPECT_EQ(ReadText(c.m_record).rfind("{\"recording\":\"vantrel-session\"", 0), 0u);
        } else {
            // Any failure code will do here; the message is what tells which refusal it was.
            EXPECT_NE(run.m_exitCode, 0);
            EXPECT_NE(run.m_err.find(c.m_errPart), std::string::npos) << run.m_err;
        }
        EXPECT_TRUE(ReadBytes(input) == ReadBytes(kExample));
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    // Eight entries: home, run.stdout, run.stderr, input.hex, hard.hex, link.hex, fifo and
    // old.jsonl, which is replaced under its own name.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 8)
        << "a temporary file was left behind";
}

// A recording that cannot be written in full is not kept, and the run says so, naming
// the file, and fails; the recording it would have replaced stays.
TEST_F(CliTest, ARecordingThatCannotBeWrittenFailsTheRun) {
    const fs::path record = Path("session.jsonl");
    WriteBytes(record, ToBytes("old\n"));
    // Both output modes start from the same old file, since a run that fails leaves it in place
    // for the next one.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> args{"upgrade",  kExample.string(), "--device", "sim:fast",
                                      "--record", record.string(),   "--quiet"};
        if (json) {
            args.push_back("--json");
        }
        // Room for the header, not for the session.
        const CRun run = RunWithFilesUpTo(4, args);
        EXPECT_EQ(run.m_exitCode, 1) << run.m_err;
        EXPECT_NE(run.m_err.find("vantrel: --record: " + record.string() + ": cannot write: "),
                  std::string::npos)
            << run.m_err;
        // The failed write may be noticed more than once on the way out, but the user is to be
        // told of it a single time.
        EXPECT_EQ(ErrorLines(run.m_err), 1u) << run.m_err;
        EXPECT_EQ(ReadText(record), "old\n");
        // Four entries: home, run.stdout, run.stderr and session.jsonl. A half-written recording
        // left under a temporary name would make a fifth.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 4)
            << "a temporary file was left behind";
    }
    // The same run with room for it: the recording is in place.
    const CRun whole = Run({"upgrade", kExample.string(), "--device", "sim:fast", "--record",
                            record.string(), "--quiet"});
    // Shows that the runs above failed for want of room and not because of the arguments or the
    // path, which are unchanged.
    EXPECT_EQ(whole.m_exitCode, 0) << whole.m_err;
    EXPECT_EQ(ReadText(record).rfind("{\"recording\":\"vantrel-session\"", 0), 0u);
}

// The lines of a text, without their ends.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line end at the very end of the text does not produce an empty last line: "a\nb\n" gives
    // two lines. That lets the tests treat the last element as the last event.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// --support-bundle is written however the run ends, says what ended it and changes
// nothing else: the same exit code and, under --json, the same events with its own just
// before the result, which stays the last line. Settings that are secrets never show.
TEST_F(CliTest, ASupportBundleIsWrittenHoweverTheRunEnds) {
    // Given in hexadecimal; the bundle is later also searched for the same start word in lower
    // case and as the decimal 1831565813.
    const std::vector<std::string> secrets{"--seed", "0xC9", "--start-word", "0x6D2B79F5"};
    struct CCase {
        const char* m_name;
        std::vector<std::string> m_args;
        int m_exitCode;
        std::vector<std::string> m_said; // in the bundle
        // Limits the search for secrets to the case that passes them. The cases without this field
        // keep the default of false.
        bool m_secretsGiven = false;
    };
    // One case for each way a run can end: done, failed on the device, no device there, and a file
    // refused before a device is used. The third expects the heading for frames to be followed by
    // its rule even though no frame was exchanged.
    const std::vector<CCase> cases = {
        {"success",
         {"upgrade", kExample.string(), "--device", "sim:fast"},
         0,
         {"Programming completed!", "opened sim", "> PROGRAM #1", "< VERIFY "}},
        {"verify mismatch",
         {"upgrade", kExample.string(), "--device", "sim:fast,flip_bit"},
         1,
         {"Verification failed!", "device crc 0x", "> ERASE   #1"}},
        {"no device",
         {"upgrade", kExample.string(), "--device", "socket:" + Path("none.sock").string(),
          "--wait", "0"},
         4,
         {"none.sock", "Frames of the last run\n----------------------\n"}},
        {"refused file: the secrets given are not the file's",
         [&] {
             // The lambda runs on the spot to join the fixed arguments with the secrets. These
             // differ from the settings the example was enciphered with, so the file is refused
             // with 3.
             std::vector<std::string> args{"upgrade", kExample.string(), "--device", "sim:fast"};
             args.insert(args.end(), secrets.begin(), secrets.end());
             return args;
         }(),
         3,
         {"seed            (set, not shown), from the command line",
          "start_word      (set, not shown), from the command line", "Frames of the last run"},
         true},
    };
    const fs::path bundle = Path("bundle.txt");
    for (const CCase& c : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.m_name) + (json ? ", --json" : ""));
            std::vector<std::string> args = c.m_args;
            if (json) {
                args.push_back("--json");
            }
            // The same command without the bundle option serves as the measure: the run with the
            // option is compared with it for exit code, number of events and outcome.
            const CRun plain = Run(args);
            args.insert(args.end(), {"--support-bundle", bundle.string()});
            // Removes the bundle of the previous pass. Otherwise a run that wrote none would be
            // judged by the old file and pass.
            fs::remove(bundle);
            const CRun run = Run(args);
            EXPECT_EQ(plain.m_exitCode, c.m_exitCode) << plain.m_err;
            EXPECT_EQ(run.m_exitCode, c.m_exitCode) << run.m_err;
            const std::string text = ReadText(bundle);
            EXPECT_EQ(text.rfind("Vantrel support bundle\n", 0), 0u) << text;
            for (const std::string& said : c.m_said) {
                EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
            }
            for (const char* secret : {"6D2B79F5", "6d2b79f5", "1831565813", "0xC9", "0xc9"}) {
                // Only where they were given: elsewhere a CRC may have any digits.
                EXPECT_TRUE(!c.m_secretsGiven || text.find(secret) == std::string::npos) << secret;
            }
            // Where the user learns of the bundle depends on the mode: as text on standard error,
            // or as an event among the JSON Lines, which the rest of the loop checks.
            if (!json) {
                EXPECT_NE(run.m_err.find("Support bundle written to " + bundle.string() + "\n"),
                          std::string::npos)
                    << run.m_err;
                continue;
            }
            std::vector<std::string> lines = LinesOf(run.m_out);
            // Guards the index two from the end. With fewer lines the subtraction would wrap round
            // and read outside the vector.
            ASSERT_GE(lines.size(), 2u) << run.m_out;
            EXPECT_EQ(lines[lines.size() - 2], R"({"event":"support_bundle","ok":true,"path":")" +
                                                   bundle.string() + R"("})");
            // Takes out the bundle's own event. What remains must match the run without the option
            // in number of lines, still end with the result and give the same outcome.
            lines.erase(lines.end() - 2);
            const std::vector<std::string> without = LinesOf(plain.m_out);
            ASSERT_EQ(lines.size(), without.size()) << run.m_out;
            EXPECT_EQ(nlohmann::json::parse(lines.back()).value("event", ""), "result");
            EXPECT_EQ(nlohmann::json::parse(lines.back()).value("outcome", ""),
                      nlohmann::json::parse(without.back()).value("outcome", ""));
        }
    }
}

// A bundle that cannot be written names the file, and fails a run that would have
// succeeded; a failure keeps its own code.
TEST_F(CliTest, ASupportBundleThatCannotBeWrittenFailsTheRun) {
    // A regular file where the second case needs a folder: nothing can be created below it,
    // whatever rights the tests run with.
    WriteBytes(Path("file"), ToBytes("not a folder\n"));
    struct CCase {
        const char* m_name;
        std::string m_path;
        std::vector<std::string> m_args;
        int m_exitCode;
    };
    // The first two upgrades would succeed, so the failed bundle sets their code to 1. The third
    // has already failed with 4, no device, and the bundle must not hide that behind its own code.
    // /dev/full is a Linux device on which writes fail for lack of space.
    const std::vector<CCase> cases = {
        {"a device, not a file", "/dev/full", {"--device", "sim:fast"}, 1},
        {"a folder that cannot be",
         (Path("file") / "bundle.txt").string(),
         {"--device", "sim:fast"},
         1},
        {"a failed run keeps its code",
         "/dev/full",
         {"--device", "socket:" + Path("none.sock").string(), "--wait", "0"},
         4},
    };
    for (const CCase& c : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.m_name) + (json ? ", --json" : ""));
            std::vector<std::string> args{"upgrade", kExample.string(), "--support-bundle",
                                          c.m_path, "--quiet"};
            args.insert(args.end(), c.m_args.begin(), c.m_args.end());
            if (json) {
                args.push_back("--json");
            }
            const CRun run = Run(args);
            EXPECT_EQ(run.m_exitCode, c.m_exitCode) << run.m_err;
            EXPECT_NE(run.m_err.find("vantrel: --support-bundle: " + c.m_path + ": "),
                      std::string::npos)
                << run.m_err;
            if (json) {
                const std::vector<std::string> lines = LinesOf(run.m_out);
                ASSERT_GE(lines.size(), 2u) << run.m_out;
                // The bundle's event keeps its place just before the result even when writing
                // failed. The default for "ok" is true, so an event without that key fails the
                // check and is not taken for a reported failure.
                const nlohmann::json event = nlohmann::json::parse(lines[lines.size() - 2]);
                EXPECT_EQ(event.value("event", ""), "support_bundle");
                EXPECT_EQ(event.value("ok", true), false);
                EXPECT_EQ(event.value("message", "").rfind(c.m_path + ": ", 0), 0u);
            }
        }
    }
    // The tool must not clear the file out of the way to make a folder of that name.
    EXPECT_EQ(ReadText(Path("file")), "not a folder\n");

    // Never over the firmware, which is refused before anything is done.
    const fs::path firmware = Path("firmware.hex");
    // Works on a copy, so that a tool that did overwrite its firmware would not damage the
    // committed example.
    fs::copy_file(kExample, firmware);
    const CRun over = Run({"upgrade", firmware.string(), "--device", "sim:fast", "--support-bundle",
                           firmware.string()});
    EXPECT_EQ(over.m_exitCode, 1) << over.m_err;
    EXPECT_NE(over.m_err.find("vantrel: --support-bundle: " + firmware.string() +
                              ": is the firmware file"),
              std::string::npos)
        << over.m_err;
    EXPECT_EQ(ReadBytes(firmware), ReadBytes(kExample));
}

// A plain text with a broken checksum on one line, and what the check says about it.
struct CBrokenText {
    Bytes m_plain;
    std::string m_message;
};

// Changes the last two hex digits of one line and works out the message the check should give for
// it. Lines are counted from 1 and end with CR LF, and the text must have at least lineNumber of
// them. The stored checksum must be right to begin with, as it becomes the "expected" value of the
// message.
CBrokenText BreakChecksum(const Bytes& plain, int lineNumber) {
    std::string text(plain.begin(), plain.end());
    std::size_t start = 0;
    for (int line = 1; line < lineNumber; ++line) {
        start = text.find("\r\n", start) + 2;
    }
    const std::size_t end = text.find("\r\n", start);
    const unsigned stored = std::stoul(text.substr(end - 2, 2), nullptr, 16);
    // Adding one gives a value that differs from the stored one, and the mask keeps it within two
    // digits: 0x3E becomes 0x3F and 0xFF becomes 0x00. The line keeps its length.
    const unsigned broken = (stored + 1) & 0xFF;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", broken);
    text.replace(end - 2, 2, digits);
    char message[80];
    std::snprintf(message, sizeof message, "line %d: record checksum is 0x%02X, expected 0x%02X",
                  lineNumber, broken, stored);
    return {ToBytes(text), message};
}

// Takes the bytes by value and enciphers its own copy, so the caller's plain text is unchanged. It
// does not look at the records, unlike the `encrypt` command, which refuses a text with a bad
// checksum; that is how a broken file can be made in enciphered form.
Bytes Encipher(Bytes bytes, const CCipherSettings& settings) {
    CCipherKeys keys;
    keys.Setup(settings);
    CipherFileEncode(keys.m_fileTable, bytes.data(), std::uint32_t(bytes.size()));
    return bytes;
}

TEST_F(CliTest, FailuresHaveTheirExitCodeAndSayWhatIsWrong) {
    const Bytes plain = ReadBytes(kPlainExample);
    const CBrokenText broken = BreakChecksum(plain, 7);
    // The same broken line is needed in both forms: `info` reads enciphered files and `encrypt`
    // reads plain ones, and both have to report it with the same words.
    WriteBytes(Path("broken.hex"), Encipher(broken.m_plain, {}));
    WriteBytes(Path("broken-plain.hex"), broken.m_plain);
    WriteBytes(Path("empty.hex"), {});
    std::string lfOnly(plain.begin(), plain.end());
    // Removes the carriage returns one at a time until none is found, which leaves the records
    // intact and their lines ending with LF alone.
    for (std::size_t pos; (pos = lfOnly.find('\r')) != std::string::npos;) {
        lfOnly.erase(pos, 1);
    }
    WriteBytes(Path("lf.hex"), ToBytes(lfOnly));
    // The default place of the config file, below the HOME that SetUp has set. The loop writes it
    // for the cases that ask for one.
    const fs::path config = Path("home") / ".config" / "vantrel" / "vantrel.toml";
    const std::string example = kExample.string();
    const std::string plainExample = kPlainExample.string();
    // Nobody ever writes to it: a read that waited for a writer would hang the run.
    const std::string fifo = Path("fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct CCase {
        const char* m_name;
        std::vector<std::string> m_args;
        // Variables added to the fixture's environment for this one run.
        std::map<std::string, std::string> m_env;
        std::string m_configFile; // written to the default place when not empty
        int m_exitCode;
        std::vector<std::string> m_errParts; // each must appear on stderr
    };
    // A FIFO or a bad file ends with 3 when given as firmware and with 2 when given as the config
    // file, because settings count as part of the command line. Where a setting makes a file
    // unreadable, the hint has to tell its source: the default, the option or the config file by
    // its path. Three cases put the same bad seed after the command or before it, since it must be
    // refused in either position.
    const CCase cases[] = {
        {"success", {"info", example}, {}, "", 0, {}},
        {"settings after the command", {"info", example, "--seed", "0x5A"}, {}, "", 0, {}},
        {"settings before the command take effect",
         {"--start-word", "1", "info", example},
         {},
         "",
         3,
         {"start word from --start-word"}},
        {"version", {"--version"}, {}, "", 0, {}},
        {"help", {"decrypt", "--help"}, {}, "", 0, {}},
        {"missing file",
         {"info", Path("missing.hex").string()},
         {},
         "",
         3,
         {"vantrel: " + Path("missing.hex").string() + ": No such file or directory\nhint: "}},
        {"directory", {"decrypt", m_dir.string()}, {}, "", 3, {": is a directory\n"}},
        {"empty file", {"info", Path("empty.hex").string()}, {}, "", 3, {": file is empty\n"}},
        {"FIFO as the firmware file",
         {"info", fifo},
         {},
         "",
         3,
         {"vantrel: " + fifo + ": is a FIFO, not a regular file\n"}},
        {"FIFO to encrypt", {"encrypt", fifo}, {}, "", 3, {fifo + ": is a FIFO"}},
        {"endless device as the firmware file",
         {"decrypt", "/dev/zero"},
         {},
         "",
         3,
         {"vantrel: /dev/zero: is a character device, not a regular file\n"}},
        {"FIFO as the config file",
         {"info", example, "--config", fifo},
         {},
         "",
         2,
         {"vantrel: " + fifo + ": is a FIFO, not a regular file\n"}},
        {"plain file given to info",
         {"info", plainExample},
         {},
         "",
         3,
         {"vantrel: " + plainExample + ": line 1: ", "\nhint: the file is a plain hex text"}},
        {"plain file given to decrypt",
         {"decrypt", plainExample},
         {},
         "",
         3,
         {"hint: the file is a plain"}},
        {"wrong start word",
         {"info", example, "--start-word", "1"},
         {},
         "",
         3,
         {": line 1: ", "hint: is the file enciphered with these settings? (seed from the default, "
                        "start word from --start-word"}},
        {"wrong seed in the config file",
         {"info", example},
         {},
         "seed = 1\n",
         3,
         {"hint: is the file enciphered with these settings? (seed from " + config.string()}},
        {"bad checksum",
         {"info", Path("broken.hex").string()},
         {},
         "",
         3,
         {"vantrel: " + Path("broken.hex").string() + ": " + broken.m_message + "\n"}},
        {"bad checksum to encrypt",
         {"encrypt", Path("broken-plain.hex").string()},
         {},
         "",
         3,
         {": " + broken.m_message + "\n"}},
        {"LF line ends to encrypt",
         {"encrypt", Path("lf.hex").string()},
         {},
         "",
         3,
         {": line 1: line ends with LF alone", "hint: "}},
        {"enciphered file to encrypt",
         {"encrypt", example},
         {},
         "",
         3,
         {"hint: the file is already enciphered with these settings"}},
        {"seed above 255",
         {"info", example, "--seed", "300"},
         {},
         "",
         2,
         {"vantrel: --seed: the value is above 255\n"}},
        {"seed above 255 before upgrade",
         {"--seed", "300", "upgrade", example},
         {},
         "",
         2,
         {"vantrel: --seed: the value is above 255\n"}},
        {"seed above 255 before station",
         {"--seed", "300", "station", example, "--device", "sim"},
         {},
         "",
         2,
         {"vantrel: --seed: the value is above 255\n"}},
        {"bad config file for simulate",
         {"simulate", "--listen", Path("s").string()},
         {},
         "seed = \n",
         2,
         {"vantrel: " + config.string() + ": line 1: "}},
        {"bad environment value",
         {"info", example},
         {{"VANTREL_START_WORD", "xyz"}},
         "",
         2,
         {"vantrel: VANTREL_START_WORD: the value is not a number"}},
        {"bad config file",
         {"info", example},
         {},
         "seed = \n",
         2,
         {"vantrel: " + config.string() + ": line 1: "}},
        {"missing config file",
         {"info", example, "--config", Path("none.toml").string()},
         {},
         "",
         2,
         {"none.toml: the config file does not exist"}},
        {"unknown option", {"info", example, "--bogus"}, {}, "", 2, {"--bogus"}},
        {"no command", {}, {}, "", 2, {"vantrel: "}},
        {"no file", {"decrypt"}, {}, "", 2, {"FILE"}},
        {"simulate without a place to serve", {"simulate"}, {}, "", 2, {"--listen", "--hidg"}},
        {"simulate on a socket and a gadget at once",
         {"simulate", "--listen", Path("s").string(), "--hidg", "/dev/hidg0"},
         {},
         "",
         2,
         {"--hidg"}},
        {"simulate on a gadget node that is not there",
         {"simulate", "--hidg", Path("hidg9").string()},
         {},
         "",
         1,
         {"vantrel: cannot use " + Path("hidg9").string() + ": No such file or directory",
          "rx4-gadget.sh create"}},
        {"output folder missing",
         {"decrypt", example, "-o", Path("no-such-dir/out.hex").string()},
         {},
         "",
         1,
         {"no-such-dir/out.hex: cannot create a file in its folder"}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        std::error_code ec;
        // Clears the config file of an earlier case, which would otherwise change the settings of
        // this one. With the error code the call does not throw if there is nothing to remove.
        fs::remove(config, ec);
        if (!c.m_configFile.empty()) {
            fs::create_directories(config.parent_path());
            WriteBytes(config, ToBytes(c.m_configFile));
        }
        const auto saved = m_env;
        // insert() does not replace keys that exist already, so a case can add variables but
        // cannot change HOME or PATH this way.
        m_env.insert(c.m_env.begin(), c.m_env.end());
        const CRun run = Run(c.m_args);
        // Put back before the checks, so the next case starts from the fixture's environment
        // again.
        m_env = saved;

        EXPECT_EQ(run.m_exitCode, c.m_exitCode) << run.m_err;
        for (const std::string& part : c.m_errParts) {
            EXPECT_NE(run.m_err.find(part), std::string::npos) << part << " in\n" << run.m_err;
        }
        // A failed run speaks on standard error alone, starting with the error and telling it
        // once; hints may follow. Empty standard output matters for `decrypt` and `encrypt`, whose
        // result may be piped into a file.
        if (c.m_exitCode != 0) {
            EXPECT_EQ(run.m_err.rfind("vantrel: ", 0), 0u) << run.m_err;
            EXPECT_EQ(ErrorLines(run.m_err), 1u) << run.m_err;
            EXPECT_EQ(run.m_out, "");
        } else {
            // A successful run says nothing on standard error, so a stray warning is a failure
            // too.
            EXPECT_EQ(run.m_err, "");
        }
    }
    // The last case must not have made the missing folder on the way to its error.
    EXPECT_FALSE(fs::exists(Path("no-such-dir")));
}

// Mistakes on the command line are called what they are, with the closest right word, and
// an upgrade refused before it began still ends its JSON Lines with the result event.
TEST_F(CliTest, UsageMistakesAreNamed) {
    const std::string example = kExample.string();
    // A regular file, used to show that a path that exists but is not a hidraw device is a usage
    // mistake with code 2, while a path that is not there ends as "no device" with code 4.
    WriteBytes(Path("not-a-device"), ToBytes("x"));
    WriteBytes(Path("bad.toml"), ToBytes("seed = 'x'\n"));
    // The file name alone has 120 characters, more than the 108 bytes that Linux allows for the
    // path of a Unix socket, so it is too long wherever the scratch folder lies.
    const std::string longSocket = "socket:" + (m_dir / std::string(120, 's')).string();
    struct CCase {
        std::vector<std::string> m_args;
        int m_exitCode;
        std::vector<std::string> m_errParts;
        // stdout ends with this event ("result" for one device, "summary" for several),
        // failed with m_exitCode; empty: nothing is checked of stdout but for usage errors
        std::string m_jsonEnd;
    };
    // Similar mistakes are paired to pin down the difference: "flash" is too far from a command
    // name for a suggestion, "upgrad" gets one. A device with another start word is reported as
    // present but silent, with code 1, and not as missing. With --json the closing event is
    // expected even when the mistake lies in a global option before the command or in the config
    // file.
    const CCase cases[] = {
        {{"flash", "x.hex"}, 2, {"vantrel: unknown command 'flash'\nhint: run 'vantrel help'"}, ""},
        {{"upgrad", example}, 2, {"unknown command 'upgrad'", "did you mean 'upgrade'?"}, ""},
        {{"--bogus"}, 2, {"unknown option '--bogus'"}, ""},
        {{"info", "--jsn", example}, 2, {"unknown option '--jsn'", "did you mean '--json'?"}, ""},
        {{"help", "bogus"}, 2, {"unknown command 'bogus'"}, ""},
        {{"help", "station", "reprot"},
         2,
         {"unknown command 'reprot' of 'vantrel station'", "did you mean 'report'?"},
         ""},
        {{"help", "info", "extra"}, 2, {"'vantrel info' has no commands of its own"}, ""},
        {{}, 2, {"vantrel: no command given\nhint: run 'vantrel help'"}, ""},
        {{"upgrade", example, "--wait", "nan"}, 2, {"--wait"}, ""},
        {{"upgrade", example, "--wait", "inf", "--json"}, 2, {"--wait"}, "result"},
        {{"upgrade", example, "--wait", "-1"}, 2, {"--wait"}, ""},
        {{"upgrade", example, "--device", ""}, 2, {"device spec is empty"}, ""},
        {{"list", "--device", ""}, 2, {"device spec is empty"}, ""},
        {{"upgrade", example, "--device", longSocket}, 2, {"pick a shorter path"}, ""},
        {{"upgrade", example, "--seed", "300", "--json"}, 2, {"--seed"}, "result"},
        {{"--seed", "300", "upgrade", example, "--json"}, 2, {"--seed"}, "result"},
        // A wait is told as it was given, a part of a second too.
        {{"upgrade", example, "--device", "hid:" + Path("hidraw-none").string(), "--wait", "0.25"},
         4,
         {"no bootloader device answered within 0.25 s"},
         ""},
        {{"upgrade", example, "--device", "hid:" + Path("hidraw-none").string(), "--wait", "1.5",
          "--json"},
         4,
         {"within 1.5 s"},
         "result"},
        {{"upgrade", example, "--device", "hid:" + Path("not-a-device").string()},
         2,
         {"not-a-device: not a hidraw device", "hint: 'vantrel list'"},
         ""},
        {{"upgrade", example, "--device", "socket:" + Path("none.sock").string(), "--json"},
         4,
         {"none.sock: no such socket", "hint: start a simulated device there with 'vantrel "
                                       "simulate --listen "},
         "result"},
        // A device that is there but cannot understand us is not "no device".
        {{"upgrade", example, "--device", "sim:start_word=0x12345678,fast", "--wait", "1"},
         1,
         {"sim:start_word,fast is present but not answering", "--start-word"},
         ""},
        {{"upgrade", example, "--device", "sim:count=x,start_word=0x12345678"},
         2,
         {"'count=x': count takes a number"},
         ""},
        {{"upgrade", example, "--wait", "abc"}, 2, {"--wait: 'abc' is not a number"}, ""},
        // Several devices: the stream still ends, with the summary.
        {{"upgrade", example, "--json", "--device", "sim", "--device", "sim:count=1,count=2"},
         2,
         {"'count' is given twice"},
         "summary"},
        {{"upgrade", example, "--json", "--device", "sim", "--device", "sim", "--config",
          Path("bad.toml").string()},
         2,
         {"bad.toml"},
         "summary"},
    };
    for (const CCase& c : cases) {
        // The case without arguments has no first or last element to name, so it gets a text of
        // its own.
        SCOPED_TRACE(c.m_args.empty() ? std::string("(none)")
                                      : c.m_args.front() + " " + c.m_args.back());
        const CRun run = Run(c.m_args);
        EXPECT_EQ(run.m_exitCode, c.m_exitCode) << run.m_err;
        for (const std::string& part : c.m_errParts) {
            EXPECT_NE(run.m_err.find(part), std::string::npos) << part << " in\n" << run.m_err;
        }
        // Some device specs carry start_word=0x12345678, and messages that repeat a spec must
        // leave the value out: it is told as "sim:start_word,fast".
        EXPECT_EQ(run.m_err.find("12345678"), std::string::npos) << run.m_err;
        EXPECT_EQ(run.m_out.find("12345678"), std::string::npos) << run.m_out;
        // Catches a message that already names its option and gets the name put in front a second
        // time.
        EXPECT_EQ(run.m_err.find("--wait: --wait"), std::string::npos) << run.m_err;
        EXPECT_EQ(ErrorLines(run.m_err), 1u) << run.m_err;
        if (!c.m_jsonEnd.empty()) {
            // The last line; phase events may come before it.
            const std::size_t lastLine = run.m_out.rfind('\n', run.m_out.size() - 2);
            // The search for the line break starts one character before the final one. In "a\nb\n"
            // it begins at index 2, finds index 1 and the last line is taken from index 2; output
            // of a single line finds none and is taken from 0. The parser skips the line end that
            // remains.
            const nlohmann::json event = nlohmann::json::parse(
                run.m_out.substr(lastLine == std::string::npos ? 0 : lastLine + 1), nullptr, false);
            ASSERT_TRUE(event.is_object()) << run.m_out;
            EXPECT_EQ(event.value("event", ""), c.m_jsonEnd);
            // The defaults true and -1 are both wrong answers here, so a key that is missing from
            // the event fails its check.
            EXPECT_EQ(event.value("ok", true), false);
            EXPECT_EQ(event.value("exit_code", -1), c.m_exitCode);
        } else if (c.m_exitCode == 2 || c.m_exitCode == 3) {
            // Applies to runs refused over their arguments, settings or file. Runs that went on to
            // look for a device, ending with 1 or 4, are left out.
            EXPECT_EQ(run.m_out, "");
        }
    }
}

TEST_F(CliTest, HelpShowsWhatToTypeAndTheExitCodesOnce) {
    // Counts the places where a part occurs, stepping on by one character, so overlapping matches
    // count as well. It is used for checks that a heading appears exactly once, which a plain
    // find() could not tell.
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    };
    // Three ways to ask for the same page, and each has to succeed with the exit codes and the
    // usage line printed once.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"help"}, {"-h"}}) {
        const CRun top = Run(args);
        EXPECT_EQ(top.m_exitCode, 0) << top.m_err;
        EXPECT_EQ(count(top.m_out, "Exit codes:"), 1u) << top.m_out;
        EXPECT_EQ(count(top.m_out, "Usage: vantrel [OPTIONS] COMMAND"), 1u) << top.m_out;
    }
    // Not on a terminal, every command's help fits 80 columns, broken between words; an
    // example command broken in two goes on after a backslash, so that it still pastes.
    const std::vector<std::vector<std::string>> helps = {
        {"help"},
        {"help", "info"},
        {"help", "decrypt"},
        {"help", "encrypt"},
        {"help", "list"},
        {"help", "upgrade"},
        {"help", "station"},
        {"station", "report", "--help"},
        {"help", "station", "report"},
        {"help", "simulate"},
        {"help", "web"},
        {"help", "help"},
    };
    for (const std::vector<std::string>& args : helps) {
        const CRun help = Run(args);
        EXPECT_EQ(help.m_exitCode, 0) << args.back() << ": " << help.m_err;
        std::istringstream lines(help.m_out);
        // True when the line before was an example command that ended with a backslash, so that
        // the present line is its continuation.
        bool continued = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) {
                // An empty line ends an example. It is also skipped because back() below needs at
                // least one character.
                continued = false;
                continue;
            }
            // Allows 79 characters at most, which leaves the last of 80 columns free. The count is
            // in bytes, so a character outside ASCII counts more than once.
            EXPECT_LT(line.size(), 80u) << args.back() << ": " << line;
            EXPECT_NE(line.back(), ' ') << args.back() << ": " << line;
            if (continued) {
                EXPECT_EQ(line.rfind("      ", 0), 0u) << "not indented: " << line;
            }
            // Set again for each line that is not empty, so the indent is required of the line
            // right after the one that starts with "  vantrel " and ends in a backslash.
            continued = line.rfind("  vantrel ", 0) == 0 && line.back() == '\\';
        }
    }
    // A table's row keeps its columns apart when it goes on to a second line.
    const std::string simulate = Run({"help", "simulate"}).m_out;
    EXPECT_NE(simulate.find("\n  unplug_after=N unplug_in=PHASE mute=PHASE     PHASE: query,"),
              std::string::npos)
        << simulate;
    const std::string station = Run({"help", "station"}).m_out;
    EXPECT_NE(station.find("--device \\\n      sim:count=4,fast,return_after=500,new_board\n"),
              std::string::npos)
        << station;
    const CRun version = Run({"-V"});
    EXPECT_EQ(version.m_exitCode, 0);
    EXPECT_EQ(version.m_out.rfind("vantrel ", 0), 0u) << version.m_out;
    // Alone on the line the version is answered before the parser is built; anywhere
    // else the parser answers. Both say the same.
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {"--version"}, {"--seed", "7", "--version"}, {"info", "-V"}}) {
        // The exact text of the version is not fixed here; the -V run above is the reference, so a
        // new version number needs no change to the test.
        const CRun other = Run(line);
        EXPECT_EQ(other.m_exitCode, 0) << line.back();
        EXPECT_EQ(other.m_out, version.m_out) << line.back();
        EXPECT_EQ(other.m_err, "") << line.back();
    }

    for (const std::string command :
         {"info", "decrypt", "encrypt", "list", "upgrade", "simulate", "station report"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> words;
        // Splits "station report" into two arguments, as a shell would; the other names give one
        // word each.
        std::istringstream split(command);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
        // Builds both ways to ask, "help station report" and "station report --help", and the
        // pages have to be the same to the byte.
        std::vector<std::string> help{"help"};
        help.insert(help.end(), words.begin(), words.end());
        words.push_back("--help");
        const CRun viaHelp = Run(help);
        const CRun viaFlag = Run(words);
        EXPECT_EQ(viaHelp.m_exitCode, 0) << viaHelp.m_err;
        EXPECT_EQ(viaHelp.m_out, viaFlag.m_out);
        EXPECT_NE(viaHelp.m_out.find("Usage: vantrel " + command), std::string::npos)
            << viaHelp.m_out;
        // A top command gives two elements, as in "help info", while "help station report" gives
        // three and is left out.
        if (help.size() == 2) { // the examples are the top commands'
            EXPECT_GE(count(viaHelp.m_out, "\n  vantrel " + command), 2u) << viaHelp.m_out;
        }
        // The exit codes belong on the top page, so a command's page must not repeat them. The
        // other words must not turn up in a command's help either, not even within a longer word,
        // as this is a plain text search.
        for (const std::string noise :
             {"Exit codes", "REQUIRED", "TEXT", "FLOAT", "NONNEGATIVE", "=30"}) {
            EXPECT_EQ(viaHelp.m_out.find(noise), std::string::npos) << noise << " in\n"
                                                                    << viaHelp.m_out;
        }
    }
}

// A name that carries terminal escapes reaches the terminal as text, whichever view or
// message shows it: no run writes an escape of its own making from a name.
TEST_F(CliTest, NamesCannotDriveTheTerminal) {
    // Holds a clear-screen sequence, a window title sequence ended by BEL, and U+009B in UTF-8,
    // which some terminals take as the start of a sequence. The literal is split before "6n"
    // because a hex escape runs on over all hex digits that follow: "\x9b6" would be read as one
    // value too large for a char.
    const std::string evil = "fw\x1b[2J\x1b]0;owned\x07\xc2\x9b"
                             "6n";
    // What the user has to see: each control byte written out as a backslash, an x and two hex
    // digits, both bytes of the UTF-8 pair included. The doubled backslashes make this plain text.
    const std::string shown = "fw\\x1b[2J\\x1b]0;owned\\x07\\xc2\\x9b6n";
    const fs::path firmware = Path(evil + ".hex");
    WriteBytes(firmware, ReadBytes(kExample));
    const std::string missing = Path(evil + "-none.hex").string();
    const std::string node = "hid:" + Path(evil).string();
    const std::string socket = "socket:" + Path(evil + ".sock").string();
    struct CCase {
        std::vector<std::string> m_args;
        int m_exitCode;
    };
    // The name is passed in each role it can have: firmware file, device node, socket, output
    // folder, listening socket and database. One case uses two devices, which goes through the
    // view for several. Except for the first, the runs fail, so the name also comes back in error
    // messages.
    const CCase cases[] = {
        {{"info", firmware.string()}, 0},
        {{"info", missing}, 3},
        {{"upgrade", missing, "--device", "sim:fast"}, 3},
        {{"upgrade", firmware.string(), "--device", node, "--wait", "0"}, 4},
        {{"upgrade", firmware.string(), "--device", "sim:fast", "--device", socket}, 1},
        {{"decrypt", firmware.string(), "-o", Path(evil + "/plain.hex").string()}, 1},
        {{"simulate", "--listen", Path(evil + "/s.sock").string()}, 1},
        {{"station", "report", Path(evil + ".db").string()}, 2},
    };
    for (const CCase& c : cases) {
        // The names would be unreadable in a trace, so the case is told by its index in the array.
        SCOPED_TRACE(&c - cases);
        const CRun run = Run(c.m_args);
        EXPECT_EQ(run.m_exitCode, c.m_exitCode) << run.m_err;
        const std::string both = run.m_out + run.m_err;
        // Neither ESC nor BEL may appear at all, so the tool must not use colours of its own
        // either when its output goes to a file.
        EXPECT_EQ(both.find_first_of("\x1b\x07"), std::string::npos) << both;
        EXPECT_EQ(both.find("\xc2\x9b"), std::string::npos) << both;
        // Dropping the name altogether would satisfy the two checks above; this one asks that it
        // is still shown, in its written-out form.
        EXPECT_NE(both.find(shown), std::string::npos) << both;
    }
}

// The settings are secrets: no run prints them, whichever source gave them.
TEST_F(CliTest, NoOutputShowsTheSettings) {
    const std::string example = kExample.string();
    const fs::path config = Path("settings.toml");
    WriteBytes(config, ToBytes("seed = 0xA7\nstart_word = 0x12345678\n"));
    // The same two values in the ways they could be printed: 0x12345678 is 305419896 in decimal,
    // and 0xA7 is 167, with its hex digits in either case. Such short parts can be searched for
    // because the scratch path is made of letters.
    const std::vector<std::string> secrets{"12345678", "305419896", "A7", "a7", "167"};

    // These settings do not fit the example, so the runs that read it have reason to talk about
    // them. One run gives a start word of nine hex digits, too large for 32 bits, whose refusal
    // must not quote the value; the last one asks for help with both secrets already given.
    const std::vector<std::vector<std::string>> runs = {
        {"info", example, "--seed", "0xA7", "--start-word", "0x12345678"},
        {"info", "--json", example, "--seed", "167", "--start-word", "305419896"},
        {"decrypt", example, "--config", config.string()},
        {"encrypt", example, "--config", config.string()},
        {"info", example, "--start-word", "0x123456789"},
        {"--seed", "0xA7", "--start-word", "0x12345678", "info", "--help"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const CRun run = Run(args);
        // -1 is what CRun holds when nothing ran, and empty output would then pass the searches
        // below.
        EXPECT_NE(run.m_exitCode, -1);
        for (const std::string& secret : secrets) {
            EXPECT_EQ(run.m_out.find(secret), std::string::npos) << secret << " in\n" << run.m_out;
            EXPECT_EQ(run.m_err.find(secret), std::string::npos) << secret << " in\n" << run.m_err;
        }
    }

    // Changes the fixture's environment for the rest of the test, so these lines stay after the
    // runs that take the settings from options or from a file.
    m_env["VANTREL_SEED"] = "0xA7";
    m_env["VANTREL_START_WORD"] = "0x12345678";
    const CRun run = Run({"info", example});
    // With the default settings `info` accepts this file with 0, so 3 shows that the values from
    // the environment were really used and the search below is not an empty one.
    EXPECT_EQ(run.m_exitCode, 3);
    for (const std::string& secret : secrets) {
        EXPECT_EQ(run.m_err.find(secret), std::string::npos) << secret << " in\n" << run.m_err;
    }
}

} // namespace
} // namespace vantrel
