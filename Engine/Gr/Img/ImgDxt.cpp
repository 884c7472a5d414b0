// ImgDxt: the DXT block encoder and decoder, and the solid-colour and solid-alpha
// blocks of generated textures.
//
// Guarantees:
// - One block at a time, in locals; nothing is allocated and nothing is shared, so any
//   number of threads may code blocks at once.
// - Deterministic: integer arithmetic throughout except the endpoint line fit, which
//   sums doubles in texel order under the project's strict floating-point flags, so
//   every run and every build writes the same bytes for the same texels.
// - Alpha comes back exactly where it matters: in interpolated blocks 0, 255 and each
//   block's smallest and largest alpha; in DXT1 a texel is transparent exactly when
//   its alpha was below 128.
// - Blocks from outside are never trusted beyond their bytes: every bit pattern
//   decodes to defined texels.
#include "Engine/Gr/Img/ImgDxtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <bit>
#include <iterator>

// Blocks are stored as little-endian words and read with plain loads.
static_assert(std::endian::native == std::endian::little, "DXT blocks are read as native little-endian words");

namespace {

// One row pairs a format with the two values that the block encoder and decoder take as alphaEnc
// and alphaMode.
struct DxtFormatCoding {
    unsigned format;
    unsigned alphaEnc;
    unsigned alphaMode;
};

// Searched from the top, first match wins. DXT5 and DXTN share one pair, so a format cannot be
// recovered from its coding.
const DxtFormatCoding s_formatCodings[] = {
    {GR_FORMAT_DXT1, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT},
    {GR_FORMAT_DXT2, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED},
    {GR_FORMAT_DXT3, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_STRAIGHT},
    {GR_FORMAT_DXT4, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_PREMULTIPLIED},
    {GR_FORMAT_DXT5, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT},
    {GR_FORMAT_DXTA, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_ALPHA_ONLY},
    {GR_FORMAT_DXTL, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_LIGHT},
    {GR_FORMAT_DXTN, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT},
};

// A block's transparency threshold when every texel counts as opaque.
constexpr unsigned kThresholdAllOpaque = 0;
// DXT1 keeps texels of alpha 128 and above.
constexpr unsigned kThreshold1Bit = 128;
// The refinement stops once the mean distance per opaque texel is below this.
constexpr uint32_t kGoodEnoughPerTexel = 524288;

// Texels hold blue in bits 0 to 7, green in 8 to 15, red in 16 to 23 and alpha in 24 to 31.
inline unsigned Red(uint32_t c) {
    return (c >> 16) & 0xff;
}
inline unsigned Green(uint32_t c) {
    return (c >> 8) & 0xff;
}
inline unsigned Blue(uint32_t c) {
    return c & 0xff;
}
inline unsigned Alpha(uint32_t c) {
    return c >> 24;
}
// Nothing is masked, so an argument above 255 would spill into the channel above it. Callers clamp
// or divide first.
inline uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// `index` counts 4-byte words. Copying the bytes out means the block pointer needs no alignment.
inline uint32_t LoadWord(const void* p, unsigned index) {
    uint32_t word;
    MemCopy(&word, (const uint8_t*)p + 4 * index, 4);
    return word;
}
inline uint64_t LoadQword(const void* p) {
    uint64_t value;
    MemCopy(&value, p, 8);
    return value;
}

// Colour of an RGB 565 value widened to 8 bits per channel.
inline void Widen565(uint32_t c, unsigned* r, unsigned* g, unsigned* b) {
    *r = EQ_UP(8, 5, (c >> 11) & 31);
    *g = EQ_UP(8, 6, (c >> 5) & 63);
    *b = EQ_UP(8, 5, c & 31);
}

// The fields are not masked either: r5 and b5 must be at most 31 and g6 at most 63.
inline uint32_t Pack565(unsigned r5, unsigned g6, unsigned b5) {
    return (r5 << 11) | (g6 << 5) | b5;
}

// Subtracts the smaller from the larger, since an unsigned difference below zero would wrap to a
// huge distance.
inline uint32_t AbsDiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// Brightness counts twice as much as either colour difference. For values from ImgDxtRgbToYuv the
// result is at most 4 * 16777215, so sixteen of them still fit in 32 bits.
inline uint32_t Distance(const ImgDxtYuv& a, const ImgDxtYuv& b) {
    return 2 * AbsDiff(a.c[0], b.c[0]) + AbsDiff(a.c[1], b.c[1]) + AbsDiff(a.c[2], b.c[2]);
}

// Decodes the colour block at `colorBlock`: alphas 255, or 0 at index 3 of a
// three-colour block.
void DecodeColorBlock(uint32_t* texels, const void* colorBlock) {
    uint32_t endpoints = LoadWord(colorBlock, 0);
    uint32_t indices = LoadWord(colorBlock, 1);
    uint32_t color0 = endpoints & 0xffff;
    uint32_t color1 = endpoints >> 16;
    uint32_t palette[4];
    // The order of the endpoints is the mode switch: color0 above color1 gives four colours, while
    // a smaller or equal color0 gives three colours and the transparent index 3.
    ImgDxtColorPalette(palette, color0, color1, color0 > color1);
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
        texels[i] = palette[(indices >> (2 * i)) & 3];
}

} // namespace

