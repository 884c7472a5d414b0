// Occluders: the object, the chunk's import and the ball tree.
//
// Import checks every record against the end of the body before reading it; a failure
// destroys what was built. An occluder whose point count is not four is dropped (the
// culling reads four points of each and takes no other count), with one log line for
// the chunk naming how many went.
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MapServices.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns the chunk's bytes into a flat list of occluders and answers which of them lie near a
// point. The list owns the occluders; the tree nodes only point at them, so nodes can be thrown
// away and rebuilt freely. Import just marks the tree dirty, and the first query after that builds
// it, which is why queries take a non-const object. Code that changes the list or a centre must
// set dirty again, or queries go on using the old tree.
constexpr unsigned kHeaderBytes = 8;
constexpr unsigned kRecordHeadBytes = 5;
constexpr unsigned kPointBytes = 12;

Occluders* ImportFail(Occluders* occluders, const char* why) {
    LogMsg(LOG_ERROR, u"Occluders: corrupt Occluders chunk (%S)", why);
    OccludersDestroy(occluders);
    return nullptr;
}

float Distance2(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The tree's depth follows the data (occluders at one centre make a chain), so it is
// walked with a stack of its own, never by recursion.
void FreeChildren(OccluderNode* node) {
    // The root is a member of Occluders and not a heap node, so only what hangs below it is
    // deleted. Null children are pushed too and skipped when popped.
    std::vector<OccluderNode*> pending = {node->child[0], node->child[1]};
    node->child[0] = node->child[1] = nullptr;
    while (!pending.empty()) {
        OccluderNode* n = pending.back();
        pending.pop_back();
        if (!n)
            continue;
        pending.push_back(n->child[0]);
        pending.push_back(n->child[1]);
        delete n;
    }
}

// An occluder takes the first free slot of a node; when both are full it goes down on the side of
// the nearer centre. With slots at x = 0 and x = 100, one at 30 goes below slot 0, while one at 50
// is a tie and goes below slot 1.
void Insert(OccluderNode* node, Occluder* o) {
    for (;;) {
        if (!node->m_planes[0]) {
            node->m_planes[0] = o;
            return;
        }
        if (!node->m_planes[1]) {
            node->m_planes[1] = o;
            return;
        }
        ASSERTMSG(node->m_planes[0], "m_planes[0]");
        const float dA = Distance2(o->centre, node->m_planes[0]->centre);
        const float dB = Distance2(o->centre, node->m_planes[1]->centre);
        const unsigned slot = dB <= dA ? 1 : 0;
        const float d = slot ? dB : dA;
        if (!node->child[slot])
            node->child[slot] = new OccluderNode;
        // Every occluder that passes down this side widens the radius if needed, so it covers the
        // whole subtree and not just the child's own two. Search can skip subtrees only because of
        // this.
        if (d > node->radius[slot] * node->radius[slot])
            node->radius[slot] = std::sqrt(d);
        node = node->child[slot];
    }
}

void Rebuild(Occluders* occluders) {
    occluders->dirty = 0;
    // The nodes must be freed before the root is overwritten, since the root holds the only
    // pointers to them.
    FreeChildren(&occluders->root);
    occluders->root = OccluderNode{};
    for (Occluder* o : occluders->occluders)
        Insert(&occluders->root, o);
}

// Tree order: a node's slot 0, the subtree below it, slot 1, the subtree below it.
void Search(const OccluderNode* root, const float p[3], float r, TArray<const Occluder*>* result) {
    struct Frame {
        const OccluderNode* node;
        unsigned next;
    };
    // Kept between queries: the per-frame query allocates nothing once it has grown.
    static thread_local std::vector<Frame> stack;
    stack.clear();
    stack.push_back({root, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == 2) {
            stack.pop_back();
            continue;
        }
        // The node is copied and the slot counter advanced before any push, because push_back may
        // move the stack's memory and leave frame dangling.
        const OccluderNode* node = frame.node;
        const unsigned i = frame.next++;
        const Occluder* o = node->m_planes[i];
        if (!o)
            continue;
        const float d2 = Distance2(p, o->centre);
        if (d2 <= r * r)
            ArrayAdd(result, o);
        // Nothing below the slot is farther than radius[i] from its centre, so a subtree can hold
        // a hit only if the centre is within radius[i] + r. With r = 20000 and a radius of 3000, a
        // centre 22500 away is no hit itself but its subtree is searched; at 23500 it is skipped.
        if (node->child[i] && std::sqrt(d2) <= node->radius[i] + r)
            stack.push_back({node->child[i], 0});
    }
}

} // namespace

