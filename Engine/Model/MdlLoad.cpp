// MdlLoad: the model file loader: the record cache, the reads of the expanded
// geometry and skeleton chunks into their records, the animation files merged into a
// skeleton, and the conversion tables that the loader and the effects file share.
//
// A model file comes from outside: every section is first located by the walkers of
// MdlFile (which check each count and size against the chunk) and then decoded from
// its own bytes through the checked reader, so no count, offset or index in a file
// makes a read outside its section. Indices from one section into another (texture,
// material file, emitter, event and skeleton indices, triangle indices) are checked
// before anything keeps them. A read that fails is logged with its result code,
// and its record is torn down to empty and stays cached, so the file is not read
// again while the record lives. Guarantees beyond the plain reads:
// - a file whose expanded stream is missing is expanded first; a skeleton that
//   cannot be read is expanded once more and read again;
// - an animation file listed by a skeleton is loaded as a record of its own (held by
//   the skeleton's lineage); a file that lists itself, directly or through others,
//   fails without touching the record being read.
#include "Engine/Model/MdlRecordLocal.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// ---- the cache -------------------------------------------------------------------------------

THash<CModelFileRecord>& Cache() {
    // The table is built on the first call and links records through their own m_linkCache field,
    // so it stores the records themselves and no copies. Geometry and skeleton records share this
    // one table.
    static THash<CModelFileRecord> s_cache(HASH_OFFSET(CModelFileRecord, m_linkCache));
    return s_cache;
}

// A geometry record and a skeleton record of the same file have equal names and equal hashes, so
// the kind has to be part of the comparison. Without it a caller could get a record of the other
// type and cast it wrongly.
struct CacheKey {
    uint32_t kind;
    const char16_t* name;
};

CModelFileRecord* CacheFind(uint32_t kind, const char16_t* name) {
    const CacheKey key{kind, name};
    // The hash is made by the same function as in CacheAdd. If the two differed, a cached record
    // would not be found again and a second record would be made for the same file. A null result
    // means a miss.
    return (CModelFileRecord*)HashFindRaw(
        &Cache(), StrHashI(name),
        [](const void* element, const void* k) {
            const CModelFileRecord* record = (const CModelFileRecord*)element;
            const CacheKey* key = (const CacheKey*)k;
            return record->m_kind == key->kind && StrCmpI(record->m_name, key->name) == 0;
        },
        &key);
}

void CacheAdd(CModelFileRecord* record) {
    // The record is filed under the hash of its name at this moment, so the name must not change
    // while the record is linked. Duplicates are not looked for here. ModelFileLoad calls
    // CacheFind first and adds only after a miss.
    Cache().Add(record, StrHashI(record->m_name));
}

// Skeletons being read right now (a chain of animation files): a file met again in
// its own chain is refused rather than read into a record that is half filled.
constexpr unsigned kMaxLoadDepth = 64;
// This is a stack shared by the nested calls of ReadSkeleton, which recurses through ModelFileLoad
// for each animation file. ReadSkeleton is its only writer.
CModelSkeletonRecord* s_reading[kMaxLoadDepth];
// Entries below this count are live, and those at or above it are stale pointers that must not be
// looked at.
unsigned s_readingDepth;

// Comparing addresses is enough, because the cache hands out the same record whenever the same
// name is asked for. The stack has at most 64 entries, so a linear search will do.
bool IsBeingRead(const CModelSkeletonRecord* skeleton) {
    for (unsigned i = 0; i < s_readingDepth; ++i)
        if (s_reading[i] == skeleton)
            return true;
    return false;
}

// ---- messages --------------------------------------------------------------------------------

void LogLoadFailed(const char16_t* name, uint32_t result) {
    FileDisplayName shown;
    FileDisplayNameInit(&shown, name);
    LogMsgAnsi(LOG_ERROR, "Model: load failed on '%s' (%u)", shown.text, result);
}

// ---- blocks ----------------------------------------------------------------------------------
// A record's array block: sub-arrays placed at their alignment, zero-filled. Sizes
// come from counts the walkers checked against the chunk, so they stay small.
struct Layout {
    // This is both the place where the next sub-array may start and, after the last Add, the size
    // to allocate. The usual order is to Add every array, allocate once with NewBlock, then turn
    // the offsets into pointers with At.
    uint64_t bytes = 0;
    template <class T>
    uint64_t Add(uint64_t count) {
        // Rounds up to the next multiple of the alignment: with 5 bytes used and an alignment of
        // 4, (5 + 3) & ~3 gives 8. The mask works because alignments are powers of two. Offsets
        // count from the block's start, so the block itself must be aligned for its strictest
        // member.
        bytes = (bytes + alignof(T) - 1) & ~(uint64_t)(alignof(T) - 1);
        const uint64_t at = bytes;
        bytes += count * sizeof(T);
        return at;
    }
};

// An empty layout still gets one byte, so sections with a count of zero need no special case. The
// zero fill matters: handles, pointers and counts that a failing read never reaches stay null or
// zero. The caller owns the block and frees it with MemDelete or leaves it to the record's
// teardown.
void* NewBlock(uint64_t bytes) {
    void* block = MemNew((size_t)(bytes ? bytes : 1));
    memset(block, 0, (size_t)(bytes ? bytes : 1));
    return block;
}

template <class T>
T* At(void* block, uint64_t offset) {
    // Nothing is checked here: the offset must come from the Layout that sized this block, with
    // the same T.
    return (T*)((uint8_t*)block + offset);
}

// Seconds (f32) to ticks, truncated; a value no tick count can hold gives 0.
uint32_t SecondsToTicks(float seconds) {
    // The range is tested on the float before any conversion, since converting an out-of-range
    // float to an integer is undefined in C++.
    const float ticks = seconds * (float)MDL_TICKS_PER_SECOND;
    // The test is written as a negated "inside" check so that NaN, for which both comparisons are
    // false, also ends up as 0.
    if (!(ticks > -2147483648.0f && ticks < 4294967296.0f))
        return 0;
    // Going through int64_t keeps negative times defined: -1.5 ticks truncates to -1 and wraps to
    // 0xFFFFFFFF. A direct conversion of a negative float to uint32_t would be undefined.
    return (uint32_t)(int64_t)ticks;
}

// A name list chunk as a block of pointers followed by the names.
bool ReadNames(HRiff riff, uint32_t chunkId, ModelNameList* out) {
    *out = ModelNameList{};
    uint32_t bytes = 0;
    const void* chunk = RiffChunkLock(riff, chunkId, &bytes);
    MdlNameList list;
    // A missing chunk is passed on as null with a size of 0, and the verdict on that case is left
    // to MdlReadNameList. The output list was emptied first, so a failure leaves a count of 0.
    const bool ok = MdlReadNameList(chunk, chunk ? bytes : 0, false, &list);
    if (ok && list.count) {
        Layout layout;
        const uint64_t names = layout.Add<const char16_t*>(list.count);
        // The byte count of the list covers the characters and their terminators, two bytes each,
        // so half of it is the room the copied text needs.
        const uint64_t chars = layout.Add<char16_t>(list.bytes / 2);
        void* block = NewBlock(layout.bytes);
        const char16_t** pointers = At<const char16_t*>(block, names);
        char16_t* text = At<char16_t>(block, chars);
        const uint8_t* p = list.first;
        for (uint32_t i = 0; i < list.count; ++i) {
            pointers[i] = text;
            // Characters are put together from two bytes, low byte first, so the chunk needs no
            // 16-bit alignment. The loop stores the terminator too before it stops, and text is
            // then already at the place of the next name.
            for (;; p += 2) {
                *text = (char16_t)(p[0] | p[1] << 8);
                if (!*text++)
                    break;
            }
            // The inner loop breaks before its own step, so p still points at the terminator and
            // has to be moved past it to reach the next name.
            p += 2;
        }
        // The text was copied, so the list stays usable after the chunk is unlocked. The pointer
        // array was laid out first, at offset 0, so names is also the address of the whole block.
        out->count = list.count;
        out->names = pointers;
    }
    if (chunk)
        RiffChunkUnlock(riff, chunkId);
    if (!ok)
        MdlReportBadData("name list that does not fit its chunk");
    return ok;
}

// ---- geometry --------------------------------------------------------------------------------

constexpr uint32_t kGeomSectionResult[MDL_GEOM_SECTIONS] = {
    MDL_LOAD_LIGHTS,  MDL_LOAD_LIGHTS,  MDL_LOAD_MATERIALS, MDL_LOAD_MATERIALS, MDL_LOAD_CLOTHS,    MDL_LOAD_LIGHTNINGS,
    MDL_LOAD_GEOSETS, MDL_LOAD_GEOSETS, MDL_LOAD_STREAKS,   MDL_LOAD_STREAKS,   MDL_LOAD_VIS_LISTS, MDL_LOAD_PARTICLES,
};

// Decodes the sections placed by the walker straight into the geometry record. Section must be
// called in rising order, because later sections lean on earlier ones: the clouds look up and
// change materials. The texture and material file counts must be in the record before the first
// call. A failure leaves the record partly filled, and ReadGeometry then tears it down.
class CGeometryReader {
public:
    CGeometryReader(CModelGeometryRecord* g, const uint8_t* chunk, const MdlGeomWalk& walk)
        : m_g(g), m_chunk(chunk), m_walk(walk), m_h(walk.header) {}

    bool Section(unsigned s) {
        CMdlReader r(m_chunk + m_walk.sections[s].offset, m_walk.sections[s].bytes);
        // A section the file does not have counts as read, and its fields in the record stay as
        // they were.
        if (!m_walk.sections[s].present)
            return true;
        switch (s) {
            case MDL_GS_LIGHTS:
                return Lights(r);
            case MDL_GS_LIGHT_ANIMS:
                return LightAnims(r);
            case MDL_GS_LAYERED_MTLS:
                return Layered(r);
            case MDL_GS_BINARY_MTLS:
                return Binary(r);
            case MDL_GS_CLOTHS:
                return Cloths(r);
            case MDL_GS_LIGHTNINGS:
                return Lightnings(r);
            case MDL_GS_GEOSETS:
                return Geosets(r);
            case MDL_GS_COLLISION_MESHES:
                return CollisionMeshes(r);
            case MDL_GS_SECTION9:
                // Written by the expansion between the collision meshes and the
                // streaks; nothing reads it, but the streaks start after it.
                return true;
            case MDL_GS_STREAKS:
                return Streaks(r);
            case MDL_GS_VIS_LISTS:
                return VisLists(r);
            case MDL_GS_PARTICLES:
                return Particles(r);
        }
        return false;
    }

private:
    // Notes that a streak or cloud uses a transform slot. The value -1 stands for model space: it
    // sets the flag and is then counted as slot 0.
    void UseSlot(int32_t slot) {
        if (slot == -1) {
            m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_MODEL_SPACE_SLOT;
            slot = 0;
        }
        // The count is one more than the highest slot seen, so slot 4 raises it to at least 5.
        // Geosets raises the same field from its bone tables, which is why it is a maximum and not
        // an assignment.
        m_g->m_transformSlotCount = std::max(m_g->m_transformSlotCount, (uint32_t)slot + 1);
    }

    bool Lights(CMdlReader& r) {
        const uint32_t n = m_h.lights;
        m_g->m_lights = (MdlLight*)NewBlock((uint64_t)n * sizeof(MdlLight));
        m_g->m_lightCount = n;
        for (uint32_t i = 0; i < n; ++i)
            if (!r.Record(&m_g->m_lights[i]))
                return false;
        return true;
    }

