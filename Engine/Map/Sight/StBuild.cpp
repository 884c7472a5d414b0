// StBuild: builds the bloated sight chunk's blobs from the map's placed models.
//
// Each model file's collision solids and their corner points are read and computed once,
// however many placements use it (the models are keyed by file name without ASCII case).
// A placement lands in the k-d tree at the first node where it is large (more than a
// quarter of the node) or where the node is still small (fewer than 5 placements and no
// children); one that straddles a split is stored on both sides but written once. The
// blobs are written in one depth-first order, root first, so the same placements give the
// same bytes on every run.
#include "Engine/Map/Sight/StBuild.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Three planes with unit normals have a determinant near 0 when two are almost parallel or all
// three nearly share a direction. Dividing by it would throw the point far off, so such triples
// are skipped.
constexpr double kDeterminantBand = 0.01;
// Slack for the inside test: a computed corner lies on its own three planes only up to rounding,
// and an exact test against 0 would lose real corners.
constexpr double kInsideTolerance = 0.01;
// A node takes this many placements before it counts as crowded, so the sixth one to arrive is the
// first that can cause a split.
constexpr unsigned kSplitAfter = 5;
// Marks an offset or index not assigned yet. The writing passes in Build test for it to write a
// shared model or a straddling placement once.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kPropNotInSight = 0x80;

enum StBuildFault : unsigned {
    ST_FAULT_COUNTS,      // a model's flags and plane counts do not add up
    ST_FAULT_EXTENT,      // a placement's extent is not finite
    ST_FAULT_DEPTH,       // a node at the deepest level keeps a crowd
    ST_FAULT_COUNT
};

struct Solid {
    uint32_t flags;
    std::vector<ModelPlane> planes;
};

// One model file's solids, shared by the placements that name it. read is set even when reading
// fails, so a missing file is tried once per build.
struct SolidModel {
    std::u16string name;
    bool read = false;
    bool empty = false; // no solid, or a solid that encloses no point
    std::vector<Solid> solids;
    std::vector<MathVec3> vertices; // model space, of all solids
    uint32_t byteOffset = kNone;
};

// One placement that made it into the tree. extent serves the tree alone and is not written; index
// is its record number in the placement blob, set when the record is written.
struct Placement {
    SolidModel* model;
    float rows[3][4]; // model to world
    int32_t key;
    float extent[4]; // min x, min y, max x, max y
    uint32_t index = kNone;
};

// A k-d tree node: it has both children or neither. split is a coordinate on the node's own axis,
// which is not stored: x at the root, then y and x in turn by depth.
struct Node {
    std::unique_ptr<Node> children[2];
    uint32_t byteOffset = kNone;
    float split = 0;
    float rect[4];
    std::vector<Placement*> placements;
};

// Holds the state of one build. Build resolves models, computes extents, inserts the placements
// and then writes models, placements and nodes in that order, because each later blob refers to
// offsets or indices set by the earlier one.
class CBuilder {
public:
    int Build(const float rect[4], const StBuildPlacement* input, unsigned count, TArray<uint8_t>* nodes,
              TArray<uint8_t>* placementBlob, TArray<uint8_t>* models);

private:
    SolidModel* FindModel(const char16_t* name);
    void ReadSolids(SolidModel* model);
    void Report(StBuildFault fault, const char16_t* format, ...);
    void Insert(Node* node, Placement* p, unsigned axis, unsigned depth);
    void Split(Node* node, unsigned axis, unsigned depth);
    void PassDown(Node* node, Placement* p, unsigned axis, unsigned depth);
    void Visit(Node* node, std::vector<Node*>* order);

    // Keyed by the folded name. The models sit behind unique_ptr, so the raw pointers in the
    // placements stay good when the map rehashes.
    std::unordered_map<std::u16string, std::unique_ptr<SolidModel>> m_models;
    // Owns the placements; the tree nodes hold raw pointers to them, and a straddling placement is
    // pointed to by several nodes.
    std::vector<std::unique_ptr<Placement>> m_placements;
    uint32_t m_logged = 0;
};

