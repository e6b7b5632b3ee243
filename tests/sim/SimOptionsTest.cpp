#include "sim/SimulatorOptions.h"
#include "usb/TransportFactory.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(simOptions, ParsesEveryKey) {
    CSimulatorOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions(
        "interval=0.5, erase=250,word_us=1.5,seed=0x10,drop_in=0.05,drop_out=0.1,corrupt=0.01,"
        "delay=300,wrong_code=1,noise=3,split=7,unplug_after=40,unplug_in=program,mute=verify,"
        "lose_reply=3,flip_bit,return_after=2000,new_board,start_word=0xDEADBEEF",
        o, error))
        << error;
    EXPECT_EQ(o.m_reportIntervalUs, 500u);
    EXPECT_EQ(o.m_eraseTimeUs, 250000u);
    EXPECT_EQ(o.m_wordWriteNs, 1500u);
    EXPECT_EQ(o.m_seed, 16u);
    EXPECT_DOUBLE_EQ(o.m_dropIn, 0.05);
    EXPECT_DOUBLE_EQ(o.m_dropOut, 0.1);
    EXPECT_DOUBLE_EQ(o.m_corrupt, 0.01);
    EXPECT_EQ(o.m_replyDelayUs, 300000u);
    EXPECT_DOUBLE_EQ(o.m_wrongCode, 1.0);
    EXPECT_EQ(o.m_noiseBytes, 3u);
    EXPECT_EQ(o.m_splitBytes, 7u);
    EXPECT_EQ(o.m_unplugAfterFrames, 40u);
    EXPECT_EQ(o.m_unplugInCommand, 3);
    EXPECT_EQ(o.m_muteCommand, 4);
    EXPECT_EQ(o.m_loseReplyTo, 3u);
    EXPECT_TRUE(o.m_flipBit);
    EXPECT_EQ(o.m_returnAfterUs, 2000000u);
    EXPECT_TRUE(o.m_newBoard);
    EXPECT_EQ(o.m_startWord, 0xDEADBEEFu);
}

TEST(simOptions, FastZeroesTimingsAndLaterItemsWin) {
    CSimulatorOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions("fast,interval=2,", o, error)) << error;
    EXPECT_EQ(o.m_reportIntervalUs, 2000u);
    EXPECT_EQ(o.m_eraseTimeUs, 0u);
    EXPECT_EQ(o.m_wordWriteNs, 0u);
    EXPECT_FALSE(o.m_startWord.has_value());
    EXPECT_FALSE(o.m_returnAfterUs.has_value());
}

struct CBadOption {
    const char* m_text;
    const char* m_mentions; // the error must name this
};

void PrintTo(const CBadOption& c, std::ostream* out) {
    *out << c.m_text;
}

class simOptionsErrors : public testing::TestWithParam<CBadOption> {};

TEST_P(simOptionsErrors, NameTheBadItemAndLeaveOptionsAlone) {
    CSimulatorOptions o;
    o.m_seed = 99;
    std::string error;
    EXPECT_FALSE(ParseSimulatorOptions(GetParam().m_text, o, error));
    EXPECT_NE(error.find(GetParam().m_mentions), std::string::npos) << error;
    EXPECT_EQ(o.m_seed, 99u);
    EXPECT_EQ(o.m_reportIntervalUs, 1000u) << "a failed parse must not apply earlier items";
}

INSTANTIATE_TEST_SUITE_P(
    Table, simOptionsErrors,
    testing::Values(CBadOption{"interval=0,bogus=1", "unknown simulator option 'bogus'"},
                    CBadOption{"interval=0,drop_in=1.5", "'drop_in=1.5'"},
                    CBadOption{"interval=0,corrupt=-0.1", "'corrupt=-0.1'"},
                    CBadOption{"interval=0,erase=", "'erase': a value is needed"},
                    CBadOption{"interval=0,delay", "'delay': a value is needed"},
                    CBadOption{"interval=0,erase=fast", "'erase=fast'"},
                    CBadOption{"interval=0,word_us=1e3", "'word_us=1e3'"},
                    CBadOption{"interval=0,split=64", "from 0 to 63"},
                    CBadOption{"interval=0,noise=-1", "'noise=-1'"},
                    CBadOption{"interval=0,mute=run", "query, erase, program or verify"},
                    CBadOption{"interval=0,unplug_in=Program", "'unplug_in=Program'"},
                    CBadOption{"interval=0,start_word=0x100000000", "32-bit"},
                    CBadOption{"interval=0,seed=0x", "'seed': expected"},
                    CBadOption{"interval=0,flip_bit=2", "'flip_bit=2'"},
                    CBadOption{"interval=0,=3", "has no name"},
                    // Which of two was meant cannot be told.
                    CBadOption{"interval=0,fast,fast", "'fast' is given twice"},
                    CBadOption{"seed=1,drop_in=0.1, seed=2", "'seed' is given twice"},
                    CBadOption{"flip_bit,interval=0,flip_bit=0", "'flip_bit' is given twice"}));

// The start word is a cipher setting and the seed stands beside it in a spec: no error
// about a spec repeats their values, whatever is wrong with it.
TEST(simOptions, ErrorsNeverShowTheStartWordOrTheSeed) {
    for (const char* text : {"start_word=0x13572468,start_word=0x13572468",
                             "seed=0x13572468,seed=1", "start_word=0x135724689", "seed=0x13572468z",
                             "=0x13572468", "start_word=0x13572468,seed=0x13572468,bogus=1"}) {
        CSimulatorOptions o;
        std::string error;
        EXPECT_FALSE(ParseSimulatorOptions(text, o, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("13572468"), std::string::npos) << error;

        // The device spec as a whole, blanks around the names included.
        CManualClock clock;
        std::string specError;
        EXPECT_FALSE(CreateTransport(std::string("sim: ") + text, clock, specError));
        EXPECT_NE(specError.find("device spec 'sim:"), std::string::npos) << specError;
        EXPECT_EQ(specError.find("13572468"), std::string::npos) << specError;
    }
}

} // namespace
} // namespace vantrel
