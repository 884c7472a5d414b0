// MdlImpostor: far models drawn as one camera-facing quad showing a picture rendered
// beforehand from the side the camera is on. Pictures for eight horizontal directions
// live in rectangles of a fixed pool of texture sheets and are shared by every model
// of the same geometry, skeleton, facing octant and build flag. Crossing the impostor
// distance cross-fades model and quad over 1.5 s of model time; when the sheets are
// full, a periodic pass hands their rectangles to the most requested pictures.
#include "Engine/Model/MdlImpostorLocal.h"

#include "Engine/Model/MdlAnimLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/Img.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Ties each impostor's quad to a reference-counted set of eight pictures and keeps those pictures
// in rectangles of shared sheets, all held in s_mgr. ImpostorStartup makes the sheets;
// ImpostorCreate finds or builds the set and the quad. In a frame, ImpostorSelect picks the
// picture for the eye's direction, advances the fade and draws a missing picture if a sheet has
// room, after which ImpostorApplyFade and ImpostorSetTransform prepare the quad. ImpostorUpdate
// must get the same time value as the frame's ImpostorSelect calls, because it redistributes
// rectangles by the requests stamped with that time.
constexpr unsigned kSheetCount = 14;
constexpr uint32_t kSheetSide = 256;
// Without this capability ImpostorStartup makes nothing, and a device restore releases everything
// instead of redrawing it.
constexpr uint32_t kCapsRenderToTexture = 0x100000;
constexpr float kCos15 = 0.9659258f;
constexpr float kEyeDrop = 76.0f;     // the look-at target below the model's origin
// With an impostor distance of 500 the camera is 500 * 0.966 = 483 away horizontally, so a rise of
// 129.4 looks down at 15 degrees; other distances give other angles.
constexpr float kCameraRise = 129.4f; // the camera above that target
constexpr int32_t kPassTicks = 50000; // 0.5 s between periodic passes
constexpr float kInset = 0.006f;      // keeps the quad's texels off the rectangle's edge
// Zero on purpose of the reset in AcquireSet: a value-initialised target starts out without a
// rectangle.
constexpr uint32_t kStatusNotAvailable = 0;
constexpr uint32_t kStatusAvailable = 1;
constexpr uint32_t kCapsVariantPass = 0x8000;
// The temporary model of a picture: no impostor of its own (0x2) among its flags.
constexpr uint32_t kPictureModelFlags = 0x36;
constexpr uint32_t kPictureSequence = 0x8985FC36;
constexpr uint32_t kPictureVariant = 2;
constexpr uint32_t kPictureMtlFlags = 0x40;
constexpr uint32_t kQuadTag = 0xC0000000; // over the skeleton file's archive id

// Entry i is where the camera stands for view octant i, opposite to the direction of looking.
// Looking along (0.9, -0.37) is octant 4, whose camera is at (-0.89, 0.37). Each pair has length
// kCos15, so the order must stay in step with ImpostorOctant.
const float kCameraOffsets[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.8923990f, -0.3696440f}, {0.3696440f, -0.8923990f}, {-0.3696440f, -0.8923990f}, {-0.8923990f, -0.3696440f},
    {-0.8923990f, 0.3696440f}, {-0.3696440f, 0.8923990f}, {0.3696440f, 0.8923990f},   {0.8923990f, 0.3696440f},
};

// One picture of a set. From AllocateRect to ReleaseRect it holds a picture and status
// kStatusAvailable; the material follows only when RenderPicture has run.
struct Target {
    float camera[3];
    // The count belongs to requestTime alone: ImpostorSelect restarts it when the time changes,
    // and Redistribute ignores it when the time is not the current one.
    uint32_t requestTime, requestCount;
    uint32_t width, height;
    HGrMaterial mtl;
    HGrTexture picture;
    uint32_t status;
    // Left, top, right and bottom of the rectangle as fractions of the sheet.
    float uv[4];
    int32_t maxFade;
};

// The pictures shared by equal models. A count of 0 marks a free slot, whose other fields may
// still hold old values, so code that walks the sets has to test the count.
struct TargetSet {
    uint32_t hash;
    CModelGeometryRecord* geometry;
    CModelSkeletonRecord* skel;
    uint32_t octant, buildFlag, count, kind;
    // Position and facing come from the impostor that created the set and stay fixed; later
    // sharers get pictures drawn from these values.
    MathVec3 position;
    float facing[2];
    uint32_t numAngles;
    float rect[4], depth;
    Target targets[MODEL_IMPOSTOR_ANGLES];
};

struct Impostor {
    HGrModel quad;
    HGrMaterial mtl;
    uint32_t numAngles;
    int alpha; // the byte last given to the quad; -1 for none
    uint32_t setId;
    MathVec3 position;
    // Time of the last fade step, from which the next step measures its elapsed time.
    int64_t lastTime;
    // Runs from 0 (model alone) to IMPOSTOR_FADE_FULL (quad alone); -1 until the first
    // ImpostorSelect.
    int32_t fade;
    float tilt[2][4];
    // The impostor's own slot in s_mgr.impostors, by which ImpostorDestroy finds and frees it.
    uint32_t index;
};

struct Manager {
    // These mirror the lengths of roomy and full and must change together with them.
    unsigned freeSheetCount = 0, fullSheetCount = 0;
    uint32_t sheetWidth = 0, sheetHeight = 0;
    // pending asks the next periodic pass to look at the sheets; AllocateRect raises it and the
    // pass clears it.
    bool available = false, pending = false;
    std::vector<HGrTextureSheet> roomy, full;
    // Held by pointer because callers keep the Impostor's address as their handle, which must
    // survive growth of the vector.
    std::vector<std::unique_ptr<Impostor>> impostors;
    std::vector<uint32_t> freeImpostors;
    std::vector<TargetSet> sets;
    std::vector<uint32_t> freeSets;
    // A multimap, since sets with the same geometry and skeleton but another octant or build flag
    // share one key.
    std::unordered_multimap<uint32_t, uint32_t> hash;
    uint32_t restoreCount = 0;
    uint32_t lastPass = 0;
    uint32_t counters[IMP_COUNTERS] = {};

