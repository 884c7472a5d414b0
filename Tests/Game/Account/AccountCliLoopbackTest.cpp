// The account client end to end: the network client logs in to the game peer over
// loopback, the peer sends features, promotions, a staged list of PvP unlocks with its
// commit, single unlock changes, hero and skill unlocks; the UI messages and the
// getters' answers on a clock held still equal the golden text beside this file
// (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed). Then
// templates are saved, listed again after an unload and a load, and read back from
// their files.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Game/Account/Cli/AccountCliLocal.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Tests/Fixtures/GrTestDevice.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace AccountCliLoopbackTestLocal {

namespace {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kAcctLoopKey[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                  0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const uint8_t kAcctLoopCharacter[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                        0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
// Times in the UI messages count from here, such as the end time of a promotion, so another start
// value changes the golden text.
constexpr uint32_t kAcctLoopStart = 600000000; // seconds since 2001

// Sets the number alone and leaves bytes empty. The words it counts follow in a field of their own
// from AcctWords, or as one field per word in AcctUnlockMsg.
PeerField AcctCount(uint32_t n) {
    PeerField f;
    f.w[0] = n;
    return f;
}
PeerField AcctWords(const std::vector<uint32_t>& words) {
    PeerField f;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            f.bytes.push_back((uint8_t)(w >> (8 * k)));
    return f;
}
// 25 and 26: the unlock (and the silent flag of 25), then the items.
PeerMsg AcctUnlockMsg(uint32_t id, uint32_t unlock, int silent, const std::vector<uint32_t>& modifiers) {
    PeerMsg m = Msg(id, {U32(unlock)});
    // A negative silent leaves the field out instead of sending 0, since message 26 has no such
    // field and an extra one would shift the count and the items after it.
    if (silent >= 0)
        m.fields.push_back(U32((uint32_t)silent));
    m.fields.push_back(AcctCount((uint32_t)modifiers.size()));
    for (uint32_t w : modifiers)
        m.fields.push_back(U32(w));
    return m;
}

// The UI messages as text lines, with the text of 0x100000c4 and the name pointers of
// 0x100000be as the payload gives them.
std::vector<std::string>* s_acctLoopLines;
// FrameCreate is given a plain function, so the lines are reached through s_acctLoopLines. While
// that is null nothing is recorded, and ids below FRAME_MSG_EX go to FrameDefProc.
int32_t AcctLoopListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_acctLoopLines)
        return FrameDefProc(hdr, msg, result);
    std::ostringstream line;
    line << "ui 0x" << std::hex << hdr->msgId << std::dec << ":";
    if (hdr->msgId == UI_MSG_ACCOUNT_TEXT) {
        line << " \"";
        for (const char16_t* c = (const char16_t*)msg; *c; ++c)
            line << (char)*c;
        line << "\"";
    } else if (hdr->msgId == UI_MSG_ACCOUNT_PVP_UNLOCKED) {
        // Pointers differ from run to run, so the text says just whether they are set.
        const AccountCliPvpUnlockMsg& m = *(const AccountCliPvpUnlockMsg*)msg;
        line << " unlock " << m.unlock << ", name " << (m.name ? "set" : "null") << ", description "
             << (m.description ? "set" : "null") << ", figure " << m.figure;
    } else if (hdr->msgId >= UI_MSG_ACCOUNT_TEMPLATE_ADDED && hdr->msgId <= UI_MSG_ACCOUNT_TEMPLATE_CHANGED) {
        // For these ids msg holds the number, not an address. The branch has to stand before the
        // general one, which would read memory through it.
        line << " " << (uint32_t)(uintptr_t)msg; // the value itself
    } else if (msg) {
        // The payload carries no length, so the word count is fixed per message here. An id not
        // named gets one word; a message with a longer payload needs its own entry for the rest to
        // show in the text.
        const unsigned words =
            hdr->msgId == UI_MSG_ACCOUNT_FEATURE || hdr->msgId == UI_MSG_ACCOUNT_PROMOTION_WARNING       ? 3
            : hdr->msgId == UI_MSG_ACCOUNT_PROMOTION_FIRST || hdr->msgId == UI_MSG_ACCOUNT_HERO_UNLOCKED ? 4
            : hdr->msgId == UI_MSG_ACCOUNT_SKILL_UNLOCKED                                                ? 2
                                                                                                         : 1;
        for (unsigned i = 0; i < words; ++i)
            line << " " << ((const uint32_t*)msg)[i];
    }
    s_acctLoopLines->push_back(line.str());
    return 0;
}

class AccountCliLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kAcctLoopKey, kAcctLoopCharacter);
        GrTestReset();
        // Sets the fake clock so that TimeGetSeconds answers kAcctLoopStart; the test checks that
        // after the last message to show the clock has not moved.
        EvtFakeClock::s_us = (TimeFromSeconds(kAcctLoopStart) - 132000000000000000ull) / 10;
        s_acctLoopLines = &m_lines;
    }
    void TearDown() override {
        // Cleared first, so that messages raised by the shutdown below are not written to m_lines.
        s_acctLoopLines = nullptr;
        if (m_framesUp) {
            OnGame([] { FrameShutdown(); });
            // The context ends as the game's interactive one does, so the event layer
            // lets go of the device the frame system handed it.
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    void FramesUp() {
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        // A failure here returns from FramesUp alone and leaves m_framesUp false, so TearDown does
        // not shut down a frame system that was not started.
        ASSERT_TRUE(device);
        OnGame([&] {
            FrameInit(device);
            // One frame listens for the whole test. A UI message missing from the list below
            // leaves no line, so a new one needs an entry here, and also a case in
            // AcctLoopListener if its payload is more than one word.
            const uint32_t listener = FrameCreate(0, 0, 0, AcctLoopListener, nullptr, nullptr);
            for (uint32_t id :
                 {UI_MSG_ACCOUNT_FEATURE, UI_MSG_ACCOUNT_TEMPLATE_ADDED, UI_MSG_ACCOUNT_TEMPLATE_REMOVED,
                  UI_MSG_ACCOUNT_TEMPLATES_LOADED, UI_MSG_ACCOUNT_TEMPLATE_CHANGED, UI_MSG_ACCOUNT_HERO_LOCKED,
                  UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED, UI_MSG_ACCOUNT_SKILL_LOCKED, UI_MSG_ACCOUNT_HERO_UNLOCKED,
                  UI_MSG_ACCOUNT_HERO_BITS, UI_MSG_ACCOUNT_PVP_UNLOCKED, UI_MSG_ACCOUNT_SKILL_UNLOCKED,
                  UI_MSG_ACCOUNT_SKILL_BITS, UI_MSG_ACCOUNT_TEXT, UI_MSG_ACCOUNT_PVP_UNLOCKS_COMMITTED,
                  UI_MSG_ACCOUNT_PROMOTION_REMOVED, UI_MSG_ACCOUNT_PROMOTION_FIRST, UI_MSG_ACCOUNT_PROMOTION_WARNING})
                FrameSubscribe(listener, id);
        });
        m_framesUp = true;
    }
    // Pumps without moving the fake clock, so every message is handled at one time.
    bool PumpStill(const std::function<bool()>& done) {
        // The deadline uses the real steady clock because the fake one stands still and would not
        // reach it. done runs once after each pump, so it may do work of its own.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            EventPump(Now(), 1);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::vector<std::string> m_lines;
    bool m_framesUp = false;
};

TEST_F(AccountCliLoopbackTest, APeersAccountMessagesFillTheAccountAndTemplatesSurviveAReload) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(92, 0);
    // Order matters in this script. Unlocks 9 and 4 are staged by message 26, with 9 staged twice,
    // before 27 commits the list; 25 then adds 12 on its own, and 17 takes an unlock away, which
    // has an effect on committed ones alone.
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(15, {U32(3), U32(10), U32(4)})),
        GamePeer::Send(Msg(15, {U32(7), U32(2), U32(2)})),
        GamePeer::Send(Msg(20, {U32(1), U32(600), U32(5000)})),
        GamePeer::Send(Msg(20, {U32(2), U32(100), U32(9000)})),
        GamePeer::Send(AcctUnlockMsg(26, 9, -1, {0x100, 0x200})),
        GamePeer::Send(AcctUnlockMsg(26, 4, -1, {0x300})),
        GamePeer::Send(AcctUnlockMsg(26, 9, -1, {0x400})),
        GamePeer::Send(Msg(27, {})),
        GamePeer::Send(AcctUnlockMsg(25, 12, 0, {0x500, 0x501})),
        GamePeer::Send(Msg(17, {U32(4)})),
        GamePeer::Send(Msg(17, {U32(5)})), // not committed: nothing
        GamePeer::Send(Msg(29, {AcctCount(2), AcctWords({0x3, 0x80000000})})),
        GamePeer::Send(Msg(28, {U32(40), U32(0)})),
        GamePeer::Send(Msg(28, {U32(41), U32(1)})),
        GamePeer::Send(Msg(24, {AcctCount(1), AcctWords({0x1})})),
        GamePeer::Send(Msg(23, {U32(5), U32(1), U32(0xAA), U32(0xBB), U32(0)})),
        GamePeer::Send(Msg(16, {U32(0)})),
        GamePeer::Send(Msg(22, {Text(u"Account notice")})),
        GamePeer::Send(Msg(19, {U32(1)})),
        GamePeer::Send(Msg(21, {U32(2), U32(50)})),
        GamePeer::Send(Msg(18, {U32(1)})), // the last: the test waits for it
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    // The listener subscribes before the transfer to the game server, or the first UI messages
    // would leave no line.
    FramesUp();
    const ExeAddr address = Addr(0x7F000000u | 92, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    // The wait ends when the newest line is the UI message of the script's last step. The
    // condition looks at back() alone, so a line recorded after it in the same pump would keep the
    // wait going until the timeout.
    ASSERT_TRUE(PumpStill([&] {
        GcFlushTick(0);
        return !m_lines.empty() && m_lines.back().rfind("ui 0x100000a7", 0) == 0;
    })) << peer.Error();

    std::ostringstream text;
    for (const std::string& line : m_lines)
        text << line << "\n";
    m_lines.clear();
    OnGame([&] {
        EXPECT_EQ(kAcctLoopStart, TimeGetSeconds()) << "the clock stood still";
        // Feature 3 was reported with total 10 and used 4, so 6 remain; 7 is used up at 2 of 2; 8
        // was not sent and shows the answer for an unknown feature.
        for (uint32_t feature : {3u, 7u, 8u})
            text << "feature " << feature << ": remaining " << AccountCliFeatureGetRemaining(feature) << ", total "
                 << AccountCliFeatureGetTotal(feature) << "\n";
        text << "first promotion: " << AccountCliPromotionGetFirst() << "\n";
        text << "PvP unlocks committed:";
        for (uint32_t u = 0; u < 32; ++u)
            if (BitArrayTestBit(AccountCliPvpUnlockGetBits(), u)) {
                const uint32_t* words = nullptr;
                const uint32_t n = AccountCliPvpUnlockGetModifiers(u, &words);
                text << " " << u << " {" << std::hex;
                for (uint32_t i = 0; i < n; ++i)
                    text << (i ? ", 0x" : "0x") << words[i];
                text << std::dec << "}";
            }
        text << "\nPvP unlock list complete: " << AccountCliPvpUnlocksComplete() << "\n";
        text << "skills unlocked:";
        // Sixty-four bits cover both words of message 29: 0x80000000 in the second word is bit 63,
        // the last one asked about.
        for (uint32_t s = 0; s < 64; ++s)
            if (BitArrayTestBit(AccountCliSkillUnlockGetBits(), s))
                text << " " << s;
        text << "\nheroes unlocked:";
        for (uint32_t h = 0; h < 32; ++h)
            if (BitArrayTestBit(AccountCliHeroUnlockGetBits(), h))
                text << " " << h;
        text << "\n";
    });

    // Templates: saved, forgotten by an unload, found again by a load, read from disk.
    OnGame([&] {
        // Zeroed in full because the read-back is compared with memcmp, unused slots included.
        AccountTemplateDataSkill skill = {};
        skill.profPrimary = 1;
        // Picks the skill by its table fields instead of a fixed number. The search starts at 1,
        // since 0 stands for an empty slot, and stops at the first match.
        for (uint32_t s = 1; s < SKILLS && !skill.skill[0]; ++s)
            if (ConstSkillGet(s)->profession == 1 && ConstSkillGet(s)->playerSkill == 1)
                skill.skill[0] = s;
        AccountTemplateDataEquip equip = {};
        equip.itemCount = 1;
        equip.item[0] = {2, 17, 1, {300, 0, 0}, 5};
        uint32_t error = 99;
        text << "save skill: " << AccountCliTemplateSaveSkill(0, u"Builds\\Opening", &skill, &error);
        text << ", save equipment: " << AccountCliTemplateSaveEquip(0, u"Arena Set", &equip, &error) << "\n";
        for (uint32_t type : {0u, 1u}) {
            AccountCliTemplateUnload(type);
            AccountCliTemplateLoad(type);
        }
        for (const std::string& line : m_lines)
            text << line << "\n";
        // The skill template lies in a folder, the equipment template at the top.
        const struct {
            uint32_t type;
            const char16_t* filter;
        } listings[] = {{0, u"Builds\\"}, {1, u""}};
        for (const auto& listing : listings) {
            // AccountCliTemplateNext continues from the id it is given, so 0 begins the listing
            // and the same variable carries it on until the call answers false.
            uint32_t id = 0;
            while (AccountCliTemplateNext(listing.type, listing.filter, &id)) {
                text << "template " << id << ": type " << AccountCliTemplateGetType(id) << ", name ";
                for (const char16_t* c = AccountCliTemplateGetName(id); *c; ++c)
                    text << (char)*c;
                char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
                // Both results are printed into the text instead of being tested by an EXPECT, so
                // a failure shows as a difference from the golden file.
                bool ok = false, equal = false;
                if (listing.type == 0) {
                    AccountTemplateDataSkill back;
                    ok = AccountCliTemplateGetSkill(id, &back, &error);
                    equal = !memcmp(&back, &skill, sizeof(back));
                    AccountCliTemplateEncodeSkill(&back, code);
                } else {
                    AccountTemplateDataEquip back;
                    ok = AccountCliTemplateGetEquip(id, &back, &error);
                    equal = !memcmp(&back, &equip, sizeof(back));
                    AccountCliTemplateEncodeEquip(&back, code);
                }
                text << ", read " << ok << ", equal " << equal << ", code ";
                for (const char16_t* c = code; *c; ++c)
                    text << (char)*c;
                text << ", classified " << AccountCliTemplateCodeGetType(code) << "\n";
            }
        }
    });

    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root);
    const std::string path = std::string(root) + "/Tests/Game/Account/AccountCliLoopback.txt";
    if (getenv("QV_UPDATE_GOLDEN")) {
        // The stream closes at the end of this block, so the file is complete when it is read
        // back. A run that writes the golden text therefore compares it with itself.
        std::ofstream out(path);
        out << text.str();
    }
    // A missing file leaves the golden text empty, and the comparison fails.
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());

    // Leaving the game server: the reset forgets the connection's features and promotions.
    OnGame([] {
        // Unlock 9 belongs to the account and not to the connection, so it outlives the reset.
        AccountCliReset();
        EXPECT_EQ(ACCOUNT_CLI_PROMOTION_NONE, AccountCliPromotionGetFirst());
        EXPECT_EQ(0u, AccountCliFeatureGetTotal(3));
        EXPECT_TRUE(BitArrayTestBit(AccountCliPvpUnlockGetBits(), 9));
    });
}

} // namespace

} // namespace AccountCliLoopbackTestLocal
