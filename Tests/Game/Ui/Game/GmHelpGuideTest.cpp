// The help guide: the recent lists (order, limits, moves, broadcasts, ids from the server
// past their tables), the entry groups over made-up game answers with fake web links whose
// pages the test makes available or not (a group is shown exactly while one of its pages
// is, and tells its parent), the skills group without the skill bar's, the natural order
// of quest labels on real web links once their texts decode, one entry per guild name,
// the wiki entry's type texts as a table, the open state of a group type across windows,
// and the search box (the address it opens, the enter key).
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Base/Services/Url.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Ui/Controls/UiCtlWebLink.h"
#include "Game/Ui/Ui.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace GmHelpGuideTestLocal {

// The one agent the sources treat as the player's own: controlledAgent returns it and hotKeySkill
// answers true for it alone. kAgent + 1 serves as somebody else's id in the skill bar test.
constexpr uint32_t kAgent = 40;

// A fake web link: its page is available while the test says so (from creation on when
// s_availableAtCreation is set); it writes down its link (message and first word, or the
// guild name) and its coded label.
struct FakeLink {
    bool available = false;
    std::string link;
    std::string label;
};
// Records by frame id. Looking up with [] adds an empty record for an unknown id, so reading the
// link of a frame that does not run FakeLinkProc yields "" rather than an error.
std::map<uint32_t, FakeLink> s_links;
bool s_availableAtCreation;

int32_t FakeLinkProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A call without a frame id is answered before the map is touched, so no record appears under
    // key 0.
    if (!hdr->frameId)
        return 0;
    FakeLink& link = s_links[hdr->frameId];
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Availability is copied from the flag at this moment, so a test has to set
            // s_availableAtCreation before it builds the pages. Changing the flag later leaves
            // existing links as they are.
            link = FakeLink{s_availableAtCreation, "", ""};
            break;
        case FRAME_MSG_DESTROY:
            // After the erase the reference taken above is dead. The case only breaks to
            // FrameDefProc, which does not use it, and code added after this line must not use it
            // either.
            s_links.erase(hdr->frameId);
            break;
        case 70:
        case 71:
        case 74:
        case 75:
            // The message number becomes part of the recorded link, so the expectations check the
            // kind of link as well as its id: message 74 carrying 117 is kept as "74 117".
            link.link = std::to_string(hdr->msgId) + " " + std::to_string(*(const uint32_t*)msg);
            return 0;
        case 72: {
            const std::u16string name = (const char16_t*)msg;
            // Each 16-bit unit is cut down to one char, which keeps plain ASCII names intact. A
            // test name with other letters would not compare as expected.
            link.link = "72 " + std::string(name.begin(), name.end());
            return 0;
        }
        case 73:
            // This message carries two words, the mission and its map: 12 and 0 become "73 12 0".
            link.link = "73 " + std::to_string(((const uint32_t*)msg)[0]) + " " + std::to_string(((const uint32_t*)msg)[1]);
            return 0;
        case 77:
            *(uint32_t*)result = link.available ? 1 : 0;
            return 0;
        case 78:
            // The coded text is stored as its outline, so a test can compare the string id and its
            // parameters without waiting for the text to decode.
            link.label = CodedOutline((const char16_t*)msg);
            return 0;
        default:
            break;
    }
    // Creation and destruction arrive here too after their bookkeeping, so the frame still gets
    // its default handling. The link messages above return early.
    return FrameDefProc(hdr, msg, result);
}

// The made-up game.
std::vector<uint32_t> s_quests;
std::map<uint32_t, std::u16string> s_questNames;
// While set, the quest log enumeration yields a single quest, number 3; while clear, it yields
// none.
bool s_questLog;
uint32_t s_mission, s_missionMap;
std::map<uint32_t, std::u16string> s_guilds;
std::vector<GuildAllianceEntry> s_alliance;
uint32_t s_bar[8];
uint32_t s_primary, s_secondary;

