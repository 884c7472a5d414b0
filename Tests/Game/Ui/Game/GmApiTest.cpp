// The game-view context and the shared services of the in-game view: the context's
// create, reset and destroy orders with the other in-game contexts and its reset values,
// the display time of texts, the names of item kinds, the map states of missions, the
// list prefs' pairs, who may be watched, the counted skill icon cache and players met.
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/Controls/GmCtlSkIconCache.h"

#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GmApiTestLocal {

// Checks the context and the services against recorded calls and a made-up world, with no running
// game behind them. The context tests empty the owner seam's call log, run one step and compare
// what OwnerCalls copies out, so the order of the calls counts as well as their names. Most
// service tests build a World, fill its plain containers and call the service, which reads them
// through the callbacks that World installs as the sources. Those callbacks read the containers at
// call time, so a test may fill them after construction. The sources are taken away again when the
// World ends.
std::vector<std::string> OwnerCalls() {
    std::vector<std::string> calls;
    for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i)
        calls.push_back(GmOwnerSeamCallGet(i));
    return calls;
}

// ---- the context ---------------------------------------------------------------------------

std::u16string Name(const TArray<char16_t>& storage) {
    // An empty array has no terminator and perhaps no storage to read, so it gives a marker text
    // instead. A name that was reset without its terminator then shows up as a plain mismatch.
    return storage.Count() ? std::u16string(storage.Data()) : u"<no terminator>";
}

TEST(GmContext, ResetRunsTheOtherContextsInOrderThenClearsEveryField) {
    // The log gathers calls until it is reset, so it is emptied before each step. Otherwise the
    // list for reset would begin with the create calls.
    GmOwnerSeamCallsReset();
    GmContextCreate();
    EXPECT_EQ(OwnerCalls(), (std::vector<std::string>{"AtnContextCreate", "GuildContextCreate", "ObContextCreate"}));
    uint32_t skills[HELP_GUIDE_RECENT_SKILLS] = {};
    HelpGuideWikiMission missions[HELP_GUIDE_RECENT_MISSIONS] = {};
    // One skill and one mission go in so that the empty lists after the reset prove something.
    HelpGuideAddSkill(5);
    HelpGuideAddWikiMission(7, 1);
    EXPECT_EQ(HelpGuideGetSkills(skills), 1u) << "the help guide's context came with it";
    GmContext* context = GmContextGet();
    ASSERT_TRUE(context);
    // Asked before anything is added, so the room comes from the create and not from growth.
    EXPECT_GE(context->heroCommanders.Alloc(), 7u) << "room for the seven commanders from the start";

    // Everything a session of play may leave behind.
    for (unsigned i = 0; i < GM_DECK_BUILDER_SLOTS; ++i)
        context->deckBuilderListValue[i] = 100 + i;
    ArrayAdd(&context->heroCommanders, GmHeroCommander{0, 2, 77});
    context->heroCommanderSlot[2] = 77;
    context->mapZoom = 3.5f;
    context->partyBattleType = 4;
    for (TArray<char16_t>& name : context->nameStorage) {
        // The count goes to 0 first so that the new text replaces the old one instead of following
        // it. The 15 is the 14 characters of the text plus its terminator.
        ArraySetCount(&name, 0);
        ArrayAppend(&name, u"Guild of Tests", 15);
    }
    context->partySearchTab = 2;
    // Taken after the commander was added, so that growth caused by the add cannot be mistaken for
    // a change made by the reset.
    const unsigned commanderAlloc = context->heroCommanders.Alloc();

    GmOwnerSeamCallsReset();
    GmContextReset();
    // The reset has a fourth call, for the skill icons, that has no partner in the create or
    // destroy lists.
    EXPECT_EQ(OwnerCalls(),
              (std::vector<std::string>{"AtnContextReset", "GuildContextReset", "ObContextReset", "SkillIconReset"}));
    // A pointer to the context taken before a reset still holds after it.
    EXPECT_EQ(GmContextGet(), context) << "reset clears in place";
    EXPECT_EQ(HelpGuideGetSkills(skills), 0u) << "the help guide's recent lists are emptied";
    EXPECT_EQ(HelpGuideGetWikiMissions(missions), 0u);
    // A skill is put back in after the reset. Without it the list would already be empty and the
    // check after the destroy would pass whatever the destroy did.
    HelpGuideAddSkill(6);
    for (uint32_t value : context->deckBuilderListValue)
        EXPECT_EQ(value, 0u);
    EXPECT_EQ(context->heroCommanders.Count(), 0u);
    EXPECT_EQ(context->heroCommanders.Alloc(), commanderAlloc) << "the storage is kept";
    for (uint32_t agent : context->heroCommanderSlot)
        EXPECT_EQ(agent, 0u);
    // Not every field goes back to zero: the zoom returns to 1 and the battle type to 11.
    EXPECT_EQ(context->mapZoom, 1.0f);
    EXPECT_EQ(context->partyBattleType, 11u);
    for (const TArray<char16_t>& name : context->nameStorage) {
        // A cleared name still counts 1, the terminator alone, so its data can be read as an empty
        // string.
        EXPECT_EQ(name.Count(), 1u);
        EXPECT_EQ(Name(name), u"");
    }
    EXPECT_EQ(context->partySearchTab, 0u);

    GmOwnerSeamCallsReset();
    GmContextDestroy();
    EXPECT_EQ(OwnerCalls(), (std::vector<std::string>{"AtnContextDestroy", "GuildContextDestroy", "ObContextDestroy"}));
    EXPECT_EQ(HelpGuideGetSkills(skills), 0u) << "the help guide's context went with it";
    // With the context gone, adding a skill is quietly dropped: the count stays 0.
    HelpGuideAddSkill(7);
    EXPECT_EQ(HelpGuideGetSkills(skills), 0u);
}

