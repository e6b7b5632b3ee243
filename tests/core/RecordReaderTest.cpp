#include "codec/Crc16.h"
#include "image/FirmwareFile.h"
#include "support/TestHex.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::BytesOf;
using test::Data;
using test::Linear;

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<std::uint8_t> record; // what the first read yields
    std::uint32_t position;           // ReaderPosition afterwards
    std::uint32_t recordsRead;
};

class RecordReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReader, ReadsOneLine) {
    const ReadCase& c = GetParam();
    CFirmwareFile file;
    file.AdoptUncheckedText(BytesOf(c.text));
    std::vector<std::uint8_t> out(255, 0xEE);
    const std::uint16_t got = file.ReadRecord(out.data(), 255);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + got), c.record);
    EXPECT_EQ(file.ReaderPosition(), c.position);
    EXPECT_EQ(file.RecordsRead(), c.recordsRead);
}

const std::string kSixteen = Data(0x0010, std::vector<std::uint8_t>(16, 0xAB));

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReader,
    ::testing::Values(
        ReadCase{"sixteen_data_bytes", kSixteen,
                 [] {
                     std::vector<std::uint8_t> r = {0x10, 0x00, 0x10, 0x00};
                     r.insert(r.end(), 16, 0xAB);
                     r.push_back(std::uint8_t(0x100 - ((0x10 + 0x10 + 16 * 0xAB) & 0xFF)));
                     return r;
                 }(),
                 45, 1},
        ReadCase{"blank_line", "\r\n:00000001FF\r\n", {}, 0, 0},
        ReadCase{"leading_space", " :00000001FF\r\n", {}, 0, 0},
        ReadCase{"colon_only", ":\r\n:00000001FF\r\n", {}, 3, 1},
        ReadCase{"lower_case", ":0a00ff00\r\n", {0x0A, 0x00, 0xFF, 0x00}, 11, 1},
        // The checksum is not the reader's business.
        ReadCase{
            "wrong_checksum", ":0100000012EE\r\n", {0x01, 0x00, 0x00, 0x00, 0x12, 0xEE}, 15, 1},
        // A lone last digit reads as its own value, a non-digit pair as 0.
        ReadCase{"odd_digits", ":0A1\r\n", {0x0A, 0x01}, 6, 1},
        ReadCase{"non_hex_pair", ":G1A\r\n", {0x00, 0x0A}, 6, 1},
        // No CR LF in the first 45 characters: the line is those 45, 22 pairs.
        ReadCase{"overlong_line", ":" + std::string(60, '1') + "\r\n",
                 std::vector<std::uint8_t>(22, 0x11), 47, 1},
        ReadCase{"last_line_without_crlf", ":0102", {0x01, 0x02}, 7, 1},
        ReadCase{"lf_only", ":0102\n:0304\n", {0x01, 0x02, 0x00, 0x03, 0x04, 0x00}, 14, 1}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RecordReader, NeverWritesBeyondCapacity) {
    CFirmwareFile file;
    file.AdoptUncheckedText(BytesOf(kSixteen));
    std::vector<std::uint8_t> out(8, 0xEE);
    EXPECT_EQ(file.ReadRecord(out.data(), 5), 5);
    EXPECT_EQ(out[5], 0xEE);
}

TEST(RecordReader, ReadsNothingPastTheEnd) {
    CFirmwareFile file;
    file.AdoptUncheckedText(BytesOf(":00000001FF\r\n"));
    std::vector<std::uint8_t> out(255);
    EXPECT_EQ(file.ReadRecord(out.data(), 255), 5);
    EXPECT_EQ(file.ReadRecord(out.data(), 255), 0);
    EXPECT_EQ(file.RecordsRead(), 1u);
}

struct ImageCase {
    const char* name;
    std::string text;
    std::uint32_t start;
    std::uint32_t length;
};

class ImageBuild : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageBuild, Window) {
    const ImageCase& c = GetParam();
    CFirmwareFile file;
    file.AdoptUncheckedText(BytesOf(c.text));
    const ImageSummary s = file.BuildImage();
    EXPECT_EQ(s.m_start, c.start);
    EXPECT_EQ(s.m_length, c.length);
    const auto image = file.FlashImage();
    if (c.length != 0) {
        EXPECT_EQ(s.m_crc, ComputeCrc16(image.data() + (c.start - kFlashImageBase), c.length));
    } else {
        EXPECT_EQ(s.m_crc, 0);
    }
}

