// MdlApi: the model API: the model record and its handle, creation and destruction,
// links between models, placement, alpha, the queries and the collision queries, the
// module clock and the cache control.
//
// Guarantees: every entry resolves its handle with the 'mdl ' key and reports a null or
// stale one ("iModel"), then does nothing; required pointers are reported by name and
// never written through when missing. A model holds one instance of each file record,
// one reference to everything it built and one reference to each linked child, and
// gives every one of them back in its destructor, in a fixed order (materials, lights,
// textures, sounds, links, effects, graphics-core models, impostor, records). Orientation
// vectors that would make a singular basis are never used, so placed models and the
// inverse transforms of the ray queries stay finite.
#include "Engine/Model/MdlModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/FileIdGate.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Stands for "no limit" in three places: the impostor distance of a model without an impostor, the
// position of an action point that has not been filled yet, and the starting reach of the cast in
// ModelQueryHeight. ModelSetImpostorDistance compares against it with ==, which holds because
// infinity equals itself.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Unit length and perpendicular to each other. In ModelMakeBasis this pair gives the identity plus
// the position: f x u is (-1, 0, 0), and the sign flips turn the three rows into (1, 0, 0), (0, 1,
// 0) and (0, 0, 1).
constexpr MathVec3 kDefaultForward = {0, 1, 0};
constexpr MathVec3 kDefaultUp = {0, 0, -1};
constexpr float kUnitTolerance = 0.01f;
constexpr uint32_t kPurgeTicks = 1000000; // ten seconds of model time
// 16-bit indices reach 65,535 points: whole triangles of them.
constexpr unsigned kCollisionTriangleLimit = 65535 / 3;

// The one instance of the module's shared state. ModelState() hands out its address, so code
// outside this file works on the live values and not on a copy.
ModelModuleState s_state;
// Null in normal running. Once set, it takes over ModelCreateFromFile completely.
ModelCreateFromFileSeam s_createSeam;

float Dot(const MathVec3& a, const MathVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Takes the squared length, which saves a square root. Squares between 0.99 and 1.01 pass, which
// is a length of about 0.995 to 1.005. A NaN fails the comparison and so counts as not unit.
bool IsUnit(float squared) {
    return std::fabs(squared - 1.0f) < kUnitTolerance;
}

// The close callback that Wrap gives to the handle. It has nothing to do, because the teardown
// sits in ~CModel, and a link's own reference may keep the model alive after its handle is closed.
void CloseModel(HandleRec*) {}

// The first action point of the model with key, or null.
ModelActionSlot* FindActionSlot(CModel* model, uint32_t key) {
    // Keys need not be unique. ModelGetActionPoints reports every slot with a key, while linking
    // and unlinking work on the first one only.
    for (unsigned i = 0; i < model->m_actionPointCount; ++i) {
        if (model->m_actionPoints[i].key == key)
            return &model->m_actionPoints[i];
    }
    return nullptr;
}

// Calls proc for every model linked to this one.
template <class Proc>
void ForEachChild(CModel* model, Proc proc) {
    // The link array is walked in place, so proc must not link or unlink on this model:
    // ModelUnlinkAt moves the last child into the gap, and that child would then be skipped.
    for (unsigned i = 0; i < model->m_actionPointCount; ++i) {
        TArray<CModel*>* links = model->m_actionPoints[i].links;
        if (!links)
            continue;
        for (unsigned c = 0; c < links->Count(); ++c)
            proc(links->Data()[c]);
    }
}

// Sets the alpha the model is heading for and leaves m_currentAlpha and the materials alone. It
// recurses through children that follow their parent's alpha; a child with its own alpha ends the
// walk there, so nothing below it changes either.
void SetTargetAlpha(CModel* model, uint8_t alpha) {
    model->m_targetAlpha = alpha;
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_COLORS_CHANGED;
    ForEachChild(model, [alpha](CModel* child) {
        if (child->m_flags & MODEL_FLAG_FOLLOW_ALPHA)
            SetTargetAlpha(child, alpha);
    });
}

} // namespace

// The material index of cloth i (word 2 of its record).
uint32_t ModelClothMaterial(const CModelGeometryRecord* geometry, unsigned i) {
    // Zeroed first, so no field is left undefined before the load. A record shorter than MdlCloth
    // is not loaded at all and yields 0xFFFFFFFF, which ModelListMaterial reports and answers with
    // the fallback material when the list has no such index.
    MdlCloth cloth{};
    if (!geometry->m_cloths || !geometry->m_clothBytes || geometry->m_clothBytes[i] < MdlRecordSize<MdlCloth>())
        return 0xFFFFFFFF;
    MdlRecordLoad(geometry->m_cloths[i], &cloth);
    return cloth.material;
}

// Points the geosets and cloths of the graphics model at one of the model's two material lists. It
// must run again whenever the choice of list could change, which is why ModelSetCurrentAlpha calls
// it when the alpha crosses the opaque value.
void ModelReselectMaterials(CModel* model) {
    if (!model->m_grModel || !(model->m_flags & MODEL_FLAG_LOADED))
        return;
    // The second list serves models that are not fully opaque. A tinted model stays on the first
    // list whatever its alpha is.
    const bool second = model->m_currentAlpha < MODEL_ALPHA_OPAQUE && !(model->m_flags & MODEL_FLAG_TINTED);
    const ModelMtlList* list = second ? model->m_mtls2 : model->m_mtls;
    const CModelGeometryRecord* geometry = model->m_geom;
    for (unsigned i = 0; i < geometry->m_geoCount; ++i)
        GrModelSetMaterial(model->m_grModel, i, ModelListMaterial(list, geometry->m_geosets[i].header.material));
    // The graphics model numbers its parts as geosets, then clouds, then cloths. With 3 geosets
    // and 2 clouds the first cloth is part 5. The clouds in between keep the materials they have.
    const unsigned firstCloth = geometry->m_geoCount + geometry->m_cloudCount;
    // m_iCloths is part of the loop condition, so a model whose cloths were not built skips the
    // loop even when its geometry record lists some.
    for (unsigned i = 0; model->m_iCloths && i < geometry->m_clothCount; ++i)
        GrModelSetMaterial(model->m_grModel, firstCloth + i, ModelListMaterial(list, ModelClothMaterial(geometry, i)));
}

