// Floating text lines end to end over loopback, in the world of the view's end-to-end run
// (GmViewWorld.h). Three other characters walk up to stand close together in front of
// the player's; the game peer then sends one agent event for each of them in one write
// (message 158, event 11 with a colour as its value), the character client hands each
// to its agent view's row, and the row's reaction posts a floating line as the text
// effect does (no module maps a server message to that effect yet; the test's reaction
// stands in for it). The game view turns the three UI messages into three floating
// lines born in one frame, over heads close enough that they would cover each other:
// the later lines step aside. 30 frames after their birth the decoded commands of the
// frame equal a golden text and its picture, on the Direct3D 9 stand-in's reference
// rasteriser, a golden PNG; the UI messages of the lines and every creation and
// destruction of an agent-text child over 3 s equal a golden text.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/AgentTextWorld.h"

#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Game/Comm/CommCli.h"

#include <cstdio>

namespace AgentTextEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;
using namespace AgentTextWorld;

constexpr uint32_t kLineText = 1149;           // the text effect's string
constexpr uint32_t kEffectColour = 0xFF00FF00; // the colour the text effect posts with
constexpr uint32_t kEvent = 11;                // the agent event the test's reaction answers
constexpr unsigned kPictureFrame = 30;         // after the lines' birth
constexpr unsigned kRecordFrames = 3000 / 16;  // 3 s of frames from the lines' birth
// Where the three others gather, ahead of the player's character (at 80, 200, facing
// north) and left of it: side by side, closer than a line is wide, and not evenly
// spaced (with even spacing the third line's box would just touch the second's moved box,
// a tie that the last bit of the projection decides).
constexpr float kGather[3][2] = {{-130, 480}, {-95, 480}, {-50, 480}};
// The event's values: the colours the lines take.
constexpr uint32_t kColours[3] = {0xFFFFE040, 0xFF40E0FF, 0xFFFF60C0};

// The floating lines' messages and their removals, as the view hears them.
int32_t UiListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == AV_MSG_FLOAT_TEXT && msg) {
        const AvFloatTextMsg* line = (const AvFloatTextMsg*)msg;
        std::string text;
        for (const char16_t* c = line->text; c && *c; ++c)
            text += (text.empty() ? "" : " ") + Hex(*c);
        Record("ui 0x1000000d {agent " + std::to_string(line->agent) + ", kind " + Hex(line->a) + ", text [" + text +
               "], colour " + Hex(line->b) + ", style " + std::to_string(line->c) + ", fast " +
               std::to_string(line->d) + "}");
        return 1;
    }
    return RecordUiMessage(hdr, msg, result);
}

// The reaction of the event's row: the agent's view posts a floating line as its text
// effect does, the event's value as the effect's value.
void PostLine(AgentId agent, unsigned count, const AvServerEventArg* args) {
    IAgentView::CAgentView* view = ManagerFindCharView(agent);
    if (view && count == 1)
        view->PostFloatText(kEffectColour, TextMakeCoded(kLineText), &args[0].u, 0, 0);
}

// The game peer's answers to the test's chat lines: "gather" walks the three others
// together, "lines" sends their events in one write, so that they arrive together.
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2)
        return {};
    std::vector<PeerBytes> out;
    if (msg.fields[1].text == u"gather") {
        for (uint32_t n = 0; n < 3; ++n)
            out.push_back(GamePeer::Encode(Agents(
                AgentMinute::Format("0 41 agent=%u point=%.0f,%.0f", n + 2, kGather[n][0], kGather[n][1]))));
    } else if (msg.fields[1].text == u"lines") {
        PeerBytes all;
        for (uint32_t n = 0; n < 3; ++n) {
            const PeerBytes one = GamePeer::Encode(Msg(158, {U32(kEvent), U32(n + 2), U32(kColours[n])}));
            all.insert(all.end(), one.begin(), one.end());
        }
        out.push_back(all);
    }
    return out;
}

