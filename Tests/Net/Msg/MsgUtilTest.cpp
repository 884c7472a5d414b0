// MsgUtil: the key exchange against GMP's powers and the peer's shared value, the
// key bytes and the client's record, the key mix against the peer's own and a
// worked example, and the cipher against Nettle's arcfour keyed with the mixed bytes.
#include "Net/Msg/MsgUtilLocal.h"

#include "Base/Services/BigNum.h"
#include "Net/Const/NetConst.h"
#include "Tests/Peers/PeerCrypt.h"
#include "Tests/Support/TestSupport.h"

#include <random>

namespace MsgUtilTestLocal {

namespace {

// The key exchange, key mix and stream cipher are compared with a second implementation behind the
// Peer calls and with examples worked by hand. Big numbers cross between the sides as
// little-endian bytes with the zero bytes at the top cut off, so equal values compare equal as
// byte lists. The exchange tests derive the exponent again from the 20 secret bytes and let the
// peer do the powers. This macro returns from the enclosing function when the peer reports an
// error, so it belongs at the start of a void test body.
#define REQUIRE_PEER() ASSERT_EQ("", PeerCryptError())

// A number's little-endian bytes without leading zero bytes (the peer's form).
PeerBytes Bytes(const BigNum& n) {
    uint32_t count = 0;
    const uint8_t* data = BigNumGetByteCount(&n, &count);
    PeerBytes out(data, data + count);
    // BigNum gives whole 32-bit words, so the top bytes can be zero. The number zero becomes an
    // empty list.
    while (!out.empty() && !out.back())
        out.pop_back();
    return out;
}

// The same trimming for a raw field of the group block; without it a short value such as g would
// not compare equal to the peer's form.
PeerBytes Le(const uint8_t* p, size_t n) {
    PeerBytes out(p, p + n);
    while (!out.empty() && !out.back())
        out.pop_back();
    return out;
}

// Takes the low byte of each draw. The callers seed with constants, so a failure repeats with the
// same data.
PeerBytes RandomBytes(std::mt19937& rng, size_t n) {
    PeerBytes out(n);
    for (auto& b : out)
        b = (uint8_t)rng();
    return out;
}

// ---- key exchange ----------------------------------------------------------------------
TEST(MsgDh, GroupBlockIsNetConstsOwn) {
    uint32_t bytes = 0;
    const void* block = MsgGetDhParams(&bytes);
    // Format word 4, g 4, p 64 and y 64 bytes make 136.
    ASSERT_EQ(136u, bytes);
    EXPECT_EQ(0, memcmp(block, g_netDhParams, 136));
    const uint8_t* b = (const uint8_t*)block;
    EXPECT_EQ(1u, b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
    // p starts at offset 8, so byte 8 + 63 is its most significant one.
    EXPECT_EQ(0x80, b[8 + 63] & 0x80) << "p has its top bit set";
}

TEST(MsgDh, PowersEqualGmpsAndThePeersSharedValue) {
    REQUIRE_PEER();
    std::mt19937 rng(7);
    // The two extreme bit patterns, then two random secrets.
    const PeerBytes secrets[] = {PeerBytes(20, 0), PeerBytes(20, 0xFF), RandomBytes(rng, 20), RandomBytes(rng, 20)};
    uint32_t blockBytes = 0;
    const uint8_t* block = (const uint8_t*)MsgGetDhParams(&blockBytes);
    const PeerBytes g = Le(block + 4, 4), p = Le(block + 8, 64), y = Le(block + 72, 64);
    for (const PeerBytes& s : secrets) {
        BigNum shared, pub;
        ASSERT_TRUE(MsgDhCompute(blockBytes, block, 20, s.data(), &shared, &pub));

        // Repeats the derivation of the exponent: the secret seeds the generator, which yields a
        // 512-bit x. The comparison holds because the same seed gives the same x.
        BigNum seed, x;
        BigNumSetBytes(&seed, 20, s.data());
        BigNumRandom(&x, 512, &seed);
        EXPECT_EQ(PeerModPow(g, Bytes(x), p), Bytes(pub));
        EXPECT_EQ(PeerModPow(y, Bytes(x), p), Bytes(shared));
        // Here the peer computes K from the public value alone, without knowing x.
        EXPECT_EQ(PeerDhShared(Bytes(pub)), Bytes(shared)) << "client and server agree on K";

        // The key: K's first 20 little-endian bytes.
        uint8_t key[20];
        // The filler makes a key byte that was left unwritten show up.
        memset(key, 0xCC, sizeof(key));
        MsgDhSetKey(&shared, key);
        uint32_t kBytes = 0;
        const uint8_t* k = BigNumGetByteCount(&shared, &kBytes);
        // The comparison below reads 20 bytes of K, so a shorter K has to stop the test first.
        ASSERT_GE(kBytes, 20u);
        EXPECT_EQ(0, memcmp(k, key, 20));

        // The record carries A whole, m = 4 x words of A.
        uint8_t record[MSG_HANDSHAKE_RECORD_MAX + 4];
        uint32_t aBytes = 0;
        const uint8_t* a = BigNumGetByteCount(&pub, &aBytes);
        // Two header bytes precede A: a zero and the record's full length. A 64-byte A gives 66.
        ASSERT_EQ(aBytes + 2, MsgDhMakeClientRecord(&pub, record, sizeof(record)));
        EXPECT_EQ(0, record[0]);
        EXPECT_EQ(aBytes + 2, record[1]);
        EXPECT_EQ(0, memcmp(a, record + 2, aBytes));
    }
}

// A 136-byte block with a one-word prime.
struct ToyGroup {
    uint8_t block[136] = {};
    // Writes the words at offsets 0, 4 and 8 and y at 72, low byte first. The remaining bytes keep
    // their zero initializer, which is what makes p and y one-word numbers.
    ToyGroup(uint32_t format, uint32_t g, uint32_t p, uint32_t y) {
        const uint32_t words[3] = {format, g, p};
        for (unsigned k = 0; k < 12; ++k)
            block[k] = (uint8_t)(words[k / 4] >> (8 * (k % 4)));
        for (unsigned k = 0; k < 4; ++k)
            block[72 + k] = (uint8_t)(y >> (8 * k));
    }
};

TEST(MsgDh, OneWordSharedValueFillsFourKeyBytes) {
    REQUIRE_PEER();
    const uint32_t p = 4294967291u; // the largest prime below 2^32
    // 4294967291 is 0xFFFFFFFB, stored low byte first. The exponent below is in the same form:
    // 0x39, 0x30 is 0x3039, or 12345.
    const PeerBytes pBytes = {0xFB, 0xFF, 0xFF, 0xFF};
    const PeerBytes Y = PeerModPow({5}, {0x39, 0x30}, pBytes); // 5^12345 mod p
    uint32_t y = 0;
    for (size_t k = 0; k < Y.size(); ++k)
        y |= (uint32_t)Y[k] << (8 * k);
    ToyGroup toy(1, 5, p, y);
    const uint8_t secret[20] = {1, 2, 3};
    BigNum shared, pub;
    ASSERT_TRUE(MsgDhCompute(136, toy.block, 20, secret, &shared, &pub));
    // One word for each value fixes the sizes checked below: 4 key bytes from K and a record of 4
    // + 2 bytes.
    ASSERT_EQ(1u, shared.Count());
    ASSERT_EQ(1u, pub.Count());

    BigNum seed, x;
    BigNumSetBytes(&seed, 20, secret);
    BigNumRandom(&x, 512, &seed);
    EXPECT_EQ(PeerModPow({5}, Bytes(x), pBytes), Bytes(pub));
    EXPECT_EQ(PeerModPow(Y, Bytes(x), pBytes), Bytes(shared));

    uint8_t key[20];
    memset(key, 0xCC, sizeof(key));
    MsgDhSetKey(&shared, key);
    EXPECT_EQ(0, memcmp(BigNumGetByteCount(&shared, nullptr), key, 4));
    // The other sixteen bytes have to be written as zeros, not left at the 0xCC filler.
    EXPECT_EQ(PeerBytes(16, 0), PeerBytes(key + 4, key + 20));

    uint8_t record[8] = {};
    ASSERT_EQ(6u, MsgDhMakeClientRecord(&pub, record, sizeof(record)));
    EXPECT_EQ(0, record[0]);
    EXPECT_EQ(6, record[1]);
    EXPECT_EQ(0, memcmp(BigNumGetByteCount(&pub, nullptr), record + 2, 4));
}

TEST(MsgDh, BlocksOfAnotherSizeFormatOrWithoutPrimeComputeNothing) {
    // Each variant differs from the good group in one respect, so a refusal can be put down to
    // that difference.
    const uint8_t secret[20] = {9};
    ToyGroup good(1, 5, 4294967291u, 77), format0(0, 5, 4294967291u, 77), format2(2, 5, 4294967291u, 77),
        noPrime(1, 5, 0, 77);
    struct {
        const uint8_t* block;
        uint32_t bytes;
    } cases[] = {{good.block, 135},    {good.block, 137},    {good.block, 0},     {nullptr, 136},
                 {format0.block, 136}, {format2.block, 136}, {noPrime.block, 136}};
    for (const auto& c : cases) {
        // Both outputs start nonzero, so a count of 0 afterwards proves that a refusal clears
        // them.
        BigNum shared(7), pub(9);
        EXPECT_FALSE(MsgDhCompute(c.bytes, c.block, 20, secret, &shared, &pub));
        EXPECT_EQ(0u, shared.Count());
        EXPECT_EQ(0u, pub.Count());
    }
}

TEST(MsgDh, RecordOfAnOversizedValueOrTooSmallBufferIsReported) {
    BigNum big;
    BigNumSetBitRange(&big, 0, 513); // 17 words: 68 bytes
    uint8_t record[80] = {};
    {
        AssertCapture capture;
        EXPECT_EQ(0u, MsgDhMakeClientRecord(&big, record, sizeof(record)));
        EXPECT_TRUE(capture.Saw("m <= MSG_DH_PUBLIC_MAX_BYTES"));
    }
    // One word, so the record needs 4 + 2 = 6 bytes and a buffer of 5 is one short.
    BigNum a(0x12345678);
    AssertCapture capture;
    EXPECT_EQ(0u, MsgDhMakeClientRecord(&a, record, 5));
    EXPECT_TRUE(capture.Saw("recordBytes >= m + 2"));
    EXPECT_EQ(0, record[0]) << "nothing written";
}

// ---- key mix -----------------------------------------------------------------------------
TEST(MsgCryptMixTest, ZeroConstantsLeaveTheZeroKeyAlone) {
    const uint32_t zero[10] = {};
    uint32_t w[5] = {};
    MsgCryptMix(zero, w);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 0}), std::vector<uint32_t>(w, w + 5));
}

