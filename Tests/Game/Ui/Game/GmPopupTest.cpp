// The popups of the view's queues on the injected clock: a hint stays its own time or its
// text's reading time plus one second, a skill-slot hint for an empty slot has no icon
// and announces its kind, a hint's icon goes to the side away from the screen's edge, a
// missing icon file is logged and the text shows alone; a notification text stays at
// least four seconds and an empty one lets the queue move on; the unlock blurb stays at
// least six seconds plus one, waits for its turn, goes at a click, names the hero in the
// chat, and other unlock types end at once.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstHero.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Game/Ui/Game/GmChatLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace GmPopupTestLocal {

constexpr uint32_t kIconFile = 0x7A001;
constexpr float kStep = 0.1f;

class GmPopupTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        if (HasFatalFailure())
            return;
        Size(800, 600);
        m_parent = FrameCreate(0, 0, 1, FrameDefProc, nullptr, u"Parent");
        FrameMove(m_parent, FrameVec2{0, 0}, FrameVec2{800, 600});
        UiFrameQueueCreate create = {0};
        m_queue = FrameCreate(m_parent, 0, 2, UiFrameQueueProc, &create, u"Queue");
        FrameMove(m_queue, FrameVec2{20, 20}, FrameVec2{300, 200});
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        CtlTextTest::TearDown();
    }
    void Step(float seconds = kStep) {
        TextUpdate((uint32_t)(seconds * 1000));
        Tick((uint32_t)std::lround(seconds * 1000));
        Render();
        m_now += seconds;
    }
    // Steps until the condition holds; the seconds it took (-1 after a minute of game time).
    float Until(const std::function<bool()>& done) {
        const float start = m_now;
        for (int i = 0; i < 600; ++i) {
            if (done())
                return m_now - start;
            Step();
        }
        return -1;
    }
    uint32_t Hint(int32_t code, const CharCliHint& hint) {
        return UiFrameQueueAddItem(m_queue, 0, code, GmHintProc, (void*)&hint);
    }
    static std::u16string Decoded(uint32_t text) {
        TArray<char16_t> decoded;
        CtlTextMlGetDecodedText(text, &decoded);
        return decoded.Count() ? std::u16string(decoded.Data()) : std::u16string();
    }

    uint32_t m_parent = 0, m_queue = 0;
    float m_now = 0;
};

TEST_F(GmPopupTest, AHintStaysItsOwnTimeOrItsTextsReadingTimePlusOneSecond) {
    const struct {
        uint32_t durationMs;
        uint32_t text;
    } rows[] = {{5500, STR_PLAIN}, {0, STR_PACKED}};
    for (const auto& row : rows) {
        const CharCliHint hint = {HINT_ID_BIT_CLIENT | 7, Coded(row.text), 0, row.durationMs, 0};
        const uint32_t frame = Hint(7, hint);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame, UiFrameQueueGetActive());
        ASSERT_TRUE(PumpIdle()); // the text decodes on the wall clock before game time runs
        const float shown = Until([&] { return UiFrameQueueGetActive() != frame; });
        const float expected = row.durationMs ? 6.5f
                                              : 1.0f + 0.075f * (float)Decoded(FrameGetChild(frame, GM_HINT_CHILD_TEXT)).size() + 1.0f;
        if (!row.durationMs) {
            EXPECT_EQ(u"Hello world!", Decoded(FrameGetChild(frame, GM_HINT_CHILD_TEXT)));
        }
        EXPECT_NEAR(expected, shown, 2 * kStep) << row.durationMs;
        // Then it fades out and is gone.
        EXPECT_GE(Until([&] { return !FrameIsValid(frame); }), 0.0f);
    }
}