// Adds 32 to A to Z alone ('A' 65 becomes 'a' 97), independent of locale; other characters are
// kept, so names differing in the case of a non-ASCII letter stay separate models.
std::u16string FoldAscii(const char16_t* name) {
    std::u16string key;
    for (const char16_t* p = name; *p; ++p)
        key.push_back(*p >= u'A' && *p <= u'Z' ? (char16_t)(*p + 32) : *p);
    return key;
}

// Logs a kind of fault once per builder, with one bit of m_logged for each kind: fault 2 tests and
// sets bit value 4. Later faults of that kind are still handled by the caller, just silently.
void CBuilder::Report(StBuildFault fault, const char16_t* format, ...) {
    if (m_logged & (1u << fault))
        return;
    m_logged |= 1u << fault;
    va_list args;
    va_start(args, format);
    LogMsgV(LOG_ERROR, format, args);
    va_end(args);
}

// Returns the model for a name, adding an unread one on first use. The first spelling met is kept
// as the name that opens the file.
SolidModel* CBuilder::FindModel(const char16_t* name) {
    const std::u16string key = FoldAscii(name);
    auto found = m_models.find(key);
    if (found != m_models.end())
        return found->second.get();
    auto model = std::make_unique<SolidModel>();
    model->name = name;
    SolidModel* raw = model.get();
    m_models.emplace(key, std::move(model));
    return raw;
}

// The corner points of a solid: every triple of planes that meets in one point inside them all.
void SolidVertices(const Solid& solid, std::vector<MathVec3>* out) {
    const size_t n = solid.planes.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                const float* a = solid.planes[i].value;
                const float* b = solid.planes[j].value;
                const float* c = solid.planes[k].value;
                // The pairwise cross products of the normals, in double because the float products
                // nearly cancel for planes that are close to parallel. They serve both the
                // determinant and the solution below.
                const double bc[3] = {(double)b[1] * c[2] - (double)b[2] * c[1], (double)b[2] * c[0] - (double)b[0] * c[2],
                                      (double)b[0] * c[1] - (double)b[1] * c[0]};
                const double ca[3] = {(double)c[1] * a[2] - (double)c[2] * a[1], (double)c[2] * a[0] - (double)c[0] * a[2],
                                      (double)c[0] * a[1] - (double)c[1] * a[0]};
                const double ab[3] = {(double)a[1] * b[2] - (double)a[2] * b[1], (double)a[2] * b[0] - (double)a[0] * b[2],
                                      (double)a[0] * b[1] - (double)a[1] * b[0]};
                const double det = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
                if (det > -kDeterminantBand && det < kDeterminantBand)
                    continue;
                double p[3];
                // Cramer's rule for n.p + d = 0 on three planes. With (1,0,0,-1), (0,1,0,-2) and
                // (0,0,1,-3) the determinant is 1 and the point is (1, 2, 3).
                for (unsigned axis = 0; axis < 3; ++axis)
                    p[axis] = (-(double)a[3] * bc[axis] - (double)b[3] * ca[axis] - (double)c[3] * ab[axis]) / det;
                bool inside = true;
                for (const ModelPlane& plane : solid.planes) {
                    const float* q = plane.value;
                    // Inside is the side where n.p + d is at most 0, so normals point out of the
                    // solid. Written as a negated <= so that a NaN counts as outside.
                    if (!(q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] <= kInsideTolerance)) {
                        inside = false;
                        break;
                    }
                }
                // A corner where more than three planes meet is added once per triple that finds
                // it. The duplicates do no harm, since the points feed only the emptiness test and
                // the min and max of an extent.
                if (inside)
                    out->push_back({(float)p[0], (float)p[1], (float)p[2]});
            }
}

