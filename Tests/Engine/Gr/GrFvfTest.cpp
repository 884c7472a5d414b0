// Vertex formats: sizes, the packed tangent frame, the registered fast paths against
// the general path, the conversions' edge cases, texture matrices and plane values.
#include "Engine/Gr/GrGeoLocal.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace GrFvfTestLocal {

namespace {

// Sizes and offsets counted element by element, apart from the code's tables.
unsigned ElementSum(uint32_t fvf) {
    // Bit 0x80 is listed with 0 bytes, so it may be set without moving what follows: 0x0085 is 12
    // + 12 + 0 = 24 bytes.
    const struct {
        uint32_t bit;
        unsigned bytes;
    } elements[] = {{0x1, 12}, {0x2, 4}, {0x4, 12}, {0x8, 4}, {0x10, 12}, {0x20, 12}, {0x40, 12}, {0x80, 0}};
    unsigned size = 0;
    for (const auto& e : elements)
        size += fvf & e.bit ? e.bytes : 0;
    // Bits 0x100 to 0x8000 add one texture set of two floats apiece. 0x0305 gives 12 + 12 + 2 * 8
    // = 40. Bits above 0xFFFF are not looked at and so add nothing.
    for (unsigned k = 0; k < 8; ++k)
        size += fvf & (0x100u << k) ? 8 : 0;
    return size;
}

// Fields lie in the order of their bits, so an offset is the size of the format cut down to the
// lower bits. For 0x0107 and bit 0x100 the mask leaves 0x0007: 12 + 4 + 12 = 28. The argument must
// be a single bit that the format contains; otherwise the result points at some other field.
unsigned OffsetOf(uint32_t fvf, uint32_t bit) {
    return ElementSum(fvf & (bit - 1));
}

// Takes the values row by row with the translation as the fourth value of a row. The list must
// hold at least twelve floats, since the loop reads that many without looking at its size.
GrMatrix Matrix(std::initializer_list<float> rows, uint32_t flags = GR_MATRIX_ROTATION) {
    GrMatrix m{};
    auto it = rows.begin();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = *it++;
    m.flags = flags;
    return m;
}

// Keeps the default rotation flag although the 3 x 3 part is the identity, so the flags do not
// announce a pure translation.
GrMatrix Translation(float x, float y, float z) {
    return Matrix({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z});
}

// A vertex buffer of one format with typed field access.
struct Vertices {
    // The buffer starts zeroed: a field that a test does not set reads as 0, and a group word left
    // alone selects record 0.
    Vertices(uint32_t fvf, unsigned count) : fvf(fvf), bytes(ElementSum(fvf) * count, 0) {}
    // Neither the vertex index nor the presence of the field is checked here; the setters and
    // getters below rely on the caller for both.
    uint8_t* At(unsigned i, uint32_t bit) { return bytes.data() + i * ElementSum(fvf) + OffsetOf(fvf, bit); }
    // Copies as many floats as the list holds, so a list longer than the field would run on into
    // the next one.
    void Set(unsigned i, uint32_t bit, std::initializer_list<float> values) {
        memcpy(At(i, bit), values.begin(), values.size() * 4);
    }
    // The index counts 32-bit words inside the field; it is needed for the packed frame (bit
    // 0x40), which holds three of them.
    void SetWord(unsigned i, uint32_t bit, uint32_t word, unsigned index = 0) {
        memcpy(At(i, bit) + 4 * index, &word, 4);
    }
    // Returns a copy, which the tests compare with a Floats value exactly, without a tolerance;
    // their inputs are chosen so that the results are exact in float.
    std::vector<float> Get(unsigned i, uint32_t bit, unsigned n) {
        std::vector<float> out(n);
        memcpy(out.data(), At(i, bit), n * 4);
        return out;
    }
    uint32_t Word(unsigned i, uint32_t bit, unsigned index = 0) {
        uint32_t w;
        memcpy(&w, At(i, bit) + 4 * index, 4);
        return w;
    }
    uint32_t fvf;
    std::vector<uint8_t> bytes;
};

typedef std::vector<float> Floats;

// The 44 fast paths as the system registers them, in order.
struct Triple {
    // The transform member is 0 or 1 and is part of the key: the same pair of formats may be
    // listed once with each value, as 0x0705 from 0x0105 is.
    uint32_t dest, source, transform;
};
// The order of the rows matters, because the registry is walked in step with them. Entries that
// drop the group word (source bit 0x2, destination without it) have transform 1; entries that keep
// it have transform 0.
const Triple kFastPaths[] = {
    {0x0001, 0x0005, 0}, {0x0005, 0x0001, 0}, {0x0005, 0x0007, 1}, {0x0101, 0x0105, 0}, {0x0105, 0x0101, 0},
    {0x0105, 0x0105, 1}, {0x0101, 0x0103, 1}, {0x0105, 0x0107, 1}, {0x0301, 0x0305, 0}, {0x0305, 0x0301, 0},
    {0x0305, 0x0305, 1}, {0x0305, 0x0307, 1}, {0x0701, 0x0705, 0}, {0x0705, 0x0701, 0}, {0x0705, 0x0705, 1},
    {0x0705, 0x0707, 1}, {0x0F01, 0x0F05, 0}, {0x0F05, 0x0F01, 0}, {0x0F05, 0x0F05, 1}, {0x0F05, 0x0F07, 1},
    {0x0005, 0x0105, 0}, {0x0005, 0x0305, 0}, {0x0005, 0x0705, 0}, {0x0005, 0x0F05, 0}, {0x0005, 0x0107, 1},
    {0x0005, 0x0307, 1}, {0x0005, 0x0707, 1}, {0x0005, 0x0F07, 1}, {0x0705, 0x0105, 0}, {0x0705, 0x0305, 0},
    {0x0105, 0x0305, 0}, {0x0705, 0x0105, 1}, {0x0705, 0x0305, 1}, {0x0105, 0x0305, 1}, {0x0141, 0x0135, 0},
    {0x0341, 0x0335, 0}, {0x0341, 0x0337, 1}, {0x0343, 0x0337, 0}, {0x0741, 0x0735, 0}, {0x0741, 0x0737, 1},
    {0x0743, 0x0737, 0}, {0x0F41, 0x0F37, 1}, {0x0F43, 0x0F37, 0}, {0x0F41, 0x0F35, 0},
};

// Random vertices of a format: floats in [-1, 1], any colour and frame words, group
// words whose low byte stays below the matrix count (their high bytes are noise).
std::vector<uint8_t> RandomVertices(std::mt19937& rng, uint32_t fvf, unsigned count, unsigned matrixCount) {
    std::uniform_real_distribution<float> real(-1, 1);
    const unsigned size = ElementSum(fvf);
    std::vector<uint8_t> bytes(size * count);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t* v = bytes.data() + i * size;
        // Writes a float into every 4-byte slot first; the loop below then replaces the group and
        // colour words. A packed frame in the format would keep the bit patterns of these floats.
        for (unsigned at = 0; at < size; at += 4) {
            const float f = real(rng);
            memcpy(v + at, &f, 4);
        }
        for (uint32_t bit : {0x2u, 0x8u}) {
            if (!(fvf & bit))
                continue;
            uint32_t word = rng();
            // The remainder must fit the low byte, so matrixCount may be at most 256. With 60
            // matrices the word 0x12345678 leaves remainder 36 and becomes 0x12345624. A
            // conversion that used the high bytes as well would index far outside the matrices.
            if (bit == 0x2)
                word = (word & 0xFFFFFF00u) | (word % matrixCount);
            memcpy(v + OffsetOf(fvf, bit), &word, 4);
        }
    }
    return bytes;
}

