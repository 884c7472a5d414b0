// The slider: drag and snap, the stepping press on the frame clock, keys and messages,
// the paint on whole values with the skin's metrics in both orientations, and the fixed
// and widest ranges, which must give no NaN, no endless timer and no signed overflow.
//
// A skin class above the slider records the track and thumb it is asked for (and can
// answer the metrics); the parent records the notifications.
#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Engine/Gr/Gr.h"

#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace CtlSliderTestLocal {

namespace {

using Note = CtlTestNote;
constexpr uint32_t V = CTL_SLIDER_STYLE_VERTICAL;

class CtlSliderTest : public CtlTest {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        CtlTest::SetUp();
        m_context->property->flags = 0; // renders build content: graphics objects are made here
        Size(1000, 1000);               // the frame system draws once it knows the screen
        CtlTestRecordNotes(&m_slider, &m_notes);
        Class(1).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == 73 && m_metrics && result) {
                *(CtlSliderMetrics*)result = *m_metrics;
                return 0;
            }
            if (hdr->msgId == FRAME_MSG_CONTENT) {
                const FrameMsgContent* c = (const FrameMsgContent*)msg;
                if (c->kind == 1 || c->kind == 2) {
                    m_quads[c->kind] = FrameRect{c->rect[0], c->rect[1], c->rect[2], c->rect[3]};
                    const int32_t r = FrameDefProc(hdr, msg, result);
                    if (c->kind == 2 && c->modelOut)
                        m_thumb = *c->modelOut;
                    return r;
                }
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("parent", 0, 0, 0, 0, 600, 600);
    }

    // A slider of the styles and size; range null for a null createParam.
    uint32_t Slider(uint32_t styles, float w, float h, const CtlSliderRange* range) {
        m_slider = FrameCreate(m_parent, styles, 0, CtlSliderProc, (void*)range, nullptr);
        FrameSubclass(m_slider, FrClassProc<1>, 0);
        FrameMove(m_slider, FrameVec2{10, 10}, FrameVec2{w, h});
        FrameLayoutPass();
        Draw();
        return m_slider;
    }
    // A render: stale layers are painted again.
    void Draw() {
        Tick(10);
        Render();
    }
    void Redraw() {
        FrameInvalidateContent(m_slider);
        Draw();
    }
    int32_t Send(uint32_t msgId, void* msg, void* result = nullptr) {
        return FrameDispatch(FrameRequire(m_slider), msgId, msg, result);
    }
    void Mouse(uint32_t msgId, FrameVec2 at, uint32_t held) {
        FrameMsgMouse m = {0, 0, at, 1, held, 0};
        Send(msgId, &m);
    }
    void Press(FrameVec2 at) { Mouse(FRAME_MSG_MOUSE_DOWN, at, 1); }
    void Drag(FrameVec2 at) { Mouse(FRAME_MSG_MOUSE_MOVE, at, 1); }
    void Release(FrameVec2 at) { Mouse(FRAME_MSG_MOUSE_UP, at, 0); }
    void Key(uint32_t key) {
        FrameMsgKey k = {key, 0, 0};
        Send(FRAME_MSG_KEY_COMMAND, &k);
    }
    int32_t Value() {
        int32_t value = INT32_MIN;
        FrameSendMessage(m_slider, 72, nullptr, &value);
        return value;
    }
    // Where the thumb model stands now, from the slider's client corner: its drawn
    // corner moved by the model's transform.
    FrameVec2 ThumbAt() {
        const FrameRect q = m_quads.at(2);
        float p[3] = {q.left, q.bottom, 0};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelGetTransform(m_thumb, 0);
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, p);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        const FrameRect client = FrameGetClientRect(m_slider);
        return FrameVec2{p[0] - client.left, p[1] - client.bottom};
    }
    std::vector<int32_t> Changes() const {
        std::vector<int32_t> values;
        for (const Note& n : m_notes)
            if (n.id == 7)
                values.push_back((int32_t)n.data);
        return values;
    }

    uint32_t m_parent = 0, m_slider = 0;
    std::vector<Note> m_notes;
    std::map<uint32_t, FrameRect> m_quads;
    HGrModel m_thumb = nullptr;
    std::optional<CtlSliderMetrics> m_metrics;
};

