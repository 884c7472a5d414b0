// MdlBuild: turns a model record whose file records are loaded into drawable
// graphics-core objects: one graphics-core model whose submodels are, in this order,
// the geosets, the particle clouds, the cloths, the lightnings and the streaks, each
// with its material; the lights; the ambient sounds; the bindings between the
// geometry's materials and the skeleton's tracks; and the model a skeleton spawns at
// build time. A model whose files give nothing to draw becomes a placeholder.
//
// Every index that one table of the file gives into another is checked where it is
// used: a bad one is logged (once per model) and its object skipped, never followed
// outside its table. Checks of file values that the program's own data would never
// fail are logged and the build goes on. Build-time spawns nest at most eight deep, so
// a file that spawns itself ends.
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstring>

namespace {

// Passed unchanged to SndPlay3d for the ambient sounds started in StartAmbientSounds.
constexpr uint32_t kAmbientSoundFlags = 0x811;
constexpr float kPlaceholderRadius = 36.0f;
constexpr float kPlaceholderRange[2] = {-72.0f, 0.0f};
constexpr unsigned kPlaceholderRings = 4;
// The two tags share the top three bits and differ in the fourth. ModelBuild puts one of them over
// the archive file id, so the tag tells whether the geometry record had a name.
constexpr uint32_t kNamedGeometryTag = 0xF0000000;
constexpr uint32_t kUnnamedGeometryTag = 0xE0000000;
constexpr uint32_t kDeviceCapClothNormals = 0x100;
constexpr unsigned kDeviceCapsMetric = 19;

// File value -> graphics-core value.
constexpr uint32_t kLightType[] = {GR_LIGHT_OMNI, GR_LIGHT_DIRECTIONAL, GR_LIGHT_OMNI, GR_LIGHT_OMNI, GR_LIGHT_OMNI};
// The last two entries swap places: file type 3 becomes 4 and file type 4 becomes 3. Code that
// reads emitter.type straight from the record, such as ModelAttachClouds, compares file values and
// not these.
constexpr uint32_t kEmitterType[] = {0, 1, 2, 4, 3};
constexpr uint32_t kLightningType[] = {0, 1, 2, 0, 0};

template <size_t N>
uint32_t MapType(const uint32_t (&table)[N], uint32_t value, uint32_t other) {
    // The bound comes from the table's own size, so adding an entry needs no other change. With
    // kEmitterType, value 3 gives 4, and value 5 lies beyond the five entries and gives the
    // caller's fallback.
    return value < N ? table[value] : other;
}

// 1-based index of the track with the hash in a table (0 when none has it).
uint32_t FindTrack(const ModelTrackTable& table, uint32_t hash) {
    // Hash 0 means "no track", so the loop does not start and the result is 0. The first match
    // wins, and null entries are passed over. Users of the result must subtract 1 before indexing.
    for (uint32_t i = 0; hash && i < table.count; ++i) {
        if (table.tracks[i] && table.tracks[i][0] == hash)
            return i + 1;
    }
    return 0;
}

// Index of the texture animation with the hash (0 when none).
uint32_t FindTexAnim(const CModelSkeletonRecord* skeleton, uint32_t hash) {
    // Unlike FindTrack the result is 0-based and hash 0 is not filtered, so a miss looks the same
    // as a hit on entry 0. The callers test the hash for zero before they ask.
    for (uint32_t i = 0; i < skeleton->m_s.m_texAnimCount; ++i) {
        if (skeleton->m_s.m_texAnims[i].hash == hash)
            return i;
    }
    return 0;
}

// Logs a bad index of one table into another, once per model and kind.
struct CBadIndexLog {
    const CModelSkeletonRecord* skeleton;
    // Indexed by the kind passed to Report, which must stay below 3: sound files use 0 and streaks
    // use 2. The marks live as long as the object, so one object has to serve the whole loop for
    // its kind to be logged once.
    bool logged[3] = {};
    void Report(unsigned kind, const char* what, uint32_t index, uint32_t count) {
        if (logged[kind])
            return;
        logged[kind] = true;
        FileDisplayName shown;
        ModelDisplayName(skeleton->GetName(), &shown);
        LogMsgAnsi(LOG_ERROR, "Model: %s: %s %u beyond the %u there are", shown.text, what, index, count);
    }
};

// Keys of a track {hash; keys; keys x time; keys x value}.
uint32_t TrackKeys(ModelTrack track) {
    // A null track counts as one without keys, so loops over the keys simply do nothing.
    return track ? track[1] : 0;
}

// A colour ramp of a material's colour track: times in seconds, colours as stored.
bool MaterialColorRamp(const CModelGeometryRecord* geometry, const ModelTrackTable& tracks, uint32_t mtlIndex,
                       TArray<float>* times, TArray<uint32_t>* colors) {
    // The material index runs over the layered materials first and the binary ones after them.
    // With 5 layered materials, index 7 is binary material 2. The same two fields are then taken
    // from whichever kind it was.
    uint32_t flags2 = 0, track1 = 0;
    if (mtlIndex < geometry->m_layeredMtlCount) {
        flags2 = geometry->m_layeredMtls[mtlIndex].flags2;
        track1 = geometry->m_layeredMtls[mtlIndex].colorTrackIndex1;
    } else {
        const uint32_t binary = mtlIndex - geometry->m_layeredMtlCount;
        if (binary >= geometry->m_binaryMtls.mtlCount) {
            MdlReportBadData("mtlIndex<m_binaryMtls.mtlCount");
            return false;
        }
        flags2 = geometry->m_binaryMtls.mtls[binary].flags2;
        track1 = geometry->m_binaryMtls.mtls[binary].colorTrackIndex1;
    }
    // Bit 0 of flags2 must be set and the 1-based index must name a track that is there. For
    // materials with a colour hash that index is filled in by BindGeometry, so a ramp can only be
    // read after the binding.
    if (!(flags2 & 1) || !track1 || track1 > tracks.count || !tracks.tracks[track1 - 1])
        return false;
    ModelTrack track = tracks.tracks[track1 - 1];
    const uint32_t keys = TrackKeys(track);
    for (uint32_t k = 0; k < keys; ++k) {
        // Times are stored in hundred-thousandths of a second: 150000 becomes 1.5. With 3 keys the
        // times are words 2 to 4 and the values words 5 to 7. The entries are appended, so the
        // caller must pass empty arrays.
        ArrayAdd(times, (float)track[2 + k] * 0.00001f);
        ArrayAdd(colors, track[2 + keys + k]);
    }
    // A track with no keys reports false, so the caller leaves the object without a ramp instead
    // of setting an empty one.
    return keys != 0;
}

// The binding of step 4: once per geometry.
void BindGeometry(CModelGeometryRecord* geometry, const CModelSkeletonRecord* skeleton) {
    const ModelSkeletonFields& s = skeleton->m_s;
    // The texture transform slots 0 to n-1 belong to the texture animations. The reserved ones
    // follow: identity at n if the geometry asks for it, then projection. BuildTextureTransforms
    // fills them in the same order, so the two functions must be changed together.
    const uint32_t n = s.m_texAnimCount;
    const bool identity = geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    const bool projection = geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    for (uint32_t i = 0; i < geometry->m_layeredMtlCount; ++i) {
        ModelLayeredMtl& mtl = geometry->m_layeredMtls[i];
        // A material without a hash keeps the index it already has. One with a hash gets the
        // skeleton's 1-based index, or 0 when the skeleton has no such track.
        if (mtl.colorTrackHash)
            mtl.colorTrackIndex1 = FindTrack(s.m_colorTracks, mtl.colorTrackHash);
    }
    for (uint32_t i = 0; i < geometry->m_binaryMtls.mtlCount; ++i) {
        ModelBinaryMtl& mtl = geometry->m_binaryMtls.mtls[i];
        if (mtl.colorTrackHash)
            mtl.colorTrackIndex1 = FindTrack(s.m_colorTracks, mtl.colorTrackHash);
    }
    uint32_t** layers = geometry->m_layers;
    // The layer table is kept as one array per field, all indexed by layer. A null first array
    // means that the table was not split, and then there are no layers to bind.
    for (uint32_t i = 0; layers[0] && i < geometry->m_layeredLayerCount; ++i) {
        const uint32_t hash = layers[MODEL_LAYER_XFORM_HASH][i];
        if (hash)
            layers[MODEL_LAYER_XFORM_SLOT][i] = FindTexAnim(skeleton, hash);
        // The texture set is read as signed: a value with the top bit set marks generated
        // coordinates, and only those layers need the work below.
        if ((int32_t)layers[MODEL_LAYER_TEXSET][i] >= 0)
            continue;
        // Generated coordinates.
        if (layers[MODEL_LAYER_FLAGS][i] & 0x800) {
            if (layers[MODEL_LAYER_XFORM_SLOT][i] >= n)
                MdlReportBadData("0");
            // The mark is added on top of the animation index, which stays in the low bits. The
            // range test above only logs, so the slot is marked either way.
            layers[MODEL_LAYER_XFORM_SLOT][i] |= 0x20000000;
        } else {
            if (hash)
                MdlReportBadData("!texAnimHash");
            // This is the projection slot, which moves up by one when an identity slot comes
            // before it. With 3 animations it is 4 with the identity flag and 3 without.
            layers[MODEL_LAYER_XFORM_SLOT][i] = n + (identity ? 1 : 0);
            // Setting this flag makes the layer look like one of the other branch. A second run
            // over the same geometry would mark the slot with 0x20000000 as well, which is why the
            // binding must happen once per geometry.
            layers[MODEL_LAYER_FLAGS][i] |= 0x800;
        }
    }
    ModelBinaryMtls& binary = geometry->m_binaryMtls;
    for (uint32_t i = 0; i < binary.constCount; ++i) {
        ModelBinaryConst& c = binary.consts[i];
        // The two flag bits together choose the table: both give alpha, 0x2 alone float, 0x4 alone
        // colour and neither vector. An index is only meaningful with the table chosen here.
        const bool f2 = c.flags & 0x2, f4 = c.flags & 0x4;
        const ModelTrackTable& table = f2 && f4 ? s.m_alphaTracks
                                       : f2     ? s.m_floatTracks
                                       : f4     ? s.m_colorTracks
                                                : s.m_vectorTracks;
        // Written even for hash 0, where FindTrack gives 0, so a constant without a track ends up
        // with "none" whatever it held before.
        c.trackIndex1 = FindTrack(table, c.trackHash);
    }
    for (uint32_t i = 0; i < binary.xformCount; ++i) {
        ModelBinaryXform& x = binary.xforms[i];
        // Three cases: a hash names a texture animation, bit 0x1 asks for the projection slot, and
        // anything else takes the identity slot at n. If the geometry did not reserve the slot,
        // that is logged and the number is still written.
        if (x.hash) {
            x.slot = FindTexAnim(skeleton, x.hash);
        } else if (x.flags & 0x1) {
            if (!projection)
                MdlReportBadData("m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM");
            x.slot = n + (identity ? 1 : 0);
        } else {
            if (!identity)
                MdlReportBadData("m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM");
            x.slot = n;
        }
    }
}

// Needs nothing from the file records, so it works for a model whose files are empty. ModelBuild
// returns right after it, so the model gets no lights, sounds or spawns.
void BuildPlaceholder(CModel* model) {
    HGrMaterial material = GrBuildSolidMaterialDefault(0xFFFFFFFF);
    const float centre[3] = {0, 0, 0};
    model->m_grModel = GrBuildCylinderModel(centre, kPlaceholderRadius, kPlaceholderRange, kPlaceholderRings, material);
    HandleCloseSafe(material);
}

void BuildTextureTransforms(CModel* model) {
    const CModelGeometryRecord* geometry = model->m_geom;
    const unsigned n = model->m_skel->m_s.m_texAnimCount;
    // Starts just past the animations' slots and moves on only if the identity slot is written,
    // which gives the numbering that BindGeometry has already stored in the layers and transforms.
    unsigned slot = n;
    // The reserved transforms are made on top of the stack. The pop below gives the caller's
    // texture transform back, so the two must stay paired.
    GrTransformPush(3);
    if (geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
        GrTransformIdentity(3);
        GrModelSetTextureTransform(model->m_grModel, slot++);
    }
    if (geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
        // Halving and shifting by a half take coordinates from -1..1 to 0..1, and the negative y
        // factor turns the vertical axis over: y = 1 lands on 0 and y = -1 on 1.
        const float half[3] = {0.5f, 0.5f, 0.0f};
        const float flip[3] = {0.5f, -0.5f, 1.0f};
        GrTransformIdentity(3);
        GrTransformTranslate(3, half);
        GrTransformScale3(3, flip);
        GrModelSetTextureTransform(model->m_grModel, slot);
    }
    GrTransformPop(3, 1);
    if (geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_MODEL_SPACE_SLOT) {
        GrTransformPush(2);
        GrTransformIdentity(2);
        // The slot after the geometry's own ones is the model-space slot. Clouds and streaks with
        // a negative slot are attached to it, and so are the lightnings. It and slot 0 start out
        // as identity.
        GrModelSetTransform(model->m_grModel, geometry->m_transformSlotCount);
        GrModelSetTransform(model->m_grModel, 0);
        GrTransformPop(2, 1);
    }
}

void BuildLights(CModel* model) {
    const CModelGeometryRecord* geometry = model->m_geom;
    // With no lights m_lights stays null, which is what ModelReleaseBuilt tests before it walks
    // the array.
    if (!geometry->m_lightCount)
        return;
    model->m_lights = (HGrLight*)MemAlloc(sizeof(HGrLight) * geometry->m_lightCount, 2, __FILE__, __LINE__);
    for (uint32_t i = 0; i < geometry->m_lightCount; ++i) {
        const MdlLight& light = geometry->m_lights[i];
        // Only file type 1 becomes a directional light. The other types, and values beyond the
        // table, become omni lights and so may also get a range below.
        const uint32_t type = MapType(kLightType, light.type, GR_LIGHT_OMNI);
        // Packed as alpha, red, green, blue from the top byte down, with alpha full: red 255,
        // green 128 and blue 0 give 0xFFFF8000.
        const uint32_t colour = 0xFF000000u | (uint32_t)light.red << 16 | (uint32_t)light.green << 8 | light.blue;
        model->m_lights[i] = GrLightCreate(type, colour, light.intensity);
        // Only omni lights have a range.
        if (model->m_lights[i] && light.rangeEnd != 0 && type == GR_LIGHT_OMNI)
            GrLightSetRange(model->m_lights[i], light.rangeStart, light.rangeEnd);
    }
}

void StartAmbientSounds(CModel* model) {
    const ModelSkeletonFields& s = model->m_skel->m_s;
    // Ambient sounds are the events at the end of the table whose sequence index names no
    // sequence. The walk goes back from the end and stops at the first real sequence. With 4
    // sequences and indices 0, 1, 3, 9, 9 it stops at 3, so events 3 and 4 are started.
    unsigned first = s.m_soundEventCount;
    while (first > 0 && s.m_soundSeqIndex[first - 1] >= s.m_seqCount)
        --first;
    if (first == s.m_soundEventCount)
        return;
    // The model's world transform is loaded into a pushed level of stack 2, which the points below
    // are put through. The early return above comes before the push, and a bad event only
    // continues the loop, so the pop is always reached.
    GrTransformPush(2);
    ModelLoadWorldTransform(model);
    CBadIndexLog bad{model->m_skel};
    for (unsigned i = first; i < s.m_soundEventCount; ++i) {
        const ModelSoundEvent& event = s.m_soundEvents[i];
        if (event.soundPath >= s.m_soundPaths.count) {
            bad.Report(0, "sound file", event.soundPath, s.m_soundPaths.count);
            continue;
        }
        char16_t path[260];
        ModelJoinPath(model->m_skel, s.m_soundPaths.names[event.soundPath], path, 260);
        // The slot keeps the place in model space: the sound step moves it with the model.
        const MathVec3 local{(float)event.xyz[0], (float)event.xyz[1], (float)event.xyz[2]};
        // A second copy, because GrTransformPoints overwrites what it is given. The sound starts
        // at the transformed place, while the slot keeps the untransformed one.
        float position[3] = {local.x, local.y, local.z};
        GrTransformPoints(2, 0, 1, position);
        HSound sound = SndPlay3d(path, kAmbientSoundFlags, position, event.value);
        // A slot is added even when no sound handle came back. Only the script values need a live
        // handle, so that loop tests it.
        ArrayAdd(&model->m_ambientSounds, ModelSoundSlot{sound, local});
        for (unsigned v = 0; sound && v < model->m_scriptValues.Count(); ++v)
            SndSetScriptValue(sound, model->m_scriptValues.Data()[v].nameHash, model->m_scriptValues.Data()[v].value);
    }
    GrTransformPop(2, 1);
    // Set from the number of slots, so a model whose sound events were all skipped does not get
    // the flag from here.
    if (model->m_ambientSounds.Count())
        model->m_flags |= MODEL_FLAG_LIVE_SOUNDS;
}

// 255 x a colour setting, truncated; settings outside 0..1 (or not a number) are held
// to the byte's range.
uint32_t ColourByte(float value) {
    // 0.5 gives 127.5 and so 127. The range is tested before the cast because converting a float
    // that does not fit an unsigned integer is undefined in C++. A value that is not a number
    // fails both comparisons and gives 0.
    const float scaled = 255.0f * value;
    return scaled >= 255.0f ? 255u : scaled > 0 ? (uint32_t)scaled : 0u;
}

bool IsAbsolute(const char16_t* name) {
    // The test of the first character in the last part keeps an empty name from being read past
    // its terminator.
    return name[0] == u'\\' || name[0] == u'/' || (name[0] && name[1] == u':');
}

} // namespace

