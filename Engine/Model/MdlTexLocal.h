// MdlTexLocal: the material lists of geometries and the construction of their
// materials, for the model module's material parts (MdlTex, MdlTexBuild).
//
// A material list holds one graphics-core material per material of a geometry
// (layered first, then binary), built for one list key, one set of blit textures and
// one set of list flags. Lists are cached on their geometry, shared by every model
// that asks for the same three, counted by reference, and destroyed 10 s of model
// time after the last user let go (or when the texture level changes, or at shutdown).
// Every construction leaves a usable material: the shared solid textures and fallback
// materials stand in for whatever is missing. Everything runs on the game thread.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Model/Kmet.h"
#include "Engine/Model/MdlModelLocal.h"

#include <cstdint>
#include <vector>

constexpr unsigned MODEL_MAX_MTL_LAYERS = 16; // layers of one material, own and added
constexpr int32_t MODEL_MTL_KEY_NORMAL = 0;
constexpr int32_t MODEL_MTL_KEY_TRANSLUCENT = 1;
constexpr int32_t MODEL_MTL_KEY_EXTRA_LAYER = 2;
constexpr int32_t MODEL_MTL_KEY_MIP_VIEW = -1;
constexpr int32_t MODEL_MTL_KEY_COMPLEXITY = -2;
constexpr uint32_t MODEL_MTL_EXPIRY_TICKS = 1000000; // 10 s of model time
constexpr uint32_t MODEL_CAPS_PIXEL_PROGRAMS = 0x8000;
constexpr uint32_t MODEL_CAPS_TWO_LAYER_PROGRAM = 0x200;

// Bits a list asks of its models' flags.
enum : uint32_t {
    MODEL_MTL_LIST_PROJECTION = 0x800,
    MODEL_MTL_LIST_TINT = 0x1000,
    MODEL_MTL_LIST_COLORS = 0x20000000,
};

// A constant a replacement sets on the submodels of a material.
struct ModelMtlSetting {
    uint32_t constId;
    float value[4];
};

struct ModelMtlList {
    TLink m_linkUnused;   // the queue of unused lists, oldest first
    TLink m_linkGeometry; // the geometry's lists, most recently released first
    CModelGeometryRecord* geometry;
    int32_t key;
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]; // as asked; not referenced
    uint32_t listFlags;
    uint32_t modelFlags; // the bits the list sets in its models' flags
    unsigned count;
    HGrMaterial* mtls; // count entries, one reference each
    std::vector<uint32_t> rangeStart, rangeEnd;
    std::vector<uint8_t> replaced; // the material was built with a replacement record
    std::vector<std::vector<ModelMtlSetting>> settings;
    const ModelEffectTable* effects; // the table built against; null for keys -1 and -2
    TArray<uint32_t> indices;        // constant indices, a range per material
    uint32_t refCount;
    uint32_t releaseTime;
};

// ---- shared state (MdlTex) -----------------------------------------------------------------
enum : unsigned {
    MODEL_SOLID_CLEAR,       // 0x00000000
    MODEL_SOLID_GREY_A0,     // 0xFFA0A0A0
    MODEL_SOLID_GREY_C8,     // 0xFFC8C8C8
    MODEL_SOLID_MISSING,     // 0xFF300000, the missing-texture placeholder
    MODEL_SOLID_RED,         // 0xFFFF0000
    MODEL_SOLID_DARK_GREEN,  // 0xFF003000
    MODEL_SOLID_GREEN,       // 0xFF00FF00
    MODEL_SOLID_WHITE,       // 0xFFFFFFFF
    MODEL_SOLID_SHADOW,      // 0x99000000
    MODEL_SOLID_TRANS_RED,   // 0x60FF0000
    MODEL_SOLID_TRANS_GREEN, // 0x6000FF00
    MODEL_SOLID_TRANS_BLUE,  // 0x600000FF
    MODEL_SOLIDS,
};
enum : unsigned {
    MODEL_FALLBACK_RED,
    MODEL_FALLBACK_GREEN,
    MODEL_FALLBACK_WHITE,
    MODEL_FALLBACK_WHITE_400000,
    MODEL_FALLBACK_MISSING_EFFECT,
    MODEL_FALLBACK_TRANS_RED,
    MODEL_FALLBACK_TRANS_GREEN,
    MODEL_FALLBACK_TRANS_BLUE,
    MODEL_FALLBACK_COMPLEXITY,
    MODEL_FALLBACKS,
};
HGrTexture ModelMaterialsSolid(unsigned which);      // no reference
HGrMaterial ModelMaterialsShared(unsigned which);    // no reference
HGrMaterial ModelMaterialsSharedRef(unsigned which); // a new reference
HGrMaterialProgram ModelMaterialsProgram();
void ModelMaterialsInitialize();
void ModelMaterialsPurgeUnused();
// The effect table of a geometry: the secondary one for geometry flag 0x40.
const ModelEffectTable* ModelMaterialsEffectTable(const CModelGeometryRecord* geometry);
// Destroys the unused lists of a geometry that goes (its lists are all unused then).
void ModelMaterialsDestroyGeometryLists(CModelGeometryRecord* geometry);
// The debugging loader's texture of a file: levels tinted by their level (white when
// the file cannot be loaded or has no power-of-two sides; other formats too).
HGrTexture ModelLoadDebugTexture(const char16_t* path);
// The texture path of a geometry's texture entry, resolved against the model's folder.
void ModelResolveTexturePath(const CModelGeometryRecord* geometry, const char16_t* relative, char16_t* out,
                             unsigned outChars);
