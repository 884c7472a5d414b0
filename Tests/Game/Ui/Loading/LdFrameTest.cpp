// The loading screen's tables and geometry: the picture of a map, the snapshot's texture
// size, the action bar's fill geometry and plain split, and the bottom band's vertices.
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Loading/LdFrame.h"
#include "Game/Ui/UiArt.h"

#include <gtest/gtest.h>

namespace LdFrameTestLocal {

TEST(LdFrameTest, PictureOfAnIndex) {
    const struct {
        uint32_t index, file;
    } cases[] = {{0, 134761}, {5, 134763}, {26, 369352}, {27, 134761}, {1000, 134761}, {0xFFFFFFFF, 134761}};
    for (const auto& c : cases)
        EXPECT_EQ(c.file, LdPictureFileOf(c.index)) << c.index;
}

TEST(LdFrameTest, SnapshotTextureSize) {
    const struct {
        uint32_t w, h, tw, th;
    } cases[] = {{1280, 1024, 1024, 1024}, {800, 600, 1024, 1024}, {1024, 512, 1024, 512}, {1, 3, 1, 4},
                 {4096, 100, 1024, 128}};
    for (const auto& c : cases) {
        uint32_t dims[2];
        LdSnapshotDims(c.w, c.h, dims);
        EXPECT_EQ(c.tw, dims[0]) << c.w << "x" << c.h;
        EXPECT_EQ(c.th, dims[1]) << c.w << "x" << c.h;
    }
}

TEST(LdFrameTest, PlainBarSplit) {
    EXPECT_FLOAT_EQ(10 + 200 * 0.25f, UiCtlProgressPlainSplit(10, 210, 25, 100));
    EXPECT_FLOAT_EQ(10, UiCtlProgressPlainSplit(10, 210, 25, 0));
    EXPECT_FLOAT_EQ(210, UiCtlProgressPlainSplit(10, 210, 100, 100));
}

// The action art (256 wide, slices 180 and 186): its cap of 6 columns ends the fill.
TEST(LdFrameTest, FillGeometry) {
    const struct {
        float width;
        uint32_t value, maximum;
        float boundary;
        unsigned pieces;
        float artLeft, u0, u1;
    } cases[] = {
        // empty: the art starts 180 left of the edge and is cut there
        {400, 0, 100, 0, 1, 0, 180, 256},
        {400, 0, 0, 0, 1, 0, 180, 256},
        // half: h = round(394 x 0.5) = 197; the art starts at 17, stretched column before it
        {400, 50, 100, 197, 2, 17, 0, 256},
        // full: h = 394, the art from 214 cut at 400 (columns 0 to 186)
        {400, 100, 100, 394, 2, 214, 0, 186},
    };
    for (const auto& c : cases) {
        const UiCtlFillGeometry g = UiCtlProgressFillGeometry(0, c.width, c.value, c.maximum, 256, 180, 186);
        EXPECT_FLOAT_EQ(c.boundary, g.boundary) << c.value << "/" << c.maximum;
        ASSERT_EQ(c.pieces, g.pieceCount) << c.value << "/" << c.maximum;
        const UiCtlFillPiece& art = g.pieces[c.pieces - 1];
        EXPECT_FLOAT_EQ(c.artLeft, art.left);
        EXPECT_FLOAT_EQ(c.u0, art.u0);
        EXPECT_FLOAT_EQ(c.u1, art.u1);
        if (c.pieces == 2) { // the first column stretched from the left edge
            EXPECT_FLOAT_EQ(0, g.pieces[0].left);
            EXPECT_FLOAT_EQ(c.artLeft, g.pieces[0].right);
            EXPECT_FLOAT_EQ(1, g.pieces[0].u1 - g.pieces[0].u0);
        }
    }
}

TEST(LdFrameTest, LoadingBandVertices) {
    const float lo = 1.0f / 1024, hi = 255.0f / 256;
    // w = 1024: parts of 384; w = 600: 600 - 384 < 384, so halves of 300 and no middle.
    const struct {
        float w, part;
    } cases[] = {{1024, 384}, {600, 300}};
    for (const auto& c : cases) {
        UiArtBandVertex v[UI_ART_LOADING_BAND_VERTICES];
        UiArtLoadingBandVertices(FrameVec2{c.w, 768}, v);
        const float xs[4] = {0, c.part, c.w - c.part, c.w};
        const float us[3][2] = {{lo, 0.5f}, {0.5f, 0.5f}, {0.5f, hi}};
        for (unsigned q = 0; q < 3; ++q) {
            const UiArtBandVertex want[6] = {{xs[q], 128, us[q][0], lo},     {xs[q + 1], 128, us[q][1], lo},
                                             {xs[q], 0, us[q][0], hi},       {xs[q + 1], 128, us[q][1], lo},
                                             {xs[q + 1], 0, us[q][1], hi},   {xs[q], 0, us[q][0], hi}};
            for (unsigned k = 0; k < 6; ++k) {
                const UiArtBandVertex& got = v[6 * q + k];
                EXPECT_FLOAT_EQ(want[k].x, got.x) << c.w << " vertex " << 6 * q + k;
                EXPECT_FLOAT_EQ(want[k].y, got.y) << c.w << " vertex " << 6 * q + k;
                EXPECT_FLOAT_EQ(want[k].u, got.u) << c.w << " vertex " << 6 * q + k;
                EXPECT_FLOAT_EQ(want[k].v, got.v) << c.w << " vertex " << 6 * q + k;
            }
        }
    }
}

} // namespace LdFrameTestLocal
