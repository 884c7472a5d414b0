// Pictures of the skill icon's overlays, each class alone over a 56 x 56 icon frame on a
// black back buffer, drawn by the Direct3D 9 stand-in's rasteriser: the art is made
// here, one colour a cell with the cell's index as white bars along its top edge (bar k
// lit when bit k of the index is set), so a picture shows which image of a sheet each
// overlay chose and which part of it.
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Base/Rtl/Random.h"
#include "Tests/Fixtures/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmCtlSkOverlayPictureTestLocal {

struct SheetArt {
    uint32_t fileId;
    uint32_t width, height; // the art
    uint32_t cellW, cellH;  // one image
};
const SheetArt s_art[] = {
    {157942, 64, 64, 32, 32}, {143774, 256, 256, 64, 64}, {85012, 64, 64, 64, 64},   {122685, 64, 64, 56, 56},
    {265557, 64, 64, 56, 56}, {143032, 128, 128, 24, 24}, {257172, 64, 64, 56, 56},  {144753, 64, 64, 64, 64},
    {143776, 64, 64, 64, 64}, {164476, 128, 64, 32, 32},  {164477, 128, 64, 32, 32}, {158160, 128, 128, 21, 64},
    {158162, 64, 64, 56, 56}, {265562, 64, 64, 56, 56},
};

// One hue a cell, from the cell's index and the art, half transparent at the rim.
uint32_t CellColour(uint32_t fileId, uint32_t index) {
    static const uint32_t hues[] = {0xC03030, 0x30C030, 0x3050D0, 0xC0C030, 0xC030C0, 0x30C0C0, 0xD08030, 0x8040D0};
    return hues[(index + fileId) % 8];
}

std::string Sheet(const SheetArt& a) {
    return UiTestArtDds(a.width, a.height, [&](uint32_t x, uint32_t y) -> uint32_t {
        const uint32_t columns = a.width / a.cellW;
        if (x >= columns * a.cellW || y >= (a.height / a.cellH) * a.cellH)
            return 0;
        const uint32_t index = (y / a.cellH) * columns + x / a.cellW;
        const uint32_t u = x % a.cellW, v = y % a.cellH;
        // Bars of a sixth of the cell's width each, a quarter of its height tall.
        const uint32_t bar = u * 6 / a.cellW;
        if (v < a.cellH / 4 && bar < 5 && ((index >> bar) & 1) && u % (a.cellW / 6 ? a.cellW / 6 : 1) != 0)
            return 0xFFFFFFFF;
        const bool rim = u == 0 || v == 0 || u + 1 == a.cellW || v + 1 == a.cellH;
        // The failed cover lets what it covers show through.
        const uint32_t alpha = a.fileId == 158162 ? 0x60000000u : rim ? 0x80000000u : 0xFF000000u;
        return alpha | CellColour(a.fileId, index);
    });
}

// The icon under the overlays: a flat grey, so that dark and translucent overlays show.
constexpr uint32_t kIconArt = 900001;
int32_t IconProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT && msg && (((const FrameMsgPaint*)msg)->layers & 1)) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        const float rect[4] = {0, 0, paint->width, paint->height};
        char16_t path[16];
        FileIdToPath(path, kIconArt);
        FrameSetContentArt(hdr->frameId, rect, path, ImgDims{64, 64}, FrameVec2{0, 0}, FrameVec2{64, 64}, 7, 0, 0,
                           nullptr);
    }
    return FrameDefProc(hdr, msg, result);
}

class GmCtlSkOverlayPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        m_archive->Write(kIconArt, UiTestArtDds(64, 64, [](uint32_t, uint32_t) -> uint32_t { return 0xFF505050; }));
        m_art.push_back(kIconArt);
        for (const SheetArt& a : s_art) {
            m_archive->Write(a.fileId, Sheet(a));
            m_art.push_back(a.fileId);
        }
    }
    // An icon frame in the middle of the screen with one overlay over it, set by the test.
    uint32_t Icon() {
        const uint32_t icon = FrameCreate(0, 0, 1, IconProc, nullptr, nullptr);
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(icon, FrameVec2{(screen.x - kSide) / 2, (screen.y - kSide) / 2}, FrameVec2{kSide, kSide});
        return icon;
    }
    std::vector<uint8_t> Picture(uint32_t icon) {
        for (int round = 0; round < 3; ++round) {
            CtlPicture::SettleArt(m_art);
            Step();
        }
        CtlPicture::CropTo(icon);
        return CtlPicture::Next([&] { Step(); });
    }
    std::string Golden(const std::string& name, const std::vector<uint8_t>& picture) {
        return D3dCompareGolden("Tests/Game/Ui/Game/Controls/Golden/" + name + ".png", picture, CtlPicture::width,
                                CtlPicture::height, false);
    }

    static constexpr float kSide = 56;
    std::vector<uint32_t> m_art;
};