// Both outputs are written even on failure, so a caller that ignores the result still gets a
// defined pair.
bool ImgDxtGetFormatCoding(unsigned format, unsigned* alphaEnc, unsigned* alphaMode) {
    for (const DxtFormatCoding& coding : s_formatCodings) {
        if (coding.format == format) {
            *alphaEnc = coding.alphaEnc;
            *alphaMode = coding.alphaMode;
            return true;
        }
    }
    *alphaEnc = IMG_DXT_ALPHA_NONE;
    *alphaMode = IMG_DXT_MODE_STRAIGHT;
    return false;
}

// ---- colour space -----------------------------------------------------------------

ImgDxtYuv ImgDxtRgbToYuv(unsigned red, unsigned green, unsigned blue) {
    // Channels of 0 to 255 give 0 to 16777215 in all three components. The offset 8388480 keeps
    // the two colour differences from going negative: partial sums may wrap in unsigned
    // arithmetic, but the final sum is back in range. White gives 16777215, 8388735, 8388735, and
    // black gives 0, 8388480, 8388480.
    ImgDxtYuv yuv;
    yuv.c[0] = 13992 * red + 47053 * green + 4748 * blue;
    yuv.c[1] = 32897 * blue - 25356 * green - 7540 * red + 8388480;
    yuv.c[2] = 32897 * red - 29881 * green - 3015 * blue + 8388480;
    return yuv;
}

// Works in 64 bits with the result scaled by 2^32, because the scaled brightness alone needs up to
// 48 bits. The shift rounds down, also below zero, so black comes out as -1, 0, -1 before the
// clamp makes it 0, 0, 0. The clamp also takes in fitted endpoints that lie outside the RGB cube.
uint32_t ImgDxtYuvToRgb(const ImgDxtYuv& yuv) {
    int64_t y = (int64_t)yuv.c[0] * 65536;
    int64_t u = yuv.c[1];
    int64_t v = yuv.c[2];
    int64_t channel[3] = {
        (y + 103197 * v - 865677082624LL) >> 32,
        (y - 12272 * u - 30688 * v + 360378793984LL) >> 32,
        (y + 121613 * u - 1020160638976LL) >> 32,
    };
    uint32_t rgb = 0;
    for (int64_t c : channel) {
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        rgb = (rgb << 8) | (uint32_t)c;
    }
    return rgb;
}

// Least squares line giving otherValues as a function of mainValues. Centring the main values
// alone is enough, as their centred sum is zero and the mean of the others would cancel. For main
// 0, 2 and other 1, 5 the numerator is 4 and the denominator 2, so the slope is 2 and the
// intercept (6 - 2 * 2) / 2 = 1.
bool ImgDxtFitLine(const uint32_t* mainValues, const uint32_t* otherValues, unsigned n, double* slope,
                   double* intercept) {
    double sumMain = 0;
    double sumOther = 0;
    for (unsigned i = 0; i < n; ++i) {
        sumMain += (double)mainValues[i];
        sumOther += (double)otherValues[i];
    }
    double meanMain = n ? sumMain / n : 0;
    double numerator = 0;
    double denominator = 0;
    for (unsigned i = 0; i < n; ++i) {
        double centred = (double)mainValues[i] - meanMain;
        numerator += centred * (double)otherValues[i];
        denominator += centred * centred;
    }
    // Main values that hardly vary would divide by nearly zero, and a slope beyond 100 either way
    // is rejected too. Both cases fall through to a flat line at the mean of the other values,
    // with false returned.
    if (denominator >= 1) {
        double s = numerator / denominator;
        if (s >= -100 && s <= 100) {
            *slope = s;
            *intercept = (sumOther - s * sumMain) / n;
            return true;
        }
    }
    *slope = 0;
    *intercept = n ? sumOther / n : 0;
    return false;
}

