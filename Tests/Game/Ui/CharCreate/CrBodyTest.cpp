// The pages of the body state: the height slider's range and the height it writes, the
// slider following the preview character off screen and back, and the item colours: a
// head colour ticks "ShowHead", an undyeable head item hides its colours, the resting
// opacities by profession.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Game/Const/ConstItem.h"

#include <cmath>

namespace CrBodyTestLocal {

// The preview character's extent the scene answers (message 73).
UiPregameScreenSpan& Span() {
    static UiPregameScreenSpan span;
    return span;
}
int32_t SpanScene(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == 73 && result) {
        *(UiPregameScreenSpan*)result = Span();
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

std::map<uint32_t, uint32_t>& Types() {
    static std::map<uint32_t, uint32_t> types;
    return types;
}

class CrBodyTest : public CrTest {
protected:
    void SetUp() override {
        CrTest::SetUp();
        Span() = UiPregameScreenSpan{-0.5f, 0.5f};
        Types().clear();
        static const CrItemColorProcs procs = {[](uint32_t item) -> uint32_t {
            auto it = Types().find(item);
            return it == Types().end() ? 0 : it->second;
        }};
        CrItemColorSetProcs(&procs);
    }
    void TearDown() override {
        CrTest::TearDown();
        CrItemColorSetProcs(nullptr);
    }
    void Body(uint32_t profession = 1) {
        if (!m_scene) {
            CreateScene(nullptr);
            FrameSubclass(m_scene, CrStageRecorder, 0);
            FrameSubclass(m_scene, SpanScene, 0);
        }
        CreateFrame();
        FrameContext()->profession = profession;
        CrContextSetState(FrameContext(), CR_STATE_BODY);
        FrameLayoutPass();
        Step();
    }
    uint32_t Page(int32_t code) const { return CrChild(code); }
    uint32_t Slider() const { return FrameGetChild(Page(CR_CHILD_BODY_SCALE), CR_SCALE_CHILD_SLIDER); }
    uint32_t Slot(uint32_t slot) const { return FrameGetChild(Page(CR_CHILD_ITEM_COLOR), (int32_t)slot); }
    void Frames(int n, uint32_t ms = 50) {
        for (int i = 0; i < n; ++i)
            Step(ms);
    }
    int32_t Height() const {
        const uint32_t field = CrContextGetProperty(FrameContext(), CR_APPEARANCE_HEIGHT) & 0xF;
        return field & 0x8 ? (int32_t)field - 16 : (int32_t)field;
    }
};

TEST_F(CrBodyTest, TheSliderRunsFromMinusEightToSevenAndWritesThatHeight) {
    Body();
    const uint32_t slider = Slider();
    ASSERT_TRUE(slider);
    for (int32_t v = CR_HEIGHT_LOWEST; v <= CR_HEIGHT_HIGHEST; ++v) {
        FrameSendMessage(slider, 71, (void*)(intptr_t)v, nullptr);
        FrameNotifyParent(slider, 8, (void*)(intptr_t)v, nullptr);
        EXPECT_EQ(v, Height());
    }
    // The slider follows the context.
    int32_t value = 0;
    CrContextSetProperty(FrameContext(), CR_APPEARANCE_HEIGHT, (uint32_t)-3);
    FrameSendMessage(slider, 72, nullptr, &value);
    EXPECT_EQ(-3, value);
}

TEST_F(CrBodyTest, TheSliderFadesOutWhileThePreviewIsOffScreenAndComesBackWithIt) {
    Body();
    Frames(30);
    EXPECT_FLOAT_EQ(1, FrameGetOpacity(Slider()));
    // Laid along the character: from y1 - 48 on the page, y2 - y1 + 32 high.
    const FrameRect page = FrameGetFrameRect(Page(CR_CHILD_BODY_SCALE));
    const FrameRect slider = FrameGetFrameRect(Slider());
    const float height = page.top - page.bottom;
    const double px = FramePixelSize() + 0.01;
    EXPECT_NEAR(page.bottom + 0.25f * height - 48, slider.bottom, px);
    EXPECT_NEAR(0.5f * height + 32, slider.top - slider.bottom, px);

    struct Case {
        UiPregameScreenSpan span;
        bool shown;
    };
    const Case cases[] = {
        {{0, 0}, false},       {{-0.5f, 0.5f}, true},  {{-1.5f, 0.5f}, false},
        {{-0.5f, 0.5f}, true}, {{-0.5f, 1.2f}, false}, {{-0.4f, 0.6f}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.span.low << ".." << k.span.high);
        Span() = k.span;
        Frames(40);
        EXPECT_FLOAT_EQ(k.shown ? 1.0f : 0.0f, FrameGetOpacity(Slider()));
    }
}

// The slider's track is a strip of the track art whose texture sways sideways as the
// frames pass: its u shift stays within 0.011021, changes from frame to frame, and the v
// shift stays 0. The page's reference keeps the model the slider's layer holds.
TEST_F(CrBodyTest, TheTrackIsItsArtSwayingSideways) {
    const ImgFileBytes art = CpsWriterTexture(64, 64, [](unsigned x, unsigned) -> uint32_t {
        return x < 12 || x > 51 ? 0 : 0xFFD8B050;
    });
    m_archive->Write(CR_ART_SLIDER_TRACK, std::string(art.begin(), art.end()));
    Body();
    Frames(30);
    const std::vector<HGrModel>* track = FrameContentLayer(Frame::FromId(Slider()), 4);
    ASSERT_TRUE(track);
    ASSERT_EQ(1u, track->size());
    const CIGrModel* model = IGrModelDeref((*track)[0]);
    ASSERT_TRUE(model);
    std::vector<float> shifts;
    for (int i = 0; i < 6; ++i) {
        Step(50);
        ASSERT_GE(model->m_texture.Count(), 1u);
        const GrMatrix& m = model->m_texture.Data()[0];
        EXPECT_LE(std::fabs(m.m[0][3]), 0.011021f + 1e-6f);
        EXPECT_EQ(0.0f, m.m[1][3]);
        shifts.push_back(m.m[0][3]);
    }
    EXPECT_NE(shifts.front(), shifts.back()) << "it sways";
}

// The track's model goes with the creation: once its frames are gone and the frames'
// art cache is emptied, nothing holds the track's art, so a later read of the same
// name gets the file as it is then, not the texture an earlier page read.
TEST_F(CrBodyTest, NothingHoldsTheTrackArtOnceTheCreationIsGone) {
    const ImgFileBytes art = CpsWriterTexture(64, 64, [](unsigned, unsigned) -> uint32_t { return 0xFFD8B050; });
    m_archive->Write(CR_ART_SLIDER_TRACK, std::string(art.begin(), art.end()));
    Body();
    Frames(3);
    char16_t path[8];
    FileIdToPath(path, CR_ART_SLIDER_TRACK);
    const unsigned kNoMips = 0; // the track's art is read as one level
    ASSERT_TRUE(GrTextureFindFile(path, kNoMips)) << "the track's art is read";
    FrameDestroy(m_create);
    m_create = 0;
    Frames(1);
    FrameFreeModels();
    EXPECT_FALSE(GrTextureFindFile(path, kNoMips));
}

TEST_F(CrBodyTest, PickingAHeadColourTicksShowHeadAndTheHelmShows) {
    Body();
    CrContext* c = FrameContext();
    ASSERT_FALSE(CrContextTestFlags(c, CR_FLAG_SHOW_HEAD));
    const uint32_t colors = FrameGetChild(Slot(0), 2);
    const uint32_t check = FrameGetChild(Slot(0), 0);
    ASSERT_TRUE(colors && check);
    CrItemSeamPick(colors, 3);
    EXPECT_EQ(ConstItemGetStarterColor(3), CrContextGetSlotColor(c, 0));
    EXPECT_TRUE(CrContextTestFlags(c, CR_FLAG_SHOW_HEAD));
    uint32_t checked = 0;
    FrameSendMessage(check, 72, nullptr, &checked);
    EXPECT_EQ(1u, checked);
    // A torso colour leaves the helm as it is; unticking hides it.
    CrItemSeamPick(FrameGetChild(Slot(1), 2), 5);
    EXPECT_EQ(ConstItemGetStarterColor(5), CrContextGetSlotColor(c, 1));
    FrameNotifyParent(check, 8, nullptr, nullptr);
    EXPECT_FALSE(CrContextTestFlags(c, CR_FLAG_SHOW_HEAD));
}

TEST_F(CrBodyTest, AHeadItemOfType6Or9ShowsNoColours) {
    struct Case {
        uint32_t type;
        bool colours;
    };
    const Case cases[] = {{6, false}, {9, false}, {3, true}, {0, true}};
    Body();
    uint32_t item = 300;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        ++item;
        Types()[item] = k.type;
        CrItems().bySlot[4] = item;
        FrameBroadcastMessage(UI_MSG_CR_SLOT, (void*)(uintptr_t)0, nullptr);
        EXPECT_EQ(k.colours, FrameIsShown(FrameGetChild(Slot(0), 2)));
        EXPECT_EQ(item, CrItemSeamGet(FrameGetChild(Slot(0), 1))->value) << "the icon shows the item";
    }
    // The mission client's game-state notice clears the item and shows the colours.
    FrameBroadcastMessage(0x1000010e, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Slot(0), 2)));
    EXPECT_EQ(0u, CrItemSeamGet(FrameGetChild(Slot(0), 1))->value);
}

TEST_F(CrBodyTest, TheRestingOpacityHighlightsTorsoForProfession6AndHeadOtherwise) {
    for (uint32_t profession : {1u, 6u, 9u}) {
        SCOPED_TRACE(profession);
        Body(profession);
        Frames(10);
        const uint32_t highlighted = profession == 6 ? 1 : 0;
        for (uint32_t slot = 0; slot < CR_COLOR_SLOTS; ++slot)
            EXPECT_FLOAT_EQ(slot == highlighted ? 1.0f : 0.1f, FrameGetOpacity(Slot(slot))) << slot;
        FrameDestroy(m_create);
        m_create = 0;
    }
}

} // namespace CrBodyTestLocal
