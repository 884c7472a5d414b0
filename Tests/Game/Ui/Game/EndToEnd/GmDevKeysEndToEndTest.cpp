// A game master's keys end to end over loopback, in the world of the view's end-to-end
// run (GmViewWorld.h): the game peer grants the rights right after the join; keys with
// modifiers 6, as the event layer delivers them, turn on the skill-use reports and the
// free camera, and the chat's toggle command (UI message 0x10000192) examine mode; the
// write command makes the peer have three agents use skills; the test then selects agent
// 4294967 and agent 123456. The chat commands the peer recorded (game message 99) and
// the chat lines the view posted, decoded, equal a golden text. The program runs with
// "-perf" on its command line: the same world, with the animation reports the agent
// views send for the four characters (one of them then gone), drawn on the Direct3D 9
// stand-in's rasteriser with the counters' line and the animation monitor over it,
// equals a golden PNG.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Param/Param.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Tests/Game/Ui/Game/GmChatLines.h"
#include "Tests/Support/GoldenFile.h"

namespace GmDevKeysEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr uint32_t kGameMasterFlags = 4; // bit 2 of message 365
constexpr uint32_t kModifiers = 6;
constexpr uint32_t kSkillUsed = 48;        // the agent event reported as " used "
constexpr uint32_t kSkills[3] = {5, 6, 7}; // what agents 2, 3 and 4 use
constexpr const char16_t* kSkillNames[3] = {u"Ember", u"Frost", u"Gale"};
constexpr uint32_t kPlayerNameString = 2729; // "%str1%": a player's name as the character client codes it

// The write command has the other three agents use a skill each.
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2 || msg.fields[1].text != u"/.write")
        return {};
    PeerBytes all;
    for (uint32_t n = 0; n < 3; ++n) {
        const PeerBytes one = GamePeer::Encode(Msg(158, {U32(kSkillUsed), U32(n + 2), U32(kSkills[n])}));
        all.insert(all.end(), one.begin(), one.end());
    }
    return {all};
}

std::string Ascii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? (char)c : '?';
    return out;
}

std::string ChatCommands(const std::vector<PeerMsg>& received) {
    std::string text;
    for (const PeerMsg& m : received)
        if (m.id == 99 && m.fields.size() >= 2)
            text += "game message 99 \"" + Ascii(m.fields[1].text) + "\"\n";
    return text;
}

std::vector<std::u16string> s_decoded;

// The counters of the performance line, fixed: over loopback the frame's and the
// network's counters follow the machine's timing.
constexpr uint32_t kTriangles = 1840, kFramesPerSecond = 60, kNetMessages = 24;
const GmPerfSources s_perfSources = {
    [](unsigned counter, unsigned) -> uint32_t {
        return counter == GR_COUNTER_TRIANGLES ? kTriangles : kFramesPerSecond;
    },
    [](uint32_t counter) -> uint32_t { return counter == 0 ? kNetMessages : kNetMessages / 2; },
    [](unsigned index) -> uint32_t { return index; },
};

// The window's art in flat colours (the title strip, the body of a window resizable both
// ways, the close button) and the monitor's separator line.
constexpr uint32_t kSeparatorArt = 143760;
constexpr std::pair<uint32_t, uint32_t> kArt[] = {{UI_DLG_ART_TITLE, 0xFF283C64},
                                                  {UI_DLG_ART_BODY_BOTH, 0xE0202428},
                                                  {UI_DLG_ART_CLOSE, 0xFF803028},
                                                  {kSeparatorArt, 0xFF808080}};

// What each character's view reports playing.
struct Playing {
    AgentId agent;
    const char16_t* sequence;
    const char16_t* animation;
};
constexpr Playing kPlaying[] = {{1, u"Idle", u"idle_breathe"},
                                {2, u"Cast", u"cast_ember"},
                                {3, u"Cast", u"cast_frost"},
                                {4, u"Cast", u"cast_gale"}};
constexpr AgentId kGone = 3; // its view goes: its row leaves the monitor

