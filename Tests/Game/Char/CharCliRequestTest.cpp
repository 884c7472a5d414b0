// The character client's requests: the record each operation sends, and the guards in
// front of them (a living controlled character, the cancel before the send, the map).
#include "Tests/Game/Char/CharCliSkillKeys.h"
#include "Tests/Game/Char/CharCliTestSupport.h"

#include "Game/Const/ConstSkill.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace CharCliRequestTestLocal {

// One request as the send observer saw it. The words are a copy, so tests can read them after the
// call has returned.
struct SentRecord {
    std::vector<uint32_t> words;
    size_t uiBefore; // UI messages recorded when the request went out
};
std::vector<SentRecord> g_requests;
// Points at the message list of the running fixture's recorder, and is null between tests; Observe
// then notes 0 messages.
std::vector<UiMsgRecord>* g_ui;

// Splits the record into 32-bit words, the first being the request's number. The count of UI
// messages is taken at this moment, which lets a test tell a broadcast before the send from one
// after it.
void Observe(uint32_t bytes, const void* record) {
    const uint32_t* words = (const uint32_t*)record;
    g_requests.push_back({std::vector<uint32_t>(words, words + bytes / 4), g_ui ? g_ui->size() : 0});
}

// What an operation demands before it sends. ALIVE needs a controlled character with status 0,
// CONTROLLED accepts a dead one, GAME_MAP needs map kind 1 and OUTPOST map kind 0. The CANCELS
// forms also broadcast one stop first, and GAME_MAP_CANCELS needs a controlled character besides
// the map.
enum Guard { NONE, ALIVE, ALIVE_CANCELS, CONTROLLED, GAME_MAP, GAME_MAP_CANCELS, OUTPOST };

// Floats are compared as their bit patterns, since a sent record is seen as integer words.
uint32_t Bits(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}
// A counted list in a record: its count, then `room` elements (the unused ones 0).
void AppendList(std::vector<uint32_t>* words, std::vector<uint32_t> list, size_t room) {
    // The count is taken before the resize pads the list. {21, 22} with room 16 gives 2, 21, 22
    // and fourteen zeros, 17 words in all.
    words->push_back((uint32_t)list.size());
    list.resize(room);
    words->insert(words->end(), list.begin(), list.end());
}

// One operation with sample arguments, the exact words it must send, and the guard that decides
// when it may. A new operation needs just a row here to be covered by both table tests.
struct Case {
    const char* name;
    std::function<uint32_t()> call;
    std::vector<uint32_t> sent;
    Guard guard;
};

const std::vector<Case>& Cases() {
    // Built on the first call and shared by the two tests that walk it. Some rows pin a change
    // between argument and record: Request43 sends a 1 the caller did not give, and CreateRequest
    // turns 0x106 into 6, its low byte.
    static const std::vector<Case> cases = {
        {"SetAiMode", [] { return CharCliSetAiMode(7, 2); }, {20, 7, 2}, NONE},
        {"CommandTarget", [] { return CharCliCommandTarget(7, 8); }, {21, 7, 8}, NONE},
        {"CommandCancel", [] { return CharCliCommandCancel(7); }, {22, 7}, NONE},
        {"Request31", [] { return CharCliRequest31(5); }, {31, 5}, NONE},
        {"EffectRequest32", [] { return CharCliEffectRequest32(1, 2); }, {32, 1, 2}, NONE},
        {"EffectRequest33", [] { return CharCliEffectRequest33(1, 2); }, {33, 1, 2}, NONE},
        {"SendCallAgent", [] { return CharCliSendCallAgent(3, 9); }, {34, 3, 9}, NONE},
        {"SkillMonitorRequest", [] { return CharCliSkillMonitorRequest(1, 2); }, {35, 1, 2}, NONE},
        {"WeaponSetRequest", [] { return CharCliWeaponSetRequest(1, 2, 3); }, {36, 1, 2, 3}, NONE},
        {"CoreAction37", [] { return CharCliCoreAction37(9, 4); }, {37, 9, 4}, GAME_MAP_CANCELS},
        {"Request39", [] { return CharCliRequest39(); }, {39}, ALIVE},
        {"EffectRequest40", [] { return CharCliEffectRequest40(6); }, {40, 6}, CONTROLLED},
        {"Request43", [] { return CharCliRequest43(6); }, {43, 6, 1}, GAME_MAP},
        {"Request43Value", [] { return CharCliRequest43Value(6, 0); }, {43, 6, 0}, GAME_MAP},
        {"Request46", [] { return CharCliRequest46(6); }, {46, 6}, NONE},
        {"ItemRequest47", [] { return CharCliItemRequest47(6); }, {47, 6}, NONE},
        {"ItemRequest48", [] { return CharCliItemRequest48(6, 7); }, {48, 6, 7}, NONE},
        {"WeaponSetSelect", [] { return CharCliWeaponSetSelect(2); }, {49, 2}, NONE},
        {"CoreAction50", [] { return CharCliCoreAction50(9); }, {50, 9}, ALIVE_CANCELS},
        {"CoreAction56", [] { return CharCliCoreAction56(9, 1); }, {56, 9, 1}, ALIVE_CANCELS},
        {"NpcDialogAnswer", [] { return CharCliNpcDialogAnswer(44); }, {58, 44}, ALIVE},
        {"SkillPlace", [] { return CharCliSkillPlace(4); }, {59, 4}, ALIVE},
        {"CoreAction62", [] { return CharCliCoreAction62(9, 1); }, {62, 9, 1}, ALIVE_CANCELS},
        {"DeckRequest", [] { return CharCliDeckRequest(3, 1); }, {64, 3, 1}, NONE},
        {"Request65", [] { return CharCliRequest65(3); }, {65, 3}, NONE},
        {"MapRequest66", [] { return CharCliMapRequest66(3); }, {66, 3}, NONE},
        {"Request67", [] { return CharCliRequest67(3); }, {67, 3}, NONE},
        {"CoreAction72", [] { return CharCliCoreAction72(9); }, {72, 9}, ALIVE_CANCELS},
        {"TraderRequest", [] { return CharCliTraderRequest(2); }, {74, 2}, ALIVE},
        {"CoreAction80", [] { return CharCliCoreAction80(9, 2); }, {80, 9, 2}, ALIVE_CANCELS},
        {"Request81", [] { return CharCliRequest81(9, 2); }, {81, 9, 2}, ALIVE_CANCELS},
        {"NpcRequest82", [] { return CharCliNpcRequest82(2); }, {82, 2}, ALIVE},
        {"NpcRequest84", [] { return CharCliNpcRequest84(2); }, {84, 2}, NONE},
        {"AttribTipRequest", [] { return CharCliAttribTipRequest(2, 3); }, {86, 2, 3}, NONE},
        {"TitleSelect", [] { return CharCliTitleSelect(2); }, {87, 2}, NONE},
        {"TitleClear", [] { return CharCliTitleClear(); }, {88}, NONE},
        {"SkillCaptureRequest", [] { return CharCliSkillCaptureRequest(); }, {89}, NONE},
        {"SkillCaptureSelect", [] { return CharCliSkillCaptureSelect(2); }, {90, 2}, NONE},
        {"HeroAdd", [] { return CharCliHeroAdd(37); }, {29, 37}, OUTPOST},
        {"HeroKick", [] { return CharCliHeroKick(38); }, {30, 38}, OUTPOST},
        {"GuildServiceAdd",
         [] {
             // Four items fill the record's list. The next row passes none and a null pointer, and
             // still expects four zero words, so the record keeps one length.
             const uint32_t items[4] = {10, 11, 12, 13};
             return CharCliGuildServiceAdd(7, 2, 4, items);
         },
         {51, 7, 2, 4, 10, 11, 12, 13},
         ALIVE},
        {"GuildServiceAdd none", [] { return CharCliGuildServiceAdd(7, 2, 0, nullptr); }, {51, 7, 2, 0, 0, 0, 0, 0},
         ALIVE},
        {"GuildFactionAdjust", [] { return CharCliGuildFactionAdjust(1, 2, 3); }, {52, 1, 2, 3}, ALIVE},
        {"GuildTabard",
         [] {
             const uint32_t tabard[7] = {1, 2, 3, 4, 5, 6, 7};
             return CharCliGuildTabard(9, tabard);
         },
         {55, 9, 1, 2, 3, 4, 5, 6, 7},
         ALIVE},
        {"TraderQuote",
         [] {
             const uint32_t give[2] = {21, 22}, receive[1] = {31};
             // The 7 passed second is expected as 1 in the record, while the 2 after it goes out
             // unchanged. The counts 2 and 1 move to the head of their lists.
             return CharCliTraderQuote(1, 7, 2, 2, give, 3, 1, receive);
         },
         [] {
             // Four leading words, 17 for the first list, one word, and 17 for the second make 39
             // words.
             std::vector<uint32_t> w = {75, 1, 1, 2};
             AppendList(&w, {21, 22}, 16);
             w.push_back(3);
             AppendList(&w, {31}, 16);
             return w;
         }(),
         ALIVE},
        {"MoveInteract", [] { return CharCliMoveInteract(CharCliPoint{10.5f, 20, 2, 0}); },
         {71, Bits(10.5f), Bits(20), 2}, ALIVE},
        {"ItemRequest78", [] { return CharCliItemRequest78(1, 2, 3); }, {78, 1, 2, 3}, NONE},
        {"ItemRequest79", [] { return CharCliItemRequest79(9, 1, 2, 3); }, {79, 9, 1, 2, 3}, NONE},
        {"CreateRequest", [] { return CharCliCreateRequest(0x106, 3); }, {95, 6, 3}, NONE},
        {"SelectRequest", [] { return CharCliSelectRequest(4, 5); }, {192, 4, 5}, NONE},
        {"QuestClearActive", [] { return CharCliQuestClearActive(); }, {18}, NONE},
        {"SkillHotKeyRequest", [] { return CharCliSkillHotKeyRequest(9, 7); }, {24, 9, 7}, NONE},
        {"CompassPing", [] { return CharCliCompassPing(3, CharCliPoint{1.5f, 2, 1, 0}); },
         {25, 3, Bits(1.5f), Bits(2), 1}, GAME_MAP},
        {"CompassPoint", [] { return CharCliCompassPoint(CharCliPoint{1.5f, 2, 1, 0}); }, {26, Bits(1.5f), Bits(2), 1},
         GAME_MAP},
    };
    return cases;
}

