// MdlFile: the size formulas, the walkers of the expanded geometry
// and skeleton chunks, name lists and user-interface pictures of model files.
//
// Everything here reads bytes that came from outside (the archive or a loose file):
// each count is turned into a size in 64 bits and checked against the bytes left
// before anything is read, so no input, however damaged, makes a read outside the
// chunk, a wrapped size or an endless loop (every loop step consumes bytes).
#include "Engine/Model/MdlFileLocal.h"

#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

// Chunk lengths and the size results are 32-bit values, so a computed size above this limit cannot
// describe a real chunk.
constexpr uint64_t kChunkLimit = 0xFFFFFFFFull;

// Gate shared by the size formulas: they compute in 64 bits and narrow here. On failure *bytes is
// left untouched, so callers must test the result before using the size.
bool Fits(uint64_t size, uint32_t* bytes) {
    if (size > kChunkLimit)
        return false;
    *bytes = (uint32_t)size;
    return true;
}

} // namespace

// ---- size formulas ---------------------------------------------------------------------------

bool MdlSizeLightAnim(uint32_t nA, uint32_t nB, uint32_t nC, uint32_t nD, uint32_t* bytes) {
    // The cast on nB widens the whole bracketed sum, so adding three large counts cannot wrap
    // before the multiplication. With nA 2, nB 1 and the others 0 the result is 24 + 14 + 8 = 46
    // bytes.
    return Fits(24 + 7ull * nA + 8ull * ((uint64_t)nB + nC + nD), bytes);
}

bool MdlSizeBoneKeys(uint32_t nT, uint32_t nR, uint32_t nS, uint32_t* bytes) {
    // The leading 6 bytes are the three 16-bit counts themselves, which WalkBones has already read
    // and subtracts again. For nT 2, nR 1, nS 0 the block takes 6 + 32 + 20 = 58 bytes, of which
    // 52 remain to be skipped.
    return Fits(6 + 16ull * ((uint64_t)nT + nS) + 20ull * nR, bytes);
}

bool MdlSizeTexAnimKeys(uint32_t d, uint32_t e, uint32_t* bytes) {
    return Fits(4 + 16ull * ((uint64_t)d + e), bytes);
}

bool MdlSizeTrack(EMdlTrack kind, uint32_t keys, uint32_t* bytes) {
    // Indexed by EMdlTrack, so the order must follow that enum. The entries are one byte each,
    // which lets sizeof serve as the element count in the range check below.
    static const uint8_t s_valueBytes[] = {4, 4, 4, 1, 16}; // colour, float, cloud scale, alpha, vector
    if (kind >= sizeof(s_valueBytes))
        return false;
    // Each key costs 4 bytes plus its value, after an 8-byte header. Three alpha keys take 8 + 5 *
    // 3 = 23 bytes, three vector keys 8 + 20 * 3 = 68.
    return Fits(8 + (4ull + s_valueBytes[kind]) * keys, bytes);
}

bool MdlSizeVisTrack(uint32_t keys, uint32_t* bytes) {
    return Fits(12 + 4ull * keys, bytes);
}

bool MdlSizeDeformerSet(uint32_t bones, uint32_t* bytes) {
    return Fits(16 + 4ull * bones, bytes);
}

bool MdlSizeGeoset(const MdlGeoset& g, uint32_t* bytes) {
    MdlFvfLayout layout;
    // The vertex stride follows from the vertex format, so a format without a known layout leaves
    // the size undefined and the geoset is refused.
    if (!MdlFvfGetLayout(g.fvf, &layout))
        return false;
    // A count equal to the one before it adds no indices of its own. Counts of 300, 300, 120 give
    // 420 stored indices, while 300, 120, 300 give 720, because only neighbours are compared.
    uint64_t indices = g.indices[0];
    if (g.indices[1] != g.indices[0])
        indices += g.indices[1];
    if (g.indices[2] != g.indices[1])
        indices += g.indices[2];
    return Fits(36 + 2 * indices + (uint64_t)layout.stride * g.vertices + 4ull * g.groups + 4ull * g.boneTable +
                    12ull * g.locked,
                bytes);
}

