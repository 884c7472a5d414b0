// The shared views drawn on the Direct3D 9 stand-in, as a guild window would hold them:
// a section header with its art and title over two stat lines (label left, value in its
// panel right, one of them the smallest number) with a "+" button, two tabard views of
// one guild sharing their record, a mission thumbnail of a mission the table does not
// hold (the magenta square) and one of mission 0 (its green checkerboard picture), and a
// frame queue whose two notices (red, then blue) show in
// turn: the first picture shows the red notice, the second, after it is dismissed, the
// blue one. Both equal the goldens beside this file.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Game/Const/Programmer/ConstGuild.h"
#include "Game/Ui/Controls/UiCtlStat.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Game/Ui/UiMissionThumb.h"
#include "Game/Ui/UiTabard.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <climits>
#include <string>
#include <vector>

namespace UiSharedPictureTestLocal {

// Colours 2, 5 and 9 of the guild palette, shape 2, design 3, emblem 5, pattern 1.
const uint8_t kDesign[UI_TABARD_DESIGN_BYTES] = {2, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 2, 0,
                                                 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0};

class UiSharedPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        UiTestWriteButtonArt(m_archive.get());
        // The header strip and the value panel in colours of their own.
        m_archive->Write(UI_STAT_HEADER_ART, UiTestArtDds(128, 32, [](uint32_t x, uint32_t y) -> uint32_t {
                             return y < 2 || y > 29 ? 0xFFE0C060 : 0xFF604020;
                         }));
        m_archive->Write(134698, UiTestFlatFace(0xFF203040));
        // The cape of shape 2: a light cloth with a dark hem (its coverage in the lower half
        // of the alpha range, which the view stretches over the whole), and design 3's trim
        // as a band across it; the guild's colours tint them.
        // The cape lies on its side in its texture.
        m_archive->Write(ConstCapeGetShape(2)->fileId[0], UiTestArtDds(128, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                             return x < 4 || x > 123 || y < 4 || y > 59 ? 0x7F404040 : 0x7FE0E0E0;
                         }));
        m_archive->Write(ConstCapeGetTrim(3), UiTestArtDds(128, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                             return x > 40 && x < 72 ? 0xFFFFFFFF : 0x00000000;
                         }));
        // Class 2: a notice, a picture that takes what its queue tells it (70 to 72) as
        // read, since those ids mean other things to the picture below it.
        Class(2).base = CtlImgProc;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId >= UI_FRAME_QUEUE_CHILD_SHOWN && hdr->msgId <= UI_FRAME_QUEUE_CHILD_MORE_QUEUED)
                return 1;
            return FrameDefProc(hdr, msg, result);
        };
    }
    // A notice: a solid picture of its colour.
    uint32_t Notice(uint32_t queue, uint32_t colour) {
        HGrMaterial material = GrBuildSolidMaterial(colour, 0x3E0, 0);
        CtlImgImage image = {material, FrameVec2{1, 1}, FrameVec2{0, 0}, FrameVec2{120, 40}};
        const uint32_t child = UiFrameQueueAddItem(queue, 0, m_code++, FrClassProc<2>, &image);
        HandleClose(material);
        return child;
    }
    std::vector<uint8_t> Capture(uint32_t backdrop) {
        EXPECT_TRUE(PumpIdle());
        for (int i = 0; i < 3; ++i)
            Step();
        CtlPicture::CropTo(backdrop);
        std::vector<uint8_t> picture;
        CtlPicture::pixels = &picture;
        FrameGetHooks()->cursorDraw = CtlPicture::Capture;
        for (int i = 0; i < 3 && picture.empty(); ++i)
            Step();
        CtlPicture::pixels = nullptr;
        return picture;
    }
    int32_t m_code = 1;
};

TEST_F(UiSharedPictureTest, AGuildWindowsSharedViews) {
    const uint32_t backdrop = Place<1>("backdrop", 0, 0, 100, 100, 460, 300);

    const uint32_t header = FrameCreate(backdrop, 0, m_code++, UiCtlStatHeaderProc, nullptr, nullptr);
    FrameSetTitle(header, TextMakeCoded(STR_SHIELD));
    FrameMove(header, FrameVec2{10, 180}, FrameVec2{220, 110});
    const struct {
        int32_t value;
        float y;
    } lines[] = {{42, 210}, {INT_MIN, 180}};
    for (const auto& l : lines) {
        const uint32_t line = FrameCreate(backdrop, 0, m_code++, UiCtlStatProc, nullptr, nullptr);
        FrameSendMessage(line, UI_STAT_MSG_SET_LABEL, (void*)TextMakeCoded(STR_PLAIN), nullptr);
        FrameSendMessage(line, UI_STAT_MSG_SET_NUMBER, (void*)(intptr_t)l.value, nullptr);
        FrameMove(line, FrameVec2{20, l.y}, FrameVec2{160, 28});
        const uint32_t plus = FrameCreate(backdrop, UI_BTN_STYLE_SKINNED, m_code++, UiCtlStatPlusBtnProc, nullptr,
                                          nullptr);
        FrameMove(plus, FrameVec2{185, l.y}, FrameVec2{40, 28});
    }

    UiTabardSetRecord guild = {3, kDesign};
    for (float x : {240.0f, 350.0f}) {
        const uint32_t tabard = FrameCreate(backdrop, 0, m_code++, UiTabardProc, &guild, nullptr);
        FrameMove(tabard, FrameVec2{x, 180}, FrameVec2{100, 100});
    }
    UiMissionThumbCreate missing = {900};
    const uint32_t thumb = FrameCreate(backdrop, UI_MISSION_THUMB_STYLE_NO_CAPTION | UI_MISSION_THUMB_STYLE_NO_BORDER,
                                       m_code++, UiMissionThumbProc, &missing, nullptr);
    FrameMove(thumb, FrameVec2{20, 20}, FrameVec2{120, 120});
    // Mission 0's picture, a green checkerboard.
    m_archive->Write(UI_MISSION_THUMB_OUTPOST_FILE, UiTestArtDds(32, 32, [](uint32_t x, uint32_t y) -> uint32_t {
                         return ((x / 8 + y / 8) & 1) ? 0xFF20A040 : 0xFF104020;
                     }));
    UiMissionThumbCreate outpost = {0};
    const uint32_t outpostThumb =
        FrameCreate(backdrop, UI_MISSION_THUMB_STYLE_NO_CAPTION | UI_MISSION_THUMB_STYLE_NO_BORDER, m_code++,
                    UiMissionThumbProc, &outpost, nullptr);
    FrameMove(outpostThumb, FrameVec2{150, 130}, FrameVec2{40, 40});

    UiFrameQueueCreate create = {0};
    const uint32_t queue = FrameCreate(backdrop, 0, m_code++, UiFrameQueueProc, &create, nullptr);
    FrameMove(queue, FrameVec2{180, 40}, FrameVec2{260, 100});
    const uint32_t red = Notice(queue, 0xFFC02020);
    Notice(queue, 0xFF2040C0);

    const std::vector<uint8_t> first = Capture(backdrop);
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, first.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Shared/Golden/SharedViewsFirst.png", first, CtlPicture::width,
                                   CtlPicture::height, false));
    FrameNotifyParent(red, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
    const std::vector<uint8_t> second = Capture(backdrop);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first, second) << "the blue notice took the red one's place";
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Shared/Golden/SharedViewsSecond.png", second, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiSharedPictureTestLocal
