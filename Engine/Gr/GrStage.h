// GrStage: the words the graphics core and its back end share about materials:
// texture ops with their stage and frame-buffer forms, layer flags, the nine-word
// stage record with its argument bits, and the shader flag word.
//
// A material is drawn pass by pass; a pass is a run of texture stages closed by an
// end record whose colour op is the op that blends the pass into the frame buffer.
// Callers of the material creators name ops and layer flags with these constants;
// the back end reads the records the core hands out (callback slot 23) and turns
// the ops into its own states with GrTexOpGetInfo.
#pragma once

#include <cstdint>

// ---- texture ops ---------------------------------------------------------------------------
// A number below GR_TEXOPS; GR_TEXOP_NONE (= GR_TEXOPS) means no op.
constexpr uint32_t GR_TEXOPS = 24;
constexpr uint32_t GR_TEXOP_LOAD = 0;
constexpr uint32_t GR_TEXOP_ADD = 3;
constexpr uint32_t GR_TEXOP_BLEND_TEXTURE_ALPHA = 7;
constexpr uint32_t GR_TEXOP_MODULATE = 13;
constexpr uint32_t GR_TEXOP_MODULATE_2X = 14;
constexpr uint32_t GR_TEXOP_FIRST_EFFECT = 16; // ops from here on are not layer ops of GrMaterialCreate
constexpr uint32_t GR_TEXOP_CURRENT = 16;      // passes the value so far through (alpha ops of most stages)
constexpr uint32_t GR_TEXOP_BUMP = 23;
constexpr uint32_t GR_TEXOP_NONE = 24; // also the alpha op that marks the end record of a pass

// How an op combines a stage with the colour so far.
enum : uint8_t {
    GR_STAGE_FORM_NONE = 0, // the op exists only as a frame-buffer op
    GR_STAGE_FORM_SELECT_ARG1,
    GR_STAGE_FORM_SELECT_ARG2,
    GR_STAGE_FORM_ADD,
    GR_STAGE_FORM_ADD_SMOOTH,
    GR_STAGE_FORM_MODULATE,
    GR_STAGE_FORM_MODULATE_2X,
    GR_STAGE_FORM_MODULATE_COMPLEMENT_ARG1,
    GR_STAGE_FORM_MODULATE_ALPHA_ADD_COLOR,
    GR_STAGE_FORM_MODULATE_ALPHA_ADD_COLOR_SWAPPED,
    GR_STAGE_FORM_BLEND_TEXTURE_ALPHA,
    GR_STAGE_FORM_BLEND_TEXTURE_ALPHA_PM,
    GR_STAGE_FORM_BLEND_CURRENT_ALPHA,
    GR_STAGE_FORM_BLEND_CURRENT_ALPHA_SWAPPED,
    GR_STAGE_FORM_BUMP_ENV_MAP,
};

// Blend factors of the frame-buffer forms.
enum : uint8_t {
    GR_BLEND_ZERO = 0,
    GR_BLEND_ONE,
    GR_BLEND_SRC_COLOR,
    GR_BLEND_INV_SRC_COLOR,
    GR_BLEND_SRC_ALPHA,
    GR_BLEND_INV_SRC_ALPHA,
    GR_BLEND_DEST_COLOR,
};

// Alpha tests of the frame-buffer forms.
enum : uint8_t {
    GR_ALPHA_TEST_OFF = 0,
    GR_ALPHA_TEST_ON,       // alpha >= reference
    GR_ALPHA_TEST_INVERTED, // alpha <= 255 - reference
    GR_ALPHA_TEST_ANY,      // alpha >= 0
};

struct GrTexOpInfo {
    uint8_t stageForm;
    uint8_t srcBlend;
    uint8_t destBlend;
    uint8_t alphaTest;
    uint8_t reversed; // the op with its operands exchanged, GR_TEXOP_NONE when there is none
};

// The forms of an op; null for an op of GR_TEXOPS or more.
const GrTexOpInfo* GrTexOpGetInfo(uint32_t op);
// The alpha test of an op used as a frame-buffer op: 0 when it has none, else 1 with
// the comparison (1 less-or-equal, 0 greater-or-equal) and the reference. A raised
// reference (192) is what the back end asks for on its higher quality setting.
int GrTexOpGetAlphaTest(uint32_t op, int raised, uint32_t* lessEqual, uint32_t* reference);
// The frame-buffer op an explicit pass stores for a given one: 17 to 22 become the
// op of the same frame-buffer form (1, 2, 4, 5, 7, 8); others are kept.
uint32_t GrTexOpStoredBufferOp(uint32_t op);

// ---- layer flags ---------------------------------------------------------------------------
constexpr uint32_t GR_TEXFLAG_ADD_ARG = 0x1;         // texture combined with its argument by op 3
constexpr uint32_t GR_TEXFLAG_MODULATE_ARG = 0x2;    // ... by op 13
constexpr uint32_t GR_TEXFLAG_MODULATE_2X_ARG = 0x4; // ... by op 14
constexpr uint32_t GR_TEXFLAG_OP_ARG_MASK = 0x7;
constexpr uint32_t GR_TEXFLAG_CONSTANT_COLOR = 0x8;
constexpr uint32_t GR_TEXFLAG_CONSTANT_ALPHA = 0x10;
constexpr uint32_t GR_TEXFLAG_VERTEX_COLOR = 0x20;
constexpr uint32_t GR_TEXFLAG_VERTEX_ALPHA = 0x40;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_MASK = 0x28;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_MASK = 0x50;
constexpr uint32_t GR_TEXFLAG_CLAMP_U = 0x80;
constexpr uint32_t GR_TEXFLAG_CLAMP_V = 0x100;
constexpr uint32_t GR_TEXFLAG_TRANSFORM = 0x800;
constexpr uint32_t GR_TEXFLAG_PROJECTED = 0x1000; // only with generated coordinates
constexpr uint32_t GR_TEXFLAG_LOD_BIAS_UP = 0x4000;
constexpr uint32_t GR_TEXFLAG_LOD_BIAS_DOWN = 0x8000;
constexpr uint32_t GR_TEXFLAG_ALPHA_NOT_TRANSLUCENT = 0x40000; // kept only on ops 1, 2, 4, 5, 7 and 8
constexpr uint32_t GR_TEXFLAG_PASS_STICKY = 0x80000;
constexpr uint32_t GR_TEXFLAG_DXTL = 0x100000;
constexpr uint32_t GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000;
constexpr uint32_t GR_TEXFLAG_NEW_PASS = 0x400000;
constexpr uint32_t GR_TEXFLAG_BUMP = 0x800000;            // computed: the stage uses op 23
constexpr uint32_t DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000; // computed: generated texture coordinates

