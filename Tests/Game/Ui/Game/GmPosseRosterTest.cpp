// The posse roster: its dolls and fillers, the selection every open roster shares, the
// doll colours, the heroes the server adds and removes (and the ids it should not send);
// the agent label: suspended updates and the names of gadgets and items.
#include "Game/Ui/Game/GmPosseRoster.h"

#include "Game/Party/Cli/PartyCli.h"
#include "Tests/Game/Ui/Game/GmAgentStatusTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

namespace GmPosseRosterTestLocal {

using namespace GmAgentStatusTestSupport;

// Player 5 controls agent 100. Heroes owned by player 6 stand for the ones the roster has to leave
// out.
constexpr uint32_t kPlayer = 5, kCharacter = 100, kOtherPlayer = 6;

// The party as the sources below report it. They read it at the time of the call, so a test can
// change it between two messages. A change alone tells an open roster or label nothing.
struct FakeRoster {
    uint32_t controlled = kCharacter;
    std::vector<PartyHero> heroes;
    std::map<uint32_t, uint32_t> types;
    uint32_t level = 20, primary = 1, secondary = 0;
};
FakeRoster s_roster;

// Wraps plain text as coded text 8 with the string in parameter 7, so that what a label holds can
// be compared by its outline.
const char16_t* Literal(const char16_t* text) {
    return TextMakeCodedParams(8, {TextParamText(7, text)});
}

// What the dolls were told: "code msg value".
std::vector<std::string> s_dollTold;
// Takes the place of the doll's frame proc, as the last entry of the sources, and writes down what
// the roster sends. The frame's code tells the two kinds apart: from CHILD_DOLL_AGENT_FIRST up it
// carries the agent's id as an offset, below that it is a filler's number.
int32_t DollRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Without a frame there is no code to look up, so nothing is recorded.
    if (!hdr->frameId)
        return 0;
    const int32_t code = FrameGetCode(hdr->frameId);
    const std::string who = code >= CHILD_DOLL_AGENT_FIRST ? "agent " + std::to_string(code - CHILD_DOLL_AGENT_FIRST)
                                                           : "filler " + std::to_string(code);
    switch (hdr->msgId) {
        case GM_AGENT_DOLL_MSG_BACKGROUND: {
            const GmDollBackgroundColor* c = (const GmDollBackgroundColor*)msg;
            char text[40];
            // Packs the colour as ARGB: a=FF, r=10, g=00, b=60 reads FF100060. The message number
            // 85 is written out in the format, while the other messages print theirs from the
            // header.
            snprintf(text, sizeof(text), " 85 %08X %u", (unsigned)c->a << 24 | c->r << 16 | c->g << 8 | c->b,
                     c->atOnce);
            s_dollTold.push_back(who + text);
            return 0;
        }
        case GM_AGENT_DOLL_MSG_MARKER_A:
        case GM_AGENT_DOLL_MSG_MARKER_B:
        case GM_AGENT_DOLL_MSG_SET_AGENT:
            // For these messages the value is carried in the pointer itself, so it is cast to a
            // number and not read through.
            s_dollTold.push_back(who + " " + std::to_string(hdr->msgId) + " " +
                                 std::to_string((uint32_t)(uintptr_t)msg));
            return 0;
        default:
            return FrameDefProc(hdr, msg, result);
    }
}

// The entries are positional and must keep the order of the struct's members. Only the own player
// has a controlled agent; any other gets 0. Professions become text 900 + profession, so 902 in an
// outline stands for profession 2.
const GmPosseRosterSources s_rosterSources = {
    [] { return kPlayer; },
    [](uint32_t player) { return player == kPlayer ? s_roster.controlled : 0u; },
    [] { return (uint32_t)s_roster.heroes.size(); },
    [](uint32_t index) -> const PartyHero* {
        // An index past the end gives null, so a caller that counts too far gets no hero.
        return index < s_roster.heroes.size() ? &s_roster.heroes[index] : nullptr;
    },
    [](uint32_t) { return Literal(u"Player"); },
    [](uint32_t) { return Literal(u"Character"); },
    [](uint32_t agent) {
        const auto it = s_roster.types.find(agent);
        // An agent the test gave no type has type 0.
        return it == s_roster.types.end() ? 0u : it->second;
    },
    [](uint32_t) { return Literal(u"Gate"); },
    [](uint32_t) { return Literal(u"Sword"); },
    [](uint32_t) { return s_roster.level; },
    [](uint32_t, uint32_t* primary, uint32_t* secondary) {
        *primary = s_roster.primary;
        *secondary = s_roster.secondary;
    },
    [](uint32_t profession) { return 900 + profession; },
    DollRecorder,
};

