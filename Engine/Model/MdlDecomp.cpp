// MdlDecomp: expansion ("bloating") of a delivered model file. Stream 0 of an archive
// file id holds the compressed chunks 3000-3009; the expansion writes the expanded
// file (stream 2), the collision data (stream 11) and, for containers of type 5, the
// user-interface pictures (streams 1 and 12).
//
// Guarantees:
// - every read of the delivered bytes is checked against its chunk; sizes are
//   computed in 64 bits; a chunk that does not decode is reported with its checksum
//   and written empty while every other chunk is still expanded and every stream
//   still written, and the result tells the caller;
// - the output depends only on stream 0 (and on the animation files a skeleton
//   merges): the same input gives the same bytes on every run and every thread;
// - in steps (a state pointer, used by the download) the first call expands and
//   writes streams 2 and 11 and the second writes the pictures; nothing of the
//   caller's buffer is kept between the calls.
#include "Engine/Model/MdlDecompLocal.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlClothLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cmath>
#include <cstring>

namespace {

// Reduced levels are kept only when they drop at least a tenth of the indices.
constexpr double kLevelKeepRatio = 0.9;
// Both tolerances and both weights apply to every geoset alike; what varies by model is the pair
// of error bounds carried in Factors.
constexpr float kWeldTolerance = 0.1f;
constexpr float kBorderWeight = 100.0f;
constexpr float kSeamWeight = 100.0f;
// Compared with a reduced list's index count, not its triangle count. Reaching it logs a message
// and does not by itself discard the list.
constexpr uint32_t kMaxLevelIndices = 65535;

bool Copy(CMdlReader& r, uint64_t bytes, MdlOut* out) {
    return out->CopyFrom(r, bytes);
}

// ---- geosets ---------------------------------------------------------------------------------

struct Factors {
    // Passed on to ModelFvfFromGeoset for each geoset, so it can change the vertex format and with
    // it the stride of the expanded vertices.
    bool forceGroup;
    // Error bounds taken from the chunk header. A bound of exactly 0 means that the level is not
    // built for any geoset.
    float level1, level2;
};

// The reduced levels of one geoset: level counts, and the lists that differ.
void BuildLevels(const MdlPackedGeoset& h, const Factors& f, uint32_t grFvf, const MdlFvfLayout& layout,
                 const std::vector<uint8_t>& vertices, const std::vector<uint16_t>& indices,
                 const std::vector<uint16_t>& locked, uint32_t counts[3], TArray<uint16_t>* lists) {
    // Every early return below leaves three equal counts, which BloatGeoset takes as "no reduced
    // list to write".
    counts[0] = counts[1] = counts[2] = h.indices;
    // A geoset can switch off either level through its own flag, while the model-wide bound still
    // serves the other geosets.
    const float factor[2] = {h.flags & MDL_GEOSET_NO_LEVEL1 ? 0.0f : f.level1,
                             h.flags & MDL_GEOSET_NO_LEVEL2 ? 0.0f : f.level2};
    if (factor[0] == 0.0f && factor[1] == 0.0f)
        return;
    // The adjacency builder and the reducer both use these values to address vertices, so the
    // check has to come before them. A bad index costs the geoset its reduced levels but does not
    // fail the chunk.
    for (uint16_t i : indices) {
        if (i >= h.vertices) {
            MdlReportBadData("geoset index beyond its vertices; no reduced levels");
            return;
        }
    }
    // Built once from the full mesh and used for both levels, since neither the vertices nor the
    // source index list changes between them.
    MeshAdjacency adjacency;
    MeshBuildAdjacency(layout.stride, h.vertices, vertices.data(), h.indices, indices.data(), kWeldTolerance,
                       &adjacency);
    static const char* const s_bound[2] = {"ib1->Count()<MDLEXP_GEOSET_MAX_TRIS",
                                           "ib2->Count()<MDLEXP_GEOSET_MAX_TRIS"};
    for (int k = 0; k < 2; ++k) {
        if (factor[k] == 0.0f)
            continue;
        // Each level is reduced from the full index list, so level 2 does not build on level 1 and
        // is still available when level 1 is switched off or discarded.
        MeshReduceToError(grFvf, h.vertices, vertices.data(), h.indices, indices.data(), (unsigned)locked.size(),
                          locked.data(), &adjacency, factor[k], kBorderWeight, kSeamWeight, &lists[k]);
        if (lists[k].Count() >= kMaxLevelIndices)
            MdlReportBadData(s_bound[k]);
    }
    // With 3000 indices, a list of 2600 passes (2600 < 2700) and is used, while one of 2800 is
    // dropped and the level keeps the full count.
    if (factor[0] != 0.0f && lists[0].Count() < kLevelKeepRatio * h.indices)
        counts[1] = lists[0].Count();
    // Level 2 falls back to whatever level 1 ended up with. Lists of 1500 and 2800 from 3000
    // indices give counts 3000, 1500, 1500; lists of 1500 and 600 give 3000, 1500, 600.
    counts[2] = counts[1];
    if (factor[1] != 0.0f && lists[1].Count() < kLevelKeepRatio * h.indices)
        counts[2] = lists[1].Count();
}

// Takes every packed array in file order first, then decodes them, builds the levels and writes
// one MdlGeoset record followed by its arrays. False makes ModelBloatGeometry give up the whole
// chunk, because the next geoset starts where this one ends.
bool BloatGeoset(CMdlReader& r, const Factors& f, MdlOut* out) {
    MdlPackedGeoset h;
    if (!r.Record(&h) || !h.indices || !h.vertices)
        return false;
    // Widened to 64 bits so that the byte counts below cannot wrap before the reader compares them
    // with what is left.
    const uint64_t V = h.vertices;
    const bool tangents = h.flags & MDL_GEOSET_TANGENTS, bitangents = h.flags & MDL_GEOSET_BITANGENTS;
    // The taken pointers refer to the chunk itself and nothing is copied here, so the chunk has to
    // stay locked until the geoset is written.
    const uint8_t* indexBytes = r.Take(2ull * h.indices);
    const uint8_t* positionBytes = r.Take(12 * V);
    const uint8_t* normalBytes = r.Take(4 * V);
    const uint8_t* tangentBytes = tangents ? r.Take(4 * V) : nullptr;
    const uint8_t* bitangentBytes = bitangents ? r.Take(4 * V) : nullptr;
    // A counts the runs of the u coordinate and W those of v. A read that fails here is caught by
    // the common Failed check below.
    uint16_t A = 0, W = 0;
    r.U16(&A);
    r.U16(&W);
    // Four 16-bit tables lie back to back: A lengths and W lengths, then A values and W values,
    // which makes 4 * (A + W) bytes.
    const uint8_t* runBytes = r.Take(4ull * ((uint64_t)A + W));
    // Two 16-bit fractions, u and v, for each vertex in each set.
    const uint8_t* fracBytes = r.Take(4ull * h.texSets * V);
    const uint8_t* groupRunBytes = r.Take(2ull * h.groups);
    const uint8_t* groupBytes = r.Take(h.groups);
    const uint8_t* boneBytes = r.Take(h.boneTable);
    const uint8_t* lockedBytes = r.Take(12ull * h.locked);
    // One check covers all the takes above. It must stay ahead of the first access through any of
    // the pointers, which may be null after a failed take.
    if (r.Failed())
        return false;
    if (h.texSets > MDL_FVF_TEXCOORD_SETS) {
        MdlReportBadData("geoset with more than 8 texture-coordinate sets");
        return false;
    }
    // The format decides the stride and which components are stored, so the layout is needed
    // before the vertex buffer can be sized.
    const uint32_t fvf = ModelFvfFromGeoset(h, f.forceGroup);
    MdlFvfLayout layout;
    if (!MdlFvfGetLayout(fvf, &layout))
        return false;

    // Values are put together from single bytes because the byte-sized tables in between can leave
    // the next array at an odd address.
    auto loadU16 = [](const uint8_t* p, uint64_t i) { return (uint16_t)(p[2 * i] | p[2 * i + 1] << 8); };
    auto loadF32 = [](const uint8_t* p, uint64_t i) {
        const uint32_t bits = MdlLoadU32(p + 4 * i);
        float value;
        memcpy(&value, &bits, 4);
        return value;
    };
    std::vector<float> positions(3 * V);
    for (uint64_t i = 0; i < 3 * V; ++i)
        positions[i] = loadF32(positionBytes, i);
    // Shared by the normal, tangent and bitangent passes, so a geoset logs at most one message. An
    // off-length vector is still stored as decoded.
    bool unitReported = false;
    // Two 16-bit codes per vertex become three floats, so vertex i reads codes 2i and 2i + 1 and
    // fills floats 3i to 3i + 2.
    auto decode = [&](const uint8_t* packed, std::vector<float>* out) {
        out->resize(3 * V);
        for (uint64_t i = 0; i < V; ++i) {
            if (!ModelDecodePackedNormal(loadU16(packed, 2 * i), loadU16(packed, 2 * i + 1), &(*out)[3 * i]) &&
                !unitReported) {
                MdlReportBadData("fabs(magXyzSq - 1.0f) < 0.14f");
                unitReported = true;
            }
        }
    };
    std::vector<float> normals, tangentValues, bitangentValues;
    decode(normalBytes, &normals);
    if (tangents)
        decode(tangentBytes, &tangentValues);
    if (bitangents)
        decode(bitangentBytes, &bitangentValues);

    // Texture coordinates: the integer parts come in runs, which go on across the sets.
    const uint64_t entries = (uint64_t)h.texSets * V;
    std::vector<float> texCoords(2 * entries);
    // With A = 2 and W = 3 the tables start at bytes 0 (u lengths), 4 (v lengths), 10 (u values)
    // and 14 (v values), and end at byte 20.
    const uint8_t* uLengths = runBytes;
    const uint8_t* vLengths = runBytes + 2ull * A;
    const uint8_t* uValues = runBytes + 2ull * (A + W);
    const uint8_t* vValues = runBytes + 2ull * (2ull * A + W);
    // ru and rv select the current run, cu and cv count the entries already used from it. The two
    // coordinates advance independently, as their runs break at different entries.
    uint32_t ru = 0, rv = 0, cu = 0, cv = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        // Runs that cover fewer entries than there are: the geoset is damaged.
        if (ru >= A || rv >= W) {
            MdlReportBadData("texture-coordinate runs end before the entries");
            return false;
        }
        // The integer part is signed and the fraction is a 65535th part added upwards: value -2
        // with fraction 32768 gives about -1.5, not -2.5.
        texCoords[2 * i] = (float)(int16_t)loadU16(uValues, ru) + (float)loadU16(fracBytes, 2 * i) * 1.5259022e-5f;
        texCoords[2 * i + 1] =
            (float)(int16_t)loadU16(vValues, rv) + (float)loadU16(fracBytes, 2 * i + 1) * 1.5259022e-5f;
        // Lengths 3 and 2 with values 0 and 1 give entries 0 to 2 the integer part 0 and entries 3
        // and 4 the integer part 1.
        if (++cu == loadU16(uLengths, ru)) {
            ++ru;
            cu = 0;
        }
        if (++cv == loadU16(vLengths, rv)) {
            ++rv;
            cv = 0;
        }
    }
    std::vector<uint16_t> groupRuns(h.groups);
    for (uint32_t g = 0; g < h.groups; ++g)
        groupRuns[g] = loadU16(groupRunBytes, g);
    // Sized from the layout's stride, the same layout that ModelFvfWriteVertices fills by and that
    // BuildLevels later steps through.
    std::vector<uint8_t> vertices(layout.stride * V);
    ModelFvfWriteVertices(layout, h.vertices, positions.data(), normals.data(),
                          tangents ? tangentValues.data() : nullptr, bitangents ? bitangentValues.data() : nullptr,
                          h.texSets, texCoords.data(), h.groups, groupRuns.data(), vertices.data());

