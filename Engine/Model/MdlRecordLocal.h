// MdlRecordLocal: the model file records, their cache and the loader that fills them,
// for the model module's own parts (model API, build, animation, materials, combine).
//
// A model file is read once and shared: its geometry record (what is drawn) and its
// skeleton record (how it moves) live in the loader's cache by {kind, name}, are held
// by an instance count (one per model record, skeleton copy or lineage entry), and,
// once no one holds them, wait 1,000 ms in the unused list before they are destroyed,
// so a model closed and opened again at once reuses them without a read. Guarantees:
// - every array a record holds is decoded from the file into aligned memory of its
//   own, so readers never lay a structure over file bytes;
// - a failed read leaves the record empty (every count 0, every array null) and still
//   cached, so a broken file is read once and logged once;
// - a skeleton copy shares its source's arrays and frees only what it owns; its
//   source holds one instance for it and outlives it.
// Everything runs on the game thread.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Engine/Model/Model.h"

#include <cstddef>
#include <cstdint>

// ---- kinds and flags ---------------------------------------------------------------------------
enum : uint32_t {
    MODEL_RECORD_SKELETON = 0,
    MODEL_RECORD_GEOMETRY = 1,
};

// m_geometryFlags.
enum : uint32_t {
    MODEL_GEOMETRY_FLAG_MODEL_SPACE_SLOT = 0x1, // a cloud or streak uses slot -1, or a lightning exists
    MODEL_GEOMETRY_FLAG_EFFECTS = 0x2,          // clouds, cloths or lightnings
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    MODEL_GEOMETRY_FLAG_COMPOSITE = 0x10,  // set by the composite rebuild (creation flag 0x1)
    MODEL_GEOMETRY_FLAG_CLASS_1000 = 0x20, // geometry class flag 0x1000
    MODEL_GEOMETRY_FLAG_LOOSE_FILE = 0x40, // not from the archive
};
// m_skeletonFlags.
enum : uint32_t {
    MODEL_SKELETON_FLAG_IMPOSTORS = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED = 0x2,
    MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};

// Geometry read results (0 success).
enum : uint32_t {
    MDL_LOAD_OK = 0,
    MDL_LOAD_ANIM_NO_SEQUENCES = 2, // reported for the model of an animation file without sequences
    MDL_LOAD_SHORT_HEADER = 3,
    MDL_LOAD_TRAILING_DATA = 4, // geometry: bytes after the last section; skeleton: an animation file failed
    MDL_LOAD_BAD_VERSION = 6,
    MDL_LOAD_SEQUENCES = 8,
    MDL_LOAD_ACTION_POINTS = 9,
    MDL_LOAD_MATERIALS = 11,
    MDL_LOAD_BONES = 12,
    MDL_LOAD_TEX_ANIMS = 13,
    MDL_LOAD_GEOSETS = 14,
    MDL_LOAD_PARTICLES = 15, // geometry: particle data; skeleton: cloud scale tracks
    MDL_LOAD_CLOTHS = 16,
    MDL_LOAD_VIS_TRACKS = 17,
    MDL_LOAD_COLOR_TRACKS = 18,
    MDL_LOAD_CYLINDERS = 19,
    MDL_LOAD_LIGHTS = 20,
    MDL_LOAD_SEQ_EVENTS = 23,
    MDL_LOAD_SOUND_EVENTS = 25,
    MDL_LOAD_LIGHTNINGS = 27,
    MDL_LOAD_VIS_LISTS = 28,
    MDL_LOAD_STREAKS = 29,
    MDL_LOAD_FLOAT_TRACKS = 30,
    MDL_LOAD_ALPHA_TRACKS = 31,
    MDL_LOAD_VECTOR_TRACKS = 32,
    MDL_LOAD_DEFORMERS = 33,
    MDL_LOAD_SPAWN_EVENTS = 34,
};

constexpr unsigned MODEL_BLIT_SLOTS = 6;
constexpr unsigned MODEL_GEOSET_LEVELS = 3;
constexpr float MODEL_CYLINDER_DEFAULT[3] = {36.0f, 72.0f, 0.0f}; // radius, top, bottom
constexpr uint32_t MODEL_RECORD_EXPIRY_MS = 1000;

// ---- the common base ---------------------------------------------------------------------------
class CModelFileRecord {
public:
    CModelFileRecord(uint32_t kind, const char16_t* name);
    virtual ~CModelFileRecord();
    CModelFileRecord(const CModelFileRecord&) = delete;
    CModelFileRecord& operator=(const CModelFileRecord&) = delete;
    // Records live in one zero-filled block with their name behind them.
    static void operator delete(void* block);

    const char16_t* GetName() const { return m_name; }

    uint32_t m_kind; // MODEL_RECORD_*
    const char16_t* m_name;
    uint32_t m_instanceCount;
    void* m_data; // owned file data block (freed by the base destructor)
    uint32_t m_dataBytes;
    uint32_t m_expireMs;   // TimeGetMs after which an unused record may go
    TLink m_linkUnused;    // s_unused
    THashLink m_linkCache; // the loader's cache
    TListBase m_lMtls;     // heads the geometry's material lists (their owner sets the offset)
};

// ---- geometry record ---------------------------------------------------------------------------
// A light animation with its key times converted to ticks.
struct ModelLightAnim {
    MdlLightAnimHeader header;
    const uint32_t* times[4]; // colour, intensity, range start, range end
    const uint8_t* colors;    // colorKeys × {red, green, blue}
    const float* values[3];   // intensities, range starts, range ends
};
// An expanded geoset; header.fvf holds the graphics-core vertex-format word.
struct ModelGeoset {
    MdlGeoset header;
    const uint16_t* indices[MODEL_GEOSET_LEVELS]; // a level without its own list shares the previous one
    const void* vertices;                         // header.vertices × the format's stride
    const uint32_t* groupBones;                   // bones per group
    const uint32_t* boneTable;
    const uint8_t* locked; // header.locked × 12 bytes
};
struct ModelCollisionMesh {
    uint32_t indexCount, vertexCount;
    const uint16_t* indices;
    const float* positions; // vertexCount × 3
};
struct ModelVisObject {
    uint32_t type, index;
};
struct ModelVisList {
    uint32_t count;
    const ModelVisObject* objects;
};

// Layered material at run time.
struct ModelLayeredMtl {
    uint32_t flags, flags2, layerCount, sortOrder, colorTrackHash, colorTrackIndex1, pixelShader;
};
// The seven parallel arrays of the layer table, one word per layer.
enum : unsigned {
    MODEL_LAYER_BLIT_SLOT,
    MODEL_LAYER_FLAGS,
    MODEL_LAYER_TEXSET, // int32_t values
    MODEL_LAYER_XFORM_HASH,
    MODEL_LAYER_XFORM_SLOT,
    MODEL_LAYER_TEXOP,
    MODEL_LAYER_TEXINDEX,
    MODEL_LAYER_ARRAYS,
};
struct ModelBinaryMtl {
    uint32_t flags, flags2, fileIndex, layerCount, colorTrackHash, colorTrackIndex1, firstConst, endConst, xformCount;
};
struct ModelBinaryLayer {
    uint32_t flags, texIndex, blitSlot;
};
struct ModelBinaryConst {
    uint32_t flags, trackHash, trackIndex1, constId;
    const char* name;
};
struct ModelBinaryXform {
    uint32_t flags, slot, hash;
};
struct ModelBinaryMtls {
    uint32_t mtlCount, layerCount, constCount, xformCount;
    ModelBinaryMtl* mtls;
    ModelBinaryLayer* layers;
    ModelBinaryConst* consts;
    ModelBinaryXform* xforms;
};

