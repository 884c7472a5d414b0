// Fuzz target for the compressed texture reader, which reads texture files as they
// arrive from the data archive.
//
// Input: a whole texture file. Identify runs on it; when it accepts, the harness
// allocates the image as the graphics core's loader does (every level of the chain,
// from ImgMemAlloc) and decodes the identified levels into it. Images above a few MiB
// are skipped before allocating, so the fuzzer spends its time on parsing. Identify
// must never accept what decode then asserts on; the sanitizers report any read outside
// the input or write outside the image. Seeds come from the test builder
// (Tests/Fixtures/KtexWriter.h, KtexSeedFiles).
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Gr/Img/Img.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
constexpr uint64_t MAX_FUZZ_IMAGE_BYTES = 4u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of its own size, so a read past the end is caught.
    std::vector<uint8_t> file(data, data + size);
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims{0, 0};
    if (!ImgKtexIdentify(file.data(), file.size(), &format, &dims, &levels))
        return 0;
    if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN || !levels || levels > 16)
        abort();
    if (ImgMemCalcSize(format, dims, 0, false) > MAX_FUZZ_IMAGE_BYTES)
        return 0;
    void** image = ImgMemAlloc(format, dims, 0, nullptr);
    if (!image)
        abort();
    ImgKtexDecode(file.data(), file.size(), format, dims, levels, image, nullptr);
    MemFree(image);
    return 0;
}
