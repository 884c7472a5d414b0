// GrCombiner: storage slots for world matrices, the blend program and the bounds of
// groups and submodels.
//
// The program is four sections (means of four, three and two slots, then copies),
// each ended by GR_COMBINER_END, sized exactly when it is compiled. Direct placements
// cost nothing: a world index owned by a single-transform group is stored straight
// into that group's slot. Per update the work is a pass of fixed-size means and
// copies and the bound refresh, with no allocation. Every entry of the program is
// checked before it runs: a bad one (a corrupted word) is logged and the combiner
// rebuilt, never read past.
#include "Engine/Gr/GrCombinerLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrGeoLocal.h"

#include <cstdio>
#include <cstring>

namespace {

// Ordering by this key puts fewer transforms first and, among equals, the later slot. A group with
// one transform has a key of at most KEY_STEP (slot 5 gives 2^24 - 5) and one with two stays above
// it (2^25 - 5), which holds only while slots stay below 2^24.
constexpr uint32_t KEY_STEP = 1u << 24; // a group's key: transform count x 2^24 - its slot
// The largest value, so every real key compares below it while world indices are being placed.
// RunProgram also returns it to mean that no entry was bad.
constexpr uint32_t NO_SLOT = 0xFFFFFFFF;
constexpr uint32_t BLEND_FLAGS = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;

// The groups of one submodel's geometry.
struct Groups {
    unsigned count = 0;
    unsigned worldCount = 0;
    // One count per group. The indices of all groups lie end to end in transformIndices, so a
    // group's start is the sum of the counts before it.
    const uint32_t* transformCounts = nullptr;
    const uint32_t* transformIndices = nullptr;
    CGrDynBase* dyn = nullptr;
    CIGrGeoset* geoset = nullptr;
};

// Null or unknown geometry gives zero groups, so the submodel owns an empty slot range and the
// numbering of the others is unaffected. At most one of dyn and geoset is set.
Groups GroupsOf(CIGrIdObject* geometry) {
    Groups g;
    if (!geometry)
        return g;
    if (geometry->m_type == DDI_KIND_GEOSET) {
        g.geoset = static_cast<CIGrGeoset*>(geometry);
        g.count = IGrGeosetGetGroupCount(g.geoset);
        g.worldCount = IGrGeosetGetTransformCount(g.geoset);
        IGrGeosetGetGroupTransforms(g.geoset, &g.transformCounts, &g.transformIndices);
    } else if (geometry->m_type == DDI_KIND_DYNASET) {
        g.dyn = static_cast<CGrDynBase*>(geometry);
        g.count = g.dyn->m_groupCount;
        g.worldCount = g.dyn->m_groups.m_transformCount;
        IGrDynGetGroupTransforms(g.dyn, &g.transformCounts, &g.transformIndices);
    } else {
        ASSERT_UNREACHABLE("No valid case for switch variable 'geometryType'");
    }
    return g;
}

// Calls fn(slot, transform count, world indices) for every group of every submodel.
template <class Fn>
void ForEachGroup(const GrCombiner* c, const GrCombinerSubmodels& submodels, Fn fn) {
    for (unsigned k = 0; k < submodels.count; ++k) {
        const Groups g = GroupsOf(submodels.geometry[k]);
        const uint32_t* index = g.transformIndices;
        // Relies on m_groupOffset being filled. With counts {1, 3}, group 0 reads index 0 and
        // group 1 reads indices 1 to 3. Groups come in ascending slot order, which the placement
        // of world indices depends on.
        for (unsigned group = 0; group < g.count; ++group) {
            const uint32_t t = g.transformCounts[group];
            fn(c->m_groupOffset[k] + group, t, index);
            index += t;
        }
    }
}

// Former contents are lost, and elements are cleared as raw bytes, so E must be a type for which
// all zero bits are a valid value.
template <class E>
void SizeExactZeroed(TArray<E>* array, unsigned count) {
    ArrayResizeExact(array, count, count);
    if (count)
        memset((void*)array->Data(), 0, (size_t)count * sizeof(E));
}

// Asks the flags, not the elements. A zeroed matrix therefore counts as a shift by nothing, and
// bounds stay at their model-space place until matrices are set.
bool IsPureTranslation(const GrMatrix& m) {
    return !(m.flags & BLEND_FLAGS);
}

// Logs a bad program entry at `at`: the position and size, then the words from it (up
// to eight) or, for a short program, all of them.
void ReportInvalid(const GrCombiner* c, unsigned at, uint32_t modelTag) {
    const unsigned size = c->m_instructions.Count();
    LogMsgAnsi(LOG_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", at, size, modelTag);
    char line[128];
    int used;
    unsigned first = 0, last = size;
    if (size > 7) {
        used = snprintf(line, sizeof(line), "GrCombiner: Instructions: ");
        first = at;
        last = at + 8 < size ? at + 8 : size;
    } else {
        used = snprintf(line, sizeof(line), "GrCombiner: All instructions: ");
    }
    // snprintf returns the length it wanted to write, so `used` can pass the buffer's size. The
    // test stops the loop before the remaining size would wrap around.
    for (unsigned i = first; i < last && used > 0 && (size_t)used < sizeof(line); ++i)
        used += snprintf(line + used, sizeof(line) - (size_t)used, "%08x ", c->m_instructions[i]);
    LogMsgAnsi(LOG_ERROR, "%s", line);
}

// Runs the four sections; the position of the first bad entry, or NO_SLOT.
unsigned RunProgram(GrCombiner* c) {
    const uint32_t* words = c->m_instructions.Data();
    const unsigned size = c->m_instructions.Count();
    const unsigned slots = c->m_combined.Count();
    GrMatrix* combined = c->m_combined.Data();
    static const float kScale[4] = {1.0f, 0.5f, 0.3333333432674408f, 0.25f};
    unsigned at = 0;
    // Each section has entries of one destination and `sources` source slots. Blends with more
    // sources must run first: a world index is stored in the slot of the last group in this order
    // that reads it, so its matrix is overwritten only after its final use.
    for (unsigned sources = 4; sources >= 1; --sources) {
        for (;;) {
            if (at >= size)
                return at;
            if (words[at] == GR_COMBINER_END) {
                ++at;
                break;
            }
            // The whole entry must fit before its words are read. With size 9, a two-source entry
            // at 6 ends exactly at 9 and passes, while one at 7 is rejected.
            if (at + 1 + sources > size)
                return at;
            // Destination and sources are checked alike. An end mark in the middle of an entry
            // fails here too, as it is no valid slot.
            for (unsigned i = 0; i <= sources; ++i)
                if (words[at + i] >= slots)
                    return at;
            const uint32_t* entry = words + at;
            if (sources == 1) {
                combined[entry[0]] = combined[entry[1]];
            } else {
                // The sum is built aside because the destination may also be one of the sources,
                // as in the entry 2 1 2.
                GrMatrix mean = {};
                for (unsigned s = 1; s <= sources; ++s) {
                    const GrMatrix& src = combined[entry[s]];
                    for (int r = 0; r < 3; ++r)
                        for (int k = 0; k < 4; ++k)
                            mean.m[r][k] += src.m[r][k];
                    // One rotated or scaled source is enough to mark the mean, so the bounds then
                    // take the full transform.
                    mean.flags |= src.flags;
                }
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 4; ++k)
                        mean.m[r][k] *= kScale[sources - 1];
                combined[entry[0]] = mean;
            }
            at += 1 + sources;
        }
    }
    return NO_SLOT;
}

void RefreshBounds(GrCombiner* c, const GrCombinerSubmodels& submodels) {
    // A dynamic geometry's bound can change without any matrix changing, so it is fetched again on
    // each refresh.
    for (const GrCombiner::DynBound& d : c->m_dynasetToBound)
        c->m_combinedBound[d.slot] = d.object->m_bound;
    ASSERTMSG(c->m_combinedTransformedBound.Count(), "m_combinedTransformedBound.Count()");
    ASSERTMSG(c->m_combinedTransformedBound.Count() == c->m_combinedBound.Count(),
              "m_combinedTransformedBound.Count() == m_combinedBound.Count()");
    unsigned range = c->m_combinedBound.Count();
    if (c->m_combinedTransformedBound.Count() < range)
        range = c->m_combinedTransformedBound.Count();
    for (unsigned i = range; i-- > 0;) {
        const GrBound& b = c->m_combinedBound[i];
        const GrMatrix& m = c->m_combined[i];
        GrSphere& out = c->m_combinedTransformedBound[i];
        if (IsPureTranslation(m)) {
            for (int a = 0; a < 3; ++a)
                out.centre[a] = b.centre[a] + m.m[a][3];
            out.radius = b.m_sphereRadius;
        } else {
            for (int a = 0; a < 3; ++a)
                out.centre[a] = m.m[a][0] * b.centre[0] + m.m[a][1] * b.centre[1] + m.m[a][2] * b.centre[2] + m.m[a][3];
            // The largest scale keeps the sphere big enough when the axes are scaled differently.
            out.radius = b.m_sphereRadius * GrMatrixGetMaxScale(m);
        }
    }
    if (!submodels.bounds)
        return;
    // Submodel k needs offsets k and k + 1, so n is at most one less than the number of offsets.
    // With no offsets the subtraction wraps, and the second test in the loop condition keeps the
    // body from running.
    const unsigned n = submodels.count < c->m_groupOffset.Count() ? submodels.count : c->m_groupOffset.Count() - 1;
    for (unsigned k = 0; k < n && c->m_groupOffset.Count(); ++k) {
        const unsigned first = c->m_groupOffset[k], end = c->m_groupOffset[k + 1];
        const size_t stride = submodels.boundStride ? submodels.boundStride : sizeof(GrBound);
        GrBound& bound = *(GrBound*)((uint8_t*)submodels.bounds + k * stride);
        if (end > range || first >= end) {
            bound = GrBound{};
        } else if (end - first == 1 && IsPureTranslation(c->m_combined[first])) {
            // One merely shifted group keeps its model-space box as well as its sphere, which is
            // tighter than a bound made from spheres alone.
            bound = c->m_combinedBound[first];
            for (int a = 0; a < 3; ++a)
                bound.centre[a] += c->m_combined[first].m[a][3];
        } else {
            // The spheres are passed as a float pointer, so GrSphere must stay three centre floats
            // followed by the radius.
            GrBoundFromSpheres(&bound, end - first, &c->m_combinedTransformedBound[first].centre[0]);
        }
    }
}

} // namespace

