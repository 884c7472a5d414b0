// Material data: the header check, the chunk walk and its bounds, the material header
// (ranges, sort codes, flags) and the fixed-function layers with their conversion and
// the rules that refuse a layer chunk as a whole.
#include "Engine/Gr/GrMaterialFileLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Fixtures/MaterialFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

namespace GrMaterialFileTestLocal {

namespace {

class GrMaterialFileTest : public GrTest {
protected:
    static bool Header(const std::vector<uint8_t>& bytes, GrMaterialHeader* header) {
        // An exact-size copy, so the sanitizers see any read past the data.
        std::vector<uint8_t> copy(bytes);
        return GrMaterialDataReadHeader(copy.data(), copy.size(), header);
    }
    // The limits for textures and transforms are arguments here and are not taken from the header
    // chunk in the bytes, so a test can vary them alone. The output must have room for
    // KMAT_MAX_LAYERS; a result of 0 stands for a refused chunk as well as for a missing one.
    static unsigned Layers(const std::vector<uint8_t>& bytes, unsigned textures, unsigned transforms,
                           GrFileLayer* layers) {
        std::vector<uint8_t> copy(bytes);
        return GrMaterialDataReadLayers(copy.data(), copy.size(), textures, transforms, layers);
    }
};

// ---- header check and chunk walk -----------------------------------------------------------

TEST_F(GrMaterialFileTest, TheHeaderCheckNamesEachReason) {
    const std::vector<uint8_t> valid = WriteMaterialFile({MaterialHeaderChunk()});
    // Each case breaks one thing only. Seven bytes are one short of the 8 in front of the first
    // chunk, and the wrong signature comes with the right version 4, so the reason cannot stem
    // from another check.
    const struct {
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {std::vector<uint8_t>(valid.begin(), valid.begin() + 7), "No or insufficient data"},
        {WriteMaterialFile({MaterialHeaderChunk()}, 4, MaterialFourCc("KMAX")), "Incorrect signature"},
        {WriteMaterialFile({MaterialHeaderChunk()}, 3), "Incorrect version"},
    };
    for (const auto& c : cases) {
        const char* reason = GrMaterialDataCheck(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(reason) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    EXPECT_EQ(GrMaterialDataCheck(valid.data(), valid.size()), nullptr);
    // Null data must be turned down by its size before a byte is read.
    EXPECT_STREQ(GrMaterialDataCheck(nullptr, 0), "No or insufficient data");
}

TEST_F(GrMaterialFileTest, UnknownChunksAreSkippedAndTheFirstMatchIsFound) {
    MaterialHeaderFields first, second;
    first.sortCode = 4;
    second.sortCode = 0;
    const std::vector<uint8_t> bytes = WriteMaterialFile(
        {{MaterialFourCc("ABCD"), {1, 2, 3}}, MaterialHeaderChunk(first), MaterialHeaderChunk(second)});
    GrMaterialHeader header;
    ASSERT_TRUE(Header(bytes, &header));
    // Code 4 maps to 7 and code 0 to 1, so 7 proves that the first header was used and that the
    // unknown chunk ahead of it did not stop the search.
    EXPECT_EQ(header.sortOrder, 7u);
}

TEST_F(GrMaterialFileTest, AChunkThatDoesNotFitEndsTheWalkWithALine) {
    MaterialChunk runsPast = MaterialHeaderChunk();
    // The header's payload is 24 bytes long, so a declared 25 is the smallest size that no longer
    // fits.
    runsPast.sizeOverride = 25; // one byte more than there is
    std::vector<uint8_t> cutHeader = WriteMaterialFile({{MaterialFourCc("ABCD"), {}}, MaterialHeaderChunk()});
    cutHeader.resize(8 + 8 + 4); // the header chunk's id without its size word
    MaterialChunk huge{MaterialFourCc("ABCD"), {}};
    // A chunk's id and size word take 8 bytes, and 8 + 0xFFFFFFF8 is 0 in 32 bits. The chunk would
    // seem to end where it began, and the walk would pass its bound and stay in place.
    huge.sizeOverride = 0xFFFFFFF8u; // wraps a 32-bit sum back to the start
    // In the last case a valid header follows the oversized chunk. It must not be found: once a
    // size is wrong, the position of whatever comes next is unknown, so the walk ends there.
    const std::vector<uint8_t> cases[] = {
        WriteMaterialFile({runsPast}),
        cutHeader,
        WriteMaterialFile({huge, MaterialHeaderChunk()}),
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        s_log.clear();
        GrMaterialHeader header;
        EXPECT_FALSE(Header(bytes, &header));
        EXPECT_TRUE(Logged("Material data chunk at ")) << bytes.size();
    }
}

TEST_F(GrMaterialFileTest, AHeaderChunkOfTwentyBytesReadsAsMissing) {
    MaterialChunk shortHeader = MaterialHeaderChunk();
    // The chunk still fits the file, so the walk accepts it; it is its length, 20 of the 24 bytes,
    // that makes the header unusable.
    shortHeader.payload.resize(20);
    GrMaterialHeader header;
    EXPECT_FALSE(Header(WriteMaterialFile({shortHeader}), &header));
    EXPECT_FALSE(Header(WriteMaterialFile({}), &header)) << "no header chunk at all";
}

// ---- the material header ---------------------------------------------------------------------

TEST_F(GrMaterialFileTest, RangesAboveEightAreRefusedWithTheirMessage) {
    // One file exceeds each limit alone, so that each message is seen by itself; the third sets
    // both fields to 8, the highest value allowed.
    MaterialHeaderFields arrays, transforms, edge;
    arrays.texArrayRange = 9;
    transforms.texTransformRange = 9;
    edge.texArrayRange = 8;
    edge.texTransformRange = 8;
    GrMaterialHeader header;
    EXPECT_FALSE(Header(WriteMaterialFile({MaterialHeaderChunk(arrays)}), &header));
    EXPECT_TRUE(Logged("Material texArrayRange 9 invalid."));
    EXPECT_FALSE(Header(WriteMaterialFile({MaterialHeaderChunk(transforms)}), &header));
    EXPECT_TRUE(Logged("Material texTransformRange 9 invalid."));
    EXPECT_TRUE(Header(WriteMaterialFile({MaterialHeaderChunk(edge)}), &header));
}

TEST_F(GrMaterialFileTest, SortCodesMapThroughTheTableAndLargeOnesGiveTwo) {
    // The index is the file's code. Codes 0 to 11 come from the table and 12 is the first beyond
    // it. Code 1 also gives 2, so that result alone does not mean an unknown code.
    const unsigned expected[] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2};
    for (unsigned code = 0; code <= 12; ++code)
        EXPECT_EQ(GrMaterialSortOrderFromCode(code), expected[code]) << code;
    MaterialHeaderFields h;
    // Goes through the whole reader to show that an unknown sort code is not an error: the header
    // is still accepted, with order 2.
    h.sortCode = 200;
    GrMaterialHeader header;
    ASSERT_TRUE(Header(WriteMaterialFile({MaterialHeaderChunk(h)}), &header));
    EXPECT_EQ(header.sortOrder, 2u);
}

TEST_F(GrMaterialFileTest, HeaderFieldsAndFlagsAreTranslated) {
    // Header bits 0x2 and 0x4 share the shader bit 0x80000, so the bits must be combined with or.
    // Adding them for 0x6 would give 0x100000, which is the bit of 0x40. The last row shows that
    // the unmapped high bits vanish.
    const struct {
        uint16_t header;
        uint32_t shader;
    } flags[] = {
        {0x1, 0x4000},   {0x2, 0x80000},   {0x4, 0x80000},    {0x6, 0x80000},    {0x8, 0x300000}, {0x10, 0x40000000},
        {0x20, 0x20000}, {0x40, 0x100000}, {0x80, 0x4000000}, {0x100, 0x400000}, {0xFE00, 0},
    };
    for (const auto& f : flags)
        EXPECT_EQ(GrMaterialShaderFlagsFromHeader(f.header), f.shader) << std::hex << f.header;
    MaterialHeaderFields h;
    h.texArrayRange = 3;
    h.textureCount = 2;
    h.texTransformRange = 1;
    // 0x81 is 0x80 and 0x1, which become 0x4000000 and 0x4000, together 0x4004000.
    h.flags = 0x81;
    h.cubeMask = 0x2;
    h.levelMasks[0] = 3;
    // The top bit is set to show that a mask passes through as an unsigned 32-bit value.
    h.levelMasks[3] = 0x80000001u;
    GrMaterialHeader header;
    ASSERT_TRUE(Header(WriteMaterialFile({MaterialHeaderChunk(h)}), &header));
    EXPECT_EQ(header.texArrayRange, 3u);
    EXPECT_EQ(header.textureCount, 2u);
    EXPECT_EQ(header.texTransformRange, 1u);
    EXPECT_EQ(header.shaderFlags, 0x4004000u);
    EXPECT_EQ(header.cubeMask, 0x2u);
    EXPECT_EQ(header.levelMasks[0], 3u);
    EXPECT_EQ(header.levelMasks[3], 0x80000001u);
}

// ---- fixed-function layers -----------------------------------------------------------------

TEST_F(GrMaterialFileTest, LayerOpsTexArraysAndFlagsConvert) {
    // Codes 0 to 5 stay as they are, 6 to 14 move up by one, and 15 takes the free place 6. Code
    // 16 is outside the table and falls back to 0.
    const uint32_t ops[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    for (uint32_t code = 0; code < 16; ++code)
        EXPECT_EQ(GrMaterialLayerOpFromFile(code), ops[code]) << code;
    EXPECT_EQ(GrMaterialLayerOpFromFile(16), 0u);
    // Values from -3 upward are kept; anything lower becomes -2, down to the smallest integer.
    const int32_t arrays[][2] = {{0, 0}, {7, 7}, {-1, -1}, {-2, -2}, {-3, -3}, {-4, -2}, {INT32_MIN, -2}};
    for (const auto& a : arrays)
        EXPECT_EQ(GrMaterialTexArrayFromFile(a[0]), a[1]) << a[0];
    // The result depends on an order. Conflicting colour arguments and multiple op arguments are
    // dropped first, and only then does an op argument without an argument, or the reverse, go
    // too. For 0x1 | 0x2 | 0x4 both op arguments vanish, which leaves 0x4 without a partner, so
    // the result is 0.
    const uint32_t flags[][2] = {
        {0x4 | 0x10 | 0x1, 0},                          // both colour arguments cancel, then the op argument goes
        {0x1 | 0x4, 0x1 | 0x8},                         // add with the constant colour
        {0x2 | 0x10 | 0x8, 0x2 | 0x20 | 0x10},          // vertex colour and constant alpha
        {0x1 | 0x2 | 0x4, 0},                           // two op arguments: none, and with them the argument
        {0x200000 | 0x20, 0x4 | 0x40},                  // modulate-2x with vertex alpha
        {0x4, 0},                                       // an argument without an op argument
        {0x1, 0},                                       // an op argument without an argument
        {0x400 | 0x100000 | 0x40000, 0x800 | 0x200000}, // unmapped 0x40000 dropped
        {0x80 | 0x100 | 0x20000, 0x100 | 0x200 | 0x40000},
    };
    for (const auto& f : flags)
        EXPECT_EQ(GrMaterialLayerFlagsFromFile(f[0]), f[1]) << std::hex << f[0];
}

TEST_F(GrMaterialFileTest, ALayerChunkGivesItsConvertedLayers) {
    const std::vector<uint8_t> bytes = WriteMaterialFile(
        {MaterialHeaderChunk(), MaterialLayerChunk({{15, 0, -1, 0x1 | 0x4, 0}, {3, -9, 0x101, 0x4 | 0x10 | 0x1, -1}})});
    GrFileLayer layers[KMAT_MAX_LAYERS];
    // With one texture and two transforms the chunk is just inside the limits: texture 0 is the
    // only valid index, and the low byte of 0x101 is transform 1.
    ASSERT_EQ(Layers(bytes, 1, 2, layers), 2u);
    EXPECT_EQ(layers[0].op, 6u);
    EXPECT_EQ(layers[0].flags, 0x1u | 0x8u);
    EXPECT_EQ(layers[0].texture, 0);
    EXPECT_EQ(layers[1].op, 3u);
    EXPECT_EQ(layers[1].texArray, -2);
    EXPECT_EQ(layers[1].texTransform, 0x101);
    // The two colour arguments cancel and take the op argument with them. That costs the layer its
    // flags but does not refuse it, unlike the rules in the next test.
    EXPECT_EQ(layers[1].flags, 0u);
    // -1 is accepted and kept as it is, while -2 is refused in the next test.
    EXPECT_EQ(layers[1].texture, -1);
}

TEST_F(GrMaterialFileTest, ALayerChunkBreakingARuleGivesNoLayers) {
    // The base layer breaks no rule, so each case built from it fails for the one thing it
    // changes.
    const std::vector<MaterialFileLayer> one = {{0, 0, -1, 0, 0}};
    std::vector<MaterialFileLayer> many(33);
    MaterialChunk cut = MaterialLayerChunk(one);
    cut.payload.resize(cut.payload.size() - 1); // the last array's end outside
    MaterialChunk shortHead = MaterialLayerChunk(one);
    shortHead.payload.resize(20);
    // A count of 5 is within the permitted 1 to 32, so only a comparison with the space the arrays
    // occupy can catch it. The last case is refused by the layer reader, not by the flag
    // conversion, which passes 0x100000 on without an op argument.
    const struct {
        const char* what;
        MaterialChunk chunk;
    } cases[] = {
        {"count 0", MaterialLayerChunk({}, 0)},
        {"count 33", MaterialLayerChunk(many)},
        {"count above the arrays", MaterialLayerChunk(one, 5)},
        {"a negative offset", MaterialLayerChunk(one, -1, 0, -64)},
        {"an array past the end", MaterialLayerChunk(one, -1, 4, 4)},
        {"a cut chunk", cut},
        {"a short head", shortHead},
        {"texture 1 of 1", MaterialLayerChunk({{0, 0, -1, 0, 1}})},
        {"texture -2", MaterialLayerChunk({{0, 0, -1, 0, -2}})},
        {"transform 2 of 2", MaterialLayerChunk({{0, 0, 0x102, 0, 0}})},
        {"transform -5", MaterialLayerChunk({{0, 0, -5, 0, 0}})},
        {"identity without an op argument", MaterialLayerChunk({{0, 0, -1, 0x100000, 0}})},
    };
    for (const auto& c : cases) {
        s_log.clear();
        GrFileLayer layers[KMAT_MAX_LAYERS];
        EXPECT_EQ(Layers(WriteMaterialFile({MaterialHeaderChunk(), c.chunk}), 1, 2, layers), 0u) << c.what;
        // A refusal must also leave a line in the log, as the result 0 alone looks like a file
        // without layers.
        EXPECT_FALSE(s_log.empty()) << c.what;
    }
    GrFileLayer layers[KMAT_MAX_LAYERS];
    // Together with the refused 33 this fixes the limit at exactly 32.
    EXPECT_EQ(Layers(WriteMaterialFile({MaterialHeaderChunk(), MaterialLayerChunk(std::vector<MaterialFileLayer>(32))}),
                     1, 2, layers),
              32u);
    EXPECT_EQ(Layers(WriteMaterialFile({MaterialHeaderChunk()}), 1, 2, layers), 0u) << "no chunk";
}

// Writes the seed corpus of Fuzz/GrMaterialData from these fixtures:
//   Tests_Engine_Gr --gtest_also_run_disabled_tests --gtest_filter='*WriteGrMaterialDataSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(GrMaterialDataSeeds, DISABLED_WriteGrMaterialDataSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    // Must be fatal: building a std::string from a null pointer in the next statement is undefined
    // behaviour.
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/GrMaterialData/";
    MaterialHeaderFields h;
    // Two textures and two transforms make texture 1 and transform 0x101 valid in the layer seeds
    // below. With smaller values those chunks would be refused early and the seeds would reach
    // less code.
    h.textureCount = 2;
    h.texTransformRange = 2;
    MaterialChunk runsPast = MaterialHeaderChunk();
    runsPast.sizeOverride = 25;
    // The tests above build no shader chunk; this one gives the corpus a file in which header,
    // layers and shaders occur together.
    MaterialShaderData shaders;
    shaders.shaders = {WriteShaderRecord({0xFFFF0101, 0x0000FFFF})};
    shaders.samplers = {{1, 1u << 1, {3}}};
    MaterialPass pass;
    pass.samplers = {0};
    pass.vertexShader = 1;
    pass.texGen = {0x100};
    pass.texTransform = {0x101};
    shaders.techniques = {{"high", 0x101, 0, {pass}}};
    const MaterialChunk shaderChunk{MaterialFourCc("DX9S"), WriteMaterialShaderPayload(shaders)};
    // Accepted and refused files are mixed, so that fuzzing starts on both sides of the checks for
    // version, chunk size and array offset.
    const std::pair<std::string, std::vector<uint8_t>> seeds[] = {
        {"header-only", WriteMaterialFile({MaterialHeaderChunk()})},
        {"header-and-layers", WriteMaterialFile({{MaterialFourCc("ABCD"), {1, 2, 3}},
                                                 MaterialHeaderChunk(h),
                                                 MaterialLayerChunk({{15, 0, -1, 0x5, 0}, {3, -9, 0x101, 0x15, 1}})})},
        {"layers-negative-offset", WriteMaterialFile({MaterialHeaderChunk(h), MaterialLayerChunk({{}}, -1, 0, -64)})},
        {"chunk-runs-past", WriteMaterialFile({runsPast})},
        {"version-3", WriteMaterialFile({MaterialHeaderChunk()}, 3)},
        {"layers-and-shaders",
         WriteMaterialFile(
             {MaterialHeaderChunk(h), MaterialLayerChunk({{0, 0, 0x101, 0, 0}, {12, 0, 0, 0x6, 1}}), shaderChunk})},
    };
    // The string is built from iterators, not from a C string, so zero bytes inside a seed do not
    // cut it short. The name of the seed becomes the file name.
    for (const auto& seed : seeds)
        ASSERT_TRUE(TestWriteFile(dir + seed.first, std::string(seed.second.begin(), seed.second.end())));
}

} // namespace

} // namespace GrMaterialFileTestLocal