    // The key lists vary in length, so the section is read twice: a copy of the reader measures
    // it, one block is allocated, then the real reader fills that block. The totals from the first
    // pass are exactly what the cursors of the second pass consume.
    bool LightAnims(CMdlReader& r) {
        const uint32_t n = m_h.lightAnims;
        // First the sizes, then the keys.
        uint64_t times = 0, colors = 0, values = 0;
        {
            // Copying the reader copies its position, so scan can run ahead while r stays at the
            // start of the section for the second pass.
            CMdlReader scan = r;
            for (uint32_t i = 0; i < n; ++i) {
                MdlLightAnimHeader h = {};
                uint32_t bytes;
                if (!scan.Record(&h) ||
                    !MdlSizeLightAnim(h.colorKeys, h.intensityKeys, h.rangeStartKeys, h.rangeEndKeys, &bytes) ||
                    !scan.Skip(bytes - MdlRecordSize<MdlLightAnimHeader>()))
                    return false;
                // Each key has a time, a colour key adds three bytes, and a key of the other
                // groups adds one float. Two colour keys and one intensity key thus add 3 times, 6
                // colour bytes and 1 value.
                times += (uint64_t)h.colorKeys + h.intensityKeys + h.rangeStartKeys + h.rangeEndKeys;
                colors += 3ull * h.colorKeys;
                values += (uint64_t)h.intensityKeys + h.rangeStartKeys + h.rangeEndKeys;
            }
        }
        // The arrays are placed with the byte-sized colours last, so they cannot push a wider
        // array off its alignment and cost padding.
        Layout layout;
        const uint64_t at = layout.Add<ModelLightAnim>(n);
        const uint64_t atTimes = layout.Add<uint32_t>(times);
        const uint64_t atValues = layout.Add<float>(values);
        const uint64_t atColors = layout.Add<uint8_t>(colors);
        void* block = NewBlock(layout.bytes);
        m_g->m_lightAnims = At<ModelLightAnim>(block, at);
        m_g->m_lightAnimCount = n;
        // These three cursors run through the shared arrays across all animations and are not
        // reset between them. Each animation keeps pointers to where its own keys begin.
        uint32_t* t = At<uint32_t>(block, atTimes);
        float* v = At<float>(block, atValues);
        uint8_t* c = At<uint8_t>(block, atColors);
        for (uint32_t i = 0; i < n; ++i) {
            ModelLightAnim& a = m_g->m_lightAnims[i];
            r.Record(&a.header);
            const uint32_t counts[4] = {a.header.colorKeys, a.header.intensityKeys, a.header.rangeStartKeys,
                                        a.header.rangeEndKeys};
            // In the file each group stores all its times and then all its values. Group 0 is the
            // colours, and groups 1 to 3 go to values[0] to values[2].
            for (unsigned group = 0; group < 4; ++group) {
                a.times[group] = t;
                for (uint32_t k = 0; k < counts[group]; ++k) {
                    float seconds = 0;
                    r.F32(&seconds);
                    *t++ = SecondsToTicks(seconds);
                }
                if (group == 0) {
                    a.colors = c;
                    // Take yields null when the section is too short. The copy is then skipped and
                    // the failure is reported by the check at the end, so the loop does not need
                    // to stop here.
                    const uint8_t* bytes = r.Take(3ull * counts[0]);
                    if (bytes)
                        memcpy(c, bytes, 3ull * counts[0]);
                    c += 3ull * counts[0];
                } else {
                    a.values[group - 1] = v;
                    for (uint32_t k = 0; k < counts[group]; ++k)
                        r.F32(v++);
                }
            }
        }
        return !r.Failed();
    }