// Records what the client sends and how often it stops the character. Tests call Control to choose
// the situation, Clear to forget what the setup produced, then the operation, and read g_requests
// and g_ui.
class CharCliRequestTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the code below would run on a half-made fixture.
        if (HasFatalFailure())
            return;
        // The recorder listens for the stop message and nothing else, so its length is the number
        // of cancels.
        m_ui = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{{UI_MSG_CHAR_STOPPED, 0}});
        g_ui = &m_ui->Messages();
        g_requests.clear();
        // Observe is a plain function without access to the fixture, which is why the requests and
        // the message list are reached through globals.
        CharCliSetSendObserver(Observe);
    }
    void TearDown() override {
        // Dropped before the recorder is destroyed, so that a late send cannot make Observe read a
        // list that is gone.
        g_ui = nullptr;
        m_ui.reset();
        CharCliTest::TearDown();
    }
    // A controlled character with the status given, on a map of the kind given.
    void Control(uint32_t status, uint32_t mapKind) {
        // Player 1 and agent 9 are the pair the tests rely on; the object's class carries the same
        // player number. The pointer is looked up last, once the object has its status.
        SetPlayer(1, mapKind);
        SetObject(9, CHAR_CLASS_PLAYER_BASE + 1, status);
        Ctx()->playerControlledChar = CharCliCharGet(9);
    }
    // Empties both lists in place, so g_ui stays valid. Called after the setup, so that messages
    // caused by it are not counted.
    void Clear() {
        g_requests.clear();
        g_ui->clear();
    }
    std::unique_ptr<UiMsgRecorder> m_ui;
};

// Runs each row where its guard is met and compares the whole record, so a swapped, added or lost
// field shows.
TEST_F(CharCliRequestTest, EachOperationSendsItsFieldsInOrder) {
    for (const Case& c : Cases()) {
        // Set up anew for each row, because an earlier call may have changed the character or the
        // context.
        Control(0, c.guard == OUTPOST ? 0 : 1);
        Clear();
        EXPECT_EQ(c.call(), 0u) << c.name;
        // An assertion rather than an expectation, since the lines below index the first request.
        ASSERT_EQ(g_requests.size(), 1u) << c.name;
        EXPECT_EQ(g_requests[0].words, c.sent) << c.name;
        const bool cancels = c.guard == ALIVE_CANCELS || c.guard == GAME_MAP_CANCELS;
        // The cancel's broadcast goes out before the request.
        EXPECT_EQ(g_requests[0].uiBefore, cancels ? 1u : 0u) << c.name;
        // With the check above this means exactly one stop, sent before the request; a second one
        // after it would raise the total to 2.
        EXPECT_EQ(g_ui->size(), cancels ? 1u : 0u) << c.name;
    }
}

