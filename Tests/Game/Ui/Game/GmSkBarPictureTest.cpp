// Pictures of the skill bar at each screen edge, locked (a combat map) and unlocked (an
// outpost), on a black back buffer drawn by the Direct3D 9 stand-in's rasteriser: the
// background art sliced in thirds around the eight empty slots, mirrored at the right and
// upper edges. The art is made here: each background a colour of its own with a white
// corner mark at its upper left and a dark bar along its left edge, so a picture shows
// which art was drawn and which way it was turned.
#include "Game/Ui/Game/GmSkBar.h"

#include "Base/Rtl/Prop.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Ui/Game/Controls/GmCtlSkImage.h"
#include "Tests/Fixtures/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Game/GmSkArt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmSkBarPictureTestLocal {

std::string BarArt(uint32_t colour) {
    return UiTestArtDds(64, 64, [=](uint32_t x, uint32_t y) -> uint32_t {
        if (x < 12 && y < 12)
            return 0xFFFFFFFF;
        if (x < 4)
            return 0xFF202020;
        return colour;
    });
}

class GmSkBarPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        const struct {
            uint32_t file;
            std::string bytes;
        } art[] = {{GM_CTL_SK_FRAMES_FILE, GmSkBorderSheetDds()},
                   {GM_CTL_SK_EMPTY_ICON_FILE, UiTestArtDds(64, 64, [](uint32_t, uint32_t) { return 0xFF404040u; })},
                   {143021, BarArt(0xFF804020)},
                   {143023, BarArt(0xFF208040)},
                   {143022, BarArt(0xFF602080)},
                   {143024, BarArt(0xFF206080)}};
        for (const auto& a : art) {
            m_archive->Write(a.file, a.bytes);
            m_art.push_back(a.file);
        }
    }
    void TearDown() override {
        if (m_bar && FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        Step();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    std::vector<uint8_t> Picture(uint32_t bar) {
        for (int round = 0; round < 3; ++round) {
            CtlPicture::SettleArt(m_art);
            Step();
        }
        CtlPicture::CropTo(bar, 24);
        return CtlPicture::Next([&] { Step(); });
    }

    uint32_t m_bar = 0;
    std::vector<uint32_t> m_art;
};

TEST_F(GmSkBarPictureTest, EachEdgeLockedAndUnlocked) {
    Step(); // the screen takes the canvas's size
    const FrameVec2 screen = FrameGetScreenDims();
    constexpr float kSlot = 40, kLong = 8 * kSlot, kMargin = 60;
    const struct {
        uint32_t edge;
        FrameVec2 pos, size;
    } edges[] = {
        {0, {(screen.x - kLong) / 2, kMargin}, {kLong, kSlot}},
        {1, {kMargin, (screen.y - kLong) / 2}, {kSlot, kLong}},
        {2, {screen.x - kMargin - kSlot, (screen.y - kLong) / 2}, {kSlot, kLong}},
        {3, {(screen.x - kLong) / 2, screen.y - kMargin - kSlot}, {kLong, kSlot}},
    };
    for (uint32_t type = 0; type < MODE_TYPES; ++type) {
        // Locked in a combat map (map kind 1), unlocked in an outpost.
        MissionCliGetContext()->map = type == 0 ? 1 : 0;
        for (const auto& e : edges) {
            m_bar = FrameCreate(0, 0xC000, 101, GmSkBarProc, nullptr, nullptr);
            FrameMove(m_bar, e.pos, e.size);
            const std::string name = "SkBarEdge" + std::to_string(e.edge) + (type == 0 ? "Locked" : "Unlocked");
            const std::vector<uint8_t> picture = Picture(m_bar);
            ASSERT_FALSE(picture.empty()) << name;
            EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Game/Golden/" + name + ".png", picture, CtlPicture::width,
                                           CtlPicture::height, false))
                << name;
            FrameDestroy(m_bar);
            m_bar = 0;
            Step();
        }
    }
}

} // namespace GmSkBarPictureTestLocal