// Finds the two ends of a line through the colours: the widest component is the axis, its extremes
// are taken as they are, and the other two components are read off fitted lines at those extremes.
// `a` gets the low end and `b` the high end, which ImgDxtEncodeColor relies on when it rounds them
// apart. A count outside 1 to 16 gives black for both.
void ImgDxtFitEndpoints(ImgDxtYuv* a, ImgDxtYuv* b, const ImgDxtYuv* colors, unsigned n) {
    ASSERT(n >= 1 && n <= IMG_DXT_TEXELS);
    if (n < 1 || n > IMG_DXT_TEXELS) {
        *a = *b = ImgDxtYuv{{0, 8388480, 8388480}};
        return;
    }
    uint32_t lo[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
    uint32_t hi[3] = {0, 0, 0};
    uint32_t values[3][IMG_DXT_TEXELS];
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned ch = 0; ch < 3; ++ch) {
            uint32_t v = colors[i].c[ch];
            values[ch][i] = v;
            lo[ch] = v < lo[ch] ? v : lo[ch];
            hi[ch] = v > hi[ch] ? v : hi[ch];
        }
    }
    uint32_t rangeY = hi[0] - lo[0];
    uint32_t rangeU = hi[1] - lo[1];
    uint32_t rangeV = hi[2] - lo[2];
    // Brightness stays the axis unless a colour difference varies more than twice as much,
    // matching its double weight in Distance. If every range is zero the axis is still brightness
    // and both ends come out alike.
    unsigned axis = 0;
    if (rangeV > 2 * rangeY && rangeV > rangeU)
        axis = 2;
    else if (rangeU > 2 * rangeY)
        axis = 1;

    a->c[axis] = lo[axis];
    b->c[axis] = hi[axis];
    for (unsigned ch = 0; ch < 3; ++ch) {
        if (ch == axis)
            continue;
        double slope;
        double intercept;
        // The result can be ignored: on failure the slope is 0 and the intercept the mean, so both
        // ends get the mean.
        ImgDxtFitLine(values[axis], values[ch], n, &slope, &intercept);
        double ends[2] = {intercept + slope * (double)lo[axis], intercept + slope * (double)hi[axis]};
        uint32_t* out[2] = {&a->c[ch], &b->c[ch]};
        for (unsigned e = 0; e < 2; ++e) {
            double v = ends[e];
            // Limit first: a double outside 0 to 2^32 - 1 has no defined conversion.
            *out[e] = v <= 0 ? 0 : (v >= 4294967295.0 ? UINT32_MAX : (uint32_t)v);
        }
    }
}