class CModelGeometryRecord : public CModelFileRecord {
public:
    explicit CModelGeometryRecord(const char16_t* name) : CModelFileRecord(MODEL_RECORD_GEOMETRY, name) {}
    ~CModelGeometryRecord() override;

    uint32_t m_geometryFlags;
    uint32_t m_modelSignature, m_visSignature, m_classFlags;
    uint32_t m_lightCount; // at most 4
    MdlLight* m_lights;
    uint32_t m_lightAnimCount;
    ModelLightAnim* m_lightAnims;
    uint32_t m_transformSlotCount; // slot m_transformSlotCount is the model-space slot
    // Particle clouds: the clouds, their emitters sorted by key byte, and for each
    // emitter its cloud and its ordinal among its cloud's emitters.
    uint32_t m_cloudCount;
    MdlCloud* m_sClouds;
    uint32_t m_emitterCount;
    MdlCloudEmitter* m_emitters;
    uint8_t* m_emitterCloud;
    uint8_t* m_emitterOrdinal;
    uint32_t m_particleItemCount;
    MdlParticleItem* m_particleItems;
    uint32_t* m_particleItemValues; // 0..3
    // Cloths: each points at its expanded record (MdlCloth header and data).
    uint32_t m_clothCount;
    const uint8_t** m_cloths;
    uint32_t* m_clothBytes;
    // Lightnings with their sources and targets, in lightning order.
    uint32_t m_lightningCount;
    MdlLightning* m_lightnings;
    uint32_t m_lightningSourceCount;
    MdlLightningSource* m_lightningSources;
    uint32_t m_lightningTargetCount;
    MdlLightningTarget* m_lightningTargets;
    // Streaks (16-byte records) and streak emitters (84-byte records; m_streakCount).
    uint32_t m_streakObjCount;
    MdlStreak* m_streaks;
    uint32_t m_streakCount;
    MdlStreakEmitter* m_streakEmitters;
    // Geosets, and three graphics-core geosets each (made by the build).
    uint32_t m_geoCount;
    ModelGeoset* m_geosets;
    HGrGeoset* m_geoHandles; // m_geoCount × MODEL_GEOSET_LEVELS, made empty by the loader, filled by the build
    // Collision layers: one graphics-core geoset per mesh.
    uint32_t m_collisionCount;
    HGrGeoset* m_collisionGeosets;
    ModelCollisionMesh* m_collisionMeshes;
    // One list per visibility track of the skeleton.
    uint32_t m_visListCount;
    ModelVisList* m_visLists;
    // Texture names (4005) and their textures (made by the materials), blit textures.
    uint32_t m_textureCount;
    const char16_t** m_textureNames;
    HGrTexture* m_baseTexs; // a MemNew block of m_textureCount handles (made by the materials)
    HGrTexture m_blitTexs[MODEL_BLIT_SLOTS];
    HGrTexture m_blitCompanions[MODEL_BLIT_SLOTS];
    // Material file names (4013).
    uint32_t m_materialFileCount;
    const char16_t** m_materialFiles;
    // Layered materials and their layer table (one block, split into seven arrays).
    uint32_t m_layeredMtlCount;
    uint32_t m_layeredLayerCount;
    ModelLayeredMtl* m_layeredMtls;
    uint32_t* m_layerTable;
    uint32_t* m_layers[MODEL_LAYER_ARRAYS];
    ModelBinaryMtls m_binaryMtls;
    // Handle arrays the materials and the effect models add.
    uint32_t m_debugTexCount;
    HGrTexture* m_debugTexs;
    uint32_t m_effectPartCount;
    void** m_effectParts;
};