// Calls every row in five situations and works out the expected result from the guard alone. Rows
// whose guard is met must still send, so a guard that is too strict fails here as well.
TEST_F(CharCliRequestTest, GuardsRefuseAndSendNothing) {
    struct Situation {
        const char* what;
        bool controlled;
        uint32_t status, mapKind;
    } situations[] = {
        {"no controlled character", false, 0, 1},
        {"dead", true, CHAR_STATUS_DEAD, 1},
        {"outpost", true, 0, 0},
        {"map kind 2", true, 0, 2},
        {"dead in an outpost", true, CHAR_STATUS_DEAD, 0},
    };
    for (const Situation& s : situations) {
        if (s.controlled) {
            Control(s.status, s.mapKind);
        } else {
            SetPlayer(1, s.mapKind);
            // The player and the map kind stay set; just the character is taken away, so the
            // answer depends on that alone.
            Ctx()->playerControlledChar = nullptr;
        }
        for (const Case& c : Cases()) {
            Clear();
            const uint32_t result = c.call();
            // These starting values are the answer for NONE: sent, with result 0, whatever the
            // situation.
            bool refused = false;
            uint32_t expected = 0;
            switch (c.guard) {
                case NONE:
                    break;
                case ALIVE:
                case ALIVE_CANCELS:
                    refused = !s.controlled || s.status;
                    // The missing character is reported before the status. A dead one yields the
                    // complement of the status shifted right by 4; the shift clears the top four
                    // bits, so the complement always has them set and can never be 0.
                    expected = !s.controlled ? CHAR_REQUEST_ERR_NO_CHAR : s.status ? ~(s.status >> 4) : 0;
                    break;
                case CONTROLLED:
                    refused = !s.controlled;
                    // Death does not matter to this guard: the dead rows expect a send.
                    expected = refused ? CHAR_REQUEST_ERR_NO_CHAR : 0;
                    break;
                case OUTPOST:
                    refused = s.mapKind != 0;
                    // The map kind itself is the error: 1 on a game map, 2 on kind 2. In an
                    // outpost it is 0, which is also the result of a send.
                    expected = s.mapKind;
                    break;
                case GAME_MAP:
                case GAME_MAP_CANCELS:
                    // The map comes first and the character second. An outpost gives the named
                    // error, kind 2 gives 2, and a missing character is reported on kind 1 alone.
                    // Status is not part of it: a dead character on a game map still sends.
                    refused = s.mapKind != 1 || (c.guard == GAME_MAP_CANCELS && !s.controlled);
                    expected = s.mapKind == 0   ? CHAR_REQUEST_ERR_NOT_GAME_MAP
                               : s.mapKind != 1 ? s.mapKind
                               : refused        ? CHAR_REQUEST_ERR_NO_CHAR
                                                : 0;
                    break;
            }
            EXPECT_EQ(g_requests.empty(), refused) << s.what << ": " << c.name;
            EXPECT_EQ(result, expected) << s.what << ": " << c.name;
            // A refused call must leave the character's action running, so no stop may have been
            // broadcast either.
            if (refused) {
                EXPECT_TRUE(g_ui->empty()) << s.what << ": " << c.name << " cancels only what it sends";
                EXPECT_NE(result, 0u) << s.what << ": " << c.name << " a refusal never reads as sent";
            }
        }
    }
}

std::u16string Units(char16_t c, size_t n) {
    return std::u16string(n, c);
}

// Texts are cut to their field's room less one unit and always terminated.
TEST_F(CharCliRequestTest, TextsAreTruncatedAndTerminated) {
    Control(0, 1);
    // Each text is longer than its field takes: 40 units against 31, 9 against 5, and 200 against
    // 121.
    const std::u16string name40 = Units(u'n', 40), tag9 = Units(u't', 9), text200 = Units(u'x', 200);
    EXPECT_EQ(CharCliGuildRegister(4, name40.c_str(), tag9.c_str()), 0u);
    EXPECT_EQ(CharCliAcctNameRequest(2, text200.c_str()), 0u);
    CharCliVote(name40.c_str(), 5);
    ASSERT_EQ(g_requests.size(), 3u);
    // A view into the recorded words, valid until g_requests is cleared or grows.
    const CharCliReq53* guild = (const CharCliReq53*)g_requests[0].words.data();
    // The record must be as long as the struct, or reading it through the cast would pass its end.
    EXPECT_EQ(g_requests[0].words.size() * 4, sizeof(CharCliReq53));
    EXPECT_EQ(guild->a, 4u);
    // The string is built up to the first zero unit, so equality with 31 letters also proves the
    // terminator is in place.
    EXPECT_EQ(std::u16string(guild->name), Units(u'n', 31));
    EXPECT_EQ(std::u16string(guild->tag), Units(u't', 5));
    const CharCliReq77* account = (const CharCliReq77*)g_requests[1].words.data();
    EXPECT_EQ(std::u16string(account->text), Units(u'x', 121));
    const CharCliReq191* vote = (const CharCliReq191*)g_requests[2].words.data();
    EXPECT_EQ(std::u16string(vote->name), Units(u'n', 31));
    EXPECT_EQ(vote->vote, 5u);
    // Dead: the guild and account name requests stay home.
    Control(CHAR_STATUS_DEAD, 1);
    g_requests.clear();
    EXPECT_NE(CharCliGuildRegister(4, u"a", u"b"), 0u);
    EXPECT_NE(CharCliAcctNameRequest(4, u"a"), 0u);
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(CharCliRequestTest, CompassKnotsPackIntoWords) {
    // Knots not listed are zero. The values cover a plain pair, a negative x, and an x too wide
    // for 16 bits.
    const int32_t knots[16][2] = {{1, 2}, {-1, 3}, {0x12345, -2}};
    CharCliCompassDraw(7, 3, knots);
    // The two ends of the range, no knots and all sixteen, must both go out.
    CharCliCompassDraw(7, 0, knots);
    CharCliCompassDraw(7, 16, knots);
    ASSERT_EQ(g_requests.size(), 3u);
    const CharCliReq42* r = (const CharCliReq42*)g_requests[0].words.data();
    EXPECT_EQ(r->knotCount, 3u);
    EXPECT_EQ(r->knotData[0], 0x00020001u);
    EXPECT_EQ(r->knotData[1], 0x0003FFFFu);
    // Each knot becomes one word, x in the low half and y in the high half, each cut to 16 bits.
    // 0x12345 keeps 0x2345 and -2 becomes 0xFFFE, giving 0xFFFE2345; a negative x must not spill
    // into y's half.
    EXPECT_EQ(r->knotData[2], 0xFFFE2345u);
    EXPECT_EQ(((const CharCliReq42*)g_requests[1].words.data())->knotCount, 0u);
    EXPECT_EQ(((const CharCliReq42*)g_requests[2].words.data())->knotCount, 16u);
}

TEST_F(CharCliRequestTest, PositionReportsSkipMovesBelowOneUnitOnThePlane) {
    Control(0, 1);
    // Moves the agent in both worlds, so the result does not depend on which copy the report
    // reads.
    auto place = [](float x, float y, uint32_t plane) {
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            MapPoint p = {x, y, plane, 0};
            AgAgentGet(world, 9)->SetPosition(p);
        }
    };
    // A report that goes out counts as movement of the character object; one that
    // stays home does not.
    CCharCliChar* self = Ctx()->playerControlledChar;
    // A stamp clearly in the past, so that a report that touches it can be told from one that does
    // not.
    const uint32_t longAgo = AgentGetTimeMs() - 5000;
    self->m_lastMovement = longAgo;
    place(1000, 1000, 0);
    EXPECT_EQ(CharCliReportPosition(), 0u);
    EXPECT_EQ(self->m_lastMovement, AgentGetTimeMs()) << "the report is noted";
    self->m_lastMovement = longAgo;
    // A report held back for lack of movement still returns 0: it is not a refusal, so callers
    // cannot learn from the result whether anything went out.
    EXPECT_EQ(CharCliReportPosition(), 0u); // no movement
    EXPECT_EQ(self->m_lastMovement, longAgo);
    // Half a unit on each axis is about 0.71 in a straight line, under one unit by either measure.
    place(1000.5f, 1000.5f, 0);
    EXPECT_EQ(CharCliReportPosition(), 0u); // below one unit
    // The same place on another plane is reported at once, however small the distance.
    place(1000.5f, 1000.5f, 1);
    EXPECT_EQ(CharCliReportPosition(), 0u); // another plane
    // 1.5 units in x from the last reported 1000.5, on the same plane, is enough.
    place(1002, 1000.5f, 1);
    EXPECT_EQ(CharCliReportPosition(), 0u);
    std::vector<std::vector<uint32_t>> sent;
    for (const SentRecord& r : g_requests)
        sent.push_back(r.words);
    auto bits = [](float f) {
        uint32_t w;
        memcpy(&w, &f, 4);
        return w;
    };
    // Five calls leave three records, from the first, fourth and fifth.
    EXPECT_EQ(sent, (std::vector<std::vector<uint32_t>>{{70, bits(1000), bits(1000), 0},
                                                        {70, bits(1000.5f), bits(1000.5f), 1},
                                                        {70, bits(1002), bits(1000.5f), 1}}));
    Control(CHAR_STATUS_DEAD, 1);
    g_requests.clear();
    EXPECT_EQ(CharCliReportPosition(), ~(CHAR_STATUS_DEAD >> 4));
    EXPECT_TRUE(g_requests.empty());
}

