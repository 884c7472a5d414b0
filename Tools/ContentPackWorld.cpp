// ContentPackWorld: the sample content set's one map, where the peer's characters stand
// once they enter the world: a valley of 6,144 units square (four terrain chunks of 32 x
// 32 samples) with grass, earth tracks, sand round a lake and rock on the hills, under
// a blue sky with clouds; trees, rocks and a hut; path data the client builds from the
// ground; and the login ambience as the map's ambient channel. The file is in the form a
// file server sends (every chunk at the stripped stage), so the client's download
// expands it as it does any fetched map; the same bytes serve every map the characters
// stand on.
//
// The coordinates are the client's: x and y on the ground, z downwards (a height h is
// z = -h); the characters' start is the origin, on level ground.
#include "Tools/ContentPack.h"

#include "Base/Rtl/File.h"
#include "Game/Const/ConstMission.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/PropRecordWriter.h"
#include "Tests/Fixtures/SoundChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Fixtures/TileTextureWriter.h"
#include "Tools/ContentPackMesh.h"
#include "Tools/ContentPackSound.h"

#include <algorithm>
#include <cmath>

namespace {

// The map file's chunk kinds and the stage a file server sends them at.
enum : unsigned {
    kKindTerrain = 2,
    kKindProps = 4,
    kKindWater = 6,
    kKindMission = 7,
    kKindPath = 8,
    kKindEnvironment = 9,
    kKindSound = 18,
};
constexpr unsigned kStageFetched = 1;

constexpr float kHalf = 3072;     // the map from -3072 to 3072 on both axes
constexpr unsigned kSamples = 64; // a side, 96 units apart
constexpr float kSpacing = 96;

// The files the map names, archive ids of their own.
enum : uint32_t {
    kTileGrass = 306100,
    kTileEarth,
    kTileSand,
    kTileRock,
    kTexSkyRamp,
    kTexClouds,
    kTexRipples,
    kTexNoise,
    kTexBark,
    kTexLeaves,
    kTexStone,
    kTexPlanks,
    kTexThatch,
    kModelTree,
    kModelPine,
    kModelRock,
    kModelHut,
};

constexpr float kPi = 3.14159265f;

float Bump(float x, float y, float cx, float cy, float radius) {
    const float d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (radius * radius);
    return d2 >= 1 ? 0.0f : (1 - d2) * (1 - d2);
}

// A hill: the ground's height above the start's level at (x, y). The lake's bed lies
// below the water's level; the ground round the start is level.
float Height(float x, float y) {
    float h = 30 * std::sin(x / 610) * std::cos(y / 830) + 20 * std::sin((x + y) / 450);
    h += 520 * Bump(x, y, -1900, 1900, 1300) + 420 * Bump(x, y, 1800, 2200, 1100) +
         360 * Bump(x, y, -2300, -1700, 1000) + 260 * Bump(x, y, 2500, -2500, 900);
    h -= 280 * Bump(x, y, CONTENT_PACK_LAKE[0], CONTENT_PACK_LAKE[1], CONTENT_PACK_LAKE[2] * 1.35f);
    const float d = std::sqrt(x * x + y * y);
    const float level = d < 450 ? 0.0f : d > 900 ? 1.0f : (d - 450) / 450;
    return h * level * level * (3 - 2 * level);
}

// The terrain's samples run along +x from the map's west edge and, row by row, along -y
// from its north edge (the first row lies at y = kHalf).
float SampleX(unsigned column) {
    return -kHalf + kSpacing * (float)column;
}
float SampleY(unsigned row) {
    return kHalf - kSpacing * (float)row;
}

// The tracks the peer's walkers follow are earth: near a segment of one.
bool OnTrack(float x, float y) {
    for (const ContentPackWalk& walk : ContentPackWalks())
        for (size_t k = 0; k + 1 < walk.points.size(); ++k) {
            const float ax = walk.points[k][0], ay = walk.points[k][1];
            const float bx = walk.points[k + 1][0], by = walk.points[k + 1][1];
            const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            const float t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0f, 1.0f) : 0.0f;
            const float ex = ax + t * dx - x, ey = ay + t * dy - y;
            if (ex * ex + ey * ey < 110 * 110)
                return true;
        }
    return false;
}

enum : uint8_t { kGrass, kEarth, kSand, kRock };

uint8_t TileAt(float x, float y) {
    const float h = Height(x, y);
    const float lx = x - CONTENT_PACK_LAKE[0], ly = y - CONTENT_PACK_LAKE[1];
    if (lx * lx + ly * ly < CONTENT_PACK_LAKE[2] * CONTENT_PACK_LAKE[2] * 2.2f)
        return kSand;
    if (h > 230)
        return kRock;
    return OnTrack(x, y) ? kEarth : kGrass;
}