std::vector<GrMatrix> RandomMatrices(std::mt19937& rng, unsigned count) {
    std::uniform_real_distribution<float> real(-2, 2);
    std::vector<GrMatrix> matrices(count);
    for (GrMatrix& m : matrices) {
        for (auto& row : m.m)
            for (float& value : row)
                value = real(rng);
        // The random 3 x 3 part is neither an identity nor a diagonal, so the flags have to ask
        // for the full product; with weaker flags parts of the matrix could be ignored.
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SHEAR;
    }
    return matrices;
}

// Kept at file level because the trace hook is a plain function and cannot carry a reference to a
// test's local vector. Tests clear it before the call they look at.
std::vector<std::string> s_traces;
void TraceSink(const char* text) {
    s_traces.push_back(text);
}

} // namespace

// ---- sizes -------------------------------------------------------------------------------------

TEST(GrFvf, EverySizeIsTheSumOfItsElements) {
    // Goes through all 65536 combinations, including ones no converter uses. The counter is 32
    // bits wide, as a 16-bit one would wrap and never pass 0xFFFF.
    for (uint32_t fvf = 0; fvf <= 0xFFFF; ++fvf) {
        ASSERT_EQ(GrFvfGetVertexSize(fvf), ElementSum(fvf)) << std::hex << fvf;
        ASSERT_EQ(GrFvfGetVertexSize(fvf | 0xFFFF0000u), ElementSum(fvf)) << "high bits add nothing: " << fvf;
    }
    // Sizes written out as numbers, so that a mistake shared by ElementSum and the tested function
    // still shows. 0x0F37 is 12 + 4 + 12 + 12 + 12 + 4 * 8 = 84.
    const struct {
        uint32_t fvf;
        unsigned size;
    } examples[] = {{0x0001, 12}, {0x0105, 32}, {0x0305, 40}, {0x0F37, 84}, {0x0F41, 56}, {0x0085, 24}};
    for (const auto& e : examples)
        EXPECT_EQ(GrFvfGetVertexSize(e.fvf), e.size) << std::hex << e.fvf;
}