// ---- skill use ------------------------------------------------------------------------------------

// The first skill whose row passes the test (SKILLS when none).
template <typename Test>
uint32_t FindSkill(Test test) {
    // The search starts at 1 and passes over ids without a row. Callers compare the result with
    // SKILLS before using it, because the skill data decides whether a match exists.
    for (uint32_t id = 1; id < SKILLS; ++id)
        if (const ConstSkillData* row = ConstSkillGet(id); row && test(*row))
            return id;
    return SKILLS;
}

// Adds skill keys and mission data to the request fixture. Hot keys and seam records are cleared
// at both ends, so that no test inherits another's keys or pending uses.
class CharCliSkillUseTest : public CharCliRequestTest {
protected:
    void SetUp() override {
        CharCliRequestTest::SetUp();
        CharTestSkillKeysReset();
        CharCliSeamClear();
    }
    void TearDown() override {
        CharTestSkillKeysReset();
        CharCliSeamClear();
        CharCliRequestTest::TearDown();
    }
    // A living controlled character on a map of the kind given, whose chapters are
    // those of `access`, in the mission given.
    void Place(uint32_t mapKind, uint32_t access, uint32_t mission = 0) {
        Control(0, mapKind);
        MissionStandInTable table = {};
        // Must be the player that Control sets, number 1.
        table.playerId = 1;
        table.map = mapKind;
        table.missionId = mission;
        // Both access masks get the same value, so the tests do not distinguish which of them the
        // client reads.
        table.chapterAccess = table.chapterAccessUnion = access;
        MissionStandInSet(table);
    }
};

// The skill's kind alone picks the outcome: 14 sends request 38 and stops the action, 1 sends 69
// and stops it, 3, 15, 16 and 20 send 69 without a stop, and 0 and 17 send nothing.
TEST_F(CharCliSkillUseTest, KindsChooseTheRequestAndWhetherTheActionStops) {
    struct Row {
        const char* what;
        uint32_t skill;
        uint32_t id;  // 0: nothing sent
        bool cancels;
    };
    // Takes the first skill of the type whose flag bit 0x800000 is clear.
    const auto ofType = [](uint32_t type) {
        return FindSkill([type](const ConstSkillData& r) { return r.type == type && !(r.flags & 0x800000); });
    };
    const Row rows[] = {
        {"kind 14", ofType(14), 38, true},   {"kind 1", ofType(1), 69, true},    {"kind 3", ofType(3), 69, false},
        {"kind 15", ofType(15), 69, false},  {"kind 16", ofType(16), 69, false}, {"kind 20", ofType(20), 69, false},
        {"kind 0", ofType(0), 0, false},     {"kind 17", ofType(17), 0, false},
    };
    for (const Row& row : rows) {
        // Fails with the row's name if the skill data has no such kind, before SKILLS is used as
        // an id.
        ASSERT_LT(row.skill, SKILLS) << row.what;
        Place(1, 0x3F);
        CharTestSkillKeysReset();
        CharCliSeamClear();
        // Key 4 of agent 9 holds the skill together with a 2. That 2 comes back as the third word
        // of the record, although the call below never passes it.
        CharTestSetHotKey(9, 4, row.skill, 2);
        Clear();
        const uint32_t result = CharCliSkillUse(9, 4, 0x77, 0x1FF);
        // A kind that sends nothing must say so with its own error, and must not leave a pending
        // use that no answer would ever clear.
        if (!row.id) {
            EXPECT_EQ(result, CHAR_REQUEST_ERR_NOT_SENT) << row.what;
            EXPECT_TRUE(g_requests.empty()) << row.what;
            EXPECT_FALSE(CharTestUsePending(9, 4, row.skill, 2)) << row.what;
            continue;
        }
        EXPECT_EQ(result, 0u) << row.what;
        ASSERT_EQ(g_requests.size(), 1u) << row.what;
        EXPECT_EQ(g_requests[0].words, (std::vector<uint32_t>{row.id, row.skill, 2, 0x77, 0x1FF})) << row.what;
        EXPECT_EQ(g_ui->size(), row.cancels ? 1u : 0u) << row.what;
        EXPECT_EQ(g_requests[0].uiBefore, row.cancels ? 1u : 0u) << row.what << ": the cancel comes first";
        // A sent use is marked pending under the same agent, key, skill and second key value.
        EXPECT_TRUE(CharTestUsePending(9, 4, row.skill, 2)) << row.what;
    }
}