    // Aligned native copies for the mesh reducer. The output below still takes the untouched chunk
    // bytes for the full index list and the locked records.
    std::vector<uint16_t> indices(h.indices), locked(h.locked);
    for (uint32_t i = 0; i < h.indices; ++i)
        indices[i] = loadU16(indexBytes, i);
    // A locked record is 12 bytes long and the reducer is given just its first 16-bit word.
    for (uint32_t i = 0; i < h.locked; ++i)
        locked[i] = loadU16(lockedBytes + 12ull * i, 0);
    uint32_t counts[3];
    TArray<uint16_t> lists[2] = {TArray<uint16_t>(128), TArray<uint16_t>(128)};
    BuildLevels(h, f, MdlFvfToGr(fvf), layout, vertices, indices, locked, counts, lists);

    // Value-initialised, so a field that is not set below is written as zero and the output stays
    // the same from run to run.
    MdlGeoset x{};
    x.material = h.material;
    x.detailMark = h.flags & MDL_GEOSET_DETAIL_MARK ? 1 : 0;
    x.indices[0] = counts[0];
    x.indices[1] = counts[1];
    x.indices[2] = counts[2];
    x.vertices = h.vertices;
    x.fvf = fvf;
    x.groups = h.groups;
    x.boneTable = h.boneTable;
    x.locked = h.locked;
    // The record goes first because its counts tell how long each array behind it is and which
    // reduced lists are present.
    out->Record(x);
    out->Bytes(indexBytes, 2ull * h.indices);
    auto putList = [&](const TArray<uint16_t>& list) {
        for (uint16_t i : list)
            out->U16(i);
    };
    // A list is stored when its count differs from that of the level before. Counts 3000, 3000,
    // 600 store just the second list, and 3000, 1500, 1500 just the first.
    if (counts[1] != counts[0])
        putList(lists[0]);
    if (counts[2] != counts[1])
        putList(lists[1]);
    out->Bytes(vertices.data(), vertices.size());
    // Group and bone entries are single bytes in the packed form and 32-bit words in the expanded
    // one, hence the loops instead of a block copy.
    for (uint32_t g = 0; g < h.groups; ++g)
        out->U32(groupBytes[g]);
    for (uint32_t k = 0; k < h.boneTable; ++k)
        out->U32(boneBytes[k]);
    out->Bytes(lockedBytes, 12ull * h.locked);
    return true;
}

