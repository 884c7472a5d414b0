// Sight: the sight object's import, placement states and line query (see Sight.h).
//
// The import checks, besides the header and the fields, everything the query follows:
// every node reachable from the root lies whole in the node blob, each child offset is 0
// or beyond its parent's (the builder writes nodes in pre-order) and no node is reached
// twice, every placement index is below the placement count, and every placement's model,
// the model's solid offsets and each solid's planes lie whole in the model blob. The
// reachable nodes therefore form a tree the query visits each node of at most once.
//
// The tree only chooses the candidates: every placement it reaches is tested against the
// whole query segment, so the first-hit fraction is the one along the whole segment
// whatever the tree cut, and a placement stored in several nodes (tested once per query,
// by stamp) is found even when the part of the segment in its first node misses it. A
// wide query keeps its band of the radius at every level of the descent.
#include "Engine/Map/Sight/Sight.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MapServices.h"

#include <algorithm>
#include <cstring>
#include <vector>

struct StSightData {
    std::vector<uint8_t> nodes;
    std::vector<uint8_t> placements; // ST_PLACEMENT_BYTES each
    uint32_t placementCount = 0;
    std::vector<uint8_t> models;
    // Key table: 1,024 slots of {key, placement index}.
    std::vector<std::vector<std::pair<int32_t, uint32_t>>> keys;
};

struct StSight {
    StSightData data;
    std::vector<uint32_t> stamps;
    std::vector<uint32_t> states;
    uint32_t query = 0;
    uint64_t tested = 0;
};

namespace {

constexpr unsigned ST_KEY_SLOTS = 1024;
constexpr unsigned ST_NODE_BYTES = 16;

uint32_t SightU32(const std::vector<uint8_t>& blob, uint64_t at) {
    uint32_t v;
    memcpy(&v, blob.data() + at, 4);
    return v;
}

float SightF32(const std::vector<uint8_t>& blob, uint64_t at) {
    float v;
    memcpy(&v, blob.data() + at, 4);
    return v;
}

unsigned SightSlot(int32_t key) {
    return HashKeyBytes(&key, 4) & (ST_KEY_SLOTS - 1);
}

StSight* SightNew() {
    StSight* sight = new StSight;
    sight->data.keys.resize(ST_KEY_SLOTS);
    return sight;
}

StSight* SightRefuse(StSight* sight, const char* what) {
    LogMsg(LOG_ERROR, u"Sight: invalid sight data (%S)", what);
    delete sight;
    return nullptr;
}

bool SightReadField(unsigned tag, const uint8_t*& cursor, const uint8_t* end, std::vector<uint8_t>* out) {
    uint32_t size = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &size))
        return false;
    out->assign(cursor, cursor + size);
    cursor += size;
    return true;
}

// The model blob holds the model at `offset` whole: its solid offsets and every solid's planes.
bool SightModelFits(const std::vector<uint8_t>& models, uint64_t offset) {
    const uint64_t size = models.size();
    if (offset + 4 > size)
        return false;
    const uint64_t solids = SightU32(models, offset);
    if (offset + 4 + 4 * solids > size)
        return false;
    for (uint64_t s = 0; s < solids; ++s) {
        const uint64_t solid = SightU32(models, offset + 4 + 4 * s);
        if (solid + 8 > size || solid + 8 + 16 * (uint64_t)SightU32(models, solid + 4) > size)
            return false;
    }
    return true;
}

const char* SightCheckTree(const StSightData& data) {
    const std::vector<uint8_t>& nodes = data.nodes;
    if (nodes.empty())
        return nullptr;
    std::vector<uint32_t> stack = {0};
    std::vector<bool> reached(nodes.size(), false);
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        if ((uint64_t)at + ST_NODE_BYTES > nodes.size())
            return "node outside the node blob";
        if (reached[at])
            return "node reached twice";
        reached[at] = true;
        const uint64_t count = SightU32(nodes, at + 12);
        if (at + ST_NODE_BYTES + 4 * count > nodes.size())
            return "node outside the node blob";
        for (uint64_t i = 0; i < count; ++i)
            if (SightU32(nodes, at + ST_NODE_BYTES + 4 * i) >= data.placementCount)
                return "placement index";
        for (unsigned side = 0; side < 2; ++side) {
            const uint32_t child = SightU32(nodes, at + 4 * side);
            if (!child)
                continue;
            if (child <= at)
                return "child offset not beyond its node";
            stack.push_back(child);
        }
    }
    return nullptr;
}

// ---- the query --------------------------------------------------------------------------------------
struct SightSegment {
    float p0[3], p1[3];
};

