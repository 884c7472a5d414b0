// The progress bar: the fill and the composed text over current, maximum and style
// (64-bit products, a maximum of 0, a vertical bar, a low bar), its messages and the
// parts they invalidate, and counting on the fake frame clock.
//
// A skin class above the bar records the fill it is asked for, the text it is asked to
// draw, the layers of each paint and each message 79; the parent records notifications.
#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Gr/Gr.h"

#include <optional>
#include <string>
#include <vector>

namespace CtlProgressTestLocal {

namespace {

using Note = CtlTestNote;
// Short names for the case tables below. A bar may carry both styles, and the percentage then
// wins: 37 of 200 reads "18%" and not "37 / 200".
constexpr uint32_t PERCENT = CTL_PROGRESS_STYLE_PERCENT;
constexpr uint32_t FRACTION = CTL_PROGRESS_STYLE_FRACTION;

// Keeps the low byte of each UTF-16 unit, which is enough for the ASCII texts expected here. A
// null pointer gives an empty string, so a text request with null still counts as a request.
std::string Narrow(const char16_t* text) {
    std::string s;
    for (; text && *text; ++text)
        s += (char)*text;
    return s;
}

// Bar builds a control with the recording skin on top, Draw runs one frame, and the tests compare
// what the skin and the parent recorded. The records belong to the fixture and not to a bar, so
// notes, parts and the decode count carry over from one bar to the next within a test unless the
// test clears them.
class CtlProgressTest : public CtlTextTest {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        CtlTextTest::SetUp();
        Size(1000, 1000); // the frame system draws once it knows the screen
        // Takes the address of m_bar, not its value: no bar exists yet, and Bar stores a new id
        // there each time it runs.
        CtlTestRecordNotes(&m_bar, &m_notes);
        // Class 1 is the skin that Bar puts above the control. It only listens: each message goes
        // on to FrameDefProc at the end, so the bar below behaves as it would without the skin.
        Class(1).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            switch (hdr->msgId) {
                case FRAME_MSG_PAINT:
                    m_paints.push_back(((const FrameMsgPaint*)msg)->layers);
                    break;
                case FRAME_MSG_CONTENT:
                    // Content of kind 1 is the fill; requests of other kinds pass through
                    // unrecorded.
                    if (((const FrameMsgContent*)msg)->kind == 1) {
                        const float* r = ((const FrameMsgContent*)msg)->rect;
                        m_fill = FrameRect{r[0], r[1], r[2], r[3]};
                    }
                    break;
                case 77:
                    m_text = Narrow(((const FrameMsgText*)msg)->text);
                    break;
                case 79:
                    // The part bits travel in the message pointer itself, so it is read as a
                    // number and must not be dereferenced.
                    m_parts.push_back((uint32_t)(uintptr_t)msg);
                    break;
                case FRAME_MSG_TEXT_DECODED:
                    ++m_decodes;
                    break;
                default:
                    break;
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("parent", 0, 0, 0, 0, 800, 800);
    }

    // The skin goes on before the bar is sized and first drawn, so it sees the first paint too.
    // That paint is used up by the Draw here; a test that changes a value has to draw again. Every
    // bar takes child code 0 of the same parent, and tests that build several destroy the old one
    // first.
    uint32_t Bar(uint32_t styles, float w, float h) {
        m_bar = FrameCreate(m_parent, styles, 0, CtlProgressProc, nullptr, nullptr);
        FrameSubclass(m_bar, FrClassProc<1>, 0);
        FrameMove(m_bar, FrameVec2{10, 10}, FrameVec2{w, h});
        FrameLayoutPass();
        Draw();
        return m_bar;
    }
    // Empties the drawing records, then runs one 16 ms frame, so afterwards they hold just what
    // that frame asked for. A frame in which nothing is stale leaves them empty. The parts of
    // message 79 are not cleared here; tests do that themselves.
    void Draw() {
        m_fill.reset();
        m_text.reset();
        m_paints.clear();
        Tick(16);
        Render();
    }
    uint32_t Current() { return CtlQueryMsg70(m_bar); }

