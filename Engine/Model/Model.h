// Model: the model layer's face. An engine model is one drawable object of the world
// or the user interface (a character, a prop, an effect, a preview), held by an HModel
// handle and driven only through these calls: create it from a model file, place it,
// link other models to its action points, set its alpha, step it, ask it for collision
// answers and close the handle.
//
// Guarantees: creation never fails (a file that cannot be loaded gives a placeholder
// model that ModelIsLoaded reports as not loaded); every entry resolves its handle and
// reports a null or stale one, then does nothing (queries answer 0); nothing is written
// through a missing output pointer; bad bytes of a model or collision file are logged
// ("Model: ...") and never read outside their chunk. Everything runs on the game
// thread; only reference counts are atomic.
//
// Model time is a 32-bit tick count of 1/100,000 s kept unsigned, so that it wraps with
// defined behaviour; two model times are compared by their signed 32-bit difference.
// Up is -z; a model's default forward is (0, 1, 0) and its default up (0, 0, -1).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

HANDLE_TYPE(HModel); // type name "HModel", access key 'mdl '
HANDLE_TYPE(HGrModel);
HANDLE_TYPE(HGrGeoset);
HANDLE_TYPE(HGrTexture);

constexpr uint32_t MODEL_HANDLE_KEY = HandleKey('m', 'd', 'l', ' ');
constexpr unsigned MODEL_NUM_TEX_BLITIDS = 6;
constexpr uint32_t MODEL_TICKS_PER_SECOND = 100000;
// The key of the one action point that ModelGetMarkerPoint answers for.
constexpr uint32_t MODEL_MARKER_KEY = 0x64B0B3FA;

// Model flags: the low bits are creation flags.
enum : uint32_t {
    MODEL_FLAG_CREATE1 = 0x1,               // passed to the composite rebuild and the texture loader
    MODEL_FLAG_NO_IMPOSTOR = 0x2,           //
    MODEL_FLAG_NO_SOUNDS = 0x4,             // no ambient sounds, sequence sound events ignored
    MODEL_FLAG_SOUND_ALT = 0x8,             // sequence sounds play with flags 0x2801
    MODEL_FLAG_FULL_DETAIL = 0x10,          // level of detail pinned to 1; inherited by linked models
    MODEL_FLAG_MATERIALS_AT_ONCE = 0x20,    // no waiting for textures, no fade-in
    MODEL_FLAG_CREATE40 = 0x40,             // passed to the impostor and the material lists
    MODEL_FLAG_CREATE80 = 0x80,             // passed to the material lists and the texture loader
    MODEL_FLAG_CREATE100 = 0x100,           // passed to the material lists
    MODEL_FLAG_EFFECT_MIRRORS = 0x400,      // the effect model mirrors bones and visibility
    MODEL_FLAG_TEX_PROJECTION = 0x800,      // set by the material list
    MODEL_FLAG_TINTED = 0x1000,             // submodels tinted from colour setting 0; main list below alpha 255
    MODEL_FLAG_FOLLOW_ALPHA = 0x2000,       // linked: follows the parent's alpha
    MODEL_FLAG_FOLLOW_SEQUENCE = 0x4000,    // linked: follows the parent's sequences
    MODEL_FLAG_WORLD_PLACED = 0x8000,       // linked: placed in world space each frame
    MODEL_FLAG_BLENDING = 0x10000,          // a timed blend is running
    MODEL_FLAG_ORIENTED = 0x20000,          // forward and up are applied
    MODEL_FLAG_ANIMATED = 0x40000,          // something to step each frame
    MODEL_FLAG_ONE_SHOT = 0x80000,          // linked as a one-shot child
    MODEL_FLAG_STOPPING = 0x100000,         // geosets hidden
    MODEL_FLAG_ANIMATE_DISABLED = 0x200000, // linked: animated at a disabled action point
    MODEL_FLAG_LIVE_SOUNDS = 0x400000,      //
    MODEL_FLAG_LINKED = 0x800000,           // linked to a parent
    MODEL_FLAG_LOADED = 0x1000000,          // built with content
    MODEL_FLAG_PLACED = 0x2000000,          // the action points were placed at least once
    MODEL_FLAG_DIRTY = 0x4000000,           // must be animated this frame
    MODEL_FLAG_IMPOSTOR = 0x8000000,        // an impostor is active
    MODEL_FLAG_LIVE_CLOUDS = 0x10000000,    //
    MODEL_FLAG_COLORS_CHANGED = 0x20000000, //
    MODEL_FLAG_COLOR_TRACKS = 0x40000000,   //
    MODEL_FLAG_BINARY_MTLS = 0x80000000,    //
};
// State flags: bits 0-2 the level of detail (1, 2 or 4; 0 before the first choice).
enum : uint32_t {
    MODEL_STATE_LOD_MASK = 0x7,
    MODEL_STATE_CLOTHS_REDUCED = 0x8,
    MODEL_STATE_FADING_IN = 0x10,
    MODEL_STATE_MATERIALS_READY = 0x20,
    MODEL_STATE_CLOUDS_HIDDEN = 0x40,
    MODEL_STATE_GEOSETS_HIDDEN = 0x80,
};
// Link flags of ModelLink.
enum : uint32_t {
    MODEL_LINK_ONE_SHOT = 0x1,         // unlinked once it has finished
    MODEL_LINK_OWN_ALPHA = 0x2,        // does not follow the parent's alpha
    MODEL_LINK_ANIMATE_DISABLED = 0x4, // animated at a disabled action point
    MODEL_LINK_WORLD_PLACED = 0x8,     // placed in world space each frame
    MODEL_LINK_OWN_SEQUENCE = 0x10,    // does not follow the parent's sequences
};

