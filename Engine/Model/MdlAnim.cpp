// MdlAnim: key tracks, the bone pass and the texture animations of a model.
//
// Key lookups are binary searches over the loaded records, with no allocation. They
// never read a key the track does not hold: a track of one key answers that key, and
// file data that makes a lookup impossible (no keys, key times that do not increase)
// is logged and answers the first key. The bone pass walks the skeleton depth-first on
// the world transform (transform 2), stores one transform slot per bone that owns one,
// and places lights, action points, linked children and emitters only where the
// geometry holds them: counts in the file beyond the records are logged once per
// skeleton and skipped.
#include "Engine/Model/MdlAnimLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const float kIdentityQuat[4] = {0, 0, 0, 1};
const float kUnitScale[3] = {1, 1, 1};

// Key times are stored unsigned but compared as signed, so a stored 0xFFFFFFFF counts as -1 and
// sorts before 0. Lookups must go through here to agree on the order.
int32_t KeyTime(const uint32_t* times, unsigned i) {
    return (int32_t)times[i];
}

// File data without a usable key; logged once per process so a bad track does not
// flood the log every frame.
void ReportBadTrack(const char* what) {
    static bool s_logged;
    if (s_logged)
        return;
    s_logged = true;
    LogMsgAnsi(LOG_ERROR, "Model: key track: %s", what);
}