TEST(GmContext, GetAfterShutdownReportsAndAnswersNull) {
    GmContextCreate();
    GmContextDestroy();
    EXPECT_ASSERT_DEATH(GmContextGet(), "s_context");
    // The same call is made twice, first where the assert is fatal and then with the assert
    // captured, which lets the call go on and shows that it answers null.
    AssertCapture capture;
    EXPECT_EQ(GmContextGet(), nullptr);
    EXPECT_TRUE(capture.Saw("s_context"));
}

TEST(GmContext, ASecondCreateIsFatal) {
    GmContextCreate();
    EXPECT_ASSERT_DEATH(GmContextCreate(), "!s_context");
    // The first context is still in place after the refused create. Left there, it would make the
    // next test's create the second one.
    GmContextDestroy();
}

// ---- display time ----------------------------------------------------------------------------

TEST(GmApiText, DisplaySecondsGrowWithTheTextsLength) {
    const std::u16string forty(40, u'x');
    // The three rows fit one second plus 0.075 for each character: 4 characters give 1 + 0.3 and
    // 40 give 1 + 3.
    const struct {
        const char16_t* text;
        float seconds;
    } cases[] = {{u"", 1.0f}, {u"abcd", 1.3f}, {forty.c_str(), 4.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GmApiTextGetDisplaySeconds(c.text), c.seconds) << std::u16string(c.text).size();
    EXPECT_ASSERT_DEATH(GmApiTextGetDisplaySeconds(nullptr), "text");
}

// ---- item kinds --------------------------------------------------------------------------------

TEST(GmApiItem, KindTextsByTypeAndBits16And20AndTheSpecialBit26) {
    // Each mask is a single bit: 0x10000 is bit 16, 0x100000 is bit 20 and 0x4000000 is bit 26.
    constexpr uint32_t A = 0x10000, B = 0x100000, SPECIAL = 0x4000000;
    // {type, text with A, with only B, with neither}
    const struct {
        uint32_t type;
        // For the first six types only bit 16 counts, so bit 20 alone gives the same 8629 as no
        // bit. For the others 100298 is the answer when no bit that counts for the type is set,
        // and types 1 and 33 give it in all three columns.
        uint32_t withA, withB, without;
    } rows[] = {
        {0, 53717, 8629, 8629},      {4, 53717, 8629, 8629},
        {7, 53717, 8629, 8629},      {13, 53717, 8629, 8629},
        {16, 53717, 8629, 8629},     {19, 53717, 8629, 8629},
        {2, 8624, 8636, 100298},     {5, 8625, 8637, 100298},
        {15, 8626, 8638, 100298},    {26, 8627, 8639, 100298},
        {27, 8628, 8640, 100298},    {32, 21694, 21697, 100298},
        {35, 39535, 39539, 100298},  {36, 39536, 39540, 100298},
        {12, 100298, 39659, 100298}, // only bit 20 counts: with A alone, nothing
        {22, 100298, 39660, 100298}, {24, 100298, 39661, 100298},
        {1, 100298, 100298, 100298}, {33, 100298, 100298, 100298},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GmItemTypeGetTextId(r.type, A), r.withA) << r.type;
        EXPECT_EQ(GmItemTypeGetTextId(r.type, B), r.withB) << r.type;
        EXPECT_EQ(GmItemTypeGetTextId(r.type, 0), r.without) << r.type;
        // Bit 26 beats the type and both other bits: the answer is 39906 even for type 1, which
        // has no text of its own.
        EXPECT_EQ(GmItemTypeGetTextId(r.type, SPECIAL | A | B), 39906u) << r.type;
    }
    // Both bits: bit 16 wins where it counts.
    EXPECT_EQ(GmItemTypeGetTextId(2, A | B), 8624u);
    // Bit 16 does not count for type 12, so with both bits set it does not hide bit 20.
    EXPECT_EQ(GmItemTypeGetTextId(12, A | B), 39659u);
}

