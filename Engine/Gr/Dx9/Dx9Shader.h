// Dx9Shader: the back end's shader vocabulary shared by the shader objects, the
// generated-shader cache, the vertex shader generator and the draw path.
//
// Built-in constants are named by small ids: a shader's constant list pairs an id
// with the registers it occupies, and the draw path fills those registers from
// the value the id stands for. Ids from SHADER_CONST_COUNT up are material
// constants (id - SHADER_CONST_COUNT is the core's named-constant index).
#pragma once

#include "Base/Rtl/List.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The built-in constant ids, in the order of their names ("grProjection" ..
// "grBones"). The numbers are stored in constant lists; never renumber them.
enum : uint32_t {
    SHADER_CONST_PROJECTION = 0,         // "grProjection"
    SHADER_CONST_VIEW = 1,               // "grView"
    SHADER_CONST_VIEW_PROJ = 2,          // "grViewProj"
    SHADER_CONST_WORLD = 3,              // "grWorld"
    SHADER_CONST_WORLD_VIEW = 4,         // "grWorldView"
    SHADER_CONST_WORLD_VIEW_PROJ = 5,    // "grWorldViewProj"
    SHADER_CONST_LIGHT_AMBIENT = 6,      // "grLightAmbient"
    SHADER_CONST_LIGHT_DIR_DIFFUSE0 = 7, // "grLightDirDiffuse0" .. 7 (7-14)
    SHADER_CONST_LIGHT_DIR_DIR0 = 15,    // "grLightDirDir0" .. 7 (15-22)
    SHADER_CONST_LIGHT_PT_DIFFUSE0 = 23, // "grLightPtDiffuse0" .. 7 (23-30)
    SHADER_CONST_LIGHT_PT_POS0 = 31,     // "grLightPtPos0" .. 7 (31-38)
    SHADER_CONST_TEX_TRANS0 = 39,        // "grTexTrans0" .. 7 (39-46)
    SHADER_CONST_CAMERA_POSITION = 47,   // "grCameraPosition"
    SHADER_CONST_MODEL_COLOR = 48,       // "grModelColor"
    SHADER_CONST_TIME = 49,              // "grTime"
    SHADER_CONST_HAZE_COLOR = 50,        // "grHazeColor"
    SHADER_CONST_HAZE_HEIGHT = 51,       // "grHazeHeight"
    SHADER_CONST_HAZE_PARAMS = 52,       // "grHazeParams"
    SHADER_CONST_BONES = 53,             // "grBones"
    SHADER_CONST_COUNT = 54,             // the number of built-in ids, and "none"
};

// The built-in constant names by id, as the constant tables of compiled shaders spell
// them; and the id of a name (SHADER_CONST_COUNT when it is none of them: a material
// constant). Names are compared byte by byte, case included.
extern const char* const g_shaderConstNames[SHADER_CONST_COUNT];
uint32_t LookupConstantName(const char* name);

// ---- shader objects ---------------------------------------------------------------------------
// A material (DDI kind 7) as the back end draws it: its passes, each applied by
// replaying state lists, and the facts the draw path needs to bind textures,
// transforms and a vertex shader.
struct DxContext;

// {constant id, first register | register count << 16}, sorted by id.
struct Dx9Binding {
    uint32_t id;
    uint32_t word;
};
struct Dx9BindingList {
    const Dx9Binding* data;
    uint32_t count;
};

// What applying a pass tells the draw path. Arrays point into the shader object and
// stay valid while it lives.
struct Dx9PassInfo {
    Dx9BindingList constants;     // pixel-shader constants of the pass (compiled techniques), else empty
    uint32_t samplerCount;        // samplers the draw binds
    const uint32_t* texLayers;    // per sampler: the texture of the material's set (-1 none)
    uint32_t texCoordCount;       // texture-coordinate outputs
    const uint32_t* texGen;       // texGen word per output
    const uint32_t* texTransform; // per output: transform index (-1 none), 0x100 bump matrices
    uint32_t passFlags;           // DX_PASS_*
};
// Pass flags.
enum : uint32_t {
    DX_PASS_NO_COLOR_WRITES = 0x4,
    DX_PASS_ALPHA_WRITES_ONLY = 0x8,
    DX_PASS_DEPTH_RELAXED = 0x10, // a later pass that tests depth as the first one
    DX_PASS_DEPTH_TEST_OFF = 0x20,
    DX_PASS_NO_DEPTH_WRITES = 0x40,
    DX_PASS_BUMP_MATRICES = 0x400,
    DX_PASS_TEXTURE_MATRICES = 0x800,
};
// A vertex shader id that means "generated".
constexpr uint32_t DX_VERTEX_SHADER_GENERATED = 0xFFFFFFFF;

class Dx9Shader {
public:
    Dx9Shader() = default;
    Dx9Shader(const Dx9Shader&) = delete;
    Dx9Shader& operator=(const Dx9Shader&) = delete;
    // Slot 0: leaves the context's list of live shaders (the link does it).
    virtual ~Dx9Shader() = default;
    // Slot 1: applies the pass's states; 1, or 0 for a pass it does not have.
    virtual uint32_t ApplyPass(unsigned pass, Dx9PassInfo* info) = 0;
    // Slot 2.
    virtual uint32_t GetPassCount() const = 0;
    // Slot 3: the vertex shader id (DX_VERTEX_SHADER_GENERATED or a cache id), the
    // lighting flags and the texGen words of the pass.
    virtual void GetVertexInfo(unsigned pass, uint32_t* vertexShaderId, uint32_t* lightingFlags, uint32_t* texGenCount,
                               const uint32_t** texGen) = 0;
    // Slot 4.
    virtual bool IsValid() const = 0;