    Manager() {
        impostors.emplace_back(); // index 0 is never handed out
        sets.emplace_back();
    }
};

Manager s_mgr;

// Freed ids are handed out lowest first (min-heaps), so which set or impostor gets which
// id, and with it the order the atlas hands out its rectangles, depends on what is alive
// now, not on the order earlier ones happened to be released in.
uint32_t TakeFreeId(std::vector<uint32_t>& free) {
    // pop_heap with the same comparison as push_heap moves the smallest id to the back. The list
    // must not be empty, which both callers test first.
    std::pop_heap(free.begin(), free.end(), std::greater<uint32_t>());
    const uint32_t id = free.back();
    free.pop_back();
    return id;
}

void GiveFreeId(std::vector<uint32_t>& free, uint32_t id) {
    free.push_back(id);
    std::push_heap(free.begin(), free.end(), std::greater<uint32_t>());
}

HGrMaterial s_dummyMtl;
TArray<HGrModel> s_modelArray; // what a picture's model queues

HGrDevice Device() {
    return GrDeviceGetDefault();
}
uint32_t Caps() {
    // Without a device every capability test fails, so the feature stays off rather than querying
    // a missing device.
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

Impostor* Rec(void* id) {
    return static_cast<Impostor*>(id);
}

HGrMaterial MakeDummyMaterial() {
    HGrTexture white = GrBuildSolidTexture(0xFFFFFFFF);
    const uint32_t op = 0, layerFlags = 0x12;
    HGrMaterial mtl = GrMaterialCreate(1, &white, &op, &layerFlags, nullptr, nullptr, 0, 0);
    HandleCloseSafe(white);
    return mtl;
}

void CreateSheets() {
    s_mgr.sheetWidth = kSheetSide;
    s_mgr.sheetHeight = kSheetSide;
    HGrTexture textures[kSheetCount];
    unsigned made = 0;
    for (unsigned i = 0; i < kSheetCount; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate(ImgDims{kSheetSide, kSheetSide});
        // A sheet that cannot be made is skipped, so the pool may end up smaller than kSheetCount,
        // or empty.
        if (!sheet)
            continue;
        s_mgr.roomy.push_back(sheet);
        textures[made++] = GrTextureSheetGetTexture(sheet);
    }
    s_mgr.freeSheetCount = (unsigned)s_mgr.roomy.size();
    if (made)
        GrDevicePreloadTextures(Device(), made, textures);
    for (unsigned i = 0; i < made; ++i)
        HandleClose(textures[i]);
}

void CheckRoomyForFull() {
    const size_t n = s_mgr.roomy.size();
    // seen limits the walk to one look at each sheet, while i stays put after an erase because the
    // next sheet slides into its place.
    for (size_t i = 0, seen = 0; seen < n && i < s_mgr.roomy.size(); ++seen) {
        if (GrTextureSheetIsFull(s_mgr.roomy[i])) {
            s_mgr.full.push_back(s_mgr.roomy[i]);
            s_mgr.roomy.erase(s_mgr.roomy.begin() + (long)i);
            --s_mgr.freeSheetCount;
            ++s_mgr.fullSheetCount;
        } else {
            ++i;
        }
    }
}

// Must run after rectangles are released: CanFit and AllocateRect search roomy alone, so space in
// a sheet still listed as full would not be found.
void CheckFullForRoom() {
    const size_t n = s_mgr.full.size();
    for (size_t i = 0, seen = 0; seen < n && i < s_mgr.full.size(); ++seen) {
        if (!GrTextureSheetIsFull(s_mgr.full[i])) {
            s_mgr.roomy.push_back(s_mgr.full[i]);
            s_mgr.full.erase(s_mgr.full.begin() + (long)i);
            ++s_mgr.freeSheetCount;
            --s_mgr.fullSheetCount;
        } else {
            ++i;
        }
    }
}

bool CanFit(uint32_t width, uint32_t height) {
    for (HGrTextureSheet sheet : s_mgr.roomy)
        if (GrTextureSheetCanAllocate(sheet, ImgDims{width, height}))
            return true;
    return false;
}

// AllocateRect adds to this counter and ReleaseRect subtracts from it, so a target's size must not
// change while it holds a picture.
unsigned SizeCounter(const Target& t) {
    if (t.width == 64 && t.height == 64)
        return IMP_COUNTER_64X64;
    if (t.width == 32 && t.height == 32)
        return IMP_COUNTER_32X32;
    return IMP_COUNTER_OTHER_SIZE;
}
unsigned KindCounter(const TargetSet& set) {
    return set.kind ? IMP_COUNTER_KIND_PLAIN : IMP_COUNTER_KIND_LAYERED;
}

FileDisplayName Shown(const CModelSkeletonRecord* skel) {
    FileDisplayName shown;
    ModelDisplayName(skel->GetName(), &shown);
    return shown;
}

// The picture's material: the built-in impostor record on the picture, with texture
// transform slot 0 (the quad's rectangle within the sheet).
void MakePictureMaterial(Target& t) {
    const int32_t slot = 0;
    t.mtl = GrMaterialCreateFromData(g_impostorMaterialBytes, g_impostorMaterial, 1, &t.picture, 1, &slot,
                                     kPictureMtlFlags);
}

// Takes a place in the first roomy sheet that has one. The picture has no content or material yet,
// so a success must be followed by RenderPicture. On failure the target is unchanged.
bool AllocateRect(uint32_t setId, unsigned angle) {
    TargetSet& set = s_mgr.sets[setId];
    Target& t = set.targets[angle];
    ASSERTMSG(t.status == kStatusNotAvailable, "targets[angle].status == IMP_STATUS_NOT_AVAILABLE");
    if (t.status != kStatusNotAvailable)
        return false;
    for (HGrTextureSheet sheet : s_mgr.roomy) {
        uint32_t rect[4];
        HGrTexture picture = GrTextureCreateFromSheet(sheet, ImgDims{t.width, t.height}, rect);
        if (!picture)
            continue;
        t.picture = picture;
        // On a sheet 256 wide, a rectangle from pixel 64 to 128 becomes 0.25 to 0.5.
        t.uv[0] = rect[0] / (float)s_mgr.sheetWidth;
        t.uv[1] = rect[1] / (float)s_mgr.sheetHeight;
        t.uv[2] = rect[2] / (float)s_mgr.sheetWidth;
        t.uv[3] = rect[3] / (float)s_mgr.sheetHeight;
        t.status = kStatusAvailable;
        ++s_mgr.counters[SizeCounter(t)];
        ++s_mgr.counters[KindCounter(set)];
        ++s_mgr.counters[IMP_COUNTER_TARGETS];
        s_mgr.pending = true;
        return true;
    }
    return false;
}

// Draws the model of a set as the target's camera sees it into the target's rectangle
// of its sheet, then gives the target its material. The model is a temporary one of
// the set's records (no impostor of its own) posed by the impostor sequence.
void RenderPicture(uint32_t setId, unsigned angle) {
    TargetSet& set = s_mgr.sets[setId];
    Target& t = set.targets[angle];
    ASSERTMSG(t.status == kStatusAvailable, "targets[angle].status");
    if (t.status != kStatusAvailable)
        return;
    HGrDevice device = Device();
    HModel model = ModelCreateFromRecords(set.geometry, set.skel, set.position,
                                          kPictureModelFlags | (set.buildFlag ? (uint32_t)MODEL_FLAG_CREATE40 : 0u));
    if (model) {
        // The model stands upright whatever the real one does; its lean is added later to the quad
        // by ImpostorSetTransform.
        ModelSetPosition(model, set.position, MathVec3{set.facing[0], set.facing[1], 0}, MathVec3{0, 0, -1});
        ModelPlaySequenceById(model, kPictureSequence, 2);
    }
    // The frame's own matrices are saved here and popped below, since a picture may be drawn in
    // the middle of choosing what the frame shows.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // The same rectangle and depth serve all eight angles; ProjectBox computed them once for the
    // set.
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, set.rect, set.depth);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float target[3] = {set.position.x, set.position.y, set.position.z - kEyeDrop};
    const float up[3] = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, t.camera, target, up);

    ArraySetCount(&s_modelArray, 0);
    if (model)
        ModelAnimate(model, 0, &s_modelArray, 0);
    // A model whose records have nothing to draw yet leaves its picture clear rather
    // than ending the program: the picture is drawn again on the next restore or pass.
    if (!s_modelArray.Count())
        LogMsgAnsi(LOG_ERROR, "Impostor: nothing to draw for a picture of %s", Shown(set.skel).text);
    else
        GrModelsSetView(s_modelArray.Count(), s_modelArray.Data());

    GrDeviceSetRenderTarget(device, t.picture, 1);
    GrDevicePushHaze(device);
    const uint32_t noHaze = 0;
    GrDeviceSetHaze(device, noHaze, 0, 0);
    GrDeviceSetHazeHeight(device, 0, 0);
    // Kept so that it can be put back after the picture. Any mode but 1 is switched to 0 while
    // drawing.
    const unsigned debugMode = GrDeviceGetDebugMode(device);
    if (debugMode != 1)
        GrDeviceSetDebugMode(device, 0);
    // The viewport is given in sheet fractions, so the picture fills its own rectangle and not the
    // whole sheet that other pictures share.
    GrDeviceSetViewport(device, GrViewport{t.uv[0], t.uv[1], t.uv[2], t.uv[3]});
    const uint32_t clear = 0;
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, clear);
    // Devices that draw the glow variant draw it into the picture too; a geometry with
    // layered materials shows its plain look beneath it.
    unsigned draws = 1;
    bool variantFirst = false;
    if (Caps() & kCapsVariantPass) {
        variantFirst = set.kind == 1;
        // With no layered materials the variant is added before a single draw. Otherwise the first
        // draw is plain and the second adds the variant on top.
        draws = set.kind == 1 ? 1 : 2;
    }
    for (unsigned d = 0; d < draws; ++d) {
        if (model && ((d == 0 && variantFirst) || d == 1))
            ModelAddMaterialVariant(model, kPictureVariant);
        if (s_modelArray.Count())
            GrDeviceRender(device, s_modelArray.Count(), s_modelArray.Data(), 0);
        GrDeviceFlush(device);
    }
    GrDeviceSetRenderTarget(device, nullptr, 1);
    GrDeviceSetViewport(device, GrViewport{0, 0, 1, 1});
    GrDevicePopHaze(device);
    GrDeviceSetDebugMode(device, debugMode);
    ++s_mgr.counters[IMP_COUNTER_RENDERS];
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    ArraySetCount(&s_modelArray, 0);
    HandleCloseSafe(model);

    ASSERTMSG(!t.mtl, "!m_targetSetRef[targetId]->targets[angle].mtl");
    // Redrawing needs the old material gone first; RestoreAll closes it before calling, so
    // normally nothing is left to close here.
    HandleCloseSafe(t.mtl);
    t.mtl = nullptr;
    MakePictureMaterial(t);
}

// Gives a target's rectangle back to its sheet. It does not move the sheet between the lists;
// callers run CheckFullForRoom for that.
void ReleaseRect(uint32_t setId, unsigned angle) {
    Target& t = s_mgr.sets[setId].targets[angle];
    ASSERTMSG(t.picture, "m_targetSetRef[targetId]->targets[angle].renderTarget");
    ASSERTMSG(s_mgr.counters[IMP_COUNTER_TARGETS], "s_perfCounts[IMP_COUNTER_TARGETS]");
    if (!t.picture)
        return;
    // Quads showing this picture go back to the plain material before it goes.
    for (const std::unique_ptr<Impostor>& imp : s_mgr.impostors)
        if (imp && imp->index && imp->setId == setId && imp->quad && imp->mtl != s_dummyMtl) {
            // Quads of this set that show another angle are reset too. ImpostorSelect then finds
            // their material differs from the target's and sets it again.
            GrModelSetMaterialAll(imp->quad, s_dummyMtl);
            imp->mtl = s_dummyMtl;
        }
    HandleCloseSafe(t.mtl);
    t.mtl = nullptr;
    HandleClose(t.picture);
    t.picture = nullptr;
    t.status = kStatusNotAvailable;
    t.requestCount = 0;
    // The test keeps the unsigned counters from wrapping below zero.
    if (s_mgr.counters[IMP_COUNTER_TARGETS]) {
        --s_mgr.counters[SizeCounter(t)];
        --s_mgr.counters[KindCounter(s_mgr.sets[setId])];
        --s_mgr.counters[IMP_COUNTER_TARGETS];
    }
}