class GmPosseRosterTest : public GmAgentStatusTestBase {
protected:
    void SetUp() override {
        GmAgentStatusTestBase::SetUp();
        // The fake is a global and outlives each test, so every test starts from a fresh one with
        // no heroes, level 20 and primary profession 1.
        s_roster = FakeRoster{};
        s_dollTold.clear();
        GmPosseRosterSetSources(&s_rosterSources);
    }
    void TearDown() override {
        GmPosseRosterSetSources(nullptr);
        GmAgentStatusTestBase::TearDown();
    }
    // Appends to the party data without sending a message, so it takes effect for rosters created
    // afterwards. Repeated calls add up, which is how one party gets heroes of different owners.
    static void Heroes(std::initializer_list<uint32_t> agents, uint32_t owner = kPlayer) {
        for (uint32_t agent : agents)
            s_roster.heroes.push_back({agent, owner, 1, 0, 0, 0});
    }
    // Two rosters in one host are given different codes. The layout pass is needed because the
    // tests read rectangles and child order right after creation.
    uint32_t Roster(int32_t code = 1) {
        const uint32_t roster = FrameCreate(m_host, 0, code, GmPosseRosterProc, nullptr, nullptr);
        FrameMove(roster, FrameVec2{0, 0}, FrameVec2{400, 100});
        FrameLayoutPass();
        return roster;
    }
    // The child order: "a<agent>" or "f<code>".
    static std::string Places(uint32_t roster) {
        std::string out;
        // Walks the siblings in order until there is no next one, so the string checks the order
        // of the dolls as well as which ones exist.
        for (uint32_t c = FrameGetRelative(roster, FRAME_REL_FIRST, 0); c;
             c = FrameGetRelative(roster, FRAME_REL_NEXT, c)) {
            const int32_t code = FrameGetCode(c);
            out += (out.empty() ? "" : " ") + (code >= CHILD_DOLL_AGENT_FIRST
                                                   ? "a" + std::to_string(code - CHILD_DOLL_AGENT_FIRST)
                                                   : "f" + std::to_string(code));
        }
        return out;
    }
    static uint32_t Selected(uint32_t roster) {
        // The start value is neither 0 nor an agent used here, so a message nobody answers can't
        // pass for an empty selection.
        uint32_t agent = 0xDEAD;
        FrameSendMessage(roster, GM_POSSE_ROSTER_MSG_GET_SELECTED, nullptr, &agent);
        return agent;
    }
    // Sends only the message and leaves the fake party as it is. The hero and the pair live on
    // this stack frame, which lasts for the broadcast.
    static void HeroAdded(uint32_t party, uint32_t agent, uint32_t owner) {
        const PartyHero hero = {agent, owner, 1, 0, 0, 0};
        const PartyUiPair pair = {party, &hero};
        FrameBroadcastMessage(UI_MSG_PARTY_HERO_ADDED, &pair, nullptr);
        FrameLayoutPass();
    }
    static void HeroRemoved(uint32_t party, uint32_t agent, uint32_t owner) {
        // A removal carries the ids directly, in the order party, agent, owner, where an addition
        // points to the hero's record.
        const uint32_t payload[4] = {party, agent, owner, 1};
        FrameBroadcastMessage(UI_MSG_PARTY_HERO_REMOVED, payload, nullptr);
        FrameLayoutPass();
    }
};

