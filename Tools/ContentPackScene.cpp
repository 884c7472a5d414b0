// ContentPackScene: the pre-game scene of the sample content set: a paved court at
// night in front of a colonnade hung with banners, two braziers, a round dais where the
// characters stand, and a starry sky around it all. Every model is made here from
// boxes, prisms and quads by the fixtures' model writer, and every texture is drawn
// here as a TGA file (paving, brick, sky, cloth, gold) from a fixed integer hash, so the
// scene is the same bytes on every build.
//
// The scene's coordinates are the client's: x to the right, y towards the login
// camera, z downwards (a height h is z = -h); the character spot is the origin.
#include "Tools/ContentPack.h"

#include "Base/Rtl/File.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tools/ContentPackMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

// The nine models the scene loads, in its order: the environment (carrying the spot),
// the mark under the shown character, the decoration in its plain and rich variants,
// the second-pass panel, the dais under the spot, the sky, and the two side pieces.
enum : uint32_t {
    kEnvironment = 301007,
    kFloorMark = 301072,
    kBanners = 300852,
    kBannersRich = 300851,
    kSecondPass = 229360,
    kDais = 164377,
    kSky = 301069,
    kBrazierLeft = 301016,
    kBrazierRight = 301026,
};
constexpr uint32_t kSpotKey = 0x8EBF; // the action point the scene takes the spot from

// The textures, archive files of their own.
enum : uint32_t {
    kTexPaving = 301100,
    kTexBrick,
    kTexSky,
    kTexCloth,
    kTexGold,
    kTexDais,
};

constexpr float kPi = 3.14159265f;
constexpr float kRow = -650; // the near colonnade's line, behind the dais

// ---- textures --------------------------------------------------------------------------------

// Stones in rows, each a shade of its own, joints of darker mortar. No grain: the
// surfaces stay calm behind the interface (and the pictures of the screens small).
// rows x columns stones a side; odd rows shift by half a stone when staggered.
std::vector<uint8_t> Stones(uint32_t base, unsigned rows, unsigned columns, bool staggered, uint32_t salt) {
    constexpr int kSide = 128;
    const int h = kSide / (int)rows, w = kSide / (int)columns;
    return ContentPackTexture(kSide, [=](int x, int y) {
        const int row = y / h;
        const int shifted = staggered && (row & 1) ? (x + w / 2) % kSide : x;
        const int column = shifted / w;
        const int inX = shifted % w, inY = y % h;
        if (inX < 2 || inY < 2)
            return ContentPackShade(base, 60);
        const int stone = 80 + (int)(ContentPackHash((uint32_t)column, (uint32_t)row, salt) % 30);
        const int edge = inX == 2 || inY == 2 ? 10 : 0; // a lit rim on the stone's top left
        return ContentPackShade(base, stone + edge);
    });
}

// Night from a deep blue at the top to the haze's colour at the horizon (the bottom
// rows), with stars in the upper part.
std::vector<uint8_t> Sky() {
    constexpr int kSide = 128;
    return ContentPackTexture(kSide, [](int x, int y) {
        const int t = y * 100 / (kSide - 1); // 0 at the top, 100 at the horizon
        int r = 8 + 9 * t / 100, g = 10 + 11 * t / 100, b = 26 + 9 * t / 100;
        const uint32_t h = ContentPackHash((uint32_t)x, (uint32_t)y, 7);
        if (t < 85 && h % 53 == 0) {
            const int bright = 120 + (int)(h >> 24) % 120;
            r = g = bright;
            b = std::min(255, bright + 20);
        }
        return ContentPackRgb(r, g, b);
    });
}

// Cloth: deep red with a gold hem and a gold diamond in the middle.
std::vector<uint8_t> Cloth() {
    constexpr int kSide = 128;
    return ContentPackTexture(kSide, [](int x, int y) {
        const int cx = std::abs(x - 64), cy = std::abs(y - 64);
        if (x < 8 || x >= 120 || y < 8 || y >= 120 || cx + cy < 26)
            return cx + cy < 16 ? ContentPackRgb(120, 20, 24) : ContentPackRgb(200, 160, 80);
        const int fold = (int)(18 * std::sin(x * kPi / 16));
        return ContentPackRgb(128 + fold, 24 + fold / 3, 30 + fold / 3);
    });
}

