// HeightFieldWriter: terrain height fields for the path builder's tests and benches, made
// from a plain description with a seeded generator of our own (the same field on every
// machine): flat ground, noise hills, cliffs, a plateau, ramps of a chosen slope, water
// below and above height 0; with start points and the props' pathing records (a bridge
// deck over a river joined by portals at both ends, a two-storey building, a prop with
// only degenerate segments), and placements of models with collision solids.
//
// Heights lie 96 units apart, row 0 at the map rectangle's top, z as the terrain stores
// it: the flood measures slopes from these numbers only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PropCollisionPoint;
struct PropPortalPoint;

struct HfwField {
    uint32_t across = 0, down = 0;
    std::vector<float> heights; // row by row
    float left = 0, top = 0;    // the map rectangle's left x and top y
    std::vector<std::array<float, 2>> starts;

    float& At(uint32_t x, uint32_t y) { return heights[(size_t)y * across + x]; }
    // The map position of sample (x, y) (and of the cell whose top-left corner it is).
    float X(double sx) const { return (float)(left + 96.0 * sx); }
    float Y(double sy) const { return (float)(top - 96.0 * sy); }
    // The map rectangle {x0, y0, x1, y1} the samples span.
    std::array<float, 4> Rect() const {
        return {left, top - 96.0f * (float)down, left + 96.0f * (float)across, top};
    }
};

// A flat field of across x down samples at `height`, its top-left corner at (left, top).
HfwField HfwFlat(uint32_t across, uint32_t down, float height = 0, float left = 0, float top = 0);
// Adds `count` round hills of up to `amplitude` (seeded).
void HfwHills(HfwField* field, uint32_t seed, unsigned count, float amplitude, float radiusSamples);
// Raises every sample from column `column` on by `height` (a cliff running north-south).
void HfwCliff(HfwField* field, uint32_t column, float height);
// Sets the samples of the rectangle [x0, x1) x [y0, y1) to `height`.
void HfwPlateau(HfwField* field, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float height);
// Columns [x0, x1) rise eastward at `degrees` from the height of column x0 - 1 (each
// cell's two triangles then have exactly that slope); the columns after keep the rise.
void HfwRamp(HfwField* field, uint32_t x0, uint32_t x1, double degrees);
// A river along columns [x0, x1): its samples at `depth` (below the banks).
void HfwRiver(HfwField* field, uint32_t x0, uint32_t x1, float depth);

// The props' pathing records (as the props hand them to the path builder).
struct HfwOutline {
    std::vector<PropCollisionPoint> points;
    std::vector<PropPortalPoint> portals; // pairs
    std::vector<uint16_t> layerProps;     // the props' path-map table
};
// A closed outline of map `map` through the corners (the last corner joins the first),
// with a seed point inside at `seed`.
void HfwAddLoop(HfwOutline* outline, uint16_t map, const std::vector<std::array<float, 2>>& corners,
                std::array<float, 2> seed);
// A bridge deck (map `map`) across the river from (x0, y0) to (x1, y1) (x0 < x1, y0 > y1):
// its west and east edges are portals to the terrain, whose lines become portal points.
// With `groundSide` the terrain plane gets the deck's footprint with the two portals'
// terrain side (no start point may lie inside the footprint).
void HfwAddBridge(HfwOutline* outline, uint16_t map, float x0, float y0, float x1, float y1, bool groundSide = false);
// A two-storey building: two square floors (maps `map` and map + 1) over the square
// (x0, y0)-(x1, y1), the ground floor's edge at y0 a portal to the terrain; `groundSide`
// as for the bridge.
void HfwAddBuilding(HfwOutline* outline, uint16_t map, float x0, float y0, float x1, float y1, bool groundSide = false);
// A prop whose outline (map `map`) has nothing but pairs of equal points.
void HfwAddDegenerate(HfwOutline* outline, uint16_t map, float x, float y);

// The benchmark's field: samples x samples of seeded hills with a river down the middle,
// two start points near opposite corners.
HfwField HfwHillField(uint32_t samples);
// Square floors of one prop layer (map 1), four walls each, in rows from the top-left.
HfwOutline HfwSquareFloors(const HfwField& field, unsigned segments);

// ---- model files (HeightFieldModels.cpp) ----------------------------------------------------------
// A loose model collision file (written to `path`) with one box solid of half sizes
// (hx, hy, hz) around the model origin, of solid class flags kind (0: classes 4 and 8).
void HfwWriteBoxModel(const std::string& path, float hx, float hy, float hz, uint32_t kind = 0);
// A loose model collision file whose only solid's planes enclose no point.
void HfwWriteHollowModel(const std::string& path);
