// ImgMip: mip-map generation. Each lower level is made from the level above it, one
// level at a time, by the reduction rule of the pixel format; DXT levels are decoded
// to ARGB 8888 block by block, reduced, and encoded again.
//
// Guarantees:
// - The rules are integer-only and the same on every run: the plain box rounds, the
//   weighted-alpha rule rounds when a group's alphas agree and weights by alpha
//   (truncating) when they do not, and the one-bit rule averages only opaque pixels of
//   a mixed square and keeps the opaque pixel of a mixed pair.
// - Only the requested levels are written, each within its own size; a level of a DXT
//   format narrower or lower than a block still occupies one whole block per row, and
//   a block lying partly outside the level repeats the last source block it decoded.
// - A format without a rule, a paletted format, and impossible level counts or sizes
//   are reported before anything is written.
// - Nothing is allocated: the DXT path needs only a 16-texel block and the texels of
//   the source blocks it is reducing.
#include "Engine/Gr/Img/ImgMipLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

// ---- reduction rules of packed pixels ----------------------------------------------

enum : uint8_t { RULE_BOX, RULE_WEIGHTED, RULE_ONE_BIT };

struct Field {
    uint8_t shift;
    uint8_t width;
};

struct PackedRule {
    uint8_t bytes; // bytes per pixel
    uint8_t group;
    uint8_t fieldCount;
    Field fields[4]; // every channel of the box; the colour channels of the others
    Field alpha;     // the weighting or one-bit alpha
};

uint32_t Get(uint32_t value, Field f) {
    return (value >> f.shift) & ((1u << f.width) - 1);
}

// The rounded plain average of every field over n pixels.
uint32_t Box(const PackedRule& rule, const uint32_t* p, unsigned n) {
    uint32_t out = 0;
    for (unsigned f = 0; f < rule.fieldCount; ++f) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            sum += Get(p[i], rule.fields[f]);
        out |= ((sum + n / 2) / n) << rule.fields[f].shift;
    }
    return out;
}

uint32_t ReduceWeighted(const PackedRule& rule, const uint32_t* p, unsigned n) {
    uint32_t a[4], alphaSum = 0;
    bool equal = true;
    for (unsigned i = 0; i < n; ++i) {
        a[i] = Get(p[i], rule.alpha);
        alphaSum += a[i];
        equal = equal && a[i] == a[0];
    }
    if (equal)
        return Box(rule, p, n) | (a[0] << rule.alpha.shift);
    // The alphas differ, so their sum is not 0.
    uint32_t out = (alphaSum / n) << rule.alpha.shift;
    for (unsigned f = 0; f < rule.fieldCount; ++f) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            sum += Get(p[i], rule.fields[f]) * a[i];
        out |= (sum / alphaSum) << rule.fields[f].shift;
    }
    return out;
}

// A pixel counts as opaque when the top bit of its alpha is set (the one bit of
// ARGB 1555; 255 against 0 for decoded DXT1 texels).
uint32_t ReduceOneBit(const PackedRule& rule, const uint32_t* p, unsigned n) {
    uint32_t alphaMax = (1u << rule.alpha.width) - 1;
    unsigned opaque = 0;
    for (unsigned i = 0; i < n; ++i)
        opaque += Get(p[i], rule.alpha) >> (rule.alpha.width - 1);
    if (opaque == 0 || opaque == n)
        return Box(rule, p, n) | ((opaque ? alphaMax : 0) << rule.alpha.shift);
    if (n == 2)
        return (Get(p[0], rule.alpha) >> (rule.alpha.width - 1)) ? p[0] : p[1];
    uint32_t out = ((opaque >> 1) & 1 ? alphaMax : 0) << rule.alpha.shift;
    for (unsigned f = 0; f < rule.fieldCount; ++f) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            if (Get(p[i], rule.alpha) >> (rule.alpha.width - 1))
                sum += Get(p[i], rule.fields[f]);
        out |= (sum / opaque) << rule.fields[f].shift;
    }
    return out;
}

uint32_t Reduce(const PackedRule& rule, const uint32_t* p, unsigned n) {
    switch (rule.group) {
        case RULE_WEIGHTED:
            return ReduceWeighted(rule, p, n);
        case RULE_ONE_BIT:
            return ReduceOneBit(rule, p, n);
        default:
            return Box(rule, p, n);
    }
}

