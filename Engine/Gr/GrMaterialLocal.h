// GrMaterialLocal: the insides of materials, for the material modules, the render
// submission and their tests.
//
// A material is texture set + shader + material flags + sort order. Texture sets,
// shaders, material programs, constant lists and materials are interned: an equal
// part exists once and is shared by reference. Shaders come in four kinds: layers
// planned into passes by the stage compiler, explicit passes, program passes and
// the data of a material file.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrStage.h"

#include <cstdint>

constexpr uint32_t GR_MATERIAL_WAIT_FOR_TEXTURES = 0x2;
// Material flags a file or data material may not carry.
constexpr uint32_t GR_MATERIAL_FILE_INVALID_FLAGS = 0x718418;
// Material flags kept only on materials whose shader is order-dependent translucent.
constexpr uint32_t GR_MATERIAL_TRANSLUCENT_ONLY_FLAGS = 0xE0000;

// ---- interning ---------------------------------------------------------------------------
// Every interned part carries an entry: its key bytes and its place in the table of
// its kind. Equal kind tables and equal keys mean equal parts.
enum : unsigned {
    GR_INTERN_SHADERS = 0,
    GR_INTERN_TEXSETS,
    GR_INTERN_PROGRAMS,
    GR_INTERN_CONSTLISTS,
    GR_INTERN_MATERIALS,
    GR_INTERN_DATA, // holders of embedded material data, by their bytes
    GR_INTERN_TABLES,
};

struct GrInternEntry {
    GrInternEntry() { HashLinkInit(&link); }
    THashLink link; // first: the tables find entries at offset 0
    CHandleObject* owner = nullptr;
    TArray<uint8_t> key;
    bool interned = false;
};

void GrInternKeyAppend(GrInternEntry* entry, const void* bytes, size_t count);
template <class T>
void GrInternKeyAppendValue(GrInternEntry* entry, const T& value) {
    GrInternKeyAppend(entry, &value, sizeof(value));
}
// The kept part with the entry's key (one reference added), or null after keeping
// the entry's own part.
CHandleObject* GrInternFindOrKeep(unsigned table, GrInternEntry* entry);
// Destructors: takes a kept part out of its table.
void GrInternForget(unsigned table, GrInternEntry* entry);

// ---- shader flags --------------------------------------------------------------------------
// The shader flag word of a layer, pass or program material (identity bits not yet masked).
uint32_t GrShaderFlagsFromMaterial(uint32_t materialFlags, unsigned sortOrder);
// The same for a file or data material; invalid material flags are reported and ignored.
uint32_t GrShaderFlagsFromFileMaterial(uint32_t materialFlags);
// The five checks of a layer's flag words; each broken rule is reported once per layer.
void GrShaderCheckLayerFlags(unsigned layerCount, const uint32_t* texFlags);

// ---- shaders -------------------------------------------------------------------------------
enum : uint32_t {
    GR_SHADER_KIND_LAYERS = 0,
    GR_SHADER_KIND_PASSES = 1,
    GR_SHADER_KIND_PROGRAMS = 2,
    GR_SHADER_KIND_FILE = 3,
};

// The shader base (DDI kind 7). The interning key is the kind and a byte string
// built by each kind from its content; a file shader puts its data holder into it.
class CIGrMatShader : public CIGrIdObject {
public:
    ~CIGrMatShader() override;

    // Writes pass `pass` (in order from 0; stageCount[] holds the limit of that
    // pass and the counts returned for the earlier ones); 0 when it cannot.
    virtual int GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last);
    // Bit i set when texture i is needed at a detail level.
    virtual uint32_t GetTextureMask(unsigned level);
    virtual int IsBinary();

    // Computes the stage-derived flags and ranges once the shader is first kept.
    virtual void Finish();

    GrInternEntry m_intern;
    uint32_t m_kind = GR_SHADER_KIND_LAYERS;
    uint32_t m_flags = 0;
    uint32_t m_texArrayRange = 0;
    uint32_t m_texTransformRange = 0;
};

// The layers as the stage compiler reads them.
struct GrLayerData {
    unsigned layerCount;
    TArray<uint32_t> op;
    TArray<int32_t> texArray;
    TArray<int32_t> texTransform;
    TArray<uint32_t> flags;
};

class CIGrMatShaderLayers : public CIGrMatShader {
public:
    int GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) override;
    void Finish() override;
    GrLayerData m_layers = {};
};

class CIGrMatShaderPasses : public CIGrMatShader {
public:
    int GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) override;
    void Finish() override;
    TArray<uint32_t> m_recordCount; // per pass, its stages and end record
    TArray<GrStageRecord> m_records;
};

class CIGrMatProgram;

class CIGrMatShaderPrograms : public CIGrMatShader {
public:
    ~CIGrMatShaderPrograms() override;
    int GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) override;
    void Finish() override;
    TArray<uint32_t> m_textureCount; // per pass
    TArray<CIGrMatProgram*> m_pixel;
    TArray<CIGrMatProgram*> m_vertex; // null entries without vertex programs
    TArray<GrStageRecord> m_records;
};

