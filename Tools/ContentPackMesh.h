// ContentPackMesh: the geometry helpers the sample content set's models are built with:
// quads and boxes gathered into one geoset's vertices, with normals bent towards the
// pre-game scene's main lamp so that no face goes black; still models of them, and the
// square textures they show, drawn from a fixed integer hash so every build gives the
// same bytes.
//
// The coordinates are the client's: x to the right, y towards the login camera, z
// downwards (a height h is z = -h).
#pragma once

#include "Tests/Fixtures/ModelFileWriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

typedef std::array<float, 3> ContentPackVec;

// One geoset under construction: corners with a normal and a texture coordinate each.
struct ContentPackMesh {
    std::vector<MdlDescVertex> vertices;
    std::vector<MdlDescTexCoord> uvs;
    std::vector<uint16_t> indices;
};

// The texture rectangle a face shows: u0, v0 at its first corner, u1, v1 at its third.
struct ContentPackUv {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// The normal bent towards the light that comes from behind the colonnade and above.
ContentPackVec ContentPackLitNormal(const ContentPackVec& n);

// A quad a, b, c, d (both faces drawn) showing the rectangle of the texture.
void ContentPackQuadUv(ContentPackMesh* mesh, const ContentPackVec& a, const ContentPackVec& b, const ContentPackVec& c,
                       const ContentPackVec& d, const ContentPackVec& normal, const ContentPackUv& uv);

// A quad whose texture repeats uRepeat x vRepeat times.
void ContentPackQuad(ContentPackMesh* mesh, const ContentPackVec& a, const ContentPackVec& b, const ContentPackVec& c,
                     const ContentPackVec& d, const ContentPackVec& normal, float uRepeat, float vRepeat);

// A box from (x0, y0) to (x1, y1) on the ground, from height z0 up to z1, without its
// bottom; the texture repeats once every `tile` units.
void ContentPackBox(ContentPackMesh* mesh, float x0, float y0, float x1, float y1, float z0, float z1, float tile);

// The same box, each face showing a texture rectangle of its own: front (towards +y),
// back, left, right and top.
void ContentPackBoxUv(ContentPackMesh* mesh, float x0, float y0, float x1, float y1, float z0, float z1,
                      const ContentPackUv& front, const ContentPackUv& back, const ContentPackUv& left,
                      const ContentPackUv& right, const ContentPackUv& top);

// The geoset of a mesh on bone 0 with the material.
MdlDescGeoset ContentPackGeoset(const ContentPackMesh& mesh, uint16_t material);

// A still model: one material for each texture (archive ids), the geosets naming them,
// one bone, one endless sequence, and the action points on the bone.
std::vector<uint8_t> ContentPackStillModel(const std::vector<uint32_t>& textures, std::vector<MdlDescGeoset> geosets,
                                           std::vector<MdlActionPoint> points = {});

// A 32-bit TGA picture, top row first, of width x height texels coloured by argb.
std::vector<uint8_t> ContentPackTga(unsigned width, unsigned height,
                                   const std::function<uint32_t(unsigned x, unsigned y)>& argb);
// A square one of side x side texels.
std::vector<uint8_t> ContentPackTexture(unsigned side, const std::function<uint32_t(int x, int y)>& argb);
// An integer hash of a texel and a salt, for the textures' grain and scattering.
uint32_t ContentPackHash(uint32_t x, uint32_t y, uint32_t salt);
// An opaque colour from components clamped to 0..255.
uint32_t ContentPackRgb(int r, int g, int b);
// The colour at a percentage of its brightness.
uint32_t ContentPackShade(uint32_t rgb, int percent);