bool MdlSizePackedCloth(const MdlPackedCloth& c, uint32_t* bytes) {
    // With this flag set the stored locked count is ignored and one 4-byte entry is counted for
    // every vertex.
    const uint64_t locked = c.flags & MDL_CLOTH_ALL_LOCKED ? c.vertices : c.locked;
    return Fits(31 + 4 * ((uint64_t)c.a + c.b + locked) + (uint64_t)c.vertices * (12 + 8ull * c.texSets) +
                    2ull * c.indices + 36ull * c.records36 + 3ull * c.weights,
                bytes);
}

// Adds up one cloth record including its fixed 46 bytes. Most arrays are summed in 16-bit units
// and doubled at the end, so an entry in words costs 4 bytes and an edge 8.
bool MdlSizeCloth(const MdlCloth& c, uint32_t* bytes) {
    uint64_t transitions = 0;
    if (!(c.flags & MDL_CLOTH_NO_LEVEL1)) {
        // Must come before the subtraction, which would otherwise wrap to a huge transition count.
        // With 100 vertices and 40 at level 1 there are 60 transitions of 18 bytes each, 1080 in
        // all.
        if (c.vertices1 > c.vertices)
            return false;
        transitions = (uint64_t)c.vertices - c.vertices1;
    }
    const uint64_t words = (uint64_t)c.a + c.b + c.locked + c.weights + 2 * ((uint64_t)c.edges0 + c.edges1);
    return Fits(46 + (uint64_t)c.vertices * (12 + 8ull * c.texSets) +
                    2 * (9 * (transitions + 2ull * c.records36) + 2 * words + c.indices1 + (uint64_t)c.indices0),
                bytes);
}

bool MdlSizeLightnings(uint32_t a, uint32_t b, uint32_t c, uint32_t* bytes) {
    return Fits(48ull * a + 24ull * b + 16ull * c, bytes);
}

bool MdlSizeStreaks(uint32_t a, uint32_t b, uint32_t* bytes) {
    return Fits(16ull * a + 84ull * b, bytes);
}

bool MdlSizeParticles(uint32_t clouds, uint32_t emitters, uint32_t items, uint32_t* bytes) {
    return Fits(88ull * clouds + 80ull * emitters + 24ull * items, bytes);
}

bool MdlSizeCollisionMesh(uint32_t x, uint32_t y, uint32_t* bytes) {
    return Fits(8 + 2ull * x + 12ull * y, bytes);
}

bool MdlSizeSection9Record(uint32_t x, uint32_t y, uint32_t* bytes) {
    return Fits(12 + 2ull * x + 12ull * y, bytes);
}

void MdlReportBadData(const char* check) {
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    LogMsgAnsi(LOG_ERROR, "Model: %s", check);
}