void ModelJoinPath(const CModelFileRecord* skeleton, const char16_t* name, char16_t* out, unsigned outChars) {
    // The name is used as it stands when it is absolute or when either name is an archive file id.
    // A skeleton known only by an id has no folder that a relative name could be joined to.
    if (ExtractArchiveFileId(skeleton->GetName(), nullptr) || ExtractArchiveFileId(name, nullptr) || IsAbsolute(name)) {
        StrCopy(out, name, outChars);
        return;
    }
    // Otherwise the name is relative to the skeleton's folder: a skeleton at Units/Wolf/Wolf.mdl
    // that names Bite.wav gives Bite.wav in Units/Wolf.
    char16_t folder[260];
    PathGetDir(folder, skeleton->GetName(), 260);
    PathJoin(out, folder, name, outChars);
}

// ---- sub-builders ------------------------------------------------------------------------------

void ModelBuildGeosets(CModelGeometryRecord* geometry) {
    // The loader gives the geometry its handle array (three per geoset); the build
    // fills it once.
    const uint32_t count = geometry->m_geoHandles ? geometry->m_geoCount : 0;
    // The array holds all geosets of level 0, then all of level 1, and so on: the handle for a
    // level is at level x count + i. With 4 geosets, geoset 1 has entries 1, 5 and 9. ModelBuild
    // calls this only while the first entry is null, since a second run would overwrite handles
    // without closing them.
    for (uint32_t i = 0; i < count; ++i) {
        const ModelGeoset& g = geometry->m_geosets[i];
        HGrGeoset* handles = geometry->m_geoHandles;
        handles[i] =
            GrGeosetCreateGroups(g.header.vertices, g.header.fvf, g.vertices, g.header.indices[0], g.indices[0],
                                 g.header.groups, g.groupBones, g.header.boneTable, g.boneTable, 0);
        for (unsigned level = 1; level < MODEL_GEOSET_LEVELS; ++level) {
            // Levels are made in rising order because each one may fall back on the one before. If
            // level 0 could not be made, the null is passed on to the higher levels.
            HGrGeoset previous = handles[(level - 1) * count + i];
            HGrGeoset& slot = handles[level * count + i];
            // A level without indices of its own, or with the same index count as the level
            // before, shares that level's geoset. It gets a duplicated handle so that each entry
            // can be closed on its own. A different level is copied from level 0 with new indices.
            if (g.header.indices[level] == g.header.indices[level - 1] || !g.indices[level])
                slot = previous ? (HGrGeoset)HandleDuplicate(previous) : nullptr;
            else
                slot =
                    previous ? GrGeosetCreateCopy(handles[i], g.header.indices[level], g.indices[level], 0) : nullptr;
        }
    }
}

