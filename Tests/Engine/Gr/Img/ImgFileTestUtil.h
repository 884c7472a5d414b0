// ImgFileTestUtil: what the image file codec tests share: identify and decode through
// a codec into levels of their exact size (each its own heap block, so ASan sees any
// stray write), pixels as ARGB 8888 through the library's own pixel conversion, the
// reference decoder (stb_image) on the same bytes, and a capture of the log.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ImgFileDecoded {
    int ok = 0;
    unsigned format = GR_FORMATS;
    ImgDims dims{0, 0};
    unsigned levels = 0;
    std::vector<ImgFileBytes> bits; // per level, exactly its size
    std::vector<uint32_t> palette;  // 256 entries for P 8

    // Level 0 as ARGB 8888 values, top row first.
    std::vector<uint32_t> Argb() const;
};

// Identifies with `identify` and, on 1, decodes with `decode` into levels filled with
// `fill`.
ImgFileDecoded ImgFileDecode(ImgIdentifyProc identify, ImgDecodeProc decode, const ImgFileBytes& file,
                             uint8_t fill = 0xCD);

// stb_image's reading of the same bytes as ARGB 8888 (empty when it refuses them).
std::vector<uint32_t> ImgFileStbArgb(const ImgFileBytes& file, int* width, int* height);

// A file saved by a save operation (empty when it answered 0).
ImgFileBytes ImgFileSave(ImgSaveProc save, const std::vector<ImgFileBytes>& levels, const uint32_t* palette,
                         unsigned format, ImgDims dims, unsigned levelCount);

// Log lines written while it lives.
class ImgFileLogCapture {
public:
    ImgFileLogCapture();
    ~ImgFileLogCapture();
    bool Saw(const char16_t* text) const;

private:
    static void Sink(int, const char16_t* text);
};