// ---- a small world the services read -----------------------------------------------------------

struct World {
    ConstMissionClientData rows[MISSIONS] = {};
    std::set<uint32_t> completed;
    std::vector<uint32_t> unlock, progressA, progressB;
    bool observer = false;
    uint32_t ownPlayer = 0;
    std::map<uint32_t, uint32_t> playerAgents;      // player -> agent
    std::map<uint32_t, std::u16string> playerNames; // player -> name
    std::map<uint32_t, uint32_t> agentFlags;        // existing agents -> flags
    std::map<uint32_t, uint32_t> agentPlayers;      // agent -> player
    uint32_t controlled = 0;
    std::set<uint32_t> members, henchmen, heroes; // the own party
    std::vector<std::pair<std::u16string, uint32_t>> met;

    World() {
        // Each row starts with no unlock bit, which 1440 stands for in the lock test below, so a
        // test sets only the fields it is about.
        for (ConstMissionClientData& row : rows) {
            row.bitNumber = 1440;
            row.type = 1;
        }
        s_current = this;
        // The table is static and its callbacks capture nothing. They reach the data through
        // s_current, so one table serves each World in turn. The entries are matched by position
        // and must keep the order of the fields in GmApiSources.
        static const GmApiSources sources = {
            [](unsigned index) -> const ConstMissionClientData* { return &s_current->rows[index]; },
            [](uint32_t mission) -> uint32_t { return s_current->completed.count(mission) ? 2 : 0; },
            [](uint32_t* count) { return Words(s_current->unlock, count); },
            [](uint32_t* count) { return Words(s_current->progressA, count); },
            [](uint32_t* count) { return Words(s_current->progressB, count); },
            [] { return s_current->observer; },
            [] { return s_current->ownPlayer; },
            [](uint32_t player) -> uint32_t {
                auto it = s_current->playerAgents.find(player);
                return it == s_current->playerAgents.end() ? 0 : it->second;
            },
            [](uint32_t player) -> const char16_t* {
                auto it = s_current->playerNames.find(player);
                return it == s_current->playerNames.end() ? nullptr : it->second.c_str();
            },
            [](uint32_t agent) { return s_current->agentFlags.count(agent) != 0; },
            [](uint32_t agent) -> uint32_t {
                auto it = s_current->agentFlags.find(agent);
                return it == s_current->agentFlags.end() ? 0 : it->second;
            },
            [](uint32_t agent) -> uint32_t {
                auto it = s_current->agentPlayers.find(agent);
                return it == s_current->agentPlayers.end() ? 0 : it->second;
            },
            [] { return s_current->controlled; },
            [](uint32_t player) { return s_current->members.count(player) != 0; },
            [](uint32_t agent) { return s_current->henchmen.count(agent) != 0; },
            [](uint32_t agent) { return s_current->heroes.count(agent) != 0; },
            [](const char16_t* charName, const char16_t* friendName, uint32_t category) {
                // The service passes the name twice. Both must be equal, which is why only one of
                // them is kept.
                EXPECT_EQ(std::u16string(charName), std::u16string(friendName));
                s_current->met.push_back({charName, category});
            },
            [](uint32_t skill) -> uint32_t { return skill == 1 ? 0 : 3; },
            [](uint32_t, uint32_t*) { return false; },
            [] { return 0u; },
            // The view's advice at map entry reads these; no service here does.
            [](uint32_t*) -> const CharCliHero* { return nullptr; },
            [](uint32_t) { return 0u; },
            [](uint32_t) { return 0u; },
            [](uint32_t, uint32_t) { return false; },
            [](uint32_t, uint32_t) { return 0u; },
            [](uint32_t) -> const char16_t* { return nullptr; },
            [](uint32_t, TArray<uint32_t>*) {},
        };
        GmApiSetSources(&sources);
    }
    ~World() {
        // The sources go before the pointer does, since a callback run with s_current already null
        // would read through it.
        GmApiSetSources(nullptr);
        s_current = nullptr;
    }
    // A copy would not become s_current, yet its destructor would still take the sources away from
    // the original.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static const uint32_t* Words(const std::vector<uint32_t>& words, uint32_t* count) {
        *count = (uint32_t)words.size();
        // An empty list is handed over as null with a count of 0. Otherwise the pointer leads into
        // the vector and holds only until the vector changes.
        return words.empty() ? nullptr : words.data();
    }
    // Only one World can be live at a time: a second would take over the callbacks, and its end
    // would leave the first without sources.
    static inline World* s_current = nullptr;
};