// Binary search for the interval [lo, lo + 1] holding t, with time[0] <= t < time[last].
unsigned Search(const uint32_t* times, unsigned count, int32_t t) {
    // Needs count >= 2, since count - 1 wraps for 0. The loop keeps lo below hi, so lo + 1 stays a
    // valid key. With times 0, 10, 20, 30, 40 and t = 25, mid 2 raises lo to 2, mid 3 lowers hi to
    // 3, and the answer is 2.
    unsigned lo = 0, hi = count - 1;
    while (hi - lo >= 2) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (t < KeyTime(times, mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// The flag sits on the skeleton record and is shared by every kind of mismatch: after the first
// line, a different overflow on the same skeleton, or on another model using it, stays silent.
void ReportOverflow(const CModel* model, const char* what, unsigned wanted, unsigned held) {
    if (model->m_skel->m_overflowReported)
        return;
    model->m_skel->m_overflowReported = true;
    FileDisplayName shown;
    ModelDisplayName(model->m_skel->GetName(), &shown);
    LogMsgAnsi(LOG_ERROR, "Model: %s: the bones name %s %u, beyond the %u it holds", shown.text, what, wanted, held);
}

} // namespace

// ---- key tracks --------------------------------------------------------------------------------

float ModelKeyFind(const uint32_t* times, unsigned count, int32_t t, unsigned* index) {
    *index = 0;
    // With fewer than two keys the index is 0 and the fraction 0. Callers must still check count
    // before they touch key index + 1, which does not exist here.
    if (count < 2) {
        if (!count)
            ReportBadTrack("keyCount >= 2");
        return 0;
    }
    if (t <= KeyTime(times, 0))
        return 0;
    // Past the end the answer is the last interval at fraction 1, not the last key at 0, so a
    // caller that reads index and index + 1 stays inside the track.
    if (t >= KeyTime(times, count - 1)) {
        *index = count - 2;
        return 1;
    }
    const unsigned lo = Search(times, count, t);
    *index = lo;
    // The difference is taken in 64 bits because two signed 32-bit times can lie further apart
    // than an int32_t holds. With times 0, 100, 300 and t = 150, lo is 1, span is 200 and the
    // result is 50 / 200 = 0.25.
    const int64_t span = (int64_t)KeyTime(times, lo + 1) - KeyTime(times, lo);
    if (span <= 0) {
        ReportBadTrack("keyTimes[lo+1]>keyTimes[lo]");
        return 0;
    }
    return (float)((int64_t)t - KeyTime(times, lo)) / (float)span;
}

// Finds the key to hold, for values that step instead of blending. Unlike ModelKeyFind it answers
// count - 1 from the last key's time on, so index + 1 may lie outside the track.
unsigned ModelKeyInterval(const uint32_t* times, unsigned count, int32_t t) {
    if (count < 2) {
        if (!count)
            ReportBadTrack("keyCount >= 2");
        return 0;
    }
    if (t >= KeyTime(times, count - 1))
        return count - 1;
    if (t < KeyTime(times, 0))
        return 0;
    return Search(times, count, t);
}

// Blends the two keys around t, with values packed as width floats per key. Times outside the
// track give the first or last key, and an empty track gives zeros.
void ModelTrackLinear(const uint32_t* times, const float* values, unsigned count, unsigned width, int32_t t,
                      float* out) {
    if (!count) {
        ReportBadTrack("keyCount >= 2");
        memset(out, 0, width * sizeof(float));
        return;
    }
    unsigned lo;
    const float f = ModelKeyFind(times, count, t, &lo);
    const float* a = values + lo * width;
    // A single key is copied out before b is formed, because a + width would already point past
    // the values.
    if (count < 2) {
        memcpy(out, a, width * sizeof(float));
        return;
    }
    const float* b = a + width;
    for (unsigned i = 0; i < width; ++i)
        out[i] = a[i] + f * (b[i] - a[i]);
}

void ModelTrackVector(const uint32_t* times, const float* values, unsigned count, int32_t t, float out[3]) {
    ModelTrackLinear(times, values, count, 3, t, out);
}

float ModelTrackFloat(const uint32_t* times, const float* values, unsigned count, int32_t t) {
    float out;
    ModelTrackLinear(times, values, count, 1, t, &out);
    return out;
}

// An empty track answers the identity rotation rather than zeros. A single key is copied as
// stored, without the normalising that ModelQuatBlend does for two or more keys.
void ModelTrackRotation(const uint32_t* times, const float* values, unsigned count, int32_t t, float out[4]) {
    if (!count) {
        ReportBadTrack("keyCount >= 2");
        memcpy(out, kIdentityQuat, sizeof(kIdentityQuat));
        return;
    }
    unsigned lo;
    const float f = ModelKeyFind(times, count, t, &lo);
    if (count < 2) {
        memcpy(out, values, 4 * sizeof(float));
        return;
    }
    ModelQuatBlend(values + lo * 4, values + lo * 4 + 4, f, out);
}

void ModelTrackColor(const uint32_t* times, const uint8_t* values, unsigned count, int32_t t, float alphaScale,
                     uint8_t out[4]) {
    if (!count) {
        ReportBadTrack("keyCount >= 2");
        memset(out, 0, 4);
        return;
    }
    unsigned lo;
    const float f = ModelKeyFind(times, count, t, &lo);
    const uint8_t* a = values + lo * 4;
    // A single key blends with itself, which gives its own colour and avoids reading a second key.
    const uint8_t* b = count < 2 ? a : a + 4;
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = a[i] + f * ((float)b[i] - a[i]);
    // The colour channels need no clamp: the fraction stays within 0 to 1, so the blend stays
    // between two bytes. The cast drops the fraction, so 10 and 13 at 0.5 give 11.
    for (int i = 0; i < 3; ++i)
        out[i] = (uint8_t)c[i];
    // Alpha is clamped because alphaScale can push it out of byte range, where the float cast
    // would be undefined: 200 scaled by 1.5 is 300 and becomes 255.
    const float alpha = alphaScale * c[3];
    out[3] = alpha <= 0 ? 0 : alpha >= 255 ? 255 : (uint8_t)alpha;
}

// A table track is one run of 32-bit words: the key count in word 1, the times from word 2, and
// the values straight after the times. With 3 keys the times fill words 2 to 4 and the values
// begin at word 5. These three accessors must agree on that layout, and none of them checks the
// count against the data's size.
unsigned ModelTableTrackKeys(ModelTrack track) {
    return track[1];
}

const uint32_t* ModelTableTrackTimes(ModelTrack track) {
    return track + 2;
}

const void* ModelTableTrackValues(ModelTrack track) {
    return track + 2 + track[1];
}

// ---- quaternions -------------------------------------------------------------------------------

void ModelQuatBlend(const float a[4], const float b[4], float f, float out[4]) {
    // q and -q are the same rotation, so a negative dot product means the blend would go the long
    // way round; flipping the sign of b's weight corrects that. The result is built in q first, so
    // out may be the same array as a or b.
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    const float fb = dot < 0 ? -f : f; // the short arc
    float q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = (1 - f) * a[i] + fb * b[i];
    const float w = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    float scale;
    if (w >= 0.9f && w <= 1.1f) {
        // One Newton step from (3 - w) / 2: close enough near unit length, no root.
        const float y = 3 - w;
        // This is y0 * (3 - w * y0 * y0) / 2 with y0 = (3 - w) / 2, an estimate of 1 / sqrt(w).
        // For w = 1 it gives 2 * (12 - 4) / 16 = 1.
        scale = y * (12 - w * y * y) / 16;
    } else {
        // Keys far apart shorten the blend: halfway between (0,0,0,1) and (0,0,1,0), w is 0.5 and
        // the root brings it back to unit length. A zero length gives a zero quaternion instead of
        // a division by zero, and ModelQuatBasis turns that into no rotation.
        scale = w > 0 ? 1 / sqrtf(w) : 0;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = q[i] * scale;
}

// Expects a unit quaternion; the translation goes into the fourth column. The rotation part is the
// transpose of the usual column-vector matrix: a quarter turn about z, (0, 0, 0.707, 0.707), gives
// row 0 as (0, 1, 0) and row 1 as (-1, 0, 0).
void ModelQuatBasis(const float q[4], const float t[3], float rows[3][4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[3][4] = {{1 - 2 * (y * y + z * z), 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w, t[0]},
                           {2 * x * y - 2 * z * w, 1 - 2 * (x * x + z * z), 2 * y * z + 2 * x * w, t[1]},
                           {2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * (x * x + y * y), t[2]}};
    memcpy(rows, r, sizeof(r));
}

void ModelRotationBlendMatrix(const float a[4], const float b[4], float f, float rows[3][4]) {
    float q[4];
    ModelQuatBlend(a, b, f, q);
    const float zero[3] = {0, 0, 0};
    ModelQuatBasis(q, zero, rows);
}

// ---- bones -------------------------------------------------------------------------------------

namespace {

// One test covers both a bone without a key block and a block with an empty track. The bone
// transforms rely on it before they follow the keys pointer.
bool HasKeys(const ModelBone& bone, uint32_t ModelKeyBlock::*count) {
    return bone.keys && bone.keys->*count;
}

// Replaces the rotation gathered so far, the bone's own keyed rotation included, with the basis of
// the top view entry. It therefore has to run after the rotation and before the scale. When both
// flags are set, yaw wins.
void Billboard(uint32_t flags) {
    if (!(flags & (MODEL_BONE_BILLBOARD_VIEW | MODEL_BONE_BILLBOARD_YAW)))
        return;
    GrTransformStrip(GR_TRANSFORM_WORLD, GR_STRIP_ROTATION);
    const ModelViewEntry* view = ModelViewTop();
    const float(*basis)[4] = flags & MODEL_BONE_BILLBOARD_YAW ? view->yaw : view->view;
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, basis[0], basis[1], basis[2]);
}

// q is read only when rotated is true, so callers may leave it unset otherwise.
void RotateOrTranslate(bool rotated, const float q[4], const float p[3]) {
    if (rotated) {
        float rows[3][4];
        ModelQuatBasis(q, p, rows);
        GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, p);
    }
}

} // namespace

// Multiplies the bone's pose at t onto the current world transform, so the caller must have opened
// a level for it. The origin lands on the pivot plus the keyed offset; ModelEvaluateBones takes
// the pivot off again once the attachments are placed.
void ModelBoneTransform(const ModelBone& bone, int32_t t) {
    const ModelKeyBlock* k = bone.keys;
    float p[3] = {bone.pivot[0], bone.pivot[1], bone.pivot[2]};
    if (HasKeys(bone, &ModelKeyBlock::positionKeys)) {
        float offset[3];
        ModelTrackVector(k->positionTimes, k->positions, k->positionKeys, t, offset);
        for (int i = 0; i < 3; ++i)
            p[i] += offset[i];
    }
    float q[4];
    const bool rotated = HasKeys(bone, &ModelKeyBlock::rotationKeys);
    if (rotated)
        ModelTrackRotation(k->rotationTimes, k->rotations, k->rotationKeys, t, q);
    RotateOrTranslate(rotated, q, p);
    Billboard(bone.flags);
    if (HasKeys(bone, &ModelKeyBlock::scaleKeys)) {
        float s[3];
        ModelTrackVector(k->scaleTimes, k->scales, k->scaleKeys, t, s);
        GrTransformScale3(GR_TRANSFORM_WORLD, s);
    }
}

// Blends two poses of one bone, w being the share of b2. The pivot and the billboard flags come
// from b1 alone. A side without keys still counts, as zero offset, identity rotation or unit
// scale: with w = 0.25, an offset of 4 in b1 and none in b2 gives 3.
void ModelBoneTransform2(const ModelBone& b1, int32_t t1, const ModelBone& b2, int32_t t2, float w) {
    const ModelKeyBlock* k1 = b1.keys;
    const ModelKeyBlock* k2 = b2.keys;
    float p[3] = {b1.pivot[0], b1.pivot[1], b1.pivot[2]};
    float v[3];
    if (HasKeys(b1, &ModelKeyBlock::positionKeys)) {
        ModelTrackVector(k1->positionTimes, k1->positions, k1->positionKeys, t1, v);
        for (int i = 0; i < 3; ++i)
            p[i] += (1 - w) * v[i];
    }
    if (HasKeys(b2, &ModelKeyBlock::positionKeys)) {
        ModelTrackVector(k2->positionTimes, k2->positions, k2->positionKeys, t2, v);
        for (int i = 0; i < 3; ++i)
            p[i] += w * v[i];
    }
    const bool r1 = HasKeys(b1, &ModelKeyBlock::rotationKeys);
    const bool r2 = HasKeys(b2, &ModelKeyBlock::rotationKeys);
    float q1[4], q2[4], q[4];
    memcpy(q1, kIdentityQuat, sizeof(q1));
    memcpy(q2, kIdentityQuat, sizeof(q2));
    if (r1)
        ModelTrackRotation(k1->rotationTimes, k1->rotations, k1->rotationKeys, t1, q1);
    if (r2)
        ModelTrackRotation(k2->rotationTimes, k2->rotations, k2->rotationKeys, t2, q2);
    if (r1 || r2)
        ModelQuatBlend(q1, q2, w, q);
    RotateOrTranslate(r1 || r2, q, p);
    Billboard(b1.flags);
    const bool s1 = HasKeys(b1, &ModelKeyBlock::scaleKeys);
    const bool s2 = HasKeys(b2, &ModelKeyBlock::scaleKeys);
    // Skipped when neither side has scale keys. With keys on one side the other counts as 1, so a
    // scale of 3 in b2 at w = 0.5 gives 2.
    if (s1 || s2) {
        float a[3], b[3], s[3];
        memcpy(a, kUnitScale, sizeof(a));
        memcpy(b, kUnitScale, sizeof(b));
        if (s1)
            ModelTrackVector(k1->scaleTimes, k1->scales, k1->scaleKeys, t1, a);
        if (s2)
            ModelTrackVector(k2->scaleTimes, k2->scales, k2->scaleKeys, t2, b);
        for (int i = 0; i < 3; ++i)
            s[i] = (1 - w) * a[i] + w * b[i];
        GrTransformScale3(GR_TRANSFORM_WORLD, s);
    }
}

// skeletonIndex is one-based: 0, or no sequence, means the model's own skeleton, and 1 means
// m_lineage[0]. An index beyond the lineage gives null, which callers must handle.
const CModelSkeletonRecord* ModelSequenceSkeleton(const CModel* model, const ModelSequence* sequence) {
    if (!sequence || !sequence->skeletonIndex)
        return model->m_skel;
    const CModelSkeletonRecord* skeleton = model->m_skel;
    if (sequence->skeletonIndex - 1 >= skeleton->m_lineageCount)
        return nullptr;
    return skeleton->m_lineage[sequence->skeletonIndex - 1];
}

namespace {

// The bone of a sequence's skeleton that stands for bone i of the model's skeleton;
// null when that skeleton has fewer bones.
const ModelBone* SequenceBone(const CModel* model, const ModelSequence* sequence, unsigned i) {
    const CModelSkeletonRecord* skeleton = ModelSequenceSkeleton(model, sequence);
    if (!skeleton || i >= skeleton->m_s.m_boneCount)
        return nullptr;
    return &skeleton->m_s.m_bones[i];
}

// Running positions in the geometry's and skeleton's lists. Bones do not name their records; they
// take the next ones in turn, so the lists must be in bone order and a skipped record must still
// advance its counter.
struct BonePass {
    CModel* model;
    const CModelGeometryRecord* geom;
    unsigned light = 0, actionPoint = 0, emitter = 0, streakEmitter = 0;
};

void PlaceLight(BonePass& pass) {
    const CModelGeometryRecord* geom = pass.geom;
    if (pass.light >= geom->m_lightCount) {
        ReportOverflow(pass.model, "light", pass.light + 1, geom->m_lightCount);
        return;
    }
    const MdlLight& record = geom->m_lights[pass.light];
    HGrLight light = pass.model->m_lights ? pass.model->m_lights[pass.light] : nullptr;
    // Advances before the null test, so a light that was never created does not shift the records
    // of the bones after it.
    ++pass.light;
    if (!light)
        return;
    if (record.type == 1)
        GrLightSetDirection(light, record.xyz, 1);
    else
        GrLightSetPosition(light, record.xyz, 1);
}

// A world-placed child gets its position, forward (0, 1, 0) and up (0, 0, -1) carried through the
// bone's transform. Any other child has its graphics model's transform 0 set from the bone's
// transform moved to the point, while its m_position keeps the point's untransformed coordinates.
void PlaceChildren(const ModelActionSlot& slot, const MdlActionPoint& point) {
    if (!slot.links)
        return;
    for (unsigned i = 0; i < slot.links->Count(); ++i) {
        CModel* child = slot.links->Data()[i];
        if (child->m_flags & MODEL_FLAG_WORLD_PLACED) {
            float p[3] = {point.xyz[0], point.xyz[1], point.xyz[2]};
            float axes[6] = {0, 1, 0, 0, 0, -1};
            GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, p);
            GrTransformVectors(GR_TRANSFORM_WORLD, 0, 2, axes);
            child->m_position = {p[0], p[1], p[2]};
            child->m_forward = {axes[0], axes[1], axes[2]};
            child->m_up = {axes[3], axes[4], axes[5]};
            child->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_ORIENTED;
            if (child->m_impostor)
                ImpostorSetPosition(child->m_impostor, child->m_position, child->m_forward, child->m_up);
        } else {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, point.xyz);
            if (child->m_grModel)
                GrModelSetTransform(child->m_grModel, 0);
            // Restores the bone's own transform, which the next child and the action point's
            // emitters still build on.
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            child->m_position = {point.xyz[0], point.xyz[1], point.xyz[2]};
        }
    }
}

// The cloud emitters hanging on action point `index`: each gets its transform relative
// to the slot its cloud draws in.
void PlaceCloudEmitters(BonePass& pass, unsigned index, const MdlActionPoint& point) {
    const CModelGeometryRecord* geom = pass.geom;
    CModel* model = pass.model;
    // The counter moves on only while the next emitter names this action point, so the emitters
    // must be sorted by action point. One that is out of order stops the run, and the count check
    // after the bone loop reports it.
    for (; pass.emitter < geom->m_emitterCount && geom->m_emitters[pass.emitter].actionPoint == index; ++pass.emitter) {
        const unsigned cloudIndex = geom->m_emitterCloud[pass.emitter];
        if (cloudIndex >= geom->m_cloudCount || !model->m_clouds || !model->m_clouds[cloudIndex].cloud)
            continue;
        // A negative slot means the cloud uses the transform at index m_transformSlotCount, one
        // past the slots numbered 0 to m_transformSlotCount - 1.
        const int32_t cloudSlot = geom->m_sClouds[cloudIndex].slot;
        const unsigned slot = cloudSlot < 0 ? geom->m_transformSlotCount : (unsigned)cloudSlot;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, point.xyz);
        // The second level is for the slot's transform; the inverse pop uses it up, so the single
        // plain pop below balances both pushes.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelGetTransform(model->m_grModel, slot);
        GrTransformPopInverse(GR_TRANSFORM_WORLD);
        GrCloudSetEmitterTransform(model->m_clouds[cloudIndex].cloud, geom->m_emitterOrdinal[pass.emitter]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

void PlaceStreakEmitters(BonePass& pass, unsigned index) {
    const CModelGeometryRecord* geom = pass.geom;
    for (; pass.streakEmitter < geom->m_streakCount && geom->m_streakEmitters[pass.streakEmitter].actionPointA == index;
         ++pass.streakEmitter) {
        const MdlStreakEmitter& record = geom->m_streakEmitters[pass.streakEmitter];
        if (!pass.model->m_streakState)
            continue;
        // The directions are copied afresh from the record in every pass because the transform
        // works in place; reusing last frame's vectors would pile one rotation on another.
        ModelStreakState& state = pass.model->m_streakState[pass.streakEmitter];
        memcpy(state.direction1, record.direction1, sizeof(state.direction1));
        memcpy(state.direction2, record.direction2, sizeof(state.direction2));
        GrTransformVectors(GR_TRANSFORM_WORLD, 0, 1, state.direction1);
        GrTransformVectors(GR_TRANSFORM_WORLD, 0, 1, state.direction2);
    }
}

void PlaceActionPoints(BonePass& pass, unsigned count) {
    CModel* model = pass.model;
    const ModelSkeletonFields& s = model->m_skel->m_s;
    const unsigned held = model->m_actionPoints ? model->m_actionPointCount : 0;
    for (unsigned c = 0; c < count; ++c) {
        const unsigned index = pass.actionPoint;
        // The index must fit both the model's slots and the skeleton's points. On a mismatch the
        // rest of this bone's points are dropped without moving the counter.
        if (index >= held || index >= s.m_actionPointCount) {
            ReportOverflow(model, "action point", index + 1, s.m_actionPointCount);
            return;
        }
        ++pass.actionPoint;
        const MdlActionPoint& point = s.m_actionPoints[index];
        ModelActionSlot& slot = model->m_actionPoints[index];
        PlaceChildren(slot, point);
        float p[3] = {point.xyz[0], point.xyz[1], point.xyz[2]};
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, p);
        slot.position = {p[0], p[1], p[2]};
        slot.key = point.key;
        PlaceCloudEmitters(pass, index, point);
        PlaceStreakEmitters(pass, index);
        float d[3] = {0, 1, 0};
        GrTransformVectors(GR_TRANSFORM_WORLD, 0, 1, d);
        slot.direction = {d[0], d[1], d[2]};
    }
}

// The deformer entries of bone i: a run of the list, which is sorted by bone.
void DeformerRun(const CModel* model, unsigned bone, unsigned* first, unsigned* end) {
    const ModelDeformer* d = model->m_deformers.Data();
    // The search depends on m_deformers being sorted by bone, and end is one past the run. For
    // entries on bones 2, 2, 5, bone 2 gives 0 and 2, while bone 3 gives 2 and 2, which is empty.
    const auto run = std::equal_range(d, d + model->m_deformers.Count(), ModelDeformer{{}, bone, 0},
                                      [](const ModelDeformer& a, const ModelDeformer& b) { return a.bone < b.bone; });
    *first = (unsigned)(run.first - d);
    *end = (unsigned)(run.second - d);
}

} // namespace

// Poses the whole skeleton, w being the share of the secondary sequence. The primary sequence's
// skeleton supplies the hierarchy, pivots and flags; the secondary one lends only its keys,
// matched by bone index.
void ModelEvaluateBones(CModel* model, float w) {
    const CModelSkeletonRecord* skel1 = ModelSequenceSkeleton(model, model->m_primary.sequence);
    const CModelSkeletonRecord* skel2 = w != 0 ? ModelSequenceSkeleton(model, model->m_secondary.sequence) : skel1;
    ASSERTMSG(skel1 && skel2, "skel1&&skel2");
    // Nothing has been pushed yet, so leaving here keeps the transform stack balanced. It also
    // skips the texture animations.
    if (!skel1 || !skel2)
        return;
    const int32_t t1 = (int32_t)model->m_primary.time;
    const int32_t t2 = (int32_t)model->m_secondary.time;
    BonePass pass{model, model->m_geom};
    unsigned slot = 0;
    const ModelSkeletonFields& s = skel1->m_s;
    // The levels this pass has opened on transform 2: a climb beyond them or a root depth
    // that differs from them (file data) would unbalance the caller's stack.
    unsigned depth = 0;
    for (unsigned i = 0; i < s.m_boneCount; ++i) {
        const ModelBone& bone = s.m_bones[i];
        unsigned climb = bone.flags & MODEL_BONE_CLIMB_MASK;
        if (climb > depth) {
            ReportOverflow(model, "a climb of", climb, depth);
            climb = depth;
        }
        GrTransformRevert(GR_TRANSFORM_WORLD, climb);
        // A bone closes climb levels and opens one. A root gives depth 1, its child with climb 0
        // gives 2, a sibling of that child with climb 1 stays at 2, and a new root with climb 2
        // returns to 1.
        depth = depth - climb + 1;
        unsigned first, end;
        DeformerRun(model, i, &first, &end);
        // Deformers replace the secondary sequence for this bone. Where the other skeleton has no
        // bone i, the bone is passed for both sides at weight 0, which leaves the primary pose.
        if (first != end) {
            for (unsigned d = first; d < end; ++d) {
                const ModelDeformer& def = model->m_deformers.Data()[d];
                const ModelBone* other = SequenceBone(model, def.state.sequence, i);
                ModelBoneTransform2(bone, t1, other ? *other : bone, (int32_t)def.state.time, other ? def.weight : 0);
            }
        } else if (w != 0) {
            const ModelBone* other = i < skel2->m_s.m_boneCount ? &skel2->m_s.m_bones[i] : nullptr;
            ModelBoneTransform2(bone, t1, other ? *other : bone, t2, other ? w : 0);
        } else {
            ModelBoneTransform(bone, t1);
        }
        if (bone.flags & MODEL_BONE_LIGHT)
            PlaceLight(pass);
        if (const unsigned points = (bone.flags >> MODEL_BONE_ACTION_SHIFT) & MODEL_BONE_ACTION_MASK)
            PlaceActionPoints(pass, points);
        // Comes after the lights and action points, whose coordinates count from the pivot. The
        // stored transform takes model-space vertices, so the pivot must come off first: a bone
        // without keys and with pivot (0, 0, 2) moves by +2 and then -2, leaving its vertices in
        // place.
        const float minus[3] = {-bone.pivot[0], -bone.pivot[1], -bone.pivot[2]};
        GrTransformTranslate(GR_TRANSFORM_WORLD, minus);
        // Slots are numbered without gaps: if bone 1 of bones 0, 1, 2 has no slot, bone 2 stores
        // into slot 1. The effect model receives the same numbering.
        if (!(bone.flags & MODEL_BONE_NO_SLOT)) {
            if (model->m_grModel)
                GrModelSetTransform(model->m_grModel, slot);
            if ((model->m_flags & MODEL_FLAG_EFFECT_MIRRORS) && model->m_grEffectModel)
                GrModelSetTransform(model->m_grEffectModel, slot);
            ++slot;
        }
    }
    const CModelGeometryRecord* geom = model->m_geom;
    // A counter short of its count means some emitters name action points that no bone reached, or
    // reached out of order.
    if (pass.emitter != geom->m_emitterCount)
        ReportOverflow(model, "cloud emitters up to", pass.emitter, geom->m_emitterCount);
    if (pass.streakEmitter != geom->m_streakCount)
        ReportOverflow(model, "streak emitters up to", pass.streakEmitter, geom->m_streakCount);
    if (s.m_rootDepth != (int32_t)depth)
        ReportOverflow(model, "a root depth of", (unsigned)s.m_rootDepth, depth);
    // Pops the levels counted in this pass, not the file's m_rootDepth, so a wrong value there is
    // logged but cannot unbalance the caller's stack.
    if (depth)
        GrTransformPop(GR_TRANSFORM_WORLD, depth);
    ModelEvaluateTextureAnimations(model, w);
}

// ---- texture animations ------------------------------------------------------------------------

namespace {

// The count test also protects the null times passed for an animation without keys.
int32_t LastKey(const uint32_t* times, unsigned count) {
    return count ? KeyTime(times, count - 1) : 0;
}

} // namespace

// Builds one texture transform per animation and stores it under the animation's index. The tracks
// come from the model's own skeleton, whatever skeleton the sequences use; a blend samples the
// same tracks at the two sequence times.
void ModelEvaluateTextureAnimations(CModel* model, float w) {
    const ModelSkeletonFields& s = model->m_skel->m_s;
    for (unsigned k = 0; k < s.m_texAnimCount; ++k) {
        const ModelTexAnim& anim = s.m_texAnims[k];
        const ModelTexAnimKeys* keys = anim.keys;
        const unsigned nT = keys ? keys->translationKeys : 0;
        const unsigned nS = keys ? keys->scaleKeys : 0;
        // Starts afresh for each animation, so nothing carries over from the one before.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        int32_t t1 = (int32_t)model->m_primary.time;
        bool twoTimes = w != 0;
        if (anim.flags & MODEL_TEXANIM_GLOBAL_TIME) {
            // The model time is unsigned: it wraps after 2^32 ticks, and taking the
            // modulo of the unsigned value keeps the animation running past 2^31.
            const int32_t lastT = LastKey(keys ? keys->translationTimes : nullptr, nT);
            const int32_t lastS = LastKey(keys ? keys->scaleTimes : nullptr, nS);
            // The longer track sets the loop. With last keys at 1000 and 400, a model time of 3250
            // gives t1 = 250; from 400 to the end of the loop the scale holds its last key. A
            // period of 0 or less would break the modulo, so time stays at 0.
            const int32_t period = lastT > lastS ? lastT : lastS;
            t1 = period > 0 ? (int32_t)(ModelState()->modelTime % (uint32_t)period) : 0;
            // A globally timed animation ignores the sequences, so there is no second time to
            // blend with.
            twoTimes = false;
        }
        const int32_t t2 = (int32_t)model->m_secondary.time;
        float p[3] = {anim.translation[0], anim.translation[1], anim.translation[2]};
        if (nT) {
            float v[3];
            ModelTrackVector(keys->translationTimes, keys->translations, nT, t1, v);
            const float a = twoTimes ? 1 - w : 1;
            for (int i = 0; i < 3; ++i)
                p[i] += a * v[i];
            if (twoTimes) {
                ModelTrackVector(keys->translationTimes, keys->translations, nT, t2, v);
                for (int i = 0; i < 3; ++i)
                    p[i] += w * v[i];
            }
        }
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, p);
        if (nS) {
            float s1[3], s2[3];
            ModelTrackVector(keys->scaleTimes, keys->scales, nS, t1, s1);
            if (twoTimes) {
                ModelTrackVector(keys->scaleTimes, keys->scales, nS, t2, s2);
                for (int i = 0; i < 3; ++i)
                    s1[i] = w * s2[i] + (1 - w) * s1[i];
            }
            GrTransformScale3(GR_TRANSFORM_TEXTURE, s1);
        }
        // The last step added acts first on a coordinate, so the scale works about the texture's
        // centre. The centre then lands on p: without scaling, p = (0.5, 0.5, 0) leaves the
        // texture where it was.
        const float centre[3] = {-0.5f, -0.5f, 0};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, centre);
        // The first translation cancels the centring, and is then followed by the flip and
        // halving. Read from the coordinate's side, x from -1 to 1 becomes 0 to 1 and y from 1 to
        // -1 becomes 0 to 1, after which the centring, scale and translation apply as for any
        // other texture.
        if (anim.flags & MODEL_TEXANIM_PROJECTION) {
            const float back[3] = {0.5f, 0.5f, 0};
            const float flip[3] = {0.5f, -0.5f, 1};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, back);
            GrTransformScale3(GR_TRANSFORM_TEXTURE, flip);
        }
        if (model->m_grModel)
            GrModelSetTextureTransform(model->m_grModel, k);
    }
}
