// The cinematic dress and the completion screen end to end over loopback, in the world of
// the view's end-to-end run (GmViewWorld.h), with the real cinematic effects (child 1)
// and completion screen (child 8) of the view. Once the camera rests behind the player,
// the game peer, on the test's cue, sends a cinematic script (written by the script
// assembler: a caption, a title and a colour fade) and plays it, with a vote count; the
// test clicks the skip button through the game window, the peer answers the skip (98) by
// skipping and ending the script; on a second cue, the camera at rest again, the peer
// completes a mission with medal 2 and two rewards. The UI messages the view's children
// heard, the skip the peer recorded, the chat lines posted and where the completion's
// texts sit equal a golden text; a frame during the cinematic (bars, skip button and
// votes, caption, title, the tint of the colour fade over the cinematic's shot) and one
// during the trophy's animation (the trophy leaning over the world, the completion's texts)
// equal golden PNGs on the Direct3D 9 stand-in's reference rasteriser. Until a cue's
// messages have arrived the game's loop runs without the test's clock moving, so both
// moments are the same number of frames after their messages on every run.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Tests/Fixtures/CtlPicture.h"

#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Comm/CommCli.h"
#include "Tests/Fixtures/CineScriptAssembler.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Game/Ui/Game/GmTrophyModel.h"

#include <cstdio>

namespace GmHudEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

// The statements (group 1; a coded string's unit is its id + 0x100): a caption (34) of
// string 3001 for 20 s at 0.3 s, a title (76) of strings 3002 and 3003 held 5 s from 0.5 s
// (its sub text fully in at 3.5 s, fading out from 5.5 s), a fade to the colour preset 1
// (12, dark green at a little over half) over 0.5 s at 0.7 s; the camera on named point 3
// as the cinematic suite's scene has it; the end at 60 s.
const char* kScene = "8 3 100 200 -50;"
                     "30 1 0 3 0; 29 1 24000 7 1; 23 1 0 20 45 -10 0; 24 1 20000 8; 25 1 5000 60 1; 26 1 25000 1;"
                     "34 1 300 s:cb9 20; 76 1 500 s:cba s:cbb 5000; 12 1 700 500 1;"
                     "1 1 60000 0";

constexpr uint32_t kTrophyTexture = 0x7E50;
// The pictures' moments, in the game's time after their messages arrived: 4.5 s
// into the cinematic (title, caption and tint all in), 1.5 s into the completion (notes
// and rewards faded in, the trophy half-way through its lean).
constexpr uint32_t kCinematicMs = 4500, kTrophyMs = 1500;

std::vector<std::string>* s_heard;      // the cinematic's messages
std::vector<std::string>* s_completion; // the completion's message and the chat lines

// The UI messages of the cinematic and the completion, and the chat lines.
int32_t HeardProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId >= 0x10000000 && s_heard) {
        char line[160];
        const uint32_t* w = (const uint32_t*)msg;
        if (hdr->msgId == UI_MSG_CHAT_LINE && msg) {
            const struct {
                uint32_t channel;
                const char16_t* text;
            }* chat = (decltype(chat))msg;
            s_completion->push_back("chat " + std::to_string(chat->channel) + " " + CodedOutline(chat->text));
        } else if (hdr->msgId == 0x10000074 && msg) {
            snprintf(line, sizeof(line), "ui 0x%x votes %u of %u", hdr->msgId, w[0], w[1]);
            s_heard->push_back(line);
        } else if (hdr->msgId == 0x10000152 && msg) {
            const CharCliMedal* medal = (const CharCliMedal*)msg;
            snprintf(line, sizeof(line), "ui 0x%x medal %u rewards %u", hdr->msgId, medal->medal, medal->count);
            s_completion->push_back(line);
        } else {
            snprintf(line, sizeof(line), "ui 0x%x", hdr->msgId);
            s_heard->push_back(line);
        }
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// At the cue "cinematic" the script, its play and the votes; the skip (98) skips and ends
// it; at the cue "complete" medal 2 with two rewards, the notes string 3004.
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id == 98)
        return {GamePeer::Encode(Msg(253, {})), GamePeer::Encode(Msg(260, {}))};
    if (msg.id != 99 || msg.fields.size() < 2)
        return {};
    if (msg.fields[1].text == u"cinematic") {
        const std::vector<uint8_t> scene = CineScriptAssemble(kScene);
        return {GamePeer::Encode(Msg(259, {U32((uint32_t)scene.size()), AuthPeer::Blob(PeerBytes(scene.begin(), scene.end()))})),
                GamePeer::Encode(Msg(259, {U32(0), AuthPeer::Blob({})})), GamePeer::Encode(Msg(258, {})),
                // The votes before the statements' group starts: heard before any statement runs.
                GamePeer::Encode(Msg(254, {U32(2), U32(5)})), GamePeer::Encode(Msg(255, {U32(1)}))};
    }
    if (msg.fields[1].text == u"complete")
        return {GamePeer::Encode(Msg(151, {U32(2), U32(100), U32(200), U32(300)})),
                GamePeer::Encode(Msg(151, {U32(3), U32(7), U32(8), U32(9)})),
                GamePeer::Encode(Msg(150, {U32(2), Text(u"\x0cbc")}))};
    return {};
}