    // The file keeps the materials as records but their layers as columns: all flags, then all
    // texture sets, then hashes, operations, texture indices and finally the optional blit slots.
    // The loops below must keep this order and the width of each column, since every read starts
    // where the last one stopped.
    bool Layered(CMdlReader& r) {
        const uint32_t L = m_h.layeredMtls, N = m_h.layeredLayers, E = m_h.blitSlotFlag;
        if (L == 255 || N >= 128 || E > 7)
            return false;
        m_g->m_layeredMtls = (ModelLayeredMtl*)NewBlock((uint64_t)L * sizeof(ModelLayeredMtl));
        m_g->m_layeredMtlCount = L;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < L; ++i) {
            MdlLayeredMtl file = {};
            if (!r.Record(&file))
                return false;
            ModelLayeredMtl& m = m_g->m_layeredMtls[i];
            ModelConvertMaterialFlags(file.flags, &m.flags, &m.flags2);
            m.layerCount = file.layerCount;
            // Only the low seven bits of the selector choose the order. The top bit is dropped
            // before the table lookup.
            m.sortOrder = ModelConvertSortOrder(file.sortSelector & 0x7F);
            m.colorTrackHash = file.colorTrackHash;
            m.pixelShader = file.pixelShader;
            // This shader number is reported as bad data, but the material is kept and loading
            // goes on.
            if (file.pixelShader == 8)
                MdlReportBadData("MDLEXP_PIXELSHADER_KMAT!=srcMtl[i].pixelShaderId");
            sum += file.layerCount;
        }
        // The materials' layer counts must add up to the header's total. The loop near the end of
        // this method walks the table by these counts and would leave it if the sum were larger.
        if (sum != N)
            return false;
        // One allocation holds MODEL_LAYER_ARRAYS columns of N words each. The split points
        // m_layers at the columns, which are then filled as t[column][layer].
        m_g->m_layerTable = (uint32_t*)NewBlock(MODEL_LAYER_ARRAYS * 4ull * N);
        ModelSplitLayerTable(m_g->m_layers, m_g->m_layerTable, N);
        m_g->m_layeredLayerCount = N;
        uint32_t** t = m_g->m_layers;
        for (uint32_t i = 0; i < N; ++i) {
            uint16_t flags = 0;
            r.U16(&flags);
            t[MODEL_LAYER_FLAGS][i] = ModelConvertLayerFlags(flags);
        }
        for (uint32_t i = 0; i < N; ++i) {
            uint8_t set = 0;
            r.U8(&set);
            // The byte is read as signed, so 0xFF becomes -1 and is stored as 0xFFFFFFFF. The test
            // for negative sets further down depends on this sign extension.
            t[MODEL_LAYER_TEXSET][i] = (uint32_t)ModelConvertTexSet((int8_t)set);
        }
        for (uint32_t i = 0; i < N; ++i)
            r.U32(&t[MODEL_LAYER_XFORM_HASH][i]);
        for (uint32_t i = 0; i < N; ++i) {
            uint8_t op = 0;
            r.U8(&op);
            t[MODEL_LAYER_TEXOP][i] = ModelConvertTexOp(op);
        }
        for (uint32_t i = 0; i < N; ++i) {
            uint8_t index = 0;
            r.U8(&index);
            t[MODEL_LAYER_TEXINDEX][i] = index;
            // The low seven bits are the texture index and must name a texture of this file; bit
            // 0x80 is left out of the comparison. Layers with the converted flag 0x200000 are
            // exempt, so the flags column has to be converted before this loop runs.
            if ((index & 0x7Fu) >= m_g->m_textureCount && !(t[MODEL_LAYER_FLAGS][i] & 0x200000))
                return false;
        }
        for (uint32_t i = 0; i < N; ++i) {
            uint8_t code = 0;
            if (E)
                r.U8(&code);
            // Without the header's flag the file has no such column, so nothing may be read and
            // slot 6 is stored. With it, the conversion also needs the texture index, which the
            // loop before has filled.
            t[MODEL_LAYER_BLIT_SLOT][i] = E ? ModelConvertBlitSlot(code, (uint8_t)t[MODEL_LAYER_TEXINDEX][i]) : 6;
        }
        if (r.Failed())
            return false;
        // Layers belong to materials in order, so first is the running sum of the counts: with
        // counts 2 and 3 the second material looks at layers 2 to 4. A single layer with flag 0x20
        // or 0x40 is enough to mark its material.
        uint32_t first = 0;
        for (uint32_t i = 0; i < L; ++i) {
            ModelLayeredMtl& m = m_g->m_layeredMtls[i];
            for (uint32_t k = first; k < first + m.layerCount; ++k)
                if (t[MODEL_LAYER_FLAGS][k] & 0x60)
                    m.flags2 |= 0x1;
            first += m.layerCount;
        }
        for (uint32_t i = 0; i < N; ++i) {
            // A negative texture set without flag 0x800 makes the record reserve the projection
            // transform. Such a layer is not expected to carry a transform hash as well; if it
            // does, that is reported but does not fail the load.
            if ((int32_t)t[MODEL_LAYER_TEXSET][i] < 0 && !(t[MODEL_LAYER_FLAGS][i] & 0x800)) {
                m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
                if (t[MODEL_LAYER_XFORM_HASH][i])
                    MdlReportBadData("!shaders.texTransformHash[i]");
            }
        }
        return true;
    }

    // Reads the materials that refer to a material file. Layers, constants and transforms lie in
    // three tables shared by all materials, and the header gives the size of each. Like the
    // layered section, it stores records first and then columns, so the loops must stay in file
    // order.
    bool Binary(CMdlReader& r) {
        const uint32_t B = m_h.binaryMtls, M = m_h.binaryLayers, C = m_h.binaryConsts, T = m_h.binaryXforms;
        const uint32_t E = m_h.blitSlotFlag;
        if (B == 255 || E > 7)
            return false;
        // The names' characters: the section's bytes bound them.
        Layout layout;
        const uint64_t atMtls = layout.Add<ModelBinaryMtl>(B);
        const uint64_t atLayers = layout.Add<ModelBinaryLayer>(M);
        const uint64_t atConsts = layout.Add<ModelBinaryConst>(C);
        const uint64_t atXforms = layout.Add<ModelBinaryXform>(T);
        const uint64_t atNames = layout.Add<char>(r.Left());
        void* block = NewBlock(layout.bytes);
        ModelBinaryMtls& b = m_g->m_binaryMtls;
        b.mtls = At<ModelBinaryMtl>(block, atMtls);
        b.layers = At<ModelBinaryLayer>(block, atLayers);
        b.consts = At<ModelBinaryConst>(block, atConsts);
        b.xforms = At<ModelBinaryXform>(block, atXforms);
        b.mtlCount = B;
        b.layerCount = M;
        b.constCount = C;
        b.xformCount = T;
        // Running totals of what the materials claim. They give each material its range of
        // constants and are compared with the header's totals after the loop.
        uint32_t consts = 0, layers = 0, xforms = 0;
        for (uint32_t i = 0; i < B; ++i) {
            MdlBinaryMtl file = {};
            if (!r.Record(&file))
                return false;
            ModelBinaryMtl& m = b.mtls[i];
            ModelConvertMaterialFlags(file.flags, &m.flags, &m.flags2);
            // Binary materials get this flag without condition, while a layered material gets it
            // only if one of its layers has flag 0x20 or 0x40.
            m.flags2 |= 0x1;
            m.fileIndex = file.materialFile;
            m.colorTrackHash = file.colorTrackHash;
            m.layerCount = file.layerCount;
            // A material's constants are the half-open range from firstConst to endConst: with
            // counts 3 and 2, the first owns 0 to 2 and the second 3 and 4.
            m.firstConst = consts;
            consts += file.constCount;
            m.endConst = consts;
            m.xformCount = file.xformCount;
            layers += file.layerCount;
            xforms += file.xformCount;
            // The material's file, layers, constants and transforms are later found
            // through these values: they must stay inside their tables.
            if (file.materialFile >= m_g->m_materialFileCount)
                return false;
        }
        // Sums that differ from the header would let a material's range end outside the tables,
        // which were sized from the header.
        if (consts != C || layers != M || xforms != T)
            return false;
        for (uint32_t i = 0; i < M; ++i) {
            uint16_t flags = 0;
            r.U16(&flags);
            b.layers[i].flags = ModelConvertLayerFlags(flags);
        }
        for (uint32_t i = 0; i < M; ++i) {
            uint8_t index = 0;
            r.U8(&index);
            b.layers[i].texIndex = index;
        }
        for (uint32_t i = 0; i < M; ++i) {
            uint8_t code = 0;
            if (E)
                r.U8(&code);
            b.layers[i].blitSlot = E ? ModelConvertBlitSlot(code, (uint8_t)b.layers[i].texIndex) : 6;
        }
        for (uint32_t i = 0; i < C; ++i)
            r.U32(&b.consts[i].flags);
        for (uint32_t i = 0; i < C; ++i)
            r.U32(&b.consts[i].trackHash);
        // The names come last and vary in length. They are packed one after another into the
        // character area, with names as the write position.
        char* names = At<char>(block, atNames);
        for (uint32_t i = 0; i < C; ++i) {
            const size_t start = r.Offset();
            if (!r.SkipNarrowString())
                return false;
            // The length is measured by how far the skip moved the reader. The copy is needed
            // because the chunk is unlocked after loading, while the record keeps the name
            // pointers.
            const size_t length = r.Offset() - start;
            memcpy(names, r.Data() + start, length);
            b.consts[i].name = names;
            b.consts[i].constId = GrMatConstGetId(names);
            names += length;
        }
        for (uint32_t i = 0; i < T; ++i)
            r.U32(&b.xforms[i].flags);
        for (uint32_t i = 0; i < T; ++i) {
            r.U32(&b.xforms[i].hash);
            // A transform without a hash makes the record reserve an identity transform.
            if (!b.xforms[i].hash)
                m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
        }
        return !r.Failed();
    }

    // The section starts with the size of the cloth data and the number of cloths. The data is
    // copied whole and then divided, so the record's pointers lead into its own copy and not into
    // the file's chunk.
    bool Cloths(CMdlReader& r) {
        uint32_t size = 0, count = 0;
        if (!r.U32(&size) || !r.U32(&count) || !count)
            return false;
        const uint8_t* data = r.Take(size);
        if (!data)
            return false;
        Layout layout;
        const uint64_t atPointers = layout.Add<const uint8_t*>(count);
        const uint64_t atSizes = layout.Add<uint32_t>(count);
        const uint64_t atData = layout.Add<uint8_t>(size);
        void* block = NewBlock(layout.bytes);
        m_g->m_cloths = At<const uint8_t*>(block, atPointers);
        m_g->m_clothBytes = At<uint32_t>(block, atSizes);
        uint8_t* copy = At<uint8_t>(block, atData);
        memcpy(copy, data, size);
        m_g->m_clothCount = count;
        // The second reader runs over the copy, so its offsets can be added to copy directly.
        CMdlReader cloths(copy, size);
        for (uint32_t i = 0; i < count; ++i) {
            MdlCloth header = {};
            uint32_t bytes;
            const size_t at = cloths.Offset();
            // The cloth's size is worked out from its header and includes that header, so the
            // header's size is taken off before the skip. A pointer is stored only once the whole
            // cloth is known to lie inside the data.
            if (!cloths.Record(&header) || !MdlSizeCloth(header, &bytes) ||
                !cloths.Skip(bytes - MdlRecordSize<MdlCloth>()))
                return false;
            m_g->m_cloths[i] = copy + at;
            m_g->m_clothBytes[i] = bytes;
        }
        // The cloths must fill the data exactly. Bytes left over mean that the sizes and the count
        // disagree, and that fails the section.
        return cloths.Left() == 0;
    }

    // The file lists all lightnings, then all their sources, then all their targets. The first
    // pass adds up the counts so that the three arrays can share one block.
    bool Lightnings(CMdlReader& r) {
        const uint32_t a = m_h.lightnings;
        if (!a)
            return false;
        uint64_t b = 0, c = 0;
        {
            CMdlReader scan = r;
            for (uint32_t i = 0; i < a; ++i) {
                MdlLightning l = {};
                if (!scan.Record(&l))
                    return false;
                b += l.sources;
                c += l.targets;
            }
            // A source takes 24 bytes and a target 16, and both kinds must be present. One source
            // and two targets need 24 + 32 = 56 bytes after the lightning records. Checking this
            // before the allocation keeps a wild count in the file from asking for a huge block.
            if (!b || !c || 24 * b + 16 * c > scan.Left())
                return false;
        }
        Layout layout;
        const uint64_t atL = layout.Add<MdlLightning>(a);
        const uint64_t atS = layout.Add<MdlLightningSource>(b);
        const uint64_t atT = layout.Add<MdlLightningTarget>(c);
        void* block = NewBlock(layout.bytes);
        m_g->m_lightnings = At<MdlLightning>(block, atL);
        m_g->m_lightningSources = At<MdlLightningSource>(block, atS);
        m_g->m_lightningTargets = At<MdlLightningTarget>(block, atT);
        m_g->m_lightningCount = a;
        m_g->m_lightningSourceCount = (uint32_t)b;
        m_g->m_lightningTargetCount = (uint32_t)c;
        for (uint32_t i = 0; i < a; ++i)
            r.Record(&m_g->m_lightnings[i]);
        for (uint64_t i = 0; i < b; ++i)
            r.Record(&m_g->m_lightningSources[i]);
        for (uint64_t i = 0; i < c; ++i)
            r.Record(&m_g->m_lightningTargets[i]);
        m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_MODEL_SPACE_SLOT;
        return !r.Failed();
    }

    // Every triangle index of a list must name a vertex of its geoset.
    static bool IndicesBelow(const uint16_t* indices, uint32_t count, uint32_t vertices) {
        // An empty list passes. Index values run from 0 to vertices - 1, so an index equal to the
        // vertex count is refused.
        for (uint32_t i = 0; i < count; ++i)
            if (indices[i] >= vertices)
                return false;
        return true;
    }

    // Builds one block for all geosets: the geoset array, the handle array, and then the index,
    // vertex, group, bone and locked data of each. The first pass checks the headers and remembers
    // the offsets in placed, and the second copies the data to them.
    bool Geosets(CMdlReader& r) {
        const uint32_t n = m_h.geosets;
        if (n > 254)
            return false;
        // First the headers and sizes, then one block for all of them.
        Layout layout;
        const uint64_t atGeosets = layout.Add<ModelGeoset>(n);
        const uint64_t atHandles = layout.Add<HGrGeoset>((uint64_t)n * MODEL_GEOSET_LEVELS);
        struct Placed {
            uint64_t indices[3], vertices, groups, bones, locked;
            uint32_t stride;
        };
        // This is scratch memory that belongs to this method alone. Each way out from here on has
        // to free it.
        Placed* placed = (Placed*)NewBlock((uint64_t)n * sizeof(Placed));
        bool ok = true;
        {
            CMdlReader scan = r;
            for (uint32_t i = 0; i < n && ok; ++i) {
                MdlGeoset h = {};
                uint32_t bytes;
                MdlFvfLayout fvf;
                // Besides fitting its section, a geoset needs a known vertex format, indices at
                // level 0, and at least one vertex, group and bone table entry.
                if (!scan.Record(&h) || !MdlSizeGeoset(h, &bytes) || !scan.Skip(bytes - MdlRecordSize<MdlGeoset>()) ||
                    !MdlFvfGetLayout(h.fvf, &fvf) || !h.indices[0] || !h.vertices || !h.groups || !h.boneTable) {
                    ok = false;
                    break;
                }
                Placed& p = placed[i];
                p.stride = fvf.stride;
                p.indices[0] = layout.Add<uint16_t>(h.indices[0]);
                // A level with the same index count as the one before shares its list, and the
                // file does not store it again. With counts 300, 300 and 120, level 1 points at
                // level 0's list and level 2 gets its own. The second pass repeats this test and
                // must agree with it, or the reader would lose its place.
                p.indices[1] = h.indices[1] != h.indices[0] ? layout.Add<uint16_t>(h.indices[1]) : p.indices[0];
                p.indices[2] = h.indices[2] != h.indices[1] ? layout.Add<uint16_t>(h.indices[2]) : p.indices[1];
                // Vertices are reserved as 32-bit words rather than bytes so that the area starts
                // 4-aligned.
                p.vertices = layout.Add<uint32_t>((uint64_t)fvf.stride / 4 * h.vertices);
                p.groups = layout.Add<uint32_t>(h.groups);
                p.bones = layout.Add<uint32_t>(h.boneTable);
                p.locked = layout.Add<uint8_t>(12ull * h.locked);
            }
        }
        if (!ok) {
            MemDelete(placed);
            return false;
        }
        void* block = NewBlock(layout.bytes);
        m_g->m_geosets = At<ModelGeoset>(block, atGeosets);
        m_g->m_geoHandles = nullptr; // inside the block; the build fills them
        m_g->m_geoCount = n;
        HGrGeoset* handles = At<HGrGeoset>(block, atHandles);
        for (uint32_t i = 0; i < n && ok; ++i) {
            ModelGeoset& g = m_g->m_geosets[i];
            const Placed& p = placed[i];
            r.Record(&g.header);
            const uint32_t* counts = g.header.indices;
            for (unsigned level = 0; level < MODEL_GEOSET_LEVELS; ++level) {
                uint16_t* list = At<uint16_t>(block, p.indices[level]);
                g.indices[level] = list;
                // This is the counterpart of the sharing rule in the first pass. A shared level
                // only takes over the pointer: there is nothing to read for it, and its indices
                // were checked with the level that owns them.
                const bool own = level == 0 || counts[level] != counts[level - 1];
                if (!own)
                    continue;
                for (uint32_t k = 0; k < counts[level]; ++k)
                    r.U16(&list[k]);
                // A bad index does not stop the current geoset. The failure is remembered in ok,
                // which ends the outer loop before the next one.
                ok = ok && IndicesBelow(list, counts[level], g.header.vertices);
            }
            uint8_t* vertices = At<uint8_t>(block, p.vertices);
            const uint8_t* bytes = r.Take((uint64_t)p.stride * g.header.vertices);
            if (bytes)
                memcpy(vertices, bytes, (size_t)p.stride * g.header.vertices);
            g.vertices = vertices;
            uint32_t* groups = At<uint32_t>(block, p.groups);
            for (uint32_t k = 0; k < g.header.groups; ++k)
                r.U32(&groups[k]);
            g.groupBones = groups;
            uint32_t* bones = At<uint32_t>(block, p.bones);
            for (uint32_t k = 0; k < g.header.boneTable; ++k) {
                r.U32(&bones[k]);
                // Bone table entries are transform slots, so an entry of 7 makes the slot count at
                // least 8.
                m_g->m_transformSlotCount = std::max(m_g->m_transformSlotCount, bones[k] + 1);
            }
            g.boneTable = bones;
            uint8_t* locked = At<uint8_t>(block, p.locked);
            const uint8_t* lockedBytes = r.Take(12ull * g.header.locked);
            if (lockedBytes)
                memcpy(locked, lockedBytes, 12ull * g.header.locked);
            g.locked = locked;
            // The header's vertex format is replaced by the graphics layer's form here. The stride
            // had to be taken from the file's form before, which the first pass did.
            g.header.fvf = MdlFvfToGr(g.header.fvf);
        }
        MemDelete(placed);
        // The handle array lives in the geoset block; the teardown closes the handles
        // and frees the block through m_geosets.
        m_g->m_geoHandles = handles;
        return ok && !r.Failed();
    }

    // Each mesh is stored as two counts, its indices and its positions. Unlike Geosets, which
    // leaves the handles to the build, this method creates the graphics geosets itself.
    bool CollisionMeshes(CMdlReader& r) {
        const uint32_t n = m_h.collisionMeshes;
        Layout layout;
        const uint64_t atMeshes = layout.Add<ModelCollisionMesh>(n);
        const uint64_t atHandles = layout.Add<HGrGeoset>(n);
        // Scratch memory with two offsets for each mesh: entry 2i for its indices and 2i + 1 for
        // its positions.
        uint64_t* atData = (uint64_t*)NewBlock(2ull * n * sizeof(uint64_t));
        {
            CMdlReader scan = r;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t x, y, bytes;
                if (!scan.U32(&x) || !scan.U32(&y) || !x || !y || !MdlSizeCollisionMesh(x, y, &bytes) ||
                    !scan.Skip(bytes - 8)) {
                    MemDelete(atData);
                    return false;
                }
                atData[2 * i] = layout.Add<uint16_t>(x);
                atData[2 * i + 1] = layout.Add<float>(3ull * y);
            }
        }
        void* block = NewBlock(layout.bytes);
        m_g->m_collisionMeshes = At<ModelCollisionMesh>(block, atMeshes);
        m_g->m_collisionGeosets = nullptr;
        HGrGeoset* handles = At<HGrGeoset>(block, atHandles);
        bool ok = true;
        for (uint32_t i = 0; i < n; ++i) {
            ModelCollisionMesh& mesh = m_g->m_collisionMeshes[i];
            r.U32(&mesh.indexCount);
            r.U32(&mesh.vertexCount);
            uint16_t* indices = At<uint16_t>(block, atData[2 * i]);
            float* positions = At<float>(block, atData[2 * i + 1]);
            for (uint32_t k = 0; k < mesh.indexCount; ++k)
                r.U16(&indices[k]);
            for (uint32_t k = 0; k < 3 * mesh.vertexCount; ++k)
                r.F32(&positions[k]);
            mesh.indices = indices;
            mesh.positions = positions;
            // After the first failure the loop goes on reading but creates no more geosets. The
            // handles it skips stay null from the block's zero fill.
            if (!ok || r.Failed() || !IndicesBelow(indices, mesh.indexCount, mesh.vertexCount)) {
                ok = false;
                continue;
            }
            handles[i] = GrGeosetCreate(mesh.vertexCount, GR_FVF_POSITION, positions, mesh.indexCount, indices, 0);
            // A creation that returns null fails the section too, and the handles made before it
            // stay in the array.
            ok = handles[i] != nullptr;
        }
        MemDelete(atData);
        // The handle array lives in the mesh block; the teardown closes what was made.
        m_g->m_collisionGeosets = handles;
        m_g->m_collisionCount = n;
        return ok;
    }

    // Streaks without any emitter are refused, while emitters without streaks are accepted.
    bool Streaks(CMdlReader& r) {
        const uint32_t a = m_h.streaks, b = m_h.streakEmitters;
        if (a && !b)
            return false;
        Layout layout;
        const uint64_t atStreaks = layout.Add<MdlStreak>(a);
        const uint64_t atEmitters = layout.Add<MdlStreakEmitter>(b);
        void* block = NewBlock(layout.bytes);
        m_g->m_streaks = At<MdlStreak>(block, atStreaks);
        m_g->m_streakEmitters = At<MdlStreakEmitter>(block, atEmitters);
        m_g->m_streakObjCount = a;
        m_g->m_streakCount = b;
        for (uint32_t i = 0; i < a; ++i) {
            if (!r.Record(&m_g->m_streaks[i]))
                return false;
            // The slot is registered as soon as its record is read, so that the transform count
            // covers the streaks as well.
            UseSlot(m_g->m_streaks[i].slot);
        }
        for (uint32_t i = 0; i < b; ++i)
            r.Record(&m_g->m_streakEmitters[i]);
        return !r.Failed();
    }

    bool VisLists(CMdlReader& r) {
        const uint32_t n = m_h.visLists;
        uint64_t objects = 0;
        {
            CMdlReader scan = r;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t k;
                // An object is two words, hence 8 bytes. The skip fails if a list claims more than
                // the section holds, so the total used for the allocation is bounded by real data.
                if (!scan.U32(&k) || !scan.Skip(8ull * k))
                    return false;
                objects += k;
            }
        }
        Layout layout;
        const uint64_t atLists = layout.Add<ModelVisList>(n);
        const uint64_t atObjects = layout.Add<ModelVisObject>(objects);
        void* block = NewBlock(layout.bytes);
        m_g->m_visLists = At<ModelVisList>(block, atLists);
        m_g->m_visListCount = n;
        // All lists share one object array. The cursor is not reset between lists, so each list
        // begins where the one before ended.
        ModelVisObject* o = At<ModelVisObject>(block, atObjects);
        for (uint32_t i = 0; i < n; ++i) {
            ModelVisList& list = m_g->m_visLists[i];
            r.U32(&list.count);
            list.objects = o;
            for (uint32_t k = 0; k < list.count; ++k, ++o) {
                r.U32(&o->type);
                r.U32(&o->index);
            }
        }
        return !r.Failed();
    }

    // Reads clouds, emitters and items, assigns the emitters to clouds, sorts them by key and
    // marks the materials the clouds use. The assignment must come before the sort, because
    // ownership follows from the emitters' order in the file.
    bool Particles(CMdlReader& r) {
        const uint32_t size = m_h.particleBytes, clouds = m_h.clouds, emitters = m_h.cloudEmitters;
        const uint32_t items = m_h.particleItems;
        if (!size)
            return true;
        uint32_t expected;
        // The size is computed again from the three counts and must equal the one in the header,
        // so the reads below cannot run short because of a count that does not match.
        if (!clouds || !emitters || !MdlSizeParticles(clouds, emitters, items, &expected) || expected != size ||
            r.Left() < size)
            return false;
        Layout layout;
        const uint64_t atClouds = layout.Add<MdlCloud>(clouds);
        const uint64_t atEmitters = layout.Add<MdlCloudEmitter>(emitters);
        const uint64_t atItems = layout.Add<MdlParticleItem>(items);
        const uint64_t atValues = layout.Add<uint32_t>(items);
        const uint64_t atCloudIndex = layout.Add<uint8_t>(emitters);
        const uint64_t atOrdinal = layout.Add<uint8_t>(emitters);
        const uint64_t atOrder = layout.Add<uint32_t>(emitters);
        void* block = NewBlock(layout.bytes);
        MdlCloud* c = At<MdlCloud>(block, atClouds);
        MdlCloudEmitter* e = At<MdlCloudEmitter>(block, atEmitters);
        m_g->m_sClouds = c;
        m_g->m_emitters = e;
        m_g->m_particleItems = At<MdlParticleItem>(block, atItems);
        m_g->m_particleItemValues = At<uint32_t>(block, atValues);
        m_g->m_emitterCloud = At<uint8_t>(block, atCloudIndex);
        m_g->m_emitterOrdinal = At<uint8_t>(block, atOrdinal);
        m_g->m_cloudCount = clouds;
        m_g->m_emitterCount = emitters;
        m_g->m_particleItemCount = items;
        for (uint32_t i = 0; i < clouds; ++i) {
            r.Record(&c[i]);
            UseSlot(c[i].slot);
        }
        for (uint32_t i = 0; i < emitters; ++i)
            r.Record(&e[i]);
        for (uint32_t i = 0; i < items; ++i)
            r.Record(&m_g->m_particleItems[i]);
        for (uint32_t i = 0; i < items; ++i) {
            uint32_t value = 0;
            r.U32(&value);
            // Only the values 0 to 3 are kept; a larger one becomes 0 and does not fail the load.
            m_g->m_particleItemValues[i] = value < 4 ? value : 0;
        }
        if (r.Failed())
            return false;
        // Cloud i owns the next c[i].emitters emitters.
        uint8_t* cloudOf = m_g->m_emitterCloud;
        uint64_t next = 0;
        for (uint32_t i = 0; i < clouds; ++i) {
            // The clouds may not claim more emitters than there are, or the writes below would
            // pass the end of the array. If they claim fewer, the rest keep the zero of the fresh
            // block. With counts 2 and 1, emitters 0 and 1 get cloud 0 and emitter 2 gets cloud 1.
            if (next + c[i].emitters > emitters)
                return false;
            for (uint32_t k = 0; k < c[i].emitters; ++k)
                cloudOf[next++] = (uint8_t)i;
        }
        // Emitters by key byte; equal keys keep their file order.
        uint32_t* order = At<uint32_t>(block, atOrder);
        for (uint32_t i = 0; i < emitters; ++i)
            order[i] = i;
        // Indices are sorted instead of the records, so that one order can be applied to both the
        // emitters and their cloud numbers. Keys 2, 1, 2 give the order 1, 0, 2.
        std::stable_sort(order, order + emitters, [e](uint32_t x, uint32_t y) { return e[x].sortKey < e[y].sortKey; });
        // The reordering needs a second copy, because writing in place would overwrite emitters
        // that are still to be moved.
        MdlCloudEmitter* sorted = (MdlCloudEmitter*)NewBlock((uint64_t)emitters * sizeof(MdlCloudEmitter));
        uint8_t* sortedCloud = (uint8_t*)NewBlock(emitters);
        for (uint32_t i = 0; i < emitters; ++i) {
            sorted[i] = e[order[i]];
            sortedCloud[i] = cloudOf[order[i]];
        }
        memcpy(e, sorted, (size_t)emitters * sizeof(MdlCloudEmitter));
        memcpy(cloudOf, sortedCloud, emitters);
        MemDelete(sorted);
        MemDelete(sortedCloud);
        // One counter for each value a cloud number can have as a byte.
        uint32_t* perCloud = (uint32_t*)NewBlock(256 * sizeof(uint32_t));
        for (uint32_t i = 0; i < emitters; ++i)
            m_g->m_emitterOrdinal[i] = (uint8_t)perCloud[cloudOf[i]]++;
        MemDelete(perCloud);
        // Each cloud's material: layered ones first, then binary.
        for (uint32_t i = 0; i < clouds; ++i) {
            // Material numbers run through both tables: with 3 layered materials, number 4 is
            // binary material 1. The material sections must have been read by now, as this loop
            // changes their entries.
            const uint32_t material = c[i].material;
            if (material < m_g->m_layeredMtlCount) {
                ModelLayeredMtl& m = m_g->m_layeredMtls[material];
                m.flags2 |= 0x8;
                // For a material used by a cloud, the sort orders 0 and 11 are replaced by 15, and
                // other orders stay as the material set them.
                if (m.sortOrder == 0 || m.sortOrder == 11)
                    m.sortOrder = 15;
            } else if (material - m_g->m_layeredMtlCount < m_g->m_binaryMtls.mtlCount) {
                m_g->m_binaryMtls.mtls[material - m_g->m_layeredMtlCount].flags2 |= 0x8;
            } else {
                return false;
            }
        }
        return true;
    }

    CModelGeometryRecord* m_g;
    const uint8_t* m_chunk;
    // Held by reference, like the header below that lies inside it, so the walk must outlive this
    // reader. ReadGeometryChunk frees the walk only after the last use.
    const MdlGeomWalk& m_walk;
    const MdlGeomHeaderEx& m_h;
};

