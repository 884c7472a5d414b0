// PlatGdi: text into 32-bit buffers through the platform layer's built-in font.
//
// The font back end draws into 3-byte pixels (blue, green, red); text goes into a
// scratch buffer of that kind the size of the DIB and is widened into the DIB's
// 32-bit pixels wherever it wrote, so the black background stays black.
#include "Platform/Gdi/PlatGdi.h"

#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsWindow.h"

#include <cstring>
#include <new>
#include <vector>

struct PlatGdiDib {
    unsigned width, height;
    std::vector<uint32_t> bits;
};

struct PlatGdiFont {
    char face[32];
    void* backEndFont;
};

namespace {
constexpr unsigned kMaxSide = 8192;
constexpr uint32_t kWhite = 0xFFFFFF;
} // namespace

PlatGdiDib* PlatGdiCreateDib(unsigned width, unsigned height) {
    if (!width || !height || width > kMaxSide || height > kMaxSide)
        return nullptr;
    PlatGdiDib* dib = new (std::nothrow) PlatGdiDib{width, height, {}};
    if (dib)
        dib->bits.assign((size_t)width * height, 0);
    return dib;
}

void PlatGdiDeleteDib(PlatGdiDib* dib) {
    delete dib;
}

const uint32_t* PlatGdiDibBits(const PlatGdiDib* dib) {
    return dib ? dib->bits.data() : nullptr;
}

PlatGdiFont* PlatGdiCreateFont(const char* face, unsigned height) {
    const OsWindowFontBackEnd* backEnd = OsWindowGetBuiltInFontBackEnd();
    void* backEndFont = backEnd->create(height, false, false);
    if (!backEndFont)
        return nullptr;
    PlatGdiFont* font = new PlatGdiFont{};
    strncpy(font->face, face ? face : "", sizeof(font->face) - 1);
    font->backEndFont = backEndFont;
    return font;
}

void PlatGdiDeleteFont(PlatGdiFont* font) {
    if (!font)
        return;
    OsWindowGetBuiltInFontBackEnd()->destroy(font->backEndFont);
    delete font;
}

const char* PlatGdiFontFace(const PlatGdiFont* font) {
    return font ? font->face : "";
}

void PlatGdiTextOut(PlatGdiDib* dib, PlatGdiFont* font, int x, int y, const char16_t* text) {
    if (!dib || !font || !text)
        return;
    char narrow[512];
    const unsigned bytes = OsStrToNarrow(narrow, text, sizeof(narrow));
    std::vector<uint8_t> scratch((size_t)dib->width * dib->height * 3, 0);
    const OsWindowRect clip = {0, 0, (int32_t)dib->width, (int32_t)dib->height};
    OsWindowGetBuiltInFontBackEnd()->draw(font->backEndFont, scratch.data(), dib->width, dib->height, x, y, narrow,
                                          bytes, kWhite, &clip);
    for (size_t i = 0; i < dib->bits.size(); ++i) {
        const uint8_t* p = &scratch[i * 3];
        if (p[0] | p[1] | p[2])
            dib->bits[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    }
}