// ---- skeleton record ---------------------------------------------------------------------------
struct ModelKeyBlock { // a bone's keys
    uint32_t positionKeys, rotationKeys, scaleKeys;
    const uint32_t* positionTimes;
    const float* positions; // × 3
    const uint32_t* rotationTimes;
    const float* rotations; // × 4 (x, y, z, w)
    const uint32_t* scaleTimes;
    const float* scales; // × 3
};
struct ModelBone {
    float pivot[3];
    uint32_t flags;
    const ModelKeyBlock* keys;
};
struct ModelSequence {
    uint32_t id, skeletonIndex, start, end;
    float value;
    uint32_t loopOffset;
    uint32_t eventCount;
    const ModelSeqEvent* firstEvent;
};
struct ModelSoundEvent {
    uint32_t time, soundPath;
    float value;
    int16_t xyz[3];
};
struct ModelTexAnimKeys {
    uint32_t translationKeys, scaleKeys;
    const uint32_t* translationTimes;
    const float* translations; // × 3
    const uint32_t* scaleTimes;
    const float* scales; // × 3
};
struct ModelTexAnim {
    float translation[3];
    uint32_t flags, hash;
    const ModelTexAnimKeys* keys;
};
struct ModelSpawnEvent {
    uint32_t kind, spawnFile;
};
// A key track: {hash; keys; keys × time; keys × value} (alpha values are bytes).
typedef const uint32_t* ModelTrack;
// A visibility track: {mask bit; keys; initial state; keys × time}.
typedef const uint32_t* ModelVisTrack;
// A deformer set: {copied; sequence id; set index; bones; bones × bone number}.
typedef const uint32_t* ModelDeformerSet;
struct ModelTrackTable {
    uint32_t count;
    ModelTrack* tracks;
};
struct ModelNameList {
    uint32_t count;
    const char16_t** names;
};

// Everything a skeleton copy takes from its source, copied by assignment: the copy's
// arrays are its source's until the copy replaces one (a copy frees only what it owns).
struct ModelSkeletonFields {
    uint32_t m_skeletonFlags;
    uint32_t m_modelSignature, m_visSignature, m_classFlags;
    float m_cylinders[3][3]; // slot × {radius, top, bottom}
    float m_radius;          // the marker radius
    uint32_t m_seqCount;
    ModelSequence* m_sequences; // sorted by id
    // Sound events: per event its sequence index, then its record; the triples.
    uint32_t m_soundEventCount;
    uint32_t m_tripleCount;
    uint32_t* m_soundSeqIndex;
    ModelSoundEvent* m_soundEvents;
    MdlTriple* m_triples;
    ModelNameList m_soundPaths; // 4006 (m_soundPathCount)
    uint32_t m_seqEventCount;
    ModelSeqEvent* m_seqEvents;
    uint32_t m_spawnCount;
    uint32_t* m_spawnTimes;
    ModelSpawnEvent* m_spawns;
    ModelNameList m_spawnFiles; // 4014
    uint32_t m_boneCount;
    int32_t m_rootDepth;
    ModelBone* m_bones;
    uint32_t m_visTrackCount;
    ModelVisTrack* m_visTracks;
    uint32_t m_texAnimCount;
    ModelTexAnim* m_texAnims;
    ModelTrackTable m_colorTracks, m_floatTracks, m_vectorTracks, m_alphaTracks, m_cloudScaleTracks;
    uint32_t m_deformerCount;
    ModelDeformerSet* m_deformers;
    uint32_t m_actionPointCount;
    MdlActionPoint* m_actionPoints;
    uint32_t m_parentAttachKey;
    float m_scale;
    float m_impostorDistance;
    ModelNameList m_animFiles; // 4008: one lineage entry each
};

class CModelSkeletonRecord : public CModelFileRecord {
public:
    explicit CModelSkeletonRecord(const char16_t* name) : CModelFileRecord(MODEL_RECORD_SKELETON, name) {}
    ~CModelSkeletonRecord() override;
    // A skeleton is valid when it has sequences.
    bool IsValid() const { return m_s.m_seqCount != 0; }

    ModelSkeletonFields m_s;
    uint32_t m_lineageCount;
    CModelSkeletonRecord** m_lineage; // the skeletons of the merged animation files
    CModelSkeletonRecord* m_parent;   // the skeleton this one was copied from
    // The bones' pass has logged that they name more than the records hold; kept on the
    // record, so a skeleton made later at the same address is reported in its turn.
    bool m_overflowReported = false;
};

