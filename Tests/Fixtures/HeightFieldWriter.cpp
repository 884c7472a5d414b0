// HeightFieldWriter: see the header. The generator is a 32-bit xorshift of our own, so a
// seed gives the same field everywhere.
#include "Tests/Fixtures/HeightFieldWriter.h"

#include "Engine/Map/Props/Props.h"

#include <cmath>

namespace {

uint32_t Next(uint32_t* state) {
    uint32_t x = *state ? *state : 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

constexpr uint32_t kSeed = 1, kNoSegment = 2, kPortal = 4, kSideA = 8;

void AddPoint(HfwOutline* o, float x, float y, uint16_t map, uint32_t flags, uint16_t pair = 0,
              uint16_t target = 0) {
    o->points.push_back(PropCollisionPoint{x, y, 0, map, flags, pair, target});
}

// A ground (terrain plane) record goes after the other ground records and before every
// prop layer's, as the props hand them over: records of one plane stay together, planes in
// increasing order.
void AddGroundPoint(HfwOutline* o, float x, float y, uint32_t flags, uint16_t pair = 0, uint16_t target = 0) {
    auto at = o->points.begin();
    while (at != o->points.end() && at->layer == 0)
        ++at;
    o->points.insert(at, PropCollisionPoint{x, y, 0, 0, flags, pair, target});
}

// The terrain side of a prop's portals: the prop's footprint as a closed ground outline
// whose portal edges name the same pair ids and point at the prop's plane. The footprint
// walls the ground under the prop off from the terrain around it, so (with no start
// point inside) the ground beyond each portal line is dropped as unreached and the
// portal stays one-sided, which a portal to another plane must be.
void AddFootprint(HfwOutline* o, const std::vector<std::array<float, 2>>& corners,
                  const std::vector<std::array<uint16_t, 2>>& portals) {
    for (size_t i = 0; i < corners.size(); ++i)
        AddGroundPoint(o, corners[i][0], corners[i][1], portals[i][0] ? kPortal : 0, portals[i][0], portals[i][1]);
    AddGroundPoint(o, corners[0][0], corners[0][1], kNoSegment);
}

void Announce(HfwOutline* o, uint16_t map) {
    // Each plane's prop index is its map index (plane 0 is the terrain's).
    while (o->layerProps.size() <= map)
        o->layerProps.push_back((uint16_t)o->layerProps.size());
}

} // namespace

HfwField HfwFlat(uint32_t across, uint32_t down, float height, float left, float top) {
    HfwField f;
    f.across = across;
    f.down = down;
    f.left = left;
    f.top = top;
    f.heights.assign((size_t)across * down, height);
    return f;
}

void HfwHills(HfwField* field, uint32_t seed, unsigned count, float amplitude, float radiusSamples) {
    uint32_t state = seed * 2654435761u + 1;
    for (unsigned i = 0; i < count; ++i) {
        const double cx = Next(&state) % field->across, cy = Next(&state) % field->down;
        const double h = amplitude * (0.5 + (Next(&state) % 1000) / 2000.0);
        for (uint32_t y = 0; y < field->down; ++y)
            for (uint32_t x = 0; x < field->across; ++x) {
                const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (radiusSamples * radiusSamples);
                if (d2 < 1)
                    field->At(x, y) += (float)(h * (1 - d2) * (1 - d2));
            }
    }
}

void HfwCliff(HfwField* field, uint32_t column, float height) {
    for (uint32_t y = 0; y < field->down; ++y)
        for (uint32_t x = column; x < field->across; ++x)
            field->At(x, y) += height;
}

void HfwPlateau(HfwField* field, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float height) {
    for (uint32_t y = y0; y < y1 && y < field->down; ++y)
        for (uint32_t x = x0; x < x1 && x < field->across; ++x)
            field->At(x, y) = height;
}

void HfwRamp(HfwField* field, uint32_t x0, uint32_t x1, double degrees) {
    const float rise = (float)(96.0 * std::tan(degrees * 3.14159265358979323846 / 180.0));
    for (uint32_t y = 0; y < field->down; ++y) {
        const float base = x0 ? field->At(x0 - 1, y) : 0;
        for (uint32_t x = x0; x < field->across; ++x)
            field->At(x, y) = base + rise * (float)((x < x1 ? x : x1 - 1) - x0 + 1);
    }
}

void HfwRiver(HfwField* field, uint32_t x0, uint32_t x1, float depth) {
    for (uint32_t y = 0; y < field->down; ++y)
        for (uint32_t x = x0; x < x1 && x < field->across; ++x)
            field->At(x, y) = depth;
}

void HfwAddLoop(HfwOutline* outline, uint16_t map, const std::vector<std::array<float, 2>>& corners,
                std::array<float, 2> seed) {
    Announce(outline, map);
    for (const auto& c : corners)
        AddPoint(outline, c[0], c[1], map, 0);
    AddPoint(outline, corners[0][0], corners[0][1], map, kNoSegment);
    AddPoint(outline, seed[0], seed[1], map, kSeed | kNoSegment);
}

void HfwAddBridge(HfwOutline* outline, uint16_t map, float x0, float y0, float x1, float y1, bool groundSide) {
    Announce(outline, map);
    if (groundSide)
        AddFootprint(outline, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {{0, 0}, {1, map}, {0, 0}, {2, map}});
    // Clockwise from the north-west corner: north rail, east portal, south rail, west portal.
    AddPoint(outline, x0, y0, map, 0);
    AddPoint(outline, x1, y0, map, kPortal | kSideA, 1, 0);
    AddPoint(outline, x1, y1, map, 0);
    AddPoint(outline, x0, y1, map, kPortal | kSideA, 2, 0);
    AddPoint(outline, x0, y0, map, kNoSegment);
    AddPoint(outline, (x0 + x1) / 2, (y0 + y1) / 2, map, kSeed | kNoSegment);
    // The terrain must stay walkable where the deck's ends meet it.
    outline->portals.push_back({x1, y0});
    outline->portals.push_back({x1, y1});
    outline->portals.push_back({x0, y1});
    outline->portals.push_back({x0, y0});
}

void HfwAddBuilding(HfwOutline* outline, uint16_t map, float x0, float y0, float x1, float y1, bool groundSide) {
    Announce(outline, (uint16_t)(map + 1));
    if (groundSide)
        AddFootprint(outline, {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}, {{0, 0}, {0, 0}, {3, map}, {0, 0}});
    AddPoint(outline, x0, y1, map, 0);
    AddPoint(outline, x1, y1, map, 0);
    AddPoint(outline, x1, y0, map, kPortal | kSideA, 3, 0);
    AddPoint(outline, x0, y0, map, 0);
    AddPoint(outline, x0, y1, map, kNoSegment);
    AddPoint(outline, (x0 + x1) / 2, (y0 + y1) / 2, map, kSeed | kNoSegment);
    outline->portals.push_back({x1, y0});
    outline->portals.push_back({x0, y0});
    HfwAddLoop(outline, (uint16_t)(map + 1), {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}, {(x0 + x1) / 2, (y0 + y1) / 2});
}

void HfwAddDegenerate(HfwOutline* outline, uint16_t map, float x, float y) {
    Announce(outline, map);
    AddPoint(outline, x, y, map, 0);
    AddPoint(outline, x, y, map, kNoSegment);
    AddPoint(outline, x + 5, y, map, 0);
    AddPoint(outline, x + 5, y, map, kNoSegment);
}

HfwField HfwHillField(uint32_t samples) {
    const float half = 48.0f * (float)samples;
    HfwField f = HfwFlat(samples, samples, 0, -half, half);
    HfwHills(&f, 11, samples / 8, -600, 14);
    HfwRiver(&f, samples / 2, samples / 2 + 4, 200);
    f.starts = {{f.X(10.5), f.Y(10.5)}, {f.X(samples - 10.5), f.Y(samples - 10.5)}};
    return f;
}

HfwOutline HfwSquareFloors(const HfwField& field, unsigned segments) {
    HfwOutline outline;
    for (unsigned i = 0; i < segments / 4; ++i) {
        const float x = field.X(4 + 3 * (i % 100)), y = field.Y(4 + 3 * (i / 100));
        HfwAddLoop(&outline, 1, {{x, y}, {x + 200, y}, {x + 200, y - 200}, {x, y - 200}}, {x + 100, y - 100});
    }
    return outline;
}