void GrCombinerBuild(GrCombiner* c, const GrCombinerSubmodels& submodels) {
    const unsigned n = submodels.count;
    // 1. World-index count and group offsets.
    unsigned worldCount = 0;
    SizeExactZeroed(&c->m_groupOffset, n + 1);
    for (unsigned k = 0; k < n; ++k) {
        const Groups g = GroupsOf(submodels.geometry[k]);
        // All submodels index the same set of world matrices, so the largest count is taken, not
        // the sum.
        if (g.worldCount > worldCount)
            worldCount = g.worldCount;
        c->m_groupOffset[k + 1] = c->m_groupOffset[k] + g.count;
    }
    const uint32_t range = c->m_groupOffset[n];
    // A model without submodels (a text clipped away whole) has nothing to combine.
    ASSERTMSG(range || !n, "combinedTransformRange");

    // 2, 3. Each world index prefers the group with the fewest transforms that uses
    // it, and among equals the later group.
    ArrayResizeExact(&c->m_worldToCombined, worldCount, worldCount);
    TArray<uint32_t> best;
    ArrayResizeExact(&best, worldCount, worldCount);
    for (unsigned w = 0; w < worldCount; ++w)
        c->m_worldToCombined[w] = best[w] = NO_SLOT;
    uint32_t totalTransforms = 0;
    ForEachGroup(c, submodels, [&](uint32_t slot, uint32_t t, const uint32_t* index) {
        const uint32_t key = t * KEY_STEP - slot;
        for (uint32_t i = 0; i < t; ++i) {
            const uint32_t w = index[i];
            // Keys of different slots never tie, so the choice is unique. Indices beyond
            // worldCount are passed over here and turned into a bad word when the program is
            // written.
            if (w < worldCount && key < best[w]) {
                best[w] = key;
                c->m_worldToCombined[w] = slot;
            }
        }
        totalTransforms += t;
    });

    // 4. Fix-up: single-transform owners stay; unused and second-comer blended indices
    // get extra slots after the groups.
    uint32_t direct = 0, nextExtra = range;
    // When several world indices chose the same blended group, the lowest keeps its slot and the
    // others move to extra slots, which the program never writes. Going downwards leaves the lower
    // indices' choices untouched for the comparison.
    for (unsigned w = worldCount; w-- > 0;) {
        if (best[w] <= KEY_STEP) {
            ++direct;
        } else if (c->m_worldToCombined[w] == NO_SLOT) {
            c->m_worldToCombined[w] = nextExtra++;
        } else {
            bool shared = false;
            for (unsigned u = 0; u < w && !shared; ++u)
                shared = c->m_worldToCombined[u] == c->m_worldToCombined[w];
            if (shared)
                c->m_worldToCombined[w] = nextExtra++;
        }
    }
    SizeExactZeroed(&c->m_combined, nextExtra);

    // 5, 6. The program.
    ASSERTMSG(range >= direct, "combinedTransformRange >= directPlacements");
    ASSERTMSG(totalTransforms >= range, "totalTransformCount >= combinedTransformRange");
    // A group takes 1 + t words, a direct one (two words) is left out, and four end marks are
    // added. For groups {0}, {0}, {0, 1}: world 0 goes to slot 1 and world 1 to slot 2, so 3 + 4 -
    // 2 + 4 = 9 words: END END 2 1 2 END 0 1 END.
    const uint32_t instructionCount = range + totalTransforms - 2 * direct + 4;
    SizeExactZeroed(&c->m_instructions, instructionCount);
    uint32_t instruction = 0;
    // Counts even words that do not fit, so the assertion after the passes can notice a wrong size
    // without a write past the end.
    auto emit = [&](uint32_t word) {
        if (instruction < instructionCount)
            c->m_instructions[instruction] = word;
        ++instruction;
    };
    for (uint32_t pass = 4; pass >= 1; --pass) {
        ForEachGroup(c, submodels, [&](uint32_t slot, uint32_t t, const uint32_t* index) {
            ASSERTMSG(t, "transformCount");
            ASSERTMSG(t <= 4, "transformCount <= 4");
            // Only the group that owns the index's storage is skipped. Another single-transform
            // group with the same index still needs a copy.
            const bool directPlacement = t == 1 && index[0] < worldCount && c->m_worldToCombined[index[0]] == slot;
            if (t != pass || directPlacement)
                return;
            emit(slot);
            // An index out of range is written as NO_SLOT, which RunProgram reports as a bad
            // entry.
            for (uint32_t i = 0; i < t; ++i)
                emit(index[i] < worldCount ? c->m_worldToCombined[index[i]] : NO_SLOT);
        });
        emit(GR_COMBINER_END);
    }
    ASSERTMSG(instruction == instructionCount, "instruction == instructionCount");

    // 7. Model-space bounds; 8. the dynamic geometries whose bound follows them.
    SizeExactZeroed(&c->m_combinedBound, range);
    SizeExactZeroed(&c->m_combinedTransformedBound, range);
    ArrayClear(&c->m_dynasetToBound);
    for (unsigned k = 0; k < n; ++k) {
        const Groups g = GroupsOf(submodels.geometry[k]);
        const uint32_t first = c->m_groupOffset[k];
        if (!g.count)
            continue;
        if (g.geoset) {
            IGrGeosetComputeGroupBounds(g.geoset, &c->m_combinedBound[first]);
            GrSphere& sphere = c->m_combinedTransformedBound[first];
            memcpy(sphere.centre, c->m_combinedBound[first].centre, sizeof(sphere.centre));
            sphere.radius = c->m_combinedBound[first].m_sphereRadius;
        } else if (g.dyn) {
            c->m_combinedBound[first] = g.dyn->m_bound;
            // The list keeps a bare pointer that RefreshBounds follows, so the combiner must be
            // rebuilt before such a geometry goes away.
            ArrayAdd(&c->m_dynasetToBound, GrCombiner::DynBound{g.dyn, first});
        }
    }
    ArrayResizeExact(&c->m_dynasetToBound, c->m_dynasetToBound.Count(), c->m_dynasetToBound.Count());
    c->m_combinedDirty = 1;
}

