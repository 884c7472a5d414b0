// Fuzz target for the PCX reader: a whole file through identify and decode (see
// FuzzImgFile.h). Seeds come from the fixture writer and the saver
// (Tests/Engine/Gr/Img/ImgFileSeedTest.cpp).
#include "Fuzz/FuzzImgFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzImgFile(ImgPcxIdentify, ImgPcxDecode, data, size);
    return 0;
}
