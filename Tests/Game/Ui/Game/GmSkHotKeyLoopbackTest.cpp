// Skill hot keys end to end: the network client enters the game peer over loopback and
// the peer gives the controlled character (agent 10) a bar of four skills: one for
// enemies, one for the user, one without target and an attack. The player uses each key
// through GmSkUseHotKey; the peer receives the uses with the target each skill's kind
// chose (the automatic target, made the manual one, for the enemy skill with nobody
// picked by hand; the user for the self skill though a foe is picked; 0 for the skill
// without target), the attack as message 38 and the others as 69, each with the call
// flag as the call key stood. The targets are the helpers' own answers (no agent views
// are made here); the bar, the sending and the map rules are the character client's.
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Ui/Game/GmSkHelpers.h"
#include "Tests/Fixtures/GrTestDevice.h"

#include <map>
#include <string>
#include <vector>

namespace GmSkHotKeyLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kKey[16] = {0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
                          0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};
const uint8_t kCharacter[16] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
                                0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90};
constexpr uint32_t kSelf = 10, kFoe = 11, kAlly = 12;
constexpr uint32_t kBolt = 20, kMend = 21, kShout = 22, kSlash = 23;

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

// The four skills: type and target kind.
const ConstSkillData* Row(uint32_t skill) {
    static std::map<uint32_t, ConstSkillData> rows;
    if (rows.empty()) {
        const struct {
            uint32_t id, type, kind;
        } made[] = {{kBolt, 4, GM_SK_TARGET_ENEMY},
                    {kMend, 5, GM_SK_TARGET_SELF},
                    {kShout, 9, GM_SK_TARGET_NONE},
                    {kSlash, GM_SK_TYPE_ATTACK, GM_SK_TARGET_ENEMY}};
        for (const auto& m : made) {
            ConstSkillData row = *ConstSkillGet(m.id);
            row.type = m.type;
            row.flags = 0;
            row.chapter = 0;
            row.word12 = m.kind << 8;
            rows[m.id] = row;
        }
    }
    const auto found = rows.find(skill);
    return found != rows.end() ? &found->second : ConstSkillGet(skill);
}

// Who is picked, and the call key.
uint32_t s_manual, s_auto;
bool s_callKey;

class GmSkHotKeyLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kKey, kCharacter);
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 1;
        table.chapterAccess = table.chapterAccessUnion = 0x3F;
        MissionStandInSet(table);
        CharCliSkillSetRowsForTests(Row);
        m_sources = GmSkRealSources();
        m_sources.skillRow = Row;
        m_sources.callKeyDown = [] { return s_callKey; };
        m_sources.manualTarget = [] { return s_manual; };
        m_sources.autoTarget = [] { return s_auto; };
        m_sources.setManualTarget = [](uint32_t agent) { s_manual = agent; };
        m_sources.agentValid = [](uint32_t agent) { return agent == kSelf || agent == kFoe || agent == kAlly; };
        m_sources.allegiance = [](uint32_t agent) { return agent == kFoe ? 3u : 1u; };
        GmSkSetSourcesForTests(&m_sources);
        GrTestReset();
    }
    void TearDown() override {
        OnGame([] {
            AgentRemoveAll(true);
            FrameShutdown();
        });
        if (m_context)
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        Stop();
        GmSkSetSourcesForTests(nullptr);
        CharCliSkillSetRowsForTests(nullptr);
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    GmSkSources m_sources;
};

TEST_F(GmSkHotKeyLoopbackTest, EachKeysSkillGoesToItsTargetAsThePeerReceivesIt) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(99, 0);
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(88, {U32(1), U32(kSelf), U32(0x00300000), U32(2), U32(0x800), U32(0), Text(u"Own")})),
        GamePeer::Send(Msg(241, {U32(7)})),
        GamePeer::Send(CharTestAddAgent(kSelf, CHAR_CLASS_PLAYER_BASE + 1, 700, 700, 7)),
        GamePeer::Send(Msg(34, {U32(kSelf), U32(1)})), // the client controls its character
        GamePeer::Send(Msg(217, {U32(kSelf), N(4), W({kBolt, kMend, kShout, kSlash}), N(4), W({0, 0, 0, 0}), U32(1)})),
        MsgPeerStep::Expect(5),                                   // the four uses
        GamePeer::Send(Msg(158, {U32(36), U32(kSelf), U32(20)})), // the last: the test waits for it
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
    ASSERT_TRUE(device);
    OnGame([&] { FrameInit(device); });
    const ExeAddr address = Addr(0x7F000000u | 99, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool ready = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] {
            uint32_t skill = 0, copy = 0;
            ready = CharCliGetContext()->playerControlledChar && CharCliSkillGetHotKey(kSelf, 3, &skill, &copy) &&
                    skill == kSlash;
        });
        return ready;
    })) << peer.Error();

    OnGame([&] {
        // The enemy skill with nobody picked: the automatic foe, who becomes the manual target.
        s_manual = 0, s_auto = kFoe, s_callKey = false;
        EXPECT_EQ(GmSkUseHotKey(kSelf, 0), 0u);
        EXPECT_EQ(s_manual, kFoe);
        // The self skill with the foe picked: the user.
        s_callKey = true;
        EXPECT_EQ(GmSkUseHotKey(kSelf, 1), 0u);
        // No target kind: target 0 whoever is picked.
        s_callKey = false;
        EXPECT_EQ(GmSkUseHotKey(kSelf, 2), 0u);
        // The attack on the picked foe.
        EXPECT_EQ(GmSkUseHotKey(kSelf, 3), 0u);
    });
    bool done = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { done = CharCliAgentGetLevel(kSelf) == 20; });
        return done;
    })) << peer.Error();
    std::vector<std::string> uses;
    for (const PeerMsg& m : peer.Received())
        if (m.id == 69 || m.id == 38)
            uses.push_back(std::to_string(m.id) + " {" + std::to_string(m.fields[0].w[0]) + ", " +
                           std::to_string(m.fields[1].w[0]) + ", " + std::to_string(m.fields[2].w[0]) + ", " +
                           std::to_string(m.fields[3].w[0]) + "}");
    EXPECT_EQ(uses, (std::vector<std::string>{"69 {20, 0, 11, 0}", "69 {21, 0, 10, 1}", "69 {22, 0, 0, 0}",
                                              "38 {23, 0, 11, 0}"}));
}

} // namespace GmSkHotKeyLoopbackTestLocal