void ModelBuildClouds(CModel* model) {
    const CModelGeometryRecord* geometry = model->m_geom;
    const CModelSkeletonRecord* skeleton = model->m_skel;
    // The count is kept in the model as well because ModelAttachClouds and ModelReleaseBuilt use
    // it as the bound of m_clouds.
    model->m_cloudCount = geometry->m_cloudCount;
    model->m_clouds = (ModelCloudSlot*)MemAlloc(sizeof(ModelCloudSlot) * geometry->m_cloudCount, 2, __FILE__, __LINE__);
    // The clouds share one particle item array without stored offsets, so this running start finds
    // each cloud's part. Clouds with 3, 2 and 4 items start at 0, 3 and 5.
    uint32_t firstItem = 0;
    for (uint32_t i = 0; i < geometry->m_cloudCount; ++i) {
        const MdlCloud& c = geometry->m_sClouds[i];
        model->m_clouds[i].enabled = 1;
        // Written as a negated comparison so that a scale that is not a number is reported too.
        // The value is still passed on, and GrCloudCreate may refuse it.
        if (!(c.scale >= 0))
            MdlReportBadData("m_sClouds[i].scale >= 0");
        // A negative slot stands for model space, the slot just past the geometry's own.
        const unsigned slot = c.slot < 0 ? geometry->m_transformSlotCount : (unsigned)c.slot;
        // The record's values: the particle size, the lifetime range, the drag and the
        // vertical pull as force and gravity; the second range is the cloud's own.
        const float force[3] = {0, 0, c.pairValue[0]};
        const float gravity[3] = {0, 0, c.pairValue[1]};
        HGrCloud cloud = GrCloudCreate(slot, c.scale, force, gravity, c.particleValue,
                                       GrRange{c.rangeA[0], c.rangeA[1]}, 0, nullptr, c.flags);
        model->m_clouds[i].cloud = cloud;
        if (!cloud) {
            // The run of a refused cloud must still be stepped over, or the later clouds would
            // take the wrong items.
            firstItem += c.items;
            continue;
        }
        if (c.scaleTrackHash) {
            const uint32_t track1 = FindTrack(skeleton->m_s.m_cloudScaleTracks, c.scaleTrackHash);
            if (track1) {
                ModelTrack track = skeleton->m_s.m_cloudScaleTracks.tracks[track1 - 1];
                const uint32_t keys = TrackKeys(track);
                TArray<float> times, scales;
                for (uint32_t k = 0; k < keys; ++k) {
                    ArrayAdd(&times, (float)track[2 + k] * 0.00001f);
                    float scale;
                    // Track values are stored as 32-bit words, so the bits are copied into a
                    // float. A cast would convert the integer's value instead.
                    memcpy(&scale, &track[2 + keys + k], sizeof(scale));
                    ArrayAdd(&scales, scale);
                }
                GrCloudSetScaleRamp(cloud, keys, times.Data(), scales.Data());
            } else {
                FileDisplayName shown;
                ModelDisplayName(skeleton->GetName(), &shown);
                LogMsgThrottledAnsi(LOG_ERROR, __FILE__, __LINE__, "%s: missing cloud scale anim", shown.text);
            }
        }
        // The cloud's run of the particle data.
        if (c.items && (uint64_t)firstItem + c.items <= geometry->m_particleItemCount) {
            // The test above adds in 64 bits, so a huge item count cannot wrap round and pass. The
            // planes are packed four floats to an item, item k starting at 4k. The values array is
            // parallel to the items and is passed from the same start.
            TArray<float> planes, frictions;
            for (uint32_t k = 0; k < c.items; ++k) {
                const MdlParticleItem& item = geometry->m_particleItems[firstItem + k];
                ArrayAppend(&planes, item.plane, 4);
                ArrayAdd(&frictions, item.friction);
            }
            GrCloudSetObstacles(cloud, c.items, planes.Data(), geometry->m_particleItemValues + firstItem,
                                frictions.Data());
        } else if (c.items) {
            MdlReportBadData("cloud particle data beyond the items");
        }
        firstItem += c.items;
        // Zero columns means that the cloud has no flipbook, and then the other flipbook fields
        // are expected to be zero too. If they are not, that is logged and no flipbook is set.
        if (c.flipbookColumns) {
            GrCloudSetFlipbook(cloud, c.flipbookColumns, c.flipbookRows, c.flipbookStart, c.flipbookCount,
                               c.flipbookFps);
        } else if (c.flipbookRows || c.flipbookStart || c.flipbookCount || c.flipbookFps != 0) {
            MdlReportBadData("!m_sClouds[i].flipbookCellY && !flipbookStart && !flipbookCount && !flipbookFps");
        }
        // Declared inside the loop because MaterialColorRamp appends: arrays kept across clouds
        // would carry one cloud's keys into the next.
        TArray<float> times;
        TArray<uint32_t> colors;
        if (MaterialColorRamp(geometry, skeleton->m_s.m_colorTracks, c.material, &times, &colors))
            GrCloudSetColorRamp(cloud, times.Count(), times.Data(), colors.Data());
    }
    // Emitters come in one flat list with a parallel array that names the cloud of each. This runs
    // after the cloud loop so that each cloud an emitter can name has already been tried. Emitters
    // of a refused cloud are dropped.
    for (uint32_t e = 0; e < geometry->m_emitterCount; ++e) {
        const MdlCloudEmitter& emitter = geometry->m_emitters[e];
        const uint32_t cloudIndex = geometry->m_emitterCloud[e];
        if (cloudIndex >= geometry->m_cloudCount || !model->m_clouds[cloudIndex].cloud)
            continue;
        // The 14 values are one single number, a range at 1 and 2, the velocity at 3 to 5, and
        // four more ranges from 6 to 13.
        const float* v = emitter.values;
        const float velocity[3] = {v[3], v[4], v[5]};
        GrCloudAddEmitter(model->m_clouds[cloudIndex].cloud, MapType(kEmitterType, emitter.type, 4), v[0],
                          GrRange{v[1], v[2]}, velocity, GrRange{v[6], v[7]}, GrRange{v[8], v[9]},
                          GrRange{v[10], v[11]}, GrRange{v[12], v[13]});
    }
}