namespace {

// The part of creation that ModelCreate, ModelCreateFromRecords and ModelCreateWithSkeleton share.
// Both records must be non-null, and it has to run before ModelBuild, which relies on the records
// being attached to the model.
void InitRecord(CModel* model, CModelGeometryRecord* geometry, CModelSkeletonRecord* skeleton, const MathVec3& position,
                uint32_t flags, const HGrTexture* blitTextures) {
    model->m_position = position;
    model->m_deformers.m_chunkSize = 12;
    model->m_sounds.m_chunkSize = 16;
    model->m_scriptValues.m_chunkSize = 32;
    model->m_ambientSounds.m_chunkSize = 16;
    const float colour[4] = {0.4f, 0.4f, 0.5f, 1.0f};
    memcpy(model->m_colors[3], colour, sizeof(colour));
    // The caller's creation flags are kept in m_flags for good, so later steps can still test
    // them, as ModelSetGeometryFiles does with MODEL_FLAG_CREATE1.
    model->m_flags = flags | MODEL_FLAG_DIRTY | MODEL_FLAG_ORIENTED;

    ASSERTMSG(!model->m_geom, "!m_geom");
    model->m_geom = geometry;
    model->m_skel = skeleton;
    // Counted down again in ~CModel, where reaching zero can empty the caches. Each model must
    // therefore pass through here exactly once.
    ++s_state.liveModels;
    // The model takes its own instance of both records and gives them back in ~CModel. What the
    // caller holds is not used up.
    ModelRecordAcquire(geometry);
    ModelRecordAcquire(skeleton);

    // Reads the action points from m_skel, so it has to follow the assignment above.
    ModelAllocActionPoints(model);
    // The first sequence is the default motion. Its time starts at the sequence's own start value
    // and not at 0, because sequence times lie on the time line of the whole skeleton.
    if (skeleton->m_s.m_seqCount) {
        model->m_primary.sequence = &skeleton->m_s.m_sequences[0];
        model->m_primary.time = skeleton->m_s.m_sequences[0].start;
    }
    // Stays infinite unless an impostor is really created below.
    model->m_impostorDistSq = kInfinity;
    if (!(flags & MODEL_FLAG_NO_IMPOSTOR) && (skeleton->m_s.m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS)) {
        model->m_impostor = ImpostorCreate(geometry, skeleton, model->m_position, model->m_forward, model->m_up, 8,
                                           flags & MODEL_FLAG_CREATE40);
        if (model->m_impostor) {
            model->m_flags |= MODEL_FLAG_IMPOSTOR;
            const float d = skeleton->m_s.m_impostorDistance;
            // Squares the distance but keeps its sign: 50 gives 2500 and -50 gives -2500. A plain
            // square would turn a negative distance into a positive one.
            model->m_impostorDistSq = d * std::fabs(d);
        }
    }
    // blitTextures may be null; otherwise it must have MODEL_NUM_TEX_BLITIDS entries, of which
    // single ones may be null. The model stores duplicates, closed in ~CModel, so the caller still
    // owns the handles it passed in.
    for (unsigned i = 0; blitTextures && i < MODEL_NUM_TEX_BLITIDS; ++i) {
        if (blitTextures[i])
            model->m_blitTexs[i] = (HGrTexture)HandleDuplicate(blitTextures[i]);
    }
}

// The key given here must be the one ModelResolve looks up, or no entry point would find the model
// again.
HModel Wrap(CModel* model) {
    return (HModel)HandleCreate(model, "HModel", MODEL_HANDLE_KEY, CloseModel, nullptr);
}

HModel Create(const char16_t* fileName, const MathVec3& position, uint32_t flags, const HGrTexture* blitTextures) {
    CModelGeometryRecord* geometry = nullptr;
    CModelSkeletonRecord* skeleton = nullptr;
    HFile file = nullptr;
    // Either record can come back null when the file cannot supply it. A placeholder record then
    // takes its place, so creation goes on and still returns a handle; ModelIsLoaded tells the two
    // cases apart.
    ModelFileLoad(fileName, &geometry, &skeleton, &file);
    if (!geometry)
        geometry = ModelGeometryRecordCreate(fileName);
    if (!skeleton)
        skeleton = ModelSkeletonRecordCreate(fileName);
    CModel* model = new CModel;
    InitRecord(model, geometry, skeleton, position, flags, blitTextures);
    ModelBuild(model);
    // The file is kept open across ModelBuild and closed only here. It is null when the load
    // handed none back.
    if (file)
        HandleClose(file);
    return Wrap(model);
}

// Overwrites the top of transform 2 and does not push, so callers push before and pop after if
// they need the old transform.
void LoadWorldTransform(const MathVec3& position, const MathVec3& forward, const MathVec3& up, float scale,
                        bool oriented) {
    // Starts from the identity so that the result depends on this model alone and not on whatever
    // the stack top held.
    GrTransformIdentity(2);
    if (oriented) {
        float rows[3][4];
        // Built with scale 1 because the scale is applied once at the end, for the oriented and
        // the translated case alike. Passing it here as well would scale oriented models twice.
        ModelMakeBasis(position, forward, up, 1.0f, rows[0], rows[1], rows[2]);
        GrTransformMultiplyBasis(2, rows[0], rows[1], rows[2]);
    } else {
        const float p[3] = {position.x, position.y, position.z};
        GrTransformTranslate(2, p);
    }
    if (scale != 1.0f)
        GrTransformScale(2, scale);
}

// A cast down (+z) from 12,000 units above the point.
struct CHeightCast {
    // z grows downwards in this world (the default up is (0, 0, -1)), so a start above the point
    // has the smaller z.
    explicit CHeightCast(const MathVec3& point) : origin{point.x, point.y, point.z - MODEL_HEIGHT_CAST} {}
    float origin[3];
    float down[3] = {0, 0, 1};
};

// The collision layer of a 1-based layer number; null after a report.
HGrGeoset CollisionLayer(const CModel* model, unsigned layer) {
    // Layer numbers are the ones ModelIntersectRay hands out: 1 means m_collisionGeosets[0], and 0
    // means no layer.
    ASSERTMSG(layer, "layer");
    if (!layer)
        return nullptr;
    const CModelGeometryRecord* geometry = model->m_geom;
    // layer is at least 1 by now, so layer - 1 cannot wrap round to a huge index.
    ASSERTMSG(layer - 1 < geometry->m_collisionCount, "layer < m_collisionCount");
    if (layer - 1 >= geometry->m_collisionCount || !geometry->m_collisionGeosets)
        return nullptr;
    return geometry->m_collisionGeosets[layer - 1];
}

} // namespace

// ---- shared with the build -----------------------------------------------------------------------

ModelModuleState* ModelState() {
    // The address stays good across ModelResetForTests, which assigns new contents to the same
    // object.
    return &s_state;
}

// A null handle is not looked up at all. The name becomes the text of the report, so callers pass
// the name of their own parameter. The pointer is borrowed: no caller here releases it, and it
// must not be kept beyond the call.
CModel* ModelResolve(HModel handle, const char* name) {
    CModel* model = handle ? (CModel*)HandleGetObject(handle, MODEL_HANDLE_KEY) : nullptr;
    ASSERTMSG(model, name);
    return model;
}

// Each row comes from one axis (the cross product, forward, up) with its x and z negated, and the
// fourth column takes the position. Scale multiplies the axes only, never the position. The 3x3
// part is a pure rotation times scale only while f and u are unit and perpendicular.
void ModelMakeBasis(const MathVec3& p, const MathVec3& f, const MathVec3& u, float scale, float row0[4], float row1[4],
                    float row2[4]) {
    MathVec3 r;
    MathVec3Cross(&r, f, u);
    const float rows[3][4] = {{-r.x * scale, r.y * scale, -r.z * scale, p.x},
                              {-f.x * scale, f.y * scale, -f.z * scale, p.y},
                              {-u.x * scale, u.y * scale, -u.z * scale, p.z}};
    memcpy(row0, rows[0], sizeof(rows[0]));
    memcpy(row1, rows[1], sizeof(rows[1]));
    memcpy(row2, rows[2], sizeof(rows[2]));
}

// Replaces the top of transform 2, so the callers here wrap it in GrTransformPush(2) and
// GrTransformPop(2, 1). Without MODEL_FLAG_ORIENTED the position and scale count and the forward
// and up vectors are ignored.
void ModelLoadWorldTransform(const CModel* model) {
    LoadWorldTransform(model->m_position, model->m_forward, model->m_up, model->m_scale,
                       model->m_flags & MODEL_FLAG_ORIENTED);
}

void ModelDisplayName(const char16_t* name, FileDisplayName* shown) {
    FileDisplayNameInit(shown, name ? name : u"");
}

