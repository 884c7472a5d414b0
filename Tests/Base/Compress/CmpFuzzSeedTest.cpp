// Writes the seed corpus of the CmpDecompress fuzz target from the encoder and the
// stream assembler. Disabled in normal runs; regenerate the corpus with
//   Tests_Base_Compress --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Tests/Base/Compress/CmpTestData.h"
#include "Tests/Fixtures/CompressAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

namespace CmpFuzzSeedTestLocal {

namespace {

// The target's input: flags, output size (3 bytes), [old size (2 bytes), old], stream.
// Every seed is a stream that decodes, so the fuzzer starts from the valid paths.
Bytes Seed(uint8_t flags, const Bytes& stream, uint32_t outputBytes, const Bytes* old = nullptr) {
    Bytes check;
    EXPECT_TRUE(CmpUnpack(stream, outputBytes, &check, old));
    Bytes s = {flags, (uint8_t)outputBytes, (uint8_t)(outputBytes >> 8), (uint8_t)(outputBytes >> 16)};
    if (flags & 1) {
        s.push_back((uint8_t)old->size());
        s.push_back((uint8_t)(old->size() >> 8));
        s.insert(s.end(), old->begin(), old->end());
    }
    s.insert(s.end(), stream.begin(), stream.end());
    return s;
}

} // namespace

TEST(CmpFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/CmpDecompress/";
    auto write = [&](const char* name, const Bytes& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + name, std::string(bytes.begin(), bytes.end()))) << name;
    };

    const Bytes text = CmpText(6000, 1);
    write("plain-text", Seed(0, CmpPack(text), (uint32_t)text.size()));
    const Bytes floats = CmpFloats(4000, 2);
    write("plain-floats", Seed(0, CmpPack(floats), (uint32_t)floats.size()));
    const Bytes exe = CmpExecutable(5000);
    write("plain-executable", Seed(2, CmpPack(exe), (uint32_t)exe.size()));
    const Bytes run(3000, 'r');
    write("plain-run", Seed(0, CmpPack(run), (uint32_t)run.size()));

    const Bytes old = CmpText(3000, 3);
    const Bytes edited = CmpEdit(old, 5, 4);
    write("delta-text", Seed(1, CmpPack(edited, &old), (uint32_t)edited.size(), &old));
    const Bytes oldExe = CmpExecutable(3000);
    const Bytes editedExe = CmpEdit(oldExe, 10, 5);
    write("delta-executable", Seed(3, CmpPack(editedExe, &oldExe), (uint32_t)editedExe.size(), &oldExe));

    // Hand-assembled corners: zero-bit codes, long codes, a long distance.
    {
        CCompressAssembler a;
        a.Header(0);
        std::vector<uint8_t> lit(285, 0);
        lit['A'] = 2;
        lit['B'] = 2;
        lit[284] = 1;
        a.Table(COMPRESS_LIT_LEN, lit);
        a.Table(COMPRESS_WINDOW, {0, 0, 0});
        a.TotalCode(0);
        a.Literal('A');
        a.Literal('B');
        a.Literal('A');
        a.Window(258, 3);
        write("assembled-zero-bit-distance", Seed(0, a.Finish(), 261));
    }
    {
        CCompressAssembler a;
        a.Header(0);
        std::vector<uint8_t> lit(257, 0);
        for (unsigned i = 0; i < 12; ++i)
            lit['a' + i] = (uint8_t)(i + 1); // 9 to 12 bits: the rows beyond the lookup
        a.Table(COMPRESS_LIT_LEN, lit);
        a.Table(COMPRESS_WINDOW, {});
        a.TotalCode(0);
        for (unsigned s = 0; s < 256; ++s)
            a.Literal((uint8_t)(s % 4 ? 'a' : 'a' + (s / 4) % 12));
        write("assembled-long-codes", Seed(0, a.Finish(), 256));
    }
    {
        CCompressAssembler a;
        a.Header(1);
        std::vector<uint8_t> lit(314, 0);
        lit['z'] = 1;
        lit[313] = 1;
        a.Table(COMPRESS_LIT_LEN, lit);
        a.Table(COMPRESS_WINDOW, {});
        a.Table(COMPRESS_DELTA, {0, 1, 0, 1});
        a.TotalCode(0);
        a.Literal('z');
        a.Delta(261, 0);
        a.Delta(261, -1);
        const Bytes oldData = CmpRandomBytes(1200, 6);
        write("assembled-delta", Seed(1, a.Finish(), 523, &oldData));
    }
    {
        // The widest expansion the format allows, cut after the last whole match that
        // fits in the target's largest output (4,096 literals, then matches of 271).
        uint32_t widest = 0;
        const Bytes wide = CompressWidestStream(&widest);
        const uint32_t matches = ((1u << 20) - 4096) / 271;
        write("assembled-widest", Seed(0, wide, 4096 + 271 * matches));
    }
}

} // namespace CmpFuzzSeedTestLocal
