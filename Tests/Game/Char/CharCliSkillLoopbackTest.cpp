// Skill bars, effects, agent events and value changes end to end: the network client
// enters the game peer over loopback; the peer gives the controlled character (agent
// 10) a fresh bar, adrenaline, pools and buffs. The player orders an attack on agent 11
// (request 21) and uses key 0 (request 69), which marks it pending; the peer answers
// with the key's recharge and the release of the pending use, then plays a short fight
// of agent events and value changes and takes buffs away. The UI messages, the
// agent-view calls, the bar and the pool values sampled on the pool's clock equal the
// golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it once).
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Char/CharCliSkillUiText.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CharCliSkillLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kSkillKey[16] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                               0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60};
const uint8_t kSkillCharacter[16] = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
                                     0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70};
constexpr uint32_t kSelf = 10, kFoe = 11;
constexpr uint32_t kStrike = 10, kFury = 11, kWard = 12; // costs 30, 50 and none

PeerField N(uint32_t n) {
    PeerField f;
    f.w[0] = n;
    return f;
}
PeerField W(std::vector<uint32_t> words) {
    PeerField f;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            f.bytes.push_back((uint8_t)(w >> (8 * k)));
    return f;
}

const ConstSkillData* Row(uint32_t skill) {
    static std::map<uint32_t, ConstSkillData> rows;
    if (rows.empty())
        for (auto [id, cost] : {std::pair{kStrike, 30u}, {kFury, 50u}, {kWard, 0u}}) {
            rows[id] = *ConstSkillGet(id);
            rows[id].adrenaline = cost;
        }
    const auto found = rows.find(skill);
    return found != rows.end() ? &found->second : ConstSkillGet(skill);
}

struct LoopRecord {
    std::unique_ptr<CharCliSkillUiTextLocal::CharCliSkillUiText> ui;
    std::vector<std::string> views;
};
LoopRecord* s_loop;

class CharCliSkillLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kSkillKey, kSkillCharacter);
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 1;
        table.chapterAccess = table.chapterAccessUnion = 0x3F;
        MissionStandInSet(table);
        CharCliSkillSetRowsForTests(Row);
        GrTestReset();
    }
    void TearDown() override {
        OnGame([] {
            CharCliSetViewObserver(nullptr);
            AgentRemoveAll(true); // the controlled character's object goes with its agent
            delete s_loop;
            s_loop = nullptr;
            FrameShutdown();
        });
        if (m_context)
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        Stop();
        CharCliSkillSetRowsForTests(nullptr);
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
};

// The bar, a line per key; the pools sampled at their own time and 1 and 2 seconds on.
std::string SkillState(const char* step) {
    std::string text = std::string("-- ") + step + "\n";
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t skill, copy;
        CharCliSkillGetHotKey(kSelf, k, &skill, &copy);
        const uint32_t left = CharCliSkillGetRechargeLeft(kSelf, k);
        text += GoldenLine("key %u: skill %u copy %u, adrenaline %u, %s%s%s", k, skill, copy,
                           CharCliSkillGetAdrenaline(kSelf, k),
                           !left                                     ? "ready"
                           : left == CHAR_SKILL_RECHARGE_LEFT_NEVER ? "never recharges"
                           : left <= 4000                            ? "recharging (4 s at most)"
                                                                     : "recharging (more than 4 s)",
                           CharCliSkillIsPending(kSelf, k) ? ", pending" : "",
                           CharCliSkillIsActive(kSelf, k) ? ", active" : "");
    }
    static const char* const kNames[CHAR_POOLS] = {"energy", "second", "health"};
    for (uint32_t p = 0; p < CHAR_POOLS; ++p) {
        CharPool pool;
        if (!CharCliPoolGet(kSelf, p, &pool))
            continue;
        text += GoldenLine("%s: max %g, regen %g/s, value %g, %g, %g", kNames[p], (double)pool.max,
                           (double)pool.regen, (double)CharPoolGet(&pool, pool.time),
                           (double)CharPoolGet(&pool, pool.time + 1000), (double)CharPoolGet(&pool, pool.time + 2000));
    }
    for (uint32_t agent : {kSelf, kFoe}) {
        uint32_t index = 0;
        while (const CharCliBuffSource* r = BuffSourceNext(agent, &index))
            text += GoldenLine("agent %u maintains buff %u (skill %u) on %u", agent, r->buff, r->skill, r->target);
        index = 0;
        while (const CharCliBuffTarget* r = BuffTargetNext(agent, &index))
            text += GoldenLine("agent %u carries buff %u (skill %u) from %u, %g s", agent, r->buff, r->skill,
                               r->sourceAgent, (double)r->duration);
    }
    text += "ui:\n";
    for (const std::string& line : s_loop->ui->Take())
        text += "  " + line + "\n";
    text += "views:\n";
    for (const std::string& line : s_loop->views)
        text += "  " + line + "\n";
    s_loop->views.clear();
    return text;
}