// ---- geometry walker -------------------------------------------------------------------------
namespace {

// Skips `count` records of `size` bytes.
bool SkipRecords(CMdlReader& r, uint64_t count, uint64_t size) {
    return r.Skip(count * size);
}

// Skips `count` records, each sized by its leading header through sizeOf.
template <class Header, class SizeOf>
bool SkipSizedRecords(CMdlReader& r, uint64_t count, SizeOf sizeOf) {
    // sizeOf returns the size of the whole record, header included, so only the rest is skipped. A
    // size below the header's would make that subtraction wrap, hence the comparison before it. A
    // huge count ends at the first header that no longer fits, since each turn consumes one.
    for (uint64_t i = 0; i < count; ++i) {
        Header header;
        uint32_t bytes;
        if (!r.Record(&header) || !sizeOf(header, &bytes) || bytes < MdlRecordSize<Header>() ||
            !r.Skip(bytes - MdlRecordSize<Header>()))
            return false;
    }
    return true;
}

bool WalkLayeredMtls(CMdlReader& r, const MdlGeomHeader& h) {
    // The limits are tested before the loop, so a damaged header is turned away without reading
    // any material.
    if (h.layeredMtls > 254 || h.layeredLayers > 127 || h.blitSlotFlag > 7)
        return false;
    uint32_t layers = 0;
    for (unsigned i = 0; i < h.layeredMtls; ++i) {
        MdlLayeredMtl m;
        if (!r.Record(&m))
            return false;
        layers += m.layerCount;
    }
    // The layers of consecutive materials are consecutive: the counts must add up.
    if (layers != h.layeredLayers)
        return false;
    // All material records come first and the layers follow as one block. Materials with 3 and 2
    // layers need a header total of 5, and then 45 bytes are skipped, or 50 when the blit slot
    // flag adds a byte per layer.
    return r.Skip((uint64_t)h.layeredLayers * (h.blitSlotFlag ? 10 : 9));
}

bool WalkBinaryMtls(CMdlReader& r, const MdlGeomHeader& h) {
    if (h.binaryMtls > 254 || h.binaryConsts > 255 || h.binaryXforms > 255 || h.blitSlotFlag > 7)
        return false;
    uint32_t consts = 0;
    for (unsigned i = 0; i < h.binaryMtls; ++i) {
        MdlBinaryMtl m;
        if (!r.Record(&m))
            return false;
        consts += m.constCount;
    }
    // The header total drives both the constant records and the strings below, so it has to equal
    // the sum over the materials before it is used.
    if (consts != h.binaryConsts)
        return false;
    // The order is fixed: layers, 8-byte constant records, one narrow string per constant, then
    // the transforms. The strings have no stored length in the header, so each must be walked to
    // find where the transforms begin.
    if (!r.Skip((uint64_t)h.binaryLayers * (h.blitSlotFlag ? 4 : 3)) || !r.Skip(8ull * h.binaryConsts))
        return false;
    for (unsigned i = 0; i < h.binaryConsts; ++i)
        if (!r.SkipNarrowString())
            return false;
    return r.Skip(8ull * h.binaryXforms);
}

bool WalkCloths(CMdlReader& r, uint32_t* count) {
    uint32_t size;
    // The byte size and the count come before the data, and the size does not include these two
    // words. A section flagged as present must hold at least one cloth.
    if (!r.U32(&size) || !r.U32(count) || !*count)
        return false;
    const uint8_t* data = r.Take(size);
    if (!data)
        return false;
    // A separate reader over exactly the declared bytes keeps a damaged cloth from running into
    // the next section. The cloths must also fill that range completely, otherwise the size and
    // the records disagree.
    CMdlReader cloths(data, size);
    if (!SkipSizedRecords<MdlCloth>(cloths, *count, [](const MdlCloth& c, uint32_t* b) { return MdlSizeCloth(c, b); }))
        return false;
    return cloths.Left() == 0;
}

bool WalkLightnings(CMdlReader& r, uint32_t a) {
    if (!a)
        return false;
    // The source and target records follow after all the lightning records, so their totals are
    // gathered first and skipped in one step. A section whose sources or targets add up to zero is
    // refused.
    uint64_t sources = 0, targets = 0;
    for (uint32_t i = 0; i < a; ++i) {
        MdlLightning l;
        if (!r.Record(&l))
            return false;
        sources += l.sources;
        targets += l.targets;
    }
    return sources && targets && r.Skip(24 * sources + 16 * targets);
}

// Serves two sections whose records differ only by one extra word in front. That word is read to
// move past it and is not interpreted.
bool WalkMeshes(CMdlReader& r, uint32_t n, bool withLeadingWord) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t z, x, y, bytes;
        if ((withLeadingWord && !r.U32(&z)) || !r.U32(&x) || !r.U32(&y) || !x || !y)
            return false;
        if (!(withLeadingWord ? MdlSizeSection9Record(x, y, &bytes) : MdlSizeCollisionMesh(x, y, &bytes)))
            return false;
        // The size formulas count the words already read, 12 or 8 bytes, so these are taken off.
        // Without the leading word, x 6 and y 4 give 8 + 12 + 48 = 68 bytes, of which 60 are
        // skipped.
        if (!r.Skip(bytes - (withLeadingWord ? 12 : 8)))
            return false;
    }
    return true;
}

