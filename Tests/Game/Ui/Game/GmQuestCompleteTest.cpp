// The completion screen: the trophy (model and sequence) of each completion message,
// mode, mission column, medal and flags, the server's values outside the table logged
// and their fallbacks taken; the rewards' text of simple and medal rewards; a completion
// without notes or rewards plays its trophy and the frame ends about a second after the
// animation; no reward lines without rewards or for 0x10000150; a second completion
// replaces model and texts, each with its own seven seconds; the chat lines of medals
// and completion flags; and where the texts sit against the letterbox height.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Base/Rtl/File.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Tests/Game/AgentView/AvCharActTestSupport.h"
#include "Tests/Game/Ui/Game/GmChatLines.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace GmQuestCompleteTestLocal {

// Checks the completion screen at two levels. Two table tests call GmQuestCompleteChoose and
// GmQuestCompleteBuildRewards directly and compare the trophy, the reward text and the log. The
// others create the frame with Make, broadcast a completion record with Send, and let time pass
// with Advance. They then look at the frame's children, its lifetime and the chat lines collected
// by GmChatLines. All of them share the mission row filled in SetUp, whose mapType is the column
// that picks a trophy.
enum : uint32_t {
    MSG_QUEST = 0x10000150,
    MSG_QUEST_REWARDED = 0x10000151,
    MSG_MEDAL = 0x10000152,
    MSG_NON_MEDAL = 0x10000153,
    MSG_MISSION = 0x10000154,
};
constexpr uint32_t kMission = 300;

// A trophy model: a triangle whose skeleton plays the sequence for the seconds.
void WriteTrophy(uint32_t fileId, uint32_t sequence, float seconds) {
    // The sequence id has to be the one GmQuestCompleteChoose returns for the message sent, and
    // the file id its model. The tests that want a playing trophy write it before they send.
    AvWriteModel(fileId, AvActFigure({AvActSeq{sequence, seconds, {}, true}}));
}

class GmQuestCompleteTest : public GmHudTest {
protected:
    // The row is filled in before Enter makes the mission current. Column 2 is the starting value
    // for each test; the trophy table overwrites it case by case.
    void SetUp() override {
        GmHudTest::SetUp();
        s_rows[kMission].name = STR_SHIELD;
        s_rows[kMission].mapType = 2;
        Enter(kMission, MISSION_MAP_GAME);
        GmChatLines::Listen();
    }
    // The screen destroys itself when a completion has ended, and the table tests never make one,
    // so m_frame may be stale or 0 here. What is left goes before the base fixture is torn down.
    void TearDown() override {
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        GmHudTest::TearDown();
    }
    void Make() {
        m_frame =
            FrameCreate(0, FRAME_STYLE_FILL_PARENT, GM_CONTROL_QUEST_COMPLETE, GmQuestCompleteProc, nullptr, nullptr);
        FrameLayoutPass();
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_frame, code); }
    // The record is untyped, so the compiler can't check the pairing: MSG_MEDAL goes with a
    // CharCliMedal, the other ids with a CharCliRewardList.
    static void Send(uint32_t id, const void* record) { FrameBroadcastMessage(id, record, nullptr); }
    // Gives each line as channel, space, outline, for example "10 1237(1=5)" for text 1237 with
    // argument 1 set to 5 on channel 10. Lines add up over several sends until a test clears
    // GmChatLines::lines.
    static std::vector<std::string> Chat() {
        std::vector<std::string> out;
        for (const auto& [channel, text] : GmChatLines::lines)
            out.push_back(std::to_string(channel) + " " + CodedOutline(text.c_str()));
        return out;
    }
    static std::string Medal(uint32_t kind) { return std::to_string(ConstCharGetMissionMedal(kind)); }

    uint32_t m_frame = 0;
};

