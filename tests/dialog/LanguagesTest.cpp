#include "dialog/Languages.h"

#include "controller/ShownText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(ChooseCatalogue, TakesTheFirstLanguageWithACatalogueInAnySpelling) {
    struct Case {
        std::vector<std::string> m_preferred;
        std::string m_catalogue;
    };
    const Case cases[] = {
        {{"de_DE.UTF-8"}, "de"},
        {{"de-AT"}, "de"},
        {{"fr_CA@euro"}, "fr"},
        {{"es-419"}, "es"},
        {{"zh_CN.UTF-8"}, "zh_CN"},
        {{"zh-Hans-CN"}, "zh_CN"},
        {{"zh-SG"}, "zh_CN"},
        {{"zh"}, "zh_CN"},
        // Traditional characters: no Simplified catalogue, the next language or English.
        {{"zh-Hant-TW", "fr"}, "fr"},
        {{"zh_TW.UTF-8"}, ""},
        // Without a catalogue the next one wanted; English ends the search.
        {{"nl-NL", "es-ES", "de"}, "es"},
        {{"en-GB", "de-DE"}, ""},
        {{"C"}, ""},
        {{"POSIX"}, ""},
        {{}, ""},
        {{"ja-JP"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseCatalogue(c.m_preferred), c.m_catalogue)
            << (c.m_preferred.empty() ? std::string("(none)") : c.m_preferred.front());
    }
}

TEST(FillText, PutsTheFiguresWhereTheFormatSaysAndLeavesOtherPercentSigns) {
    EXPECT_EQ(FillText("Programming %1 %, %2 left", {"40", "0:06"}), "Programming 40 %, 0:06 left");
    // A catalogue may put them in another order.
    EXPECT_EQ(FillText("%2 restant, %1 %", {"40", "0:06"}), "0:06 restant, 40 %");
    EXPECT_EQ(FillText("100 %", {}), "100 %");
    EXPECT_EQ(FillText("%3 missing", {"a"}), " missing");
}

} // namespace
} // namespace vantrel
