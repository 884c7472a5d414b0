// MdlAnimLocal: key tracks, bones, texture animations and the model view stack, for
// the model module's own parts (the sequence step, the animation step, the effects and
// the impostors).
//
// Key lookups never read outside a track: a track of one key yields that key, and a
// lookup that the file data makes impossible (no keys, times that do not increase) is
// logged and answers the first key. Every bone operation works on the world transform
// (transform 2) of the graphics core, as the bone pass leaves it.
#pragma once

#include "Engine/Model/MdlModelLocal.h"

#include <cstdint>
#include <vector>

// ---- key tracks --------------------------------------------------------------------------------
// The key interval holding t: its first key in *index and the fraction of the way to the
// next key (0 at or before the first key, 1 at or after the last).
float ModelKeyFind(const uint32_t* times, unsigned count, int32_t t, unsigned* index);
// The last key at or before t (0 before the first key, count - 1 at or after the last).
unsigned ModelKeyInterval(const uint32_t* times, unsigned count, int32_t t);
// Linear tracks of `width` floats per key.
void ModelTrackLinear(const uint32_t* times, const float* values, unsigned count, unsigned width, int32_t t,
                      float* out);
void ModelTrackVector(const uint32_t* times, const float* values, unsigned count, int32_t t, float out[3]);
float ModelTrackFloat(const uint32_t* times, const float* values, unsigned count, int32_t t);
// Quaternion (x, y, z, w) keys: the normalised blend of the interval's two keys.
void ModelTrackRotation(const uint32_t* times, const float* values, unsigned count, int32_t t, float out[4]);
// Colour keys of four bytes (red, green, blue, alpha); alpha is scaled by alphaScale.
void ModelTrackColor(const uint32_t* times, const uint8_t* values, unsigned count, int32_t t, float alphaScale,
                     uint8_t out[4]);
// A skeleton table track {hash, count, times, values}: its key count, times and values.
unsigned ModelTableTrackKeys(ModelTrack track);
const uint32_t* ModelTableTrackTimes(ModelTrack track);
const void* ModelTableTrackValues(ModelTrack track);

// ---- quaternions -------------------------------------------------------------------------------
// The blend of a and b by f along the short arc, normalised (a fast form near unit length).
void ModelQuatBlend(const float a[4], const float b[4], float f, float out[4]);
// The rotation of q with translation t as three rows of four.
void ModelQuatBasis(const float q[4], const float t[3], float rows[3][4]);
// The blend of a and b by f as a rotation with zero translation.
void ModelRotationBlendMatrix(const float a[4], const float b[4], float f, float rows[3][4]);

// ---- bones -------------------------------------------------------------------------------------
constexpr uint32_t MODEL_BONE_CLIMB_MASK = 0xFF;
constexpr uint32_t MODEL_BONE_ACTION_SHIFT = 8;
constexpr uint32_t MODEL_BONE_ACTION_MASK = 0x1F;
constexpr uint32_t MODEL_BONE_LIGHT = 0x4000000;
constexpr uint32_t MODEL_BONE_NO_SLOT = 0x10000000;
constexpr uint32_t MODEL_BONE_BILLBOARD_VIEW = 0x40000000;
constexpr uint32_t MODEL_BONE_BILLBOARD_YAW = 0x80000000;
constexpr uint32_t MODEL_TEXANIM_GLOBAL_TIME = 0x8000000;
constexpr uint32_t MODEL_TEXANIM_PROJECTION = 0x20000000;

// The skeleton a sequence's keys belong to (its lineage entry); null when missing.
const CModelSkeletonRecord* ModelSequenceSkeleton(const CModel* model, const ModelSequence* sequence);
// Multiplies one bone's local transform into transform 2: one sequence at t, or b1 at t1
// blended with b2 at t2 by w (the deformers use the second form too).
void ModelBoneTransform(const ModelBone& bone, int32_t t);
void ModelBoneTransform2(const ModelBone& b1, int32_t t1, const ModelBone& b2, int32_t t2, float w);
// The bone pass: bone slots, lights, action points and emitters, then the texture
// animations. w blends the secondary sequence in (0: the primary alone).
void ModelEvaluateBones(CModel* model, float w);
void ModelEvaluateTextureAnimations(CModel* model, float w);