namespace {

// Copies n values of T from the reader into aligned storage (the sections of an
// expanded cloth follow a 46-byte header, so none of them is aligned in the file).
template <class T>
const T* TakeAligned(CMdlReader& r, uint64_t n, TArray<T>* out) {
    // The count is 64 bits wide so that products of file counts, such as 36 x records, do not wrap
    // before the reader compares them with the bytes left. Null means that the bytes were not
    // there, and the output stays empty.
    const uint8_t* bytes = r.Take(n * sizeof(T));
    if (!bytes)
        return nullptr;
    ArraySetCount(out, (unsigned)n);
    // An empty section is valid. The copy is skipped because an empty array may have no storage,
    // and memcpy must not be given a null pointer even for zero bytes.
    if (n)
        memcpy(out->Data(), bytes, (size_t)n * sizeof(T));
    return out->Data();
}

} // namespace

HGrCloth* ModelBuildCloths(CModelGeometryRecord* geometry) {
    if (!geometry->m_clothCount)
        return nullptr;
    HGrCloth* cloths = (HGrCloth*)MemAlloc(sizeof(HGrCloth) * geometry->m_clothCount, 2, __FILE__, __LINE__);
    // The graphics core is asked to normalize only when the device metric lacks this bit. The
    // answer is the same for every cloth, so it is read once.
    const bool normals = !(GrDeviceGetMetric(nullptr, kDeviceCapsMetric) & kDeviceCapClothNormals);
    for (uint32_t i = 0; i < geometry->m_clothCount; ++i) {
        // Each take moves the reader past its section, so the order of the calls below is the
        // file's layout. Moving, dropping or adding one shifts everything after it.
        CMdlReader r(geometry->m_cloths[i], geometry->m_clothBytes[i]);
        MdlCloth h{};
        r.Record(&h);
        // Bytes in one vertex: 12 for three floats and 8 for each texture set. Two sets make 28
        // bytes or 7 floats, so 10 vertices take 70 floats from the reader.
        const uint32_t stride = 12 + 8u * h.texSets;
        TArray<uint32_t> a, b, locked;
        TArray<float> vertices, weights, lengths0, lengths1, barycentric;
        TArray<uint16_t> indices0, edges0, edges1, indices1, barycentricVertices;
        TArray<uint8_t> colliders;
        TakeAligned(r, h.a, &a);
        TakeAligned(r, h.b, &b);
        TakeAligned(r, h.locked, &locked);
        TakeAligned(r, (uint64_t)h.vertices * stride / 4, &vertices);
        TakeAligned(r, h.indices0, &indices0);
        TakeAligned(r, 36ull * h.records36, &colliders);
        TakeAligned(r, h.weights, &weights);
        TakeAligned(r, 2ull * h.edges0, &edges0);
        TakeAligned(r, h.edges0, &lengths0);
        TakeAligned(r, 2ull * h.edges1, &edges1);
        TakeAligned(r, h.edges1, &lengths1);
        TakeAligned(r, h.indices1, &indices1);
        // The number of vertices that level 1 does not have, with three weights and three vertex
        // numbers for each. 100 vertices with 60 in level 1 give 40, so 120 of each are read. It
        // is 0 without a level 1, and also when level 1 claims more vertices than the cloth, where
        // the subtraction would wrap.
        const uint32_t transitions =
            (h.flags & MDL_CLOTH_NO_LEVEL1) || h.vertices1 > h.vertices ? 0 : h.vertices - h.vertices1;
        TakeAligned(r, 3ull * transitions, &barycentric);
        TakeAligned(r, 3ull * transitions, &barycentricVertices);
        // One test after the last section covers all the takes above, so nothing from a cut-off
        // record reaches the graphics core. The cloth is given up but the loop goes on, and
        // ModelBuild still counts a submodel for it.
        if (r.Failed()) {
            MdlReportBadData("iCloths[i]");
            continue;
        }
        uint32_t flags = 0;
        if (h.flags & 0x1)
            flags |= GR_CLOTH_DOUBLE_SIDED;
        if (normals)
            flags |= GR_CLOTH_NORMALIZE;
        if (h.flags & MDL_CLOTH_ALL_LOCKED)
            flags |= GR_CLOTH_SOFT_LOCK;
        // The two copied arrays are the cloth's bone groups, as for the geosets.
        HGrCloth cloth = GrClothCreate(h.texSets, h.vertices, vertices.Data(), h.indices0, indices0.Data(), h.locked,
                                       locked.Data(), h.a, a.Data(), h.b, b.Data(), flags);
        cloths[i] = cloth;
        if (!cloth) {
            MdlReportBadData("iCloths[i]");
            continue;
        }
        GrClothSetConstraints(cloth, 0, h.edges0, edges0.Data(), lengths0.Data());
        // Constraint set 0 is for the full cloth and set 1 for its reduced level, so set 1 is
        // given only when the cloth has that level.
        if (!(h.flags & MDL_CLOTH_NO_LEVEL1)) {
            GrClothSetLodData(cloth, h.vertices1, h.indices1, indices1.Data(), barycentric.Data(),
                              barycentricVertices.Data());
            GrClothSetConstraints(cloth, 1, h.edges1, edges1.Data(), lengths1.Data());
        }
        for (uint32_t c = 0; c < h.records36; ++c) {
            // A collider is 36 bytes: two 32-bit integers and seven floats, for the point, the
            // axis and the radius. It is read field by field from the copied bytes.
            CMdlReader record(colliders.Data() + 36ull * c, 36);
            uint32_t type = 0, bone = 0;
            float point[3], axis[3], radius = 0;
            record.U32(&type);
            record.U32(&bone);
            for (float& f : point)
                record.F32(&f);
            for (float& f : axis)
                record.F32(&f);
            record.F32(&radius);
            GrClothAddCollider(cloth, type, bone, point, axis, radius);
        }
        // Soft-lock weights are used only with the all-locked flag. One is expected for each
        // vertex that is not locked: 50 vertices with 10 locked need 40. Another count is logged,
        // and the weights are passed with the count they came with.
        if (h.weights && (h.flags & MDL_CLOTH_ALL_LOCKED)) {
            if (h.weights != h.vertices - h.locked)
                MdlReportBadData("pCloth->softLockCount == pCloth->vertexCount - pCloth->lockCount");
            GrClothSetSoftLock(cloth, h.weights, weights.Data());
        }
    }
    return cloths;
}

