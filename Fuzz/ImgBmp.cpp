// Fuzz target for the BMP reader (plain, bit-field and RLE8 files): a whole file
// through identify and decode (see FuzzImgFile.h). Seeds come from the fixture writer
// and the savers (Tests/Engine/Gr/Img/ImgFileSeedTest.cpp).
#include "Fuzz/FuzzImgFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzImgFile(ImgBmpIdentify, ImgBmpDecode, data, size);
    return 0;
}