constexpr Field kNoField{0, 0};
constexpr Field kB8{0, 8}, kG8{8, 8}, kR8{16, 8}, kA8{24, 8};

constexpr PackedRule s_argb8888{4, RULE_WEIGHTED, 3, {kB8, kG8, kR8, kNoField}, kA8};
constexpr PackedRule s_argb4444{2, RULE_WEIGHTED, 3, {{0, 4}, {4, 4}, {8, 4}, kNoField}, {12, 4}};
constexpr PackedRule s_argb1555{2, RULE_ONE_BIT, 3, {{0, 5}, {5, 5}, {10, 5}, kNoField}, {15, 1}};
constexpr PackedRule s_rgb888{3, RULE_BOX, 3, {kB8, kG8, kR8, kNoField}, kNoField};
constexpr PackedRule s_rgb565{2, RULE_BOX, 3, {{0, 5}, {5, 6}, {11, 5}, kNoField}, kNoField};
constexpr PackedRule s_rgb555{2, RULE_BOX, 3, {{0, 5}, {5, 5}, {10, 5}, kNoField}, kNoField};
constexpr PackedRule s_al88{2, RULE_WEIGHTED, 1, {{0, 8}, kNoField, kNoField, kNoField}, {8, 8}};
constexpr PackedRule s_al44{1, RULE_WEIGHTED, 1, {{0, 4}, kNoField, kNoField, kNoField}, {4, 4}};
constexpr PackedRule s_byte{1, RULE_BOX, 1, {{0, 8}, kNoField, kNoField, kNoField}, kNoField};
// Decoded DXT texels (ARGB 8888).
constexpr PackedRule s_dxtOneBit{4, RULE_ONE_BIT, 3, {kB8, kG8, kR8, kNoField}, kA8};
constexpr PackedRule s_dxtAlphaBox{4, RULE_BOX, 1, {kA8, kNoField, kNoField, kNoField}, kNoField};
constexpr PackedRule s_dxtBox{4, RULE_BOX, 4, {kB8, kG8, kR8, kA8}, kNoField};

uint32_t Load(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= (uint32_t)p[i] << (8 * i);
    return v;
}

void Store(uint8_t* p, unsigned bytes, uint32_t v) {
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// A pitch of 0 stands for the packed pitch of a level of that width.
size_t PackedPitch(size_t pitch, uint32_t width, unsigned bytes) {
    if (!pitch)
        ImgBltCalcPitches(bytes * 8, ImgDims{1, 1}, width, 1, &pitch);
    return pitch;
}

// The pixels a destination pixel is made of, in the order top left, top right, bottom
// left, bottom right: a square when both sides halve, else a pair along the halving one.
unsigned Gather(uint32_t* p, const uint8_t* row0, const uint8_t* row1, uint32_t x, bool halveX, bool halveY,
                unsigned bytes) {
    unsigned n = 0;
    uint32_t sx = halveX ? 2 * x : x;
    p[n++] = Load(row0 + sx * bytes, bytes);
    if (halveX)
        p[n++] = Load(row0 + (sx + 1) * bytes, bytes);
    if (halveY) {
        p[n++] = Load(row1 + sx * bytes, bytes);
        if (halveX)
            p[n++] = Load(row1 + (sx + 1) * bytes, bytes);
    }
    return n;
}

void PackedShrink(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
                  size_t sourcePitch, bool halveX, bool halveY) {
    const PackedRule& rule = *(const PackedRule*)ops->rule;
    unsigned bytes = rule.bytes;
    destPitch = PackedPitch(destPitch, dims.x, bytes);
    sourcePitch = PackedPitch(sourcePitch, halveX ? dims.x * 2 : dims.x, bytes);
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row0 = (const uint8_t*)source + (halveY ? 2 : 1) * y * sourcePitch;
        const uint8_t* row1 = row0 + sourcePitch;
        uint8_t* out = (uint8_t*)dest + y * destPitch;
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint32_t p[4];
            unsigned n = Gather(p, row0, row1, x, halveX, halveY, bytes);
            Store(out + x * bytes, bytes, Reduce(rule, p, n));
        }
    }
}