std::vector<uint8_t> Gold() {
    constexpr int kSide = 64;
    return ContentPackTexture(kSide, [](int x, int y) {
        const int shine = 20 - std::abs(x + y - kSide) * 20 / kSide;
        return ContentPackRgb(200 + shine, 160 + shine, 80 + shine / 2);
    });
}

// ---- geometry --------------------------------------------------------------------------------

// A flat ring about (0, 0) at height z from radius r0 to r1 in `sides` pieces; r0 0
// gives a disc.
void Ring(ContentPackMesh* mesh, float r0, float r1, float z, unsigned sides, float uRepeat) {
    for (unsigned s = 0; s < sides; ++s) {
        const float t0 = 2 * kPi * s / sides, t1 = 2 * kPi * (s + 1) / sides;
        const ContentPackVec a = {r0 * std::cos(t0), r0 * std::sin(t0), -z},
                             b = {r0 * std::cos(t1), r0 * std::sin(t1), -z};
        const ContentPackVec c = {r1 * std::cos(t1), r1 * std::sin(t1), -z},
                             d = {r1 * std::cos(t0), r1 * std::sin(t0), -z};
        ContentPackQuad(mesh, a, b, c, d, {0, 0, -1}, uRepeat / sides, 1);
    }
}

// The upright side of a prism about (0, 0): radius r from height z0 up to z1.
void Wall(ContentPackMesh* mesh, float r, float z0, float z1, unsigned sides, float uRepeat, float vRepeat) {
    for (unsigned s = 0; s < sides; ++s) {
        const float t0 = 2 * kPi * s / sides, t1 = 2 * kPi * (s + 1) / sides, tm = (t0 + t1) / 2;
        ContentPackQuad(mesh, {r * std::cos(t0), r * std::sin(t0), -z1}, {r * std::cos(t1), r * std::sin(t1), -z1},
                        {r * std::cos(t1), r * std::sin(t1), -z0}, {r * std::cos(t0), r * std::sin(t0), -z0},
                        {std::cos(tm), std::sin(tm), 0}, uRepeat / sides, vRepeat);
    }
}

// The court: paving far to every side, a colonnade behind the dais with a lintel, a
// second, taller one further back, and low walls closing the sides.
std::vector<uint8_t> Environment() {
    ContentPackMesh paving, brick;
    ContentPackQuad(&paving, {-3000, -3000, 0}, {3000, -3000, 0}, {3000, 3000, 0}, {-3000, 3000, 0}, {0, 0, -1}, 75,
                    75);
    for (int k = -3; k <= 3; ++k) {
        const float x = 170.0f * k;
        ContentPackBox(&brick, x - 18, kRow - 18, x + 18, kRow + 18, 0, 12, 40);   // the pillar's foot
        ContentPackBox(&brick, x - 13, kRow - 13, x + 13, kRow + 13, 12, 250, 40); // the shaft
        ContentPackBox(&brick, x - 18, kRow - 18, x + 18, kRow + 18, 250, 262, 40);
    }
    ContentPackBox(&brick, -540, kRow - 25, 540, kRow + 25, 262, 296, 40); // the lintel
    for (int k = -4; k <= 4; ++k) {
        const float x = 420.0f * k;
        ContentPackBox(&brick, x - 40, -1640, x + 40, -1560, 0, 640, 80);
    }
    ContentPackBox(&brick, -1800, -1660, 1800, -1540, 640, 720, 80);
    ContentPackBox(&brick, -900, kRow, -560, 300, 0, 40, 40); // the side walls
    ContentPackBox(&brick, 560, kRow, 900, 300, 0, 40, 40);
    // Steps up to the colonnade.
    ContentPackBox(&paving, -560, kRow - 70, 560, kRow + 60, 0, 4, 40);
    return ContentPackStillModel({kTexPaving, kTexBrick}, {ContentPackGeoset(paving, 0), ContentPackGeoset(brick, 1)},
                 {MdlActionPoint{kSpotKey, {0, 0, 0}, 0, 0}});
}

