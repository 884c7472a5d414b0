// MdlImpostorLocal: what the impostor manager shows its tests (direction tables,
// picture sizes, target sets and counters). The model layer itself calls only the
// Impostor* entries of MdlModelLocal.h.
#pragma once

#include "Engine/Model/MdlModelLocal.h"

constexpr unsigned MODEL_IMPOSTOR_ANGLES = 8;
constexpr int32_t IMPOSTOR_FADE_FULL = 150000;

enum : unsigned {
    IMP_COUNTER_TARGETS = 0, // rectangles in use
    IMP_COUNTER_64X64,
    IMP_COUNTER_32X32,
    IMP_COUNTER_OTHER_SIZE,
    IMP_COUNTER_KIND_LAYERED,
    IMP_COUNTER_KIND_PLAIN,
    IMP_COUNTER_RENDERS, // pictures rendered since the last periodic pass
    IMP_COUNTERS,
};

// The built-in material of the pictures (material data, version 4: one technique
// "medium" of one pass with a vertex and a pixel program, over one layer of the
// picture), written by the impostor tests into MdlImpostorData.inc.
extern const uint8_t g_impostorMaterial[];
extern const unsigned g_impostorMaterialBytes;

// Forgets the time of the last periodic pass, for tests whose model clock starts again.
void ImpostorResetPassClock();

// The octant (0 .. 7) of a horizontal direction.
unsigned ImpostorOctant(float x, float y);
// The camera offset of angle i, per unit of impostor distance.
void ImpostorCameraOffset(unsigned angle, float out[2]);
// The picture size for a bounding cylinder of radius h and heights z1, z2.
void ImpostorPictureSize(float h, float z1, float z2, uint32_t out[2]);

struct ImpostorTestView {
    uint32_t setId;
    int32_t fade;
    HGrModel quad;
    HGrMaterial material; // the quad's current material
};
ImpostorTestView ImpostorInspect(void* impostor);
struct ImpostorSetView {
    uint32_t refs, octant, kind;
    uint32_t size[2];
    float rect[4], depth;
    float camera[MODEL_IMPOSTOR_ANGLES][3];
    uint32_t status[MODEL_IMPOSTOR_ANGLES], requests[MODEL_IMPOSTOR_ANGLES];
    float uv[MODEL_IMPOSTOR_ANGLES][4];
    bool hasPicture[MODEL_IMPOSTOR_ANGLES];
};
// False for an id that names no set in use.
bool ImpostorInspectSet(uint32_t setId, ImpostorSetView* out);
uint32_t ImpostorCounter(unsigned counter);
unsigned ImpostorSheetCounts(unsigned* full); // sheets with room; full ones through full
HGrMaterial ImpostorDummyMaterial();
// The texture of sheet i (those with room first, then the full ones), one reference
// for the caller; null beyond the sheets.
HGrTexture ImpostorSheetTexture(unsigned index);
// The quad's geoset vertices (x, y, z, u, v) and indices for a set's rectangle.
void ImpostorQuadVertices(const float rect[4], float depth, float distance, float z1, float z2, float vertices[4][5],
                          uint16_t indices[6]);