class GmDevKeysEndToEndTest : public GmViewWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // As the program started with "-perf"; the view's diagnostic windows are its own,
        // the other heads-up windows placeholders.
        ParamParseCommandLine(u"-perf");
        GmViewSeamsReset();
        s_ownChild = GmViewGetSeams()->childProc;
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            const bool own = code == GM_CONTROL_PERF || (code == 0 && name && std::u16string(name) == u"AnimMonitor");
            return own ? s_ownChild(name, code) : GmPlaceholderFrames::ChildProc(name, code);
        };
        GmPerfSetSources(&s_perfSources);
        m_width = 384;
        m_height = 288;
        for (const auto& [file, colour] : kArt) {
            const uint32_t c = colour;
            const ImgFileBytes bytes = MdlPictureTexture([c](unsigned, unsigned) { return c; });
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(file, bytes.data(), bytes.size()));
        }
        // The literal text of the notices and the reports' verbs, a player's name as the
        // character client codes it, and the skills' names.
        const auto record = [&](uint32_t id, const char16_t* text) {
            m_strings.records[id] = StringRecordPlain(text);
            while (m_strings.fileIds.size() <= id / kStringsPerFile)
                m_strings.fileIds.push_back(6100 + (uint32_t)m_strings.fileIds.size());
        };
        record(4, u"%num1%");
        record(8, u"%str1%");
        record(GM_PERF_TEXT, u"Tris %num1%  Fps %num2%  Net %num3%");
        record(kPlayerNameString, u"%str1%");
        for (unsigned n = 0; n < 3; ++n) {
            const ConstSkillData* skill = ConstSkillGet(kSkills[n]);
            ASSERT_TRUE(skill && skill->text[0]);
            record(skill->text[0], kSkillNames[n]);
        }
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
    }
    void TearDown() override {
        GmViewWorldTest::TearDown();
        GmPerfSetSources(nullptr);
    }
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    // The reports of the characters' views: each sends what its character plays to the
    // view, which makes the monitor on the first; a view that goes tells the monitor.
    static void ReportAnimations() {
        for (const Playing& p : kPlaying) {
            const GmAnimRecord record = {p.agent, CharCliPlayerGetCodedName(p.agent),
                                         TextMakeCodedParams(8, {TextParamText(PARAM_STR1, p.sequence)}),
                                         TextMakeCodedParams(8, {TextParamText(PARAM_STR1, p.animation)})};
            FrameSendMessage(View(), UI_MSG_MONITOR_SEQUENCE, (void*)&record, nullptr);
        }
        FrameBroadcastMessage(UI_MSG_MONITOR_REMOVE, (void*)(uintptr_t)kGone, nullptr);
    }
    static inline FrameProc (*s_ownChild)(const char16_t*, int32_t) = nullptr;
    // A key pressed and released with modifiers 6.
    void Key(uint32_t key) {
        OnGame([&] {
            const EventKey down = {key, 0, kModifiers}, up = {key, 0, kModifiers};
            Dispatch(EVENT_KEY_DOWN, &down, sizeof(down));
            Dispatch(EVENT_KEY_UP, &up, sizeof(up));
        });
        Frames(1);
    }
    static size_t CommandCount(CMsgPeer& game) {
        size_t n = 0;
        for (const PeerMsg& m : game.Received())
            n += m.id == 99;
        return n;
    }
};