float Distance(const CModelSkeletonRecord* skel) {
    return skel->m_s.m_impostorDistance;
}

// Depth and rectangle of the model's box seen from the first target's camera.
void ProjectBox(TargetSet& set) {
    const float e = Distance(set.skel);
    const float h = set.skel->m_s.m_cylinders[0][0];
    const float z[2] = {set.skel->m_s.m_cylinders[0][1], set.skel->m_s.m_cylinders[0][2]};
    // The eye has the cameras' horizontal distance and their height, 76 + 129.4 = 205.4, but
    // stands on the x axis. Up is -z in these coordinates, hence the negative value.
    const MathVec3 eye{e * kCos15, 0, -205.4f};
    const MathVec3 at{0, 0, -kEyeDrop};
    MathVec3 fwd{at.x - eye.x, at.y - eye.y, at.z - eye.z};
    MathNormalize(&fwd);
    const MathVec3 up{0, 0, -1};
    MathVec3 right;
    MathVec3Cross(&right, up, fwd);
    MathNormalize(&right);
    MathVec3 vup;
    MathVec3Cross(&vup, fwd, right);
    float corners[8][3];
    float depth = -INFINITY;
    for (unsigned i = 0; i < 8; ++i) {
        // Bits 0 and 1 of i choose the sides of the box and bit 2 its lower or upper height.
        // Heights are negated because up is -z.
        const MathVec3 p{(i & 1) ? h : -h, (i & 2) ? h : -h, -z[i >> 2]};
        const MathVec3 d{p.x - eye.x, p.y - eye.y, p.z - eye.z};
        corners[i][0] = d.x * right.x + d.y * right.y + d.z * right.z;
        corners[i][1] = d.x * vup.x + d.y * vup.y + d.z * vup.z;
        corners[i][2] = d.x * fwd.x + d.y * fwd.y + d.z * fwd.z;
        // The farthest corner sets the depth of the plane on which the rectangle is measured.
        depth = std::max(depth, corners[i][2]);
    }
    set.depth = depth;
    set.rect[0] = set.rect[1] = INFINITY;
    set.rect[2] = set.rect[3] = -INFINITY;
    for (const float* c : corners) {
        // Moves the corner along its line of sight onto that plane: at distance 400 with depth
        // 500, an offset of 40 becomes 50. A corner level with the eye keeps its offset, avoiding
        // a division by zero.
        const float s = c[2] != 0 ? depth / c[2] : 1;
        set.rect[0] = std::min(set.rect[0], c[0] * s);
        set.rect[1] = std::min(set.rect[1], c[1] * s);
        set.rect[2] = std::max(set.rect[2], c[0] * s);
        set.rect[3] = std::max(set.rect[3], c[1] * s);
    }
}

uint32_t KeyHash(const CModelGeometryRecord* geometry, const CModelSkeletonRecord* skel) {
    // Hashes the two addresses, not the records' contents, so equal data in two records gives
    // separate sets.
    const void* key[2] = {geometry, skel};
    return HashKeyBytes(key, sizeof key);
}

// Finds the set for this key or builds one, and takes a reference for the impostor that ReleaseSet
// must give back. A new set gets cameras and sizes but no rectangles; those wait until a picture
// is asked for.
uint32_t AcquireSet(Impostor* imp, CModelGeometryRecord* geometry, CModelSkeletonRecord* skel, const MathVec3& position,
                    const MathVec2& facing, uint32_t buildFlag) {
    const unsigned octant = ImpostorOctant(facing.x, facing.y);
    const uint32_t key = KeyHash(geometry, skel);
    auto range = s_mgr.hash.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        TargetSet& existing = s_mgr.sets[it->second];
        // The hash covers geometry and skeleton alone and may collide, so all four parts of the
        // key are compared.
        if (existing.geometry != geometry || existing.skel != skel || existing.buildFlag != buildFlag ||
            existing.octant != octant)
            continue;
        ASSERTMSG(existing.count, "existing->count");
        ++existing.count;
        imp->setId = it->second;
        return it->second;
    }
    uint32_t id;
    if (!s_mgr.freeSets.empty()) {
        id = TakeFreeId(s_mgr.freeSets);
    } else {
        id = (uint32_t)s_mgr.sets.size();
        s_mgr.sets.emplace_back();
    }
    // The reference is taken after the vector may have grown, as growth moves the sets. The reset
    // clears what a reused slot still holds.
    TargetSet& set = s_mgr.sets[id];
    set = TargetSet{};
    set.hash = key;
    set.geometry = geometry;
    set.skel = skel;
    set.count = 1;
    set.position = position;
    set.facing[0] = facing.x;
    set.facing[1] = facing.y;
    ASSERTMSG(imp->numAngles, "m_impostors[impostorId]->numAngles");
    set.numAngles = imp->numAngles;
    set.kind = geometry->m_layeredMtlCount == 0 ? 1 : 0;
    set.buildFlag = buildFlag;
    set.octant = octant;
    ProjectBox(set);
    uint32_t size[2];
    ImpostorPictureSize(skel->m_s.m_cylinders[0][0], skel->m_s.m_cylinders[0][1], skel->m_s.m_cylinders[0][2], size);
    const float e = Distance(skel);
    for (unsigned i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
        Target& t = set.targets[i];
        t.camera[0] = position.x + e * kCameraOffsets[i][0];
        t.camera[1] = position.y + e * kCameraOffsets[i][1];
        // Together with the look-at target at z - kEyeDrop, this matches the eye used in
        // ProjectBox, so the stored rectangle fits the view.
        t.camera[2] = position.z - kEyeDrop - kCameraRise;
        t.width = size[0];
        t.height = size[1];
    }
    s_mgr.hash.emplace(key, id);
    imp->setId = id;
    return id;
}

