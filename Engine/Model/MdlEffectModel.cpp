// MdlEffectModel: the diagnostic views of a model's data, drawn as a second
// graphics-core model beside (or instead of) its normal look: collision hulls, path
// walls and flat paths, vertex normals, the bones that move each vertex, bounding
// cylinders, the light marker and sound events.
//
// What a view derives from the geometry (hull, wall, path, normal-line and bone
// geosets) is built once per geometry record and kept until its teardown closes it;
// the effect model itself lives until the kind changes or the model is rebuilt.
// Collision data comes from the model's file: records that would make the walk read
// past the list end it with a log line, and nothing outside the lists is read.
#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/MdlTexLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ModelEffectBuild ORs these bits into the archive file id, so the tag of an effect model differs
// from the plain id by its top bits.
constexpr uint32_t EFFECT_TAG = 0xD0000000;
// A record with COLLISION_POINT stands alone in the list. COLLISION_END sits on the last record of
// a run of joined points, and ReadPaths uses it to know where one path stops and the next begins.
constexpr uint32_t COLLISION_POINT = 0x1, COLLISION_END = 0x2;
constexpr unsigned CYLINDER_RINGS = 30;
// Position, normal and one texture coordinate make eight floats. ModelEffectHullFaces writes
// exactly this layout and divides by 8 to count vertices, so the two must change together.
constexpr uint32_t FVF_HULL = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0; // 0x105
// Three position words, one group word and one colour word: the five words BoneColours writes for
// each vertex.
constexpr uint32_t FVF_BONES = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE;   // 11

// What the views keep between builds. The handles in here belong to this struct and are closed in
// ModelEffectPartsDestroy. Each part has its own "done" mark, because an empty or null result is a
// valid outcome and must not cause another read or build.
struct EffectParts {
    int32_t hullCount = -1; // -1 not read yet
    std::vector<HGrGeoset> hulls;
    std::vector<uint32_t> hullColors;
    bool pathsRead = false;
    HGrGeoset walls[2] = {};
    HGrGeoset flats[3] = {};
    bool normalsBuilt = false, bonesBuilt = false;
    std::vector<HGrGeoset> normals, bones; // per geoset, null for none
};

// Makes the cache on first use. The record holds a one-slot pointer array from MemNew, and the
// slot holds an object from new, so teardown has to release the two in different ways.
EffectParts* Parts(CModelGeometryRecord* g) {
    if (!g->m_effectParts) {
        g->m_effectParts = (void**)MemNew(sizeof(void*));
        g->m_effectParts[0] = new EffectParts;
        g->m_effectPartCount = 1;
    }
    return (EffectParts*)g->m_effectParts[0];
}