// ---- the geometry chunk ----------------------------------------------------------------------

// Walks n records {leading words; x; y; 2x + 12y bytes} (collision meshes, section 9)
// and copies them.
bool CopyMeshes(CMdlReader& r, uint32_t n, bool leading, MdlOut* out) {
    // The records are walked first and copied as one block afterwards, so a damaged record leaves
    // nothing of this section in the output.
    const size_t start = r.Offset();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t z = 0, x = 0, y = 0;
        // The leading word is stepped over but still copied with the block. Without it, x = 36 and
        // y = 8 make a record of 8 + 72 + 96 = 176 bytes. A zero x or y fails the chunk.
        if ((leading && !r.U32(&z)) || !r.U32(&x) || !r.U32(&y) || !x || !y || !r.Skip(2ull * x + 12ull * y))
            return false;
    }
    out->Bytes(r.Data() + start, r.Offset() - start);
    return true;
}

} // namespace

// Scales x from 16 bits and y from 15 bits to -1..1 and rebuilds z from unit length. Codes 0x8000
// and 0x4000 give about (0, 0, 1), and 0x8000 and 0xC000 about (0, 0, -1).
bool ModelDecodePackedNormal(uint16_t xCode, uint16_t yCode, float out[3]) {
    const float x = (float)xCode * 3.0518044e-5f - 1.0f;
    const float y = (float)(yCode & 0x7FFF) * 6.1037019e-5f - 1.0f;
    float d = x * x + y * y;
    // Rounding can push x and y slightly outside the unit circle; without the clamp the root would
    // be taken of a negative number and z would be NaN.
    if (d > 1.0f)
        d = 1.0f;
    float z = std::sqrt(1.0f - d);
    if (yCode & 0x8000)
        z = -z;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    // While d was not clamped this comes out near 1, so the test in effect measures how far x and
    // y overshoot. Codes 0 and 0 give (-1, -1, 0) with a squared length of 2, which is refused.
    const float magSq = x * x + y * y + z * z;
    return std::fabs(magSq - 1.0f) < 0.14f;
}