// A skill whose row carries the no-cancel flag goes out while the character's action goes
// on, whatever its kind; the same row without the flag stops it first.
ConstSkillData s_noCancelRow;
TEST_F(CharCliSkillUseTest, TheNoCancelFlagLeavesTheActionGoing) {
    // Kind 1 normally stops the action, so a missing stop can be put down to the flag.
    const uint32_t skill = FindSkill([](const ConstSkillData& r) { return r.type == 1; });
    ASSERT_LT(skill, SKILLS);
    // A copy of the real row, in which just the flag will differ. At file scope the lookup below
    // reaches it without a capture.
    s_noCancelRow = *ConstSkillGet(skill);
    // Replaces the one row and passes every other id on to the real table.
    CharCliSkillSetRowsForTests([](uint32_t id) { return id == s_noCancelRow.skillId ? &s_noCancelRow : ConstSkillGet(id); });
    for (const bool flagged : {true, false}) {
        // Sets or clears the single bit and leaves the other flags as the skill data has them.
        s_noCancelRow.flags = flagged ? s_noCancelRow.flags | CHAR_SKILL_FLAG_NO_CANCEL
                                      : s_noCancelRow.flags & ~CHAR_SKILL_FLAG_NO_CANCEL;
        Place(1, 0x3F);
        CharTestSkillKeysReset();
        CharTestSetHotKey(9, 2, skill, 0);
        Clear();
        EXPECT_EQ(CharCliSkillUse(9, 2, 1, 2), 0u) << flagged;
        ASSERT_EQ(g_requests.size(), 1u) << flagged;
        EXPECT_EQ(g_requests[0].words, (std::vector<uint32_t>{69, skill, 0, 1, 2})) << flagged;
        EXPECT_EQ(g_ui->size(), flagged ? 0u : 1u) << (flagged ? "no cancel" : "the cancel's 0x1000004F");
    }
    // Ends the replacement, which would otherwise outlast this test.
    CharCliSkillSetRowsForTests(nullptr);
}

// The seam records the pending use in the call order; the request is recorded at the send.
TEST_F(CharCliSkillUseTest, ThePendingUseIsAddedBeforeTheSend) {
    const uint32_t skill = FindSkill([](const ConstSkillData& r) { return r.type == 1; });
    Place(1, 0x3F);
    CharTestSetHotKey(9, 0, skill, 0);
    // Static so that the lambda below can read it without a capture.
    static uint32_t s_skill;
    s_skill = skill;
    // Takes the place of Observe for this test. It runs inside the send, so the word it stores is
    // 1 only if the pending use was already there; the SetUp of the next test installs Observe
    // again.
    CharCliSetSendObserver([](uint32_t, const void*) {
        g_requests.push_back({{CharTestUsePending(9, 0, s_skill, 0) ? 1u : 0u}, 0});
    });
    EXPECT_EQ(CharCliSkillUse(9, 0, 0, 0), 0u);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].words[0], 1u) << "SkillPendingAdd had run";
}

TEST_F(CharCliSkillUseTest, RefusalsReportWhyAndSendNothing) {
    // A skill bound to chapter 2 is needed, so that the access masks in the rows make a
    // difference.
    const uint32_t chapter2 = FindSkill([](const ConstSkillData& r) { return r.type == 2 && r.chapter == 2; });
    ASSERT_LT(chapter2, SKILLS);
    struct Row {
        const char* what;
        uint32_t mapKind, access, mission;
        bool dead, keyHoldsSkill;
        bool busy;
        uint32_t result; // 0: sent; ~0u: any refusal
    };
    // Access is one bit per chapter. 0x3B has bit 2 clear, so chapter 2 is refused with 1 << 2,
    // which is 4; 0x04 has that bit alone and passes. Missions 721, 725 and 796 pass with no
    // chapter open at all, while 726 is refused, so 725 and 726 mark an edge.
    const Row rows[] = {
        {"outpost", 0, 0x3F, 0, false, true, false, CHAR_REQUEST_ERR_NOT_GAME_MAP},
        {"map kind 2", 2, 0x3F, 0, false, true, false, 2},
        {"dead", 1, 0x3F, 0, true, true, false, ~(CHAR_STATUS_DEAD >> 4)},
        {"a key without a skill", 1, 0x3F, 0, false, false, false, CHAR_REQUEST_ERR_NO_SKILL},
        {"the bar refuses the key", 1, 0x3F, 0, false, true, true, ~0u},
        {"chapter 2 not open", 1, 0x3B, 0, false, true, false, 1u << 2},
        {"chapter 2 open", 1, 0x04, 0, false, true, false, 0},
        {"mission 721", 1, 0, 721, false, true, false, 0},
        {"mission 725", 1, 0, 725, false, true, false, 0},
        {"mission 726", 1, 0, 726, false, true, false, 1u << 2},
        {"sealed-deck map 796", 1, 0, 796, false, true, false, 0},
    };
    for (const Row& row : rows) {
        Place(row.mapKind, row.access, row.mission);
        // Place leaves a living character, so the dead row sets it up once more with the status.
        if (row.dead)
            Control(CHAR_STATUS_DEAD, row.mapKind);
        CharTestSkillKeysReset();
        CharCliSeamClear();
        // Key 7 is the last one on the bar. Without this line the key is empty, which is the case
        // of the row without a skill.
        if (row.keyHoldsSkill)
            CharTestSetHotKey(9, 7, chapter2, 0);
        if (row.busy)
            CharTestSetKeysBusy();
        Clear();
        const uint32_t result = CharCliSkillUse(9, 7, 0, 0);
        // The bar's own refusal is checked for being nonzero, not for a given value.
        if (row.result == ~0u)
            EXPECT_NE(result, 0u) << row.what;
        else
            EXPECT_EQ(result, row.result) << row.what;
        EXPECT_EQ(g_requests.size(), row.result ? 0u : 1u) << row.what;
        // A refusal must come before any side effect: neither a stop nor a pending use may remain.
        if (row.result) {
            EXPECT_TRUE(g_ui->empty()) << row.what << ": nothing cancelled";
            EXPECT_FALSE(CharTestUsePending(9, 7, chapter2, 0)) << row.what << ": no pending use";
        }
    }
}