// Makes one slot per action point of the skeleton, in the same order. It overwrites m_actionPoints
// without freeing it, so an older array must be taken away first, as ModelSetGeometryFiles does.
void ModelAllocActionPoints(CModel* model) {
    const unsigned count = model->m_skel->m_s.m_actionPointCount;
    model->m_actionPointCount = count;
    model->m_actionPoints = nullptr;
    if (!count)
        return;
    model->m_actionPoints = (ModelActionSlot*)MemAlloc(sizeof(ModelActionSlot) * count, 2, __FILE__, __LINE__);
    for (unsigned i = 0; i < count; ++i) {
        ModelActionSlot& slot = model->m_actionPoints[i];
        // No real position yet. Until MODEL_FLAG_PLACED is set, ModelGetActionPoints answers with
        // the model's own position instead of this one.
        slot.position = {kInfinity, kInfinity, kInfinity};
        slot.enabled = 1;
        slot.key = model->m_skel->m_s.m_actionPoints[i].key;
    }
}

// Frees a slot array together with the links it still owns. Slots whose links were moved elsewhere
// must have a null links pointer by now, or the moved children would lose a reference they still
// need.
void ModelFreeActionPoints(ModelActionSlot* slots, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        TArray<CModel*>* links = slots[i].links;
        if (!links)
            continue;
        // Detached before the children are released, so nothing that runs during a release can
        // reach this array through the slot.
        slots[i].links = nullptr;
        for (unsigned c = 0; c < links->Count(); ++c) {
            CModel* child = links->Data()[c];
            // Has to come before the release, which may destroy the child. A child that lives on
            // can then be linked again.
            child->m_flags &= ~MODEL_FLAG_LINKED;
            HandleObjectRelease(child);
        }
        delete links;
    }
    MemFree(slots);
}

// The two failures differ. An index outside the list is reported and gives the shared fallback
// material, while an empty entry inside the list is reported and comes back as null.
HGrMaterial ModelListMaterial(const ModelMtlList* list, uint32_t mtlIndex) {
    if (!ModelMtlListHasIndex(list, mtlIndex)) {
        MdlReportBadData("mtlIndex < mtlCount");
        return ModelMaterialsFallback();
    }
    HGrMaterial material = ModelMtlListGetMaterial(list, mtlIndex);
    if (!material)
        MdlReportBadData("mtls[mtlIndex]");
    return material;
}