// Records of a model file's collision data (stream 11).
struct ModelCollisionRecord {
    float position[3];
    uint32_t flags; // bits 0-15 flags, bits 16-31 the path kind
};
struct ModelCylinder {
    uint32_t slot;
    float radius, top, bottom;
};
struct ModelPlane {
    float value[4];
};
static_assert(sizeof(ModelCollisionRecord) == 16 && sizeof(ModelCylinder) == 16 && sizeof(ModelPlane) == 16);
// The same two chunks as the map's props read them: each collision record as a path
// vertex {layer (0 the ground, n the nth walkable layer), flags, portal (0 none), the
// portal's far layer, x, y, z in model space}, each bounding cylinder as a per-layer
// record {key, value, two more words}.
struct ModelCollisionVertex {
    uint8_t layer, flags, portal, portalTarget;
    float x, y, z;
};
struct ModelCollisionLayer {
    uint32_t key;
    float value;
    float more[2];
};
static_assert(sizeof(ModelCollisionVertex) == 16 && sizeof(ModelCollisionLayer) == 16);

// ---- creation ----------------------------------------------------------------------------------
// A new model built from the file (a placeholder when it cannot be loaded). blitTextures:
// null or six textures, each non-null one duplicated into the model.
HModel ModelCreate(const char16_t* fileName, const MathVec3& position, uint32_t flags, const HGrTexture* blitTextures);
// Flags 0 and no blit textures (the spawn of a sequence event, the preloader).
HModel ModelCreateFromFile(const char16_t* fileName, const MathVec3& position);
// A composite model: the skeleton of the file (a private copy) and no geometry until
// ModelSetGeometryFiles.
HModel ModelCreateWithSkeleton(const char16_t* skelFileName, const MathVec3& position, uint32_t flags,
                               const HGrTexture* blitTextures);
// Replaces a composite model's geometry by the combination of the files; results (null
// or geomCount words) receives the combine's answer per file.
void ModelSetGeometryFiles(HModel model, unsigned geomCount, const char16_t* const* geomFileNames, uint32_t* results);
void ModelSetGeometryFileIds(HModel model, unsigned count, const uint32_t* fileIds, uint32_t* results);

// ---- links -------------------------------------------------------------------------------------
// Links child at the first action point of the parent with key; the link holds a
// reference to the child.
void ModelLink(HModel parent, uint32_t key, HModel child, uint32_t linkFlags);
void ModelUnlink(HModel parent, uint32_t key, HModel child);

// ---- placement ---------------------------------------------------------------------------------
// Forward and up must be unit vectors (within 0.01 in squared length); others are
// logged and the defaults used.
void ModelSetPosition(HModel model, const MathVec3& position, const MathVec3& forward, const MathVec3& up);
// Forward with the default up. A forward of another length is logged; a zero or
// non-finite one is replaced by the default forward.
void ModelSetPositionFacing(HModel model, const MathVec3& position, const MathVec3& forward);
// Position only: the model is drawn unrotated.
void ModelSetPositionOnly(HModel model, const MathVec3& position);
void ModelSetScale(HModel model, float scale); // 0 < scale < 10000
float ModelGetScale(HModel model);
void ModelSetCategory(HModel model, uint32_t category);
void ModelSetImpostorDistance(HModel model, float distance);
// Beyond the distance from the view's eye the model is stepped but not drawn; 0 restores
// the file's own reach (model files set none: every distance); +infinity draws it at
// every distance.
void ModelSetDrawDistance(HModel model, float distance);
void ModelSetWind(const MathVec3& wind);