void CBuilder::ReadSolids(SolidModel* model) {
    model->read = true;
    // Stays true until the last solid has passed, so each early return below leaves the model out
    // of the build.
    model->empty = true;
    HFile file = ModelOpenCollisionData(model->name.c_str(), nullptr);
    if (!file)
        return;
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    // A 64-bit sum, so that large 32-bit counts cannot wrap round to the true plane count and let
    // the slicing below run past the planes.
    uint64_t total = 0;
    for (uint32_t c : counts)
        total += c;
    if (flags.Count() != counts.Count() || total != planes.Count()) {
        Report(ST_FAULT_COUNTS, u"Sight: model %s has %u solid flags, %u plane counts and %u planes; it is left out",
               model->name.c_str(), flags.Count(), counts.Count(), planes.Count());
        return;
    }
    unsigned at = 0;
    for (unsigned i = 0; i < flags.Count(); ++i) {
        Solid solid;
        // Keeps the four low bits, the two state flags and the two query class flags of Sight.h.
        solid.flags = flags[i] & 0xF;
        solid.planes.assign(planes.Data() + at, planes.Data() + at + counts[i]);
        at += counts[i];
        model->solids.push_back(std::move(solid));
    }
    if (model->solids.empty())
        return;
    for (const Solid& solid : model->solids) {
        const size_t before = model->vertices.size();
        SolidVertices(solid, &model->vertices);
        if (model->vertices.size() == before)
            return; // a solid that encloses no point: the model blocks nothing
    }
    model->empty = false;
}

// Accepts a rectangle of zero width or height, but not an inverted one, so an extent still at its
// starting infinities fails too.
bool RectIsValid(const float r[4]) {
    for (unsigned i = 0; i < 4; ++i)
        if (!std::isfinite(r[i]))
            return false;
    return r[2] >= r[0] && r[3] >= r[1];
}

double Area(const float r[4]) {
    return ((double)r[2] - r[0]) * ((double)r[3] - r[1]);
}

// Stores p here or sends it down. In a crowded node of 100 by 100 the limit is 2500: a 60 by 60
// extent (3600) stays, a 50 by 50 one (2500) goes down. A large placement joins a crowded leaf
// without splitting it, so a leaf can hold more than kSplitAfter.
void CBuilder::Insert(Node* node, Placement* p, unsigned axis, unsigned depth) {
    const bool crowded = node->children[0] || node->placements.size() >= kSplitAfter;
    if (crowded && Area(p->extent) <= Area(node->rect) / 4 && depth < ST_BUILD_MAX_DEPTH) {
        if (!node->children[0])
            Split(node, axis, depth);
        PassDown(node, p, axis, depth);
        return;
    }
    // At the deepest level nothing splits any more; the placement is still stored, so the crowd
    // costs query time but no placement is lost. The depth limit also ends the recursion when
    // placements share one spot.
    if (crowded && depth >= ST_BUILD_MAX_DEPTH)
        Report(ST_FAULT_DEPTH, u"Sight: more than %u placements crowd one spot at (%g, %g)", kSplitAfter,
               (double)p->extent[0], (double)p->extent[1]);
    node->placements.push_back(p);
}

// Makes both children and empties the node into them. With rect (0, 0, 100, 80), axis 0 and split
// 50, child 0 gets (0, 0, 50, 80), child 1 gets (50, 0, 100, 80), and both split y at 40.
void CBuilder::Split(Node* node, unsigned axis, unsigned depth) {
    const unsigned other = axis ^ 1;
    for (unsigned side = 0; side < 2; ++side) {
        auto child = std::make_unique<Node>();
        memcpy(child->rect, node->rect, sizeof(child->rect));
        if (side == 0)
            child->rect[axis + 2] = node->split;
        else
            child->rect[axis] = node->split;
        child->split = (child->rect[other] + child->rect[other + 2]) * 0.5f;
        node->children[side] = std::move(child);
    }
    // The list is swapped out first, so the node is empty while its placements go down. Large ones
    // move too, as PassDown does not test their size against this node.
    std::vector<Placement*> stored;
    stored.swap(node->placements);
    for (Placement* p : stored)
        PassDown(node, p, axis, depth);
}