void ReleaseSet(uint32_t id) {
    // Id 0 stands for "no set" and is ignored.
    if (!id || id >= s_mgr.sets.size())
        return;
    TargetSet& set = s_mgr.sets[id];
    ASSERTMSG(set.count, "existing->count");
    if (!set.count || --set.count)
        return;
    // Reached when the last reference has gone. The pictures go first, then the hash entry, and
    // last the id, so that a reused id cannot meet leftovers.
    for (unsigned i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i)
        if (set.targets[i].picture)
            ReleaseRect(id, i);
    CheckFullForRoom();
    auto range = s_mgr.hash.equal_range(set.hash);
    // Other sets can share the key, so the entry is matched by id. The loop stops at once because
    // erase invalidates the iterator.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == id) {
            s_mgr.hash.erase(it);
            break;
        }
    GiveFreeId(s_mgr.freeSets, id);
}

MathVec2 HorizontalForward(const MathVec3& forward) {
    MathVec2 f{forward.x, forward.y};
    // A model facing straight up or down has no horizontal direction; (0, 1) stands in, as a zero
    // vector cannot be normalised.
    if (f.x == 0 && f.y == 0)
        return MathVec2{0, 1};
    MathNormalize2(&f);
    return f;
}

// Turns the lean of the model into two normalised rotations, one across the facing and one along
// it, which ImpostorSetTransform blends by view direction.
void ComputeTilts(Impostor* imp, const MathVec3& forward, const MathVec3& up) {
    float c = up.x * forward.y - forward.x * up.y;
    float d = up.x * forward.x + up.y * forward.y;
    // Squares the value but keeps its sign, so left and right leans stay distinct. For an upright
    // model, up = (0, 0, -1), both values are 0 and both tilts become (0, 0, 0, -1).
    c *= std::fabs(c);
    d *= std::fabs(d);
    float v[2][2];
    if (up.z > 0) {
        v[0][0] = c, v[0][1] = -1, v[1][0] = d, v[1][1] = -1;
    } else {
        v[0][0] = -1, v[0][1] = c, v[1][0] = -1, v[1][1] = d;
    }
    for (unsigned i = 0; i < 2; ++i) {
        MathVec2 p{v[i][0], v[i][1]};
        MathNormalize2(&p);
        imp->tilt[i][0] = 0;
        imp->tilt[i][1] = p.y;
        imp->tilt[i][2] = 0;
        imp->tilt[i][3] = p.x;
    }
}

// Does nothing when the quad exists, so it can be called before each use. Later calls matter
// because ImpostorReleaseAll drops the quads but keeps the impostors.
void CreateQuad(Impostor* imp) {
    if (imp->quad || !imp->setId)
        return;
    const TargetSet& set = s_mgr.sets[imp->setId];
    float vertices[4][5];
    uint16_t indices[6];
    ImpostorQuadVertices(set.rect, set.depth, Distance(set.skel), set.skel->m_s.m_cylinders[0][1],
                         set.skel->m_s.m_cylinders[0][2], vertices, indices);
    HGrGeoset geoset = GrGeosetCreate(4, 0x101, vertices, 6, indices, 0);
    // Without the shared plain material a temporary one is built for the quad, and its handle is
    // closed again below.
    HGrMaterial mtl = s_dummyMtl ? s_dummyMtl : MakeDummyMaterial();
    const void* geometry[1] = {geoset};
    imp->quad = geoset ? GrModelCreate(1, geometry, &mtl, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    if (mtl != s_dummyMtl)
        HandleCloseSafe(mtl);
    ASSERTMSG(imp->quad, "grImpostor");
    if (!imp->quad)
        return;
    // Records what the quad wears, so that ImpostorSelect sees a difference as soon as the target
    // has a material.
    imp->mtl = s_dummyMtl;
    GrModelSetCategory(imp->quad, 3);
    GrModelSetTag(imp->quad, ExtractArchiveFileId(set.skel->GetName(), nullptr) | kQuadTag);
}

void RestoreAll() {
    if (!(Caps() & kCapsRenderToTexture)) {
        ImpostorReleaseAll();
        return;
    }
    if (s_mgr.roomy.empty() && s_mgr.full.empty() && s_mgr.available)
        CreateSheets();
    for (uint32_t id = 1; id < s_mgr.sets.size(); ++id) {
        if (!s_mgr.sets[id].count)
            continue;
        for (unsigned a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            Target& t = s_mgr.sets[id].targets[a];
            // Targets without a rectangle have nothing to redraw; ImpostorSelect gives them one
            // when they are next wanted.
            if (t.status != kStatusAvailable)
                continue;
            ASSERTMSG(t.mtl, "m_targetSetRef[id]->targets[angle].mtl");
            HandleCloseSafe(t.mtl);
            t.mtl = nullptr;
            RenderPicture(id, a);
        }
    }
}

struct PassEntry {
    uint32_t requests, setId, angle;
};

bool HasPicture(const PassEntry& e) {
    // Asked afresh each time, because pictures come and go while the sorted entries stay as they
    // were.
    return e.setId && s_mgr.sets[e.setId].targets[e.angle].picture;
}

void Redistribute(uint32_t now) {
    std::vector<PassEntry> entries;
    for (uint32_t id = 1; id < s_mgr.sets.size(); ++id) {
        const TargetSet& set = s_mgr.sets[id];
        if (set.count)
            ASSERTMSG(set.numAngles == MODEL_IMPOSTOR_ANGLES, "(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
        for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            const Target& t = set.targets[a];
            // Counts stamped with another time are stale and rank as 0. Free sets are listed too,
            // likewise with 0, and so sink to the end.
            entries.push_back({set.count && t.requestTime == now ? t.requestCount : 0, id, a});
        }
    }
    // Stable, so equal counts keep the order of set id and angle and the result does not vary
    // between runs.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PassEntry& x, const PassEntry& y) { return x.requests > y.requests; });
    // A signed count: with no rectangle in use there is nothing to hand on.
    const int64_t n = (int64_t)s_mgr.counters[IMP_COUNTER_TARGETS] - 1;
    int64_t b = (int64_t)entries.size() - 1;
    // Pictures below the cut that nobody asked for go first, walking up from the end of the
    // ranking.
    while (b > n && !entries[b].requests) {
        if (HasPicture(entries[b]))
            ReleaseRect(entries[b].setId, entries[b].angle);
        --b;
    }
    CheckFullForRoom();
    // With 10 rectangles in use n is 9: ranks 0 to 8 may receive a picture, and ranks 10 and
    // beyond give theirs up.
    for (int64_t p = 0; p < n; ++p) {
        const PassEntry& e = entries[p];
        if (!e.setId || s_mgr.sets[e.setId].targets[e.angle].picture)
            continue;
        if (b <= n)
            return;
        bool got = false;
        while (b > n) {
            if (HasPicture(entries[b])) {
                ReleaseRect(entries[b].setId, entries[b].angle);
                CheckFullForRoom();
                // One release may not be enough: a freed 32 by 32 place cannot hold a 64 by 64
                // picture. The walk then goes on releasing until the new one fits or the givers
                // run out.
                if (AllocateRect(e.setId, e.angle)) {
                    got = true;
                    break;
                }
            }
            --b;
        }
        if (!got)
            return;
        RenderPicture(e.setId, e.angle);
        // The allocation may have filled the sheet, which must leave roomy before the next round.
        CheckRoomyForFull();
    }
}

} // namespace