// Expands the sections in their fixed file order, each one starting where the last ended. `out`
// must be empty on entry, because the finished header is stored over its first bytes at the end.
// On false it may hold a partial result, which Convert clears.
bool ModelBloatGeometry(const uint8_t* chunk, uint32_t bytes, MdlOut* out, uint32_t* classFlags) {
    if (bytes <= 4)
        return true;
    CMdlReader r(chunk, bytes);
    MdlGeomHeaderEx hx;
    // Reserves the expanded header at the front and loads the packed fields. The class flags are
    // handed out straight after it, so that a failure in a later section is still reported with
    // them.
    if (!out->Header<MdlGeomHeader>(r, &hx))
        return false;
    *classFlags = hx.classFlags;
    const uint32_t sections = hx.sections;
    uint32_t n = 0;
    if (sections & MDL_GEOM_LIGHTS) {
        // The count word is not copied into the output; it moves into the header field. The same
        // holds for the counts of the sections below.
        if (!r.U32(&n) || n > 4 || !Copy(r, 28ull * n, out))
            return false;
        hx.lights = (uint8_t)n;
    }
    if (sections & MDL_GEOM_LIGHT_ANIMS) {
        if (!r.U32(&n) || n > 0xFFFF)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            MdlLightAnimHeader a;
            uint32_t size = 0;
            // Remembered before the record is read, because the computed size includes the 24-byte
            // header and the copy has to start there.
            const uint8_t* at = r.Data() + r.Offset();
            if (!r.Record(&a) ||
                !MdlSizeLightAnim(a.colorKeys, a.intensityKeys, a.rangeStartKeys, a.rangeEndKeys, &size) ||
                !r.Skip(size - 24))
                return false;
            out->Bytes(at, size);
        }
        hx.lightAnims = (uint16_t)n;
    }
    if (hx.layeredMtls > 254 || hx.layeredLayers > 127 || hx.blitSlotFlag > 7)
        return false;
    // Two materials with three layers take 16 + 27 = 43 bytes, and 46 when the blit slot flag adds
    // one byte per layer.
    if (hx.layeredMtls &&
        !Copy(r, 8ull * hx.layeredMtls + 9ull * hx.layeredLayers + (hx.blitSlotFlag ? hx.layeredLayers : 0u), out))
        return false;
    if (hx.binaryMtls > 254 || hx.binaryConsts > 255 || hx.binaryXforms > 255)
        return false;
    // This section holds strings of varying length, so its size is known only after walking it;
    // the whole stretch is then copied at once.
    if (hx.binaryMtls) {
        const size_t start = r.Offset();
        if (!r.Skip(9ull * hx.binaryMtls) || !r.Skip((hx.blitSlotFlag ? 4ull : 3ull) * hx.binaryLayers) ||
            !r.Skip(8ull * hx.binaryConsts))
            return false;
        for (unsigned c = 0; c < hx.binaryConsts; ++c)
            if (!r.SkipNarrowString())
                return false;
        if (!r.Skip(8ull * hx.binaryXforms))
            return false;
        out->Bytes(r.Data() + start, r.Offset() - start);
    }
    // The first header word is the packed size of the cloth data. It is copied as it is and
    // replaced once the expanded size is known.
    if (sections & MDL_GEOM_CLOTHS) {
        const uint8_t* header = r.Take(8);
        if (!header || !MdlLoadU32(header + 4))
            return false;
        const uint8_t* data = r.Take(MdlLoadU32(header));
        if (!data)
            return false;
        // Kept as an offset, not a pointer, since appending the cloth data can move the buffer.
        const size_t at = out->Size();
        out->Bytes(header, 8);
        TArray<uint8_t> cloths(256);
        if (!ModelBloatCloth(header, data, &cloths))
            return false;
        out->Bytes(cloths.Data(), cloths.Count());
        out->U32At(at, cloths.Count());
    }
    if (sections & MDL_GEOM_LIGHTNINGS) {
        uint32_t a = 0, b = 0, c = 0, size = 0;
        // All three counts enter the size computation, but just the first has a field in the
        // header.
        if (!r.U32(&a) || !r.U32(&b) || !r.U32(&c) || !a || !b || !c || a > 0xFFFF ||
            !MdlSizeLightnings(a, b, c, &size) || !Copy(r, size, out))
            return false;
        hx.lightnings = (uint16_t)a;
    }
    if (sections & MDL_GEOM_GEOSETS) {
        if (!r.U32(&n) || n > 254)
            return false;
        // Taken from the packed header once and shared by all geosets of the chunk.
        const Factors f{(sections & MDL_GEOM_FORCE_GROUP) != 0, hx.lodError1, hx.lodError2};
        for (uint32_t i = 0; i < n; ++i)
            if (!BloatGeoset(r, f, out))
                return false;
        hx.geosets = n;
    }
    if (sections & MDL_GEOM_COLLISION_MESHES) {
        // The bound keeps the count within the 16-bit header field, so a larger one fails instead
        // of being cut by the cast.
        if (!r.U32(&n) || n > 0xFFFF || !CopyMeshes(r, n, false, out))
            return false;
        hx.collisionMeshes = (uint16_t)n;
    }
    if (sections & MDL_GEOM_SECTION9) {
        if (!r.U32(&n) || n > 0xFFFF || !CopyMeshes(r, n, true, out))
            return false;
        hx.section9 = (uint16_t)n;
    }
    if (sections & MDL_GEOM_STREAKS) {
        uint32_t a = 0, b = 0, size = 0;
        if (!r.U32(&a) || !r.U32(&b) || a < 1 || a > 32 || b < 1 || b > 255 || !MdlSizeStreaks(a, b, &size) ||
            !Copy(r, size, out))
            return false;
        hx.streaks = (uint8_t)a;
        hx.streakEmitters = (uint8_t)b;
    }
    if (sections & MDL_GEOM_VIS_LISTS) {
        if (!r.U32(&n))
            return false;
        const size_t start = r.Offset();
        // The count n has no bound of its own: a false one ends at the first word that is no
        // longer there. A list with k = 3 takes 4 + 24 = 28 bytes.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t k = 0;
            if (!r.U32(&k) || !r.Skip(8ull * k))
                return false;
        }
        out->Bytes(r.Data() + start, r.Offset() - start);
        hx.visLists = n;
    }
    if (sections & MDL_GEOM_PARTICLES) {
        uint32_t size = 0, clouds = 0, emitters = 0, items = 0;
        // The particle block is copied unread by its stated size; the three counts go into the
        // header and must not be zero for clouds and emitters.
        if (!r.U32(&size) || !r.U32(&clouds) || !r.U32(&emitters) || !r.U32(&items) || !clouds || !emitters ||
            !Copy(r, size, out))
            return false;
        hx.particleBytes = size;
        hx.clouds = clouds;
        hx.cloudEmitters = emitters;
        hx.particleItems = items;
    }
    // Leftover bytes mean that some section was misread or the chunk is damaged, so the chunk must
    // be used up exactly.
    if (r.Failed() || r.Left())
        return false;
    // Stored last, because the counts were collected section by section while the header's place
    // was held by zeros.
    MdlRecordStore(hx, out->bytes.data());
    return true;
}

