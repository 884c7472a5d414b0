// The shared views drawn on the Direct3D 9 stand-in, as a guild window would hold them:
// a section header with its art and title over two stat lines (label left, value in its
// panel right, one of them the smallest number) with a "+" button, two tabard views of
// one guild sharing their record, a mission thumbnail of a mission the table does not
// hold (the magenta square) and one of mission 0 (its green checkerboard picture), and a
// character preview: a writer-made figure lit by the shared preview lights, standing in
// the idle of the two-handed axe it holds (its body leans; without the stance its arm
// would wave), and two frame queues of equal standing whose notices show one at a time
// in the order they were queued as the test dismisses them: red and blue in the upper
// queue, then yellow and green in the lower one. The four pictures equal the goldens
// beside this file.
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Engine/Controls/CtlPreviewFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Game/Const/Programmer/ConstGuild.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Ui/Controls/UiCtlStat.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Game/Ui/UiMissionThumb.h"
#include "Game/Ui/UiCharModel.h"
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

constexpr uint32_t kGreatAxe = 31, kShield = 32;
constexpr uint32_t kTwoHandedAxeType = 26; // its idles: "crswuhb"

class UiSharedPictureTest : public CtlPictureOf<CtlPreviewTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlPreviewTest>::SetUp();
        if (HasFatalFailure())
            return;
        // The items the preview's figure holds.
        if (!PropContextGetSlot(PROP_SLOT_ITEM)) {
            m_items = ItemCliContextCreate();
            PropContextSetSlot(PROP_SLOT_ITEM, m_items);
        }
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), kGreatAxe, 1000, kTwoHandedAxeType, 0, 0, 0, 0,
                                          ITEM_FLAG_TWO_HANDED, 0, &existed));
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), kShield, 1000, 24, 0, 0, 0, 0, 0, 0, &existed));
        UiCharModelSetSlotProcForTests(IgnoreSlot); // the figure is no composite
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
    void TearDown() override {
        if (m_preview)
            FrameDestroy(m_preview);
        HandleCloseSafe(m_figureModel);
        m_figureModel = nullptr;
        if (m_lit)
            UiCharModelLightsRelease();
        UiCharModelSetSlotProcForTests(nullptr);
        if (m_items) {
            ItemCliContextDestroy(m_items);
            PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        }
        CtlPictureOf<CtlPreviewTest>::TearDown();
    }
    static void IgnoreSlot(const void*, unsigned, uint32_t, uint16_t) {}

    // The preview: the figure with the axe's stance as its second sequence (the lean)
    // and a wave as sequence 0, drawn in the frame's own 3-D view in the preview lights.
    uint32_t Preview(uint32_t parent) {
        MdlDesc d = PreviewFigure(kPreviewFileId);
        d.skeleton.sequences[1].id = UiCharModelStanceSequenceId('s');
        const ImgFileBytes tan = {0x0D, 0xCD, 0x0D, 0xCD, 0, 0, 0, 0};
        const ImgFileBytes dds = DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), tan);
        m_archive->Write(kPreviewFileId + 1, std::string(dds.begin(), dds.end()));
        const std::u16string path = m_archive->Write(kPreviewFileId, MdlWritePackedFile(d));
        m_figureModel = ModelCreate(path.c_str(), MathVec3{0, 0, 0},
                                    MODEL_FLAG_NO_IMPOSTOR | MODEL_FLAG_FULL_DETAIL | MODEL_FLAG_MATERIALS_AT_ONCE,
                                    nullptr);
        EXPECT_TRUE(m_figureModel && ModelIsLoaded(m_figureModel));
        FinishTextureRead();
        UiCharModelLightsAcquire();
        m_lit = true;
        // Dressing the hands with the axe in the main hand and a shield in the other plays
        // the axe's idle.
        const uint32_t items[9] = {kGreatAxe, kShield};
        UiCharModelSetEquipment(nullptr, m_figureModel, items, nullptr, 0, 0);

        Class(3).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
                FrameSubscribe(hdr->frameId, FRAME_MSG_VIEWPORT);
            if (hdr->frameId && hdr->msgId == FRAME_MSG_VIEWPORT)
                DrawFigure(hdr->frameId, (const FrameMsgViewport*)msg);
            return FrameDefProc(hdr, msg, result);
        };
        // The style gives the frame a 3-D view of its own.
        m_preview = FrameCreate(parent, FRAME_STYLE_MOUSE_NORMALIZED, m_code++, FrClassProc<3>, nullptr, nullptr);
        return m_preview;
    }
    void DrawFigure(uint32_t frameId, const FrameMsgViewport* viewport) {
        TArray<HGrModel> models{8};
        ModelAnimate(m_figureModel, viewport->elapsed, &models, 0);
        if (!models.Count())
            return;
        const float up[3] = {0, 0, -1};
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, kPreviewEye, kPreviewTarget, up);
        FrameSetPerspective(frameId, 0.5235988f, 1000.0f, 0);
        GrModelsSetView(models.Count(), models.Data());
        UiCharModelApplyLights(models.Count(), models.Data());
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, models.Count(), models.Data(), 0);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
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
        std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
        return picture;
    }
    int32_t m_code = 1;
    HModel m_figureModel = nullptr;
    uint32_t m_preview = 0;
    bool m_lit = false;
    void* m_items = nullptr; // the item client this test made, if the context had none
};

