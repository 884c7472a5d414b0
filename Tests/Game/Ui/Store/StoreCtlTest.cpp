// The store's shared small controls on live frames: the key filter on a labelled edit box
// typed into through the game window, and the panel decoration's rectangle and border.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/StoreContentWriter.h"

#include <string>
#include <vector>

namespace StoreCtlTestLocal {

constexpr uint32_t kScanA = 0x1E;

class StoreCtlTest : public CtlEndToEndTest {};

TEST_F(StoreCtlTest, AFilteredEditBoxNeverSeesAngleBrackets) {
    const uint32_t parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    UiCtlLabelEditCreate create = {CTL_STYLE_TABSTOP, Coded(1)};
    const uint32_t labelEdit = FrameCreate(parent, 0, 4, UiCtlLabelEditProc, &create, nullptr);
    ASSERT_TRUE(labelEdit);
    FrameMove(labelEdit, FrameVec2{100, 300}, FrameVec2{400, 60});
    FrameLayoutPass();
    const uint32_t edit = FrameGetChild(labelEdit, UI_LABEL_EDIT_CHILD_EDIT);
    ASSERT_TRUE(edit);
    FrameSubclass(edit, StoreEditFilterProc, 0);
    FrameSetFocus(edit);
    Step();
    for (char16_t c : std::u16string(u"a<b>c")) {
        Press(kScanA, true); // the character goes to the frame that has a key down
        PlatWindowInjectChar(m_window, c, false);
        Press(kScanA, false);
        Step();
    }
    char16_t text[64] = {};
    CtlEditGetText(edit, text, 64);
    EXPECT_EQ(u"abc", std::u16string(text));
}

TEST_F(StoreCtlTest, ThePanelHookGrowsThePaintedRectangleAndAnswersItsBorder) {
    // The class below the hook sees the rectangle the hook hands on.
    static std::vector<FrameRect> s_painted;
    s_painted.clear();
    Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_PAINT && msg && (((const FrameMsgPaint*)msg)->layers & 1))
            s_painted.push_back(((const FrameMsgPaint*)msg)->frameRect);
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t panel = Place<3>("panel", 0, 0, 100, 100, 300, 200);
    FrameSubclass(panel, StorePanelProc, 1);
    FrameInvalidateContent(panel);
    Step();
    ASSERT_FALSE(s_painted.empty());
    EXPECT_EQ("{-13, -26, 311, 216}", FrameRectText(s_painted.back())) << "grown for the art's edges and shadow";
    EXPECT_EQ("{5, 5, 5, 5}", FrameRectText(FrameGetBorder(panel)));
}

// On the rasteriser, each decoration is told by its art's own colour in the picture.
class StoreCtlPictureTest : public CtlPictureOf<StoreCtlTest> {
protected:
    void SetUp() override {
        CtlPictureOf<StoreCtlTest>::SetUp();
        if (HasFatalFailure())
            return;
        for (const StoreContentArt& art : StoreContentArtFiles()) {
            const ImgFileBytes bytes = StoreContentArtBytes(art.fileId, art.width, art.height);
            m_archive->Write(art.fileId, std::string(bytes.begin(), bytes.end()));
        }
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    }
    // The frame's picture, with a margin for what reaches past it, after the content
    // layers of the mask were rebuilt.
    std::vector<uint8_t> Picture(uint32_t frameId, uint32_t layers = 0x3ff) {
        CtlPicture::CropTo(frameId, 30);
        std::vector<uint8_t> picture;
        CtlPicture::pixels = &picture;
        FrameInvalidateContentLayers(frameId, layers);
        Step();
        CtlPicture::pixels = nullptr;
        return picture;
    }
    // Whether a pixel has the art's colour.
    static bool Shows(const std::vector<uint8_t>& picture, uint32_t fileId) {
        const uint32_t color = StoreContentArtColor(fileId);
        for (size_t k = 0; k + 2 < picture.size(); k += 3)
            if (picture[k] == (uint8_t)color && picture[k + 1] == (uint8_t)(color >> 8) &&
                picture[k + 2] == (uint8_t)(color >> 16))
                return true;
        return false;
    }
    // Whether anything changed the grey fill.
    static constexpr uint8_t kGrey = 0x80;
    static void ClearGreyThenDraw(float renderElapsed) {
        GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR, 0xFF808080);
        FrameCacheDraw(renderElapsed);
    }
    static bool Lit(const std::vector<uint8_t>& picture) {
        for (uint8_t channel : picture)
            if (channel != kGrey)
                return true;
        return false;
    }
};

