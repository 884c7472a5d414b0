// Frame render cache: the draw order's numbers and its popups and overlays, the draw
// list's viewports and shared batch slots, the view calls of frames with a 3-D view,
// the draw-all count, and the cache counts of models when content changes or a
// viewport handler changes the tree under the draw.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Engine/Frame/FrameRedraw.h"

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <map>
#include <set>
#include <sstream>

namespace FrCacheTestLocal {

namespace {

class FrCacheTest : public FrameTest {
public: // the table's builders call the helpers
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        FrameTest::SetUp();
        m_context->property->flags = 0; // the game's interactive context, where graphics objects are made
        m_material = GrBuildSolidMaterial(0xFFFFFFFF, 0x3E0, 0);
        m_layers.clear(); // ids come back in the next case of a table
        m_border.clear();
        m_views.clear();
        Size(800, 600);
        // Class 0 paints one quad into each of its frame's layers being rebuilt, answers
        // its border, and counts its view calls.
        Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_PAINT) {
                const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
                for (uint32_t layer : m_layers[hdr->frameId])
                    if (paint->layers & 1u << layer) {
                        const float rect[4] = {0, 0, 10, 10};
                        FrameSetContentMaterial(hdr->frameId, rect, m_material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer,
                                                nullptr);
                    }
            } else if (hdr->msgId == FRAME_MSG_GET_BORDER && m_border.count(hdr->frameId)) {
                *(FrameRect*)result = m_border[hdr->frameId];
            } else if (hdr->msgId == FRAME_MSG_VIEWPORT) {
                m_views.push_back(FrTestState::Name(hdr->frameId));
                m_viewRecord = *(const FrameMsgViewport*)msg;
                if (m_onView)
                    m_onView(hdr->frameId);
            } else if (hdr->msgId == FRAME_MSG_RENDERED && m_onRendered) {
                m_onRendered(hdr->frameId);
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        FrTestState::Reset();
        m_onView = nullptr;
        m_onRendered = nullptr;
        FrameTest::TearDown();
        if (m_material)
            HandleClose(m_material);
    }
    uint32_t Window(const char* name, std::vector<uint32_t> layers, FrameVec2 pos = {10, 10},
                    FrameVec2 dims = {100, 50}, uint32_t parent = 0, uint32_t styles = 0) {
        const uint32_t id = Make<0>(name, parent, styles);
        m_layers[id] = std::move(layers);
        FrameMove(id, pos, dims);
        return id;
    }
    // One draw of the tree and the end of the device's frame, as a render has.
    void Draw(float elapsed) {
        FrameCacheDraw(elapsed);
        GrDeviceEndFrame(m_device);
    }
    // Each frame's models by name ("a.1": frame a's model in layer 1).
    std::map<HGrModel, std::string> ModelNames() {
        std::map<HGrModel, std::string> names;
        for (const auto& [id, name] : FrTestState::s_names) {
            if (!FrameIsValid(id))
                continue;
            if (HGrModel backdrop = FrameContentBackdropModel(Frame::FromId(id)))
                names[backdrop] = name + ".backdrop";
            for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
                if (const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(id), layer))
                    for (HGrModel model : *models)
                        names[model] = name + "." + std::to_string(layer);
        }
        return names;
    }
    // The draw list in words: "frame a", "client a", "view a", "draw a.1 b.1".
    std::string List() {
        const std::map<HGrModel, std::string> names = ModelNames();
        static const char* kinds[] = {"draw", "view", "client", "frame"};
        std::string text;
        for (const FrameDrawCommandInfo& cmd : FrameCacheDrawList()) {
            text += text.empty() ? "" : " | ";
            text += kinds[cmd.kind];
            if (cmd.kind) {
                text += " " + (cmd.frameId == 1 ? std::string("root") : FrTestState::Name(cmd.frameId));
                continue;
            }
            for (HGrModel model : cmd.models) {
                const auto found = names.find(model);
                text += " " + (found != names.end() ? found->second : std::string("?"));
            }
        }
        return text;
    }
    static std::string Order() {
        std::string text;
        const TArray<Frame*>* order = FrameCacheDrawOrder();
        for (unsigned i = 0; i < order->Count(); ++i) {
            const Frame* frame = order->Data()[i];
            text += (text.empty() ? "" : " ") +
                    (frame->msg.m_id == 1 ? std::string("root") : FrTestState::Name(frame->msg.m_id)) + ":" +
                    std::to_string(FrameCacheDrawOrderNumber(frame));
        }
        return text;
    }
    // The viewport records of the recorded commands since the last clear.
    static std::vector<std::string> Viewports() {
        std::vector<std::string> lines;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
            std::istringstream in(GrCmdDecode(buffer.bytes.data(), buffer.bytes.size()));
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("viewport ", 0) == 0)
                    lines.push_back(line.substr(0, line.find(" apply")));
        }
        return lines;
    }

    HGrMaterial m_material = nullptr;
    std::map<uint32_t, std::vector<uint32_t>> m_layers;
    std::map<uint32_t, FrameRect> m_border;
    std::vector<std::string> m_views;
    FrameMsgViewport m_viewRecord = {};
    std::function<void(uint32_t frameId)> m_onView;
    std::function<void(uint32_t frameId)> m_onRendered;
};

