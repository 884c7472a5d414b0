// ContentPackMesh: the sample content set's geometry helpers (see ContentPackMesh.h).
#include "Tools/ContentPackMesh.h"

#include <cmath>

ContentPackVec ContentPackLitNormal(const ContentPackVec& n) {
    const ContentPackVec towardsLight = {-0.52f, -0.81f, -0.27f};
    ContentPackVec m = {n[0] + 0.6f * towardsLight[0], n[1] + 0.6f * towardsLight[1], n[2] + 0.6f * towardsLight[2]};
    const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    for (float& c : m)
        c /= length;
    return m;
}

void ContentPackQuadUv(ContentPackMesh* mesh, const ContentPackVec& a, const ContentPackVec& b, const ContentPackVec& c,
                       const ContentPackVec& d, const ContentPackVec& normal, const ContentPackUv& uv) {
    const ContentPackVec n = ContentPackLitNormal(normal);
    uint16_t packed[2];
    MdlEncodeNormal(n[0], n[1], n[2] < 0, packed);
    const uint16_t first = (uint16_t)mesh->vertices.size();
    const ContentPackVec corners[4] = {a, b, c, d};
    const float us[4] = {uv.u0, uv.u1, uv.u1, uv.u0}, vs[4] = {uv.v0, uv.v0, uv.v1, uv.v1};
    for (unsigned k = 0; k < 4; ++k) {
        mesh->vertices.push_back(
            {{corners[k][0], corners[k][1], corners[k][2]}, {packed[0], packed[1]}, {0, 0}, {0, 0}});
        mesh->uvs.push_back(MdlEncodeTexCoord(us[k], vs[k]));
    }
    const uint16_t q[4] = {first, (uint16_t)(first + 1), (uint16_t)(first + 2), (uint16_t)(first + 3)};
    mesh->indices.insert(mesh->indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3], q[0], q[2], q[1], q[0], q[3], q[2]});
}

void ContentPackQuad(ContentPackMesh* mesh, const ContentPackVec& a, const ContentPackVec& b, const ContentPackVec& c,
                     const ContentPackVec& d, const ContentPackVec& normal, float uRepeat, float vRepeat) {
    ContentPackQuadUv(mesh, a, b, c, d, normal, ContentPackUv{0, 0, uRepeat, vRepeat});
}

void ContentPackBoxUv(ContentPackMesh* mesh, float x0, float y0, float x1, float y1, float z0, float z1,
                      const ContentPackUv& front, const ContentPackUv& back, const ContentPackUv& left,
                      const ContentPackUv& right, const ContentPackUv& top) {
    const float a = -z0, b = -z1; // heights as z
    ContentPackQuadUv(mesh, {x0, y1, b}, {x1, y1, b}, {x1, y1, a}, {x0, y1, a}, {0, 1, 0}, front);
    ContentPackQuadUv(mesh, {x1, y0, b}, {x0, y0, b}, {x0, y0, a}, {x1, y0, a}, {0, -1, 0}, back);
    ContentPackQuadUv(mesh, {x0, y0, b}, {x0, y1, b}, {x0, y1, a}, {x0, y0, a}, {-1, 0, 0}, left);
    ContentPackQuadUv(mesh, {x1, y1, b}, {x1, y0, b}, {x1, y0, a}, {x1, y1, a}, {1, 0, 0}, right);
    ContentPackQuadUv(mesh, {x0, y0, b}, {x1, y0, b}, {x1, y1, b}, {x0, y1, b}, {0, 0, -1}, top);
}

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
    g.groupRuns = {(uint16_t)mesh.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}