TEST_F(StoreCtlPictureTest, ThePanelHookDrawsTheMarkedArtWithBit0AndThePlainArtWithout) {
    for (const uint32_t hookFlags : {0u, 1u}) {
        const uint32_t panel = Place<3>("panel", 0, 0, 100, 100, 300, 200);
        FrameSubclass(panel, StorePanelProc, hookFlags);
        Step();
        const std::vector<uint8_t> picture = Picture(panel);
        EXPECT_EQ(hookFlags == 1, Shows(picture, 200554)) << "hook flags " << hookFlags;
        EXPECT_EQ(hookFlags == 0, Shows(picture, 200552)) << "hook flags " << hookFlags;
        FrameDestroy(panel);
        Step();
    }
}

// The hover art is blended with what is under it; the frame below draws nothing on the
// grey fill, so any change of it is the hover art's.
TEST_F(StoreCtlPictureTest, TheHoverHookDrawsItsArtOnlyWhileThePointerIsOver) {
    FrameGetHooks()->drawTree = ClearGreyThenDraw;
    const uint32_t frame = Place<3>("hovered", 0, 0, 100, 100, 300, 200);
    FrameSubclass(frame, StoreHoverProc, 0);
    Step();
    EXPECT_FALSE(Lit(Picture(frame)));
    // The window's pointer maps over the device's back buffer, the canvas.
    const FrameRect r = FrameGetFrameRect(frame);
    const FrameVec2 screen = FrameGetScreenDims();
    const auto pointAt = [&](float x, float y) {
        PlatWindowInjectMouseMove(m_window, (int)(x / screen.x * kCanvas), (int)kCanvas - 1 - (int)(y / screen.y * kCanvas));
        Step();
    };
    pointAt((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    ASSERT_TRUE(FrameHasMouseFocus(frame));
    EXPECT_TRUE(Lit(Picture(frame)));
    pointAt(r.right + 100, r.top + 100);
    ASSERT_FALSE(FrameHasMouseFocus(frame));
    EXPECT_FALSE(Lit(Picture(frame)));
}

// The hover art is content layer 5's: a repaint of every other layer leaves it out even
// while the pointer is over, and a repaint of layer 5 alone puts it in.
TEST_F(StoreCtlPictureTest, TheHoverArtIsDrawnByTheRepaintOfLayer5Alone) {
    FrameGetHooks()->drawTree = ClearGreyThenDraw;
    const uint32_t frame = Place<3>("hovered", 0, 0, 100, 100, 300, 200);
    Step();
    const FrameRect r = FrameGetFrameRect(frame);
    const FrameVec2 screen = FrameGetScreenDims();
    PlatWindowInjectMouseMove(m_window, (int)((r.left + r.right) / 2 / screen.x * kCanvas),
                              (int)kCanvas - 1 - (int)((r.bottom + r.top) / 2 / screen.y * kCanvas));
    Step();
    ASSERT_TRUE(FrameHasMouseFocus(frame));
    // The hook joins while the pointer already rests on the frame: no hover message
    // repaints it for us.
    FrameSubclass(frame, StoreHoverProc, 0);
    EXPECT_FALSE(Lit(Picture(frame, 0x3ff & ~0x20u))) << "every layer but 5";
    EXPECT_TRUE(Lit(Picture(frame, 0x20))) << "layer 5 alone";
}

} // namespace StoreCtlTestLocal
