// The model file loader: a file with every section read into its two records and
// cached, the result codes of damaged files (one patched file per code), the
// skeleton's second expansion and its animation files, the impostor and animated
// rules, the geometry flags, and the conversion of the effects file's layers.
#include "Tests/Engine/Model/MdlLoadFixture.h"

#include <atomic>

namespace MdlLoadTestLocal {

namespace {

// The archive id of the test model, which the log shows as 0x001234. One test also uses the two
// ids after it.
constexpr uint32_t kFileId = 0x1234;

// Overwrites size bytes in place, low byte first: 0x1234 in 2 bytes becomes 34 12. The length
// stays the same, so a patched count disagrees with the data it counts. The caller has to keep at
// + size within the string, as nothing checks it here.
void Patch(std::string* bytes, size_t at, uint32_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i)
        (*bytes)[at + i] = (char)(value >> (8 * i));
}

// The returned string is a copy that ends at the terminator, so the local buffer may go out of
// scope.
std::u16string Pseudo(uint32_t fileId) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    return path;
}

class MdlLoadTest : public MdlLoadFixture {
protected:
    // The trace is a process-wide hook that would outlive the fixture and count the reads of later
    // tests. It is taken out for every test, also for those that never set it.
    void TearDown() override {
        W9xFileSetTrace(nullptr);
        MdlLoadFixture::TearDown();
    }
    // Static because the trace is installed as a plain function. Notifications other than reads
    // are ignored.
    static void CountReads(uint32_t code, uint64_t, uint32_t) {
        if (code == NOTIFY_FILE_READ)
            ++s_reads;
    }
    // A loose file whose expanded chunk is replaced by the given bytes.
    std::u16string LooseWith(const std::string& name, const MdlDesc& desc, uint32_t chunkId, const std::string& chunk) {
        return Loose(name, MdlWriteExpandedFileWith(desc, chunkId, chunk));
    }
    // Atomic, so that the hook may be called from another thread than the test's. It is shared by
    // all tests, so a test sets it to 0 before counting.
    static inline std::atomic<int> s_reads{0};
    // Numbers the loose files of a test. Records are cached by name, so two cases under one name
    // would share the first case's records. Starting at 0 in each test does no harm, since the
    // fixture empties the cache in between.
    unsigned m_files = 0;
};

// ---- a file with every section -------------------------------------------------------------

