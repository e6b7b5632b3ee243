/*
 * Checks framing in both directions. A body gets its CRC, low byte first, control bytes are
 * escaped with 0x10, and the result is enclosed in 0x01 and 0x04. The parser undoes this and keeps
 * its state between calls, so a frame may arrive in pieces. Its receive buffer holds body and CRC,
 * and the fill count covers both. Taking a frame clears only the complete flag; an unescaped 0x01
 * or a full buffer makes filling start from the front again.
 */
#include "codec/FrameCodec.h"

#include <gtest/gtest.h>
#include <vector>

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The body must be in the request buffer before EncodeFrame, which is told only its length. The
// frame is copied out because the codec ends with this function.
Bytes Encode(const Bytes& body) {
    CFrameCodec codec;
    std::copy(body.begin(), body.end(), codec.RequestBuffer());
    codec.EncodeFrame(std::uint16_t(body.size()));
    return {codec.TransmitFrame(), codec.TransmitFrame() + codec.TransmitLength()};
}

TEST(FrameCodec, EncodesEscapedFrames) {
    struct Case {
        Bytes body;
        Bytes frame;
    };
    // Body 02 has the CRC 0x2042, sent as 42 20. None of these bytes needs an escape, so the frame
    // is 01 02 42 20 04.
    const Case cases[] = {
        // The command code and the CRC's high byte 0x10 are both escaped.
        {{0x01}, {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}},
        {{0x02}, {0x01, 0x02, 0x42, 0x20, 0x04}},
        {{0x05}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
        {{0x04, 0x00, 0x00, 0x00, 0x9D, 0x00, 0x10, 0x00, 0x00, 0xCD, 0xAB},
         {0x01, 0x10, 0x04, 0x00, 0x00, 0x00, 0x9D, 0x00, 0x10, 0x10, 0x00, 0x00, 0xCD, 0xAB, 0x1C,
          0x47, 0x04}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.body), c.frame);
    }
}

struct DecodeCase {
    const char* name;
    std::vector<Bytes> calls; // each element is one ParseBytes call
    bool complete;
    Bytes held; // receive buffer [0, fill count)
};

class FrameDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FrameDecode, Decodes) {
    const DecodeCase& c = GetParam();
    CFrameCodec codec;
    for (const Bytes& call : c.calls) {
        codec.ParseBytes(call.data(), std::uint16_t(call.size()));
    }
    EXPECT_EQ(codec.FrameComplete(), c.complete);
    EXPECT_EQ(Bytes(codec.ReceiveBuffer(), codec.ReceiveBuffer() + codec.FillCount()), c.held);
}