// ---- the failure report and the pictures -----------------------------------------------------

uint32_t ModelBloatChecksum(const void* data, uint32_t bytes) {
    const uint8_t* p = (const uint8_t*)data;
    uint32_t c = 0xA20B56F5;
    // The single byte 1 turns the start value into (0xA20B56F5 ^ 1 ^ 4) << 1 = 0x4416ADE0. With
    // zero bytes the start value is returned and `data` is not touched.
    for (uint32_t i = 0; i < bytes; ++i)
        c = (c ^ p[i] ^ ((uint32_t)p[i] << 2)) << 1;
    return c;
}

namespace {

// A stream that cannot be opened is left out without a message, so the result of ModelBloatFile
// speaks of decoding and not of writing.
void WriteStream(uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes) {
    char16_t path[4];
    FileIdToPathStream(path, fileId, stream);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (!file)
        return;
    FileWrite(file, data, bytes);
    HandleClose(file);
}

} // namespace

int ModelBloatUnpackUiPictures(HRiff source, uint32_t fileId) {
    static const struct {
        uint32_t chunk;
        uint8_t stream;
    } s_pictures[] = {{MDL_CHUNK_PICTURE, MDL_STREAM_PICTURE}, {MDL_CHUNK_PICTURE2, MDL_STREAM_PICTURE2}};
    for (const auto& p : s_pictures) {
        uint32_t bytes = 0;
        const void* chunk = RiffChunkLock(source, p.chunk, &bytes);
        // The first picture decides the result. A container without it ends here with 0 and the
        // second is not looked for, while a missing second picture still counts as success.
        if (!chunk)
            return p.chunk == MDL_CHUNK_PICTURE ? 0 : 1;
        WriteStream(fileId, p.stream, chunk, bytes);
        RiffChunkUnlock(source, p.chunk);
    }
    return 1;
}

int IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    char16_t path[4];
    FileIdToPathStream(path, fileId, MDL_STREAM_PACKED);
    uint32_t error = 0;
    // Stream 0 can be opened by file id only with a default archive; without one the file stays
    // null and the error branch below is taken.
    HFile file = ArchiveHasDefault() ? FileOpen(path, FILE_OPEN_READ, &error) : nullptr;
    uint32_t bytes = 0;
    const void* data = file ? FileLock(file, &bytes) : nullptr;
    int result = 0;
    if (!data || !bytes) {
        LogMsgAnsi(LOG_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data)) {
        result = ModelBloatUnpackUiPictures(riff, fileId);
        // The container was opened directly on the locked bytes, so it is closed before they are
        // unlocked, and the file comes last.
        HandleClose(riff);
    }
    if (data)
        FileUnlock(file, data);
    HandleCloseSafe(file);
    return result;
}

// ---- the chunk conversion and the driver -----------------------------------------------------

namespace {

// Lives between the two calls of a stepped expansion, addressed by the caller's context value; a
// call without context uses a local one.
struct BloatState {
    // Set to 0 when the container type is not handled or there is no archive, which makes the
    // picture step do nothing.
    uint32_t type;
    bool expanded; // streams 2 and 11 are written
    // Remembered so that the second call of a stepped expansion still returns the failure of the
    // first.
    bool failed;
};

// Converts each packed chunk into its chunk of the expanded or collision container, reusing one
// scratch buffer. It does not own the three containers, so they must outlive it and the caller
// closes them.
class CChunks {
public:
    CChunks(uint32_t fileId, HRiff source, HRiff expanded, HRiff collision)
        : m_fileId(fileId), m_source(source), m_expanded(expanded), m_collision(collision) {
        FileIdToPath(m_name, fileId);
    }