// Picks the side by the extent on this axis; touching the split is not straddling. With split 50,
// 50..60 goes to child 1 alone, 40..50 to child 0 alone, and 40..60 to both. The children must
// exist.
void CBuilder::PassDown(Node* node, Placement* p, unsigned axis, unsigned depth) {
    const unsigned other = axis ^ 1;
    if (node->split <= p->extent[axis]) {
        Insert(node->children[1].get(), p, other, depth + 1);
    } else if (node->split >= p->extent[axis + 2]) {
        Insert(node->children[0].get(), p, other, depth + 1);
    } else {
        Insert(node->children[0].get(), p, other, depth + 1);
        Insert(node->children[1].get(), p, other, depth + 1);
    }
}

void CBuilder::Visit(Node* node, std::vector<Node*>* order) {
    // Depth-first, root first, without recursion.
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        order->push_back(n);
        // Child 1 is pushed first so that child 0 is popped first: a node's whole child 0 subtree
        // comes before its child 1.
        if (n->children[1])
            stack.push_back(n->children[1].get());
        if (n->children[0])
            stack.push_back(n->children[0].get());
    }
}

// Writes the low byte first whatever the machine's byte order, so the blobs are the same on every
// host.
void PutU32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    ArrayAppend(out, b, 4);
}

void PutF32(TArray<uint8_t>* out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32(out, v);
}

// Overwrites four bytes already in the array, to fill in offsets that were unknown when their room
// was written.
void SetU32(TArray<uint8_t>* out, unsigned at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        (*out)[at + i] = (uint8_t)(v >> (8 * i));
}

// The world-to-model rows of a model-to-world transform; the rows as they are when the
// rotation part's determinant is 1e-8 or less.
void InverseRows(const float m[3][4], float out[3][4]) {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double co[3][3] = {{e * i - f * h, c * h - b * i, b * f - c * e},
                             {f * g - d * i, a * i - c * g, c * d - a * f},
                             {d * h - e * g, b * g - a * h, a * e - b * d}};
    const double det = a * co[0][0] + b * co[1][0] + c * co[2][0];
    // The negated test sends a NaN determinant the same way as a small one, so the division below
    // never sees either.
    if (!(det > 1e-8)) {
        memcpy(out, m, sizeof(float) * 12);
        return;
    }
    // Divides the cofactors by the determinant and turns the translation back through the result.
    // For scale 2 moved by x = 10, the determinant is 8 and the first row becomes (0.5, 0, 0, -5),
    // so world x 12 maps to model x 1.
    for (unsigned r = 0; r < 3; ++r) {
        double t = 0;
        for (unsigned k = 0; k < 3; ++k) {
            const double v = co[r][k] / det;
            out[r][k] = (float)v;
            t += v * m[k][3];
        }
        out[r][3] = (float)-t;
    }
}