// Attaches child to the first action point with key. The refusals (already linked, no such point,
// a one-shot child that is not loaded) all return before either model has changed. The link flags
// mostly opt out: with none set, the child follows its parent's alpha and sequence.
void ModelLinkRecord(CModel* parent, uint32_t key, CModel* child, uint32_t linkFlags) {
    // One flag records the link, so a model can have only one parent at a time. It must be
    // unlinked before it can be linked elsewhere.
    if (child->m_flags & MODEL_FLAG_LINKED) {
        LogMsgAnsi(LOG_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    ModelActionSlot* slot = FindActionSlot(parent, key);
    if (!slot)
        return;
    // A one-shot link plays with 6, which is this 2 with bit 4 added.
    uint32_t playFlags = 2;
    if (linkFlags & MODEL_LINK_ONE_SHOT) {
        if (!(child->m_flags & MODEL_FLAG_LOADED)) {
            // A placeholder comes from a file that failed to load: logged, not linked.
            FileDisplayName shown;
            ModelDisplayName(child->m_skel->GetName(), &shown);
            LogMsgAnsi(LOG_ERROR, "Model %s: invalid model file cannot be linked", shown.text);
            return;
        }
        child->m_flags |= MODEL_FLAG_ONE_SHOT;
        playFlags = 6;
    }
    if (!slot->links) {
        slot->links = new TArray<CModel*>;
        slot->links->m_chunkSize = 64;
    }
    ArrayAdd(slot->links, child);
    child->m_flags |= MODEL_FLAG_LINKED;
    ++parent->m_linkCount;
    // The reference that belongs to the link. It keeps the child alive while it is linked, and
    // ModelUnlinkAt or ModelFreeActionPoints gives it back.
    HandleObjectAddRef(child);

    if (linkFlags & MODEL_LINK_ANIMATE_DISABLED)
        child->m_flags |= MODEL_FLAG_ANIMATE_DISABLED;
    if (!(linkFlags & MODEL_LINK_OWN_ALPHA)) {
        child->m_flags |= MODEL_FLAG_FOLLOW_ALPHA;
        // Skipped when the targets already agree, which saves a walk through the child's own
        // children.
        if ((child->m_flags & MODEL_FLAG_LOADED) && child->m_targetAlpha != parent->m_targetAlpha)
            SetTargetAlpha(child, parent->m_targetAlpha);
    }
    if (!(linkFlags & MODEL_LINK_OWN_SEQUENCE)) {
        child->m_flags |= MODEL_FLAG_FOLLOW_SEQUENCE;
        // Passed by id and not by pointer, because the child has its own skeleton with its own
        // sequence records. A parent without a sequence leaves the child's motion as it is.
        if (parent->m_primary.sequence)
            ModelPlaySequenceById(child, parent->m_primary.sequence->id, playFlags);
    }
    if (linkFlags & MODEL_LINK_WORLD_PLACED)
        child->m_flags |= MODEL_FLAG_WORLD_PLACED;
    ModelAttachClouds(parent, child, 1);
    parent->m_flags |= MODEL_FLAG_DIRTY;
    // Only ever switched on here: a child that already has full detail keeps it under a parent
    // without.
    if (parent->m_flags & MODEL_FLAG_FULL_DETAIL)
        child->m_flags |= MODEL_FLAG_FULL_DETAIL;
}

// Changes the alpha in force now, where SetTargetAlpha changes the goal. The material list is
// chosen again only when one of the two values is opaque: opaque to 120 switches lists, while 120
// to 100 changes only the colours. Children that follow alpha get the same value.
void ModelSetCurrentAlpha(CModel* model, uint8_t alpha) {
    const uint8_t old = model->m_currentAlpha;
    // Stored before the call below, because ModelReselectMaterials reads m_currentAlpha to choose
    // the list.
    model->m_currentAlpha = alpha;
    if (old != alpha && (old == MODEL_ALPHA_OPAQUE || alpha == MODEL_ALPHA_OPAQUE))
        ModelReselectMaterials(model);
    model->m_flags |= MODEL_FLAG_DIRTY | MODEL_FLAG_COLORS_CHANGED;
    ForEachChild(model, [alpha](CModel* child) {
        if (child->m_flags & MODEL_FLAG_FOLLOW_ALPHA)
            ModelSetCurrentAlpha(child, alpha);
    });
}

// ---- the record --------------------------------------------------------------------------------

CModel::~CModel() {
    ASSERTMSG(!m_refCount, "!m_refCount");
    ModelMaterialListRelease(m_mtls);
    ModelMaterialListRelease(m_mtls2);
    m_mtls = m_mtls2 = nullptr;
    // The number of lights is kept in the geometry record, so the lights have to be closed while
    // m_geom is still held.
    const unsigned lightCount = m_geom ? m_geom->m_lightCount : 0;
    for (unsigned i = 0; m_lights && i < lightCount; ++i)
        HandleCloseSafe(m_lights[i]);
    MemFree(m_lights);
    m_lights = nullptr;
    for (HGrTexture& texture : m_blitTexs) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
    for (unsigned i = 0; i < m_sounds.Count(); ++i)
        HandleCloseSafe(m_sounds.Data()[i].sound);
    for (unsigned i = 0; i < m_ambientSounds.Count(); ++i)
        HandleCloseSafe(m_ambientSounds.Data()[i].sound);
    ArrayClear(&m_sounds);
    ArrayClear(&m_ambientSounds);
    // Gives back the reference of every linked child, which may destroy children that nobody else
    // holds.
    ModelFreeActionPoints(m_actionPoints, m_actionPointCount);
    m_actionPoints = nullptr;
    m_actionPointCount = 0;
    ModelReleaseBuilt(this);
    ImpostorDestroy(m_impostor);
    m_impostor = nullptr;
    // The records go after everything that was built from them; the light count above and
    // ModelReleaseBuilt run while m_geom and m_skel are still set.
    if (m_geom)
        ModelRecordRelease(m_geom, false);
    if (m_skel)
        ModelRecordRelease(m_skel, false);
    m_geom = nullptr;
    m_skel = nullptr;
    // The first test keeps the counter from wrapping below zero, as it could for a model that
    // outlives ModelResetForTests. When the last model goes and keepUnused is off, the unused
    // records and the materials go too. This comes after the releases above, so that this model's
    // own records can be among them.
    if (s_state.liveModels && !--s_state.liveModels && !s_state.keepUnused) {
        ModelRecordDestroyUnused();
        ModelMaterialsShutdown();
    }
    ArrayClear(&m_scriptValues);
    ArrayClear(&m_deformers);
}

// ---- creation ----------------------------------------------------------------------------------

HModel ModelCreate(const char16_t* fileName, const MathVec3& position, uint32_t flags, const HGrTexture* blitTextures) {
    ASSERTMSG(fileName, "fileName");
    if (!fileName)
        return nullptr;
    return Create(fileName, position, flags, blitTextures);
}

// For callers that already hold both records. The model acquires its own instances, and its
// texture slots start out empty.
HModel ModelCreateFromRecords(CModelGeometryRecord* geometry, CModelSkeletonRecord* skeleton, const MathVec3& position,
                              uint32_t flags) {
    ASSERTMSG(geometry && skeleton, "geometry && skeleton");
    if (!geometry || !skeleton)
        return nullptr;
    CModel* model = new CModel;
    InitRecord(model, geometry, skeleton, position, flags, nullptr);
    ModelBuild(model);
    return Wrap(model);
}

HModel ModelCreateFromFile(const char16_t* fileName, const MathVec3& position) {
    // The seam receives the file name only; the position is dropped.
    if (s_createSeam)
        return s_createSeam(fileName);
    return ModelCreate(fileName, position, 0, nullptr);
}

void ModelCreateFromFileSetSeam(ModelCreateFromFileSeam seam) {
    s_createSeam = seam;
}

// Starts a composite model: a skeleton of its own and a placeholder geometry that
// ModelSetGeometryFiles fills later. The skeleton is a private copy because that later step
// derives it anew for this one model. Impostors are ruled out, as there is no geometry yet to make
// one from.
HModel ModelCreateWithSkeleton(const char16_t* skelFileName, const MathVec3& position, uint32_t flags,
                               const HGrTexture* blitTextures) {
    ASSERTMSG(skelFileName, "skelFileName");
    if (!skelFileName)
        return nullptr;
    CModelSkeletonRecord* loaded = nullptr;
    ModelFileLoad(skelFileName, nullptr, &loaded, nullptr);
    if (!loaded)
        loaded = ModelSkeletonRecordCreate(skelFileName);
    // The copy holds an instance of the loaded skeleton; a skeleton nobody else holds
    // still waits its second in the unused list when the copy goes.
    CModelSkeletonRecord* copy = ModelSkeletonCopy(loaded);
    CModelGeometryRecord* geometry = ModelGeometryRecordCreate(u"");
    CModel* model = new CModel;
    InitRecord(model, geometry, copy, position, flags | MODEL_FLAG_NO_IMPOSTOR, blitTextures);
    ModelBuild(model);
    return Wrap(model);
}

// Swaps the whole geometry of a composite model: takes down what was built, combines the listed
// files into the model's own geometry record, builds again, then puts links and deformers back.
// results is optional and needs geomCount entries. They are not written when the combine is
// skipped, so a caller that reads them should set them beforehand.
void ModelSetGeometryFiles(HModel handle, unsigned geomCount, const char16_t* const* geomFileNames, uint32_t* results) {
    ASSERTMSG(geomCount, "geomCount");
    ASSERTMSG(geomFileNames, "geomFileNames");
    CModel* model = ModelResolve(handle, "iModel");
    if (!model || !geomCount || !geomFileNames)
        return;
    CModelSkeletonRecord* skeleton = model->m_skel;
    ASSERTMSG((skeleton->m_s.m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !skeleton->IsValid(),
              "(m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !m_skel->IsValid()");
    if (!skeleton->m_parent)
        return; // only composite models own their skeleton copy

    // 2. What the build made goes; the geometry's own objects go with its teardown.
    ModelReleaseBuilt(model);
    // 3. Action-point keys and the deformers are remembered.
    ModelActionSlot* oldSlots = model->m_actionPoints;
    // The old slots leave the model with their links still attached. They are matched to the new
    // slots by key once the skeleton has been derived again, since the number and order of action
    // points may differ by then.
    const unsigned oldCount = model->m_actionPointCount;
    model->m_actionPoints = nullptr;
    model->m_actionPointCount = 0;
    TArray<ModelDeformer> deformers;
    // Kept as a copy and the list emptied, so that ModelDeformerAdd can enter them afresh after
    // the build.
    ArrayAssign(&deformers, model->m_deformers.Data(), model->m_deformers.Count());
    ArraySetCount(&model->m_deformers, 0);
    // 4.
    ModelSkeletonRederive(skeleton);
    // Empties the record but keeps it: ModelCombineGeometry fills the same m_geom further down.
    ModelGeometryTeardown(model->m_geom);
    // 5.
    if (model->m_state & MODEL_STATE_FADING_IN)
        model->m_flags &= ~MODEL_FLAG_MATERIALS_AT_ONCE;
    // Clears bits 1 and 2 and bits 28 to 30, keeps the others and sets bit 0. For example,
    // 0x70000006 becomes 0x00000001.
    model->m_state = (model->m_state & 0x8FFFFFF9u) | 1;
    if (model->m_flags & MODEL_FLAG_CREATE1)
        model->m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_COMPOSITE;
    // 6. The combine runs only over files that all have content.
    TArray<CModelGeometryRecord*> loaded;
    // One bad part is enough to skip the combine. With three files of which the second cannot be
    // loaded, its placeholder has no geosets, clouds, cloths, lightnings or streaks, so complete
    // turns false and the build below runs on the emptied geometry.
    bool complete = skeleton->IsValid();
    for (unsigned i = 0; i < geomCount; ++i) {
        CModelGeometryRecord* geometry = nullptr;
        ModelFileLoad(geomFileNames[i], &geometry, nullptr, nullptr);
        if (!geometry)
            geometry = ModelGeometryRecordCreate(geomFileNames[i]);
        // Holds each part until the combine is over. The loop after it releases every one, whether
        // or not the combine ran.
        ModelRecordAcquire(geometry);
        ArrayAdd(&loaded, geometry);
        complete = complete && (geometry->m_geoCount || geometry->m_cloudCount || geometry->m_clothCount ||
                                geometry->m_lightningCount || geometry->m_streakObjCount);
    }
    // Every skeleton in the lineage has to be there and valid; a null entry counts as incomplete.
    for (unsigned i = 0; i < skeleton->m_lineageCount; ++i)
        complete = complete && skeleton->m_lineage[i] && skeleton->m_lineage[i]->IsValid();
    TArray<uint32_t> scratch;
    // A caller that does not want results still needs somewhere for the combine to write, so a
    // local array of the same length takes their place.
    if (!results) {
        ArraySetCount(&scratch, geomCount);
        results = scratch.Data();
    }
    if (complete) {
        ++ModelSeams()->combines;
        ModelCombineGeometry(model->m_geom, geomCount, loaded.Data(), skeleton, model->m_blitTexs, results);
    }
    for (unsigned i = 0; i < loaded.Count(); ++i)
        ModelRecordRelease(loaded.Data()[i], false);
    // 7.
    ModelBuild(model);
    // ModelBuild has just made new graphics models, so the category has to be set again, and it is
    // 1 whatever it was before.
    if (model->m_grModel)
        GrModelSetCategory(model->m_grModel, 1);
    if (model->m_grEffectModel)
        GrModelSetCategory(model->m_grEffectModel, 1);
    // 8. Links stay with their action point's key.
    ModelAllocActionPoints(model);
    // Moves each old slot to the new slot with the same key. Slots with key 0, keys the new
    // skeleton lacks and targets that already have links are passed over; their children stay in
    // oldSlots and are released with it.
    for (unsigned i = 0; i < oldCount; ++i) {
        ModelActionSlot& old = oldSlots[i];
        if (!old.key)
            continue;
        ModelActionSlot* slot = FindActionSlot(model, old.key);
        if (!slot || slot->links)
            continue;
        *slot = old;
        slot->enabled = 1;
        // The new slot owns the links now. Left in place, ModelFreeActionPoints below would
        // release the children and delete the array under the new slot.
        old.links = nullptr;
    }
    ModelFreeActionPoints(oldSlots, oldCount);
    // 9.
    for (unsigned i = 0; i < deformers.Count(); ++i) {
        const ModelDeformer& d = deformers.Data()[i];
        // Only the sequence, weight and play flags are handed on; the rest of the saved state is
        // dropped.
        ModelDeformerAdd(model, d.state.sequence, 0, d.weight, d.state.playFlags);
    }
    // 10.
    model->m_visibility = 0xFFFFFFFF;
    model->m_flags |= MODEL_FLAG_DIRTY;
    if (model->m_currentAlpha != MODEL_ALPHA_OPAQUE)
        model->m_flags |= MODEL_FLAG_COLORS_CHANGED;
}

void ModelSetGeometryFileIds(HModel model, unsigned count, const uint32_t* fileIds, uint32_t* results) {
    ASSERTMSG(fileIds, "fileIds");
    if (!fileIds || !count)
        return;
    TArray<char16_t> paths;
    // One buffer for all paths, 8 characters each, so path 2 starts at character 16. It gets its
    // full size before any pointer into it is stored, because growing it later could move it and
    // leave the names dangling. A path must fit in its 8 characters with the terminator.
    ArraySetCount(&paths, count * 8);
    TArray<const char16_t*> names;
    for (unsigned i = 0; i < count; ++i) {
        FileIdToPath(&paths.Data()[i * 8], fileIds[i]);
        ArrayAdd(&names, (const char16_t*)&paths.Data()[i * 8]);
    }
    ModelSetGeometryFiles(model, count, names.Data(), results);
}

// ---- links -------------------------------------------------------------------------------------

void ModelLink(HModel parentHandle, uint32_t key, HModel childHandle, uint32_t linkFlags) {
    CModel* parent = ModelResolve(parentHandle, "iModel");
    CModel* child = ModelResolve(childHandle, "iLink");
    if (!parent || !child)
        return;
    ModelLinkRecord(parent, key, child, linkFlags);
}

void ModelUnlink(HModel parentHandle, uint32_t key, HModel childHandle) {
    CModel* parent = ModelResolve(parentHandle, "iModel");
    CModel* child = ModelResolve(childHandle, "iLink");
    if (!parent || !child || !(child->m_flags & MODEL_FLAG_LINKED))
        return;
    // Looks only in the first slot with this key. A child linked under another key or to another
    // parent is not found, and nothing changes.
    ModelActionSlot* slot = FindActionSlot(parent, key);
    if (!slot || !slot->links)
        return;
    TArray<CModel*>* links = slot->links;
    unsigned at = 0;
    while (at < links->Count() && links->Data()[at] != child)
        ++at;
    if (at == links->Count())
        return;
    ModelUnlinkAt(parent, slot, at);
}

// Removes the child at index at, which must be below the link count. The last child fills the gap,
// so order is not kept: removing index 0 of A, B, C leaves C, B.
void ModelUnlinkAt(CModel* parent, ModelActionSlot* slot, unsigned at) {
    TArray<CModel*>* links = slot->links;
    CModel* child = links->Data()[at];
    ModelAttachClouds(parent, child, 0);
    links->Data()[at] = links->Data()[links->Count() - 1];
    ArraySetCount(links, links->Count() - 1);
    child->m_flags &= ~(MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT | MODEL_FLAG_WORLD_PLACED | MODEL_FLAG_FOLLOW_SEQUENCE |
                        MODEL_FLAG_FOLLOW_ALPHA);
    child->m_flags |= MODEL_FLAG_DIRTY;
    if (parent->m_linkCount)
        --parent->m_linkCount;
    // Must stay last: it may destroy the child, so nothing may touch the child afterwards.
    HandleObjectRelease(child);
}

// ---- placement ---------------------------------------------------------------------------------

void ModelSetPosition(HModel handle, const MathVec3& position, const MathVec3& forward, const MathVec3& up) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    const float f2 = Dot(forward, forward), u2 = Dot(up, up);
    model->m_position = position;
    // Both vectors have to pass. If one fails, both are replaced by the defaults, so a good vector
    // is never paired with a default that might not fit it: forward (0, 2, 0) has a square of 4
    // and resets up as well. The position is taken either way.
    if (IsUnit(f2) && IsUnit(u2)) {
        model->m_forward = forward;
        model->m_up = up;
    } else {
        LogMsgAnsi(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", forward.x,
                   forward.y, forward.z, f2, up.x, up.y, up.z, u2);
        model->m_forward = kDefaultForward;
        model->m_up = kDefaultUp;
    }
    model->m_flags |= MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY;
    // The impostor was given its own placement when it was created, so every change of the model's
    // placement has to be passed on to it.
    if (model->m_impostor)
        ImpostorSetPosition(model->m_impostor, model->m_position, model->m_forward, model->m_up);
}

void ModelSetPositionFacing(HModel handle, const MathVec3& position, const MathVec3& forward) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    const float f2 = Dot(forward, forward);
    model->m_position = position;
    model->m_forward = forward;
    // A wrong but usable length is logged and still used: (0, 2, 0) keeps its direction, and the
    // basis comes out stretched. Only a square that is zero, NaN or infinite brings in the
    // default.
    if (!IsUnit(f2)) {
        LogMsgAnsi(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", forward.x, forward.y, forward.z);
        // A forward of no direction would make a singular basis: the model would vanish
        // and the ray queries' inverse transforms divide by zero.
        if (!(f2 > 0) || !std::isfinite(f2))
            model->m_forward = kDefaultForward;
    }
    model->m_up = kDefaultUp;
    model->m_flags |= MODEL_FLAG_ORIENTED | MODEL_FLAG_DIRTY;
    if (model->m_impostor)
        ImpostorSetPosition(model->m_impostor, model->m_position, model->m_forward, model->m_up);
}

void ModelSetPositionOnly(HModel handle, const MathVec3& position) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    model->m_position = position;
    model->m_forward = kDefaultForward;
    model->m_up = kDefaultUp;
    // Without this flag LoadWorldTransform takes its translation branch. The vectors are reset all
    // the same, because the impostor and ModelGetActionPoints read them directly.
    model->m_flags = (model->m_flags & ~MODEL_FLAG_ORIENTED) | MODEL_FLAG_DIRTY;
    if (model->m_impostor)
        ImpostorSetPosition(model->m_impostor, model->m_position, model->m_forward, model->m_up);
}

void ModelSetScale(HModel handle, float scale) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(scale > 0, "scale>0");
    ASSERTMSG(scale < 10000.0f, "scale<10000.0f");
    // Both limits are excluded. The tests are written as negated comparisons so that a NaN is
    // refused as well.
    if (!model || !(scale > 0) || !(scale < 10000.0f))
        return;
    model->m_scale = scale;
    model->m_flags |= MODEL_FLAG_DIRTY;
}

