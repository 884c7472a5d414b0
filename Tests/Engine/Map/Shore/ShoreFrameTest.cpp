// A whole map with ground, water, environment, lights, visibility data and shore lines,
// loaded through MapCreate and stepped through four frames along a path: the
// visibility grid's level-4 words, the water-in-view flag, the lights and the shore's
// models equal Golden/ShoreFrames.txt; the last frame drawn through the reference
// rasteriser equals Golden/ShoreFrame4.png and the developer picture of the grid
// Golden/ShoreVisDebug.png. QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes them anew.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shore/ShrLocal.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ShoreFrameTestLocal {

// Ends with a slash because golden file names are appended to it directly.
constexpr const char* kShoreGolden = "Tests/Engine/Map/Shore/Golden/";

// Writes the low byte first by shifting, so the fixture's bytes do not depend on the host:
// 0x12345678 becomes 78 56 34 12. The string may hold zero bytes, so it has to be joined as a
// std::string and not passed on as a C string.
std::string FrameLe32(uint32_t v) {
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}

// Copies the bits with memcpy instead of casting the pointer, which the aliasing rules forbid;
// 200.0f has the bits 0x43480000 and is written as 00 00 48 43.
std::string FrameFloat(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return FrameLe32(bits);
}

// Foam in orange and white bands, fading towards the open water (orange so that a
// reader of the picture tells it from the white ground).
uint32_t FrameFoam(unsigned x, unsigned y) {
    // Unsigned arithmetic: the value falls from 255 in row 0 to 1 in row 127. A row 128 would wrap
    // around to an opaque alpha, so the fade needs rows within 0..127.
    const uint32_t alpha = 255 - y * 2;
    // The bands are 8 texels wide: x = 0..7 gives orange, 8..15 white, and so on in turn.
    return alpha << 24 | (((x / 8) % 2) ? 0xFFFFFF : 0xFF8020);
}

// A texel is light where x * 7 + y * 13 is a multiple of 5, as at (0, 0) and at (1, 1), where the
// sum is 20. Since 7 and 5 share no factor, one in five neighbouring texels of a row is light.
uint32_t FrameSpeckles(unsigned x, unsigned y) {
    return ((x * 7 + y * 13) % 5) ? 0xFF808080 : 0xFFC0C0C0;
}

// A 4 x 4-chunk terrain around the origin: a basin 300 below the water (z = 0) in the
// south-west, a ridge 800 high along sample row 40 and ground 60 above the water.
float FrameHeight(unsigned c, unsigned r) {
    // z grows downwards here, so a positive height lies below the water and a negative one above
    // it. The basin is a disc around sample (40, 90); its squared radius of 900 means 30 samples.
    const float dx = (float)c - 40.0f, dy = (float)r - 90.0f;
    if (dx * dx + dy * dy < 900.0f)
        return 300.0f;
    // Five sample rows, 38 to 42. They stay clear of the basin, whose northernmost samples lie
    // beyond row 60, so the order of the two tests does not matter.
    if (r >= 38 && r <= 42)
        return -800.0f;
    return -60.0f;
}

// Fills the heights chunk by chunk, 32 x 32 samples at a time, because that is the order in which
// the index runs through them. Sample (40, 90) lies in chunk column 1, row 2, at column 8, row 26
// within it, and so at index 9 * 1024 + 26 * 32 + 8 = 10056. Swapping loops would scatter the
// basin and the ridge over the map.
TerrainBloated FrameTerrain() {
    TerrainBloated t = TerrainBloated::Flat(128, 128, 0);
    size_t i = 0;
    for (unsigned cy = 0; cy < 4; ++cy)
        for (unsigned cx = 0; cx < 4; ++cx)
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned c = 0; c < 32; ++c)
                    t.heights[i++] = FrameHeight(32 * cx + c, 32 * cy + r);
    return t;
}