Occluders* OccludersCreate() {
    return new Occluders;
}

Occluders* OccludersCreateFromData(uint32_t bytes, const void* data) {
    Occluders* occluders = OccludersCreate();
    const uint8_t* p = (const uint8_t*)data;
    // Null data gives an empty range whatever bytes says, so the header check fails before
    // anything is read.
    const uint8_t* end = p + (data ? bytes : 0);
    if ((size_t)(end - p) < kHeaderBytes || LoadLe32(p) != OCCLUDERS_SIGNATURE || LoadLe32(p + 4) != OCCLUDERS_VERSION)
        return ImportFail(occluders, "header");
    p += kHeaderBytes;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, p, end, 0, nullptr))
        return ImportFail(occluders, "no occluder field");
    if ((size_t)(end - p) < 2)
        return ImportFail(occluders, "count");
    const unsigned count = LoadLe16(p);
    p += 2;
    ArrayReserveMore(&occluders->occluders, count);
    unsigned dropped = 0;
    for (unsigned i = 0; i < count; ++i) {
        if ((size_t)(end - p) < kRecordHeadBytes)
            return ImportFail(occluders, "record cut short");
        const unsigned n = p[0];
        const uint32_t id = LoadLe32(p + 1);
        p += kRecordHeadBytes;
        // The size test comes before the count test, so that a record about to be dropped can also
        // be stepped over without passing the end.
        if ((size_t)(end - p) < (size_t)n * kPointBytes)
            return ImportFail(occluders, "points cut short");
        if (n != OCCLUDER_POINTS) {
            ++dropped;
            p += (size_t)n * kPointBytes;
            continue;
        }
        Occluder* o = new Occluder;
        o->id = id;
        ArraySetCount(&o->points, n * 3);
        float sum[3] = {0, 0, 0};
        for (unsigned k = 0; k < n * 3; ++k) {
            // Going through a 32-bit word and memcpy reads the float whatever the alignment of p
            // or the byte order of the machine.
            const uint32_t word = LoadLe32(p + 4 * k);
            float v;
            memcpy(&v, &word, sizeof(v));
            o->points[k] = v;
            sum[k % 3] += v;
        }
        p += (size_t)n * kPointBytes;
        for (unsigned k = 0; k < 3; ++k)
            o->centre[k] = sum[k] / (float)n;
        // From here the list owns the occluder, so a failure in a later record frees it through
        // ImportFail. No return may come between its creation and this line.
        ArrayAdd(&occluders->occluders, o);
        occluders->dirty = 1;
    }
    if (!MsChunkReadTag(MAP_STAGE_STRIP, p, end, 0xFF, nullptr))
        return ImportFail(occluders, "no end tag");
    if (dropped)
        LogMsg(LOG_ERROR, u"Occluders: %u occluders without four points dropped", dropped);
    return occluders;
}

void OccludersDestroy(Occluders* occluders) {
    if (!occluders)
        return;
    // Only nodes go here; each occluder is then deleted once, through the list.
    FreeChildren(&occluders->root);
    for (Occluder* o : occluders->occluders)
        delete o;
    delete occluders;
}

// Hits are added after whatever result already holds. The pointers are borrowed and end with the
// Occluders object.
void OccludersFindNear(Occluders* occluders, TArray<const Occluder*>* result, const float point[3]) {
    if (!occluders)
        return;
    if (occluders->dirty)
        Rebuild(occluders);
    Search(&occluders->root, point, OCCLUDERS_NEAR_RADIUS, result);
}

void OccludersGather(Occluders* occluders, const float camera[3], TArray<float>* points, unsigned* count) {
    // Starts empty, so a null object gives a count of 0 and leaves points as it was.
    TArray<const Occluder*> found(64);
    OccludersFindNear(occluders, &found, camera);
    *count = found.Count();
    for (const Occluder* o : found)
        ArrayAppend(points, o->points.Data(), o->points.Count());
}

void OccludersSetDevRender(Occluders*) {
    LogMsg(LOG_DEBUG, u"Occlusion plane rendering is only enabled for Dev. build versions.");
}