// No frame is needed, as the choice depends only on the arguments, the alternative mode and the
// mission's column. The fallbacks differ by mode: a medal outside 1 to 3 takes the sequence of
// medal 3 in alternative mode but that of medal 1 otherwise, and an unknown column such as 7 takes
// the model of column 2.
TEST_F(GmQuestCompleteTest, EachCompletionHasItsTrophyAndValuesOutsideTheTableTakeTheirFallback) {
    const struct {
        const char* what;
        uint32_t msg;
        bool alt;
        // Held and gained are bit sets, 1 for primary and 2 for secondary. Held 2 with gained 1 is
        // therefore the primary finished after the secondary, which has a sequence of its own.
        uint32_t column, medal, held, gained;
        uint32_t model, sequence;
        bool post;
        const char* logged; // null: nothing
    } cases[] = {
        {"a quest", MSG_QUEST, false, 2, 0, 0, 0, 301094, 0x35e6ae29, false, nullptr},
        {"a rewarded quest", MSG_QUEST_REWARDED, false, 2, 0, 0, 0, 301107, 0x35e6ae29, true, nullptr},
        {"a mission", MSG_MISSION, false, 2, 0, 0, 0, 293044, 0xd08981e2, true, nullptr},
        {"alt medal 1, column 2", MSG_MEDAL, true, 2, 1, 0, 0, 293044, 0xeed59343, true, nullptr},
        {"alt medal 2, column 4", MSG_MEDAL, true, 4, 2, 0, 0, 293044, 0x36375250, true, nullptr},
        {"alt medal 3, column 5", MSG_MEDAL, true, 5, 3, 0, 0, 293044, 0x3000a470, true, nullptr},
        {"alt medal 1, column 0", MSG_MEDAL, true, 0, 1, 0, 0, 293044, 0xeed59343, true, "missionColumn"},
        {"alt medal 0", MSG_MEDAL, true, 2, 0, 0, 0, 293044, 0x3000a470, true, "'medal'"},
        {"alt medal 4", MSG_MEDAL, true, 2, 4, 0, 0, 293044, 0x3000a470, true, "'medal'"},
        {"medal 1, column 2", MSG_MEDAL, false, 2, 1, 0, 0, 175190, 0x31e4da33, true, nullptr},
        {"medal 2, column 4", MSG_MEDAL, false, 4, 2, 0, 0, 229493, 0x36375250, true, nullptr},
        {"medal 3, column 5", MSG_MEDAL, false, 5, 3, 0, 0, 229493, 0x3000a470, true, nullptr},
        {"medal 2, column 7", MSG_MEDAL, false, 7, 2, 0, 0, 175190, 0x36375250, true, "missionColumn"},
        {"medal 0", MSG_MEDAL, false, 4, 0, 0, 0, 175190, 0x31e4da33, true, "'medal'"},
        {"medal 9", MSG_MEDAL, false, 2, 9, 0, 0, 175190, 0x31e4da33, true, "'medal'"},
        {"alt, both held and gained", MSG_NON_MEDAL, true, 1, 0, 2, 1, 293044, 0x36375250, true, nullptr},
        {"alt, primary", MSG_NON_MEDAL, true, 0, 0, 0, 1, 293044, 0xeed59343, true, nullptr},
        {"alt, secondary", MSG_NON_MEDAL, true, 1, 0, 0, 2, 293044, 0xeffc3528, true, nullptr},
        {"alt, neither", MSG_NON_MEDAL, true, 1, 0, 0, 0, 293044, 0, true, "'completionFlags'"},
        {"alt, column 3", MSG_NON_MEDAL, true, 3, 0, 0, 1, 293044, 0xeed59343, true, "missionColumn"},
        {"primary after secondary", MSG_NON_MEDAL, false, 2, 0, 2, 1, 9179, 0xcb8a2e7f, true, nullptr},
        {"primary", MSG_NON_MEDAL, false, 2, 0, 0, 1, 9179, 0xeed59343, true, nullptr},
        {"secondary after primary", MSG_NON_MEDAL, false, 2, 0, 1, 2, 9179, 0xb23844d1, true, nullptr},
        {"secondary", MSG_NON_MEDAL, false, 2, 0, 0, 2, 9179, 0xeffc3528, true, nullptr},
        {"nothing gained", MSG_NON_MEDAL, false, 2, 0, 0, 0, 9179, 0xeffc3528, true, "completionFlagsGained"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_altMode = c.alt;
        // Set anew for each case, since the column is read from the mission row and not passed as
        // an argument.
        s_rows[kMission].mapType = c.column;
        // Lives for one case only, so that a message logged by one case can't satisfy or spoil the
        // check of the next.
        LogCapture log;
        const GmQuestCompleteTrophy trophy = GmQuestCompleteChoose(c.msg, c.medal, c.held, c.gained);
        EXPECT_EQ(trophy.model, c.model);
        EXPECT_EQ(trophy.sequence, c.sequence);
        EXPECT_EQ(trophy.postRewards, c.post);
        // A case without an expected message demands an empty log, so a needless complaint fails
        // too. The front() is evaluated only when the check fails, and then there is a line to
        // show.
        if (c.logged)
            EXPECT_TRUE(Logged(c.logged));
        else
            EXPECT_TRUE(g_logged.empty()) << g_logged.front();
    }
}

// An entry is a kind followed by three amounts A, B and C; kind 4 is a simple reward. The text id
// depends on which amounts are non-zero, and arguments are numbered without gaps: 5, 0, 7 gives
// 64899(1=5 2=7), with C as argument 2. Without A the result is text 3, whatever B and C hold. Of
// two simple rewards only the first is named.
TEST_F(GmQuestCompleteTest, TheRewardsTextNamesSimpleRewardsByWhatTheyHoldAndListsMedals) {
    const struct {
        const char* what;
        std::vector<std::array<uint32_t, 4>> entries;
        std::string text;
        const char* logged;
    } cases[] = {
        {"A, B and C", {{4, 5, 6, 7}}, "61803(1=5 2=6 3=7)", nullptr},
        {"A and B", {{4, 5, 6, 0}}, "61802(1=5 2=6)", nullptr},
        {"A and C", {{4, 5, 0, 7}}, "64899(1=5 2=7)", nullptr},
        {"A alone", {{4, 5, 0, 0}}, "1237(1=5)", nullptr},
        {"no A", {{4, 0, 6, 7}}, "3", nullptr},
        {"two simple rewards", {{4, 5, 0, 0}, {4, 8, 8, 8}}, "1237(1=5)", "rewardCount > 1"},
        {"two medals",
         {{2, 1, 2, 3}, {3, 4, 5, 6}},
         "33631 + 2 + 33630(1=1 2=2 3=3 10=[" + Medal(2) + "]) + 2 + 33630(1=4 2=5 3=6 10=[" + Medal(3) + "])",
         nullptr},
        {"a kind without a medal", {{7, 1, 2, 3}}, "33631 + 2 + 33630(1=1 2=2 3=3 10=[3])", "has no medal"},
        {"none", {}, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        TArray<char16_t> text;
        // The cast works because a std::array of four uint32_t is laid out like a plain array of
        // four, so the vector's storage reads as consecutive rows. The empty case passes a count
        // of 0, and its pointer may be null.
        GmQuestCompleteBuildRewards(&text, (const uint32_t(*)[4])c.entries.data(), (uint32_t)c.entries.size());
        EXPECT_EQ(text.Count() ? CodedOutline(text.Data()) : "", c.text);
        if (c.logged)
            EXPECT_TRUE(Logged(c.logged));
        else
            EXPECT_TRUE(g_logged.empty()) << g_logged.front();
    }
}

TEST_F(GmQuestCompleteTest, ACompletionWithoutTextsPlaysItsTrophyAndEndsASecondAfterTheAnimation) {
    WriteTrophy(293044, 0xd08981e2, 2.0f);
    Make();
    const CharCliRewardList none = {0, 0, nullptr, 0, 0};
    LogCapture log;
    Send(MSG_MISSION, &none);
    EXPECT_FALSE(Logged("sequenceCount")) << "the trophy's sequence is there";
    EXPECT_FALSE(Child(GM_QUEST_CHILD_NOTES));
    EXPECT_FALSE(Child(GM_QUEST_CHILD_REWARDS)) << "no rewards text for a count of 0";
    EXPECT_TRUE(Chat().empty()) << "no lines";
    // 2.6 s lies past the 2 s animation but before the next one-second check, so the frame still
    // stands; 3.6 s in total lies past that check.
    Advance(2.6f);
    EXPECT_TRUE(Alive(m_frame)) << "the animation ended at 2 s; the check comes each second";
    Advance(1.0f);
    EXPECT_FALSE(Alive(m_frame)) << "gone about a second after the animation";
}

// Without a sequence there is no end of an animation to wait for, so the first one-second check,
// inside the 1.1 s, already closes the frame.
TEST_F(GmQuestCompleteTest, ATrophyWithoutItsSequenceIsLoggedAndClosesOnTheNextTimer) {
    Make();
    const CharCliRewardList none = {0, 0, nullptr, 0, 0};
    LogCapture log;
    Send(MSG_QUEST, &none); // model 301094 is not in the archive
    EXPECT_TRUE(Logged("sequenceCount >= 1"));
    Advance(1.1f);
    EXPECT_FALSE(Alive(m_frame));
}

TEST_F(GmQuestCompleteTest, ASecondCompletionReplacesModelAndTextsEachWithItsOwnSevenSeconds) {
    // Medal 2 in column 2 chooses this model and sequence. At 1 s the trophy is much shorter than
    // the texts, so it is the texts that keep the frame open here.
    WriteTrophy(175190, 0x36375250, 1.0f);
    Make();
    // Each notes text gets its own buffer, because both records are built before the first is
    // sent.
    TArray<char16_t> firstNotes, secondNotes;
    const CharCliReward medals[1] = {{2, 10, 20, 30}};
    const CharCliMedal first = {TextMakeCodedInto(&firstNotes, STR_SHIELD), 1, medals, 2};
    const CharCliMedal second = {TextMakeCodedInto(&secondNotes, STR_PLAIN), 1, medals, 2};
    Send(MSG_MEDAL, &first);
    const uint32_t firstRewards = Child(GM_QUEST_CHILD_REWARDS);
    Advance(3.0f);
    Send(MSG_MEDAL, &second);
    EXPECT_EQ(MlTextOf(Child(GM_QUEST_CHILD_NOTES)), std::to_string(STR_PLAIN));
    // Both records carry the same reward, so the text would look alike either way; only a
    // different frame id shows that it was made again.
    EXPECT_NE(Child(GM_QUEST_CHILD_REWARDS), firstRewards) << "a new rewards text";
    // Now 9.5 s after the first completion but 6.5 s after the second. Had the first one's timing
    // stayed in force, the texts would be fading or gone; full opacity shows that the seven
    // seconds began again at 3 s.
    Advance(6.5f); // past the first texts' seven seconds
    EXPECT_TRUE(Alive(Child(GM_QUEST_CHILD_NOTES)));
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_QUEST_CHILD_NOTES)), 1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_QUEST_CHILD_REWARDS)), 1.0f);
    Advance(1.0f);
    EXPECT_LT(FrameGetOpacity(Child(GM_QUEST_CHILD_NOTES)), 1.0f) << "fading after its own seven";
    Advance(3.0f);
    EXPECT_FALSE(Alive(m_frame)) << "everything ended";
    // Argument 10 is the medal's name and 11 the mission's name from SetUp, not the notes. That is
    // why the same line is expected twice although the second notes are STR_PLAIN.
    const std::string line = "10 33632(1=10 2=20 3=30 10=[" + Medal(2) + "] 11=[" + std::to_string(STR_SHIELD) + "])";
    EXPECT_EQ(Chat(), (std::vector<std::string>{"10 " + std::to_string(STR_SHIELD), line,
                                                "10 " + std::to_string(STR_PLAIN), line}));
}