// A horizontal slider 108 x 16 with the default thumb of 8 x 16 has a track of 100.
constexpr float kWidth = 108, kHeight = 16;
constexpr CtlSliderRange kTen = {0, 10};

// ---- drag, snap and the stepping press ----------------------------------------------------

TEST_F(CtlSliderTest, DragReportsTheRoundedValueAndReleaseSnapsToIt) {
    Slider(0, kWidth, kHeight, &kTen);
    Press({4, 8}); // the thumb's centre at value 0
    Drag({4 + 47, 8});
    EXPECT_EQ(5, Value());
    Draw();
    EXPECT_FLOAT_EQ(50, ThumbAt().x) << "the thumb stands on the value while the position is 0.47";
    Release({4 + 47, 8});
    EXPECT_EQ((std::vector<Note>{{6, 0}, {7, 5}, {8, 5}}), m_notes);
    // Snapped to exactly 0.5, the thumb covers 50..58: a press at 48 lies beside it and
    // steps down to 4 (at 0.47 it would have grabbed the thumb).
    m_notes.clear();
    Press({48, 8});
    EXPECT_EQ((std::vector<Note>{{6, 0}, {7, 4}}), m_notes);
    Release({48, 8});
}

TEST_F(CtlSliderTest, ThumbIsGrabbedWhereItIsDrawnInASliderTallerThanIt) {
    for (uint32_t styles : {0u, V}) {
        SCOPED_TRACE(styles);
        m_notes.clear();
        Slider(styles, 200, 200, &kTen); // the thumb is drawn centred across the track
        const FrameRect t = m_quads.at(2);
        const FrameVec2 centre = {(t.left + t.right) / 2, (t.bottom + t.top) / 2};
        Press(centre);
        Drag(styles ? FrameVec2{centre.x, centre.y + 92} : FrameVec2{centre.x + 96, centre.y});
        Release(styles ? FrameVec2{centre.x, centre.y + 92} : FrameVec2{centre.x + 96, centre.y});
        EXPECT_EQ((std::vector<Note>{{6, 0}, {7, 5}, {8, 5}}), m_notes) << "a drag, not a step";
        FrameDestroy(m_slider);
    }
}

TEST_F(CtlSliderTest, PressBesideTheThumbStepsAtOnceAfterAQuarterSecondThenEveryTenth) {
    Slider(0, kWidth, kHeight, &kTen);
    Press({4 + 42, 8});                         // position 0.42: the thumb steps to 0.4 and stops there
    std::vector<std::pair<int, int32_t>> trace; // (10 ms frame, value)
    size_t seen = 0;
    auto look = [&](int frame) {
        for (; seen < m_notes.size(); ++seen)
            if (m_notes[seen].id == 7)
                trace.push_back({frame, (int32_t)m_notes[seen].data});
    };
    look(0);
    for (int frame = 1; frame <= 100; ++frame) {
        Tick(10);
        Render();
        look(frame);
    }
    ASSERT_EQ(4u, trace.size());
    // Frames between the steps, each within the one frame a timer may run late.
    const int intervals[] = {0, 25, 10, 10};
    for (size_t i = 0; i < trace.size(); ++i) {
        EXPECT_EQ((int32_t)i + 1, trace[i].second);
        const int interval = trace[i].first - (i ? trace[i - 1].first : 0);
        EXPECT_NEAR(intervals[i], interval, 1) << "step " << i;
    }
    Release({46, 8});
    EXPECT_EQ((Note{8, 4}), m_notes.back());
}