// Locates the sections, reads them in order and returns the first failure's code, or MDL_LOAD_OK.
// It cleans up only its own walk. Tearing down a record that was partly filled is left to
// ReadGeometry.
uint32_t ReadGeometryChunk(CModelGeometryRecord* g, const uint8_t* chunk, uint32_t bytes) {
    if (bytes < MdlRecordSize<MdlGeomHeaderEx>())
        return MDL_LOAD_SHORT_HEADER;
    MdlGeomWalk* walk = (MdlGeomWalk*)NewBlock(sizeof(MdlGeomWalk));
    MdlWalkGeometry(chunk, bytes, walk);
    const MdlGeomHeaderEx& h = walk->header;
    CGeometryReader reader(g, chunk, *walk);
    uint32_t result = MDL_LOAD_OK;
    // The loop stops at the first error, since later sections may depend on what the failed one
    // should have filled.
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS && !result; ++s) {
        // A section the walker could not place fails with its own code, after the
        // sections before it were read (so their codes come first).
        if (walk->failed == s || !reader.Section(s))
            result = kGeomSectionResult[s];
    }
    // A failed header and a failed end are not section numbers, so the loop cannot report them.
    // They are turned into codes here, and only if no section failed first.
    if (!result && walk->failed == MDL_GS_HEADER)
        result = MDL_LOAD_SHORT_HEADER;
    if (!result && walk->failed == MDL_GS_END)
        result = MDL_LOAD_TRAILING_DATA;
    if (!result) {
        // The signatures and class flags are taken over only after a full success. The flag bits
        // are added with |=, because sections may already have set some of the same ones.
        g->m_modelSignature = h.modelSignature;
        g->m_visSignature = h.visSignature;
        g->m_classFlags = h.classFlags;
        if (h.classFlags & 0x1000)
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
        if (h.classFlags & 0x10000)
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        if (h.classFlags & 0x8000)
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
        // Clouds, cloths or lightnings each suffice for the effects flag. The counts tested here
        // were set by their sections.
        if (g->m_cloudCount || g->m_clothCount || g->m_lightningCount)
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    }
    MemDelete(walk);
    return result;
}

