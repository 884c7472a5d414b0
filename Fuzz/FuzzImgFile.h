// FuzzImgFile: the body the image file codecs' fuzz targets share: identify a whole
// file and, when it accepts, allocate the image as the graphics core's loader does
// (every level of the chain, from ImgMemAlloc) and decode the identified levels into
// it, with the palette when the format has one and once more without it. Images above
// a few MiB are skipped before allocating, so the fuzzer spends its time on parsing.
// Identify must never accept what decode then asserts on; the sanitizers report any
// read outside the input or write outside the image.
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Gr/Img/Img.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

constexpr uint64_t FUZZ_IMG_MAX_IMAGE_BYTES = 4u << 20;

inline void FuzzImgFile(ImgIdentifyProc identify, ImgDecodeProc decode, const uint8_t* data, size_t size) {
    // A copy of its own size, so a read past the end is caught.
    std::vector<uint8_t> file(data, data + size);
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims{0, 0};
    if (!identify(file.data(), file.size(), &format, &dims, &levels))
        return;
    if (format >= GR_FORMATS || !dims.x || !dims.y || !levels || levels > ImgCalcLevelCount(dims))
        abort();
    if (ImgMemCalcSize(format, dims, 0, true) > FUZZ_IMG_MAX_IMAGE_BYTES)
        return;
    uint32_t* palette = nullptr;
    void** image = ImgMemAlloc(format, dims, 0, &palette);
    if (!image)
        abort();
    decode(file.data(), file.size(), format, dims, levels, image, palette);
    if (palette)
        decode(file.data(), file.size(), format, dims, levels, image, nullptr);
    MemFree(image);
}