// ---- the draw order ---------------------------------------------------------------------------------

TEST_F(FrCacheTest, SiblingsOfOneDepthShareANumberAndEveryNumberDrawsBeforeTheNext) {
    const uint32_t a = Window("a", {});
    const uint32_t b = Window("b", {});
    Window("a1", {}, {0, 0}, {10, 10}, a);
    Window("b1", {}, {0, 0}, {10, 10}, b);
    const uint32_t c = Window("c", {});
    FrameSetDepthLayer(c, 1);
    Pass();
    // b's child shares a1's number; c, deeper, comes after everything walked before it.
    EXPECT_EQ(Order(), "root:0 a:1 b:1 a1:2 b1:2 c:3");
}

TEST_F(FrCacheTest, PopupsFollowTheTreeLastActivatedOnTopAndOverlaysFollowByDepth) {
    const uint32_t o1 = Window("o1", {}, {0, 0}, {10, 10}, 0, FRAME_STYLE_OVERLAY);
    const uint32_t o2 = Window("o2", {}, {0, 0}, {10, 10}, 0, FRAME_STYLE_OVERLAY);
    FrameSetDepthLayer(o1, 5);
    FrameSetDepthLayer(o2, 2);
    const uint32_t p1 = Window("p1", {}, {0, 0}, {10, 10}, 0, FRAME_STYLE_POPUP);
    Window("p2", {}, {0, 0}, {10, 10}, 0, FRAME_STYLE_POPUP);
    const uint32_t a = Window("a", {});
    Window("a1", {}, {0, 0}, {10, 10}, a);
    FrameActivate(p1);
    Pass();
    EXPECT_EQ(Order(), "root:0 a:1 a1:2 p2:3 p1:4 o2:5 o1:6");
}

TEST_F(FrCacheTest, AFrameAtOpacityZeroLeavesTheOrderWithItsSubtreeUntilItRises) {
    const uint32_t a = Window("a", {});
    Window("a1", {}, {0, 0}, {10, 10}, a);
    Window("b", {});
    Pass();
    EXPECT_EQ(Order(), "root:0 a:1 b:1 a1:2");
    FrameSetOpacity(a, 0);
    EXPECT_EQ(Order(), "root:0 b:1");
    FrameSetOpacity(a, 0.5f);
    EXPECT_EQ(Order(), "root:0 a:1 b:1 a1:2");
}

// The interface hidden when the frame system ends (a -noui start never shows it again)
// is shown by the next start.
TEST_F(FrCacheTest, TheShutDownShowsAnInterfaceItFoundHidden) {
    EXPECT_FALSE(FrameDrawAllPush(0));
    FrameCacheShutdown();
    EXPECT_TRUE(FrameIsDrawAll());
}