// Shared by the decoder and the encoder's search, so the error that the encoder measures is the
// one the decoder will produce. A change to the rounding here changes both.
void ImgDxtColorPalette(uint32_t* palette, uint32_t color0, uint32_t color1, bool fourColors) {
    unsigned r0, g0, b0, r1, g1, b1;
    Widen565(color0, &r0, &g0, &b0);
    Widen565(color1, &r1, &g1, &b1);
    palette[0] = Argb(255, r0, g0, b0);
    palette[1] = Argb(255, r1, g1, b1);
    if (fourColors) {
        // Adding 1 before dividing by 3 rounds to nearest: 255 and 0 give 170 here and 85 for the
        // next entry.
        palette[2] = Argb(255, (2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3);
        palette[3] = Argb(255, (r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3);
    } else {
        // Index 3 keeps the midpoint's colour and differs from index 2 in its alpha of 0 alone.
        uint32_t mid = Argb(0, (r0 + r1 + 1) / 2, (g0 + g1 + 1) / 2, (b0 + b1 + 1) / 2);
        palette[2] = mid | 0xff000000;
        palette[3] = mid;
    }
}

// ---- alpha blocks -----------------------------------------------------------------

void ImgDxtEncodeAlphaExplicit(uint32_t* alphaBlock, const uint32_t* texels) {
    uint64_t field = 0;
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
        // Rounds to the nearest of sixteen levels: alpha 128 gives (1920 + 128) / 255 = 8, and 255
        // gives 15. Texel 0 takes the lowest four bits.
        uint64_t nibble = (Alpha(texels[i]) * 15 + 128) / 255;
        field |= nibble << (4 * i);
    }
    alphaBlock[0] = (uint32_t)field;
    alphaBlock[1] = (uint32_t)(field >> 32);
}

void ImgDxtDecodeAlphaExplicit(uint32_t* texels, const void* alphaBlock) {
    // The table entry is ORed in without a shift, so entries must already hold their alpha in bits
    // 24 to 31. The colour bits of the texels are kept, so colour has to be in place before this
    // call.
    uint64_t field = LoadQword(alphaBlock);
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
        texels[i] = (texels[i] & 0x00ffffff) | g_alphaExpandTable[(field >> (4 * i)) & 15];
}

void ImgDxtEncodeAlphaInterp(uint32_t* alphaBlock, const uint32_t* texels) {
    // lo and hi cover just the alphas strictly between 0 and 255. With none of those they stay 255
    // and 0, and the lo < hi test below then sends the block to the six-value form.
    unsigned lo = 255;
    unsigned hi = 0;
    bool any0 = false;
    bool any255 = false;
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
        unsigned alpha = Alpha(texels[i]);
        if (alpha == 0) {
            any0 = true;
        } else if (alpha == 255) {
            any255 = true;
        } else {
            lo = alpha < lo ? alpha : lo;
            hi = alpha > hi ? alpha : hi;
        }
    }
    unsigned min = any0 ? 0 : lo;
    unsigned max = any255 ? 255 : hi;

    unsigned alpha0;
    unsigned alpha1;
    uint64_t indices = 0;
    // Takes eight values when their step, (max - min) / 7, is no wider than the six-value step,
    // (hi - lo) / 5. Alphas 0, 100 and 150 give 750 against 350 and take six values; 0, 10 and 250
    // give 1250 against 1680 and take eight. Since lo < hi, max is above min, so the division by
    // range is defined and the decoder sees alpha0 > alpha1.
    if (lo < hi && 5 * (max - min) <= 7 * (hi - lo)) {
        // Eight values from max (index 0) down to min (index 1); every alpha lies
        // between them, so the position is 0 to 7 with rounding to nearest.
        static const unsigned remapTable[] = {1, 7, 6, 5, 4, 3, 2, 0};
        alpha0 = max;
        alpha1 = min;
        unsigned range = max - min;
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            // range / 14 is half a step. With min 0 and max 140, alpha 31 gives (10 + 31) * 7 /
            // 140 = 2, stored as index 6, which decodes to 40; the neighbouring value 20 is
            // further away.
            unsigned index = (range / 14 + Alpha(texels[i]) - min) * 7 / range;
            ASSERTMSG(index < std::size(remapTable), "index < arrsize(remapTable)");
            if (index >= std::size(remapTable))
                index = std::size(remapTable) - 1;
            indices |= (uint64_t)remapTable[index] << (3 * i);
        }
    } else {
        // Six values from e to f over the alphas strictly inside 0 to 255, which keep
        // their exact 0 and 255 codes.
        static const unsigned remapTable[] = {0, 2, 3, 4, 5, 1};
        // Capping e at 254 leaves room for f = e + 1, so range is at least 1 and alpha0 < alpha1
        // selects the six-value form. Sixteen alphas of 200 give e = 200, f = 201 and code 0
        // throughout. A block of just 0 and 255 gives 254 and 255, which no texel uses.
        unsigned e = lo < 254 ? lo : 254;
        unsigned f = hi > e + 1 ? hi : e + 1;
        alpha0 = e;
        alpha1 = f;
        unsigned range = f - e;
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            unsigned alpha = Alpha(texels[i]);
            unsigned code;
            if (alpha == 0) {
                code = 6;
            } else if (alpha == 255) {
                code = 7;
            } else {
                // range / 10 is half a step here. With e = 100 and f = 150, alpha 118 gives (5 +
                // 18) * 5 / 50 = 2, stored as code 3, which decodes to 120.
                unsigned index = (range / 10 + alpha - e) * 5 / range;
                ASSERT(index <= 5);
                if (index > 5)
                    index = 5;
                code = remapTable[index];
            }
            indices |= (uint64_t)code << (3 * i);
        }
    }
    // Byte 0 is alpha0, byte 1 is alpha1, and the sixteen 3-bit codes fill the upper 48 bits from
    // texel 0 up.
    uint64_t field = alpha0 | (alpha1 << 8) | (indices << 16);
    alphaBlock[0] = (uint32_t)field;
    alphaBlock[1] = (uint32_t)(field >> 32);
}

