// The title highlight of a character's label: a highlighted player whose player record
// names a title, in an outpost, gets a highlight record naming the agent (whose title
// text the character client gives for the title, the player's sex and with its rank)
// and three quarters of its light name colour; every other character and map gives none.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Engine/Text/Text.h"
#include "Engine/Text/TextLocal.h"

namespace {

using IAgentView::CCharView;

class AvCharTitleTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        static const AvSeamFactories s_factories = {nullptr, nullptr, nullptr};
        AvSeamSetFactories(&s_factories);
        // The tier text with its rank is built by the text engine.
        PropContextSetSlot(PROP_SLOT_TEXT, TextContextCreate());
    }
    void TearDown() override {
        TextContextDestroy((TextContext*)PropContextGetSlot(PROP_SLOT_TEXT));
        PropContextSetSlot(PROP_SLOT_TEXT, nullptr);
        AvTest::TearDown();
    }
    // The title tier's name as the server sends it: a coded text.
    static void SetTier(uint32_t tier, const char16_t* name) {
        CharCliTitleTierSet(tier, 0, 3, name ? TextMakeCodedParams(8, {TextParamText(7, name)}) : u"");
    }
    static void SetMapKind(uint32_t kind) {
        MissionStandInTable table = {};
        table.map = kind;
        table.playerId = 7;
        MissionStandInSet(table);
        AvMapInit();
    }
    CCharView* Create(AgentId agent, uint32_t player) {
        AddAgent(agent, 1000, 0);
        const uint32_t words[5] = {};
        CharCliNpcClassSet(1, words, 1, 5, nullptr);
        if (player)
            AvCharCreatePlayer(agent, CHAR_CLASS_MONSTER_BASE + 1, player);
        else
            AvCharCreate(agent, CHAR_CLASS_MONSTER_BASE + 1);
        return AvCharFind(agent);
    }
};

TEST_F(AvCharTitleTest, OnlyAPlayerWithATitleInAnOutpostHasATitleHighlight) {
    constexpr uint32_t kTitle = 5, kSex = 1;
    constexpr uint32_t kLowRankLight = 0xFF9BBEFF, kThreeQuarters = 0xFF748EBF;
    struct Case {
        const char* name;
        uint32_t mapKind;
        uint32_t player; // 0: an NPC
        uint32_t title;
        bool text; // the character client has a text for it
        bool shown;
    };
    const Case cases[] = {
        {"a titled player in an outpost", 0, 8, kTitle, true, true},
        {"the same player on a mission map", 1, 8, kTitle, true, false},
        {"a player without a title", 0, 8, 0, true, false},
        {"a title without a text", 0, 8, kTitle, false, false},
        {"an NPC in an outpost", 0, 0, kTitle, true, false},
    };
    CharCliPlayerInfo(8, 0, CharCliAppearanceEncode(6, kSex), 0, 0, nullptr);
    AgentId agent = 1;
    for (const Case& c : cases) {
        SetMapKind(c.mapKind);
        SetTier(kTitle, c.text ? u"Champion" : nullptr);
        AvCharSeamSetPlayerRank(8, 1, c.title);
        CCharView* view = Create(agent, c.player);
        ASSERT_TRUE(view) << c.name;
        uint32_t label[5], highlight[5];
        view->GetLabelInfo(label, highlight);
        EXPECT_EQ(highlight[0], c.shown ? agent : 0u) << c.name;
        EXPECT_EQ(highlight[2], c.shown ? kThreeQuarters : 0u) << c.name;
        EXPECT_EQ(highlight[4], 0u) << c.name;
        if (c.shown) {
            EXPECT_EQ(view->NameColour(true), kLowRankLight);
        }
        view->GetLabelInfo(label, nullptr); // without a highlight record only the label
        ++agent;
    }
}

// Highlighting the titled player sends its label with the highlight words.
TEST_F(AvCharTitleTest, TheLabelOfAHighlightedTitledPlayerCarriesTheHighlightWords) {
    SetMapKind(0);
    CharCliPlayerInfo(8, 0, CharCliAppearanceEncode(6, 0), 0, 0, nullptr);
    SetTier(3, u"Champion");
    AvCharSeamSetPlayerRank(8, 2, 3);
    CCharView* view = Create(4, 8);
    ASSERT_TRUE(view);
    CharCliAgentSetName(4, u"Mira"); // a label needs a name
    Messages().clear();
    view->SetHighlighted(true);
    bool seen = false;
    for (const AvUiMessage& m : Messages()) {
        if (m.id != AV_MSG_LABEL_CREATED && m.id != AV_MSG_LABEL_CHANGED)
            continue;
        seen = true;
        EXPECT_EQ(m.words[7], 0x100u);
        EXPECT_EQ(m.words[8], 4u);
        EXPECT_EQ(m.words[9], 0xFF4848BFu) << "three quarters of the high rank's 0xFF6060FF";
        EXPECT_EQ(m.words[10], 0u);
    }
    EXPECT_TRUE(seen);
}

} // namespace
