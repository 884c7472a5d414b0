// Speech bubbles: the clean-up of the spoken text (tag arguments, paragraph tags, the
// chat filter of the archive's list, the cut of long texts), the filter run again from
// the raw copy when its level changes, the display time and fade on the frame clock,
// and the bubble's grid with its tail kept inside the bubble.
#include "Tests/Game/Ui/Game/AgentText/AtPlateFixture.h"

#include "Game/Chat/Chat.h"
#include "Game/Net/Cli/GcCli.h"

#include <cmath>
#include <string>

namespace AtMonologTestLocal {

using namespace AtPlateFixture;

constexpr uint32_t kAgent = 4;
constexpr uint32_t kFilterLevel = 0x1000013d;

// UTF-16 little-endian with the byte-order mark: the phrase file's bytes.
std::string Utf16File(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back((char)(c & 0xFF));
        out.push_back((char)(c >> 8));
    }
    return out;
}

class AtMonologTest : public AtPlateTest {
protected:
    void SetUp() override {
        AtPlateTest::SetUp();
        if (HasFatalFailure())
            return;
        s_agents[kAgent] = {0, 1, 0, 50};
        // The archive's filter list, read above level 0 once the filter stream has ended.
        m_archive->Write(CHAT_FILTER_ARCHIVE_FILE, Utf16File(u"[ChatFilter]\r\nzonk=Censor,Word\r\n"));
        ChatFilterResetForTests();
        GcAuthSetFilterStatusForTests(0);
    }
    void TearDown() override {
        ChatFilterResetForTests();
        GcAuthSetFilterStatusForTests(NET_PENDING);
        AtPlateTest::TearDown();
    }
    static std::u16string Format(const std::u16string& text, unsigned level, bool truncate) {
        TArray<char16_t> buffer;
        ArrayAssign(&buffer, text.c_str(), (unsigned)text.size() + 1);
        AtMonologFormatText(&buffer, level, truncate);
        return Decoded(buffer);
    }
    uint32_t Bubble(const std::u16string& coded, uint32_t displayMs = 0, uint32_t truncate = 0) {
        const AtMonologRequest request = {kAgent, coded.c_str(), displayMs, truncate};
        return FrameCreate(m_view, 0, (int32_t)(AT_CODE_MONOLOG + kAgent), AtMonologProc, (void*)&request, nullptr);
    }
    static AtMonolog* Of(uint32_t frame) { return static_cast<AtMonolog*>(AtAvoidFind(frame)); }
    // Frame time passes: timers, fades and the frame's content.
    void Step(uint32_t ms = 50) {
        Tick(ms);
        Render();
        m_ms += ms;
    }
    uint32_t m_ms = 0;
};

TEST_F(AtMonologTest, TheSpokenTextIsCleanedFilteredAndCut) {
    const std::u16string forty = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const std::u16string thirtyOne = forty.substr(0, 31);
    struct Case {
        const char* what;
        std::u16string text;
        unsigned level;
        bool truncate;
        std::u16string shown;
    } cases[] = {
        {"tag argument", u"[Sword;12]", 0, false, u"[Sword]"},
        {"two tags and text between", u"a [Sword;12] and [Axe;x] b", 0, false, u"a [Sword] and [Axe] b"},
        {"no name before the ;", u"[;x] [Sword;12]", 0, false, u"[;x] [Sword;12]"},
        {"no argument after the ;", u"[a;] [Sword;12]", 0, false, u"[a;] [Sword;12]"},
        {"a tag, then one that is not", u"[Sword;1] [a;] [Axe;2]", 0, false, u"[Sword] [a;] [Axe;2]"},
        {"paragraph tags", u"a<p>b<p>c", 0, false, u"abc"},
        {"another tag stops the strip", u"a<b>c<p>d", 0, false, u"a<b>c<p>d"},
        {"a lone < at the end", u"a<p>b<", 0, false, u"ab<"},
        {"filtered at level 1", u"a zonk b", 1, false, u"a ---- b"},
        {"not at level 0", u"a zonk b", 0, false, u"a zonk b"},
        {"40 characters cut", forty, 0, true, forty.substr(0, 28) + u"..."},
        {"31 characters kept", thirtyOne, 0, true, thirtyOne},
        {"40 characters without truncate", forty, 0, false, forty},
        {"cut after the clean-up", u"<p><p><p>" + thirtyOne, 0, true, thirtyOne},
        {"empty", u"", 1, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shown, Format(c.text, c.level, c.truncate));
    }
}

TEST_F(AtMonologTest, ANewFilterLevelFiltersTheTextAsSpokenAgain) {
    m_world.filterLevel = 1;
    const uint32_t bubble = Bubble(Found(u"zonk"));
    ASSERT_TRUE(PumpIdle());
    AtMonolog* item = Of(bubble);
    ASSERT_TRUE(item);
    EXPECT_EQ(u"Found ----.", Decoded(item->m_display));
    uint32_t level = 0;
    FrameBroadcastMessage(kFilterLevel, &level, nullptr);
    EXPECT_EQ(u"Found zonk.", Decoded(item->m_display)) << "from the raw copy, not the censored text";
    level = 1;
    FrameBroadcastMessage(kFilterLevel, &level, nullptr);
    EXPECT_EQ(u"Found ----.", Decoded(item->m_display));
    EXPECT_EQ(u"Found zonk.", Decoded(item->m_raw));
}