TEST(GrFvf, TextureSetMacrosAndMake) {
    // The macro for n sets fills the lowest n bits of the second byte: 3 gives binary 111 shifted
    // by 8, which is 0x0700.
    EXPECT_EQ(GR_FVF_TEXCOORDS(0), 0u);
    EXPECT_EQ(GR_FVF_TEXCOORDS(3), 0x0700u);
    EXPECT_EQ(GR_FVF_TEXCOORDS(8), 0xFF00u);
    // The count is the highest set present plus one, not the number of set bits: 0x0401 holds just
    // the bit of set 2 and still counts 3. Bit 0x10000 lies above the texture bits and counts for
    // nothing.
    const struct {
        uint32_t fvf;
        unsigned count;
    } counts[] = {{0x0001, 0}, {0x0105, 1}, {0x0F41, 4}, {0xFF00, 8}, {0x0401, 3}, {0x10001, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(c.fvf), c.count) << std::hex << c.fvf;

    // Group counts 0 and 1 give no group word, while 2 and 60 add bit 0x2 and its 4 bytes. The
    // last row is 12 + 4 + 12 + 8 = 36.
    const struct {
        int normals;
        unsigned sets, groups;
        uint32_t fvf, size;
    } makes[] = {{1, 2, 1, 0x0305, 40}, {0, 0, 2, 0x0003, 16}, {0, 8, 0, 0xFF01, 76}, {1, 1, 60, 0x0107, 36}};
    for (const auto& m : makes) {
        uint32_t fvf = 0, size = 0;
        GrFvfMake(m.normals, m.sets, m.groups, &fvf, &size);
        EXPECT_EQ(fvf, m.fvf);
        EXPECT_EQ(size, m.size);
    }
}

// ---- the packed tangent frame -----------------------------------------------------------------

TEST(GrFvf, PackedComponentsFollowTheFloorFormula) {
    // With 2^20 steps the values lie 2^-19 apart, which a float holds exactly over the whole of
    // [-1, 1], so the component tested is the one computed here.
    const int steps = 1 << 20;
    for (int i = 0; i <= steps; ++i) {
        const float c = -1.0f + 2.0f * (float)i / (float)steps;
        const float v[3] = {c, 0, 0};
        // The x component sits in bits 16 to 23. The shift keeps the top byte too, so a word with
        // anything in it fails the comparison.
        const unsigned stored = GrFvfPackVector(v) >> 16;
        // The factor just under one half keeps the top of the range inside a byte: for c = 1 the
        // product is about 255.99987 and its floor 255, where an exact half would give 256.
        const double product = 256.0 * ((double)c * 0.4999995 + 0.5);
        const double exact = std::floor(product);
        const double nearest = std::round(product);
        // Close to a whole number, float rounding may land on either side of the step, so there a
        // difference of one is accepted. At c = 1 the distance is about 0.00013, more than 1/16384
        // (about 0.00006), so 255 is still required exactly.
        if (std::fabs(product - nearest) > 1.0 / 16384)
            ASSERT_EQ(stored, (unsigned)exact) << "c = " << c;
        else
            ASSERT_LE(std::fabs((double)stored - exact), 1.0) << "c = " << c;
    }
    // These rows fix the order of the bytes, x highest and z lowest, and the value 0x80 for a zero
    // component, which the sweep above checks just to within one.
    const struct {
        float v[3];
        uint32_t word;
    } cases[] = {
        {{1, 0, 0}, 0x00FF8080},    {{0, 1, 0}, 0x0080FF80}, {{0, 0, -1}, 0x00808000},
        {{-1, -1, -1}, 0x00000000}, {{1, 1, 1}, 0x00FFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrFvfPackVector(c.v), c.word) << std::hex << c.word;
}

// ---- the converter table ---------------------------------------------------------------------

TEST(GrFvf, TheFastPathsAreRegisteredInOrderAndFoundByTheirWholeTriple) {
    const GrFvfConverter* converter = GrFvfConverterFirst();
    for (const Triple& t : kFastPaths) {
        // Stops the test when the registry is shorter than the table; the lines below would
        // otherwise read through a null pointer.
        ASSERT_TRUE(converter);
        EXPECT_EQ(converter->m_destFvf, t.dest);
        EXPECT_EQ(converter->m_sourceFvf, t.source);
        EXPECT_EQ(converter->m_transform, t.transform);
        // Comparing pointers also shows that no earlier entry carries the same triple.
        EXPECT_EQ(GrFvfConverterFind(t.dest, t.source, t.transform), converter);
        converter = GrFvfConverterNext(converter);
    }
    // The walk must end here: an additional converter registered anywhere in the test program
    // fails this line.
    EXPECT_EQ(converter, nullptr);
    // Triples that share two of three fields with a registered one are not found.
    EXPECT_EQ(GrFvfConverterFind(0x0105, 0x0105, 0), nullptr);
    // 0x0001 from 0x0005 is registered with transform 0, so a search that skipped the flag would
    // return that entry.
    EXPECT_EQ(GrFvfConverterFind(0x0001, 0x0005, 1), nullptr);
    EXPECT_EQ(GrFvfConverterFind(0x0141, 0x0137, 1), nullptr);
}

TEST(GrFvf, EveryFastPathWritesWhatTheGeneralPathWrites) {
    // A fixed seed makes the data the same on each run, so a mismatch can be repeated.
    std::mt19937 rng(1234);
    // 97 is prime, so a loop that took vertices in blocks would be left with a remainder. The
    // guard is the number of spare bytes behind the output.
    const unsigned count = 97, matrixCount = 60, guard = 64;
    const std::vector<GrMatrix> matrices = RandomMatrices(rng, matrixCount);
    AssertCapture capture;
    for (const Triple& t : kFastPaths) {
        const GrFvfConverter* converter = GrFvfConverterFind(t.dest, t.source, t.transform);
        ASSERT_TRUE(converter);
        const std::vector<uint8_t> source = RandomVertices(rng, t.source, count, matrixCount);
        const unsigned destBytes = ElementSum(t.dest) * count;
        // Both buffers start with the same filler. A field that just one of the two paths writes
        // therefore shows up as a difference instead of passing as a zero.
        std::vector<uint8_t> fast(destBytes + guard, 0xCD), general(destBytes + guard, 0xCD);
        converter->Convert(fast.data(), fast.data() + destBytes, source.data(), count, matrices.data());
        GrFvfConvertGeneral(general.data(), t.dest, source.data(), t.source, count, matrices.data(), t.transform);
        // Compares bytes, so floats must agree to the last bit: a fast path that adds or
        // multiplies in another order can fail here though its result is nearly equal.
        EXPECT_EQ(fast, general) << std::hex << t.dest << " from " << t.source << " transform " << t.transform;
        for (unsigned i = destBytes; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], 0xCD) << "written past the end";
    }
    EXPECT_TRUE(capture.Reports().empty());
}

TEST(GrFvf, ConvertFvfPicksTheFastPathOrFallsBackToTheGeneralPathWithATrace) {
    std::mt19937 rng(99);
    // Eight records, matching the count given to RandomVertices below, which keeps the low byte of
    // the group words under 8.
    const std::vector<GrMatrix> matrices = RandomMatrices(rng, 8);
    const struct {
        uint32_t dest, source;
        bool transform;
        bool fast;
    } cases[] = {
        {0x0F41, 0x0F37, false, true},  // groups dropped: transformed through the fast path
        {0x0105, 0x010D, false, false}, // a source with a colour
        {0x0141, 0x0137, false, false}, // a grouped source into the packed frame
        {0x0105, 0x0105, true, true},   {0x0305, 0x0105, true, false},
    };
    GrTraceHook previous = GrTraceSetHook(TraceSink);
    for (const auto& c : cases) {
        // The sink is shared by the cases, and the slow ones expect exactly one trace.
        s_traces.clear();
        const std::vector<uint8_t> source = RandomVertices(rng, c.source, 13, 8);
        std::vector<uint8_t> through(ElementSum(c.dest) * 13), general(through.size());
        ConvertFvf(through.data(), 0, c.dest, source.data(), c.source, 13, matrices.data(), c.transform);
        // Restates the rule that dropping the group word forces a transform. 0x0141 from 0x0137 is
        // called with false, yet must match the general path run with true, and the trace must say
        // "transform true".
        const bool effective = c.transform || ((c.source & 2) && !(c.dest & 2));
        GrFvfConvertGeneral(general.data(), c.dest, source.data(), c.source, 13, matrices.data(), effective);
        EXPECT_EQ(through, general) << std::hex << c.dest << " from " << c.source;
        if (c.fast) {
            EXPECT_TRUE(s_traces.empty());
        } else {
            ASSERT_EQ(s_traces.size(), 1u);
            char expected[128];
            // The message names the source before the destination, the reverse of the argument
            // order: the second case reads "from 0x10d to 0x105 transform false".
            snprintf(expected, sizeof(expected), "No fast path for conversion from 0x%x to 0x%x transform %s", c.source,
                     c.dest, effective ? "true" : "false");
            EXPECT_NE(s_traces[0].find(expected), std::string::npos) << s_traces[0];
        }
    }
    GrTraceSetHook(previous);
}

// ---- conversions: the edge cases -------------------------------------------------------------

TEST(GrFvf, ConversionEdgeCases) {
    // Record 1 moves by (0, 10, 0); record 3 scales by 2 and moves by (1, 1, 1); record 2
    // turns x into y about the z axis.
    const GrMatrix matrices[4] = {Translation(100, 0, 0), Translation(0, 10, 0),
                                  Matrix({0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0}),
                                  Matrix({2, 0, 0, 1, 0, 2, 0, 1, 0, 0, 2, 1}, GR_MATRIX_SCALE)};
    AssertCapture capture;

    {
        SCOPED_TRACE("the same format is copied unchanged, group words and all");
        // No matrices are passed: as the destination keeps the group word, the vertices stay in
        // their groups' space and no record is looked up.
        Vertices src(0x0107, 2), dst(0x0107, 2);
        src.Set(0, 0x1, {1, 2, 3});
        src.SetWord(0, 0x2, 0xDEADBE03);
        src.Set(0, 0x4, {0, 0, 1});
        src.Set(1, 0x100, {0.25f, 0.75f});
        src.SetWord(1, 0x2, 0x00000101);
        ConvertFvf(dst.bytes.data(), 0, 0x0107, src.bytes.data(), 0x0107, 2, nullptr, false);
        EXPECT_EQ(dst.bytes, src.bytes);
    }
    {
        SCOPED_TRACE("0x0001 to 0x0005 gives zero normals");
        Vertices src(0x0001, 1), dst(0x0005, 1);
        src.Set(0, 0x1, {1, 2, 3});
        // Preset to something other than zero, so that the check proves the conversion writes the
        // zeros and does not merely skip the field.
        dst.Set(0, 0x4, {9, 9, 9});
        ConvertFvf(dst.bytes.data(), 0, 0x0005, src.bytes.data(), 0x0001, 1, nullptr, false);
        EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{1, 2, 3}));
        EXPECT_EQ(dst.Get(0, 0x4, 3), (Floats{0, 0, 0}));
    }
    {
        SCOPED_TRACE("0x0105 to 0x0305 gives set 1 = (0, 0)");
        Vertices src(0x0105, 1), dst(0x0305, 1);
        src.Set(0, 0x100, {0.5f, 0.25f});
        dst.Set(0, 0x200, {7, 7});
        ConvertFvf(dst.bytes.data(), 0, 0x0305, src.bytes.data(), 0x0105, 1, nullptr, false);
        EXPECT_EQ(dst.Get(0, 0x100, 2), (Floats{0.5f, 0.25f}));
        EXPECT_EQ(dst.Get(0, 0x200, 2), (Floats{0, 0}));
    }
    {
        SCOPED_TRACE("dropped group words move each vertex by its own matrix, without the transform argument");
        Vertices src(0x0007, 3), dst(0x0005, 3);
        // With position (1, 2, 3), record 0 adds 100 to x, record 1 adds 10 to y, and record 3
        // gives (2 * 1 + 1, 2 * 2 + 1, 2 * 3 + 1) = (3, 5, 7).
        const uint32_t groups[3] = {0, 1, 3};
        for (unsigned i = 0; i < 3; ++i) {
            src.Set(i, 0x1, {1, 2, 3});
            src.SetWord(i, 0x2, groups[i]);
            src.Set(i, 0x4, {0, 1, 0});
        }
        ConvertFvf(dst.bytes.data(), 0, 0x0005, src.bytes.data(), 0x0007, 3, matrices, false);
        EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{101, 2, 3}));
        EXPECT_EQ(dst.Get(1, 0x1, 3), (Floats{1, 12, 3}));
        EXPECT_EQ(dst.Get(2, 0x1, 3), (Floats{3, 5, 7}));
        EXPECT_EQ(dst.Get(2, 0x4, 3), (Floats{0, 2, 0})) << "vectors are not renormalised";
    }
    {
        SCOPED_TRACE("group word 0x103 selects matrix record 3 in a conversion");
        Vertices src(0x0003, 1), dst(0x0001, 1);
        src.Set(0, 0x1, {1, 1, 1});
        // Just the low byte, 3, counts in a conversion: 2 * 1 + 1 = 3 for each coordinate. The
        // whole word would be 259, far past the four records. Plane values treat the same word
        // differently, as a later test shows.
        src.SetWord(0, 0x2, 0x103);
        ConvertFvf(dst.bytes.data(), 0, 0x0001, src.bytes.data(), 0x0003, 1, matrices, false);
        EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{3, 3, 3}));
    }
    {
        SCOPED_TRACE("vectors are rotated by the group's matrix before they are packed");
        Vertices src(0x0337, 1), dst(0x0341, 1);
        src.Set(0, 0x1, {1, 0, 0});
        // Record 2 maps (x, y, z) to (5 - y, x, z) for positions and leaves out the 5 for vectors.
        // The three vectors become (0, 1, 0), (-1, 0, 0) and (0, 0, -1), which pack to the words
        // expected below, in the order of the source bits 0x4, 0x10, 0x20.
        src.SetWord(0, 0x2, 2);
        src.Set(0, 0x4, {1, 0, 0});
        src.Set(0, 0x10, {0, 1, 0});
        src.Set(0, 0x20, {0, 0, -1});
        src.Set(0, 0x200, {0.5f, 0.5f});
        ConvertFvf(dst.bytes.data(), 0, 0x0341, src.bytes.data(), 0x0337, 1, matrices, false);
        EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{5, 1, 0}));
        EXPECT_EQ(dst.Word(0, 0x40, 0), 0x0080FF80u);
        EXPECT_EQ(dst.Word(0, 0x40, 1), 0x00008080u);
        EXPECT_EQ(dst.Word(0, 0x40, 2), 0x00808000u);
        EXPECT_EQ(dst.Get(0, 0x200, 2), (Floats{0.5f, 0.5f}));
    }
    {
        SCOPED_TRACE("a packed frame keeps its words under a transform");
        Vertices src(0x0043, 1), dst(0x0041, 1);
        src.Set(0, 0x1, {0, 0, 0});
        src.SetWord(0, 0x2, 2);
        for (unsigned w = 0; w < 3; ++w)
            src.SetWord(0, 0x40, 0x00123456u + w, w);
        // The position does move by record 2, from the origin to (5, 0, 0), which shows that the
        // transform ran while the frame words were copied.
        ConvertFvf(dst.bytes.data(), 0, 0x0041, src.bytes.data(), 0x0043, 1, matrices, true);
        EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{5, 0, 0}));
        for (unsigned w = 0; w < 3; ++w)
            EXPECT_EQ(dst.Word(0, 0x40, w), 0x00123456u + w);
    }
    {
        SCOPED_TRACE("a packed frame is never unpacked; a source without N, T and B gives zero words");
        Vertices src(0x0041, 1), dst(0x0045, 1), framed(0x0041, 1);
        src.SetWord(0, 0x40, 0x00FF8080u);
        ConvertFvf(dst.bytes.data(), 0, 0x0045, src.bytes.data(), 0x0041, 1, nullptr, false);
        EXPECT_EQ(dst.Get(0, 0x4, 3), (Floats{0, 0, 0}));
        // This source has a normal but neither of the other two vectors. The normal alone must not
        // be packed, which would give 0x00FF8080; the preset 7 shows that the zero is really
        // written.
        Vertices plain(0x0005, 1);
        plain.Set(0, 0x4, {1, 0, 0});
        framed.SetWord(0, 0x40, 7);
        ConvertFvf(framed.bytes.data(), 0, 0x0041, plain.bytes.data(), 0x0005, 1, nullptr, false);
        EXPECT_EQ(framed.Word(0, 0x40, 0), 0u);
    }
    {
        SCOPED_TRACE("only the destination is offset by destFirst");
        Vertices src(0x0001, 1), dst(0x0005, 3);
        src.Set(0, 0x1, {4, 5, 6});
        // The source is read from its vertex 0 although the output starts at vertex 2; it has just
        // one vertex, so an offset applied to both would read past it.
        ConvertFvf(dst.bytes.data(), 2, 0x0005, src.bytes.data(), 0x0001, 1, nullptr, false);
        EXPECT_EQ(dst.Get(2, 0x1, 3), (Floats{4, 5, 6}));
        EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{0, 0, 0}));
    }
    EXPECT_TRUE(capture.Reports().empty());
}

