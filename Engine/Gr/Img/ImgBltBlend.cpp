// ImgBltBlend: the blit routines that lay a source over a packed destination by the
// source's alpha (GR_BLT_ALPHA_BLEND): every packed format with alpha onto itself, and
// ARGB 8888 onto every packed format but R 32F and VU 88. ARGB 8888 onto itself also
// takes the channel-keeping forms the composite painter uses on block formats: the
// source's alpha alone (GR_BLT_PRESERVE_DEST_RGB), a blend that keeps the destination's
// alpha (with GR_BLT_PRESERVE_DEST_ALPHA) and one that keeps its colour and raises its
// alpha to the larger of the two (with GR_BLT_PRESERVE_DEST_RGB).
//
// Guarantees: both pixels are widened to 8-bit channels by the conversion routines'
// rules (the top byte of XRGB 8888 serves as its alpha, so XRGB 8888 blends exactly
// as ARGB 8888 does); the source alpha is cut to a weight of 0 to 15, and each colour
// channel is the source's share by that weight plus the destination's by the rest,
// through the alpha blend table, so that weight 0 keeps the destination colour and 15
// takes the source colour exactly; the alpha is the larger of the two. The result is
// narrowed by the conversion routines' rules (luminance formats store the luminance
// of the blended colour). ARGB 1555 and P 8 onto themselves replace by the source's
// one-bit alpha instead of blending; a P 8 result goes back to an index through the
// destination's inverse palette, its transparent entry for an alpha below 128.
// Nothing is allocated.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include <cstring>

namespace {

template <unsigned kBytes>
uint32_t Load(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, kBytes); // little-endian: the pixel's bytes are the low bytes
    return v;
}

template <unsigned kBytes>
void Store(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, kBytes);
}

// One ARGB 8888 pixel over another: blended colour, the larger alpha.
uint32_t BlendPixel(uint32_t source, uint32_t dest) {
    const uint32_t sA = source >> 24, dA = dest >> 24;
    const unsigned w = ImgBltBlendWeight(sA);
    // Row w and row 15 - w of one value add up to it: no channel carries into the next.
    const uint32_t color = ImgBltBlendScale(source, w) + ImgBltBlendScale(dest, 15 - w);
    return (sA > dA ? sA : dA) << 24 | color;
}

// A packed format widened for blending; XRGB 8888's top byte is read as its alpha.
ImgBltPixelMap BlendWiden(unsigned format) {
    return ImgBltWidenMap(format == GR_FORMAT_XRGB8888 ? GR_FORMAT_ARGB8888 : format);
}

template <unsigned kDestBytes, unsigned kSourceBytes>
void BlendRows(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
               const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const ImgBltPixelMap widenDest = BlendWiden(routine->m_destFormat);
    const ImgBltPixelMap widenSource = BlendWiden(routine->m_sourceFormat);
    const ImgBltPixelMap narrow = ImgBltNarrowMap(routine->m_destFormat);
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint8_t* d = dest + kDestBytes * x;
            const uint32_t blended =
                BlendPixel(widenSource(Load<kSourceBytes>(source + kSourceBytes * x)), widenDest(Load<kDestBytes>(d)));
            Store<kDestBytes>(d, narrow(blended));
        }
}

// 32-bit pixels on both sides need no widening or narrowing: the common case inline.
void BlendWords(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x)
            Store<4>(dest + 4 * x, BlendPixel(Load<4>(source + 4 * x), Load<4>(dest + 4 * x)));
}

// ARGB 1555 onto itself: a source pixel with its alpha bit set replaces the destination
// pixel; one without leaves it as it was.
void ReplaceArgb1555(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                     const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x) {
            const uint32_t s = Load<2>(source + 2 * x);
            if (s & 0x8000)
                Store<2>(dest + 2 * x, s);
        }
}

// P 8 onto itself: the source colour replaces the destination colour from alpha 128
// up; the chosen colour goes back to an index of the destination palette.
void ReplaceP8(const ImgBltRoutine*, uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse,
               size_t destPitch, const uint8_t* source, const uint32_t* sourcePalette, size_t sourcePitch,
               ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x) {
            const uint32_t s = sourcePalette[source[x]];
            dest[x] = ImgBltInverseIndex(destInverse, (s >> 24) >= 128 ? s : destPalette[dest[x]]);
        }
}