TEST(MsgCryptMixTest, WorkedExample) {
    // a = 0x80000000, t = 0x14, c = 0x36E, d = 0x20000388, e = 0x748E (worked by hand).
    const uint32_t m[10] = {1, 2, 0x80000000, 0xF0, 5, 6, 7, 8, 9, 10};
    // The mix overwrites these words. The last three results equal 0x36E + 3 = 0x371, 0x748E + 4 =
    // 0x7492 and 0x20000388 + 5 = 0x2000038D.
    uint32_t w[5] = {0x80000001, 2, 3, 4, 5};
    MsgCryptMix(m, w);
    EXPECT_EQ((std::vector<uint32_t>{0x8000000A, 0xFFFFFFF8, 0x371, 0x7492, 0x2000038D}),
              std::vector<uint32_t>(w, w + 5));
}

TEST(MsgCryptMixTest, EqualsThePeersMix) {
    std::mt19937 rng(11);
    // Round 0 uses the constants from NetConst, round 1 starts from zero words, and the other
    // rounds are random in both.
    for (unsigned round = 0; round < 200; ++round) {
        uint32_t m[10], w[5], want[5];
        for (auto& v : m)
            v = rng();
        if (round == 0)
            memcpy(m, g_netCryptMix, sizeof(m));
        // Both copies are filled before either mix runs, because each works in place.
        for (unsigned k = 0; k < 5; ++k)
            w[k] = want[k] = round == 1 ? 0 : (uint32_t)rng();
        MsgCryptMix(m, w);
        PeerCryptMix(m, want);
        ASSERT_EQ(std::vector<uint32_t>(want, want + 5), std::vector<uint32_t>(w, w + 5)) << "round " << round;
    }
}