    // Geometry and skeleton are converted before the collision header, since that header stores
    // the class flags of both. A failing chunk does not stop the run; it just makes the final
    // result false.
    bool Run() {
        uint32_t geometryClass = 0;
        Convert(MDL_CHUNK_PACKED_GEOMETRY, m_expanded, MDL_CHUNK_GEOMETRY, [&](const uint8_t* p, uint32_t n) {
            m_flags = 0;
            const bool ok = ModelBloatGeometry(p, n, &m_out, &geometryClass);
            // Set after the expansion so that a failure report shows the flags of this chunk, or 0
            // when its header could not be read.
            m_flags = geometryClass;
            return ok;
        });
        static const uint32_t s_lists[][2] = {
            {MDL_CHUNK_PACKED_TEXTURES, MDL_CHUNK_TEXTURES},
            {MDL_CHUNK_PACKED_SOUNDS, MDL_CHUNK_SOUNDS},
            {MDL_CHUNK_PACKED_MATERIALS, MDL_CHUNK_MATERIALS},
            {MDL_CHUNK_PACKED_SPAWNS, MDL_CHUNK_SPAWNS},
        };
        for (const auto& list : s_lists)
            Convert(list[0], m_expanded, list[1], [&](const uint8_t* p, uint32_t n) {
                if (!n)
                    return true;
                if (n < 4 || MdlLoadU32(p) != MDL_NAME_LIST_VERSION)
                    return false;
                // The version word is checked and dropped: a 20-byte packed list gives 16 bytes,
                // and a bare version word gives no chunk.
                m_out.Bytes(p + 4, n - 4);
                return true;
            });
        Convert(MDL_CHUNK_PACKED_OPAQUE, m_expanded, MDL_CHUNK_OPAQUE, [&](const uint8_t* p, uint32_t n) {
            if (!n)
                return true;
            if (n < 4 || MdlLoadU32(p) != 1)
                return false;
            // Unlike the name lists, this chunk keeps its version word.
            m_out.Bytes(p, n);
            return true;
        });
        // Declared outside the conversion because the merged names, cylinders and class flags are
        // needed for chunks written further down.
        MdlSkelBloat skeleton;
        Convert(MDL_CHUNK_PACKED_SKELETON, m_expanded, MDL_CHUNK_SKELETON, [&](const uint8_t* p, uint32_t n) {
            const bool ok = ModelBloatSkeleton(m_name, m_source, p, n, &m_out, &skeleton);
            m_flags = skeleton.classFlags;
            return ok;
        });
        // This chunk is made from what the merge accepted, with stored names that may differ from
        // the packed list. Files that were skipped do not appear.
        if (!skeleton.mergedNames.empty()) {
            m_out.bytes.clear();
            m_out.U32((uint32_t)skeleton.mergedNames.size());
            for (const std::u16string& name : skeleton.mergedNames) {
                for (char16_t c : name)
                    m_out.U16(c);
                m_out.U16(0);
            }
            Write(m_expanded, MDL_CHUNK_ANIM_FILES);
        }
        // Written whether or not the chunks before it decoded, with zeros for class flags that
        // were not read.
        m_out.bytes.clear();
        m_out.U32(1);
        m_out.U32(geometryClass);
        m_out.U32(skeleton.classFlags);
        Write(m_collision, MDL_CHUNK_COLLISION_HEADER);
        Convert(MDL_CHUNK_PACKED_COLLISION, m_collision, MDL_CHUNK_COLLISION, [&](const uint8_t* p, uint32_t n) {
            if (!n)
                return true;
            if (n < 8 || MdlLoadU32(p) != MDL_COLLISION_VERSION)
                return false;
            const uint32_t count = MdlLoadU32(p + 4);
            m_out.Bytes(p, 8);
            if (!count)
                return true;
            // Computed in 64 bits, so a huge count cannot wrap into a small size. Three records
            // need 56 bytes, and bytes beyond the counted records are not copied.
            if (n < 8 + 16ull * count)
                return false;
            m_out.Bytes(p + 8, 16ull * count);
            return true;
        });
        // Cylinders are collected ahead of the later skeleton sections, so they can be present
        // even when the skeleton chunk itself failed.
        if (!skeleton.cylinders.empty()) {
            m_out.bytes.clear();
            m_out.U32(1);
            m_out.U32((uint32_t)skeleton.cylinders.size());
            for (const MdlCylinder& c : skeleton.cylinders)
                m_out.Record(c);
            Write(m_collision, MDL_CHUNK_CYLINDERS);
        }
        Convert(MDL_CHUNK_PACKED_PLANES, m_collision, MDL_CHUNK_PLANES, [&](const uint8_t* p, uint32_t n) {
            if (n <= 4)
                return true;
            CMdlReader r(p, n);
            uint32_t version = 0, sets = 0;
            if (!r.U32(&version) || version != 1 || !r.U32(&sets) || !sets)
                return false;
            for (uint32_t i = 0; i < sets; ++i) {
                uint32_t kind = 0, k = 0;
                if (!r.U32(&kind) || !r.U32(&k) || !r.Skip(16ull * k))
                    return false;
            }
            // Just the walked part is copied: one set with k = 6 gives 8 + 8 + 96 = 112 bytes,
            // whatever follows it in the chunk.
            m_out.Bytes(p, r.Offset());
            return true;
        });
        return !m_failed;
    }

private:
    // Locks one packed chunk, lets `expand` fill the cleared m_out and writes the result. A
    // missing chunk reaches `expand` as null with size 0, so each expansion must accept that
    // before reading anything.
    template <class F>
    void Convert(uint32_t sourceId, HRiff target, uint32_t targetId, F&& expand) {
        uint32_t bytes = 0;
        const uint8_t* chunk = (const uint8_t*)RiffChunkLock(m_source, sourceId, &bytes);
        m_out.bytes.clear();
        m_flags = 0;
        const bool ok = expand(chunk, chunk ? bytes : 0);
        if (!ok) {
            Report(sourceId, chunk, bytes);
            m_out.bytes.clear();
        }
        // A failed chunk is written empty, so it exists in the target, while an absent or empty
        // source chunk leaves no trace there.
        if (!m_out.bytes.empty() || !ok)
            Write(target, targetId);
        // Unlocked last, since the expansion and the checksum in the failure report both read the
        // chunk's bytes.
        if (chunk)
            RiffChunkUnlock(m_source, sourceId);
    }