// Two lights of 24 bytes each: three integers of position, the two ranges, three colour bytes and
// one byte of intensity. Both ranges are the same for the two lights, while place, colour and
// intensity differ, so that mixed-up records would show in the golden text.
std::string FrameLights() {
    // The lengths are given because the count's second byte is zero; a std::string made from the
    // bare literal would stop before it.
    std::string body = std::string("LITE\x02", 5) + std::string("\x02\x00", 2);
    const int32_t at[2][3] = {{-2000, -2500, -200}, {1500, 3000, -900}};
    for (unsigned k = 0; k < 2; ++k)
        body += FrameLe32((uint32_t)at[k][0]) + FrameLe32((uint32_t)at[k][1]) + FrameLe32((uint32_t)at[k][2]) +
                FrameLe32(400) + FrameLe32(1600) + std::string(k ? "\x40\x80\xff" : "\xff\xc0\x20", 3) +
                std::string(1, k ? (char)200 : (char)128);
    return body;
}

// Chunk (1, 0) has a building of 16 blocks raised 500 units; the rest have no record.
std::string FrameVisData() {
    // The record is two floats, 8 bytes. Block value 5 times its second float, -100, gives the 500
    // units of height, upwards being negative.
    std::string table, record = FrameFloat(0) + FrameFloat(-100);
    // The offset 64 is the size of this table, 16 entries of 4 bytes, so it points at the record
    // that directly follows. 0xFFFFFFFF marks a chunk without a record.
    for (unsigned i = 0; i < 16; ++i)
        table += FrameLe32(i == 1 ? 64 : 0xFFFFFFFF);
    // Rows 6..9, columns 6..9: 102 zero blocks, then 4 x {4 fives, 12 zeros} (the last
    // row's zeros running on to block 255).
    std::string codes = std::string("\x00\x00", 2) + std::string(1, (char)100);
    // A run is coded as its value twice and then the number of further repeats: 5, 5, 2 is four
    // fives and 0, 0, 10 is twelve zeros. The runs must fill the 256 blocks exactly: 102 + 4 * 4 +
    // 3 * 12 + 102 = 256. The first 102 zeros end just before row 6, column 6, since 6 * 16 + 6 =
    // 102.
    for (unsigned row = 0; row < 4; ++row) {
        codes += std::string("\x05\x05", 2) + std::string(1, (char)2);
        codes += std::string("\x00\x00", 2) + std::string(1, (char)(row < 3 ? 10 : 100));
    }
    const std::string block = table + record + codes;
    // The size field counts what follows it: 64 bytes of table, 8 of record and 27 of codes, 99 in
    // all.
    return "VISD" + FrameLe32(0) + FrameFloat(200) + FrameLe32((uint32_t)block.size()) + block;
}

// The depth is fixed at -61, one unit above the ground at -60. The point count is taken from the
// vector, so it agrees with the points written; a rim of 9 points takes 20 + 72 + 4 = 96 bytes.
std::string FrameChain(uint32_t flags, float opacity, float frequency, const std::vector<ShrPoint>& points,
                       uint32_t texture) {
    std::string out = FrameLe32(flags) + FrameFloat(-61) + FrameFloat(opacity) + FrameFloat(frequency) +
                      FrameLe32((uint32_t)points.size());
    for (const ShrPoint& p : points)
        out += FrameFloat(p.x) + FrameFloat(p.y);
    return out + FrameLe32(texture);
}

// An open chain along the basin's north-east rim and a loop of 6 points inside it, both
// at depth -61: their inner edges 62 units up, just above the ground.
std::string FrameShore() {
    std::vector<ShrPoint> rim, loop;
    // Sample columns and rows become map units at 96 units per sample, with y falling as rows
    // grow: the basin's centre (40, 90) lies at (-2304, -2496). The angles 0 to 1.6 lead from due
    // east to just past due north, on a radius 2 samples inside the basin's edge.
    for (int k = 0; k <= 8; ++k) {
        const float a = 0.2f * (float)k;
        rim.push_back({-6144.0f + 96.0f * (40.0f + 28.0f * std::cos(a)), 6144.0f - 96.0f * (90.0f - 28.0f * std::sin(a))});
    }
    // Steps of 60 degrees. The minus sign makes the loop run from east to north like the rim; as
    // strips spread to the left of a chain's direction, both spread towards the middle of the
    // basin.
    for (int k = 0; k < 6; ++k) {
        const float a = -1.0471976f * (float)k;
        loop.push_back({-6144.0f + 96.0f * (40.0f + 24.0f * std::cos(a)), 6144.0f - 96.0f * (90.0f + 24.0f * std::sin(a))});
    }
    // Both chains use texture index 0, the one name CreateMap lists for the shore. The 0xFF byte
    // and a zero field close the chunk.
    return FrameLe32(SHR_MAGIC) + FrameLe32(3) + FrameLe32(2) + FrameChain(0, 0.8f, 0.5f, rim, 0) +
           FrameChain(1, 1.0f, 0.25f, loop, 0) + std::string(1, '\xff') + FrameLe32(0);
}