TEST_F(AtMonologTest, ALineStaysByItsLengthThenFadesForASecond) {
    // "Found abc." is 10 characters: 1 + 0.75 s.
    const uint32_t bubble = Bubble(Found(u"abc"));
    EXPECT_FALSE(FrameIsShown(bubble)) << "nothing to show before the text";
    ASSERT_TRUE(PumpIdle());
    EXPECT_TRUE(FrameIsShown(bubble));
    EXPECT_TRUE(Of(bubble)->m_flags & AT_FLAG_HEAD);
    EXPECT_FALSE(Of(bubble)->m_flags & AT_FLAG_TIMED);
    while (m_ms < 1700)
        Step();
    EXPECT_EQ(1.0f, FrameGetOpacity(bubble)) << "still up at 1.7 s";
    while (m_ms < 1800)
        Step();
    EXPECT_LT(FrameGetOpacity(bubble), 1.0f) << "fading at 1.8 s";
    EXPECT_GT(FrameGetOpacity(bubble), 0.8f);
    while (m_ms < 2700)
        Step();
    EXPECT_EQ(bubble, FrameGetChild(m_view, (int32_t)(AT_CODE_MONOLOG + kAgent))) << "still fading at 2.7 s";
    while (m_ms < 2850)
        Step();
    EXPECT_EQ(0u, FrameGetChild(m_view, (int32_t)(AT_CODE_MONOLOG + kAgent))) << "gone after the fade";
    EXPECT_EQ(nullptr, AtAvoidFind(bubble));
}

TEST_F(AtMonologTest, AnExplicitTimeStartsAtCreation) {
    const uint32_t bubble = Bubble(Found(u"a much longer line than that"), 500);
    EXPECT_TRUE(Of(bubble)->m_flags & AT_FLAG_TIMED);
    while (m_ms < 400)
        Step();
    // The text arrives late; the time still counts from the creation.
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(1.0f, FrameGetOpacity(bubble));
    while (m_ms < 600)
        Step();
    EXPECT_LT(FrameGetOpacity(bubble), 1.0f);
    while (m_ms < 1550)
        Step();
    EXPECT_EQ(0u, FrameGetChild(m_view, (int32_t)(AT_CODE_MONOLOG + kAgent)));
}

TEST_F(AtMonologTest, TheTailKeepsFourUnitsFromEitherEdge) {
    // A bubble 100 wide whose rectangle starts at 300; the speaker anywhere.
    struct Case {
        float anchorX;
        float tail;
    } cases[] = {{0, 4},      {300, 4},   {304, 4},   {308, 4},  {309, 5},  {350, 46},
                 {391, 87},   {392, 88},  {393, 88},  {400, 88}, {2000, 88}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchorX);
        const float m = AtMonologTailOffset(c.anchorX, 300, 100, 100);
        EXPECT_FLOAT_EQ(c.tail, m);
        EXPECT_GE(m, 4.0f);
        EXPECT_LE(m + 8, 100.0f - 4);
    }
    // Too narrow for both: the left edge wins.
    EXPECT_FLOAT_EQ(4.0f, AtMonologTailOffset(310, 300, 10, 10));
}

TEST_F(AtMonologTest, TheGridFollowsTheColumnsAndRows) {
    AtMonologVertex v[AT_MONOLOG_VERTICES];
    uint16_t index[AT_MONOLOG_INDICES];
    AtMonologBuildGrid(10, 20, 110, 70, 30, v, index);
    const float xs[6] = {10, 14, 40, 48, 106, 110}, us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    const float ys[4] = {70, 66, 30, 20}, vs[4] = {0, 0.0625f, 0.84375f, 1};
    for (unsigned c = 0; c < 6; ++c)
        for (unsigned r = 0; r < 4; ++r) {
            SCOPED_TRACE(std::to_string(c) + ", " + std::to_string(r));
            const AtMonologVertex& at = v[c * 4 + r];
            EXPECT_EQ(xs[c], at.x);
            EXPECT_EQ(ys[r], at.y);
            EXPECT_EQ(0.0f, at.z);
            EXPECT_EQ(us[c], at.u);
            EXPECT_EQ(vs[r], at.v);
        }
    // Every cell as two triangles over its corners, column by column.
    struct Cell {
        unsigned c, r;
    } cells[] = {{0, 0}, {0, 2}, {2, 2}, {4, 1}, {4, 2}};
    for (const Cell& cell : cells) {
        SCOPED_TRACE(std::to_string(cell.c) + ", " + std::to_string(cell.r));
        const uint16_t* tri = index + (cell.c * 3 + cell.r) * 6;
        const uint16_t a = (uint16_t)(cell.c * 4 + cell.r), b = (uint16_t)(a + 4);
        const uint16_t expected[6] = {a, b, (uint16_t)(b + 1), a, (uint16_t)(b + 1), (uint16_t)(a + 1)};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(expected[i], tri[i]) << i;
    }
}

TEST_F(AtMonologTest, TheBubbleMeasuresItsTextWithinTwoHundredAndFiftySix) {
    // Its text is in the file held back: until the file comes, the bubble has no text
    // (a text already decoded would be there at once).
    const uint32_t bubble = Bubble(Coded(STR_ABSENT));
    // No text yet: only the 2 and the border.
    const FrameVec2 empty = FrameCalcFitDims(bubble, FrameVec2{0, 0});
    EXPECT_EQ(2.0f + 8.0f, empty.x);
    EXPECT_EQ(2.0f + 14.0f, empty.y);
    ASSERT_TRUE(Deliver());
    FrameVec2 text = {};
    FrameMeasureText(&text, bubble, u"Faraway", 0xFFFFFFFF, FrameRect{0, 0, 256, 100000}, 0, 0);
    ASSERT_GT(text.x, 0.0f);
    const FrameVec2 dims = FrameCalcFitDims(bubble, FrameVec2{0, 0});
    EXPECT_EQ(text.x + 2 + 8, dims.x);
    EXPECT_EQ(text.y + 2 + 14, dims.y);
}

} // namespace AtMonologTestLocal