void PackedShrinkXY(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
                    size_t sourcePitch) {
    PackedShrink(ops, dest, destPitch, dims, source, sourcePitch, true, true);
}
void PackedShrinkX(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
                   size_t sourcePitch) {
    PackedShrink(ops, dest, destPitch, dims, source, sourcePitch, true, false);
}
void PackedShrinkY(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
                   size_t sourcePitch) {
    PackedShrink(ops, dest, destPitch, dims, source, sourcePitch, false, true);
}

// ---- DXT -----------------------------------------------------------------------------

struct DxtRule {
    uint8_t blockBytes;
    uint8_t decodeKind; // the stored channels are decoded as they stand
    uint8_t decodeMode;
    bool unpremultiply;
    const PackedRule* reduce;
    uint8_t encodeKind;
    uint8_t encodeMode;
};

constexpr DxtRule s_dxt1{
    8, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT, false, &s_dxtOneBit, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT};
constexpr DxtRule s_dxt2{16,          IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_STRAIGHT,     true,
                         &s_argb8888, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED};
constexpr DxtRule s_dxt3{16,          IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_STRAIGHT, false,
                         &s_argb8888, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_MODE_STRAIGHT};
constexpr DxtRule s_dxt4{16,          IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT,     true,
                         &s_argb8888, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_PREMULTIPLIED};
constexpr DxtRule s_dxt5{16,          IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT, false,
                         &s_argb8888, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT};
constexpr DxtRule s_dxta{8,
                         IMG_DXT_ALPHA_INTERP,
                         IMG_DXT_MODE_ALPHA_ONLY,
                         false,
                         &s_dxtAlphaBox,
                         IMG_DXT_ALPHA_INTERP,
                         IMG_DXT_MODE_ALPHA_ONLY};
constexpr DxtRule s_dxtl{16,        IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT, false,
                         &s_dxtBox, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT};

// A pitch of 0 stands for the packed pitch: whole blocks, at least one to a row.
size_t DxtPitch(size_t pitch, uint32_t width, unsigned blockBytes) {
    if (!pitch)
        ImgBltCalcPitches(blockBytes / 2, ImgDims{4, 4}, width, 1, &pitch);
    return pitch;
}

void DxtDecode(const DxtRule& rule, uint32_t* texels, const uint8_t* block) {
    ImgDxtDecodeBlock(texels, block, rule.decodeKind, rule.decodeMode);
    if (rule.unpremultiply)
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
            texels[i] = ImgMipUnpremultiply(texels[i]);
}

void DxtEncode(const DxtRule& rule, uint8_t* dest, uint32_t* texels) {
    uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, texels, rule.encodeKind, rule.encodeMode);
    MemCopy(dest, words, count * sizeof(uint32_t));
}

// Builds each destination block from its parts: four quadrants when both sides halve,
// else two halves along the halving side, each part reduced from one source block. A
// part whose position lies outside the level reuses the block decoded last, so a level
// 2 pixels wide repeats its left half and one 2 pixels high its upper right quadrant.
void DxtShrink(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
               size_t sourcePitch, bool halveX, bool halveY) {
    const DxtRule& rule = *(const DxtRule*)ops->rule;
    destPitch = DxtPitch(destPitch, dims.x, rule.blockBytes);
    sourcePitch = DxtPitch(sourcePitch, halveX ? dims.x * 2 : dims.x, rule.blockBytes);
    uint32_t decoded[IMG_DXT_TEXELS] = {};
    for (uint32_t y = 0; y < dims.y; y += 4) {
        const uint8_t* sourceRow = (const uint8_t*)source + (size_t)(y / 4) * (halveY ? 2 : 1) * sourcePitch;
        uint8_t* out = (uint8_t*)dest + (size_t)(y / 4) * destPitch;
        for (uint32_t x = 0; x < dims.x; x += 4, out += rule.blockBytes) {
            uint32_t block[IMG_DXT_TEXELS];
            for (unsigned part = 0; part < 4; ++part) {
                unsigned qx = part & 1, qy = part >> 1;
                if ((qx && !halveX) || (qy && !halveY))
                    continue;
                if (x + 2 * qx < dims.x && y + 2 * qy < dims.y) {
                    size_t column = halveX ? (x / 4) * 2 + qx : x / 4;
                    DxtDecode(rule, decoded, sourceRow + qy * sourcePitch + column * rule.blockBytes);
                }
                for (unsigned j = 0; j < 4; ++j)
                    for (unsigned i = 0; i < 4; ++i) {
                        if ((halveX ? i / 2 : 0) != qx || (halveY ? j / 2 : 0) != qy)
                            continue;
                        // Texel (i, j) of the part, read at row 0 of the source block's pair.
                        const uint8_t* row0 = (const uint8_t*)&decoded[(halveY ? (j % 2) * 2 : j) * 4];
                        uint32_t p[4];
                        unsigned n = Gather(p, row0, row0 + 16, halveX ? i % 2 : i, halveX, halveY, 4);
                        block[j * 4 + i] = Reduce(*rule.reduce, p, n);
                    }
            }
            DxtEncode(rule, out, block);
        }
    }
}

