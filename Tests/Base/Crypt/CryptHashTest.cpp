// Hashes: known digests, OpenSSL as the oracle on random messages and on the
// lengths that end in one or two padding blocks, any split of the data, both
// compression kernels against each other, and the caller errors.
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptLocal.h"
#include "Tests/Base/Crypt/CryptRef.h"
#include "Tests/Support/TestSupport.h"

namespace CryptHashTestLocal {

namespace {

// Two digits a byte, high half first, so 0x0A becomes "0a" and the text is twice as long as the
// data.
std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

// The generator comes in by reference, so successive calls go on along one sequence; adding or
// removing a call changes the data drawn after it.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = (uint8_t)rng();
    return v;
}

// The standard SHA-1 output with every 4-byte group reversed: our digest layout.
std::vector<uint8_t> SwapWords(const uint8_t* standard) {
    // The group's start plus 3 minus the place in the group: byte 5 lies in the group starting at
    // 4 at place 1, so it is taken from 4 + 3 - 1 = 6.
    std::vector<uint8_t> out(20);
    for (unsigned k = 0; k < 20; ++k)
        out[k] = standard[(k & ~3u) + 3 - (k & 3u)];
    return out;
}

// Any nonzero algorithm gets a 32-byte buffer, zero gets 20. The 0xEE filling makes a byte that
// the hash leaves unwritten show up in the comparison.
std::vector<uint8_t> Digest(uint32_t algorithm, const void* data, size_t bytes) {
    std::vector<uint8_t> d(algorithm ? 32 : 20, 0xEE);
    CryptHash(algorithm, d.data(), bytes, data);
    return d;
}

} // namespace