int CBuilder::Build(const float rect[4], const StBuildPlacement* input, unsigned count, TArray<uint8_t>* nodes,
                    TArray<uint8_t>* placementBlob, TArray<uint8_t>* models) {
    // Checked before anything is written, so a refused build leaves the three arrays as they were.
    if (!RectIsValid(rect)) {
        LogMsg(LOG_ERROR, u"Sight: the map rectangle (%g, %g, %g, %g) is not valid", (double)rect[0], (double)rect[1],
               (double)rect[2], (double)rect[3]);
        return 0;
    }
    // 1 and 2: placements with their solid models, each model read once.
    std::vector<Placement*> order;
    for (unsigned i = 0; i < count; ++i) {
        const StBuildPlacement& in = input[i];
        if (!in.modelName || !*in.modelName)
            continue;
        SolidModel* model = FindModel(in.modelName);
        if (!model->read)
            ReadSolids(model);
        if (model->empty)
            continue;
        auto p = std::make_unique<Placement>();
        p->model = model;
        p->key = in.key;
        ModelMakeBasis(MathVec3{in.position[0], in.position[1], in.position[2]},
                       MathVec3{in.forward[0], in.forward[1], in.forward[2]}, MathVec3{in.up[0], in.up[1], in.up[2]},
                       in.scale, p->rows[0], p->rows[1], p->rows[2]);
        // 3: the extent of the model's corners in world space.
        float extent[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const MathVec3& v : model->vertices) {
            const float x = p->rows[0][0] * v.x + p->rows[0][1] * v.y + p->rows[0][2] * v.z + p->rows[0][3];
            const float y = p->rows[1][0] * v.x + p->rows[1][1] * v.y + p->rows[1][2] * v.z + p->rows[1][3];
            extent[0] = std::fmin(extent[0], x);
            extent[1] = std::fmin(extent[1], y);
            extent[2] = std::fmax(extent[2], x);
            extent[3] = std::fmax(extent[3], y);
        }
        bool finite = RectIsValid(extent);
        // The rows need their own test: fmin and fmax pass over a NaN, and the third row takes no
        // part in the x-y extent at all.
        for (const auto& row : p->rows)
            for (float v : row)
                finite = finite && std::isfinite(v);
        if (!finite) {
            Report(ST_FAULT_EXTENT, u"Sight: a placement of model %s has no finite extent; it is left out",
                   model->name.c_str());
            continue;
        }
        memcpy(p->extent, extent, sizeof(extent));
        // The raw pointer is taken before the move; the object itself stays put on the heap. order
        // keeps the input order, which decides the shape of the tree.
        order.push_back(p.get());
        m_placements.push_back(std::move(p));
    }

    // 4: the tree.
    Node root;
    memcpy(root.rect, rect, sizeof(root.rect));
    root.split = (rect[0] + rect[2]) * 0.5f;
    // With no placements the root is still written: a 16-byte node with no children and a count of
    // 0.
    for (Placement* p : order)
        Insert(&root, p, 0, 0);
    std::vector<Node*> visit;
    Visit(&root, &visit);

    // 5: the solid models.
    for (Node* node : visit)
        for (Placement* p : node->placements) {
            SolidModel* model = p->model;
            if (model->byteOffset != kNone)
                continue;
            // Models are met through the visit order and not through the hash map, whose order is
            // unspecified and would make the bytes vary.
            model->byteOffset = models->Count();
            PutU32(models, (uint32_t)model->solids.size());
            // Room for one offset per solid, filled in as each solid is written. They count from
            // the start of the array, not of the model: a first model with two solids has its
            // first solid at 4 + 2 * 4 = 12.
            const unsigned room = models->Count();
            for (size_t s = 0; s < model->solids.size(); ++s)
                PutU32(models, 0);
            for (size_t s = 0; s < model->solids.size(); ++s) {
                const Solid& solid = model->solids[s];
                SetU32(models, room + 4 * (unsigned)s, models->Count());
                PutU32(models, solid.flags);
                PutU32(models, (uint32_t)solid.planes.size());
                for (const ModelPlane& plane : solid.planes)
                    for (float v : plane.value)
                        PutF32(models, v);
            }
        }

    // 6: the placements, each once.
    for (Node* node : visit)
        for (Placement* p : node->placements) {
            if (p->index != kNone)
                continue;
            // The record is the model offset (4 bytes), twelve floats (48) and the key (4), 56 in
            // all. Changing it means changing ST_PLACEMENT_BYTES as well, or the indices go wrong.
            p->index = placementBlob->Count() / ST_PLACEMENT_BYTES;
            PutU32(placementBlob, p->model->byteOffset);
            float inverse[3][4];
            // World to model is stored, so that a line can be taken into model space and tested
            // against the model's own planes, which are written once per model.
            InverseRows(p->rows, inverse);
            for (const auto& row : inverse)
                for (float v : row)
                    PutF32(placementBlob, v);
            PutU32(placementBlob, (uint32_t)p->key);
        }

    // 7: the nodes, then their children's offsets.
    const unsigned base = nodes->Count();
    for (Node* node : visit) {
        node->byteOffset = nodes->Count() - base;
        // Two zeros for the children's offsets. They stay 0 in a leaf, which is unambiguous
        // because offset 0 is the root and the root is nobody's child.
        PutU32(nodes, 0);
        PutU32(nodes, 0);
        PutF32(nodes, node->split);
        PutU32(nodes, (uint32_t)node->placements.size());
        for (Placement* p : node->placements)
            PutU32(nodes, p->index);
    }
    // A second pass, because nodes vary in size and children come after their parent. A root with
    // two placements takes 16 + 8 bytes, so its child 0 is at offset 24.
    for (Node* node : visit)
        if (node->children[0]) {
            SetU32(nodes, base + node->byteOffset, node->children[0]->byteOffset);
            SetU32(nodes, base + node->byteOffset + 4, node->children[1]->byteOffset);
        }
    return 1;
}

} // namespace