float ModelGetScale(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? model->m_scale : 0;
}

void ModelSetCategory(HModel handle, uint32_t category) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    if (model->m_grModel)
        GrModelSetCategory(model->m_grModel, category);
    if (model->m_grEffectModel)
        GrModelSetCategory(model->m_grEffectModel, category);
}

// Distance 0 brings back the skeleton's own distance and infinity switches the impostor off. Any
// other value switches it on again, but only if one was made at creation. The square keeps its
// sign: 100 is stored as 10000 and -100 as -10000.
void ModelSetImpostorDistance(HModel handle, float distance) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model || !(model->m_flags & MODEL_FLAG_LOADED) ||
        !(model->m_skel->m_s.m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS))
        return;
    const float d = distance == 0 ? model->m_skel->m_s.m_impostorDistance : distance;
    model->m_impostorDistSq = d * std::fabs(d);
    if (distance == kInfinity) {
        model->m_flags = (model->m_flags & ~MODEL_FLAG_IMPOSTOR) | MODEL_FLAG_DIRTY;
    } else if (model->m_impostor) {
        model->m_flags |= MODEL_FLAG_IMPOSTOR;
    }
}

void ModelSetDrawDistance(HModel handle, float distance) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    // A negative or undefined reach counts as none, not as "never drawn".
    model->m_drawDistance = distance > 0 ? distance : 0;
}