// A wrong CRC does not end a call: parsing goes on and takes the good frame behind it. A complete
// frame does end it. In the split case the 0x10 closing the first call must still count when 0x01
// opens the second, or that 0x01 would restart the frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDecode,
    ::testing::Values(
        DecodeCase{"plain", {{0x01, 0x02, 0x42, 0x20, 0x04}}, true, {0x02, 0x42, 0x20}},
        DecodeCase{
            "escaped", {{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}}, true, {0x01, 0x21, 0x10}},
        DecodeCase{"escape split across calls",
                   {{0x01, 0x10}, {0x01, 0x21, 0x10, 0x10, 0x04}},
                   true,
                   {0x01, 0x21, 0x10}},
        DecodeCase{"nothing held", {{0x01, 0x04}}, false, {}},
        // Two bytes whose CRC field of 0 matches the CRC of nothing: still too short.
        DecodeCase{"too short", {{0x01, 0x00, 0x00, 0x04}}, false, {0x00, 0x00}},
        DecodeCase{"bad CRC then a good frame",
                   {{0x01, 0x02, 0x42, 0x21, 0x04, 0x01, 0x02, 0x42, 0x20, 0x04}},
                   true,
                   {0x02, 0x42, 0x20}},
        DecodeCase{"unescaped SOH restarts",
                   {{0x01, 0x07, 0x07, 0x01, 0x02, 0x42, 0x20, 0x04}},
                   true,
                   {0x02, 0x42, 0x20}},
        DecodeCase{"DLE before an ordinary byte is dropped", {{0x01, 0x10, 0x41}}, false, {0x41}},
        // The bytes after the first EOT in the same call are not taken.
        DecodeCase{"stops at a complete frame",
                   {{0x01, 0x02, 0x42, 0x20, 0x04, 0x01, 0x03, 0x63, 0x30, 0x04}},
                   true,
                   {0x02, 0x42, 0x20}},
        DecodeCase{"noise before SOH is discarded",
                   {{0x55, 0x66, 0x00, 0x01, 0x02, 0x42, 0x20, 0x04}},
                   true,
                   {0x02, 0x42, 0x20}},
        DecodeCase{"empty call", {{}}, false, {}}),
    [](const auto& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "too short"
        // becomes "too_short".
        std::string name = param.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(FrameCodec, EscapedSohIsData) {
    // Body 01 01 with its CRC, SOH escaped inside the body.
    const Bytes frame = Encode({0x03, 0x01});
    CFrameCodec codec;
    codec.ParseBytes(frame.data(), std::uint16_t(frame.size()));
    ASSERT_TRUE(codec.FrameComplete());
    // Had the escaped 0x01 been taken as a frame start, the buffer would have been refilled from
    // index 0 with what follows it.
    EXPECT_EQ(codec.ReceiveBuffer()[1], 0x01);
}

TEST(FrameCodec, FillCountSurvivesTakingTheFrame) {
    CFrameCodec codec;
    const Bytes first = {0x01, 0x02, 0x42, 0x20, 0x04};
    codec.ParseBytes(first.data(), std::uint16_t(first.size()));
    ASSERT_TRUE(codec.FrameComplete());
    // The first frame left 02 42 20 in the buffer, and clearing the flag does not remove them, so
    // 0x77 becomes the fourth byte.
    codec.ClearFrameComplete();
    const Bytes more = {0x77};
    codec.ParseBytes(more.data(), 1);
    EXPECT_EQ(codec.FillCount(), 4); // appended behind the handled frame
}

TEST(FrameCodec, WrapsAfter253BytesWithoutSoh) {
    CFrameCodec codec;
    // 0x55 is no control byte, and it is stored although no frame was opened. The byte after the
    // 253rd goes to index 0 and the count restarts at 1.
    Bytes filler(253, 0x55);
    codec.ParseBytes(filler.data(), std::uint16_t(filler.size()));
    EXPECT_EQ(codec.FillCount(), 253);
    const Bytes next = {0x66};
    codec.ParseBytes(next.data(), 1);
    EXPECT_EQ(codec.FillCount(), 1);
    EXPECT_EQ(codec.ReceiveBuffer()[0], 0x66);
}

TEST(FrameCodec, EveryBodyRoundTripsInAnyChunking) {
    Bytes body;
    for (int i = 0; i < 240; ++i) {
        // Mixes in all three control bytes: i = 7 gives 0x10, i = 5 gives 0x01 and i = 3 gives
        // 0x04. With its CRC the body takes 242 bytes, which stays below the 253 where the buffer
        // wraps.
        body.push_back(std::uint8_t(i % 7 == 0 ? 0x10 : i % 5 == 0 ? 0x01 : i % 3 == 0 ? 0x04 : i));
    }
    const Bytes frame = Encode(body);
    // Chunks of one byte part each 0x10 from the byte it escapes; the larger sizes cut the frame
    // at other places.
    for (std::size_t chunk : {1u, 2u, 3u, 64u}) {
        CFrameCodec codec;
        for (std::size_t at = 0; at < frame.size(); at += chunk) {
            const std::size_t n = std::min(chunk, frame.size() - at);
            codec.ParseBytes(frame.data() + at, std::uint16_t(n));
        }
        ASSERT_TRUE(codec.FrameComplete()) << chunk;
        EXPECT_EQ(Bytes(codec.ReceiveBuffer(), codec.ReceiveBuffer() + body.size()), body);
        EXPECT_EQ(codec.FillCount(), body.size() + 2);
    }
}

} // namespace
} // namespace vantrel
