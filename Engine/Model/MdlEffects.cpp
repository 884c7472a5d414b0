// MdlEffects: the smaller things a model animates besides its bones, once per frame:
// which submodels, lights, clouds, cloths and action points are visible; the colour of
// each submodel; the shader constants of its binary materials; its clouds, cloths,
// lightnings, streaks and lights; the sounds its sequences start and the models they
// spawn.
//
// Everything here reads file data through the records' counts: an index one table of
// the file gives into another is checked where it is used, logged, and its object
// skipped, never followed outside its table. The visibility mask, the cloud
// accumulator, the sound arrays, the script values and the cloth mode persist in the
// model record; everything else is recomputed each frame. Times that loop on the
// global model time take the modulo of the unsigned 32-bit time, so a track keeps
// moving after 2^31 ticks (about six hours) of play.
#include "Engine/Model/MdlAnimLocal.h"
#include "Engine/Model/MdlTexLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Clouds advance in steps of at least this many ticks, which is 0.005 seconds at 100000 ticks per
// second.
constexpr uint32_t kCloudStepTicks = 500;
constexpr float kSecondsPerTick = 0.00001f;
constexpr float kClothGravity = 980.0f;
constexpr uint32_t kSoundFlags = 0x801, kSoundFlagsAlt = 0x2801;
constexpr uint32_t kMtl2SequenceTime = 0x4;  // a material's colour track runs on the sequence time
constexpr uint32_t kMtl2OwnRamp = 0x1;       // a material's colours went into the object's own ramp
constexpr uint32_t kConstSequenceTime = 0x1; // a constant's track runs on the sequence time
constexpr uint32_t kStreakSequenceTime = 0x8;
constexpr uint32_t kLightningFromSettings = 0x2, kLightningHeightOnly = 0x1;

// The object types a visibility list can name. Types 0 and 5 take the same path in SwitchObject.
enum : uint32_t { kVisGeoset = 0, kVisLight = 1, kVisCloud = 2, kVisActionPoint = 3, kVisCloth = 4, kVisGeoset5 = 5 };

void Shown(const CModel* model, FileDisplayName* shown) {
    ModelDisplayName(model->m_skel->GetName(), shown);
}

// The time of a track that loops on the global model time.
int32_t GlobalTime(const uint32_t* times, unsigned count) {
    if (!count)
        return 0;
    // With keys from 100 to 600 the span is 500, and a model time of 1230 gives 230. A track with
    // a single key has span 0, which would be a division by zero in the modulo, and stays at time
    // 0.
    const uint32_t span = times[count - 1] - times[0];
    return span ? (int32_t)(ModelState()->modelTime % span) : 0;
}

// The track of a 1-based index into a table; null when there is none.
ModelTrack TableTrack(const ModelTrackTable& table, uint32_t index1) {
    // Index 0 stands for "no track" and an index past the table is treated the same way, so
    // callers have one null test to make.
    return index1 && index1 <= table.count ? table.tracks[index1 - 1] : nullptr;
}

// Colour of a colour track as a graphics-core colour word (alpha in the top byte).
uint32_t TrackColorWord(ModelTrack track, bool sequenceTime, int32_t primaryTime, float alphaScale) {
    // The track must have keys; callers check that first. The bytes come as red, green, blue,
    // alpha and are packed with alpha on top, so (10, 20, 30, 255) becomes 0xFF0A141E.
    const unsigned keys = ModelTableTrackKeys(track);
    const uint32_t* times = ModelTableTrackTimes(track);
    const int32_t t = sequenceTime ? primaryTime : GlobalTime(times, keys);
    uint8_t c[4];
    ModelTrackColor(times, (const uint8_t*)ModelTableTrackValues(track), keys, t, alphaScale, c);
    return (uint32_t)c[3] << 24 | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}

// Clamps to 0 to 255 before the cast, as converting an out-of-range float to an integer is
// undefined. NaN fails both comparisons and gives 0. Fractions are cut off: 0.5 gives 127.
uint32_t SettingByte(float value) {
    const float scaled = 255.0f * value;
    return scaled >= 255.0f ? 255u : scaled > 0 ? (uint32_t)scaled : 0u;
}

// The material of each component, in submodel order (geosets, clouds, cloths,
// lightnings, streaks); kinds tell colours which rule applies.
enum ComponentKind { kGeoset, kCloud, kCloth, kLightning, kStreak };
struct Component {
    ComponentKind kind;
    uint32_t material;
};
// Calls f with each submodel's number and material. The numbers come purely from this order and
// these counts, so they must agree with how the model was assembled; a null handle inside a list
// still uses up its number. A list that does not exist takes no numbers at all.
template <class F>
void ForEachComponent(const CModel* model, F&& f) {
    const CModelGeometryRecord* g = model->m_geom;
    unsigned submodel = 0;
    for (uint32_t i = 0; g->m_geoHandles && i < g->m_geoCount; ++i)
        f(submodel++, Component{kGeoset, g->m_geosets[i].header.material});
    for (uint32_t i = 0; model->m_clouds && i < model->m_cloudCount; ++i)
        f(submodel++, Component{kCloud, g->m_sClouds[i].material});
    for (uint32_t i = 0; model->m_iCloths && i < g->m_clothCount; ++i)
        f(submodel++, Component{kCloth, ModelClothMaterial(g, i)});
    for (uint32_t i = 0; model->m_iLightnings && i < g->m_lightningCount; ++i)
        f(submodel++, Component{kLightning, g->m_lightnings[i].material});
    for (uint32_t i = 0; model->m_streaks && i < g->m_streakObjCount; ++i)
        f(submodel++, Component{kStreak, g->m_streaks[i].material});
}