// The terrain in its stripped form: the heights chunk by chunk, the tile of each
// sample, the tile lists and empty cell bits.
std::string Terrain() {
    using W = TerrainChunkWriter;
    constexpr unsigned kChunks = kSamples / 32;
    std::vector<TrnFixtureChunk> chunks;
    std::string tiles;
    for (unsigned cy = 0; cy < kChunks; ++cy)
        for (unsigned cx = 0; cx < kChunks; ++cx) {
            std::vector<float> heights(1024);
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned k = 0; k < 32; ++k) {
                    const float x = SampleX(32 * cx + k), y = SampleY(32 * cy + r);
                    heights[r * 32 + k] = -Height(x, y);
                    tiles.push_back((char)TileAt(x, y));
                }
            chunks.push_back(W::ChunkOf(heights));
        }
    TerrainStripped t;
    t.header = W::Header(5, kSamples, kSamples, 113, 0x3030, 110, 190);
    t.heights = W::HeightStream(chunks);
    t.tileIds = tiles;
    t.types = W::List({0, 1, 2, 3}, 2);
    t.flags = W::List({0, 0, 0, 0}, 1);
    t.cellBits.assign(kSamples * kSamples / 4, '\0');
    return t.Body();
}

uint16_t Rgb565(int r, int g, int b) {
    return (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// A tile texture of one ground: its four blending shapes in near shades.
std::vector<uint8_t> Tile(int r, int g, int b) {
    TileQuadrant q[4];
    for (unsigned k = 0; k < 4; ++k) {
        const int s = 100 - 4 * (int)k;
        q[k] = TileQuadrant{Rgb565(r * s / 100, g * s / 100, b * s / 100), 15};
    }
    return TileTextureDds(q);
}

// ---- the props -----------------------------------------------------------------------------------

// A canopy of stacked boxes narrowing upwards, on a trunk.
std::vector<uint8_t> Tree(bool pine) {
    ContentPackMesh bark, leaves;
    ContentPackBox(&bark, -9, -9, 9, 9, 0, pine ? 70 : 110, 40);
    if (pine) {
        for (int k = 0; k < 4; ++k) {
            const float r = 70.0f - 15.0f * (float)k, z0 = 60.0f + 55.0f * (float)k;
            ContentPackBox(&leaves, -r, -r, r, r, z0, z0 + 60, 64);
        }
    } else {
        ContentPackBox(&leaves, -80, -70, 80, 70, 100, 190, 64);
        ContentPackBox(&leaves, -55, -60, 60, 55, 190, 250, 64);
    }
    return ContentPackStillModel({kTexBark, kTexLeaves},
                                 {ContentPackGeoset(bark, 0), ContentPackGeoset(leaves, 1)});
}

std::vector<uint8_t> Rock() {
    ContentPackMesh stone;
    ContentPackBox(&stone, -70, -50, 60, 55, -10, 45, 60);
    ContentPackBox(&stone, -40, -30, 35, 30, 45, 75, 60);
    return ContentPackStillModel({kTexStone}, {ContentPackGeoset(stone, 0)});
}

// Plank walls with a door's gap in front, under a thatched roof of two slopes.
std::vector<uint8_t> Hut() {
    ContentPackMesh planks, thatch;
    ContentPackBox(&planks, -150, -110, 150, -95, 0, 150, 80);
    ContentPackBox(&planks, -150, 95, -30, 110, 0, 150, 80);
    ContentPackBox(&planks, 30, 95, 150, 110, 0, 150, 80);
    ContentPackBox(&planks, -30, 95, 30, 110, 110, 150, 80);
    ContentPackBox(&planks, -150, -95, -135, 95, 0, 150, 80);
    ContentPackBox(&planks, 135, -95, 150, 95, 0, 150, 80);
    const float eave = 140, ridge = 240;
    ContentPackQuad(&thatch, {-175, -135, -eave}, {175, -135, -eave}, {175, 0, -ridge}, {-175, 0, -ridge},
                    {0, -0.7f, -0.7f}, 3, 1.5f);
    ContentPackQuad(&thatch, {-175, 0, -ridge}, {175, 0, -ridge}, {175, 135, -eave}, {-175, 135, -eave},
                    {0, 0.7f, -0.7f}, 3, 1.5f);
    ContentPackQuad(&planks, {-150, -110, -150}, {-150, 110, -150}, {-150, 0, -ridge + 10}, {-150, 0, -ridge + 10},
                    {-1, 0, 0}, 2, 1);
    ContentPackQuad(&planks, {150, -110, -150}, {150, 110, -150}, {150, 0, -ridge + 10}, {150, 0, -ridge + 10},
                    {1, 0, 0}, 2, 1);
    return ContentPackStillModel({kTexPlanks, kTexThatch},
                                 {ContentPackGeoset(planks, 0), ContentPackGeoset(thatch, 1)});
}

struct Placed {
    uint16_t model; // index into the props' names
    float x, y;
    uint8_t turn;  // a 256th of a turn
    uint8_t scale; // 128 is the model's size
};
// Names: tree, pine, rock, hut.
constexpr Placed kPlaced[] = {
    {0, -700, 520, 0, 128},    {0, 620, 760, 40, 150},   {1, -1100, -300, 0, 140},  {1, -1350, 200, 90, 120},
    {0, 900, -1900, 10, 130},  {1, -600, -1500, 0, 160}, {1, 300, 1500, 0, 135},    {0, -300, 1250, 70, 110},
    {2, 520, -380, 20, 128},   {2, -420, -700, 100, 90}, {2, 1900, -300, 60, 150},  {3, -900, 900, 16, 128},
    {1, 2100, 1000, 30, 150},  {0, -2000, -300, 50, 140}, {1, 1500, 600, 80, 125}, {2, -1500, 1500, 5, 170},
};

std::string Props() {
    std::vector<PropStrippedDesc> props;
    for (const Placed& p : kPlaced) {
        PropStrippedDesc d;
        d.nameIndex = p.model;
        d.position[0] = p.x;
        d.position[1] = p.y;
        d.position[2] = -Height(p.x, p.y);
        d.angles[2] = p.turn;
        d.scaleCode = p.scale;
        props.push_back(d);
    }
    return PropWriteStripped(props);
}

// ---- textures --------------------------------------------------------------------------------

std::vector<uint8_t> Grain(uint32_t base, int spread, uint32_t salt) {
    return ContentPackTexture(64, [=](int x, int y) {
        return ContentPackShade(base, 100 - spread + (int)(ContentPackHash((uint32_t)x / 2, (uint32_t)y / 2, salt) %
                                                           (uint32_t)(2 * spread)));
    });
}

// The sky's ramp from the zenith's blue (top row) to a pale haze at the horizon.
std::vector<uint8_t> SkyRamp() {
    return ContentPackTexture(64, [](int, int y) {
        const int t = y * 100 / 63;
        return ContentPackRgb(60 + 130 * t / 100, 110 + 100 * t / 100, 200 + 40 * t / 100);
    });
}

// White clouds in soft-edged blobs; alpha 0 between them.
std::vector<uint8_t> Clouds() {
    return ContentPackTexture(128, [](int x, int y) {
        float cover = 0;
        for (uint32_t k = 0; k < 9; ++k) {
            const float cx = (float)(ContentPackHash(k, 1, 41) % 128), cy = (float)(ContentPackHash(k, 2, 41) % 128);
            const float r = 18.0f + (float)(ContentPackHash(k, 3, 41) % 20);
            for (int wx = -1; wx <= 1; ++wx)
                for (int wy = -1; wy <= 1; ++wy) {
                    const float dx = (float)x - cx + 128.0f * (float)wx, dy = (float)y - cy + 128.0f * (float)wy;
                    cover = std::max(cover, 1 - (dx * dx + dy * dy) / (r * r));
                }
        }
        const int a = (int)(std::clamp(cover * 1.6f, 0.0f, 1.0f) * 230);
        return (uint32_t)a << 24 | 0xF4F6FAu;
    });
}

std::vector<uint8_t> Ripples() {
    return ContentPackTexture(64, [](int x, int y) {
        const float v = std::sin((float)x * kPi / 8 + std::sin((float)y * kPi / 16) * 2);
        return v > 0.7f ? 0xC0E8F0F8u : 0x30A0C0E0u;
    });
}

std::vector<uint8_t> Noise() {
    return ContentPackTexture(64, [](int x, int y) {
        const int v = 112 + (int)(ContentPackHash((uint32_t)x, (uint32_t)y, 53) % 32);
        return ContentPackRgb(v, v, v);
    });
}

std::u16string Path(uint32_t id) {
    char16_t path[8];
    FileIdToPath(path, id);
    return path;
}

std::vector<uint8_t> Map() {
    // The sky (ramp, clouds) and the water's pattern come from the environment's names.
    EnvChunkWriter environment;
    environment.skies[0].texture0 = 0;
    environment.clouds[0].texture = 1;
    environment.clouds[0].opacity = 200;
    environment.clouds[0].altitude = 2400;
    environment.hazes[0] = EnvChunkWriter::Haze{{220, 200, 180}, 6000, 16000, -1000, -1000};
    environment.lights[0].ambient[0] = environment.lights[0].ambient[1] = environment.lights[0].ambient[2] = 120;
    environment.lights[0].sun[0] = 210;
    environment.lights[0].sun[1] = 240;
    environment.lights[0].sun[2] = 255;
    EnvChunkWriter::Water& water = environment.waters[0];
    // The water's level is a height (its surface lies at z = -level), unlike the
    // ground's samples and the props' places, which are z.
    water.level = CONTENT_PACK_WATER_HEIGHT;
    water.color0 = 0xC0305870;
    water.color1 = 0x90A0C0E0;
    water.texture0 = 2;

    SoundChunkWriter sound;
    sound.defaultA = 0;
    sound.sources = {SoundChunkWriter::Circle((int32_t)CONTENT_PACK_LAKE[0], (int32_t)CONTENT_PACK_LAKE[1], 300, 700,
                                              1200, 0, SoundChunkWriter::kNoName)};

    const std::vector<uint8_t> path = PcwStripped(1, {{0, 0}}, 0);
    return MapFileWriter(kStageFetched)
        .Header()
        .Params(kHalf)
        .Body(kKindTerrain, Terrain())
        .Dependencies(kKindTerrain, {Path(kTileGrass), Path(kTileEarth), Path(kTileSand), Path(kTileRock)})
        .Body(kKindProps, Props())
        .Dependencies(kKindProps, {Path(kModelTree), Path(kModelPine), Path(kModelRock), Path(kModelHut)})
        .Body(kKindWater, std::string("\x01\x00\x00\x00\x01", 5))
        .Dependencies(kKindWater, std::vector<std::u16string>(32, Path(kTexNoise)))
        .Body(kKindEnvironment, environment.Bytes())
        .Dependencies(kKindEnvironment, {Path(kTexSkyRamp), Path(kTexClouds), Path(kTexRipples)})
        .Body(kKindMission, MapFileWriter::MissionBody({{0, 0}}, {{200, 150}}))
        .Body(kKindPath, std::string(path.begin(), path.end()))
        .Body(kKindSound, sound.Bytes())
        .Dependencies(kKindSound, {Path(CONTENT_PACK_AMBIENCE)})
        .Bytes();
}

} // namespace

const std::vector<ContentPackWalk>& ContentPackWalks() {
    // Three walkers: along the track to the lake's shore, round the hut, and up towards
    // the north-west hill; each stops at its last point.
    static const std::vector<ContentPackWalk> s_walks = {
        {{{-250, 350}, {150, 250}, {650, -250}, {900, -500}}},
        {{{-450, 650}, {-450, 1200}, {-1350, 1200}, {-1350, 650}}},
        {{{300, 500}, {-200, 900}, {-600, 1500}}},
    };
    return s_walks;
}

uint32_t ContentPackMapFile(uint32_t mapId) {
    const ConstMissionClientData* row = ConstMissionGetClientData(mapId);
    return row ? row->fileId : 0;
}

float ContentPackWorldHeight(float x, float y) {
    return Height(x, y);
}

void ContentPackWorld(ContentPackFiles* files) {
    (*files)[kTileGrass] = Tile(72, 122, 48);
    (*files)[kTileEarth] = Tile(124, 98, 64);
    (*files)[kTileSand] = Tile(206, 190, 136);
    (*files)[kTileRock] = Tile(128, 126, 122);
    (*files)[kTexSkyRamp] = SkyRamp();
    (*files)[kTexClouds] = Clouds();
    (*files)[kTexRipples] = Ripples();
    (*files)[kTexNoise] = Noise();
    (*files)[kTexBark] = Grain(ContentPackRgb(104, 76, 52), 12, 61);
    (*files)[kTexLeaves] = Grain(ContentPackRgb(52, 112, 44), 18, 62);
    (*files)[kTexStone] = Grain(ContentPackRgb(140, 136, 128), 14, 63);
    (*files)[kTexPlanks] = ContentPackTexture(64, [](int x, int y) {
        const int board = y / 16;
        const int shade = (y % 16 == 0 ? 70 : 92) + (int)(ContentPackHash((uint32_t)board, (uint32_t)x / 8, 64) % 10);
        return ContentPackShade(ContentPackRgb(150, 112, 72), shade);
    });
    (*files)[kTexThatch] = ContentPackTexture(64, [](int x, int y) {
        const int straw = 80 + (int)(ContentPackHash((uint32_t)x, (uint32_t)y / 6, 65) % 25);
        return ContentPackShade(ContentPackRgb(196, 164, 92), straw);
    });
    (*files)[kModelTree] = Tree(false);
    (*files)[kModelPine] = Tree(true);
    (*files)[kModelRock] = Rock();
    (*files)[kModelHut] = Hut();
    const std::vector<uint8_t> map = Map();
    for (uint32_t mapId : ContentPackCharacterMaps())
        if (const uint32_t file = ContentPackMapFile(mapId))
            (*files)[file] = map;
}