HGrLightning* ModelBuildLightnings(CModelGeometryRecord* geometry, const ModelTrackTable& colorTracks) {
    if (!geometry->m_lightningCount)
        return nullptr;
    HGrLightning* lightnings =
        (HGrLightning*)MemAlloc(sizeof(HGrLightning) * geometry->m_lightningCount, 2, __FILE__, __LINE__);
    const unsigned modelSpace = geometry->m_transformSlotCount;
    // Declared outside the loop because the lightnings share one source list and one target list,
    // each taking the next run. With 2 and then 3 sources, the first takes entries 0 and 1 and the
    // second 2 to 4.
    uint32_t source = 0, target = 0;
    for (uint32_t i = 0; i < geometry->m_lightningCount; ++i) {
        const MdlLightning& l = geometry->m_lightnings[i];
        const float* v = l.values;
        // Segment counts beyond what the graphics core takes are refused there.
        const unsigned segments = v[3] >= 1 && v[3] < 65536.0f ? (unsigned)v[3] : 0;
        // The segment count is stored as a float: 12.7 becomes 12, while 70000, a negative number
        // or one that is not a number becomes 0. The range is tested before the cast.
        HGrLightning lightning = GrLightningCreate(modelSpace, GrRange{v[0], v[1]}, v[2], segments, v[4], v[5], v[6],
                                                   v[7], (l.flags >> 2) & 1);
        lightnings[i] = lightning;
        if (!lightning)
            MdlReportBadData("iLightnings[i]");
        // The end points are fixed here and not read from the record: sources at -100 and targets
        // at 100 on the x axis.
        const float sourceEnd[3] = {-100, 0, 0};
        const float targetEnd[3] = {100, 0, 0};
        // The cursor moves on even when the lightning was refused, so the next one still finds its
        // own sources. The second condition ends the run when the file promises more sources than
        // it holds. The targets below follow the same rule.
        for (uint32_t k = 0; k < l.sources && source < geometry->m_lightningSourceCount; ++k, ++source) {
            const MdlLightningSource& s = geometry->m_lightningSources[source];
            if (lightning)
                GrLightningAddSource(lightning, MapType(kLightningType, s.type, 0), s.value, GrRange{0, 0}, sourceEnd,
                                     s.count);
        }
        for (uint32_t k = 0; k < l.targets && target < geometry->m_lightningTargetCount; ++k, ++target) {
            const MdlLightningTarget& t = geometry->m_lightningTargets[target];
            if (lightning)
                GrLightningAddTarget(lightning, MapType(kLightningType, t.type, 0), GrRange{t.value, t.value},
                                     targetEnd);
        }
        TArray<float> times;
        TArray<uint32_t> colors;
        if (lightning && MaterialColorRamp(geometry, colorTracks, l.material, &times, &colors))
            GrLightningSetColorRamp(lightning, times.Count(), times.Data(), colors.Data());
    }
    return lightnings;
}

