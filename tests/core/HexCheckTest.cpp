#include "image/HexCheck.h"

#include "support/TestHex.h"

#include <gtest/gtest.h>
#include <string>

namespace vantrel {
namespace {

using test::Data;
using test::EndOfFile;
using test::Linear;

// The address record fills the first 17 characters, CR LF included, which is why substr(0, 17)
// below yields just that line.
const std::string kGood = Linear(0x1D00) + Data(0, {1, 2, 3, 4}) + EndOfFile();

struct RefusalCase {
    const char* name;
    std::string text;
    ELoadError cause;
    // Counted from 1; 0 means that the text as a whole is at fault, as when no record holds data
    // for program flash.
    std::uint32_t line;
    const char* message; // a part of the message
};

class HexCheckRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HexCheckRefusal, NamesCauseAndLine) {
    const RefusalCase& c = GetParam();
    CHexTextSummary summary;
    CLoadError error;
    const auto text = test::BytesOf(c.text);
    EXPECT_FALSE(CheckHexText(text.data(), std::uint32_t(text.size()), summary, error));
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_line, c.line);
    EXPECT_NE(error.m_message.find(c.message), std::string::npos) << error.m_message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexCheckRefusal,
    ::testing::Values(
        RefusalCase{"not_a_record", "garbage\r\n", ELoadError::NotARecord, 1, "':'"},
        RefusalCase{"blank_line_inside", Linear(0x1D00) + "\r\n" + Data(0, {1}) + EndOfFile(),
                    ELoadError::BlankLine, 2, "blank"},
        RefusalCase{"lf_only", Linear(0x1D00) + ":0100000001FE\n", ELoadError::BadLineEnd, 2,
                    "LF alone"},
        RefusalCase{"cr_only", ":0100000001FE\r:00000001FF\r\n", ELoadError::BadLineEnd, 1,
                    "CR alone"},
        RefusalCase{"no_final_crlf", Linear(0x1D00) + ":00000001FF", ELoadError::BadLineEnd, 2,
                    "no CR LF"},
        RefusalCase{"odd_digits", ":0100000001F\r\n", ELoadError::OddDigits, 1, "odd"},
        RefusalCase{"bad_character", ":01000000G1FE\r\n", ELoadError::BadCharacter, 1, "'G'"},
        RefusalCase{"too_short", ":00000001\r\n", ELoadError::TooShort, 1, "at least 5"},
        RefusalCase{"seventeen_data_bytes",
                    Linear(0x1D00) + Data(0, std::vector<std::uint8_t>(17, 0)),
                    ELoadError::TooManyDataBytes, 2, "17 data bytes"},
        RefusalCase{"count_mismatch", ":0200000001FD\r\n", ELoadError::CountMismatch, 1, "says 2"},
        RefusalCase{"bad_checksum", kGood.substr(0, 17) + ":0400000001020304F1\r\n",
                    ELoadError::BadChecksum, 2, "record checksum is 0xF1, expected 0xF2"},
        RefusalCase{"bad_type", ":0000000AF6\r\n", ELoadError::BadRecordType, 1, "0x0A"},
        RefusalCase{"text_after_last_record", kGood + "\r\nTRAILER\r\n", ELoadError::BlankLine, 4,
                    "blank"},
        RefusalCase{"no_data_record", Linear(0x1D00) + EndOfFile(), ELoadError::NoDataRecord, 0,
                    "no data record"},
        RefusalCase{"only_boot_flash_data", Linear(0x1FC0) + Data(0, {1}) + EndOfFile(),
                    ELoadError::NoDataRecord, 0, "for program flash"},
        RefusalCase{"only_empty_data_records", ":020000041D00DD\r\n:0000000000\r\n:00000001FF\r\n",
                    ELoadError::NoDataRecord, 0, "with bytes for program flash"},
        RefusalCase{"below_the_image", Linear(0x1CFF) + Data(0xFFF0, {1}), ELoadError::OutsideFlash,
                    2, "0x9CFFFFF0"},
        RefusalCase{"across_the_end", Linear(0x1D0F) + Data(0xFFFC, {1, 2, 3, 4, 5}),
                    ELoadError::OutsideFlash, 2, "outside program flash"},
        // The device refuses an address record of any other length, after the erase.
        RefusalCase{"linear_address_of_one_byte",
                    kGood + test::Record(0x04, 0, {0x1D}) + Data(0, {1}),
                    ELoadError::BadAddressRecord, 4, "type 0x04) holds 1 data bytes"},
        RefusalCase{"segment_address_of_three_bytes",
                    kGood + test::Record(0x02, 0, {0x10, 0x00, 0x00}), ELoadError::BadAddressRecord,
                    4, "type 0x02) holds 3"},
        RefusalCase{"linear_address_of_no_bytes", test::Record(0x04, 0, {}) + kGood,
                    ELoadError::BadAddressRecord, 1, "the device takes exactly 2"},
        // Flash can take only one value per byte; the later line is named, and the other.
        RefusalCase{"overlap_with_other_bytes",
                    Linear(0x1D00) + Data(0, {1, 2, 3, 4}) + Data(0x40, {7}) + Data(2, {3, 9}),
                    ELoadError::ConflictingData, 4, "data at 0x9D000003 differs from what line 2"},
        RefusalCase{"overlap_through_the_uncached_alias",
                    Linear(0x1D00) + Data(0x10, {1, 2, 3, 4}) + Linear(0xBD00) +
                        Data(0x0C, {1, 2, 3, 4, 1, 2, 3, 5}),
                    ELoadError::ConflictingData, 4, "0xBD000013 differs from what line 2"},
        RefusalCase{"overlap_in_boot_flash_out_of_order",
                    Linear(0x1D00) + Data(0, {1}) + Linear(0x1FC0) + Data(0x2FF8, {1, 2}) +
                        Data(0x2FF0, std::vector<std::uint8_t>(9, 0)),
                    ELoadError::ConflictingData, 5, "from what line 4"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HexCheck, AcceptsRealisticTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t records;
    };
    const Case cases[] = {
        {"minimal", kGood, 3},
        {"trailing blank space", kGood + "\r\n \t\r\n", 3},
        {"lower-case digits", ":020000041d00dd\r\n:0100000001fe\r\n", 2},
        {"boot flash and config words",
         Linear(0x1D00) + Data(0, {1, 2, 3, 4}) + Linear(0x1FC0) +
             Data(0x2FF0, std::vector<std::uint8_t>(16, 0xFF)) + EndOfFile(),
         5},
        {"last byte of the image", Linear(0x1D0F) + Data(0xFFFC, {1, 2, 3, 4}), 2},
        {"the same bytes twice", kGood + Linear(0x9D00) + Data(2, {3, 4, 0xFF}), 5},
        {"program flash through the uncached alias only",
         Linear(0xBD00) + Data(0, {1, 2}) + EndOfFile(), 3},
    };
    for (const Case& c : cases) {
        CHexTextSummary summary;
        CLoadError error;
        const auto text = test::BytesOf(c.text);
        EXPECT_TRUE(CheckHexText(text.data(), std::uint32_t(text.size()), summary, error))
            << c.name << ": line " << error.m_line << ": " << error.m_message;
        EXPECT_EQ(summary.m_recordCount, c.records) << c.name;
    }
}

// What no verify can cover: each byte outside program flash, once, by the address the
// device writes; program flash through any address form counts as covered.
TEST(HexCheck, CountsTheBytesNoVerifyCovers) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t uncovered;
    };
    const Case cases[] = {
        {"program flash only", kGood, 0},
        {"program flash through three forms",
         kGood + Linear(0x9D00) + Data(8, {1}) + Linear(0xBD00) + Data(16, {1}), 0},
        {"configuration words", kGood + Linear(0x1FC0) + Data(0x2FF0, {1, 2, 3, 4}), 4},
        {"boot flash twice, the second time through KSEG1",
         kGood + Linear(0x1FC0) + Data(0, {1, 2, 3, 4}) + Linear(0xBFC0) + Data(2, {3, 4, 5}), 5},
        {"no memory at all", kGood + Linear(0xBF00) + Data(0, {1, 2}), 2},
    };
    for (const Case& c : cases) {
        CHexTextSummary summary;
        CLoadError error;
        const auto text = test::BytesOf(c.text);
        ASSERT_TRUE(CheckHexText(text.data(), std::uint32_t(text.size()), summary, error))
            << c.name << ": line " << error.m_line << ": " << error.m_message;
        EXPECT_EQ(summary.m_window.m_uncoveredBytes, c.uncovered) << c.name;
    }
}

} // namespace
} // namespace vantrel
