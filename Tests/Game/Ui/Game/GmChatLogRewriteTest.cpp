// The rewrite of decoded chat lines: the player's part always quoted (tags in it shown
// literally), paragraph tags dropped on channel 11 only, template links except on
// channels 3 and 12, bracket groups that are no template left plain; and the filter on
// the player's runs only: listed words that are tag names never break the rewrite's
// tags, a link's code is kept unmasked, a suppress entry empties the line.
#include "Tests/Game/Chat/ChatTestSupport.h"

#include "Game/Account/Cli/AccountCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Ui/Game/GmChatLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmChatLogRewriteTestLocal {

using namespace ChatTestSupportLocal;

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 128 ? (char)c : '?');
    return out;
}

// A skill template code the account module accepts.
std::u16string SkillCode() {
    AccountTemplateDataSkill skill = {};
    skill.profPrimary = 1;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    AccountCliTemplateEncodeSkill(&skill, code);
    EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_SKILL, AccountCliTemplateCodeGetType(code));
    return code;
}

struct Result {
    std::u16string text;
    std::vector<GmChatLogLink> links;
    bool shown;
};

Result Rewrite(uint32_t commType, const std::u16string& decoded, int useFilter = 1) {
    GmChatLogRewriteArgs args = {commType, decoded.c_str(), {u"SkillNote", u"EquipNote"}, 0, useFilter};
    TArray<char16_t> out;
    TArray<GmChatLogLink> links;
    Result r;
    r.shown = GmChatLogRewrite(&args, &out, &links);
    EXPECT_GE(out.Count(), 1u);
    EXPECT_EQ(0, out[out.Count() - 1]) << "terminated";
    r.text = out.Data();
    r.links.assign(links.begin(), links.end());
    return r;
}

// The markup of one link with anchor a, name n, on a channel whose text colour is colour.
std::u16string Link(unsigned a, const std::u16string& note, const std::u16string& n, uint32_t colour) {
    const std::u16string anchor = std::u16string(u"<a=") + (char16_t)(u'0' + a);
    std::u16string colourText;
    for (char c : std::to_string(colour))
        colourText.push_back((char16_t)c);
    std::u16string count;
    for (char c : std::to_string(n.size()))
        count.push_back((char16_t)c);
    return anchor + u" color=@Quest>[" + note + u"</a>" + anchor + u" color=" + colourText + u"><quote=" + count +
           u">" + n + u"</a>" + anchor + u" color=@Quest>]</a>";
}

class GmChatLogRewriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ChatFilterResetForTests();
        std::filesystem::remove(UserDataPosix() + "/ChatFilter.ini");
    }
    void TearDown() override {
        std::filesystem::remove(UserDataPosix() + "/ChatFilter.ini");
        ChatFilterResetForTests();
    }
};