HGrStreak* ModelBuildStreaks(CModelGeometryRecord* geometry, const ModelTrackTable& colorTracks,
                             ModelStreakState** outState) {
    // The state array comes back through outState, which must point to a null pointer, as an old
    // array there would be overwritten and lost.
    ASSERTMSG(outState && !*outState, "iStreaks&&!*iStreaks");
    if (!geometry->m_streakObjCount || !outState)
        return nullptr;
    HGrStreak* streaks = (HGrStreak*)MemAlloc(sizeof(HGrStreak) * geometry->m_streakObjCount, 2, __FILE__, __LINE__);
    // Two counts are in play: m_streakObjCount is the number of streaks and m_streakCount the
    // number of their emitters. Handles are made per streak, and the state array below has one
    // entry per emitter.
    for (uint32_t i = 0; i < geometry->m_streakObjCount; ++i) {
        const int32_t slot = geometry->m_streaks[i].slot;
        streaks[i] = GrStreakCreate(slot < 0 ? geometry->m_transformSlotCount : (uint32_t)slot);
        if (!streaks[i])
            MdlReportBadData("grStreaks[i]");
    }
    if (geometry->m_streakCount)
        *outState =
            (ModelStreakState*)MemAlloc(sizeof(ModelStreakState) * geometry->m_streakCount, 2, __FILE__, __LINE__);
    return streaks;
}

namespace {

// The emitters of the streaks: each on its streak, with its colour track; an emitter
// naming a streak the geometry lacks is skipped.
void AddStreakEmitters(CModel* model, CBadIndexLog* bad) {
    const CModelGeometryRecord* geometry = model->m_geom;
    // The state array is null when there are no streaks or no emitters, and then the loop does not
    // run. Testing it here also covers m_streaks, which is made in the same call.
    for (uint32_t e = 0; model->m_streakState && e < geometry->m_streakCount; ++e) {
        const MdlStreakEmitter& emitter = geometry->m_streakEmitters[e];
        if (emitter.streak >= geometry->m_streakObjCount) {
            bad->Report(2, "streak", emitter.streak, geometry->m_streakObjCount);
            continue;
        }
        // When the streak was refused the emitter is not added, but its state below is still
        // filled in, so the state entries keep matching the emitters by index.
        if (HGrStreak streak = model->m_streaks[emitter.streak])
            GrStreakAddEmitter(streak, emitter.values[0], emitter.values[1], emitter.values[2], emitter.flags & 7);
        ModelStreakState& state = model->m_streakState[e];
        // A 1-based index into the skeleton's colour tracks, 0 when the emitter has no colour
        // track.
        state.colorTrack1 = FindTrack(model->m_skel->m_s.m_colorTracks, emitter.colorHash);
        memcpy(state.direction1, emitter.direction1, sizeof(state.direction1));
        memcpy(state.direction2, emitter.direction2, sizeof(state.direction2));
    }
}

} // namespace

void ModelAttachClouds(CModel* parent, CModel* child, int attach) {
    const CModelGeometryRecord* geometry = child->m_geom;
    // The geosets are the first submodels that ModelBuild adds, so submodels 0 to geosets-1 of the
    // parent's model are exactly its geosets. Changing the order there would break the list made
    // here.
    const uint32_t geosets = parent->m_geom->m_geoCount;
    if (!geosets || !child->m_clouds)
        return;
    TArray<uint32_t> submodels;
    for (uint32_t i = 0; i < geosets; ++i)
        ArrayAdd(&submodels, i);
    for (uint32_t e = 0; e < geometry->m_emitterCount; ++e) {
        // Only emitters of file type 2 take another model's geosets, and the others are left as
        // they are.
        if (geometry->m_emitters[e].type != 2)
            continue;
        const uint32_t cloudIndex = geometry->m_emitterCloud[e];
        if (cloudIndex >= child->m_cloudCount || !child->m_clouds[cloudIndex].cloud)
            continue;
        // With attach 0 the emitter is given a null model, which takes the parent's away again.
        // The emitter is named by its place within its cloud, not by its index in the flat list.
        GrCloudSetEmitterModel(child->m_clouds[cloudIndex].cloud, geometry->m_emitterOrdinal[e],
                               attach ? parent->m_grModel : nullptr, geosets, submodels.Data());
    }
}

