// DmrEncrypt: every ciphertext decrypted by OpenSSL with the test private key to
// exactly the UTF-8 of "%s:%s"; the length limit, the fixed 256-byte output and
// MGF1 against OpenSSL's.
#include "Net/Msg/DmrEncryptLocal.h"
#include "Net/Msg/Msg.h"

#include "Base/Rtl/Log.h"
#include "Base/Services/BigNum.h"
#include "Tests/Peers/PeerCrypt.h"
#include "Tests/Support/TestSupport.h"

#include <random>
#include <string>

namespace DmrEncryptTestLocal {

namespace {

// Encrypts pairs of texts and has a peer implementation decrypt them, so the padding, the UTF-8
// conversion and the byte order are judged by independent code. Tests that need the peer start
// with this macro; its ASSERT returns from the enclosing function, so it belongs directly in a
// test body. Refusals are checked without the peer, through the returned 0, the log or assert
// report and a pre-filled buffer that must stay untouched. The number writer and the mask function
// are also called directly, for inputs that whole encryptions rarely or never produce.
#define REQUIRE_PEER() ASSERT_EQ("", PeerCryptError())

// The buffer has exactly the size of one cipher. The returned byte count is handed out through
// result when the caller wants to check it.
PeerBytes Encrypt(const std::u16string& first, const std::u16string& second, uint32_t* result = nullptr) {
    PeerBytes out(DMR_CIPHER_BYTES);
    const uint32_t n = DmrEncryptCredentials((uint32_t)out.size(), out.data(), first.c_str(), second.c_str());
    if (result)
        *result = n;
    return out;
}

std::string Repeat(const std::string& s, int times) {
    std::string out;
    while (times-- > 0)
        out += s;
    return out;
}

PeerBytes Text(const std::string& s) {
    return PeerBytes(s.begin(), s.end());
}

// The limit of 214 bytes is that of OAEP with a 256-byte key and a 20-byte hash: 256 - 2 * 20 - 2.
// The colon counts towards it. The surrogate pair is expected as two separate 3-byte sequences,
// six bytes in all, and not as one 4-byte character.
TEST(DmrEncrypt, OpenSslDecryptsExactlyTheUtf8Text) {
    REQUIRE_PEER();
    struct Case {
        std::u16string first, second;
        std::string utf8;
    } cases[] = {
        {u"a", u"b", "a:b"},
        {u"\u00E9", u"x", "\xC3\xA9:x"},                       // 2-byte character
        {u"n", u"\u20AC", "n:\xE2\x82\xAC"},                   // 3-byte character
        {u"\xD83D\xDE00", u"p", "\xED\xA0\xBD\xED\xB8\x80:p"}, // surrogate pair: two 3-byte units
        {u"", u"", ":"},
        {std::u16string(100, u'n'), std::u16string(113, u'p'), std::string(100, 'n') + ":" + std::string(113, 'p')},
        {std::u16string(70, u'\u20AC'), u"zzz", Repeat("\xE2\x82\xAC", 70) + ":zzz"}, // 210 + 1 + 3 bytes
    };
    // Guards the two boundary cases: 100 + 1 + 113 and 210 + 1 + 3 must both stay exactly on the
    // limit, or the test would no longer cover it.
    ASSERT_EQ(214u, cases[5].utf8.size());
    ASSERT_EQ(214u, cases[6].utf8.size());

    for (const Case& c : cases) {
        uint32_t n = 0;
        const PeerBytes cipher = Encrypt(c.first, c.second, &n);
        ASSERT_EQ(256u, n);
        PeerBytes plain;
        ASSERT_TRUE(PeerRsaOaepDecrypt(cipher.data(), cipher.size(), &plain)) << c.utf8;
        EXPECT_EQ(Text(c.utf8), plain);
    }
}

// Global because a log sink is a plain function without a context argument; each round has to
// clear it first.
std::vector<std::string> s_logged;
// Keeps the low byte of each unit, which is enough to search the message for an ASCII name.
void Sink(int severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow += (char)*p;
    s_logged.push_back(narrow);
}

TEST(DmrEncrypt, TextOverTheKeysLimitIsLoggedAndWritesNothing) {
    // 215 UTF-8 bytes, once in ASCII and once from a 2-byte character at the end.
    const std::u16string longName(100, u'n');
    const std::pair<std::u16string, std::u16string> cases[] = {
        {longName, std::u16string(114, u'p')},
        {longName, std::u16string(112, u'p') + u"\u00E9"},
        {std::u16string(5000, u'x'), u"y"},
    };
    for (const auto& [first, second] : cases) {
        s_logged.clear();
        ASSERT_TRUE(LogAddSink(Sink));
        PeerBytes out(256, 0xA5);
        EXPECT_EQ(0u, DmrEncryptCredentials(256, out.data(), first.c_str(), second.c_str()));
        // Removed before the checks below: a failing ASSERT returns at once and would leave the
        // sink installed for later tests.
        LogRemoveSink(Sink);
        EXPECT_EQ(PeerBytes(256, 0xA5), out);
        ASSERT_EQ(1u, s_logged.size());
        EXPECT_NE(std::string::npos, s_logged[0].find("DmrEncrypt")) << s_logged[0];
    }
}

// OAEP mixes a fresh random seed into each message, so equal texts must differ as ciphers and
// still decrypt to the same plaintext.
TEST(DmrEncrypt, SameTextsNeverGiveTheSameCipher) {
    REQUIRE_PEER();
    const PeerBytes a = Encrypt(u"name", u"password"), b = Encrypt(u"name", u"password");
    EXPECT_NE(a, b);
    PeerBytes plainA, plainB;
    ASSERT_TRUE(PeerRsaOaepDecrypt(a.data(), 256, &plainA));
    ASSERT_TRUE(PeerRsaOaepDecrypt(b.data(), 256, &plainB));
    EXPECT_EQ(plainA, plainB);
}

TEST(DmrEncrypt, CipherFillsAll256BytesEvenWhenItsTopBytesAreZero) {
    REQUIRE_PEER();
    // About one cipher in 256 begins with a zero byte; it must still be 256 bytes
    // that the server reads as the same number.
    unsigned leadingZero = 0;
    // At one in 256, 1500 tries yield about six such ciphers on average; the loop ends after two
    // to save time.
    for (unsigned k = 0; k < 1500 && leadingZero < 2; ++k) {
        uint32_t n = 0;
        const PeerBytes cipher = Encrypt(u"a", u"b", &n);
        ASSERT_EQ(256u, n);
        if (cipher[0])
            continue;
        ++leadingZero;
        PeerBytes plain;
        ASSERT_TRUE(PeerRsaOaepDecrypt(cipher.data(), 256, &plain));
        EXPECT_EQ(Text("a:b"), plain);
    }
    // A number with a zero top word (one cipher in 2^32) is padded the same way.
    const uint8_t small[5] = {0x05, 0x04, 0x03, 0x02, 0x01};
    // The number is set from its lowest byte up, so it is 0x0102030405. The output must be 251
    // zero bytes followed by 01 02 03 04 05; the 0xEE fill reveals leading bytes that were skipped
    // instead of zeroed.
    BigNum c;
    BigNumSetBytes(&c, sizeof(small), small);
    PeerBytes out(256, 0xEE);
    DmrWriteCipher(&c, 256, out.data());
    PeerBytes want(256, 0);
    for (unsigned k = 0; k < 5; ++k)
        want[255 - k] = small[k];
    EXPECT_EQ(want, out);
}

TEST(DmrEncrypt, SmallDestinationIsReported) {
    PeerBytes out(255, 0x11);
    // With the assert captured, execution continues after the report, so the function itself has
    // to return 0 and leave the buffer alone.
    AssertCapture capture;
    EXPECT_EQ(0u, DmrEncryptCredentials(255, out.data(), u"a", u"b"));
    EXPECT_TRUE(capture.Saw("dstBytes >= outBytes"));
    EXPECT_EQ(PeerBytes(255, 0x11), out);
}

// DmrMgf1 combines the mask with the data in place by exclusive or, so the peer's bare mask is
// applied here by hand. The seed sizes are the two parts of a 256-byte OAEP block, 20 for the seed
// and 256 - 1 - 20 = 235 for the data.
TEST(DmrMgf1Test, EqualsOpenSslMgf1) {
    REQUIRE_PEER();
    std::mt19937 rng(21);
    for (size_t seedBytes : {20, 235}) {
        PeerBytes seed(seedBytes);
        for (auto& b : seed)
            b = (uint8_t)rng();
        // The sizes surround the edges of the 20-byte hash blocks: 19, 20 and 21 at the first, 40
        // at the second, while 235 and 256 end inside a block. With 0 nothing may be touched.
        for (size_t target : {0, 1, 19, 20, 21, 40, 235, 256}) {
            PeerBytes data(target), want(target);
            for (auto& b : data)
                b = (uint8_t)rng();
            const PeerBytes mask = PeerMgf1(seed, target);
            for (size_t k = 0; k < target; ++k)
                want[k] = data[k] ^ mask[k];
            DmrMgf1(seed.data(), (uint32_t)seed.size(), data.data(), (uint32_t)target);
            EXPECT_EQ(want, data) << seedBytes << "-byte seed, " << target << " bytes";
        }
    }
}

} // namespace

} // namespace DmrEncryptTestLocal
