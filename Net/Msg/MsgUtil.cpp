// MsgUtil: the session key exchange and the stream cipher of message connections.
//
// The exchange computes, from a 20-byte secret, the client's public value A = g^x
// mod p and the shared value K = Y^x mod p over the group block that Net/Const
// carries. The cipher is RC4 keyed with 20 bytes that a fixed keyless mix has made
// of the session key. Guarantees: a group block that is not 136 bytes of format 1
// (or has p = 0) computes nothing; the keystream carries over between calls, so a
// stream enciphered in pieces equals the stream enciphered at once.
#include "Net/Msg/MsgUtilLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BigNum.h"
#include "Net/Const/NetConst.h"

#include <bit>

static_assert(MSG_DH_PARAMS_BYTES == NET_DH_PARAMS_BYTES);
static_assert(MSG_CRYPT_MIX_WORDS == NET_CRYPT_MIX_WORDS);
static_assert(sizeof(MsgCryptState) == 264);

namespace {

constexpr uint32_t DH_OFFSET_FORMAT = 0;
constexpr uint32_t DH_OFFSET_G = 4;
constexpr uint32_t DH_OFFSET_P = 8;
constexpr uint32_t DH_OFFSET_Y = 72;
constexpr uint32_t DH_NUMBER_BYTES = 64;

} // namespace

// ---- key exchange -------------------------------------------------------------------
const void* MsgGetDhParams(uint32_t* bytes) {
    if (bytes)
        *bytes = NET_DH_PARAMS_BYTES;
    return g_netDhParams;
}

bool MsgDhCompute(uint32_t blockBytes, const void* block, uint32_t secretBytes, const void* secret, BigNum* shared,
                  BigNum* pub) {
    ASSERT(shared && pub && shared != pub);
    if (!shared || !pub || shared == pub)
        return false;
    BigNumSetValue(shared, 0);
    BigNumSetValue(pub, 0);
    ASSERT(secret || !secretBytes);
    if (!block || blockBytes != MSG_DH_PARAMS_BYTES || (!secret && secretBytes))
        return false;
    const uint8_t* bytes = (const uint8_t*)block;
    if (LoadLe32(bytes + DH_OFFSET_FORMAT) != MSG_DH_PARAMS_FORMAT)
        return false;

    BigNum p, y, g, seed, x;
    BigNumSetBytes(&p, DH_NUMBER_BYTES, bytes + DH_OFFSET_P);
    if (!p.Count()) {
        LogMsgAnsi(LOG_ERROR, "MsgUtil: key-exchange group without a prime");
        return false;
    }
    BigNumSetBytes(&y, DH_NUMBER_BYTES, bytes + DH_OFFSET_Y);
    BigNumSetValue(&g, LoadLe32(bytes + DH_OFFSET_G));
    BigNumSetBytes(&seed, secretBytes, secret);

    BigNumRandom(&x, MSG_DH_EXPONENT_BITS, &seed);
    BigNumModExp(shared, &y, &x, &p);
    BigNumModExp(pub, &g, &x, &p);

    // The exponent is the session's secret: leave nothing of it in freed memory.
    if (x.Count())
        MemZero(x.Data(), 4 * (size_t)x.Count());
    if (seed.Count())
        MemZero(seed.Data(), 4 * (size_t)seed.Count());
    return true;
}

void MsgDhSetKey(const BigNum* shared, uint8_t key[MSG_KEY_BYTES]) {
    ASSERT(shared && key);
    if (!key)
        return;
    MemZero(key, MSG_KEY_BYTES);
    if (!shared)
        return;
    uint32_t bytes = 0;
    const uint8_t* data = BigNumGetByteCount(shared, &bytes);
    if (data)
        MemCopy(key, data, bytes < MSG_KEY_BYTES ? bytes : MSG_KEY_BYTES);
}