TEST_F(GmPopupTest, ASkillSlotHintForAnEmptySlotHasNoIconAndAnnouncesItsKind) {
    UiMsgRecorder recorder({{GM_UI_MSG_HINT_SHOWN, 0}});
    const CharCliHint hint = {9, Coded(STR_PLAIN), 0, 2000, 8};
    const uint32_t frame = Hint(9, hint);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(FrameGetChild(frame, GM_HINT_CHILD_SKILL));
    EXPECT_FALSE(FrameGetChild(frame, GM_HINT_CHILD_PICTURE));
    EXPECT_TRUE(FrameGetChild(frame, GM_HINT_CHILD_TEXT));
    ASSERT_EQ(1u, recorder.Messages().size());
    EXPECT_EQ(8u, recorder.Messages()[0].words[0]);
}

TEST_F(GmPopupTest, TheIconGoesToTheSideAwayFromTheScreensEdgeAndAMissingFileShowsTheTextAlone) {
    m_archive->Write(kIconFile, std::string((const char*)TgaWrite16([](unsigned, unsigned) { return 0xFF20A040u; }).data(),
                                            TgaWrite16([](unsigned, unsigned) { return 0xFF20A040u; }).size()));
    const struct {
        float queueLeft;
        bool left;
    } sides[] = {{20, true}, {480, false}};
    for (const auto& side : sides) {
        FrameMove(m_queue, FrameVec2{side.queueLeft, 20}, FrameVec2{300, 200});
        const CharCliHint hint = {11, Coded(STR_PLAIN), kIconFile, 2000, 0};
        const uint32_t frame = Hint(11, hint);
        ASSERT_TRUE(frame);
        FrameMove(frame, FrameVec2{0, 0}, FrameVec2{300, 120});
        Step();
        Step();
        EXPECT_EQ(side.left, GmHintIsLeftForTests(frame)) << side.queueLeft;
        const uint32_t picture = FrameGetChild(frame, GM_HINT_CHILD_PICTURE);
        const uint32_t text = FrameGetChild(frame, GM_HINT_CHILD_TEXT);
        ASSERT_TRUE(picture);
        const FrameRect p = FrameGetFrameRect(picture), t = FrameGetFrameRect(text);
        EXPECT_FLOAT_EQ(96.0f, p.right - p.left);
        if (side.left) {
            EXPECT_LE(p.right, t.left);
        } else {
            EXPECT_GE(p.left, t.right);
        }
        FrameDestroy(frame);
    }
    FrLogCapture log;
    const CharCliHint missing = {12, Coded(STR_PLAIN), kIconFile + 1, 2000, 0};
    const uint32_t frame = Hint(12, missing);
    EXPECT_FALSE(FrameGetChild(frame, GM_HINT_CHILD_PICTURE));
    EXPECT_TRUE(FrameGetChild(frame, GM_HINT_CHILD_TEXT));
    EXPECT_TRUE(log.Saw("texture"));
}

TEST_F(GmPopupTest, ANotificationTextStaysAtLeastFourSecondsAndAnEmptyOneLetsTheQueueMoveOn) {
    const GmNotifyTextRecord empty = {u""};
    const GmNotifyTextRecord shortText = {Coded(STR_PLAIN)};
    FrLogCapture log;
    const uint32_t bad = UiFrameQueueAddItem(m_queue, 0, 0, GmNotifyTextProc, (void*)&empty);
    EXPECT_TRUE(log.Saw("notifyText.codedText"));
    EXPECT_FALSE(FrameIsValid(bad)); // it ended as soon as it was made active
    const uint32_t notice = UiFrameQueueAddItem(m_queue, 0, 0, GmNotifyTextProc, (void*)&shortText);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice, UiFrameQueueGetActive());
    ASSERT_TRUE(PumpIdle());
    const float shown = Until([&] { return UiFrameQueueGetActive() != notice; });
    // "Sword" reads in 1.375 s; the notice stays four.
    EXPECT_NEAR(4.0f, shown, 2 * kStep);
}