void GrCombinerUpdate(GrCombiner* c, const GrCombinerSubmodels& submodels) {
    if (c->m_combinedDirty) {
        // Cleared before the run, so that the mark set by a rebuild below survives and the next
        // update runs the new program. After that rebuild the matrices are zero until callers set
        // them again.
        c->m_combinedDirty = 0;
        const unsigned bad = RunProgram(c);
        if (bad != NO_SLOT) {
            ReportInvalid(c, bad, submodels.modelTag);
            GrCombinerBuild(c, submodels);
            return;
        }
    } else {
        ASSERTMSG(c->m_dynasetToBound.Count(), "m_combinedDirty || m_dynasetToBound.Count()");
    }
    RefreshBounds(c, submodels);
}

static void UpdateIfNeeded(GrCombiner* c, const GrCombinerSubmodels& submodels) {
    if (c->m_combinedDirty || c->m_dynasetToBound.Count())
        GrCombinerUpdate(c, submodels);
}

const GrMatrix* GrCombinerGetCombinedMatrices(GrCombiner* c, const GrCombinerSubmodels& submodels, unsigned submodel,
                                              unsigned* count) {
    *count = 0;
    // Dynamic bounds do not affect matrices, so unlike UpdateIfNeeded this ignores
    // m_dynasetToBound.
    if (c->m_combinedDirty)
        GrCombinerUpdate(c, submodels);
    ASSERTMSG(submodel < submodels.count && submodel + 1 < c->m_groupOffset.Count(), "submodel < m_submodel.Count()");
    if (submodel >= submodels.count || submodel + 1 >= c->m_groupOffset.Count())
        return nullptr;
    const uint32_t offset = c->m_groupOffset[submodel];
    const uint32_t groups = c->m_groupOffset[submodel + 1] - offset;
    // m_combinedBound has one entry per group slot, so this keeps the range out of the extra
    // storage slots.
    ASSERTMSG(offset + groups <= c->m_combinedBound.Count(), "offset + count <= m_combinedBound.Count()");
    if (offset + groups > c->m_combinedBound.Count())
        return nullptr;
    *count = groups;
    return c->m_combined.Data() + offset;
}