TEST(GrFvf, MisusesAreReported) {
    // Drops the group word with transform 0, the combination the registration rule forbids.
    // Convert may stay empty because the test never runs it.
    struct Dropper : GrFvfConverter {
        Dropper() : GrFvfConverter(0x0001, 0x0003, 0) {}
        void Convert(uint8_t*, uint8_t*, const uint8_t*, unsigned, const GrMatrix*) const override {}
    };
    {
        // The inner scope ends the converter's life before the lookup that follows. The expected
        // string is the text of the asserted condition, so rewording that condition in the code
        // means changing it here too.
        AssertCapture capture;
        Dropper dropper;
        EXPECT_TRUE(capture.Saw("transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)"));
    }
    EXPECT_EQ(GrFvfConverterFind(0x0001, 0x0003, 0), nullptr) << "unlinked when destroyed";

    const GrMatrix matrix = Translation(1, 0, 0);
    Vertices src(0x0003, 2), dst(0x0003, 2);
    AssertCapture capture;
    // A transform into a format that keeps its group word would leave the word pointing at a
    // matrix already applied. One call has to raise both reports. The group words are zero, so the
    // single matrix is enough.
    ConvertFvf(dst.bytes.data(), 0, 0x0003, src.bytes.data(), 0x0003, 2, &matrix, true);
    EXPECT_TRUE(capture.Saw("!transform || !(destFvf & GR_FVF_GROUP)"));
    EXPECT_TRUE(capture.Saw("!(destFvf & GR_FVF_GROUP)"));
}