TEST_F(MdlLoadTest, AFileWithEverySectionLoadsIntoTwoRecordsAsDescribedAndIsReadOnce) {
    CArchiveBuilder builder;
    MdlAddToArchive(&builder, kFileId, MdlDescSample());
    UseArchive(builder);
    // Reset and hooked only after the archive has been built and opened, so that the count covers
    // the load alone.
    s_reads = 0;
    W9xFileSetTrace(CountReads);
    const std::u16string name = Pseudo(kFileId);
    Loaded a = Load(name);
    ASSERT_TRUE(a.g && a.s);
    EXPECT_EQ(FailureCode(), 0u);
    // Shows that the hook does see the loader's reads; without this the count of 0 at the end
    // would prove nothing.
    EXPECT_GT(s_reads.load(), 0);
    const CModelGeometryRecord& g = *a.g;
    const ModelSkeletonFields& s = a.s->m_s;

    // Counts of every section.
    const struct {
        // Some of these counts are sums that the checks below take apart: 3 layered layers are 1
        // of the first material and 2 of the second, and 3 sequence events are 2 of the first
        // sequence and 1 of the second.
        const char* what;
        uint32_t got, expected;
    } counts[] = {
        {"lights", g.m_lightCount, 2},
        {"light animations", g.m_lightAnimCount, 1},
        {"layered materials", g.m_layeredMtlCount, 2},
        {"layered layers", g.m_layeredLayerCount, 3},
        {"binary materials", g.m_binaryMtls.mtlCount, 1},
        {"binary layers", g.m_binaryMtls.layerCount, 2},
        {"binary constants", g.m_binaryMtls.constCount, 2},
        {"binary transforms", g.m_binaryMtls.xformCount, 1},
        {"cloths", g.m_clothCount, 1},
        {"lightnings", g.m_lightningCount, 1},
        {"lightning sources", g.m_lightningSourceCount, 2},
        {"lightning targets", g.m_lightningTargetCount, 1},
        {"geosets", g.m_geoCount, 2},
        {"collision layers", g.m_collisionCount, 1},
        {"streaks", g.m_streakObjCount, 1},
        {"streak emitters", g.m_streakCount, 2},
        {"visibility lists", g.m_visListCount, 2},
        {"clouds", g.m_cloudCount, 1},
        {"cloud emitters", g.m_emitterCount, 2},
        {"particle items", g.m_particleItemCount, 1},
        {"textures", g.m_textureCount, 2},
        {"material files", g.m_materialFileCount, 1},
        {"transform slots", g.m_transformSlotCount, 3},
        {"geometry flags", g.m_geometryFlags, 0xF},
        {"sequences", s.m_seqCount, 2},
        {"sequence events", s.m_seqEventCount, 3},
        {"bones", s.m_boneCount, 2},
        {"action points", s.m_actionPointCount, 1},
        {"visibility tracks", s.m_visTrackCount, 1},
        {"deformer sets", s.m_deformerCount, 1},
        {"sound events", s.m_soundEventCount, 3},
        {"triples", s.m_tripleCount, 1},
        {"texture animations", s.m_texAnimCount, 1},
        {"colour tracks", s.m_colorTracks.count, 1},
        {"float tracks", s.m_floatTracks.count, 1},
        {"alpha tracks", s.m_alphaTracks.count, 1},
        {"vector tracks", s.m_vectorTracks.count, 1},
        {"cloud scale tracks", s.m_cloudScaleTracks.count, 1},
        {"spawn events", s.m_spawnCount, 1},
        {"sound paths", s.m_soundPaths.count, 1},
        {"spawn files", s.m_spawnFiles.count, 1},
        {"skeleton flags (animated, no impostors)", s.m_skeletonFlags, MODEL_SKELETON_FLAG_ANIMATED},
    };
    for (const auto& c : counts)
        EXPECT_EQ(c.got, c.expected) << c.what;

    // Materials and layers in their run-time words.
    const ModelLayeredMtl m0 = g.m_layeredMtls[0], m1 = g.m_layeredMtls[1];
    EXPECT_EQ((std::vector<uint32_t>{m0.flags, m0.flags2, m0.layerCount, m0.sortOrder, m0.colorTrackHash}),
              (std::vector<uint32_t>{0x80, 0x8 /* the cloud's material */, 1, 3, 0xABCD}));
    // Bit 0x8 stays clear here, because the cloud uses the first material and not this one.
    EXPECT_EQ((std::vector<uint32_t>{m1.flags2, m1.layerCount}), (std::vector<uint32_t>{0, 2}));
    // One row for each layer: row 0 belongs to the first material, rows 1 and 2 to the second. The
    // record keeps the words the other way round, one array for each kind of word with the layer
    // as index, so the loop below swaps the two indices.
    const uint32_t layerWords[3][MODEL_LAYER_ARRAYS] = {
        // blit slot, flags, set, transform hash, transform slot, operation, texture
        {1, 0x200000, (uint32_t)-1, 0x77, 0, 7, 0x81},
        {1, 0x200000, (uint32_t)-1, 0x77, 0, 7, 0x81},
        {6 /* slot 4 wants a cube */, 0x40000, 1, 0, 0, 6, 1},
    };
    for (unsigned layer = 0; layer < 3; ++layer)
        for (unsigned a = 0; a < MODEL_LAYER_ARRAYS; ++a)
            EXPECT_EQ(g.m_layers[a][layer], layerWords[layer][a]) << "layer " << layer << ", array " << a;
    const ModelBinaryMtl b = g.m_binaryMtls.mtls[0];
    // The constants are a half-open range: first 0 and end 2 cover the two constants 0 and 1.
    EXPECT_EQ((std::vector<uint32_t>{b.flags, b.flags2, b.fileIndex, b.layerCount, b.colorTrackHash, b.firstConst,
                                     b.endConst, b.xformCount}),
              (std::vector<uint32_t>{0x20000, 0x3, 0, 2, 0x1234, 0, 2, 1}));
    EXPECT_EQ(g.m_binaryMtls.layers[0].blitSlot, 2u);
    EXPECT_EQ(g.m_binaryMtls.layers[0].texIndex, 0x80u);
    EXPECT_EQ(g.m_binaryMtls.layers[1].blitSlot, 6u);
    EXPECT_STREQ(g.m_binaryMtls.consts[1].name, "tint");
    // The id is not a number of the file; it has to equal what the graphics core answers for the
    // name.
    EXPECT_EQ(g.m_binaryMtls.consts[1].constId, GrMatConstGetId("tint"));
    EXPECT_EQ(g.m_binaryMtls.consts[0].trackHash, 0xC0C0u);
    EXPECT_EQ(g.m_binaryMtls.xforms[0].hash, 0x99u);

    // Vertex formats in the graphics core's words, index levels.
    EXPECT_EQ(g.m_geosets[0].header.fvf, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1));
    // The two geosets differ in their vertex formats, so a conversion that dropped the tangents or
    // the second coordinate set would show here.
    EXPECT_EQ(g.m_geosets[1].header.fvf,
              GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(2));
    EXPECT_EQ(g.m_geosets[0].header.indices[0], 6u);
    // This compares the pointers and not the indices: both levels use one list, so a write through
    // one is seen through the other.
    EXPECT_EQ(g.m_geosets[0].indices[2], g.m_geosets[0].indices[1]) << "level 2 shares level 1's list";
    EXPECT_EQ(g.m_geosets[0].boneTable[2], 2u);
    EXPECT_TRUE(g.m_collisionGeosets[0]);
    EXPECT_EQ(std::u16string(g.m_textureNames[1]), u"Textures\\stone.dds");

    // Light animation times in ticks.
    const ModelLightAnim& anim = g.m_lightAnims[0];
    EXPECT_EQ(anim.times[0][0], 50000u);
    EXPECT_EQ(anim.times[1][1], 100000u);
    EXPECT_EQ(anim.times[3][0], 25000u);
    EXPECT_EQ(anim.values[2][0], 40.0f);

    // Sequences with their events.
    EXPECT_EQ(s.m_sequences[0].eventCount, 2u);
    // The sequences point into one shared event array. The first owns events 0 and 1, so the
    // second has to start at event 2.
    EXPECT_EQ(s.m_sequences[0].firstEvent, &s.m_seqEvents[0]);
    EXPECT_EQ(s.m_sequences[1].eventCount, 1u);
    EXPECT_EQ(s.m_sequences[1].firstEvent, &s.m_seqEvents[2]);
    EXPECT_EQ(s.m_sequences[1].loopOffset, 500u);
    EXPECT_EQ(s.m_seqEvents[1].kind, 2u);
    EXPECT_FLOAT_EQ(s.m_seqEvents[1].time, 0.002f);
    EXPECT_EQ(s.m_bones[0].keys->rotationKeys, 2u);
    EXPECT_EQ(s.m_rootDepth, 2);
    // The first value of a cylinder is its radius and the second its top.
    EXPECT_EQ(s.m_cylinders[1][0], 10.0f);
    EXPECT_EQ(s.m_cylinders[2][1], 72.0f) << "no third cylinder: the first";
    EXPECT_EQ(s.m_impostorDistance, 3000.0f);
    EXPECT_EQ(s.m_colorTracks.tracks[0][0], 0xABCDu);
    EXPECT_EQ(s.m_spawnTimes[0], MDL_SPAWN_AT_BUILD);

    // The particle arrays after the emitter sort (keys 9, 3 become 3, 9).
    EXPECT_EQ(g.m_emitters[0].sortKey, 3u);
    EXPECT_EQ(g.m_emitters[1].sortKey, 9u);
    EXPECT_EQ(g.m_emitterCloud[1], 0u);
    // Ordinals are given in sorted order. The emitter with key 9 stood first in the file but has
    // ordinal 1 here, so code that pairs an emitter with its cloud's list has to go by this array
    // and not by the file's order.
    EXPECT_EQ(g.m_emitterOrdinal[0], 0u);
    EXPECT_EQ(g.m_emitterOrdinal[1], 1u);
    EXPECT_EQ(g.m_particleItemValues[0], 3u);
    EXPECT_EQ(g.m_visLists[0].count, 2u);
    EXPECT_EQ(g.m_visLists[0].objects[1].type, 2u);

    // Loaded again: the same records, no read.
    s_reads = 0;
    Loaded b2 = Load(name);
    // Equal pointers: both callers share one record, and a change made through one is seen by the
    // other.
    EXPECT_EQ(b2.g, a.g);
    EXPECT_EQ(b2.s, a.s);
    EXPECT_EQ(s_reads.load(), 0);
}