// ---- map states -------------------------------------------------------------------------------

TEST(GmApiMission, MapStateOfMission38ComesFromTheFourthWordsOfTwoProgressArrays) {
    // State 5 needs bits 20 to 22 of word 3, mask 0x700000, all set once both arrays are joined.
    // 0x100000 with 0x600000 gives 0x700000 and so 5, while 0x300000 in both stays 0x300000 and
    // gives 10. Other bits, such as 0x1, change nothing, and a missing word counts as zero.
    const struct {
        std::vector<uint32_t> a, b;
        uint32_t state;
    } cases[] = {
        {{}, {}, 10},
        {{0, 0, 0, 0x700000}, {}, 5},
        {{}, {0, 0, 0, 0x700000}, 5},
        {{0, 0, 0, 0x100000}, {0, 0, 0, 0x600000}, 5}, // each bit in one array or the other
        {{0, 0, 0, 0x300000}, {0, 0, 0, 0x300000}, 10},
        {{0x700000, 0x700000, 0x700000}, {}, 10}, // three words: short, all clear
        {{0, 0, 0, 0x700000 | 0x1}, {0, 0, 0, 0}, 5},
    };
    for (const auto& c : cases) {
        World world;
        world.progressA = c.a;
        world.progressB = c.b;
        world.rows[38].type = 7; // never read for this mission
        EXPECT_EQ(GmApiMissionGetMapState(38), c.state) << c.a.size() << " " << c.b.size();
    }
}

TEST(GmApiMission, ALockableRowOfWorlds4And5IsLockedUntilCompletedOrUnlocked) {
    // NONE is the locked row, and each other value departs from it in one thing. State 10 means
    // still locked, and 6 is what this row of type 6 gives when it is not.
    enum Change { NONE, WORLD_3, WORLD_5, NO_FLAG, COMPLETED, UNLOCKED, NO_UNLOCK_BIT, OTHER_BIT };
    const struct {
        Change change;
        uint32_t state;
    } cases[] = {
        {NONE, 10},     {WORLD_5, 10}, {WORLD_3, 6},       {NO_FLAG, 6},
        {COMPLETED, 6}, {UNLOCKED, 6}, {NO_UNLOCK_BIT, 6}, {OTHER_BIT, 10},
    };
    for (const auto& c : cases) {
        World world;
        ConstMissionClientData& row = world.rows[120];
        row.mapType = c.change == WORLD_3 ? 3 : c.change == WORLD_5 ? 5 : 4; // the world column
        // The two values differ in bit 0x100 alone, and the row can be locked only when that bit
        // is set.
        row.flags = c.change == NO_FLAG ? 0x200 : 0x300;
        // Bit 70 lies in word 2 at position 6, since 70 is 2 * 32 + 6. With 1440 the row has no
        // unlock bit and is not locked at all.
        row.bitNumber = c.change == NO_UNLOCK_BIT ? 1440 : 70;
        row.type = 6;
        if (c.change == COMPLETED)
            world.completed.insert(120);
        if (c.change == UNLOCKED)
            world.unlock = {0, 0, 1u << 6}; // bit 70
        // This sets bit 69, the neighbour of the row's own, so the row must stay locked. It
        // catches a lookup that is one bit off or only asks whether the word is nonzero.
        if (c.change == OTHER_BIT)
            world.unlock = {0, 0, 1u << 5};
        EXPECT_EQ(GmApiMissionGetMapState(120), c.state) << c.change;
    }
}

