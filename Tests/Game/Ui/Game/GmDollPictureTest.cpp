// The character doll drawn on the Direct3D 9 stand-in's rasteriser: a figure in front of
// the doll's background, once with the doll's own passes (style 0x8000, the background
// under its own camera, then the figure) and once with both in one pass, and a figure
// without a background. The background lies behind whatever the doll shows, however near
// its quad is to its own camera, and takes its tint.
#include "Tests/Fixtures/CtlPicture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Engine/Model/Model.h"
#include "Game/Composite/Composite.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Game/GmDollFixture.h"

#include <vector>

namespace GmDollPictureTestLocal {

class GmDollPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        GmDollContent::WriteContent(m_archive.get());
        m_host = FrameCreate(0, 0, 1, FrameDefProc, nullptr, u"Host");
        FrameMove(m_host, FrameVec2{100, 100}, FrameVec2{600, 200});
    }
    void TearDown() override {
        if (m_host)
            FrameDestroy(m_host);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    // A doll of the styles in the host's cell, showing the figure.
    uint32_t Doll(uint32_t styles, unsigned cell) {
        const uint32_t doll = FrameCreate(m_host, styles, (int32_t)cell + 1, GmDollProc, nullptr, u"Doll");
        FrameMove(doll, FrameVec2{(float)cell * 200, 0}, FrameVec2{200, 200});
        GmDollContent::ShowFigure(doll);
        m_dolls.push_back(doll);
        return doll;
    }
    // Waits (without frames, so that every background has scrolled alike) until every
    // doll's figure is loaded, then runs two seconds of frames: the figures fade in.
    bool Settle() {
        bool loaded = false;
        for (unsigned i = 0; i < 5000 && !loaded; ++i) {
            CompositePollPending();
            loaded = true;
            for (uint32_t doll : m_dolls) {
                GmDollState s = {};
                loaded = loaded && GmDollGetStateForTests(doll, &s) && s.model && ModelIsLoaded((HModel)s.model);
            }
            if (!loaded)
                ExeSleep(1);
        }
        CtlPicture::SettleArt({GmDollContent::kFigureTexture, GmDollContent::kBackgroundLayers[0],
                               GmDollContent::kBackgroundLayers[1]});
        for (unsigned i = 0; i < 120; ++i)
            Step();
        return loaded;
    }
    uint32_t m_host = 0;
    std::vector<uint32_t> m_dolls;
};

TEST_F(GmDollPictureTest, TheFigureStandsInFrontOfTheBackgroundInOnePassOrInPassesOfItsOwn) {
    // Tinted red and left white: the first layer takes the tint, the second's grid is added.
    const GmDollBackgroundColor red = {255, 40, 40, 255, 1};
    FrameSendMessage(Doll(DOLL_STYLE_BACKGROUND | GM_DOLL_STYLE_BLACK, 0), GM_DOLL_MSG_BACKGROUND, (void*)&red, nullptr);
    Doll(DOLL_STYLE_BACKGROUND, 1);
    Doll(GM_DOLL_STYLE_BLACK, 2);
    ASSERT_TRUE(Settle());
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    CtlPicture::CropTo(m_host);
    const std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Game/Golden/GmDollBackground.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace GmDollPictureTestLocal