TEST_F(CtlSliderTest, ReleaseStopsTheStepping) {
    Slider(0, kWidth, kHeight, &kTen);
    Press({4 + 90, 8});
    for (int i = 0; i < 30; ++i) {
        Tick(10);
        Render();
    }
    Release({94, 8});
    const int32_t stopped = Value();
    EXPECT_EQ(2, stopped);
    for (int i = 0; i < 100; ++i) {
        Tick(10);
        Render();
    }
    EXPECT_EQ(stopped, Value());
}

// ---- keys and messages ------------------------------------------------------------------------

TEST_F(CtlSliderTest, KeysStepAndMessagesSetAndReadTheValue) {
    Slider(0, kWidth, kHeight, &kTen);
    CtlSendMsg71Value(m_slider, 5);
    EXPECT_TRUE(m_notes.empty()) << "message 71 is silent";
    struct Case {
        uint32_t key;
        int32_t value;
    };
    const Case cases[] = {{28, 6}, {30, 7}, {31, 6}, {29, 5}, {29, 4}};
    for (const Case& c : cases) {
        Key(c.key);
        EXPECT_EQ(c.value, Value()) << "key " << c.key;
        EXPECT_EQ((Note{7, c.value}), m_notes.back());
    }
    CtlSendMsg71Value(m_slider, 10);
    m_notes.clear();
    Key(30);
    EXPECT_EQ(10, Value()) << "the end holds";
    EXPECT_TRUE(m_notes.empty());
    // A new range keeps the position: the end of {0, 10} is the end of {-50, 50}.
    CtlSendMsg71Value(m_slider, 4);
    const CtlSliderRange hundred = {-50, 50};
    FrameSendMessage(m_slider, 70, (void*)&hundred, nullptr);
    EXPECT_EQ(-10, Value());
}

TEST_F(CtlSliderTest, ValueOutsideTheRangeIsReportedAndIgnored) {
    Slider(0, kWidth, kHeight, &kTen);
    CtlSendMsg71Value(m_slider, 3);
    struct Case {
        int32_t value;
        const char* report;
    };
    const Case cases[] = {{-1, "value >= m_range.min"}, {11, "value <= m_range.max"}};
    for (const Case& c : cases) {
        AssertCapture reports;
        CtlSendMsg71Value(m_slider, (uintptr_t)(intptr_t)c.value);
        EXPECT_TRUE(reports.Saw(c.report));
        EXPECT_EQ(3, Value());
    }
    AssertCapture reports;
    FrameSendMessage(m_slider, 72, nullptr, nullptr);
    EXPECT_TRUE(reports.Saw("value"));
}

// ---- paint and size ---------------------------------------------------------------------------

TEST_F(CtlSliderTest, ThumbTrackAndNaturalSizeFollowTheMetricsInBothOrientations) {
    struct Case {
        uint32_t styles;
        std::optional<CtlSliderMetrics> metrics;
        FrameVec2 natural;
        FrameRect thumb0, track; // in a slider 200 x 200 at value 0
        float along10;           // the thumb's start at value 10
    };
    const CtlSliderMetrics skin = {10, 30, 12};
    const Case cases[] = {
        {0, std::nullopt, {80, 16}, {0, 92, 8, 108}, {0, 98, 200, 102}, 192},
        {V, std::nullopt, {8, 40}, {96, 0, 104, 16}, {98, 0, 102, 200}, 184},
        {0, skin, {150, 30}, {0, 85, 12, 115}, {0, 95, 200, 105}, 188},
        {V, skin, {12, 60}, {94, 0, 106, 30}, {95, 0, 105, 200}, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " skin " << c.metrics.has_value());
        m_metrics = c.metrics;
        Slider(c.styles, 200, 200, &kTen);
        const FrameVec2 natural = FrameCalcSize(m_slider);
        EXPECT_FLOAT_EQ(c.natural.x, natural.x);
        EXPECT_FLOAT_EQ(c.natural.y, natural.y);
        const FrameRect t = m_quads.at(2), k = m_quads.at(1);
        EXPECT_EQ((std::vector<float>{c.thumb0.left, c.thumb0.bottom, c.thumb0.right, c.thumb0.top}),
                  (std::vector<float>{t.left, t.bottom, t.right, t.top}));
        EXPECT_EQ((std::vector<float>{c.track.left, c.track.bottom, c.track.right, c.track.top}),
                  (std::vector<float>{k.left, k.bottom, k.right, k.top}));
        CtlSendMsg71Value(m_slider, 10);
        const FrameVec2 at = ThumbAt();
        EXPECT_FLOAT_EQ(c.along10, (c.styles & V) ? at.y : at.x) << "moved without a new paint";
        Redraw();
        const FrameVec2 redrawn = ThumbAt();
        EXPECT_FLOAT_EQ(c.along10, (c.styles & V) ? redrawn.y : redrawn.x) << "drawn anew";
        FrameDestroy(m_slider);
    }
}

