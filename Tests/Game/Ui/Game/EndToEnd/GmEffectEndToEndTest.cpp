// The effects bar end to end over loopback, in the world of the view's end-to-end run
// (GmViewWorld.h), with the real bars as the view's children 75 (effects) and 103
// (upkeeps). Once the world stands, the game peer answers a chat line with one write:
// effects of three skills on the player's character (the first from two casters, the
// second timed at 10 s), an upkeep the character maintains, morale 90 and a count of 3.
// Once the character client holds them all the bars get the character and make their
// icons in one frame; 0.1 s, 0.6 s and 9 s later the
// bars' part of the frame, on the Direct3D 9 stand-in's reference rasteriser, equals a
// golden PNG each (the arrival's pop, the icons settled in their skill type's border
// cell of GmSkArt.h's sheet, the timed one dim in its blinking near its end). Then presses come through the game window
// (a skill effect, the same with the call key held, a double click on the upkeep, the status icons with the call key):
// the requests the peer received and the selections the view heard equal a golden text. QV_UPDATE_GOLDEN=1 (with
// QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstSkill.h"
#include "Base/Rtl/Time.h"
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"
#include "Game/Ui/Game/GmEffectLocal.h"
#include "Tests/Game/Ui/Game/GmSkArt.h"

#include <cstdio>
#include <cstring>

namespace GmEffectEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

// Frames of 16 ms from the icons' birth to each picture: 0.1 s, 0.6 s and 9 s.
constexpr unsigned kPictureFrames[3] = {6, 38, 563};
constexpr const char* kPictureNames[3] = {"EffectsBarArrival.png", "EffectsBarSettled.png", "EffectsBarBlinking.png"};
constexpr uint32_t kCountArt = 193167, kPercentUpArt = 32745, kPercentDownArt = 32746;
constexpr uint32_t kUpkeepTarget = 3;

// The skills: the first of their type in the skill table (types 3, 19 and 12 sort into
// groups 9, 10 and 11), and one more for the upkeep.
struct Skills {
    uint32_t hex = 0, timed = 0, third = 0, upkeep = 0;
};
Skills s_skills;

uint32_t FirstOfType(uint32_t type, uint32_t after) {
    for (uint32_t skill = after + 1; skill < SKILLS; ++skill) {
        const ConstSkillData* row = ConstSkillGet(skill);
        if (row && row->type == type && row->icon && skill != GM_EFFECT_MISSION_SKILL)
            return skill;
    }
    return 0;
}

// A 64 x 64 picture of the colour with dark diagonal stripes, so a pop's scale shows.
ImgFileBytes Art(uint32_t colour) {
    ImgFileBytes pixels;
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            const uint32_t c = (x + y) % 16 < 4 ? 0xFF202020u : colour;
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 64, 64), pixels);
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The peer's answer to the chat line "effects": every effect in one write.
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2 || msg.fields[1].text != u"effects")
        return {};
    const Skills& s = s_skills;
    const PeerMsg msgs[] = {
        Msg(64, {U32(1), U32(2), U32(s.hex), U32(0), U32(1)}),
        Msg(64, {U32(1), U32(3), U32(s.hex), U32(0), U32(2)}),
        Msg(65, {U32(1), U32(s.timed), U32(0), U32(3), U32(FloatBits(10.0f))}),
        Msg(64, {U32(1), U32(2), U32(s.third), U32(0), U32(4)}),
        Msg(62, {U32(kUpkeepTarget), U32(1), U32(s.upkeep), U32(0), U32(5)}),
        Msg(155, {U32(1), U32(90)}),
        Msg(146, {U32(1), U32(3)}),
    };
    PeerBytes all;
    for (const PeerMsg& m : msgs) {
        const PeerBytes one = GamePeer::Encode(m);
        all.insert(all.end(), one.begin(), one.end());
    }
    return {all};
}

std::vector<std::string>* s_heard;
bool s_callKey;
uint32_t s_start;

