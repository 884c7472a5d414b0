// Frame content layers: what the rebuild keeps for hidden and empty frames, fades and
// their ends, opacity down the tree and its effect on visibility, frames that draw
// their own opacity, paints that make themselves stale, and models offered outside a
// rebuild.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Engine/Gr/GrModelLocal.h"

#include <cmath>

namespace FrContentTestLocal {

namespace {

// Every frame of class 0 shares one handler, which records what the frame was asked to do and
// fills its layers. The tests then compare those records, keyed by frame id, with what the layers
// really hold.
class FrameContentTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_context->property->flags = 0; // the game's interactive context, where graphics objects are made
        // Opaque white gives a freshly built model an alpha of 255, so the byte read by Alpha is
        // 255 times the opacity applied to it.
        m_material = GrBuildSolidMaterialDefault(0xFFFFFFFF);
        Size(800, 600);
        // Class 0 paints one model into each of its paint layers that is being rebuilt.
        Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_PAINT) {
                const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
                // The whole mask is stored once per paint message, so the length of the list
                // counts paints and its values tell which layers were stale.
                m_paints[hdr->frameId].push_back(paint->layers);
                for (uint32_t layer : m_paintLayers)
                    if (paint->layers & 1u << layer) {
                        // The handle is closed right after the model is handed over. The layer
                        // holds its own reference, which is why Alpha can still dereference the
                        // model later.
                        HGrModel model = NewModel();
                        FrameSetContentModels(hdr->frameId, 1, &model, layer);
                        HandleClose(model);
                    }
                // The hook runs after the layers are filled and may destroy the frame, so nothing
                // below it may touch the frame except through the message itself.
                if (m_onPaint)
                    m_onPaint(hdr->frameId);
            } else if (hdr->msgId == FRAME_MSG_OPACITY) {
                m_told[hdr->frameId].push_back(*(const float*)msg);
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        // The hook can hold references to locals of a test body that has already returned, so it
        // is dropped before the base teardown. The material is closed last, once the models built
        // on it are gone.
        FrTestState::Reset();
        m_onPaint = nullptr;
        FrameTest::TearDown(); // the frames' models go with them
        if (m_material)
            HandleClose(m_material);
    }
    // The caller owns the returned handle and has to close it, even after giving the model to a
    // frame.
    HGrModel NewModel() {
        const float rect[4] = {0, 0, 10, 10};
        return GrBuildRectModel(rect, 0, 0, m_material);
    }
    // The size must not be empty, because a frame with an empty client rectangle keeps no models.
    // The corner at (10, 10) is the offset the placement test counts on.
    uint32_t Window(const char* name, uint32_t parent = 0, uint32_t styles = 0) {
        const uint32_t id = Make<0>(name, parent, styles);
        FrameMove(id, FrameVec2{10, 10}, FrameVec2{100, 50});
        return id;
    }
    // A layer without a list counts as zero. With the default paint layers a built frame gives 2,
    // one model each in layers 1 and 6.
    static unsigned ModelCount(uint32_t frameId) {
        unsigned count = 0;
        for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), layer))
                count += (unsigned)models->size();
        return count;
    }
    // Reads the top byte of the first submodel's colour. A missing model answers 0xFFFF, which no
    // byte can equal, so it cannot pass for a real alpha.
    static unsigned Alpha(uint32_t frameId, unsigned layer = 1) {
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), layer);
        if (!models || models->empty())
            return 0xFFFF;
        return IGrModelDeref(models->front())->m_submodel[0].color >> 24;
    }

    HGrMaterial m_material = nullptr;
    std::map<uint32_t, std::vector<uint32_t>> m_paints;
    // Opacities sent to each frame by FRAME_MSG_OPACITY, in order of arrival.
    std::map<uint32_t, std::vector<float>> m_told;
    std::function<void(uint32_t frameId)> m_onPaint;
    // Layers that the shared handler fills. A test that wants other layers, or none, must change
    // this before the first pass.
    std::vector<uint32_t> m_paintLayers = {1, 6};
};

} // namespace