// Banners between the pillars of the colonnade, hanging from the lintel.
std::vector<uint8_t> Banners(float length) {
    ContentPackMesh cloth;
    for (int k = -3; k < 3; ++k) {
        const float x = 170.0f * k + 85;
        const float y = kRow + 28;
        ContentPackQuad(&cloth, {x - 40, y, -258}, {x + 40, y, -258}, {x + 40, y, -258 + length},
                        {x - 40, y, -258 + length}, {0, 1, 0}, 1, 1);
    }
    return ContentPackStillModel({kTexCloth}, {ContentPackGeoset(cloth, 0)});
}

// A brazier: a stone pedestal with a gold bowl on it, at x.
std::vector<uint8_t> Brazier(float x) {
    ContentPackMesh stone, gold;
    const float y = kRow + 180;
    ContentPackBox(&stone, x - 14, y - 14, x + 14, y + 14, 0, 70, 30);
    ContentPackBox(&gold, x - 24, y - 24, x + 24, y + 24, 70, 84, 48);
    return ContentPackStillModel({kTexBrick, kTexGold}, {ContentPackGeoset(stone, 0), ContentPackGeoset(gold, 1)});
}

// The dais: a low round platform of pale stone with a gold rim.
std::vector<uint8_t> Dais() {
    ContentPackMesh stone, gold;
    Ring(&stone, 0, 56, 3, 24, 3);
    Wall(&stone, 56, 0, 3, 24, 6, 0.1f);
    Ring(&gold, 56, 62, 1, 24, 1);
    return ContentPackStillModel({kTexDais, kTexGold}, {ContentPackGeoset(stone, 0), ContentPackGeoset(gold, 1)});
}

// The mark under the shown character: a thin gold ring just above the dais. The client
// places it at the character's head point, so the ring hangs that far below its origin.
std::vector<uint8_t> FloorMark() {
    ContentPackMesh gold;
    Ring(&gold, 30, 33, 4.5f - CONTENT_PACK_HEAD_HEIGHT, 32, 1);
    return ContentPackStillModel({kTexGold}, {ContentPackGeoset(gold, 0)});
}

// The panel the scene's second pass draws the scene's copy on: kept under the ground,
// since the sample scene has no glass or water to show it through.
std::vector<uint8_t> SecondPass() {
    ContentPackMesh panel;
    ContentPackQuad(&panel, {-1, -1, 50}, {1, -1, 50}, {1, 1, 50}, {-1, 1, 50}, {0, 0, 1}, 1, 1);
    return ContentPackStillModel({kTexGold}, {ContentPackGeoset(panel, 0)});
}

// The sky: a tall prism about the camera, nearer than the haze's far end so that its
// stars show, reaching a little under the ground so that the court's far edge hides
// behind its bottom rows.
std::vector<uint8_t> SkyDome() {
    ContentPackMesh sky;
    Wall(&sky, 3000, -100, 3000, 16, 8, 1);
    return ContentPackStillModel({kTexSky}, {ContentPackGeoset(sky, 0)});
}

} // namespace

void ContentPackScene(ContentPackFiles* files) {
    (*files)[kTexPaving] = Stones(ContentPackRgb(150, 140, 128), 4, 4, false, 1);
    (*files)[kTexBrick] = Stones(ContentPackRgb(176, 156, 124), 8, 4, true, 2);
    (*files)[kTexDais] = Stones(ContentPackRgb(200, 196, 186), 2, 2, false, 3);
    (*files)[kTexSky] = Sky();
    (*files)[kTexCloth] = Cloth();
    (*files)[kTexGold] = Gold();
    (*files)[kEnvironment] = Environment();
    (*files)[kFloorMark] = FloorMark();
    (*files)[kBanners] = Banners(150);
    (*files)[kBannersRich] = Banners(170);
    (*files)[kSecondPass] = SecondPass();
    (*files)[kDais] = Dais();
    (*files)[kSky] = SkyDome();
    (*files)[kBrazierLeft] = Brazier(-300);
    (*files)[kBrazierRight] = Brazier(300);
}
