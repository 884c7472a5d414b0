// GameLib: the password and challenge digests against OpenSSL's SHA-1, the entropy
// pool with every clock fixed, the territory, language, password and account rules.
#include "Net/GameLib/GameLib.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Tests/Peers/PeerCrypt.h"
#include "Tests/Support/TestSupport.h"

#include <set>
#include <thread>

namespace {

// The assertion returns from the function that holds it, so this has to stand directly in a test
// body, ahead of the first digest taken from the peer. A non-empty error text ends the test there,
// with that text in the failure.
#define REQUIRE_PEER() ASSERT_EQ("", PeerCryptError())

// UTF-16 little-endian bytes of a text.
PeerBytes Utf16Le(const std::u16string& s) {
    PeerBytes out;
    for (char16_t c : s) {
        out.push_back((uint8_t)c);
        out.push_back((uint8_t)(c >> 8));
    }
    return out;
}

PeerBytes LoginDigest(const std::u16string& name, const std::u16string& password) {
    PeerBytes d(20);
    GameLibLoginDigest(name.c_str(), password.c_str(), d.data());
    return d;
}

TEST(GameLibLoginDigest, HashesPasswordThenFoldedNameWithinTheirLimits) {
    REQUIRE_PEER();
    const std::u16string p120(120, u'p'), n70(70, u'N');
    // hashed is the text the digest must cover: password first, then name, with no separator or
    // terminator. The third case gives 1 + 63 units, 128 bytes. In the fourth, '@' and '[' are the
    // neighbours of 'A' and 'Z', so a fold range one too wide at either end changes the digest.
    struct Case {
        std::u16string name, password, hashed;
    } cases[] = {
        {u"Abc", u"x", u"xabc"},                                                 // 8 bytes, name folded
        {u"abc", p120, p120.substr(0, 100) + u"abc"},                            // password cut at 100
        {n70, u"x", u"x" + std::u16string(63, u'n')},                            // name cut at 63
        {u"\u00C9Z[@\u0130", u"PW", u"PW\u00C9z[@\u0130"},                       // only A-Z folded
        {u"", u"", u""},                                                         // nothing at all
        {u"Name", u"\u00E9\u20AC\xD83D\xDE00", u"\u00E9\u20AC\xD83D\xDE00name"}, // password kept as is
    };
    for (const Case& c : cases) {
        const PeerBytes bytes = Utf16Le(c.hashed);
        EXPECT_EQ(PeerSha1Words(bytes.data(), bytes.size()), LoginDigest(c.name, c.password))
            << bytes.size() << " bytes";
    }
}

TEST(GameLibChallengeDigest, HashesBothWordsLittleEndianThenTheKey) {
    REQUIRE_PEER();
    uint8_t key[20];
    for (unsigned k = 0; k < 20; ++k)
        key[k] = (uint8_t)(0xA0 + k);
    // The eight bytes all differ, so swapping the two words or the bytes within one cannot go
    // unnoticed. With the key the input is 28 bytes.
    PeerBytes want = {0x04, 0x03, 0x02, 0x01, 0xFF, 0xEE, 0xDD, 0xCC};
    want.insert(want.end(), key, key + 20);
    uint8_t got[20];
    GameLibChallengeDigest(0x01020304, 0xCCDDEEFF, key, got);
    EXPECT_EQ(PeerSha1Words(want.data(), want.size()), PeerBytes(got, got + 20));
}

// ---- entropy pool -----------------------------------------------------------------------
uint32_t s_tick;
uint64_t s_fileTime;
uint32_t FakeTick() {
    return s_tick;
}
uint64_t FakeFileTime() {
    return s_fileTime;
}
bool FakeCounter(uint64_t* c) {
    *c = 0;
    return true;
}
bool FakeFrequency(uint64_t* f) {
    *f = 1000;
    return true;
}
// The counter stays at 0, so it adds nothing to the pool; a test varies only the tick and the file
// time.
const ExeClockSource kFixedClocks = {FakeTick, FakeFileTime, FakeCounter, FakeFrequency};

// Every test starts from an all-zero pool with the clocks reading 0, so stirring them in changes
// nothing and the digest's input is just what the test's own buffers put there. TearDown puts the
// clock source back, because later tests draw with the real clocks.
class GameLibEntropy : public ::testing::Test {
protected:
    void SetUp() override {
        ExeTimeSetClockSource(&kFixedClocks);
        ExeTimeResetOffset();
        SetClocks(0, 0);
        GameLibResetEntropy();
    }
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        GameLibResetEntropy();
    }
    // Makes ExeTimeGetMs read ms and the real time fileTime.
    static void SetClocks(uint32_t ms, uint64_t fileTime) {
        // With the tick at 0 the reading is the offset alone, and subtracting it, modulo 2^32,
        // gives the tick that makes the sum ms. An offset of 5 and ms 0 need tick 0xFFFFFFFB,
        // which wraps back to 0.
        s_tick = 0;
        const uint32_t offset = ExeTimeGetMs();
        s_tick = ms - offset;
        s_fileTime = fileTime;
        ASSERT_EQ(ms, ExeTimeGetMs());
    }
    // The buffer is both input and output: its bytes go into the pool, then the digest is XORed
    // over them. Taking it by value leaves the caller's copy intact for computing the expected
    // result.
    static PeerBytes Draw(PeerBytes buffer) {
        GameLibRandomBytes((unsigned)buffer.size(), buffer.data());
        return buffer;
    }
    static PeerBytes Xor(PeerBytes a, const PeerBytes& b) {
        // b repeats when a is longer, so byte 20 of a 25-byte buffer meets b[0] again. b must not
        // be empty.
        for (size_t k = 0; k < a.size(); ++k)
            a[k] ^= b[k % b.size()];
        return a;
    }
};

