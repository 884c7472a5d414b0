// MdlModelLocal: the model record behind an HModel, the module state and the services
// the model API and the build share, for the model module's own parts.
//
// The model record holds its geometry and skeleton records through one instance each,
// every graphics-core object it built through one reference each, and each linked
// child through one reference. The seams at the end stand for the parts of the model
// layer that come later (sequences, materials, impostors, effect models, the mesh
// combine); each does the least that keeps a model whole and drawable.
#pragma once

#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Sound.h"

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <vector>

constexpr uint8_t MODEL_ALPHA_OPAQUE = 255;
constexpr float MODEL_HEIGHT_CAST = 12000.0f; // height casts start this far above the point
constexpr unsigned MODEL_SPAWN_DEPTH_LIMIT = 8;

class CModel;

// One action point of the skeleton.
struct ModelActionSlot {
    MathVec3 position; // world; +infinity until placed
    MathVec3 direction;
    uint32_t enabled;
    uint32_t key;
    TArray<CModel*>* links; // created on the first link
};
struct ModelCloudSlot {
    uint32_t enabled;
    HGrCloud cloud;
};
// A sequence state {play flags, current time, sequence of the skeleton}.
struct ModelSeqState {
    uint32_t playFlags;
    uint32_t time;
    const ModelSequence* sequence;
};
// One bone overridden by another sequence: {its state, the bone, the weight 0..1}.
struct ModelDeformer {
    ModelSeqState state;
    uint32_t bone;
    float weight;
};
struct ModelSoundSlot {
    HSound sound;
    MathVec3 position;
};
struct ModelScriptValue {
    uint32_t nameHash;
    int32_t value;
};
struct ModelMtlList; // the materials (MdlTexLocal.h): one material per material of the geometry
// Seven words per streak emitter: colour track index + 1, two direction vectors.
struct ModelStreakState {
    uint32_t colorTrack1;
    float direction1[3];
    float direction2[3];
};

class CModel : public CHandleObject {
public:
    CModel() = default;
    ~CModel() override;

    CModelGeometryRecord* m_geom = nullptr;
    CModelSkeletonRecord* m_skel = nullptr;
    MathVec3 m_position{};
    MathVec3 m_forward{0, 1, 0};
    MathVec3 m_up{0, 0, -1};
    float m_scale = 1.0f;
    HGrModel m_grModel = nullptr;
    HGrModel m_grEffectModel = nullptr;
    void* m_impostor = nullptr;
    float m_impostorDistSq = 0;
    float m_drawDistance = 0; // beyond it from the view's eye the model is not queued; 0: no limit
    uint32_t m_blendElapsed = 0;
    float m_blendRatio = 0;
    uint32_t m_blendDuration = 0, m_rampIn = 0, m_rampOut = 0;
    uint32_t m_fadeStart = 0;
    uint32_t m_linkCount = 0;
    ModelSeqState m_primary{}, m_secondary{};
    unsigned m_cloudCount = 0;
    ModelCloudSlot* m_clouds = nullptr;
    HGrCloth* m_iCloths = nullptr;
    HGrLight* m_lights = nullptr;
    HGrLightning* m_iLightnings = nullptr;
    HGrStreak* m_streaks = nullptr;
    ModelStreakState* m_streakState = nullptr;
    uint32_t m_cloudAccumulator = 0;
    ModelMtlList* m_mtls = nullptr;
    ModelMtlList* m_mtls2 = nullptr;
    unsigned m_actionPointCount = 0;
    ModelActionSlot* m_actionPoints = nullptr;
    TArray<ModelDeformer> m_deformers;
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    uint32_t m_variants = 0;
    uint32_t m_debugMode = 0;
    uint32_t m_effectKind = 0;
    uint32_t m_visibility = 0xFFFFFFFF;
    bool m_visObjectReported = false; // a visibility object beyond its kind was logged
    uint8_t m_targetAlpha = MODEL_ALPHA_OPAQUE;
    uint8_t m_currentAlpha = MODEL_ALPHA_OPAQUE;
    uint32_t m_flags = 0;
    uint32_t m_state = 0;
    TArray<ModelSoundSlot> m_sounds;
    TArray<ModelScriptValue> m_scriptValues;
    TArray<ModelSoundSlot> m_ambientSounds;
    float m_colors[4][4] = {};
};

// ---- module state ------------------------------------------------------------------------------
struct ModelModuleState {
    unsigned liveModels;
    int keepUnused;
    uint32_t modelTime; // ticks; wraps
    uint32_t purgeAccumulator;
    int impostorsDisabled;
    int fullDetail;
    MathVec3 wind;
    unsigned purges;
    unsigned purgesUnused;
    uint32_t clientFlag;
    int staticMaterials; // pushes minus pops
    int forceTextures;   // pushes minus pops
    unsigned spawnDepth; // build-time spawns in progress
    TArray<MathVec3> scratchPoints;
};
ModelModuleState* ModelState();