// ---- the model view stack ----------------------------------------------------------------------
constexpr unsigned MODEL_VIEW_ABUSE = 10;
struct ModelViewEntry { // 108 bytes
    float eye[3];
    float view[3][4]; // faces the eye
    float yaw[3][4];  // turns about the vertical axis only
};
static_assert(sizeof(ModelViewEntry) == 108);
// The top entry; a fixed default (eye at the origin, identity bases) while the stack is
// empty after misuse.
const ModelViewEntry* ModelViewTop();
unsigned ModelViewCount();
// Back to the start: one default entry.
void ModelViewReset();

// ---- sequences ---------------------------------------------------------------------------------
constexpr uint32_t MODEL_SEAM_BLEND_MIN = 20000; // ticks: shorter loops get no seam blend
constexpr uint32_t MODEL_CROSS_FADE = 20000;     // ticks of the fade from the old motion
constexpr uint32_t MODEL_FOLLOW_KEY = 36543;     // children at this action point keep their time
// The sequence found for an id: the id's, else its fallback's, else the first; null
// without sequences.
const ModelSequence* ModelFindSequence(const CModelSkeletonRecord* skeleton, uint32_t sequenceId);
// Plays seq as the primary sequence (cross-fades, children that follow).
void ModelPlay(CModel* model, const ModelSequence* sequence, uint32_t playFlags);
// The weight of a timed blend at elapsed e.
float ModelRampWeight(uint32_t elapsed, uint32_t duration, uint32_t rampIn, uint32_t rampOut);
// Advances a state by t ticks, firing the events it passes; 1 while it plays.
int ModelAdvanceState(CModel* model, ModelSeqState* state, uint32_t ticks);
// The sequence step of the model step: times, blends, deformers; the weight of the
// secondary sequence.
float ModelSequenceStep(CModel* model, uint32_t ticks);
// Forgets the fallback table (tests).
void ModelSequenceFallbacksReset();

// The events a state passes (sound events by sequence-relative time, spawn events by
// skeleton time, each half-open); the effects fire them.
void ModelSequenceEvents(CModel* model, const ModelSeqState& state, int64_t soundFrom, int64_t soundTo,
                         int64_t spawnFrom, int64_t spawnTo);
// What the event seam saw (tests): one record per call.
struct ModelEventSeamRecord {
    uint32_t sequenceId;
    int64_t soundFrom, soundTo, spawnFrom, spawnTo;
};
std::vector<ModelEventSeamRecord>& ModelEventSeamLog();
// The effects of the step (sounds that move, colours, constants, visibility, clouds,
// cloths, lightnings, streaks, lights), in the step's order.
void ModelEffectsMoveSounds(CModel* model);
void ModelEffectsStep(CModel* model, uint32_t ticks, uint32_t callerFlags);

// ---- effects (MdlEffects) ----------------------------------------------------------------------
// The per-frame steps. Clouds answer whether any is alive (alive while fewer than 500
// ticks have gathered since they last stepped).
void ModelStepVisibility(CModel* model);
void ModelStepColors(CModel* model);
void ModelStepConstants(CModel* model);
int ModelStepClouds(CModel* model, uint32_t ticks);
void ModelStepCloths(CModel* model, uint32_t ticks, int allowModeSwitch);
void ModelStepLightnings(CModel* model, uint32_t ticks);
void ModelStepStreaks(CModel* model, uint32_t ticks);
void ModelStepLights(CModel* model, uint32_t ticks);
void ModelStepSounds(CModel* model);
// Starts the sound events of the state's sequence with from <= time < to (times
// relative to the sequence start), and spawns the models of the spawn events with
// from <= time < to (skeleton times).
void ModelFireSoundEvents(CModel* model, int64_t from, int64_t to, const ModelSeqState& state);
void ModelFireSpawnEvents(CModel* model, int64_t from, int64_t to, const ModelSeqState& state);