TEST_F(GmChatLogRewriteTest, PlayerTextIsQuotedParagraphsAndLinksByChannel) {
    const std::u16string code = SkillCode();
    const std::u16string sender = u"<a=1>Bob</a>: ";
    const uint32_t white = 0xFFE0E0E0;
    struct Case {
        const char* what;
        uint32_t commType;
        std::u16string player;  // after "<quote>"
        std::u16string shownAs; // after the sender's part
        unsigned links;
    };
    const std::vector<Case> cases = {
        {"tags are the player's text", 9, u"hi <b>x</b>", u"<quote=11>hi <b>x</b>", 0},
        {"a quote tag typed stays text", 9, u"<quote=2>ab", u"<quote=11><quote=2>ab", 0},
        {"paragraphs vanish on 11", 11, u"a<p>bc<p>", u"<quote=1>a<quote=2>bc", 0},
        {"other tags stay on 11", 11, u"<P>x<p", u"<quote=6><P>x<p", 0},
        {"paragraphs stay elsewhere", 9, u"a<p>b", u"<quote=5>a<p>b", 0},
        {"a template link on 11", 11, u"see [Build;" + code + u"] now",
         u"<quote=4>see " + Link(2, u"SkillNote", u"Build", white) + u"<quote=4> now", 1},
        {"a template link on 0", 0, u"[B;" + code + u"]", Link(2, u"SkillNote", u"B", white), 1},
        {"plain on 3", 3, u"[Build;" + code + u"]", u"", 0},
        {"not a template", 11, u"[a;zzzz]", u"<quote=8>[a;zzzz]", 0},
        {"an empty name", 11, u"[;" + code + u"]", u"", 0},
        {"an open bracket first", 11, u"[x[N;" + code + u"]!",
         u"<quote=2>[x" + Link(2, u"SkillNote", u"N", white) + u"<quote=1>!", 1},
        {"two links", 14, u"[A;" + code + u"][B;" + code + u"]",
         Link(2, u"SkillNote", u"A", white) + Link(3, u"SkillNote", u"B", white), 2},
        {"a link per paragraph", 11, u"[A;" + code + u"]<p>[B;" + code + u"]",
         Link(2, u"SkillNote", u"A", white) + Link(3, u"SkillNote", u"B", white), 2},
        {"empty player text", 9, u"", u"", 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // Lines whose whole player text stays one plain run.
        if (c.shownAs.empty())
            c.shownAs = c.player.empty() ? u"" : u"<quote=" + [&] {
                std::u16string n;
                for (char ch : std::to_string(c.player.size()))
                    n.push_back((char16_t)ch);
                return n;
            }() + u">" + c.player;
        const Result r = Rewrite(c.commType, sender + u"<quote>" + c.player);
        EXPECT_EQ(Narrow(sender + c.shownAs), Narrow(r.text));
        ASSERT_EQ(c.links, r.links.size());
        for (unsigned i = 0; i < c.links; ++i) {
            EXPECT_EQ(2 + i, r.links[i].anchor);
            EXPECT_EQ(ACCOUNT_TEMPLATE_CODE_SKILL, r.links[i].templateType);
            EXPECT_EQ(Narrow(code), Narrow(r.links[i].code));
        }
        EXPECT_TRUE(r.shown);
    }
}

TEST_F(GmChatLogRewriteTest, TradeChannelKeepsCodesPlainAndLinesWithoutPlayerTextStayWhole) {
    const std::u16string code = SkillCode();
    const Result trade = Rewrite(12, u"T: <quote>[N;" + code + u"]");
    EXPECT_TRUE(trade.links.empty());
    EXPECT_EQ(std::u16string::npos, trade.text.find(u"<a=2")) << Narrow(trade.text);
    const Result notice = Rewrite(10, u"<c=@Warning>You have <b>3</b> items</c>");
    EXPECT_EQ(Narrow(u"<c=@Warning>You have <b>3</b> items</c>"), Narrow(notice.text));
}

TEST_F(GmChatLogRewriteTest, FilterMasksPlayerRunsButNeverTheRewritesTags) {
    const std::u16string code = SkillCode();
    const std::u16string listedInCode = code.substr(1, 4);
    WriteFilterFile({u"quote=Censor,Anywhere", u"color=Censor,Anywhere", u"darn=Censor,Anywhere",
                     listedInCode + u"=Censor,Anywhere", u"spam=Suppress,Anywhere"});
    const uint32_t white = 0xFFE0E0E0;
    // Listed words that are tag names: the player's "<b>" stays quoted text, the word is
    // masked in place and every other character is unchanged.
    const Result tags = Rewrite(9, u"S: <quote><b>x</b> darn color");
    EXPECT_EQ(Narrow(u"S: <quote=19><b>x</b> ---- -----"), Narrow(tags.text));
    // A link whose code holds a listed word opens the code as pasted.
    const Result link = Rewrite(11, u"S: <quote>get [quote;" + code + u"]");
    ASSERT_EQ(1u, link.links.size());
    EXPECT_EQ(Narrow(code), Narrow(link.links[0].code));
    EXPECT_EQ(Narrow(u"-----"), Narrow(link.links[0].name)) << "the shown name is filtered";
    EXPECT_EQ(Narrow(u"S: <quote=4>get " + Link(2, u"SkillNote", u"-----", white)), Narrow(link.text));
    // A suppress entry in the player's text hides the line, links and all.
    for (const std::u16string& player : {std::u16string(u"buy spam"), u"[spam;" + code + u"]", std::u16string(u"ok<p>spam")}) {
        SCOPED_TRACE(Narrow(player));
        const Result gone = Rewrite(11, u"S: <quote>" + player);
        EXPECT_FALSE(gone.shown);
        EXPECT_EQ(u"", gone.text);
        EXPECT_TRUE(gone.links.empty());
    }
    // Without the filter the same words stay.
    EXPECT_EQ(Narrow(u"S: <quote=8>buy spam"), Narrow(Rewrite(9, u"S: <quote>buy spam", 0).text));
}

TEST(GmChatLogColors, ChannelsAndOthersAndLineMargins) {
    struct Case {
        uint32_t commType, text, name;
    };
    for (const Case c : {Case{0, 0xFFE0E0E0, 0xFFFFC060}, Case{3, 0xFFFFFFFF, 0xFFFFFF80},
                         Case{12, 0xFFFFC4C0, 0xFFFFC0C4}, Case{14, 0xFFE0E0E0, 0xFF80C0FF},
                         Case{15, 0xFFCCCCCC, 0xFFCCCCCC}, Case{0xFFFFFFFF, 0xFFCCCCCC, 0xFFCCCCCC}}) {
        EXPECT_EQ(c.text, GmChatLogGetColors(c.commType).text) << c.commType;
        EXPECT_EQ(c.name, GmChatLogGetColors(c.commType).name) << c.commType;
    }
    for (uint32_t language : {1u, 6u, 7u, 8u})
        EXPECT_EQ(6.0f, GmChatGetLineMargin(language));
    for (uint32_t language : {0u, 2u, 5u, 9u})
        EXPECT_EQ(2.0f, GmChatGetLineMargin(language));
}

} // namespace GmChatLogRewriteTestLocal