TEST(GmApiMission, AMissionIdOutsideTheTableIsLoggedAndAnswersZero) {
    World world;
    LogCapture log;
    // MISSIONS is the first id past the end of the table. The log text below spells it out as 877,
    // so that text has to follow when the size of the table changes.
    EXPECT_EQ(GmApiMissionGetMapState(MISSIONS), 0u);
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("GmApi: mission 877 is outside the mission table") != std::string::npos;
    EXPECT_TRUE(logged);
}

// ---- pair lists ---------------------------------------------------------------------------------

TEST(GmApiPairs, TheListsOfKinds0And16To18AndNoneForOthers) {
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        unsigned kind;
        Pairs pairs;
    } cases[] = {
        {0, {{1, 0}, {0, 1}}},
        {16, {{2, 2}, {0, 0}, {1, 1}}},
        {17, {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}},
        {18, {{2, 2}, {0, 0}, {1, 1}}},
        {5, {}},
        {1, {}},
    };
    for (const auto& c : cases) {
        const PrefMapping* pairs = (const PrefMapping*)&c; // anything not null: zeroed first
        // The count starts at a wrong value, like the pointer above, so a call that leaves its
        // outputs alone fails for kinds 5 and 1 instead of passing as an empty list.
        unsigned count = 99;
        GmApiGetPairList(c.kind, &pairs, &count);
        Pairs got;
        // The pairs are gathered as internal value, then stored value, and compared in list order.
        // In kind 17 the fourth pair maps internal 3 to stored 7, and the ones after it are each
        // stored one lower.
        for (unsigned i = 0; pairs && i < count; ++i)
            got.push_back({pairs[i].internalValue, pairs[i].storedValue});
        EXPECT_EQ(got, c.pairs) << c.kind;
        // The loop above gives an empty list if either the pointer is null or the count is 0, so
        // both are checked on their own here.
        if (c.pairs.empty()) {
            EXPECT_EQ(pairs, nullptr) << c.kind;
            EXPECT_EQ(count, 0u) << c.kind;
        }
    }
}

// ---- watchable ------------------------------------------------------------------------------------

TEST(GmApiWatch, WhoMayBeWatchedByObserversOwnPlayerAndTheDeadOwnCharactersParty) {
    // Own player 3 with agent 30; player 4 (agent 40) is in the own party, player 5
    // (agent 50) is not; agent 60 is a henchman and 61 a hero of the own party, 62 an
    // NPC of no party.
    enum Who { OBSERVER, ALIVE, DEAD };
    // The player and the agent in a row are two separate questions asked of the same world. They
    // need not belong together, as with player 3 and henchman 60.
    const struct {
        Who who;
        uint32_t player;
        bool playerWatchable;
        uint32_t agent;
        bool agentWatchable;
    } cases[] = {
        {OBSERVER, 5, true, 62, true}, {OBSERVER, 0, false, 0, true}, {ALIVE, 3, true, 30, true},
        {ALIVE, 4, false, 40, false},  {ALIVE, 5, false, 60, false},  {ALIVE, 0, false, 61, false},
        {DEAD, 4, true, 40, true},     {DEAD, 5, false, 50, false},   {DEAD, 3, true, 60, true},
        {DEAD, 0, false, 61, true},    {DEAD, 5, false, 62, false},   {DEAD, 3, true, 30, true},
    };
    for (const auto& c : cases) {
        World world;
        world.observer = c.who == OBSERVER;
        // An observer gets no own player and no controlled agent, so the yes for player 5 and
        // agent 62 can rest on observing alone.
        if (c.who != OBSERVER) {
            world.ownPlayer = 3;
            world.playerAgents = {{3, 30}, {4, 40}, {5, 50}};
            world.controlled = 30;
        }
        // Flag 0x10 on agent 30 is what makes the own character count as dead. Player 4 of the own
        // party is refused while it is clear and allowed once it is set, and player 5 outside the
        // party is refused either way.
        const uint32_t ownFlags = c.who == DEAD ? 0x10 : 0;
        // Agents with no flags are listed too, because the existence callback asks whether an
        // agent has an entry here, not what its value is.
        world.agentFlags = {{30, ownFlags}, {40, 0}, {50, 0}, {60, 0}, {61, 0}, {62, 0}};
        world.agentPlayers = {{30, 3}, {40, 4}, {50, 5}};
        world.members = {3, 4};
        world.henchmen = {60};
        world.heroes = {61};
        EXPECT_EQ(GmApiPlayerIsWatchable(c.player), c.playerWatchable) << c.who << " player " << c.player;
        EXPECT_EQ(GmApiAgentIsWatchable(c.agent), c.agentWatchable) << c.who << " agent " << c.agent;
    }
}