TEST_F(GameLibEntropy, FirstDrawIsTheDigestOfTheZeroPool) {
    // The expected bytes are written out, so this test runs without the peer.
    const PeerBytes want = {0x3e, 0x03, 0x68, 0x67, 0x24, 0x68, 0x64, 0x21, 0xa0, 0x31,
                            0xd0, 0x7b, 0x6d, 0x87, 0xd9, 0xa2, 0x8f, 0x8f, 0x81, 0x79};
    EXPECT_EQ(want, Draw(PeerBytes(20)));
}

TEST_F(GameLibEntropy, ShortBufferReceivesTheDigestWrappedOverIt) {
    REQUIRE_PEER();
    const PeerBytes zero(20), d = PeerSha1Words(zero.data(), 20);
    PeerBytes want(4);
    // A short buffer does not truncate the digest: each of its 4 bytes collects five of the 20.
    for (unsigned k = 0; k < 20; ++k)
        want[k % 4] ^= d[k];
    EXPECT_EQ(want, Draw(PeerBytes(4)));
    EXPECT_EQ(d[0] ^ d[4] ^ d[8] ^ d[12] ^ d[16], want[0]);
}

TEST_F(GameLibEntropy, LongBufferIsAbsorbedWhollyAndReceivesTheDigestRepeated) {
    REQUIRE_PEER();
    PeerBytes buffer(25);
    for (unsigned k = 0; k < 25; ++k)
        buffer[k] = (uint8_t)(k * 7 + 1);
    PeerBytes pool(20);
    // Bytes 20 to 24 fold onto pool bytes 0 to 4: pool[0] is 1 ^ 141 = 140. Absorbing only the
    // first 20 would leave it at 1.
    for (unsigned k = 0; k < 25; ++k)
        pool[k % 20] ^= buffer[k];
    EXPECT_EQ(Xor(buffer, PeerSha1Words(pool.data(), 20)), Draw(buffer));
}

