// Mp3FrameWriter: see the header. The code books are the decoder's own; the frames
// are checked against a reference decoder, so a wrong code shows there.
#include "Tests/Fixtures/Mp3FrameWriter.h"

#include "Engine/Sound/Mp3/Mp3Local.h"

#include <cstring>

namespace {

// Packs bits from the highest bit of each byte down, as MPEG audio is read. `bits` is the total
// written, and a new zero byte is added when it reaches a multiple of 8. Putting 0x7FF in 11 bits
// gives FF E0, and the next Put goes on at bit 4 of the second byte.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    void Put(uint32_t value, uint32_t n) {
        // The index is signed so that n = 0 writes nothing, which zero-length scale factors rely
        // on.
        for (int32_t i = (int32_t)n - 1; i >= 0; --i) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= (uint8_t)(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// Extra bits for values of 15 and more, by big-value table number; tables below 16 have none.
const uint32_t LINBITS[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                              1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
// Bit rates in kbit/s, first for the lower sampling frequencies and then for MPEG-1. Index 0 and
// index 15 hold 0 and give no frame size.
const uint32_t RATES[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                               {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
// Rows are MPEG 2.5, MPEG-2 and MPEG-1, in the order of the header's sampling rate index.
const uint32_t FREQS[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};

void PutCode(BitWriter& w, uint32_t table, uint32_t index) {
    // Numbers 4 and 14 have no code book in the standard, so the books of 3 and 15 stand in and
    // the frame can still name those numbers.
    const Mp3HuffBook* book = Mp3HuffBookFor(table == 4 ? 3 : table == 14 ? 15 : table);
    w.Put(book->codes[index], book->lengths[index]);
}

// Writes what follows a pair's code for one value: the linbits remainder, then a sign bit unless
// the value is 0. With 4 linbits, -20 becomes 5 in four bits and then a 1.
void PutValue(BitWriter& w, int32_t v, uint32_t linbits, bool escape) {
    uint32_t a = (uint32_t)(v < 0 ? -v : v);
    if (escape && linbits)
        w.Put(a - 15, linbits);
    if (a)
        w.Put(v < 0 ? 1 : 0, 1);
}

// Writes one channel's scale factors and Huffman data and returns their length in bits, which
// Write puts into the side information. The length is a difference of positions because granules
// and channels follow one another in the same writer without byte alignment.
uint32_t Part3(BitWriter& w, const Mp3WriterChannel& c, bool mpeg1, const Mp3BandTable* bands, bool shortBlock) {
    const uint16_t* longBands = bands->l;
    uint32_t start = w.bits;
    if (mpeg1) {
        static const uint8_t s1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
        static const uint8_t s2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
        uint32_t a = s1[c.scalefacCompress & 15], b = s2[c.scalefacCompress & 15];
        if (shortBlock) {
            // Only the number of zero bits matters. A pure short block has 18 factors of each
            // length; a mixed one has 8 long and 9 short ones of length a, then 18 of length b.
            // With a = b = 1 that is 36 or 35 bits.
            uint32_t zeros = c.mixed ? 8 * a + 9 * a + 18 * b : 18 * a + 18 * b;
            for (uint32_t i = 0; i < zeros; ++i)
                w.Put(0, 1);
        } else {
            for (uint32_t sfb = 0; sfb < 21; ++sfb) {
                uint32_t len = sfb < 11 ? a : b;
                w.Put(c.scalefac[sfb] & ((1u << len) - 1), len);
            }
        }
    } else if (!shortBlock) {
        uint32_t slen[4] = {}, counts[4] = {};
        uint32_t sfc = c.scalefacCompress;
        if (c.intensityRight) {
            // The lengths are digits of a mixed-base number. A scalefacCompress of 100 gives 50,
            // so the lengths are 1, 2 and 2, each for 7 of the 21 bands.
            uint32_t isc = (sfc >> 1) % 180;
            slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = isc % 6;
            counts[0] = counts[1] = counts[2] = 7;
        } else {
            // Here 85 splits into 5 and 5: the upper part gives lengths 1 and 0, the lower part 1
            // and 1. The four partitions again cover 21 bands.
            sfc %= 400;
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
            counts[0] = 6, counts[1] = counts[2] = counts[3] = 5;
        }
        uint32_t sfb = 0;
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t k = 0; k < counts[p]; ++k, ++sfb)
                w.Put(c.scalefac[sfb] & ((1u << slen[p]) - 1), slen[p]);
    }
    uint32_t region1 = 0, region2 = 0;
    if (c.blockType) {
        // With window switching the side information carries no region counts, so the first border
        // is fixed and the second region runs to the end; tables[2] is then not used.
        region1 = shortBlock ? bands->s[3] * 3u : longBands[8];
        region2 = 576;
    } else {
        // The counts are stored one less than the bands they cover. The defaults 15 and 7 put the
        // borders at band 16 and at 24, which is held to 22, the last entry.
        region1 = longBands[c.region0Count + 1];
        uint32_t r2 = c.region0Count + c.region1Count + 2;
        region2 = longBands[r2 > 22 ? 22 : r2];
    }
    uint32_t i = 0;
    for (; i < c.bigValues * 2 && i + 2 <= 576; i += 2) {
        uint32_t region = i < region1 ? 0 : i < region2 ? 1 : 2;
        uint32_t table = c.tables[region];
        // Table 0 costs no bits and the pair decodes as zeros, but the line index still moves on.
        if (table == 0)
            continue;
        const Mp3HuffBook* book = Mp3HuffBookFor(table == 4 ? 3 : table == 14 ? 15 : table);
        uint32_t lin = LINBITS[table];
        int32_t x = c.values[i], y = c.values[i + 1];
        uint32_t ax = (uint32_t)(x < 0 ? -x : x), ay = (uint32_t)(y < 0 ? -y : y);
        // Only tables with linbits cap at 15. For the others a magnitude must stay below the
        // book's xlen, or the index would name another pair's code.
        uint32_t cx = lin && ax >= 15 ? 15 : ax, cy = lin && ay >= 15 ? 15 : ay;
        PutCode(w, table, cx * book->xlen + cy);
        PutValue(w, x, lin, cx == 15);
        PutValue(w, y, lin, cy == 15);
    }
    for (uint32_t q = 0; q < c.count1 && i + 4 <= 576; ++q, i += 4) {
        const int32_t* v = &c.values[i];
        uint32_t bits = 0;
        // The first value takes the highest bit: 1, 0, -1, 0 gives index 10, followed by sign bits
        // 0 and 1. Larger magnitudes would be coded as 1.
        for (uint32_t k = 0; k < 4; ++k)
            bits |= (v[k] != 0 ? 1u : 0u) << (3 - k);
        PutCode(w, 32 + c.count1Table, bits);
        for (uint32_t k = 0; k < 4; ++k)
            if (v[k])
                w.Put(v[k] < 0 ? 1 : 0, 1);
    }
    return w.bits - start;
}

} // namespace

namespace Mp3FrameWriter {

// The main data is written first, into its own buffer, because the side information ahead of it in
// the frame needs each channel's bit length.
std::vector<uint8_t> Write(const Mp3WriterFrame& f) {
    uint32_t channels = f.mode == 3 ? 1 : 2;
    uint32_t granules = f.mpeg1 ? 2 : 1;
    Mp3Header hdr = {};
    // This field has the opposite sense of f.mpeg25: it is 1 for MPEG-1 and MPEG-2 and 0 for MPEG
    // 2.5.
    hdr.mpeg25 = f.mpeg1 || !f.mpeg25 ? 1 : 0;
    hdr.id = f.mpeg1 ? 1 : 0;
    hdr.sampleRateIndex = (uint8_t)f.sampleRateIndex;
    const Mp3BandTable* bands = Mp3BandsFor(&hdr);
    uint32_t sideBytes = f.mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    uint32_t rate = RATES[f.mpeg1][f.bitRateIndex] * 1000;
    uint32_t freq = FREQS[f.mpeg1 ? 2 : f.mpeg25 ? 0 : 1][f.sampleRateIndex];
    // The division rounds down, matching the padding bit of 0 below: 320 kbit/s at 44100 Hz gives
    // 1044 bytes.
    uint32_t frameBytes = rate * (f.mpeg1 ? 144 : 72) / freq;

    (void)sideBytes;
    BitWriter main;
    uint32_t lengths[2][2] = {};
    for (uint32_t gr = 0; gr < granules; ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // A copy, so that intensityRight can be set without touching the caller's frame.
            Mp3WriterChannel c = f.ch[gr][ch];
            c.intensityRight = !f.mpeg1 && ch == 1 && f.mode == 1 && (f.modeExt & 1);
            lengths[gr][ch] = Part3(main, c, f.mpeg1, bands, c.blockType == 2);
        }

    BitWriter w;
    w.Put(0x7FF, 11);
    w.Put(f.mpeg1 ? 3 : f.mpeg25 ? 0 : 2, 2);
    w.Put(1, 2); // layer III
    // The protection bit is inverted: 0 announces a CRC.
    w.Put(f.crc ? 0 : 1, 1);
    w.Put(f.bitRateIndex, 4);
    w.Put(f.sampleRateIndex, 2);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(f.mode, 2);
    w.Put(f.modeExt, 2);
    w.Put(0, 4);
    if (f.crc)
        w.Put(0xBEEF, 16); // not checked by the decoder
    // Only the pointer's value is written. The main data still follows this side information, so a
    // value above 0 points at bytes before this frame.
    w.Put(f.mainDataBegin, f.mpeg1 ? 9 : 8);
    w.Put(0, f.mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    // Zero scfsi bits: the second granule carries its own scale factors, as Part3 writes them.
    if (f.mpeg1)
        w.Put(0, 4 * channels);
    for (uint32_t gr = 0; gr < granules; ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3WriterChannel& c = f.ch[gr][ch];
            w.Put(lengths[gr][ch], 12);
            w.Put(c.bigValues, 9);
            w.Put(c.globalGain, 8);
            w.Put(c.scalefacCompress, f.mpeg1 ? 4 : 9);
            w.Put(c.blockType ? 1 : 0, 1);
            if (c.blockType) {
                w.Put(c.blockType, 2);
                w.Put(c.mixed, 1);
                w.Put(c.tables[0], 5);
                w.Put(c.tables[1], 5);
                for (uint32_t k = 0; k < 3; ++k)
                    w.Put(c.subblockGain[k], 3);
            } else {
                for (uint32_t k = 0; k < 3; ++k)
                    w.Put(c.tables[k], 5);
                w.Put(c.region0Count, 4);
                w.Put(c.region1Count, 3);
            }
            if (f.mpeg1)
                w.Put(0, 1);
            w.Put(c.scalefacScale, 1);
            w.Put(c.count1Table, 1);
        }
    std::vector<uint8_t> out = w.bytes;
    out.insert(out.end(), main.bytes.begin(), main.bytes.end());
    // Short data is padded to the size the header implies; longer data is kept whole, so the bit
    // rate must be chosen large enough.
    if (out.size() < frameBytes)
        out.resize(frameBytes, 0);
    return out;
}

// The same arguments give the same spectrum. bigLines should be even and at most 576, and
// quadLines a multiple of 4, since the counts are stored as pairs and quadruples. The tables are
// left to the caller, who must pick ones that can hold maxValue.
void FillPattern(Mp3WriterChannel& c, uint32_t seed, uint32_t bigLines, uint32_t quadLines, int32_t maxValue) {
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return state >> 8;
    };
    std::memset(c.values, 0, sizeof(c.values));
    for (uint32_t i = 0; i < bigLines; ++i) {
        // With maxValue 15 the remainder runs over 0..30 and the value over -15..15.
        int32_t v = (int32_t)(next() % (uint32_t)(2 * maxValue + 1)) - maxValue;
        // Fall off with frequency, as real spectra do.
        if (i > 64 && next() % 3 == 0)
            v /= 2;
        c.values[i] = v;
    }
    // Only -1, 0 and 1, since a count1 code holds no larger magnitude.
    for (uint32_t i = bigLines; i < bigLines + quadLines && i < 576; ++i)
        c.values[i] = (int32_t)(next() % 3) - 1;
    c.bigValues = bigLines / 2;
    c.count1 = quadLines / 4;
}

} // namespace Mp3FrameWriter