// Prints the words from the first up to, but not including, the end, with spaces between them and
// none at the start. An empty range gives an empty string. A space, eight digits and the closing
// zero need 10 of the 16 characters.
std::string FrameHex(const uint32_t* words, const uint32_t* end) {
    std::string out;
    char text[16];
    for (const uint32_t* w = words; w < end; ++w) {
        snprintf(text, sizeof(text), "%s%x", w == words ? "" : " ", *w);
        out += text;
    }
    return out;
}

class ShoreFrames : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        // Water and seam state outlives a single test, so it is reset before the map is made;
        // otherwise the golden values could depend on which tests ran earlier.
        MapWaterResetStatics();
        MapSeamResetAnswers();
        m_foam = MapTestFile("foam.tga", TgaWrite16(FrameFoam));
        m_noise = MapTestFile("speckles.tga", TgaWrite16(FrameSpeckles));
    }
    void TearDown() override {
        // The map goes first, while the fixture it was drawn with is still up.
        MapDestroy();
        MapSeamResetAnswers();
        Dx9FrameFixture::TearDown();
    }
    // Assembles the map file in memory and creates the map from it. It is not part of SetUp, as
    // the test opens its device first. A failed ASSERT in here leaves this function alone and not
    // the test, which is why the test checks the context again afterwards.
    void CreateMap() {
        EnvChunkWriter env;
        EnvChunkWriter::Water& water = env.waters[0];
        water.level = 0;
        const float values[9] = {0.5f, 20, 2, 1, 40, 2, 0.5f, 0, 0.5f};
        for (unsigned i = 0; i < 9; ++i)
            water.values[i] = values[i];
        water.color0 = 0xC0406080;
        water.color1 = 0x90A0C0E0;
        water.texture0 = 0;
        // One name for each noise layer, all of them the same speckled picture.
        std::vector<std::u16string> noise(WATER_NOISE_LAYERS, m_noise);
        const std::string file = MapFileWriter()
                                     .Header()
                                     .Params(6144)
                                     .Body(MAP_KIND_TERRAIN, FrameTerrain().Body())
                                     .Body(MAP_KIND_WATER, std::string("\x01\x00\x00\x00\x01", 5))
                                     .Dependencies(MAP_KIND_WATER, noise)
                                     .Body(MAP_KIND_ENVIRONMENT, env.Bytes())
                                     .Dependencies(MAP_KIND_ENVIRONMENT, {m_foam})
                                     .Body(MAP_KIND_LIGHT, FrameLights())
                                     .Body(MAP_KIND_VISDATA, FrameVisData())
                                     .Body(MAP_KIND_SHORE, FrameShore())
                                     .Dependencies(MAP_KIND_SHORE, {m_foam})
                                     .String();
        ASSERT_EQ(MapTestCreate("Shore.map", file), 1);
    }
    std::u16string m_foam, m_noise;
};