// The thin and the wide solid tests on a model-space segment; true with *fraction on a hit.
// The wide test is the thin one against the planes moved out by the radius, exits
// included: taking entries from the facing planes alone would call a segment blocked
// wherever it passes through every plane's half-space at some point, which a long
// segment does far beside a solid's corner.
bool SightSolidHit(const std::vector<uint8_t>& models, uint64_t solid, const SightSegment& s, float radius,
                   float* fraction) {
    const uint32_t planes = SightU32(models, solid + 4);
    const bool wide = radius != 0.0f;
    double entry = -1.0, exit = 1.0;
    bool startOut = false, endOut = false;
    for (uint32_t i = 0; i < planes; ++i) {
        const uint64_t at = solid + 8 + 16 * (uint64_t)i;
        const float nx = SightF32(models, at), ny = SightF32(models, at + 4), nz = SightF32(models, at + 8);
        const float pd = SightF32(models, at + 12) - (wide ? radius : 0.0f);
        const float s0 = nx * s.p0[0] + ny * s.p0[1] + nz * s.p0[2] + pd;
        const float s1 = nx * s.p1[0] + ny * s.p1[1] + nz * s.p1[2] + pd;
        if (s0 > 0.0f && s1 > 0.0f)
            return false;
        if (s0 > 0.0f)
            startOut = true;
        if (!(s0 < 0.0f && s1 < 0.0f) && s0 != s1) {
            if (s0 > s1)
                entry = std::max(entry, ((double)s0 - 1e-8) / ((double)s0 - s1));
            else
                exit = std::min(exit, ((double)s0 + 1e-8) / ((double)s0 - s1));
        }
        if (s1 > 0.0f)
            endOut = true;
    }
    if (!startOut) {
        if (wide && radius > 0.0f) {
            *fraction = 0.0f;
            return true;
        }
        return false;
    }
    if ((entry >= exit && endOut) || entry <= -1.0)
        return false;
    *fraction = (float)std::max(entry, 0.0);
    return true;
}

void SightTestPlacement(StSight* sight, uint32_t index, const float from[3], const float to[3], uint32_t mask,
                        float radius, float* out) {
    if (sight->stamps[index] == sight->query)
        return;
    sight->stamps[index] = sight->query;
    ++sight->tested;
    const StSightData& data = sight->data;
    const uint64_t row = (uint64_t)index * ST_PLACEMENT_BYTES;
    SightSegment s;
    for (unsigned i = 0; i < 3; ++i) {
        const uint64_t at = row + 4 + 16 * i;
        const float a = SightF32(data.placements, at), b = SightF32(data.placements, at + 4);
        const float c = SightF32(data.placements, at + 8), k = SightF32(data.placements, at + 12);
        s.p0[i] = a * from[0] + b * from[1] + c * from[2] + k;
        s.p1[i] = a * to[0] + b * to[1] + c * to[2] + k;
    }
    const uint32_t state = sight->states[index];
    const uint64_t model = SightU32(data.placements, row);
    const uint32_t solids = SightU32(data.models, model);
    for (uint32_t i = 0; i < solids; ++i) {
        const uint64_t solid = SightU32(data.models, model + 4 + 4 * (uint64_t)i);
        const uint32_t flags = SightU32(data.models, solid);
        if (!(flags & mask & ST_SOLID_CLASS_MASK))
            continue;
        if ((flags & ST_SOLID_STATE_1) && state != 1)
            continue;
        if ((flags & ST_SOLID_STATE_2) && state != 2)
            continue;
        float f;
        if (SightSolidHit(data.models, solid, s, radius, &f) && f < *out)
            *out = f;
    }
}

struct SightPart {
    uint32_t node;
    uint32_t axis;
    float t0, t1; // the part of the whole segment that reaches the node
};

} // namespace

SightData* StCreate(const uint32_t[4], const MapParams*) {
    return SightNew();
}

