// The attribute tooltips and stat texts end to end over loopback: the game client runs
// in the interactive context of the frame system's end-to-end fixture and the game peer
// gives an agent its professions, an attribute state with two attributes (one with a
// bonus) and the character's statistics. A host frame standing in for the attributes
// window shows the stat texts of statistics 9 and 13 and four attribute controls with
// the four tooltip styles; the pointer is moved over each through the game window, and
// each tooltip the frame system opens shows its coded text. With the pointer on the
// stat-13 text the peer changes statistics 13 and 14: the value and the open tooltip
// follow. The texts equal the golden beside the other goldens (QV_UPDATE_GOLDEN=1 with
// QV_SOURCE_DIR writes it; a person reads it before it is committed).
#include "Game/Ui/Game/GmCharStat.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Param/Param.h"
#include "Game/Ui/Controls/UiCtlStat.h"
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Support/GoldenFile.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>

namespace GmCharStatEndToEndTestLocal {

using GamePeer::Msg;
using GamePeer::U32;

constexpr uint8_t kGameOctet = 96;
constexpr uint32_t kAgent = 10;
const uint8_t kKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                          0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
// The statistics the server gives: 9 and 13 shown, 14 the second word of 13's tooltip.
constexpr uint32_t kStat9 = 12, kStat13 = 40, kStat14 = 65;
constexpr uint32_t kDelta13 = 5, kDelta14 = 20;

std::string Outline(const TArray<char16_t>& coded) {
    const std::string text = CodedOutline(coded.Count() ? coded.Data() : nullptr);
    return text.empty() ? "(empty)" : text;
}

// An attribute control of the host: nothing to draw, a tooltip of its own.
int32_t ControlProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmCharStatEndToEndTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        ParamResetForTests();
        GcStandInReset();
        GcAuthResetForTests();
        GcConnSetTestSeed(0);
        ExeAddrSetHosts("", 0, true);
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kKey, kCharacter);
        GmCharStatTwoAttribs(&m_attr, &m_otherAttr);
        ASSERT_LT(m_otherAttr, CHAR_ATTRIBS);
    }
    void TearDown() override {
        if (m_started)
            GcShutdown();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        ExeAddrResetHosts();
        GcConnSetTestSeed(0);
        ParamResetForTests();
        CtlEndToEndTest::TearDown();
    }
    // Frames until the condition holds, bounded by the wall clock: the peer's messages
    // arrive on the machine's time.
    bool StepUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            GcFlushTick(0);
            Step();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The pointer to the middle of a frame, through the game window; the tooltip the
    // frame system opens for it (0 when none).
    uint32_t HoverOver(uint32_t frame) {
        const FrameRect r = FrameGetFrameRect(frame);
        int x = 0, y = 0;
        Pixel((r.left + r.right) / 2, (r.bottom + r.top) / 2, &x, &y);
        PlatWindowInjectMouseMove(m_window, x, y);
        for (int i = 0; i < 3; ++i)
            Step();
        return FrameGetChild(0, -1);
    }
    static std::string TipText(uint32_t tip) {
        TArray<char16_t> coded;
        if (tip)
            CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
        return tip ? Outline(coded) : "(no tooltip)";
    }
    static std::string StatValue(uint32_t stat) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(FrameGetChild(stat, 0), UI_STAT_CHILD_VALUE), &coded);
        return Outline(coded);
    }
    // Names the attribute's string ids, so that the golden reads the same whichever
    // attributes profession 1 lists first.
    std::string Named(const std::string& text) const {
        const std::regex name("\\b" + std::to_string(ConstAttribGet(m_attr)) + "\\b");
        const std::regex description("\\b" + std::to_string(ConstAttribGetDescription(m_attr)) + "\\b");
        return std::regex_replace(std::regex_replace(text, name, "name"), description, "description");
    }

    uint32_t m_attr = CHAR_ATTRIBS, m_otherAttr = CHAR_ATTRIBS;
    bool m_started = false;
};