int32_t HeardProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT && msg && s_heard) {
        const UiMsgGameSelect* select = (const UiMsgGameSelect*)msg;
        s_heard->push_back("select flags " + std::to_string(select->selectFlags) + " agent " +
                           std::to_string(select->id));
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmEffectEndToEndTest : public GmViewWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            if (code == GM_CONTROL_EFFECTS || code == GM_CONTROL_SKILL_UPKEEP)
                return GmEffectProc;
            return GmPlaceholderFrames::ChildProc(name, code);
        };
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        s_skills.hex = FirstOfType(3, 0);
        s_skills.timed = FirstOfType(19, 0);
        s_skills.third = FirstOfType(12, 0);
        s_skills.upkeep = FirstOfType(3, s_skills.hex);
        ASSERT_TRUE(s_skills.hex && s_skills.timed && s_skills.third && s_skills.upkeep);
        // The count's text, and a picture for every icon: the skills' in their own colours.
        m_strings.records[4] = StringRecordPlain(u"%num1%");
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        const std::pair<uint32_t, uint32_t> arts[] = {
            {ConstSkillGet(s_skills.hex)->icon, 0xFF30A030},
            {ConstSkillGet(s_skills.timed)->icon, 0xFF3060E0},
            {ConstSkillGet(s_skills.third)->icon, 0xFFE0A020},
            {ConstSkillGet(s_skills.upkeep)->icon, 0xFFA040C0},
            {kCountArt, 0xFF707070},
            {kPercentUpArt, 0xFF40C040},
            {kPercentDownArt, 0xFFC04040},
        };
        for (const auto& [file, colour] : arts) {
            const ImgFileBytes bytes = Art(colour);
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(file, bytes.data(), bytes.size()));
        }
        // The skill icons' border sheet.
        const std::string sheet = GmSkBorderSheetDds();
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(GM_CTL_SK_FRAMES_FILE, sheet.data(), sheet.size()));
        s_heard = &m_heard;
        s_callKey = false;
        s_frame = 0;
    }
    void TearDown() override {
        s_heard = nullptr;
        GmEffectSourcesReset();
        GmViewWorldTest::TearDown();
        OsInputResetForTests();
    }
    void BeforeTheJoin() override {
        const uint32_t listener = FrameCreate(0, 0, 0, HeardProc, nullptr, nullptr);
        FrameSubscribe(listener, UI_MSG_GAME_SELECT_AGENT);
        GmEffectGetSources()->callKeyDown = [] { return s_callKey; };
    }
    uint32_t Window() const { return (uint32_t)GrDeviceGetWindow(m_device); }
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    static uint32_t Effects() { return FrameGetChild(View(), GM_CONTROL_EFFECTS); }
    static uint32_t Upkeeps() { return FrameGetChild(View(), GM_CONTROL_SKILL_UPKEEP); }
    // The timed icon's image is dim (on the game's side).
    static bool TimedDimNow() {
        GmEffectSkillState state = {};
        GmEffectSkillGetState(FrameGetChild(Effects(), CTL_EFFECT_SKILL_FIRST + (int32_t)s_skills.timed), &state);
        return state.imageOpacity < 0.5f;
    }
    bool TimedDim() {
        bool dim = false;
        OnGame([&] { dim = TimedDimNow(); });
        return dim;
    }
    static unsigned Icons(uint32_t bar) {
        unsigned n = 0;
        for (uint32_t c = FrameGetRelative(bar, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(bar, FRAME_REL_NEXT, c))
            n += FrameIsValid(c) && !FrameIsDestroying(c);
        return n;
    }
    // Frames until the condition holds, each counted; while m_restartClocks is set the
    // frame time's smoothing and the camera start afresh before every frame, so the
    // frames after it do not depend on how many the network took.
    bool Until(const std::function<bool()>& done, unsigned limit = 2000) {
        return UiGameFramesUntil(
            [this] {
                if (m_restartClocks)
                    OnGame([] {
                        FrameTestResetElapsed();
                        RestartCamera();
                    });
                ++s_frame;
                Frame();
            },
            [this](const std::function<void()>& call) { OnGame(call); }, done, limit);
    }
    void Step() {
        Until([] { return true; });
    }
    // The window pixel of a point of the screen (its rows from the top).
    void ToPixel(FrameVec2 at, int* x, int* y) {
        OnGame([&] {
            const FrameVec2 screen = FrameGetScreenDims();
            *x = (int)(at.x / screen.x * (float)m_width);
            *y = (int)m_height - 1 - (int)(at.y / screen.y * (float)m_height);
        });
    }
    void Press(uint32_t icon, bool dbl = false) {
        FrameVec2 centre = {};
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(icon);
            centre = FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
        });
        int x = 0, y = 0;
        ToPixel(centre, &x, &y);
        EXPECT_TRUE(PlatWindowInjectMouseMove(Window(), x, y));
        EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, false, x, y));
        EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
        if (dbl) {
            EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, true, true, x, y));
            EXPECT_TRUE(PlatWindowInjectButton(Window(), 0, false, false, x, y));
        }
        Frames(4);
    }
    // The part of a picture that holds both bars' icons (the crop is fixed by the first
    // picture), rows from the top.
    std::vector<uint8_t> Crop(const std::vector<uint8_t>& picture) {
        const uint32_t w = EndToEndPicture::width, h = EndToEndPicture::height;
        if (!m_crop[2]) {
            FrameRect u = {1e9f, 1e9f, -1e9f, -1e9f};
            OnGame([&] {
                for (uint32_t bar : {Effects(), Upkeeps()})
                    for (uint32_t c = FrameGetRelative(bar, FRAME_REL_FIRST, 0); c;
                         c = FrameGetRelative(bar, FRAME_REL_NEXT, c)) {
                        const FrameRect r = FrameGetFrameRect(c);
                        u = {std::min(u.left, r.left), std::min(u.bottom, r.bottom), std::max(u.right, r.right),
                             std::max(u.top, r.top)};
                    }
                // Room around the icons for the pop at its largest.
                const FrameVec2 screen = FrameGetScreenDims();
                const float margin = (u.top - u.bottom) * 0.6f;
                u = {u.left - margin, u.bottom - margin, u.right + margin, u.top + margin};
                m_crop[0] = (uint32_t)std::max(0.0f, std::floor(u.left / screen.x * (float)w));
                m_crop[2] = (uint32_t)std::min((float)w, std::ceil(u.right / screen.x * (float)w));
                m_crop[1] = (uint32_t)std::max(0.0f, (float)h - std::ceil(u.top / screen.y * (float)h));
                m_crop[3] = (uint32_t)std::min((float)h, (float)h - std::floor(u.bottom / screen.y * (float)h));
            });
        }
        std::vector<uint8_t> out;
        for (uint32_t y = m_crop[1]; y < m_crop[3]; ++y)
            out.insert(out.end(), picture.begin() + 3 * (y * w + m_crop[0]), picture.begin() + 3 * (y * w + m_crop[2]));
        return out;
    }

    std::vector<std::string> m_heard;
    bool m_restartClocks = false;
    uint32_t m_crop[4] = {};
    static inline unsigned s_frame;
};