// The first cloth submodel.
unsigned ClothBase(const CModel* model) {
    // Geosets come first and clouds second, so with 12 geosets and 3 clouds the first cloth is
    // submodel 15. The conditions repeat those of ForEachComponent and must stay equal to them.
    return (model->m_geom->m_geoHandles ? model->m_geom->m_geoCount : 0) + (model->m_clouds ? model->m_cloudCount : 0);
}

// ---- visibility ----------------------------------------------------------------------------------

// Logs a visibility object that names nothing, once per model.
struct CVisReport {
    // The mark sits in the model record and not in this struct, which is made anew each frame;
    // otherwise the same bad entry could fill the log.
    CModel* model;
    void Beyond(uint32_t type, uint32_t index, uint32_t count) {
        if (model->m_visObjectReported)
            return;
        model->m_visObjectReported = true;
        FileDisplayName shown;
        Shown(model, &shown);
        LogMsgAnsi(LOG_ERROR, "Model: %s: visibility object %u of type %u beyond the %u there are", shown.text, index,
                   type, count);
    }
};

// Carries one change of a track to one object. Geosets and cloths are switched directly in the
// graphics core, and lights too, while clouds and action points just get a flag that later steps
// of the same frame read.
void SwitchObject(CModel* model, const ModelVisObject& object, uint32_t on, CVisReport* report) {
    const CModelGeometryRecord* g = model->m_geom;
    switch (object.type) {
        case kVisGeoset:
        case kVisGeoset5:
            if (object.index >= g->m_geoCount)
                return report->Beyond(object.type, object.index, g->m_geoCount);
            if (model->m_grModel)
                GrModelSetSubmodelVisible(model->m_grModel, object.index, on);
            // An effect model showing normals or bone colours has the same submodel numbers as the
            // main one and is switched along with it. Other effect models lack the flag and are
            // left alone.
            if ((model->m_flags & MODEL_FLAG_EFFECT_MIRRORS) && model->m_grEffectModel)
                GrModelSetSubmodelVisible(model->m_grEffectModel, object.index, on);
            return;
        case kVisCloth:
            if (!model->m_iCloths || object.index >= g->m_clothCount)
                return report->Beyond(object.type, object.index, model->m_iCloths ? g->m_clothCount : 0);
            if (model->m_grModel)
                GrModelSetSubmodelVisible(model->m_grModel, ClothBase(model) + object.index, on);
            if ((model->m_flags & MODEL_FLAG_EFFECT_MIRRORS) && model->m_grEffectModel)
                GrModelSetSubmodelVisible(model->m_grEffectModel, ClothBase(model) + object.index, on);
            return;
        case kVisLight:
            if (!model->m_lights || object.index >= g->m_lightCount)
                return report->Beyond(object.type, object.index, model->m_lights ? g->m_lightCount : 0);
            if (HGrLight light = model->m_lights[object.index])
                on ? GrLightEnable(light) : GrLightDisable(light);
            return;
        case kVisCloud:
            if (!model->m_clouds || object.index >= model->m_cloudCount)
                return report->Beyond(object.type, object.index, model->m_clouds ? model->m_cloudCount : 0);
            // ModelStepClouds reads this for each emitter of the cloud. The cloud keeps being
            // updated while off.
            model->m_clouds[object.index].enabled = on;
            return;
        case kVisActionPoint:
            if (!model->m_actionPoints || object.index >= model->m_actionPointCount)
                return report->Beyond(object.type, object.index, model->m_actionPoints ? model->m_actionPointCount : 0);
            // Read by ModelStepClouds for the emitters on this point and by EndPoint for lightning
            // ends.
            model->m_actionPoints[object.index].enabled = on;
            return;
        default:
            MdlReportBadData("No valid case for switch variable 'vo->type'");
            return;
    }
}

// ---- sounds --------------------------------------------------------------------------------------

void ApplyScriptValues(const CModel* model, HSound sound) {
    // Gives a newly started sound all values set so far, since ModelSetSoundScriptValue reaches
    // just the sounds playing at the time of its call. A null sound ends the loop at once.
    for (unsigned v = 0; sound && v < model->m_scriptValues.Count(); ++v)
        SndSetScriptValue(sound, model->m_scriptValues.Data()[v].nameHash, model->m_scriptValues.Data()[v].value);
}

// Moves the sounds of one array to their places; closes and removes those that ended.
void MoveSounds(TArray<ModelSoundSlot>* sounds) {
    // Works in place: surviving slots are copied down over removed ones, and the count is cut at
    // the end. With slots A, B, C and B ended, C moves to place 1 and the count becomes 2.
    unsigned kept = 0;
    for (unsigned i = 0; i < sounds->Count(); ++i) {
        ModelSoundSlot slot = sounds->Data()[i];
        // The slot keeps its place in model space and a copy is transformed each time, so the
        // sound follows the model without adding up errors. The caller must have loaded the
        // model's world transform.
        float p[3] = {slot.position.x, slot.position.y, slot.position.z};
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, p);
        if (!slot.sound || !SndSetPosition(slot.sound, p)) {
            HandleCloseSafe(slot.sound);
            continue;
        }
        sounds->Data()[kept++] = slot;
    }
    ArraySetCount(sounds, kept);
}

} // namespace

// ---- the per-frame steps -------------------------------------------------------------------------