// ---- skeleton --------------------------------------------------------------------------------

constexpr uint32_t kSkelSectionResult[MDL_SKEL_SECTIONS] = {
    MDL_LOAD_CYLINDERS, MDL_LOAD_ACTION_POINTS, MDL_LOAD_BONES,        MDL_LOAD_VIS_TRACKS,    MDL_LOAD_SEQ_EVENTS,
    MDL_LOAD_SEQUENCES, MDL_LOAD_DEFORMERS,     MDL_LOAD_SOUND_EVENTS, MDL_LOAD_TEX_ANIMS,     MDL_LOAD_COLOR_TRACKS,
    MDL_LOAD_PARTICLES, MDL_LOAD_FLOAT_TRACKS,  MDL_LOAD_ALPHA_TRACKS, MDL_LOAD_VECTOR_TRACKS, MDL_LOAD_SPAWN_EVENTS,
};

// The visibility mask of a model has 32 bits, one per track.
constexpr uint32_t kMaxVisTracks = 32;

// The skeleton's counterpart of CGeometryReader. Here an empty section is handled by each method
// through its own count and not by a common test. The order matters again: sequences check their
// event ranges against the events read before them.
class CSkeletonReader {
public:
    CSkeletonReader(CModelSkeletonRecord* skeleton, const uint8_t* chunk, const MdlSkelWalk& walk)
        : m_s(skeleton->m_s), m_chunk(chunk), m_walk(walk), m_h(walk.header) {}

    bool Section(unsigned s) {
        CMdlReader r(m_chunk + m_walk.sections[s].offset, m_walk.sections[s].bytes);
        switch (s) {
            case MDL_SS_CYLINDERS:
                return Cylinders(r);
            case MDL_SS_ACTION_POINTS:
                return ActionPoints(r);
            case MDL_SS_BONES:
                return Bones(r);
            case MDL_SS_VIS_TRACKS:
                // More tracks than the mask has bits fail the section before anything is read.
                // HeaderWords tells Words how long each record is.
                return m_h.visTracks <= kMaxVisTracks &&
                       Words(r, m_h.visTracks, &m_s.m_visTrackCount, (const uint32_t***)&m_s.m_visTracks,
                             HeaderWords<MdlVisTrackHeader, &MdlVisTrackHeader::keys>);
            case MDL_SS_SEQ_EVENTS:
                return SeqEvents(r);
            case MDL_SS_SEQUENCES:
                return Sequences(r);
            case MDL_SS_DEFORMERS:
                return Words(r, m_h.deformerSets, &m_s.m_deformerCount, (const uint32_t***)&m_s.m_deformers,
                             HeaderWords<MdlDeformerHeader, &MdlDeformerHeader::bones>);
            case MDL_SS_SOUND_EVENTS:
                return Sounds(r);
            case MDL_SS_TEX_ANIMS:
                return TexAnims(r);
            case MDL_SS_COLOR_TRACKS:
                return Tracks(r, m_h.colorTracks, MDL_TRACK_COLOR, &m_s.m_colorTracks);
            case MDL_SS_CLOUD_SCALE_TRACKS:
                return Tracks(r, m_h.cloudScaleTracks, MDL_TRACK_CLOUD_SCALE, &m_s.m_cloudScaleTracks);
            case MDL_SS_FLOAT_TRACKS:
                return Tracks(r, m_h.floatTracks, MDL_TRACK_FLOAT, &m_s.m_floatTracks);
            case MDL_SS_ALPHA_TRACKS:
                return Tracks(r, m_h.alphaTracks, MDL_TRACK_ALPHA, &m_s.m_alphaTracks);
            case MDL_SS_VECTOR_TRACKS:
                return Tracks(r, m_h.vectorTracks, MDL_TRACK_VECTOR, &m_s.m_vectorTracks);
            case MDL_SS_SPAWN_EVENTS:
                return Spawns(r);
        }
        return false;
    }

private:
    // Fills three slots from at most n records, where a record names the slot it is for. Slots
    // without a record of their own take the first one. With records for slots 0 and 2, slot 1
    // gets the first record's values. With no records the cylinders keep what they held.
    bool Cylinders(CMdlReader& r) {
        const uint32_t n = m_h.cylinders;
        if (!n)
            return true;
        MdlCylinder first, next;
        if (!r.Record(&first))
            return false;
        next = first;
        uint32_t used = 1;
        for (uint32_t slot = 0; slot < 3; ++slot) {
            const MdlCylinder& take = next.slot == slot ? next : first;
            m_s.m_cylinders[slot][0] = take.radius;
            m_s.m_cylinders[slot][1] = take.top;
            m_s.m_cylinders[slot][2] = take.bottom;
            // The next record is fetched only after the current one was used, so records are
            // matched in rising slot order. One whose slot has already been passed is not matched,
            // and it keeps the records behind it from being matched as well.
            if (next.slot == slot && used < n) {
                if (!r.Record(&next))
                    return false;
                ++used;
            } else if (next.slot == slot) {
                next.slot = ~0u; // no cylinder left: the rest take the first
            }
        }
        // Steps over the records that were not used, at 16 bytes each. This fails if the section
        // is shorter than its count says.
        return r.Skip(16ull * (n - used));
    }

    bool ActionPoints(CMdlReader& r) {
        const uint32_t n = m_h.actionPoints;
        m_s.m_actionPoints = n ? (MdlActionPoint*)NewBlock((uint64_t)n * sizeof(MdlActionPoint)) : nullptr;
        m_s.m_actionPointCount = n;
        for (uint32_t i = 0; i < n; ++i)
            if (!r.Record(&m_s.m_actionPoints[i]))
                return false;
        return true;
    }

