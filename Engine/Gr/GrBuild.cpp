// GrBuild: small ready-made objects many modules need: solid-colour textures, cube
// textures and materials, a one-quad rectangle, a flat disc, a box and a capped
// cylinder.
//
// Each builder assembles its data on the stack or in a temporary array and hands it
// to the public create operations; the caller owns the returned handle. Builders that
// check their arguments report and return null without creating anything; the others
// pass on what the create operations answer.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
// Must equal the number of pointers listed in each levels initialiser below; a larger value would
// leave null level pointers at the end of those arrays. A 4 x 4 image halves twice to reach 1 x 1,
// hence 3.
constexpr unsigned kSolidLevels = 3;
constexpr float kTwoPi = 6.28318530717958647692f;

struct Vertex { // kFvf
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// 12 bytes of position, 12 of normal and 8 of texture coordinates: padding or an extra field would
// put the array out of step with kFvf.
static_assert(sizeof(Vertex) == 32);

// Writes the word low byte first whatever the host's byte order, as DXT blocks are stored:
// 0x11223344 becomes 44 33 22 11.
void PutWord(uint8_t* out, uint32_t word) {
    for (unsigned k = 0; k < 4; ++k)
        out[k] = (uint8_t)(word >> (8 * k));
}

// The three levels (4 x 4, 2 x 2, 1 x 1) all show the one block.
HGrTexture SolidTexture(uint32_t colour, uint32_t textureFlags) {
    uint8_t block[16];
    unsigned format;
    GrBuildSolidDxtBlock(colour, &format, block);
    void* levels[kSolidLevels] = {block, block, block};
    return GrTextureCreate(levels, format, ImgDims{4, 4}, kSolidLevels, textureFlags);
}

HGrGeoset Geoset(unsigned vertexCount, const Vertex* vertices, unsigned indexCount, const uint16_t* indices) {
    return GrGeosetCreate(vertexCount, kFvf, vertices, indexCount, indices, 0);
}

// The geoset in a one-submodel model with the material; the geoset handle is closed.
HGrModel OneSubmodel(HGrGeoset geoset, HGrMaterial material) {
    if (!geoset)
        return nullptr;
    const void* geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // Closed whether or not the model was made, so a failed create leaves no geoset behind. The
    // material handle stays the caller's to close.
    HandleClose(geoset);
    return model;
}

} // namespace

// ---- solid colours ---------------------------------------------------------------------------

void GrBuildSolidDxtBlock(uint32_t colour, unsigned* format, uint8_t block[16]) {
    // The top byte picks one of three encodings: 0 gives a transparent DXT1 block, 255 an opaque
    // one and anything between a DXT5 block. DXT1 fills the first 8 of the 16 bytes and leaves the
    // rest unwritten, so the returned format must travel with the block.
    const unsigned alpha = colour >> 24;
    if (alpha == 0) {
        *format = GR_FORMAT_DXT1;
        // Both end colours become 0xFFFF, and DXT1 reads a first colour not greater than the
        // second as its mode with a transparent entry. Each 2-bit index is 3, which names that
        // entry, so all 16 texels are transparent black.
        memset(block, 0xFF, 8);
        return;
    }
    uint32_t colourBlock[2];
    if (alpha == 255) {
        *format = GR_FORMAT_DXT1;
        ImgDxtSolidColorBlock(colourBlock, colour, true);
        PutWord(block, colourBlock[0]);
        PutWord(block + 4, colourBlock[1]);
        return;
    }
    *format = GR_FORMAT_DXT5;
    // DXT5 puts the 8 alpha bytes before the 8 colour bytes; a colour of 0x80FF0000, for example,
    // stores alpha 128 in the first half and the rest in the second.
    uint32_t alphaBlock[2];
    ImgDxtSolidAlphaBlock(alphaBlock, alpha);
    ImgDxtSolidColorBlock(colourBlock, colour, false);
    PutWord(block, alphaBlock[0]);
    PutWord(block + 4, alphaBlock[1]);
    PutWord(block + 8, colourBlock[0]);
    PutWord(block + 12, colourBlock[1]);
}

HGrTexture GrBuildSolidTexture(uint32_t colour) {
    return SolidTexture(colour, 0);
}