TEST_F(GmDevKeysEndToEndTest, KeysCommandsAndLinesEqualTheGoldenAndWithPerfTheLineAndTheMonitorDrawOverTheWorld) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    std::vector<MsgPeerStep> script = WorldScript();
    script.push_back(GamePeer::Send(Msg(365, {U32(kGameMasterFlags)})));
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, script, &port));
    ASSERT_TRUE(FramesUntil([] { return MissionCliIsGameMaster(); })) << "the peer granted the rights";
    OnGame([] { GmChatLines::Listen(); });

    Key(76);
    Key(70);
    // As the chat window's toggle command does for a game master.
    OnGame([] { FrameBroadcastMessage(0x10000192, nullptr, nullptr); });
    OnGame([] {
        EXPECT_TRUE(GmViewGetState() & GM_VIEW_SKILL_REPORTS) << "key 76";
        EXPECT_TRUE(GmViewGetState() & GM_VIEW_EXAMINE);
        EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_FREE), 1u) << "key 70";
    });

    Key(41);
    OnGame([] { GcFlushTick(0); });
    ASSERT_TRUE(FramesUntil([] { return GmChatLines::lines.size() >= 4; })) << "the three reports came";
    OnGame([] {
        AvSelectSetManualTarget(4294967);
        AvSelectSetManualTarget(123456);
    });
    Key(90);
    OnGame([] { GcFlushTick(0); });
    for (size_t have = 0; CommandCount(game) < 4 && have != game.Received().size();) {
        have = game.Received().size();
        game.WaitReceived(have + 1, 2000);
    }

    // The lines as the chat shows them, decoded in the game's language.
    std::vector<std::pair<uint32_t, std::u16string>> lines;
    OnGame([&] {
        lines = GmChatLines::lines;
        s_decoded.assign(lines.size(), u"");
        for (size_t i = 0; i < lines.size(); ++i)
            TextDecodeAsync(
                lines[i].second.c_str(),
                [](uintptr_t index, const char16_t* text) { s_decoded[index] = text && *text ? text : u"(empty)"; }, i);
    });
    ASSERT_TRUE(FramesUntil([] {
        for (const std::u16string& text : s_decoded)
            if (text.empty())
                return false;
        return true;
    })) << "every line decoded";
    std::string text = ChatCommands(game.Received());
    for (size_t i = 0; i < lines.size(); ++i)
        text += "chat line kind " + std::to_string(lines[i].first) + " \"" + Ascii(s_decoded[i]) + "\"\n";
    ExpectSourceFile(std::string(kGolden) + "GmDevKeysEndToEnd.txt", text);

    // With "-perf" the view has its counters' line; the reports bring the monitor.
    ASSERT_TRUE(FrameGetChild(View(), GM_CONTROL_PERF)) << "the view made Perf";
    OnGame([] { ReportAnimations(); });
    const uint32_t monitor = FrameGetChildByName(View(), StrHashI(u"AnimMonitor"));
    ASSERT_TRUE(monitor && FrameHasClass(monitor, GmAnimMonitorProc)) << "the first report made the monitor";
    OnGame([&] {
        EXPECT_TRUE(FrameIsShown(monitor));
        EXPECT_FALSE(GmAnimMonitorGetRow(monitor, kGone)) << "the gone view's row left";
        // The run's heads-up form has no place for them: the line goes along the top, the
        // monitor above the characters.
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(FrameGetChild(View(), GM_CONTROL_PERF), FrameVec2{8, screen.y - 28}, FrameVec2{screen.x - 16, 20});
        FrameMove(monitor, FrameVec2{screen.x * 0.1f, screen.y * 0.5f}, FrameVec2{screen.x * 0.8f, screen.y * 0.38f});
    });
    HidePlaceholders();
    ASSERT_TRUE(FramesUntil([] {
        const char16_t* perf = GmPerfGetText(FrameGetChild(View(), GM_CONTROL_PERF));
        return perf && *perf && FrameTextDecodePendingCount() == 0;
    })) << "the counters' line and the rows decoded";
    OnGame([] {
        std::vector<std::u16string> art;
        for (const auto& [file, colour] : kArt)
            art.push_back(Path(file));
        MapTestSettleTextures(art);
    });
    // The world's own clocks and the camera start afresh: the frames before were the
    // machine's, and the free camera took its place wherever its key found the other.
    OnGame([] {
        MapWaterResetStatics();
        EnvResetWindClock();
        FrameTestResetElapsed();
        RestartCamera();
    });
    // A few long frames bring the camera's springs near their rest.
    for (unsigned step = 0; step < 12; ++step) {
        AdvanceMs(250 - kFrameMs);
        Frames(1);
    }
    ASSERT_NO_FATAL_FAILURE(CameraAtRest());
    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "GmDevKeysPerfMonitor.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
}

} // namespace GmDevKeysEndToEndTestLocal