// ---- material files ------------------------------------------------------------------------
struct GrMaterialFileRecord;

// The bytes of one material file or one piece of embedded data, shared by the file
// shaders that draw from it. Without data it behaves as empty data.
class CIGrMatDataHolder : public CHandleObject {
public:
    ~CIGrMatDataHolder() override;
    GrInternEntry m_intern;                 // embedded data only: interned by its bytes
    TArray<uint8_t> m_data;                 // a copy of the whole data, header included
    GrMaterialFileRecord* m_file = nullptr; // owned; none for embedded data
    uint32_t m_levelMasks[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};

// The file shader: the holder's data with the caller's texture-transform list. Its
// passes come from the layer chunk; its techniques are the back end's business.
class CIGrMatShaderFile : public CIGrMatShader {
public:
    ~CIGrMatShaderFile() override;
    int GetPass(unsigned pass, uint32_t* stageCount, GrStageRecord* records, int* last) override;
    uint32_t GetTextureMask(unsigned level) override;
    int IsBinary() override;
    CIGrMatDataHolder* m_holder = nullptr;
    TArray<int32_t> m_transforms;
    unsigned m_textureCount = 0; // the header's expected texture count, once resolved
};

// Interns the file shader of a holder (one reference taken), a transform list and the
// full shader flag word; the result holds one reference for the caller.
CIGrMatShader* GrShaderCreateFile(CIGrMatDataHolder* holder, unsigned transformCount, const int32_t* transforms,
                                  uint32_t shaderFlags);

// The payload of a chunk of the holder's data, completing its file's load first.
bool GrMaterialDataFindChunk(CIGrMatDataHolder* holder, uint32_t id, const uint8_t** payload, uint32_t* size);
// Replaces the holder's data with a copy of the bytes.
void GrMaterialDataSet(CIGrMatDataHolder* holder, unsigned bytes, const void* data);
// Applies the data's header to a file material; leaves it unresolved while its file
// is still awaited from the archive.
void GrMaterialResolve(CIGrMaterial* material);
// End of frame: one load step for every pending material file, in list order.
void GrMaterialFileUpdate();
// The creators behind GrMaterialCreateFromFile and GrMaterialCreateFromData, on texture
// objects; the material holds one reference for the caller.
CIGrMaterial* GrMaterialCreateFileObject(const char16_t* filename, unsigned textureCount, CIGrTexture* const* textures,
                                         unsigned texTransformCount, const int32_t* texTransform, uint32_t flags);
CIGrMaterial* GrMaterialCreateDataObject(unsigned bytes, const void* data, unsigned textureCount,
                                         CIGrTexture* const* textures, unsigned texTransformCount,
                                         const int32_t* texTransform, uint32_t flags);
// Callback slot 26.
int DdiShaderGetBinary(uint32_t shaderId, uint32_t chunkId, DdiShaderBinary* binary);
// The file material's holder (null for other shaders).
CIGrMatDataHolder* GrMaterialGetHolder(CIGrMaterial* material);
// Whether the holder's file is still awaited (on the pending list).
bool GrMaterialFilePending(const CIGrMatDataHolder* holder);

// Each builder makes a shader from a creator's arrays and interns it; the result
// holds one reference for the caller. Absent arrays are zeros (texArray, texFlags)
// or none (texTransform).
CIGrMatShader* GrShaderCreateLayers(unsigned layerCount, const uint32_t* ops, const uint32_t* texFlags,
                                    const int32_t* texArray, const int32_t* texTransform, uint32_t shaderFlags);
CIGrMatShader* GrShaderCreatePasses(unsigned passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                    unsigned stageTotal, const uint32_t* argBits, const int32_t* texLayer,
                                    const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                    const int32_t* texArray, const int32_t* texTransform, uint32_t shaderFlags);
CIGrMatShader* GrShaderCreatePrograms(unsigned passCount, CIGrMatProgram* const* pixel, CIGrMatProgram* const* vertex,
                                      const uint32_t* textureCount, const uint32_t* texFlags, const int32_t* texArray,
                                      const int32_t* texTransform, const uint32_t* frameBlend, uint32_t shaderFlags);
// Keeps a new shader (its kind and key set) or returns the equal one already kept;
// either way the result holds one reference and the argument's is given up.
CIGrMatShader* GrShaderIntern(CIGrMatShader* shader);

// The pass a back end draws when a shader cannot produce one: the vertex colour
// written over the frame buffer.
void GrShaderFallbackPass(GrStageRecord records[2]);
// Callback slots 23 and 29.
int DdiShaderGetPass(uint32_t shaderId, unsigned pass, uint32_t* stageCount, GrStageRecord* records,
                     uint32_t* shaderFlags, int* last);
int DdiShaderIsBinary(uint32_t shaderId);

// ---- the stage compiler --------------------------------------------------------------------
// Plans the passes of a layer list up to `pass` and writes that pass: its stage
// records, then its end record, with stageCount[pass] set to their number (the limit
// on entry). Earlier passes must have been asked for first, with their returned
// counts in stageCount[]. Returns 1 when the pass was written; a limit below 2 writes
// nothing. `last` tells whether the pass is the material's last.
int GrStageBuildPass(unsigned layerCount, const uint32_t* ops, const uint32_t* flags, unsigned pass,
                     uint32_t* stageCount, GrStageRecord* records, int* last);
// Whether a stage or frame-buffer op reads the source's alpha.
bool GrStageOpUsesSourceAlpha(uint32_t op);
// Argument bits, texture coordinates and transforms of a compiled layer pass.
void GrStageCompleteRecords(const GrLayerData& layers, unsigned recordCount, GrStageRecord* records);

// ---- named shader constants ------------------------------------------------------------------
uint32_t GrMatConstGetRegisters(uint32_t id); // 0 for an unknown id
void GrMatConstShutdown();

// ---- texture sets, programs and materials ----------------------------------------------------
class CIGrTexSet : public CIGrIdObject { // DDI kind 0
public:
    ~CIGrTexSet() override;
    // Re-reads the texture data ids when textures got private copies since.
    void Refresh();