HGrTexture GrBuildSolidTextureEx(uint32_t colour, uint32_t textureFlags) {
    return SolidTexture(colour, textureFlags);
}

HGrTextureCube GrBuildSolidTextureCube(uint32_t colour, uint32_t textureFlags) {
    uint8_t block[16];
    unsigned format;
    GrBuildSolidDxtBlock(colour, &format, block);
    void* levels[kSolidLevels] = {block, block, block};
    void** faces[6] = {levels, levels, levels, levels, levels, levels};
    return GrTextureCubeCreate(faces, format, ImgDims{4, 4}, kSolidLevels, textureFlags);
}

HGrMaterial GrBuildSolidMaterialDefault(uint32_t colour) {
    return GrBuildSolidMaterial(colour, 0, 0);
}

HGrMaterial GrBuildSolidMaterial(uint32_t colour, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrBuildSolidTextureEx(colour, textureFlags);
    // An opaque colour simply replaces what lies beneath; with any lower alpha the layer blends by
    // the texture's alpha instead.
    const uint32_t op = (colour >> 24) == 255 ? GR_TEXOP_LOAD : GR_TEXOP_BLEND_TEXTURE_ALPHA;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, GR_SORT_DEFAULT);
    // The guard covers the close alone: the material is created even when the texture failed, with
    // null in its place.
    if (texture)
        HandleClose(texture);
    return material;
}

// ---- rectangles and discs ------------------------------------------------------------------