// The colour of the complexity view for n submodels (n limited to 15).
uint32_t ModelComplexityColor(unsigned submodels);
// The model's list of the list flags its model flags ask for.
uint32_t ModelMaterialListFlags(uint32_t modelFlags);
// Test state: lists alive, unused, and the material clock.
unsigned ModelMaterialListsAlive();
unsigned ModelMaterialListsUnused();
uint32_t ModelMaterialsClock();

// ---- construction (MdlTexBuild) --------------------------------------------------------------
// The level op: 14 at texture level 1, 13 at level 0.
uint32_t ModelMaterialLevelOp();
HGrMaterial ModelMaterialBuildLayered(CModelGeometryRecord* geometry, unsigned material, unsigned firstLayer,
                                      int32_t key, const HGrTexture* blitTextures, unsigned transformBase,
                                      uint32_t listFlags, uint32_t* listBits);
HGrMaterial ModelMaterialBuildTranslucent(CModelGeometryRecord* geometry, unsigned firstLayer, unsigned material,
                                          const HGrTexture* blitTextures, unsigned transformBase, uint32_t listFlags,
                                          uint32_t* listBits);
HGrMaterial ModelMaterialBuildExtraLayer(CModelGeometryRecord* geometry, unsigned firstLayer,
                                         const HGrTexture* blitTextures, unsigned material, uint32_t listFlags);
HGrMaterial ModelMaterialBuildMipView(CModelGeometryRecord* geometry, unsigned firstLayer, unsigned material);
HGrMaterial ModelMaterialBuildBinaryMipView(CModelGeometryRecord* geometry, unsigned material, unsigned firstLayer,
                                            unsigned firstTransform);
// A binary material for keys 0, 1, 2 and the variant keys; *replacement and *found
// receive the replacement record used, if any.
HGrMaterial ModelMaterialBuildBinary(CModelGeometryRecord* geometry, unsigned material, unsigned firstLayer,
                                     const HGrTexture* blitTextures, unsigned firstTransform, uint32_t listFlags,
                                     int32_t key, const ModelEffectTable* effects, ModelReplacement* replacement,
                                     bool* found);
HGrMaterial ModelMaterialCreateFromFile(const char16_t* modelFileName, const char16_t* materialPath,
                                        unsigned textureCount, const HGrTexture* textures, unsigned transformCount,
                                        const int32_t* transformSlots, uint32_t materialFlags);
// A path of a model's folder: joined to the folder of the model's file, made full and
// lower-cased when the model is an ordinary file with a folder and the path is
// relative; else as it is.
void ModelResolvePath(const char16_t* modelFileName, const char16_t* path, char16_t* out, unsigned outChars);
// The two-layer program's code and constant names, and the built-in material records.
struct ModelBuiltinRecord {
    const uint8_t* data;
    unsigned bytes;
};
extern const uint32_t g_modelTwoLayerProgram[];
extern const unsigned g_modelTwoLayerProgramBytes;
extern const char* const g_modelTwoLayerConstants[12];
enum : unsigned {
    MODEL_BUILTIN_BLEND_SORT2_LEVEL0,
    MODEL_BUILTIN_BLEND_SORT2_LEVEL1,
    MODEL_BUILTIN_BLEND_LEVEL0,
    MODEL_BUILTIN_BLEND_LEVEL1,
    MODEL_BUILTIN_THREE_LEVEL1,
    MODEL_BUILTINS,
};
extern const ModelBuiltinRecord g_modelBuiltinRecords[MODEL_BUILTINS];