void ModelStepVisibility(CModel* model) {
    // Each track decides one bit of the model's visibility mask, and just the bits that changed
    // since the last frame are passed on to objects. The tracks come from the skeleton of the
    // primary sequence, the object lists from the geometry, matched by track number.
    const CModelSkeletonRecord* skeleton = ModelSequenceSkeleton(model, model->m_primary.sequence);
    if (!skeleton)
        return;
    const CModelGeometryRecord* g = model->m_geom;
    const int32_t t = (int32_t)model->m_primary.time;
    CVisReport report{model};
    // The mask has 32 bits, so tracks beyond the 32nd are not looked at.
    const unsigned tracks = std::min<uint32_t>(skeleton->m_s.m_visTrackCount, 32);
    for (unsigned i = 0; i < tracks; ++i) {
        const ModelVisTrack track = skeleton->m_s.m_visTracks[i];
        const uint32_t d = 1u << i;
        bool visible = false;
        // The track's words are: the number of another mask bit that has to be on, the key count,
        // the starting state, and then the key times. The mask changes during the loop, so a
        // dependence on a lower track sees this frame's value and one on a higher track sees the
        // last frame's.
        if (track && (model->m_visibility & (1u << (track[0] & 31))) && track[1]) {
            const unsigned interval = ModelKeyInterval(track + 3, track[1], t);
            // Visibility flips at each key. With the starting word 0 the even intervals are hidden
            // and the odd ones shown; with 1 it is the other way round.
            visible = (interval & 1) != (track[2] & 1);
        }
        const bool was = (model->m_visibility & d) != 0;
        if (visible == was)
            continue;
        // The bit is flipped even if no object list follows, because other tracks may depend on
        // it.
        model->m_visibility ^= d;
        // The geometry's object lists come from another section of the file than the
        // tracks: a track without a list switches nothing.
        if (i >= g->m_visListCount)
            continue;
        const ModelVisList& list = g->m_visLists[i];
        for (uint32_t k = 0; k < list.count; ++k)
            SwitchObject(model, list.objects[k], visible ? 1 : 0, &report);
    }
}

void ModelStepColors(CModel* model) {
    // Without colour tracks or a fresh colour change there is nothing to send, so most of the work
    // is skipped for a plain model.
    if (!(model->m_flags & (MODEL_FLAG_COLOR_TRACKS | MODEL_FLAG_COLORS_CHANGED)))
        return;
    const float alphaScale = model->m_currentAlpha / 255.0f;
    // The colour for submodels without a track: the fourth colour setting with the model's current
    // alpha.
    const uint32_t defaultColor = (uint32_t)model->m_currentAlpha << 24 | SettingByte(model->m_colors[3][0]) << 16 |
                                  SettingByte(model->m_colors[3][1]) << 8 | SettingByte(model->m_colors[3][2]);
    // Taken before the flag is cleared, since the pass over the submodels still has to know
    // whether the default colour is new.
    const bool changed = (model->m_flags & MODEL_FLAG_COLORS_CHANGED) != 0;
    model->m_flags &= ~MODEL_FLAG_COLORS_CHANGED;
    if ((model->m_flags & MODEL_FLAG_TINTED) || !model->m_grModel)
        return;
    const CModelSkeletonRecord* skeleton = ModelSequenceSkeleton(model, model->m_primary.sequence);
    const ModelTrackTable* tracks = skeleton ? &skeleton->m_s.m_colorTracks : nullptr;
    const CModelGeometryRecord* g = model->m_geom;
    const int32_t primaryTime = (int32_t)model->m_primary.time;
    ForEachComponent(model, [&](unsigned submodel, const Component& c) {
        if (c.kind == kStreak)
            return; // coloured by their emitters
        uint32_t flags2 = 0, track1 = 0;
        bool hasTrack = false;
        // Material numbers run through the layered materials first and then the binary ones. With
        // 10 layered and 4 binary, number 12 is binary material 2, and 14 belongs to neither and
        // has no track.
        if (c.material < g->m_layeredMtlCount) {
            const ModelLayeredMtl& m = g->m_layeredMtls[c.material];
            flags2 = m.flags2;
            track1 = m.colorTrackIndex1;
            hasTrack = track1 != 0;
            // A geoset or cloth whose layered material has a pixel shader ignores the colour track
            // and falls under the default colour.
            if ((c.kind == kGeoset || c.kind == kCloth) && m.pixelShader != 0)
                hasTrack = false;
        } else if (c.material - g->m_layeredMtlCount < g->m_binaryMtls.mtlCount) {
            const ModelBinaryMtl& m = g->m_binaryMtls.mtls[c.material - g->m_layeredMtlCount];
            flags2 = m.flags2;
            track1 = m.colorTrackIndex1;
            hasTrack = track1 != 0;
        }
        // For these clouds and lightnings the track's colours already sit in the object's own
        // ramp, and applying the track here would colour them twice.
        if ((c.kind == kCloud || c.kind == kLightning) && (flags2 & kMtl2OwnRamp))
            hasTrack = false;
        if (hasTrack) {
            // Stands in when the skeleton has no colour tracks at all: white with the model's
            // alpha. If there are tracks but this index finds none with keys, the submodel keeps
            // the colour it had.
            uint32_t color = (uint32_t)(255.0f * alphaScale) << 24 | 0xFFFFFF;
            if (tracks && tracks->count) {
                ModelTrack track = TableTrack(*tracks, track1);
                if (!track || !ModelTableTrackKeys(track))
                    return;
                color = TrackColorWord(track, flags2 & kMtl2SequenceTime, primaryTime, alphaScale);
            }
            GrModelSetSubmodelColor(model->m_grModel, submodel, &color);
        } else if (changed) {
            // Sent just on a change, while the colour of a track is sent on every run because it
            // may move each frame.
            GrModelSetSubmodelColor(model->m_grModel, submodel, &defaultColor);
        }
    });
}