// ---- appearance --------------------------------------------------------------------------------
void ModelSetAlpha(HModel model, uint8_t alpha);
void ModelAddMaterialVariant(HModel model, uint32_t id);
void ModelRemoveMaterialVariant(HModel model, uint32_t id);
int ModelSetDebugView(HModel model, uint32_t mode);
void ModelSetColorParam(HModel model, unsigned index, const float value[4]);
void ModelSetTextureBlit(HModel model, unsigned blitTexId, HGrTexture texture);
void ModelGetTextureBlit(HModel model, unsigned blitTexId, HGrTexture* outTexture, HGrTexture* outCompanion);
void ModelUpdateTextureBlit(HModel model, unsigned blitTexId);
int ModelSetEffect(HModel model, uint32_t effectKind);

// ---- time --------------------------------------------------------------------------------------
// Once per frame: impostor upkeep, the preloader, the purge of expired file records
// (every ten seconds of model time) and the material clock.
void ModelAdvanceTime(float seconds);
// Counters: non-zero push adds 1, zero takes 1 away.
void ModelDisableImpostors(int push);
// The impostors' texture sheets exist from the user interface's start to its end: the start
// creates them (nothing when the device cannot render to textures), the end releases every
// picture, quad and sheet, so a later start finds none.
void ImpostorStartup();
void ImpostorReleaseAll();
void ModelForceFullDetail(int push);
// Sets a sound-script variable on every sound of the model, now and later.
void ModelSetSoundScriptValue(HModel model, uint32_t nameHash, int32_t value);

// The model basis: the orientation of forward and up with the rotation part times
// scale, and the position, as three rows of four floats (how models are placed).
void ModelMakeBasis(const MathVec3& position, const MathVec3& forward, const MathVec3& up, float scale, float row0[4],
                    float row1[4], float row2[4]);

// ---- model views -------------------------------------------------------------------------------
// The eye the animation step measures detail from and billboards face: a stack that
// starts with one entry; callers push and pop it around a second view.
void ModelViewSet(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ);
void ModelViewPush();
void ModelViewPop();

// ---- the animation step ------------------------------------------------------------------------
// Caller flags of ModelAnimate.
constexpr uint32_t MODEL_ANIMATE_NO_IMPOSTOR_FADE = 0x1; // the impostor without its cross-fade
constexpr uint32_t MODEL_ANIMATE_NO_DETAIL = 0x2;        // keep the level of detail and the cloth mode
constexpr uint32_t MODEL_ANIMATE_HIDE_CLOUDS = 0x4;      // and children of class 0xF2 do not queue
constexpr uint32_t MODEL_ANIMATE_NO_QUEUE = 0x8;         // do not queue this model's own models
constexpr uint32_t MODEL_ANIMATE_HIDE_GEOSETS = 0x10;
// Steps the model by seconds and appends what is to be drawn to queue (null: evaluate
// only).
void ModelAnimate(HModel model, float seconds, TArray<HGrModel>* queue, uint32_t flags);
// The longest remaining life of the model's clouds and its linked models' clouds;
// with stop, every model visited is marked stopping (geosets hidden).
float ModelGetEffectLife(HModel model, int stop);

// ---- sequences and deformers -------------------------------------------------------------------
// Play flags: start at the end, no cross-fade, play once, paused, keep the time when
// the sequence already plays.
constexpr uint32_t MODEL_PLAY_FROM_END = 0x1;
constexpr uint32_t MODEL_PLAY_NO_FADE = 0x2;
constexpr uint32_t MODEL_PLAY_ONCE = 0x4;
constexpr uint32_t MODEL_PLAY_PAUSED = 0x8;
constexpr uint32_t MODEL_PLAY_KEEP = 0x10;
struct ModelSequenceInfo {
    uint32_t id;
    float duration; // seconds
    float value;
};
// An event of a sequence: its kind (the event id) and when it falls.
struct ModelSeqEvent {
    uint32_t kind;
    float time; // seconds
};
void ModelPlaySequence(HModel model, unsigned seqIndex, uint32_t playFlags);
// The sequence of the id, else of its fallback id, else the skeleton's first.
void ModelPlaySequenceById(HModel model, uint32_t sequenceId, uint32_t playFlags);
// Blends a second sequence in for blendTime seconds, ramping in and out, at most ratio.
void ModelBlendSequence(HModel model, unsigned seqIndex, float startOffset, float blendTime, float rampIn,
                        float rampOut, float blendRatio);