// ---- records (MdlRecord) -----------------------------------------------------------------------
CModelGeometryRecord* ModelGeometryRecordCreate(const char16_t* name);
// The three cylinders start at {36, 72, 0}.
CModelSkeletonRecord* ModelSkeletonRecordCreate(const char16_t* name);
// One more instance; takes the record out of the unused list.
void ModelRecordAcquire(CModelFileRecord* record);
// One instance less; at 0 the record is destroyed now or waits 1,000 ms as unused.
void ModelRecordRelease(CModelFileRecord* record, bool destroyNow);
// Destroys the unused records whose time is up, oldest first.
void ModelPurgeExpired();
// Destroys every unused record.
void ModelRecordDestroyUnused();
// A private copy of a loaded skeleton (its lineage copied too) for a composite model.
CModelSkeletonRecord* ModelSkeletonCopy(CModelSkeletonRecord* skeleton);
// Points every array of a copy at its parent's current arrays again.
void ModelSkeletonRederive(CModelSkeletonRecord* copy);
// Frees what the record owns and leaves it empty (a loaded one frees everything).
void ModelSkeletonTeardown(CModelSkeletonRecord* skeleton);
void ModelGeometryTeardown(CModelGeometryRecord* geometry);
// Closes the geosets the effect models built for the geometry (MdlEffectModel).
void ModelEffectPartsDestroy(CModelGeometryRecord* geometry);
// tables[i] = base + i × step for the seven arrays of a layer table.
void ModelSplitLayerTable(uint32_t* tables[MODEL_LAYER_ARRAYS], uint32_t* base, size_t step);
// Records in the unused list (tests and the cache's figures).
unsigned ModelRecordUnusedCount();

// ---- the loader (MdlLoad) ----------------------------------------------------------------------
// Loads the geometry and/or skeleton record of a model file into the cache and hands
// out the cached records; with fileOut, the open expanded file (the caller closes it).
// A failure is logged and leaves new records empty. Callers acquire their instances.
void ModelFileLoad(const char16_t* name, CModelGeometryRecord** geometryOut, CModelSkeletonRecord** skeletonOut,
                   HFile* fileOut);
// The expanded file of a model: stream 2 of an archive file (expanded first when
// missing, unless flags has 0x2), or the loose file itself.
HFile ModelFileOpenExpanded(const char16_t* name, uint32_t flags);
// Whether the cache holds a geometry record of that name.
bool ModelFileIsLoaded(const char16_t* name);
// Records in the cache (tests).
unsigned ModelFileCacheCount();
// Destroys every cached record, held or not (tests, between cases).
void ModelFileCacheReset();

// The tables the loader and the effects file share.
uint32_t ModelConvertLayerFlags(uint32_t fileFlags);
uint32_t ModelConvertTexOp(uint32_t fileOp);
// -1, -2, -3 and non-negative sets kept; other negative ones reported and kept.
int32_t ModelConvertTexSet(int32_t fileSet);
// Layered and binary material flag bytes to {flags, second flags}.
void ModelConvertMaterialFlags(uint8_t fileFlags, uint32_t* flags, uint32_t* flags2);
uint32_t ModelConvertSortOrder(uint8_t selector);
uint32_t ModelConvertBlitSlot(uint8_t code, uint8_t texIndex);

// ---- the preloader (MdlPreload) ----------------------------------------------------------------
// Entries (tests).
unsigned ModelPreloadCount();
bool ModelPreloadHasModel(uint32_t fileId);
bool ModelPreloadIsPending(uint32_t fileId);

// Test seam: while a test has set a procedure, ModelCreateFromFile calls it instead of
// creating a model (null: models are created).
typedef HModel (*ModelCreateFromFileSeam)(const char16_t* fileName);
void ModelCreateFromFileSetSeam(ModelCreateFromFileSeam seam);
