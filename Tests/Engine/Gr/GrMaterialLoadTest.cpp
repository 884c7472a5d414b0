// Material files and embedded material data: loading with its failures, the records
// and holders that make one file or one piece of data be read and held once, the
// resolve step that applies the header, and archive files that arrive late.
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Tests/Engine/Gr/GrTextureFileFixture.h"
#include "Tests/Fixtures/MaterialFileWriter.h"

namespace GrMaterialLoadTestLocal {

namespace {

// Writes small material files or byte arrays, makes materials from them through the two creation
// calls, and checks usability, draw info, log lines and what the back end callbacks return.
// FromFile and FromData go through Textures() for fresh fake textures and record their handles in
// m_materials and m_fakes, so a test can leave its materials open and TearDown closes them. The
// checks share s_log, which SetUp empties and which a test empties again between cases. A material
// that cannot load still has a handle, so failure is read through Usable() and the log, not from a
// null result.
class GrMaterialLoadTest : public GrTextureFileFixture {
protected:
    void SetUp() override {
        GrTextureFileFixture::SetUp();
        // Cleared after the base SetUp, so lines logged while the fixture starts cannot satisfy a
        // later Logged() check.
        s_log.clear();
    }
    void TearDown() override {
        // Materials are closed before the textures they were made from, and both before the base
        // TearDown runs.
        for (HGrMaterial material : m_materials)
            HandleCloseSafe(material);
        for (HGrTexture texture : m_fakes)
            HandleCloseSafe(texture);
        m_materials.clear();
        m_fakes.clear();
        GrTextureFileFixture::TearDown();
    }
    std::vector<HGrTexture> Textures(unsigned count) {
        std::vector<HGrTexture> textures;
        for (unsigned i = 0; i < count; ++i) {
            m_fakes.push_back(GrNewFakeTexture(0));
            textures.push_back(m_fakes.back());
        }
        return textures;
    }
    // The handle is expected to be non-null even when the file is missing or malformed, so the
    // failure tests can use this helper too. The texture count passed on is the real length of the
    // set, which lets a test disagree with the header's count on purpose.
    HGrMaterial FromFile(const std::u16string& name, unsigned textures = 1, std::vector<int32_t> transforms = {}) {
        const std::vector<HGrTexture> set = Textures(textures);
        HGrMaterial material = GrMaterialCreateFromFile(name.c_str(), textures, set.data(), (unsigned)transforms.size(),
                                                        transforms.data(), 0);
        EXPECT_TRUE(material);
        m_materials.push_back(material);
        return material;
    }
    // Takes the same route as FromFile, but hands over the bytes themselves, so no file name is
    // involved in finding a holder.
    HGrMaterial FromData(const std::vector<uint8_t>& bytes, unsigned textures = 1,
                         std::vector<int32_t> transforms = {}) {
        const std::vector<HGrTexture> set = Textures(textures);
        HGrMaterial material = GrMaterialCreateFromData((unsigned)bytes.size(), bytes.data(), textures, set.data(),
                                                        (unsigned)transforms.size(), transforms.data(), 0);
        EXPECT_TRUE(material);
        m_materials.push_back(material);
        return material;
    }
    // A file whose one chunk is the header; tests that need layers or shader chunks call
    // WriteMaterialFile themselves.
    static std::vector<uint8_t> Material(MaterialHeaderFields header) {
        return WriteMaterialFile({MaterialHeaderChunk(header)});
    }
    static bool Usable(HGrMaterial material) { return GrMaterialIsUsable(GrMaterialDeref(material)); }
    static GrMaterialDrawInfo Info(HGrMaterial material) {
        GrMaterialDrawInfo info;
        GrMaterialGetDrawInfo(GrMaterialDeref(material), &info);
        return info;
    }

    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture> m_fakes;
};

// ---- loading failures ----------------------------------------------------------------------

TEST_F(GrMaterialLoadTest, AFileThatCannotBeLoadedIsNamedWithItsReasonAndLeavesTheMaterialUnusable) {
    // The first case keeps 7 bytes of this valid file, so its length is what makes it fail. The
    // next two change the version to 3 and the signature to KMAX, and the last has a well-formed
    // file with a texArrayRange of 9.
    const std::vector<uint8_t> valid = Material({});
    MaterialHeaderFields wideArrays;
    wideArrays.texArrayRange = 9;
    const struct {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {std::vector<uint8_t>(valid.begin(), valid.begin() + 7), "': No or insufficient data"},
        {WriteMaterialFile({MaterialHeaderChunk()}, 3), "': Incorrect version"},
        {WriteMaterialFile({MaterialHeaderChunk()}, 4, MaterialFourCc("KMAX")), "': Incorrect signature"},
        {Material(wideArrays), "Material texArrayRange 9 invalid."},
    };
    unsigned n = 0;
    for (const auto& c : cases) {
        s_log.clear();
        // Each case gets its own file name, bad0.kmat, bad1.kmat and so on, because materials of
        // one name share a holder and a repeated name would not be read again.
        const std::u16string name = PlainFile("bad" + std::to_string(n++) + ".kmat", c.bytes);
        HGrMaterial material = FromFile(name);
        EXPECT_FALSE(Usable(material)) << c.message;
        EXPECT_FALSE(GrMaterialIsReady(material)) << c.message;
        EXPECT_TRUE(Logged(c.message)) << c.message;
        // Messages that start with a quote are the tail of a line that names the file, so the head
        // of that line is checked as well. The texArrayRange message carries no file name and
        // skips this.
        if (c.message[0] == '\'') {
            EXPECT_TRUE(Logged("Failed to load material from '")) << c.message;
        }
    }
}

TEST_F(GrMaterialLoadTest, AMissingPlainFileIsReportedAndItsMaterialUnusable) {
    // The path lies in the test's temporary directory but nothing is written there, unlike the
    // names that PlainFile returns.
    const std::u16string name = Wide(TestTempDir() + "/absent.kmat");
    HGrMaterial material = FromFile(name);
    EXPECT_TRUE(Logged("absent.kmat' file not found"));
    EXPECT_FALSE(Usable(material));
}

// ---- the header applied --------------------------------------------------------------------

TEST_F(GrMaterialLoadTest, SortCodesGiveTheirSortOrdersAndHeaderFlagsReachTheShader) {
    // Code 4 gives order 7 and code 200 gives order 2, with no flag to look for. Code 0 with
    // header flag 0x80 gives order 1 and shader flag 0x4000000; code 11 with 0x1 gives order 9 and
    // 0x4000.
    const struct {
        uint8_t code;
        uint16_t flags;
        unsigned sortOrder;
        uint32_t shaderFlag;
    } cases[] = {{4, 0, 7, 0}, {200, 0, 2, 0}, {0, 0x80, 1, 0x4000000}, {11, 0x1, 9, 0x4000}};
    for (const auto& c : cases) {
        MaterialHeaderFields header;
        header.sortCode = c.code;
        header.flags = c.flags;
        const GrMaterialDrawInfo info = Info(FromData(Material(header)));
        EXPECT_EQ(info.sortOrder, c.sortOrder) << (unsigned)c.code;
        // The mask keeps other shader flags out of the comparison; where shaderFlag is 0 the row
        // is about the sort order alone.
        EXPECT_EQ(info.shaderFlags & c.shaderFlag, c.shaderFlag) << (unsigned)c.code;
    }
}

TEST_F(GrMaterialLoadTest, TextureAndTransformCountsBelowTheHeaderMakeTheMaterialUnusableAndAboveItAreOnlyReported) {
    // The header asks for 2 textures and 2 transform indices. Each row gets one of the two counts
    // wrong by one and the other right, so the message and the usability can be put down to that
    // count.
    MaterialHeaderFields header;
    header.textureCount = 2;
    header.texTransformRange = 2;
    const struct {
        unsigned textures;
        std::vector<int32_t> transforms;
        bool usable;
        const char* message;
    } cases[] = {
        {3, {0, 1}, true, "Material expected 2 textures but got 3."},
        {1, {0, 1}, false, "Material expected 2 textures but got 1."},
        {2, {0, 1, 2}, true, "expected 2 texture transform indices but got 3."},
        {2, {0}, false, "expected 2 texture transform indices but got 1."},
    };
    for (const auto& c : cases) {
        s_log.clear();
        HGrMaterial material = FromData(Material(header), c.textures, c.transforms);
        EXPECT_EQ(Usable(material), c.usable) << c.message;
        EXPECT_TRUE(Logged(c.message)) << c.message;
    }
}

TEST_F(GrMaterialLoadTest, ACubeMaskThatDiffersIsReportedAndTheMaterialStillWorks) {
    MaterialHeaderFields header;
    // Bit 0 says that texture 0 is a cube, while the fake textures give a mask of 0x0. The
    // mismatch is logged in two wordings: embedded data has no name to show, a file is named.
    header.cubeMask = 0x1;
    HGrMaterial material = FromData(Material(header));
    EXPECT_TRUE(Usable(material));
    EXPECT_TRUE(Logged("Embedded material texture types 0x1 don't match collage 0x0!"));
    // Emptied so that the line of the embedded material cannot stand in for the one expected from
    // the file.
    s_log.clear();
    const std::u16string name = PlainFile("cube.kmat", Material(header));
    HGrMaterial file = FromFile(name);
    EXPECT_TRUE(Usable(file));
    EXPECT_TRUE(Logged("cube.kmat' texture types 0x1 don't match collage 0x0!"));
}

// ---- sharing -------------------------------------------------------------------------------

TEST_F(GrMaterialLoadTest, MaterialsOfOneFileNameShareOneHolderAndOneRead) {
    MaterialHeaderFields first, second;
    first.sortCode = 4;
    second.sortCode = 0;
    const std::u16string name = PlainFile("shared.kmat", Material(first));
    HGrMaterial a = FromFile(name);
    EXPECT_EQ(Info(a).sortOrder, 7u);
    // Were the second material to read the file again, it would see the new bytes.
    PlainFile("shared.kmat", Material(second));
    // The second creation passes a transform index that the first did not, so the two differ in
    // their arguments and still meet in one holder. Order 7 is that of sort code 4, from the bytes
    // read first.
    HGrMaterial b = FromFile(name, 1, {0});
    ASSERT_NE(a, b);
    EXPECT_EQ(GrMaterialGetHolder(GrMaterialDeref(a)), GrMaterialGetHolder(GrMaterialDeref(b)));
    EXPECT_EQ(Info(b).sortOrder, 7u);
}

TEST_F(GrMaterialLoadTest, EmbeddedDataIsHeldOnceByItsBytes) {
    MaterialHeaderFields other;
    other.sortCode = 4;
    // The copy is a vector of its own at another address, so finding the same holder for a and b
    // shows that the content is compared and not the pointer. The third material differs in its
    // sort code and gets another holder.
    std::vector<uint8_t> one = Material({}), copy = one;
    HGrMaterial a = FromData(one), b = FromData(copy, 1, {0}), c = FromData(Material(other));
    EXPECT_EQ(GrMaterialGetHolder(GrMaterialDeref(a)), GrMaterialGetHolder(GrMaterialDeref(b)));
    EXPECT_NE(GrMaterialGetHolder(GrMaterialDeref(a)), GrMaterialGetHolder(GrMaterialDeref(c)));
}

// ---- what the back end asks of a file shader -----------------------------------------------

TEST_F(GrMaterialLoadTest, TheLayerChunkGivesThePassesWithEachStageOnItsLayersTexture) {
    MaterialHeaderFields header;
    header.textureCount = 2;
    MaterialFileLayer layer;
    layer.texture = 1;
    // Both byte arrays are named locals because the case table keeps pointers to them.
    const std::vector<uint8_t> withLayers =
        WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk({layer})});
    const std::vector<uint8_t> without = Material(header);
    const struct {
        const std::vector<uint8_t>* bytes;
        int produced;
    } cases[] = {{&withLayers, 1}, {&without, 0}};
    for (const auto& c : cases) {
        const uint32_t shaderId = Info(FromData(*c.bytes, 2)).shaderId;
        // In and out: the call is told there is room for 8 records and writes back how many it
        // filled.
        uint32_t stageCount[1] = {8};
        GrStageRecord records[8] = {};
        uint32_t flags = 0;
        int last = 0;
        EXPECT_EQ(DdiShaderGetPass(shaderId, 0, stageCount, records, &flags, &last), c.produced);
        // Set even when no pass was produced, so a caller that loops until the last pass also ends
        // for a file without layers.
        EXPECT_TRUE(last);
        if (c.produced) {
            // One layer gives at least two stages. The first is the layer's own and carries
            // texture 1, as the layer chunk says, rather than its position 0.
            ASSERT_GE(stageCount[0], 2u);
            EXPECT_EQ(records[0].texLayer, 1);
        }
    }
}