void ModelStepConstants(CModel* model) {
    // Works in two passes. The first evaluates each constant once into a shared table, the second
    // hands the values to the submodels whose materials use them, so a constant used by many
    // submodels is computed a single time.
    if (!(model->m_flags & MODEL_FLAG_BINARY_MTLS) || !model->m_grModel)
        return;
    const CModelGeometryRecord* g = model->m_geom;
    const ModelBinaryMtls& binary = g->m_binaryMtls;
    if (!binary.constCount)
        return;
    const CModelSkeletonRecord* skeleton = ModelSequenceSkeleton(model, model->m_primary.sequence);
    const int32_t primaryTime = (int32_t)model->m_primary.time;
    TArray<float> values;
    ArraySetCount(&values, binary.constCount * 4);
    for (uint32_t k = 0; k < binary.constCount; ++k) {
        const ModelBinaryConst& c = binary.consts[k];
        float* out = &values.Data()[k * 4];
        // Zero is the value of a constant with no skeleton, no track or no keys; it is written
        // first so that the early exits below leave defined numbers behind.
        std::fill(out, out + 4, 0.0f);
        if (!skeleton)
            continue;
        const ModelSkeletonFields& s = skeleton->m_s;
        // Two bits choose the table and with it the form of the values: 6 alpha bytes, 2 single
        // floats, 4 colours, 0 vectors of four floats.
        const uint32_t kind = c.flags & 0x6;
        const ModelTrackTable& table = kind == 0x6   ? s.m_alphaTracks
                                       : kind == 0x2 ? s.m_floatTracks
                                       : kind == 0x4 ? s.m_colorTracks
                                                     : s.m_vectorTracks;
        ModelTrack track = TableTrack(table, c.trackIndex1);
        const unsigned keys = track ? ModelTableTrackKeys(track) : 0;
        if (!keys)
            continue;
        const uint32_t* times = ModelTableTrackTimes(track);
        const int32_t t = (c.flags & kConstSequenceTime) ? primaryTime : GlobalTime(times, keys);
        if (kind == 0x6) {
            const uint8_t* bytes = (const uint8_t*)ModelTableTrackValues(track);
            // The byte of the current key interval is used as it stands, so alpha constants jump
            // from key to key without blending, and the one value fills all four components.
            std::fill(out, out + 4, bytes[ModelKeyInterval(times, keys, t)] / 255.0f);
        } else if (kind == 0x2) {
            std::fill(out, out + 4, ModelTrackFloat(times, (const float*)ModelTableTrackValues(track), keys, t));
        } else if (kind == 0x4) {
            uint8_t color[4];
            // The alpha scale is 1 here: the constant takes the colour as stored, and the model's
            // fading does not enter it.
            ModelTrackColor(times, (const uint8_t*)ModelTableTrackValues(track), keys, t, 1.0f, color);
            for (int i = 0; i < 4; ++i)
                out[i] = color[i] / 255.0f;
        } else {
            ModelTrackLinear(times, (const float*)ModelTableTrackValues(track), keys, 4, t, out);
        }
    }
    // The constants each material takes are those of the list in use: below alpha 255
    // the second list (whose replacements may name other constants or none), unless the
    // model is tinted and keeps its main list.
    const bool second = model->m_currentAlpha < MODEL_ALPHA_OPAQUE && !(model->m_flags & MODEL_FLAG_TINTED);
    const ModelMtlList* list = second ? model->m_mtls2 : model->m_mtls;
    if (!list)
        return;
    ForEachComponent(model, [&](unsigned submodel, const Component& c) {
        // Layered materials take no constants from here. The other tests keep the material inside
        // both the binary table and the list in use, which may be shorter.
        if (c.material < g->m_layeredMtlCount || c.material - g->m_layeredMtlCount >= binary.mtlCount ||
            c.material >= list->count || c.material >= list->rangeEnd.size())
            return;
        const uint32_t end = std::min(list->rangeEnd[c.material], list->indices.Count());
        for (uint32_t k = list->rangeStart[c.material]; k < end; ++k) {
            // A list entry is an index into the constants, and the constant's own constId is what
            // the graphics core is told. The index comes from the file and is checked before it is
            // used on the value table.
            const uint32_t index = list->indices.Data()[k];
            if (index < binary.constCount)
                GrModelSetSubmodelValue(model->m_grModel, submodel, binary.consts[index].constId,
                                        &values.Data()[index * 4]);
        }
    });
}