std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = std::uint8_t(first + i);
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageBuild,
    ::testing::Values(
        ImageCase{"seventeen_bytes", Linear(0x1D00) + Data(0, Ramp(16)) + Data(16, Ramp(1)),
                  0x9D000000, 20},
        ImageCase{"unaligned_start", Linear(0x1D00) + Data(3, Ramp(13)), 0x9D000000, 16},
        ImageCase{"aligned_inside", Linear(0x1D00) + Data(4, Ramp(15)), 0x9D000004, 16},
        ImageCase{"kseg0_base", Linear(0x9D00) + Data(0x100, Ramp(4)), 0x9D000100, 4},
        ImageCase{"boot_flash_skipped",
                  Linear(0x1D00) + Data(0, Ramp(4)) + Linear(0x1FC0) + Data(0, Ramp(16)) +
                      Linear(0xBFC0) + Data(0, Ramp(16)),
                  0x9D000000, 4},
        // KSEG1 (0xBD......) is program flash too: the device writes it there, so the
        // image holds it at its KSEG0 place.
        ImageCase{"uncached_segment_folded", Linear(0xBD00) + Data(0, Ramp(16)), 0x9D000000, 16},
        ImageCase{"uncached_segment_widens_the_window",
                  Linear(0x9D00) + Data(0x10, Ramp(4)) + Linear(0xBD00) + Data(0x40, Ramp(3)),
                  0x9D000010, 0x34},
        ImageCase{"uncached_boot_flash_skipped",
                  Linear(0x1D00) + Data(0, Ramp(4)) + Linear(0xBFC0) + Data(0, Ramp(16)),
                  0x9D000000, 4},
        ImageCase{"segment_base", test::Record(0x02, 0, {0x10, 0x00}) + Data(0, Ramp(4)), 0, 0},
        // After an end-of-file record the walk goes on with both bases back at 0,
        // which puts this record at 0x80000000: below the image, so it is left out.
        ImageCase{"records_after_eof",
                  Linear(0x1D00) + Data(0, Ramp(4)) + test::EndOfFile() + Data(8, Ramp(4)),
                  0x9D000000, 4},
        ImageCase{"no_data", test::EndOfFile(), 0, 0},
        // Reaching past the end of the image is clipped, never written outside it.
        ImageCase{"clipped_at_end", Linear(0x1D0F) + Data(0xFFF8, Ramp(16)), 0x9D0FFFF8, 8}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ImageBuild, LaterRecordsWinAndEachBuildStartsErased) {
    CFirmwareFile file;
    file.AdoptUncheckedText(
        BytesOf(Linear(0x1D00) + Data(0, {1, 2, 3, 4}) + Data(2, {9, 9}) + Data(0x40, {7})));
    file.BuildImage();
    auto image = file.FlashImage();
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 4),
              (std::vector<std::uint8_t>{1, 2, 9, 9}));
    EXPECT_EQ(image[0x40], 7);
    EXPECT_EQ(image[0x41], 0xFF);

    file.AdoptUncheckedText(BytesOf(Linear(0x1D00) + Data(0, {5})));
    const ImageSummary s = file.BuildImage();
    image = file.FlashImage();
    EXPECT_EQ(image[0], 5);
    EXPECT_EQ(image[1], 0xFF);
    EXPECT_EQ(image[0x40], 0xFF);
    EXPECT_EQ(s.m_length, 4u);
}

TEST(ImageBuild, ShortRecordClaimingMoreBytesReadsZeros) {
    CFirmwareFile file;
    // Count 4, one data byte on the line: the rest of the claimed bytes read as zeros,
    // never as leftovers of the previous, longer record.
    file.AdoptUncheckedText(
        BytesOf(Linear(0x1D00) + Data(0x10, Ramp(16, 0x80)) + ":04002000AA00\r\n"));
    file.BuildImage();
    const auto image = file.FlashImage();
    EXPECT_EQ(image[0x20], 0xAA);
    EXPECT_EQ(image[0x21], 0x00);
    EXPECT_EQ(image[0x23], 0x00);
}

} // namespace
} // namespace vantrel