uint32_t MsgDhMakeClientRecord(const BigNum* pub, uint8_t* record, uint32_t recordBytes) {
    ASSERT(pub && record);
    if (!pub || !record)
        return 0;
    uint32_t m = 0;
    const uint8_t* data = BigNumGetByteCount(pub, &m);
    ASSERT(m <= MSG_DH_PUBLIC_MAX_BYTES);
    ASSERT(recordBytes >= m + 2);
    if (m > MSG_DH_PUBLIC_MAX_BYTES || recordBytes < m + 2)
        return 0;
    record[0] = MSG_HANDSHAKE_CLIENT_KEY;
    record[1] = (uint8_t)(m + 2);
    if (m)
        MemCopy(record + 2, data, m);
    return m + 2;
}

// ---- cipher ------------------------------------------------------------------------------
void MsgCryptMix(const uint32_t M[MSG_CRYPT_MIX_WORDS], uint32_t W[5]) {
    // M[0] is M1 ... M[9] is M10. All arithmetic wraps at 2^32.
    const uint32_t a = W[0] - M[0];
    const uint32_t t = W[1] + M[1] + std::rotl(a, 5);
    const uint32_t c = std::rotl(t, 5) + W[2] + (~(a & M[2]) & M[3]) - M[4];
    const uint32_t d = std::rotl(a, 30) - M[5] + W[3] + (t ^ c ^ M[3]);
    const uint32_t e = std::rotl(d, 5) + W[4] + (c ^ M[6]) + M[7] + t;
    W[0] += M[8];
    W[1] -= M[9];
    W[2] += c;
    W[3] += e;
    W[4] += d;
}

void MsgCryptInitWith(MsgCryptState* state, uint32_t keyBytes, const void* key,
                      const uint32_t consts[MSG_CRYPT_MIX_WORDS]) {
    ASSERT(state && consts);
    if (!state || !consts)
        return;
    ASSERTMSG(keyBytes <= MSG_CRYPT_MAX_KEY_BYTES, "init");
    if (keyBytes > MSG_CRYPT_MAX_KEY_BYTES)
        keyBytes = MSG_CRYPT_MAX_KEY_BYTES;
    ASSERT(key || !keyBytes);
    if (!key)
        keyBytes = 0;

    uint8_t block[MSG_CRYPT_MAX_KEY_BYTES] = {};
    for (uint32_t k = 0; k < keyBytes; ++k)
        block[k] ^= ((const uint8_t*)key)[k];
    uint32_t words[5];
    for (unsigned k = 0; k < 5; ++k)
        words[k] = LoadLe32(block + 4 * k);
    MsgCryptMix(consts, words);
    for (unsigned k = 0; k < 5; ++k)
        StoreLe32(block + 4 * k, words[k]);

    uint8_t* s = state->s;
    for (unsigned k = 0; k < 256; ++k)
        s[k] = (uint8_t)k;
    unsigned j = 0;
    for (unsigned k = 0; k < 256; ++k) {
        j = (j + s[k] + block[k % MSG_CRYPT_MAX_KEY_BYTES]) & 255;
        const uint8_t swap = s[k];
        s[k] = s[j];
        s[j] = swap;
    }
    state->i = 0;
    state->j = 0;
    MemZero(block, sizeof(block));
    MemZero(words, sizeof(words));
}

void MsgCryptInit(MsgCryptState* state, uint32_t keyBytes, const void* key) {
    MsgCryptInitWith(state, keyBytes, key, g_netCryptMix);
}

void MsgCrypt(MsgCryptState* state, uint32_t bytes, const void* source, void* destination) {
    ASSERT(state && ((source && destination) || !bytes));
    if (!state || !bytes || !source || !destination)
        return;
    const uint8_t* in = (const uint8_t*)source;
    uint8_t* out = (uint8_t*)destination;
    uint8_t* s = state->s;
    uint32_t i = state->i & 255, j = state->j & 255;
    for (uint32_t k = 0; k < bytes; ++k) {
        i = (i + 1) & 255;
        const uint8_t si = s[i];
        j = (j + si) & 255;
        const uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        out[k] = in[k] ^ s[(si + sj) & 255];
    }
    state->i = i;
    state->j = j;
}