// A layer's transform entry names the caller's list by its low byte; the stage gets
// the material's transform index, without the bits above the byte.
TEST_F(GrMaterialLoadTest, ALayersTransformEntryBecomesTheMaterialsTransformIndex) {
    MaterialHeaderFields header;
    header.texTransformRange = 2;
    // With the caller's list {5, 3}, 0x101 has low byte 1 and gives 3, and 0 gives 5. The entry -1
    // stays -1, meaning no transform. 0x80000100 is negative too, but its low byte is 0, so it
    // gives 5: the sign alone does not mean none.
    const int32_t entries[] = {0x101, 0, -1, (int32_t)0x80000100};
    const int32_t expected[] = {3, 5, -1, 5};
    std::vector<MaterialFileLayer> layers;
    for (int32_t entry : entries) {
        MaterialFileLayer layer;
        layer.op = layers.empty() ? 0 : 3; // load, then add
        layer.texTransform = entry;
        layers.push_back(layer);
    }
    const uint32_t shaderId =
        Info(FromData(WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk(layers)}), 1, {5, 3}))
            .shaderId;
    uint32_t stageCount[1] = {8};
    GrStageRecord records[8] = {};
    uint32_t flags = 0;
    int last = 0;
    ASSERT_EQ(DdiShaderGetPass(shaderId, 0, stageCount, records, &flags, &last), 1);
    // Four layers make five stages; the loop below compares the four that belong to layers.
    ASSERT_EQ(stageCount[0], 5u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(records[i].texTransform, expected[i]) << std::hex << entries[i];
}