class GmUnlockBlurbTest : public GmPopupTest {
protected:
    uint32_t Blurb(uint32_t type, const GmUnlockHero& hero) {
        const GmUnlockRecord record = {type, &hero};
        return UiFrameQueueAddItem(m_queue, 0, 0, GmUnlockBlurbProc, (void*)&record);
    }
    static uint32_t AHero() {
        for (uint32_t id = 1; id < HEROES; ++id)
            if (ConstHeroGetClientData(id)->text[0])
                return id;
        return 0;
    }
};

TEST_F(GmUnlockBlurbTest, AShortDescriptionKeepsTheBlurbSixSecondsPlusTheFadeAndTheChatNamesTheHero) {
    GmChatLines::Listen();
    const GmUnlockHero hero = {AHero(), 0, 0, 0};
    const uint32_t blurb = Blurb(GM_UNLOCK_HERO, hero);
    ASSERT_TRUE(blurb);
    ASSERT_TRUE(PumpIdle());
    const float shown = Until([&] { return UiFrameQueueGetActive() != blurb; });
    EXPECT_NEAR(7.0f, shown, 2 * kStep);
    EXPECT_FLOAT_EQ(6.0f, GmUnlockBlurbGetSecondsForTests(blurb));
    // Text 55786 on channel 10 with the hero's name (the name text's coded form) as its argument.
    ASSERT_EQ(1u, GmChatLines::lines.size());
    EXPECT_EQ(10u, GmChatLines::lines[0].first);
    const std::u16string expected =
        TextMakeCodedParams(55786, {TextParamCoded(PARAM_SEG1, TextMakeCoded(ConstHeroGetClientData(hero.heroId)->text[0]))});
    EXPECT_EQ(expected, GmChatLines::lines[0].second);
}

TEST_F(GmUnlockBlurbTest, ABlurbDecodedWhileAnotherIsActiveWaitsForItsTurnAndAClickEndsItAtOnce) {
    const GmUnlockHero hero = {AHero(), 0, 0, 0};
    const uint32_t first = Blurb(GM_UNLOCK_HERO, hero);
    const uint32_t second = Blurb(GM_UNLOCK_HERO, hero);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(PumpIdle());
    Step();
    EXPECT_EQ(first, UiFrameQueueGetActive());
    EXPECT_FLOAT_EQ(6.0f, GmUnlockBlurbGetSecondsForTests(second)); // decoded, waiting
    EXPECT_FALSE(FrameIsShown(second));
    // A press of button 0 on the blurb, as the frame system hands it over.
    FrameMsgMouse press = {};
    press.button = 0;
    press.inside = 1;
    FrameDispatch(FrameRequire(first), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_FALSE(FrameIsValid(first)); // gone without the fade
    EXPECT_EQ(second, UiFrameQueueGetActive());
    Step();
    EXPECT_GT(FrameGetOpacity(second), 0.0f);
}

TEST_F(GmUnlockBlurbTest, OtherUnlockTypesAndUnknownHeroesAreLoggedAndEndAtOnce) {
    const GmUnlockHero hero = {AHero(), 0, 0, 0};
    const GmUnlockHero unknown = {HEROES + 5, 0, 0, 0};
    FrLogCapture log;
    for (uint32_t type = 1; type <= 3; ++type) {
        const uint32_t blurb = Blurb(type, hero);
        EXPECT_FALSE(FrameIsValid(blurb)) << type;
    }
    EXPECT_TRUE(log.Saw("No valid case for switch variable 'unlock.type'"));
    EXPECT_FALSE(FrameIsValid(Blurb(GM_UNLOCK_HERO, unknown)));
    EXPECT_EQ(0u, UiFrameQueueGetActive());
}

TEST_F(GmUnlockBlurbTest, AnUnlockWithoutItsDataIsOurOwnMisuse) {
    const GmUnlockRecord record = {GM_UNLOCK_HERO, nullptr};
    EXPECT_DEATH(UiFrameQueueAddItem(m_queue, 0, 0, GmUnlockBlurbProc, (void*)&record), "unlock.data");
}

} // namespace GmPopupTestLocal
