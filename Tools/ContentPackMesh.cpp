// ContentPackMesh: the sample content set's geometry helpers (see ContentPackMesh.h).
#include "Tools/ContentPackMesh.h"

#include "Base/Rtl/File.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <algorithm>
#include <cmath>

// Turns boxes, quads and per-pixel colour functions into the bytes of packed model and TGA files.
// Boxes break down into quads, which append vertices, texture coordinates and indices to a
// ContentPackMesh; ContentPackGeoset wraps the finished mesh, and ContentPackStillModel packs
// geosets and their textures into a one-bone model. The image helpers run a colour function over a
// pixel grid, and the hash and colour helpers are pure arithmetic. No state is kept between calls.
ContentPackVec ContentPackLitNormal(const ContentPackVec& n) {
    // About one unit long, so at 0.6 weight it bends a unit normal without ever cancelling it, and
    // the division below stays defined. The front normal (0, 1, 0) becomes about (-0.50, 0.83,
    // -0.26).
    const ContentPackVec towardsLight = {-0.52f, -0.81f, -0.27f};
    ContentPackVec m = {n[0] + 0.6f * towardsLight[0], n[1] + 0.6f * towardsLight[1], n[2] + 0.6f * towardsLight[2]};
    const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    for (float& c : m)
        c /= length;
    return m;
}

// Corners run a, b, c, d around the quad and take (u0, v0), (u1, v0), (u1, v1), (u0, v1), so a-b
// is the texture's top edge.
void ContentPackQuadUv(ContentPackMesh* mesh, const ContentPackVec& a, const ContentPackVec& b, const ContentPackVec& c,
                       const ContentPackVec& d, const ContentPackVec& normal, const ContentPackUv& uv) {
    const ContentPackVec n = ContentPackLitNormal(normal);
    uint16_t packed[2];
    // Only the sign of z is passed on; its size follows from x and y because the normal has unit
    // length.
    MdlEncodeNormal(n[0], n[1], n[2] < 0, packed);
    // Indices are 16-bit and count from the vertices already in the mesh, so one mesh must stay
    // within 65535 vertices.
    const uint16_t first = (uint16_t)mesh->vertices.size();
    const ContentPackVec corners[4] = {a, b, c, d};
    const float us[4] = {uv.u0, uv.u1, uv.u1, uv.u0}, vs[4] = {uv.v0, uv.v0, uv.v1, uv.v1};
    for (unsigned k = 0; k < 4; ++k) {
        mesh->vertices.push_back(
            {{corners[k][0], corners[k][1], corners[k][2]}, {packed[0], packed[1]}, {0, 0}, {0, 0}});
        mesh->uvs.push_back(MdlEncodeTexCoord(us[k], vs[k]));
    }
    const uint16_t q[4] = {first, (uint16_t)(first + 1), (uint16_t)(first + 2), (uint16_t)(first + 3)};
    // Two triangles, then the same two wound the other way, so the quad has faces for both sides;
    // they share the vertices and so the normal.
    mesh->indices.insert(mesh->indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3], q[0], q[2], q[1], q[0], q[3], q[2]});
}

void ContentPackQuad(ContentPackMesh* mesh, const ContentPackVec& a, const ContentPackVec& b, const ContentPackVec& c,
                     const ContentPackVec& d, const ContentPackVec& normal, float uRepeat, float vRepeat) {
    ContentPackQuadUv(mesh, a, b, c, d, normal, ContentPackUv{0, 0, uRepeat, vRepeat});
}

// z0 and z1 are heights, z0 the lower. There is no bottom face.
void ContentPackBoxUv(ContentPackMesh* mesh, float x0, float y0, float x1, float y1, float z0, float z1,
                      const ContentPackUv& front, const ContentPackUv& back, const ContentPackUv& left,
                      const ContentPackUv& right, const ContentPackUv& top) {
    // The model's z points down, so heights 0 to 33 become a = 0 and b = -33, with b the upper
    // edge.
    const float a = -z0, b = -z1; // heights as z
    ContentPackQuadUv(mesh, {x0, y1, b}, {x1, y1, b}, {x1, y1, a}, {x0, y1, a}, {0, 1, 0}, front);
    ContentPackQuadUv(mesh, {x1, y0, b}, {x0, y0, b}, {x0, y0, a}, {x1, y0, a}, {0, -1, 0}, back);
    ContentPackQuadUv(mesh, {x0, y0, b}, {x0, y1, b}, {x0, y1, a}, {x0, y0, a}, {-1, 0, 0}, left);
    ContentPackQuadUv(mesh, {x1, y1, b}, {x1, y0, b}, {x1, y0, a}, {x1, y1, a}, {1, 0, 0}, right);
    ContentPackQuadUv(mesh, {x0, y0, b}, {x1, y0, b}, {x1, y1, b}, {x0, y1, b}, {0, 0, -1}, top);
}

