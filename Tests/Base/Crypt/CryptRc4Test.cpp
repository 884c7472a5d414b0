// RC4: the published vector, Nettle's arcfour as the oracle on keys of every
// length from 1 to 256 bytes, streaming in pieces, and the caller errors.
#include "Base/Crypt/CptApi.h"
#include "Tests/Base/Crypt/CryptRef.h"
#include "Tests/Support/TestSupport.h"

namespace CryptRc4TestLocal {

TEST(CryptRc4, PublishedVector) {
    CryptRc4State state;
    CryptRc4Init(&state, 3, "Key");
    uint8_t out[9];
    CryptRc4Process(&state, 9, out, "Plaintext");
    const uint8_t want[9] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(0, memcmp(want, out, 9));
}

TEST(CryptRc4, EqualsNettleArcfourForEveryKeyLengthAndAnySplit) {
    REQUIRE_REF(arcfourSetKey);
    REQUIRE_REF(arcfourCrypt);
    std::mt19937 rng(3);
    for (size_t keyBytes = 1; keyBytes <= 256; ++keyBytes) {
        std::vector<uint8_t> key(keyBytes);
        for (auto& b : key)
            b = (uint8_t)rng();
        size_t n = rng() % 1500;
        std::vector<uint8_t> data(n);
        for (auto& b : data)
            b = (uint8_t)rng();

        CryptRef::Arcfour ref;
        CryptRef::Get().arcfourSetKey(&ref, keyBytes, key.data());
        std::vector<uint8_t> want(n);
        CryptRef::Get().arcfourCrypt(&ref, n, want.data(), data.data());

        // The state carries over between pieces; in place is allowed.
        CryptRc4State state;
        CryptRc4Init(&state, keyBytes, key.data());
        std::vector<uint8_t> got = data;
        for (size_t at = 0; at < n;) {
            size_t piece = std::min(n - at, (size_t)(rng() % 300));
            CryptRc4Process(&state, piece, got.data() + at, got.data() + at);
            at += piece;
        }
        ASSERT_EQ(want, got) << "key of " << keyBytes << " bytes";
    }
}

TEST(CryptRc4Death, EmptyKeyIsReported) {
    CryptRc4State state;
    EXPECT_ASSERT_DEATH(CryptRc4Init(&state, 0, "k"), "bytes && key");
    EXPECT_ASSERT_DEATH(CryptRc4Init(&state, 4, nullptr), "bytes && key");
}

} // namespace CryptRc4TestLocal