// A null placements pointer is accepted when count is 0. The builder lives for this one call, so
// models are read afresh by the next.
int StBuildBlobs(const float rect[4], const StBuildPlacement* placements, unsigned count, TArray<uint8_t>* nodes,
                 TArray<uint8_t>* placementBlob, TArray<uint8_t>* models) {
    if (!rect || (count && !placements) || !nodes || !placementBlob || !models)
        return 0;
    CBuilder builder;
    return builder.Build(rect, placements, count, nodes, placementBlob, models);
}

// Gathers the props first and then the zones' placements into one list for StBuildBlobs. Names are
// passed as pointers, so fromProps and fromZones must outlive that call.
int StBuildFromMap(const MapParams* params, void* props, void* zones, MsProgress*, TArray<uint8_t>* nodes,
                   TArray<uint8_t>* placementBlob, TArray<uint8_t>* models) {
    std::vector<StBuildPlacement> input;
    TArray<PropPlacement> fromProps;
    if (props)
        PropsGetPlacements((Props*)props, &fromProps);
    for (const PropPlacement& p : fromProps) {
        if (p.flags & kPropNotInSight)
            continue;
        StBuildPlacement in{};
        in.modelName = p.modelName;
        memcpy(in.position, p.position, sizeof(in.position));
        memcpy(in.forward, p.forward, sizeof(in.forward));
        memcpy(in.up, p.up, sizeof(in.up));
        in.scale = p.scale;
        in.key = (int32_t)p.id;
        input.push_back(in);
    }
    TArray<ZonePlacement> fromZones;
    if (zones)
        ZnCollectPlacements(zones, 1, 1, &fromZones);
    for (const ZonePlacement& z : fromZones) {
        StBuildPlacement in{};
        in.modelName = z.modelName;
        in.position[0] = z.x;
        in.position[1] = z.y;
        in.position[2] = z.z;
        // A fixed forward along y; the other two components are 0 from the initialiser.
        in.forward[1] = 1;
        memcpy(in.up, z.up, sizeof(in.up));
        in.scale = z.scale;
        // The zones' placements all share key -1, stored as 0xFFFFFFFF, so the key does not tell
        // them apart.
        in.key = -1;
        input.push_back(in);
    }
    // Without the map's parameters the tree spans nothing: every placement stays at the root.
    const float rect[4] = {params ? params->x0 : 0, params ? params->y0 : 0, params ? params->x1 : 0,
                           params ? params->y1 : 0};
    return StBuildBlobs(rect, input.data(), (unsigned)input.size(), nodes, placementBlob, models);
}
