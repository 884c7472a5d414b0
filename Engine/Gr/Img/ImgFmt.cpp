// ImgFmt: the 23 pixel formats of the image library: their static properties, their
// classification flags, lookup of a packed format by channel masks and conversion of
// one packed pixel between formats.
//
// Everything is a constant table indexed by the format number; nothing is computed or
// allocated at run time. A format number of GR_FORMATS or more is reported and
// answered with a safe value; no table is read past its last row.
#include "Engine/Gr/Img/Img.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {

enum : unsigned { CH_BLUE, CH_GREEN, CH_RED, CH_ALPHA, CHANNELS };

struct FormatRow {
    const char16_t* name;
    uint8_t bitsPerPixel;
    uint8_t alphaBits;
    uint8_t luminanceBits;
    uint8_t widths[CHANNELS]; // blue, green, red, alpha from bit 0
};

// clang-format off
constexpr FormatRow s_format[GR_FORMATS] = {
    {u"ARGB 8888", 32, 8, 0, {8, 8, 8, 8}},
    {u"XRGB 8888", 32, 8, 0, {8, 8, 8, 0}}, // the top byte is unused alpha
    {u"ARGB 4444", 16, 4, 0, {4, 4, 4, 4}},
    {u"ARGB 1555", 16, 1, 0, {5, 5, 5, 1}},
    {u"RGB 888",   24, 0, 0, {8, 8, 8, 0}},
    {u"RGB 565",   16, 0, 0, {5, 6, 5, 0}},
    {u"RGB 555",   16, 0, 0, {5, 5, 5, 0}},
    {u"R 32F",     32, 0, 0, {0, 0, 32, 0}}, // one float
    {u"AL 88",     16, 8, 8, {0, 0, 8, 8}},  // luminance low byte, alpha high byte
    {u"AL 44",      8, 4, 4, {0, 0, 4, 4}},
    {u"AL 8",       8, 8, 8, {0, 0, 8, 0}},  // one byte that is luminance and alpha
    {u"L 8",        8, 0, 8, {0, 0, 8, 0}},
    {u"A 8",        8, 8, 0, {0, 0, 0, 8}},
    {u"P 8",        8, 1, 0, {0, 0, 0, 0}},  // index into 256 ARGB 8888 entries
    {u"VU 88",     16, 0, 0, {0, 0, 0, 0}},  // two signed bytes, fixed masks
    {u"DXT1",       4, 1, 0, {0, 0, 0, 0}},
    {u"DXT2",       8, 4, 0, {0, 0, 0, 0}},
    {u"DXT3",       8, 4, 0, {0, 0, 0, 0}},
    {u"DXT4",       8, 4, 0, {0, 0, 0, 0}},
    {u"DXT5",       8, 4, 0, {0, 0, 0, 0}},
    {u"DXTA",       4, 4, 0, {0, 0, 0, 0}},
    {u"DXTL",       8, 0, 0, {0, 0, 0, 0}},
    {u"DXTN",       8, 0, 0, {0, 0, 0, 0}},
};

constexpr uint32_t s_flags[GR_FORMATS] = {
    0xb2, 0x12, 0xb2, 0x72, 0x12, 0x12, 0x12, 0x100, 0x1a4, 0x1a4, 0x1a4, 0x104,
    0xa2, 0x78, 0x400, 0x71, 0xb1, 0xb1, 0xb1, 0xb1, 0xa1, 0x11, 0x201,
};
// clang-format on

constexpr uint32_t WidthMask(unsigned width) {
    return (uint32_t)((UINT64_C(1) << width) - 1); // 64-bit: the float's width is 32
}

// In 64 bits: the float's single channel is 32 wide and the alpha after it starts at 32.
constexpr uint32_t ChannelMask(unsigned width, unsigned shift) {
    return (uint32_t)(((UINT64_C(1) << width) - 1) << shift);
}

constexpr ImgChannelMasks MasksFromWidths(unsigned format) {
    const uint8_t* w = s_format[format].widths;
    return {ChannelMask(w[CH_BLUE], 0), ChannelMask(w[CH_GREEN], w[CH_BLUE]),
            ChannelMask(w[CH_RED], w[CH_BLUE] + w[CH_GREEN]),
            ChannelMask(w[CH_ALPHA], w[CH_BLUE] + w[CH_GREEN] + w[CH_RED])};
}

constexpr ImgChannelMasks MasksOf(unsigned format) {
    if (format == GR_FORMAT_AL8)
        return {0, 0, 0xff, 0xff};
    if (format == GR_FORMAT_VU88)
        return {0, 0xff00, 0xff, 0};
    return MasksFromWidths(format);
}

struct MaskTable {
    ImgChannelMasks rows[GR_FORMATS];
};
constexpr MaskTable BuildMasks() {
    MaskTable t{};
    for (unsigned f = 0; f < GR_FORMATS; ++f)
        t.rows[f] = MasksOf(f);
    return t;
}
constexpr MaskTable s_masks = BuildMasks();

constexpr uint32_t PACKED = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;