// ARGB 8888 over P 8: blended over the destination's palette colour, then back to an
// index.
void BlendP8(const ImgBltRoutine*, uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse,
             size_t destPitch, const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x)
            dest[x] = ImgBltInverseIndex(destInverse, BlendPixel(Load<4>(source + 4 * x), destPalette[dest[x]]));
}

// ARGB 8888 onto itself keeping one side of the destination: its colour takes the
// source's alpha (kAlphaOnly), the blend keeps its alpha (kKeepAlpha), or its colour
// stays and the alpha is the larger of the two (kKeepColour).
enum class WordPart { kAlphaOnly, kKeepAlpha, kKeepColour };

template <WordPart kPart>
void PartWords(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
               const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += destPitch, source += sourcePitch)
        for (uint32_t x = 0; x < dims.x; ++x) {
            const uint32_t s = Load<4>(source + 4 * x), d = Load<4>(dest + 4 * x);
            uint32_t out;
            if constexpr (kPart == WordPart::kAlphaOnly) {
                out = (s & 0xff000000) | (d & 0xffffff);
            } else if constexpr (kPart == WordPart::kKeepAlpha) {
                out = (d & 0xff000000) | (BlendPixel(s, d) & 0xffffff);
            } else {
                const uint32_t sA = s >> 24, dA = d >> 24;
                out = (sA > dA ? sA : dA) << 24 | (d & 0xffffff);
            }
            Store<4>(dest + 4 * x, out);
        }
}

constexpr uint32_t BLEND = GR_BLT_ALPHA_BLEND;

} // namespace

const ImgBltRow g_imgBltBlendRows[] = {
    // Onto the same format.
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, BLEND, BlendWords},
    {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, BLEND, BlendWords},
    {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, BLEND, BlendRows<2, 2>},
    {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, BLEND, ReplaceArgb1555},
    {GR_FORMAT_AL88, GR_FORMAT_AL88, BLEND, BlendRows<2, 2>},
    {GR_FORMAT_AL44, GR_FORMAT_AL44, BLEND, BlendRows<1, 1>},
    {GR_FORMAT_AL8, GR_FORMAT_AL8, BLEND, BlendRows<1, 1>},
    {GR_FORMAT_A8, GR_FORMAT_A8, BLEND, BlendRows<1, 1>},
    {GR_FORMAT_P8, GR_FORMAT_P8, BLEND, ReplaceP8},
    // From ARGB 8888. XRGB 8888 keeps the larger alpha in its top byte, as onto itself.
    {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, BLEND, BlendWords},
    {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, BLEND, BlendRows<2, 4>},
    {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, BLEND, BlendRows<2, 4>},
    {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, BLEND, BlendRows<3, 4>},
    {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, BLEND, BlendRows<2, 4>},
    {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, BLEND, BlendRows<2, 4>},
    {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, BLEND, BlendRows<2, 4>},
    {GR_FORMAT_AL44, GR_FORMAT_ARGB8888, BLEND, BlendRows<1, 4>},
    {GR_FORMAT_AL8, GR_FORMAT_ARGB8888, BLEND, BlendRows<1, 4>},
    {GR_FORMAT_L8, GR_FORMAT_ARGB8888, BLEND, BlendRows<1, 4>},
    {GR_FORMAT_A8, GR_FORMAT_ARGB8888, BLEND, BlendRows<1, 4>},
    {GR_FORMAT_P8, GR_FORMAT_ARGB8888, BLEND, BlendP8},
    // ARGB 8888 onto itself keeping part of the destination.
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, PartWords<WordPart::kAlphaOnly>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, BLEND | GR_BLT_PRESERVE_DEST_ALPHA, PartWords<WordPart::kKeepAlpha>},
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, BLEND | GR_BLT_PRESERVE_DEST_RGB, PartWords<WordPart::kKeepColour>},
};
const unsigned g_imgBltBlendRowCount = sizeof(g_imgBltBlendRows) / sizeof(g_imgBltBlendRows[0]);
