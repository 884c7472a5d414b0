// FrModel: the quads frames draw with, and the art textures they share.
//
// Every frame model is one geoset of positions and one texture set at z = 0, tagged as
// the frame system's (owner 'frme', category 6), in the coordinates of the frame's
// rectangle; the content part places it on screen. Texture rows run downwards, UI y
// upwards: the top edge of a quad takes the top of its texture rectangle.
//
// Art files are loaded once per name and kept until the models are freed or the frame
// system shuts down, so frames that share a border share one texture.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <string>
#include <unordered_map>

namespace {

constexpr uint32_t MODEL_TAG = 0x66726D65; // 'frme'
constexpr uint32_t MODEL_CATEGORY = 6;
constexpr uint32_t MODEL_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
constexpr uint32_t ART_TEXTURE_FLAGS = 48;
constexpr uint32_t QUAD_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t ART_LAYER_FLAGS = 0x12;
constexpr uint32_t ART_NO_DEFAULT_FLAGS = 0x100000;
constexpr uint32_t FIRST_LATE_TEXOP = 13; // these ops blend over what is drawn: sorted late
constexpr unsigned LATE_SORT = 12;
constexpr unsigned OUTLINE_SIZE = 32;
constexpr uint32_t OUTLINE_TEXOP = 7;
constexpr uint32_t OUTLINE_LAYER_FLAGS = 0x400312;

struct Vertex {
    float x, y, z, u, v;
};
static_assert(sizeof(Vertex) == 20);

// Names compare as paths do here: without case.
struct ArtKey {
    std::u16string name;
    bool operator==(const ArtKey& other) const { return !StrCmpI(name.c_str(), other.name.c_str()); }
};
struct ArtKeyHash {
    size_t operator()(const ArtKey& key) const { return StrHashI(key.name.c_str()); }
};
std::unordered_map<ArtKey, HGrTexture, ArtKeyHash> s_art;

HGrModel MakeModel(const Vertex* vertices, unsigned vertexCount, const uint16_t* indices, unsigned indexCount,
                   HGrMaterial material) {
    if (!material)
        return nullptr;
    HGrGeoset geoset = GrGeosetCreate(vertexCount, MODEL_FVF, vertices, indexCount, indices, 0);
    if (!geoset)
        return nullptr;
    const void* geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(geoset);
    if (!model)
        return nullptr;
    GrModelSetTag(model, MODEL_TAG);
    GrModelSetCategory(model, MODEL_CATEGORY);
    GrModelSetTransform(model, 0);
    return model;
}

// Two triangles over the corners, (u0, v0) at the top left.
HGrModel MakeQuad(const FrameRect& r, HGrMaterial material, float u0, float v0, float u1, float v1) {
    const Vertex vertices[4] = {{r.left, r.bottom, 0, u0, v1},
                                {r.left, r.top, 0, u0, v0},
                                {r.right, r.bottom, 0, u1, v1},
                                {r.right, r.top, 0, u1, v0}};
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return MakeModel(vertices, 4, indices, 6, material);
}

HGrTexture ArtTexture(const char16_t* artFilename) {
    ArtKey key{artFilename};
    auto found = s_art.find(key);
    if (found != s_art.end())
        return found->second;
    HGrTexture texture = GrTextureCreateFromFile(artFilename, ART_TEXTURE_FLAGS);
    if (texture)
        s_art.emplace(std::move(key), texture);
    return texture;
}

HGrMaterial ArtMaterial(const char16_t* artFilename, uint32_t texOp, uint32_t flags) {
    HGrTexture texture = ArtTexture(artFilename);
    if (!texture)
        return nullptr;
    const uint32_t layerFlags = flags & ART_NO_DEFAULT_FLAGS ? flags : flags | ART_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, QUAD_MATERIAL_FLAGS,
                            texOp >= FIRST_LATE_TEXOP ? LATE_SORT : GR_SORT_DEFAULT);
}

// The grid lines of one axis of a nine-slice, and their texture coordinates: four
// positions from a (the near edge) to b (the far edge), mirrored when a > b.
void SliceAxis(float a, float b, float nearInset, float farInset, float artSize, float pos[4], float tex[4]) {
    const float length = std::fabs(b - a);
    const float dir = b >= a ? 1.0f : -1.0f;
    float nearCut = nearInset, farCut = farInset;
    if (length < nearInset + farInset) {
        // Too narrow for both slices: one inner line splits the length in their ratio,
        // and each slice shows only as much of its art as it has room for.
        const float total = nearInset + farInset;
        nearCut = total > 0 ? length * nearInset / total : 0;
        farCut = length - nearCut;
    }
    pos[0] = a;
    pos[1] = a + dir * nearCut;
    pos[2] = b - dir * farCut;
    pos[3] = b;
    const float c = 0.5f / artSize;
    tex[0] = c;
    tex[1] = c + (1 - 2 * c) * nearCut / artSize;
    tex[2] = 1 - c - (1 - 2 * c) * farCut / artSize;
    tex[3] = 1 - c;
}

} // namespace

// ---- builders ------------------------------------------------------------------------------------

HGrModel FrameModelQuad(const FrameRect& rect, HGrMaterial material, FrameVec2 texPos, FrameVec2 texDims) {
    return MakeQuad(rect, material, texPos.x, texPos.y, texPos.x + texDims.x, texPos.y + texDims.y);
}