    uint32_t m_parent = 0, m_bar = 0;
    std::vector<Note> m_notes;
    // Unset means the fill was not requested in the last Draw, which differs from the zero-width
    // fill expected for a maximum of 0.
    std::optional<FrameRect> m_fill;
    std::optional<std::string> m_text;
    // One entry per paint or per message 79, so comparing a whole vector also checks how many
    // there were.
    std::vector<uint32_t> m_paints, m_parts;
    unsigned m_decodes = 0; // decoded texts that arrived
};

// ---- the drawing -------------------------------------------------------------------------------

TEST_F(CtlProgressTest, FillAndTextFollowCurrentMaximumAndStyle) {
    // Sizes are multiples of the font height, because the bar's height against the font decides
    // whether text is drawn: at twice the font height it is, at 0.8 of it not. A font height of 0
    // would make every case an empty bar, hence the assert.
    const float font = FrameTextStyleGetFontHeight(0);
    ASSERT_GT(font, 0);
    const float tall = 2 * font, wide = 20 * font;
    struct Case {
        uint32_t styles;
        uint32_t current, maximum;
        float w, h;
        FrameRect fill;
        const char* text; // null: none drawn
    };
    // Rectangles list left, bottom, right, top. 37 of 200 is 18.5 percent: the text drops the
    // fraction to "18%" while the fill keeps it. 50000000 times 100 is 5000000000, past the 32-bit
    // limit of 4294967295. For 300 of 100 the fill stops at the full width but the text still says
    // "300%". The vertical bar fills upwards from the bottom.
    const Case cases[] = {
        {PERCENT, 37, 200, wide, tall, {0, 0, wide * 37 / 200, tall}, "18%"},
        {FRACTION, 37, 200, wide, tall, {0, 0, wide * 37 / 200, tall}, "37 / 200"},
        {PERCENT | FRACTION, 37, 200, wide, tall, {0, 0, wide * 37 / 200, tall}, "18%"},
        {PERCENT, 37, 0, wide, tall, {0, 0, 0, tall}, "0%"},
        {FRACTION, 5, 0, wide, tall, {0, 0, 0, tall}, "5 / 0"},
        {PERCENT, 50000000, 100000000, wide, tall, {0, 0, wide / 2, tall}, "50%"},
        {PERCENT, 4000000000u, 4000000000u, wide, tall, {0, 0, wide, tall}, "100%"},
        {PERCENT, 300, 100, wide, tall, {0, 0, wide, tall}, "300%"},
        {PERCENT, 25, 100, tall, wide, {0, 0, tall, wide / 4}, nullptr},               // vertical
        {PERCENT, 25, 100, wide, 0.8f * font, {0, 0, wide / 4, 0.8f * font}, nullptr}, // low
        {0, 25, 100, wide, tall, {0, 0, wide / 4, tall}, nullptr},                     // no text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " of " << c.maximum << " styles " << c.styles);
        Bar(c.styles, c.w, c.h);
        CtlSendMsg74Value(m_bar, c.maximum);
        CtlSendMsg72Value(m_bar, c.current);
        // Bar has already drawn once with the starting values; this frame replaces those records
        // with the ones for the values just sent.
        Draw();
        ASSERT_TRUE(m_fill.has_value());
        EXPECT_NEAR(c.fill.left, m_fill->left, 1e-3);
        EXPECT_NEAR(c.fill.bottom, m_fill->bottom, 1e-3);
        EXPECT_NEAR(c.fill.right, m_fill->right, 1e-2);
        EXPECT_NEAR(c.fill.top, m_fill->top, 1e-2);
        if (c.text) {
            EXPECT_EQ(c.text, m_text.value_or("<none>"));
        } else {
            EXPECT_FALSE(m_text.has_value()) << m_text.value_or("");
        }
        FrameDestroy(m_bar);
    }
}

// Message 75 takes a percentage but stores a count, which is what Current reads back: 37 percent
// of 200 is 74.
TEST_F(CtlProgressTest, PercentMessageComputesInSixtyFourBits) {
    Bar(PERCENT, 200, 40);
    struct Case {
        uint32_t maximum, percent, current;
    };
    // 100000000 times 50 and 4000000000 times 100 both overflow 32 bits before the division by
    // 100. A maximum of 0 has to give 0.
    const Case cases[] = {{100000000, 50, 50000000}, {200, 37, 74}, {0, 50, 0}, {4000000000u, 100, 4000000000u}};
    for (const Case& c : cases) {
        CtlSendMsg74Value(m_bar, c.maximum);
        CtlSendMsg75Value(m_bar, c.percent);
        EXPECT_EQ(c.current, Current()) << c.percent << "% of " << c.maximum;
    }
}

TEST_F(CtlProgressTest, RotatedRectAndModelsTurnAVerticalPartUpright) {
    FrameRect r = {10, 20, 30, 120};
    EXPECT_TRUE(CtlProgressRectIsVertical(r));
    CtlProgressRotateRect(&r);
    // A point (x, y) goes to (y, -x), so the 20 by 100 rectangle becomes 100 by 20: left is the
    // old bottom 20, bottom the negated old right -30, right the old top 120 and top the negated
    // old left -10.
    EXPECT_EQ((std::vector<float>{20, -30, 120, -10}), (std::vector<float>{r.left, r.bottom, r.right, r.top}));
    // The rotation takes the horizontal corners back to the vertical ones.
    HGrMaterial material = GrBuildSolidMaterial(0xFFFFFFFF, 0x3E0, 0);
    // The model's own geometry does not matter here; it only carries the transform that the
    // rotation sets and the test reads back.
    const float unit[4] = {0, 0, 1, 1};
    HGrModel model = GrBuildRectModel(unit, 0, 0, material);
    ASSERT_TRUE(model);
    CtlProgressRotateModels(1, &model);
    // The model's transform has to undo the turn, taking (x, y) to (-y, x): (20, -30) comes back
    // as (30, 20) and (120, -10) as (10, 120). These are the old lower right and upper left
    // corners.
    float corners[2][3] = {{r.left, r.bottom, 0}, {r.right, r.top, 0}};
    // The push and the matching pop keep the model's transform from staying on the world stack
    // after the test.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(model, 0);
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 2, &corners[0][0]);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_NEAR(30, corners[0][0], 1e-4);
    EXPECT_NEAR(20, corners[0][1], 1e-4);
    EXPECT_NEAR(10, corners[1][0], 1e-4);
    EXPECT_NEAR(120, corners[1][1], 1e-4);
    HandleClose(model);
    HandleClose(material);

