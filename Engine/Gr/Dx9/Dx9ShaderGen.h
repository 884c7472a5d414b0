// Dx9ShaderGen: the vertex shader generator. It writes vs_1_1 programs as token
// streams, without a shader compiler, for every material pass that has no compiled
// technique: position (rigid or skinned), per-vertex lighting from up to seven
// directional and seven point lights, texture coordinates from generation words,
// and the haze factor.
//
// Guarantees: the same key always gives the same tokens and the same constant
// list (registers are handed out in the order of first use, literals pooled by
// exact value). Every input the program reads is declared, and every constant
// register it names is either in its constant list or one of its own def
// registers. Keys come partly from data (light counts of a scene, texGen words of
// materials): a key whose constants or literals do not fit below the bone block
// (c53), or that asks for a third colour output, is not a program: Generate logs
// the rule it broke and answers DX9_SHADER_GEN_FAILED, which the cache treats as a
// shader the device refused (it lowers the key and tries again). A key that needs
// more than the 12 temporaries of vs_1_1 gives a program the device refuses. TexGen
// words the generator does not know are logged and give a zero vector.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <cstdint>

// ---- the key --------------------------------------------------------------------------------------
// Flags word: light counts, haze mode and lighting flags.
enum : uint32_t {
    SHADER_GEN_DIR_LIGHT_MASK = 0x7, // bits 0-2: directional lights, 0..7
    SHADER_GEN_POINT_LIGHT_SHIFT = 3,
    SHADER_GEN_POINT_LIGHT_MASK = 0x38, // bits 3-5: point lights, 0..7
    SHADER_GEN_HAZE_SHIFT = 6,
    SHADER_GEN_HAZE_MASK = 0xC0,     // bits 6-7: hazeMode
    SHADER_GEN_DIFFUSE = 0x100,      // write oD0
    SHADER_GEN_DUAL = 0x200,         // write oD1: light 0 to oD0, ambient and the others to oD1
    SHADER_GEN_VIEW_FALLOFF = 0x400, // N.L times N.V instead of clamping N.L at zero
    SHADER_GEN_WRAP = 0x800,         // directional lights ((N.L) * 0.5 + 0.5)^2
    SHADER_GEN_HALF_COLOR = 0x1000,  // colour outputs halved
};
// hazeMode values.
enum : uint32_t {
    SHADER_HAZE_DISTANCE = 0,
    SHADER_HAZE_DISTANCE_HEIGHT = 1,
    SHADER_HAZE_NONE = 2,
};

// TexGen words: one per generated output.
constexpr uint32_t SHADER_TEXGEN_UNUSED = 0xFFFFFFFF; // an unused entry: writes oTn.xy = 0
enum : uint32_t {
    SHADER_TEXGEN_KIND_MASK = 0xF, // 0..7 input set; the generated kinds below
    SHADER_TEXGEN_SPACE_SHIFT = 4,
    SHADER_TEXGEN_SPACE_MASK = 0xF0,
    SHADER_TEXGEN_XYZW = 0x100,        // four components (three matrix rows)
    SHADER_TEXGEN_XYZ = 0x200,         // three components
    SHADER_TEXGEN_SPHERE = 0x400,      // sphere map of x and y
    SHADER_TEXGEN_REFLECT = 0x2000,    // reflect the negated vector about the normal of its space
    SHADER_TEXGEN_MATRIX_2D = 0x8000,  // (x, y, 1, 1) through the entry's texture matrix
    SHADER_TEXGEN_MATRIX_3D = 0x10000, // (x, y, z, 1) through the entry's texture matrix
    SHADER_TEXGEN_COLOR = 0x20000,     // packed into the next colour output
    SHADER_TEXGEN_SWAP_XW = 0x40000,   // with SHADER_TEXGEN_COLOR: .wyzx
};
// Generated kinds (bits 0-3 of a texGen word).
enum : uint32_t {
    SHADER_TEXGEN_EYE = 8,
    SHADER_TEXGEN_HALF_ANGLE = 9,
    SHADER_TEXGEN_LIGHT_DIR = 10, // direction of directional light 0
    SHADER_TEXGEN_NORMAL = 11,
    SHADER_TEXGEN_POSITION = 12,
    SHADER_TEXGEN_CLIP_DEPTH = 13, // only the exact word 13 is valid
};
// Spaces (bits 4-7 of a texGen word).
enum : uint32_t {
    SHADER_SPACE_OBJECT = 0,
    SHADER_SPACE_TANGENT = 1,
    SHADER_SPACE_VIEW = 2,
    SHADER_SPACE_WORLD = 3,
};
// The most texGen words a key holds (texGenCount is below it).
constexpr unsigned SHADER_GEN_MAX_TEXGEN = 8;

// Register limits: ordinary constants and literals live in c0..c52, the bone block
// (grBones, 3 registers a matrix) from c53; literal requests are numbered from
// CONST_FLOAT_OFFSET until the program is finished.
constexpr unsigned SHADER_MAX_VS_CONST = 53;
constexpr unsigned CONST_FLOAT_OFFSET = 512;