TEST_F(GmCharStatEndToEndTest, HoveredControlsShowTheServersAttributesAndTheStatsFollowItsChanges) {
    std::vector<PeerField> stats;
    for (uint32_t i = 0; i < CHAR_STATS; ++i)
        stats.push_back(U32(i == 9 ? kStat9 : i == 13 ? kStat13 : i == 14 ? kStat14 : 0));
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(kGameOctet, 0);
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(182, {U32(kAgent), U32(1), U32(2), U32(0)})),
        GamePeer::Send(Msg(55, {U32(kAgent), U32(2), U32(30)})), // two points free
        GamePeer::Send(Msg(59, {U32(kAgent), U32(m_attr), U32(3), U32(5)})),
        GamePeer::Send(Msg(59, {U32(kAgent), U32(m_otherAttr), U32(2), U32(2)})),
        GamePeer::Send(Msg(232, stats)),
    };
    // The test's cue (request 86) comes while the tooltips are open: the server then
    // changes statistics 13 and 14.
    config.answer = [](const PeerMsg& msg) {
        std::vector<PeerBytes> out;
        if (msg.id == 86) {
            out.push_back(GamePeer::Encode(Msg(237, {U32(13), U32(kDelta13)})));
            out.push_back(GamePeer::Encode(Msg(237, {U32(14), U32(kDelta14)})));
        }
        return out;
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    ASSERT_TRUE(GcInit(peer.Port()));
    m_started = true;
    ExeAddr address = {};
    address.family = EXE_ADDR_FAMILY_INET;
    address.address = htonl(0x7F000000u | kGameOctet);
    ExeAddrSetPort(9, &address);
    GcTransferToGameServer(1, 2, &address, 3, 4, 5);
    ASSERT_TRUE(StepUntil([] { return CharCliStatGet(14) == kStat14; })) << peer.Error();
    const CharCliAttrib* record = CharCliAttribGet(kAgent, m_attr);
    ASSERT_TRUE(record);

    // The host: stat texts on top, the four controls of one attribute below.
    const FrameVec2 screen = FrameGetScreenDims();
    const uint32_t host = FrameCreate(0, FRAME_STYLE_POPUP, 1, ControlProc, nullptr, nullptr);
    FrameMove(host, FrameVec2{screen.x / 2 - 200, screen.y / 2 - 150}, FrameVec2{400, 300});
    uint32_t statFrames[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        statFrames[i] = FrameCreate(host, 0, (int32_t)i, GmCharStatProc, (void*)(uintptr_t)(i ? 13 : 9), nullptr);
        FrameMove(statFrames[i], FrameVec2{20, 250 - 40.0f * i}, FrameVec2{200, 30});
    }
    struct Control {
        const char* what;
        uint32_t styles;
    } controls[] = {
        {"list entry", 0},
        {"rank", GM_TIP_ATTRIB_RANK},
        {"decrease button", GM_TIP_ATTRIB_DECREASE},
        {"increase button", GM_TIP_ATTRIB_INCREASE},
    };
    std::vector<uint32_t> controlFrames;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t control = FrameCreate(host, 0, (int32_t)(10 + i), ControlProc, nullptr, nullptr);
        FrameMove(control, FrameVec2{20 + 90.0f * i, 40}, FrameVec2{80, 40});
        GmTipCharAttribCreate create = {kAgent, m_attr};
        FrameSetTooltip(control, controls[i].styles, GmTipCharAttribProc, &create, sizeof(create));
        controlFrames.push_back(control);
    }
    Step();

    std::string text = "attribute: rank " + std::to_string(record->baseValue) + ", value " +
                       std::to_string(record->value) + ", down " + std::to_string(record->cost) + ", up " +
                       std::to_string(record->nextCost) + ", free points " +
                       std::to_string(CharCliAttribGetPointsAvailable(kAgent)) + "\n";
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t tip = HoverOver(controlFrames[i]);
        text += std::string("hover ") + controls[i].what + ": " + Named(TipText(tip)) + "\n";
    }
    for (uint32_t i = 0; i < 2; ++i)
        text += "stat " + std::to_string(i ? 13 : 9) + " value: " + StatValue(statFrames[i]) + "\n";
    const uint32_t nineTip = HoverOver(FrameGetChild(statFrames[0], 0));
    text += "hover stat 9: " + TipText(nineTip) + "\n";
    const uint32_t tip = HoverOver(FrameGetChild(statFrames[1], 0));
    text += "hover stat 13: " + TipText(tip) + "\n";

    // The cue; the peer changes 13 and 14 while the tooltip is open.
    EXPECT_EQ(0u, CharCliAttribTipRequest(2, 3));
    ASSERT_TRUE(StepUntil([] { return CharCliStatGet(14) == kStat14 + kDelta14; })) << peer.Error();
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(tip, FrameGetChild(0, -1)) << "the same tooltip stays open";
    text += "after the server's changes:\n";
    text += "stat 13 value: " + StatValue(statFrames[1]) + "\n";
    text += "open stat 13 tooltip: " + TipText(FrameGetChild(0, -1)) + "\n";
    ExpectSourceFile("Tests/Game/Ui/Game/Golden/CharStatOverTheWire.txt", text);
    FrameDestroy(host);
}

} // namespace GmCharStatEndToEndTestLocal