void DxtShrinkXY(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
                 size_t sourcePitch) {
    DxtShrink(ops, dest, destPitch, dims, source, sourcePitch, true, true);
}
void DxtShrinkX(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
                size_t sourcePitch) {
    DxtShrink(ops, dest, destPitch, dims, source, sourcePitch, true, false);
}
void DxtShrinkY(const ImgMipShrinkOps* ops, void* dest, size_t destPitch, ImgDims dims, const void* source,
                size_t sourcePitch) {
    DxtShrink(ops, dest, destPitch, dims, source, sourcePitch, false, true);
}

// ---- the registry --------------------------------------------------------------------

constexpr ImgMipShrinkOps Packed(const PackedRule* rule) {
    return {PackedShrinkXY, PackedShrinkX, PackedShrinkY, rule};
}
constexpr ImgMipShrinkOps Dxt(const DxtRule* rule) {
    return {DxtShrinkXY, DxtShrinkX, DxtShrinkY, rule};
}

constexpr ImgMipShrinkOps s_opsArgb8888 = Packed(&s_argb8888);
constexpr ImgMipShrinkOps s_opsArgb4444 = Packed(&s_argb4444);
constexpr ImgMipShrinkOps s_opsArgb1555 = Packed(&s_argb1555);
constexpr ImgMipShrinkOps s_opsRgb888 = Packed(&s_rgb888);
constexpr ImgMipShrinkOps s_opsRgb565 = Packed(&s_rgb565);
constexpr ImgMipShrinkOps s_opsRgb555 = Packed(&s_rgb555);
constexpr ImgMipShrinkOps s_opsAl88 = Packed(&s_al88);
constexpr ImgMipShrinkOps s_opsAl44 = Packed(&s_al44);
constexpr ImgMipShrinkOps s_opsByte = Packed(&s_byte);
constexpr ImgMipShrinkOps s_opsDxt1 = Dxt(&s_dxt1);
constexpr ImgMipShrinkOps s_opsDxt2 = Dxt(&s_dxt2);
constexpr ImgMipShrinkOps s_opsDxt3 = Dxt(&s_dxt3);
constexpr ImgMipShrinkOps s_opsDxt4 = Dxt(&s_dxt4);
constexpr ImgMipShrinkOps s_opsDxt5 = Dxt(&s_dxt5);
constexpr ImgMipShrinkOps s_opsDxta = Dxt(&s_dxta);
constexpr ImgMipShrinkOps s_opsDxtl = Dxt(&s_dxtl);

// The registry and its objects live in static storage and are constructed by the
// start-up step, not by global constructors; registered in this order.
struct MipRegistry {
    THash<ImgMipShrink> table{HASH_OFFSET(ImgMipShrink, m_link)};
    ImgMipShrink objects[18] = {
        {GR_FORMAT_ARGB8888, &s_opsArgb8888, {}}, {GR_FORMAT_XRGB8888, &s_opsArgb8888, {}},
        {GR_FORMAT_ARGB4444, &s_opsArgb4444, {}}, {GR_FORMAT_ARGB1555, &s_opsArgb1555, {}},
        {GR_FORMAT_RGB888, &s_opsRgb888, {}},     {GR_FORMAT_RGB565, &s_opsRgb565, {}},
        {GR_FORMAT_RGB555, &s_opsRgb555, {}},     {GR_FORMAT_AL88, &s_opsAl88, {}},
        {GR_FORMAT_AL44, &s_opsAl44, {}},         {GR_FORMAT_AL8, &s_opsByte, {}},
        {GR_FORMAT_L8, &s_opsByte, {}},           {GR_FORMAT_A8, &s_opsByte, {}},
        {GR_FORMAT_DXT1, &s_opsDxt1, {}},         {GR_FORMAT_DXT2, &s_opsDxt2, {}},
        {GR_FORMAT_DXT3, &s_opsDxt3, {}},         {GR_FORMAT_DXT4, &s_opsDxt4, {}},
        {GR_FORMAT_DXT5, &s_opsDxt5, {}},         {GR_FORMAT_DXTA, &s_opsDxta, {}},
    };
    ImgMipShrink dxtl{GR_FORMAT_DXTL, &s_opsDxtl, {}};
};
alignas(MipRegistry) unsigned char s_registryStorage[sizeof(MipRegistry)];
MipRegistry* s_registry;