// ---- tables ------------------------------------------------------------------------------------

unsigned ImpostorOctant(float x, float y) {
    // Octants count down in angle from the negative x axis: 0 lies just above it, 3 just above
    // positive x, 4 just below. Equal sizes of x and y go to the y side, and (0, 0) falls to 5.
    if (std::fabs(x) <= std::fabs(y)) {
        if (y > 0)
            return x >= 0 ? 2 : 1;
        return x >= 0 ? 5 : 6;
    }
    if (y > 0)
        return x >= 0 ? 3 : 0;
    return x >= 0 ? 4 : 7;
}

void ImpostorCameraOffset(unsigned angle, float out[2]) {
    out[0] = kCameraOffsets[angle % MODEL_IMPOSTOR_ANGLES][0];
    out[1] = kCameraOffsets[angle % MODEL_IMPOSTOR_ANGLES][1];
}

void ImpostorPictureSize(float h, float z1, float z2, uint32_t out[2]) {
    // h is half the width of the box. With h = 45 and height 90 the picture is 32 by 32; h = 100
    // and height 40 give 64 by 32, and h = 20 and height 200 give 32 by 64.
    const float height = std::fabs(z1 - z2);
    if (h <= 45 && height <= 90) {
        out[0] = out[1] = 32;
        return;
    }
    out[0] = out[1] = 64;
    if (h > 2 * height)
        out[1] = 32;
    else if (height > 4 * h)
        out[0] = 32;
}

void ImpostorQuadVertices(const float rect[4], float depth, float distance, float z1, float z2, float vertices[4][5],
                          uint16_t indices[6]) {
    // Scales the rectangle from the plane at depth to the cameras' horizontal distance. For
    // distance 500 and depth 600 the factor is 483 / 600, about 0.8, which keeps the apparent
    // size.
    const float s = distance * kCos15 / depth;
    const float x0 = rect[0] * s, x1 = rect[2] * s;
    // The height comes from the rectangle, but its centre is set to the middle of the box, negated
    // because up is -z.
    const float m = -(z1 + z2) / 2;
    const float k = (rect[3] * s - rect[1] * s) / 2;
    const float bottom = m - k, top = m + k;
    const float v[4][5] = {{x0, 0, bottom, 1, 1}, {x1, 0, bottom, 0, 1}, {x0, 0, top, 1, 0}, {x1, 0, top, 0, 0}};
    std::memcpy(vertices, v, sizeof v);
    // Two triangles sharing the diagonal between corners 1 and 2.
    const uint16_t i[6] = {0, 2, 1, 1, 2, 3};
    std::memcpy(indices, i, sizeof i);
}

// ---- lifecycle ---------------------------------------------------------------------------------

void ImpostorStartup() {
    ASSERTMSG(!s_mgr.freeSheetCount, "!m_freeSheetCount");
    // Existing sheets mean startup has already run; making more would leave the counts and lists
    // holding two pools.
    if (s_mgr.freeSheetCount || !(Caps() & kCapsRenderToTexture))
        return;
    s_mgr.available = true;
    s_mgr.pending = true;
    // Remembering the current count keeps the first ImpostorUpdate from taking earlier resets for
    // a new one.
    s_mgr.restoreCount = GrDeviceGetResetCount(nullptr);
    CreateSheets();
    if (!s_dummyMtl)
        s_dummyMtl = MakeDummyMaterial();
}

// Drops the graphics objects but keeps impostors, sets and their reference counts, so handles held
// by callers stay valid. Pictures are closed before the sheets they were cut from, and
// ImpostorStartup can switch the feature on again.
void ImpostorReleaseAll() {
    for (uint32_t id = 1; id < s_mgr.sets.size(); ++id)
        for (Target& t : s_mgr.sets[id].targets) {
            HandleCloseSafe(t.mtl);
            HandleCloseSafe(t.picture);
            t.mtl = nullptr;
            t.picture = nullptr;
            t.status = kStatusNotAvailable;
        }
    for (const std::unique_ptr<Impostor>& imp : s_mgr.impostors)
        if (imp) {
            HandleCloseSafe(imp->quad);
            imp->quad = nullptr;
            imp->mtl = nullptr;
            // Makes ImpostorApplyFade send the colour again once a new quad exists.
            imp->alpha = -1;
        }
    for (HGrTextureSheet sheet : s_mgr.roomy)
        HandleClose(sheet);
    for (HGrTextureSheet sheet : s_mgr.full)
        HandleClose(sheet);
    s_mgr.roomy.clear();
    s_mgr.full.clear();
    s_mgr.freeSheetCount = s_mgr.fullSheetCount = 0;
    std::fill(std::begin(s_mgr.counters), std::end(s_mgr.counters), 0u);
    s_mgr.available = false;
    HandleCloseSafe(s_dummyMtl);
    s_dummyMtl = nullptr;
}

int ImpostorsAvailable() {
    return s_mgr.available ? 1 : 0;
}

