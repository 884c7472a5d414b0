// The character context: what a reset frees or zeroes and what it keeps, and the
// module's rows on the game protocol.
#include "Tests/Game/Char/CharCliTestSupport.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Agent/Agent.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>

namespace {

// A suite name of this file's own (the fixture is made once per translation unit).
using CharCliContextTest = CharCliTest;

// Fills every field the context holds, through the operations where they exist.
void FillContext(CharCliContext* c) {
    // The block comes from MemAlloc because the context takes ownership of it: the reset test
    // expects the pointer to be null afterwards. MemZero gives each byte a defined value before
    // the reset meets the block.
    c->acctNameData = (CharCliAcctName*)MemAlloc(sizeof(CharCliAcctName), 0, __FILE__, __LINE__);
    MemZero(c->acctNameData, sizeof(CharCliAcctName));
    ArrayAdd(&c->pendingCodedText, u'a');
    ArrayAdd(&c->pendingCodedText2, u'b');
    ArrayAdd(&c->accumIntList[0], 1u);
    ArrayAdd(&c->accumIntList[1], 2u);
    ArrayAdd(&c->accumMapInitData, (uint8_t)3);
    c->accumMapInitDims[0] = c->accumMapInitDims[1] = 4;
    c->accumMapInitOffset = 5;
    ArrayAdd(&c->missionRewardList, CharCliRewardItem{1, 2, 3, 4});
    ArrayAdd(&c->pendingScoreList, 6u);
    CharCliPoolSetStatus(7, 0x10);
    CharCliDisplayAdd(8, 1, CHAR_CLASS_MONSTER_BASE + 1);
    // Finite coordinates matter here, since the empty state of a point is infinity and not zero.
    // Infinite() tells the two apart after the reset.
    c->designatedPoint = CharCliMapPoint{1, 2, 3, 0};
    AttribStateCreate(1, 2, 3);
    // The entry gets a StrDup copy, not the literal itself, because a literal's storage could
    // never be freed together with the entry. The quest log, title and tier entries below follow
    // the same rule.
    ArrayAdd(&c->textValueList, CharCliTextValue{1, StrDup(u"text")});
    BuffSourceAdd(2, 1, 3, 4, 5);
    // Bit 9 is the exact bit the questDoneBits row tests after the reset, so the two numbers must
    // change together. The same holds for bit 15 of mapBits and bit 17 of the mission and title
    // bits.
    BitArraySetBit(&c->questDoneBits, 9);
    c->activeQuest = 10;
    CharCliQuestAddNoMarker(11, 0, u"quest", u"two", nullptr, 0);
    c->clientFlags = 2;
    ArrayAdd(&c->requestedFileIds, 12u);
    for (uint32_t& w : c->pendingAnim)
        w = 13;
    ArrayAdd(&c->questLogSortArray, CharCliQuestLogEntry{1, StrDup(u"quest"), 0});
    CharCliRosterAdd(14);
    // The temporary arrays live until the end of this full expression, so their data() pointers
    // hold for the call and no longer. Hero 1 is added before HeroActivate names it.
    HeroDataAdd(1, std::array<uint32_t, 7>{}.data(), 0, std::array<uint32_t, 5>{}.data(),
                std::array<uint32_t, 5>{}.data(), nullptr);
    HeroActivate(1, 30, 0, 0);
    BitArraySetBit(&c->mapBits, 15);
    c->mapDims[0] = c->mapDims[1] = 16;
    ArrayAdd(&c->agentValueList, CharCliAgentValue{1, 2});
    // All six bit arrays get the same bit because they share one expectation: each is a kept row
    // in the reset test's table.
    for (TBitArray* bits : {&c->missionPrimaryBits, &c->missionSecondaryBits, &c->missionPrimaryAltBits,
                            &c->missionSecondaryAltBits, &c->missionFlagBits, &c->titleBits})
        BitArraySetBit(bits, 17);
    c->eventSourceValue = 18;
    c->pendingStat = 1;
    c->controlledPlayerId = 3;
    c->playerControlledChar = (CCharCliChar*)c; // any non-null pointer: reset only forgets it
    c->formationMode = 19;
    c->serverUiValue = 20;
    CharCliSetControlledName(u"Me");
    c->serverValue124 = 21;
    c->lastSentPos = CharCliMapPoint{1, 2, 3, 4};
    c->lastEvent64Agent = 22;
    CharCliSetTeamToken(23);
    PetAdd(31, 30, u"Pet", 0, 0, 0);
    CharCliProfessionSet(25, 1, 2, 1);
    {
        const uint32_t skills[1] = {7}, copies[1] = {0};
        SkillBarSetAll(25, 1, skills, copies, 1);
    }
    // Skill 8 with 2 copies is the inventory entry that must outlive the reset, while the skill
    // bar set just above must not. SkillGetCopies(8) == 2 checks the first, the "stores" row the
    // second.
    SkillAdd(8, 2);
    ArrayAdd(&c->soundHandles, HSound{}); // a sound that could not start
    // Both halves of each pair are filled because the check samples opposite ends, stat[0][0] and
    // stat[14][1]. A reset that cleared only one half or only the first pairs would be noticed.
    for (auto& pair : c->stat)
        pair[0] = pair[1] = 25;
    // One value goes into all faction words although their fates differ: words 0 to 2 must come
    // back as 0, and word 3 must still read 26.
    for (uint32_t& w : c->faction)
        w = 26;
    c->playerFlags = 27;
    CharCliAgentSetName(28, u"Agent");
    CharCliMarkerSet(3, CharCliPoint{1, 2, 0, 0}, 1, 2, 3, u"marker");
    MoraleSet(31, 32);
    const uint32_t scores[3] = {33, 34, 35};
    ScoreSetAll(1, 1, 3, scores);
    // Marker 3 was set a few lines above, so the observer is pointed at a marker that exists. The
    // reset must clear m_marker and also unlink the observer.
    ObserveMarker(3);
    const uint32_t words[5] = {1, 2, 3, 4, 5};
    CharCliNpcClassSet(1, words, 1, 1, nullptr);
    CharCliPlayerInfo(3, 29, 0, 0, 0, u"Player");
    ArrayAdd(&c->titleArray, CharCliTitle{{}, StrDup(u"title"), StrDup(u"text")});
    ArrayAdd(&c->titleTierArray, CharCliTitleTier{1, 2, StrDup(u"tier")});
    c->effectsBarValue[0] = c->effectsBarValue[1] = 30;
}

// Tells whether a point is in its empty state: both coordinates infinite, of either sign, with
// plane and pathHint zero. A point of all zeros does not pass, so a plain zero fill of the context
// would fail the tests that use this.
bool Infinite(const CharCliMapPoint& p) {
    return std::isinf(p.x) && std::isinf(p.y) && !p.plane && !p.pathHint;
}

// Fills the context, resets it once and then walks a table with one predicate per field or group
// of fields. A new context field needs a line in FillContext and a row here, or its reset
// behaviour goes unchecked.
TEST_F(CharCliContextTest, ResetFreesServerStateAndKeepsTheCharactersOwn) {
    CharCliContext* c = Ctx();
    FillContext(c);
    CharCliReset();
    // filled() asks whether the content from FillContext is still present, and kept is the answer
    // wanted. Rows with kept set test for an exact bit, value or count where they can, so a field
    // that survived with other content fails too.
    struct Field {
        const char* name;
        bool kept;
        std::function<bool()> filled;
    } fields[] = {
        {"acctNameData", false, [c] { return c->acctNameData != nullptr; }},
        {"pendingCodedText", false, [c] { return c->pendingCodedText.Count() > 0; }},
        {"pendingCodedText2", false, [c] { return c->pendingCodedText2.Count() > 0; }},
        {"accumIntList", false, [c] { return c->accumIntList[0].Count() + c->accumIntList[1].Count() > 0; }},
        {"accumMapInit", false,
         [c] { return c->accumMapInitData.Count() || c->accumMapInitDims[0] || c->accumMapInitOffset; }},
        {"missionRewardList", false, [c] { return c->missionRewardList.Count() > 0; }},
        {"pendingScoreList", false, [c] { return c->pendingScoreList.Count() > 0; }},
        {"charPoolArray", false, [c] { return c->charPoolArray.Count() > 0; }},
        {"displaySortArray", false, [c] { return c->displaySortArray.Count() > 0; }},
        {"designatedPoint", false, [c] { return !Infinite(c->designatedPoint); }},
        {"textValueList", false, [c] { return c->textValueList.Count() > 0; }},
        {"questDoneBits", true, [c] { return BitArrayTestBit(&c->questDoneBits, 9); }},
        {"activeQuest", false, [c] { return c->activeQuest != 0; }},
        {"markerArray", false, [c] { return c->markerArray.Count() > 0; }},
        {"moraleStore", false, [] { return MoraleGet(31) != 0; }},
        {"scoreStore", false, [] { return ScoreGetSliceCount() != 0; }},
        {"observer", false, [c] { return c->observer.m_marker != 0 || c->observer.IsLinked(); }},
        {"challengeSortArray", false, [c] { return c->challengeSortArray.Count() > 0; }},
        {"clientFlags", false, [c] { return c->clientFlags != 0; }},
        {"requestedFileIds", false, [c] { return c->requestedFileIds.Count() > 0; }},
        {"pendingAnim", false, [c] { return c->pendingAnim[0] || c->pendingAnim[4]; }},
        {"questLogSortArray", false, [c] { return c->questLogSortArray.Count() > 0; }},
        {"agentRosterSet", false, [c] { return c->agentRosterSet.Count() > 0; }},
        {"mapBits", true, [c] { return BitArrayTestBit(&c->mapBits, 15); }},
        {"mapDims", true, [c] { return c->mapDims[0] == 16 && c->mapDims[1] == 16; }},
        {"agentValueList", false, [c] { return c->agentValueList.Count() > 0; }},
        {"missionPrimaryBits", true, [c] { return BitArrayTestBit(&c->missionPrimaryBits, 17); }},
        {"missionSecondaryBits", true, [c] { return BitArrayTestBit(&c->missionSecondaryBits, 17); }},
        {"missionPrimaryAltBits", true, [c] { return BitArrayTestBit(&c->missionPrimaryAltBits, 17); }},
        {"missionSecondaryAltBits", true, [c] { return BitArrayTestBit(&c->missionSecondaryAltBits, 17); }},
        {"missionFlagBits", true, [c] { return BitArrayTestBit(&c->missionFlagBits, 17); }},
        {"eventSourceValue", false, [c] { return c->eventSourceValue != 0; }},
        {"pendingStat", false, [c] { return c->pendingStat != 0; }},
        {"controlledPlayerId", false, [c] { return c->controlledPlayerId != 0; }},
        {"playerControlledChar", false, [c] { return c->playerControlledChar != nullptr; }},
        {"formationMode", false, [c] { return c->formationMode != 0; }},
        {"serverUiValue", false, [c] { return c->serverUiValue != 0; }},
        {"controlledCharName", false, [c] { return c->controlledCharName != nullptr; }},
        {"serverValue124", false, [c] { return c->serverValue124 != 0; }},
        {"lastSentPos", false, [c] { return !Infinite(c->lastSentPos); }},
        {"lastEvent64Agent", false, [c] { return c->lastEvent64Agent != 0; }},
        {"playerTeamToken", false, [c] { return c->playerTeamToken != 0; }},
        {"stores", false,
         [c] {
             // The counts are added up so that one row covers seven containers. A failure says
             // only that at least one of them still holds an entry, not which one.
             return c->attribArray.Count() + c->effectStore.states.Count() + c->heroStore.active.Count() +
                        c->heroStore.pool.Count() + c->petStore.pets.Count() + c->professionSortArray.Count() +
                        c->skillStore.bars.Count() >
                    0;
         }},
        {"skill inventory", true, [c] { return SkillGetCopies(8) == 2; }},
        {"soundHandles", false, [c] { return c->soundHandles.Count() > 0; }},
        {"stat", false, [c] { return c->stat[0][0] || c->stat[14][1]; }},
        {"faction 0 to 2", false, [c] { return c->faction[0] || c->faction[1] || c->faction[2]; }},
        {"faction 3", true, [c] { return c->faction[3] == 26; }},
        {"playerFlags", false, [c] { return c->playerFlags != 0; }},
        {"agentCharArray", false, [c] { return c->agentCharArray.Count() > 0; }},
        {"markerArray", false, [c] { return c->markerArray.Count() > 0; }},
        {"npcClassArray", false, [c] { return c->npcClassArray.Count() > 0; }},
        {"playerArray", false, [c] { return c->playerArray.Count() > 0; }},
        {"titleArray", false, [c] { return c->titleArray.Count() > 0; }},
        {"titleTierArray", true, [c] { return c->titleTierArray.Count() == 1; }},
        {"titleBits", true, [c] { return BitArrayTestBit(&c->titleBits, 17); }},
        {"effectsBarValue", false, [c] { return c->effectsBarValue[0] || c->effectsBarValue[1]; }},
    };
    // EXPECT and not ASSERT, so one run reports each field that broke the rule, by name.
    for (const Field& f : fields)
        EXPECT_EQ(f.filled(), f.kept) << f.name;
    // The getters answer empty values again.
    SetPlayer(3);
    // FillContext registered player 3 under the name "Player", so choosing 3 again would bring out
    // an entry left in playerArray. Both lookups must answer 0.
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(CharCliPlayerFindByName(u"Player"), 0u);
    // Agent 28 had the name "Agent" before the reset. Without a stored name the getter answers
    // coded text 3, not a null pointer.
    EXPECT_EQ(Narrow(CharCliAgentGetName(28)), Narrow(TextMakeCoded(3)));
}

TEST_F(CharCliContextTest, NewContextHasChunksAndInfinitePoints) {
    // The fixture's context is read here without any filling, so these are the values that
    // creation alone gives.
    const CharCliContext* c = Ctx();
    EXPECT_TRUE(Infinite(c->designatedPoint));
    EXPECT_TRUE(Infinite(c->lastSentPos));
    // Creation must set the chunk sizes itself, since a merely zeroed array would have 0 here.
    // Each array has its own size: 3, 21 and 5.
    EXPECT_EQ(c->playerArray.m_chunkSize, 3u);
    EXPECT_EQ(c->displaySortArray.m_chunkSize, 21u);
    EXPECT_EQ(c->npcClassArray.m_chunkSize, 5u);
}

// The module's receive ids beside the game connection's own rows and the agent
// module's: each id once per direction.
TEST(CharCliRows, IdsAreDisjointFromTheOtherModulesOfTheGameProtocol) {
    const GcGameModuleRows* rows = CharCliGetRows();
    // The sets start with the ids the game connection uses itself. Receive and send ids are
    // separate number spaces, which is why 10 may stand in both.
    std::set<uint32_t> recv = {10, 11, 12, 13, 14};
    std::set<uint32_t> send = {8, 9, 10};
    const MsgDesc* agentSend;
    const MsgDesc* agentRecv;
    uint32_t agentSendCount, agentRecvCount;
    AgentMsgGetRows(&agentSend, &agentSendCount, &agentRecv, &agentRecvCount);
    // insert() returns false in second when the id is already in the set, so each insertion
    // doubles as the collision check. The agent module's rows go in first, and a clash with them
    // is then reported against the character row below.
    for (uint32_t i = 0; i < agentRecvCount; ++i)
        EXPECT_TRUE(recv.insert(agentRecv[i].cmds[0]).second) << agentRecv[i].cmds[0];
    for (uint32_t i = 0; i < agentSendCount; ++i)
        EXPECT_TRUE(send.insert(agentSend[i].cmds[0]).second) << agentSend[i].cmds[0];
    // Besides being unique, a receive row must have a dispatch function, pass MsgDescValidate with
    // a result above 0 under the receive size limit, and carry an id from 48 to 252.
    for (uint32_t i = 0; i < rows->recvCount; ++i) {
        const MsgDesc& row = rows->recvRows[i];
        EXPECT_TRUE(recv.insert(row.cmds[0]).second) << row.cmds[0];
        EXPECT_TRUE(row.dispatch) << row.cmds[0];
        EXPECT_GT(MsgDescValidate(row.cmds, row.count, MSG_RECV_MAX_FIELD_BYTES), 0u) << row.cmds[0];
        EXPECT_GE(row.cmds[0], 48u);
        EXPECT_LE(row.cmds[0], 252u);
    }
    // Send rows are checked for collisions only; no id range or validation is asked of them here.
    for (uint32_t i = 0; i < rows->sendCount; ++i)
        EXPECT_TRUE(send.insert(rows->sendRows[i].cmds[0]).second) << rows->sendRows[i].cmds[0];
}

} // namespace