// The controlled character comes first, then the own heroes, then fillers up to eight: three
// heroes make four agents, which leaves f0 to f3.
TEST_F(GmPosseRosterTest, TheRosterAlwaysShowsEightPlacesWhileAtMostEightAgentsExist) {
    const struct {
        std::vector<uint32_t> heroes;
        const char* places;
    } cases[] = {
        {{}, "a100 f0 f1 f2 f3 f4 f5 f6"},
        {{11, 12, 13}, "a100 a11 a12 a13 f0 f1 f2 f3"},
        {{11, 12, 13, 14, 15, 16, 17}, "a100 a11 a12 a13 a14 a15 a16 a17"},
    };
    for (const auto& c : cases) {
        // Heroes() appends, so the previous case's party has to go first.
        s_roster.heroes.clear();
        for (uint32_t agent : c.heroes)
            Heroes({agent});
        Heroes({40}, kOtherPlayer); // another player's hero has no doll here
        const uint32_t roster = Roster();
        EXPECT_EQ(c.places, Places(roster));
        // A new roster starts with the controlled character selected.
        EXPECT_EQ(kCharacter, Selected(roster));
        // Eight dolls side by side, at most 45 wide, one and a half times as tall.
        FrameVec2 pos, dims;
        FrameGetRectInfo(FrameGetChild(roster, CHILD_DOLL_AGENT_FIRST + (int32_t)kCharacter), &pos, &dims, nullptr,
                         nullptr);
        // The roster is 400 wide, so a place could take 400 / 8 = 50; the cap makes it 45, and 45
        // * 1.5 = 67.5 still fits the height of 100.
        EXPECT_FLOAT_EQ(45, dims.x);
        EXPECT_FLOAT_EQ(67.5f, dims.y);
        EXPECT_FLOAT_EQ(0, pos.x);
        const FrameVec2 wish = FrameCalcFitDims(roster, FrameVec2{200, 200});
        // Here the cap doesn't apply: 200 / 8 = 25 wide and 25 * 1.5 = 37.5 tall.
        EXPECT_FLOAT_EQ(200, wish.x);
        EXPECT_FLOAT_EQ(37.5f, wish.y);
        FrameDestroy(roster);
    }
}

TEST_F(GmPosseRosterTest, DollsTakeTheirColoursAndTheSelectionMovesThem) {
    Heroes({11});
    const uint32_t roster = Roster();
    // Each doll is given its agent (84) and then the plain colour at once. The selected one then
    // gets the selection colour, not at once, and its marker (87) before the next doll is made.
    const std::vector<std::string> made = {
        "agent 100 84 100", "agent 100 85 FF100060 1", "agent 100 85 FFF0D050 0",
        "agent 100 87 1",   "agent 11 84 11",          "agent 11 85 FF100060 1",
    };
    ASSERT_GE(s_dollTold.size(), made.size());
    // Only the beginning is compared, because the messages to the fillers follow in the same list.
    EXPECT_EQ(made, std::vector<std::string>(s_dollTold.begin(), s_dollTold.begin() + (long)made.size()));
    EXPECT_EQ("filler 0 85 FF000000 1", s_dollTold[made.size()]);

    // Drops what creation recorded, so that the next comparisons see the selection change alone.
    s_dollTold.clear();
    s_heard.clear();
    uint32_t agent = 11;
    FrameSendMessage(roster, GM_POSSE_ROSTER_MSG_SELECT, &agent, nullptr);
    // The old doll loses its colour and marker before the new one gets them, and both colour
    // changes are sent with atOnce 0.
    EXPECT_EQ((std::vector<std::string>{"agent 100 85 FF100060 0", "agent 100 87 0", "agent 11 85 FFF0D050 0",
                                        "agent 11 87 1"}),
              s_dollTold);
    // The host hears of the change once, with the picked agent as the value.
    EXPECT_EQ(std::vector<std::string>{"notify 6 11"}, s_heard);
    EXPECT_EQ(11u, GmPosseRosterGetSharedSelection());
    // Selecting it again changes nothing.
    s_dollTold.clear();
    FrameSendMessage(roster, GM_POSSE_ROSTER_MSG_SELECT, &agent, nullptr);
    EXPECT_TRUE(s_dollTold.empty());
    FrameDestroy(roster);
    // The shared selection lasts only as long as some roster is open.
    EXPECT_EQ(0u, GmPosseRosterGetSharedSelection()) << "the last roster gone";
}