TEST_F(GameLibEntropy, DigestFeedsBackIntoThePool) {
    REQUIRE_PEER();
    const PeerBytes first = Draw(PeerBytes(20));
    // The buffer is zero again and the clocks have not moved, so only the first draw's feedback
    // can make this result differ.
    const PeerBytes second = Draw(PeerBytes(20));
    EXPECT_NE(first, second);
    // The pool after the first draw holds its digest; the second hashes that.
    EXPECT_EQ(PeerSha1Words(first.data(), 20), second);
}

TEST_F(GameLibEntropy, BufferContentEntersThePool) {
    REQUIRE_PEER();
    // In a zero pool the absorbed buffer is the whole pool, so its own bytes serve as the digest's
    // input below.
    PeerBytes buffer(20);
    buffer[3] = 1;
    EXPECT_EQ(Xor(buffer, PeerSha1Words(buffer.data(), 20)), Draw(buffer));
}

TEST_F(GameLibEntropy, ClocksAreStirredIn) {
    REQUIRE_PEER();
    const uint32_t ms = 0x12345678;
    SetClocks(ms, 0xABCDEF0011223344ull);
    // P0 ^= ms; P1 ^= rol(P0, 1); P2 ^= low real time; P3 ^= rol(P0, 1); the two
    // counters are 0, so the second rol(P0, 1) of P1 and P3 takes the first back out.
    const uint32_t words[5] = {ms, 0, 0x11223344, 0, 0};
    PeerBytes pool(20);
    // Pool words are laid out low byte first: 0x12345678 gives 78 56 34 12, and the file time's
    // low half fills bytes 8 to 11 as 44 33 22 11. Its high half, 0xABCDEF00, is expected to have
    // no effect.
    for (unsigned k = 0; k < 20; ++k)
        pool[k] = (uint8_t)(words[k / 4] >> (8 * (k % 4)));
    EXPECT_EQ(PeerSha1Words(pool.data(), 20), Draw(PeerBytes(20)));
}

TEST_F(GameLibEntropy, EmptyDrawIsReportedAndLeavesThePoolAlone) {
    PeerBytes buffer(4, 0x5A);
    {
        // The capture ends with this block, so an assertion raised by the later draw is not
        // swallowed.
        AssertCapture capture;
        GameLibRandomBytes(0, buffer.data());
        EXPECT_TRUE(capture.Saw("n && buffer"));
    }
    EXPECT_EQ(PeerBytes(4, 0x5A), buffer);
    EXPECT_EQ(0x3e, Draw(PeerBytes(20))[0]); // still the zero pool
}

TEST_F(GameLibEntropy, MixEntropyDrawsFourBytes) {
    PeerBytes a(4);
    GameLibMixEntropy(a.data());
    // Without this reset the second draw would hash the fed-back pool and differ. The clocks are
    // frozen, so both draws start from the same state.
    GameLibResetEntropy();
    EXPECT_EQ(Draw(PeerBytes(4)), a);
}

TEST(GameLibEntropyThreads, ConcurrentDrawsNeverRepeat) {
    // With the real clocks: every draw of every thread feeds back under the lock, so
    // no two 20-byte outputs are equal.
    constexpr unsigned THREADS = 4, DRAWS = 2000;
    // All 8000 buffers exist before the threads start, and thread t writes only slots t * 2000 to
    // t * 2000 + 1999, so the test needs no lock of its own.
    std::vector<PeerBytes> out(THREADS * DRAWS, PeerBytes(20));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t)
        threads.emplace_back([&out, t] {
            for (unsigned k = 0; k < DRAWS; ++k)
                GameLibRandomBytes(20, out[t * DRAWS + k].data());
        });
    for (auto& th : threads)
        th.join();
    // The set drops duplicates, so one repeated output makes it smaller than 8000.
    EXPECT_EQ(out.size(), std::set<PeerBytes>(out.begin(), out.end()).size());
}

