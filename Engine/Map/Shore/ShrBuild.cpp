// ShrBuild: the strips of one terrain chunk. A strip runs along the part of a chain that
// lies in the chunk, reaching out by the width the texture's height gives; the strips
// of a chunk make two models that share their geometry (the two animation layers).
#include "Engine/Map/Shore/ShrLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapLocal.h"

#include <cmath>

namespace {

// White with alpha 0: the outer edge of a strip and both ends of an open chain use it, so the foam
// fades out there instead of stopping at a hard line.
constexpr uint32_t kShrClear = 0x00FFFFFF;

// Half-open on both axes: a point on the edge two chunks share lies in the higher one only, so a
// segment, which goes to the chunk holding its first point, is built once.
bool ShrInside(const float rect[4], const ShrPoint& p) {
    return rect[0] <= p.x && p.x < rect[2] && rect[1] <= p.y && p.y < rect[3];
}

// Appends the outer vertex first and the inner one second, an order the quad indices rely on. The
// index may equal the point count when a loop closes; it then wraps to point 0, as it does in
// ShrChainNormal.
void ShrAppendPair(ShrChain* chain, uint32_t index, float width, float z0, float z1, uint32_t inner, float u,
                   TArray<ShrVertex>* vertices) {
    float normal[2];
    ShrChainNormal(chain, index, normal);
    const ShrPoint& p = chain->points[index % chain->points.Count()];
    ArrayAdd(vertices, ShrVertex{p.x + normal[0] * width, p.y + normal[1] * width, z1, kShrClear, u, 1.0f});
    ArrayAdd(vertices, ShrVertex{p.x, p.y, z0, inner, u, 0.0f});
}

// The two-stage material when the device takes it (decided once per map), else the
// one-layer one.
HGrMaterial ShrMaterial(ShrMap* map, HGrTexture texture, int32_t slot) {
    // Nonzero means the two-stage material is either still to be tried or known to work. Once the
    // trial fails the flags are 0 and later strips go straight to the one-layer material.
    if (map->materialFlags) {
        const uint32_t bufferOp[1] = {7}, stages[1] = {2};
        const uint32_t args[2] = {0x0C03, 0x0C};
        const HGrTexture textures[2] = {texture, nullptr};
        const uint32_t colorOps[2] = {0x0D, 0x0D}, alphaOps[2] = {0x0D, 0x0D};
        const uint32_t flags[2] = {0x2900, 0};
        const int32_t sets[2] = {0, 0}, transforms[2] = {slot, -1};
        HGrMaterial material = GrMaterialCreatePasses(1, bufferOp, stages, 2, args, textures, colorOps, alphaOps, flags,
                                                      sets, transforms, 0x40, 6);
        // The trial runs once: the flag is cleared before the result is known, and a material that
        // could not be created counts as a failure too.
        if (map->materialFlags & SHR_MATERIAL_VALIDATE) {
            map->materialFlags &= ~SHR_MATERIAL_VALIDATE;
            if (material && GrDeviceValidateMaterial(nullptr, material)) {
                map->materialFlags |= SHR_MATERIAL_WORKS;
            } else {
                HandleCloseSafe(material);
                // Nulled so that the close after this block does not close the same handle again.
                material = nullptr;
                map->materialFlags &= ~SHR_MATERIAL_WORKS;
            }
        }
        if (material && (map->materialFlags & SHR_MATERIAL_WORKS))
            return material;
        HandleCloseSafe(material);
    }
    const uint32_t op[1] = {7}, flags[1] = {0x2962};
    const int32_t sets[1] = {-1}, transforms[1] = {slot};
    return GrMaterialCreate(1, &texture, op, flags, sets, transforms, 0x40, 6);
}

} // namespace