void ImgDxtDecodeAlphaInterp(uint32_t* texels, const void* alphaBlock) {
    uint64_t field = LoadQword(alphaBlock);
    unsigned a0 = field & 0xff;
    unsigned a1 = (field >> 8) & 0xff;
    unsigned values[8];
    values[0] = a0;
    values[1] = a1;
    // Equal endpoints take the six-value branch. Either branch fills all eight entries, so any
    // 3-bit index finds a value, and as weighted means these never exceed 255 and cannot overflow
    // the shift into the top byte.
    if (a0 > a1) {
        for (unsigned m = 2; m < 8; ++m)
            values[m] = ((8 - m) * a0 + (m - 1) * a1 + 3) / 7;
    } else {
        for (unsigned m = 2; m < 6; ++m)
            values[m] = ((6 - m) * a0 + (m - 1) * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indices = field >> 16;
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
        texels[i] = (texels[i] & 0x00ffffff) | (values[(indices >> (3 * i)) & 7] << 24);
}

void ImgDxtSolidAlphaBlock(uint32_t* alphaBlock, unsigned alpha) {
    ASSERT(alpha <= 0xff);
    if (alpha > 0xff)
        alpha = 0xff;
    // Equal endpoints and all indices 0: each texel decodes to the first endpoint, which is the
    // alpha itself.
    alphaBlock[0] = alpha | (alpha << 8);
    alphaBlock[1] = 0;
}

// ---- colour blocks ----------------------------------------------------------------

void ImgDxtEncodeColor(uint32_t* colorOut, uint32_t* indicesOut, const uint32_t* texels, unsigned threshold) {
    // Lists the numbers of the texels to be matched. A threshold of 0 admits all sixteen, so such
    // a block always gets four colours.
    unsigned opaque[IMG_DXT_TEXELS];
    unsigned n = 0;
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
        if (Alpha(texels[i]) >= threshold)
            opaque[n++] = i;

    if (n == 0) {
        // Nothing to show: a three-colour block near texel 0's colour, all index 3.
        uint32_t p = Pack565(EQ_DN(5, 8, Red(texels[0])), EQ_DN(6, 8, Green(texels[0])), EQ_DN(5, 8, Blue(texels[0])));
        // color0 must be the smaller one, or index 3 would be a visible colour. A p of 0 has
        // nothing below it, so the pair becomes 0 and 1.
        uint32_t color0 = p ? p - 1 : 0;
        uint32_t color1 = p ? p : 1;
        *colorOut = color0 | (color1 << 16);
        *indicesOut = 0xffffffff;
        return;
    }

    bool transparent = n < IMG_DXT_TEXELS;
    ImgDxtYuv yuv[IMG_DXT_TEXELS];
    for (unsigned k = 0; k < n; ++k) {
        uint32_t c = texels[opaque[k]];
        yuv[k] = ImgDxtRgbToYuv(Red(c), Green(c), Blue(c));
    }

    ImgDxtYuv a;
    ImgDxtYuv b;
    ImgDxtFitEndpoints(&a, &b, yuv, n);
    uint32_t rgbA = ImgDxtYuvToRgb(a);
    uint32_t rgbB = ImgDxtYuvToRgb(b);
    // A rounds down and B up, so the pair spans the fitted segment.
    uint32_t endpoint[2];
    // Red 200 gives 6200 / 255 = 24 if it belongs to A and (6200 + 254) / 255 = 25 if it belongs
    // to B.
    endpoint[0] = Pack565(Red(rgbA) * 31 / 255, Green(rgbA) * 63 / 255, Blue(rgbA) * 31 / 255);
    unsigned blueB = (Blue(rgbB) * 31 + 254) / 255;
    endpoint[1] = Pack565((Red(rgbB) * 31 + 254) / 255, (Green(rgbB) * 63 + 254) / 255, blueB);
    // Equal endpoints could not select the four-colour form, so one moves by a single blue step.
    // Going down when blue is 31 avoids a carry into green.
    if (endpoint[0] == endpoint[1]) {
        if (blueB == 31)
            endpoint[0] -= 1;
        else
            endpoint[1] += 1;
    }
    // All opaque: color0 > color1 selects four colours; else three and transparency.
    if ((endpoint[0] < endpoint[1]) != transparent) {
        uint32_t t = endpoint[0];
        endpoint[0] = endpoint[1];
        endpoint[1] = t;
    }

    // Refinement: nudge one 565 field of one endpoint at a time in the direction the
    // residuals point, keep what lowers the error and retry a direction that helped.
    static const uint32_t fieldUnit[3] = {1, 32, 2048};
    // Fields run blue, green, red, in the same order as the residual sums.
    static const uint32_t fieldMask[3] = {0x001f, 0x07e0, 0xf800};
    // `best` is the pair with the lowest error so far and `endpoint` the pair under trial.
    // bestIndices and bestSums always belong to `best`.
    uint32_t best[2] = {endpoint[0], endpoint[1]};
    uint32_t bestIndices = 0;
    uint32_t bestError = UINT32_MAX;
    int bestSums[3] = {0, 0, 0};
    // Step number: s / 2 is the field and s % 2 the endpoint, so 0 to 5 cover all six and 6 ends
    // the search.
    unsigned s = 0;
    // The first pass scores the fitted pair itself, and later passes score one nudge each.
    // Stepping s back requires a strictly lower integer error, which can happen only finitely
    // often, so the loop ends.
    for (;;) {
        uint32_t palette[4];
        ImgDxtColorPalette(palette, endpoint[0], endpoint[1], !transparent);
        // Index 3 is left out of the search in a three-colour block, because an opaque texel given
        // that index would vanish.
        unsigned colors = transparent ? 3 : 4;
        ImgDxtYuv paletteYuv[4];
        for (unsigned c = 0; c < colors; ++c)
            paletteYuv[c] = ImgDxtRgbToYuv(Red(palette[c]), Green(palette[c]), Blue(palette[c]));

        // Starting from all ones leaves index 3 on the transparent texels; the loop overwrites
        // just the opaque ones.
        uint32_t indices = transparent ? 0xffffffff : 0;
        uint32_t error = 0;
        int sums[3] = {0, 0, 0};
        for (unsigned k = 0; k < n; ++k) {
            unsigned chosen = 0;
            uint32_t chosenDistance = Distance(yuv[k], paletteYuv[0]);
            for (unsigned c = 1; c < colors; ++c) {
                uint32_t d = Distance(yuv[k], paletteYuv[c]);
                // Ties keep the lower index, which is why equal endpoints put index 0 on every
                // opaque texel.
                if (d < chosenDistance) {
                    chosenDistance = d;
                    chosen = c;
                }
            }
            unsigned texel = opaque[k];
            indices = (indices & ~(3u << (2 * texel))) | (chosen << (2 * texel));
            error += chosenDistance;
            uint32_t t = texels[texel];
            uint32_t p = palette[chosen];
            // Texel minus palette, so a positive sum means the block decodes too dark in that
            // channel and the field should go up.
            sums[0] += (int)Blue(t) - (int)Blue(p);
            sums[1] += (int)Green(t) - (int)Green(p);
            sums[2] += (int)Red(t) - (int)Red(p);
        }

        if (error < bestError) {
            best[0] = endpoint[0];
            best[1] = endpoint[1];
            bestIndices = indices;
            bestError = error;
            for (unsigned ch = 0; ch < 3; ++ch)
                bestSums[ch] = sums[ch];
            // A grey error of one level costs 131588, so the limit is a mean of just under four
            // grey levels.
            if (error < n * kGoodEnoughPerTexel)
                break;
            // s was already advanced past the step that produced this pair; stepping back tries
            // the same field again.
            if (s > 0)
                --s;
        }
        if (s / 2 == 3)
            break;

        unsigned ch = s / 2;
        unsigned which = s % 2;
        uint32_t field = best[which] & fieldMask[ch];
        // A sum of zero counts as downward. The mask makes a field at its limit wrap, blue 31 + 1
        // becoming 0, without touching its neighbours; such a trial is kept only if its error is
        // lower, like any other.
        field = (bestSums[ch] > 0 ? field + fieldUnit[ch] : field - fieldUnit[ch]) & fieldMask[ch];
        endpoint[which] = (best[which] & ~fieldMask[ch]) | field;
        // Restored from `best` because the previous trial may have changed or swapped this
        // endpoint.
        endpoint[1 - which] = best[1 - which];
        if ((endpoint[0] < endpoint[1]) != transparent) {
            uint32_t t = endpoint[0];
            endpoint[0] = endpoint[1];
            endpoint[1] = t;
        }
        ++s;
    }

    // The last trial may have been a losing one, so the output comes from `best`, the pair that
    // bestIndices was computed for.
    endpoint[0] = best[0];
    endpoint[1] = best[1];
    // Equal endpoints (a step can make them meet) decode the same in either mode:
    // every opaque texel then has index 0.
    if (endpoint[0] != endpoint[1])
        ASSERT((endpoint[0] > endpoint[1]) == (!transparent));
    *colorOut = endpoint[0] | (endpoint[1] << 16);
    *indicesOut = bestIndices;
}

// One index serves all sixteen texels, so the three channels must share one mixing ratio. Each
// channel picks its nearer 565 level for colorL and, if it needs mixing, the level on the other
// side for colorM. The distances from colorL to colorM are then averaged into `o`, in twelfths.
void ImgDxtSolidColorBlock(uint32_t* colorBlock, uint32_t color, bool threeColorAllowed) {
    // Channels from bit 0 up: blue (5 bits), green (6), red (5).
    static const unsigned shifts[3] = {0, 5, 11};
    unsigned x[3] = {Blue(color), Green(color), Red(color)};
    uint32_t colorL = 0;
    uint32_t colorM = 0;
    unsigned sum = 0;
    unsigned count = 0;
    for (unsigned ch = 0; ch < 3; ++ch) {
        bool six = ch == 1;
        unsigned v = x[ch];
        unsigned base = six ? (v - v / 64) / 4 : (v - v / 32) / 8;
        unsigned lower = six ? EQ_UP(8, 6, base) : EQ_UP(8, 5, base);
        unsigned frac = 0;
        // A channel that sits on a level needs no mixing and keeps frac 0.
        if (v != lower) {
            // Only below the top level, so base + 1 is a level too.
            unsigned upper = six ? EQ_UP(8, 6, base + 1) : EQ_UP(8, 5, base + 1);
            frac = (v - lower) * 12 / (upper - lower);
        }
        // Below 2 or from 10 up, both take the nearest level. In between they differ, and the
        // distance from l is frac for 2 to 5 and 12 - frac for 6 to 9. Blue 4 between levels
        // widening to 0 and 8 has frac 6, so l is the upper level, m the lower and the distance 6.
        unsigned l = frac < 6 ? base : base + 1;
        unsigned m = (frac < 2 || (frac >= 6 && frac < 10)) ? base : base + 1;
        colorL |= l << shifts[ch];
        colorM |= m << shifts[ch];
        if (l != m) {
            sum += l == base ? frac : 12 - frac;
            ++count;
        }
    }
    // No channel needs mixing, so colorL equals colorM. It also keeps the mean below from dividing
    // by zero.
    bool exact = count == 0;
    unsigned o = exact ? 0 : (sum + count / 2) / count;

    uint32_t color0;
    uint32_t color1;
    uint32_t indices;
    // A distance of 5 or 6 is close to the midpoint, 6 of 12. If colorL and colorM are equal,
    // their midpoint is that colour, and equal endpoints already select three colours.
    if (threeColorAllowed && (o == 5 || o == 6 || exact)) {
        // The midpoint of a three-colour block: color0 the smaller endpoint.
        color0 = colorL < colorM ? colorL : colorM;
        color1 = colorL < colorM ? colorM : colorL;
        indices = 0xaaaaaaaa;
    } else {
        // Four colours need different endpoints, so an unused one is moved. Usually colorM goes up
        // by 1 and the swap below leaves colorL as color1 with o = 12, index 1. At 0xffff colorL
        // goes down instead, and the swap leaves colorM as color0 with o = 0, index 0.
        if (exact) {
            if (colorM != 0xffff) {
                colorM += 1;
                o = 0;
            } else {
                colorL -= 1;
                o = 12;
            }
        }
        // color0 must be the larger for four colours. Exchanging the ends turns a distance of o
        // into 12 - o.
        if (colorM > colorL) {
            color0 = colorM;
            color1 = colorL;
            o = 12 - o;
        } else {
            color0 = colorL;
            color1 = colorM;
        }
        // Twelfths from color0: 0 is color0 (index 0), 4 and 8 the two thirds
        // (indices 2 and 3), 12 is color1 (index 1).
        unsigned index = o < 2 ? 0 : (o < 6 ? 2 : (o < 10 ? 3 : 1));
        // The multiplication copies the 2-bit index into all sixteen places: index 2 gives
        // 0xaaaaaaaa.
        indices = index * 0x55555555u;
    }
    colorBlock[0] = color0 | (color1 << 16);
    colorBlock[1] = indices;
}

// ---- whole blocks -----------------------------------------------------------------

void ImgDxtEncodeBlock(uint32_t* out, unsigned* outCount, uint32_t* texels, unsigned alphaEnc, unsigned alphaMode) {
    *outCount = 0;
    // Unknown values are replaced after the assertion, so an unknown alphaEnc still yields a
    // defined colour block of two words.
    if (alphaEnc > IMG_DXT_ALPHA_INTERP) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'alphaEnc'");
        alphaEnc = IMG_DXT_ALPHA_NONE;
    }
    if (alphaMode > IMG_DXT_MODE_ALPHA_ONLY) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'alphaMode'");
        alphaMode = IMG_DXT_MODE_STRAIGHT;
    }

    // Has to run before the alpha is encoded, because the largest channel replaces the texel's own
    // alpha. `texels` is the caller's array and is changed here and in the steps below.
    if (alphaMode == IMG_DXT_MODE_LIGHT) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            uint32_t t = texels[i];
            unsigned intensity = Red(t) > Green(t) ? Red(t) : Green(t);
            intensity = Blue(t) > intensity ? Blue(t) : intensity;
            texels[i] = (t & 0x00ffffff) | (intensity << 24);
        }
    }

    bool alphaBlock = alphaEnc == IMG_DXT_ALPHA_EXPLICIT || alphaEnc == IMG_DXT_ALPHA_INTERP;
    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
        ImgDxtEncodeAlphaExplicit(out, texels);
    else if (alphaEnc == IMG_DXT_ALPHA_INTERP)
        ImgDxtEncodeAlphaInterp(out, texels);
    // The count is in 32-bit words: the alpha block takes out[0] and out[1], and the colour block
    // follows it.
    if (alphaBlock)
        *outCount = 2;
    // Leaves two words, or none if alphaEnc has no alpha block.
    if (alphaMode == IMG_DXT_MODE_ALPHA_ONLY)
        return;

    // Fit the colour to the alpha the decoder will see.
    if (alphaBlock && (alphaMode == IMG_DXT_MODE_PREMULTIPLIED || alphaMode == IMG_DXT_MODE_LIGHT)) {
        // Overwrites the alphas with their coded values and keeps the colours. The scaling below
        // must use these, since the decoder divides or multiplies by the coded alpha, not the
        // original.
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
            ImgDxtDecodeAlphaExplicit(texels, out);
        else
            ImgDxtDecodeAlphaInterp(texels, out);
    }

    if (alphaMode == IMG_DXT_MODE_PREMULTIPLIED) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            uint32_t t = texels[i];
            unsigned a = Alpha(t);
            texels[i] = Argb(a, (Red(t) * a + 128) / 255, (Green(t) * a + 128) / 255, (Blue(t) * a + 128) / 255);
        }
    } else if (alphaMode == IMG_DXT_MODE_LIGHT) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            uint32_t t = texels[i];
            unsigned a = Alpha(t);
            // The decoder multiplies by this alpha, so the colour is lost anyway, and dividing by
            // it is impossible.
            if (a == 0) {
                texels[i] = 0;
                continue;
            }
            unsigned c[3] = {Red(t), Green(t), Blue(t)};
            for (unsigned& v : c) {
                // Scales up so that the decoder's multiplication restores the colour. Channels
                // 200, 100, 50 at alpha 200 become 255, 128, 64, and decode to 200, 100, 50 if the
                // colour block holds them exactly. The clamp is needed when the coded alpha fell
                // below the largest channel: 200 at alpha 190 would give 268.
                v = (v * 255 + a / 2) / a;
                v = v > 255 ? 255 : v;
            }
            texels[i] = Argb(a, c[0], c[1], c[2]);
        }
    }

    // Only the 1-bit encoding may leave texels out; elsewhere alpha has its own block or is not
    // stored, so all texels take part in the fit.
    unsigned threshold = alphaEnc == IMG_DXT_ALPHA_1BIT ? kThreshold1Bit : kThresholdAllOpaque;
    ImgDxtEncodeColor(&out[*outCount], &out[*outCount + 1], texels, threshold);
    *outCount += 2;
}