// The pixel conversion knows channel widths 0, 1, 4, 5, 6 and 8, and every channel of
// a packed pixel starts below bit 32: prove both for every packed row.
constexpr bool PackedRowsConvertible() {
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        if (!(s_flags[f] & PACKED))
            continue;
        unsigned total = 0;
        for (unsigned c = 0; c < CHANNELS; ++c) {
            unsigned w = s_format[f].widths[c];
            if (total >= 32) // each channel's shift must stay below 32
                return false;
            if (w != 0 && w != 1 && w != 4 && w != 5 && w != 6 && w != 8)
                return false;
            total += w;
        }
        if (total > s_format[f].bitsPerPixel)
            return false;
    }
    return true;
}
static_assert(PackedRowsConvertible(), "packed formats use channel widths 0, 1, 4, 5, 6 and 8 only");

// Offsets of the widening (to 8 bits) and narrowing (from 8 bits) sub-tables by width.
constexpr unsigned PrecUpTo8(unsigned width) {
    return width == 4 ? IMG_PREC_UP_8_4 : width == 5 ? IMG_PREC_UP_8_5 : IMG_PREC_UP_8_6;
}
constexpr unsigned PrecDownFrom8(unsigned width) {
    return width == 4 ? IMG_PREC_DN_4_8 : width == 5 ? IMG_PREC_DN_5_8 : IMG_PREC_DN_6_8;
}

uint32_t DecodeChannel(unsigned width, uint32_t bits) {
    switch (width) {
        case 0:
            return 255; // a missing channel reads as full
        case 1:
            return bits ? 255 : 0;
        case 8:
            return bits;
        default:
            return g_imgPrecTable[PrecUpTo8(width) + bits];
    }
}

uint32_t EncodeChannel(unsigned width, uint32_t channel) {
    switch (width) {
        case 0:
            return 0;
        case 1:
            return channel >= 128 ? 1 : 0;
        case 8:
            return channel;
        default:
            return g_imgPrecTable[PrecDownFrom8(width) + channel];
    }
}

} // namespace

uint32_t ImgFmtClassify(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return format < GR_FORMATS ? s_flags[format] : 0;
}

unsigned ImgFmtGetBitsPerPixel(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return format < GR_FORMATS ? s_format[format].bitsPerPixel : 0;
}

unsigned ImgFmtGetAlphaBits(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return format < GR_FORMATS ? s_format[format].alphaBits : 0;
}

ImgDims ImgFmtGetBlockDims(unsigned format) {
    ASSERT(format < GR_FORMATS);
    if (format < GR_FORMATS && (s_flags[format] & IMG_FMT_COMPRESSED))
        return {4, 4};
    return {1, 1};
}

const char16_t* ImgFmtGetName(unsigned format) {
    ASSERT(format < GR_FORMATS);
    return format < GR_FORMATS ? s_format[format].name : u"";
}

ImgChannelMasks ImgFmtGetChannelMasks(unsigned format) {
    ASSERT(format < GR_FORMATS);
    if (format >= GR_FORMATS)
        return {0, 0, 0, 0};
    return s_masks.rows[format];
}

unsigned ImgFmtFindPacked(const ImgChannelMasks& masks, bool luminance) {
    const uint32_t wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        if (!(s_flags[f] & wanted))
            continue;
        const ImgChannelMasks& m = s_masks.rows[f];
        if (m.blue == masks.blue && m.green == masks.green && m.red == masks.red && m.alpha == masks.alpha)
            return f;
    }
    return GR_FORMATS;
}

uint32_t ImgFmtConvertPixel(unsigned destFormat, unsigned sourceFormat, uint32_t value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS)
        return 0;
    ASSERT(s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
    ASSERT(s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
    if (!(s_flags[destFormat] & PACKED) || !(s_flags[sourceFormat] & PACKED))
        return 0;

    uint32_t ch[CHANNELS];
    unsigned shift = 0;
    for (unsigned c = 0; c < CHANNELS; ++c) {
        unsigned width = s_format[sourceFormat].widths[c];
        ch[c] = DecodeChannel(width, (value >> shift) & WidthMask(width));
        shift += width;
    }
    if (sourceFormat == GR_FORMAT_AL8)
        ch[CH_ALPHA] = ch[CH_RED]; // one byte serves as luminance and alpha

    const bool sourceLum = s_flags[sourceFormat] & IMG_FMT_PACKED_LUMINANCE;
    const bool destLum = s_flags[destFormat] & IMG_FMT_PACKED_LUMINANCE;
    if (sourceLum && !destLum) {
        ch[CH_BLUE] = ch[CH_RED];
        ch[CH_GREEN] = ch[CH_RED];
    } else if (destLum && !sourceLum) {
        uint32_t grey = (ch[CH_RED] + ch[CH_GREEN] + ch[CH_BLUE]) / 3;
        ch[CH_RED] = ch[CH_GREEN] = ch[CH_BLUE] = grey;
    }

    uint32_t out = 0;
    shift = 0;
    for (unsigned c = 0; c < CHANNELS; ++c) {
        unsigned width = s_format[destFormat].widths[c];
        out |= EncodeChannel(width, ch[c]) << shift;
        shift += width;
    }
    return out;
}