    TLink m_link; // in the context's list of live shaders
};
// Links a new shader object into the context's list and its shaderArray slot (which
// must be empty; the array grows).
void Dx9ShaderAttach(DxContext* context, Dx9Shader* shader, uint32_t shaderId);

// The creator of compiled techniques for materials with binary data; null until that
// module installs it. An object without passes is deleted and a stage shader made.
extern Dx9Shader* (*g_dx9CreateBinaryShader)(DxContext* context, uint32_t shaderId);
// The compiled-technique object of a material (always made; check GetPassCount), and
// the check of a DX9S chunk it runs first: every offset, array, name, count and index
// inside the payload, sampler texture numbers below textureCount.
Dx9Shader* Dx9ShaderBinaryCreate(DxContext* context, uint32_t shaderId);
bool Dx9ShaderBinaryValidate(const uint8_t* chunk, uint32_t bytes, uint32_t textureCount);
// The same object from a chunk already fetched (null: none) and the anisotropy level
// of the sampler upgrade (0: none); what Dx9ShaderBinaryCreate runs.
struct DdiShaderBinary;
Dx9Shader* Dx9ShaderBinaryCreateFrom(DxContext* context, uint32_t shaderId, const DdiShaderBinary* binary,
                                     uint32_t anisotropyLevel);

// A material constant override of a draw: {material constant index, four floats},
// sorted by index (the core's record).
struct DxConstOverride {
    uint32_t index;
    float value[4];
};
static_assert(sizeof(DxConstOverride) == 20, "the core's keyed value record");

// The shader object of a material, made on first use (null when none can be made).
Dx9Shader* GetShader(DxContext* context, uint32_t shaderId);
// Applies a pass for a draw: 0 when the shader has no such pass; *lastPass is set
// when it is the shader's last.
uint32_t SelectPass(DxContext* context, uint32_t shaderId, unsigned pass, Dx9PassInfo* info, int* lastPass);
// Chooses and sets the vertex shader of a draw and its vertex format (each only on
// change), writes the material constants it reads, and fills registerMap with the
// {register | count << 16} of each built-in constant it reads (-1 for the others).
void BindVertexShader(DxContext* context, uint32_t shaderId, uint32_t itemFlags, unsigned pass, uint32_t vertexFormat,
                      uint32_t directionalLights, uint32_t pointLights, const DxConstOverride* overrides,
                      uint32_t overrideCount, int32_t registerMap[SHADER_CONST_COUNT]);
// Command 28 for kind 7, and command 32 (0: the material has passes, 7: none).
void DestroyShader(DxContext* context, uint32_t shaderId);
uint32_t ValidateShader(DxContext* context, const uint8_t* record);
// Deletes every live shader object, then the shader cache.
void ReleaseShaders(DxContext* context);
// Installs the handlers of commands 28 (kind 7) and 32 and the device hook.
void DxShaderRegister();

// ---- the shader cache -------------------------------------------------------------------------
// Compiled shader records of material data, shared by content under small ids with
// reference counts; their device shaders, made on first use; and the generated
// vertex shaders, one per generator key. A record is the material file's layout: 7
// words {unused, size after the first 8 bytes, token count, offset to the tokens,
// constant count, offset to the constant words, offset to the name offsets}, each
// offset counted from its own word.
class IDirect3DDevice9;
class IDirect3DPixelShader9;
class IDirect3DVertexShader9;
struct Dx9ShaderCache;
constexpr uint32_t DX_SHADER_RECORD_HEADER = 28;
// What Dx9ShaderCacheAdd answers for a record whose parts lie outside it.
constexpr uint32_t DX_SHADER_NO_ID = 0xFFFFFFFF;

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device);
// Releases every device shader and entry; a null cache is ignored.
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);
// The id of the record (bytes: what the caller has of it, at least 8 + its size
// field); one more reference.
uint32_t Dx9ShaderCacheAdd(Dx9ShaderCache* cache, const uint8_t* record, uint32_t bytes);
// Whether a record's tokens are a pixel shader's (false for an id not in use).
bool Dx9ShaderCacheIsPixelShader(const Dx9ShaderCache* cache, uint32_t id);
// One reference less; the last frees the id (and a vertex record's device shaders).
void Dx9ShaderCacheRelease(Dx9ShaderCache* cache, uint32_t id);
// The pixel shader of a record (made on first use; null when the device refuses it).
IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, uint32_t id, Dx9BindingList* bindings);
// The vertex shader of a material record (vertexShaderId a cache id) or a generated
// one (DX_VERTEX_SHADER_GENERATED, by flags word, vertex format and texGen words);
// null when none could be made. *created tells whether this call made the variant.
IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, Dx9BindingList* bindings,
                                                      uint32_t vertexShaderId, uint32_t flagsWord,
                                                      uint32_t vertexFormat, uint32_t texGenCount,
                                                      const uint32_t* texGen, uint32_t maxSkinMatrices,
                                                      bool* created = nullptr);

// The graphics core's macros in a material vertex program (the token 0xF000, a macro
// number, a destination): whether the stream has one, and the stream with each one
// replaced by the haze term of hazeMode (SHADER_HAZE_*), the constants it reads added
// to bindings. False (logged) when the program cannot take the expansion.
bool Dx9ShaderHasMacros(const uint32_t* tokens, size_t count);
bool Dx9ShaderExpandMacros(const uint32_t* tokens, size_t count, uint32_t hazeMode, std::vector<uint32_t>* out,
                           std::vector<Dx9Binding>* bindings);