TEST(GrFvf, ATransformWithoutMatricesIsReportedAndKeepsThePositions) {
    Vertices src(0x0007, 1), dst(0x0005, 1);
    src.Set(0, 0x1, {1, 2, 3});
    // The transform is forced by dropping the group word, and there is no record 200 to read.
    // After the report the vertex must come through as if no matrix applied.
    src.SetWord(0, 0x2, 200);
    AssertCapture capture;
    ConvertFvf(dst.bytes.data(), 0, 0x0005, src.bytes.data(), 0x0007, 1, nullptr, false);
    EXPECT_TRUE(capture.Saw("matrices"));
    EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{1, 2, 3}));
}

// ---- texture matrices and plane values -------------------------------------------------------

TEST(GrFvf, TextureMatrixForms) {
    // Each case starts from (1, 2). Under the scale flag the 9s off the diagonal are ignored: 2 *
    // 1 + 1 = 3 and 3 * 2 = 6. The general form gives -2 + 1 = -1 and 1.
    const struct {
        const char* what;
        GrMatrix matrix;
        Floats uv;
    } cases[] = {
        // Without flags only the translation counts, whatever the rest holds.
        {"translation only", Matrix({7, 7, 0, 0.5f, 7, 7, 0, 0.25f, 0, 0, 1, 0}, 0), {1.5f, 2.25f}},
        {"scale only", Matrix({2, 9, 0, 1, 9, 3, 0, 0, 0, 0, 1, 0}, GR_MATRIX_SCALE), {3, 6}},
        {"general", Matrix({0, -1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}, GR_MATRIX_ROTATION), {-1, 1}},
        {"identity flags without translation", Matrix({5, 5, 0, 0, 5, 5, 0, 0, 0, 0, 1, 0}, 0), {1, 2}},
    };
    for (const auto& c : cases) {
        // Three vertices with two sets each, of which just set 1 of the middle vertex is
        // transformed; the rest act as guards around it.
        Vertices v(0x0305, 3);
        for (unsigned i = 0; i < 3; ++i) {
            v.Set(i, 0x100, {9, 9});
            v.Set(i, 0x200, {1, 2});
        }
        GrFvfTransformTexCoords(v.bytes.data(), 1, 0x0305, 1, 1, &c.matrix);
        EXPECT_EQ(v.Get(1, 0x200, 2), c.uv) << c.what;
        EXPECT_EQ(v.Get(0, 0x200, 2), (Floats{1, 2})) << c.what << ": before first";
        EXPECT_EQ(v.Get(2, 0x200, 2), (Floats{1, 2})) << c.what << ": after the count";
        EXPECT_EQ(v.Get(1, 0x100, 2), (Floats{9, 9})) << c.what << ": another set";
    }
    // The format has one set, so index 1 is the first that is out of range.
    Vertices v(0x0105, 1);
    const GrMatrix m = Translation(1, 1, 0);
    AssertCapture capture;
    GrFvfTransformTexCoords(v.bytes.data(), 0, 0x0105, 1, 1, &m);
    EXPECT_TRUE(capture.Saw("texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)"));
}