HGrGeoset GrBuildRectGeoset(const float rect[4], float z, unsigned uvMode) {
    static const float kUnit[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    static const float kSigned[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // Mode 1 spans 0 to 1 with v running against y, so the lower y edge gets v = 1; any other mode
    // spans -1 to 1 with v running along y.
    const float(*uv)[2] = uvMode == 1 ? kUnit : kSigned;
    const float xs[4] = {rect[0], rect[0], rect[2], rect[2]};
    const float ys[4] = {rect[1], rect[3], rect[1], rect[3]};
    Vertex vertices[4];
    for (unsigned k = 0; k < 4; ++k)
        vertices[k] = Vertex{xs[k], ys[k], z, 0, 0, -1, uv[k][0], uv[k][1]};
    // The triangles share the edge 1-2 and wind so that the cross product of their first two edges
    // points to -z, like the stored normals.
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    return Geoset(4, vertices, 6, kIndices);
}

HGrModel GrBuildRectModel(const float rect[4], float z, unsigned uvMode, HGrMaterial material) {
    return OneSubmodel(GrBuildRectGeoset(rect, z, uvMode), material);
}

HGrModel GrBuildTargetPictureModel(HGrMaterial material) {
    const float square[4] = {-1, -1, 1, 1};
    // z = 0.999 keeps the square just inside a depth of 1. A null material or a failed model
    // returns before the pushes, so the transform stacks stay balanced.
    HGrModel model = material ? GrBuildRectModel(square, 0.999f, 1, material) : nullptr;
    if (!model)
        return nullptr;
    // The caller's three transforms are saved, replaced for the two model calls and then restored.
    // Each push needs its pop below, taken in reverse order.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, square, 1.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrModelSetView(model);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return model;
}

HGrModel GrBuildDiscModel(const float centre[3], float radius, unsigned rings, unsigned uvMode, HGrMaterial material) {
    ASSERTMSG(rings >= 3, "rings >= 3");
    // With at most 0xFFFE rings the vertex count, rings + 1, is at most 0xFFFF and the highest
    // index is 0xFFFE, so the 16-bit casts below cannot wrap.
    if (rings < 3 || rings > 0xFFFE)
        return nullptr;
    if (!GrMaterialDeref(material))
        return nullptr;
    TArray<Vertex> vertices;
    TArray<uint16_t> indices;
    ArraySetCount(&vertices, rings + 1);
    ArraySetCount(&indices, 3 * rings);
    vertices[0] =
        Vertex{centre[0], centre[1], centre[2], 0, 0, -1, uvMode == 1 ? 0.5f : 0.0f, uvMode == 1 ? 0.5f : 0.0f};
    const float step = kTwoPi / (float)rings;
    float angle = 0;
    for (unsigned k = 1; k <= rings; ++k, angle += step) {
        const float c = cosf(angle), s = sinf(angle);
        Vertex& v = vertices[k];
        v = Vertex{centre[0] + radius * c, centre[1] + radius * s, centre[2], 0, 0, -1, c, s};
        if (uvMode == 1) {
            // Maps the unit circle into the 0 to 1 square with v reversed: at a quarter turn c = 0
            // and s = 1 give (0.5, 0).
            v.u = 0.5f + 0.5f * c;
            v.v = 0.5f - 0.5f * s;
        }
    }
    for (unsigned k = 0; k < rings; ++k) {
        indices[3 * k] = 0;
        // The modulo closes the fan without a repeated rim vertex: with 4 rings, k = 3 gives the
        // triangle 0, 1, 4. The later rim vertex comes first so that the face turns to -z like its
        // normal.
        indices[3 * k + 1] = (uint16_t)((k + 1) % rings + 1);
        indices[3 * k + 2] = (uint16_t)(k + 1);
    }
    return OneSubmodel(Geoset(rings + 1, vertices.Data(), 3 * rings, indices.Data()), material);
}

// ---- boxes and cylinders ---------------------------------------------------------------------

HGrGeoset GrBuildBoxGeoset(const float minPoint[3], const float maxPoint[3]) {
    const bool xOk = maxPoint[0] >= minPoint[0], yOk = maxPoint[1] >= minPoint[1], zOk = maxPoint[2] >= minPoint[2];
    ASSERTMSG(xOk, "maxPoint.x >= minPoint.x");
    ASSERTMSG(yOk, "maxPoint.y >= minPoint.y");
    ASSERTMSG(zOk, "maxPoint.z >= minPoint.z");
    if (!xOk || !yOk || !zOk)
        return nullptr;
    const float x0 = minPoint[0], y0 = minPoint[1], z0 = minPoint[2];
    const float x1 = maxPoint[0], y1 = maxPoint[1], z1 = maxPoint[2];
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const Vertex vertices[26] = {
        // bottom fan
        {cx, cy, z0, 0, 0, -1, 0, 0},
        {x0, y0, z0, 0, 0, -1, 0, 0.25f},
        {x1, y0, z0, 0, 0, -1, 0.25f, 0.25f},
        {x1, y1, z0, 0, 0, -1, 0.5f, 0.25f},
        {x0, y1, z0, 0, 0, -1, 0.75f, 0.25f},
        // top fan
        {cx, cy, z1, 0, 0, 1, 0, 1},
        {x0, y0, z1, 0, 0, 1, 0, 0.75f},
        {x1, y0, z1, 0, 0, 1, 0.25f, 0.75f},
        {x1, y1, z1, 0, 0, 1, 0.5f, 0.75f},
        {x0, y1, z1, 0, 0, 1, 0.75f, 0.75f},
        // y = ymin
        {x0, y0, z0, 0, -1, 0, 0, 0.25f},
        {x1, y0, z0, 0, -1, 0, 0.25f, 0.25f},
        {x0, y0, z1, 0, -1, 0, 0, 0.75f},
        {x1, y0, z1, 0, -1, 0, 0.25f, 0.75f},
        // x = xmax
        {x1, y0, z0, 1, 0, 0, 0.25f, 0.25f},
        {x1, y1, z0, 1, 0, 0, 0.5f, 0.25f},
        {x1, y0, z1, 1, 0, 0, 0.25f, 0.75f},
        {x1, y1, z1, 1, 0, 0, 0.5f, 0.75f},
        // y = ymax
        {x1, y1, z0, 0, 1, 0, 0.5f, 0.25f},
        {x0, y1, z0, 0, 1, 0, 0.75f, 0.25f},
        {x1, y1, z1, 0, 1, 0, 0.5f, 0.75f},
        {x0, y1, z1, 0, 1, 0, 0.75f, 0.75f},
        // x = xmin
        {x0, y1, z0, -1, 0, 0, 0.75f, 0.25f},
        {x0, y0, z0, -1, 0, 0, 1, 0.25f},
        {x0, y1, z1, -1, 0, 0, 0.75f, 0.75f},
        {x0, y0, z1, -1, 0, 0, 1, 0.75f},
    };
    // Two fans of four triangles take the first 24 indices and the four sides fill the other 24.
    // Each fan is ordered to face along its own normal, so bottom and top run opposite ways round.
    uint16_t indices[48] = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6};
    for (unsigned side = 0; side < 4; ++side) {
        // Side vertices start at 10, after the two fans' five each, with four per side: side 2
        // starts at 18. Corners are repeated between faces because their normals differ.
        const uint16_t s = (uint16_t)(10 + 4 * side);
        const uint16_t quad[6] = {
            s, (uint16_t)(s + 1), (uint16_t)(s + 2), (uint16_t)(s + 2), (uint16_t)(s + 1), (uint16_t)(s + 3)};
        memcpy(indices + 24 + 6 * side, quad, sizeof(quad));
    }
    return Geoset(26, vertices, 48, indices);
}

HGrGeoset GrBuildCylinderGeoset(const float centre[3], float radius, const float zRange[2], unsigned rings) {
    ASSERTMSG(rings >= 3, "rings >= 3");
    // The vertex count is 4n + 6, so 16382 rings pass with 65534 vertices and 16383 do not. The
    // 64-bit product keeps a huge ring count from wrapping round to a small one.
    if (rings < 3 || 4 * (uint64_t)rings + 6 > 0xFFFF)
        return nullptr;
    const unsigned n = rings;
    const float cx = centre[0], cy = centre[1], zMin = zRange[0], zMax = zRange[1];
    // The rim's angle above the middle plane, over pi: 0 for a flat cylinder, near 0.5 for a tall
    // one. When half the height equals the radius, t is 0.25 and the rims lie at v = 0.75 and
    // 0.25.
    const float t = atan2f(fabsf(zMax - zMin) / 2, radius) / 3.14159265358979323846f;
    TArray<Vertex> vertices;
    TArray<uint16_t> indices;
    // Layout: top centre at 0 and its rim from 1, bottom centre at n + 2 and its rim from n + 3,
    // then top and bottom pairs for the side from 2n + 4. Each rim holds n + 1 points because the
    // last repeats the first with u = 1. With n = 3 the runs start at 0, 1, 5, 6 and 10, 18
    // vertices in all.
    ArraySetCount(&vertices, 4 * n + 6);
    ArraySetCount(&indices, 12 * n);
    vertices[0] = Vertex{cx, cy, zMax, 0, 0, 1, 0.5f, 1};
    vertices[n + 2] = Vertex{cx, cy, zMin, 0, 0, -1, 0.5f, 0};
    const float step = kTwoPi / (float)n;
    float angle = 0;
    for (unsigned i = 0; i <= n; ++i, angle += step) {
        const float a = i == n ? 0.0f : angle; // the seam closes exactly
        const float c = cosf(a), s = sinf(a);
        const float x = cx + radius * c, y = cy + radius * s, u = (float)i / (float)n;
        vertices[1 + i] = Vertex{x, y, zMax, 0, 0, 1, u, 0.5f + t};
        vertices[n + 3 + i] = Vertex{x, y, zMin, 0, 0, -1, u, 0.5f - t};
        vertices[2 * n + 4 + 2 * i] = Vertex{x, y, zMax, c, s, 0, u, 0.5f + t};
        vertices[2 * n + 5 + 2 * i] = Vertex{x, y, zMin, c, s, 0, u, 0.5f - t};
    }
    uint16_t* out = indices.Data();
    for (unsigned i = 0; i < n; ++i) {
        const uint16_t top[3] = {0, (uint16_t)(i + 1), (uint16_t)(i + 2)};
        const uint16_t bottom[3] = {(uint16_t)(n + 2), (uint16_t)(n + 4 + i), (uint16_t)(n + 3 + i)};
        const uint16_t b = (uint16_t)(2 * n + 4 + 2 * i);
        const uint16_t side[6] = {
            b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 2), (uint16_t)(b + 1), (uint16_t)(b + 3)};
        memcpy(out + 3 * i, top, sizeof(top));
        memcpy(out + 3 * n + 3 * i, bottom, sizeof(bottom));
        memcpy(out + 6 * n + 6 * i, side, sizeof(side));
    }
    return Geoset(4 * n + 6, vertices.Data(), 12 * n, indices.Data());
}

HGrModel GrBuildCylinderModel(const float centre[3], float radius, const float zRange[2], unsigned rings,
                              HGrMaterial material) {
    return OneSubmodel(GrBuildCylinderGeoset(centre, radius, zRange, rings), material);
}