class GmHudEndToEndTest : public GmViewWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // No map name label: it fades in over as many frames as the machine took.
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            if (code == GM_CONTROL_CINEMATIC_EFFECTS)
                return GmCinematicEffectsProc;
            if (code == GM_CONTROL_QUEST_COMPLETE)
                return GmQuestCompleteProc;
            return GmPlaceholderFrames::ChildProc(name, code);
        };
        const std::pair<uint32_t, const char16_t*> strings[] = {
            {755, u"Skip"},           {756, u"%num1% of %num2%"}, {3001, u"The gate opens"}, {3002, u"Old Keep"},
            {3003, u"At dawn"},       {3004, u"Well done"},      {33631, u"Rewards"},        {2, u"\n"},
            {33630, u"%num1% %str10%"}, {33632, u"%num1% %str10% %str11%"}};
        uint32_t last = 0;
        for (const auto& [id, text] : strings) {
            m_strings.records[id] = StringRecordPlain(text);
            last = std::max(last, id);
        }
        for (uint32_t k = (uint32_t)m_strings.fileIds.size(); k <= last / kStringsPerFile; ++k)
            m_strings.fileIds.push_back(6100 + k);
        for (unsigned k = 0; k < m_strings.fileIds.size(); ++k) {
            const StringBytes bytes = m_strings.File(k);
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(m_strings.fileIds[k], bytes.data(), bytes.size()));
        }
        // The trophies of medal 2 (by the map's column): a yellow box leaning over the
        // medal's sequence of 3 s.
        const ImgFileBytes yellow = GmTrophyTexture(0xFFE0D020u);
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kTrophyTexture, yellow.data(), yellow.size()));
        for (uint32_t model : {175190u, 229493u})
            ASSERT_NO_FATAL_FAILURE(
                AvWriteModel(model, GmTrophyDesc(Path(kTrophyTexture), 0x36375250, 3.0f, 15, 90, 0.7)));
        s_heard = &m_heard;
        s_completion = &m_completion;
    }
    void TearDown() override {
        s_heard = nullptr;
        s_completion = nullptr;
        GmViewWorldTest::TearDown();
        OsInputResetForTests();
    }
    void BeforeTheJoin() override {
        const uint32_t listener = FrameCreate(0, 0, 0, HeardProc, nullptr, nullptr);
        for (uint32_t id : {0x10000074u, 0x10000075u, 0x10000076u, 0x10000077u, 0x10000079u, 0x1000007cu,
                            0x10000152u, (uint32_t)UI_MSG_CHAT_LINE})
            FrameSubscribe(listener, id);
    }
    // Frames of the game's loop that do not move the test's clock, until the condition
    // holds: what a cue's messages do arrives at the same moment of the game's time
    // however long the network takes.
    bool StillUntil(const std::function<bool()>& done) {
        return UiGameFramesUntil([this] { EventPump(Now(), 1); },
                                 [this](const std::function<void()>& call) { OnGame(call); }, done, 20000);
    }
    // The game's loop in steps of 100 ms (each a frame): a fixed time goes by in few frames.
    static constexpr uint32_t kStepMs = 100;
    void Step() {
        AdvanceMs(kStepMs - kFrameMs);
        Frame();
    }
    void Run(uint32_t ms) {
        for (uint32_t run = 0; run < ms; run += kStepMs)
            Step();
    }
    bool Heard(const std::string& line) const {
        return std::find(m_heard.begin(), m_heard.end(), line) != m_heard.end();
    }
    void ComparePicture(const char* name) {
        ASSERT_TRUE(StillUntil([] { return FrameTextDecodePendingCount() == 0; }));
        // The texts' glyphs uploaded: a text new in the frame before would draw without them.
        OnGame([] { CtlPicture::SettleArt({}); });
        const std::vector<uint8_t> picture = Picture();
        ASSERT_FALSE(picture.empty()) << "a frame was drawn";
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + name, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "")
            << name;
    }
    uint32_t Effects() {
        uint32_t frame = 0;
        OnGame([&] { frame = FrameGetChild(FrameGetChild(s_game, UI_GAME_CHILD_VIEW), GM_CONTROL_CINEMATIC_EFFECTS); });
        return frame;
    }

    // What the effects frame holds and what was heard, for a failure's message.
    std::string State(uint32_t effects) {
        std::string text;
        OnGame([&] {
            for (int32_t code = 0; code <= GM_CINE_CHILD_CAPTION; ++code) {
                const uint32_t child = FrameGetChild(effects, code);
                text += "child " + std::to_string(code) + (child ? " opacity " + std::to_string(FrameGetOpacity(child)) +
                                                                       (FrameIsShown(child) ? " shown" : " hidden")
                                                                 : " none") + "\n";
            }
        });
        for (const std::string& line : m_heard)
            text += line + "\n";
        return text;
    }

    // The cinematic's lines, then the completion's.
    std::vector<std::string> m_heard, m_completion;
};