TEST_F(GrMaterialLoadTest, TheShaderChunkReachesTheBackEndWithTheMaterialsTexturesAndTransforms) {
    MaterialHeaderFields header;
    header.textureCount = 2;
    header.texTransformRange = 1;
    header.flags = 0x80;
    // The payload is five bytes long, so a length rounded up to a whole word would show in the
    // comparison below.
    const MaterialChunk dx9{MaterialFourCc("DX9S"), {1, 2, 3, 4, 5}};
    const std::vector<uint8_t> bytes = WriteMaterialFile({MaterialHeaderChunk(header), dx9});
    const uint32_t shaderId = Info(FromData(bytes, 2, {3})).shaderId;
    DdiShaderBinary binary;
    ASSERT_TRUE(DdiShaderGetBinary(shaderId, KMAT_DATA_CHUNK_DX9, &binary));
    EXPECT_EQ(std::vector<uint8_t>(binary.chunk, binary.chunk + binary.bytes), dx9.payload);
    EXPECT_EQ(binary.textureCount, 2u);
    ASSERT_EQ(binary.transformCount, 1u);
    // The index 3 given at creation comes back as it was, and header flag 0x80 arrives as shader
    // flag 0x4000000.
    EXPECT_EQ(binary.transforms[0], 3u);
    EXPECT_TRUE(binary.shaderFlags & 0x4000000);
    // A tag the file does not hold makes the call return false, which is how a caller learns that
    // the chunk is absent.
    EXPECT_FALSE(DdiShaderGetBinary(shaderId, MaterialFourCc("NONE"), &binary));
}

