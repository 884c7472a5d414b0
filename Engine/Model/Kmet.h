// Kmet: the model effects file, for the model module's own parts (the material lists
// and the material construction).
//
// An effects file gives material variants for every model at once: per 32-bit effect
// key, texture layers to add to layered materials and, per binary-material file,
// the material file, textures and constants that replace it. The client keeps two
// tables (primary and secondary), each loaded from one file.
//
// Guarantees: a file is used only after every offset and every array the header and
// the records lead to has been checked to lie inside its bytes; a file that fails
// leaves its table empty with one log line. Indices inside valid records (textures,
// colours, setting names and values) are checked at each use, logged, and never read
// outside the file or the table. Everything runs on the game thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

#include <cstdint>

constexpr uint32_t MODEL_EFFECTS_FILE_ID = 0x325AF;
constexpr unsigned MODEL_EFFECTS_HEADER_BYTES = 76;
constexpr unsigned MODEL_EFFECTS_REPLACEMENT_BYTES = 32;
constexpr unsigned MODEL_ART_ROOT_CHARS = 260;

enum : uint32_t {
    MODEL_EFFECT_FLAG_TINT = 0x1,       // models tint their submodels from colour setting 0
    MODEL_EFFECT_FLAG_PROJECTION = 0x2, // the layers use the projection transform
};
enum : uint32_t {
    MODEL_EFFECT_TEX_COLOR = 0,
    MODEL_EFFECT_TEX_TEXTURE = 1,
    MODEL_EFFECT_TEX_NONE = 2,
};
enum : uint32_t {
    MODEL_REPLACE_TEX_EFFECT = 1, // the effect file's texture
    MODEL_REPLACE_TEX_OWN = 2,    // the material's own layer texture
};
enum : uint32_t {
    MODEL_SETTING_VALUE = 3, // a constant value of the effect file
    MODEL_SETTING_OWN = 4,   // the material's own constant
};

// One effect table: the file's bytes, valid or empty, and the textures it names.
struct ModelEffectTable {
    TArray<uint8_t> bytes;
    const uint8_t* data; // the bytes once valid, else null
    TArray<HGrTexture> textures;
    TArray<HGrTexture> colors;
};

// One layer of an effect (converted values).
struct ModelEffectLayer {
    uint32_t op, texType, texIndex, flags;
    int32_t texSet;
};
// A found effect: its index, flags and layer count.
struct ModelEffect {
    uint32_t index;
    uint32_t flags;
    uint32_t layerCount;
};
// A replacement record of an effect: the replacement file (an archive file id, or a
// path relative to the art root: fileId 0 and path non-empty), its textures and settings.
struct ModelReplacement {
    uint32_t effect, index;
    uint32_t fileId;
    const uint8_t* path; // a wide string inside the file (read with ModelEffectsReadPath)
    uint32_t textureCount, settingCount;
};
struct ModelReplacementTexture {
    uint32_t type, index;
};
struct ModelReplacementSetting {
    uint32_t nameIndex, type, value;
};

// 0 primary, 1 secondary.
ModelEffectTable* ModelEffectsGetTable(unsigned which);
// Loads one table from a file (a path or a pseudo-path); a missing or malformed file
// leaves it empty with "ModelEffectsInitialize() failed on file '...'".
void ModelEffectsInitialize(ModelEffectTable* table, const char16_t* path);
// Releases the textures and forgets the bytes.
void ModelEffectsClear(ModelEffectTable* table);
// Whether the table holds a valid file; whether its references are archive file ids.
bool ModelEffectsValid(const ModelEffectTable* table);
bool ModelEffectsByFileId(const ModelEffectTable* table);

// The effect of key (unsigned binary search; only an equal key is found).
bool ModelEffectsFind(const ModelEffectTable* table, uint32_t key, ModelEffect* out);
void ModelEffectsGetLayer(const ModelEffectTable* table, const ModelEffect& effect, unsigned layer,
                          ModelEffectLayer* out);
// The texture of an effect layer: a colour (type 0) or texture (type 1) of the table,
// null for type 2. An index beyond the table, or another type, is logged and false.
bool ModelEffectsLayerTexture(const ModelEffectTable* table, const ModelEffectLayer& layer, HGrTexture* out);

// The replacement index of a binary-material file: by archive file id, or by a
// lower-case path relative to the art root (case-blind search, then exact match).
bool ModelEffectsFindReplacementById(const ModelEffectTable* table, uint32_t fileId, uint32_t* index);
bool ModelEffectsFindReplacementByPath(const ModelEffectTable* table, const char16_t* lowerPath, uint32_t* index);
void ModelEffectsGetReplacement(const ModelEffectTable* table, const ModelEffect& effect, uint32_t index,
                                ModelReplacement* out);
void ModelEffectsGetReplacementTexture(const ModelEffectTable* table, const ModelReplacement& r, unsigned i,
                                       ModelReplacementTexture* out);
void ModelEffectsGetReplacementSetting(const ModelEffectTable* table, const ModelReplacement& r, unsigned i,
                                       ModelReplacementSetting* out);
// Copies a wide path of the file (false when empty).
bool ModelEffectsReadPath(const ModelEffectTable* table, const uint8_t* path, char16_t* out, unsigned outChars);
// The texture of the table at index (null and logged beyond it).
HGrTexture ModelEffectsTexture(const ModelEffectTable* table, uint32_t index);
// A setting's constant name (null and logged when the table has no such name) and value.
const char* ModelEffectsSettingName(const ModelEffectTable* table, uint32_t nameIndex);
bool ModelEffectsSettingValue(const ModelEffectTable* table, uint32_t valueIndex, float out[4]);

// The art root (Windows model, ends with '\'): "ArtRoot" from the environment, else the
// folder art under QV_ROOT when that is set, else "C:\art\". Set by each load.
const char16_t* ModelEffectsArtRoot();
void ModelEffectsSetArtRoot();