// Texture-coordinate sources below 0 (generated) and the value of stages without one.
constexpr int32_t GR_TEXARRAY_VIEW_POSITION = -1;
constexpr int32_t GR_TEXARRAY_VIEW_NORMAL = -2;
constexpr int32_t GR_TEXARRAY_REFLECTION = -3;
constexpr int32_t GR_TEXARRAY_NONE = 0x7FFFFFFF;

// ---- stage records -----------------------------------------------------------------------
// Nine signed words; arrays of them are copied whole.
struct GrStageRecord {
    int32_t argBits;
    int32_t colorOp; // the frame-buffer op in an end record
    int32_t alphaOp; // GR_TEXOP_NONE in an end record
    int32_t texFlags;
    int32_t texLayer; // index in the material's texture set, -1 for none
    int32_t texArray;
    int32_t texTransform; // -1 for none
    int32_t pixelProgram; // end record of a program pass: DDI ids of its programs, else -1
    int32_t vertexProgram;
};
static_assert(sizeof(GrStageRecord) == 36, "nine words");

// argBits: all clear selects the value so far.
constexpr int32_t GR_ARG1_TEXTURE = 0x1;
constexpr int32_t GR_ARG1_ALPHA_TEXTURE = 0x2;
constexpr int32_t GR_ARG1_CONSTANT = 0x4;
constexpr int32_t GR_ARG1_ALPHA_CONSTANT = 0x8;
constexpr int32_t GR_ARG1_DIFFUSE = 0x10;
constexpr int32_t GR_ARG1_ALPHA_DIFFUSE = 0x20;
constexpr int32_t GR_ARG1_COMPLEMENT = 0x40;
constexpr int32_t GR_ARG1_ALPHA_COMPLEMENT = 0x80;
constexpr int32_t GR_ARG2_CONSTANT = 0x100;
constexpr int32_t GR_ARG2_ALPHA_CONSTANT = 0x200;
constexpr int32_t GR_ARG2_DIFFUSE = 0x400;
constexpr int32_t GR_ARG2_ALPHA_DIFFUSE = 0x800;
constexpr int32_t GR_ARG2_COMPLEMENT = 0x1000;
constexpr int32_t GR_ARG2_ALPHA_COMPLEMENT = 0x2000;
constexpr int32_t GR_ARGS_CONSTANT = 0x30C; // any argument reads the constant colour
constexpr int32_t GR_ARGS_DIFFUSE = 0xC30;  // any argument reads the vertex colour
constexpr int32_t GR_ARGS_END_RECORD = 0x7FFFFFFF;

// ---- shader flags ------------------------------------------------------------------------
constexpr uint32_t GR_SHADER_CULL_CCW = 0x4;
constexpr uint32_t GR_SHADER_CULL_CW = 0x8;
constexpr uint32_t GR_SHADER_CULL_NONE = 0x10;
constexpr uint32_t GR_SHADER_NO_COLOR_WRITES = 0x20;
constexpr uint32_t GR_SHADER_ALPHA_WRITES_ONLY = 0x40;
constexpr uint32_t GR_SHADER_NO_DEPTH_TEST = 0x80;
constexpr uint32_t GR_SHADER_NO_DEPTH_WRITES = 0x100;
constexpr uint32_t GR_SHADER_HALF_COLOR = 0x1000;
constexpr uint32_t GR_SHADER_SORT_FIRST = 0x2000;
constexpr uint32_t GR_SHADER_BUMP = 0x4000;
constexpr uint32_t GR_SHADER_CONSTANT_COLOR = 0x20000;
constexpr uint32_t GR_SHADER_DXTL = 0x40000;
constexpr uint32_t GR_SHADER_VERTEX_COLOR = 0x80000;
constexpr uint32_t GR_SHADER_NEEDS_NORMALS = 0x100000;
constexpr uint32_t GR_SHADER_ORDER_DEPENDENT = 0x400000; // translucent and not order-independent
constexpr uint32_t GR_SHADER_STENCIL_INCREMENT = 0x800000;
constexpr uint32_t GR_SHADER_STENCIL_DECREMENT = 0x1000000;
constexpr uint32_t GR_SHADER_STENCIL_LESS = 0x2000000;
constexpr uint32_t GR_SHADER_TRANSLUCENT = 0x4000000;
constexpr uint32_t GR_SHADER_NO_REPLACE = 0x8000000;
constexpr uint32_t GR_SHADER_PIXEL_PROGRAMS = 0x10000000;
constexpr uint32_t GR_SHADER_VERTEX_PROGRAMS = 0x20000000;
constexpr uint32_t GR_SHADER_NEW_PASS = 0x40000000;
constexpr uint32_t GR_SHADER_IDENTITY_MASK = 0x3381B9FE; // the bits that come from the material flags