bool WalkVisLists(CMdlReader& r, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t k;
        // An empty list is valid and takes just its count word; otherwise 8 bytes follow per
        // entry.
        if (!r.U32(&k) || !r.Skip(8ull * k))
            return false;
    }
    return true;
}

bool WalkParticles(CMdlReader& r, const MdlGeomHeaderEx& h) {
    if (!h.particleBytes)
        return true; // no particle data
    uint32_t size;
    // The size is worked out from the three counts and must equal the one stored in the header.
    // One cloud, two emitters and three items need 88 + 160 + 72 = 320 bytes.
    if (!h.clouds || !h.cloudEmitters || !MdlSizeParticles(h.clouds, h.cloudEmitters, h.particleItems, &size) ||
        size != h.particleBytes)
        return false;
    return r.Skip(size);
}

// Walks one section; *present and *count describe it.
bool WalkGeomSection(unsigned s, const MdlGeomHeaderEx& h, CMdlReader& r, bool* present, uint32_t* count) {
    // The two material sections have no flag, so their presence follows from their counts. For
    // flagged sections a cleared flag overrides the header count: *count becomes 0 and nothing is
    // consumed.
    const uint32_t flag = MDL_GEOM_SECTION_FLAG[s];
    *present = flag ? (h.sections & flag) != 0 : (s == MDL_GS_LAYERED_MTLS ? h.layeredMtls : h.binaryMtls) != 0;
    switch (s) {
        case MDL_GS_LIGHTS:
            *count = *present ? h.lights : 0;
            return *count <= 4 && SkipRecords(r, *count, MdlRecordSize<MdlLight>());
        case MDL_GS_LIGHT_ANIMS:
            *count = *present ? h.lightAnims : 0;
            return SkipSizedRecords<MdlLightAnimHeader>(r, *count, [](const MdlLightAnimHeader& a, uint32_t* b) {
                return MdlSizeLightAnim(a.colorKeys, a.intensityKeys, a.rangeStartKeys, a.rangeEndKeys, b);
            });
        case MDL_GS_LAYERED_MTLS:
            *count = h.layeredMtls;
            return !*present || WalkLayeredMtls(r, h);
        case MDL_GS_BINARY_MTLS:
            *count = h.binaryMtls;
            return !*present || WalkBinaryMtls(r, h);
        case MDL_GS_CLOTHS:
            *count = 0;
            return !*present || WalkCloths(r, count);
        case MDL_GS_LIGHTNINGS:
            *count = *present ? h.lightnings : 0;
            return !*present || WalkLightnings(r, *count);
        case MDL_GS_GEOSETS:
            *count = *present ? h.geosets : 0;
            return *count <= 254 && SkipSizedRecords<MdlGeoset>(
                                        r, *count, [](const MdlGeoset& g, uint32_t* b) { return MdlSizeGeoset(g, b); });
        case MDL_GS_COLLISION_MESHES:
            *count = *present ? h.collisionMeshes : 0;
            return WalkMeshes(r, *count, false);
        case MDL_GS_SECTION9:
            *count = *present ? h.section9 : 0;
            return WalkMeshes(r, *count, true);
        case MDL_GS_STREAKS:
            *count = *present ? h.streaks : 0;
            if (!*present)
                return true;
            return h.streaks >= 1 && h.streaks <= 32 && h.streakEmitters >= 1 &&
                   r.Skip(16ull * h.streaks + 84ull * h.streakEmitters);
        case MDL_GS_VIS_LISTS:
            *count = *present ? h.visLists : 0;
            return WalkVisLists(r, *count);
        case MDL_GS_PARTICLES:
            *count = *present && h.particleBytes ? h.clouds : 0;
            return !*present || WalkParticles(r, h);
    }
    return false;
}