// Key 8 is the first one past the bar. The first check expects the assertion to end the process;
// the second captures it and makes sure the call still refuses and sends nothing when execution
// goes on.
TEST_F(CharCliSkillUseTest, AHotKeyPastTheBarIsAnAssertion) {
    Place(1, 0x3F);
    EXPECT_ASSERT_DEATH(CharCliSkillUse(9, 8, 0, 0), "hotKey < CHAR_SKILL_HOTKEYS");
    AssertCapture capture;
    EXPECT_NE(CharCliSkillUse(9, 8, 0, 0), 0u);
    EXPECT_TRUE(g_requests.empty());
}

// ---- walking --------------------------------------------------------------------------------------

bool g_pathFound = true;
// The path search used by the walking tests. It answers with a single point, the destination
// itself, or with a count of 0 when g_pathFound is off. The point is written in both cases, so the
// caller must have room for one.
void FoundOrNot(const MapPoint&, const MapPoint& to, float, uint32_t, uint32_t* count, MapPoint* points) {
    *count = g_pathFound ? 1 : 0;
    points[0] = to;
}

// Puts the map under the test's control: whether a path exists, whether the position is walkable,
// and the map's rectangle. By default everything is allowed, and each test switches off what it
// needs.
class CharCliWalkRequestTest : public CharCliRequestTest {
protected:
    void SetUp() override {
        CharCliRequestTest::SetUp();
        MapSeamPathQueries queries = {};
        queries.findPath = FoundOrNot;
        MapSeamSetPathQueries(&queries);
        // Smallest x and y, then largest x and y, with different values so that mixed-up sides
        // would show.
        const float rect[4] = {-100, -200, 5000, 6000};
        MapSeamSetRect(rect);
        MapSeamSetWalkable(true);
        // A global that an earlier test may have left off.
        g_pathFound = true;
        Control(0, 1);
    }
    void TearDown() override {
        MapSeamSetPathQueries(nullptr);
        MapSeamReset();
        CharCliRequestTest::TearDown();
    }
    // The client's copy of the agent a little off the server's: a resynchronisation
    // brings it back.
    static void Drift() {
        // The two copies stand 300 units apart in x, so the position read afterwards tells which
        // one is in force.
        AgAgentGet(WORLD_SYNC, 9)->SetPosition(MapPoint{1000, 1000, 0, 0});
        AgAgentGet(WORLD_ASYNC, 9)->SetPosition(MapPoint{1300, 1000, 0, 0});
    }
    static bool Resynced() {
        MapPoint p = {};
        AgentGetPosition(&p, 9);
        // 1000 is the server copy's x; without a resynchronisation the client's 1300 remains.
        return p.x == 1000;
    }
};

TEST_F(CharCliWalkRequestTest, TheKindFollowsTheSignsOfForwardAndSide) {
    // All nine sign pairs. Forward gives 2, 1, 3 from one side to the other, standing 7, 1, 8, and
    // backward 5, 4, 6. With both at zero the kind is 1, the same as straight forward.
    const struct {
        float forward, side;
        uint32_t kind;
    } rows[] = {
        {1, -1, 2}, {1, 0, 1}, {1, 1, 3}, {0, -1, 7}, {0, 0, 1}, {0, 1, 8}, {-1, -1, 5}, {-1, 0, 4}, {-1, 1, 6},
    };
    for (const auto& row : rows) {
        Clear();
        const float direction[2] = {0, 1};
        EXPECT_EQ(CharCliMoveDirection(direction, 2.5f, row.forward, row.side, true), 0u);
        ASSERT_EQ(g_requests.size(), 1u);
        // The record starts with where the agent stands, 1000, 1000 on plane 0. The next two
        // floats are 0 and 2.5, which is the direction (0, 1) times 2.5, and the kind comes last.
        EXPECT_EQ(g_requests[0].words,
                  (std::vector<uint32_t>{60, Bits(1000), Bits(1000), 0, Bits(0), Bits(2.5f), row.kind}))
            << row.forward << ", " << row.side;
    }
}

// Three outcomes of a walk: no path stops the character, no path off the walkable area also
// resynchronises it, and a found path does neither.
TEST_F(CharCliWalkRequestTest, ARefusedWalkStopsTheCharacterAndIsStillSent) {
    const float direction[2] = {1, 0};
    g_pathFound = false;
    Drift();
    // The last argument decides whether the walk is sent. The result is 0 even though no path was
    // found, because that is not treated as a refusal.
    EXPECT_EQ(CharCliMoveDirection(direction, 1, 1, 0, true), 0u);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].words[0], 60u);
    EXPECT_EQ(g_requests[0].uiBefore, 1u) << "stopped before the send";
    EXPECT_FALSE(Resynced()) << "the position is still walkable";
    // Off the walkable area the agents start over from the server.
    Clear();
    MapSeamSetWalkable(false);
    Drift();
    EXPECT_EQ(CharCliMoveDirection(direction, 1, 1, 0, false), 0u);
    EXPECT_TRUE(g_requests.empty()) << "without send";
    // The stop does not depend on the send: with sending off it is still broadcast once.
    EXPECT_EQ(g_ui->size(), 1u);
    EXPECT_TRUE(Resynced());
    // An accepted walk stops nothing.
    Clear();
    MapSeamSetWalkable(true);
    g_pathFound = true;
    EXPECT_EQ(CharCliMoveDirection(direction, 100, 1, 0, true), 0u);
    EXPECT_TRUE(g_ui->empty());
    // Dead: nothing at all.
    Control(CHAR_STATUS_DEAD, 1);
    Clear();
    // Death is checked before the path, so there is a status error here and no request.
    EXPECT_EQ(CharCliMoveDirection(direction, 1, 1, 0, true), ~(CHAR_STATUS_DEAD >> 4));
    EXPECT_TRUE(g_requests.empty());
}

// The lower edges belong to the map and the upper ones do not: x = -100 is inside and x = 5000 is
// outside, with 4999.5 the near miss.
TEST_F(CharCliWalkRequestTest, APointMustLieInsideTheHalfOpenMapRectangle) {
    const struct {
        float x, y;
        bool sent;
    } rows[] = {
        {-100, -200, true}, {4999.5f, 5999.5f, true}, {5000, 10, false}, {10, 6000, false},
        {-100.5f, 10, false}, {10, -200.5f, false},
    };
    for (const auto& row : rows) {
        Clear();
        const uint32_t result = CharCliMoveToPoint(CharCliPoint{row.x, row.y, 3, 0});
        EXPECT_EQ(result, row.sent ? 0u : CHAR_REQUEST_ERR_OUTSIDE_MAP) << row.x << ", " << row.y;
        // Checked before the second operation below, which adds a record of its own to the same
        // list.
        if (row.sent) {
            ASSERT_EQ(g_requests.size(), 1u);
            EXPECT_EQ(g_requests[0].words, (std::vector<uint32_t>{61, Bits(row.x), Bits(row.y), 3}));
        } else {
            EXPECT_TRUE(g_requests.empty()) << row.x << ", " << row.y;
        }
        // The interacting move obeys the same rectangle and reports the same error.
        EXPECT_EQ(CharCliMoveInteract(CharCliPoint{row.x, row.y, 3, 0}),
                  row.sent ? 0u : CHAR_REQUEST_ERR_OUTSIDE_MAP);
    }
    // A refused move is still sent, after the stop.
    Clear();
    // A missing path differs from a point off the map: the first stops the character and sends,
    // the second sends nothing.
    g_pathFound = false;
    EXPECT_EQ(CharCliMoveToPoint(CharCliPoint{2000, 2000, 0, 0}), 0u);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].uiBefore, 1u);
}