void ModelSetWind(const MathVec3& wind) {
    s_state.wind = wind;
}

// ---- appearance --------------------------------------------------------------------------------

void ModelSetAlpha(HModel handle, uint8_t alpha) {
    CModel* model = ModelResolve(handle, "iModel");
    // A target that is already set returns early, before any child is visited.
    if (!model || !(model->m_flags & MODEL_FLAG_LOADED) || alpha == model->m_targetAlpha)
        return;
    SetTargetAlpha(model, alpha);
}

void ModelAddMaterialVariant(HModel handle, uint32_t id) {
    if (CModel* model = ModelResolve(handle, "iModel"))
        ModelVariantAdd(model, id);
}

void ModelRemoveMaterialVariant(HModel handle, uint32_t id) {
    if (CModel* model = ModelResolve(handle, "iModel"))
        ModelVariantRemove(model, id);
}

int ModelSetDebugView(HModel handle, uint32_t mode) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return 0;
    if (mode == 2)
        model->m_flags &= ~MODEL_FLAG_TINTED;
    const int result = ModelSetDebugMaterialMode(model, mode);
    // Tests the mode that resulted and not the one asked for. If a request for mode 2 did not take
    // effect, the flag cleared above stays clear.
    if (model->m_debugMode == 2)
        model->m_flags |= MODEL_FLAG_TINTED;
    return result;
}

void ModelSetColorParam(HModel handle, unsigned index, const float value[4]) {
    if (CModel* model = ModelResolve(handle, "iModel"))
        ModelMaterialSetColorParam(model, index, value);
}

void ModelSetTextureBlit(HModel handle, unsigned blitTexId, HGrTexture texture) {
    if (CModel* model = ModelResolve(handle, "iModel"))
        ModelMaterialSetTextureBlit(model, blitTexId, texture);
}

// Hands out duplicates, which the caller must close. Either output may be null if it is not
// wanted. Empty slots give null, while a bad handle or index leaves both outputs untouched.
void ModelGetTextureBlit(HModel handle, unsigned blitTexId, HGrTexture* outTexture, HGrTexture* outCompanion) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    if (!model || blitTexId >= MODEL_NUM_TEX_BLITIDS)
        return;
    if (outTexture) {
        HGrTexture texture = model->m_blitTexs[blitTexId];
        *outTexture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    }
    if (outCompanion) {
        HGrTexture texture = model->m_geom->m_blitCompanions[blitTexId];
        *outCompanion = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    }
}

void ModelUpdateTextureBlit(HModel handle, unsigned blitTexId) {
    CModel* model = ModelResolve(handle, "iModel");
    if (blitTexId > 5)
        ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    if (!model || blitTexId >= MODEL_NUM_TEX_BLITIDS)
        return;
    HGrTexture slot = model->m_blitTexs[blitTexId];
    HGrTexture own = model->m_geom->m_blitTexs[blitTexId];
    // Both sides are needed: the texture in the model's slot and the geometry's own. If either is
    // missing, nothing happens.
    if (slot && own)
        GrTextureBltAll(slot, ImgDims{}, own, 0);
}

int ModelSetEffect(HModel handle, uint32_t effectKind) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? ModelEffectSet(model, effectKind) : 0;
}

// ---- time --------------------------------------------------------------------------------------

void ModelAdvanceTime(float seconds) {
    // Runs before the clock moves, so impostors see the time of the previous step.
    ImpostorUpdate(s_state.modelTime);
    // A frame never lasts a day: anything outside [0, 20,000 s] (or not a number) adds nothing.
    uint32_t ticks = 0;
    // The limits also keep the conversion defined, as a float beyond the range of uint32_t must
    // not be cast. At 100,000 ticks per second a frame of 0.016 s adds about 1,600 ticks, and the
    // limit of 20,000 s comes to 2,000,000,000, which still fits.
    if (seconds > 0 && seconds < 20000.0f)
        ticks = (uint32_t)(seconds * (float)MODEL_TICKS_PER_SECOND);
    s_state.modelTime += ticks;
    ModelPreloadUpdate();
    s_state.purgeAccumulator += ticks;
    if (s_state.purgeAccumulator >= kPurgeTicks) {
        // Set to zero and not lowered by kPurgeTicks, so one long step purges once: 2,500,000
        // ticks give one purge and the surplus is forgotten.
        s_state.purgeAccumulator = 0;
        ++s_state.purges;
        ModelPurgeExpired();
    }
    ModelMaterialsUpdate(ticks);
}

void ModelDisableImpostors(int push) {
    // A counter and not a switch, so that users can nest: two pushes need two pops.
    // ModelForceFullDetail works the same way.
    s_state.impostorsDisabled += push ? 1 : -1;
}

void ModelSetClientFlag(uint32_t value) {
    s_state.clientFlag = value;
}

void ModelSetStaticMaterials(int delta) {
    // Adds delta as it stands, unlike the push counters, so a caller undoes its change by passing
    // the negative value.
    s_state.staticMaterials += delta;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelSetStaticMaterials(%d) count %d", delta, s_state.staticMaterials);
}

void ModelSetForceTextures(int delta) {
    s_state.forceTextures += delta;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelSetForceTextures(%d) count %d", delta, s_state.forceTextures);
}

void ModelForceFullDetail(int push) {
    s_state.fullDetail += push ? 1 : -1;
    LogMsgAnsi(LOG_DEBUG, "Model: ModelForceFullDetail(%d) count %d", push, s_state.fullDetail);
}

