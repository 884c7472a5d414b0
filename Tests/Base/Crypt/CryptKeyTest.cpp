// Key-block derivation: values worked out outside the program from the steps
// (fold, five SHA-1 rounds, add), an in-test model of those steps on random
// inputs, and the fold seen through equal outputs.
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptLocal.h"
#include "Tests/Support/TestSupport.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Derive(const Bytes& input) {
    Bytes out(20);
    CryptDeriveBlock(input.size(), input.data(), out.data());
    return out;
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
    uint8_t block[20];
    for (size_t k = 0; k < 20; ++k)
        block[k] = in[k % in.size()];
    for (size_t k = 20; k < in.size(); ++k)
        block[k % 20] ^= in[k];
    uint32_t w[5];
    for (int k = 0; k < 5; ++k)
        w[k] = block[4 * k] | block[4 * k + 1] << 8 | block[4 * k + 2] << 16 | (uint32_t)block[4 * k + 3] << 24;
    uint32_t v[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (int t = 0; t < 5; ++t) {
        uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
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
        uint32_t o = w[k] + v[k];
        for (int n = 0; n < 4; ++n)
            out.push_back((uint8_t)(o >> (8 * n)));
    }
    return out;
}

} // namespace

TEST(CryptKeyDerive, KnownBlocks) {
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
    for (size_t n = 1; n <= 120; ++n) {
        Bytes in(n);
        for (auto& b : in)
            b = (uint8_t)rng();
        EXPECT_EQ(Model(in), Derive(in)) << n << " bytes";
    }
}

TEST(CryptKeyDerive, ShortInputRepeatsAndLongInputFoldsBack) {
    Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes repeated = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(Derive(repeated), Derive(eight));

    Bytes twentyFive(25);
    for (int k = 0; k < 25; ++k)
        twentyFive[k] = (uint8_t)(k * 37 + 11);
    Bytes folded(twentyFive.begin(), twentyFive.begin() + 20);
    for (int k = 0; k < 5; ++k)
        folded[k] ^= twentyFive[20 + k];
    EXPECT_EQ(Derive(folded), Derive(twentyFive));
}