namespace {

// The network client registers the game channel at every start and drops it whole at
// its stop: both starts must see the character rows beside the protocol's own.
TEST(CharCliRows, TheRowsAnswerAfterEveryStartOfTheNetworkClient) {
    // The second turn repeats the first exactly. It fails if registration works only once, for
    // example because something remembers that the rows were already added.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "second start" : "first start");
        GcGameCmdRegister();
        uint32_t largest = 0;
        MsgChannel* channel = MsgChannelAcquire(GC_KIND_GAME, nullptr, &largest);
        // ASSERT ends the test here, because the lookups below would otherwise be given a null
        // channel.
        ASSERT_TRUE(channel);
        // A sample of the module's receive ids, not the full list. Id 10 below lies under the
        // module's lowest id of 48, so it can come only from the protocol's own rows.
        for (uint32_t id : {61u, 85u, 86u, 87u, 88u, 89u, 153u, 154u, 169u, 173u, 174u, 175u, 176u, 241u, 243u})
            EXPECT_TRUE(MsgChannelGetRecvMsg(channel, id)) << id;
        EXPECT_TRUE(MsgChannelGetRecvMsg(channel, 10)); // the protocol's own rows stay
        // The channel is released before the registration is withdrawn, so no reference from this
        // turn is still held when the next one registers again.
        MsgChannelRelease(channel);
        GcGameCmdUnregister();
    }
}

} // namespace