    AssertCapture reports;
    FrameRect flat = {0, 0, 100, 10};
    CtlProgressRotateRect(&flat);
    EXPECT_TRUE(reports.Saw("CtlProgressRectIsVertical(*rect)"));
    EXPECT_EQ(100, flat.right) << "left as it was";
    // Left 10 lies beyond right 0, so the rectangle is invalid: that is reported, and the answer
    // is false.
    EXPECT_FALSE(CtlProgressRectIsVertical(FrameRect{10, 0, 0, 10}));
    EXPECT_TRUE(reports.Saw("MathRectIsValid(rect)"));
}

// ---- messages ----------------------------------------------------------------------------------

TEST_F(CtlProgressTest, UnchangedValuesSendNoInvalidation) {
    struct Case {
        uint32_t styles;
        uint32_t msgId, value;
        std::vector<uint32_t> parts;
    };
    // A new bar holds 0 of 100, so sending 0 as current, 100 as maximum or 0 percent changes
    // nothing and must send no message 79. A real change sends 0x3, and a bar that composes its
    // own text adds the text bit 0x4, which makes 0x7.
    const Case cases[] = {
        {0, 72, 0, {}}, {0, 72, 5, {0x3}},        {PERCENT, 72, 5, {0x7}}, {0, 74, 100, {}}, {FRACTION, 74, 50, {0x7}},
        {0, 75, 0, {}}, {PERCENT, 75, 10, {0x7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.msgId << " value " << c.value);
        Bar(c.styles, 200, 40);
        // Drops the parts sent while the bar was being built, so that only the message under test
        // is counted.
        m_parts.clear();
        CtlSendMsgValue(m_bar, c.msgId, c.value);
        EXPECT_EQ(c.parts, m_parts);
        FrameDestroy(m_bar);
    }
}

TEST_F(CtlProgressTest, PartBitsInvalidateTheirLayers) {
    Bar(0, 200, 40);
    struct Case {
        uint32_t parts, layers;
    };
    // Parts 0x1 and 0x2 share layer mask 0x10 and part 0x4 has 0x40. All three together must give
    // one paint with both masks, 0x50, not a paint for each part.
    const Case cases[] = {{0x1, 0x10}, {0x2, 0x10}, {0x4, 0x40}, {0x7, 0x50}};
    for (const Case& c : cases) {
        Draw(); // nothing stale
        CtlSendMsg79Value(m_bar, c.parts);
        Draw();
        EXPECT_EQ((std::vector<uint32_t>{c.layers}), m_paints) << c.parts;
    }
}

TEST_F(CtlProgressTest, CodedTextIsShownDecodedOnceAndNotUnderAnAutoTextStyle) {
    Bar(0, 300, 40);
    const std::u16string coded = Coded(STR_SHIELD);
    CtlSendMsg76Value(m_bar, (uintptr_t)coded.c_str());
    // The decoded text arrives while idle work is pumped, so the bar can show it only after this.
    ASSERT_TRUE(PumpIdle());
    Draw();
    EXPECT_EQ("Shield", m_text.value_or("<none>"));
    EXPECT_EQ(1u, m_decodes);
    const std::u16string again = coded; // equal, at another address
    CtlSendMsg76Value(m_bar, (uintptr_t)again.c_str());
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(1u, m_decodes) << "the same text is not decoded again";
    FrameSetLanguage(0, 3); // a language change decodes it anew
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(2u, m_decodes);
    Draw();
    EXPECT_EQ("Shield", m_text.value_or("<none>"));
    CtlSendMsg76Value(m_bar, 0);
    Draw();
    EXPECT_FALSE(m_text.has_value());
    FrameDestroy(m_bar);

    // The decode count runs on from the first bar, which is why it is still expected to be 2
    // below.
    Bar(PERCENT, 300, 40);
    AssertCapture reports;
    CtlSendMsg76Value(m_bar, (uintptr_t)coded.c_str());
    EXPECT_TRUE(reports.Saw("!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)"));
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(2u, m_decodes) << "ignored";
    Draw();
    // The text is recorded only when the content is built again. Without this the last Draw could
    // clear the record and find nothing stale to request.
    FrameInvalidateContent(m_bar);
    Draw();
    EXPECT_EQ("0%", m_text.value_or("<none>"));
}

// A skin keeps its text on a layer of its own, so a text that arrives, goes or takes a new
// style reaches it as the text part of message 79, not as the bar's own text layer.
TEST_F(CtlProgressTest, ATextThatChangesAsksTheSkinToRedrawIt) {
    Bar(0, 300, 40);
    const std::u16string coded = Coded(STR_SHIELD);
    struct Step {
        const char* what;
        std::function<void()> change;
        uint32_t parts;
    };
    // The order matters: the second step clears the text that the first one set. A new text style
    // sends 0x1 and 0x4 in a single message.
    const Step steps[] = {
        {"decoded", [&] { CtlSendMsg76Value(m_bar, (uintptr_t)coded.c_str()); }, 0x4},
        {"cleared", [&] { CtlSendMsg76Value(m_bar, 0); }, 0x4},
        {"new style", [&] { FrameSetTextStyle(m_bar, 0); }, 0x5},
    };
    for (const Step& step : steps) {
        m_parts.clear();
        step.change();
        ASSERT_TRUE(PumpIdle());
        EXPECT_EQ((std::vector<uint32_t>{step.parts}), m_parts) << step.what;
    }
}

TEST_F(CtlProgressTest, QueriesWithoutAResultAreReported) {
    Bar(0, 200, 40);
    struct Case {
        uint32_t msgId;
        const char* report;
    };
    const Case cases[] = {{70, "curr"}, {71, "max"}, {73, "incrementsPerSecond"}};
    for (const Case& c : cases) {
        // A capture per case keeps the report of one query from satisfying the check of the next.
        AssertCapture reports;
        FrameSendMessage(m_bar, c.msgId, nullptr, nullptr);
        EXPECT_TRUE(reports.Saw(c.report)) << c.msgId;
    }
    // The bar still answers after the refused queries, with the maximum of 100 that a new bar
    // starts with.
    EXPECT_EQ(100u, CtlQueryMsg71(m_bar));
}

// ---- counting ----------------------------------------------------------------------------------

TEST_F(CtlProgressTest, CountingRunsOnTheFrameClockAndEndsOnce) {
    struct Case {
        uint32_t start, maximum;
        float rate;
        uint32_t end;
        float seconds; // until the end, about
    };
    // The time is the number of steps over the rate: 100 steps at 10 a second take 10 s. A bar
    // already at its bound still waits for one step, 0.1 s at 10 a second or 0.2 s at 5, before it
    // ends. A negative rate ends at 0, a positive one at the maximum.
    const Case cases[] = {
        {0, 100, 10, 100, 10},     {100, 100, -10, 0, 10},
        {100, 100, 10, 100, 0.1f},                        // already at the bound: ends at the first step
        {0, 100, -5, 0, 0.2f},     {7, 5, 100, 7, 0.01f}, // beyond the maximum: stays, ends at the first step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " at " << c.rate);
        Bar(FRACTION, 200, 40);
        CtlSendMsg74Value(m_bar, c.maximum);
        CtlSendMsg72Value(m_bar, c.start);
        m_notes.clear();
        CtlProgressSetIncrementsPerSecond(m_bar, c.rate);
        Tick(16);
        EXPECT_EQ(c.start, Current()) << "the first tick has no whole step yet";
        int frames = 1;
        // Stops at the first notification. The limit of 2000 frames is 32 s, well over the slowest
        // case, so a count that never ends fails instead of hanging.
        for (; frames < 2000 && m_notes.empty(); ++frames) {
            Tick(16);
            Render();
        }
        EXPECT_NEAR(c.seconds, frames * 0.016, 0.05);
        EXPECT_EQ(c.end, Current());
        // Another 1.6 s, enough for several more steps at each rate, shows that the value rests
        // and that notification 6 is not sent again.
        for (int i = 0; i < 100; ++i) {
            Tick(16);
            Render();
        }
        EXPECT_EQ((std::vector<Note>{{6, 0}}), m_notes);
        EXPECT_EQ(c.end, Current());
        FrameDestroy(m_bar);
    }
}

TEST_F(CtlProgressTest, CountedValueIsDrawn) {
    Bar(FRACTION, 400, 40);
    CtlProgressSetIncrementsPerSecond(m_bar, 10);
    // 32 frames of 16 ms are 0.512 s, about 5 steps at 10 a second. The text is compared with the
    // value the bar reports, since the exact count may be one off.
    for (int i = 0; i < 32; ++i) {
        Tick(16);
        Render();
    }
    m_text.reset();
    Draw();
    FrameInvalidateContent(m_bar);
    Draw();
    EXPECT_EQ(std::to_string(Current()) + " / 100", m_text.value_or("<none>"));
    EXPECT_NEAR(5, Current(), 1);
}

} // namespace

} // namespace CtlProgressTestLocal