TEST_F(FrCacheTest, CrossingBetweenMinusOneAndZeroDrawAllDropsTheOrder) {
    const uint32_t a = Window("a", {});
    Window("a1", {}, {0, 0}, {10, 10}, a);
    const uint32_t b = Window("b", {});
    const uint32_t b1 = Window("b1", {}, {0, 0}, {10, 10}, b);
    FrameSetDrawn(a, 0);
    FrameSetDrawn(b1, 0);
    Pass();
    EXPECT_TRUE(FrameIsDrawAll());
    EXPECT_EQ(Order(), "root:0 a:1 b:1 a1:2 b1:2");
    EXPECT_FALSE(FrameDrawAllPush(0));
    EXPECT_FALSE(FrameIsDrawAll());
    // The interface hidden: only the frames that cleared the flag, as a world view does,
    // draw their own content; the others (born with it) do not, but their children are
    // walked: b1 draws under b.
    EXPECT_EQ(Order(), "a:1 b1:2");
    FrameSetDrawn(b1, 1);
    EXPECT_EQ(Order(), "a:1") << "a change of the flag while hidden drops the order";
    EXPECT_FALSE(FrameDrawAllPush(0));
    EXPECT_FALSE(FrameDrawAllPush(1));
    EXPECT_TRUE(FrameDrawAllPush(1));
    EXPECT_EQ(Order(), "root:0 a:1 b:1 a1:2 b1:2");
}

// ---- the draw list ----------------------------------------------------------------------------------