TEST_F(MdlLoadTest, SectionNineIsSteppedOverAndFilesWithoutItReadAsBefore) {
    // Both passes expect the same values. If section 9 were stepped over by a wrong length, the
    // data behind it would be read from the wrong place in the first pass only.
    for (bool withSection9 : {true, false}) {
        SCOPED_TRACE(withSection9);
        MdlDesc desc = MdlDescSample();
        if (!withSection9)
            MdlDescClearGeomSection(&desc.geometry, MDL_GS_SECTION9);
        // Each pass needs its own file name, or the second would be answered from the cache with
        // the records of the first.
        Loaded a = Load(Loose(withSection9 ? "nine.mdl" : "plain.mdl", desc));
        EXPECT_EQ(FailureCode(), 0u);
        EXPECT_EQ(a.g->m_streakObjCount, 1u);
        EXPECT_EQ(a.g->m_streakEmitters[1].colorHash, 0xC0C0u);
        EXPECT_EQ(a.g->m_visLists[0].objects[0].index, 1u);
        EXPECT_EQ(a.g->m_cloudCount, 1u);
        EXPECT_EQ(a.g->m_particleItems[0].friction, 0.5f);
    }
}

// ---- result codes of damaged files ---------------------------------------------------------

TEST_F(MdlLoadTest, DamagedGeometryFailsWithItsSectionsCodeAndStaysCachedEmpty) {
    const MdlDesc sample = MdlDescSample();
    // The intact chunk serves as the base of the patches, and its section table gives the
    // positions that depend on the sample's contents. Plain numbers below are positions in the
    // header.
    const MdlWrittenGeometry written = MdlWriteGeometryExpanded(sample);
    struct Case {
        const char* what;
        unsigned code;
        std::string chunk;
        // Set when the chunk was written for a description without material files. The file built
        // around the chunk must then list none either, or the index in the chunk would be valid
        // again.
        bool noMaterialFiles = false;
    };
    std::vector<Case> cases;
    // Damages the finished bytes, for counts and sizes that disagree with the data.
    auto patched = [&](const char* what, unsigned code, size_t at, uint32_t value, unsigned size) {
        std::string bytes = written.bytes;
        Patch(&bytes, at, value, size);
        cases.push_back({what, code, bytes});
    };
    // Damages the description and writes it anew, for files whose sizes all agree but whose
    // contents break a rule. The edit is a plain function pointer, so the lambdas passed in cannot
    // capture anything.
    auto described = [&](const char* what, unsigned code, void (*edit)(MdlDesc*)) {
        MdlDesc desc = MdlDescSample();
        edit(&desc);
        cases.push_back({what, code, MdlWriteGeometryExpanded(desc).bytes, desc.materials.empty()});
    };
    patched("version 37", 6, 0, 37, 4);
    // One byte less than the 84 that the geometry header takes.
    cases.push_back({"short header", 3, written.bytes.substr(0, 83)});
    patched("255 layered materials", 11, 24, 255, 1);
    patched("128 layers", 11, 28, 128, 1);
    patched("blit flag 8", 11, 32, 8, 4);
    // The materials use 1 + 2 = 3 layers while the header now says 2. The two have to be equal; a
    // sum that merely differs is already a failure.
    patched("layer counts that miss N", 11, 28, 2, 1);
    // The sample lists two textures, so 5 is beyond them. The same index passes in the next test,
    // where the layer's flags say that it takes no texture from the list.
    described("texture index beyond the list", 11, [](MdlDesc* d) { d->geometry.layered[1].layers[1].texture = 5; });
    described("binary material file beyond the list", 11, [](MdlDesc* d) { d->materials.clear(); });
    // The material now claims 1 layer while the header still counts 2.
    patched("binary layer counts that miss M", 11,
            written.sections[MDL_GS_BINARY_MTLS].offset + 6 /* the material's layer count */, 1, 1);
    // Even at one byte a key, this count asks for 256 MiB from a chunk of a few sections.
    patched("light animation keys beyond the chunk", 20,
            written.sections[MDL_GS_LIGHT_ANIMS].offset + 8 /* colour keys */, 0x10000000, 4);
    patched("cloth size beyond the chunk", 16, written.sections[MDL_GS_CLOTHS].offset, 0x7FFFFFFF, 4);
    described("lightning without sources", 27, [](MdlDesc* d) { d->geometry.lightnings[0].sources.clear(); });
    patched("255 geosets", 14, 68, 255, 4);
    described("triangle index beyond the vertices", 14, [](MdlDesc* d) { d->geometry.geosets[0].levels[0][4] = 9; });
    // The geoset has three vertices, so 0 to 2 are valid and 3 is the first index beyond them. The
    // check has to cover the lower detail levels as well as level 0.
    described("level 2 index beyond the vertices", 14,
              [](MdlDesc* d) { d->geometry.geosets[1].levels[2] = {0, 1, 2, 0, 1, 3}; });
    described("collision index beyond the vertices", 14,
              [](MdlDesc* d) { d->geometry.collisionMeshes[0].indices[2] = 3; });
    described("streaks without emitters", 29, [](MdlDesc* d) { d->geometry.streakEmitters.clear(); });
    patched("a cut visibility list", 28, written.sections[MDL_GS_VIS_LISTS].offset, 1000, 4);
    // The size must match exactly: one byte too many fails even though it is far from reaching
    // past any sensible limit.
    patched("particle size off by one", 15, 52, written.sections[MDL_GS_PARTICLES].bytes + 1, 4);
    // The sample has two emitters, so a cloud that claims three runs past them.
    patched("cloud emitters beyond the emitters", 15,
            written.sections[MDL_GS_PARTICLES].offset + 80 /* the cloud's emitter count */, 3, 4);
    // The sample has two layered materials and one binary material, so 3 is beyond them even when
    // both kinds are counted together.
    described("cloud material beyond the materials", 15, [](MdlDesc* d) { d->geometry.clouds[0].record.material = 3; });
    // Adding the character appends one real zero byte. The sections have to use up the chunk to
    // its last byte.
    cases.push_back({"a byte after the last section", 4, written.bytes + '\0'});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // FailureCode takes the last failure in the log, so without this a case that logged
        // nothing would pass with the code of the case before it.
        s_log.clear();
        MdlDesc desc = MdlDescSample();
        if (c.noMaterialFiles)
            desc.materials.clear();
        // A new name for each case, since a failed file stays in the cache under its name.
        const std::u16string name =
            LooseWith("geometry" + std::to_string(m_files++) + ".mdl", desc, MDL_CHUNK_GEOMETRY, c.chunk);
        Loaded a = Load(name);
        EXPECT_EQ(FailureCode(), c.code);
        // Torn down to empty, still cached, still marked loose.
        EXPECT_EQ(a.g->m_geoCount, 0u);
        EXPECT_EQ(a.g->m_layeredMtls, nullptr);
        EXPECT_EQ(a.g->m_geometryFlags, (uint32_t)MODEL_GEOMETRY_FLAG_LOOSE_FILE);
        EXPECT_TRUE(ModelFileIsLoaded(name.c_str()));
        EXPECT_EQ(a.s->m_s.m_seqCount, 2u) << "the skeleton is read apart";
    }
}