TEST_F(GmPosseRosterTest, TwoRostersShowOneSelectionAndLoseTheRemovedHeroTogether) {
    Heroes({11, 12});
    // Both rosters are made from the same party, and a selection sent to one has to be read back
    // from the other.
    const uint32_t a = Roster(1), b = Roster(2);
    uint32_t agent = 12;
    FrameSendMessage(a, GM_POSSE_ROSTER_MSG_SELECT, &agent, nullptr);
    EXPECT_EQ(12u, Selected(a));
    EXPECT_EQ(12u, Selected(b));
    // A pick in a doll of the second roster moves the first.
    FrameNotifyParent(FrameGetChild(b, CHILD_DOLL_AGENT_FIRST + 11), GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN, (void*)"\0\0\0\0",
                      nullptr);
    EXPECT_EQ(11u, Selected(a));
    EXPECT_EQ(11u, Selected(b));

    // The party data loses agent 11 before the message goes out, so the two agree whichever one a
    // roster reads.
    s_roster.heroes.erase(s_roster.heroes.begin());
    HeroRemoved(0, 11, kPlayer);
    for (uint32_t roster : {a, b}) {
        // The removed hero was the selected one, so the selection falls back to the controlled
        // character in both rosters, and a sixth filler takes the free place.
        EXPECT_EQ(kCharacter, Selected(roster));
        EXPECT_EQ("a100 a12 f0 f1 f2 f3 f4 f5", Places(roster));
    }
    // Another party's or another player's hero is not ours.
    HeroRemoved(3, 12, kPlayer);
    // Party and owner must both match: 3 with the own player fails on the party, 0 with player 6
    // on the owner. The two additions below try the same.
    HeroRemoved(0, 12, kOtherPlayer);
    HeroAdded(0, 13, kOtherPlayer);
    HeroAdded(2, 13, kPlayer);
    EXPECT_EQ("a100 a12 f0 f1 f2 f3 f4 f5", Places(a));
    HeroAdded(0, 13, kPlayer);
    // The new doll goes behind the other agents and in front of the fillers, and the last filler,
    // f5, makes room.
    EXPECT_EQ("a100 a12 a13 f0 f1 f2 f3 f4", Places(a));
    FrameDestroy(a);
    EXPECT_EQ(kCharacter, GmPosseRosterGetSharedSelection()) << "one roster is left";
    FrameDestroy(b);
}

TEST_F(GmPosseRosterTest, HeroIdsThatCannotBeDollsAreLoggedAndChangeNothing) {
    // Agent 0, a repeated id and an id too large for a child code, with one good hero among them.
    Heroes({0, 11, 11, 0x1000000});
    LogCapture log;
    const uint32_t roster = Roster();
    EXPECT_EQ("a100 a11 f0 f1 f2 f3 f4 f5", Places(roster));
    EXPECT_EQ(3u, g_logged.size()) << "agent 0, the second 11 and one past the codes";
    // Starts the count again, so that the five below are one line for each refused message.
    g_logged.clear();
    HeroAdded(0, 11, kPlayer); // twice
    HeroAdded(0, 0, kPlayer);  // no agent
    HeroAdded(0, 0x1000000, kPlayer);
    HeroRemoved(0, 77, kPlayer); // no such doll
    HeroRemoved(0, 0, kPlayer);
    EXPECT_EQ("a100 a11 f0 f1 f2 f3 f4 f5", Places(roster));
    EXPECT_EQ(5u, g_logged.size());
    FrameDestroy(roster);
}

TEST_F(GmPosseRosterTest, WithoutAControlledCharacterOnlyFillersShow) {
    // Even the player's own hero 11 gets no doll then, so all eight places are fillers and the
    // selection reads 0.
    s_roster.controlled = 0;
    Heroes({11});
    LogCapture log;
    const uint32_t roster = Roster();
    EXPECT_EQ("f0 f1 f2 f3 f4 f5 f6 f7", Places(roster));
    EXPECT_EQ(0u, Selected(roster));
    EXPECT_FALSE(g_logged.empty());
    FrameDestroy(roster);
}

TEST_F(GmPosseRosterTest, ProfessionTexts) {
    const struct {
        uint32_t primary, secondary;
        int32_t level;
        const char* text;
    } cases[] = {
        {0, 0, -1, "1"},
        {0, 0, 7, "705(1=7)"},
        {2, 0, -1, "825(10=[902])"},
        {2, 0, 20, "825(10=[902] 1=20)"},
        {2, 3, -1, "826(10=[902] 11=[903])"},
        {2, 3, 20, "826(10=[902] 11=[903] 1=20)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, CodedOutline(GmPosseRosterProfessionText(c.primary, c.secondary, c.level)))
            << c.primary << " " << c.secondary << " " << c.level;
    s_roster.primary = 4;
    s_roster.secondary = 6;
    s_roster.level = 15;
    // The agent id 3 has no effect here, since the fake gives the same professions and level for
    // any agent. The flag decides whether the level is included.
    EXPECT_EQ("826(10=[904] 11=[906] 1=15)", CodedOutline(GmPosseRosterAgentProfessionText(3, true)));
    EXPECT_EQ("826(10=[904] 11=[906])", CodedOutline(GmPosseRosterAgentProfessionText(3, false)));
}

std::string LabelText(uint32_t label, int32_t code) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(label, code), &coded);
    // A child without coded text gives an empty string, which differs from the outline "1" of a
    // blank profession line.
    return coded.Count() ? CodedOutline(coded.Data()) : "";
}