// Turns loose arrays into a geoset, or gives null when there is nothing to draw or more vertices
// than 16-bit indices can reach (0 to 65535). Callers build their indices without checking for
// wrap-around, relying on this refusal; Pieces::Add then skips the null.
HGrGeoset MakeGeoset(uint32_t fvf, const std::vector<float>& vertices, const std::vector<uint16_t>& indices) {
    const unsigned floats = GrFvfGetVertexSize(fvf) / 4;
    if (vertices.empty() || indices.empty() || vertices.size() / floats > 65536)
        return nullptr;
    return GrGeosetCreate((unsigned)(vertices.size() / floats), fvf, vertices.data(), (unsigned)indices.size(),
                          indices.data(), 0);
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The result is written one component at a time while the inputs are still being read, so out must
// not be the same array as a or b.
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector stays zero instead of becoming NaN through a division by zero.
void Normalise(float* v) {
    const float length = std::sqrt(Dot(v, v));
    if (length > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

// ---- hulls -------------------------------------------------------------------------------------

void ReadHulls(CModel* model, EffectParts* parts) {
    // Set before the file is opened: a model without collision data then counts as read with no
    // hulls, and BuildKind does not try the file again.
    parts->hullCount = 0;
    HFile file = ModelOpenCollisionData(model->m_geom->GetName(), nullptr);
    if (!file)
        return;
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    uint32_t first = 0;
    for (unsigned k = 0; k < counts.Count() && k < flags.Count(); ++k) {
        const uint32_t n = counts.Data()[k];
        if (first + n > planes.Count())
            break;
        // The planes of all hulls lie in one flat list, and counts says how many belong to each.
        // With counts {6, 5}, hull 0 takes planes 0 to 5 and hull 1 takes planes 6 to 10.
        std::vector<float> vertices;
        std::vector<uint16_t> triangles;
        ModelEffectHullFaces((const float(*)[4])(planes.Data() + first), n, &vertices, &triangles);
        first += n;
        // A null geoset is stored too, so that hulls and hullColors stay in step; AddHulls pairs
        // them by index and Pieces::Add drops the null.
        parts->hulls.push_back(MakeGeoset(FVF_HULL, vertices, triangles));
        parts->hullColors.push_back(ModelEffectHullColor(flags.Data()[k]));
    }
    parts->hullCount = (int32_t)parts->hulls.size();
}

// ---- paths -------------------------------------------------------------------------------------

void Quad(std::vector<float>* v, std::vector<uint16_t>* t, const float (*corners)[3], bool fan) {
    // Indices count from the vertices already in the list. The cast can wrap in a very large list,
    // but MakeGeoset refuses a list of that size.
    const uint16_t base = (uint16_t)(v->size() / 3);
    for (int i = 0; i < 4; ++i)
        v->insert(v->end(), corners[i], corners[i] + 3);
    // The fan order expects the four corners walked round the edge of the quad. The strip order
    // expects them in pairs across it, left and right of one end and then left and right of the
    // other, as ReadPaths lays out its flat strips.
    const uint16_t fanList[6] = {0, 1, 2, 0, 2, 3}, stripList[6] = {0, 1, 2, 1, 2, 3};
    for (uint16_t i : fan ? fanList : stripList)
        t->push_back((uint16_t)(base + i));
}

// Walks the collision records once and fills both path views: upright walls for kinds 2 and 3, and
// flat strips and point squares for kind 4. A record that is not a point opens a segment to the
// record after it, so a path of n records gives n - 1 segments.
void ReadPaths(CModel* model, EffectParts* parts) {
    parts->pathsRead = true;
    HFile file = ModelOpenCollisionData(model->m_geom->GetName(), nullptr);
    if (!file)
        return;
    TArray<ModelCollisionRecord> records;
    ModelReadCollisionInfo(file, nullptr, nullptr, &records, nullptr);
    HandleClose(file);
    std::vector<float> wallV[2], flatV[3];
    std::vector<uint16_t> wallT[2], flatT[3];
    const ModelCollisionRecord* r = records.Data();
    const unsigned n = records.Count();
    for (unsigned i = 0; i < n;) {
        const ModelCollisionRecord& curr = r[i];
        // A lone point becomes a square of 40 by 40 units at its own height. It goes to the third
        // flat list, so it shows in kind 4 but adds nothing to the walls.
        if (curr.flags & COLLISION_POINT) {
            const float* p = curr.position;
            const float corners[4][3] = {{p[0] - 20, p[1] - 20, p[2]},
                                         {p[0] + 20, p[1] - 20, p[2]},
                                         {p[0] + 20, p[1] + 20, p[2]},
                                         {p[0] - 20, p[1] + 20, p[2]}};
            Quad(&flatV[2], &flatT[2], corners, true);
            ++i;
            continue;
        }
        // A segment needs a following record. Without this stop, a list whose last path lacks its
        // end mark would be read one record past its end.
        if (i + 1 >= n) {
            MdlReportBadData("curr < last");
            break;
        }
        if (curr.flags & COLLISION_END)
            MdlReportBadData("! (curr->flags & MODEL_FLAG_COLLISION_END)");
        const ModelCollisionRecord& next = r[i + 1];
        // Any bit in the upper half of the flags selects the second kind, which has its own lists
        // and therefore its own material later. The kind comes from the record that opens the
        // segment, so it can change along one path.
        const int kind = (curr.flags >> 16) ? 1 : 0;
        const float* a = curr.position;
        const float* b = next.position;
        // The first kind spans 100 units below to 100 above the path, the second from 25 below up
        // to the path itself. For a point at z 50 that is -50 to 150, or 25 to 50.
        const float low = kind ? 25.0f : 100.0f, high = kind ? 0.0f : 100.0f;
        const float wall[4][3] = {
            {a[0], a[1], a[2] - low}, {b[0], b[1], b[2] - low}, {b[0], b[1], b[2] + high}, {a[0], a[1], a[2] + high}};
        Quad(&wallV[kind], &wallT[kind], wall, true);
        // The direction is taken in the ground plane and turned by 90 degrees to get the sideways
        // offset. A segment along +x has d = (1, 0), so s = (0, 10) for the first kind and the
        // strip is 20 units wide; the second kind is 10 wide.
        MathVec3 d{b[0] - a[0], b[1] - a[1], 0};
        MathFastNormalize(&d);
        const float half = kind ? 5.0f : 10.0f;
        const float s[3] = {-d.y * half, d.x * half, 0};
        const float strip[4][3] = {{a[0] - s[0], a[1] - s[1], a[2]},
                                   {a[0] + s[0], a[1] + s[1], a[2]},
                                   {b[0] - s[0], b[1] - s[1], b[2]},
                                   {b[0] + s[0], b[1] + s[1], b[2]}};
        Quad(&flatV[kind], &flatT[kind], strip, false);
        // After an end record the walk steps over it, or the end of one path would be joined to
        // the start of the next. With A, B, C(end), D, E(end) the segments are A-B, B-C and D-E,
        // and i goes 0, 1, 3, 5.
        i += next.flags & COLLISION_END ? 2 : 1;
    }
    for (int k = 0; k < 2; ++k)
        parts->walls[k] = MakeGeoset(GR_FVF_POSITION, wallV[k], wallT[k]);
    for (int k = 0; k < 3; ++k)
        parts->flats[k] = MakeGeoset(GR_FVF_POSITION, flatV[k], flatT[k]);
}

// ---- normals and bones -------------------------------------------------------------------------

// The line geoset of a geoset's normals (and tangents and bitangents): every vertex
// twice, the second copy moved 4 units along the vector.
HGrGeoset NormalLines(const ModelGeoset& geo, uint32_t fvf) {
    const unsigned size = GrFvfGetVertexSize(fvf);
    // Offsets of the vectors: each follows the position in bit order.
    const unsigned groupBytes = fvf & GR_FVF_GROUP ? 4 : 0;
    // Twelve bytes of position come first, then the group word if there is one. With group,
    // normal, diffuse, tangent and bitangent all present, the normal is at byte 16, the tangent at
    // 32 and the bitangent at 44.
    const unsigned normalAt = 12 + groupBytes;
    const unsigned afterNormal = normalAt + (fvf & GR_FVF_NORMAL ? 12 : 0) + (fvf & GR_FVF_DIFFUSE ? 4 : 0);
    // One round over the vertices per vector kind. The first is on even when the format has no
    // normals; the lines then point along the fallback direction set in the loop.
    struct Pass {
        bool on;
        unsigned at;
    } passes[3] = {{true, normalAt},
                   {(fvf & GR_FVF_TANGENT) != 0, afterNormal},
                   {(fvf & GR_FVF_BITANGENT) != 0, afterNormal + (fvf & GR_FVF_TANGENT ? 12 : 0)}};
    std::vector<uint8_t> out;
    std::vector<uint16_t> indices;
    const uint8_t* src = (const uint8_t*)geo.vertices;
    for (const Pass& pass : passes) {
        if (!pass.on)
            continue;
        for (uint32_t v = 0; v < geo.header.vertices; ++v) {
            const uint8_t* vertex = src + (size_t)v * size;
            float dir[3] = {0, 0, -1};
            // The first pass is recognised by its address, which works because the loop binds each
            // pass by reference; a copy would never compare equal. Without normals nothing is read
            // at pass.at, since other data or the end of the vertex lies there.
            if (&pass != &passes[0] || (fvf & GR_FVF_NORMAL))
                memcpy(dir, vertex + pass.at, 12);
            const size_t at = out.size();
            // Both copies take over the whole source vertex, group word included, so the two ends
            // of the line follow the same bones as the vertex they come from.
            out.insert(out.end(), vertex, vertex + size);
            out.insert(out.end(), vertex, vertex + size);
            float p[3];
            memcpy(p, vertex, 12);
            for (int k = 0; k < 3; ++k)
                p[k] += 4 * dir[k];
            // Overwrites just the position of the second copy. A vertex at (1, 2, 3) with normal
            // (0, 0, 1) gets its line end at (1, 2, 7).
            memcpy(&out[at + size], p, 12);
            const uint16_t a = (uint16_t)(at / size);
            // The line is written as a triangle whose last corner is repeated, which gives it
            // length but no area.
            indices.insert(indices.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + 1)});
        }
    }
    // Each pass adds two vertices per source vertex, so the limit is reached early: with all three
    // passes 10922 source vertices give 65532 and still fit, while 10923 give 65538 and are
    // refused. BuildKind then shows the geoset itself in that place.
    if (out.empty() || out.size() / size > 65536)
        return nullptr;
    return GrGeosetCreateGroups((unsigned)(out.size() / size), fvf, out.data(), (unsigned)indices.size(),
                                indices.data(), geo.header.groups, geo.groupBones, geo.header.boneTable, geo.boneTable,
                                0);
}

// The geoset's vertices in the colour of their bone, with its groups.
HGrGeoset BoneColours(const ModelGeoset& geo, uint32_t fvf) {
    const unsigned size = GrFvfGetVertexSize(fvf);
    // The first bone of each group.
    std::vector<uint32_t> firstBone;
    // The bone table lists the bones of all groups one after another, and groupBones holds the
    // length of each run. With lengths {2, 1, 3} the first bones are at entries 0, 2 and 3. A run
    // starting beyond the table falls back to bone 0.
    uint32_t at = 0;
    for (uint32_t k = 0; k < geo.header.groups; ++k) {
        firstBone.push_back(at < geo.header.boneTable ? geo.boneTable[at] : 0);
        at += geo.groupBones[k];
    }
    std::vector<uint32_t> out;
    const uint8_t* src = (const uint8_t*)geo.vertices;
    for (uint32_t v = 0; v < geo.header.vertices; ++v) {
        const uint8_t* vertex = src + (size_t)v * size;
        uint32_t words[5];
        memcpy(words, vertex, 12);
        // A vertex format without groups leaves this at 0, so the whole geoset takes the colour of
        // the first group's bone.
        uint32_t group = 0;
        if (fvf & GR_FVF_GROUP)
            memcpy(&group, vertex + 12, 4);
        words[3] = group;
        // The low byte alone picks the group for the colour, while the full word goes into the new
        // vertex unchanged.
        const uint32_t index = group & 0xFF;
        words[4] = ModelEffectBoneColor(index < firstBone.size() ? firstBone[index] : 0);
        out.insert(out.end(), words, words + 5);
    }
    // The vertices keep their number and order, so the source's first index list can be used as it
    // is.
    return GrGeosetCreateGroups(geo.header.vertices, FVF_BONES, out.data(), geo.header.indices[0], geo.indices[0],
                                geo.header.groups, geo.groupBones, geo.header.boneTable, geo.boneTable, 0);
}

// One view geoset per geoset with positions, null for the others.
void BuildViews(const CModelGeometryRecord* g, std::vector<HGrGeoset>* views,
                HGrGeoset (*make)(const ModelGeoset&, uint32_t)) {
    // The list gets one entry per geoset before anything is built, which keeps view i matched to
    // geoset i; BuildKind depends on that to fill each submodel's place.
    views->assign(g->m_geoCount, nullptr);
    for (uint32_t i = 0; i < g->m_geoCount; ++i) {
        const ModelGeoset& geo = g->m_geosets[i];
        if (geo.header.fvf & GR_FVF_POSITION)
            (*views)[i] = make(geo, geo.header.fvf);
    }
}

// ---- the model ---------------------------------------------------------------------------------

struct Pieces {
    // Three parallel lists handed to GrModelCreate together. The position in them becomes the
    // submodel number, so entries go in through Add alone, which extends all three or none.
    std::vector<const void*> geometry;
    std::vector<HGrMaterial> materials;
    std::vector<uint32_t> colors;
    std::vector<HGrMaterial> owned;  // closed after the model takes its references
    std::vector<HGrDynaset> empties; // the same

    // A null geometry is left out and later parts move up by one. That suits views whose submodel
    // numbers do not matter; where they do, AddInPlace is used.
    void Add(const void* g, HGrMaterial m, uint32_t color = 0xFFFFFFFF) {
        if (!g)
            return;
        geometry.push_back(g);
        materials.push_back(m);
        colors.push_back(color);
    }
    // Keeps a submodel's place when its geometry is missing (the graphics core refused
    // it): an empty dynamic geometry draws nothing, as the model build does.
    void AddInPlace(const void* g, HGrMaterial m) {
        if (!g) {
            HGrDynaset empty = GrDynasetCreate(GR_FVF_POSITION, 0);
            if (empty)
                empties.push_back(empty);
            g = empty;
        }
        Add(g, m);
    }
    // Call once per object: the lists are not emptied, so a second call would close the same
    // handles again. The owned materials and placeholders are closed even when there was nothing
    // to build or the creation failed.
    HGrModel Create() {
        HGrModel model = geometry.empty() ? nullptr
                                          : GrModelCreate((unsigned)geometry.size(), geometry.data(), materials.data(),
                                                          nullptr, colors.data());
        for (HGrMaterial m : owned)
            HandleCloseSafe(m);
        for (HGrDynaset d : empties)
            HandleCloseSafe(d);
        return model;
    }
    HGrMaterial Own(HGrMaterial m) {
        owned.push_back(m);
        return m;
    }
};

void AddLayersAndWalls(CModel* model, EffectParts* parts, Pieces* p) {
    CModelGeometryRecord* g = model->m_geom;
    for (uint32_t i = 0; g->m_collisionGeosets && i < g->m_collisionCount; ++i)
        p->Add(g->m_collisionGeosets[i], ModelMaterialsShared(MODEL_FALLBACK_TRANS_BLUE), 0xFFFFFFFF);
    p->Add(parts->walls[0], ModelMaterialsShared(MODEL_FALLBACK_TRANS_RED));
    p->Add(parts->walls[1], ModelMaterialsShared(MODEL_FALLBACK_TRANS_GREEN));
}

// The model's clouds, cloths, lightnings and streaks after its geosets, in the order of
// the model build, each drawn as itself: the effect model mirrors the main model's
// visibility by submodel number and its bones by transform slot, so it must hold every
// submodel at the main model's place, and the slots of bones that only these parts
// ride on must exist in it too.
void AddOwnParts(CModel* model, Pieces* p) {
    const CModelGeometryRecord* g = model->m_geom;
    const ModelMtlList* mtls = model->m_mtls;
    // Order and conditions here must match ForEachComponent and ClothBase, which number the same
    // parts for colours, constants and cloth visibility. A part missing from just one of them
    // would shift every later number.
    for (uint32_t i = 0; model->m_clouds && i < model->m_cloudCount; ++i)
        p->AddInPlace(model->m_clouds[i].cloud, ModelListMaterial(mtls, g->m_sClouds[i].material));
    for (uint32_t i = 0; model->m_iCloths && i < g->m_clothCount; ++i)
        p->AddInPlace(model->m_iCloths[i], ModelListMaterial(mtls, ModelClothMaterial(g, i)));
    for (uint32_t i = 0; model->m_iLightnings && i < g->m_lightningCount; ++i)
        p->AddInPlace(model->m_iLightnings[i], ModelListMaterial(mtls, g->m_lightnings[i].material));
    for (uint32_t i = 0; model->m_streaks && i < g->m_streakObjCount; ++i)
        p->AddInPlace(model->m_streaks[i], ModelListMaterial(mtls, g->m_streaks[i].material));
}

void AddHulls(EffectParts* parts, Pieces* p) {
    for (size_t i = 0; i < parts->hulls.size(); ++i)
        p->Add(parts->hulls[i], ModelMaterialsShared(MODEL_FALLBACK_COMPLEXITY), parts->hullColors[i]);
}

// Picks the view: 1 hulls, 2 walls, 3 both, 4 flat paths, 5 normals, 6 bone colours, 7 and 8 the
// two cylinders, 9 the light marker, 10 sound events. The caller owns the returned model; null
// means the view has nothing to show.
HGrModel BuildKind(CModel* model, uint32_t kind) {
    CModelGeometryRecord* g = model->m_geom;
    EffectParts* parts = Parts(g);
    Pieces p;
    switch (kind) {
        case 1:
        case 2:
        case 3:
            // For kinds 1 to 3 the number works as two bits, 1 for hulls and 2 for walls. Each
            // source is read the first time a kind needs it, and kind 4 shares the path data with
            // 2 and 3.
            if ((kind & 1) && parts->hullCount < 0)
                ReadHulls(model, parts);
            if ((kind & 2) && !parts->pathsRead)
                ReadPaths(model, parts);
            if (kind & 2)
                AddLayersAndWalls(model, parts, &p);
            if (kind & 1)
                AddHulls(parts, &p);
            break;
        case 4:
            if (!parts->pathsRead)
                ReadPaths(model, parts);
            p.Add(parts->flats[0], ModelMaterialsShared(MODEL_FALLBACK_RED));
            p.Add(parts->flats[1], ModelMaterialsShared(MODEL_FALLBACK_GREEN));
            p.Add(parts->flats[2], ModelMaterialsShared(MODEL_FALLBACK_WHITE));
            break;
        case 5:
        case 6: {
            if (kind == 5 && !parts->normalsBuilt)
                BuildViews(g, &parts->normals, NormalLines);
            if (kind == 6 && !parts->bonesBuilt)
                BuildViews(g, &parts->bones, BoneColours);
            // Marked as built even if every view came out null, so a geometry that yields none is
            // not gone through again at each switch.
            parts->normalsBuilt |= kind == 5;
            parts->bonesBuilt |= kind == 6;
            const std::vector<HGrGeoset>& views = kind == 5 ? parts->normals : parts->bones;
            const HGrMaterial viewMtl =
                ModelMaterialsShared(kind == 5 ? MODEL_FALLBACK_WHITE_400000 : MODEL_FALLBACK_MISSING_EFFECT);
            // Every geoset gets an entry: its view if there is one, otherwise the geoset in its
            // normal material. Leaving one out would make the visibility tracks switch the wrong
            // submodel.
            for (uint32_t i = 0; g->m_geoHandles && i < g->m_geoCount; ++i) {
                if (i < views.size() && views[i])
                    p.Add(views[i], viewMtl);
                else
                    p.AddInPlace(g->m_geoHandles[i],
                                 ModelListMaterial(model->m_mtls, g->m_geosets ? g->m_geosets[i].header.material : 0));
            }
            AddOwnParts(model, &p);
            // From here SwitchObject repeats each geoset and cloth switch on the effect model. The
            // other kinds do not set this flag, because their submodels do not correspond to those
            // of the main model.
            model->m_flags |= MODEL_FLAG_EFFECT_MIRRORS;
            break;
        }
        case 7:
        case 8: {
            const float* c = model->m_skel->m_s.m_cylinders[kind - 7];
            const float r = c[0], a = c[1], b = c[2];
            // Works out the two heights and then flips their sign. With a = -80 the ends are 0 and
            // 80, and b is not read; with a = 20 and b = 60 they are -20 and -60; with a = 30 and
            // b = 0 they are -30 and 0.
            float lo = a, hi = 0;
            if (a < 0)
                lo = 0, hi = a;
            else if (b > 0)
                lo = a, hi = b;
            const float centre[3] = {0, 0, 0};
            const float z[2] = {-lo, -hi};
            HGrMaterial grey = GrBuildSolidMaterialDefault(0x80808080);
            HGrModel cylinder = GrBuildCylinderModel(centre, r, z, CYLINDER_RINGS, grey);
            HandleCloseSafe(grey);
            if (!cylinder)
                MdlReportBadData("m_grEffectModel");
            return cylinder;
        }
        case 9: {
            if (!g->m_lightCount)
                return nullptr;
            const float centre[3] = {0, 0, 0};
            const float z[2] = {-5000, 5000};
            HGrMaterial yellow = GrBuildSolidMaterial(0xA8FFFF00, 0x100, 0);
            HGrModel marker = GrBuildCylinderModel(centre, 100, z, CYLINDER_RINGS, yellow);
            HandleCloseSafe(yellow);
            return marker;
        }
        case 10: {
            const ModelSkeletonFields& s = model->m_skel->m_s;
            if (!s.m_soundEventCount)
                return nullptr;
            HGrMaterial box = p.Own(GrBuildSolidMaterial(0xA80000FF, 0x180, 0));
            HGrMaterial ring = p.Own(GrBuildSolidMaterial(0x7F00FF00, 0x140, 0));
            // The geosets made here are not cached, so they are gathered to be closed once the
            // model has been created from them.
            std::vector<HGrGeoset> made;
            for (uint32_t i = 0; i < s.m_soundEventCount; ++i) {
                const ModelSoundEvent& e = s.m_soundEvents[i];
                const float pos[3] = {(float)e.xyz[0], (float)e.xyz[1], (float)e.xyz[2]};
                const float lo[3] = {pos[0] - 5, pos[1] - 5, pos[2] - 5}, hi[3] = {pos[0] + 5, pos[1] + 5, pos[2] + 5};
                made.push_back(GrBuildBoxGeoset(lo, hi));
                p.Add(made.back(), box);
                const float z[2] = {pos[2], pos[2] - 50};
                // The event's value is the radius of its ring, and 0 is drawn as 1080. The box
                // beside it is a fixed 10 units along each side and just marks the place.
                made.push_back(GrBuildCylinderGeoset(pos, e.value != 0 ? e.value : 1080.0f, z, CYLINDER_RINGS));
                p.Add(made.back(), ring);
            }
            HGrModel result = p.Create();
            for (HGrGeoset h : made)
                HandleCloseSafe(h);
            return result;
        }
        default:
            return nullptr;
    }
    return p.Create();
}

} // namespace