// Looked up by section number, so the order must match the MDL_GS_ values. The last two entries
// name failures outside the sections themselves.
const char* const s_geomSectionNames[] = {
    "lights",  "light animations", "layered materials", "binary materials", "cloths",           "lightnings",
    "geosets", "collision meshes", "section 9",         "streaks",          "visibility lists", "particle clouds",
    "header",  "end of chunk",
};
const char* const s_skelSectionNames[] = {
    "cylinders",
    "action points",
    "bones",
    "visibility tracks",
    "sequence events",
    "sequences",
    "deformer sets",
    "sound events",
    "texture animations",
    "colour tracks",
    "cloud scale tracks",
    "float tracks",
    "alpha tracks",
    "vector tracks",
    "spawn events",
    "header",
};

} // namespace

// Walks the sections in index order, which is their order in the chunk, as each one starts where
// the previous ended. On failure, walk->failed names the culprit and the sections before it keep
// valid offsets and sizes.
bool MdlWalkGeometry(const void* chunk, uint32_t bytes, MdlGeomWalk* walk) {
    memset(walk, 0, sizeof(*walk));
    walk->failed = MDL_GS_NONE;
    // A chunk of at most 4 bytes counts as an empty model part and succeeds without its contents
    // being read.
    if (bytes <= 4) {
        walk->empty = true;
        return true;
    }
    CMdlReader r(chunk, bytes);
    if (!r.Record(&walk->header)) {
        walk->failed = MDL_GS_HEADER;
        return false;
    }
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s) {
        MdlSection& section = walk->sections[s];
        section.offset = (uint32_t)r.Offset();
        if (!WalkGeomSection(s, walk->header, r, &section.present, &section.count) || r.Failed()) {
            walk->failed = (uint8_t)s;
            return false;
        }
        section.bytes = (uint32_t)r.Offset() - section.offset;
    }
    // Bytes left after the last section mean that some count was wrong, so the geometry is
    // refused. The skeleton walker is more lenient here.
    if (r.Left()) {
        walk->failed = MDL_GS_END;
        return false;
    }
    return true;
}

const char* MdlGeomSectionName(unsigned section) {
    return section < sizeof(s_geomSectionNames) / sizeof(*s_geomSectionNames) ? s_geomSectionNames[section] : "none";
}

// ---- skeleton walker ---------------------------------------------------------------------------
namespace {

bool WalkBones(CMdlReader& r, uint32_t n) {
    if (!SkipRecords(r, n, MdlRecordSize<MdlBone>()))
        return false;
    // The bone records stand together in front; the key blocks follow in the same bone order, each
    // opened by its own three counts. A bone without keys still has those 6 bytes.
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t t, q, s;
        uint32_t bytes;
        if (!r.U16(&t) || !r.U16(&q) || !r.U16(&s) || !MdlSizeBoneKeys(t, q, s, &bytes) || !r.Skip(bytes - 6))
            return false;
    }
    return true;
}

bool WalkTexAnims(CMdlReader& r, uint32_t n) {
    if (!SkipRecords(r, n, MdlRecordSize<MdlTexAnim>()))
        return false;
    // Same arrangement as for the bones: all records first, then one key block each, with two
    // 16-bit counts at its head.
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t d, e;
        uint32_t bytes;
        if (!r.U16(&d) || !r.U16(&e) || !MdlSizeTexAnimKeys(d, e, &bytes) || !r.Skip(bytes - 4))
            return false;
    }
    return true;
}

bool WalkTracks(CMdlReader& r, uint32_t n, EMdlTrack kind) {
    return SkipSizedRecords<MdlTrackHeader>(
        r, n, [kind](const MdlTrackHeader& t, uint32_t* b) { return MdlSizeTrack(kind, t.keys, b); });
}

// A visibility track of more keys than a 16-bit key index can reach is damage.
constexpr uint32_t kMaxVisKeys = 65535;