TEST_F(FrCacheTest, TheDrawListAsTable) {
    struct Case {
        const char* what;
        std::function<void(FrCacheTest* t)> build;
        const char* list;
    };
    const Case cases[] = {
        {"two frames of one number and one viewport interleave their layers through the shared slots",
         [](FrCacheTest* t) {
             t->Window("a", {1, 2});
             t->Window("b", {1, 2});
         },
         "frame root | frame a | draw a.1 b.1 | draw a.2 b.2"},
        {"a deeper frame flushes the slots first",
         [](FrCacheTest* t) {
             t->Window("a", {1, 2});
             FrameSetDepthLayer(t->Window("b", {1}), 1);
         },
         "frame root | frame a | draw a.1 | draw a.2 | draw b.1"},
        {"the client layers draw in the client viewport, layer 9 back in the frame's",
         [](FrCacheTest* t) {
             const uint32_t a = t->Window("a", {1, 5, 9});
             t->m_border[a] = FrameRect{4, 4, 4, 4};
         },
         "frame root | frame a | draw a.1 | client a | draw a.5 | frame a | draw a.9"},
        {"a modal frame's backdrop dims the whole screen, in a batch of its own before the frame",
         [](FrCacheTest* t) {
             t->Window("a", {1});
             t->Window("m", {1}, {200, 200}, {100, 50}, 0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
         },
         "frame root | frame a | draw a.1 | frame root | draw m.backdrop | frame m | draw m.1"},
        {"an off-screen frame adds nothing",
         [](FrCacheTest* t) {
             t->Window("a", {1});
             t->Window("gone", {1}, {-5000, -5000});
         },
         "frame root | frame a | draw a.1"},
        {"a frame whose layers end stops before its later passes",
         [](FrCacheTest* t) {
             const uint32_t a = t->Window("a", {1});
             t->m_border[a] = FrameRect{4, 4, 4, 4};
         },
         "frame root | frame a | draw a.1"},
        {"a frame with its own view gets its call in the client pass though it has no layers",
         [](FrCacheTest* t) {
             t->Window("v", {}, {10, 10}, {100, 50}, 0, FRAME_STYLE_MOUSE_NORMALIZED);
         },
         "frame root | frame v | view v"},
        {"a frame's own view draws over everything batched before it, a sibling's layers included",
         [](FrCacheTest* t) {
             t->Window("a", {1});
             t->Window("v", {1, 5}, {10, 10}, {100, 50}, 0, FRAME_STYLE_MOUSE_NORMALIZED);
         },
         "frame root | frame a | draw a.1 v.1 | view v | draw v.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.build(this);
        Pass(); // borders apply at layout
        FrameLayoutMarkAll();
        Pass();
        EXPECT_EQ(List(), c.list);
    }
}

TEST_F(FrCacheTest, AnEmptyClientRectangleStillDrawsTheFrameRectangleLayers) {
    const uint32_t a = Window("a", {1, 5, 9});
    m_border[a] = FrameRect{4, 4, 4, 4};
    Pass();
    FrameLayoutMarkAll();
    Pass();
    EXPECT_EQ(List(), "frame root | frame a | draw a.1 | client a | draw a.5 | frame a | draw a.9");
    // Narrower than its borders: the layers drawn in the frame rectangle stay until the
    // next rebuild, and the client pass adds nothing, not even its viewport.
    FrameMove(a, FrameVec2{10, 10}, FrameVec2{6, 50});
    FrameLayoutPass();
    EXPECT_EQ(List(), "frame root | frame a | draw a.1 | frame a | draw a.9");
}

TEST_F(FrCacheTest, ARepeatedRectangleWritesNoViewportAndTheDrawEndsOnTheWholeScreen) {
    Window("a", {1});
    Window("b", {1});
    Pass();
    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    FrameCacheDraw(0.1f);
    GrDeviceEndFrame(m_device);
    const FrameVec2 screen = FrameGetScreenDims();
    char a[128];
    snprintf(a, sizeof(a), "viewport x0=%g y0=%g x1=%g y1=%g", 10 / screen.x, 10 / screen.y, 110 / screen.x,
             60 / screen.y);
    const std::string whole = "viewport x0=0 y0=0 x1=1 y1=1";
    EXPECT_EQ(Viewports(), (std::vector<std::string>{whole, a, whole}));
}

TEST_F(FrCacheTest, AViewFrameIsCalledOncePerDrawWithItsViewportAndNotWithoutViewport) {
    const uint32_t v = Window("v", {1, 5}, {10, 10}, {100, 50}, 0, FRAME_STYLE_MOUSE_NORMALIZED);
    Pass();
    Draw(0.25f);
    Draw(0.25f);
    EXPECT_EQ(m_views, (std::vector<std::string>{"v", "v"}));
    const FrameVec2 screen = FrameGetScreenDims();
    EXPECT_FLOAT_EQ(m_viewRecord.elapsed, 0.25f);
    EXPECT_FLOAT_EQ(m_viewRecord.viewport[0], 10 / screen.x);
    EXPECT_FLOAT_EQ(m_viewRecord.viewport[3], 60 / screen.y);
    m_views.clear();
    FrameEnableViewport(v, 0);
    Draw(0.25f);
    EXPECT_TRUE(m_views.empty());
}

// ---- cache counts ------------------------------------------------------------------------------------

TEST_F(FrCacheTest, AContentChangeReleasesTheCacheCountsBeforeAnyModelCloses) {
    const uint32_t a = Window("a", {1, 2});
    const uint32_t b = Window("b", {1});
    Pass();
    ASSERT_EQ(List(), "frame root | frame a | draw a.1 b.1 | draw a.2");
    HGrModel kept = FrameContentLayer(Frame::FromId(a), 1)->front();
    EXPECT_EQ(IGrModelDeref(kept)->m_cachedCount, 1u);
    // Rebuilding layer 2 closes its model; the list lets go of every model first.
    FrameInvalidateContentLayers(a, 1u << 2);
    Pass();
    EXPECT_EQ(IGrModelDeref(kept)->m_cachedCount, 0u);
    EXPECT_EQ(List(), "frame root | frame a | draw a.1 b.1 | draw a.2");
    EXPECT_EQ(IGrModelDeref(kept)->m_cachedCount, 1u);
    // A frame destroyed with its models in the list never closes a cached model.
    FrameDestroy(b);
    EXPECT_EQ(IGrModelDeref(kept)->m_cachedCount, 0u);
    EXPECT_EQ(List(), "frame root | frame a | draw a.1 | draw a.2");
}

TEST_F(FrCacheTest, AViewHandlerThatDestroysALaterFrameStopsTheDrawAndTheNextRenderDrawsTheNewList) {
    Window("v", {1}, {10, 10}, {100, 50}, 0, FRAME_STYLE_MOUSE_NORMALIZED);
    const uint32_t w = Window("w", {1}, {300, 300}, {50, 50});
    FrameSetDepthLayer(w, 1);
    Pass();
    ASSERT_EQ(List(), "frame root | frame v | draw v.1 | view v | frame w | draw w.1");
    m_onView = [w](uint32_t) {
        if (FrameIsValid(w))
            FrameDestroy(w);
    };
    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    FrameCacheDraw(0.1f);
    GrDeviceEndFrame(m_device);
    const std::vector<std::string> drawn = Viewports();
    // The root's viewport, v's, then straight back to the whole screen: nothing after the call.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn.back(), "viewport x0=0 y0=0 x1=1 y1=1");
    EXPECT_FALSE(FrameIsValid(w));
    m_views.clear();
    Draw(0.1f);
    EXPECT_EQ(m_views, (std::vector<std::string>{"v"}));
    EXPECT_EQ(List(), "frame root | frame v | draw v.1 | view v");
}

} // namespace

namespace {

TEST_F(FrCacheTest, AViewHandlerThatDestroysAFrameAlreadyDrawnClosesItsModelsOnlyAfterTheFrame) {
    const uint32_t w = Window("w", {1}, {300, 300}, {50, 50});
    FrameSetDepthLayer(Window("v", {1}, {10, 10}, {100, 50}, 0, FRAME_STYLE_MOUSE_NORMALIZED), 1);
    Pass();
    ASSERT_EQ(List(), "frame root | frame w | draw w.1 | frame v | draw v.1 | view v");
    m_onView = [w](uint32_t) {
        if (FrameIsValid(w))
            FrameDestroy(w);
    };
    // w's model is queued for this frame's render when its frame dies.
    Draw(0.1f);
    EXPECT_FALSE(FrameIsValid(w));
    Pass();
    EXPECT_EQ(List(), "frame root | frame v | draw v.1 | view v");
}

} // namespace

} // namespace FrCacheTestLocal

