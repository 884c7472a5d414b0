// Fuzz target for the DDS reader: a whole file through identify and the 2-D decode
// (see FuzzImgFile.h), and a cube file also through the cube decode, whose faces
// identify does not size. Seeds come from the fixture writer and the saver
// (Tests/Engine/Gr/Img/ImgFileSeedTest.cpp).
#include "Fuzz/FuzzImgFile.h"

namespace {
int Identify2d(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels) {
    unsigned kind;
    return ImgDdsIdentify(data, bytes, format, dims, levels, &kind);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzImgFile(Identify2d, ImgDdsDecode, data, size);
    std::vector<uint8_t> file(data, data + size);
    unsigned format = GR_FORMATS, levels = 0, kind = 0;
    ImgDims dims{0, 0};
    if (!ImgDdsIdentify(file.data(), file.size(), &format, &dims, &levels, &kind) || kind != IMG_DDS_KIND_CUBE)
        return 0;
    if (ImgMemCalcCubeSize(format, dims, 0) > FUZZ_IMG_MAX_IMAGE_BYTES)
        return 0;
    void*** cube = ImgMemAllocCube(format, dims, 0);
    if (!cube)
        abort();
    ImgDdsDecodeCube(file.data(), file.size(), format, dims, levels, cube);
    MemFree(cube);
    return 0;
}
