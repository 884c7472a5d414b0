// Mp3 stream interface: the shared tables, opening a decoder on a block of data,
// the frame search and one frame of PCM per call.
//
// The frame search slides byte by byte over the data and gives up after 4,096 bytes,
// so garbage between frames costs at most that much; once a first header is accepted
// every later one must keep its version, sampling frequency and channel count, since
// the caller's wave format and buffer sizes were fixed from the first.
#include "Engine/Sound/Mp3/Mp3Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Turns a block of MP3 Layer III data in memory into 16-bit PCM. Mp3Startup fills the shared
// tables and must run before Mp3Open or Mp3Decode, which assert it. Mp3Open clears the decoder,
// finds the first frame and derives the wave format from it. Each Mp3Decode then searches for the
// next header, runs the frame decoder stored in the Mp3Decoder and copies its PCM out. The read
// position, the reference header and the pending output all live in that Mp3Decoder, while the
// tables are shared by every decoder.
Mp3Tables g_mp3Tables;
bool s_mp3Started;

namespace {

constexpr uint32_t MAX_SEARCH_BYTES = 4096;

std::once_flag s_once;

// Kilobits per second, with the header's id bit as the row: 1 is MPEG-1, 0 the lower-rate
// versions. ParseHeader refuses the zero entries at both ends, so an accepted header has a real
// rate.
const uint32_t BIT_RATES[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
const uint32_t SAMPLE_RATES[3][3] = {
    {11025, 12000, 8000},  // MPEG 2.5
    {22050, 24000, 16000}, // MPEG-2
    {44100, 48000, 32000}, // MPEG-1
};

// The standard's synthesis window D[0..256] in units of 2^-16; the rest follows
// from the prototype filter's symmetry.
const int32_t SYNTH_WINDOW_HALF[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,     -4,
    -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,    -16,    -17,
    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,
    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,
    -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,    218,    222,    225,    227,    228,
    228,    227,    224,    221,    215,    208,    200,    189,    177,    163,    146,    127,    106,    83,
    57,     29,     -2,     -36,    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,   -459,   -519,
    -581,   -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,
    -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,
    -2080,  -2063,  2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,
    794,    605,    402,    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
    -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,   4561,
    3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  -9975,  -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838,
    -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,
};

const double ALIAS_C[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

void BuildTables() {
    Mp3Tables& t = g_mp3Tables;
    const double pi = 3.14159265358979323846;
    // A book that is absent or has no code lengths leaves its table marked empty.
    for (uint32_t i = 0; i < 34; ++i) {
        const Mp3HuffBook* book = Mp3HuffBookFor(i);
        t.huff[i].empty = true;
        if (book && book->lengths) {
            bool ok = Mp3BuildHuffTable(book, &t.huff[i]);
            ASSERT(ok);
        }
    }
    // Extra bits read after an escape value of 15. Only tables 16 to 31 have them; the loop below
    // leaves tables 32 and 33 alone.
    const uint8_t linbits[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                                 1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    for (uint32_t i = 0; i < 32; ++i)
        t.huff[i].linbits = linbits[i];
    // The largest quantized value is 15 plus 13 extra bits, 15 + 8191 = 8206, so 8208 entries
    // cover every index.
    for (uint32_t i = 0; i < 8208; ++i)
        t.pow43[i] = (float)std::pow((double)i, 4.0 / 3.0);
    for (uint32_t i = 0; i < 256; ++i) {
        // Index 210 is unity gain and four steps double it: gain[214] is 2.
        t.gain[i] = (float)std::pow(2.0, ((double)i - 210.0) / 4.0);
        t.halfPow[i] = (float)std::pow(2.0, -(double)i / 2.0);
        t.quarterPow[i] = (float)std::pow(2.0, -2.0 * (double)i);
    }
    // The first index is the block type: 0 normal, 1 start, 2 short, 3 stop. Start and stop are
    // mirror images that join a long slope to a short one through a flat stretch of 1.0 and a run
    // of zeros. The short window fills just 12 entries.
    for (uint32_t i = 0; i < 36; ++i) {
        double normal = std::sin((i + 0.5) * pi / 36.0);
        t.imdctWin[0][i] = (float)normal;
        t.imdctWin[1][i] = (float)(i < 18   ? normal
                                   : i < 24 ? 1.0
                                   : i < 30 ? std::sin((i - 18 + 0.5) * pi / 12.0)
                                            : 0.0);
        t.imdctWin[3][i] = (float)(i < 6 ? 0.0 : i < 12 ? std::sin((i - 6 + 0.5) * pi / 12.0) : i < 18 ? 1.0 : normal);
        t.imdctWin[2][i] = i < 12 ? (float)std::sin((i + 0.5) * pi / 12.0) : 0.0f;
    }
    for (uint32_t k = 0; k < 18; ++k)
        for (uint32_t i = 0; i < 36; ++i)
            t.imdct36Cos[k][i] = (float)std::cos(pi / 72.0 * (2.0 * i + 1.0 + 18.0) * (2.0 * k + 1.0));
    for (uint32_t k = 0; k < 6; ++k)
        for (uint32_t i = 0; i < 12; ++i)
            t.imdct12Cos[k][i] = (float)std::cos(pi / 24.0 * (2.0 * i + 1.0 + 6.0) * (2.0 * k + 1.0));
    for (uint32_t i = 0; i < 64; ++i)
        for (uint32_t k = 0; k < 32; ++k) {
            t.dctCos[i][k] = (float)std::cos((16.0 + i) * (2.0 * k + 1.0) * pi / 64.0);
            // Same values with the indices swapped; the two arrays must stay in step.
            t.dctCosT[k][i] = t.dctCos[i][k];
        }
    // Past the middle the window is mirrored with its sign flipped, except at multiples of 64. So
    // entry 319 is minus entry 193 of the half table, 5959, while entry 320 takes entry 192
    // unchanged, 6574.
    for (uint32_t i = 0; i < 512; ++i) {
        double d;
        if (i <= 256)
            d = SYNTH_WINDOW_HALF[i];
        else if (i % 64 == 0)
            d = SYNTH_WINDOW_HALF[512 - i];
        else
            d = -SYNTH_WINDOW_HALF[512 - i];
        // PCM comes out at full 16-bit scale.
        t.synthWin[i] = (float)(d / 65536.0 * 32767.0);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        double root = std::sqrt(1.0 + ALIAS_C[i] * ALIAS_C[i]);
        t.antiCs[i] = (float)(1.0 / root);
        t.antiCa[i] = (float)(ALIAS_C[i] / root);
    }
    // Intensity stereo shares for left and right, which add up to 1. Position 3 gives tan 45° = 1
    // and so 0.5 each; at position 6 the tangent is huge but finite in double, giving practically
    // 1 and 0.
    for (uint32_t p = 0; p < 7; ++p) {
        double ratio = std::tan(p * pi / 12.0);
        t.isRatio[p][0] = (float)(ratio / (1.0 + ratio));
        t.isRatio[p][1] = (float)(1.0 / (1.0 + ratio));
    }
    // Lower-rate intensity steps are powers of 2^-1/4 (scale 0) or 2^-1/2 (scale 1), so
    // isLsf[1][2] is 0.5.
    for (uint32_t scale = 0; scale < 2; ++scale)
        for (uint32_t p = 0; p < 32; ++p)
            t.isLsf[scale][p] = (float)std::pow(scale ? 0.70710678118654752 : 0.84089641525371454, (double)p);
}

// Reads the header fields after the 11 sync bits; false for what the search rejects.
bool ParseHeader(const uint8_t* b, Mp3Header* h) {
    uint32_t word = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    // Despite the name, a set bit means MPEG-1 or MPEG-2; it is clear for MPEG 2.5.
    h->mpeg25 = (word >> 20) & 1;
    h->id = (word >> 19) & 1;
    // The value 1 stands for Layer III, the one layer accepted below.
    h->layer = (word >> 17) & 3;
    h->protection = (word >> 16) & 1;
    h->bitRateIndex = (word >> 12) & 15;
    h->sampleRateIndex = (word >> 10) & 3;
    h->padding = (word >> 9) & 1;
    h->privateBit = (word >> 8) & 1;
    h->mode = (word >> 6) & 3;
    h->modeExt = (word >> 4) & 3;
    h->copyright = (word >> 3) & 1;
    h->original = (word >> 2) & 1;
    h->emphasis = word & 3;
    // The reserved version 01 reads as MPEG-1.
    if (!h->mpeg25 && h->id)
        h->mpeg25 = 1;
    // Free format (index 0) cannot be sized and is refused like index 15.
    return h->layer == 1 && h->bitRateIndex != 15 && h->bitRateIndex != 0 && h->sampleRateIndex != 3;
}

// Bit rate, padding and joint stereo may change from frame to frame; only mono against two
// channels counts in the mode.
bool MatchesReference(const Mp3Header& h, const Mp3Header& ref) {
    return h.id == ref.id && h.mpeg25 == ref.mpeg25 && h.sampleRateIndex == ref.sampleRateIndex &&
           (h.mode == 3) == (ref.mode == 3);
}

bool ReadByte(Mp3Decoder* mp, uint8_t* byte) {
    if (mp->pos >= mp->size)
        return false;
    *byte = mp->data[mp->pos++];
    ++mp->consumed;
    return true;
}

// A start of zero or more moves the read position, clamped to the data size; a negative one
// carries on where the last read stopped. True means the header is accepted and its side
// information read.
bool Mp3FindFrame(Mp3Decoder* mp, int32_t start) {
    if (start >= 0)
        mp->pos = (uint32_t)start < mp->size ? (uint32_t)start : mp->size;
    uint32_t entry = mp->consumed;
    uint8_t cand[4] = {};
    uint32_t have = 0;
    for (;;) {
        // Counted from this call's entry, so each search gets a fresh allowance.
        if (mp->consumed - entry > MAX_SEARCH_BYTES)
            return false;
        uint8_t byte;
        if (!ReadByte(mp, &byte))
            return false;
        if (have < 4) {
            cand[have++] = byte;
        } else {
            // Drop only the oldest byte, so a rejected candidate can still overlap the true header
            // at any alignment.
            cand[0] = cand[1];
            cand[1] = cand[2];
            cand[2] = cand[3];
            cand[3] = byte;
        }
        if (have < 4 || cand[0] != 0xFF || (cand[1] & 0xE0) != 0xE0)
            continue;
        Mp3Header h;
        if (!ParseHeader(cand, &h))
            continue;
        // The first header that parses becomes the reference until Mp3Open clears the decoder
        // again.
        if (!mp->refSet) {
            mp->ref = h;
            mp->refSet = 1;
        } else if (!MatchesReference(h, mp->ref)) {
            continue;
        }
        mp->hdr = h;
        mp->headerBytes = 4;
        // A clear protection bit means a two-byte CRC follows the header. It must be consumed here
        // so that the side information starts at the right byte, and counted so that the main data
        // size comes out right.
        if (!h.protection) {
            uint8_t crc;
            if (!ReadByte(mp, &crc) || !ReadByte(mp, &crc))
                return false;
            mp->headerBytes = 6;
        }
        mp->decodeFrame = Mp3DecodeFrame;
        return Mp3ReadSideInfo(mp);
    }
}

} // namespace

// Frame sizes of the current header; used by the side-information reader.
void Mp3ComputeFrameSizes(Mp3Decoder* mp) {
    // Needs hdr and headerBytes already set. For example, FF FB 90 00 is MPEG-1 stereo at 128
    // kbit/s and 44,100 Hz: 128000 * 144 / 44100 truncates to 417 bytes, less 4 of header and 32
    // of side information leaves 381 of main data.
    const Mp3Header& h = mp->hdr;
    mp->channels = h.mode == 3 ? 1 : 2;
    mp->granules = h.id ? 2 : 1;
    mp->bitRate = BIT_RATES[h.id][h.bitRateIndex] * 1000;
    mp->sampleRate = SAMPLE_RATES[h.mpeg25 ? (h.id ? 2 : 1) : 0][h.sampleRateIndex];
    mp->sideInfoBytes = h.id ? (mp->channels == 1 ? 17 : 32) : (mp->channels == 1 ? 9 : 17);
    // 144 and 72 are the 1152 or 576 samples of a frame divided by 8 bits. Padding is not included
    // here; it is added in the next step.
    mp->frameBytes = mp->bitRate * (h.id ? 144 : 72) / mp->sampleRate;
    // Signed, so a frame smaller than its overhead gives zero rather than wrapping round.
    int32_t main = (int32_t)(mp->frameBytes + h.padding) - (int32_t)mp->headerBytes - (int32_t)mp->sideInfoBytes;
    mp->mainDataBytes = main > 0 ? (uint32_t)main : 0;
}

uint32_t Mp3CpuFlags() {
    uint32_t flags = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // SSE and 3DNow! are looked for only when MMX is present; a processor without the queried leaf
    // adds no flag.
    if (__get_cpuid(1, &a, &b, &c, &d) && (d >> 23 & 1)) {
        flags |= MP3_CPU_MMX;
        if (d >> 25 & 1)
            flags |= MP3_CPU_SSE;
        if (__get_cpuid(0x80000001, &a, &b, &c, &d) && (d >> 31 & 1))
            flags |= MP3_CPU_3DNOW;
    }
#endif
    return flags;
}

void Mp3Startup() {
    std::call_once(s_once, [] {
        BuildTables();
        // The processor's path, once for the process.
        if ((Mp3CpuFlags() & MP3_CPU_SSE) && g_mp3SseKernels)
            g_mp3Kernels = *g_mp3SseKernels;
        // Set last, so the asserts pass only once tables and kernels are in place.
        s_mp3Started = true;
    });
}

// Neither the once flag nor s_mp3Started is reset, so a later Mp3Startup does no work.
int Mp3Shutdown() {
    // The tables are static storage and stay readable for decoders still running.
    return 1;
}

bool Mp3Open(Mp3Decoder* mp, const void* data, uint32_t size, Mp3WaveFormat* format) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    if (!mp)
        return false;
    std::memset(mp, 0, sizeof(*mp));
    // The data is not copied; the caller must keep it alive and unchanged while decoding.
    mp->data = (const uint8_t*)data;
    // Null data counts as empty, so the search fails at its first read.
    mp->size = data ? size : 0;
    if (!Mp3FindFrame(mp, 0))
        return false;
    // Makes the first Mp3Decode search from byte 0 again, so the frame examined here is still
    // decoded.
    mp->nextStart = 0;
    if (format) {
        format->formatTag = 1;
        format->channels = (uint16_t)mp->channels;
        format->samplesPerSec = mp->sampleRate;
        format->avgBytesPerSec = mp->channels * mp->sampleRate * 2;
        format->blockAlign = (uint16_t)(mp->channels * 2);
        format->bitsPerSample = 16;
        format->extraSize = 0;
    }
    return true;
}

// Returns 1 with one frame copied, dstPtr advanced and dstBytes reduced, or 0 when no further
// frame can be read or decoded. MP3_DEST_TOO_SMALL leaves both untouched, so provide at least
// Mp3GetFrameBytes of room before calling.
int Mp3Decode(Mp3Decoder* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    if (!mp || !dstPtr || !dstBytes)
        return 0;
    // A frame whose main data is not there yet yields no PCM; the frames after it do,
    // so keep going rather than report the end of the data.
    for (;;) {
        mp->outRead = 0;
        mp->outEnd = 0;
        if (!Mp3FindFrame(mp, mp->nextStart == 0 ? 0 : -1))
            return 0;
        // From now on searches continue from the current position instead of rewinding.
        mp->nextStart = -1;
        if (!mp->decodeFrame(mp))
            return 0;
        uint32_t n = mp->outEnd - mp->outRead;
        if (n == 0)
            continue;
        if (*dstBytes < n)
            return MP3_DEST_TOO_SMALL;
        std::memcpy(*dstPtr, mp->out + mp->outRead, n);
        *dstPtr += n;
        *dstBytes -= n;
        return 1;
    }
}

uint32_t Mp3GetFrameBytes(uint32_t samplesPerSec, uint32_t channels, uint32_t bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    // MPEG-1 rates begin at 32,000 Hz and the others end at 24,000, so the rate alone tells the
    // frame length. 44,100 Hz stereo gives 1152 * 2 * 2 = 4608 bytes.
    return (samplesPerSec < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