TEST_F(MdlLoadTest, ALayerThatTakesNoTextureFromTheListMayNameAnyIndex) {
    // Layer 1 of the second material is entry 2 in the layer arrays, after the first material's
    // single layer and the second's layer 0.
    MdlDesc desc = MdlDescSample();
    desc.geometry.layered[1].layers[1].texture = 5;
    desc.geometry.layered[1].layers[1].flags = 0x10; // no texture of the list
    Loaded a = Load(Loose("notexture.mdl", desc));
    EXPECT_EQ(FailureCode(), 0u);
    EXPECT_EQ(a.g->m_layers[MODEL_LAYER_TEXINDEX][2], 5u);
    // The report does not fail the load: the code checked above is 0 and the index is kept as the
    // file gives it.
    EXPECT_TRUE(Logged("!shaders.texTransformHash[i]")) << "a generated layer with a transform hash is reported";
}

TEST_F(MdlLoadTest, AFailureIsLoggedWithTheFilesDisplayNameAndItsCode) {
    const MdlDesc desc = MdlDescSample();
    std::string chunk = MdlWriteGeometryExpanded(desc).bytes;
    Patch(&chunk, 0, 37, 4);
    // Put in the archive rather than in a loose file, so that the display name is the padded id
    // and the whole log line can be compared.
    const std::string file = MdlWriteExpandedFileWith(desc, MDL_CHUNK_GEOMETRY, chunk);
    CArchiveBuilder builder;
    builder.AddFile(kFileId, MDL_STREAM_EXPANDED, ArchiveBytes(file.begin(), file.end()));
    UseArchive(builder);
    Load(Pseudo(kFileId));
    EXPECT_TRUE(Logged("Model: load failed on '0x001234' (6)"));
    s_log.clear();
    // Bytes that are no container at all are reported by another message, which carries no result
    // code.
    Load(Loose("seen.mdl", "not a container at all"));
    EXPECT_TRUE(Logged("Model: invalid model file '"));
    // SeverityOf answers for the first matching line since the test began. The earlier load logged
    // a different text, so this finds the right one.
    EXPECT_EQ(SeverityOf("Model: invalid model file"), 2);
    // Only the end of the name is compared, as what stands before it depends on the test's folder.
    EXPECT_TRUE(Logged("seen.mdl'"));
}

