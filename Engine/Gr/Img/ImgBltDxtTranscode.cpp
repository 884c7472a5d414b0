// ImgBltDxtTranscode: the blit routines between two block formats, block by block,
// without the detour through ARGB 8888: most copy the colour block and re-express the
// alpha; DXT3 and DXTL into DXT1 decode and encode only the blocks their short cuts
// (whole alpha words compared before any decoding) do not settle.
//
// Guarantees: each source block yields the destination block at the same place;
// colour blocks that are copied are copied byte for byte; the two updates under
// GR_BLT_PRESERVE_DEST_RGB write only the first 8 bytes of each destination block.
// Nothing is allocated.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include <cstring>

namespace {

uint32_t Word(const uint8_t* p, unsigned index) {
    uint32_t v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

void PutWords(uint8_t* p, uint32_t a, uint32_t b) {
    std::memcpy(p, &a, 4);
    std::memcpy(p + 4, &b, 4);
}

// Walks both images block by block; `convert` gets the destination and source blocks.
template <class Convert>
void TranscodeWalk(uint8_t* dest, size_t destPitch, size_t destBlock, const uint8_t* source, size_t sourcePitch,
                   size_t sourceBlock, ImgDims dims, Convert convert) {
    const uint32_t blocks = (dims.x + 3) / 4, rows = (dims.y + 3) / 4;
    for (uint32_t r = 0; r < rows; ++r, dest += destPitch, source += sourcePitch)
        for (uint32_t b = 0; b < blocks; ++b)
            convert(dest + b * destBlock, source + b * sourceBlock);
}

#define TRANSCODE_ROUTINE(name)                                                                                        \
    void name(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,                  \
              const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims)

// The alpha (0 to 255) of each texel of an interpolated alpha block.
void InterpAlphas(uint32_t* alphas, const uint8_t* alphaBlock) {
    uint32_t texels[IMG_DXT_TEXELS] = {};
    ImgDxtDecodeAlphaInterp(texels, alphaBlock);
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
        alphas[i] = texels[i] >> 24;
}

// An explicit alpha block (2 words) of 4-bit alphas (alpha x 15 + 128) / 255.
void ExplicitFromInterp(uint8_t* out, const uint8_t* alphaBlock) {
    uint32_t alphas[IMG_DXT_TEXELS];
    InterpAlphas(alphas, alphaBlock);
    uint64_t field = 0;
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
        field |= (uint64_t)((alphas[i] * 15 + 128) / 255) << (4 * i);
    std::memcpy(out, &field, 8);
}

TRANSCODE_ROUTINE(Dxt3FromDxt1) {
    TranscodeWalk(dest, destPitch, 16, source, sourcePitch, 8, dims, [](uint8_t* d, const uint8_t* s) {
        uint64_t field = ~(uint64_t)0;
        if (!ImgBltDxtFourColours(s)) {
            const uint32_t indices = Word(s, 1);
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
                if (((indices >> (2 * i)) & 3) == 3)
                    field &= ~((uint64_t)15 << (4 * i));
        }
        std::memcpy(d, &field, 8);
        std::memcpy(d + 8, s, 8);
    });
}

TRANSCODE_ROUTINE(Dxt5FromDxt1) {
    TranscodeWalk(dest, destPitch, 16, source, sourcePitch, 8, dims, [](uint8_t* d, const uint8_t* s) {
        if (ImgBltDxtFourColours(s)) {
            PutWords(d, 0xffffffff, 0xffffffff); // alpha0 = alpha1 = 255, every index 7
        } else {
            uint32_t texels[IMG_DXT_TEXELS];
            const uint32_t indices = Word(s, 1);
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
                texels[i] = ((indices >> (2 * i)) & 3) == 3 ? 0 : 0xff000000;
            uint32_t alphaBlock[2];
            ImgDxtEncodeAlpha(alphaBlock, texels);
            PutWords(d, alphaBlock[0], alphaBlock[1]);
        }
        std::memcpy(d + 8, s, 8);
    });
}

TRANSCODE_ROUTINE(Dxt1FromDxt3) {
    TranscodeWalk(dest, destPitch, 8, source, sourcePitch, 16, dims, [](uint8_t* d, const uint8_t* s) {
        const ImgBltAlphaClass alpha = ImgBltDxtAlphaClass(s, false);
        if (alpha == IMG_BLT_ALPHA_OPAQUE && ImgBltDxtColoursReadAlikeInDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8);
            return;
        }
        if (alpha == IMG_BLT_ALPHA_TRANSPARENT) {
            // Every texel transparent: a three-colour block of index 3 throughout.
            const uint32_t color0 = Word(s, 2) & 0xffff;
            PutWords(d, color0 | color0 << 16, 0xffffffff);
            return;
        }
        uint32_t texels[IMG_DXT_TEXELS];
        ImgBltDxtDecodeTexels(texels, s, GR_FORMAT_DXT3);
        ImgBltDxtEncodeColorBlock(d, texels, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
    });
}

TRANSCODE_ROUTINE(Dxt3FromDxt5) {
    TranscodeWalk(dest, destPitch, 16, source, sourcePitch, 16, dims, [](uint8_t* d, const uint8_t* s) {
        ExplicitFromInterp(d, s);
        std::memcpy(d + 8, s + 8, 8);
    });
}

TRANSCODE_ROUTINE(Dxt1FromDxtl) {
    TranscodeWalk(dest, destPitch, 8, source, sourcePitch, 16, dims, [](uint8_t* d, const uint8_t* s) {
        const ImgBltAlphaClass intensity = ImgBltDxtAlphaClass(s, true);
        if (intensity == IMG_BLT_ALPHA_OPAQUE && ImgBltDxtColoursReadAlikeInDxt1(s + 8)) {
            std::memcpy(d, s + 8, 8); // full intensity: the colour as it stands
            return;
        }
        if (intensity == IMG_BLT_ALPHA_TRANSPARENT) {
            PutWords(d, 0x00000001, 0x55555555); // zero intensity: black, index 1 throughout
            return;
        }
        // Colour with the intensity as alpha, encoded opaque and premultiplied.
        uint32_t texels[IMG_DXT_TEXELS];
        ImgDxtDecodeBlock(texels, s, IMG_DXT_ALPHA_INTERP, IMG_DXT_MODE_STRAIGHT);
        ImgBltDxtEncodeColorBlock(d, texels, IMG_DXT_ALPHA_NONE, IMG_DXT_MODE_PREMULTIPLIED);
    });
}

TRANSCODE_ROUTINE(Dxt5FromDxta) {
    TranscodeWalk(dest, destPitch, 16, source, sourcePitch, 8, dims, [](uint8_t* d, const uint8_t* s) {
        std::memcpy(d, s, 8);
        PutWords(d + 8, 0xfffeffff, 0); // color0 0xFFFF, color1 0xFFFE, every texel white
    });
}

TRANSCODE_ROUTINE(Dxt3AlphaFromDxta) {
    TranscodeWalk(dest, destPitch, 16, source, sourcePitch, 8, dims,
                  [](uint8_t* d, const uint8_t* s) { ExplicitFromInterp(d, s); });
}

TRANSCODE_ROUTINE(Dxt5AlphaFromDxta) {
    TranscodeWalk(dest, destPitch, 16, source, sourcePitch, 8, dims,
                  [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); });
}

#undef TRANSCODE_ROUTINE

constexpr uint32_t KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;

} // namespace