// Returns a handle owned by s_mgr, valid until ImpostorDestroy.
void* ImpostorCreate(CModelGeometryRecord* geometry, CModelSkeletonRecord* skeleton, const MathVec3& position,
                     const MathVec3& forward, const MathVec3& up, unsigned angles, uint32_t flags) {
    const MathVec2 facing = HorizontalForward(forward);
    uint32_t index;
    if (!s_mgr.freeImpostors.empty()) {
        index = TakeFreeId(s_mgr.freeImpostors);
    } else {
        index = (uint32_t)s_mgr.impostors.size();
        s_mgr.impostors.emplace_back();
    }
    ASSERTMSG(index, "newIndex");
    s_mgr.impostors[index] = std::make_unique<Impostor>();
    Impostor* imp = s_mgr.impostors[index].get();
    imp->numAngles = angles;
    imp->position = position;
    imp->alpha = -1;
    imp->lastTime = -1;
    imp->fade = -1;
    imp->index = index;
    ComputeTilts(imp, forward, up);
    // The order matters: AcquireSet reads numAngles set above, and CreateQuad does nothing until
    // the set id is known.
    AcquireSet(imp, geometry, skeleton, position, facing, flags);
    CreateQuad(imp);
    return imp;
}

int ImpostorDestroy(void* id) {
    Impostor* imp = Rec(id);
    if (!imp)
        return 0;
    ASSERTMSG(imp->index < s_mgr.impostors.size() && s_mgr.impostors[imp->index].get() == imp,
              "m_impostors[impostorId]->index == impostorId");
    // The set is released while the quad is still alive, since ReleaseRect may put the plain
    // material back on it.
    ReleaseSet(imp->setId);
    HandleCloseSafe(imp->quad);
    // Read before the reset, which deletes the impostor.
    const uint32_t index = imp->index;
    s_mgr.impostors[index].reset();
    GiveFreeId(s_mgr.freeImpostors, index);
    return 1;
}

void ImpostorSetPosition(void* id, const MathVec3& position, const MathVec3& forward, const MathVec3& up) {
    Impostor* imp = Rec(id);
    if (!imp)
        return;
    imp->position = position;
    const MathVec2 facing = HorizontalForward(forward);
    const TargetSet& set = s_mgr.sets[imp->setId];
    // While the facing stays in its octant the same pictures serve, and the new position alone is
    // taken over.
    if (ImpostorOctant(facing.x, facing.y) == set.octant)
        return;
    // Copied out because the release can free this very slot and AcquireSet may then clear or move
    // it.
    CModelGeometryRecord* geometry = set.geometry;
    CModelSkeletonRecord* skel = set.skel;
    const uint32_t buildFlag = set.buildFlag;
    ReleaseSet(imp->setId);
    // The quad is kept: its shape depends on the skeleton alone, which does not change here.
    AcquireSet(imp, geometry, skel, position, facing, buildFlag);
    ComputeTilts(imp, forward, up);
}

// ---- the frame ---------------------------------------------------------------------------------

int ImpostorSelect(void* id, const float eye[3], float distanceSq, uint32_t now, uint32_t flags, int* handled) {
    Impostor* imp = Rec(id);
    TargetSet& set = s_mgr.sets[imp->setId];
    const float dx = imp->position.x - eye[0], dy = imp->position.y - eye[1], dz = imp->position.z - eye[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Points from the eye to the model, the sense in which kCameraOffsets is indexed; height is
    // left out.
    MathVec2 dir{dx, dy};
    MathNormalize2(&dir);
    const unsigned angle = ImpostorOctant(dir.x, dir.y);
    Target& t = set.targets[angle];
    // A missing picture still counts as obtainable when a roomy sheet has space for it.
    const bool canHave = t.status != kStatusAvailable && CanFit(t.width, t.height);
    const bool outside = d2 >= distanceSq;
    const bool wanted = outside && (t.status == kStatusAvailable || canHave);

    // On the first call the fade jumps to its end value, so a model that appears far away does not
    // fade in.
    if (imp->fade == -1) {
        imp->fade = wanted ? IMPOSTOR_FADE_FULL : 0;
        imp->lastTime = now;
    } else if (!(flags & 2)) {
        const int64_t elapsed = (int64_t)now - imp->lastTime;
        const int64_t fade = imp->fade + (wanted ? elapsed : -elapsed);
        imp->fade = (int32_t)std::clamp<int64_t>(fade, 0, IMPOSTOR_FADE_FULL);
        imp->lastTime = now;
    }
    // Returns before the request is counted and leaves *handled unset.
    if ((flags & 1) && !outside)
        return 0;
    // Requests are counted beyond the distance, or within it while the quad is still fading out.
    // They count even when no rectangle is free, which lets Redistribute see the demand.
    if (!(flags & 2) && !(!outside && imp->fade == 0)) {
        if (t.requestTime != now) {
            t.requestCount = 0;
            t.maxFade = 0;
        }
        t.requestTime = now;
        ++t.requestCount;
        t.maxFade = std::max(t.maxFade, imp->fade);
    }
    *handled = 1;
    // With no picture and no room the call ends here, and the request stays on record for the next
    // pass.
    if (t.status != kStatusAvailable && !canHave)
        return 0;
    CreateQuad(imp);
    if (t.status != kStatusAvailable && AllocateRect(imp->setId, angle))
        RenderPicture(imp->setId, angle);
    ASSERTMSG(t.mtl, "mtl");
    // Runs when the view octant changes, when a picture is drawn again, or after ReleaseRect has
    // reset the quad. Material and texture rectangle must change together.
    if (t.mtl && t.mtl != imp->mtl && imp->quad) {
        GrModelSetMaterial(imp->quad, 0, t.mtl);
        imp->mtl = t.mtl;
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // On a 256-texel sheet the inset is about 1.5 texels on each side.
        const float u0 = t.uv[0] + kInset, v0 = t.uv[1] + kInset;
        const float u1 = t.uv[2] - kInset, v1 = t.uv[3] - kInset;
        const float offset[3] = {u0, 1 - v0, 0};
        // The v axis is flipped: with v from 0.25 to 0.5, inset to 0.256 and 0.494, the quad's 0
        // maps to 0.744 and its 1 to 0.506.
        const float scale[3] = {u1 - u0, -(v1 - v0), 1};
        GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, scale, offset);
        GrModelSetTextureTransform(imp->quad, 0);
    }
    return 1;
}