void ImgDxtDecodeBlock(uint32_t* texels, const void* block, unsigned alphaEnc, unsigned alphaMode) {
    if (alphaMode > IMG_DXT_MODE_ALPHA_ONLY) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'alphaMode'");
        alphaMode = IMG_DXT_MODE_STRAIGHT;
    }
    if (alphaEnc == IMG_DXT_ALPHA_NONE || alphaEnc > IMG_DXT_ALPHA_INTERP) {
        // No caller passes these. The bytes are read as the lone colour block they
        // would be; no alpha block is read.
        ASSERT_UNREACHABLE("No valid case for switch variable 'alphaEnc'");
        DecodeColorBlock(texels, block);
        if (alphaMode == IMG_DXT_MODE_ALPHA_ONLY)
            return;
    } else if (alphaMode == IMG_DXT_MODE_ALPHA_ONLY) {
        // The alpha block is the whole block.
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
            texels[i] = 0;
        // The alpha decoders keep the low 24 bits, so the texels had to be cleared first; the
        // result is black with the decoded alpha.
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
            ImgDxtDecodeAlphaExplicit(texels, block);
        else
            ImgDxtDecodeAlphaInterp(texels, block);
        return;
    } else if (alphaEnc == IMG_DXT_ALPHA_1BIT) {
        DecodeColorBlock(texels, block);
    } else {
        // Colour comes first because it writes whole texels, alpha included; the alpha decoder
        // then replaces just the top byte. The colour block lies 8 bytes in, after the alpha
        // block.
        DecodeColorBlock(texels, (const uint8_t*)block + 8);
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
            ImgDxtDecodeAlphaExplicit(texels, block);
        else
            ImgDxtDecodeAlphaInterp(texels, block);
    }

    if (alphaMode == IMG_DXT_MODE_PREMULTIPLIED) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            uint32_t t = texels[i];
            unsigned a = Alpha(t);
            // A texel with alpha 0 keeps its stored colour, as there is nothing to divide by.
            if (a == 0)
                continue;
            unsigned c[3] = {Red(t), Green(t), Blue(t)};
            for (unsigned& v : c) {
                // Divides the alpha back out, rounded to nearest. Coding error can leave a channel
                // above its alpha, and 130 at alpha 128 would give 259, hence the clamp.
                v = (v * 255 + a / 2) / a;
                v = v > 255 ? 255 : v;
            }
            texels[i] = Argb(a, c[0], c[1], c[2]);
        }
    } else if (alphaMode == IMG_DXT_MODE_LIGHT) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            uint32_t t = texels[i];
            unsigned a = Alpha(t);
            // The alpha acts as a brightness and is used up here, so the texel comes out opaque:
            // 128 at alpha 200 gives (25600 + 128) / 255 = 100.
            texels[i] = Argb(255, (Red(t) * a + 128) / 255, (Green(t) * a + 128) / 255, (Blue(t) * a + 128) / 255);
        }
    }
}