TEST_F(GmHudEndToEndTest, ACinematicIsSkippedAndAMissionCompletesWithItsTrophyNotesAndRewards) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    // Large enough to read the titles, the skip button and the completion's texts.
    m_width = 384;
    m_height = 288;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(), &port));
    HidePlaceholders();
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));
    const uint32_t effects = Effects();
    ASSERT_TRUE(effects);
    CameraAtRest();

    // The cinematic plays: bars, skip, votes, caption, title and the colour fade in place.
    OnGame([] { CommCliSendChat(u"cinematic", 0); });
    ASSERT_TRUE(StillUntil([this] { return Heard("ui 0x10000074 votes 2 of 5"); })) << game.Error();
    Run(kCinematicMs);
    OnGame([&] {
        for (int32_t code : {GM_CINE_CHILD_BUTTON_SKIP, GM_CINE_CHILD_BAR_BOTTOM, GM_CINE_CHILD_BAR_TOP,
                             GM_CINE_CHILD_FADE, GM_CINE_CHILD_TITLE, GM_CINE_CHILD_SKIP_COUNT, GM_CINE_CHILD_CAPTION})
            EXPECT_TRUE(FrameGetChild(effects, code) && FrameIsShown(FrameGetChild(effects, code))) << code;
        EXPECT_EQ(FrameGetOpacity(FrameGetChild(effects, GM_CINE_CHILD_FADE)), 1.0f);
        EXPECT_EQ(FrameGetOpacity(FrameGetChild(FrameGetChild(effects, GM_CINE_CHILD_TITLE), 1)), 1.0f);
    });
    ASSERT_FALSE(HasFailure()) << State(effects);
    ASSERT_NO_FATAL_FAILURE(ComparePicture("GmHudCinematic.png"));

    // The skip button clicked through the game window.
    FrameVec2 centre = {};
    OnGame([&] {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(effects, GM_CINE_CHILD_BUTTON_SKIP));
        centre = FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    });
    m_heard.push_back("skip clicked");
    ClickAt(centre);
    OnGame([&] {
        // The peer's answer may have ended the cinematic (and taken the button) already.
        if (const uint32_t skip = FrameGetChild(effects, GM_CINE_CHILD_BUTTON_SKIP)) {
            EXPECT_FALSE(FrameIsEnabled(skip));
        }
    });
    ASSERT_TRUE(StillUntil([effects] { return !FrameGetChild(effects, GM_CINE_CHILD_BUTTON_SKIP); }))
        << "the peer ended the cinematic: " << game.Error();
    OnGame([&] {
        m_heard.push_back(std::string("after the end: bars ") +
                          (FrameGetChild(effects, GM_CINE_CHILD_BAR_TOP) ? "shown" : "gone") + ", title " +
                          (FrameGetChild(effects, GM_CINE_CHILD_TITLE) ? "stays" : "gone"));
    });

    // The completion, once the title and the fade have gone and the camera rests behind the
    // player again: the trophy plays, the notes and the rewards show.
    ASSERT_TRUE(UiGameFramesUntil([this] { Step(); }, [this](const std::function<void()>& call) { OnGame(call); },
                                  [effects] {
        return !FrameGetChild(effects, GM_CINE_CHILD_TITLE) && !FrameGetChild(effects, GM_CINE_CHILD_FADE);
    }, 200)) << State(effects);
    CameraAtRest();
    HidePlaceholders(); // the view showed its windows again as the cinematic ended
    OnGame([] { CommCliSendChat(u"complete", 0); });
    uint32_t complete = 0;
    ASSERT_TRUE(StillUntil([&] {
        complete = FrameGetChild(FrameGetChild(s_game, UI_GAME_CHILD_VIEW), GM_CONTROL_QUEST_COMPLETE);
        return complete && FrameGetChild(complete, GM_QUEST_CHILD_REWARDS);
    })) << game.Error();
    Run(kTrophyMs);
    ASSERT_NO_FATAL_FAILURE(ComparePicture("GmHudTrophy.png"));
    OnGame([&] {
        char line[200];
        const FrameVec2 screen = FrameGetScreenDims();
        snprintf(line, sizeof(line), "screen %.0f x %.0f, bars %.1f", screen.x, screen.y,
                 GmCinematicEffectsGetBars().bottom);
        m_completion.push_back(line);
        for (int32_t code : {GM_QUEST_CHILD_NOTES, GM_QUEST_CHILD_REWARDS}) {
            const uint32_t text = FrameGetChild(complete, code);
            const FrameRect r = FrameGetFrameRect(text);
            snprintf(line, sizeof(line), "%s %s at %s", code == GM_QUEST_CHILD_NOTES ? "notes" : "rewards",
                     FrameIsVisible(text) ? "visible" : "hidden", FrameRectText(r).c_str());
            m_completion.push_back(line);
        }
    });
    std::string text;
    for (const PeerMsg& m : game.Received())
        if (m.id == 98)
            text += "request 98\n";
    for (const std::string& line : m_heard)
        text += line + "\n";
    for (const std::string& line : m_completion)
        text += line + "\n";
    ExpectSourceFile(std::string(kGolden) + "GmHudEndToEnd.txt", text);
}

} // namespace GmHudEndToEndTestLocal
