// CptRc4: the RC4 stream cipher (key setup and keystream), with no keystream
// bytes discarded, and the key object behind HCryptKey handles. Enciphering and
// deciphering are the same operation.
#include "Base/Crypt/CptLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

void CryptRc4Init(CryptRc4State* state, size_t bytes, const void* key) {
    ASSERT(state);
    ASSERT(bytes && key);
    if (!state || !bytes || !key)
        return;
    const uint8_t* k = (const uint8_t*)key;
    uint8_t* s = state->s;
    for (unsigned n = 0; n < 256; ++n)
        s[n] = (uint8_t)n;
    uint8_t j = 0;
    size_t keyIndex = 0;
    for (unsigned n = 0; n < 256; ++n) {
        j = (uint8_t)(j + s[n] + k[keyIndex]);
        // The key repeats until all 256 entries are mixed: with 5 key bytes, n = 5 uses k[0]
        // again. Key bytes past the 256th take no part.
        if (++keyIndex == bytes)
            keyIndex = 0;
        uint8_t t = s[n];
        s[n] = s[j];
        s[j] = t;
    }
    state->i = 0;
    state->j = 0;
}

void CryptRc4Process(CryptRc4State* state, size_t bytes, void* output, const void* input) {
    ASSERT(state);
    ASSERT((output && input) || !bytes);
    if (!state || !bytes || !output || !input)
        return;
    const uint8_t* in = (const uint8_t*)input;
    uint8_t* out = (uint8_t*)output;
    uint8_t* s = state->s;
    uint8_t i = state->i, j = state->j;
    for (size_t n = 0; n < bytes; ++n) {
        i = (uint8_t)(i + 1);
        uint8_t si = s[i];
        j = (uint8_t)(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        // The index wraps at 256: si = 200 and sj = 100 pick s[44]. in[n] is read before out[n] is
        // written, so output may equal input.
        out[n] = in[n] ^ s[(uint8_t)(si + sj)];
    }
    // Saving both indexes lets the next call continue the keystream, so data split over several
    // calls comes out as from one.
    state->i = i;
    state->j = j;
}

namespace {

class CCryptRc4Key : public CCryptKey {
public:
    CCryptRc4Key(size_t bytes, const void* key) { CryptRc4Init(&m_state, bytes, key); }
    void Process(size_t bytes, void* output, const void* input) override {
        CryptRc4Process(&m_state, bytes, output, input);
    }

private:
    CryptRc4State m_state;
};

} // namespace

// Needs a non-empty key: CryptRc4Init otherwise returns before filling the state. CryptKeyCreate
// turns such input away before calling here.
CCryptKey* CryptRc4KeyNew(size_t bytes, const void* key) {
    return new CCryptRc4Key(bytes, key);
}