TEST_F(GmEffectEndToEndTest, EffectsArriveSettleAndBlinkAndPressesReachTheServer) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    m_width = 288;
    m_height = 216;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(), &port));
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));
    Frames(2);
    OnGame([] {
        // The heads-up windows' placeholders would cover the bars.
        for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
            if (FrameIsValid(child.frame))
                FrameShow(child.frame, 0);
        // The effects bar along the lower right, wide enough for its five icons.
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(Effects(), FrameVec2{screen.x - screen.x * 0.45f, screen.y * 0.36f},
                  FrameVec2{screen.x * 0.43f, screen.y * 0.09f});
        MapSetTerrainBudget(2);
    });
    ASSERT_TRUE(Effects() && Upkeeps());

    // The effects arrive in one write, while the bars have no agent yet; once the
    // character client holds them all the bars get the player's character and make every
    // icon at once (the frames the network took decide nothing in the pictures).
    OnGame([] { CommCliSendChat(u"effects", 0); });
    m_restartClocks = true;
    ASSERT_TRUE(Until([] {
        uint32_t effects = 0, upkeeps = 0;
        while (BuffTargetNext(1, &effects)) {
        }
        while (BuffSourceNext(1, &upkeeps)) {
        }
        return effects == 4 && upkeeps == 1 && MoraleGet(1) == 90 && CharCliAgentValueGet(1) == 3;
    })) << game.Error();
    OnGame([] {
        FrameTestResetElapsed();
        RestartCamera();
        // The timed effect's 10 s count from the bars' own start: the frames the network
        // took since the client heard it are the machine's.
        uint32_t index = 0;
        while (const CharCliBuffTarget* record = BuffTargetNext(1, &index))
            if (record->duration > 0)
                s_start = record->start;
        GmEffectGetSources()->nowMs = [] { return s_start; };
        uint32_t agent = AvGetControlledAgent();
        FrameSendMessage(Effects(), GM_EFFECT_MSG_SET_AGENT, &agent, nullptr);
        FrameSendMessage(Upkeeps(), GM_EFFECT_MSG_SET_AGENT, &agent, nullptr);
        GmEffectGetSources()->nowMs = TimeGetMs;
        EXPECT_EQ(Icons(Effects()), 5u) << "three skills, the count and the percent";
        EXPECT_EQ(Icons(Upkeeps()), 1u);
        MapWaterResetStatics();
        EnvResetWindClock();
    });
    m_restartClocks = false;
    const unsigned birth = s_frame;
    for (unsigned i = 0; i < 3; ++i) {
        while (s_frame < birth + kPictureFrames[i] - 1)
            Step();
        // The blinking picture: the frame after the first one from 9 s on that dims the
        // timed icon (an opacity set in a frame's tick is drawn from its next frame; the
        // blinking holds each state for several frames).
        if (i == 2) {
            ASSERT_TRUE(Until(TimedDimNow, 40));
        }
        ++s_frame;
        const std::vector<uint8_t> picture = Picture();
        EXPECT_TRUE(i != 2 || TimedDim());
        ASSERT_FALSE(picture.empty()) << "a frame was drawn";
        const std::vector<uint8_t> bars = Crop(picture);
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + kPictureNames[i], bars, m_crop[2] - m_crop[0],
                                   m_crop[3] - m_crop[1], false),
                  "");
    }

    // The presses: the first skill selects its newest valid caster; with the call key the
    // timed skill is called out; a double click drops the upkeep; the status icons call.
    uint32_t hex = 0, timed = 0, upkeep = 0, count = 0, percent = 0;
    OnGame([&] {
        hex = FrameGetChild(Effects(), CTL_EFFECT_SKILL_FIRST + (int32_t)s_skills.hex);
        timed = FrameGetChild(Effects(), CTL_EFFECT_SKILL_FIRST + (int32_t)s_skills.timed);
        upkeep = FrameGetChild(Upkeeps(), CTL_EFFECT_UPKEEP_FIRST + 5);
        count = FrameGetChild(Effects(), CTL_EFFECT_COUNT);
        percent = FrameGetChild(Effects(), CTL_EFFECT_PERCENT);
    });
    ASSERT_TRUE(hex && timed && upkeep && count && percent);
    m_heard.push_back("press the first skill");
    Press(hex);
    s_callKey = true;
    m_heard.push_back("press the timed skill with the call key");
    Press(timed);
    m_heard.push_back("double click the upkeep");
    Press(upkeep, true);
    m_heard.push_back("press the count and the percent with the call key");
    Press(count);
    Press(percent);
    const auto requests = [&game] {
        std::string text;
        for (const PeerMsg& m : game.Received())
            if (m.id == 32 || m.id == 33 || m.id == 34 || m.id == 40) {
                text += "request " + std::to_string(m.id);
                for (const PeerField& f : m.fields)
                    text += " " + std::to_string(f.w[0]);
                text += "\n";
            }
        return text;
    };
    ASSERT_TRUE(FramesUntil([&] {
        size_t lines = 0;
        for (char c : requests())
            lines += c == '\n';
        return lines >= 4;
    })) << requests()
        << game.Error();
    std::string text = "skills " + std::to_string(s_skills.hex) + " " + std::to_string(s_skills.timed) + " " +
                       std::to_string(s_skills.third) + ", upkeep " + std::to_string(s_skills.upkeep) + "\n";
    for (const std::string& line : m_heard)
        text += line + "\n";
    text += requests();
    ExpectSourceFile(std::string(kGolden) + "EffectsBarPresses.txt", text);
}

} // namespace GmEffectEndToEndTestLocal