// ---- queries -----------------------------------------------------------------------------------

int ModelIsLoaded(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    return model && (model->m_flags & MODEL_FLAG_LOADED) ? 1 : 0;
}

int ModelHasAnimated(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    // Tests the same flag that decides in ModelGetActionPoints whether the slots hold real
    // positions.
    return model && (model->m_flags & MODEL_FLAG_PLACED) ? 1 : 0;
}

void ModelGetFileName(HModel handle, unsigned bufferChars, char16_t* buffer) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(buffer, "filename");
    if (!model || !buffer || !bufferChars)
        return;
    // This is the skeleton's name; the geometry record has its own, which can differ in a
    // composite model.
    StrCopy(buffer, model->m_skel->GetName(), bufferChars);
}

uint32_t ModelGetFileFlags(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? model->m_geom->m_classFlags : 0;
}

uint32_t ModelGetSkeletonFileFlags(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? model->m_skel->m_s.m_classFlags : 0;
}

void ModelGetBoundCylinder(HModel handle, unsigned index, float* outA, float* outB, float* outC) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(index < 2, "index < 2");
    if (!model || index >= 2)
        return;
    const float* cylinder = model->m_skel->m_s.m_cylinders[index];
    if (outA)
        *outA = cylinder[0];
    if (outB)
        *outB = cylinder[1];
    if (outC)
        *outC = cylinder[2];
}

uint32_t ModelGetParentAttachKey(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? model->m_skel->m_s.m_parentAttachKey : 0;
}

float ModelGetSkeletonScale(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return 0;
    // A stored scale of 0 counts as not given and reads as 1. A result of 0 therefore means that
    // the handle did not resolve.
    return model->m_skel->m_s.m_scale != 0 ? model->m_skel->m_s.m_scale : 1.0f;
}

void ModelGetActionPointKeys(HModel handle, TArray<uint32_t>* keys) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(keys, "keys");
    if (!model || !keys)
        return;
    // Adds to the array without clearing it and keeps duplicates.
    for (unsigned i = 0; i < model->m_skel->m_s.m_actionPointCount; ++i)
        ArrayAdd(keys, model->m_skel->m_s.m_actionPoints[i].key);
}

void ModelGetActionPoints(HModel handle, uint32_t key, TArray<MathVec3>* positions, TArray<MathVec3>* directions) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(positions, "positions");
    if (!model || !positions || !(model->m_flags & MODEL_FLAG_LOADED))
        return;
    const bool placed = model->m_flags & MODEL_FLAG_PLACED;
    for (unsigned i = 0; i < model->m_actionPointCount; ++i) {
        const ModelActionSlot& slot = model->m_actionPoints[i];
        if (slot.key != key)
            continue;
        // Before the model is placed the slots still hold infinity, so the model's own position
        // and forward stand in, once for each matching slot. Results are appended, and positions
        // and directions stay in step.
        ArrayAdd(positions, placed ? slot.position : model->m_position);
        if (directions)
            ArrayAdd(directions, placed ? slot.direction : model->m_forward);
    }
}

// Answers only for which equal to 2, and only when the skeleton has exactly one marker point; none
// or two give 0. The position is the one stored in the skeleton, without the model's world
// transform.
int ModelGetMarkerPoint(HModel handle, unsigned which, MathVec3* outPosition, float* outRadius) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(outRadius, "radius");
    if (!model || which != 2 || !outRadius || !outPosition)
        return 0;
    const MdlActionPoint* found = nullptr;
    unsigned matches = 0;
    for (unsigned i = 0; i < model->m_skel->m_s.m_actionPointCount; ++i) {
        const MdlActionPoint& point = model->m_skel->m_s.m_actionPoints[i];
        if (point.key == MODEL_MARKER_KEY) {
            found = &point;
            ++matches;
        }
    }
    if (matches != 1)
        return 0;
    *outPosition = {found->xyz[0], found->xyz[1], found->xyz[2]};
    *outRadius = model->m_skel->m_s.m_radius;
    return 1;
}

// The files the skeleton's triples list under an id (a sequence id or a sound key): the
// triples are sorted by it, so the first is found by a binary search.
static void AppendListedFiles(HModel handle, uint32_t id, TArray<uint32_t>* files, const char* what) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(files, "files");
    if (!model || !files)
        return;
    const ModelSkeletonFields& s = model->m_skel->m_s;
    // Finds the first entry not below id. With ids 3, 5, 5, 9 and id 5 the range shrinks from 0..4
    // to 0..2, 0..1 and 1..1, so low ends at 1 and the loop below takes entries 1 and 2. An id
    // that is not listed ends that loop at once.
    unsigned low = 0, high = s.m_tripleCount;
    while (low < high) {
        const unsigned mid = low + (high - low) / 2;
        if (s.m_triples[mid].sequenceId < id)
            low = mid + 1;
        else
            high = mid;
    }
    // One report per call is enough; further bad indices are skipped quietly and the good ones
    // still count.
    bool logged = false;
    for (unsigned i = low; i < s.m_tripleCount && s.m_triples[i].sequenceId == id; ++i) {
        const uint32_t index = s.m_triples[i].soundFile;
        if (index >= s.m_soundPaths.count) {
            if (!logged) {
                FileDisplayName shown;
                ModelDisplayName(model->m_skel->GetName(), &shown);
                LogMsgAnsi(LOG_ERROR, "Model: %s: %s file %u beyond the %u sound files", shown.text, what, index,
                           s.m_soundPaths.count);
                logged = true;
            }
            continue;
        }
        // The lists name archive files; another path gives no id, and no file to play.
        static FileIdGate s_gate{"Model: listed sound file that is no archive file"};
        const uint32_t fileId = ExtractArchiveFileId(s.m_soundPaths.names[index], nullptr);
        if (FileIdAccept(&s_gate, fileId))
            ArrayAdd(files, fileId);
    }
}

void ModelGetSequenceFiles(HModel handle, uint32_t sequenceId, TArray<uint32_t>* files) {
    AppendListedFiles(handle, sequenceId, files, "sequence");
}

void ModelGetSoundFiles(HModel handle, uint32_t soundKey, TArray<uint32_t>* files) {
    // Sound keys sit in the same sorted triples and are compared with the same sequenceId field.
    // Only the wording of the log differs.
    AppendListedFiles(handle, soundKey, files, "sound key");
}

HGrModel ModelGetGrModel(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    // The model's own handle and not a duplicate, so the caller must not close it.
    return model ? model->m_grModel : nullptr;
}

// ---- collision ---------------------------------------------------------------------------------

int ModelIntersectRay(HModel handle, const MathVec3& origin, const MathVec3& direction, float radius, float* inOutDist,
                      unsigned* outLayer) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(inOutDist, "dist");
    ASSERTMSG(outLayer, "layer");
    if (!model || !inOutDist || !outLayer)
        return 0;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    // The intersection calls work under the transform on top of stack 2, so the model's placement
    // goes there for the length of the query. There is no return before the pop, which keeps the
    // stack balanced.
    GrTransformPush(2);
    ModelLoadWorldTransform(model);
    int hit = 0;
    *outLayer = 0;
    const CModelGeometryRecord* geometry = model->m_geom;
    // Layers are tried in order and the first hit ends the search, so the result is the lowest
    // layer hit, not the nearest one.
    for (unsigned i = 0; geometry->m_collisionGeosets && i < geometry->m_collisionCount; ++i) {
        // A copy of the caller's reach for each layer, so a miss cannot alter *inOutDist. It is
        // written on a hit only.
        float dist = *inOutDist;
        const bool found = radius == 0
                               ? GrGeosetIntersectRay(geometry->m_collisionGeosets[i], o, d, 0, &dist)
                               : GrGeosetIntersectCylinder(geometry->m_collisionGeosets[i], o, d, radius, &dist);
        if (found) {
            *outLayer = i + 1;
            *inOutDist = dist;
            hit = 1;
            break;
        }
    }
    GrTransformPop(2, 1);
    return hit;
}