TEST(CryptHash, KnownDigests) {
    const char* const twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case {
        uint32_t algorithm;
        const char* message;
        const char* digest;
    } cases[] = {
        // SHA-1: the state words least significant byte first.
        {0, "abc", "363e99a96a81064771253eba6cc25078 9dd8d09c"},
        {0, "", "eea339da0d4b6b5eefbf5532901860950907d8af"},
        {0, twoBlocks, "443e9884 6ed23b1c a14aaeba e52951f9 f17046e5"},
        // SHA-256: the standard digest.
        {1, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {1, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, twoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        // The spaces in the expected digests only group the digits; they are dropped here because
        // Hex writes none.
        std::string want;
        for (const char* p = c.digest; *p; ++p)
            if (*p != ' ')
                want += *p;
        std::vector<uint8_t> d = Digest(c.algorithm, c.message, strlen(c.message));
        EXPECT_EQ(want, Hex(d.data(), d.size())) << "algorithm " << c.algorithm << " \"" << c.message << "\"";
    }
}

TEST(CryptHash, EqualsOpenSslOnRandomMessagesAndPaddingBoundaries) {
    // The macro's FAIL returns from the function it stands in, so it has to be used directly in
    // the test body, before the function pointer is called.
    REQUIRE_REF(sha1);
    REQUIRE_REF(sha256);
    std::mt19937 rng(1);
    // Padding adds one byte 0x80 and an 8-byte length. A message of 55 bytes just fits one block
    // (55 + 9 = 64) and 56 needs a second; 119 and 120 are the same edge one block later. 63 to 65
    // and 127 to 129 lie around whole blocks.
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 4096, 100000};
    for (int k = 0; k < 40; ++k)
        lengths.push_back(rng() % 2000);
    for (size_t n : lengths) {
        std::vector<uint8_t> msg = RandomBytes(rng, n);
        // Sized for SHA-256. SHA-1 fills the first 20 bytes, and SwapWords reads no more than
        // those.
        uint8_t ref[32];
        CryptRef::Get().sha1(msg.data(), n, ref);
        EXPECT_EQ(SwapWords(ref), Digest(0, msg.data(), n)) << "SHA-1 of " << n << " bytes";
        CryptRef::Get().sha256(msg.data(), n, ref);
        EXPECT_EQ(std::vector<uint8_t>(ref, ref + 32), Digest(1, msg.data(), n)) << "SHA-256 of " << n << " bytes";
    }
}

TEST(CryptHashList, AnySplitGivesTheDigestOfTheConcatenation) {
    std::mt19937 rng(2);
    for (uint32_t algorithm : {0u, 1u}) {
        for (int round = 0; round < 60; ++round) {
            size_t n = rng() % 700;
            std::vector<uint8_t> msg = RandomBytes(rng, n);
            std::vector<size_t> sizes;
            std::vector<const void*> pointers;
            size_t at = 0;
            // At least two pieces are made even for an empty message, so n = 0 still passes a list
            // of empty pieces.
            while (at < n || sizes.size() < 2) {
                size_t piece = std::min(n - at, (size_t)(rng() % 150)); // zero-length pieces included
                sizes.push_back(piece);
                // The condition is (piece || rng() % 2): a piece with bytes gets its address, an
                // empty one gets either an address or null, since both must be accepted for size
                // 0.
                pointers.push_back(piece || rng() % 2 ? msg.data() + at : nullptr);
                at += piece;
            }
            // CryptHashList gets 32 bytes for either algorithm; for SHA-1 the vector is cut to the
            // 20 digest bytes before it is compared.
            std::vector<uint8_t> d(32, 0);
            CryptHashList(algorithm, d.data(), (unsigned)sizes.size(), sizes.data(), pointers.data());
            d.resize(algorithm ? 32 : 20);
            EXPECT_EQ(Digest(algorithm, msg.data(), n), d) << "algorithm " << algorithm << ", " << n << " bytes";
        }
    }
}

TEST(CryptHashList, PiecesABCEqualOneCallAndEmptyPiecesChangeNothing) {
    for (uint32_t algorithm : {0u, 1u}) {
        const size_t sizes[] = {1, 0, 1, 0, 1};
        // One empty piece has a null pointer and the other points at "x". The size decides, so the
        // "x" must not enter the digest.
        const void* const pointers[] = {"a", nullptr, "b", "x", "c"};
        std::vector<uint8_t> d(32, 0);
        CryptHashList(algorithm, d.data(), 5, sizes, pointers);
        d.resize(algorithm ? 32 : 20);
        EXPECT_EQ(Digest(algorithm, "abc", 3), d);
    }
}

TEST(CryptHash, DigestBufferMayHoldTheDataItHashes) {
    // Mixing a pool in place: the digest of the bytes as they were.
    for (uint32_t algorithm : {0u, 1u}) {
        size_t size = algorithm ? 32 : 20;
        std::vector<uint8_t> pool(size);
        for (size_t k = 0; k < size; ++k)
            pool[k] = (uint8_t)(k * 7 + 1);
        // Taken before the call below, which overwrites the message with its digest. Message and
        // digest have the same size here, so the whole pool can be compared.
        std::vector<uint8_t> want = Digest(algorithm, pool.data(), size);
        CryptHash(algorithm, pool.data(), size, pool.data());
        EXPECT_EQ(want, pool);
    }
}

// A null data pointer is reported in the terms of a piece list: it is accepted only for a piece of
// size 0.
TEST(CryptHashDeath, CallerErrorsAreReported) {
    uint8_t d[32];
    EXPECT_ASSERT_DEATH(CryptHash(2, d, 3, "abc"), "No valid case for switch variable 'algorithm'");
    EXPECT_ASSERT_DEATH(CryptHash(7, d, 3, "abc"), "No valid case for switch variable 'algorithm'");
    EXPECT_ASSERT_DEATH(CryptHash(0, d, 3, nullptr), "pointers[k] || !sizes[k]");
    EXPECT_ASSERT_DEATH(CryptHash(1, nullptr, 3, "abc"), "digest");
}

TEST(CryptHash, CallerErrorsLeaveTheDigestUntouched) {
    // With the capture in place the failing calls have to come back to the test, which then looks
    // at the buffer and the recorded message.
    AssertCapture capture;
    std::vector<uint8_t> d(32, 0x5A);
    CryptHash(9, d.data(), 3, "abc");
    CryptHash(0, d.data(), 3, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(32, 0x5A), d);
    EXPECT_TRUE(capture.Saw("No valid case for switch variable 'algorithm'"));
}

// Each compression kernel in turn; the CPU's choice comes back after the test.
class CryptShaKernelTest : public testing::TestWithParam<CryptShaKernel> {
protected:
    // The hash calls take no kernel argument, so the forced choice reaches them through shared
    // state. A skip in SetUp keeps the test body from running.
    void SetUp() override {
        if (!CryptShaKernelForce(GetParam()))
            GTEST_SKIP() << "this CPU lacks SHA kernel " << (int)GetParam();
    }
    // GoogleTest runs this after a skip or a failed ASSERT too, so a test that stops while the
    // portable kernel is forced does not pass that choice on to the next.
    void TearDown() override { CryptShaKernelForce(CryptShaKernelBest()); }
};

TEST_P(CryptShaKernelTest, EqualsOpenSslOnRandomLengthsAndAlignments) {
    REQUIRE_REF(sha1);
    REQUIRE_REF(sha256);
    std::mt19937 rng(GetParam() + 3);
    // The 64 spare bytes let the longest message, 1 MiB, start at any offset from 0 to 63.
    const std::vector<uint8_t> pool = RandomBytes(rng, (1 << 20) + 64);
    for (int round = 0; round < 120; ++round) {
        // Every start alignment with short lengths first (every padding case), then
        // anything up to 1 MiB.
        const size_t n = round < 64 ? (size_t)round * 3 : round == 64 ? 1 << 20 : rng() % ((1 << 20) + 1);
        // Round 21 hashes 63 bytes from offset 21. As 3 and 64 share no factor, the first 64
        // lengths (0 to 189) leave every remainder from 0 to 63 modulo the block size.
        const uint8_t* msg = pool.data() + (round < 64 ? round : rng() % 64);
        uint8_t ref[32];
        CryptRef::Get().sha1(msg, n, ref);
        ASSERT_EQ(SwapWords(ref), Digest(0, msg, n)) << "SHA-1 of " << n << " bytes";
        CryptRef::Get().sha256(msg, n, ref);
        ASSERT_EQ(std::vector<uint8_t>(ref, ref + 32), Digest(1, msg, n)) << "SHA-256 of " << n << " bytes";
    }
}

TEST_P(CryptShaKernelTest, AgreesWithThePortableKernelAcrossSplits) {
    std::mt19937 rng(17);
    const std::vector<uint8_t> pool = RandomBytes(rng, 20000);
    for (int round = 0; round < 100; ++round) {
        // The largest values, 63 + 19935, still end within the 20000 bytes. A length of 0 can come
        // up, and the split is then 0 because a remainder by zero is undefined.
        const size_t start = rng() % 64, n = rng() % (pool.size() - 64);
        // Two pieces, so the partial block and the run of whole blocks both meet the kernel.
        const size_t split = n ? rng() % n : 0;
        const size_t sizes[] = {split, n - split};
        const void* const pointers[] = {pool.data() + start, pool.data() + start + split};
        for (uint32_t algorithm : {0u, 1u}) {
            std::vector<uint8_t> got(32, 0), want(32, 0);
            CryptHashList(algorithm, got.data(), 2, sizes, pointers);
            ASSERT_TRUE(CryptShaKernelForce(CRYPT_SHA_KERNEL_PORTABLE));
            CryptHashList(algorithm, want.data(), 2, sizes, pointers);
            // The tested kernel has to be back before the next algorithm is hashed; otherwise the
            // second comparison would set the portable kernel against itself.
            ASSERT_TRUE(CryptShaKernelForce(GetParam()));
            ASSERT_EQ(want, got) << "algorithm " << algorithm << ", " << n << " bytes split at " << split;
        }
    }
}

TEST_P(CryptShaKernelTest, TransformsAreTheStandardCompressionFunctions) {
    // "abc" padded by hand into one block: the 0x80 marker, zeros, and the message length in bits,
    // 3 * 8 = 24, in the last byte of the big-endian length field.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    // The standard starting states are passed in, since the transforms only update the state they
    // are given.
    uint32_t sha1[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    CryptShaTransform(sha1, block);
    // State words are compared as numbers, before any byte order applies: 0xA9993E36 here is the
    // "363e99a9" that opens the SHA-1 digest of "abc" in KnownDigests.
    EXPECT_EQ(0xA9993E36u, sha1[0]);
    EXPECT_EQ(0x9CD0D89Du, sha1[4]);
    uint32_t sha256[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                          0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    CryptSha256Transform(sha256, block);
    EXPECT_EQ(0xBA7816BFu, sha256[0]);
    EXPECT_EQ(0xF20015ADu, sha256[7]);
}

INSTANTIATE_TEST_SUITE_P(Kernels, CryptShaKernelTest, testing::Values(CRYPT_SHA_KERNEL_PORTABLE, CRYPT_SHA_KERNEL_CPU),
                         [](const testing::TestParamInfo<CryptShaKernel>& info) {
                             // GoogleTest puts this after the test name. It allows only letters,
                             // digits and underscores there, and the names must differ.
                             return std::string(info.param == CRYPT_SHA_KERNEL_CPU ? "Cpu" : "Portable");
                         });

} // namespace CryptHashTestLocal
