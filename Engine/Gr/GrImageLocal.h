// GrImageLocal: the image functions' insides shared with the texture module and the
// tests: the codec and encoder tables (filled with the image library's codecs at
// start-up; tests may replace a slot), the level conversion the image functions and
// textures run on, and the report of conversions without a direct routine.
#pragma once

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <cstddef>
#include <cstdint>

// ---- codecs --------------------------------------------------------------------------------
// Slots in the order the loaders try them.
enum : unsigned {
    GR_IMAGE_CODEC_KTEX = 0, // KTEX and KTTX
    GR_IMAGE_CODEC_DDS = 1,
    GR_IMAGE_CODEC_BMP = 2,
    GR_IMAGE_CODEC_DCX = 3,
    GR_IMAGE_CODEC_PCX = 4,
    GR_IMAGE_CODEC_PSD = 5,
    GR_IMAGE_CODEC_TGA = 6,
    GR_IMAGE_CODECS = 7,
};
// What an identify routine says a file holds.
enum : unsigned {
    GR_IMAGE_KIND_PLAIN = 1,
    GR_IMAGE_KIND_CUBE = 2,
};

struct GrImageCodec {
    // 1 when the bytes are this codec's, with the format, level-0 dims, the levels the
    // file holds (at least 1) and the kind. Never asserts on the bytes.
    int (*identify)(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind);
    // Decodes what identify accepted into a block of the full chain (palette area for
    // P 8). The values are identify's.
    void (*decode)(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levels, void* const* bits,
                   uint32_t* palette);
    // The cube form: six faces (may be null when the codec has no cube maps).
    void (*decodeCube)(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levels,
                       void** const* faces);
};
// Replaces a slot's codec (a null identify empties it) and returns the previous one.
GrImageCodec GrImageSetCodec(unsigned slot, const GrImageCodec& codec);

// ---- encoders ------------------------------------------------------------------------------
enum : unsigned {
    GR_IMAGE_ENCODER_KTEX = 0,
    GR_IMAGE_ENCODER_KTTX = 1,
    GR_IMAGE_ENCODER_BMP = 2,
    GR_IMAGE_ENCODER_DCX = 3,
    GR_IMAGE_ENCODER_DDS = 4,
    GR_IMAGE_ENCODER_JPG = 5,
    GR_IMAGE_ENCODER_PCX = 6,
    GR_IMAGE_ENCODER_PSD = 7,
    GR_IMAGE_ENCODER_RAW = 8,
    GR_IMAGE_ENCODER_RLE = 9,
    GR_IMAGE_ENCODER_TGA = 10,
    GR_IMAGE_ENCODERS = 11,
};
typedef int (*GrImageEncoderProc)(void* const* bits, const uint32_t* palette, unsigned format, ImgDims dims,
                                  unsigned levels, TArray<uint8_t>* out);
GrImageEncoderProc GrImageSetEncoder(unsigned slot, GrImageEncoderProc encoder);
// The slot an extension (or file name) selects; GR_IMAGE_ENCODERS for none.
unsigned GrImageEncoderForName(const char16_t* filename);

void GrImageStartup();

// ---- conversions ---------------------------------------------------------------------------
// Whole images of equal dims, level by level, through the image library's blits, in
// parts when the chain is longer than one blit takes. passes: the most any part
// needed (2 when a conversion went through ARGB 8888).
void GrImageConvertLevels(void* const* destBits, const uint32_t* destPalette, unsigned destFormat,
                          const size_t* destPitches, const void* const* sourceBits, const uint32_t* sourcePalette,
                          unsigned sourceFormat, const size_t* sourcePitches, ImgDims dims, unsigned levels,
                          uint32_t bltFlags, unsigned* passes);
// A packed pixel of 1 to 4 bytes, least significant byte first.
inline uint32_t LoadLeN(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= (uint32_t)p[i] << (8 * i);
    return v;
}
inline void StoreLeN(uint8_t* p, unsigned bytes, uint32_t v) {
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
// The developer trace of a conversion that needed two passes.
void GrImageReportSlow(const char* caller, unsigned destFormat, unsigned sourceFormat);