// ---- cipher -------------------------------------------------------------------------------
TEST(MsgCryptTest, KeystreamEqualsArcfourOverTheMixedKey) {
    REQUIRE_PEER();
    std::mt19937 rng(5);
    // One mebibyte takes the keystream through the 256-entry arcfour table thousands of times, so
    // a late divergence shows too.
    const PeerBytes data = RandomBytes(rng, 1 << 20);
    uint32_t randomConsts[10];
    for (auto& v : randomConsts)
        v = rng();
    // Besides 20 bytes, the lengths 7, 1 and 0 check how short keys are filled up.
    const PeerBytes keys[] = {PeerBytes(20, 0),    PeerBytes(20, 0xFF), RandomBytes(rng, 20),
                              RandomBytes(rng, 7), PeerBytes(1, 0x42),  PeerBytes()};
    for (const PeerBytes& key : keys) {
        // The casts give both list elements one type. The address then picks the entry point:
        // MsgCryptInit for the constants from NetConst, MsgCryptInitWith for the random ones.
        for (const uint32_t* consts : {(const uint32_t*)g_netCryptMix, (const uint32_t*)randomConsts}) {
            PeerCipher ref;
            PeerCipherInit(&ref, key.data(), key.size(), consts);
            PeerBytes want(data.size());
            PeerCipherCrypt(&ref, data.size(), data.data(), want.data());

            MsgCryptState state;
            if (consts == g_netCryptMix)
                MsgCryptInit(&state, (uint32_t)key.size(), key.data());
            else
                MsgCryptInitWith(&state, (uint32_t)key.size(), key.data(), consts);
            PeerBytes got(data.size());
            MsgCrypt(&state, (uint32_t)data.size(), data.data(), got.data());
            ASSERT_EQ(want, got) << key.size() << "-byte key";
        }
    }
}

