// DmrEncrypt: encryption of credentials the authentication server must read in clear.
//
// RSAES-OAEP of PKCS #1 v2 with SHA-1, MGF1 with SHA-1 and an empty label, under the
// 2,048-bit public key of Net/Const. The text "%s:%s" is typed by the user, so one
// too long for the key (more than k - 42 UTF-8 bytes) is a soft failure: logged,
// nothing written. The ciphertext always fills the modulus's k bytes, big-endian and
// zero-padded in front, because the message carries a fixed 256-byte block and a
// shorter number would be read shifted. Every call draws a fresh seed, so equal
// texts never give equal ciphertexts.
#include "Net/Msg/DmrEncryptLocal.h"
#include "Net/Msg/Msg.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BigNum.h"
#include "Net/Const/NetConst.h"
#include "Net/GameLib/GameLib.h"

static_assert(DMR_CIPHER_BYTES == NET_RSA_MODULUS_BYTES);

namespace {

constexpr uint32_t HASH_LEN = CRYPT_SHA1_DIGEST_BYTES;

// SHA-1 of the empty label, standard byte order.
const uint8_t s_labelHash[HASH_LEN] = {0xDA, 0x39, 0xA3, 0xEE, 0x5E, 0x6B, 0x4B, 0x0D, 0x32, 0x55,
                                       0xBF, 0xEF, 0x95, 0x60, 0x18, 0x90, 0xAF, 0xD8, 0x07, 0x09};

} // namespace

void DmrMgf1(const void* seed, uint32_t seedBytes, void* target, uint32_t targetBytes) {
    ASSERT((seed || !seedBytes) && (target || !targetBytes));
    if ((!seed && seedBytes) || !target)
        return;
    uint8_t* out = (uint8_t*)target;
    for (uint32_t counter = 0, done = 0; done < targetBytes; ++counter) {
        const uint8_t c[4] = {(uint8_t)(counter >> 24), (uint8_t)(counter >> 16), (uint8_t)(counter >> 8),
                              (uint8_t)counter};
        const size_t sizes[2] = {seedBytes, sizeof(c)};
        const void* const pointers[2] = {seed, c};
        uint8_t words[HASH_LEN];
        CryptHashList(CRYPT_ALGORITHM_SHA1, words, 2, sizes, pointers);
        // CryptHash gives every state word least significant byte first; MGF1 takes
        // the standard digest.
        uint8_t h[HASH_LEN];
        for (unsigned k = 0; k < HASH_LEN; ++k)
            h[k] = words[(k & ~3u) + 3 - (k & 3)];
        const uint32_t n = targetBytes - done < HASH_LEN ? targetBytes - done : HASH_LEN;
        for (uint32_t k = 0; k < n; ++k)
            out[done + k] ^= h[k];
        done += n;
    }
}

void DmrWriteCipher(const BigNum* c, uint32_t bytes, uint8_t* destination) {
    uint32_t cBytes = 0;
    const uint8_t* data = BigNumGetByteCount(c, &cBytes);
    // A number's byte count is 4 x its words: above bytes only zero bytes remain.
    if (cBytes > bytes)
        cBytes = bytes;
    MemZero(destination, bytes);
    for (uint32_t i = 0; i < cBytes; ++i)
        destination[bytes - 1 - i] = data[i];
}

uint32_t DmrEncryptCredentials(uint32_t destinationBytes, void* destination, const char16_t* first,
                               const char16_t* second) {
    ASSERT(destination && first && second);
    if (!destination || !first || !second)
        return 0;

    BigNum n, e;
    BigNumSetBytes(&n, NET_RSA_MODULUS_BYTES, g_netRsaModulus);
    BigNumSetBytes(&e, NET_RSA_EXPONENT_BYTES, g_netRsaExponent);
    uint32_t k = 0;
    BigNumGetByteCount(&n, &k);
    ASSERTMSG(destinationBytes >= k, "dstBytes >= outBytes");
    if (destinationBytes < k || k < 2 * HASH_LEN + 2)
        return 0;

    // M = UTF-8 of "%s:%s", every UTF-16 unit encoded on its own.
    const unsigned chars = StrLen(first) + StrLen(second) + 2;
    char16_t* text = (char16_t*)MEM_ALLOC(sizeof(char16_t) * (size_t)chars, 0);
    StrPrintf(text, chars, u"%s:%s", first, second);
    const unsigned utf8Bytes = StrUtf8Bytes(text);
    const uint32_t mLen = utf8Bytes - 1;
    if (mLen > k - 2 * HASH_LEN - 2) {
        LogMsgAnsi(LOG_ERROR, "DmrEncrypt: credentials of %u bytes do not fit the key (at most %u)", mLen,
                   k - 2 * HASH_LEN - 2);
        MemZero(text, sizeof(char16_t) * (size_t)chars);
        MemFree(text);
        return 0;
    }

    // EM = {0, seed, lHash, zeros, 0x01, M}.
    uint8_t* em = (uint8_t*)MEM_ALLOC(k + 1, MEM_FLAG_ZERO); // + 1: StrToUtf8's terminator
    uint8_t* seed = em + 1;
    uint8_t* db = em + 1 + HASH_LEN;
    const uint32_t dbBytes = k - HASH_LEN - 1;
    MemCopy(db, s_labelHash, HASH_LEN);
    em[k - mLen - 1] = 0x01;
    StrToUtf8((char*)em + (k - mLen), text, mLen + 1);
    MemZero(text, sizeof(char16_t) * (size_t)chars);
    MemFree(text);

    GameLibRandomBytes(HASH_LEN, seed);
    DmrMgf1(seed, HASH_LEN, db, dbBytes);
    DmrMgf1(db, dbBytes, seed, HASH_LEN);

    // c = EM^e mod n, with EM read big-endian.
    uint8_t* reversed = (uint8_t*)MEM_ALLOC(k, 0);
    for (uint32_t i = 0; i < k; ++i)
        reversed[i] = em[k - 1 - i];
    BigNum m, c;
    BigNumSetBytes(&m, k, reversed);
    MemZero(em, k + 1);
    MemZero(reversed, k);
    MemFree(em);
    MemFree(reversed);
    BigNumModExp(&c, &m, &e, &n);
    if (m.Count())
        MemZero(m.Data(), 4 * (size_t)m.Count());

    DmrWriteCipher(&c, k, (uint8_t*)destination);
    return k;
}