// The first index and the number of the sequences with the id (count 0 when none).
void ModelGetSequenceRange(HModel model, uint32_t sequenceId, unsigned* count, unsigned* startIndex);
void ModelQuerySequence(HModel model, unsigned index, ModelSequenceInfo* data);
const ModelSeqEvent* ModelGetSequenceEvents(HModel model, unsigned index, unsigned* count);
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* ids);
// Once for the program: pairs {id, fallback id} (fallback 0xFFFFFFFF: none).
void ModelSetSequenceFallbacks(unsigned count, const uint32_t (*pairs)[2]);
void ModelAddDeformers(HModel model, uint32_t sequenceId, float weight, uint32_t playFlags);
void ModelSetDeformerTime(HModel model, uint32_t sequenceId, float fraction);
void ModelRemoveDeformers(HModel model, uint32_t sequenceId);

// ---- queries -----------------------------------------------------------------------------------
int ModelIsLoaded(HModel model);
int ModelHasAnimated(HModel model);
void ModelGetFileName(HModel model, unsigned bufferChars, char16_t* buffer);
uint32_t ModelGetFileFlags(HModel model);
uint32_t ModelGetSkeletonFileFlags(HModel model);
void ModelGetBoundCylinder(HModel model, unsigned index, float* outA, float* outB, float* outC);
uint32_t ModelGetParentAttachKey(HModel model);
float ModelGetSkeletonScale(HModel model);
void ModelGetActionPointKeys(HModel model, TArray<uint32_t>* keys);
// Positions (and directions when given) of every action point with key; a model never
// animated answers its own position and forward.
void ModelGetActionPoints(HModel model, uint32_t key, TArray<MathVec3>* positions, TArray<MathVec3>* directions);
// Only which = 2: the one action point with MODEL_MARKER_KEY and the skeleton's radius.
int ModelGetMarkerPoint(HModel model, unsigned which, MathVec3* outPosition, float* outRadius);
void ModelGetSequenceFiles(HModel model, uint32_t sequenceId, TArray<uint32_t>* files);
// Appends the sound files (archive file ids) the model file lists under the sound key
// (footsteps, hits, voices), in the file's order.
void ModelGetSoundFiles(HModel model, uint32_t soundKey, TArray<uint32_t>* files);
HGrModel ModelGetGrModel(HModel model); // the model's own graphics-core model (no reference)

// ---- collision ---------------------------------------------------------------------------------
// Layers are numbered from 1. The nearest hit of the first layer hit: 1 with its
// number in *outLayer and the distance in *inOutDist; 0 with layer 0.
int ModelIntersectRay(HModel model, const MathVec3& origin, const MathVec3& direction, float radius, float* inOutDist,
                      unsigned* outLayer);
// The height of the layer below (x, y) from 12,000 units above z: 1 with *outHeight.
int ModelQueryHeight(HModel model, const MathVec3& point, unsigned layer, float radius, float* outHeight);
// The triangles of the layer under the point as a geoset in world space; 1 (and
// *outChanged 1) when the geoset was replaced or emptied, 0 when unchanged.
int ModelGetCollisionGeoset(HModel model, const MathVec3& point, unsigned layer, float radius, HGrGeoset* inOutGeoset,
                            uint32_t* inOutChecksum, int* outChanged);
// The collision data of a model file (stream 11 of an archive file, or a loose file).
HFile ModelOpenCollisionData(const char16_t* fileName, uint32_t* outError);
void ModelReadCollisionInfo(HFile file, uint32_t* outSkeletonClassFlags, uint32_t* outGeometryClassFlags,
                            TArray<ModelCollisionRecord>* outCollisionRecords, TArray<ModelCylinder>* outCylinders);
void ModelReadCollisionPlanes(HFile file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                              TArray<ModelPlane>* planes);
// The header's geometry class flags (word A) and skeleton class flags (both 0 first), the
// collision records appended as vertices and the cylinders as per-layer records; null
// outputs are skipped. A chunk that does not hold what it claims adds nothing.
void ModelReadCollisionData(HFile file, uint32_t* outWordA, uint32_t* outFlags,
                            TArray<ModelCollisionVertex>* outVertices, TArray<ModelCollisionLayer>* outRecords);

// ---- cache control -----------------------------------------------------------------------------
// Ends the preloader, destroys every unused file record and shuts the materials down
// (the application core, at shutdown).
void ModelPurgeUnused();
void ModelSetKeepUnused(int keep);
void ModelPurgeExpired();