void ModelReleaseBuilt(CModel* model) {
    ModelMaterialListRelease(model->m_mtls);
    ModelMaterialListRelease(model->m_mtls2);
    model->m_mtls = model->m_mtls2 = nullptr;
    // Most arrays below have their length only in the geometry record, so this must run while the
    // model still has the geometry it was built from.
    const CModelGeometryRecord* geometry = model->m_geom;
    if (model->m_lights) {
        for (uint32_t i = 0; i < geometry->m_lightCount; ++i)
            HandleCloseSafe(model->m_lights[i]);
        MemFree(model->m_lights);
        model->m_lights = nullptr;
    }
    for (unsigned i = 0; i < model->m_ambientSounds.Count(); ++i)
        HandleCloseSafe(model->m_ambientSounds.Data()[i].sound);
    ArrayClear(&model->m_ambientSounds);
    if (model->m_iCloths) {
        for (uint32_t i = 0; i < geometry->m_clothCount; ++i)
            HandleCloseSafe(model->m_iCloths[i]);
        MemFree(model->m_iCloths);
        model->m_iCloths = nullptr;
    }
    // The cloud entries hold more than a handle, so the handles are closed one by one before the
    // array is freed. The geoset handles are not touched here, because they belong to the geometry
    // record and not to the model.
    for (unsigned i = 0; model->m_clouds && i < model->m_cloudCount; ++i)
        HandleCloseSafe(model->m_clouds[i].cloud);
    MemFree(model->m_clouds);
    model->m_clouds = nullptr;
    model->m_cloudCount = 0;
    if (model->m_iLightnings) {
        for (uint32_t i = 0; i < geometry->m_lightningCount; ++i)
            HandleCloseSafe(model->m_iLightnings[i]);
        MemFree(model->m_iLightnings);
        model->m_iLightnings = nullptr;
    }
    if (model->m_streaks) {
        for (uint32_t i = 0; i < geometry->m_streakObjCount; ++i)
            HandleCloseSafe(model->m_streaks[i]);
        MemFree(model->m_streaks);
        model->m_streaks = nullptr;
    }
    MemFree(model->m_streakState);
    model->m_streakState = nullptr;
    HandleCloseSafe(model->m_grModel);
    HandleCloseSafe(model->m_grEffectModel);
    // The pointers are cleared along with the handles, so a second call finds nothing left to
    // close, and the asserts in ModelBuild and ModelBuildStreaks that expect null pointers hold if
    // the model is built again.
    model->m_grModel = model->m_grEffectModel = nullptr;
}

void ModelSpawnEvent(CModel* parent, const CModelSkeletonRecord* skeleton, unsigned event, uint32_t linkFlags) {
    const ModelSkeletonFields& s = skeleton->m_s;
    // Events of a kind other than 0 are passed over without a message, as is an event number
    // beyond the table.
    if (event >= s.m_spawnCount || s.m_spawns[event].kind != 0)
        return;
    const uint32_t file = s.m_spawns[event].spawnFile;
    FileDisplayName shown;
    if (file >= s.m_spawnFiles.count) {
        ModelDisplayName(skeleton->GetName(), &shown);
        LogMsgAnsi(LOG_ERROR, "Model: %s: spawn file %u beyond the %u there are", shown.text, file,
                   s.m_spawnFiles.count);
        return;
    }
    ModelModuleState* state = ModelState();
    // The depth is kept in the module state, not in the model, because each nested build is a
    // different model. For a file that spawns itself, the outer model builds at depth 0, its child
    // at 1 and so on, and the spawn wanted by the model at depth 8 is refused.
    if (state->spawnDepth >= MODEL_SPAWN_DEPTH_LIMIT) {
        ModelDisplayName(skeleton->GetName(), &shown);
        LogMsgAnsi(LOG_ERROR, "Model: %s: spawns at build time nest deeper than %u; not spawned", shown.text,
                   MODEL_SPAWN_DEPTH_LIMIT);
        return;
    }
    char16_t path[260];
    ModelJoinPath(skeleton, s.m_spawnFiles.names[file], path, 260);
    // Raised only around the creation, because building the child can come back into this
    // function. It is lowered again before linking, so models spawned one after another do not add
    // up.
    ++state->spawnDepth;
    HModel handle = ModelCreateFromFile(path, MathVec3{0, 0, 0});
    --state->spawnDepth;
    // A model without a parent attach key is not linked: closing the handle ends it.
    const uint32_t key = handle ? ModelGetParentAttachKey(handle) : 0;
    // The handle is resolved only when there is an attach key. Linking comes before the close
    // below, which would otherwise end the model.
    if (CModel* child = key ? ModelResolve(handle, "iLink") : nullptr)
        ModelLinkRecord(parent, key, child, linkFlags);
    HandleCloseSafe(handle); // the link holds the model now
}

// ---- the build ---------------------------------------------------------------------------------