TEST_F(ShoreFrames, FourFramesAlongAPathGiveTheGoldenGridsLightsShoreAndPictures) {
    ASSERT_TRUE(OpenDevice());
    CreateMap();
    MapContext* map = MapGetContext();
    ASSERT_TRUE(map);
    // Collects the lines of all frames and is compared once after the loop, so a difference in an
    // early frame does not keep the later ones from being run.
    std::string text;
    const MapLightList* lights = (const MapLightList*)map->light;
    for (unsigned i = 0; i < MapLightCount(lights); ++i) {
        const MapLightRecord* r = MapLightGet(lights, i);
        text += GoldenLine("light %u at (%g, %g, %g) colour %02x%02x%02x intensity %g ranges %g %g", i, r->x, r->y, r->z,
                           r->color[2], r->color[1], r->color[0], r->intensity, r->range1, r->range2);
    }
    const Shore* shore = (const Shore*)map->shore;
    ASSERT_TRUE(shore);
    for (const ShrChain* chain : shore->chains)
        text += GoldenLine("shore chain of %u points, loop %u, opacity %g", chain->points.Count(), chain->loop,
                           chain->opacity);

    struct Step {
        float eye[3], target[3];
    } path[] = {
        {{-5000, -5500, -2500}, {-2500, -1000, 0}},
        {{-4000, -6000, -1200}, {-2300, 0, 0}},
        {{-1000, -5800, -900}, {-2000, 500, 0}},
        {{-2304, -6100, -7000}, {-2304, -1500, 0}}, // the basin and its shore from high in the south
    };
    // Upwards is negative z, in line with the heights of the terrain.
    const float up[3] = {0, 0, -1};
    std::vector<uint32_t> picture;
    for (unsigned frame = 0; frame < 4; ++frame) {
        const Step& s = path[frame];
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 30000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, s.eye, s.target, up);
        // Takes the same eye, target and up vector as the view matrix above, so the map is updated
        // for the very camera the frame is drawn with.
        MapUpdate(0.25f, s.eye, s.target, up, nullptr);
        // Settled before the models are collected, so that the counts and the pictures do not hang
        // on how far texture loading has got.
        MapTestSettleTextures({m_foam, m_noise});
        TArray<HGrModel> models(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        // The time is the sum of the steps given to MapUpdate so far: 0.25, 0.5, 0.75 and 1.0.
        MapCollectModels(0.25f * (float)(frame + 1), &models, nullptr, &clear, &color);
        // Counts collected models that are a layer of some shore cell. The null check comes first,
        // as cells outside the built window have no layers.
        unsigned shoreModels = 0;
        for (HGrModel model : models)
            for (const ShrCell& cell : shore->map.cells)
                shoreModels += (cell.layerA && model == cell.layerA) || (cell.layerB && model == cell.layerB);
        // The water-in-view flag is bit 1 of viewFlags: a value of 2 prints 1, a value of 1 prints
        // 0.
        text += GoldenLine("-- frame %u: water in view %u, %u models, %u of the shore, %u shore cells built", frame + 1,
                           (map->viewFlags >> 1) & 1, models.Count(), shoreModels, ShrMapBuiltCells(&shore->map));
        for (uint32_t visType = 0; visType < 2; ++visType) {
            const uint32_t* end = nullptr;
            const uint32_t* words = MapVisGetLevel(visType, 4, &end);
            text += GoldenLine("level 4 of grid %u: %s", visType, FrameHex(words, end).c_str());
        }
        std::vector<HGrModel> list(models.begin(), models.end());
        // Overwritten in each pass, so after the loop it holds the fourth frame, the one compared
        // with the golden picture. Black is used when the map asks for no clearing.
        picture = DrawFrame(list, clear ? color : 0xFF000000);
    }
    ExpectSourceFile(std::string(kShoreGolden) + "ShoreFrames.txt", text);
    ExpectPicture(picture, std::string(kShoreGolden) + "ShoreFrame4.png", "ShoreFrame4");

    // The developer picture of the last frame's grid, 256 x 256 texels made opaque.
    MapVisDebugDraw();
    const uint16_t* texels = MapVisDebugImage();
    std::vector<uint32_t> argb(256 * 256);
    for (unsigned i = 0; i < argb.size(); ++i) {
        const uint32_t t = texels[i];
        // Widens 5-6-5 texels to 8 bits a channel so that the full values 31 and 63 both reach
        // 255. The division drops fractions: 0x8410 gives red 131, green 129 and blue 131.
        const uint32_t r = (t >> 11) * 255 / 31, g = ((t >> 5) & 63) * 255 / 63, b = (t & 31) * 255 / 31;
        argb[i] = 0xFF000000 | r << 16 | g << 8 | b;
    }
    // The comparison answers with text that is empty on a match, so a failure prints the reason.
    EXPECT_EQ(D3dCompareGolden(std::string(kShoreGolden) + "ShoreVisDebug.png", D3dOpaqueBytes(argb), 256, 256, false),
              "");
}

} // namespace ShoreFrameTestLocal
