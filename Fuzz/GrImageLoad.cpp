// Fuzz target for the graphics core's image loader, which reads image files as they
// arrive from the data archive or the disk.
//
// Input: a whole image file, given to GrImageLoadFromMemory with the codecs registered
// at start-up. The loader must load or refuse: on refusal every output must be cleared
// (null bits and palette, no format, 0 x 0, no levels); on success the outputs must
// describe a block the allocator lays out. A first call asks for the format and size
// only, so images above a few MiB are skipped before their block is allocated. A
// "KTEX" file that loads is also given to the mip completion, whose result must load
// with at least the levels the file had. Seeds
// come from the test builder (Tests/Fixtures/KtexWriter.h, GrImageLoadSeeds).
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Fuzz/FuzzFrames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr uint64_t MAX_FUZZ_IMAGE_BYTES = 4u << 20;
bool s_started;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    s_started = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!s_started)
        LLVMFuzzerInitialize(nullptr, nullptr);
    // A copy of its own size, so a read past the end is caught.
    std::vector<uint8_t> file(data, data + size);
    unsigned format = 99, levels = 99;
    ImgDims dims{99, 99};
    if (!GrImageLoadFromMemory(file.size(), file.data(), nullptr, nullptr, &format, &dims, &levels)) {
        if (format != GR_FORMATS || dims.x || dims.y || levels)
            abort();
        return 0;
    }
    if (format >= GR_FORMATS || !dims.x || !dims.y || !levels || levels > GrImageCalcLevelCount(dims))
        abort();
    if (ImgMemCalcSize(format, dims, 0, true) > MAX_FUZZ_IMAGE_BYTES)
        return 0;
    void** bits = (void**)1;
    uint32_t* palette = (uint32_t*)1;
    const int result = GrImageLoadFromMemory(file.size(), file.data(), &bits, &palette, &format, &dims, &levels);
    if (!result) {
        if (bits || palette || format != GR_FORMATS || dims.x || dims.y || levels)
            abort();
        return 0;
    }
    if (!bits || ((ImgFmtClassify(format) & IMG_FMT_PALETTED) != 0) != (palette != nullptr))
        abort();
    GrImageFree(bits);
    // A stored texture that loads also completes its chain, and the result loads again
    // with every level.
    if (file.size() >= 4 && !memcmp(file.data(), "KTEX", 4)) {
        TArray<uint8_t> completed;
        if (GrImageKtexCompleteMips((uint32_t)file.size(), file.data(), &completed, nullptr)) {
            unsigned completedLevels = 0;
            ImgDims completedDims{0, 0};
            if (!ImgKtexIdentify(completed.Data(), completed.Count(), &format, &completedDims, &completedLevels) ||
                completedDims.x != dims.x || completedDims.y != dims.y || completedLevels < levels)
                abort();
        }
    }
    return 0;
}