void ModelBuild(CModel* model) {
    // A model is built only when nothing is left from an earlier build: the old handle would be
    // overwritten without being closed.
    ASSERTMSG(!model->m_grModel, "!m_grModel");
    CModelGeometryRecord* geometry = model->m_geom;
    const CModelSkeletonRecord* skeleton = model->m_skel;
    const ModelSkeletonFields& s = skeleton->m_s;

    // 2. Content.
    const bool content = (geometry->m_geoCount || geometry->m_cloudCount || geometry->m_clothCount ||
                          geometry->m_lightningCount || geometry->m_streakObjCount) &&
                         s.m_seqCount;
    // Geometry alone is not enough: a model with geosets but no sequence also ends here. The
    // loaded flag is taken away, so code that tests it can tell the placeholder from a real model.
    if (!content) {
        model->m_flags &= ~MODEL_FLAG_LOADED;
        BuildPlaceholder(model);
        return;
    }
    // 3.
    model->m_flags |= MODEL_FLAG_LOADED;
    if ((s.m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) ||
        (geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS) || geometry->m_lightCount ||
        geometry->m_lightAnimCount || geometry->m_clothCount || s.m_texAnimCount || geometry->m_streakCount)
        model->m_flags |= MODEL_FLAG_ANIMATED;
    if (s.m_colorTracks.count)
        model->m_flags |= MODEL_FLAG_COLOR_TRACKS | MODEL_FLAG_ANIMATED;
    if (geometry->m_binaryMtls.mtlCount)
        model->m_flags |= MODEL_FLAG_BINARY_MTLS | MODEL_FLAG_ANIMATED;
    // 4. Once per geometry.
    if (!geometry->m_baseTexs) {
        // m_baseTexs doubles as the mark that the geometry has been bound, so another model using
        // the same record skips this block. The layer table must be split first, because
        // BindGeometry writes through m_layers.
        if (geometry->m_layerTable && !geometry->m_layers[0])
            ModelSplitLayerTable(geometry->m_layers, geometry->m_layerTable, geometry->m_layeredLayerCount);
        // The extra entry means that a geometry without textures still asks for a block of some
        // size, so the pointer can serve as the mark.
        geometry->m_baseTexs =
            (HGrTexture*)MemAlloc(sizeof(HGrTexture) * (geometry->m_textureCount + 1), 2, __FILE__, __LINE__);
        BindGeometry(geometry, skeleton);
    }
    // 5.-10. The components in submodel order, and their material indices.
    if (geometry->m_geoCount && geometry->m_geoHandles && !geometry->m_geoHandles[0])
        ModelBuildGeosets(geometry);
    // These two arrays run in step: entry i of each belongs to submodel i. Whatever adds a
    // component must add its material index too, even when the component is null.
    TArray<const void*> components;
    TArray<uint32_t> mtlIndices;
    // Only the first count entries, the level 0 geosets, become submodels.
    for (uint32_t i = 0; geometry->m_geoHandles && i < geometry->m_geoCount; ++i) {
        ArrayAdd(&components, (const void*)geometry->m_geoHandles[i]);
        ArrayAdd(&mtlIndices, (uint32_t)geometry->m_geosets[i].header.material);
    }
    // The clouds, and later the lightnings, read colour track indices from the materials, so they
    // must be built after the binding above.
    if (geometry->m_cloudCount) {
        ModelBuildClouds(model);
        for (uint32_t i = 0; i < model->m_cloudCount; ++i) {
            ArrayAdd(&components, (const void*)model->m_clouds[i].cloud);
            ArrayAdd(&mtlIndices, geometry->m_sClouds[i].material);
        }
    }
    ASSERTMSG(!model->m_iCloths, "!m_iCloths");
    model->m_iCloths = ModelBuildCloths(geometry);
    for (uint32_t i = 0; model->m_iCloths && i < geometry->m_clothCount; ++i) {
        ArrayAdd(&components, (const void*)model->m_iCloths[i]);
        ArrayAdd(&mtlIndices, ModelClothMaterial(geometry, i));
    }
    model->m_iLightnings = ModelBuildLightnings(geometry, s.m_colorTracks);
    for (uint32_t i = 0; model->m_iLightnings && i < geometry->m_lightningCount; ++i) {
        ArrayAdd(&components, (const void*)model->m_iLightnings[i]);
        ArrayAdd(&mtlIndices, geometry->m_lightnings[i].material);
    }
    model->m_streaks = ModelBuildStreaks(geometry, s.m_colorTracks, &model->m_streakState);
    // The emitters can be added only now, when the streaks and the state array are there. The log
    // object lives through the whole pass, so several bad emitters give one message.
    CBadIndexLog bad{skeleton};
    AddStreakEmitters(model, &bad);
    for (uint32_t i = 0; model->m_streaks && i < geometry->m_streakObjCount; ++i) {
        ArrayAdd(&components, (const void*)model->m_streaks[i]);
        ArrayAdd(&mtlIndices, geometry->m_streaks[i].material);
    }
    // 11. Materials.
    ModelLoadTextures(geometry, model->m_flags & MODEL_FLAG_CREATE80, model->m_blitTexs, model->m_flags);
    ModelMaterialListGet(geometry, 0, model->m_blitTexs, s.m_texAnimCount, &model->m_mtls, &model->m_flags);
    // The second list works on a copy of the flags, so whatever it changes there does not reach
    // the model. Only the first list writes to the model's own flags.
    uint32_t flagsCopy = model->m_flags;
    ModelMaterialListGet(geometry, 1, model->m_blitTexs, s.m_texAnimCount, &model->m_mtls2, &flagsCopy);
    // 12.-13.
    TArray<HGrMaterial> materials;
    TArray<uint32_t> colours;
    // Alpha goes in the top byte, then red, green and blue. Alpha 255 with the colour 1, 0.5, 0
    // gives 0xFFFF7F00, and every submodel starts with this same colour.
    const uint32_t colour = (uint32_t)model->m_currentAlpha << 24 | ColourByte(model->m_colors[3][0]) << 16 |
                            ColourByte(model->m_colors[3][1]) << 8 | ColourByte(model->m_colors[3][2]);
    for (unsigned i = 0; i < components.Count(); ++i) {
        ArrayAdd(&materials, ModelListMaterial(model->m_mtls, mtlIndices.Data()[i]));
        ArrayAdd(&colours, colour);
    }
    ASSERTMSG(materials.Count() == components.Count(), "grCompMtls.Count() == components.Count()");
    // An object the graphics core refused (its file values were out of range) keeps its
    // submodel as an empty dynamic geometry, so the rest still draws and every later
    // submodel keeps its index.
    TArray<HGrDynaset> empties;
    for (unsigned i = 0; i < components.Count(); ++i) {
        if (components.Data()[i])
            continue;
        if (!empties.Count()) {
            FileDisplayName shown;
            ModelDisplayName(geometry->GetName(), &shown);
            LogMsgAnsi(LOG_ERROR, "Model: %s: submodel %u could not be made and draws nothing", shown.text, i);
        }
        HGrDynaset empty = GrDynasetCreate(GR_FVF_POSITION, 0);
        ArrayAdd(&empties, empty);
        components.Data()[i] = empty;
    }
    // 14.
    model->m_grModel = GrModelCreate(components.Count(), components.Data(), materials.Data(), nullptr, colours.Data());
    for (unsigned i = 0; i < empties.Count(); ++i)
        HandleCloseSafe(empties.Data()[i]);
    // Materials are chosen again for a model that is not opaque. This needs the material lists and
    // the graphics-core model, so it comes after both.
    if (model->m_currentAlpha != MODEL_ALPHA_OPAQUE)
        ModelReselectMaterials(model);
    // 15.
    model->m_state |= 1;
    if (model->m_flags & MODEL_FLAG_MATERIALS_AT_ONCE)
        model->m_state |= MODEL_STATE_MATERIALS_READY;
    // The graphics core may have refused the whole model. The tag and the transforms need it, but
    // the steps after this block still run.
    if (model->m_grModel) {
        // 16.
        const uint32_t fileId = ExtractArchiveFileId(skeleton->GetName(), nullptr);
        // A null name and an empty one both count as unnamed.
        const bool named = geometry->GetName() && geometry->GetName()[0];
        // The id and the mark share one word: id 0x1234 gives 0xF0001234 for a named geometry and
        // 0xE0001234 for an unnamed one.
        GrModelSetTag(model->m_grModel, fileId | (named ? kNamedGeometryTag : kUnnamedGeometryTag));
        // 17.
        BuildTextureTransforms(model);
    }
    // 18.
    BuildLights(model);
    // 20.
    if (!(model->m_flags & MODEL_FLAG_NO_SOUNDS))
        StartAmbientSounds(model);
    // 21.
    if (model->m_effectKind)
        ModelEffectRebuild(model);
    // 22.
    for (unsigned i = 0; model->m_linkCount && i < model->m_actionPointCount; ++i) {
        // Models that are already linked have clouds that may emit from this model's geosets. They
        // are handed the graphics-core model just made, so this has to follow GrModelCreate. An
        // action point may have no list of links.
        TArray<CModel*>* links = model->m_actionPoints[i].links;
        for (unsigned c = 0; links && c < links->Count(); ++c)
            ModelAttachClouds(model, links->Data()[c], 1);
    }
    // 23.
    if (s.m_spawnCount && s.m_spawnTimes[s.m_spawnCount - 1] == MDL_SPAWN_AT_BUILD)
        ModelSpawnEvent(model, skeleton, s.m_spawnCount - 1, 0);
}