// Finds the faces of the convex body that lies on the negative side of all planes. Each plane
// starts as a huge square, every other plane cuts away what lies on its positive side, and the
// rest is that plane's face. Six planes of a cube give six faces with 24 vertices and 12
// triangles. Output is appended, so the arrays may already hold data.
void ModelEffectHullFaces(const float (*planes)[4], unsigned planeCount, std::vector<float>* vertices,
                          std::vector<uint16_t>* triangles) {
    for (unsigned k = 0; k < planeCount; ++k) {
        const float* n = planes[k];
        const float d = planes[k][3];
        // The point of the plane nearest the origin, provided the normal has length 1. For n = (0,
        // 0, 1) and d = -10 it is (0, 0, 10). The test below puts it back into the plane equation,
        // which catches a normal of another length; its negated form also catches NaN.
        const float p[3] = {-d * n[0], -d * n[1], -d * n[2]};
        const float tdist = Dot(n, p) + d;
        if (!(std::fabs(tdist) < 1e-2f))
            MdlReportBadData("fabs(tdist) < 1e-2");
        // A helper vector that is not parallel to the normal, or the cross product would vanish.
        // Steep normals use the x axis, the others the negative z axis.
        const float r[3] = {std::fabs(n[2]) > 0.95f ? 1.0f : 0.0f, 0, std::fabs(n[2]) > 0.95f ? 0.0f : -1.0f};
        float u[3], v[3];
        Cross(r, n, u);
        Normalise(u);
        Cross(n, u, v);
        Normalise(v);
        const float big = 100000;
        // The corners run round the square in order. Clipping treats neighbours in this list as
        // edges and the triangles fan out from the first corner, so both need that order. If no
        // plane closes the body on some side, the face keeps its corners 100000 units out.
        std::vector<std::array<float, 3>> face = {
            {p[0] + big * (u[0] - v[0]), p[1] + big * (u[1] - v[1]), p[2] + big * (u[2] - v[2])},
            {p[0] + big * (u[0] + v[0]), p[1] + big * (u[1] + v[1]), p[2] + big * (u[2] + v[2])},
            {p[0] + big * (v[0] - u[0]), p[1] + big * (v[1] - u[1]), p[2] + big * (v[2] - u[2])},
            {p[0] - big * (u[0] + v[0]), p[1] - big * (u[1] + v[1]), p[2] - big * (u[2] + v[2])}};
        for (unsigned o = 0; o < planeCount && !face.empty(); ++o) {
            if (o == k)
                continue;
            const float* m = planes[o];
            std::vector<float> e(face.size());
            bool outside = false, inside = false;
            for (size_t i = 0; i < face.size(); ++i) {
                e[i] = Dot(m, face[i].data()) + m[3];
                outside |= e[i] > 1e-8f;
                inside |= e[i] < -1e-8f;
            }
            // No corner is on the positive side, so this plane cuts nothing away. If some are and
            // none is on the negative side, the face is at most touching the body and is dropped
            // whole.
            if (!outside)
                continue;
            if (!inside) {
                face.clear();
                break;
            }
            const auto side = [](float value) { return value < -1e-8f ? -1 : value > 1e-8f ? 1 : 0; };
            std::vector<std::array<float, 3>> kept;
            for (size_t i = 0; i < face.size(); ++i) {
                const size_t j = (i + 1) % face.size();
                const int si = side(e[i]), sj = side(e[j]);
                // Corners on the cutting plane count as kept. A new corner is added just where an
                // edge runs from strictly one side to strictly the other, so a corner lying on the
                // plane is not added twice.
                if (si <= 0)
                    kept.push_back(face[i]);
                if (si != 0 && sj != 0 && sj != si) {
                    // The share of the edge before the crossing. Distances -3 and 1 give t = -3 /
                    // (-3 - 1) = 0.75. The signs differ here, so the divisor cannot be zero.
                    const float t = e[i] / (e[i] - e[j]);
                    kept.push_back({face[i][0] + t * (face[j][0] - face[i][0]),
                                    face[i][1] + t * (face[j][1] - face[i][1]),
                                    face[i][2] + t * (face[j][2] - face[i][2])});
                }
            }
            face = std::move(kept);
        }
        if (face.size() < 3)
            continue;
        // Faces do not share vertices: each corner carries its own plane's normal, which keeps the
        // hull's edges sharp in the lighting.
        const uint16_t f = (uint16_t)(vertices->size() / 8);
        for (const auto& x : face)
            vertices->insert(vertices->end(), {x[0], x[1], x[2], n[0], n[1], n[2], 0.0f, 0.0f});
        for (unsigned j = 2; j < face.size(); ++j)
            triangles->insert(triangles->end(), {f, (uint16_t)(f + j - 1), (uint16_t)(f + j)});
    }
}