// tile is the length one texture repeat covers and must not be zero: a width of 64 with tile 32
// gives u from 0 to 2.
void ContentPackBox(ContentPackMesh* mesh, float x0, float y0, float x1, float y1, float z0, float z1, float tile) {
    const float w = (x1 - x0) / tile, d = (y1 - y0) / tile, h = (z1 - z0) / tile;
    ContentPackBoxUv(mesh, x0, y0, x1, y1, z0, z1, {0, 0, w, h}, {0, 0, w, h}, {0, 0, d, h}, {0, 0, d, h},
                     {0, 0, w, d});
}

MdlDescGeoset ContentPackGeoset(const ContentPackMesh& mesh, uint16_t material) {
    MdlDescGeoset g;
    g.material = material;
    g.vertices = mesh.vertices;
    g.texSets = {mesh.uvs};
    g.levels[0] = mesh.indices;
    // One group holds the whole mesh and hangs on bone 0, the only bone ContentPackStillModel
    // makes.
    g.groupRuns = {(uint16_t)mesh.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

// Material k shows textures[k], so a geoset's material must be an index into textures.
std::vector<uint8_t> ContentPackStillModel(const std::vector<uint32_t>& textures, std::vector<MdlDescGeoset> geosets,
                                           std::vector<MdlActionPoint> points) {
    MdlDesc d;
    for (size_t k = 0; k < textures.size(); ++k) {
        MdlDescLayeredMtl material;
        material.record = MdlLayeredMtl{0, 0, 0, 0, 0};
        material.layers = {MdlDescLayer{0x0A, 0, 0, 0, (uint8_t)k, 0}};
        d.geometry.layered.push_back(material);
        char16_t path[4];
        FileIdToPath(path, textures[k]);
        d.textures.push_back(path);
    }
    d.geometry.geosets = std::move(geosets);
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    // The bone's flags carry its point count from bit 8 up, so two points give 0x200. The count is
    // read before points is moved from below.
    d.skeleton.bones[0].flags = (uint32_t)points.size() << 8;
    d.skeleton.rootDepth = 1;
    d.skeleton.actionPoints = std::move(points);
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    const std::string bytes = MdlWritePackedFile(d);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ContentPackTga(unsigned width, unsigned height,
                                   const std::function<uint32_t(unsigned x, unsigned y)>& argb) {
    TgaSpec spec;
    spec.width = (uint16_t)width;
    spec.height = (uint16_t)height;
    spec.depth = 32;
    spec.descriptor = 0x28; // top row first, eight bits of alpha
    ImgFileBytes pixels;
    pixels.reserve((size_t)width * height * 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t c = argb(x, y);
            // Lowest byte first gives blue, green, red, alpha: 0xFF804020 is stored as 20 40 80
            // FF.
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(c >> (8 * k)));
        }
    return TgaWrite(spec, {}, pixels);
}

std::vector<uint8_t> ContentPackTexture(unsigned side, const std::function<uint32_t(int x, int y)>& argb) {
    // The coordinates are passed as signed, so a drawing can subtract a centre from them without
    // wrapping.
    return ContentPackTga(side, side, [&](unsigned x, unsigned y) { return argb((int)x, (int)y); });
}

// Unsigned arithmetic wraps, so equal inputs give the same value on every run; the shifts fold
// high bits into the low ones.
uint32_t ContentPackHash(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

uint32_t ContentPackRgb(int r, int g, int b) {
    const auto c = [](int v) { return (uint32_t)std::clamp(v, 0, 255); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Division truncates and ContentPackRgb clamps: at 150 percent, 128 becomes 192 and 200 becomes
// 255. The input's alpha is dropped and the result is opaque.
uint32_t ContentPackShade(uint32_t rgb, int percent) {
    return ContentPackRgb((int)((rgb >> 16) & 0xFF) * percent / 100, (int)((rgb >> 8) & 0xFF) * percent / 100,
                          (int)(rgb & 0xFF) * percent / 100);
}