TEST_F(GmQuestCompleteTest, ASecondCompletionsTrophyReplacesTheFirstsStillPlayingOne) {
    WriteTrophy(293044, 0xd08981e2, 10.0f);
    Make();
    const CharCliRewardList none = {0, 0, nullptr, 0, 0};
    Send(MSG_MISSION, &none);
    Advance(1.0f);
    LogCapture log;
    Send(MSG_QUEST, &none); // model 301094 is not in the archive: its trophy closes at once
    EXPECT_TRUE(Logged("sequenceCount >= 1")) << "the second completion chose its own trophy";
    // 2.1 s after the first message. Its trophy alone would have held the frame for ten seconds,
    // so a closed frame proves that the first model no longer counts.
    Advance(1.1f);
    EXPECT_FALSE(Alive(m_frame)) << "the first trophy's ten seconds went with it";
}

// No time passes between the sends, so one frame takes all three messages even though no trophy
// model was written.
TEST_F(GmQuestCompleteTest, TheChatGetsRewardLinesWhereTheTableSaysAndTheCompletionFlagsBetweenNotesAndRewards) {
    Make();
    const CharCliReward simple[1] = {{4, 5, 0, 0}};
    const CharCliRewardList quest = {0, 1, simple, 0, 0};
    Send(MSG_QUEST, &quest);
    EXPECT_TRUE(Child(GM_QUEST_CHILD_REWARDS)) << "the rewards are shown";
    EXPECT_TRUE(Chat().empty()) << "0x10000150 posts no reward lines";
    Send(MSG_QUEST_REWARDED, &quest);
    EXPECT_EQ(Chat(), std::vector<std::string>{"10 1237(1=5)"});
    GmChatLines::lines.clear();
    const CharCliRewardList nonMedal = {0, 1, simple, 0, 3};
    Send(MSG_NON_MEDAL, &nonMedal);
    EXPECT_EQ(Chat(), (std::vector<std::string>{"10 1235", "10 1236", "10 1237(1=5)"}));
}