bool WalkSkelSection(unsigned s, const MdlSkelHeaderEx& h, CMdlReader& r, uint32_t* count) {
    switch (s) {
        case MDL_SS_CYLINDERS:
            *count = h.cylinders;
            return SkipRecords(r, *count, MdlRecordSize<MdlCylinder>());
        case MDL_SS_ACTION_POINTS:
            *count = h.actionPoints;
            return SkipRecords(r, *count, MdlRecordSize<MdlActionPoint>());
        case MDL_SS_BONES:
            *count = h.bones;
            return WalkBones(r, *count);
        case MDL_SS_VIS_TRACKS:
            *count = h.visTracks;
            return SkipSizedRecords<MdlVisTrackHeader>(r, *count, [](const MdlVisTrackHeader& t, uint32_t* b) {
                // The key limit is tested before the size, so an excessive count fails even if the
                // chunk is long enough to hold it.
                return t.keys <= kMaxVisKeys && MdlSizeVisTrack(t.keys, b);
            });
        case MDL_SS_SEQ_EVENTS:
            *count = h.seqEvents;
            return SkipRecords(r, *count, 5);
        case MDL_SS_SEQUENCES:
            *count = h.sequences;
            return SkipRecords(r, *count, MdlRecordSize<MdlSequence>());
        case MDL_SS_DEFORMERS:
            *count = h.deformerSets;
            return SkipSizedRecords<MdlDeformerHeader>(
                r, *count, [](const MdlDeformerHeader& d, uint32_t* b) { return MdlSizeDeformerSet(d.bones, b); });
        case MDL_SS_SOUND_EVENTS:
            *count = h.soundEvents;
            // The section holds three runs, a 4-byte word and a sound record per event plus the
            // triples, which have a count of their own. They are skipped together, so
            // section.bytes covers the triples while *count gives the events only.
            return r.Skip((4ull + MdlRecordSize<MdlSound>()) * h.soundEvents +
                          (uint64_t)MdlRecordSize<MdlTriple>() * h.triples);
        case MDL_SS_TEX_ANIMS:
            *count = h.texAnims;
            return WalkTexAnims(r, *count);
        case MDL_SS_COLOR_TRACKS:
            *count = h.colorTracks;
            return WalkTracks(r, *count, MDL_TRACK_COLOR);
        case MDL_SS_CLOUD_SCALE_TRACKS:
            *count = h.cloudScaleTracks;
            return WalkTracks(r, *count, MDL_TRACK_CLOUD_SCALE);
        case MDL_SS_FLOAT_TRACKS:
            *count = h.floatTracks;
            return WalkTracks(r, *count, MDL_TRACK_FLOAT);
        case MDL_SS_ALPHA_TRACKS:
            *count = h.alphaTracks;
            return WalkTracks(r, *count, MDL_TRACK_ALPHA);
        case MDL_SS_VECTOR_TRACKS:
            *count = h.vectorTracks;
            return WalkTracks(r, *count, MDL_TRACK_VECTOR);
        case MDL_SS_SPAWN_EVENTS:
            *count = h.spawnEvents;
            return SkipRecords(r, *count, 4 + MdlRecordSize<MdlSpawn>());
    }
    return false;
}

} // namespace

// Works like MdlWalkGeometry, but skeleton sections have no flags: a section is present when its
// count is not zero.
bool MdlWalkSkeleton(const void* chunk, uint32_t bytes, MdlSkelWalk* walk) {
    memset(walk, 0, sizeof(*walk));
    walk->failed = MDL_SS_NONE;
    if (bytes <= 4) {
        walk->empty = true;
        walk->endsExactly = true;
        return true;
    }
    CMdlReader r(chunk, bytes);
    if (!r.Record(&walk->header)) {
        walk->failed = MDL_SS_HEADER;
        return false;
    }
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s) {
        MdlSection& section = walk->sections[s];
        section.offset = (uint32_t)r.Offset();
        if (!WalkSkelSection(s, walk->header, r, &section.count) || r.Failed()) {
            walk->failed = (uint8_t)s;
            return false;
        }
        section.present = section.count != 0;
        section.bytes = (uint32_t)r.Offset() - section.offset;
    }
    // Trailing bytes do not fail the walk. They are reported through extraBytes and endsExactly,
    // so a caller that needs an exact fit must check these itself.
    walk->extraBytes = (uint32_t)r.Left();
    walk->endsExactly = walk->extraBytes == 0;
    return true;
}