HGrModel FrameModelArt(const FrameRect& rect, const char16_t* artFilename, ImgDims artDims, FrameVec2 srcPos,
                       FrameVec2 srcSize, uint32_t texOp, uint32_t flags) {
    if (rect.left >= rect.right || rect.bottom >= rect.top || !artDims.x || !artDims.y)
        return nullptr;
    HGrMaterial material = ArtMaterial(artFilename, texOp, flags);
    const float w = (float)artDims.x, h = (float)artDims.y;
    HGrModel model = MakeQuad(rect, material, (srcPos.x + 0.5f) / w, (srcPos.y + 0.5f) / h,
                              (srcPos.x + srcSize.x - 0.5f) / w, (srcPos.y + srcSize.y - 0.5f) / h);
    HandleCloseSafe(material);
    return model;
}

HGrModel FrameModelArtSliced(const FrameRect& rect, const FrameSlices& slices, const char16_t* artFilename,
                             ImgDims artDims, uint32_t texOp, uint32_t flags) {
    if (!artDims.x || !artDims.y)
        return nullptr;
    float xs[4], us[4], ys[4], vs[4];
    SliceAxis(rect.left, rect.right, slices.left, slices.right, (float)artDims.x, xs, us);
    // Rows from the top edge down, as the texture runs.
    SliceAxis(rect.top, rect.bottom, slices.top, slices.bottom, (float)artDims.y, ys, vs);
    Vertex vertices[16];
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 4; ++col)
            vertices[row * 4 + col] = Vertex{xs[col], ys[row], 0, us[col], vs[row]};
    uint16_t indices[54];
    unsigned n = 0;
    for (uint16_t row = 0; row < 3; ++row)
        for (uint16_t col = 0; col < 3; ++col) {
            const uint16_t tl = (uint16_t)(row * 4 + col), tr = (uint16_t)(tl + 1), bl = (uint16_t)(tl + 4),
                           br = (uint16_t)(tl + 5);
            for (uint16_t index : {bl, tl, br, br, tl, tr})
                indices[n++] = index;
        }
    HGrMaterial material = ArtMaterial(artFilename, texOp, flags);
    HGrModel model = MakeModel(vertices, 16, indices, n, material);
    HandleCloseSafe(material);
    return model;
}

HGrModel FrameModelOutline(const FrameRect& rect, uint32_t color, uint32_t pattern) {
    // One row of the pattern, repeated down the texture: the edges sample it along
    // their length, so the stipple stays put as an edge grows.
    const ImgDims dims = {OUTLINE_SIZE, OUTLINE_SIZE};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    if (!bits)
        return nullptr;
    uint32_t* texels = (uint32_t*)bits[0];
    for (unsigned y = 0; y < OUTLINE_SIZE; ++y)
        for (unsigned x = 0; x < OUTLINE_SIZE; ++x)
            texels[y * OUTLINE_SIZE + x] = pattern & 1u << x ? color : 0;
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, 0);
    GrImageFree(bits);
    if (!texture)
        return nullptr;
    const uint32_t op = OUTLINE_TEXOP, layerFlags = OUTLINE_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, QUAD_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    HandleClose(texture);
    const float p = FramePixelSize();
    const float x0 = std::fmin(rect.left, rect.right), x1 = std::fmax(rect.left, rect.right);
    const float y0 = std::fmin(rect.bottom, rect.top), y1 = std::fmax(rect.bottom, rect.top);
    const float w = (x1 - x0) / OUTLINE_SIZE, h = (y1 - y0) / OUTLINE_SIZE;
    // Bottom, top, left, right: u runs along each edge, one repeat per 32 units.
    const Vertex vertices[16] = {
        {x0, y0, 0, 0, 1},     {x0, y0 + p, 0, 0, 0}, {x1, y0, 0, w, 1},     {x1, y0 + p, 0, w, 0},
        {x0, y1 - p, 0, 0, 1}, {x0, y1, 0, 0, 0},     {x1, y1 - p, 0, w, 1}, {x1, y1, 0, w, 0},
        {x0, y0, 0, 0, 1},     {x0 + p, y0, 0, 0, 0}, {x0, y1, 0, h, 1},     {x0 + p, y1, 0, h, 0},
        {x1 - p, y0, 0, 0, 1}, {x1, y0, 0, 0, 0},     {x1 - p, y1, 0, h, 1}, {x1, y1, 0, h, 0},
    };
    uint16_t indices[24];
    for (uint16_t edge = 0; edge < 4; ++edge) {
        const uint16_t b = (uint16_t)(edge * 4);
        const uint16_t quad[6] = {
            b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 2), (uint16_t)(b + 1), (uint16_t)(b + 3)};
        for (unsigned i = 0; i < 6; ++i)
            indices[edge * 6 + i] = quad[i];
    }
    HGrModel model = MakeModel(vertices, 16, indices, 24, material);
    HandleCloseSafe(material);
    return model;
}

HGrModel FrameModelSolid(const FrameRect& rect, uint32_t color) {
    HGrMaterial material = GrBuildSolidMaterial(color, QUAD_MATERIAL_FLAGS, 0);
    HGrModel model = MakeQuad(rect, material, 0, 0, 1, 1);
    HandleCloseSafe(material);
    return model;
}

// ---- the art cache ---------------------------------------------------------------------------------

void FrameModelFreeArt() {
    std::unordered_map<ArtKey, HGrTexture, ArtKeyHash> art;
    art.swap(s_art);
    for (auto& entry : art)
        HandleClose(entry.second);
}

unsigned FrameModelArtCount() {
    return (unsigned)s_art.size();
}