TEST_F(GmQuestCompleteTest, NotesThatAreNoCodedTextAreLoggedAndLeftAway) {
    Make();
    const CharCliReward medals[1] = {{1, 1, 2, 3}};
    // Neither string becomes a notes child, but only the non-empty one is worth a log line; empty
    // notes simply count as none.
    for (const char16_t* notes : {u"won", u""}) {
        LogCapture log;
        GmChatLines::lines.clear();
        const CharCliMedal medal = {notes, 1, medals, 1};
        Send(MSG_MEDAL, &medal);
        EXPECT_FALSE(Child(GM_QUEST_CHILD_NOTES));
        EXPECT_EQ(Logged("no valid coded text"), notes[0] != 0);
        EXPECT_EQ(Chat().size(), 1u) << "the reward line alone";
        EXPECT_TRUE(Child(GM_QUEST_CHILD_REWARDS));
    }
}

TEST_F(GmQuestCompleteTest, TheNotesSitUnderTheTopBarAndTheRewardsOverTheBottomBar) {
    Make();
    TArray<char16_t> notes;
    const CharCliReward simple[1] = {{4, 5, 0, 0}};
    const CharCliMedal medal = {TextMakeCodedInto(&notes, STR_SHIELD), 1, simple, 1};
    Send(MSG_MEDAL, &medal);
    // The idle pump and the short advance come before measuring, because the rectangles are wanted
    // with the decoded texts laid out.
    ASSERT_TRUE(PumpIdle());
    Advance(0.2f);
    const float b = GmCinematicEffectsGetBars().bottom;
    const FrameVec2 screen = FrameGetScreenDims();
    const FrameRect n = FrameGetFrameRect(Child(GM_QUEST_CHILD_NOTES)),
                    r = FrameGetFrameRect(Child(GM_QUEST_CHILD_REWARDS));
    EXPECT_GT(n.top - n.bottom, 0.0f) << "laid out with its decoded text";
    // Heights count upwards from the bottom of the screen. With a screen 1000 high and bars of
    // 100, the notes' top would be at 830 and the rewards' bottom at 160.
    EXPECT_FLOAT_EQ(n.top, screen.y - b - 70) << "b + 70 under the top";
    EXPECT_FLOAT_EQ(r.bottom, b + 60) << "b + 60 over the bottom";
    EXPECT_FLOAT_EQ(n.left + n.right, screen.x) << "centred";
    EXPECT_FLOAT_EQ(r.left + r.right, screen.x);
}

} // namespace GmQuestCompleteTestLocal