TEST_F(GmPosseRosterTest, TheLabelNamesGadgetsAndItemsAndFollowsProfessionsUnlessSuspended) {
    // The type decides which source names the agent: 0x200 goes to the one returning "Gate", 0x400
    // to the one returning "Sword".
    s_roster.types = {{30, GM_AGENT_TYPE_CHARACTER}, {31, 0x200}, {32, 0x400}, {33, 0x100}};
    const uint32_t label = FrameCreate(m_host, 0, 4, GmAgentLabelProc, nullptr, nullptr);
    const struct {
        uint32_t agent;
        std::string name, profession;
    } cases[] = {
        {30, CodedOutline(Literal(u"Character")), "825(10=[901] 1=20)"},
        {31, CodedOutline(Literal(u"Gate")), "1"},
        {32, CodedOutline(Literal(u"Sword")), "1"},
        {33, "1", "1"}, // other kinds keep the text
    };
    // One label goes through all the agents, so each case also shows that the previous agent's
    // texts were replaced.
    for (const auto& c : cases) {
        uint32_t agent = c.agent;
        FrameSendMessage(label, GM_AGENT_LABEL_MSG_AGENT, &agent, nullptr);
        EXPECT_EQ(c.name, LabelText(label, GM_AGENT_LABEL_CHILD_NAME)) << c.agent;
        EXPECT_EQ(c.profession, LabelText(label, GM_AGENT_LABEL_CHILD_PROFESSION)) << c.agent;
    }

    uint32_t agent = 30;
    FrameSendMessage(label, GM_AGENT_LABEL_MSG_AGENT, &agent, nullptr);
    uint32_t off = 0, on = 1;
    FrameSendMessage(label, GM_AGENT_LABEL_MSG_UPDATES, &off, nullptr);
    // The data changes while updates are off, and the broadcast that reports it must leave the
    // label's text alone.
    s_roster.secondary = 5;
    const uint32_t change[3] = {30, 1, 5};
    FrameBroadcastMessage(AV_MSG_CHAR_PROFESSIONS, change, nullptr);
    EXPECT_EQ("825(10=[901] 1=20)", LabelText(label, GM_AGENT_LABEL_CHILD_PROFESSION)) << "suspended";
    FrameSendMessage(label, GM_AGENT_LABEL_MSG_UPDATES, &on, nullptr);
    // Turning updates on reads the professions again by itself; the missed broadcast is not
    // repeated.
    EXPECT_EQ("826(10=[901] 11=[905] 1=20)", LabelText(label, GM_AGENT_LABEL_CHILD_PROFESSION));
    // Another agent's change is not ours.
    s_roster.level = 21;
    const uint32_t other[2] = {31, 21};
    FrameBroadcastMessage(AV_MSG_CHAR_LEVEL, other, nullptr);
    // The source already reports level 21, so the old 20 shows that a message about agent 31
    // caused no refresh.
    EXPECT_EQ("826(10=[901] 11=[905] 1=20)", LabelText(label, GM_AGENT_LABEL_CHILD_PROFESSION));
    const uint32_t own[2] = {30, 21};
    FrameBroadcastMessage(AV_MSG_CHAR_LEVEL, own, nullptr);
    EXPECT_EQ("826(10=[901] 11=[905] 1=21)", LabelText(label, GM_AGENT_LABEL_CHILD_PROFESSION));

    // A player's label takes the player's agent and coded name.
    uint32_t player = kPlayer;
    FrameSendMessage(label, GM_AGENT_LABEL_MSG_PLAYER, &player, nullptr);
    GmAgentLabelInfo info = {};
    ASSERT_TRUE(GmAgentLabelGetInfo(label, &info));
    // The label got only the player's id; the agent comes from the controlled agent the source
    // reports for that player.
    EXPECT_EQ(kCharacter, info.agent);
    EXPECT_EQ(kPlayer, info.player);
    EXPECT_EQ(CodedOutline(Literal(u"Player")), LabelText(label, GM_AGENT_LABEL_CHILD_NAME));
    FrameDestroy(label);

    // Without a name text only the profession is there.
    const uint32_t bare = FrameCreate(m_host, GM_AGENT_LABEL_STYLE_NO_NAME, 5, GmAgentLabelProc, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(bare, GM_AGENT_LABEL_CHILD_NAME));
    EXPECT_TRUE(FrameGetChild(bare, GM_AGENT_LABEL_CHILD_PROFESSION));
    FrameDestroy(bare);
}

} // namespace GmPosseRosterTestLocal