// ---- shared by the API and the build (MdlApi) --------------------------------------------------
// The record behind a handle; reports a bad one as `name` and answers null.
CModel* ModelResolve(HModel model, const char* name);
// Loads transform 2 with the model's world transform (identity, basis or translation,
// scale); the caller pushes and pops transform 2 around it.
void ModelLoadWorldTransform(const CModel* model);
// The file name as messages show it.
void ModelDisplayName(const char16_t* name, FileDisplayName* shown);
// Links with the model record (the build's spawn and the rebuild); see ModelLink.
void ModelLinkRecord(CModel* parent, uint32_t key, CModel* child, uint32_t linkFlags);
// Unlinks entry `at` of a slot's list: the last entry moves into its place, the child
// loses its link flags and the link's reference (which may destroy it).
void ModelUnlinkAt(CModel* parent, ModelActionSlot* slot, unsigned at);
// Gives a new current alpha, re-selecting materials when it crosses 255.
void ModelSetCurrentAlpha(CModel* model, uint8_t alpha);
// Allocates the action-point slots of the skeleton (positions at infinity, enabled).
void ModelAllocActionPoints(CModel* model);
// Releases the link lists of count slots, last first (children lose flag 0x800000 and
// one reference) and frees the slots.
void ModelFreeActionPoints(ModelActionSlot* slots, unsigned count);
// Material of a component from a list. An index beyond the list is logged and gets the
// shared white material; an empty entry is logged and stays empty.
HGrMaterial ModelListMaterial(const ModelMtlList* list, uint32_t mtlIndex);
// Gives every geoset and cloth submodel its material from the list the current alpha
// asks for (the second list below 255 unless model flag 0x1000).
void ModelReselectMaterials(CModel* model);
// The material index of cloth i (word 2 of its record); 0xFFFFFFFF when unreadable.
uint32_t ModelClothMaterial(const CModelGeometryRecord* geometry, unsigned i);

// ---- the build (MdlBuild) ----------------------------------------------------------------------
void ModelBuild(CModel* model);
void ModelBuildGeosets(CModelGeometryRecord* geometry);
void ModelBuildClouds(CModel* model);
HGrCloth* ModelBuildCloths(CModelGeometryRecord* geometry);
HGrLightning* ModelBuildLightnings(CModelGeometryRecord* geometry, const ModelTrackTable& colorTracks);
HGrStreak* ModelBuildStreaks(CModelGeometryRecord* geometry, const ModelTrackTable& colorTracks,
                             ModelStreakState** outState);
void ModelAttachClouds(CModel* parent, CModel* child, int attach);
// Closes everything the build made for the model (not the geometry's geosets).
void ModelReleaseBuilt(CModel* model);
// The spawn of one spawn event of a skeleton: the model of its file, linked to parent
// at the new model's parent attach key with the link flags (never linked when its key
// is 0; the handle is closed either way). Spawns that nest more than eight deep are
// refused.
void ModelSpawnEvent(CModel* parent, const CModelSkeletonRecord* skeleton, unsigned event, uint32_t linkFlags);
// The file of a sound path, spawn name or texture path: joined to the record's folder and made full
// unless the record is an archive file or the name is absolute.
void ModelJoinPath(const CModelFileRecord* record, const char16_t* name, char16_t* out, unsigned outChars);

// ---- seams of the parts that come later ------------------------------------------------------
// Sequences (MdlSeq): plays the sequence found for the id; adds the deformers of a
// sequence's set.
void ModelPlaySequenceById(CModel* model, uint32_t sequenceId, uint32_t playFlags);
void ModelDeformerAdd(CModel* model, const ModelSequence* sequence, uint32_t setIndex, float weight,
                      uint32_t playFlags);
// Materials (MdlTex): textures of a geometry, its material lists by key, and what a
// model changes of its look (variants, debug views, colour settings, blit textures).
// Creates the geometry's textures once and fills the model's empty blit slots.
void ModelLoadTextures(CModelGeometryRecord* geometry, uint32_t flag80, HGrTexture* blitTextures, uint32_t modelFlags);
// Finds or builds the list of (key, blit textures, flags) and makes it *list; the old
// list's bits leave *modelFlags, the new list's bits join them.
void ModelMaterialListGet(CModelGeometryRecord* geometry, uint32_t key, const HGrTexture* blitTextures,
                          unsigned transformBase, ModelMtlList** list, uint32_t* modelFlags);