// Finds the z of the surface in the column at point. The cast starts MODEL_HEIGHT_CAST above it
// and runs down, so the start is added back to the distance: for z 100 and a hit after 11,950
// units the height is 100 - 12,000 + 11,950 = 50. outHeight is written on a hit only.
int ModelQueryHeight(HModel handle, const MathVec3& point, unsigned layer, float radius, float* outHeight) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(outHeight, "height");
    if (!model || !outHeight)
        return 0;
    HGrGeoset geoset = CollisionLayer(model, layer);
    if (!geoset)
        return 0;
    const CHeightCast cast(point);
    float dist = kInfinity;
    GrTransformPush(2);
    ModelLoadWorldTransform(model);
    const bool hit = GrGeosetIntersectCylinder(geoset, cast.origin, cast.down, radius, &dist);
    GrTransformPop(2, 1);
    if (!hit)
        return 0;
    *outHeight = point.z - MODEL_HEIGHT_CAST + dist;
    return 1;
}

// Gathers the collision triangles under point into a geoset the caller keeps between calls with
// its checksum, and rebuilds it only when the triangles differ. The caller owns the geoset, and a
// replaced one is closed here. A return of 0 means unchanged or refused; on a refusal outChanged
// is not written.
int ModelGetCollisionGeoset(HModel handle, const MathVec3& point, unsigned layer, float radius, HGrGeoset* inOutGeoset,
                            uint32_t* inOutChecksum, int* outChanged) {
    CModel* model = ModelResolve(handle, "iModel");
    ASSERTMSG(inOutGeoset, "geoset");
    ASSERTMSG(inOutChecksum, "checksum");
    ASSERTMSG(outChanged, "geosetChanged");
    if (!model || !inOutGeoset || !inOutChecksum || !outChanged)
        return 0;
    HGrGeoset geoset = CollisionLayer(model, layer);
    if (!geoset)
        return 0;
    const CHeightCast cast(point);
    // One module-wide array, reused to save allocations. Its contents last only until the next
    // call, so two calls must not overlap.
    TArray<MathVec3>& points = s_state.scratchPoints;
    ArraySetCount(&points, 0);
    GrTransformPush(2);
    ModelLoadWorldTransform(model);
    GrGeosetCollectHits(geoset, cast.origin, cast.down, radius, &points);
    unsigned count = points.Count();
    // The limit is 21,845 triangles, which is 65,535 points with indices 0 to 65,534. Cutting at a
    // multiple of 3 leaves no partial triangle.
    if (count > kCollisionTriangleLimit * 3) {
        FileDisplayName shown;
        ModelDisplayName(model->m_skel->GetName(), &shown);
        LogMsgAnsi(LOG_ERROR, "Model: %s: %u collision triangles under the point, the first %u kept", shown.text,
                   count / 3, kCollisionTriangleLimit);
        count = kCollisionTriangleLimit * 3;
    }
    // Done while the model's transform is still on the stack, and before the checksum. A model
    // that has moved therefore gives another checksum even though its own triangles are the same.
    GrTransformPoints(2, 0, count, &points.Data()->x);
    GrTransformPop(2, 1);

    int changed = 1;
    // With nothing under the point the caller's geoset is closed and cleared. This counts as a
    // change every time, even if the caller held none.
    if (!count) {
        *inOutChecksum = 0;
        HandleCloseSafe(*inOutGeoset);
        *inOutGeoset = nullptr;
    } else {
        // Every point counts: a change to any triangle gives another checksum.
        uint32_t crc = CrcCompute(0, &count, sizeof(count));
        crc = CrcCompute(crc, points.Data(), count * (uint32_t)sizeof(MathVec3));
        // The geoset is tested too, so a caller whose checksum happens to match but who holds no
        // geoset still gets one built.
        if (crc == *inOutChecksum && *inOutGeoset) {
            changed = 0;
        } else {
            TArray<uint16_t> indices;
            ArraySetCount(&indices, count);
            // Each hit brings its own three corners, so no points are shared and the index list
            // simply counts up.
            for (unsigned i = 0; i < count; ++i)
                indices.Data()[i] = (uint16_t)i;
            HandleCloseSafe(*inOutGeoset);
            *inOutGeoset = GrGeosetCreate(count, GR_FVF_POSITION, points.Data(), count, indices.Data(), 0);
            *inOutChecksum = crc;
        }
    }
    *outChanged = changed;
    return changed;
}

// ---- cache control -----------------------------------------------------------------------------

void ModelPurgeUnused() {
    LogMsgAnsi(LOG_DEBUG, "Model: ModelPurgeUnused");
    // Does the same clean-up of records and materials as the end of the last model, but at once,
    // whatever the number of live models or the keepUnused setting.
    ++s_state.purgesUnused;
    ModelPreloadShutdown();
    ModelRecordDestroyUnused();
    ModelMaterialsShutdown();
}

void ModelSetKeepUnused(int keep) {
    // Only stores the setting. Switching it off frees nothing by itself; it is read when the last
    // live model goes.
    s_state.keepUnused = keep;
}

// ---- test seams --------------------------------------------------------------------------------

void ModelGetTestState(ModelTestState* state) {
    state->liveModels = s_state.liveModels;
    state->keepUnused = s_state.keepUnused;
    state->modelTime = s_state.modelTime;
    state->purgeAccumulator = s_state.purgeAccumulator;
    state->impostorsDisabled = s_state.impostorsDisabled;
    state->fullDetail = s_state.fullDetail;
    state->wind = s_state.wind;
    state->purges = s_state.purges;
    state->purgesUnused = s_state.purgesUnused;
    state->clientFlag = s_state.clientFlag;
    state->staticMaterials = s_state.staticMaterials;
    state->forceTextures = s_state.forceTextures;
}

uint32_t ModelGetFlags(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? model->m_flags : 0;
}

uint32_t ModelGetStateFlags(HModel handle) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? model->m_state : 0;
}

uint8_t ModelGetAlpha(HModel handle, int current) {
    CModel* model = ModelResolve(handle, "iModel");
    return model ? (current ? model->m_currentAlpha : model->m_targetAlpha) : 0;
}

void ModelGetWorldMatrix(HModel handle, float out[12]) {
    CModel* model = ModelResolve(handle, "iModel");
    if (!model)
        return;
    GrTransformPush(2);
    ModelLoadWorldTransform(model);
    // Copied before the pop, since the pointer refers to the stack top. The 12 floats are three
    // rows of four, with the position in the fourth column. A bad handle leaves out untouched.
    memcpy(out, GrTransformGetTop(2)->m, sizeof(float) * 12);
    GrTransformPop(2, 1);
}

void ModelSetCurrentAlphaForTests(HModel handle, uint8_t alpha) {
    // Skips the target alpha, so the current and target values can differ afterwards.
    if (CModel* model = ModelResolve(handle, "iModel"))
        ModelSetCurrentAlpha(model, alpha);
}

void ModelResetForTests() {
    ArrayClear(&s_state.scratchPoints);
    // The seam for ModelCreateFromFile is not part of s_state and stays installed. Models still
    // alive are no longer counted after this.
    s_state = ModelModuleState{};
}
