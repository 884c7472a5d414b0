// PlatAcm: the compression manager stand-in's conversions (see PlatAcm.h).
#include "Platform/Acm/PlatAcm.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

// Decodes A-law, mu-law, IMA ADPCM and Microsoft ADPCM buffers to 16-bit PCM. A source format is
// first checked and turned into a stream record by describe; acmFormatSuggest uses such a record
// as a throwaway probe, while acmStreamOpen hands it out as the handle. A caller then prepares a
// header, converts, unprepares and closes. The conversion takes the ADPCM source block by block,
// asks framesOf how much each block yields and runs the matching decoder. Each ADPCM block carries
// its own start values, so no decoder state passes from one block or call to the next.
struct AcmStream {
    uint16_t tag;
    int channels;
    unsigned blockAlign;               // source bytes of one block (A-law, mu-law: one frame)
    unsigned samplesPerBlock;          // per channel
    std::vector<int16_t> coefficients; // Microsoft ADPCM: pairs
};

namespace {

// Raised only once an open has fully succeeded and lowered by each close of a non-null handle, so
// refused opens leave it unchanged.
std::atomic<int> s_openStreams{0};

constexpr int kImaSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                               25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                               88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                               307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                               1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                               3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                               12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole nibble. Its sign bit does not matter, so both halves are equal: magnitudes
// 0 to 3 shrink the step slowly, 4 to 7 enlarge it quickly.
constexpr int kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// Factors in 1/256, indexed by the raw code: 230 shrinks the delta to about 0.9, and 768, for code
// 8 (the value -8), triples it.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

int16_t clamp16(int64_t v) {
    return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Assembled from single bytes, so neither alignment nor the machine's byte order matters. The
// result is signed: FF FF gives -1, and callers reading a count cast it back to uint16_t.
int16_t le16(const uint8_t* p) {
    return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

// The code is stored inverted, and the bias 0x84 is added before the shift and removed after it.
// Code 0xFF gives 132 - 132 = 0; code 0x00 gives 132 - (252 << 7) = -32124.
int16_t mulaw(uint8_t code) {
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (int16_t)((u & 0x80) ? 0x84 - t : t - 0x84);
}

int16_t alaw(uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    // Segment 0 is linear and only gets the half step 8; the others also add the implied leading
    // bit 0x100 before shifting. Code 0xD5 becomes 0x80 and decodes to 8, code 0xAA becomes 0xFF
    // and decodes to (240 + 264) << 6 = 32256.
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return (int16_t)((a & 0x80) ? t : -t);
}

bool isLaw(uint16_t tag) {
    return tag == ACM_FORMAT_ALAW || tag == ACM_FORMAT_MULAW;
}

// Frames a block of `bytes` source bytes holds (a short block: what it holds).
unsigned framesOf(const AcmStream* s, unsigned bytes) {
    const unsigned ch = (unsigned)s->channels;
    unsigned frames = 0;
    if (isLaw(s->tag)) {
        frames = bytes / ch;
    } else if (s->tag == ACM_FORMAT_IMA_ADPCM) {
        // The 4-byte header per channel holds the first sample, and each complete group adds 8; an
        // incomplete group is dropped. A mono block of 256 bytes gives 1 + 252 / 4 * 8 = 505
        // frames.
        if (bytes >= 4 * ch)
            frames = 1 + (bytes - 4 * ch) / (4 * ch) * 8;
    } else if (bytes >= 7 * ch) {
        // The 7-byte header per channel holds two samples and every further byte two nibbles,
        // shared among the channels: 20 stereo bytes give 2 + 6 * 2 / 2 = 8 frames.
        frames = 2 + (bytes - 7 * ch) * 2 / ch;
    }
    // The cap keeps padding behind the declared samples from being decoded, and keeps the result
    // within the block buffer of acmStreamConvert, which is sized by samplesPerBlock.
    return frames < s->samplesPerBlock || isLaw(s->tag) ? frames : s->samplesPerBlock;
}

// Decodes one IMA ADPCM block into `out` (frames x channels samples).
void decodeIma(const AcmStream* s, const uint8_t* in, unsigned frames, int16_t* out) {
    const int ch = s->channels;
    // Two entries suffice because describe refuses ADPCM with more than two channels.
    int predictor[2] = {}, index[2] = {};
    for (int c = 0; c < ch; ++c) {
        predictor[c] = le16(in + 4 * c);
        // The index comes straight from the data; a value above 88 would read past the 89 steps.
        index[c] = in[4 * c + 2] > 88 ? 88 : in[4 * c + 2];
        out[c] = (int16_t)predictor[c];
    }
    const uint8_t* data = in + 4 * ch;
    // Groups of 4 bytes per channel carry 8 samples of that channel, low nibble first.
    for (unsigned f = 1; f < frames; ++f) {
        const unsigned k = f - 1;
        for (int c = 0; c < ch; ++c) {
            // For stereo, k = 9 and c = 1 this is 8 + 4 + 0 = byte 12, and the odd k takes its
            // high nibble.
            const uint8_t byte = data[(k / 8) * 4 * ch + 4 * c + (k % 8) / 2];
            const int nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
            const int step = kImaSteps[index[c]];
            // Shifts approximate (magnitude + 1/2) * step / 4, so even magnitude 0 moves the
            // predictor by step / 8. With step 16, magnitude 7 gives 2 + 16 + 8 + 4 = 30.
            int diff = step >> 3;
            if (nibble & 4)
                diff += step;
            if (nibble & 2)
                diff += step >> 1;
            if (nibble & 1)
                diff += step >> 2;
            predictor[c] = clamp16((nibble & 8) ? (int64_t)predictor[c] - diff : (int64_t)predictor[c] + diff);
            // The index moves only after the step was used, so this nibble sets the step of the
            // channel's next sample.
            index[c] += kImaIndexStep[nibble];
            index[c] = index[c] < 0 ? 0 : index[c] > 88 ? 88 : index[c];
            out[f * ch + c] = (int16_t)predictor[c];
        }
    }
}

// Decodes one Microsoft ADPCM block; false for a predictor the format lacks.
bool decodeMs(const AcmStream* s, const uint8_t* in, unsigned frames, int16_t* out) {
    const int ch = s->channels;
    const unsigned pairs = (unsigned)s->coefficients.size() / 2;
    int64_t c1[2] = {}, c2[2] = {}, delta[2] = {}, s1[2] = {}, s2[2] = {};
    for (int c = 0; c < ch; ++c) {
        // The byte selects a coefficient pair; without this check it could index past the table
        // read from the format.
        if (in[c] >= pairs)
            return false;
        c1[c] = s->coefficients[2 * in[c]];
        c2[c] = s->coefficients[2 * in[c] + 1];
        // Each header field is stored for all channels before the next field: selector bytes,
        // deltas, newer samples, older samples.
        delta[c] = le16(in + ch + 2 * c);
        s1[c] = le16(in + 3 * ch + 2 * c);
        s2[c] = le16(in + 5 * ch + 2 * c);
        // s2 is the older of the two header samples, so it is output first.
        out[c] = (int16_t)s2[c];
        if (frames > 1)
            out[ch + c] = (int16_t)s1[c];
    }
    const uint8_t* data = in + 7 * ch;
    for (unsigned f = 2; f < frames; ++f) {
        for (int c = 0; c < ch; ++c) {
            // Channels alternate nibble by nibble: stereo f = 3, c = 1 is nibble 3, the low half
            // of data[1].
            const unsigned n = (f - 2) * (unsigned)ch + (unsigned)c; // nibble number, high nibble first
            const int code = (n & 1) ? data[n / 2] & 0x0F : data[n / 2] >> 4;
            // Coefficients are in 1/256, so the pair (256, 0) predicts the previous sample
            // unchanged.
            const int64_t prediction = (s1[c] * c1[c] + s2[c] * c2[c]) >> 8;
            // Codes 8 to 15 stand for -8 to -1. The delta is applied before it adapts, since the
            // new value belongs to the next sample.
            const int64_t sample = clamp16(prediction + (int64_t)(code >= 8 ? code - 16 : code) * delta[c]);
            // Bounded far above what an encoder produces, so corrupt data cannot overflow.
            delta[c] = (kMsAdapt[code] * delta[c]) >> 8;
            // The floor of 16 stops the delta from dying out: 16 with code 0 would become 230 * 16
            // >> 8 = 14. It also replaces a negative delta from the header.
            delta[c] = delta[c] < 16 ? 16 : delta[c] > (1 << 24) ? (1 << 24) : delta[c];
            s2[c] = s1[c];
            s1[c] = sample;
            out[f * ch + c] = (int16_t)sample;
        }
    }
    return true;
}

// Reads the source format and its extension into a stream record; false when
// the stand-in cannot decode it.
bool describe(const AcmWaveFormat* f, AcmStream* s) {
    if (!f || f->channels == 0 || f->samplesPerSec == 0)
        return false;
    // Fields are filled before all checks are done, so after a false return the record must be
    // discarded, as both callers do.
    s->tag = f->formatTag;
    s->channels = f->channels;
    const unsigned ch = f->channels;
    const uint8_t* extension = (const uint8_t*)f + sizeof(AcmWaveFormat);
    if (isLaw(f->formatTag)) {
        // A block size of 0 is accepted as unstated; the record then takes the channel count,
        // which keeps later divisions by blockAlign valid.
        if (ch > 8 || (f->blockAlign != 0 && f->blockAlign != ch))
            return false;
        s->blockAlign = ch;
        s->samplesPerBlock = 1;
        return true;
    }
    if (ch > 2 || f->bitsPerSample != 4)
        return false;
    s->blockAlign = f->blockAlign;
    if (f->formatTag == ACM_FORMAT_IMA_ADPCM) {
        // There must be at least one group behind the header, and only whole groups.
        if (f->blockAlign <= 4 * ch || (f->blockAlign - 4 * ch) % (4 * ch) != 0)
            return false;
        const unsigned most = 1 + (f->blockAlign - 4 * ch) / (4 * ch) * 8;
        unsigned perBlock = most;
        // Without an extension the block counts as full; with one, it may declare fewer samples
        // but never more than fit.
        if (f->cbSize >= 2) {
            perBlock = (unsigned)(uint16_t)le16(extension);
            if (perBlock == 0 || perBlock > most)
                return false;
        }
        s->samplesPerBlock = perBlock;
        return true;
    }
    if (f->formatTag != ACM_FORMAT_ADPCM || f->blockAlign < 7 * ch || f->cbSize < 4)
        return false;
    const unsigned perBlock = (unsigned)(uint16_t)le16(extension);
    const unsigned count = (unsigned)(uint16_t)le16(extension + 2);
    // The two count words take 4 bytes and each pair 4 more, so 7 pairs need a cbSize of at least
    // 32. This must precede the coefficient loop, which reads that far.
    if (count == 0 || f->cbSize < 4 + 4 * count)
        return false;
    if (perBlock < 2 || perBlock > 2 + (f->blockAlign - 7 * ch) * 2 / ch)
        return false;
    s->samplesPerBlock = perBlock;
    s->coefficients.resize(2 * count);
    for (unsigned i = 0; i < 2 * count; ++i)
        s->coefficients[i] = le16(extension + 4 + 2 * i);
    return true;
}

// Neither resampling nor channel mixing is done, so rate and channel count must match the source
// exactly.
bool pcmFor(const AcmWaveFormat* source, const AcmWaveFormat* destination) {
    return destination && destination->formatTag == ACM_FORMAT_PCM && destination->bitsPerSample == 16 &&
           destination->channels == source->channels && destination->samplesPerSec == source->samplesPerSec;
}

} // namespace

uint32_t acmFormatSuggest(void*, const AcmWaveFormat* source, AcmWaveFormat* destination, uint32_t destinationBytes,
                          uint32_t flags) {
    if (!source || !destination || destinationBytes < sizeof(AcmWaveFormat))
        return ACM_ERR_INVALPARAM;
    if (!(flags & ACM_FORMATSUGGESTF_WFORMATTAG) || destination->formatTag != ACM_FORMAT_PCM)
        return ACM_ERR_NOTPOSSIBLE;
    // Running the same check as acmStreamOpen means a suggested format is one that can be opened.
    // The destination is written only after it passes.
    AcmStream probe;
    if (!describe(source, &probe))
        return ACM_ERR_NOTPOSSIBLE;
    destination->channels = source->channels;
    destination->samplesPerSec = source->samplesPerSec;
    destination->bitsPerSample = 16;
    destination->blockAlign = (uint16_t)(2 * source->channels);
    destination->avgBytesPerSec = source->samplesPerSec * destination->blockAlign;
    destination->cbSize = 0;
    return ACM_OK;
}

uint32_t acmStreamOpen(HACMSTREAM* stream, void*, const AcmWaveFormat* source, const AcmWaveFormat* destination, void*,
                       uintptr_t, uintptr_t, uint32_t) {
    if (!stream)
        return ACM_ERR_INVALPARAM;
    *stream = nullptr;
    if (!source)
        return ACM_ERR_INVALPARAM;
    AcmStream* made = new (std::nothrow) AcmStream;
    if (!made)
        return ACM_ERR_NOMEM;
    if (!describe(source, made) || !pcmFor(source, destination)) {
        delete made;
        return ACM_ERR_NOTPOSSIBLE;
    }
    *stream = made;
    ++s_openStreams;
    return ACM_OK;
}

uint32_t acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags) {
    if (!stream)
        return ACM_ERR_INVALHANDLE;
    if (!output || flags != ACM_STREAMSIZEF_SOURCE)
        return ACM_ERR_INVALPARAM;
    const uint64_t whole = input / stream->blockAlign;
    // Mono IMA with 256-byte blocks of 505 samples and 600 input bytes: 2 * 505 frames, plus 169
    // from the remaining 88 bytes, is 1179 frames or 2358 bytes.
    const uint64_t frames =
        whole * (isLaw(stream->tag) ? 1 : stream->samplesPerBlock) + framesOf(stream, input % stream->blockAlign);
    const uint64_t bytes = frames * (uint64_t)stream->channels * 2;
    if (bytes > 0xFFFFFFFFu)
        return ACM_ERR_NOTPOSSIBLE;
    *output = (uint32_t)bytes;
    return ACM_OK;
}

uint32_t acmStreamPrepareHeader(HACMSTREAM stream, AcmStreamHeader* header, uint32_t) {
    if (!stream)
        return ACM_ERR_INVALHANDLE;
    // acmStreamConvert does not test the buffer pointers again; it relies on the flag set here.
    if (!header || header->cbStruct != sizeof(AcmStreamHeader) || !header->pbSrc || !header->pbDst)
        return ACM_ERR_INVALPARAM;
    header->fdwStatus |= ACM_STREAMHEADER_STATUSF_PREPARED;
    return ACM_OK;
}

uint32_t acmStreamConvert(HACMSTREAM stream, AcmStreamHeader* header, uint32_t) {
    if (!stream)
        return ACM_ERR_INVALHANDLE;
    if (!header || header->cbStruct != sizeof(AcmStreamHeader))
        return ACM_ERR_INVALPARAM;
    if (!(header->fdwStatus & ACM_STREAMHEADER_STATUSF_PREPARED))
        return ACM_ERR_UNPREPARED;
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    const unsigned ch = (unsigned)stream->channels;
    const uint8_t* in = header->pbSrc;
    unsigned inLeft = header->cbSrcLength;
    int16_t* out = (int16_t*)header->pbDst;
    // Counted in whole frames, so leftover destination bytes smaller than a frame stay unused.
    unsigned outFrames = header->cbDstLength / (2 * ch);
    uint32_t result = ACM_OK;
    if (isLaw(stream->tag)) {
        unsigned frames = inLeft / ch < outFrames ? inLeft / ch : outFrames;
        for (unsigned i = 0; i < frames * ch; ++i) {
            const int16_t v = stream->tag == ACM_FORMAT_MULAW ? mulaw(in[i]) : alaw(in[i]);
            memcpy(out + i, &v, 2);
        }
        header->cbSrcLengthUsed = frames * ch;
        header->cbDstLengthUsed = frames * ch * 2;
    } else {
        std::vector<int16_t> block((size_t)stream->samplesPerBlock * ch);
        while (inLeft > 0) {
            const unsigned bytes = inLeft < stream->blockAlign ? inLeft : stream->blockAlign;
            const unsigned frames = framesOf(stream, bytes);
            // A block is never split: if it yields nothing or does not fit, conversion stops with
            // ACM_OK, and only cbSrcLengthUsed shows the unread rest.
            if (frames == 0 || frames > outFrames)
                break;
            if (stream->tag == ACM_FORMAT_IMA_ADPCM) {
                decodeIma(stream, in, frames, block.data());
            } else if (!decodeMs(stream, in, frames, block.data())) {
                // Blocks decoded before the bad one stay in the destination and in the used
                // lengths.
                result = ACM_ERR_NOTPOSSIBLE;
                break;
            }
            memcpy(out, block.data(), (size_t)frames * ch * 2);
            out += frames * ch;
            outFrames -= frames;
            in += bytes;
            inLeft -= bytes;
            header->cbSrcLengthUsed += bytes;
            header->cbDstLengthUsed += frames * ch * 2;
        }
    }
    // Set after a failed or early stop too, so completion must be judged by the result and the
    // used lengths.
    header->fdwStatus |= ACM_STREAMHEADER_STATUSF_DONE;
    return result;
}

uint32_t acmStreamUnprepareHeader(HACMSTREAM stream, AcmStreamHeader* header, uint32_t) {
    if (!stream)
        return ACM_ERR_INVALHANDLE;
    if (!header || header->cbStruct != sizeof(AcmStreamHeader))
        return ACM_ERR_INVALPARAM;
    if (!(header->fdwStatus & ACM_STREAMHEADER_STATUSF_PREPARED))
        return ACM_ERR_UNPREPARED;
    // Only the prepared bit is cleared; the done bit stays for the caller to read.
    header->fdwStatus &= ~(uint32_t)ACM_STREAMHEADER_STATUSF_PREPARED;
    return ACM_OK;
}

uint32_t acmStreamClose(HACMSTREAM stream, uint32_t) {
    if (!stream)
        return ACM_ERR_INVALHANDLE;
    delete stream;
    --s_openStreams;
    return ACM_OK;
}

int acmOpenStreamCount() {
    return s_openStreams.load();
}