// One reference less (null does nothing); unused lists go 10 s of model time later.
void ModelMaterialListRelease(ModelMtlList* list);
// Releases the shared materials and textures, the effect tables and every unused list.
void ModelMaterialsShutdown();
// Whether the model's mesh materials can be drawn.
int ModelMaterialsReady(CModel* model);
// Advances the material clock by ticks; a negative clock destroys every unused list.
void ModelMaterialsUpdate(uint32_t ticks);
void ModelVariantAdd(CModel* model, uint32_t id);
void ModelVariantRemove(CModel* model, uint32_t id);
// 0 normal, 1 mip-level view, 2 complexity view; 0 for another mode.
int ModelSetDebugMaterialMode(CModel* model, uint32_t mode);
void ModelMaterialSetColorParam(CModel* model, unsigned index, const float value[4]);
void ModelMaterialSetTextureBlit(CModel* model, unsigned blitTexId, HGrTexture texture);
// Pushes the constant settings of the list's replacement records to the model's submodels.
void ModelApplyMaterialParams(CModel* model, const ModelMtlList* list);
// Material of a list entry (no reference); null for an index beyond the list.
bool ModelMtlListHasIndex(const ModelMtlList* list, uint32_t mtlIndex);
HGrMaterial ModelMtlListGetMaterial(const ModelMtlList* list, uint32_t mtlIndex);
// The shared white material (no reference), for a submodel whose material index is
// beyond its list.
HGrMaterial ModelMaterialsFallback();
// A model built from records already loaded (each gains the model's instance), for
// pictures drawn of records that a model elsewhere keeps.
HModel ModelCreateFromRecords(CModelGeometryRecord* geometry, CModelSkeletonRecord* skeleton, const MathVec3& position,
                              uint32_t flags);
// Impostors (MdlImpostor): a handle per model whose skeleton allows them.
void* ImpostorCreate(CModelGeometryRecord* geometry, CModelSkeletonRecord* skeleton, const MathVec3& position,
                     const MathVec3& forward, const MathVec3& up, unsigned angles, uint32_t flags);
int ImpostorsAvailable();
void ImpostorSetPosition(void* impostor, const MathVec3& position, const MathVec3& forward, const MathVec3& up);
int ImpostorDestroy(void* impostor); // 1 when there was one to destroy
void ImpostorUpdate(uint32_t modelTime);
// The impostor's side of the step's decision: whether the quad is drawn (with the
// handled flag), its fade (0 .. 150,000), its graphics-core model, its placement
// for this frame, and the cross-fade (1: the model itself need not be drawn;
// otherwise the alpha the model keeps). None are called while none are available.
// Flag 1: never the quad inside the distance; flag 2: fade and requests left alone.
int ImpostorSelect(void* impostor, const float eye[3], float distanceSq, uint32_t modelTime, uint32_t callerFlags,
                   int* handled);
int32_t ImpostorGetFade(void* impostor);
HGrModel ImpostorGetModel(void* impostor);
void ImpostorSetTransform(void* impostor, const float (*viewBasis)[4], const float direction[2], float scale);
int ImpostorApplyFade(void* impostor, uint8_t modelAlpha, uint8_t* remainingAlpha);
// Effect models (MdlEffectModel): the diagnostic second model of a model for an effect
// kind (1 hulls, 2 layers and walls, 3 both, 4 flat paths, 5 normals, 6 bones, 7 and 8
// bounding cylinders, 9 light marker, 10 sound events). Build answers 0 for a kind
// outside 1..10; Set stores the kind and builds; Rebuild builds the stored kind again.
int ModelEffectBuild(CModel* model, uint32_t effectKind);
int ModelEffectSet(CModel* model, uint32_t effectKind);
int ModelEffectRebuild(CModel* model);
// The faces of one convex hull from its planes {n, d} (n·x + d = 0): vertices of
// format 0x105 (position, normal, one texture set) and triangles.
void ModelEffectHullFaces(const float (*planes)[4], unsigned planeCount, std::vector<float>* vertices,
                          std::vector<uint16_t>* triangles);
// The ARGB colour of a hull from its plane group's flags.
uint32_t ModelEffectHullColor(uint32_t groupFlags);
// The colour of a vertex moved by bone b in the bones view.
uint32_t ModelEffectBoneColor(uint32_t bone);
// Mesh combine (MdlCombine): merges the geometry of the files into the empty target by
// material and visibility track, prunes the skeleton copy and its lineage to the bones
// the merged geometry needs; results[i] is file i's class flags, or 0 when its
// signatures are not the skeleton's (it contributes nothing).
void ModelCombineGeometry(CModelGeometryRecord* target, unsigned count, CModelGeometryRecord* const* geometries,
                          CModelSkeletonRecord* skeleton, const HGrTexture* blitTextures, uint32_t* results);

// What the seams saw (tests).
struct ModelSeamState {
    unsigned materialShutdowns;
    unsigned combines;
    uint32_t lastSequenceId; // of the last ModelPlaySequenceById on a model record
    uint32_t lastPlayFlags;
    int materialsLate; // non-zero: ModelMaterialsReady answers no (a test holds the textures)
};
ModelSeamState* ModelSeams();