class GmHelpGuideTest : public GmHudTest {
protected:
    // The base fixture comes first, then the help guide's context, then the sources. The made-up
    // game is reset here because it lives at namespace scope and would otherwise carry over from
    // the test before.
    void SetUp() override {
        GmHudTest::SetUp();
        UrlSetLanguage(0);
        HelpGuideContextCreate();
        s_links.clear();
        s_availableAtCreation = false;
        s_quests.clear();
        s_questNames.clear();
        s_questLog = false;
        s_mission = 5;
        s_missionMap = 1;
        s_guilds.clear();
        s_alliance.clear();
        memset(s_bar, 0, sizeof(s_bar));
        s_primary = s_secondary = 0;
        // The sources are changed in place. The lambdas capture nothing and read the namespace
        // variables on each call, so a test may change an answer midway and then broadcast the
        // message that makes a group read it again.
        GmHelpGuideSources* src = GmHelpGuideGetSources();
        src->controlledAgent = [] { return kAgent; };
        // The iterator is an index into s_quests. With {7, 8} the calls give 7, 8 and then
        // CHAR_QUEST_NONE, and at the end the iterator stays put, so further calls give the same
        // end mark.
        src->questEnum = [](uint32_t* iterator) { return *iterator < s_quests.size() ? s_quests[(*iterator)++] : CHAR_QUEST_NONE; };
        src->questName = [](uint32_t quest) -> const char16_t* {
            // A quest without a name gets an empty one here, because [] inserts it.
            const std::u16string& name = s_questNames[quest];
            // The name is passed as a parameter of a coded text, so a label has to be decoded
            // before it reads "Found Quest 2.".
            return TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, name.c_str())});
        };
        // The condition groups as (s_questLog && !(*iterator)++). The first call sees 0, gives
        // quest 3 and leaves 1; the second sees 1 and ends the walk. With s_questLog clear the
        // iterator is not touched.
        src->questLogEnum = [](uint32_t* iterator) { return s_questLog && !(*iterator)++ ? 3u : CHAR_QUEST_NONE; };
        src->missionId = [] { return s_mission; };
        src->missionMap = [] { return s_missionMap; };
        // The iterator holds the lowest index not yet visited, and lower_bound skips gaps: from 0,
        // with guilds 1 to 4, the first call gives 1 and leaves 2.
        src->guildEnum = [](uint32_t* iterator) {
            auto it = s_guilds.lower_bound(*iterator);
            if (it == s_guilds.end())
                return GUILD_INDEX_NONE;
            *iterator = it->first + 1;
            return it->first;
        };
        // Null asks for the first entry. Otherwise the position is worked out from the pointer, so
        // e must point into s_alliance, and the vector must not grow during a walk.
        src->allianceNext = [](const GuildAllianceEntry* e) -> const GuildAllianceEntry* {
            if (s_alliance.empty())
                return nullptr;
            if (!e)
                return &s_alliance[0];
            const size_t next = (size_t)(e - s_alliance.data()) + 1;
            return next < s_alliance.size() ? &s_alliance[next] : nullptr;
        };
        // An index without a guild gives null, while a guild with an empty name gives an empty
        // string. The guild test uses both: index 9 for the first, index 4 for the second.
        src->guildName = [](uint32_t index) -> const char16_t* {
            auto it = s_guilds.find(index);
            return it == s_guilds.end() ? nullptr : it->second.c_str();
        };
        // The skill is written in every case, as 0 for another agent or a slot past the eighth, so
        // the caller is not left with an unset value. The return value tells only whether the
        // agent is the player's.
        src->hotKeySkill = [](uint32_t agent, uint32_t hotKey, uint32_t* skill) {
            *skill = agent == kAgent && hotKey < 8 ? s_bar[hotKey] : 0;
            return agent == kAgent;
        };
        src->professionPrimary = [](uint32_t) { return s_primary; };
        src->professionSecondary = [](uint32_t) { return s_secondary; };
        src->entryProc = FakeLinkProc;
    }
    // The reverse of SetUp: the sources go first, then the context, and the base fixture last.
    void TearDown() override {
        GmHelpGuideSetSources(nullptr);
        HelpGuideContextDestroy();
        GmHudTest::TearDown();
    }
    // The buffer has room for the full limit and the returned count says how much of it is filled,
    // so an empty list gives an empty vector.
    static std::vector<uint32_t> Skills() {
        uint32_t skills[HELP_GUIDE_RECENT_SKILLS] = {};
        const unsigned n = HelpGuideGetSkills(skills);
        return std::vector<uint32_t>(skills, skills + n);
    }
    // The entries become (mission, map) pairs because pairs can be compared and printed by the
    // test macros directly.
    static std::vector<std::pair<uint32_t, uint32_t>> Missions() {
        HelpGuideWikiMission missions[HELP_GUIDE_RECENT_MISSIONS] = {};
        const unsigned n = HelpGuideGetWikiMissions(missions);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (unsigned i = 0; i < n; ++i)
            out.push_back({missions[i].missionId, missions[i].missionMap});
        return out;
    }
    // The page list, laid out in a 400 x 1000 frame.
    static uint32_t Pages() {
        // The lists the groups are built from should be filled before this call, as the tests do,
        // or be followed by the broadcast that refreshes them. The layout pass at the end settles
        // what is shown.
        const uint32_t pages = FrameCreate(0, 0, 0, GmHelpGuidePagesProc, nullptr, nullptr);
        FrameMove(pages, FrameVec2{0, 0}, FrameVec2{400, 1000});
        FrameLayoutPass();
        return pages;
    }
    // Type 5, the fixed links, sits in a list of its own; the other types share the groups list.
    // In both the type is also the item's code, so it serves directly as the lookup key.
    static uint32_t Group(uint32_t pages, uint32_t type) {
        const uint32_t list = FrameGetChild(pages, type == 5 ? HELP_PAGES_CHILD_FIXED : HELP_PAGES_CHILD_GROUPS);
        return CtlFrameListGetItemFrameId(list, (int32_t)type);
    }
    static uint32_t EntryList(uint32_t group) { return FrameGetChild(group, HELP_GROUP_CHILD_LIST); }
    // The entries of a group in list order.
    static std::vector<uint32_t> Entries(uint32_t group) {
        std::vector<uint32_t> entries;
        const uint32_t list = EntryList(group);
        uint32_t item = 0;
        int32_t code = 0;
        // The walk goes by item code: each call returns the frame and its code, and that code is
        // the starting point for the following call.
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_FIRST, 0, &item, &code);
        while (item) {
            entries.push_back(item);
            // Reset to 0 on each round, so a call that finds no further item and writes nothing
            // ends the loop instead of repeating the last entry.
            uint32_t next = 0;
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_AFTER, code, &next, &code);
            item = next;
        }
        return entries;
    }
    static std::vector<std::string> Links(uint32_t group) {
        std::vector<std::string> links;
        for (uint32_t entry : Entries(group))
            links.push_back(s_links[entry].link);
        return links;
    }
    // The record changes before the notification, so a group that answers it by asking the link
    // with message 77 gets the new state. Notification 6 carries 1 or 0, and the layout pass
    // applies the showing or hiding before the test looks.
    static void SetAvailable(uint32_t entry, bool available) {
        s_links[entry].available = available;
        FrameNotifyParent(entry, 6, (void*)(uintptr_t)(available ? 1 : 0), nullptr);
        FrameLayoutPass();
    }
    static bool Shown(uint32_t frame) { return frame && FrameIsShown(frame); }
    // The value starts at 0, so a group that leaves the result unwritten reads as having no page
    // available.
    static uint32_t Available(uint32_t group) {
        uint32_t available = 0;
        FrameSendMessage(group, HELP_ENTRY_GROUP_MSG_AVAILABLE, nullptr, &available);
        return available;
    }
};