// ---- drawing only the frames that change ------------------------------------------------------------

namespace FrCacheTestLocal {

namespace {

int s_batches, s_presents, s_skips, s_blackClears;

class FrDrawOnlyChangedTest : public FrCacheTest {
protected:
    void SetUp() override {
        FrCacheTest::SetUp();
        FrameSetDrawOnlyChanged(true);
        Tick(16);
    }
    void TearDown() override {
        FrameSetDrawOnlyChanged(false);
        FrCacheTest::TearDown();
    }
    // What one render handed the device: "drawn" (batches, then a present; "from black"
    // when a clear of the colour to black came before the first batch) or "kept" (no
    // batch, and the frame's end without a present).
    std::string RenderOnce() {
        s_batches = s_presents = s_skips = s_blackClears = 0;
        GrRecordingSetAction([](uint32_t, const uint8_t* record) {
            const uint32_t type = DdiGetU32(record, 4);
            if (type == DDI_CMD_CLEAR && !s_batches && (DdiGetU32(record, DdiClear::FLAGS) & GR_CLEAR_COLOR) &&
                DdiGetU32(record, DdiClear::COLOR) == 0xFF000000)
                ++s_blackClears;
            else if (type == DDI_CMD_DRAW_BATCH)
                ++s_batches;
            else if (type == DDI_CMD_PRESENT)
                ++(DdiGetU32(record, DdiPresent::SKIP) ? s_skips : s_presents);
        });
        Render();
        GrDeviceFlush(m_device);
        GrRecordingSetAction(nullptr);
        if (s_batches && s_presents == 1 && !s_skips)
            return s_blackClears ? "drawn from black" : "drawn";
        if (!s_batches && !s_presents && s_skips == 1)
            return "kept";
        return "batches " + std::to_string(s_batches) + ", presents " + std::to_string(s_presents) + ", kept " +
               std::to_string(s_skips);
    }
    // What a change sets off may take a frame more (a size lays out, then repaints):
    // the render after at most one more drawn frame.
    std::string Settle() {
        const std::string next = RenderOnce();
        return next == "kept" ? next : RenderOnce();
    }
    HGrModel ModelOf(uint32_t frameId, unsigned layer) {
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), layer);
        return models && !models->empty() ? models->front() : nullptr;
    }
};