    // The file has all bone records first and then one key block for each bone. A skeleton needs
    // at least one bone. Times and values of all bones go into two shared arrays inside one block.
    bool Bones(CMdlReader& r) {
        const uint32_t n = m_h.bones;
        if (!n)
            return false;
        uint64_t times = 0, values = 0;
        {
            CMdlReader scan = r;
            if (!scan.Skip(16ull * n))
                return false;
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t t, q, s;
                // A position or scale key is a time and three floats, 16 bytes, and a rotation key
                // is a time and four floats, 20 bytes. Two position keys and one rotation key take
                // 52 bytes and add 3 times and 10 values.
                if (!scan.U16(&t) || !scan.U16(&q) || !scan.U16(&s) ||
                    !scan.Skip(16ull * ((uint64_t)t + s) + 20ull * q))
                    return false;
                times += (uint64_t)t + q + s;
                values += 3ull * t + 4ull * q + 3ull * s;
            }
        }
        Layout layout;
        const uint64_t atBones = layout.Add<ModelBone>(n);
        const uint64_t atKeys = layout.Add<ModelKeyBlock>(n);
        const uint64_t atTimes = layout.Add<uint32_t>(times);
        const uint64_t atValues = layout.Add<float>(values);
        void* block = NewBlock(layout.bytes);
        m_s.m_bones = At<ModelBone>(block, atBones);
        m_s.m_boneCount = n;
        m_s.m_rootDepth = m_h.rootDepth;
        ModelKeyBlock* keys = At<ModelKeyBlock>(block, atKeys);
        uint32_t* t = At<uint32_t>(block, atTimes);
        float* v = At<float>(block, atValues);
        for (uint32_t i = 0; i < n; ++i) {
            MdlBone bone = {};
            r.Record(&bone);
            memcpy(m_s.m_bones[i].pivot, bone.pivot, sizeof(bone.pivot));
            m_s.m_bones[i].flags = bone.flags;
            // The key block is linked before it is filled, which works because its address inside
            // the block is already fixed.
            m_s.m_bones[i].keys = &keys[i];
        }
        for (uint32_t i = 0; i < n; ++i) {
            ModelKeyBlock& k = keys[i];
            uint16_t nT = 0, nR = 0, nS = 0;
            r.U16(&nT);
            r.U16(&nR);
            r.U16(&nS);
            k.positionKeys = nT;
            k.rotationKeys = nR;
            k.scaleKeys = nS;
            // The arguments are read in file order: times before values, and position, rotation,
            // scale. The two cursors move on with each call, so swapping lines here would mix up
            // the tracks.
            k.positionTimes = ReadWords(r, &t, nT);
            k.positions = ReadFloats(r, &v, 3ull * nT);
            k.rotationTimes = ReadWords(r, &t, nR);
            k.rotations = ReadFloats(r, &v, 4ull * nR);
            k.scaleTimes = ReadWords(r, &t, nS);
            k.scales = ReadFloats(r, &v, 3ull * nS);
        }
        return !r.Failed();
    }

    // Reads count words at the cursor, moves the cursor past them and returns where they began.
    // The cursor must have room for them, which the caller's first pass ensures. A failed read is
    // noticed through the reader's Failed state.
    static const uint32_t* ReadWords(CMdlReader& r, uint32_t** cursor, uint64_t count) {
        uint32_t* first = *cursor;
        for (uint64_t i = 0; i < count; ++i)
            r.U32((*cursor)++);
        return first;
    }
    static const float* ReadFloats(CMdlReader& r, float** cursor, uint64_t count) {
        float* first = *cursor;
        for (uint64_t i = 0; i < count; ++i)
            r.F32((*cursor)++);
        return first;
    }

    // The words of a record made of a header of words and one word per its count.
    template <class Header, uint32_t Header::*Count>
    static bool HeaderWords(CMdlReader& scan, uint64_t* words) {
        // The reader is moved over one whole record, and the result counts header and payload
        // together: a header of 3 words with a count of 5 gives 8.
        Header h;
        if (!scan.Record(&h) || !scan.Skip(4ull * (h.*Count)))
            return false;
        *words = MdlRecordSize<Header>() / 4 + (uint64_t)(h.*Count);
        return true;
    }

    // Records made only of 32-bit words, sized by their own header: one block of a
    // pointer per record followed by the records' words.
    template <class SizeOf>
    bool Words(CMdlReader& r, uint32_t n, uint32_t* countOut, const uint32_t*** out, SizeOf sizeOf) {
        // The sizeOf function moves the reader it is given over one record and reports that
        // record's length in words. This pass adds the lengths up and fails before anything is
        // allocated.
        uint64_t words = 0;
        {
            CMdlReader scan = r;
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t w;
                if (!sizeOf(scan, &w))
                    return false;
                words += w;
            }
        }
        if (!n)
            return true;
        Layout layout;
        const uint64_t atPointers = layout.Add<const uint32_t*>(n);
        const uint64_t atWords = layout.Add<uint32_t>(words);
        void* block = NewBlock(layout.bytes);
        const uint32_t** pointers = At<const uint32_t*>(block, atPointers);
        uint32_t* w = At<uint32_t>(block, atWords);
        for (uint32_t i = 0; i < n; ++i) {
            // The length is asked of a second reader, so r stays at the start of the record and
            // the header words are copied along with the rest.
            CMdlReader one = r;
            uint64_t count = 0;
            sizeOf(one, &count);
            pointers[i] = w;
            for (uint64_t k = 0; k < count; ++k)
                r.U32(w++);
        }
        *out = pointers;
        *countOut = n;
        return !r.Failed();
    }

    // Tracks {hash; keys; keys × time; keys × value}: copied as bytes into 4-aligned
    // places, so the words and the values after them (4-byte multiples, or bytes for
    // alpha tracks) are read in place.
    bool Tracks(CMdlReader& r, uint32_t n, EMdlTrack kind, ModelTrackTable* table) {
        uint64_t bytes = 0;
        {
            CMdlReader scan = r;
            for (uint32_t i = 0; i < n; ++i) {
                MdlTrackHeader h = {};
                uint32_t size;
                if (!scan.Record(&h) || !MdlSizeTrack(kind, h.keys, &size) || !scan.Skip(size - 8))
                    return false;
                // Each track is given room rounded up to 4 bytes. An alpha track of 3 keys has 8 +
                // 12 + 3 = 23 bytes and takes 24, so the track after it starts aligned.
                bytes += (size + 3ull) & ~3ull;
            }
        }
        if (!n)
            return true;
        Layout layout;
        const uint64_t atPointers = layout.Add<ModelTrack>(n);
        const uint64_t atData = layout.Add<uint32_t>(bytes / 4);
        void* block = NewBlock(layout.bytes);
        table->tracks = At<ModelTrack>(block, atPointers);
        table->count = n;
        uint8_t* data = At<uint8_t>(block, atData);
        for (uint32_t i = 0; i < n; ++i) {
            MdlTrackHeader h = {};
            uint32_t size = 0;
            CMdlReader one = r;
            one.Record(&h);
            MdlSizeTrack(kind, h.keys, &size);
            const uint8_t* p = r.Take(size);
            if (!p)
                return false;
            // Words are little-endian in the file and in memory on every target here.
            memcpy(data, p, size);
            table->tracks[i] = (ModelTrack)data;
            // The file packs its tracks without this padding: r moved by size, but the write
            // position moves by the rounded size. It must round in the same way as the first pass
            // or the block would be too small.
            data += (size + 3u) & ~3u;
        }
        return true;
    }

    // The section has all times first and then all kinds, so the events are filled in two loops.
    // It must be read before the sequences, which point into this array.
    bool SeqEvents(CMdlReader& r) {
        const uint32_t n = m_h.seqEvents;
        m_s.m_seqEvents = n ? (ModelSeqEvent*)NewBlock((uint64_t)n * sizeof(ModelSeqEvent)) : nullptr;
        m_s.m_seqEventCount = n;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t time = 0;
            r.U32(&time);
            // The stored time is a signed count of hundred-thousandths: 150000 becomes 1.5. The
            // cast to int32_t keeps negative times negative.
            m_s.m_seqEvents[i].time = (float)(int32_t)time * 0.00001f;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t kind = 0;
            r.U8(&kind);
            m_s.m_seqEvents[i].kind = kind;
        }
        return !r.Failed();
    }

    // At least one sequence is required. The event array and the list of animation files must
    // already be loaded, since every record is checked against both.
    bool Sequences(CMdlReader& r) {
        const uint32_t n = m_h.sequences;
        if (!n)
            return false;
        m_s.m_sequences = (ModelSequence*)NewBlock((uint64_t)n * sizeof(ModelSequence));
        m_s.m_seqCount = n;
        for (uint32_t i = 0; i < n; ++i) {
            MdlSequence file = {};
            if (!r.Record(&file))
                return false;
            // The events of a sequence are [first, end) of the event arrays, and its
            // skeleton is this file's or one of the merged animation files'.
            if (file.firstEvent > file.endEvent || file.endEvent > m_s.m_seqEventCount ||
                file.skeleton > m_s.m_animFiles.count)
                return false;
            ModelSequence& s = m_s.m_sequences[i];
            s.id = file.id;
            // Values from 0 up to and including the number of animation files pass the check
            // above, because this file's own skeleton counts as one more choice.
            s.skeletonIndex = file.skeleton;
            s.start = file.start;
            s.end = file.end;
            s.value = file.value;
            s.loopOffset = file.loopOffset;
            s.eventCount = (uint32_t)(file.endEvent - file.firstEvent);
            // Without events the array pointer is null, and the sequence gets null too instead of
            // a sum made from it.
            s.firstEvent = m_s.m_seqEvents ? m_s.m_seqEvents + file.firstEvent : nullptr;
        }
        return true;
    }

    bool Sounds(CMdlReader& r) {
        const uint32_t n = m_h.soundEvents, m = m_h.triples;
        // The size is checked once for both arrays, in 64-bit arithmetic so that large counts
        // cannot wrap. An event takes 22 bytes, split between the index column and its record, and
        // a triple takes 12.
        if (22ull * n + 12ull * m > r.Left())
            return false;
        Layout layout;
        const uint64_t atIndex = layout.Add<uint32_t>(n);
        const uint64_t atEvents = layout.Add<ModelSoundEvent>(n);
        const uint64_t atTriples = layout.Add<MdlTriple>(m);
        void* block = NewBlock(layout.bytes);
        m_s.m_soundSeqIndex = At<uint32_t>(block, atIndex);
        m_s.m_soundEvents = At<ModelSoundEvent>(block, atEvents);
        m_s.m_triples = At<MdlTriple>(block, atTriples);
        m_s.m_soundEventCount = n;
        m_s.m_tripleCount = m;
        // The sequence indices form a column of their own in front of the event records.
        for (uint32_t i = 0; i < n; ++i)
            r.U32(&m_s.m_soundSeqIndex[i]);
        for (uint32_t i = 0; i < n; ++i) {
            MdlSound file = {};
            r.Record(&file);
            ModelSoundEvent& e = m_s.m_soundEvents[i];
            e.time = file.time;
            e.soundPath = file.soundFile;
            e.value = file.value;
            memcpy(e.xyz, file.xyz, sizeof(e.xyz));
        }
        for (uint32_t i = 0; i < m; ++i)
            r.Record(&m_s.m_triples[i]);
        return !r.Failed();
    }

    // Works like Bones: fixed records first, then for each animation two key counts followed by
    // the keys. A translation key and a scale key both take a time and three floats, so a single
    // total of times sizes both arrays.
    bool TexAnims(CMdlReader& r) {
        const uint32_t n = m_h.texAnims;
        uint64_t times = 0;
        {
            CMdlReader scan = r;
            if (!scan.Skip(20ull * n))
                return false;
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t d, e;
                if (!scan.U16(&d) || !scan.U16(&e) || !scan.Skip(16ull * ((uint64_t)d + e)))
                    return false;
                times += (uint64_t)d + e;
            }
        }
        if (!n)
            return true;
        Layout layout;
        const uint64_t atAnims = layout.Add<ModelTexAnim>(n);
        const uint64_t atKeys = layout.Add<ModelTexAnimKeys>(n);
        const uint64_t atTimes = layout.Add<uint32_t>(times);
        const uint64_t atValues = layout.Add<float>(3 * times);
        void* block = NewBlock(layout.bytes);
        m_s.m_texAnims = At<ModelTexAnim>(block, atAnims);
        m_s.m_texAnimCount = n;
        ModelTexAnimKeys* keys = At<ModelTexAnimKeys>(block, atKeys);
        uint32_t* t = At<uint32_t>(block, atTimes);
        float* v = At<float>(block, atValues);
        for (uint32_t i = 0; i < n; ++i) {
            MdlTexAnim file = {};
            r.Record(&file);
            ModelTexAnim& a = m_s.m_texAnims[i];
            memcpy(a.translation, file.translation, sizeof(a.translation));
            a.flags = file.flags;
            a.hash = file.hash;
            a.keys = &keys[i];
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t d = 0, e = 0;
            r.U16(&d);
            r.U16(&e);
            keys[i].translationKeys = d;
            // The first count belongs to the translations and the second to the scales, and the
            // keys follow in that order.
            keys[i].scaleKeys = e;
            keys[i].translationTimes = ReadWords(r, &t, d);
            keys[i].translations = ReadFloats(r, &v, 3ull * d);
            keys[i].scaleTimes = ReadWords(r, &t, e);
            keys[i].scales = ReadFloats(r, &v, 3ull * e);
        }
        return !r.Failed();
    }

    bool Spawns(CMdlReader& r) {
        const uint32_t n = m_h.spawnEvents;
        // A spawn event is a 4-byte time and an 8-byte record, stored as two columns. Ten events
        // need 120 bytes.
        if (12ull * n > r.Left())
            return false;
        if (!n)
            return true;
        Layout layout;
        const uint64_t atTimes = layout.Add<uint32_t>(n);
        const uint64_t atSpawns = layout.Add<ModelSpawnEvent>(n);
        void* block = NewBlock(layout.bytes);
        m_s.m_spawnTimes = At<uint32_t>(block, atTimes);
        m_s.m_spawns = At<ModelSpawnEvent>(block, atSpawns);
        m_s.m_spawnCount = n;
        for (uint32_t i = 0; i < n; ++i)
            r.U32(&m_s.m_spawnTimes[i]);
        for (uint32_t i = 0; i < n; ++i) {
            MdlSpawn file = {};
            r.Record(&file);
            m_s.m_spawns[i].kind = file.kind;
            m_s.m_spawns[i].spawnFile = file.spawnFile;
        }
        return !r.Failed();
    }

    ModelSkeletonFields& m_s;
    const uint8_t* m_chunk;
    const MdlSkelWalk& m_walk;
    const MdlSkelHeaderEx& m_h;
};

// Works like ReadGeometryChunk: it returns the first failure's code and leaves the teardown to its
// caller. After a success it also derives the flags and the impostor distance, which need the
// cylinders, bones, sequences and tracks to be complete.
uint32_t ReadSkeletonChunk(CModelSkeletonRecord* skeleton, const uint8_t* chunk, uint32_t bytes) {
    if (bytes < MdlRecordSize<MdlSkelHeaderEx>())
        return MDL_LOAD_SHORT_HEADER;
    MdlSkelWalk* walk = (MdlSkelWalk*)NewBlock(sizeof(MdlSkelWalk));
    MdlWalkSkeleton(chunk, bytes, walk);
    CSkeletonReader reader(skeleton, chunk, *walk);
    uint32_t result = MDL_LOAD_OK;
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS && !result; ++s)
        if (walk->failed == s || !reader.Section(s))
            result = kSkelSectionResult[s];
    if (!result && walk->failed == MDL_SS_HEADER)
        result = MDL_LOAD_SHORT_HEADER;
    // Bytes after the last section are allowed.
    if (!result) {
        const MdlSkelHeaderEx& h = walk->header;
        ModelSkeletonFields& s = skeleton->m_s;
        if (h.flags & MDL_SKEL_COMPOSITED)
            s.m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
        // Either of the two file bits turns impostors on. ApplyImpostorRule may take the flag away
        // again once the geometry is known.
        if (h.flags & (MDL_SKEL_IMPOSTOR_A | MDL_SKEL_IMPOSTOR_B))
            s.m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTORS;
        s.m_modelSignature = h.modelSignature;
        s.m_visSignature = h.visSignature;
        s.m_classFlags = h.classFlags;
        s.m_parentAttachKey = h.parentAttachKey;
        s.m_scale = h.scale;
        s.m_impostorDistance = h.impostorDistance;
        // The negated test also catches NaN, so a distance that is missing, negative or not a
        // number is replaced by one made from the model's size.
        if (!(s.m_impostorDistance > 0)) {
            const float* c = s.m_cylinders[0];
            // The larger of the top and the diameter of cylinder 0 is scaled by about 6.79. A top
            // of 1000 with a radius of 200 gives about 6788. The limits below hold the result
            // between 3000 and 16000, so sizes under about 442 end at the lower one.
            float d = std::max(c[1], 2 * c[0]) * 5.2083335f / 0.767327f;
            if (!(d >= 3000.0f))
                d = 3000.0f;
            if (d > 16000.0f)
                d = 16000.0f;
            s.m_impostorDistance = d;
        }
        s.m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
        // The keys are looked at only when there is exactly one bone. With more bones the pointer
        // is null and the model stays marked as animated.
        const ModelKeyBlock* keys = s.m_boneCount == 1 ? s.m_bones[0].keys : nullptr;
        // The animated flag is removed only if nothing here can move or change: one sequence, one
        // bone without keys and a root depth that is not negative, and no visibility tracks,
        // colour tracks or texture animations.
        if (s.m_seqCount == 1 && !s.m_visTrackCount && keys && !keys->positionKeys && !keys->rotationKeys &&
            !keys->scaleKeys && s.m_rootDepth >= 0 && !s.m_colorTracks.count && !s.m_texAnimCount)
            s.m_skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    }
    MemDelete(walk);
    return result;
}