// ---- the recent lists ---------------------------------------------------------------------------------------

TEST_F(GmHelpGuideTest, RecentMissionsKeepTheLastFiveMostRecentFirst) {
    // The recorder is in place before the first addition, so all six broadcasts are counted.
    // Missions 10 to 15 go in, 10 falls out at the limit of five, and the lowest bit gives the
    // map: 15 on map 1, 14 on map 0.
    UiMsgRecorder heard({{UI_MSG_HELP_GUIDE_MISSIONS, 0}});
    for (uint32_t mission = 10; mission < 16; ++mission)
        HelpGuideAddWikiMission(mission, mission & 1);
    EXPECT_EQ(Missions(), (std::vector<std::pair<uint32_t, uint32_t>>{{15, 1}, {14, 0}, {13, 1}, {12, 0}, {11, 1}}));
    EXPECT_EQ(heard.Messages().size(), 6u);

    // The cases build on each other: the list wanted by one is the starting list of the next, so
    // they cannot be reordered or dropped singly.
    struct Case {
        const char* what;
        uint32_t mission, map;
        bool broadcast;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {"a listed one moves to the top, none is dropped", 12, 0, true, {{12, 0}, {15, 1}, {14, 0}, {13, 1}, {11, 1}}},
        {"the top again changes nothing", 12, 0, false, {{12, 0}, {15, 1}, {14, 0}, {13, 1}, {11, 1}}},
        {"the same mission on the other map is another entry", 12, 1, true, {{12, 1}, {12, 0}, {15, 1}, {14, 0}, {13, 1}}},
        {"a map past 1 is taken as a game map", 20, 2, true, {{20, 1}, {12, 1}, {12, 0}, {15, 1}, {14, 0}}},
        {"a mission past the table changes nothing", MISSIONS, 0, false, {{20, 1}, {12, 1}, {12, 0}, {15, 1}, {14, 0}}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count below is that of a single addition: one broadcast if
        // the list changed, none if it did not.
        heard.Messages().clear();
        LogCapture log;
        HelpGuideAddWikiMission(c.mission, c.map);
        EXPECT_EQ(Missions(), c.want) << c.what;
        EXPECT_EQ(heard.Messages().size(), c.broadcast ? 1u : 0u) << c.what;
        // Both bad inputs must be logged, though they end differently: map 2 is stored as map 1,
        // while a mission past the table is not stored.
        if (c.map > 1 || c.mission >= MISSIONS) {
            EXPECT_FALSE(g_logged.empty()) << c.what << ": logged";
        }
    }
}

TEST_F(GmHelpGuideTest, RecentSkillsKeepEighteenAndIdsPastTheTableChangeNothing) {
    UiMsgRecorder heard({{UI_MSG_HELP_GUIDE_SKILLS, 0}});
    // Skill 1 is the oldest of the nineteen and falls out, leaving 19 down to 2.
    for (uint32_t skill = 1; skill <= 19; ++skill)
        HelpGuideAddSkill(skill);
    std::vector<uint32_t> want;
    for (uint32_t skill = 19; skill >= 2; --skill)
        want.push_back(skill);
    EXPECT_EQ(Skills(), want) << "19 skills keep the last 18";
    HelpGuideAddSkill(10);
    // Skill 10 is taken out of its place and put in front, so the list stays at 18 and no other
    // skill is lost by the move.
    want.erase(std::find(want.begin(), want.end(), 10u));
    want.insert(want.begin(), 10u);
    EXPECT_EQ(Skills(), want) << "a seen skill moves to the top";
    heard.Messages().clear();
    LogCapture log;
    // SKILLS is the first id past the table, and 10 is already at the top. Neither may change the
    // list or broadcast, and only the first is a fault worth a log line.
    HelpGuideAddSkill(SKILLS);
    HelpGuideAddSkill(10);
    EXPECT_EQ(Skills(), want);
    EXPECT_TRUE(heard.Messages().empty());
    EXPECT_EQ(g_logged.size(), 1u) << "the skill past the table is logged";
    HelpGuideContextReset();
    EXPECT_TRUE(Skills().empty());
    EXPECT_TRUE(Missions().empty());
}

// ---- the groups -----------------------------------------------------------------------------------------------

TEST_F(GmHelpGuideTest, AGroupShowsExactlyWhileOneOfItsPagesIsAvailable) {
    for (uint32_t skill : {21u, 22u})
        HelpGuideAddSkill(skill);
    const uint32_t pages = Pages();
    const uint32_t skills = Group(pages, 3);
    ASSERT_TRUE(skills);
    // Both entries are in the list though neither page is available: availability decides what is
    // shown, not what is created.
    ASSERT_EQ(Entries(skills).size(), 2u);
    EXPECT_FALSE(Shown(skills)) << "no page available: the group is hidden";
    EXPECT_EQ(Available(skills), 0u);

    const uint32_t first = Entries(skills)[0], second = Entries(skills)[1];
    SetAvailable(first, true);
    EXPECT_TRUE(Shown(skills)) << "its first page became available";
    EXPECT_EQ(Available(skills), 1u);
    EXPECT_TRUE(Shown(first));
    EXPECT_FALSE(Shown(second));
    // The second page comes before the first one goes, so the number available runs 1, 2, 1. A
    // group that merely followed the latest notification would hide here.
    SetAvailable(second, true);
    SetAvailable(first, false);
    EXPECT_TRUE(Shown(skills)) << "one page is still available";
    EXPECT_FALSE(Shown(first));
    SetAvailable(second, false);
    EXPECT_FALSE(Shown(skills)) << "the last page went";
    EXPECT_EQ(Available(skills), 0u);

    // A group alone tells its parent: 6 with 1 for the first page, 6 with 0 for the last.
    static std::vector<std::string> s_heard;
    // The list is static so that the lambda can reach it without a capture. It outlives the test,
    // hence the clearing for a repeated run in the same process.
    s_heard.clear();
    const uint32_t parent = FrameCreate(0, 0, 0,
                                        [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
                                            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                                                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                                                if (n->notifyId == 6)
                                                    s_heard.push_back("6 " + std::to_string((uintptr_t)n->notifyData));
                                            }
                                            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
                                        },
                                        nullptr, nullptr);
    // Type 3 again, so this group is built from the same two recent skills. It is created directly
    // under the listening parent, with no page list between to take its notifications.
    const HelpEntryGroupCreate create = {3};
    const uint32_t alone = FrameCreate(parent, 0, 0, CHelpEntryGroupFrameProc, (void*)&create, nullptr);
    const std::vector<uint32_t> entries = Entries(alone);
    ASSERT_EQ(entries.size(), 2u);
    // The number available runs 1, 2, 1, 0. Only the steps from 0 to 1 and from 1 to 0 are passed
    // on, so four changes give two notifications.
    SetAvailable(entries[0], true);
    SetAvailable(entries[1], true);
    SetAvailable(entries[0], false);
    SetAvailable(entries[1], false);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"6 1", "6 0"}));
}