// ---- services outside the model API ------------------------------------------------------------
// Stores the model layer's client flag (the main context sets it to 1).
void ModelSetClientFlag(uint32_t value);
// Push (+1) or pop (-1): while the count is nonzero, animated models re-apply their
// material set instead of animating it.
void ModelSetStaticMaterials(int delta);
// Push (+1) or pop (-1): while the count is nonzero, model textures count as ready (a
// render into a texture draws what it has at once).
void ModelSetForceTextures(int delta);
// Expands a downloaded model file (chunk container types 2 and 5). With a context the
// work may span several calls: the file is done when *context is 0 again. False when
// the file cannot be expanded.
bool ModelBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uintptr_t* context);

// ---- model files: preloading and the effects file's layers --------------------------------
// Starts reading a model file ahead; 1 when its model can be created at once (or the
// name is no archive file), else 0.
int ModelPreload(const char16_t* name);
// Completes preloads whose file has arrived; keeps at most 32 completed ones.
void ModelPreloadUpdate();
// Destroys every preload entry.
void ModelPreloadShutdown();
// Converts the layer tables of a model effects file of `bytes` bytes in place (texture
// operations, layer flags, coordinate sets). Nothing outside the bytes is read or
// written; false when an offset leads outside them, and the conversion stops there.
// A layer array may overlap other records' words, so the caller checks the layout again
// after the conversion before it follows any offset.
bool ModelEffectsConvertLayers(void* effectsData, uint32_t bytes);

// ---- materials and textures ----------------------------------------------------------------
// The model effects file: clears both effect tables, loads the primary one from the
// archive file fileId (when non-zero) and the secondary one from fileName (when given).
// The user interface's start-up calls it with MODEL_EFFECTS_FILE_ID and no name.
constexpr uint32_t MODEL_EFFECTS_FILE_ID = 0x325AF;
void ModelEffectsStartup(uint32_t fileId, const char16_t* fileName);
// Texture level 0 or 1 (maps of version 3 and up, the pre-game screens): a change
// destroys every unused material list.
void ModelSetTextureLevel(unsigned level);
unsigned ModelGetTextureLevel();
// Counter: while non-zero, materials count as ready and lists are built without waiting
// for their textures.
void ModelSetNoTextureWait(int push);
// A white 4 x 4 DXT1 texture of three levels, created with flags.
HGrTexture ModelCreateSolidDxtTexture(uint32_t flags);

// ---- cluster models and user-interface pictures -------------------------------------------------
// Per model file i: geosets[i] a new handle of its one geoset (null when the file cannot
// be clustered: logged), textureIndices[i] its texture's index in textures (files that
// share a texture name from the same directory share the texture), clusterFlags[i]
// (1: geometry class flag 0x1000, 2: one or two texture-coordinate sets; unchanged for
// a file without a geoset). *textureCount receives the textures made; the rest of
// textures up to fileNameCount is set to null. The caller owns every handle.
void ModelGetClusterInfo(unsigned fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                         unsigned* textureCount, uint32_t* textureIndices, HGrTexture* textures,
                         uint32_t* clusterFlags);
// The model file's user-interface picture (and, for archive files, its second one) as
// textures; either out pointer may be null, each stays null when there is no picture.
// A loose file's picture that does not decode gives a white placeholder.
void UiImpostorTextureLoad(const char16_t* fileName, HGrTexture* textureOut, uint32_t textureFlags,
                           HGrTexture* texture2Out, uint32_t texture2Flags);

// ---- test seams --------------------------------------------------------------------------------
struct ModelTestState {
    unsigned liveModels;
    int keepUnused;
    uint32_t modelTime; // ticks
    uint32_t purgeAccumulator;
    int impostorsDisabled;
    int fullDetail;
    MathVec3 wind;
    unsigned purges;       // purges of expired records by ModelAdvanceTime
    unsigned purgesUnused; // ModelPurgeUnused calls
    uint32_t clientFlag;
    int staticMaterials; // pushes minus pops
    int forceTextures;   // pushes minus pops
};
void ModelGetTestState(ModelTestState* state);
uint32_t ModelGetFlags(HModel model);
uint32_t ModelGetStateFlags(HModel model);
uint8_t ModelGetAlpha(HModel model, int current);
// The world transform the model is placed with (3 x 4, rows), as ModelAnimate would.
void ModelGetWorldMatrix(HModel model, float out[12]);
// The animation step's change of the current alpha (until the animation step exists).
void ModelSetCurrentAlphaForTests(HModel model, uint8_t alpha);
void ModelResetForTests();