// ---- generation -----------------------------------------------------------------------------------
enum Dx9ShaderGenResult : uint32_t {
    DX9_SHADER_GEN_OK = 0,
    // The key needs more constant or literal registers than lie below the bone
    // block, or more colour outputs than exist; the rule is logged.
    // The token buffer and the constant list are left empty.
    DX9_SHADER_GEN_FAILED = 1,
};

// The generator: one object per generation, on the stack.
class Dx9ShaderGen {
public:
    // Writes a complete program (version token to end token, def instructions
    // included) into tokens, and the constant list as pairs {constant id,
    // register | size << 16} in the order of first use. vertexFormat is the
    // extended Direct3D vertex-format word (DxFvfFromGr); texGenCount is below
    // SHADER_GEN_MAX_TEXGEN; boneCount is the size of the grBones block in matrices.
    static Dx9ShaderGenResult Generate(TArray<uint32_t>* tokens, TArray<uint32_t>* constants, uint32_t flags,
                                       uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                                       uint32_t boneCount);

    // The slots of m_temp, each -1 until the value is computed.
    enum TempSlot : unsigned {
        TEMP_SPARE,
        TEMP_BINORMAL,
        TEMP_N_DOT_V,
        TEMP_EYE_DIR_TANGENT,
        TEMP_EYE_DIR_VIEW,
        TEMP_EYE_DIR_WORLD,
        TEMP_HALF_ANGLE_TANGENT,
        TEMP_HALF_ANGLE_VIEW,
        TEMP_HALF_ANGLE_WORLD,
        TEMP_LIGHT_ACCUM,
        TEMP_LIGHT_ACCUM_DUAL,
        TEMP_LIGHT_DIR_OBJECT,
        TEMP_LIGHT_DIR_TANGENT,
        TEMP_LIGHT_DIR_WORLD,
        TEMP_NORMAL,
        TEMP_NORMAL_TANGENT,
        TEMP_NORMAL_VIEW,
        TEMP_NORMAL_WORLD,
        TEMP_OPOS,
        TEMP_POS_VIEW,
        TEMP_POS_WORLD,
        TEMP_TANGENT,
        TEMP_SLOTS,
    };

    // Register values carry the register type in bits 28-30 (temporaries 0, inputs
    // 0x10000000, constants 0x20000000); output destinations are finished tokens.
    uint32_t AllocTemp();
    void FreeTemp(uint32_t reg);
    uint32_t Const(uint32_t id, uint32_t size);
    uint32_t Literal(float value);
    void Emit(uint32_t token);
    // b (a fresh temporary) = a through the transpose of the world rotation: a world
    // direction taken into object space for rigid transforms.
    void ToObject(uint32_t b, uint32_t a, bool negate);
    // d = a - 2 (a.n) n, with a optionally negated.
    void Reflect(uint32_t d, uint32_t a, bool negate, uint32_t n);

private:
    Dx9ShaderGen() = default;

    // Instructions: an opcode with a destination token and one to three source tokens.
    void Op(uint32_t opcode, uint32_t dest, uint32_t s0, uint32_t s1 = 0, uint32_t s2 = 0);
    void Normalise(uint32_t t);
    void Fail(const char* rule);

    // The program's steps, in order.
    void Declarations();
    void SkinningSetup();
    void TangentFrame();
    void Position(bool throughTemp);
    void Lighting();
    void DirectionalLights(unsigned count);
    void PointLights(unsigned count);
    void FinishSingle();
    void FinishDual(unsigned lightCount);
    void TexCoords(uint32_t texGenCount, const uint32_t* texGen);
    void Haze(uint32_t destination);
    void Finalise();

    // Derived vectors: computed on first request, then the cached register.
    uint32_t PosWorld();
    uint32_t PosView();
    uint32_t ViewDepth(); // not cached: free it unless it is posView
    uint32_t NormalInput();
    uint32_t NormalWorld();
    uint32_t NormalView();
    uint32_t NormalTangent();
    uint32_t EyeDirWorld();
    uint32_t EyeDirView();
    uint32_t EyeDirTangent();
    uint32_t HalfAngleWorld();
    uint32_t HalfAngleView();
    uint32_t HalfAngleTangent();
    uint32_t LightDirWorld();
    uint32_t LightDirObject();
    uint32_t LightDirTangent();
    uint32_t NDotV();
    // The world matrix rows of a rigid or skinned vertex (c[a0.x + 53] when skinned).
    uint32_t WorldRows();
    // dp3 t.x/.y/.z of the tangent frame rows with s (negated or not), then normalise.
    void TangentSpace(uint32_t t, uint32_t s, bool negate);

    int32_t m_constMap[SHADER_CONST_COUNT];
    TArray<float> m_literals{64};
    uint32_t m_constRegIndex;
    TArray<uint32_t>* m_constants;
    uint32_t m_boneCount;
    uint32_t m_normalize;
    TArray<uint32_t>* m_tokens;
    uint32_t m_skinned;
    uint32_t m_tempRegisters;
    uint32_t m_vertexFormat;
    uint32_t m_flags;
    uint32_t m_temp[TEMP_SLOTS];
    // The first register rule a data-driven key broke (null: none); Generate fails with it.
    const char* m_failure;
};
