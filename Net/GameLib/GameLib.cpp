// GameLib: digests, the entropy pool and the account and territory rules.
//
// The pool is 20 bytes, zero at start. A draw absorbs the caller's buffer, stirs in
// the clocks, hashes the pool and XORs the digest both into the caller's buffer and
// back into the pool, all under one lock: the socket thread (key exchanges of new
// connections) and the game thread (seeds, nonces) draw at the same time, and a
// draw that saw half of another's feed-back could hand both the same bytes.
#include "Net/GameLib/GameLib.h"

#include "Base/Os/Posix/Exe/ExeIo.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <bit>

namespace {

constexpr unsigned POOL_WORDS = 5;
constexpr unsigned POOL_BYTES = 4 * POOL_WORDS;
static_assert(POOL_BYTES == CRYPT_SHA1_DIGEST_BYTES);

// A plain constant-initialised recursive mutex: the pool works before any start-up
// step and needs none.
CritSect s_poolLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
uint32_t s_pool[POOL_WORDS];

// Group of each territory: 0 to 4 form one group, 5 and 6 one each.
const int s_territoryGroup[GAMELIB_TERRITORIES] = {0, 0, 0, 0, 0, 6, 7};
const unsigned s_languagesTerritory2[] = {0, 2, 3, 4, 5, 9, 10};
const unsigned s_languagesDefault[] = {0};

// The platform's I/O performance counters 4 and 5 enter the stir.
uint32_t PerfCounter(unsigned id) {
    return (uint32_t)ExeIoGetPerfCounter(id);
}

bool TerritoryKnown(int territory) {
    // Unsigned range test: negative numbers are not territories.
    return (unsigned)territory < GAMELIB_TERRITORIES;
}

} // namespace

void GameLibLoginDigest(const char16_t* accountName, const char16_t* password, uint8_t digest[GAMELIB_DIGEST_BYTES]) {
    ASSERT(accountName && password && digest);
    if (!accountName || !password || !digest)
        return;
    char16_t text[GAMELIB_PASSWORD_CHARS + 1 + GAMELIB_ACCOUNT_NAME_CHARS + 1];
    const unsigned a = StrCopyCount(text, password, GAMELIB_PASSWORD_CHARS + 1);
    char16_t* name = text + a;
    const unsigned b = StrCopyCount(name, accountName, GAMELIB_ACCOUNT_NAME_CHARS + 1);
    for (unsigned k = 0; k < b; ++k)
        if (name[k] >= u'A' && name[k] <= u'Z')
            name[k] = (char16_t)(name[k] + (u'a' - u'A'));

    // The units as UTF-16 little-endian bytes, whatever the machine's order.
    uint8_t bytes[2 * (GAMELIB_PASSWORD_CHARS + GAMELIB_ACCOUNT_NAME_CHARS)];
    for (unsigned k = 0; k < a + b; ++k) {
        bytes[2 * k] = (uint8_t)text[k];
        bytes[2 * k + 1] = (uint8_t)(text[k] >> 8);
    }
    CryptHash(CRYPT_ALGORITHM_SHA1, digest, 2 * (size_t)(a + b), bytes);
    MemZero(text, sizeof(text));
    MemZero(bytes, sizeof(bytes));
}

void GameLibChallengeDigest(uint32_t a, uint32_t b, const uint8_t key[GAMELIB_DIGEST_BYTES],
                            uint8_t digest[GAMELIB_DIGEST_BYTES]) {
    ASSERT(key && digest);
    if (!key || !digest)
        return;
    uint8_t bytes[8 + GAMELIB_DIGEST_BYTES];
    StoreLe32(bytes, a);
    StoreLe32(bytes + 4, b);
    MemCopy(bytes + 8, key, GAMELIB_DIGEST_BYTES);
    CryptHash(CRYPT_ALGORITHM_SHA1, digest, sizeof(bytes), bytes);
}