bool ImgBltDxtFourColours(const uint8_t* colorBlock) {
    const uint32_t endpoints = Word(colorBlock, 0);
    return (endpoints & 0xffff) > (endpoints >> 16);
}

bool ImgBltDxtColoursReadAlikeInDxt1(const uint8_t* colorBlock) {
    const uint32_t indices = Word(colorBlock, 1);
    return ImgBltDxtFourColours(colorBlock) || !(indices & (indices >> 1) & 0x55555555);
}

ImgBltAlphaClass ImgBltDxtAlphaClass(const uint8_t* alphaBlock, bool interpolated) {
    uint64_t field;
    std::memcpy(&field, alphaBlock, 8);
    if (!interpolated) {
        if (field == ~(uint64_t)0)
            return IMG_BLT_ALPHA_OPAQUE;
        return field ? IMG_BLT_ALPHA_MIXED : IMG_BLT_ALPHA_TRANSPARENT;
    }
    const uint32_t a0 = field & 0xff, a1 = (field >> 8) & 0xff;
    const uint64_t indices = field >> 16;
    constexpr uint64_t kAll0 = 0, kAll1 = 0x249249249249, kAll7 = 0xffffffffffff;
    if ((a0 == 255 && indices == kAll0) || (a0 <= a1 && indices == kAll7))
        return IMG_BLT_ALPHA_OPAQUE;
    if ((a1 == 0 && indices == kAll1) || (a0 == 0 && indices == kAll0))
        return IMG_BLT_ALPHA_TRANSPARENT;
    return IMG_BLT_ALPHA_MIXED;
}

const ImgBltRow g_imgBltDxtTranscodeRows[] = {
    {GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, Dxt3FromDxt1},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, Dxt5FromDxt1},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, Dxt1FromDxt3},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, Dxt3FromDxt5},
    {GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, Dxt1FromDxtl},
    {GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, Dxt5FromDxta},
    {GR_FORMAT_DXT3, GR_FORMAT_DXTA, KEEP_RGB, Dxt3AlphaFromDxta},
    {GR_FORMAT_DXT5, GR_FORMAT_DXTA, KEEP_RGB, Dxt5AlphaFromDxta},
};
const unsigned g_imgBltDxtTranscodeRowCount = sizeof(g_imgBltDxtTranscodeRows) / sizeof(g_imgBltDxtTranscodeRows[0]);