// The directory of a loose model file, for the relative names of its animation files.
void JoinToModelDir(const char16_t* model, const char16_t* name, char16_t* out) {
    // The output must have room for MAX_PATH characters, since that is the limit given to
    // PathJoin.
    char16_t dir[MAX_PATH];
    PathGetDir(dir, model, MAX_PATH);
    PathJoin(out, dir, name, MAX_PATH);
}

// The teardown empties the record, so the places that tear a skeleton down call this afterwards to
// give it usable cylinders again.
void ResetCylinders(CModelSkeletonRecord* skeleton) {
    for (auto& cylinder : skeleton->m_s.m_cylinders)
        memcpy(cylinder, MODEL_CYLINDER_DEFAULT, sizeof(cylinder));
}

// Fails the skeleton: logged, torn down, cylinders back to their defaults.
uint32_t FailSkeleton(CModelSkeletonRecord* skeleton, uint32_t result) {
    LogLoadFailed(skeleton->m_name, result);
    ModelSkeletonTeardown(skeleton);
    ResetCylinders(skeleton);
    return result;
}

// Reads the name lists, then the skeleton chunk, then loads each animation file as a record of its
// own and takes a reference to it. It returns 0 on success. On failure the skeleton has already
// been logged and emptied, and the caller only has to decide whether to try again.
uint32_t ReadSkeleton(CModelSkeletonRecord* skeleton, HRiff riff) {
    uint32_t bytes = 0;
    const void* chunk = RiffChunkLock(riff, MDL_CHUNK_SKELETON, &bytes);
    if (!chunk)
        return MDL_LOAD_OK; // no skeleton chunk: an empty skeleton
    ModelSkeletonFields& s = skeleton->m_s;
    // The names must be there before the chunk is read, because Sequences compares its skeleton
    // index with the number of animation files.
    ReadNames(riff, MDL_CHUNK_SOUNDS, &s.m_soundPaths);
    ReadNames(riff, MDL_CHUNK_ANIM_FILES, &s.m_animFiles);
    ReadNames(riff, MDL_CHUNK_SPAWNS, &s.m_spawnFiles);
    if (s.m_animFiles.count) {
        // One entry for each animation file, all null at first. A failure in the middle leaves
        // null in the entries that were not reached.
        skeleton->m_lineage =
            (CModelSkeletonRecord**)NewBlock((uint64_t)s.m_animFiles.count * sizeof(CModelSkeletonRecord*));
        skeleton->m_lineageCount = s.m_animFiles.count;
    }
    uint32_t result = MDL_LOAD_BAD_VERSION;
    const uint8_t* p = (const uint8_t*)chunk;
    // The first four bytes are the version, read low byte first. The length is tested before them,
    // so a chunk of fewer than four bytes counts as a bad version.
    if (bytes >= 4 && (p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) == MDL_FORMAT_VERSION)
        result = ReadSkeletonChunk(skeleton, p, bytes);
    // The chunk can be let go here because everything kept was copied into the record's own
    // blocks. The loop below works from those copies.
    RiffChunkUnlock(riff, MDL_CHUNK_SKELETON);
    if (result)
        return FailSkeleton(skeleton, result);

    // Each nested animation file uses one entry, so a chain deeper than 64 fails instead of
    // writing past the stack.
    if (s_readingDepth >= kMaxLoadDepth)
        return FailSkeleton(skeleton, MDL_LOAD_TRAILING_DATA);
    // The push has to come before the loads below, so that a file which leads back to this one
    // finds it on the stack.
    s_reading[s_readingDepth++] = skeleton;
    const uint32_t animCount = s.m_animFiles.count;
    for (uint32_t i = 0; i < animCount && !result; ++i) {
        const char16_t* name = skeleton->m_s.m_animFiles.names[i];
        char16_t path[MAX_PATH];
        CModelSkeletonRecord* sub = nullptr;
        bool usable = true;
        // A name that holds an archive file id is used as it stands, while a loose file's name is
        // taken relative to the directory of this model.
        if (ExtractArchiveFileId(name, nullptr)) {
            StrCopy(path, name, MAX_PATH);
        } else if (PathIsRelative(name)) {
            JoinToModelDir(skeleton->m_name, name, path);
        } else {
            // A file names its animation files relative to itself.
            MdlReportBadData("PathIsRelative(pathName)");
            usable = false;
        }
        if (usable) {
            // This calls ReadSkeleton again for a file that is not cached yet. Records enter the
            // cache before they are read, so a file that lists itself gets back the record on the
            // stack instead of recursing without end, and the next line refuses it.
            ModelFileLoad(path, nullptr, &sub, nullptr);
            usable = sub && sub->IsValid() && !IsBeingRead(sub);
        }
        if (!usable) {
            LogLoadFailed(skeleton->m_name, MDL_LOAD_ANIM_NO_SEQUENCES);
            // An empty record no one holds goes at once; one still held by others, or
            // one being read up this chain, stays.
            if (sub && !sub->m_instanceCount && !IsBeingRead(sub))
                delete sub;
            // No reference was taken for this file, so its entry must not name the record. The
            // entries before it each hold one that was acquired below.
            skeleton->m_lineage[i] = nullptr;
            ModelSkeletonTeardown(skeleton);
            ResetCylinders(skeleton);
            result = MDL_LOAD_TRAILING_DATA;
            break;
        }
        skeleton->m_lineage[i] = sub;
        // The reference makes this skeleton an owner of the animation record, which is what keeps
        // the pointer in m_lineage valid.
        ModelRecordAcquire(sub);
    }
    // Both ways out of the loop pass here, as a failure breaks instead of returning. A return
    // inside the loop would leave a stale entry and make later loads of this file look like a
    // cycle.
    --s_readingDepth;
    return result;
}

uint32_t ReadGeometry(CModelGeometryRecord* g, HRiff riff) {
    ModelNameList textures, materials;
    ReadNames(riff, MDL_CHUNK_TEXTURES, &textures);
    ReadNames(riff, MDL_CHUNK_MATERIALS, &materials);
    // Counts and names go into the record before the chunk is read, because the material sections
    // check their texture and file indices against these counts.
    g->m_textureCount = textures.count;
    g->m_textureNames = textures.names;
    g->m_materialFileCount = materials.count;
    g->m_materialFiles = materials.names;
    uint32_t bytes = 0;
    const void* chunk = RiffChunkLock(riff, MDL_CHUNK_GEOMETRY, &bytes);
    // A missing chunk, one that is too short and one with another version all end with this code.
    // ReadSkeleton differs here: it accepts a missing skeleton chunk.
    uint32_t result = MDL_LOAD_BAD_VERSION;
    const uint8_t* p = (const uint8_t*)chunk;
    if (chunk && bytes >= 4 && (p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) == MDL_FORMAT_VERSION)
        result = ReadGeometryChunk(g, p, bytes);
    if (chunk)
        RiffChunkUnlock(riff, MDL_CHUNK_GEOMETRY);
    // The teardown also drops the names stored above. The record itself stays in the cache, empty.
    if (result) {
        LogLoadFailed(g->m_name, result);
        ModelGeometryTeardown(g);
    }
    return result;
}

// Expands the delivered stream of an archive file into its stream 2.
void Bloat(uint32_t fileId) {
    // Four characters are enough, because the path is an encoded file id with a stream and not a
    // written-out name.
    char16_t path[4];
    FileIdToPathStream(path, fileId, MDL_STREAM_PACKED);
    uint32_t error = 0;
    HFile packed = FileOpen(path, FILE_OPEN_READ, &error);
    if (!packed)
        return;
    uint32_t bytes = 0;
    const void* data = FileLock(packed, &bytes);
    // An empty or unreadable stream is passed over without a message. Callers find out by looking
    // for the expanded stream afterwards or by reading the file again.
    if (data && bytes)
        ModelBloatFile(fileId, bytes, data, nullptr);
    if (data)
        FileUnlock(packed, data);
    HandleClose(packed);
}

HFile OpenExpandedStream(uint32_t fileId, uint32_t flags, bool bloatWhenMissing) {
    char16_t path[4];
    FileIdToPathStream(path, fileId, MDL_STREAM_EXPANDED);
    uint32_t error = 0;
    // Opening to write makes the stream; to read, it must be there.
    if (!(flags & FILE_OPEN_WRITE) && !FileArchiveExists(nullptr, fileId, MDL_STREAM_EXPANDED)) {
        if (!bloatWhenMissing)
            return nullptr;
        // Bloat returns no result, so the stream is looked for once more to learn whether the
        // expansion worked.
        Bloat(fileId);
        if (!FileArchiveExists(nullptr, fileId, MDL_STREAM_EXPANDED))
            return nullptr;
    }
    return FileOpen(path, flags, &error);
}

bool IsModelContainer(const void* data, uint32_t bytes) {
    const uint32_t type = RiffGetType(bytes, data);
    return data && (type == MDL_RIFF_TYPE || type == MDL_RIFF_TYPE_PICTURES);
}

// Impostors pay off only for models with enough to draw and some height.
void ApplyImpostorRule(const CModelGeometryRecord* g, CModelSkeletonRecord* skeleton) {
    // The rule only ever removes the flag, so a model whose file did not ask for impostors stays
    // without them.
    if (!(skeleton->m_s.m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS))
        return;
    // The sum is 64-bit because it adds many 32-bit index counts, and wrapping could make a large
    // model look small.
    uint64_t level2 = 0;
    for (uint32_t i = 0; i < g->m_geoCount; ++i)
        level2 += g->m_geosets[i].header.indices[2];
    const uint64_t objects =
        (uint64_t)g->m_geoCount + g->m_clothCount + g->m_lightningCount + g->m_streakObjCount + g->m_cloudCount;
    const float* c = skeleton->m_s.m_cylinders[0];
    const float height = c[1] - c[2];
    // A model with 250 indices at level 2 loses its impostors if it is a single object and keeps
    // them with two. A height between -2 and 2, top minus bottom of cylinder 0, removes them
    // whatever the rest says.
    if ((level2 < 300 && objects < 2) || (height < 2.0f && height > -2.0f))
        skeleton->m_s.m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTORS;
}

} // namespace

// ---- the loader ----------------------------------------------------------------------------