TEST_F(MdlLoadTest, DamagedSkeletonsFailWithTheirSectionsCodes) {
    const MdlDesc sample = MdlDescSample();
    const MdlWrittenSkeleton written = MdlWriteSkeletonExpanded(sample);
    // A packed sequence takes 23 bytes: its animation file index is at 0, its first event at 13
    // and its end event at 14, so the second sequence's end event is at 23 + 14 = 37. The cases
    // set a first event of 3 above an end of 2, an end of 4 where there are 3 events, and a file
    // index of 1 where no animation file is listed.
    const uint32_t sequences = written.sections[MDL_SS_SEQUENCES].offset;
    const struct {
        const char* what;
        unsigned code;
        size_t at;
        uint32_t value;
        unsigned size;
    } cases[] = {
        {"version 37", 6, 0, 37, 4},
        {"cylinders beyond the chunk", 19, 20, 0x100000, 4},
        {"action points beyond the chunk", 9, 52, 0x100000, 4},
        {"no bones", 12, 44, 0, 4},
        {"33 visibility tracks", 17, 56, 33, 4},
        {"sequence events beyond the chunk", 23, 60, 0xFFFF, 2},
        {"no sequences", 8, 24, 0, 4},
        {"a sequence's end below its first", 8, sequences + 13 /* first event, end is 2 */, 3, 1},
        {"a sequence's end beyond the events", 8, sequences + 23 + 14 /* second's end event */, 4, 1},
        {"a sequence of a missing animation file", 8, sequences, 1, 1},
        {"deformer sets beyond the chunk", 33, 82, 0xFFFF, 2},
        {"sound events beyond the chunk", 25, 64, 0x1000000, 4},
        {"texture animations beyond the chunk", 13, 72, 0x1000000, 4},
        {"colour tracks beyond the chunk", 18, 80, 0xFFFF, 2},
        {"cloud scale tracks beyond the chunk", 15, 84, 255, 1},
        {"float tracks beyond the chunk", 30, 85, 255, 1},
        {"alpha tracks beyond the chunk", 31, 86, 255, 1},
        {"vector tracks beyond the chunk", 32, 87, 255, 1},
        {"spawn events beyond the chunk", 34, 62, 0xFFFF, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case because both FailureCode and the search for the second expansion
        // read the whole log.
        s_log.clear();
        std::string chunk = written.bytes;
        Patch(&chunk, c.at, c.value, c.size);
        Loaded a = Load(LooseWith("skeleton" + std::to_string(m_files++) + ".mdl", sample, MDL_CHUNK_SKELETON, chunk));
        EXPECT_EQ(FailureCode(), c.code);
        EXPECT_EQ(a.s->m_s.m_seqCount, 0u);
        // After a failure the first cylinder still has a usable height, the default top of 72,
        // though the sequences are gone.
        EXPECT_EQ(a.s->m_s.m_cylinders[0][1], 72.0f);
        // A bad skeleton makes the loader expand the file a second time, for a loose file too. The
        // section's code is still the last one logged after that.
        EXPECT_TRUE(Logged("Model: rebloating '"));
    }
    // Header shorter than 88 bytes.
    s_log.clear();
    Load(LooseWith("short.mdl", sample, MDL_CHUNK_SKELETON, written.bytes.substr(0, 87)));
    EXPECT_EQ(FailureCode(), 3u);
}

// ---- the skeleton's second expansion and its animation files -------------------------------

TEST_F(MdlLoadTest, AnUnreadableSkeletonIsExpandedAgainAndASecondFailureKeepsTheDefaultCylinders) {
    MdlDesc desc = MdlDescSample();
    // The same damaged expanded stream is used in both cases, so the first read fails with code 12
    // each time. What differs is the packed stream from which the loader then expands again.
    std::string chunk = MdlWriteSkeletonExpanded(desc).bytes;
    Patch(&chunk, 44, 0, 4); // no bones
    const std::string expanded = MdlWriteExpandedFileWith(desc, MDL_CHUNK_SKELETON, chunk);
    std::string badPacked = MdlWritePackedFile(desc);
    {
        // The delivered skeleton damaged too: its expansion writes it empty.
        const std::string packedSkeleton = MdlWriteSkeletonPacked(desc);
        // The skeleton chunk lies unchanged inside the packed file, so it can be found by its
        // bytes. If it were not found, the edits below would damage something else, hence the
        // assertion.
        const size_t at = badPacked.find(packedSkeleton);
        ASSERT_NE(at, std::string::npos);
        // Flipping some bits of a byte with a nonzero mask always changes it.
        badPacked[at + packedSkeleton.size() - 1] ^= 0x5A;
        // Position 20 holds the cylinder count. Low byte first, these bytes read 0x0FFFFFFF.
        badPacked.replace(at + 20, 4, std::string("\xFF\xFF\xFF\x0F", 4)); // cylinders past the end
    }
    const struct {
        const char* what;
        std::string packed;
        // Counts only failures with code 12. The second read does not add one in either case: the
        // new skeleton is either good or written empty.
        unsigned failures;
        // The radius of cylinder 1: 10 comes from the sample and shows that the second read
        // worked, 36 is the default that stays when there is no skeleton to read.
        float cylinder1;
    } cases[] = {
        {"the expansion mends the skeleton", MdlWritePackedFile(desc), 1, 10.0f},
        {"the delivered skeleton is damaged as well", badPacked, 1, 36.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases use the same id, so the second would otherwise get the first one's records
        // without reading its archive.
        ModelFileCacheReset();
        s_log.clear();
        // SeverityOf answers for the first match, which would be the previous case's line.
        s_severities.clear();
        CArchiveBuilder builder;
        // Both streams are stored under one id. With the expanded one there, the loader starts
        // from it and turns to the packed one only after the skeleton has failed.
        builder.Add({kFileId}, {{MDL_STREAM_PACKED, ArchiveBytes(c.packed.begin(), c.packed.end())},
                                {MDL_STREAM_EXPANDED, ArchiveBytes(expanded.begin(), expanded.end())}});
        UseArchive(builder);
        Loaded a = Load(Pseudo(kFileId));
        // The builder stored no collision stream, so its presence can only come from an expansion
        // that ran during the load.
        EXPECT_TRUE(FileArchiveExists(nullptr, kFileId, MDL_STREAM_COLLISION)) << "expanded again";
        EXPECT_TRUE(Logged("Model: rebloating '0x001234'"));
        EXPECT_EQ(SeverityOf("Model: rebloating"), 1);
        EXPECT_EQ(SeverityOf("Model: load failed on"), 2);
        unsigned failures = 0;
        for (const std::string& line : s_log)
            failures += line.find("Model: load failed on '0x001234' (12)") != std::string::npos;
        EXPECT_EQ(failures, c.failures);
        EXPECT_EQ(a.s->m_s.m_cylinders[1][0], c.cylinder1);
        EXPECT_EQ(a.g->m_geoCount, 2u) << "the geometry is read from the same file";
    }
}

TEST_F(MdlLoadTest, AMissingExpandedStreamIsExpandedFirst) {
    CArchiveBuilder builder;
    const std::string packed = MdlWritePackedFile(MdlDescSample());
    builder.AddFile(kFileId, MDL_STREAM_PACKED, ArchiveBytes(packed.begin(), packed.end()));
    UseArchive(builder);
    Loaded a = Load(Pseudo(kFileId));
    // The archive was built with the packed stream alone, so the load wrote this one into it.
    EXPECT_TRUE(FileArchiveExists(nullptr, kFileId, MDL_STREAM_EXPANDED));
    EXPECT_EQ(a.g->m_geoCount, 2u);
    EXPECT_EQ(a.s->m_s.m_seqCount, 2u);
    EXPECT_EQ(FailureCode(), 0u);
}

TEST_F(MdlLoadTest, OpeningTheExpandedFileExpandsAMissingStreamUnlessAskedToWrite) {
    const std::string packed = MdlWritePackedFile(MdlDescSample());
    const std::string expanded = MdlWriteExpandedFile(MdlDescSample());
    // Each archive case has its own id, because an expansion adds streams to the archive and would
    // change the starting point of a later case.
    CArchiveBuilder builder;
    builder.AddFile(kFileId, MDL_STREAM_PACKED, ArchiveBytes(packed.begin(), packed.end()));
    builder.AddFile(kFileId + 1, MDL_STREAM_EXPANDED, ArchiveBytes(expanded.begin(), expanded.end()));
    builder.AddFile(kFileId + 2, MDL_STREAM_PACKED, ArchiveBytes(packed.begin(), packed.end()));
    UseArchive(builder);
    const struct {
        const char* what;
        std::u16string name;
        uint32_t id; // of the archive file, 0 for the loose one
        // Opening to write must not expand: the caller is about to write the stream itself, and in
        // that case the file opens with no collision stream appearing.
        uint32_t flags;
        bool opened;
        bool expanded;
    } cases[] = {
        {"stream 2 there", Pseudo(kFileId + 1), kFileId + 1, FILE_OPEN_READ, true, false},
        {"stream 2 missing: expanded first", Pseudo(kFileId), kFileId, FILE_OPEN_READ, true, true},
        {"stream 2 missing, opened to write", Pseudo(kFileId + 2), kFileId + 2, FILE_OPEN_WRITE, true, false},
        {"a loose file", Loose("open.mdl", expanded), 0, FILE_OPEN_READ, true, false},
    };
    for (const auto& c : cases) {
        HFile file = ModelFileOpenExpanded(c.name.c_str(), c.flags);
        EXPECT_EQ(file != nullptr, c.opened) << c.what;
        // The loose file has no archive id to ask about.
        if (c.id) {
            EXPECT_EQ(FileArchiveExists(nullptr, c.id, MDL_STREAM_COLLISION), c.expanded) << c.what;
        }
        HandleCloseSafe(file);
    }
}

TEST_F(MdlLoadTest, AnAnimationFileWithoutSequencesFailsTheModel) {
    MdlDesc anim = MdlDescSample();
    // The animation file is a valid model that merely brings no skeleton, so it has nothing to
    // merge.
    anim.skeleton.present = false;
    Loose("nosequences.mdl", anim);
    MdlDesc desc = MdlDescSample();
    // A relative name; both files lie in the test's folder.
    desc.mergedAnimFiles = {u"nosequences.mdl"};
    const std::u16string name = Loose("withanim.mdl", desc);
    Loaded a = Load(name);
    // The model's read fails (4): reported for the model with 2, then expanded again.
    EXPECT_TRUE(Logged("withanim.mdl' (2)"));
    // The last failure logged is the model's code 2 as well, so callers see the merge as the
    // cause.
    EXPECT_EQ(FailureCode(), 2u);
    EXPECT_TRUE(Logged("Model: rebloating '"));
    EXPECT_EQ(a.s->m_s.m_seqCount, 0u);
    // The list of animation files is given up with the rest and not left half filled.
    EXPECT_EQ(a.s->m_lineage, nullptr);
}

TEST_F(MdlLoadTest, AnAnimationFileThatListsItselfFailsWithoutTouchingTheRecordBeingRead) {
    MdlDesc desc = MdlDescSample();
    desc.mergedAnimFiles = {u"self.mdl"};
    Loaded a = Load(Loose("self.mdl", desc));
    EXPECT_TRUE(Logged("self.mdl' (2)"));
    EXPECT_EQ(FailureCode(), 2u);
    EXPECT_EQ(a.s->m_s.m_seqCount, 0u);
    // Rejecting the animation file must not drop it from the cache here, because it is the very
    // record that the outer load is still filling.
    EXPECT_TRUE(ModelFileIsLoaded(a.g->m_name));
}

TEST_F(MdlLoadTest, AnAnimationFileWithoutSequencesThatSomeoneHoldsIsKept) {
    MdlDesc anim = MdlDescSample();
    anim.skeleton.present = false;
    const std::u16string animName = Loose("held.mdl", anim);
    Loaded held = Load(animName);
    // The load itself takes no reference, so this brings the instance count to 1 and marks the
    // record as in use.
    ModelRecordAcquire(held.s);
    MdlDesc desc = MdlDescSample();
    desc.mergedAnimFiles = {u"held.mdl"};
    Load(Loose("holder.mdl", desc));
    EXPECT_TRUE(Logged("holder.mdl' (2)"));
    // The same pointer means that the record was neither freed nor read again, which would leave
    // the holder with a dangling one.
    EXPECT_EQ(Load(animName).s, held.s) << "still the cached record";
    // Still the test's own reference: the failed merge left none behind.
    EXPECT_EQ(held.s->m_instanceCount, 1u);
    // Gives back the reference taken above before the fixture empties the cache.
    ModelRecordRelease(held.s, true);
}

TEST_F(MdlLoadTest, AnAbsoluteAnimationFileNameFailsLikeOneWithoutSequences) {
    MdlDesc desc = MdlDescSample();
    // The file need not exist: the name is refused for being absolute, and the model then fails
    // with code 2 as if the animation file had no sequences.
    desc.mergedAnimFiles = {u"C:\\anims\\walk.mdl"};
    Loaded a = Load(Loose("absolute.mdl", desc));
    EXPECT_TRUE(Logged("PathIsRelative(pathName)"));
    EXPECT_TRUE(Logged("absolute.mdl' (2)"));
    EXPECT_EQ(FailureCode(), 2u);
    EXPECT_EQ(a.s->m_s.m_seqCount, 0u);
}

TEST_F(MdlLoadTest, AnAnimationFileIsHeldByTheSkeletonsLineage) {
    Loose("walk.mdl", MdlDescSample());
    MdlDesc desc = MdlDescSample();
    desc.mergedAnimFiles = {u"walk.mdl"};
    Loaded a = Load(Loose("hero.mdl", desc));
    EXPECT_EQ(FailureCode(), 0u);
    ASSERT_EQ(a.s->m_lineageCount, 1u);
    ASSERT_TRUE(a.s->m_lineage[0]);
    // A load takes no reference, so the single one belongs to the hero's skeleton and keeps the
    // animation record alive as long as it needs it.
    EXPECT_EQ(a.s->m_lineage[0]->m_instanceCount, 1u);
    EXPECT_EQ(a.s->m_lineage[0]->m_s.m_seqCount, 2u);
}

// ---- rules -------------------------------------------------------------------------------

MdlDesc StillModel(int32_t rootDepth) {
    MdlDesc desc = MdlDescSample();
    // Empties every section but the cylinders, so that nothing in the sample can make the skeleton
    // count as animated.
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s)
        if (s != MDL_SS_CYLINDERS)
            MdlDescClearSkelSection(&desc.skeleton, s);
    // One sequence and one bone are put back, because a skeleton without sequences fails with code
    // 8 and one without bones with code 12.
    desc.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    desc.skeleton.bones = {MdlDescBone{}};
    desc.skeleton.rootDepth = rootDepth;
    return desc;
}

TEST_F(MdlLoadTest, ASkeletonThatCannotMoveIsNotAnimatedUnlessItsRootDepthIsNegative) {
    // The second and third case each differ from the first in one thing, so either a negative root
    // depth or a single colour track is enough.
    const struct {
        const char* what;
        int32_t rootDepth;
        bool withColorTrack;
        bool animated;
    } cases[] = {
        {"still", 0, false, false},
        {"root depth -1", -1, false, true},
        {"a colour track", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MdlDesc desc = StillModel(c.rootDepth);
        if (c.withColorTrack)
            desc.skeleton.colorTracks = MdlDescSample().skeleton.colorTracks;
        Loaded a = Load(Loose("still" + std::to_string(m_files++) + ".mdl", desc));
        EXPECT_EQ(FailureCode(), 0u);
        EXPECT_EQ((a.s->m_s.m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) != 0, c.animated);
    }
}

TEST_F(MdlLoadTest, ImpostorsNeedEnoughToDrawAndSomeHeight) {
    // The limits lie between neighbouring cases: 297 indices are 99 triangles and too few, 300 are
    // 100 and enough. A second geoset lifts that demand, as two with one triangle each pass. A top
    // of 1.5 is refused even with 100 triangles.
    const struct {
        const char* what;
        unsigned level2;
        bool secondGeoset;
        float top;
        bool allowed;
    } cases[] = {
        {"297 level-2 indices", 297, false, 72, false},
        {"300 level-2 indices", 300, false, 72, true},
        {"two geosets", 3, true, 72, true},
        {"lower than 2", 300, false, 1.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MdlDesc desc = MdlDescSample();
        // Leaves only the geosets and the materials they use, so that no cloud, streak or other
        // object can add something to draw.
        for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
            if (s != MDL_GS_GEOSETS && s != MDL_GS_LAYERED_MTLS && s != MDL_GS_BINARY_MTLS)
                MdlDescClearGeomSection(&desc.geometry, s);
        MdlDescGeoset geoset = desc.geometry.geosets[1];
        geoset.levels[2].clear();
        // The indices repeat 0, 1, 2, which stay within the geoset's three vertices however long
        // the list gets; otherwise the file would fail with code 14.
        for (unsigned i = 0; i < c.level2; ++i)
            geoset.levels[2].push_back((uint16_t)(i % 3));
        desc.geometry.geosets = {geoset};
        if (c.secondGeoset)
            desc.geometry.geosets.push_back(geoset);
        // The file asks for impostors in every case, so a cleared flag in the result is the
        // loader's refusal.
        desc.skeleton.header.flags = MDL_SKEL_IMPOSTOR_A;
        desc.skeleton.cylinders = {MdlCylinder{0, 36, c.top, 0}};
        Loaded a = Load(Loose("impostor" + std::to_string(m_files++) + ".mdl", desc));
        EXPECT_EQ(FailureCode(), 0u);
        EXPECT_EQ((a.s->m_s.m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS) != 0, c.allowed);
    }
}

TEST_F(MdlLoadTest, TheImpostorDistanceComesFromCylinderZeroWhenTheFileGivesNone) {
    const struct {
        // The larger of the top and twice the radius is multiplied by 5.2083335 / 0.767327 and
        // kept between 3000 and 16000. Top 72 and radius 36 give about 488.7, raised to 3000; top
        // 1000 gives about 6787.6 and stays; radius 2000 gives 4000 and about 27150, lowered to
        // 16000. A distance above 0 in the file is taken as it is: 1234 is not raised.
        float given, radius, top, distance;
    } cases[] = {
        {0, 36, 72, 3000},                             // about 488.7, raised
        {0, 10, 1000, 1000 * 5.2083335f / 0.767327f},  // from the top
        {0, 2000, 10, 16000},                          // twice the radius, lowered
        {-5, 10, 1000, 1000 * 5.2083335f / 0.767327f}, // not above 0: computed
        {1234, 36, 72, 1234},                          // given
    };
    for (const auto& c : cases) {
        MdlDesc desc = MdlDescSample();
        desc.skeleton.header.impostorDistance = c.given;
        desc.skeleton.cylinders = {MdlCylinder{0, c.radius, c.top, 0}};
        Loaded a = Load(Loose("distance" + std::to_string(m_files++) + ".mdl", desc));
        EXPECT_FLOAT_EQ(a.s->m_s.m_impostorDistance, c.distance) << c.given << " " << c.radius << " " << c.top;
    }
}

TEST_F(MdlLoadTest, LooseFilesGeneratedCoordinatesAndClassFlagsSetTheirGeometryFlags) {
    const uint32_t loose = MODEL_GEOMETRY_FLAG_LOOSE_FILE;
    // Flag 0x8 has two separate sources: a layer with set -1 whose file flags lack 0x40, or class
    // flag 0x10000. The other class flags tried here each set one bit of their own.
    const struct {
        const char* what;
        int8_t set;
        uint16_t flags;
        uint32_t classFlags;
        uint32_t geometryFlags;
    } cases[] = {
        {"set -1 without file flag 0x40", -1, 0x1 | 0x8, 0, loose | 0x8},
        {"set -1 with file flag 0x40", -1, 0x1 | 0x8 | 0x40, 0, loose},
        {"set 0", 0, 0x1 | 0x8, 0, loose},
        {"class flag 0x1000", 0, 0, 0x1000, loose | 0x20},
        {"class flag 0x10000", 0, 0, 0x10000, loose | 0x8},
        {"class flag 0x8000", 0, 0, 0x8000, loose | 0x4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MdlDesc desc = MdlDescSample();
        // The full sample sets several geometry flags by itself, so everything but the layered
        // materials is emptied to let each case show its own bit.
        for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
            if (s != MDL_GS_LAYERED_MTLS)
                MdlDescClearGeomSection(&desc.geometry, s);
        desc.geometry.header.classFlags = c.classFlags;
        // One material with one layer remains, so no other layer can set a flag.
        desc.geometry.layered.resize(1);
        desc.geometry.layered[0].layers = {MdlDescLayer{c.flags, c.set, 0, 0, 0, 0}};
        Loaded a = Load(Loose("flags" + std::to_string(m_files++) + ".mdl", desc));
        EXPECT_EQ(FailureCode(), 0u);
        EXPECT_EQ(a.g->m_geometryFlags, c.geometryFlags);
        // The class flags are also kept unchanged beside the flags derived from them.
        EXPECT_EQ(a.g->m_classFlags, c.classFlags);
    }
}

// ---- conversions ---------------------------------------------------------------------------

TEST(MdlConvert, LayerFlagsFollowTheTableAndThePairRules) {
    // The bits are translated first, then opposing pairs cancel, and last a source without a blend
    // or a blend without a source is dropped. The order matters: 0x1, 0x2 and 0x4 become 0x1, 0x2
    // and 0x8, the two sources cancel, and the lone 0x8 goes, leaving 0. Dropping before
    // cancelling would leave 0x8.
    const struct {
        uint32_t file, flags;
    } cases[] = {
        {0x1 | 0x4, 0x1 | 0x8},    // a source and a blend bit
        {0x1 | 0x2 | 0x4, 0},      // both sources cancel, then the blend goes
        {0x4 | 0x8 | 0x1, 0},      // both blends cancel, then the source goes
        {0x1 | 0x800 | 0x1000, 0}, // 0x10 and 0x40 cancel
        {0x2 | 0x800, 0x2 | 0x10},
        {0x10000 | 0x8000 | 0x100, 0x80000 | 0x20000 | 0x100},
        {0x4, 0}, // a blend without a source
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelConvertLayerFlags(c.file), c.flags) << std::hex << c.file;
}

TEST(MdlConvert, BlitCodesMaterialFlagsAndSortSelectors) {
    // Codes come out one lower, such as 6 as 5 and 0x22 as 0x21, while 0 and 31 fall to slot 6.
    // Code 5 gives slot 4 only with the texture byte 0x80; with 0 it falls to 6 as well.
    const struct {
        uint8_t code, texture;
        uint32_t slot;
    } blits[] = {{0, 0, 6}, {1, 0, 0}, {6, 0, 5}, {7, 0, 6}, {31, 0, 6}, {5, 0, 6}, {5, 0x80, 4}, {0x22, 0, 0x21}};
    for (const auto& c : blits)
        EXPECT_EQ(ModelConvertBlitSlot(c.code, c.texture), c.slot) << (unsigned)c.code;
    uint32_t flags, flags2;
    // All six low bits at once, so each word has to hold exactly the bits listed and no others.
    ModelConvertMaterialFlags(0x3F, &flags, &flags2);
    EXPECT_EQ(flags, 0x80u | 0x20000 | 0x80000 | 0x40000 | 0x40);
    EXPECT_EQ(flags2, 0x2u | 0x4 | 0x8);
    // The same variables are passed again: the result has to replace the earlier bits and not be
    // added to them.
    ModelConvertMaterialFlags(0x4, &flags, &flags2);
    EXPECT_EQ(flags, 0x80000u);
    EXPECT_EQ(ModelConvertSortOrder(8), 11u);
    EXPECT_EQ(ModelConvertSortOrder(10), 15u);
    // A selector past the ones with a value of their own gives 0.
    EXPECT_EQ(ModelConvertSortOrder(11), 0u);
}

// A model effects file of two effects, written by hand: the header's offsets and
// each effect's arrays are self-relative.
std::vector<uint8_t> EffectsFile(const std::vector<std::vector<uint32_t>>& ops,
                                 const std::vector<std::vector<uint32_t>>& flags,
                                 const std::vector<std::vector<int32_t>>& sets) {
    std::vector<uint8_t> f(76, 0);
    // Looks up the position in the vector on every call, so the resizes between calls cannot leave
    // it with an old pointer. The copy also spares any concern for alignment.
    auto put = [&](size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
    memcpy(&f[0], "KMET", 4);
    put(4, 1);
    put(16, (uint32_t)ops.size());
    const size_t offsets = f.size();
    f.resize(f.size() + 4 * ops.size());
    // Offsets count from the field that holds them: the table starts at 76 and the field is at 28,
    // so 48 is stored.
    put(28, (uint32_t)(offsets - 28));
    for (size_t e = 0; e < ops.size(); ++e) {
        const size_t record = f.size();
        f.resize(f.size() + 28);
        // With two effects the table takes 76 to 83 and the first record starts at 84, so its slot
        // at 76 stores 8.
        put(offsets + 4 * e, (uint32_t)(record - (offsets + 4 * e)));
        put(record + 4, (uint32_t)ops[e].size());
        // Appends the values and stores their offset in the given field of the record. For the
        // first effect the record ends at 112, so field 8 at position 92 stores 20.
        auto array = [&](size_t field, const std::vector<uint32_t>& values) {
            const size_t at = f.size();
            f.resize(f.size() + 4 * values.size());
            for (size_t i = 0; i < values.size(); ++i)
                put(at + 4 * i, values[i]);
            put(record + field, (uint32_t)(at - (record + field)));
        };
        array(8, ops[e]);
        array(12, std::vector<uint32_t>(ops[e].size(), 1));
        array(16, std::vector<uint32_t>(ops[e].size(), 0));
        // The conversion goes through all arrays by the count of operations, so flags and sets
        // must have as many entries as ops for each effect.
        array(20, flags[e]);
        // Negative sets keep their bit pattern as unsigned words.
        array(24, std::vector<uint32_t>(sets[e].begin(), sets[e].end()));
    }
    put(8, 12);
    return f;
}

TEST(MdlConvert, TheEffectsFilesLayersAreConvertedInPlace) {
    // Every operation code from 0 to 15 once, so the whole translation table is checked in the
    // first effect.
    std::vector<uint32_t> allOps;
    for (uint32_t op = 0; op < 16; ++op)
        allOps.push_back(op);
    // The second effect makes sure that the conversion goes on past the first record. Its flags
    // hold one valid pair and a blend without a source.
    std::vector<uint8_t> f = EffectsFile({allOps, {12, 3}}, {std::vector<uint32_t>(16, 0x1 | 0x4), {0x2 | 0x800, 0x4}},
                                         {std::vector<int32_t>(16, -1), {-3, -7}});
    EXPECT_TRUE(ModelEffectsConvertLayers(f.data(), (uint32_t)f.size()));
    auto word = [&](size_t at) {
        uint32_t v;
        memcpy(&v, &f[at], 4);
        return v;
    };
    // Turns a field that holds an offset into the position it points to. The offset is read as
    // signed and counted from the field itself: 28 leads to the table at 76, and the slot there
    // leads to the first record at 84.
    auto follow = [&](size_t field) { return field + (int32_t)word(field); };
    // Indexed by the file's code. Codes 13 to 15 come out as 0, like code 0.
    const uint32_t expectedOps[16] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6, 0, 0, 0};
    const size_t first = follow(follow(28));
    for (uint32_t op = 0; op < 16; ++op)
        EXPECT_EQ(word(follow(first + 8) + 4 * op), expectedOps[op]) << op;
    EXPECT_EQ(word(follow(first + 20)), 0x1u | 0x8);
    // One slot further in the table, which is the second effect.
    const size_t second = follow(follow(28) + 4);
    // Codes 12 and 3 become 6 and 5, the same as in the table above.
    EXPECT_EQ(word(follow(second + 8)), 6u);
    EXPECT_EQ(word(follow(second + 8) + 4), 5u);
    EXPECT_EQ(word(follow(second + 20)), 0x2u | 0x10);
    EXPECT_EQ(word(follow(second + 20) + 4), 0u);
    EXPECT_EQ((int32_t)word(follow(second + 24) + 4), -7) << "kept";
}

} // namespace

} // namespace MdlLoadTestLocal