// The first match wins, so the order matters: bit 0x1 beats all others, and the exact value 0xC
// must be tested before bit 0x4, which it contains. Flags of 0 give opaque black, and any other
// value gets alpha 96; 0xC yields 0x60CF6060.
uint32_t ModelEffectHullColor(uint32_t flags) {
    const uint32_t alpha = flags ? 96u : 255u;
    uint32_t rgb = 0;
    if (flags & 0x1)
        rgb = 0x00FF00;
    else if (flags & 0x2)
        rgb = 0x0000FF;
    else if (flags == 0xC)
        rgb = 0xCF6060;
    else if (flags & 0x4)
        rgb = 0xFFFF00;
    else if (flags & 0x8)
        rgb = 0x00FFFF;
    return alpha << 24 | rgb;
}

// Shifts a full byte into one of four places, so colours repeat every four bones: bone 0 is blue,
// 1 white, 2 red, 3 green, 4 blue again. When the byte lands on the alpha place no colour would be
// left, and white is used.
uint32_t ModelEffectBoneColor(uint32_t bone) {
    const uint32_t color = 0xFF000000u | (0xFF000000u >> ((8 * bone + 24) % 32));
    return color == 0xFF000000u ? 0xFFFFFFFFu : color;
}

// Closes the cached geosets and clears the record's fields, after which Parts would start a fresh
// cache. A record whose views were never asked for has nothing to release.
void ModelEffectPartsDestroy(CModelGeometryRecord* g) {
    if (!g->m_effectParts)
        return;
    EffectParts* parts = (EffectParts*)g->m_effectParts[0];
    if (parts) {
        for (HGrGeoset h : parts->hulls)
            HandleCloseSafe(h);
        for (HGrGeoset h : parts->walls)
            HandleCloseSafe(h);
        for (HGrGeoset h : parts->flats)
            HandleCloseSafe(h);
        for (HGrGeoset h : parts->normals)
            HandleCloseSafe(h);
        for (HGrGeoset h : parts->bones)
            HandleCloseSafe(h);
        delete parts;
    }
    MemDelete(g->m_effectParts);
    g->m_effectParts = nullptr;
    g->m_effectPartCount = 0;
}