// After a drawn frame the next render draws only when something it shows may have
// changed; each change is followed by a drawn frame, then the picture is kept again.
TEST_F(FrDrawOnlyChangedTest, ARenderDrawsOnlyAfterAChange) {
    const uint32_t a = Window("a", {1});
    Pass();
    EXPECT_EQ(RenderOnce(), "drawn from black") << "the first frame";
    EXPECT_EQ(Settle(), "kept") << "nothing changed";
    EXPECT_EQ(RenderOnce(), "kept") << "still nothing";
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a model's colour",
         [&] {
             const uint32_t red = 0xFFFF0000;
             GrModelSetColor(ModelOf(a, 1), &red);
         }},
        {"a model hidden", [&] { GrModelSetSubmodelFlag(ModelOf(a, 1), 0); }},
        {"the frame moved",
         [&] {
             FrameMove(a, FrameVec2{30, 30}, FrameVec2{100, 50});
         }},
        {"a mouse move",
         [&] {
             const EventMouse move = {5, 0, 0.5f, 0.5f, 0, 0};
             Dispatch(EVENT_MOUSE_MOVE, &move, sizeof(move));
         }},
        {"the screen's size", [&] { Size(800, 600); }},
        {"the haze",
         [&] {
             const uint32_t grey = 0xFF808080;
             GrDeviceSetHaze(m_device, grey, 10, 100);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        EXPECT_EQ(RenderOnce(), "drawn from black");
        EXPECT_EQ(Settle(), "kept");
    }
}

// Some frames move on their own: a frame with a 3-D view of its own, and anyone who
// listens at the render's end, have every frame drawn while they are there.
TEST_F(FrDrawOnlyChangedTest, ViewsAndListenersAtTheRendersEndHaveEveryFrameDrawn) {
    const uint32_t a = Window("a", {1});
    Pass();
    EXPECT_EQ(RenderOnce(), "drawn from black");
    EXPECT_EQ(Settle(), "kept");
    for (const uint32_t msg : {FRAME_MSG_RENDERED, FRAME_MSG_FRAME_END}) {
        SCOPED_TRACE(msg);
        FrameSubscribe(a, msg);
        EXPECT_EQ(RenderOnce(), "drawn from black");
        EXPECT_EQ(RenderOnce(), "drawn from black");
        FrameUnsubscribe(a, msg);
        EXPECT_EQ(RenderOnce(), "kept") << "the last drawn frame is the picture again";
    }
    const uint32_t v = Window("v", {1}, {200, 10}, {100, 50}, 0, FRAME_STYLE_MOUSE_NORMALIZED);
    Pass();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RenderOnce(), "drawn from black") << i;
    EXPECT_EQ(m_views.size(), 3u);
    FrameDestroy(v);
    EXPECT_EQ(RenderOnce(), "drawn from black");
    EXPECT_EQ(RenderOnce(), "kept");
}

// A handler at the render's start may draw into a texture of its own before the frame
// draws (a character's portrait on the character select): the device takes the target
// there as it does while every frame is drawn, and the frame still starts from black.
TEST_F(FrDrawOnlyChangedTest, AHandlerAtTheRendersStartMayDrawIntoATextureOfItsOwn) {
    const uint32_t a = Window("a", {1});
    Pass();
    HGrTexture portrait = GrTextureCreateRenderTarget(ImgDims{64, 64}, 0);
    ASSERT_NE(portrait, nullptr);
    m_onRendered = [&](uint32_t) {
        GrDeviceSetRenderTarget(nullptr, portrait, 1);
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceFlush(nullptr);
    };
    FrameSubscribe(a, FRAME_MSG_RENDERED);
    // What reached the device, in order, with repeats of a kind in a row shown once.
    static std::vector<std::string> s_seen;
    AssertCapture asserts;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        s_seen.clear();
        GrRecordingSetAction([](uint32_t, const uint8_t* record) {
            std::string kind;
            switch (DdiGetU32(record, 4)) {
                case DDI_CMD_CLEAR:
                    if (!(DdiGetU32(record, DdiClear::FLAGS) & GR_CLEAR_COLOR))
                        return; // the depth after a new size
                    kind = DdiGetU32(record, DdiClear::COLOR) == 0xFF000000 ? "black" : "clear";
                    break;
                case DDI_CMD_RENDER_TARGET:
                    kind = DdiGetU32(record, DdiRenderTarget::TEXTURE) == DDI_INVALID_ID ? "window" : "texture";
                    break;
                case DDI_CMD_DRAW_BATCH:
                    kind = "draw";
                    break;
                case DDI_CMD_PRESENT:
                    kind = DdiGetU32(record, DdiPresent::SKIP) ? "kept" : "present";
                    break;
                default:
                    return;
            }
            if (s_seen.empty() || s_seen.back() != kind)
                s_seen.push_back(kind);
        });
        Render();
        GrDeviceFlush(m_device);
        GrRecordingSetAction(nullptr);
        EXPECT_EQ(s_seen, (std::vector<std::string>{"black", "texture", "clear", "window", "draw", "present"}));
    }
    EXPECT_TRUE(asserts.Reports().empty()) << asserts.Reports().front().expression;
    FrameUnsubscribe(a, FRAME_MSG_RENDERED);
    HandleClose(portrait);
}