TEST(MsgCryptTest, PiecesAndInPlaceEqualOneCall) {
    const uint8_t key[20] = {3, 1, 4, 1, 5, 9, 2, 6};
    const uint8_t plain[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    MsgCryptState whole, pieces, inPlace;
    MsgCryptInit(&whole, 20, key);
    // Copied before any byte is enciphered, so all three states start at the same point of the
    // keystream.
    pieces = whole;
    inPlace = whole;
    uint8_t once[8], split[8], place[8];
    MsgCrypt(&whole, 8, plain, once);
    MsgCrypt(&pieces, 5, plain, split);
    // The state remembers its position: the second piece continues at keystream byte 5.
    MsgCrypt(&pieces, 3, plain + 5, split + 5);
    memcpy(place, plain, 8);
    MsgCrypt(&inPlace, 8, place, place);
    EXPECT_EQ(0, memcmp(once, split, 8));
    EXPECT_EQ(0, memcmp(once, place, 8));
    // A cipher that merely copied its input would pass the two comparisons above.
    EXPECT_NE(0, memcmp(once, plain, 8));
    // Deciphering with a second state from the same key gives the text back.
    MsgCryptState back;
    // A fresh state is needed because whole has already moved on by 8 bytes. The same call
    // deciphers, since the keystream is combined by XOR.
    MsgCryptInit(&back, 20, key);
    MsgCrypt(&back, 8, once, once);
    EXPECT_EQ(0, memcmp(once, plain, 8));
}

TEST(MsgCryptTest, OverlongKeyIsReportedAndCutToTwentyBytes) {
    uint8_t key[21];
    // The 21st byte becomes 20 * 13 + 1 = 261, cut to 5: nonzero, so it would change the state if
    // it were used.
    for (unsigned k = 0; k < 21; ++k)
        key[k] = (uint8_t)(k * 13 + 1);
    MsgCryptState longKey, cut;
    {
        AssertCapture capture;
        MsgCryptInit(&longKey, 21, key);
        EXPECT_TRUE(capture.Saw("init"));
    }
    MsgCryptInit(&cut, 20, key);
    // Equal states show that the extra byte had no influence.
    EXPECT_EQ(0, memcmp(&longKey, &cut, sizeof(cut)));
}

} // namespace

} // namespace MsgUtilTestLocal