void GameLibRandomBytes(unsigned n, void* buffer) {
    ASSERT(n && buffer);
    if (!n || !buffer)
        return;
    uint8_t* out = (uint8_t*)buffer;
    const unsigned c = n > POOL_BYTES ? n : POOL_BYTES;

    CritSectEnter(&s_poolLock);
    uint8_t pool[POOL_BYTES];
    for (unsigned m = 0; m < POOL_WORDS; ++m)
        StoreLe32(pool + 4 * m, s_pool[m]);

    // Absorb the caller's bytes.
    for (unsigned k = 0; k < c; ++k)
        pool[k % POOL_BYTES] ^= out[k % n];

    // Stir with the clocks.
    uint32_t p[POOL_WORDS];
    for (unsigned m = 0; m < POOL_WORDS; ++m)
        p[m] = LoadLe32(pool + 4 * m);
    p[0] ^= ExeTimeGetMs();
    p[1] ^= std::rotl(p[0], 1);
    p[2] ^= (uint32_t)ExeTimeGetFileTime();
    p[3] ^= std::rotl(p[0], 1);
    p[0] ^= PerfCounter(5);
    p[1] ^= std::rotl(p[0], 1);
    p[2] ^= PerfCounter(4);
    p[3] ^= std::rotl(p[0], 1);
    for (unsigned m = 0; m < POOL_WORDS; ++m)
        StoreLe32(pool + 4 * m, p[m]);

    uint8_t digest[CRYPT_SHA1_DIGEST_BYTES];
    CryptHash(CRYPT_ALGORITHM_SHA1, digest, POOL_BYTES, pool);

    for (unsigned k = 0; k < c; ++k)
        out[k % n] ^= digest[k % POOL_BYTES];

    // Feed the digest back, so the next draw starts from a new pool.
    for (unsigned m = 0; m < POOL_WORDS; ++m)
        s_pool[m] = p[m] ^ LoadLe32(digest + 4 * m);
    CritSectLeave(&s_poolLock);

    MemZero(pool, sizeof(pool));
    MemZero(digest, sizeof(digest));
}

void GameLibMixEntropy(void* buffer) {
    GameLibRandomBytes(4, buffer);
}

void GameLibResetEntropy() {
    CritSectEnter(&s_poolLock);
    MemZero(s_pool, sizeof(s_pool));
    CritSectLeave(&s_poolLock);
}

bool GameLibPasswordLengthOk(const char16_t* text) {
    ASSERT(text);
    return text && StrLen(text) > 6;
}

void GameLibApplyAccountAccess(uint32_t chapterMask[2], uint32_t featureMask[2], uint32_t accountValue) {
    ASSERT(chapterMask && featureMask);
    if (!chapterMask || !featureMask)
        return;
    if (!(chapterMask[1] & 0x40000000u))
        return;
    if (accountValue == 10 || accountValue == 12) {
        chapterMask[0] |= 0x2D;
        return;
    }
    chapterMask[0] |= 0x3F;
    featureMask[0] |= 0x20000;
    featureMask[1] |= 1;
}

bool GameLibTerritoriesMatch(int a, int b) {
    if (!TerritoryKnown(a))
        return false;
    if (b == GAMELIB_TERRITORY_ANY)
        return a != 5 && a != 6;
    if (!TerritoryKnown(b))
        return false;
    return s_territoryGroup[a] == s_territoryGroup[b];
}

const unsigned* GameLibTerritoryLanguages(int territory, unsigned* count) {
    const unsigned* list = s_languagesDefault;
    unsigned n = sizeof(s_languagesDefault) / sizeof(s_languagesDefault[0]);
    if (territory == 2) {
        list = s_languagesTerritory2;
        n = sizeof(s_languagesTerritory2) / sizeof(s_languagesTerritory2[0]);
    }
    if (count)
        *count = n;
    return list;
}

unsigned GameLibLanguageForTerritory(int territory, unsigned language) {
    unsigned count = 0;
    const unsigned* list = GameLibTerritoryLanguages(territory, &count);
    for (unsigned k = 0; k < count; ++k)
        if (list[k] == language)
            return language;
    return 0;
}