TEST_F(GmCtlSkOverlayPictureTest, EachOverlayAloneOverAnIcon) {
    const struct {
        int32_t child;
        const char* name;
    } cases[] = {
        {GM_CTL_SK_OVERLAY_DISABLED, "OverlayDisabledImage3"},
        {GM_CTL_SK_OVERLAY_ADRENALINE, "OverlayAdrenalineHalfFilled"},
        {GM_CTL_SK_OVERLAY_DURATION, "OverlayDurationBarPlacement"},
        {GM_CTL_SK_OVERLAY_UNAVAILABLE, "OverlayUnavailableTinted"},
        {GM_CTL_SK_OVERLAY_MARK, "OverlayMark"},
        {GM_CTL_SK_OVERLAY_KEY, "OverlayKey50Image1"},
        {GM_CTL_SK_OVERLAY_DOWNLOAD, "OverlayDownloadPlaceholder"},
        {GM_CTL_SK_OVERLAY_HOVER, "OverlayHover"},
        {GM_CTL_SK_OVERLAY_ACTIVE, "OverlayActiveFill"},
        {GM_CTL_SK_OVERLAY_IN_USE, "OverlayInUseImage1"},
        {GM_CTL_SK_OVERLAY_READY, "OverlayReadyGlow"},
        {GM_CTL_SK_OVERLAY_RECHARGE, "OverlayRechargeFiveOfTwenty"},
        {GM_CTL_SK_OVERLAY_REQUIREMENTS, "OverlayRequirementsProvided4Required2Weapon0Failed"},
        {GM_CTL_SK_OVERLAY_DROP, "OverlayDropTarget"},
    };
    for (const auto& c : cases) {
        const uint32_t icon = Icon();
        RandomSetSeeds(11, 13);
        const uint32_t overlay = GmCtlSkOverlayCreate(
            icon, c.child, c.child == GM_CTL_SK_OVERLAY_DOWNLOAD ? (void*)(uintptr_t)999999 : nullptr);
        switch (c.child) {
            case GM_CTL_SK_OVERLAY_ADRENALINE: {
                const float half = 0.5f;
                FrameSendMessage(overlay, GM_CTL_SK_MSG_SET, (void*)&half, nullptr);
                break;
            }
            case GM_CTL_SK_OVERLAY_DURATION: {
                const GmCtlSkTimeMsg time = {5, 10};
                FrameSendMessage(overlay, GM_CTL_SK_MSG_TIMER, (void*)&time, nullptr);
                break;
            }
            case GM_CTL_SK_OVERLAY_KEY:
                FrameSendMessage(overlay, GM_CTL_SK_MSG_SET, (void*)(uintptr_t)50, nullptr);
                // As the icon does when it gets its size.
                Step();
                GmCtlSkKeyLabelPlace(overlay);
                break;
            case GM_CTL_SK_OVERLAY_RECHARGE: {
                const GmCtlSkTimeMsg time = {5, 20};
                FrameSendMessage(overlay, GM_CTL_SK_MSG_SET, (void*)&time, nullptr);
                break;
            }
            case GM_CTL_SK_OVERLAY_REQUIREMENTS: {
                GmCtlSkRequirementsMsg r = {4, 2, 0, 1, 0};
                FrameSendMessage(overlay, GM_CTL_SK_MSG_TIMER, &r, nullptr);
                break;
            }
            default:
                break;
        }
        // The fills and the sweep stand still for the picture.
        if (c.child == GM_CTL_SK_OVERLAY_ADRENALINE || c.child == GM_CTL_SK_OVERLAY_ACTIVE ||
            c.child == GM_CTL_SK_OVERLAY_RECHARGE || c.child == GM_CTL_SK_OVERLAY_DURATION)
            FrameUnsubscribe(overlay, FRAME_MSG_TICK);
        if (c.child == GM_CTL_SK_OVERLAY_DURATION)
            CtlProgressSetIncrementsPerSecond(FrameGetChild(overlay, 0), 0);
        const std::vector<uint8_t> picture = Picture(icon);
        ASSERT_FALSE(picture.empty()) << c.name;
        EXPECT_EQ("", Golden(c.name, picture)) << c.name;
        FrameDestroy(icon);
        Step();
    }
}

// The flash a second and a half in: the star's three instances at full brightness.
TEST_F(GmCtlSkOverlayPictureTest, TheCaptureFlashAtItsBrightest) {
    const uint32_t icon = Icon();
    const uint32_t flash = GmCtlSkOverlayCreate(icon, GM_CTL_SK_OVERLAY_CAPTURE, nullptr);
    for (int i = 0; i < 88 && FrameIsValid(flash); ++i)
        Step(17);
    ASSERT_TRUE(FrameIsValid(flash));
    const std::vector<uint8_t> picture = Picture(icon);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ("", Golden("OverlayCaptureFlashMidway", picture));
    FrameDestroy(icon);
    Step();
}

} // namespace GmCtlSkOverlayPictureTestLocal