SightData* StCreateFromData(const uint32_t[4], const MapParams*, uint32_t bytes, const void* body) {
    ASSERTMSG(body || !bytes, "bloatData || !bloatDataLength");
    if (!body && bytes)
        return nullptr;
    StSight* sight = SightNew();
    StSightData& data = sight->data;
    const uint8_t* cursor = (const uint8_t*)body;
    const uint8_t* end = cursor + bytes;
    uint32_t header[2];
    if (bytes < 8)
        return SightRefuse(sight, "truncated");
    memcpy(header, cursor, 8);
    cursor += 8;
    if (header[0] != ST_MAGIC || header[1] != ST_VERSION)
        return SightRefuse(sight, "header");
    if (!SightReadField(ST_TAG_NODES, cursor, end, &data.nodes))
        return SightRefuse(sight, "node field");
    if (!SightReadField(ST_TAG_PLACEMENTS, cursor, end, &data.placements))
        return SightRefuse(sight, "placement field");
    if (data.placements.size() % ST_PLACEMENT_BYTES)
        return SightRefuse(sight, "placement field not a multiple of 56");
    data.placementCount = (uint32_t)(data.placements.size() / ST_PLACEMENT_BYTES);
    if (!SightReadField(ST_TAG_MODELS, cursor, end, &data.models))
        return SightRefuse(sight, "model field");
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, ST_TAG_END, nullptr))
        return SightRefuse(sight, "end field");
    for (uint32_t i = 0; i < data.placementCount; ++i)
        if (!SightModelFits(data.models, SightU32(data.placements, (uint64_t)i * ST_PLACEMENT_BYTES)))
            return SightRefuse(sight, "model beyond the model blob");
    if (const char* fault = SightCheckTree(data))
        return SightRefuse(sight, fault);
    for (uint32_t i = 0; i < data.placementCount; ++i) {
        const int32_t key = (int32_t)SightU32(data.placements, (uint64_t)i * ST_PLACEMENT_BYTES + 52);
        if (key != -1)
            data.keys[SightSlot(key)].push_back({key, i});
    }
    sight->stamps.assign(data.placementCount, 0);
    sight->states.assign(data.placementCount, 0);
    return sight;
}

void StDestroy(SightData* sight) {
    delete sight;
}

void StSetPlacementState(SightData* sight, uint32_t key, uint32_t state) {
    ASSERTMSG(sight, "sight");
    if (!sight)
        return;
    for (const auto& entry : sight->data.keys[SightSlot((int32_t)key)])
        if (entry.first == (int32_t)key)
            sight->states[entry.second] = state;
}

namespace {

StQueryProc s_querySeam;

} // namespace

void StSetQuerySeam(StQueryProc proc) {
    s_querySeam = proc;
}

int StQueryLine(SightData* sight, const float from[3], const float to[3], uint32_t mask, float* fraction,
                float radius) {
    ASSERTMSG(sight, "sight");
    if (!sight)
        return 0;
    if (s_querySeam)
        return s_querySeam(from, to, mask, fraction, radius);
    const StSightData& data = sight->data;
    if (data.nodes.empty())
        return 0;
    if (!mask)
        mask = 8;
    float out = 1.0f;
    if (++sight->query == 0) {
        // The number wrapped: old stamps could equal the new numbers, so they start over.
        std::fill(sight->stamps.begin(), sight->stamps.end(), 0);
        sight->query = 1;
    }
    const float band = radius > 0.0f ? radius : 0.0f;
    std::vector<SightPart> stack = {{0, 0, 0.0f, 1.0f}};
    while (!stack.empty()) {
        const SightPart part = stack.back();
        stack.pop_back();
        const uint64_t at = part.node;
        const uint32_t count = SightU32(data.nodes, at + 12);
        for (uint32_t i = 0; i < count; ++i)
            SightTestPlacement(sight, SightU32(data.nodes, at + ST_NODE_BYTES + 4 * (uint64_t)i), from, to, mask,
                               radius, &out);
        const float split = SightF32(data.nodes, at + 8);
        const float delta = to[part.axis] - from[part.axis];
        const float a = from[part.axis] + delta * part.t0, b = from[part.axis] + delta * part.t1;
        const uint32_t children[2] = {SightU32(data.nodes, at), SightU32(data.nodes, at + 4)};
        // Child 1 takes what lies above split - band, child 0 what lies at or below split +
        // band; each gets the stretch of its part on its side. Child 0 goes on the stack
        // last so it is visited first.
        for (int side = 1; side >= 0; --side) {
            if (!children[side])
                continue;
            const float limit = side ? split - band : split + band;
            const bool aIn = side ? a > limit : a <= limit;
            const bool bIn = side ? b > limit : b <= limit;
            if (!aIn && !bIn)
                continue;
            SightPart next = {children[side], part.axis ^ 1, part.t0, part.t1};
            if (aIn != bIn) {
                const float cut = part.t0 + (part.t1 - part.t0) * ((a - limit) / (a - b));
                if (aIn)
                    next.t1 = cut;
                else
                    next.t0 = cut;
            }
            stack.push_back(next);
        }
    }
    if (fraction)
        *fraction = out;
    return out < 1.0f ? 1 : 0;
}

uint64_t StTestedPlacements(const SightData* sight) {
    return sight ? sight->tested : 0;
}

void StSetQueryNumber(SightData* sight, uint32_t number) {
    if (sight)
        sight->query = number;
}