const char* MdlSkelSectionName(unsigned section) {
    return section < sizeof(s_skelSectionNames) / sizeof(*s_skelSectionNames) ? s_skelSectionNames[section] : "none";
}

// ---- name lists and pictures -------------------------------------------------------------------

bool MdlReadNameList(const void* chunk, uint32_t bytes, bool compressed, MdlNameList* list) {
    // Clearing first means that every early return leaves a defined list. The present flag is set
    // only on success, so it tells an absent or rejected list from one that was read.
    memset(list, 0, sizeof(*list));
    if (!bytes || !chunk)
        return true; // absent: an empty list
    CMdlReader r(chunk, bytes);
    // The compressed form has a version word in front of the count; the other form starts with the
    // count directly.
    if (compressed) {
        uint32_t version;
        if (!r.U32(&version) || version != MDL_NAME_LIST_VERSION)
            return false;
        if (!r.Left()) {
            list->present = true; // the version word alone: no names
            return true;
        }
    }
    if (!r.U32(&list->count))
        return false;
    const size_t start = r.Offset();
    // Walking every string here proves that each one ends inside the chunk. MdlNameListNext relies
    // on that, as it has no length to check against.
    for (uint32_t i = 0; i < list->count; ++i)
        if (!r.SkipWideString())
            return false;
    list->present = true;
    // The names are not copied: first points into the chunk, which must stay in memory as long as
    // the list is used.
    list->first = r.Data() + start;
    list->bytes = (uint32_t)(r.Offset() - start);
    return true;
}

// Copies one name and moves the cursor to the next. Call it at most list.count times, starting
// from list.first, because it stops only at a terminator.
void MdlNameListNext(const uint8_t** cursor, char16_t* out, unsigned outChars) {
    const uint8_t* p = *cursor;
    unsigned n = 0;
    for (;; p += 2) {
        // Characters are put together from single bytes, low byte first, so the name may start at
        // an odd address.
        const char16_t c = (char16_t)(p[0] | p[1] << 8);
        // One place is kept for the terminator. A name that is too long is cut but still read to
        // its end, so the cursor stays right: with outChars 4, "abcdef" gives "abc". With outChars
        // 0 nothing is written and the name is just passed over.
        if (n + 1 < outChars)
            out[n++] = c;
        if (!c)
            break;
    }
    if (outChars)
        out[n < outChars ? n : outChars - 1] = 0;
    *cursor = p + 2;
}

bool MdlPictureGetImage(const void* chunk, uint32_t bytes, const uint8_t** image, uint32_t* imageBytes) {
    *image = nullptr;
    *imageBytes = 0;
    CMdlReader r(chunk, bytes);
    uint32_t w0, w1, w2, offset;
    if (!r.U32(&w0) || !r.U32(&w1) || !r.U32(&w2) || !r.U32(&offset))
        return false;
    // An offset of at least 16 keeps the range that starts at byte 16 inside the chunk, and an
    // offset below bytes leaves at least one byte of image. For 100 bytes and offset 20 the result
    // is 80 bytes from 16, ending at 96.
    if (w0 != 1 || w2 != 1 || offset < 16 || offset >= bytes)
        return false;
    // The image starts at byte 16 whatever the offset says; its length is counted from
    // the offset. Both agree for every file the tools write (offset 16).
    *image = (const uint8_t*)chunk + 16;
    *imageBytes = bytes - offset;
    return true;
}