TEST_F(FrameContentTest, FramesThatShowNothingKeepNoModelsAndShowingRebuildsEveryLayer) {
    struct Case {
        const char* name;
        std::function<void(uint32_t parent, uint32_t f)> hide, show;
    };
    // Each case pairs a way of making f show nothing with the step that undoes it, so all four go
    // through the same checks.
    const Case cases[] = {
        {"hidden itself", [](uint32_t, uint32_t f) { FrameShow(f, 0); }, [](uint32_t, uint32_t f) { FrameShow(f, 1); }},
        {"hidden parent", [](uint32_t p, uint32_t) { FrameShow(p, 0); }, [](uint32_t p, uint32_t) { FrameShow(p, 1); }},
        {"empty client rectangle",
         [](uint32_t, uint32_t f) {
             // One zero side is enough to empty the rectangle; the width stays at 100.
             FrameSetSize(f, FrameVec2{100, 0});
         },
         [](uint32_t, uint32_t f) {
             FrameSetSize(f, FrameVec2{100, 50});
         }},
        {"opacity 0", [](uint32_t, uint32_t f) { FrameSetOpacity(f, 0); },
         [](uint32_t, uint32_t f) { FrameSetOpacity(f, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t parent = Window("parent");
        const uint32_t f = Window("f", parent);
        Pass();
        ASSERT_EQ(ModelCount(f), 2u);
        c.hide(parent, f);
        Pass();
        EXPECT_EQ(ModelCount(f), 0u);
        // Forgets the paint of the first build, so that the check below sees just what showing the
        // frame caused.
        m_paints.clear();
        c.show(parent, f);
        Pass();
        EXPECT_EQ(ModelCount(f), 2u);
        EXPECT_EQ(m_paints[f], std::vector<uint32_t>{0xFFFFFFFFu}) << "every layer, once";
        FrameDestroy(parent);
    }
}

TEST_F(FrameContentTest, Fades) {
    // Each step runs its optional action, then a pass of the given length, and then compares the
    // opacity.
    struct Step {
        float seconds;
        float opacity; // NAN: the frame is gone
        std::function<void(uint32_t f)> before = nullptr;
    };
    struct Case {
        const char* name;
        // The source becomes the starting value only with FRAME_FADE_FROM_SOURCE. Without it the
        // source still sets the speed: in the last case 1 to 0 in one second, begun at 0.5,
        // reaches 0.25 after 0.25 seconds. Spreading the remaining 0.5 over the second would give
        // 0.375.
        float source, target, seconds;
        uint32_t flags;
        std::vector<Step> steps;
        float start = 1; // the opacity when the fade begins
    };
    // In the mid-fade case the speed is 1 per second: 0.25 after the first step, then set to 0.75,
    // plus 0.125 gives 0.875, and a further full second stops at the target of 1.
    const Case cases[] = {
        {"a fade of 0 seconds ends on the next pass at its target", 1, 0.25f, 0, 0, {{0.1f, 0.25f}, {0.1f, 0.25f}}},
        {"a destroying fade destroys the frame in the pass after it reached 0",
         1,
         0,
         0.2f,
         FRAME_FADE_DESTROY,
         {{0.1f, 0.5f}, {0.1f, 0.0f}, {0.1f, NAN}}},
        {"setting the opacity mid-fade continues from there",
         0,
         1,
         1.0f,
         FRAME_FADE_FROM_SOURCE,
         {{0.25f, 0.25f}, {0.125f, 0.875f, [](uint32_t f) { FrameSetOpacity(f, 0.75f); }}, {1.0f, 1.0f}}},
        {"a fade starts where the opacity stands", 1, 0, 1.0f, 0, {{0.25f, 0.25f}}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t f = Window("f");
        Pass();
        FrameSetOpacity(f, c.start);
        FrameFadeOpacity(f, c.source, c.target, c.seconds, c.flags);
        for (const Step& step : c.steps) {
            if (step.before)
                step.before(f);
            Pass(step.seconds);
            // NAN compares unequal even to itself, so the marker for a destroyed frame needs
            // isnan.
            if (std::isnan(step.opacity)) {
                EXPECT_FALSE(FrameIsValid(f));
            } else {
                // Stops the test here if the frame is gone, since the next line reads its opacity.
                ASSERT_TRUE(FrameIsValid(f));
                EXPECT_NEAR(FrameGetOpacity(f), step.opacity, 1e-6f);
            }
        }
        // The destroying case has already removed its frame.
        if (FrameIsValid(f))
            FrameDestroy(f);
    }
}

TEST_F(FrameContentTest, AFadeThatEndsWithTheFocusGivesItToItsFrame) {
    const uint32_t other = Window("other");
    const uint32_t f = Window("f");
    Pass();
    FrameSetFocus(other);
    ASSERT_EQ(FrameGetFocus(), other);
    FrameFadeOpacity(f, 0, 1, 0.2f, FRAME_FADE_FROM_SOURCE | FRAME_FADE_FOCUS);
    Pass(0.1f);
    EXPECT_EQ(FrameGetFocus(), other) << "not before the fade ends";
    Pass(0.1f);
    // The second pass brings the opacity to its target. The third leaves room for the end of the
    // fade to act, as a destroying fade also acts in the pass after reaching 0.
    Pass(0.1f);
    EXPECT_EQ(FrameGetFocus(), f);
}

TEST_F(FrameContentTest, OpacityMultipliesDownToThePopupAndZeroHidesTheSubtree) {
    const uint32_t window = Window("window");
    const uint32_t child = Window("child", window);
    const uint32_t popup = Window("popup", child, FRAME_STYLE_POPUP);
    const uint32_t inner = Window("inner", popup);
    Pass();
    FrameSetOpacity(window, 0.5f);
    FrameSetOpacity(child, 0.5f);
    // No pass lies between setting the opacities and these checks, so existing models are
    // recoloured at once. Half of 255 is 127.5, rounded to 128; a quarter is 63.75, rounded to 64.
    EXPECT_EQ(Alpha(window), 128u);
    EXPECT_EQ(Alpha(child), 64u);
    EXPECT_EQ(Alpha(popup), 255u) << "a popup starts its own opacity";
    // The product stops at the popup, so inner does not see the two halves above it.
    EXPECT_FLOAT_EQ(FrameContentEffectiveOpacity(Frame::FromId(inner)), 1.0f);

    // The faded state reaches the child although its own opacity is still 0.5, and it changes
    // without waiting for a pass.
    FrameSetOpacity(window, 0);
    EXPECT_TRUE(Frame::FromId(window)->state.Test(FRAME_STATE_FADED));
    EXPECT_TRUE(Frame::FromId(child)->state.Test(FRAME_STATE_FADED));
    EXPECT_FALSE(FrameIsVisible(child));
    FrameSetOpacity(window, 1);
    EXPECT_FALSE(Frame::FromId(window)->state.Test(FRAME_STATE_FADED));
    EXPECT_TRUE(FrameIsVisible(child));
    Pass();
    EXPECT_EQ(Alpha(child), 128u) << "rebuilt with the child's own half";
}

TEST_F(FrameContentTest, AFrameThatDrawsItsOwnOpacityIsToldAndItsModelsKeepTheirAlpha) {
    const uint32_t f = Window("f");
    FrameSetCustomOpacity(f, 1);
    Pass();
    FrameSetOpacity(f, 0.25f);
    // Exactly one message, with the frame's new opacity. The models are left alone because the
    // frame draws the opacity itself.
    EXPECT_EQ(m_told[f], std::vector<float>{0.25f});
    EXPECT_EQ(Alpha(f), 255u);
    FrameInvalidateContent(f);
    Pass();
    EXPECT_EQ(Alpha(f), 255u) << "new models too";
}

TEST_F(FrameContentTest, APaintThatMakesItsOwnLayerStaleIsLoggedInEachPass) {
    const uint32_t f = Window("f");
    // Layer 6 is marked stale from inside the paint that has just filled it. Bit 6 is the 64 in
    // the expected log line.
    m_onPaint = [f](uint32_t frameId) {
        if (frameId == f)
            FrameInvalidateContentLayers(f, 1u << 6);
    };
    FrLogCapture log;
    // If the stale layer were painted again within the same pass, the pass would not end. It waits
    // for the next one instead, so the count grows by one each time.
    for (int pass = 1; pass <= 3; ++pass) {
        Pass();
        EXPECT_EQ(m_paints[f].size(), (size_t)pass) << "once per pass, and the pass ends";
    }
    unsigned logged = 0;
    for (const std::string& line : FrLogCapture::Lines())
        logged += line.find("Frame: Cyclical model invalidation detected (layers:64)") != std::string::npos;
    EXPECT_EQ(logged, 3u);
}

// The hook destroys f after its models were accepted, while the rebuild is still working on it.
// The rebuild has to notice that and go on to g.
TEST_F(FrameContentTest, AHandlerThatDestroysItsFrameDuringThePaintEndsTheRebuildCleanly) {
    const uint32_t f = Window("f");
    const uint32_t g = Window("g");
    m_onPaint = [f](uint32_t frameId) {
        if (frameId == f)
            FrameDestroy(f);
    };
    Pass();
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(ModelCount(g), 2u) << "the next frame is rebuilt as usual";
}

TEST_F(FrameContentTest, ModelsOutsideARebuildOfTheirLayerAreRefused) {
    const uint32_t f = Window("f");
    Pass();
    // A real model makes the layer number the only thing wrong in the first two calls: layer 2
    // exists but is not being rebuilt, and layer 10 is out of range.
    HGrModel model = NewModel();
    EXPECT_ASSERT_DEATH(FrameSetContentModels(f, 1, &model, 2), "s_layerInvalid & 1 << layer");
    EXPECT_ASSERT_DEATH(FrameSetContentModels(f, 1, &model, 10), "layer < FRAME_CONTENT_LAYERS");
    EXPECT_ASSERT_DEATH(FrameSetContentModels(f, 1, nullptr, 2), "!modelCount || models");
    EXPECT_ASSERT_DEATH(FrameFadeOpacity(f, 0, 1, -1, 0), "seconds >= 0");
    EXPECT_ASSERT_DEATH(FrameSetOpacity(f, 1.5f), "opacity <= 1");
    HandleClose(model);
}

TEST_F(FrameContentTest, TheCaretShowsOnlyInTheFocusedFrameAndBlinksAfterHalfASecond) {
    // Layer 7 is the caret's layer; the plain rectangle painted there stands in for the caret.
    m_paintLayers = {7};
    const uint32_t a = Window("a");
    const uint32_t b = Window("b");
    // Blinking leaves the model in its layer and switches the submodel's visible flag, so counting
    // models would not tell the two phases apart.
    auto shown = [](uint32_t f) {
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(f), 7);
        return models && !models->empty() && IGrModelDeref(models->front())->m_submodel[0].visible != 0;
    };
    // Focus through the state word until the key part brings the focus.
    FrameStateChange(Frame::FromId(a), FRAME_STATE_FOCUS, 0, 0);
    struct Step {
        float seconds;
        bool aShown;
    };
    // The caret flips once more than half a second has passed since the last flip. The sums are
    // 0.25, 0.5 (not yet more), 0.5625 (off, counting restarts), 0.5 (not yet), 0.5625 (on). These
    // fractions are exact in binary, so the boundary at 0.5 is hit precisely.
    const Step steps[] = {{0.25f, true}, {0.25f, true}, {0.0625f, false}, {0.5f, false}, {0.0625f, true}};
    for (const Step& step : steps) {
        Pass(step.seconds);
        EXPECT_EQ(shown(a), step.aShown);
        EXPECT_FALSE(shown(b));
    }
    // The focus moves without a pass, so the visible flags must follow the state change itself.
    // The model in b was already built by the passes above.
    FrameStateChange(Frame::FromId(a), 0, FRAME_STATE_FOCUS, 0);
    FrameStateChange(Frame::FromId(b), FRAME_STATE_FOCUS, 0, 0);
    EXPECT_FALSE(shown(a));
    EXPECT_TRUE(shown(b)) << "the caret moves with the focus, shown at once";
}

// Held for a whole-program test's pictures, the caret stays shown however long the
// frames take, from the phase it was in; let go, it blinks again.
TEST_F(FrameContentTest, AHeldCaretStaysShownUntilLetGo) {
    m_paintLayers = {7};
    const uint32_t a = Window("a");
    auto shown = [](uint32_t f) {
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(f), 7);
        return models && !models->empty() && IGrModelDeref(models->front())->m_submodel[0].visible != 0;
    };
    FrameStateChange(Frame::FromId(a), FRAME_STATE_FOCUS, 0, 0);
    // A single pass longer than half a second turns the caret off.
    Pass(0.625f);
    ASSERT_FALSE(shown(a)) << "blinked off";
    FrameHoldCaretForTests(true);
    EXPECT_TRUE(shown(a)) << "shown at once";
    // Two of these lengths exceed the half second and would flip a caret that is not held.
    for (float seconds : {0.625f, 0.25f, 3.0f}) {
        Pass(seconds);
        EXPECT_TRUE(shown(a));
    }
    FrameHoldCaretForTests(false);
    Pass(0.625f);
    EXPECT_FALSE(shown(a)) << "blinking again";
}

TEST_F(FrameContentTest, ModalFramesDimTheScreenBehindThemWithOneSharedMaterial) {
    EXPECT_FALSE(FrameContentBackdropMaterial());
    const uint32_t first = Window("first", 0, FRAME_STYLE_MODAL);
    // A pass of no time creates the backdrop without advancing its fade, so the steps below start
    // from alpha 0.
    Pass(0);
    HGrMaterial shared = FrameContentBackdropMaterial();
    ASSERT_TRUE(shared) << "made for the first modal frame's backdrop";
    auto alpha = [](uint32_t f) {
        HGrModel model = FrameContentBackdropModel(Frame::FromId(f));
        return model ? IGrModelDeref(model)->m_submodel[0].color >> 24 : 0xFFFFu;
    };
    const struct {
        float seconds;
        unsigned alpha;
    } steps[] = {{0, 0}, {0.125f, 38}, {0.125f, 51}, {0.5f, 51}};
    for (const auto& step : steps) {
        Pass(step.seconds);
        EXPECT_EQ(alpha(first), step.alpha);
    }
    const uint32_t second = Window("second", 0, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameContentBackdropMaterial(), shared);
    // The frame that caused the material to be made goes first, which shows that its lifetime
    // depends on the last user and not on the first.
    FrameDestroy(first);
    EXPECT_EQ(FrameContentBackdropMaterial(), shared) << "the second still uses it";
    FrameDestroy(second);
    EXPECT_FALSE(FrameContentBackdropMaterial()) << "released with the last";
}

TEST_F(FrameContentTest, AMoveKeepsTheModelsAndAResizeRebuildsEveryLayer) {
    const uint32_t f = Window("f");
    Pass();
    m_paints.clear();
    FrameSetPos(f, FrameVec2{40, 30});
    Pass();
    EXPECT_TRUE(m_paints[f].empty()) << "models are placed at their rectangle when drawn";
    // Only the width changes, and that alone makes all layers stale.
    FrameSetSize(f, FrameVec2{120, 50});
    Pass();
    EXPECT_EQ(m_paints[f], std::vector<uint32_t>{0xFFFFFFFFu});
}

namespace {

// Where a point of a model lands under its world transform.
FrameVec2 Landed(HGrModel model, float x, float y) {
    float p[3] = {x, y, 0};
    // The model's transform is read through the world stack, so the push and pop leave the
    // caller's matrix as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(model, 0);
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, p);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return FrameVec2{p[0], p[1]};
}

void ExpectAt(FrameVec2 expected, FrameVec2 got, const char* what) {
    EXPECT_NEAR(expected.x, got.x, 1e-3) << what;
    EXPECT_NEAR(expected.y, got.y, 1e-3) << what;
}

} // namespace

// A model's own transform (set straight on it in the paint, or later through the
// frame) lies under the frame's placement: the placement does not replace it, a move
// places it anew, and a model its owner keeps leaves the layer with its own transform.
TEST_F(FrameContentTest, TheLayerPlacementComposesWithTheModelsOwnTransform) {
    m_paintLayers = {};
    HGrModel turned = nullptr, kept = NewModel();
    // Layer 1 gets two models per paint: a new turned one, and one that the test keeps and offers
    // again at each rebuild.
    m_onPaint = [&](uint32_t frameId) {
        HGrModel model = NewModel();
        // A quarter turn: (x, y) becomes (-y, x).
        static const float s_axes[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, s_axes[0], s_axes[1], s_axes[2]);
        // The model takes its transform from the top of the world stack, so the quarter turn has
        // to be built there on an identity first.
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameSetContentModels(frameId, 1, &model, 1);
        // Closes the handle from an earlier paint; on the first paint there is none yet.
        HandleCloseSafe(turned);
        turned = model; // the test keeps a handle of its own
        FrameSetContentModels(frameId, 1, &kept, 1);
    };
    const uint32_t f = Window("f");
    Pass();
    // The turn sends (0, 5) to (-5, 0), and the frame's corner at (10, 10) then makes it (5, 10).
    // In the other order the corner would be turned too.
    ExpectAt(FrameVec2{10 - 5, 10 + 0}, Landed(turned, 0, 5), "turned, then placed at the frame's corner");
    ExpectAt(FrameVec2{10 + 2, 10 + 3}, Landed(kept, 2, 3), "placed");

    FrameSetPos(f, FrameVec2{40, 30});
    Pass();
    ExpectAt(FrameVec2{40 - 5, 30}, Landed(turned, 0, 5), "placed anew after the move");

    GrTransformPush(GR_TRANSFORM_WORLD);
    // Starting from identity makes the offset of 7 the model's whole own transform.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float by[3] = {7, 0, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, by);
    FrameSetContentModelTransform(f, kept);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Checked before any pass: the new transform takes effect at once, with the frame's placement
    // still applied, so 40 + 7 gives 47.
    ExpectAt(FrameVec2{40 + 7, 30}, Landed(kept, 0, 0), "its own offset under the placement");
    FrameSetPos(f, FrameVec2{50, 30});
    Pass();
    ExpectAt(FrameVec2{50 + 7, 30}, Landed(kept, 0, 0), "the offset kept through a move");

    // With no hook and no paint layers the next rebuild puts nothing into layer 1, so the kept
    // model leaves it and loses the frame's placement.
    m_onPaint = nullptr;
    FrameInvalidateContent(f);
    Pass();
    ExpectAt(FrameVec2{7, 0}, Landed(kept, 0, 0), "out of the layer: its own transform again");
    HandleClose(turned);
    HandleClose(kept);
}

} // namespace FrContentTestLocal