TEST(GrFvf, PlaneValuesUseTheWholeGroupWord) {
    std::vector<float> planes(4 * 260, 0.0f);
    // Plane 3 picks y, and plane 259 gives z + 100; the planes between stay zero. Should just the
    // low byte of 0x103 be used, vertex 1 would get its y, 5, instead of 6 + 100 = 106.
    const float p0[4] = {1, 0, 0, 0}, p3[4] = {0, 1, 0, 0}, p259[4] = {0, 0, 1, 100};
    memcpy(&planes[0], p0, 16);
    memcpy(&planes[4 * 3], p3, 16);
    memcpy(&planes[4 * 259], p259, 16);
    Vertices grouped(0x0103, 2), plain(0x0105, 2);
    for (Vertices* v : {&grouped, &plain}) {
        v->Set(0, 0x1, {1, 2, 3});
        v->Set(1, 0x1, {4, 5, 6});
    }
    grouped.SetWord(0, 0x2, 3);
    grouped.SetWord(1, 0x2, 0x103);
    float out[2];
    GrFvfComputePlaneValues(out, grouped.bytes.data(), 0x0103, 2, planes.data());
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 106.0f);
    // The back end reaches it through slot 14.
    auto slot14 = (DdiFvfPlaneValuesProc)GrDdiGetCallbacks()[DDI_CB_FVF_PLANE_VALUES];
    // Without a group word plane 0 serves every vertex, so the results are the x coordinates.
    slot14(out, plain.bytes.data(), 0x0105, 2, planes.data());
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 4.0f);
}

TEST(GrFvf, SlotFifteenIsTheSimpleConversion) {
    const GrMatrix matrices[2] = {Translation(1, 0, 0), Translation(0, 0, 5)};
    Vertices src(0x0107, 1), dst(0x0105, 1);
    src.Set(0, 0x1, {1, 1, 1});
    src.SetWord(0, 0x2, 1);
    // The callback has to be cast to its own signature before the call. That signature has neither
    // a first destination vertex nor a transform flag.
    auto slot15 = (DdiFvfConvertProc)GrDdiGetCallbacks()[DDI_CB_FVF_CONVERT];
    slot15(dst.bytes.data(), 0x0105, src.bytes.data(), 0x0107, 1, matrices);
    // Group word 1 selects the second matrix, which adds 5 to z. The dropped group word is what
    // makes this conversion transform.
    EXPECT_EQ(dst.Get(0, 0x1, 3), (Floats{1, 1, 6}));
}

} // namespace GrFvfTestLocal