// Walks the segments and emits a quad for each one whose first point is in the chunk. Neighbouring
// quads share a vertex pair: the pair of point i + 1 comes from the next iteration, or is added at
// once where the run ends.
void ShrBuildStripData(const float rect[4], ShrChain* chain, TArray<ShrVertex>* vertices, TArray<uint16_t>* indices) {
    const uint32_t n = chain->points.Count();
    ASSERTMSG(n >= 2, "pointCount >= 2");
    if (n < 2)
        return;
    uint32_t tw, th;
    ShrChainGetTextureDims(chain, &tw, &th);
    // The scale is 112 texels to 96 map units, so a texture 112 high gives a strip 96 wide. The u
    // step below uses the same scale: a 96-unit segment on a texture 128 wide advances u by 0.875.
    const float width = (float)th * 96.0f / 112.0f;
    const float z0 = chain->depth - 1.0f, z1 = z0 * 0.5f;
    const float opacity = chain->opacity < 0 ? 0 : chain->opacity > 1 ? 1 : chain->opacity;
    // The inner edge carries the chain's opacity as alpha over white: 0.5 gives floor(127.5) =
    // 127, so 0x7FFFFFFF. The clamp above keeps the value within the byte being shifted.
    const uint32_t inner = (uint32_t)floorf(opacity * 255.0f) << 24 | 0xFFFFFF;
    float u = 0;
    const uint32_t segments = chain->loop ? n : n - 1;
    for (uint32_t i = 0; i < segments; ++i) {
        ASSERTMSG(i + 1 < n || chain->loop, "(i + 1 < pointCount) || loop");
        const ShrPoint& p = chain->points[i];
        const ShrPoint& q = chain->points[(i + 1) % n];
        if (!ShrInside(rect, p))
            continue;
        const uint32_t b = vertices->Count();
        ShrAppendPair(chain, i, width, z0, z1, !chain->loop && i == 0 ? kShrClear : inner, u, vertices);
        const float dx = q.x - p.x, dy = q.y - p.y;
        u += std::sqrt(dx * dx + dy * dy) / 96.0f * 112.0f / (float)tw;
        // b and b + 1 are the outer and inner vertices of this point, b + 2 and b + 3 those of the
        // next. The importer's cap of 16000 points keeps the count near 32000 at most, within 16
        // bits.
        const uint16_t quad[6] = {(uint16_t)b,       (uint16_t)(b + 3), (uint16_t)(b + 1),
                                  (uint16_t)b,       (uint16_t)(b + 2), (uint16_t)(b + 3)};
        ArrayAppend(indices, quad, 6);
        // The next iteration will not supply the closing pair when this is the last segment or the
        // next point lies outside. A loop's last pair repeats point 0 with the u reached there,
        // which is why it cannot reuse the first pair.
        if (i + 1 == segments || !ShrInside(rect, q))
            ShrAppendPair(chain, i + 1, width, z0, z1, !chain->loop && i + 1 == n - 1 ? kShrClear : inner, u, vertices);
    }
    // An inward corner sharp enough to cross the outer edge folds the quad over: its
    // outer corners change places.
    for (uint32_t k = 0; k + 6 <= indices->Count(); k += 6) {
        ShrVertex& a = (*vertices)[(*indices)[k + 3]];
        ShrVertex& bv = (*vertices)[(*indices)[k + 4]];
        const ShrVertex& c = (*vertices)[(*indices)[k + 5]];
        // The sign tells the winding of outer i, outer i + 1, inner i + 1. For a strip along +x
        // with corners (0,1), (1,1), (1,0) it is -1, the unfolded case; zero or more means folded
        // or flat.
        const float nz = (c.x - bv.x) * (a.y - bv.y) - (c.y - bv.y) * (a.x - bv.x);
        if (nz >= 0) {
            const ShrVertex t = a;
            a = bv;
            bv = t;
        }
    }
}

HGrGeoset ShrBuildStrip(const float rect[4], ShrChain* chain) {
    ASSERTMSG(chain->points.Count(), "points");
    TArray<ShrVertex> vertices(64);
    TArray<uint16_t> indices(64);
    ShrBuildStripData(rect, chain, &vertices, &indices);
    // 65536 vertices is the most that 16-bit indices can address.
    if (!vertices.Count() || vertices.Count() > 65536)
        return nullptr;
    return GrGeosetCreate(vertices.Count(), GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1), vertices.Data(),
                          indices.Count(), indices.Data(), 0);
}

// Leaves the cell in its empty state, so it may be called again on a cell already released.
void ShrCellRelease(ShrCell* cell) {
    HandleCloseSafe(cell->layerA);
    HandleCloseSafe(cell->layerB);
    cell->layerA = cell->layerB = nullptr;
    cell->strips = 0;
    ArrayClear(&cell->periods);
}

void ShrCellBuild(ShrMap* map, ShrCell* cell, const float rect[4], const TArray<ShrChain*>& chains) {
    ShrCellRelease(cell);
    TArray<HGrGeoset> geosets(16);
    TArray<HGrMaterial> materials(16);
    for (ShrChain* chain : chains) {
        HGrGeoset geoset = ShrBuildStrip(rect, chain);
        if (!geoset)
            continue;
        HGrTexture texture = GrTextureCreateFromFile(chain->texture.Data(), 0);
        // The slot is the strip's position in the model, taken before the geoset is added.
        // ShrMapAnimate uses the same number for the texture transform, the submodel colour and
        // the period, so the three arrays must grow together and a skipped chain must add to none.
        HGrMaterial material = ShrMaterial(map, texture, (int32_t)geosets.Count());
        HandleCloseSafe(texture);
        ArrayAdd(&geosets, geoset);
        ArrayAdd(&materials, material);
        // A frequency of 0.25 gives a period of 4; a frequency of 0 is stored as period 0, which
        // ShrMapAnimate shows as a still strip.
        ArrayAdd(&cell->periods, chain->frequency != 0 ? 1.0f / chain->frequency : 0.0f);
    }
    if (geosets.Count()) {
        cell->layerA = GrModelCreate(geosets.Count(), (const void* const*)geosets.Data(), materials.Data(), nullptr,
                                     nullptr);
        cell->layerB = cell->layerA ? GrModelClone(cell->layerA) : nullptr;
        // The vertices are already in map coordinates, so both layers start with an identity world
        // transform. The push and pop keep the caller's transform intact.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        if (cell->layerA)
            GrModelSetTransform(cell->layerA, 0);
        if (cell->layerB)
            GrModelSetTransform(cell->layerB, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        cell->strips = geosets.Count();
    }
    for (HGrGeoset geoset : geosets)
        HandleCloseSafe(geoset);
    for (HGrMaterial material : materials)
        HandleCloseSafe(material);
    // Without a model the periods gathered above must go too, so that the cell reads as empty.
    if (!cell->layerA)
        ShrCellRelease(cell);
}