TEST_F(CharCliSkillLoopbackTest, ABarBuffsAndAShortFight) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(95, 0);
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(88, {U32(1), U32(kSelf), U32(0x00300000), U32(2), U32(0x800), U32(0), Text(u"Own")})),
        GamePeer::Send(Msg(241, {U32(7)})),
        GamePeer::Send(CharTestAddAgent(kSelf, CHAR_CLASS_PLAYER_BASE + 1, 700, 700, 7)),
        GamePeer::Send(Msg(34, {U32(kSelf), U32(1)})), // the client controls its character
        GamePeer::Send(Msg(217, {U32(kSelf), N(3), W({kStrike, kFury, kWard}), N(3), W({0, 0, 0}), U32(1)})),
        GamePeer::Send(Msg(158, {U32(41), U32(kSelf), U32(60)})),  // energy range
        GamePeer::Send(Msg(158, {U32(42), U32(kSelf), U32(480)})), // health range
        GamePeer::Send(Msg(161, {U32(44), U32(kSelf), CharTestF32(0.01f)})), // health regeneration
        GamePeer::Send(Msg(206, {U32(kSelf), U32(20)})),
        GamePeer::Send(Msg(206, {U32(kSelf), U32(20)})),
        GamePeer::Send(Msg(64, {U32(kSelf), U32(kFoe), U32(kWard), U32(1), U32(5)})),
        GamePeer::Send(Msg(65, {U32(kSelf), U32(kFury), U32(2), U32(3), CharTestF32(8)})),
        GamePeer::Send(Msg(62, {U32(kFoe), U32(kSelf), U32(kWard), U32(1), U32(7)})),
        MsgPeerStep::Expect(3), // the order to attack and the skill use
        GamePeer::Send(Msg(103, {U32(kSelf), U32(kStrike), U32(0)})),
        GamePeer::Send(Msg(228, {U32(kSelf), U32(kStrike), U32(0), U32(4)})),
        GamePeer::Send(Msg(225, {U32(kSelf), U32(kStrike), U32(0)})),
        GamePeer::Send(Msg(104, {U32(kSelf)})),
        GamePeer::Send(Msg(159, {U32(4), U32(kFoe), U32(kSelf), U32(0)})), // the foe attacks
        GamePeer::Send(Msg(158, {U32(10), U32(kSelf), U32(kFury)})),       // by the skill
        GamePeer::Send(Msg(162, {U32(55), U32(kSelf), U32(kFoe), CharTestF32(-0.25f)})),
        GamePeer::Send(Msg(158, {U32(23), U32(kSelf), U32(7)})),
        GamePeer::Send(Msg(158, {U32(22), U32(kSelf), U32(1)})),
        GamePeer::Send(Msg(161, {U32(33), U32(kSelf), CharTestF32(0.5f)})),
        GamePeer::Send(Msg(209, {U32(kSelf), U32(kFury), U32(0)})),
        GamePeer::Send(Msg(66, {U32(kSelf), U32(2), U32(3), CharTestF32(12)})),
        GamePeer::Send(Msg(63, {U32(kSelf), U32(7)})),
        GamePeer::Send(Msg(67, {U32(kSelf), U32(5)})),
        GamePeer::Send(Msg(159, {U32(60), U32(kSelf), U32(kFoe), U32(9)})),
        GamePeer::Send(Msg(158, {U32(36), U32(kSelf), U32(20)})), // the last: the test waits for it
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
    ASSERT_TRUE(device);
    OnGame([&] {
        FrameInit(device);
        s_loop = new LoopRecord();
        s_loop->ui = std::make_unique<CharCliSkillUiTextLocal::CharCliSkillUiText>();
        CharCliSetViewObserver([](const char* line) { s_loop->views.push_back(line); });
    });
    const ExeAddr address = Addr(0x7F000000u | 95, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool ready = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] {
            uint32_t index = 0;
            ready = BuffSourceNext(kSelf, &index) != nullptr && CharCliGetContext()->playerControlledChar;
        });
        return ready;
    })) << peer.Error();

    std::string text;
    OnGame([&] {
        text += SkillState("the bar, pools and buffs");
        // The player attacks and uses key 0 on the foe; the skill use marks it pending
        // before it sends its request.
        EXPECT_EQ(CharCliCommandTarget(kSelf, kFoe), 0u);
        EXPECT_EQ(CharCliSkillUse(kSelf, 0, kFoe, 0), 0u);
        text += SkillState("key 0 used");
    });
    bool done = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { done = CharCliAgentGetLevel(kSelf) == 20; });
        return done;
    })) << peer.Error();
    OnGame([&] { text += SkillState("after the fight"); });
    for (const PeerMsg& m : peer.Received())
        if (m.id == 21)
            text += GoldenLine("peer received 21 {%u, %u}", m.fields[0].w[0], m.fields[1].w[0]);
        else if (m.id == 69)
            text += GoldenLine("peer received 69 {%u, %u, %u, %u}", m.fields[0].w[0], m.fields[1].w[0],
                               m.fields[2].w[0], m.fields[3].w[0]);
    ExpectSourceFile("Tests/Game/Char/CharCliSkillLoopback.txt", text);
}

} // namespace CharCliSkillLoopbackTestLocal