// ---- transactions ----------------------------------------------------------------------------------

// The item client of the test's own holds the stacks the transactions compare with.
class CharCliTransactTest : public CharCliRequestTest {
protected:
    // Replaces the item context with a fresh one, destroying the old one first. Item 21 then holds
    // a stack of 5, and item 22 one of 256, the first quantity that does not fit in a byte.
    void SetUp() override {
        CharCliRequestTest::SetUp();
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        Control(0, 1);
        ItemCliTestSetQuantity(21, 5);
        ItemCliTestSetQuantity(22, 256);
    }
    void TearDown() override {
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        // The slot is emptied before the base TearDown runs, so that it does not find the
        // destroyed context there.
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        CharCliRequestTest::TearDown();
    }
    // The item must exist before its quantity can be set, hence the two steps. The last check
    // makes sure that 256 is stored whole, which the tests below depend on.
    static void ItemCliTestSetQuantity(uint32_t item, uint32_t quantity) {
        ItemCliContext* c = ItemCliGetContext();
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(c, item, 0, 0, 0, 0, 0, 0, 0, 0, &existed));
        ItemCliItemSetDetails(c, item, 0, quantity, nullptr, 0, nullptr);
        ASSERT_EQ(ItemCliGetQuantity(item), quantity);
    }
};

