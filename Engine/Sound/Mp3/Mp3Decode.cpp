// Mp3 frame decoding: side information, the bit reservoir, scale factors, Huffman
// decoding, requantisation, joint stereo, short-block reordering, alias reduction,
// IMDCT and the polyphase synthesis of one layer III frame into 16-bit PCM.
//
// Corrupt main data cannot reach outside the record: bits read past the reservoir's
// fill come back as zeros, Huffman values stop at 576 per channel, and every band
// and region boundary is clamped to the spectrum.
#include "Engine/Sound/Mp3/Mp3Local.h"

#include <cmath>
#include <cstring>

// Works in two steps on one Mp3Decoder: Mp3ReadSideInfo parses the frame's side information into
// si and leaves pos at the main data, then Mp3DecodeFrame appends that data to the reservoir and
// turns it into PCM in out. Within a granule, integers in spectral become floats in xr, which the
// later stages change in place until Synthesis writes samples. The reservoir, overlap and synth
// carry state from one frame to the next, so frames of a stream have to be decoded in order with
// the same record. Mp3BandsFor gives the stages one common set of band boundaries.
void Mp3ComputeFrameSizes(Mp3Decoder* mp);

namespace {

// Big-endian reader over a byte span; reads past its end give zeros.
struct BitReader {
    const uint8_t* bytes;
    uint32_t count;
    // Signed and 64 bits wide, so a position before the span or far past it is still well defined;
    // Peek tests both sides before it touches bytes.
    int64_t bit;

    // Collects n bits, most significant first, without moving. DecodeCode relies on this to look
    // at eight bits and then consume fewer.
    uint32_t Peek(uint32_t n) const {
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            int64_t at = bit + i;
            uint32_t b = 0;
            if (at >= 0 && (uint64_t)(at >> 3) < count)
                b = (bytes[at >> 3] >> (7 - (at & 7))) & 1;
            value = value << 1 | b;
        }
        return value;
    }
    // A width of zero returns 0 and does not move, which the scale factor readers use for
    // partitions whose length is 0.
    uint32_t Get(uint32_t n) {
        uint32_t value = Peek(n);
        bit += n;
        return value;
    }
};