// ---- rules -------------------------------------------------------------------------------
TEST(GameLibRules, TerritoriesMatch) {
    // Order and sign matter here: -2 as the second value matches 4 but not 5 or 6, and -2 with
    // itself fails although 5 with 5 matches. 0 matches 3 and 4 on either side tried, but not 7 or
    // a negative. INT32_MIN has no positive counterpart, so it catches code that negates its
    // argument.
    struct {
        int a, b;
        bool match;
    } cases[] = {
        {3, 0, true},   {5, 6, false},  {5, 5, true},          {4, -2, true},         {6, -2, false}, {7, 0, false},
        {-1, 0, false}, {0, -1, false}, {0, 4, true},          {6, 6, true},          {0, 7, false},  {-2, -2, false},
        {0, -3, false}, {-3, 0, false}, {INT32_MIN, 0, false}, {0, INT32_MIN, false}, {5, -2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.match, GameLibTerritoriesMatch(c.a, c.b)) << c.a << ", " << c.b;
}

TEST(GameLibRules, LanguagesOfTerritories) {
    // 0 is also the fallback: language 1 is not in territory 2's list and becomes 0, as does 9 in
    // territory 0, while 9 and 10 are kept in territory 2.
    struct {
        int territory;
        unsigned language, want;
    } cases[] = {
        {2, 9, 9}, {2, 1, 0}, {0, 9, 0}, {-1, 9, 0}, {2, 10, 10}, {2, 0, 0}, {3, 0, 0}, {7, 2, 0}, {-3, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, GameLibLanguageForTerritory(c.territory, c.language)) << c.territory << ", " << c.language;

    unsigned count = 0;
    const unsigned* list = GameLibTerritoryLanguages(2, &count);
    EXPECT_EQ((std::vector<unsigned>{0, 2, 3, 4, 5, 9, 10}), std::vector<unsigned>(list, list + count));
    // Even a negative territory gets a list holding just 0, never an empty one, so a caller can
    // read the first entry.
    for (int territory : {0, 1, 5, 6, 7, -1, -2}) {
        list = GameLibTerritoryLanguages(territory, &count);
        EXPECT_EQ(std::vector<unsigned>{0}, std::vector<unsigned>(list, list + count)) << territory;
    }
}

TEST(GameLibRules, PasswordLength) {
    // The limit lies between 6 and 7 characters.
    EXPECT_FALSE(GameLibPasswordLengthOk(u"abcdef"));
    EXPECT_TRUE(GameLibPasswordLengthOk(u"abcdefg"));
    EXPECT_FALSE(GameLibPasswordLengthOk(u""));
}

TEST(GameLibRules, AccountAccessWidensMasksOnlyWithBit30) {
    struct {
        uint32_t chapterHigh, value;
        uint32_t chapter[2], feature[2];
    } cases[] = {
        {0x00000001, 10, {0x100, 0x00000001}, {0x4, 0x8}}, // bit 30 clear: unchanged
        {0x40000000, 10, {0x12D, 0x40000000}, {0x4, 0x8}}, // 10 and 12: chapters only
        {0x40000000, 12, {0x12D, 0x40000000}, {0x4, 0x8}},
        {0x40000000, 11, {0x13F, 0x40000000}, {0x20004, 0x9}}, // any other value
        {0x40000000, 0, {0x13F, 0x40000000}, {0x20004, 0x9}},
    };
    for (const auto& c : cases) {
        // The call edits both masks in place, so each case starts afresh. The starting bits must
        // survive, since the masks are widened and not replaced: 0x100 becomes 0x12D or 0x13F, and
        // 0x4 becomes 0x20004.
        uint32_t chapter[2] = {0x100, c.chapterHigh}, feature[2] = {0x4, 0x8};
        GameLibApplyAccountAccess(chapter, feature, c.value);
        EXPECT_EQ(c.chapter[0], chapter[0]) << c.value;
        EXPECT_EQ(c.chapter[1], chapter[1]) << c.value;
        EXPECT_EQ(c.feature[0], feature[0]) << c.value;
        EXPECT_EQ(c.feature[1], feature[1]) << c.value;
    }
}

} // namespace
