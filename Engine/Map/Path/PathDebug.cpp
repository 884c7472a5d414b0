// PathDebug: the developer drawing of the path data's walls: every stretch of a
// trapezoid's outline that separates walkable from unwalkable ground (a side edge without
// a portal, the parts of a top or bottom edge its neighbours across it do not cover),
// drawn as a flat ribbon 8 units wide in one colour just above the ground.
//
// The graphics core's geosets hold triangle lists, so each stretch is two triangles (and
// their backs, so the drawing shows from either side); a geoset holds at most 16,383
// stretches and the model takes as many geosets as it needs, all with the one material.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float WALL_HALF_WIDTH = 4.0f;
constexpr unsigned WALL_STRETCHES_PER_GEOSET = 0xFFFF / 4;

struct WallVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(WallVertex) == 32);

// The parts of [lo, hi] at y that the neighbours' edges [a, b] leave uncovered.
void WallUncovered(float lo, float hi, float y, const PathTrapezoid* const neighbours[2], bool neighboursTop,
                   std::vector<PathWallStretch>* out) {
    std::vector<std::pair<float, float>> covered;
    for (unsigned k = 0; k < 2; ++k)
        if (const PathTrapezoid* n = neighbours[k])
            covered.push_back(neighboursTop ? std::make_pair(n->topLeftX, n->topRightX)
                                            : std::make_pair(n->bottomLeftX, n->bottomRightX));
    std::sort(covered.begin(), covered.end());
    float x = lo;
    for (const auto& c : covered) {
        if (c.first > x)
            out->push_back({x, y, std::min(c.first, hi), y});
        x = std::max(x, c.second);
        if (x >= hi)
            return;
    }
    if (x < hi)
        out->push_back({x, y, hi, y});
}

} // namespace

void PathCollectWalls(const Path* path, std::vector<PathWallStretch>* out) {
    const PathStaticData* data = path->staticData;
    for (unsigned plane = 0; plane < data->map.Count(); ++plane) {
        const PathMap& m = data->map[plane];
        for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
            const PathTrapezoid& t = m.trapezoids[i];
            if (t.portalLeft == PATH_NO_PORTAL)
                out->push_back({t.bottomLeftX, t.bottomY, t.topLeftX, t.topY});
            if (t.portalRight == PATH_NO_PORTAL)
                out->push_back({t.bottomRightX, t.bottomY, t.topRightX, t.topY});
            WallUncovered(t.topLeftX, t.topRightX, t.topY, t.above, false, out);
            WallUncovered(t.bottomLeftX, t.bottomRightX, t.bottomY, t.below, true, out);
        }
    }
    // A stretch of no length draws nothing.
    out->erase(std::remove_if(out->begin(), out->end(),
                              [](const PathWallStretch& s) { return s.x0 == s.x1 && s.y0 == s.y1; }),
               out->end());
}

HGrModel PathBuildWallModel(const std::vector<PathWallStretch>& stretches, uint32_t rgba) {
    if (stretches.empty())
        return nullptr;
    HGrTexture texture = GrBuildSolidTexture(rgba);
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    std::vector<const void*> geosets;
    for (size_t first = 0; material && first < stretches.size(); first += WALL_STRETCHES_PER_GEOSET) {
        const size_t count = std::min<size_t>(WALL_STRETCHES_PER_GEOSET, stretches.size() - first);
        std::vector<WallVertex> vertices;
        std::vector<uint16_t> indices;
        for (size_t i = first; i < first + count; ++i) {
            const PathWallStretch& s = stretches[i];
            const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            const float length = std::sqrt(dx * dx + dy * dy);
            const float ox = -dy / length * WALL_HALF_WIDTH, oy = dx / length * WALL_HALF_WIDTH;
            // z grows downward: one unit above the ground at each end.
            const float z0 = MapGetAltitude(MapPoint{s.x0, s.y0, 0, 0}, 1.0f) - 1.0f;
            const float z1 = MapGetAltitude(MapPoint{s.x1, s.y1, 0, 0}, 1.0f) - 1.0f;
            const uint16_t base = (uint16_t)vertices.size();
            vertices.push_back({s.x0 - ox, s.y0 - oy, z0, 0, 0, -1, 0, 0});
            vertices.push_back({s.x0 + ox, s.y0 + oy, z0, 0, 0, -1, 0, 1});
            vertices.push_back({s.x1 + ox, s.y1 + oy, z1, 0, 0, -1, 1, 1});
            vertices.push_back({s.x1 - ox, s.y1 - oy, z1, 0, 0, -1, 1, 0});
            for (uint16_t k : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
                indices.push_back((uint16_t)(base + k));
        }
        HGrGeoset geoset = GrGeosetCreate((unsigned)vertices.size(),
                                          GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices.data(),
                                          (unsigned)indices.size(), indices.data(), 0);
        if (geoset)
            geosets.push_back(geoset);
    }
    HGrModel model = nullptr;
    if (!geosets.empty()) {
        std::vector<HGrMaterial> materials(geosets.size(), material);
        model = GrModelCreate((unsigned)geosets.size(), geosets.data(), materials.data(), nullptr, nullptr);
    }
    for (const void* geoset : geosets)
        HandleClose((HGrGeoset)geoset);
    if (material)
        HandleClose(material);
    if (texture)
        HandleClose(texture);
    return model;
}

void PathToggleDebugModel(PathData* path, uint32_t rgba) {
    ASSERTMSG(path, "path");
    if (!path)
        return;
    if (path->debugModel) {
        HandleClose(path->debugModel);
        path->debugModel = nullptr;
        return;
    }
    std::vector<PathWallStretch> stretches;
    PathCollectWalls(path, &stretches);
    path->debugModel = PathBuildWallModel(stretches, rgba);
}

void PathAddDebugModel(PathData* path, TArray<HGrModel>* models) {
    ASSERTMSG(path, "path");
    if (path && models && path->debugModel)
        ArrayAdd(models, path->debugModel);
}