    GrInternEntry m_intern;
    TArray<CIGrTexture*> m_texture;
    TArray<uint32_t> m_ddiIds;
    uint32_t m_generation = 0;
    uint32_t m_cubeMask = 0;
    bool m_ready = false;
};

class CIGrConstList : public CHandleObject {
public:
    ~CIGrConstList() override;
    GrInternEntry m_intern;
    TArray<char*> m_names;
};

class CIGrMatProgram : public CIGrIdObject { // DDI kind 8 (pixel) or 9 (vertex)
public:
    ~CIGrMatProgram() override;
    GrInternEntry m_intern;
    uint32_t m_programKind = 0; // 0 pixel, 1 vertex
    TArray<uint8_t> m_tokens;
    CIGrConstList* m_constants = nullptr;
};

class CIGrMaterial : public CHandleObject {
public:
    ~CIGrMaterial() override;
    GrInternEntry m_intern;
    CIGrTexSet* m_texSet = nullptr;
    CIGrMatShader* m_shader = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_sortOrder = 0;
    bool m_resolved = true;
    bool m_usable = true;
};

// A texture set of texture objects (one reference each is taken), interned.
CIGrTexSet* GrTexSetCreate(unsigned count, CIGrTexture* const* textures);
// The sort order a material gets for a shader (logged when the one asked for is refused).
unsigned GrMaterialChooseSortOrder(const CIGrMatShader* shader, uint32_t materialFlags, unsigned sortOrder);
// Interns the material of these parts (references to set and shader are given up).
CIGrMaterial* GrMaterialIntern(CIGrTexSet* set, CIGrMatShader* shader, uint32_t flags, unsigned sortOrder);
// The layer creator of internal callers: texture objects, no argument checks and no
// dropping of hidden layers; the material holds one reference for the caller.
CIGrMaterial* GrMaterialCreateLayers(unsigned layerCount, CIGrTexture* const* textures, const uint32_t* texOp,
                                     const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                     uint32_t flags, unsigned sortOrder);
CIGrMaterial* GrMaterialDeref(HGrMaterial material); // reports "materialPtr"

struct GrMaterialDrawInfo {
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t texSetId;
    uint32_t materialFlags;
    uint32_t sortOrder;
};
void GrMaterialGetDrawInfo(CIGrMaterial* material, GrMaterialDrawInfo* info);
uint32_t GrMaterialGetTexArrayRange(CIGrMaterial* material);
uint32_t GrMaterialGetTexTransformRange(CIGrMaterial* material);
int GrMaterialIsUsable(CIGrMaterial* material);
int GrMaterialIsReady(CIGrMaterial* material);
// Marks the textures the shader needs at a level as wanted on a device at the next flush.
void GrMaterialMarkResident(CIGrMaterial* material, CIGrDevice* device, unsigned level, int depth);

// Callback slots 0, 27 and 28.
uint32_t DdiTextureSetGet(uint32_t setId, const uint32_t** ids);
void DdiPixelProgramGet(uint32_t programId, uint32_t* byteCount, const void** tokens, uint32_t* constantCount,
                        const char* const** names);
void DdiVertexProgramGet(uint32_t programId, uint32_t* byteCount, const void** tokens, uint32_t* constantCount,
                         const char* const** names);

// The device's hook: the shader id of a material ready to be validated.
int GrMaterialHookShader(HGrMaterial material, uint32_t* shaderId);
// Start-up: fills the material callback slots; shutdown frees the constant registry.
void GrMaterialStartup();
void GrMaterialShutdown();
