// PropsBoxModel: box-shaped prop models for the map suites that draw props: a box standing
// on its origin, each face mapped to the whole texture, and with a deck its top is the
// model's one walkable (collision) layer, as a bridge's.
#pragma once

#include "Engine/Model/MdlModelLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <string>

// A box of half extents wx along x and wy along y and of height h standing on z = 0 (up is
// -z), each face mapped to the whole texture and lit by its own normal, drawn from both sides.
inline MdlDescGeoset PropsTestBox(float wx, float wy, float h) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    const Face faces[] = {
        {{0, 0, -1}, {{-wx, -wy, -h}, {wx, -wy, -h}, {wx, wy, -h}, {-wx, wy, -h}}},
        {{1, 0, 0}, {{wx, -wy, 0}, {wx, wy, 0}, {wx, wy, -h}, {wx, -wy, -h}}},
        {{-1, 0, 0}, {{-wx, wy, 0}, {-wx, -wy, 0}, {-wx, -wy, -h}, {-wx, wy, -h}}},
        {{0, 1, 0}, {{wx, wy, 0}, {-wx, wy, 0}, {-wx, wy, -h}, {wx, wy, -h}}},
        {{0, -1, 0}, {{-wx, -wy, 0}, {wx, -wy, 0}, {wx, -wy, -h}, {-wx, -wy, -h}}},
    };
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const Face& face : faces) {
        const uint16_t base = (uint16_t)g.vertices.size();
        for (unsigned c = 0; c < 4; ++c) {
            MdlDescVertex v{{face.corners[c][0], face.corners[c][1], face.corners[c][2]}, {}, {0, 0}, {0, 0}};
            MdlEncodeNormal(face.normal[0], face.normal[1], face.normal[2] < 0, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(uv[c][0], uv[c][1]));
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            g.levels[0].push_back((uint16_t)(base + i));
    }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

// A box of half width w (square) and height h.
inline MdlDescGeoset PropsTestBox(float w, float h) {
    return PropsTestBox(w, w, h);
}

// A box model of half extents wx and wy; with a deck, its top is its one walkable
// (collision) layer.
inline MdlDesc PropsTestBoxModel(const std::u16string& texture, float wx, float wy, float h, bool deck) {
    const float w = wx > wy ? wx : wy;
    MdlDesc d = MdlTestDesc();
    d.textures = {texture};
    d.geometry.geosets = {PropsTestBox(wx, wy, h)};
    d.skeleton.actionPoints.clear();
    d.skeleton.cylinders = {MdlCylinder{0, w * 1.5f, h, 0}};
    d.geometry.collisionMeshes.clear();
    if (deck)
        d.geometry.collisionMeshes = {MdlTestFloor(w, -h)};
    return d;
}

// A square box model of half width w.
inline MdlDesc PropsTestBoxModel(const std::u16string& texture, float w, float h, bool deck) {
    return PropsTestBoxModel(texture, w, w, h, deck);
}