TEST_F(CharCliTransactTest, WholeStacksSend73AndPartsSend76) {
    const uint32_t give[2] = {21, 22}, receive[1] = {31};
    // Whole matches both stacks; part takes 3 of the 5 and leaves the 256 as it is.
    const uint32_t whole[2] = {5, 256}, part[2] = {3, 256}, got[1] = {9};
    // Every quantity equals its stack: 73, even with a stack of 256.
    EXPECT_EQ(CharCliTransact(1, 2, 2, give, whole, 3, 1, receive, nullptr), 0u);
    // A part of a stack: 76, the received item with quantity 1.
    const uint32_t give1[1] = {21}, part1[1] = {3};
    // Taking 3 of 5 is enough to switch to the record with quantities. Null for the received
    // quantities then stands for one of each.
    EXPECT_EQ(CharCliTransact(1, 2, 1, give1, part1, 3, 1, receive, nullptr), 0u);
    // Quantities asked for the received items: 76, the given items with 1.
    EXPECT_EQ(CharCliTransact(1, 2, 1, give1, nullptr, 3, 1, receive, got), 0u);
    ASSERT_EQ(g_requests.size(), 3u);
    // Record 73 has no room for quantities, so 256 does no harm there: it is implied by the stack.
    std::vector<uint32_t> w73 = {73, 1, 2};
    AppendList(&w73, {21, 22}, 16);
    w73.push_back(3);
    AppendList(&w73, {31}, 16);
    EXPECT_EQ(g_requests[0].words, w73);
    const CharCliReq76* r = (const CharCliReq76*)g_requests[1].words.data();
    EXPECT_EQ(g_requests[1].words.size() * 4, sizeof(CharCliReq76));
    EXPECT_EQ(r->giveCount, 1u);
    EXPECT_EQ(r->giveQtyCount, 1u);
    EXPECT_EQ(r->giveQty[0], 3u);
    EXPECT_EQ(r->receiveQtyCount, 1u);
    EXPECT_EQ(r->receiveQty[0], 1u);
    r = (const CharCliReq76*)g_requests[2].words.data();
    // No quantities were passed for the given side here, so it goes out as 1 although the stack
    // holds 5; the requested 9 is on the receiving side.
    EXPECT_EQ(r->giveQty[0], 1u);
    EXPECT_EQ(r->receiveQty[0], 9u);
    // Beside a part of another stack, 256 would reach the server as 0: refused, logged,
    // nothing sent.
    Clear();
    // The 3 of 5 forces the record with quantities for both items, and there the full stack of 256
    // can no longer be expressed.
    EXPECT_EQ(CharCliTransact(1, 2, 2, give, part, 3, 0, nullptr, nullptr), CHAR_REQUEST_ERR_QUANTITY);
    // The limit holds for the received side too, even with nothing given.
    const uint32_t many[1] = {256};
    EXPECT_EQ(CharCliTransact(1, 2, 0, nullptr, nullptr, 3, 1, receive, many), CHAR_REQUEST_ERR_QUANTITY);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_TRUE(Logged("quantity past 255"));
    // Dead.
    Control(CHAR_STATUS_DEAD, 1);
    EXPECT_EQ(CharCliTransact(1, 2, 1, give1, nullptr, 3, 0, nullptr, nullptr), ~(CHAR_STATUS_DEAD >> 4));
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(CharCliTransactTest, SixteenItemsASideAndNoMore) {
    // One item too many, all with the same id: repeats are accepted, so the count alone is tested.
    std::vector<uint32_t> items(17, 21);
    EXPECT_EQ(CharCliTransact(0, 0, 16, items.data(), nullptr, 0, 16, items.data(), nullptr), 0u);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_ASSERT_DEATH(CharCliTransact(0, 0, 17, items.data(), nullptr, 0, 0, nullptr, nullptr),
                        "giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    AssertCapture capture;
    // The receiving side has the same limit. With the assertion captured the call returns an error
    // instead of cutting the list.
    EXPECT_EQ(CharCliTransact(0, 0, 0, nullptr, nullptr, 0, 17, items.data(), nullptr), CHAR_REQUEST_ERR_COUNT);
    EXPECT_EQ(g_requests.size(), 1u);
}

// ---- heroes and the mercenary roster ------------------------------------------------------------------

TEST_F(CharCliRequestTest, TheMercenaryRosterTellsTheHeroStoreAndTheServer) {
    // Heroes with a look of their own: the roster's dismissal disables the hero and drops
    // its look; taking one back copies the player's (none here: no inventory).
    const uint32_t values[7] = {}, items[5] = {1, 2, 3, 4, 5}, dyes[5] = {6, 7, 8, 9, 10};
    for (uint32_t hero : {5u, 6u, 7u})
        HeroDataAdd(hero, values, 1, items, dyes, u"Koss");
    // The outpost matters because request 30, the dismissal, goes out on map kind 0 alone.
    Control(0, 0); // an outpost
    CharCliMercenaryDisable(5);
    CharCliMercenaryEnable(6, 2);
    Control(0, 1); // a game map: no 30
    CharCliMercenaryEnable(7, 0);
    std::vector<std::vector<uint32_t>> sent;
    for (const SentRecord& r : g_requests)
        sent.push_back(r.words);
    // Disabling sends 85 with 0 and enabling sends it with the argument plus one, so 2 becomes 3
    // and 0 becomes 1; the zero stays free for "disabled". In the outpost 30 precedes it, and hero
    // 7 on the game map gets 85 alone.
    EXPECT_EQ(sent, (std::vector<std::vector<uint32_t>>{{30, 5}, {85, 5, 0}, {30, 6}, {85, 6, 3}, {85, 7, 1}}));
    EXPECT_TRUE(CharCliHeroIsDisabled(5));
    EXPECT_FALSE(CharCliHeroIsDisabled(6));
    for (uint32_t hero : {5u, 6u, 7u}) {
        const CharCliHeroData* data = CharCliHeroDataGet(hero);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->nameFlag, 0u) << hero << ": the composite summary's first word";
        // Joining the two words with OR gives 0 only if both are 0, so one check covers both
        // lists.
        EXPECT_EQ(data->items[0] | data->dyes[4], 0u) << hero;
    }
}

// The limits differ by one: adding takes 1 to 37, while dismissing also takes 38. Captured, the
// same assertions turn into a count error, and 0 is refused by both.
TEST_F(CharCliRequestTest, HeroIdsOutsideTheirRangesAreAssertions) {
    Control(0, 0);
    EXPECT_ASSERT_DEATH(CharCliHeroAdd(38), "hero < HEROES");
    EXPECT_ASSERT_DEATH(CharCliHeroAdd(0), "hero != HERO_UNUSED");
    EXPECT_ASSERT_DEATH(CharCliHeroKick(39), "hero <= HEROES");
    AssertCapture capture;
    EXPECT_EQ(CharCliHeroAdd(38), CHAR_REQUEST_ERR_COUNT);
    EXPECT_EQ(CharCliHeroKick(0), CHAR_REQUEST_ERR_COUNT);
    EXPECT_TRUE(g_requests.empty());
}

// ---- the character preference blob ---------------------------------------------------------------

TEST_F(CharCliRequestTest, ThePreferenceBlobGoesOutWhileACharacterIsControlled) {
    // One byte more than the record holds, so the same buffer serves the largest valid size and
    // the first invalid one.
    std::vector<uint8_t> blob(257);
    // 7 is odd, so the first 256 bytes are all different and a shifted or repeated part would
    // show.
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = (uint8_t)(i * 7);
    Control(0, 0);
    EXPECT_EQ(CharCliPrefStore(256, blob.data()), 0u);
    // An empty blob with a null pointer is valid and is still sent, with a length of 0.
    EXPECT_EQ(CharCliPrefStore(0, nullptr), 0u);
    // Without a character the blob is refused, while the map kind does not matter: the sends above
    // are made in an outpost.
    Ctx()->playerControlledChar = nullptr;
    EXPECT_EQ(CharCliPrefStore(3, blob.data()), CHAR_REQUEST_ERR_NO_CHAR);
    ASSERT_EQ(g_requests.size(), 2u);
    const CharCliReq68* full = (const CharCliReq68*)g_requests[0].words.data();
    EXPECT_EQ(full->bytes, 256u);
    // The end is moved back by one because the blob's last byte was not part of the call.
    EXPECT_EQ(std::vector<uint8_t>(full->data, full->data + 256), std::vector<uint8_t>(blob.begin(), blob.end() - 1));
    EXPECT_EQ(((const CharCliReq68*)g_requests[1].words.data())->bytes, 0u);
    Control(0, 0);
    EXPECT_ASSERT_DEATH(CharCliPrefStore(257, blob.data()), "bytes <= sizeof(message.data)");
    AssertCapture capture;
    EXPECT_NE(CharCliPrefStore(257, blob.data()), 0u);
    EXPECT_EQ(g_requests.size(), 2u);
}

TEST_F(CharCliRequestTest, QuestRequestsNameAQuestOfTheLogAndTheBundleMustBeCarried) {
    Control(0, 1);
    // Puts quest 12 in the log; 13 stays out and serves as the unknown one.
    CharCliQuestAddNoMarker(12, 0, nullptr, nullptr, nullptr, 0);
    // Neither 12 nor the cleared value, so both later changes are visible.
    Ctx()->activeQuest = 0;
    EXPECT_EQ(CharCliQuestRequest16(12), 0u);
    EXPECT_EQ(CharCliQuestRequest17(12), 0u);
    // The active quest changes at once, without waiting for an answer. The 5 arrives as 1 in the
    // record.
    EXPECT_EQ(CharCliQuestSetActiveRequest(12, 5), 0u);
    EXPECT_EQ(Ctx()->activeQuest, 12u);
    EXPECT_EQ(CharCliQuestClearActive(), 0u);
    // No active quest is 0xFFFFFFFF, not 0.
    EXPECT_EQ(Ctx()->activeQuest, 0xFFFFFFFFu);
    EXPECT_ASSERT_DEATH(CharCliQuestRequest16(13), "context->challengeSortArray.Find(challenge)");
    {
        AssertCapture capture;
        EXPECT_EQ(CharCliQuestRequest17(13), CHAR_REQUEST_ERR_COUNT);
    }
    // No bundle in the hands, then one.
    EXPECT_EQ(CharCliBundleDrop(), CHAR_REQUEST_ERR_NOT_SENT);
    CCharCliChar* self = CharCliCharGet(9);
    // The held item type and the item in the first equipment slot are set together; after that the
    // drop is sent.
    self->m_heldItemType = 6;
    self->m_equipment[0] = 77;
    EXPECT_EQ(CharCliBundleDrop(), 0u);
    Ctx()->playerControlledChar = nullptr;
    EXPECT_EQ(CharCliBundleDrop(), CHAR_REQUEST_ERR_NO_CHAR);
    std::vector<std::vector<uint32_t>> sent;
    for (const SentRecord& r : g_requests)
        sent.push_back(r.words);
    // Five records for the five accepted calls; the unknown quest, the empty hands and the missing
    // character have added none.
    EXPECT_EQ(sent, (std::vector<std::vector<uint32_t>>{{16, 12}, {17, 12}, {19, 12, 1}, {18}, {45}}));
}

} // namespace CharCliRequestTestLocal