TEST_F(CtlSliderTest, MovedSliderDrawsItsThumbWhereItStands) {
    Slider(0, kWidth, kHeight, &kTen);
    CtlSendMsg71Value(m_slider, 7);
    FrameMove(m_slider, FrameVec2{200, 300}, FrameVec2{kWidth, kHeight});
    FrameLayoutPass();
    Draw();
    EXPECT_FLOAT_EQ(70, ThumbAt().x);
}

// ---- fixed and widest ranges ------------------------------------------------------------------

TEST_F(CtlSliderTest, FixedRangeStandsAtItsStartAndNeverSteps) {
    const CtlSliderRange five = {5, 5};
    struct Case {
        const CtlSliderRange* create;
        const CtlSliderRange* later; // by message 70
        int32_t value;
    };
    const Case cases[] = {{nullptr, nullptr, 0}, {&kTen, &five, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_notes.clear();
        Slider(0, kWidth, kHeight, c.create);
        if (c.later) {
            CtlSendMsg71Value(m_slider, 8);
            FrameSendMessage(m_slider, 70, (void*)c.later, nullptr);
            Draw();
            m_notes.clear(); // the new range asked the parent for a new size
        }
        EXPECT_EQ(c.value, Value());
        EXPECT_FLOAT_EQ(0, ThumbAt().x);
        Press({80, 8}); // beside the thumb
        Drag({100, 8}); // held
        for (int i = 0; i < 50; ++i) {
            Tick(10);
            Render();
        }
        Release({100, 8});
        Press({4, 8}); // on the thumb: a drag
        Drag({60, 8});
        Release({60, 8});
        Key(30);
        Key(29);
        EXPECT_EQ(c.value, Value());
        EXPECT_EQ((std::vector<Note>{{6, 0}, {8, c.value}, {6, 0}, {8, c.value}}), m_notes);
        Draw();
        const FrameVec2 at = ThumbAt();
        EXPECT_FALSE(std::isnan(at.x) || std::isnan(at.y));
        EXPECT_FLOAT_EQ(0, at.x);
        const FrameVec2 natural = FrameCalcSize(m_slider);
        EXPECT_FLOAT_EQ(0, natural.x) << "no negative length";
        FrameDestroy(m_slider);
    }
}

TEST_F(CtlSliderTest, WidestRangeComputesItsLengthWithoutOverflow) {
    const CtlSliderRange widest = {INT32_MIN, INT32_MAX};
    Slider(0, kWidth, kHeight, &widest);
    EXPECT_EQ(INT32_MIN, Value());
    struct Case {
        int32_t set;
        float thumb; // start along the track
    };
    const Case cases[] = {{0, 50}, {INT32_MAX, 100}, {INT32_MIN, 0}};
    for (const Case& c : cases) {
        CtlSendMsg71Value(m_slider, (uintptr_t)(intptr_t)c.set);
        EXPECT_EQ(c.set, Value());
        Draw();
        EXPECT_NEAR(c.thumb, ThumbAt().x, 1);
    }
    Press({4, 8});
    Drag({200, 8});
    Release({200, 8});
    EXPECT_EQ(INT32_MAX, Value());
    EXPECT_GT(FrameCalcSize(m_slider).x, 0);
}

} // namespace

} // namespace CtlSliderTestLocal