int ModelStepClouds(CModel* model, uint32_t t) {
    // Frames are gathered until a step is due. At 200 ticks a frame the sums are 200, 400 and 600,
    // so the third frame steps by 0.006 seconds. The result 1 on the waiting frames keeps the
    // caller from taking the clouds for finished.
    model->m_cloudAccumulator += t;
    if (model->m_cloudAccumulator < kCloudStepTicks)
        return 1;
    const CModelGeometryRecord* g = model->m_geom;
    const float seconds = (float)model->m_cloudAccumulator * kSecondsPerTick;
    // The whole sum has gone into seconds, so no remainder is carried over.
    model->m_cloudAccumulator = 0;
    int alive = 0;
    TArray<uint32_t> switches;
    for (uint32_t i = 0; model->m_clouds && i < model->m_cloudCount; ++i) {
        ArraySetCount(&switches, 0);
        // Collects one switch for each emitter of this cloud, in the order the emitters have in
        // the geometry; GrCloudUpdate receives them as a plain list with no emitter numbers.
        for (uint32_t e = 0; e < g->m_emitterCount; ++e) {
            if (g->m_emitterCloud[e] != i)
                continue;
            const uint32_t point = g->m_emitters[e].actionPoint;
            // An emitter whose action point does not exist counts as on. It is held back just by a
            // point that exists and is switched off.
            const bool pointOn =
                !model->m_actionPoints || point >= model->m_actionPointCount || model->m_actionPoints[point].enabled;
            ArrayAdd(&switches, (uint32_t)(model->m_clouds[i].enabled && pointOn ? 1 : 0));
        }
        if (!model->m_clouds[i].cloud)
            continue;
        const float wind[3] = {ModelState()->wind.x, ModelState()->wind.y, ModelState()->wind.z};
        // One cloud still reporting life is enough for the model to count as having live clouds.
        if (GrCloudUpdate(model->m_clouds[i].cloud, seconds, wind, switches.Count(), switches.Data()))
            alive = 1;
    }
    return alive;
}

void ModelStepCloths(CModel* model, uint32_t t, int allowModeSwitch) {
    const CModelGeometryRecord* g = model->m_geom;
    if (!model->m_iCloths)
        return;
    const uint32_t level = model->m_state & MODEL_STATE_LOD_MASK;
    const bool reduced = level == 2 || level == 4;
    // Compares the wanted mode with the one recorded in the model state, so GrClothSetLod is
    // called on a change and not every frame. When the caller forbids switching, the cloths stay
    // in their present mode.
    if (allowModeSwitch && reduced != ((model->m_state & MODEL_STATE_CLOTHS_REDUCED) != 0)) {
        for (uint32_t i = 0; i < g->m_clothCount; ++i) {
            if (model->m_iCloths[i])
                GrClothSetLod(model->m_iCloths[i], reduced ? 1 : 0);
        }
        model->m_state ^= MODEL_STATE_CLOTHS_REDUCED;
    }
    const MathVec3& wind = ModelState()->wind;
    for (uint32_t i = 0; i < g->m_clothCount; ++i) {
        // The cloth's bytes are a raw record from the file; it has to be long enough for the
        // fields copied out below.
        if (!model->m_iCloths[i] || g->m_clothBytes[i] < MdlRecordSize<MdlCloth>())
            continue;
        float scale;
        uint8_t rigidness;
        // Copied with memcpy because a field in a byte buffer need not be aligned for its type.
        memcpy(&scale, g->m_cloths[i] + MdlFieldOffset(&MdlCloth::scale), sizeof(scale));
        memcpy(&rigidness, g->m_cloths[i] + MdlFieldOffset(&MdlCloth::rigidness), sizeof(rigidness));
        if (!(rigidness > 0 && rigidness < 32))
            MdlReportBadData("pCloth->rigidness > 0 && pCloth->rigidness < 32");
        // Wind is divided by the cloth's scale and gravity multiplied by it: at scale 2 a wind of
        // 100 along x counts as 50, and gravity as 1960.
        const float force[3] = {wind.x / scale, wind.y / scale, wind.z / scale + kClothGravity * scale};
        GrClothUpdate(model->m_iCloths[i], (float)t * kSecondsPerTick, rigidness, model->m_grModel,
                      ClothBase(model) + i, force, scale);
    }
}

namespace {

// A lightning end point: its action point's world place, or a colour setting, taken
// into model space.
// An action point the bones have not placed yet stands at +infinity: it counts as off
// and gives the origin, so no infinite point reaches an effect's geometry or bounds.
bool EndPoint(const CModel* model, uint32_t actionPoint, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!model->m_actionPoints || actionPoint >= model->m_actionPointCount)
        return false;
    const ModelActionSlot& slot = model->m_actionPoints[actionPoint];
    if (!std::isfinite(slot.position.x) || !std::isfinite(slot.position.y) || !std::isfinite(slot.position.z))
        return false;
    out[0] = slot.position.x;
    out[1] = slot.position.y;
    out[2] = slot.position.z;
    // The position is filled in for a switched-off point as well; the result says whether the
    // point is on. Callers that want the place alone can ignore the result.
    return slot.enabled != 0;
}

// Unlike EndPoint this does not ask whether the point is on, so a streak goes on following a
// switched-off point.
bool Placed(const CModel* model, uint32_t actionPoint) {
    if (!model->m_actionPoints || actionPoint >= model->m_actionPointCount)
        return false;
    const MathVec3& p = model->m_actionPoints[actionPoint].position;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The setting holds a world position. The 1 as second argument, where MoveSounds passes 0, runs
// the transform backwards from world to model. It uses the world transform in place at the time of
// the call.
void SettingInModelSpace(const CModel* model, unsigned setting, float out[3]) {
    out[0] = model->m_colors[setting][0];
    out[1] = model->m_colors[setting][1];
    out[2] = model->m_colors[setting][2];
    GrTransformPoints(GR_TRANSFORM_WORLD, 1, 1, out);
}

constexpr uint32_t kLightningShape[] = {0, 1, 2, 0, 0};

// Types 0 to 2 map to themselves; 3 and 4 are in the table as 0, and anything larger gets 0
// without reading past it.
uint32_t LightningShape(uint32_t type) {
    return type < 5 ? kLightningShape[type] : 0;
}

} // namespace

