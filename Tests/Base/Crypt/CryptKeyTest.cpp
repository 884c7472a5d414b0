// Cipher keys behind handles and the key-block derivation: RC4 keys against
// Nettle, the cipher undoing itself, deciphering an array in place, stale and
// foreign handles; derived blocks worked out outside the program from the steps
// (fold, five SHA-1 rounds, add), an in-test model of those steps on random
// inputs, and the fold seen through equal outputs.
#include "Base/Crypt/CptApi.h"
#include "Tests/Base/Crypt/CryptRef.h"
#include "Tests/Support/TestSupport.h"

namespace CryptKeyTestLocal {

namespace {

typedef std::vector<uint8_t> Bytes;

// The output array starts with 3 elements, so the derivation must set the size itself: the callers
// compare the whole array with 20-byte blocks.
Bytes Derive(const Bytes& input) {
    TArray<uint8_t> out;
    ArraySetCount(&out, 3);
    CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, input.size(), input.data(), &out);
    return Bytes(out.begin(), out.end());
}

// Each call moves the key's cipher state on by the input's length, so the order of calls on one
// key matters.
Bytes Process(HCryptKey key, const Bytes& input) {
    TArray<uint8_t> out;
    CryptKeyProcess(key, &out, input.size(), input.data());
    return Bytes(out.begin(), out.end());
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes v(n);
    for (auto& b : v)
        b = (uint8_t)rng();
    return v;
}

std::string Hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

// The steps written out again, word by word, apart from the module.
Bytes Model(const Bytes& in) {
    // The fold: inputs below 20 bytes repeat until the block is full, longer ones are XORed back
    // over it. Byte 20 goes into byte 0 and byte 41 into byte 1. The input must not be empty,
    // because its size is a divisor.
    uint8_t block[20];
    for (size_t k = 0; k < 20; ++k)
        block[k] = in[k % in.size()];
    for (size_t k = 20; k < in.size(); ++k)
        block[k % 20] ^= in[k];
    uint32_t w[5];
    // Words are read least significant byte first: 00 01 02 03 gives 0x03020100. The cast keeps
    // the top byte's shift out of the sign bit of an int.
    for (int k = 0; k < 5; ++k)
        w[k] = block[4 * k] | block[4 * k + 1] << 8 | block[4 * k + 2] << 16 | (uint32_t)block[4 * k + 3] << 24;
    // SHA-1's starting state and its first round function, run for five rounds, so each of the
    // five words is used once and no message schedule is needed.
    uint32_t v[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (int t = 0; t < 5; ++t) {
        uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
        // Takes the bit of c where b has a 1 and the bit of d where it has a 0.
        uint32_t ch = (b & c) | (~b & d);
        uint32_t next = ((a << 5) | (a >> 27)) + ch + e + 0x5A827999 + w[t];
        v[4] = d;
        v[3] = c;
        v[2] = (b << 30) | (b >> 2);
        v[1] = a;
        v[0] = next;
    }
    Bytes out;
    for (int k = 0; k < 5; ++k) {
        // The block's own words are added to the state modulo 2^32, then written least significant
        // byte first, the order they were read in.
        uint32_t o = w[k] + v[k];
        for (int n = 0; n < 4; ++n)
            out.push_back((uint8_t)(o >> (8 * n)));
    }
    return out;
}

} // namespace

// ---- keys ---------------------------------------------------------------------------------

TEST(CryptKey, EqualsNettleArcfourAcrossCalls) {
    REQUIRE_REF(arcfourSetKey);
    REQUIRE_REF(arcfourCrypt);
    std::mt19937 rng(13);
    // From a single byte to 256, the longest key RC4 can take.
    for (size_t keyBytes : {1, 5, 16, 20, 256}) {
        Bytes keyData = RandomBytes(rng, keyBytes), data = RandomBytes(rng, 700);
        CryptRef::Arcfour ref;
        CryptRef::Get().arcfourSetKey(&ref, keyBytes, keyData.data());
        Bytes want(data.size());
        CryptRef::Get().arcfourCrypt(&ref, data.size(), want.data(), data.data());

        HCryptKey key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, keyBytes, keyData.data());
        ASSERT_NE(nullptr, key);
        // Nettle enciphers the 700 bytes in one call, while the key takes 300 and then 400. The
        // results agree only if the second call starts at byte 300 of the key stream.
        Bytes first = Process(key, Bytes(data.begin(), data.begin() + 300));
        Bytes second = Process(key, Bytes(data.begin() + 300, data.end())); // the key's state carries on
        first.insert(first.end(), second.begin(), second.end());
        EXPECT_EQ(want, first) << keyBytes << "-byte key";
        HandleClose(key);
    }
}

// RC4 XORs the data with a key stream, so enciphering and deciphering are the same operation. It
// takes a second key because the first has already moved past the bytes it used.
TEST(CryptKey, SecondFreshKeyUndoesTheFirst) {
    const Bytes keyData = {0x10, 0x20, 0x30, 0x40, 0x50};
    const Bytes plain = {'s', 't', 'r', 'i', 'n', 'g', ' ', 'r', 'e', 'c'};
    HCryptKey one = CryptKeyCreate(CRYPT_ALGORITHM_RC4, keyData.size(), keyData.data());
    HCryptKey two = CryptKeyCreate(CRYPT_ALGORITHM_RC4, keyData.size(), keyData.data());
    Bytes cipher = Process(one, plain);
    EXPECT_NE(plain, cipher);
    EXPECT_EQ(plain, Process(two, cipher));
    HandleClose(one);
    HandleClose(two);
}