const GrSphere* GrCombinerGetTransformedBounds(GrCombiner* c, const GrCombinerSubmodels& submodels, unsigned* count) {
    UpdateIfNeeded(c, submodels);
    *count = c->m_combinedTransformedBound.Count();
    return c->m_combinedTransformedBound.Data();
}

// The pointer leads into m_combined and must not be kept across GrCombinerBuild, which resizes
// that array.
GrMatrix* GrCombinerGetWorldMatrix(GrCombiner* c, unsigned worldIndex) {
    ASSERTMSG(worldIndex < c->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    if (worldIndex >= c->m_worldToCombined.Count())
        return nullptr;
    return &c->m_combined[c->m_worldToCombined[worldIndex]];
}

unsigned GrCombinerGetWorldCount(const GrCombiner* c) {
    return c->m_worldToCombined.Count();
}

// The caller provides room for GrCombinerGetWorldCount matrices. After a run, an index stored in a
// blended group's slot yields that group's mean.
void GrCombinerGather(const GrCombiner* c, GrMatrix* matrices) {
    for (unsigned w = 0; w < c->m_worldToCombined.Count(); ++w)
        matrices[w] = c->m_combined[c->m_worldToCombined[w]];
}

void GrCombinerScatter(GrCombiner* c, unsigned count, const GrMatrix* matrices) {
    // A rebuild may leave fewer world indices than were gathered, and the surplus is dropped. If
    // it leaves more, the remaining ones keep their present contents.
    if (count > c->m_worldToCombined.Count())
        count = c->m_worldToCombined.Count();
    for (unsigned w = 0; w < count; ++w)
        c->m_combined[c->m_worldToCombined[w]] = matrices[w];
    c->m_combinedDirty = 1;
}
