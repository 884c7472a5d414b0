// Fuzz target for the DXT block codec and the alpha sampler, which read the blocks of
// texture files as they arrive.
//
// Input: byte 0 picks the block format (DXT1 to DXTN, modulo 8), bytes 1 and 2 a level
// size for the sampler (1 to 16 texels a side), then block bytes. Every block decodes
// (any bit pattern is a block), its texels are encoded again and must keep the
// promises of their format (DXT1 transparency by the 128 threshold, exact extreme
// alphas in interpolated blocks); the bytes also serve as a DXT5 level to sample at
// every texel. The sanitizers report any read outside the input.
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Img/Img.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void CheckReencode(const uint32_t* texels, unsigned format) {
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    uint32_t source[16], work[16], words[IMG_DXT_MAX_BLOCK_WORDS], back[16];
    std::memcpy(source, texels, sizeof(source));
    std::memcpy(work, texels, sizeof(work));
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, work, alphaEnc, alphaMode);
    if (count != (format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 2u : 4u))
        abort();
    ImgDxtDecodeBlock(back, words, alphaEnc, alphaMode);
    for (unsigned i = 0; i < 16; ++i) {
        unsigned a = source[i] >> 24, b = back[i] >> 24;
        if (format == GR_FORMAT_DXT1 && b != (a < 128 ? 0u : 255u))
            abort();
        if ((format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA) && (a == 0 || a == 255) && a != b)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    unsigned format = GR_FORMAT_DXT1 + data[0] % 8;
    ImgDims dims{1u + data[1] % 16, 1u + data[2] % 16};
    data += 3;
    size -= 3;

    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    size_t blockBytes = format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
    for (size_t at = 0; at + blockBytes <= size; at += blockBytes) {
        // A block of its own size, so a read past it is caught.
        std::vector<uint8_t> block(data + at, data + at + blockBytes);
        uint32_t texels[16];
        ImgDxtDecodeBlock(texels, block.data(), alphaEnc, alphaMode);
        CheckReencode(texels, format);
    }

    size_t levelBytes = 16 * ((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    if (size >= levelBytes) {
        std::vector<uint8_t> level(data, data + levelBytes);
        for (unsigned y = 0; y < dims.y; ++y) {
            for (unsigned x = 0; x < dims.x; ++x) {
                MathVec2 uv{dims.x > 1 ? (float)x / (float)(dims.x - 1) : 0.0f,
                            dims.y > 1 ? (float)y / (float)(dims.y - 1) : 0.0f};
                if (ImgSampleUv(level.data(), GR_FORMAT_DXT5, dims, uv) > 255)
                    abort();
            }
        }
    }
    return 0;
}
