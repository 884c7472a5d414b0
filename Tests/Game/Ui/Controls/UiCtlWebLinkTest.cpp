// The web link: the page names of the six link types (a guild's blanks as underscores,
// UTF-8 and URL-encoded; a mission by its map kind and type), the tooltip without the
// scheme and, for the wiki, cut at the first "/", and on a live link the messages that set
// it, the values from the servers it refuses, and the label and availability answers.
#include "Game/Ui/Controls/UiCtlWebLink.h"

#include "Base/Services/Url.h"
#include "Game/Const/ConstMission.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace UiCtlWebLinkTestLocal {

// Searches for the first mission whose type equals the given one, or differs from it when the flag
// is false. The result 877 is one past the last index tried and means that none was found.
uint32_t MissionOfType(uint32_t type, bool is) {
    for (uint32_t m = 0; m < 877; ++m)
        if ((ConstMissionGetClientData(m)->type == type) == is)
            return m;
    return 877;
}

TEST(UiCtlWebLinkRules, PageNamesOfEveryType) {
    // The language is global state of the URL service, so it is set before any address is
    // formatted.
    UrlSetLanguage(0);
    const uint32_t explorable = MissionOfType(2, true), other = MissionOfType(2, false);
    ASSERT_LT(explorable, 877u);
    struct Case {
        uint32_t type, value;
        const char16_t* guild;
        uint32_t mapKind;
        std::string want;
    };
    // In the second guild name the letter U+00C4 becomes the UTF-8 bytes C3 84 and so %C3%84, "&"
    // becomes %26, and the blanks become underscores that stay unencoded. For missions, map kind 0
    // gives Outpost whatever the type. Kind 1 gives Explorable for type 2 and Mission for another
    // type.
    for (const Case& c : {
             Case{UI_WEBLINK_QUEST, 12, nullptr, 0, "Game_link:Quest_12"},
             Case{UI_WEBLINK_GUILD, 0, u"My Guild", 0, "Guild:My_Guild"},
             Case{UI_WEBLINK_GUILD, 0, u"\u00C4rger & Co", 0, "Guild:%C3%84rger_%26_Co"},
             Case{UI_WEBLINK_MISSION, explorable, nullptr, 0, "Game_link:Outpost_" + std::to_string(explorable)},
             Case{UI_WEBLINK_MISSION, explorable, nullptr, 1, "Game_link:Explorable_" + std::to_string(explorable)},
             Case{UI_WEBLINK_MISSION, other, nullptr, 1, "Game_link:Mission_" + std::to_string(other)},
             Case{UI_WEBLINK_SKILL, 3432, nullptr, 0, "Game_link:Skill_3432"},
             Case{UI_WEBLINK_PROFESSION, 10, nullptr, 0, "Game_link:Skills_for_profession_10"},
         })
        EXPECT_EQ(c.want, UiWebLinkPageName(c.type, c.value, c.guild, c.mapKind));
    // A link of the URL type takes its value as a URL id and is formatted directly, without a page
    // name.
    char url[256];
    UrlFormat(4, sizeof(url), url);
    EXPECT_EQ(url, UiWebLinkPage(UI_WEBLINK_URL, 4, nullptr, 0));
    UrlFormatPage(20, "Game_link:Quest_12", sizeof(url), url);
    EXPECT_EQ(url, UiWebLinkPage(UI_WEBLINK_QUEST, 12, nullptr, 0)) << "types 1 to 5 through URL 20's page format";
}

TEST(UiCtlWebLinkRules, TheTooltipDropsTheSchemeAndCutsWikiAddresses) {
    // The path stays whole here because the host is no wiki, unlike the third address, which loses
    // everything from its first "/".
    EXPECT_EQ(u"www.example.com/a/b", UiWebLinkTooltip("http://www.example.com/a/b"));
    EXPECT_EQ(u"www.example.com/a", UiWebLinkTooltip("HTTPS://www.example.com/a")) << "without case";
    EXPECT_EQ(u"wiki.example.com", UiWebLinkTooltip("HtTp://wiki.example.com/Game_link:Quest_5"));
    // Only http and https are dropped; another scheme stays in the text.
    EXPECT_EQ(u"ftp://x/y", UiWebLinkTooltip("ftp://x/y"));
}

class UiCtlWebLinkTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        UrlSetLanguage(0);
        m_link = FrameCreate(0, 0, 0, UiCtlWebLinkProc, nullptr, nullptr);
    }
    // The link writes its current page into the string given as the result, which lets the tests
    // see its state after each message.
    std::string Page() const {
        std::string page;
        FrameSendMessage(m_link, UI_WEBLINK_MSG_PAGE, nullptr, &page);
        return page;
    }
    uint32_t m_link = 0;
};

TEST_F(UiCtlWebLinkTest, MessagesSetTheLinkAndServerValuesPastTheTablesAreRefused) {
    EXPECT_EQ(UiWebLinkPage(UI_WEBLINK_URL, 4, nullptr, 0), Page()) << "URL id 4 from the start";
    // Starts at 0 so that the 1 must come from the answer to message 77.
    uint32_t available = 0;
    FrameSendMessage(m_link, 77, nullptr, &available);
    EXPECT_EQ(1u, available);
    FrameSendMessage(m_link, 72, (void*)u"My Guild", nullptr);
    // The guild page is kept as the known good state that the refused values below must not
    // disturb.
    const std::string guild = UiWebLinkPage(UI_WEBLINK_GUILD, 0, u"My Guild", 0);
    EXPECT_EQ(guild, Page());

    // Capturing starts only now, so the count below covers just the refusals.
    LogCapture log;
    const uint32_t quest = 1440;
    FrameSendMessage(m_link, 71, (void*)&quest, nullptr);
    // The pair is mission and map kind. Here the mission, 900, is past the 877 known ones; in the
    // next pair the mission is valid and the kind, 2, is refused.
    const uint32_t mission[2] = {900, 0};
    FrameSendMessage(m_link, 73, (void*)mission, nullptr);
    const uint32_t kind[2] = {0, 2};
    FrameSendMessage(m_link, 73, (void*)kind, nullptr);
    FrameSendMessage(m_link, 72, (void*)u"", nullptr);
    const uint32_t skill = 3433, profession = 11;
    FrameSendMessage(m_link, 74, (void*)&skill, nullptr);
    FrameSendMessage(m_link, 75, (void*)&profession, nullptr);
    EXPECT_EQ(guild, Page()) << "each refused, the link as it was";
    // One log entry for each refused message: quest, mission, map kind, empty guild name, skill
    // and profession.
    EXPECT_EQ(6u, g_logged.size());

    // A valid value still gets through after the refusals, so a bad one does not block the link.
    const uint32_t skillOk = 7;
    FrameSendMessage(m_link, 74, (void*)&skillOk, nullptr);
    EXPECT_EQ(UiWebLinkPage(UI_WEBLINK_SKILL, 7, nullptr, 0), Page());

    FrameSendMessage(m_link, 78, (void*)Coded(1), nullptr);
    ASSERT_TRUE(PumpIdle());
    TArray<char16_t> label;
    FrameSendMessage(m_link, 76, nullptr, &label);
    // The count includes the closing zero, so more than 1 means that the label has at least one
    // character.
    ASSERT_GT(label.Count(), 1u);
    EXPECT_EQ(u'\0', label[label.Count() - 1]);
}

using UiCtlWebLinkDeathTest = UiCtlWebLinkTest;
// An id that names no URL stops the program with an assertion, while the bad quest, guild,
// mission, skill and profession values are only logged and ignored. Both sides of the range are
// tried, 0 and 52.
TEST_F(UiCtlWebLinkDeathTest, AUrlIdOutsideTheTableIsOurOwnError) {
    const uint32_t ids[] = {0, 52};
    for (uint32_t id : ids)
        EXPECT_DEATH(FrameSendMessage(m_link, 70, (void*)&id, nullptr), "urlId");
}

} // namespace UiCtlWebLinkTestLocal