// Expects that no effect model exists; ModelEffectSet and ModelEffectRebuild close the old one
// first. The result 1 means the kind was accepted, even if the view turned out empty and no model
// was made.
int ModelEffectBuild(CModel* model, uint32_t kind) {
    ASSERTMSG(!model->m_grEffectModel, "!m_grEffectModel");
    if (kind < 1 || kind > 10 || model->m_grEffectModel)
        return 0;
    model->m_grEffectModel = BuildKind(model, kind);
    if (model->m_grEffectModel) {
        model->m_flags |= MODEL_FLAG_DIRTY;
        GrModelSetTag(model->m_grEffectModel, ExtractArchiveFileId(model->m_geom->GetName(), nullptr) | EFFECT_TAG);
    }
    return 1;
}

// The mirror flag goes together with the model. Left set, it would let the visibility tracks
// switch submodels of a following view that are numbered differently.
static void CloseEffectModel(CModel* model) {
    HandleCloseSafe(model->m_grEffectModel);
    model->m_grEffectModel = nullptr;
    model->m_flags &= ~MODEL_FLAG_EFFECT_MIRRORS;
}

// Kind 0 turns the view off: the old model is closed, 0 is stored, and ModelEffectBuild returns 0
// without building.
int ModelEffectSet(CModel* model, uint32_t kind) {
    if (model->m_effectKind)
        CloseEffectModel(model);
    model->m_effectKind = kind;
    return ModelEffectBuild(model, kind);
}

// Makes the current view again from the model's present parts, while the hull, path, normal and
// bone geosets come from the cache if they were built before.
int ModelEffectRebuild(CModel* model) {
    if (!model->m_effectKind)
        return 0;
    CloseEffectModel(model);
    return ModelEffectBuild(model, model->m_effectKind);
}