// ---- archive files that arrive late --------------------------------------------------------

TEST_F(GrMaterialLoadTest, AnArchiveFileThatArrivesFramesLaterMakesTheMaterialUsableAndReady) {
    const uint32_t id = 0x2A;
    MaterialHeaderFields header;
    header.sortCode = 4;
    HGrMaterial material = FromFile(PseudoPath(id));
    // The holder is fetched once and polled below; the material stays open in m_materials
    // throughout and keeps it in use.
    CIGrMatDataHolder* holder = GrMaterialGetHolder(GrMaterialDeref(material));
    EXPECT_FALSE(GrMaterialIsReady(material));
    // An archive file that is not there yet counts as pending, unlike a plain file, which is
    // reported as missing at once.
    EXPECT_FALSE(Logged("file not found"));
    // Updates without the file must leave the load pending instead of giving up on it.
    for (unsigned frame = 0; frame < 3; ++frame)
        GrMaterialFileUpdate();
    EXPECT_TRUE(GrMaterialFilePending(holder));
    EXPECT_FALSE(GrMaterialIsReady(material));
    ArchiveWrite(id, WriteMaterialFile({MaterialHeaderChunk(header), MaterialLayerChunk({MaterialFileLayer{}})}));
    // The load may need several updates after the file arrives, so the loop polls with a short
    // sleep. The limit of 2000 turns a load that never ends into a failed assertion below instead
    // of a hang.
    for (unsigned i = 0; i < 2000 && GrMaterialFilePending(holder); ++i) {
        GrMaterialFileUpdate();
        ExeSleep(1);
    }
    ASSERT_FALSE(GrMaterialFilePending(holder));
    EXPECT_TRUE(Usable(material));
    EXPECT_TRUE(GrMaterialIsReady(material));
    // Order 7 comes from sort code 4, so the header was applied to a material that existed before
    // its file did.
    EXPECT_EQ(Info(material).sortOrder, 7u);
    // What the back end asks for to draw it: the layer chunk's pass.
    uint32_t stageCount[1] = {8};
    GrStageRecord records[8] = {};
    uint32_t flags = 0;
    int last = 0;
    EXPECT_EQ(DdiShaderGetPass(Info(material).shaderId, 0, stageCount, records, &flags, &last), 1);
    EXPECT_EQ(records[0].texLayer, 0);
}

TEST_F(GrMaterialLoadTest, AnArchiveFileIdIsShownAsHex) {
    FileDisplayName shown;
    // The id is padded to six hex digits: 0x1234 becomes 0x001234. A plain name is shown
    // unchanged.
    FileDisplayNameInit(&shown, PseudoPath(0x1234).c_str());
    EXPECT_STREQ(shown.text, "0x001234");
    FileDisplayNameInit(&shown, u"plain.kmat");
    EXPECT_STREQ(shown.text, "plain.kmat");
}

} // namespace

} // namespace GrMaterialLoadTestLocal