void ModelStepLightnings(CModel* model, uint32_t t) {
    const CModelGeometryRecord* g = model->m_geom;
    if (!model->m_iLightnings)
        return;
    // Sources and targets of all lightnings lie in two flat tables, and these cursors run on from
    // one lightning to the next. If lightning 0 has 2 sources and lightning 1 has 3, they use
    // entries 0 to 1 and 2 to 4. A missing lightning must therefore still step through its
    // entries.
    uint32_t source = 0, target = 0;
    for (uint32_t i = 0; i < g->m_lightningCount; ++i) {
        const MdlLightning& l = g->m_lightnings[i];
        HGrLightning lightning = model->m_iLightnings[i];
        if (!lightning)
            MdlReportBadData("m_iLightnings[i]");
        uint32_t sourceMask = 0, targetMask = 0;
        for (uint32_t k = 0; k < l.sources && source < g->m_lightningSourceCount; ++k, ++source) {
            const MdlLightningSource& s = g->m_lightningSources[source];
            float p[3];
            const bool on = EndPoint(model, s.actionPoint, p);
            // The setting replaces the place but not the state: whether this end is active still
            // comes from its action point.
            if (l.flags & kLightningFromSettings)
                SettingInModelSpace(model, 1, p);
            // The masks have 32 bits. Further ends get their position but no bit, and the test
            // avoids a shift by 32 or more, which is undefined.
            if (on && k < 32)
                sourceMask |= 1u << k;
            if (lightning)
                GrLightningSetSource(lightning, k, LightningShape(s.type), s.value, GrRange{0, 0}, p, s.count);
        }
        for (uint32_t k = 0; k < l.targets && target < g->m_lightningTargetCount; ++k, ++target) {
            const MdlLightningTarget& tg = g->m_lightningTargets[target];
            float p[3];
            const bool on = EndPoint(model, tg.actionPoint, p);
            // Either the whole target comes from the third colour setting, or just its height does
            // and x and y stay those of the action point. The first flag wins if both are set.
            if (l.flags & kLightningFromSettings) {
                SettingInModelSpace(model, 2, p);
            } else if (l.flags & kLightningHeightOnly) {
                float s2[3];
                SettingInModelSpace(model, 2, s2);
                p[2] = s2[2];
            }
            if (on && k < 32)
                targetMask |= 1u << k;
            if (lightning)
                GrLightningSetTarget(lightning, k, LightningShape(tg.type), GrRange{tg.value, tg.value}, p);
        }
        // Comes last so that the update works with the end points of this frame.
        if (lightning)
            GrLightningUpdate(lightning, (float)t * kSecondsPerTick, sourceMask, targetMask);
    }
}

void ModelStepStreaks(CModel* model, uint32_t t) {
    const CModelGeometryRecord* g = model->m_geom;
    if (!model->m_streaks || !model->m_streakState)
        return;
    const float alphaScale = model->m_currentAlpha / 255.0f;
    const CModelSkeletonRecord* skeleton = ModelSequenceSkeleton(model, model->m_primary.sequence);
    for (uint32_t e = 0; e < g->m_streakCount; ++e) {
        const MdlStreakEmitter& emitter = g->m_streakEmitters[e];
        // The build skipped an emitter whose streak the geometry lacks.
        if (emitter.streak >= g->m_streakObjCount || !model->m_streaks[emitter.streak])
            continue;
        HGrStreak streak = model->m_streaks[emitter.streak];
        const ModelStreakState& state = model->m_streakState[e];
        // A ribbon between points that are not placed yet would start at infinity.
        if (!Placed(model, emitter.actionPointA) || !Placed(model, emitter.actionPointB))
            continue;
        // Each emitter works under its own copy of the world transform, which is dropped again
        // before the next one, as streaks can ride on different slots.
        GrTransformPush(GR_TRANSFORM_WORLD);
        if (model->m_grModel) {
            // A negative slot means the streak has no bone of its own; the slot number equal to
            // the count is asked for instead.
            const int32_t slot = g->m_streaks[emitter.streak].slot;
            GrModelGetTransform(model->m_grModel, slot < 0 ? g->m_transformSlotCount : (unsigned)slot);
        }
        float a[3], b[3];
        // The results are not needed: Placed has already made sure that both points exist and are
        // finite, and a switched-off point still gives its place.
        EndPoint(model, emitter.actionPointA, a);
        EndPoint(model, emitter.actionPointB, b);
        // The action points are taken backwards through the transform loaded above, into the space
        // in which the streak is drawn.
        GrTransformPoints(GR_TRANSFORM_WORLD, 1, 1, a);
        GrTransformPoints(GR_TRANSFORM_WORLD, 1, 1, b);
        // Copies, because the transform writes in place and the stored directions must stay as
        // they are for the next frame.
        float d1[3] = {state.direction1[0], state.direction1[1], state.direction1[2]};
        float d2[3] = {state.direction2[0], state.direction2[1], state.direction2[2]};
        GrTransformVectors(GR_TRANSFORM_WORLD, 1, 1, d1);
        GrTransformVectors(GR_TRANSFORM_WORLD, 1, 1, d2);
        GrStreakUpdateEmitter(streak, emitter.emitter, (float)t * kSecondsPerTick, a, d1, b, d2);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        if (state.colorTrack1 && skeleton) {
            ModelTrack track = TableTrack(skeleton->m_s.m_colorTracks, state.colorTrack1);
            if (track && ModelTableTrackKeys(track)) {
                const uint32_t color = TrackColorWord(track, emitter.flags & kStreakSequenceTime,
                                                      (int32_t)model->m_primary.time, alphaScale);
                GrStreakSetColor(streak, emitter.emitter, &color);
            }
        }
    }
    // Done after all emitters, since several of them can feed the same streak and its bounds have
    // to cover them all.
    for (uint32_t i = 0; i < g->m_streakObjCount; ++i) {
        if (model->m_streaks[i])
            GrStreakUpdateBounds(model->m_streaks[i]);
    }
}