// A window nobody can see (no desktop shows it, and neither a copy nor a frame file of its
// pictures is kept) has no frame drawn, not even one with a 3-D view or a listener at the
// render's start, while the frames' logic goes on; a frame that is read back (a listener
// at the render's end, as a screenshot is) is drawn, and so is the first one seen again.
TEST_F(FrDrawOnlyChangedTest, AWindowNobodyCanSeeHasNoFrameDrawn) {
    const std::string folder = getenv("QV_PRESENT_DIR") ? getenv("QV_PRESENT_DIR") : "";
    unsetenv("QV_PRESENT_DIR");
    const uint32_t a = Window("a", {1});
    Window("v", {1}, {200, 10}, {100, 50}, 0, FRAME_STYLE_MOUSE_NORMALIZED);
    Pass();
    int rendered = 0;
    m_onRendered = [&](uint32_t) { ++rendered; };
    FrameSubscribe(a, FRAME_MSG_RENDERED);
    struct Case {
        const char* name;
        bool keep;         // the window model keeps each picture
        bool frameFiles;   // QV_PRESENT_DIR names a folder
        bool readAtTheEnd; // someone listens at the render's end
        const char* expected;
    };
    const Case cases[] = {
        {"nobody looks", false, false, false, "kept"},
        {"a screenshot", false, false, true, "drawn from black"},
        {"the model keeps the pictures", true, false, false, "drawn from black"},
        {"frame files", false, true, false, "drawn from black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatWindowKeepPresented(c.keep);
        if (c.frameFiles)
            setenv("QV_PRESENT_DIR", TestTempDir().c_str(), 1);
        if (c.readAtTheEnd)
            FrameSubscribe(a, FRAME_MSG_FRAME_END);
        m_views.clear();
        rendered = 0;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(RenderOnce(), c.expected) << i;
        EXPECT_EQ(rendered, 2) << "the frames' logic runs every render";
        EXPECT_EQ(m_views.empty(), std::string(c.expected) == "kept") << "the 3-D view is drawn only when seen";
        EXPECT_EQ(FrameIsUnseen(), std::string(c.expected) == "kept") << "what the program's frame rate follows";
        if (c.readAtTheEnd)
            FrameUnsubscribe(a, FRAME_MSG_FRAME_END);
        unsetenv("QV_PRESENT_DIR");
    }
    PlatWindowKeepPresented(true);
    FrameUnsubscribe(a, FRAME_MSG_RENDERED);
    if (!folder.empty())
        setenv("QV_PRESENT_DIR", folder.c_str(), 1);
}

// Off, as tests and tools keep it, every render draws and presents over what the last
// one left.
TEST_F(FrDrawOnlyChangedTest, OffEveryRenderDraws) {
    FrameSetDrawOnlyChanged(false);
    Window("a", {1});
    Pass();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RenderOnce(), "drawn") << i;
    EXPECT_FALSE(FrameIsUnseen());
}

} // namespace

} // namespace FrCacheTestLocal