void ModelFileLoad(const char16_t* name, CModelGeometryRecord** geometryOut, CModelSkeletonRecord** skeletonOut,
                   HFile* fileOut) {
    // Each output that is not null asks for a record of that kind, from the cache or newly read.
    // The file is handed out only if it was opened in this call, so a caller must expect null here
    // even after a load that found both records.
    if (fileOut)
        *fileOut = nullptr;
    ASSERTMSG(name, "name");
    if (!name) {
        if (geometryOut)
            *geometryOut = nullptr;
        if (skeletonOut)
            *skeletonOut = nullptr;
        return;
    }
    CModelGeometryRecord* newGeometry = nullptr;
    CModelSkeletonRecord* newSkeleton = nullptr;
    if (geometryOut) {
        *geometryOut = (CModelGeometryRecord*)CacheFind(MODEL_RECORD_GEOMETRY, name);
        if (!*geometryOut) {
            // The record is cached before the file is opened. Whatever fails later, the caller
            // still gets a record, empty in that case, and the next call for this name finds it
            // and does not read the file again.
            newGeometry = ModelGeometryRecordCreate(name);
            CacheAdd(newGeometry);
            *geometryOut = newGeometry;
        }
    }
    if (skeletonOut) {
        *skeletonOut = (CModelSkeletonRecord*)CacheFind(MODEL_RECORD_SKELETON, name);
        if (!*skeletonOut) {
            newSkeleton = ModelSkeletonRecordCreate(name);
            CacheAdd(newSkeleton);
            *skeletonOut = newSkeleton;
        }
    }
    // Only records made in this call are filled. If both were cached there is nothing to read, and
    // the file stays closed.
    if (!newGeometry && !newSkeleton)
        return;

    const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    HFile file = nullptr;
    uint32_t error = 0;
    if (fileId)
        file = ArchiveHasDefault() ? OpenExpandedStream(fileId, FILE_OPEN_READ, true) : nullptr;
    else
        file = FileOpen(name, FILE_OPEN_READ, &error);
    // A file that cannot be opened leaves the new records empty and cached.
    if (!file)
        return;

    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    HRiff riff = nullptr;
    if (!IsModelContainer(data, bytes)) {
        FileDisplayName shown;
        FileDisplayNameInit(&shown, name);
        LogMsgAnsi(LOG_ERROR, "Model: invalid model file '%s'", shown.text);
    } else {
        // With NOCOPY the container works directly on the locked file bytes, so it has to be
        // closed before the file is unlocked. The rest of this function keeps to that order.
        riff = RiffOpen(RIFF_CREATE_NOCOPY | RIFF_CREATE_WRITE, bytes, data);
    }
    // The skeleton comes first because its failure may have the file expanded again, and the
    // geometry should then be read from the new bytes.
    if (riff && newSkeleton && ReadSkeleton(newSkeleton, riff)) {
        FileDisplayName shown;
        FileDisplayNameInit(&shown, name);
        LogMsgAnsi(LOG_PERF, "Model: rebloating '%s'", shown.text);
        ModelSkeletonTeardown(newSkeleton);
        ResetCylinders(newSkeleton);
        // The order matters: close the container, release the bytes, expand, then lock again. The
        // expansion rewrites the stream, so the old pointer and size must not be used after it.
        HandleClose(riff);
        riff = nullptr;
        FileUnlock(file, data);
        // Only an archive file has a packed stream to expand from. A loose file is simply read a
        // second time.
        if (fileId)
            Bloat(fileId);
        data = FileLock(file, &bytes);
        if (IsModelContainer(data, bytes))
            riff = RiffOpen(RIFF_CREATE_NOCOPY | RIFF_CREATE_WRITE, bytes, data);
        if (riff)
            ReadSkeleton(newSkeleton, riff); // a second failure is only logged
    }
    // If the container could not be opened again after the expansion, the geometry is not read
    // either and its record stays empty.
    if (riff && newGeometry) {
        ReadGeometry(newGeometry, riff);
        if (!fileId)
            newGeometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_LOOSE_FILE;
        // The rule needs both halves, so it is applied only when both records were new in this
        // call.
        if (newSkeleton)
            ApplyImpostorRule(newGeometry, newSkeleton);
    }
    if (riff)
        HandleClose(riff);
    if (data)
        FileUnlock(file, data);
    // The caller that asked for the file owns the handle from here on and must close it; otherwise
    // it is closed now.
    if (fileOut)
        *fileOut = file;
    else
        HandleClose(file);
}

HFile ModelFileOpenExpanded(const char16_t* name, uint32_t flags) {
    ASSERTMSG(name, "name");
    if (!name)
        return nullptr;
    // For an archive file, bit 0x2 in flags switches off the expansion of a missing stream.
    // Without a default archive the result is null.
    if (const uint32_t fileId = ExtractArchiveFileId(name, nullptr))
        return ArchiveHasDefault() ? OpenExpandedStream(fileId, flags, !(flags & 0x2)) : nullptr;
    uint32_t error = 0;
    return FileOpen(name, flags, &error);
}

bool ModelFileIsLoaded(const char16_t* name) {
    // Only the geometry record counts here. A file whose load failed also answers true, since its
    // empty record stays in the cache.
    return name && CacheFind(MODEL_RECORD_GEOMETRY, name) != nullptr;
}

unsigned ModelFileCacheCount() {
    unsigned count = 0;
    // A file loaded with both geometry and skeleton counts twice, as each is a record of its own.
    for (CModelFileRecord* record = Cache().Head(); record; record = Cache().Next(record))
        ++count;
    return count;
}

void ModelFileCacheReset() {
    // Unused copies first (they hold cached records), then the cache in the order
    // added: a skeleton goes before the animation files it holds, so their release
    // finds them alive.
    ModelRecordDestroyUnused();
    // The loop takes the head again each time instead of stepping on, because deleting a skeleton
    // may also change other records. It ends only because a destroyed record leaves the table.
    while (CModelFileRecord* record = Cache().Head())
        delete record;
    ModelRecordDestroyUnused();
}

// ---- conversion tables -----------------------------------------------------------------------

uint32_t ModelConvertLayerFlags(uint32_t file) {
    // The place in this table is the file's bit number and the value is the flag used in memory:
    // file bit 3 becomes 0x20 and file bit 4 becomes 0x200000. File bits from 17 up are ignored.
    static const uint32_t s_bits[17] = {0x1,   0x2,   0x8,  0x20, 0x200000, 0x40000, 0x800,   0x80,   0x100,
                                        0x200, 0x400, 0x10, 0x40, 0x4000,   0x8000,  0x20000, 0x80000};
    uint32_t flags = 0;
    for (unsigned bit = 0; bit < 17; ++bit)
        if (file & (1u << bit))
            flags |= s_bits[bit];
    // Each pair is an either-or: both set means neither.
    static const uint32_t s_pairs[3][2] = {{0x1, 0x2}, {0x8, 0x20}, {0x10, 0x40}};
    // The pairs must be settled before the two tests below, since clearing one can leave the other
    // group without a partner. File value 0xD gives 0x1, 0x8 and 0x20; the pair 0x8 and 0x20 is
    // cleared, then 0x1 stands alone and goes too, so the result is 0.
    for (const auto& pair : s_pairs)
        if ((flags & pair[0]) && (flags & pair[1]))
            flags &= ~(pair[0] | pair[1]);
    // The blend bits need a source bit, and the source bits a blend bit.
    if (!(flags & 0x3))
        flags &= ~0x78u;
    if (!(flags & 0x78))
        flags &= ~0x3u;
    return flags;
}

uint32_t ModelConvertTexOp(uint32_t fileOp) {
    // The mapping is not in rising order: 1 becomes 3 and 8 becomes 1. Values of 13 and above give
    // 0. A result is itself a valid input, so converting twice changes the value again.
    static const uint8_t s_ops[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return fileOp < 13 ? s_ops[fileOp] : 0;
}

int32_t ModelConvertTexSet(int32_t fileSet) {
    // Sets below -3 are reported but still returned unchanged, so callers cannot tell from the
    // result that something was wrong.
    if (fileSet < -3)
        MdlReportBadData("texArray < arrsize(s_convert)");
    return fileSet;
}

void ModelConvertMaterialFlags(uint8_t file, uint32_t* flags, uint32_t* flags2) {
    // The two outputs are built from zero and overwrite what the caller had. Bits 0x40 and 0x80 of
    // the file byte have no effect.
    uint32_t f = 0, f2 = 0;
    if (file & 0x1)
        f |= 0x80;
    if (file & 0x2) {
        f |= 0x20000;
        f2 |= 0x2;
    }
    if (file & 0x4)
        f |= 0x80000;
    // Bits 0x2 and 0x4 together add a third flag. A file value of 0x6 therefore gives 0x20000,
    // 0x80000 and 0x40000 in flags, and 0x2 in flags2.
    if ((file & 0x6) == 0x6)
        f |= 0x40000;
    if (file & 0x8)
        f |= 0x40;
    if (file & 0x10)
        f2 |= 0x4;
    if (file & 0x20)
        f2 |= 0x8;
    *flags = f;
    *flags2 = f2;
}

uint32_t ModelConvertSortOrder(uint8_t selector) {
    // Several selectors share an order: 5, 6 and 7 give 5, and 8 and 9 give 11. Selector 10 gives
    // 15, and anything above gives 0.
    static const uint8_t s_orders[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    return selector < 11 ? s_orders[selector] : 0;
}

uint32_t ModelConvertBlitSlot(uint8_t code, uint8_t texIndex) {
    static const uint8_t s_slots[7] = {6, 0, 1, 2, 3, 4, 5};
    // The low five bits select the slot and bit 0x20 is carried over to the result. Code 0x23
    // selects entry 3, which is 2, and gives 0x22. Codes refused below return a plain 6 without
    // that bit.
    const uint32_t value = code & 0x1F;
    if (value > 6)
        return 6;
    // Slot 4 takes a cube texture only.
    if (value == 5 && !(texIndex & 0x80))
        return 6;
    return s_slots[value] | (code & 0x20);
}

// ---- the effects file's layers -------------------------------------------------------------
namespace {

uint32_t LoadWord(const uint8_t* p) {
    uint32_t value;
    // The words are copied bytewise because offsets from the file need not be multiples of four,
    // and reading through a cast pointer would require alignment.
    memcpy(&value, p, 4);
    return value;
}
void StoreWord(uint8_t* p, uint32_t value) {
    memcpy(p, &value, 4);
}
// The target of the self-relative offset (counted from the field that holds it) at pos,
// when the field and `words` 32-bit words at the target lie inside the file's bytes.
bool FollowInside(const uint8_t* file, uint64_t bytes, uint64_t pos, uint64_t words, uint64_t* to) {
    // Positions are 64-bit and built from 32-bit values, so adding 4 cannot wrap.
    if (pos + 4 > bytes)
        return false;
    // The offset is signed and may point backwards, so the sum is taken as signed and tested for
    // being negative. At position 28 a stored 4 leads to 32; in a file of 40 bytes, 2 words fit
    // there and 3 do not.
    const int64_t target = (int64_t)pos + (int32_t)LoadWord(file + pos);
    if (target < 0 || (uint64_t)target > bytes || words * 4 > bytes - (uint64_t)target)
        return false;
    *to = (uint64_t)target;
    return true;
}

} // namespace

// Converts the texture operations and layer flags of every effect in place and checks the texture
// sets without changing them. It must run once on freshly read data, since a second pass would
// convert converted values. When it returns false, effects before the bad one may already be
// converted.
bool ModelEffectsConvertLayers(void* effectsData, uint32_t bytes) {
    ASSERTMSG(effectsData, "effectsData");
    if (!effectsData)
        return false;
    // Every offset is followed against the size again, not taken from an earlier check:
    // a layer array may overlap the very words that lead to a later effect, and
    // converting it changes them.
    uint8_t* file = (uint8_t*)effectsData;
    // The last header word used here is the offset at 28, so 32 bytes are the least that can be
    // read.
    if (bytes < 32)
        return false;
    const uint32_t effects = LoadWord(file + 16);
    uint64_t offsets = 0;
    // Zero words are asked for because only the start of the offset table is wanted. Each entry is
    // checked when it is followed below, which also ends the loop early if the effect count is too
    // large.
    if (!FollowInside(file, bytes, 28, 0, &offsets))
        return false;
    for (uint32_t i = 0; i < effects; ++i) {
        uint64_t effect = 0, ops = 0, flags = 0, sets = 0;
        // Seven words cover the effect's fields up to the offset at byte 24, the last one read
        // here. Entry i lies 4i bytes into the table and is relative to its own position.
        if (!FollowInside(file, bytes, offsets + 4ull * i, 7, &effect))
            return false;
        const uint32_t layers = LoadWord(file + effect + 4);
        // All three arrays are checked for the full layer count before the first word is changed,
        // so an effect with a bad offset is not converted in part.
        if (!FollowInside(file, bytes, effect + 8, layers, &ops) ||
            !FollowInside(file, bytes, effect + 20, layers, &flags) ||
            !FollowInside(file, bytes, effect + 24, layers, &sets))
            return false;
        for (uint64_t k = 0; k < layers; ++k) {
            StoreWord(file + ops + 4 * k, ModelConvertTexOp(LoadWord(file + ops + 4 * k)));
            StoreWord(file + flags + 4 * k, ModelConvertLayerFlags(LoadWord(file + flags + 4 * k)));
            // The result is dropped on purpose: the call only reports sets out of range, and the
            // stored word stays as it is.
            ModelConvertTexSet((int32_t)LoadWord(file + sets + 4 * k));
        }
    }
    return true;
}