void ModelStepLights(CModel* model, uint32_t) {
    const CModelGeometryRecord* g = model->m_geom;
    const int32_t t = (int32_t)model->m_primary.time;
    for (uint32_t a = 0; a < g->m_lightAnimCount; ++a) {
        const ModelLightAnim& anim = g->m_lightAnims[a];
        const MdlLightAnimHeader& h = anim.header;
        // Light numbers count from 1 in the file, so 0 is an error and must be caught before 1 is
        // subtracted, or it would wrap to a huge index.
        if (!h.light) {
            MdlReportBadData("anim->lightId");
            continue;
        }
        const uint32_t index = h.light - 1;
        if (index >= g->m_lightCount) {
            MdlReportBadData("lightIndex<m_geom->m_lightCount");
            continue;
        }
        if (!model->m_lights || !model->m_lights[index])
            continue;
        const MdlLight& light = g->m_lights[index];
        // The light's fixed values are the starting point, and a channel with no keys keeps them.
        uint8_t rgb[3] = {light.red, light.green, light.blue};
        if (h.colorKeys) {
            unsigned at;
            // Gives the key before the current time and the fraction of the way to the next one.
            // Each key has three colour bytes. Going from 100 to 200 at a fraction of 0.25 gives
            // 125.
            const float f = ModelKeyFind(anim.times[0], h.colorKeys, t, &at);
            const uint8_t* k0 = anim.colors + at * 3;
            // A single key has no successor, so it is blended with itself.
            const uint8_t* k1 = h.colorKeys > 1 ? k0 + 3 : k0;
            for (int i = 0; i < 3; ++i)
                rgb[i] = (uint8_t)(k0[i] + f * ((float)k1[i] - k0[i]));
        }
        // Time list 0 belongs to the colour, which is why channel k of these three uses time list
        // k + 1 but value list k.
        const uint32_t counts[3] = {h.intensityKeys, h.rangeStartKeys, h.rangeEndKeys};
        float v[3] = {light.intensity, light.rangeStart, light.rangeEnd};
        for (int k = 0; k < 3; ++k) {
            if (counts[k])
                v[k] = ModelTrackFloat(anim.times[k + 1], anim.values[k], counts[k], t);
        }
        const uint32_t color = 0xFF000000u | (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
        GrLightSetColor(model->m_lights[index], color, v[0]);
        // A range end of 0 is not passed on, and the light keeps the range it has.
        if (v[2] != 0)
            GrLightSetRange(model->m_lights[index], v[1], v[2]);
    }
}

void ModelStepSounds(CModel* model) {
    if (!(model->m_flags & MODEL_FLAG_LIVE_SOUNDS))
        return;
    // Cleared first and set again below if any sound is left, so that a model whose sounds have
    // all ended costs nothing on later frames. ModelFireSoundEvents sets it when a new one starts.
    model->m_flags &= ~MODEL_FLAG_LIVE_SOUNDS;
    GrTransformPush(GR_TRANSFORM_WORLD);
    ModelLoadWorldTransform(model);
    MoveSounds(&model->m_sounds);
    MoveSounds(&model->m_ambientSounds);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    if (model->m_sounds.Count() || model->m_ambientSounds.Count())
        model->m_flags |= MODEL_FLAG_LIVE_SOUNDS;
}

// ---- events --------------------------------------------------------------------------------------

void ModelFireSoundEvents(CModel* model, int64_t from, int64_t to, const ModelSeqState& state) {
    const ModelSkeletonFields& s = model->m_skel->m_s;
    if ((model->m_flags & MODEL_FLAG_NO_SOUNDS) || !s.m_soundEventCount || !state.sequence)
        return;
    // The event table is keyed by sequence number in this model's own skeleton. A sequence that
    // lives in another skeleton has no number here and starts no sounds.
    if (state.sequence < s.m_sequences || state.sequence >= s.m_sequences + s.m_seqCount)
        return;
    const uint32_t seqIndex = (uint32_t)(state.sequence - s.m_sequences);
    // The sequence numbers must be sorted for this search. In {0, 0, 2, 2, 5} sequence 2 starts at
    // entry 2, and the loop below ends at entry 4, where the number changes.
    const uint32_t* first = std::lower_bound(s.m_soundSeqIndex, s.m_soundSeqIndex + s.m_soundEventCount, seqIndex);
    bool logged = false;
    GrTransformPush(GR_TRANSFORM_WORLD);
    ModelLoadWorldTransform(model);
    for (unsigned i = (unsigned)(first - s.m_soundSeqIndex);
         i < s.m_soundEventCount && s.m_soundSeqIndex[i] == seqIndex; ++i) {
        const ModelSoundEvent& event = s.m_soundEvents[i];
        // The window includes from and excludes to, so two windows that meet at a time play an
        // event there once. Leaving the loop at the first late event relies on the events of a
        // sequence being in order of time.
        if ((int64_t)event.time >= to)
            break;
        if ((int64_t)event.time < from)
            continue;
        // A bad path index skips the one event, and the report is made once per call however many
        // events have one.
        if (event.soundPath >= s.m_soundPaths.count) {
            if (!logged)
                MdlReportBadData("pathIndex<m_skel->m_soundPathCount");
            logged = true;
            continue;
        }
        char16_t path[260];
        ModelJoinPath(model->m_skel, s.m_soundPaths.names[event.soundPath], path, 260);
        // Both places are needed: the world place to start the sound now, and the local one for
        // MoveSounds to transform afresh as the model moves.
        const MathVec3 local{(float)event.xyz[0], (float)event.xyz[1], (float)event.xyz[2]};
        float world[3] = {local.x, local.y, local.z};
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, world);
        HSound sound =
            SndPlay3d(path, (model->m_flags & MODEL_FLAG_SOUND_ALT) ? kSoundFlagsAlt : kSoundFlags, world, event.value);
        ArrayAdd(&model->m_sounds, ModelSoundSlot{sound, local});
        // Applied at once, as the sound has missed all values that were set before it started.
        ApplyScriptValues(model, sound);
        model->m_flags |= MODEL_FLAG_LIVE_SOUNDS;
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ModelFireSpawnEvents(CModel* model, int64_t from, int64_t to, const ModelSeqState& state) {
    const CModelSkeletonRecord* skeleton = ModelSequenceSkeleton(model, state.sequence);
    if (!skeleton)
        return;
    const ModelSkeletonFields& s = skeleton->m_s;
    if (!s.m_spawnCount)
        return;
    const uint32_t* times = s.m_spawnTimes;
    unsigned i = 0;
    // Times are expected in rising order: this passes over those before the window, and the next
    // loop stops at the first one at or after its end. The 64-bit comparison keeps large unsigned
    // times from turning negative.
    while (i < s.m_spawnCount && (int64_t)times[i] < from)
        ++i;
    // The last argument tells spawns stamped for the build of the model (0) from those at a time
    // within the sequence (1).
    for (; i < s.m_spawnCount && (int64_t)times[i] < to; ++i)
        ModelSpawnEvent(model, skeleton, i, times[i] == MDL_SPAWN_AT_BUILD ? 0 : 1);
}

// ---- script values -------------------------------------------------------------------------------

void ModelSetSoundScriptValue(HModel handle, uint32_t nameHash, int32_t value) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    TArray<ModelScriptValue>& values = model->m_scriptValues;
    ModelScriptValue* begin = values.Data();
    ModelScriptValue* end = begin + values.Count();
    // The values are kept sorted by name hash, which this search needs and the insertion below
    // preserves. A hash therefore occurs at most once.
    ModelScriptValue* at = std::lower_bound(begin, end, nameHash,
                                            [](const ModelScriptValue& v, uint32_t hash) { return v.nameHash < hash; });
    // Worked out before the array grows, because ArrayAdd may move the storage and leave the
    // pointers pointing at the old one.
    const unsigned index = (unsigned)(at - begin);
    if (at != end && at->nameHash == nameHash) {
        // Nothing to send: playing sounds got this value when it was set or when they started.
        if (at->value == value)
            return;
        at->value = value;
    } else {
        // An empty entry is added at the end and the tail moves up by one to open the gap.
        // Inserting at place 1 into three values makes the count 4 and moves 4 - 1 - 1 = 2
        // entries.
        ArrayAdd(&values, ModelScriptValue{});
        memmove(&values.Data()[index + 1], &values.Data()[index],
                (values.Count() - 1 - index) * sizeof(ModelScriptValue));
        values.Data()[index] = {nameHash, value};
    }
    // Sounds already playing, from sequences and ambient ones alike, are told at once; later ones
    // get the value through ApplyScriptValues.
    for (TArray<ModelSoundSlot>* sounds : {&model->m_sounds, &model->m_ambientSounds}) {
        for (unsigned i = 0; i < sounds->Count(); ++i) {
            if (sounds->Data()[i].sound)
                SndSetScriptValue(sounds->Data()[i].sound, nameHash, value);
        }
    }
}

// ---- the step's order ----------------------------------------------------------------------------

void ModelEffectsMoveSounds(CModel* model) {
    ModelStepSounds(model);
}

// Visibility has to come before clouds and lightnings, which read the enabled flags it sets;
// otherwise they would lag a frame behind the tracks. Sounds are not part of this step and are
// moved through ModelEffectsMoveSounds.
void ModelEffectsStep(CModel* model, uint32_t ticks, uint32_t callerFlags) {
    ModelStepColors(model);
    ModelStepConstants(model);
    ModelStepVisibility(model);
    if (model->m_clouds && model->m_cloudCount) {
        // The flag records whether the clouds still have something alive, as ModelStepClouds
        // reports it.
        if (ModelStepClouds(model, ticks))
            model->m_flags |= MODEL_FLAG_LIVE_CLOUDS;
        else
            model->m_flags &= ~MODEL_FLAG_LIVE_CLOUDS;
    }
    // The caller's "no detail" flag forbids a change of cloth mode in this step, but the cloths
    // are still moved.
    ModelStepCloths(model, ticks, !(callerFlags & MODEL_ANIMATE_NO_DETAIL));
    ModelStepLightnings(model, ticks);
    ModelStepStreaks(model, ticks);
    ModelStepLights(model, ticks);
}