TEST(CryptKey, DeciphersAnArrayInPlace) {
    std::mt19937 rng(14);
    Bytes keyData = RandomBytes(rng, 20), plain = RandomBytes(rng, 333);
    HCryptKey enc = CryptKeyCreate(CRYPT_ALGORITHM_RC4, keyData.size(), keyData.data());
    HCryptKey dec = CryptKeyCreate(CRYPT_ALGORITHM_RC4, keyData.size(), keyData.data());
    TArray<uint8_t> buffer;
    CryptKeyProcess(enc, &buffer, plain.size(), plain.data());
    // Input and output are the same array here, so resizing the output must not lose the bytes
    // still to be read.
    CryptKeyProcess(dec, &buffer, buffer.Count(), buffer.Data());
    EXPECT_EQ(plain, Bytes(buffer.begin(), buffer.end()));
    // A shorter count only shortens the array.
    CryptKeyProcess(dec, &buffer, 0, nullptr);
    EXPECT_EQ(0u, buffer.Count());
    HandleClose(enc);
    HandleClose(dec);
}

TEST(CryptKeyDeath, CallerErrorsAreReported) {
    const uint8_t keyData[4] = {1, 2, 3, 4};
    TArray<uint8_t> out;
    // A hash's identifier is refused where a cipher is wanted; the derivation below refuses one in
    // the same way.
    EXPECT_ASSERT_DEATH(CryptKeyCreate(CRYPT_ALGORITHM_SHA1, 4, keyData),
                        "No valid case for switch variable 'algorithm'");
    EXPECT_ASSERT_DEATH(CryptKeyCreate(CRYPT_ALGORITHM_RC4, 0, keyData), "bytes && data");
    EXPECT_ASSERT_DEATH(CryptKeyDerive(CRYPT_ALGORITHM_SHA256, 0, 4, keyData, &out),
                        "No valid case for switch variable 'algorithm'");
    // An empty input has nothing to repeat into the block, so it is reported instead of derived.
    EXPECT_ASSERT_DEATH(CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, 0, keyData, &out), "bytes && data");
    EXPECT_ASSERT_DEATH(
        {
            // Another open handle keeps the table's records (closing the last one
            // frees them all).
            HCryptKey other = CryptKeyCreate(CRYPT_ALGORITHM_RC4, 4, keyData);
            HCryptKey key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, 4, keyData);
            HandleClose(key);
            CryptKeyProcess(key, &out, 4, keyData); // stale handle
            HandleClose(other);
        },
        "rec->object");
}

TEST(CryptKeyDeath, HandleOfAnotherTypeIsRefused) {
    // An object registered as a file: looking it up as a key presents 'cryp'.
    struct CFileLike : CHandleObject {};
    const uint8_t data[4] = {1, 2, 3, 4};
    // The message names the key that was presented first and the registered one second: 0x63727970
    // is 'cryp' in ASCII and 0x66696c65 is 'file'.
    EXPECT_ASSERT_DEATH(
        {
            void* file = HandleCreate(new CFileLike, "HFile", HANDLE_KEY_FILE, nullptr, nullptr);
            TArray<uint8_t> out;
            CryptKeyProcess((HCryptKey)file, &out, 4, data);
        },
        "accessKey (0x63727970) != rec->accessKey (0x66696c65)");
}

// ---- derivation -------------------------------------------------------------------------------

TEST(CryptKeyDerive, KnownBlocks) {
    // Exactly 20 bytes, so the fold leaves the block equal to the input; the single 'k' further
    // down is repeated 20 times instead.
    Bytes counting(20);
    for (int k = 0; k < 20; ++k)
        counting[k] = (uint8_t)k;
    EXPECT_EQ("ef131f7fcc999ef1cd7f60052d8f30807cb7bffb", Hex(Derive(counting)));
    EXPECT_EQ("7e585b69fd3aedcd584c6385e0f850172c26ede7", Hex(Derive(Bytes(20, 0))));
    EXPECT_EQ("80f5179e257d8c7b6d587092799af2b8726c33ee", Hex(Derive(Bytes{'k'})));
    EXPECT_NE(counting, Derive(counting)); // the output is not the input
}

TEST(CryptKeyDerive, EqualsTheStepsOnRandomInputs) {
    std::mt19937 rng(12);
    // Lengths 1 to 19 repeat, 20 fills the block exactly, and 21 to 120 fold back, at the end over
    // five further whole passes.
    for (size_t n = 1; n <= 120; ++n) {
        Bytes in(n);
        for (auto& b : in)
            b = (uint8_t)rng();
        EXPECT_EQ(Model(in), Derive(in)) << n << " bytes";
    }
}

TEST(CryptKeyDerive, ShortInputRepeatsAndLongInputFoldsBack) {
    Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes laid out to 20: twice in full and then the first four.
    Bytes repeated = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(Derive(repeated), Derive(eight));

    // The multiplier is odd, so the 25 bytes all differ and a byte folded into the wrong place
    // changes the block.
    Bytes twentyFive(25);
    for (int k = 0; k < 25; ++k)
        twentyFive[k] = (uint8_t)(k * 37 + 11);
    // Bytes 20 to 24 are XORed into bytes 0 to 4, and the other fifteen stay as they are.
    Bytes folded(twentyFive.begin(), twentyFive.begin() + 20);
    for (int k = 0; k < 5; ++k)
        folded[k] ^= twentyFive[20 + k];
    EXPECT_EQ(Derive(folded), Derive(twentyFive));
}

} // namespace CryptKeyTestLocal