// Boundaries, not widths: band b covers l[b] up to but excluding l[b + 1]. The short row counts
// lines of one window, so it ends at 192 and users multiply by 3 to reach the same 576 values.
const Mp3BandTable BANDS[2][3] = {
    // MPEG-1: 44,100, 48,000, 32,000 Hz
    {{{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
      {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
     {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
      {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
     {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
      {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}}},
    // MPEG-2: 22,050, 24,000, 16,000 Hz
    {{{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
      {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
     {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
      {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
     {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
      {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}}},
};

// MPEG 2.5 at 8,000 Hz; at 11,025 and 12,000 Hz it uses MPEG-2's 16,000 Hz bands.
const Mp3BandTable BANDS_8000 = {
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}};

// Extra amount per long band that Requantise adds to the transmitted scale factor when preflag is
// set.
const uint8_t PRETAB[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Bit widths of MPEG-1 scale factors, indexed by scalefacCompress: the first row serves the lower
// bands, the second the upper ones. Index 8 gives 2 and 1 bits, so a long block without reuse
// spends 11 * 2 + 10 * 1 = 32 bits.
const uint8_t SLEN[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                             {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Scale factors per partition for the lower sampling frequencies, by partition
// table and block kind (long, short, mixed).
const uint8_t LSF_PARTS[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// Block type 2 alone means three short transforms; the other switched types still use the long
// transform with a different window. Mixed blocks count as short here, so callers must check
// mixedBlock themselves.
bool IsShort(const Mp3GranuleChannel& gc) {
    return gc.windowSwitching && gc.blockType == 2;
}

// Granule 0 must be read before granule 1, because a set scfsi flag makes granule 1 copy that
// group's values from it and consume no bits. The four-bit scalefacCompress of MPEG-1 keeps the
// SLEN index within 0 to 15.
void ReadScaleFactorsMpeg1(Mp3Decoder* mp, BitReader& br, uint32_t gr, uint32_t ch) {
    const Mp3GranuleChannel& gc = mp->si.gr[gr][ch];
    Mp3ScaleFactors& sf = mp->sf[gr][ch];
    uint32_t slen1 = SLEN[0][gc.scalefacCompress], slen2 = SLEN[1][gc.scalefacCompress];
    if (IsShort(gc)) {
        // Clearing first leaves short band 12 at zero, as no factor is transmitted for it, and
        // gives granule 1 defined long values if it reuses this granule.
        std::memset(&sf, 0, sizeof(sf));
        uint32_t sfb = 0;
        if (gc.mixedBlock) {
            for (; sfb < 8; ++sfb)
                sf.l[sfb] = (uint8_t)br.Get(slen1);
            // Short bands 0 to 2 cover the same lines as the eight long bands just read, so the
            // short part of a mixed block starts at band 3.
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (uint32_t w = 0; w < 3; ++w)
                sf.s[sfb][w] = (uint8_t)br.Get(sfb < 6 ? slen1 : slen2);
        return;
    }
    static const uint8_t groups[5] = {0, 6, 11, 16, 21};
    for (uint32_t g = 0; g < 4; ++g) {
        bool reuse = gr == 1 && mp->si.scfsi[ch][g];
        for (uint32_t sfb = groups[g]; sfb < groups[g + 1]; ++sfb)
            sf.l[sfb] = reuse ? mp->sf[0][ch].l[sfb] : (uint8_t)br.Get(g < 2 ? slen1 : slen2);
    }
    // The last long band has no transmitted factor; the record may still hold an old value from an
    // earlier frame.
    sf.l[21] = 0;
}

// Unpacks four bit widths and a partition table from scalefacCompress, reads the values into a
// flat list, then deals them out to long and short bands. For example 300 is below 400 and gives
// widths 3, 3, 3 and 0 with table 0, so a long block reads 6 * 3 + 5 * 3 + 5 * 3 = 48 bits.
void ReadScaleFactorsLsf(Mp3Decoder* mp, BitReader& br, uint32_t ch) {
    const Mp3GranuleChannel& gc = mp->si.gr[0][ch];
    Mp3ScaleFactors& sf = mp->sf[0][ch];
    std::memset(&sf, 0, sizeof(sf));
    uint32_t slen[4] = {};
    uint32_t table;
    uint32_t sfc = gc.scalefacCompress;
    // With intensity stereo on, the right channel's factors serve as stereo positions and use
    // their own ranges of scalefacCompress.
    bool intensityRight = ch == 1 && (mp->hdr.modeExt & 1) && mp->hdr.mode == 1;
    // The lower sampling frequencies have no preflag bit in the side information; it follows from
    // the range of scalefacCompress instead. Requantise reads it later, so it has to be settled
    // here.
    mp->si.gr[0][ch].preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
            table = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            table = 2;
            mp->si.gr[0][ch].preflag = 1;
        }
    } else {
        // The low bit is not part of the widths; IntensityBand uses it to choose the ratio row. A
        // value of 401 gives 200 here, then 20 after the subtraction, hence widths 1, 1 and 0.
        uint32_t isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = (isc % 36) % 6;
            table = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc & 63) >> 4, slen[1] = (isc & 15) >> 2, slen[2] = isc & 3;
            table = 4;
        } else {
            isc -= 244;
            slen[0] = isc / 3, slen[1] = isc % 3;
            table = 5;
        }
    }
    uint32_t kind = IsShort(gc) ? (gc.mixedBlock ? 2 : 1) : 0;
    uint8_t values[40] = {};
    uint8_t maxes[40] = {};
    // The partitions of a row add up to 21 values for long, 36 for short and 33 for mixed blocks,
    // so the bound of 40 leaves room.
    uint32_t n = 0;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < LSF_PARTS[table][kind][p] && n < 40; ++i, ++n) {
            values[n] = (uint8_t)br.Get(slen[p]);
            // The largest value a width can express marks an illegal intensity position: a width
            // of 3 bits gives 7. It is kept per band because the width changes between partitions.
            maxes[n] = (uint8_t)((1u << slen[p]) - 1);
        }
    uint32_t at = 0;
    if (kind == 0) {
        for (uint32_t sfb = 0; sfb < 21; ++sfb, ++at)
            sf.l[sfb] = values[at], sf.maxLong[sfb] = maxes[at];
        // Band 21 has no position of its own; JointStereo takes that of band 20.
        sf.maxLong[21] = sf.maxLong[20];
        return;
    }
    uint32_t sfb = 0;
    if (kind == 2) {
        for (; sfb < 6; ++sfb, ++at)
            sf.l[sfb] = values[at], sf.maxLong[sfb] = maxes[at];
        sfb = 3;
    }
    for (; sfb < 12; ++sfb) {
        for (uint32_t w = 0; w < 3; ++w, ++at)
            sf.s[sfb][w] = values[at];
        // One limit serves all three windows, since the short partitions are multiples of three
        // and a band's windows therefore share one width.
        sf.maxShort[sfb] = maxes[at - 1];
    }
    sf.maxShort[12] = sf.maxShort[11];
}

// One code of a table, without linbits and signs.
void DecodeCode(BitReader& br, const Mp3HuffTable& t, int32_t* x, int32_t* y) {
    // Codes of up to eight bits are resolved by one lookup, and only their true length is
    // consumed. A negative x marks a longer code, whose remaining bits are walked through the node
    // tree one at a time.
    const Mp3HuffEntry& e = t.direct[br.Peek(8)];
    if (e.x >= 0) {
        br.bit += e.length;
        *x = e.x, *y = e.y;
        return;
    }
    br.bit += 8;
    int32_t node = e.node;
    while (t.nodes[node].x < 0)
        node = t.nodes[node].child[br.Get(1)];
    *x = t.nodes[node].x, *y = t.nodes[node].y;
}

// The bit order is fixed: the code, then linbits and sign of x, then linbits and sign of y. A zero
// value has no sign bit, and an empty table consumes nothing.
void DecodePair(BitReader& br, const Mp3HuffTable& t, int32_t* x, int32_t* y) {
    if (t.empty) {
        *x = *y = 0;
        return;
    }
    int32_t vx, vy;
    DecodeCode(br, t, &vx, &vy);
    // The value 15 is an escape in tables with linbits: with 4 linbits holding 10 the result is
    // 25, and the sign follows.
    if (t.linbits && vx == 15)
        vx += (int32_t)br.Get(t.linbits);
    if (vx && br.Get(1))
        vx = -vx;
    if (t.linbits && vy == 15)
        vy += (int32_t)br.Get(t.linbits);
    if (vy && br.Get(1))
        vy = -vy;
    *x = vx, *y = vy;
}

// Fills spectral in two parts: pairs up to bigEnd with a table per region, then quadruples of
// values -1, 0 or 1 until the channel's bits or the 576 values run out. The rest stays zero, and
// nonZero records where decoding stopped.
void DecodeHuffman(Mp3Decoder* mp, BitReader& br, uint32_t gr, uint32_t ch, int64_t end) {
    const Mp3GranuleChannel& gc = mp->si.gr[gr][ch];
    const Mp3BandTable* bands = Mp3BandsFor(&mp->hdr);
    int32_t* is = mp->spectral[ch];
    std::memset(is, 0, sizeof(mp->spectral[ch]));
    // The nine-bit field allows up to 1,022 values, so the end is capped at the spectrum.
    uint32_t bigEnd = gc.bigValues * 2;
    if (bigEnd > 576)
        bigEnd = 576;
    uint32_t region1, region2;
    if (gc.windowSwitching) {
        region1 = IsShort(gc) ? bands->s[3] * 3 : bands->l[8];
        // Only two tables are transmitted for a switched block, so the third region must stay
        // unreachable.
        region2 = 576;
    } else {
        // The counts are stored one less than the number of bands. Counts 7 and 7 at 44,100 Hz
        // give boundaries l[8] = 36 and l[16] = 162. The largest counts, 15 and 7, give index 24,
        // hence the cap at 22.
        uint32_t r1 = gc.region0Count + 1, r2 = gc.region0Count + gc.region1Count + 2;
        region1 = bands->l[r1 > 22 ? 22 : r1];
        region2 = bands->l[r2 > 22 ? 22 : r2];
    }
    uint32_t i = 0;
    for (; i < bigEnd; i += 2) {
        uint32_t region = i < region1 ? 0 : i < region2 ? 1 : 2;
        uint32_t table = gc.tableSelect[region];
        // 4 and 14 are not used by the standard; they decode as their neighbours.
        if (table == 4)
            table = 3;
        else if (table == 14)
            table = 15;
        DecodePair(br, g_mp3Tables.huff[table], &is[i], &is[i + 1]);
    }
    const Mp3HuffTable& quad = g_mp3Tables.huff[32 + gc.count1Table];
    // Because i is even, the last quadruple starts at 574 at the latest and writes up to index
    // 577, the end of the array.
    while (i < 576 && br.bit < end) {
        int32_t bits, unused;
        DecodeCode(br, quad, &bits, &unused);
        int32_t vals[4];
        for (uint32_t k = 0; k < 4; ++k) {
            // The four values sit in one number, first value in the highest bit, and each set bit
            // is followed by its own sign bit in the stream. A code of 1010 binary thus reads two
            // signs.
            int32_t on = (bits >> (3 - k)) & 1;
            vals[k] = on && br.Get(1) ? -1 : on;
        }
        if (br.bit > end) // the last quadruple ran past the channel's bits
            break;
        for (uint32_t k = 0; k < 4; ++k)
            is[i + k] = vals[k];
        i += 4;
    }
    // A quadruple that was dropped is not counted, and values past 576 are cut off here and zeroed
    // below.
    mp->nonZero[ch] = i > 576 ? 576 : i;
    is[576] = is[577] = 0;
}

// Turns the integers into floats: the magnitude to the power 4/3 comes from a table, multiplied by
// the global gain and the band's scale factor, with the sign put back last. Values at or above
// nonZero remain 0.0, which JointStereo depends on when it looks for the last used band.
void Requantise(Mp3Decoder* mp, uint32_t gr, uint32_t ch) {
    const Mp3GranuleChannel& gc = mp->si.gr[gr][ch];
    // The lower sampling frequencies keep their scale factors in granule 0.
    const Mp3ScaleFactors& sf = mp->sf[mp->hdr.id ? gr : 0][ch];
    const Mp3BandTable* bands = Mp3BandsFor(&mp->hdr);
    const Mp3Tables& t = g_mp3Tables;
    float gain = t.gain[gc.globalGain & 255];
    uint32_t shift = gc.scalefacScale + 1;
    const int32_t* is = mp->spectral[ch];
    float* xr = mp->xr[ch];
    std::memset(xr, 0, sizeof(mp->xr[ch]));
    uint32_t nz = mp->nonZero[ch];
    auto value = [&](uint32_t i, float factor) {
        int32_t v = is[i];
        uint32_t a = (uint32_t)(v < 0 ? -v : v);
        if (a > 8207)
            a = 8207;
        float r = t.pow43[a] * factor;
        xr[i] = v < 0 ? -r : r;
    };
    // The long part of a mixed block ends on a band boundary: 36 is l[8] for MPEG-1, and the lower
    // rates use six long bands.
    uint32_t longEnd = !IsShort(gc) ? 576 : gc.mixedBlock ? (mp->hdr.id ? 36 : bands->l[6]) : 0;
    uint32_t sfb = 0;
    for (uint32_t i = 0; i < longEnd && i < nz;) {
        uint32_t end = bands->l[sfb + 1];
        // With scalefacScale 1, a factor of 4 and a PRETAB value of 3, the table index is 2 * (4 +
        // 3) = 14.
        uint32_t exp = shift * (sf.l[sfb] + (gc.preflag ? PRETAB[sfb] : 0));
        float factor = gain * t.halfPow[exp > 255 ? 255 : exp];
        for (; i < end && i < nz; ++i)
            value(i, factor);
        if (sfb < 21)
            ++sfb;
    }
    if (longEnd == 576)
        return;
    sfb = gc.mixedBlock ? 3 : 0;
    for (; sfb < 13; ++sfb) {
        uint32_t width = bands->s[sfb + 1] - bands->s[sfb];
        uint32_t start = bands->s[sfb] * 3;
        for (uint32_t w = 0; w < 3; ++w) {
            uint32_t exp = shift * sf.s[sfb][w];
            float factor = gain * t.quarterPow[gc.subblockGain[w] & 7] * t.halfPow[exp > 255 ? 255 : exp];
            for (uint32_t k = 0; k < width; ++k) {
                // The windows of a band still lie one after another here. At 44,100 Hz band 3
                // starts at 36 with width 4, so window 1 occupies 40 to 43. Reorder interleaves
                // them later.
                uint32_t i = start + w * width + k;
                if (i < nz)
                    value(i, factor);
            }
        }
    }
}

// Last band of the right channel holding a non-zero value, -1 for none; long bands.
int32_t LastNonZeroLong(const float* xr, const Mp3BandTable* bands, uint32_t from, uint32_t to) {
    // Returning from - 1 for an empty range lets the caller start at the result plus one in either
    // case. The signed index is needed for the count down past zero.
    for (int32_t sfb = (int32_t)to - 1; sfb >= (int32_t)from; --sfb)
        for (uint32_t i = bands->l[sfb]; i < bands->l[sfb + 1]; ++i)
            if (xr[i] != 0.0f)
                return sfb;
    return (int32_t)from - 1;
}

// Rebuilds both channels of one band from the left one, which carries the shared signal. A
// position of 7 or more for MPEG-1, or one equal to max for the lower rates, is illegal and is
// marked by a ratio of -1.
void IntensityBand(Mp3Decoder* mp, uint32_t start, uint32_t count, uint32_t stride, uint32_t pos, uint32_t max,
                   bool ms) {
    float* l = mp->xr[0];
    float* r = mp->xr[1];
    const Mp3Tables& t = g_mp3Tables;
    float kl, kr;
    if (mp->hdr.id) {
        if (pos >= 7) {
            kl = kr = -1.0f;
        } else {
            kl = t.isRatio[pos][0], kr = t.isRatio[pos][1];
        }
    } else if (pos == max) {
        kl = kr = -1.0f;
    } else {
        // At the lower rates only one side is scaled: position 5 scales the left by entry 3,
        // position 6 the right by entry 3, and position 0 leaves both at 1.
        uint32_t scale = mp->si.gr[0][1].scalefacCompress & 1;
        kl = kr = 1.0f;
        if (pos & 1)
            kl = t.isLsf[scale][(pos + 1) >> 1];
        else if (pos)
            kr = t.isLsf[scale][pos >> 1];
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t i = start + k * stride;
        if (kl < 0.0f) {
            // An illegal position: the band is coded as plain or mid/side stereo.
            if (ms) {
                float m = l[i], s = r[i];
                l[i] = (m + s) * 0.70710678f;
                r[i] = (m - s) * 0.70710678f;
            }
            continue;
        }
        float x = l[i];
        l[i] = x * kl;
        r[i] = x * kr;
    }
}

// Must run after both channels are requantised and before Reorder, since it addresses windows in
// their unordered layout. Intensity applies to the bands above the right channel's last non-zero
// value; mid/side covers the remaining values.
void JointStereo(Mp3Decoder* mp, uint32_t gr) {
    if (mp->channels != 2 || mp->hdr.mode != 1)
        return;
    bool ms = mp->hdr.modeExt & 2;
    bool intensity = mp->hdr.modeExt & 1;
    float* l = mp->xr[0];
    float* r = mp->xr[1];
    // Marks the values that the intensity step has dealt with, including illegal bands it already
    // converted from mid/side, so the final loop does not convert them twice.
    uint8_t isMark[576];
    std::memset(isMark, 0, sizeof(isMark));
    if (intensity) {
        const Mp3GranuleChannel& gc = mp->si.gr[gr][1];
        const Mp3ScaleFactors& sf = mp->sf[mp->hdr.id ? gr : 0][1];
        const Mp3BandTable* bands = Mp3BandsFor(&mp->hdr);
        auto longBands = [&](uint32_t from, uint32_t to) {
            int32_t last = LastNonZeroLong(r, bands, from, to);
            for (uint32_t sfb = (uint32_t)(last + 1); sfb < to; ++sfb) {
                // The top band has no position of its own and borrows that of the band below.
                uint32_t src = sfb < 21 ? sfb : 20;
                uint32_t max = mp->hdr.id ? 7 : sf.maxLong[src];
                uint32_t start = bands->l[sfb], count = bands->l[sfb + 1] - start;
                for (uint32_t k = 0; k < count; ++k)
                    isMark[start + k] = 1;
                IntensityBand(mp, start, count, 1, sf.l[src], max, ms);
            }
            return last;
        };
        if (!IsShort(gc)) {
            longBands(0, 22);
        } else {
            uint32_t firstShort = gc.mixedBlock ? 3 : 0;
            bool shortHasData = false;
            // Each window has its own last used band, so intensity can begin at a different band
            // in each of the three.
            for (uint32_t w = 0; w < 3; ++w) {
                int32_t last = (int32_t)firstShort - 1;
                for (int32_t sfb = 12; sfb >= (int32_t)firstShort && last < (int32_t)firstShort; --sfb) {
                    uint32_t width = bands->s[sfb + 1] - bands->s[sfb];
                    uint32_t start = bands->s[sfb] * 3 + w * width;
                    for (uint32_t k = 0; k < width; ++k)
                        if (r[start + k] != 0.0f) {
                            last = sfb;
                            break;
                        }
                    if (last >= (int32_t)firstShort)
                        break;
                }
                if (last >= (int32_t)firstShort)
                    shortHasData = true;
                for (uint32_t sfb = (uint32_t)(last + 1); sfb < 13; ++sfb) {
                    uint32_t src = sfb < 12 ? sfb : 11;
                    uint32_t max = mp->hdr.id ? 7 : sf.maxShort[src];
                    uint32_t width = bands->s[sfb + 1] - bands->s[sfb];
                    uint32_t start = bands->s[sfb] * 3 + w * width;
                    for (uint32_t k = 0; k < width; ++k)
                        isMark[start + k] = 1;
                    IntensityBand(mp, start, width, 1, sf.s[src][w], max, ms);
                }
            }
            // The long bands lie below the short ones, so they can be above the last non-zero
            // value only if all three windows are empty.
            if (gc.mixedBlock && !shortHasData) {
                uint32_t longCount = mp->hdr.id ? 8 : 6;
                longBands(0, longCount);
            }
        }
    }
    if (!ms)
        return;
    for (uint32_t i = 0; i < 576; ++i) {
        if (isMark[i])
            continue;
        float m = l[i], s = r[i];
        l[i] = (m + s) * 0.70710678f;
        r[i] = (m - s) * 0.70710678f;
    }
}

void Reorder(Mp3Decoder* mp, uint32_t gr, uint32_t ch) {
    const Mp3GranuleChannel& gc = mp->si.gr[gr][ch];
    if (!IsShort(gc))
        return;
    const Mp3BandTable* bands = Mp3BandsFor(&mp->hdr);
    float* xr = mp->xr[ch];
    float tmp[576];
    uint32_t sfb = gc.mixedBlock ? 3 : 0;
    for (; sfb < 13; ++sfb) {
        uint32_t width = bands->s[sfb + 1] - bands->s[sfb];
        uint32_t start = bands->s[sfb] * 3;
        for (uint32_t w = 0; w < 3; ++w)
            for (uint32_t k = 0; k < width; ++k)
                tmp[start + 3 * k + w] = xr[start + w * width + k];
        std::memcpy(xr + start, tmp + start, width * 3 * sizeof(float));
    }
}

// Combines eight value pairs mirrored around each boundary between long subbands. Pure short
// blocks have no such step, and a mixed block has it only at the boundary between its first two
// subbands.
void Antialias(Mp3Decoder* mp, uint32_t gr, uint32_t ch) {
    const Mp3GranuleChannel& gc = mp->si.gr[gr][ch];
    uint32_t limit = 32;
    if (IsShort(gc))
        limit = gc.mixedBlock ? 2 : 0;
    float* xr = mp->xr[ch];
    const Mp3Tables& t = g_mp3Tables;
    for (uint32_t sb = 1; sb < limit; ++sb)
        for (uint32_t i = 0; i < 8; ++i) {
            // Both inputs are read before either is written, as each result needs both old values.
            float a = xr[18 * sb - 1 - i], b = xr[18 * sb + i];
            xr[18 * sb - 1 - i] = a * t.antiCs[i] - b * t.antiCa[i];
            xr[18 * sb + i] = b * t.antiCs[i] + a * t.antiCa[i];
        }
}

// Runs the inverse transform per subband, then feeds one sample of every subband per time slot to
// the filter bank: 18 slots of 32 samples make the granule's 576. The pointer out already includes
// the channel offset, and the stride of channels interleaves the PCM.
void Synthesis(Mp3Decoder* mp, uint32_t gr, uint32_t ch, uint32_t highest, int16_t* out) {
    const Mp3GranuleChannel& gc = mp->si.gr[gr][ch];
    float samples[32][18];
    const float* xr = mp->xr[ch];
    for (uint32_t sb = 0; sb < 32; ++sb) {
        float* dst = samples[sb];
        float* ov = mp->overlap[ch][sb];
        if (sb >= highest) {
            // A subband without input still owes the second half of its previous block. It is
            // output once and then cleared, or it would sound again in the next granule.
            std::memcpy(dst, ov, sizeof(float) * 18);
            std::memset(ov, 0, sizeof(float) * 18);
        } else {
            bool shortHere = IsShort(gc) && (!gc.mixedBlock || sb >= 2);
            if (shortHere) {
                Mp3Imdct12(xr + sb * 18, sb, dst, ov);
            } else {
                uint32_t type = gc.windowSwitching ? gc.blockType : 0;
                if (IsShort(gc))
                    type = 0; // the long part of a mixed block
                Mp3Imdct36(xr + sb * 18, sb, dst, ov, g_mp3Tables.imdctWin[type]);
            }
        }
        // Odd samples of odd subbands change sign to undo the frequency inversion of the polyphase
        // filter bank.
        if (sb & 1)
            for (uint32_t i = 1; i < 18; i += 2)
                dst[i] = -dst[i];
    }
    for (uint32_t slot = 0; slot < 18; ++slot) {
        float in[32];
        for (uint32_t sb = 0; sb < 32; ++sb)
            in[sb] = samples[sb][slot];
        // Adding 15 modulo 16 steps back by one, so the newest vector overwrites the oldest of the
        // 16.
        mp->synthIndex[ch] = (mp->synthIndex[ch] + 15) & 15;
        Mp3Dct64(in, mp->synth[ch][mp->synthIndex[ch]]);
        Mp3SynthWindow(mp->synth[ch], mp->synthIndex[ch], out + slot * 32 * mp->channels, mp->channels);
        mp->synthHalf[ch] ^= 1;
    }
}

} // namespace

// Never returns null: an out-of-range rate index falls back to 0. A zero in mpeg25 selects MPEG
// 2.5, and that test comes before id.
const Mp3BandTable* Mp3BandsFor(const Mp3Header* hdr) {
    uint32_t index = hdr->sampleRateIndex < 3 ? hdr->sampleRateIndex : 0;
    if (!hdr->mpeg25)
        return index == 2 ? &BANDS_8000 : &BANDS[1][2];
    return &BANDS[hdr->id ? 0 : 1][index];
}

bool Mp3ReadSideInfo(Mp3Decoder* mp) {
    Mp3ComputeFrameSizes(mp);
    // Written as a subtraction so that it cannot overflow, given that pos does not exceed size. On
    // failure pos and consumed stay unchanged.
    if (mp->size - mp->pos < mp->sideInfoBytes)
        return false;
    BitReader br{mp->data + mp->pos, mp->sideInfoBytes, 0};
    mp->pos += mp->sideInfoBytes;
    mp->consumed += mp->sideInfoBytes;
    Mp3SideInfo& si = mp->si;
    // Fields not transmitted for a block kind must read as zero, such as blockType without
    // switching or the third table with it.
    std::memset(&si, 0, sizeof(si));
    bool mpeg1 = mp->hdr.id;
    uint32_t nch = mp->channels;
    si.mainDataBegin = br.Get(mpeg1 ? 9 : 8);
    si.privateBits = br.Get(mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    if (mpeg1)
        for (uint32_t ch = 0; ch < nch; ++ch)
            for (uint32_t g = 0; g < 4; ++g)
                si.scfsi[ch][g] = (uint8_t)br.Get(1);
    // A granule and channel takes 59 bits for MPEG-1 and 63 for the lower rates. An MPEG-1 stereo
    // frame thus uses 9 + 3 + 8 + 4 * 59 = 256 bits, or 32 bytes.
    for (uint32_t gr = 0; gr < mp->granules; ++gr)
        for (uint32_t ch = 0; ch < nch; ++ch) {
            Mp3GranuleChannel& gc = si.gr[gr][ch];
            gc.part23Length = br.Get(12);
            gc.bigValues = br.Get(9);
            gc.globalGain = br.Get(8);
            gc.scalefacCompress = br.Get(mpeg1 ? 4 : 9);
            gc.windowSwitching = br.Get(1);
            if (gc.windowSwitching) {
                gc.blockType = br.Get(2);
                gc.mixedBlock = br.Get(1);
                gc.tableSelect[0] = br.Get(5);
                gc.tableSelect[1] = br.Get(5);
                for (uint32_t w = 0; w < 3; ++w)
                    gc.subblockGain[w] = br.Get(3);
                // The regions of a switched block are fixed (see DecodeHuffman).
            } else {
                for (uint32_t r = 0; r < 3; ++r)
                    gc.tableSelect[r] = br.Get(5);
                gc.region0Count = br.Get(4);
                gc.region1Count = br.Get(3);
            }
            if (mpeg1)
                gc.preflag = br.Get(1);
            gc.scalefacScale = br.Get(1);
            gc.count1Table = br.Get(1);
        }
    return true;
}

bool Mp3DecodeFrame(Mp3Decoder* mp) {
    // No legal frame carries more than 1,440 bytes of main data; the bound keeps a
    // corrupt size from pushing the fill past the reservoir (the fill stays below
    // 8,188, so a move always has 4,096 bytes to drop).
    uint32_t mainBytes = mp->mainDataBytes;
    if (mainBytes > 4092)
        mainBytes = 4092;
    // Dropping the older half keeps enough history for legal sizes: with 1,440 new bytes the fill
    // is at least 6,748, so 2,652 bytes remain, while mainDataBegin reaches back at most 511.
    if (mp->resFill + mainBytes >= 8188) {
        std::memmove(mp->reservoir, mp->reservoir + 4096, 4096);
        mp->resFill -= 4096;
        mp->resBitPos -= 32768;
    }
    uint32_t fillBefore = mp->resFill;
    uint32_t avail = mp->size - mp->pos;
    uint32_t take = mainBytes < avail ? mainBytes : avail;
    std::memcpy(mp->reservoir + mp->resFill, mp->data + mp->pos, take);
    // Data that ends inside the frame is padded with zeros, so the fill still grows by the full
    // amount and pos stops at size.
    std::memset(mp->reservoir + mp->resFill + take, 0, mainBytes - take);
    mp->pos += take;
    mp->consumed += mp->mainDataBytes;
    mp->resFill += mainBytes;
    // The frame's main data may start in bytes of earlier frames. With 1,000 bytes held before
    // this frame and mainDataBegin 200, reading starts at byte 800, bit 6,400.
    mp->resBitPos = ((int32_t)fillBefore - (int32_t)mp->si.mainDataBegin) * 8;
    // The bytes are already in the reservoir at this point, so following frames can still refer
    // back to them.
    if (mp->resBitPos < 0)
        return true; // the main data begins in bytes never seen: no PCM
    BitReader br{mp->reservoir, mp->resFill, mp->resBitPos};
    int16_t* pcm = (int16_t*)mp->out;
    for (uint32_t gr = 0; gr < mp->granules; ++gr) {
        for (uint32_t ch = 0; ch < mp->channels; ++ch) {
            int64_t start = br.bit;
            if (mp->hdr.id)
                ReadScaleFactorsMpeg1(mp, br, gr, ch);
            else
                ReadScaleFactorsLsf(mp, br, ch);
            // The length covers scale factors and Huffman data together, so it counts from before
            // the scale factors were read.
            int64_t end = start + mp->si.gr[gr][ch].part23Length;
            DecodeHuffman(mp, br, gr, ch, end);
            // Jumps to the declared end whether decoding stopped early or ran over, so the next
            // channel starts at the right bit.
            br.bit = end;
        }
        uint32_t highest = 1;
        bool anyShort = false;
        for (uint32_t ch = 0; ch < mp->channels; ++ch) {
            Requantise(mp, gr, ch);
            anyShort |= IsShort(mp->si.gr[gr][ch]);
        }
        JointStereo(mp, gr);
        for (uint32_t ch = 0; ch < mp->channels; ++ch) {
            // Joint stereo may fill the right channel beyond its own non-zero count.
            uint32_t nz = mp->channels == 2 && mp->hdr.mode == 1
                              ? (mp->nonZero[0] > mp->nonZero[1] ? mp->nonZero[0] : mp->nonZero[1])
                              : mp->nonZero[ch];
            // One subband more than the values reach: alias reduction spreads the last
            // one into the next.
            int32_t h = nz ? ((int32_t)nz - 1) / 18 + 2 : 1;
            if (h > (int32_t)highest)
                highest = (uint32_t)(h > 32 ? 32 : h);
        }
        // Reorder can move values far above the decoded count. At 44,100 Hz index 463, the last
        // line of window 0 in band 12, moves to 573 in subband 31, though a count of 464 alone
        // would give 27 subbands.
        if (anyShort)
            highest = 32;
        for (uint32_t ch = 0; ch < mp->channels; ++ch) {
            Reorder(mp, gr, ch);
            Antialias(mp, gr, ch);
            Synthesis(mp, gr, ch, highest, pcm + ch);
        }
        pcm += 576 * mp->channels;
    }
    mp->outRead = 0;
    // Size in bytes: two granules in stereo give 2 * 576 * 2 * 2 = 4,608, exactly the capacity of
    // out.
    mp->outEnd = mp->granules * 576 * mp->channels * 2;
    return true;
}