class AgentTextEndToEndTest : public AgentTextWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        AgentTextWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // The lines' text in the language's string files.
        m_strings.records[kLineText] = StringRecordPlain(u"Bravo");
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
    }
    void TearDown() override {
        AvServerEventSetReaction(RowName().c_str(), nullptr);
        AgentTextWorldTest::TearDown();
    }
    static std::string RowName() { return "AvCharOnEvent" + std::to_string(kEvent); }
    void Step() {
        Until([] { return true; });
    }
};

TEST_F(AgentTextEndToEndTest, ThreeLinesOverAgentsCloseTogetherStepAsideRiseAndEnd) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    // Big enough to read the lines.
    m_width = 576;
    m_height = 432;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(), &port));
    HidePlaceholders(); // they would cover the heads
    OnGame([] {
        const uint32_t listener = FrameCreate(0, 0, 0, UiListener, nullptr, nullptr);
        // The lines, and the removals of an agent's floaters (their record is the agent).
        for (uint32_t id : {(uint32_t)AV_MSG_FLOAT_TEXT, 0x1000000eu, 0x10000010u, 0x10000012u})
            FrameSubscribe(listener, id);
        AvServerEventSetReaction(RowName().c_str(), PostLine);
        CommCliSendChat(u"gather", 0);
    });
    ASSERT_TRUE(FramesUntil([] {
        for (uint32_t n = 0; n < 3; ++n) {
            float xy[2] = {};
            AgentGetPositionXY(xy, n + 2);
            if (std::fabs(xy[0] - kGather[n][0]) > 0.5f || std::fabs(xy[1] - kGather[n][1]) > 0.5f)
                return false;
        }
        return true;
    })) << "the three gathered" << game.Error();

    // With the whole budget the ground's detail follows the camera alone, not the frames
    // the machine took.
    OnGame([] { MapSetTerrainBudget(2); });

    // The lines' text is in the text engine's cache before they are born: each line has it
    // at its birth, where it steps aside by its width.
    std::u16string coded;
    OnGame([&] { coded = TextMakeCoded(kLineText); });
    ASSERT_EQ("Bravo", Decode(coded.c_str()));

    // The lines: all three are born in the frame that hears the events. Until then the
    // frame time and the camera start afresh at every frame: the lines see one camera and
    // one sequence of frame times however many frames the network took.
    OnGame([] { CommCliSendChat(u"lines", 0); });
    m_restartClocks = true;
    ASSERT_TRUE(Until([] { return LiveFloaters() != 0; })) << game.Error();
    m_restartClocks = false;
    const unsigned birth = s_frame;
    ASSERT_EQ(3u, LiveFloaters()) << "the three lines were born together";
    // The world's own clocks start afresh with the lines: the frames before them are the
    // machine's.
    OnGame([] {
        MapWaterResetStatics();
        EnvResetWindClock();
    });
    std::vector<AtRect> born;
    OnGame([&] {
        for (AtFloat* line = AtFloatHead(); line; line = AtFloatNext(line))
            born.push_back(line->m_rect);
    });
    for (size_t i = 0; i < born.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(AtRectsOverlap(born[i], born[j])) << "line " << i << " over line " << j;

    while (s_frame < birth + kPictureFrame - 1)
        Step();
    ++s_frame;
    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty()) << "a frame was drawn";
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "AgentTextLines.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
    ExpectSourceFile(std::string(kGolden) + "AgentTextLinesCommands.txt", GrCmdNumberByAppearance(Commands()));

    // 3 s from their birth: the lines ended after their 2 s.
    while (s_frame < birth + kRecordFrames)
        Step();
    EXPECT_EQ(0u, LiveFloaters());
    ExpectSourceFile(std::string(kGolden) + "AgentTextLines.txt", RecordText(birth));
}

} // namespace AgentTextEndToEndTestLocal