int32_t ImpostorGetFade(void* id) {
    return Rec(id)->fade;
}

HGrModel ImpostorGetModel(void* id) {
    return Rec(id)->quad;
}

void ImpostorSetTransform(void* id, const float (*viewBasis)[4], const float direction[2], float scale) {
    Impostor* imp = Rec(id);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    float rows[3][4];
    for (unsigned r = 0; r < 3; ++r) {
        std::memcpy(rows[r], viewBasis[r], sizeof rows[r]);
    }
    // The fourth column takes the position, so basis and translation go in as one matrix.
    rows[0][3] = imp->position.x;
    rows[1][3] = imp->position.y;
    rows[2][3] = imp->position.z;
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    // The blend weight is 0 when looking along x and 1 along y, given a direction of unit length.
    const float t = direction[1] * direction[1];
    float first[4];
    std::memcpy(first, imp->tilt[0], sizeof first);
    // Squaring lost the side the camera is on; negating this component brings it back.
    if (direction[1] > 0)
        first[1] = -first[1];
    float tilt[3][4];
    ModelRotationBlendMatrix(imp->tilt[1], first, t, tilt);
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, tilt[0], tilt[1], tilt[2]);
    if (scale != 1)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    CreateQuad(imp);
    if (imp->quad)
        GrModelSetTransform(imp->quad, 0);
}

int ImpostorApplyFade(void* id, uint8_t modelAlpha, uint8_t* remainingAlpha) {
    Impostor* imp = Rec(id);
    // Splits the model's alpha so that both shares add up to it: 200 at half fade gives 100 each.
    // A fade still at -1 counts as 0.
    const uint8_t a = (uint8_t)((int64_t)modelAlpha * std::max(imp->fade, 0) / IMPOSTOR_FADE_FULL);
    *remainingAlpha = (uint8_t)(modelAlpha - a);
    // The colour is sent when it changes; the starting -1 matches no byte, so the first value is
    // sent if there is a quad.
    if (a != imp->alpha && imp->quad) {
        imp->alpha = a;
        const uint32_t argb = (uint32_t)a << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(imp->quad, 0, &argb);
    }
    // Returns 1 once the quad has replaced the model completely.
    return imp->fade == IMPOSTOR_FADE_FULL ? 1 : 0;
}

void ImpostorUpdate(uint32_t now) {
    // Without a device the old count is used, so its absence is not taken for a restore.
    const uint32_t restores = GrDeviceIsCreated() ? GrDeviceGetResetCount(nullptr) : s_mgr.restoreCount;
    if (restores != s_mgr.restoreCount) {
        s_mgr.restoreCount = restores;
        RestoreAll();
    }
    if (!(now > s_mgr.lastPass + (uint32_t)kPassTicks))
        return;
    s_mgr.lastPass = now;
    // Makes this counter cover the pictures drawn since the last pass.
    s_mgr.counters[IMP_COUNTER_RENDERS] = 0;
    if (!s_mgr.pending)
        return;
    // Both lists are sorted out first, because CanFit looks at roomy sheets alone.
    CheckRoomyForFull();
    CheckFullForRoom();
    // 32 by 32 is the smallest size ImpostorPictureSize gives, so if that does not fit, no picture
    // does.
    if (!CanFit(32, 32))
        Redistribute(now);
    // Cleared last, which also drops the request AllocateRect raises during the redistribution
    // itself.
    s_mgr.pending = false;
}

// ---- tests -------------------------------------------------------------------------------------

void ImpostorResetPassClock() {
    s_mgr.lastPass = 0;
}

ImpostorTestView ImpostorInspect(void* id) {
    const Impostor* imp = Rec(id);
    return ImpostorTestView{imp->setId, imp->fade, imp->quad, imp->mtl};
}

bool ImpostorInspectSet(uint32_t setId, ImpostorSetView* out) {
    // A freed slot is refused like an unknown id, although its old fields are still in memory.
    if (!setId || setId >= s_mgr.sets.size() || !s_mgr.sets[setId].count)
        return false;
    const TargetSet& set = s_mgr.sets[setId];
    *out = ImpostorSetView{};
    out->refs = set.count;
    out->octant = set.octant;
    out->kind = set.kind;
    // All targets of a set have the same size, so the first speaks for them.
    out->size[0] = set.targets[0].width;
    out->size[1] = set.targets[0].height;
    std::memcpy(out->rect, set.rect, sizeof out->rect);
    out->depth = set.depth;
    for (unsigned a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
        std::memcpy(out->camera[a], set.targets[a].camera, sizeof out->camera[a]);
        out->status[a] = set.targets[a].status;
        out->requests[a] = set.targets[a].requestCount;
        std::memcpy(out->uv[a], set.targets[a].uv, sizeof out->uv[a]);
        out->hasPicture[a] = set.targets[a].picture != nullptr;
    }
    return true;
}

uint32_t ImpostorCounter(unsigned counter) {
    return counter < IMP_COUNTERS ? s_mgr.counters[counter] : 0;
}

unsigned ImpostorSheetCounts(unsigned* full) {
    // The return value counts roomy sheets; the full ones go out through the pointer, which may be
    // null.
    if (full)
        *full = s_mgr.fullSheetCount;
    return s_mgr.freeSheetCount;
}

HGrMaterial ImpostorDummyMaterial() {
    return s_dummyMtl;
}

HGrTexture ImpostorSheetTexture(unsigned index) {
    if (index < s_mgr.roomy.size())
        return GrTextureSheetGetTexture(s_mgr.roomy[index]);
    // Numbering continues from the roomy sheets into the full ones, so a sheet's index changes
    // when it moves between the lists.
    index -= (unsigned)s_mgr.roomy.size();
    return index < s_mgr.full.size() ? GrTextureSheetGetTexture(s_mgr.full[index]) : nullptr;
}

#include "Engine/Model/MdlImpostorData.inc"
