// Round trips: whatever the encoder writes, the decoder gives back the input,
// in the plain and the delta form, from empty buffers to 16 MiB; and the encoded
// form is never larger than the input.
#include "Tests/Base/Compress/CmpTestData.h"
#include "Tests/Support/TestSupport.h"

namespace CmpRoundTripTestLocal {

namespace {

struct Case {
    const char* name;
    Bytes data;
};

void ExpectRoundTrip(const Bytes& source, const Bytes* old, const std::string& what) {
    Bytes packed = CmpPack(source, old);
    ASSERT_LE(packed.size(), source.size()) << what;
    if (packed.size() != source.size()) {
        ASSERT_LE(packed.size() + 4, source.size()) << what;
    }
    Bytes back;
    ASSERT_TRUE(CmpUnpack(packed, source.size(), &back, old)) << what;
    ASSERT_TRUE(back == source) << what;
}

} // namespace

TEST(CmpRoundTrip, EverySmallSize) {
    for (size_t n = 0; n <= 300; ++n) {
        ExpectRoundTrip(CmpRandomBytes(n, (uint32_t)n), nullptr, "random " + std::to_string(n));
        ExpectRoundTrip(CmpText(n, (uint32_t)n), nullptr, "text " + std::to_string(n));
        ExpectRoundTrip(Bytes(n, 'z'), nullptr, "run " + std::to_string(n));
    }
}

TEST(CmpRoundTrip, StructuredAndRandomData) {
    const Case cases[] = {
        {"random 1 MiB", CmpRandomBytes(1 << 20, 1)}, {"text 1 MiB", CmpText(1 << 20, 2)},
        {"executable 1 MiB", CmpExecutable(1 << 20)}, {"floats 1 MiB", CmpFloats(1 << 20, 3)},
        {"zeros 1 MiB", Bytes(1 << 20, 0)},           {"text 100001", CmpText(100001, 4)},
    };
    for (const Case& c : cases)
        ExpectRoundTrip(c.data, nullptr, c.name);
}

TEST(CmpRoundTrip, DeltaFormAgainstOldVersions) {
    const Bytes text = CmpText(300000, 5);
    const Bytes exe = CmpExecutable(300000);
    const Bytes floats = CmpFloats(200000, 6);
    for (unsigned percent : {0u, 1u, 5u, 10u, 50u}) {
        for (const Bytes* old : {&text, &exe, &floats}) {
            Bytes edited = CmpEdit(*old, percent, percent + 11);
            ExpectRoundTrip(edited, old, "edit " + std::to_string(percent) + "%");
        }
    }
    // Small and degenerate old versions: shorter than an index entry, all equal.
    for (size_t n : {0u, 1u, 6u, 7u, 8u, 13u, 64u}) {
        Bytes old = CmpText(n, 9);
        Bytes now = old;
        now.insert(now.end(), old.begin(), old.end());
        ExpectRoundTrip(now, &old, "tiny old " + std::to_string(n));
    }
    const Bytes zeros(50000, 0);
    ExpectRoundTrip(Bytes(60000, 0), &zeros, "zeros");
}

TEST(CmpRoundTrip, SixteenMebibytesPlainAndDelta) {
    Bytes big;
    big.reserve(16 << 20);
    for (uint32_t part = 0; big.size() < (16u << 20); ++part) {
        Bytes piece = part % 4 == 0   ? CmpText(1 << 20, part)
                      : part % 4 == 1 ? CmpExecutable(1 << 20)
                      : part % 4 == 2 ? CmpFloats(1 << 20, part)
                                      : CmpRandomBytes(1 << 20, part);
        big.insert(big.end(), piece.begin(), piece.end());
    }
    ExpectRoundTrip(big, nullptr, "16 MiB plain");
    Bytes edited = CmpEdit(big, 2, 77);
    ExpectRoundTrip(edited, &big, "16 MiB delta");
}

TEST(CmpRoundTrip, CompressibleDataIsCodedAndOldVersionsHelp) {
    const Bytes text = CmpText(200000, 21);
    const Bytes packed = CmpPack(text);
    EXPECT_LT(packed.size(), text.size() / 2) << "text is coded, not stored";
    EXPECT_EQ(0u, packed.size() % 4) << "a coded buffer is whole words";

    const Bytes edited = CmpEdit(text, 1, 22);
    const Bytes plain = CmpPack(edited);
    const Bytes delta = CmpPack(edited, &text);
    EXPECT_LT(delta.size() * 4, plain.size()) << "an old version close to the new one shrinks the patch";

    const Bytes noise = CmpRandomBytes(10000, 23);
    EXPECT_EQ(noise.size(), CmpPack(noise).size()) << "random data is stored";
}

} // namespace CmpRoundTripTestLocal