bool ShrinkMatches(const ImgMipShrink* shrink, const uint32_t& format) {
    return shrink->m_format == format;
}

} // namespace

uint32_t ImgMipUnpremultiply(uint32_t texel) {
    uint32_t alpha = texel >> 24;
    if (alpha == 0)
        return texel;
    uint32_t out = texel & 0xff000000;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        uint32_t c = ((texel >> shift) & 0xff) * 255 / alpha;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

uint32_t ImgMipAverage4(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    const uint32_t p[4] = {p0, p1, p2, p3};
    return ReduceWeighted(s_argb8888, p, 4);
}

uint32_t ImgMipAverage2(uint32_t p0, uint32_t p1) {
    const uint32_t p[2] = {p0, p1};
    return ReduceWeighted(s_argb8888, p, 2);
}

const ImgMipShrink* ImgMipFind(uint32_t format) {
    if (!s_registry)
        return nullptr;
    THashKeyVal<uint32_t> key{format, HashKeyDword(format)};
    return s_registry->table.Find(key, ShrinkMatches);
}

void ImgMipStartup() {
    if (s_registry)
        return;
    s_registry = new (s_registryStorage) MipRegistry;
    for (ImgMipShrink& shrink : s_registry->objects)
        s_registry->table.Add(&shrink, HashKeyDword(shrink.m_format));
    s_registry->table.Add(&s_registry->dxtl, HashKeyDword(s_registry->dxtl.m_format));
}

void ImgMipShutdown() {
    if (!s_registry)
        return;
    s_registry->~MipRegistry();
    s_registry = nullptr;
}

bool ImgMipHasRule(unsigned format) {
    return ImgMipFind(format) != nullptr;
}

void ImgMipGenerate(void* const* levels, unsigned format, ImgDims dims, const size_t* pitches, unsigned levelsProvided,
                    unsigned levelsRequested) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    if ((ImgFmtClassify(format) & IMG_FMT_PALETTED) || !levelsProvided || levelsProvided > levelsRequested)
        return;
    const ImgMipShrink* shrink = ImgMipFind(format);
    if (!shrink) {
        ASSERT_UNREACHABLE("shrink");
        return;
    }
    ASSERT(levels);
    if (!levels)
        return;

    unsigned shift = levelsProvided - 1;
    ImgDims prevDims{shift < 32 ? dims.x >> shift : 0, shift < 32 ? dims.y >> shift : 0};
    prevDims.x = prevDims.x ? prevDims.x : 1;
    prevDims.y = prevDims.y ? prevDims.y : 1;
    size_t sourcePitch = pitches ? pitches[levelsProvided - 1] : 0;
    for (unsigned level = levelsProvided; level < levelsRequested; ++level) {
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        if ((prevDims.x != 1 && (prevDims.x & 1)) || (prevDims.y != 1 && (prevDims.y & 1)))
            return;
        ImgDims nextDims{prevDims.x > 1 ? prevDims.x / 2 : 1, prevDims.y > 1 ? prevDims.y / 2 : 1};
        size_t destPitch = pitches ? pitches[level] : 0;
        const ImgMipShrinkOps* ops = shrink->m_ops;
        if (nextDims.x < prevDims.x) {
            ImgMipShrinkFn fn = nextDims.y < prevDims.y ? ops->ShrinkXY : ops->ShrinkX;
            fn(ops, levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
        } else {
            ASSERT(prevDims.y > nextDims.y);
            if (prevDims.y <= nextDims.y)
                return;
            ops->ShrinkY(ops, levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
        }
        prevDims = nextDims;
        sourcePitch = destPitch;
    }
}