TEST(GmApiWatch, WithoutAControlledCharacterOnlyObserversWatchNpcs) {
    World world;
    world.ownPlayer = 3;
    // Agent 60 exists and is a henchman of the party, so the refusal can only come from the
    // missing controlled character, which stays at 0.
    world.agentFlags = {{60, 0}};
    world.henchmen = {60};
    EXPECT_FALSE(GmApiAgentIsWatchable(60));
    EXPECT_FALSE(GmApiAgentIsWatchable(0)) << "no agent is not the missing controlled one";
}

// ---- the skill icon cache -----------------------------------------------------------------------

TEST(GmApiSkillIcons, TheCacheLivesFromTheFirstAcquireToTheLastRelease) {
    // Textures that are never made: the cache keeps its records all the same.
    GmCtlTextureOps ops = GmCtlTextureRealOps();
    // The other operations stay the real ones. Only the creation is replaced, so no icon file is
    // needed.
    ops.createFromFile = [](const char16_t*, uint32_t) { return (HGrTexture) nullptr; };
    // The cache is given the address of a local, so the last line of the test has to take it back
    // before the local goes out of scope.
    GmCtlSkIconCacheSetOpsForTests(&ops);
    EXPECT_EQ(GmCtlSkIconCache(), nullptr);
    // Two acquires stand for two holders, so the first release below must leave the cache alive.
    GmApiSkillIconCacheAcquire();
    GmApiSkillIconCacheAcquire();
    std::vector<uint32_t> icons;
    // Ids 10 to 111 make 102 icons, two more than the update keeps.
    for (uint32_t id = 10; id < 112; ++id)
        icons.push_back(id);
    GmApiSkillIconCachePreload(3, icons.data());
    ASSERT_NE(GmCtlSkIconCache(), nullptr);
    EXPECT_EQ(GmCtlSkIconCache()->Count(), 3u);
    // The first three are in the cache already. All 102 go through, and the trim to 100 then has
    // to drop two, icon 10 among them.
    GmApiSkillIconCachePreload((uint32_t)icons.size(), icons.data());
    GmApiSkillIconCacheUpdate(100);
    EXPECT_EQ(GmCtlSkIconCache()->Count(), 100u) << "trimmed to 100";
    EXPECT_FALSE(GmCtlSkIconCache()->Holds(10)) << "the oldest went first";
    GmApiSkillIconCacheRelease();
    EXPECT_NE(GmCtlSkIconCache(), nullptr) << "one holder left";
    GmApiSkillIconCacheRelease();
    EXPECT_EQ(GmCtlSkIconCache(), nullptr);
    // After the last release there is no cache to trim, and an update is an assert, not a silent
    // no-op.
    EXPECT_ASSERT_DEATH(GmApiSkillIconCacheUpdate(100), "Controls::SkillImage::s_iconTextureCache");
    GmCtlSkIconCacheSetOpsForTests(nullptr);
}

// ---- players met and skill descriptions ---------------------------------------------------------

TEST(GmApiPerson, APlayerMetIsRememberedByNameWithoutItsSuffix) {
    World world;
    // Player 5 has an empty name and player 6 has no entry, for which the name callback answers
    // null. Neither may reach the list of players met.
    world.playerNames = {{4, u"Mira Tolhaven (Ally)"}, {5, u""}};
    GmViewRememberPerson(4, 3);
    GmViewRememberPerson(5, 3); // no name: nothing
    GmViewRememberPerson(6, 4); // no player: nothing
    // The same player under another category is recorded again, so the list holds two entries. In
    // both, the suffix is gone together with the space before it.
    GmViewRememberPerson(4, 4);
    EXPECT_EQ(world.met,
              (std::vector<std::pair<std::u16string, uint32_t>>{{u"Mira Tolhaven", 3}, {u"Mira Tolhaven", 4}}));
}

} // namespace GmApiTestLocal