    void Report(uint32_t chunkId, const uint8_t* chunk, uint32_t bytes) {
        m_failed = true;
        FileDisplayName shown;
        FileDisplayNameInit(&shown, m_name);
        LogMsgAnsi(LOG_ERROR, "Model Decomp failed on '%s' chunk %u size %u flags %x", shown.text, chunkId, bytes,
                   m_flags);
        LogMsgAnsi(LOG_ERROR, "checksum %x", ModelBloatChecksum(chunk, chunk ? bytes : 0));
    }

    void Write(HRiff target, uint32_t id) {
        TArray<uint8_t>* buffer = RiffChunkWriteBegin(target, id);
        if (!buffer)
            return;
        ArrayAppendRaw(buffer, 1, m_out.bytes.data(), (unsigned)m_out.Size());
        RiffChunkWriteEnd(target, id);
    }

    uint32_t m_fileId;
    HRiff m_source, m_expanded, m_collision;
    char16_t m_name[4];
    // Shared by every conversion, so whoever fills it without Convert has to clear it first.
    MdlOut m_out;
    uint32_t m_flags = 0;
    bool m_failed = false;
};

void SaveTo(HRiff riff, uint32_t fileId, uint8_t stream) {
    TArray<uint8_t> bytes(256);
    RiffSave(riff, &bytes);
    WriteStream(fileId, stream, bytes.Data(), bytes.Count());
}

// Expands the chunks and writes streams 2 and 11; false when a chunk failed.
bool ExpandStreams(uint32_t fileId, uint32_t type, uint32_t bytes, const void* data) {
    HRiff source = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data);
    HRiff expanded = RiffCreate(type);
    // The collision container has a fixed type, while the expanded one takes over the type of the
    // source.
    HRiff collision = RiffCreate(MDL_RIFF_TYPE);
    bool ok = true;
    if (source && expanded && collision) {
        // Both streams are saved even after a failure, with the failed chunks empty in them.
        ok = CChunks(fileId, source, expanded, collision).Run();
        SaveTo(expanded, fileId, MDL_STREAM_EXPANDED);
        SaveTo(collision, fileId, MDL_STREAM_COLLISION);
    }
    HandleCloseSafe(source);
    HandleCloseSafe(expanded);
    HandleCloseSafe(collision);
    return ok;
}

void WritePictures(uint32_t fileId, uint32_t bytes, const void* data) {
    if (HRiff source = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data)) {
        ModelBloatUnpackUiPictures(source, fileId);
        HandleClose(source);
    }
}

} // namespace

// Without context everything happens in one call. With context pointing to 0, a picture container
// returns after the first step with a state stored there, and the caller has to call again with
// the same file so that the pictures are written and the state is freed.
bool ModelBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uintptr_t* context) {
    BloatState* state = context ? (BloatState*)*context : nullptr;
    BloatState local{};
    if (!state) {
        state = context ? new BloatState{} : &local;
        if (context)
            *context = (uintptr_t)state;
    }
    if (!state->expanded) {
        state->type = RiffGetType(bytes, data);
        // Without an archive no stream can be opened: nothing is written, no failure.
        if ((state->type != MDL_RIFF_TYPE && state->type != MDL_RIFF_TYPE_PICTURES) || !ArchiveHasDefault()) {
            state->type = 0;
        } else {
            state->failed = !ExpandStreams(fileId, state->type, bytes, data);
            state->expanded = true;
            // This is the one return that leaves the context nonzero, which tells the caller that
            // a second call is due.
            if (context && state->type == MDL_RIFF_TYPE_PICTURES)
                return !state->failed;
        }
    }
    if (state->type == MDL_RIFF_TYPE_PICTURES)
        WritePictures(fileId, bytes, data);
    // Read before the state is deleted, as it may live on the heap.
    const bool ok = !state->failed;
    if (context) {
        delete state;
        *context = 0;
    }
    return ok;
}