TEST_F(GmHelpGuideTest, TheSkillsGroupListsAtMostTenAndNoneOfTheSkillBar) {
    s_availableAtCreation = true;
    // The recent list runs from 118 down to 101. Without 118, 116 and 110 from the bar the first
    // ten are 117, 115 to 111 and 109 to 106, so skipped skills do not use up places in the ten.
    for (uint32_t skill = 101; skill <= 118; ++skill)
        HelpGuideAddSkill(skill);
    s_bar[0] = 118;
    s_bar[3] = 116;
    s_bar[7] = 110;
    const uint32_t pages = Pages();
    std::vector<std::string> want;
    for (uint32_t skill : {117u, 115u, 114u, 113u, 112u, 111u, 109u, 108u, 107u, 106u})
        want.push_back("74 " + std::to_string(skill));
    EXPECT_EQ(Links(Group(pages, 3)), want);
    // The bar changes: the controlled agent's message refreshes the group; another
    // agent's does not.
    s_bar[0] = 0;
    // The bar has already changed at this point, so an unchanged list shows that the group ignored
    // the message because of its agent, not because there was nothing new to read.
    const uint32_t other = kAgent + 1;
    FrameBroadcastMessage(0x1000005e, &other, nullptr);
    EXPECT_EQ(Links(Group(pages, 3)), want);
    const uint32_t agent = kAgent;
    FrameBroadcastMessage(0x1000005e, &agent, nullptr);
    EXPECT_EQ(Links(Group(pages, 3)).front(), "74 118");
    // The professions and the skill bar.
    s_primary = 2;
    s_secondary = 0;
    FrameBroadcastMessage(0x1000004e, &agent, nullptr);
    EXPECT_EQ(Links(Group(pages, 4)), (std::vector<std::string>{"75 2", "74 116", "74 110"}));
    // The fixed links in their order.
    EXPECT_EQ(Links(Group(pages, 5)), (std::vector<std::string>{"70 4", "70 5", "70 19", "70 3", "70 39"}));
    EXPECT_TRUE(Shown(EntryList(Group(pages, 5)))) << "the fixed links have no header to open them";
}

TEST_F(GmHelpGuideTest, QuestLabelsSortNaturallyOnceDecoded) {
    // Real links replace the fake ones before the pages are built, since the order under test
    // depends on decoded text, which the fake does not produce.
    GmHelpGuideGetSources()->entryProc = UiCtlWebLinkProc;
    s_quests = {31, 32, 33, 34};
    // Compared character by character the order would be 10, 100, 2, 9; by number it is 2, 9, 10,
    // 100. The quests are given in neither order, so a list left unsorted fails as well.
    s_questNames = {{31, u"Quest 10"}, {32, u"Quest 9"}, {33, u"Quest 100"}, {34, u"Quest 2"}};
    const uint32_t pages = Pages();
    // The labels decode during the idle work, and the entries can take their final order only
    // after that. The layout pass follows so that the list is read in its settled state.
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    std::vector<std::string> labels;
    for (uint32_t entry : Entries(Group(pages, 0))) {
        TArray<char16_t> text;
        FrameSendMessage(entry, 76, nullptr, &text);
        // The count includes the closing zero, so one is taken off to keep it out of the string.
        labels.push_back(std::string(text.Data(), text.Data() + text.Count() - 1));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Found Quest 2.", "Found Quest 9.", "Found Quest 10.", "Found Quest 100."}));
}

TEST_F(GmHelpGuideTest, QuestsThenTheCurrentMissionAndEachGuildNameOnce) {
    s_availableAtCreation = true;
    s_quests = {7, 8};
    s_questNames = {{7, u"Seven"}, {8, u"Eight"}};
    // Guilds 1 and 3 share a name and guild 4 has an empty one. The alliance adds 2, which is
    // already enumerated, and 9, which has no name at all. Just two links may come out of all
    // this.
    s_guilds = {{1, u"Beta"}, {2, u"Alpha"}, {3, u"Beta"}, {4, u""}};
    s_alliance = {GuildAllianceEntry{2, 0, 0, {}}, GuildAllianceEntry{9, 0, 0, {}}};
    // The capture has to start before the pages are built, because the empty guild name is logged
    // while the group makes its entries.
    LogCapture log;
    const uint32_t pages = Pages();
    std::vector<std::string> quests = Links(Group(pages, 0));
    // Sorted because only the set of links is checked here; the order has a test of its own with
    // decoded labels.
    std::sort(quests.begin(), quests.end());
    EXPECT_EQ(quests, (std::vector<std::string>{"71 7", "71 8"})) << "no wiki entry while the quest log's list is empty";
    std::vector<std::string> guilds = Links(Group(pages, 1));
    std::sort(guilds.begin(), guilds.end());
    EXPECT_EQ(guilds, (std::vector<std::string>{"72 Alpha", "72 Beta"}));
    EXPECT_TRUE(Logged("guild 4 has an empty name")) << "the server's empty name is skipped";

    // The mission's wiki entry needs a quest in the log's list, not just a current mission: SetUp
    // already set mission 5, yet no entry appeared above. The broadcast makes the group read the
    // new answers.
    s_questLog = true;
    s_mission = 12;
    s_missionMap = 0;
    const uint32_t quest = 7;
    FrameBroadcastMessage(0x1000014d, &quest, nullptr);
    quests = Links(Group(pages, 0));
    std::sort(quests.begin(), quests.end());
    EXPECT_EQ(quests, (std::vector<std::string>{"71 7", "71 8", "73 12 0"})) << "and the current mission's wiki entry";
}

TEST_F(GmHelpGuideTest, TheWikiEntrysTypeTextByMapAndMapType) {
    // The same type gives a different text on each map: type 0 is 70143 on map 1 and 70144 on map
    // 0. Types may also share one, as 1 and 12 do.
    struct Case {
        uint32_t map, type, text;
    } cases[] = {
        {1, 0, 70143},  {1, 1, 70150},  {1, 12, 70150}, {1, 2, 70145},  {1, 3, 70146},  {1, 5, 70148},
        {1, 9, 70148},  {1, 11, 70153}, {1, 16, 70140}, {1, 18, 71286}, {1, 20, 3},     {0, 0, 70144},
        {0, 1, 70151},  {0, 12, 70151}, {0, 4, 70147},  {0, 5, 70149},  {0, 9, 70149},  {0, 10, 70152},
        {0, 11, 70154}, {0, 13, 70155}, {0, 15, 70142}, {0, 16, 70141}, {0, 19, 77604},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(HelpGuideWikiTypeText(7, c.map, c.type), c.text) << "map " << c.map << " type " << c.type;
        // The log must stay empty as well, because map 1 with type 20 rightly gives 3, the same
        // value the unknown pairs below give together with an error. The result alone does not
        // tell them apart.
        EXPECT_TRUE(g_logged.empty()) << "map " << c.map << " type " << c.type;
    }
    for (const Case& c : {Case{1, 4, 3}, Case{0, 2, 3}, Case{0, 21, 3}}) {
        LogCapture log;
        EXPECT_EQ(HelpGuideWikiTypeText(7, c.map, c.type), c.text);
        // This one stops the test on failure, since the next line reads g_logged[0].
        ASSERT_EQ(g_logged.size(), 1u);
        EXPECT_NE(g_logged[0].find("CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for "
                                   "missionId 7 and missionMap (" +
                                   std::to_string(c.map) + ")"),
                  std::string::npos)
            << g_logged[0];
    }
    LogCapture log;
    // Map 2 is treated as map 1, so type 0 gives 70143 and not the 70144 of map 0, and the odd
    // value is logged.
    EXPECT_EQ(HelpGuideWikiTypeText(7, 2, 0), 70143u) << "a map past 1 is a game map";
    EXPECT_TRUE(Logged("missionMap"));

    // The entry: label 70139 with the mission's name and the type text, link 73.
    s_availableAtCreation = true;
    HelpGuideAddWikiMission(12, 1);
    const uint32_t pages = Pages();
    const std::vector<uint32_t> entries = Entries(Group(pages, 2));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(s_links[entries[0]].link, "73 12 1");
    const uint32_t name = ConstMissionGetClientData(12)->name;
    const uint32_t text = HelpGuideWikiTypeText(12, 1, ConstMissionGetClientData(12)->type);
    // Parameter 10 is the id of the mission's name and 11 the id of its type text. Both are taken
    // from the mission's own row, so the check holds whatever ids the row has.
    EXPECT_EQ(s_links[entries[0]].label,
              "70139(10=[" + std::to_string(name) + "] 11=[" + std::to_string(text) + "])");
}

TEST_F(GmHelpGuideTest, TheOpenStateOfAGroupTypeOutlivesTheWindow) {
    s_availableAtCreation = true;
    s_quests = {7};
    s_questNames = {{7, u"Seven"}};
    uint32_t pages = Pages();
    uint32_t quests = Group(pages, 0);
    ASSERT_TRUE(quests);
    // The group itself has an available page; closed means only that its entry list is hidden, so
    // this looks at the list and not at the group.
    EXPECT_FALSE(Shown(EntryList(quests))) << "closed at first";
    const uint32_t header = FrameGetChild(quests, HELP_GROUP_CHILD_HEADER);
    ASSERT_TRUE(header);
    FrameSendMessage(FrameGetChild(header, 0), 70, nullptr, nullptr); // the header's open button
    EXPECT_TRUE(Shown(EntryList(quests)));
    EXPECT_TRUE(HelpGuideGroupTypeIsOpen(0));
    EXPECT_FALSE(HelpGuideGroupTypeIsOpen(4));
    // The first window is destroyed before the second is built, so the open state seen afterwards
    // must come from the help guide's own record by type and not from a surviving frame.
    FrameDestroy(pages);
    FrameLayoutPass();
    pages = Pages();
    EXPECT_TRUE(Shown(EntryList(Group(pages, 0)))) << "open again in the new window";
    EXPECT_FALSE(Shown(EntryList(Group(pages, 4))));
}

// ---- the search ---------------------------------------------------------------------------------------------------

TEST_F(GmHelpGuideTest, TheSearchOpensTheEncodedSearchOrTheSearchPage) {
    // The language is fixed before any address is made, so the expected addresses and the opened
    // ones are built under the same setting.
    UrlSetLanguage(0);
    static std::vector<std::string> s_opened;
    s_opened.clear();
    const uint32_t listener = FrameCreate(0, 0, 0,
                                          [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
                                              if (hdr->msgId == UI_MSG_OPEN_URL && msg)
                                                  s_opened.push_back((const char*)msg);
                                              return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
                                          },
                                          nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_OPEN_URL);
    const uint32_t window = FrameCreate(0, 0, 0, GmHelpGuideProc, nullptr, nullptr);
    FrameMove(window, FrameVec2{0, 0}, FrameVec2{400, 600});
    FrameLayoutPass();
    const uint32_t button = FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH);
    const uint32_t edit = FrameGetChild(window, HELP_GUIDE_CHILD_EDIT);
    ASSERT_TRUE(button && edit && FrameGetChild(window, HELP_GUIDE_CHILD_VIEW));

    // The expected addresses come from the same Url functions the game has, so the test checks
    // which one is opened and with what text, not how an address is spelled.
    char search[256] = {}, page[256] = {};
    UrlEncodeSearch(u"Fire Storm", sizeof(search), search);
    UrlFormat(URL_ID_WIKI_SEARCH, sizeof(page), page);
    // Three searches in a row: text with the button, an empty box with the button, then text with
    // the enter key. The first and last must open the encoded search, the middle one the plain
    // search page.
    CtlEditSetText(edit, u"Fire Storm");
    FrameSendMessage(button, 70, nullptr, nullptr);
    CtlEditSetText(edit, u"");
    FrameSendMessage(button, 70, nullptr, nullptr);
    CtlEditSetText(edit, u"Fire Storm");
    FrameNotifyParent(edit, 9, nullptr, nullptr); // the enter key
    EXPECT_EQ(s_opened, (std::vector<std::string>{search, page, search}));

    // The search row lies at the bottom: the button at the right, at least 100 wide.
    const FrameRect b = FrameGetFrameRect(button), e = FrameGetFrameRect(edit), w = FrameGetFrameRect(window);
    EXPECT_FLOAT_EQ(b.right, w.right);
    EXPECT_FLOAT_EQ(b.bottom, w.bottom);
    EXPECT_GE(b.right - b.left, 100.0f);
    EXPECT_FLOAT_EQ(e.left, w.left);
    // The edit box takes what the button leaves, less a gap of 3. In this 400 wide window a button
    // of just 100 would leave the box 297.
    EXPECT_FLOAT_EQ(e.right, b.left - 3);
    EXPECT_GE(FrameGetFrameRect(FrameGetChild(window, HELP_GUIDE_CHILD_VIEW)).bottom, b.top);
}

} // namespace GmHelpGuideTestLocal