TEST_F(UiSharedPictureTest, AGuildWindowsSharedViews) {
    const uint32_t backdrop = Place<1>("backdrop", 0, 0, 100, 100, 560, 300);
    // Nothing clears the window between frames, so an opaque ground under everything
    // keeps a dismissed notice's pixels from staying behind.
    HGrMaterial ground = GrBuildSolidMaterial(0xFF101018, 0x3E0, 0);
    CtlImgImage groundImage = {ground, FrameVec2{1, 1}, FrameVec2{0, 0}, FrameVec2{560, 300}};
    const uint32_t groundFrame = FrameCreate(backdrop, 0, m_code++, CtlImgProc, &groundImage, nullptr);
    FrameMove(groundFrame, FrameVec2{0, 0}, FrameVec2{560, 300});
    HandleClose(ground);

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

    const uint32_t preview = Preview(backdrop);
    FrameMove(preview, FrameVec2{450, 20}, FrameVec2{100, 260});
    const CModel* figure = (const CModel*)HandleGetObject(m_figureModel, MODEL_HANDLE_KEY);
    ASSERT_TRUE(figure && figure->m_primary.sequence);
    EXPECT_EQ(UiCharModelStanceSequenceId('s'), figure->m_primary.sequence->id)
        << "the axe's idle, not the wave of sequence 0";

    UiFrameQueueCreate create = {0};
    const uint32_t queue = FrameCreate(backdrop, 0, m_code++, UiFrameQueueProc, &create, nullptr);
    FrameMove(queue, FrameVec2{180, 90}, FrameVec2{260, 50});
    const uint32_t red = Notice(queue, 0xFFC02020);
    const uint32_t blue = Notice(queue, 0xFF2040C0);
    const uint32_t other = FrameCreate(backdrop, 0, m_code++, UiFrameQueueProc, &create, nullptr);
    FrameMove(other, FrameVec2{180, 30}, FrameVec2{260, 50});
    const uint32_t yellow = Notice(other, 0xFFE0C020);
    Notice(other, 0xFF20A040);

    // Both queues stand equal, so one notice shows at a time, in the order they were
    // queued, whichever queue holds it.
    const struct {
        uint32_t dismiss; // 0: none
        const char* golden;
    } points[] = {
        {0, "SharedViewsFirst.png"},    // red, in the upper queue
        {red, "SharedViewsSecond.png"}, // blue, in the upper queue
        {blue, "SharedViewsThird.png"}, // yellow, in the lower queue
        {yellow, "SharedViewsFourth.png"}, // green, in the lower queue
    };
    std::vector<uint8_t> previous;
    for (const auto& point : points) {
        if (point.dismiss)
            FrameNotifyParent(point.dismiss, UI_FRAME_QUEUE_NOTIFY_DISMISSED, nullptr, nullptr);
        const std::vector<uint8_t> picture = Capture(backdrop);
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size()) << point.golden;
        EXPECT_NE(previous, picture) << point.golden << ": the next notice took the dismissed one's place";
        EXPECT_EQ("", D3dCompareGolden(std::string("Tests/Game/Ui/Shared/Golden/") + point.golden, picture,
                                       CtlPicture::width, CtlPicture::height, false));
        previous = picture;
    }
}

} // namespace UiSharedPictureTestLocal
