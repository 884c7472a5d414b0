// UiCtlBtnArt: the game's button art written into a test archive, a flat face of its own
// colour with a light rim for every face art and a red, green, blue and yellow cell for
// the check-box images, so that pictures of screens show their skinned buttons.
#pragma once

#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <functional>
#include <string>

// An uncompressed 32-bit picture of the given size, each pixel from argb(x, y).
inline std::string UiTestArtDds(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& argb) {
    ImgFileBytes pixels;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = argb(x, y);
            pixels.insert(pixels.end(), {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24)});
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, w, h), pixels);
    return std::string(dds.begin(), dds.end());
}

// A 32x32 face of one colour inside a light one-pixel rim.
inline std::string UiTestFlatFace(uint32_t color) {
    return UiTestArtDds(32, 32, [=](uint32_t x, uint32_t y) -> uint32_t {
        return (x == 0 || y == 0 || x == 31 || y == 31) ? 0xFFE0E0E0 : color;
    });
}

// Every face art of the button table and the check-box images; magenta marks the states
// a picture should not show unless it means to.
// The writer stores the bytes as the file id.
inline void UiTestWriteButtonArt(const std::function<void(uint32_t, const std::string&)>& write) {
    const struct {
        uint32_t file, color;
    } arts[] = {{134705, 0xFF208080}, {134702, 0xFF808020}, {134704, 0xFF2040A0}, {195338, 0xFFFF00FF},
                {134703, 0xFF303030}, {134709, 0xFFA04060}, {134708, 0xFF6030A0}, {134707, 0xFFFF00FF}};
    for (const auto& a : arts)
        write(a.file, UiTestFlatFace(a.color));
    static const uint32_t cells[6] = {0xFFC02020, 0xFFFF00FF, 0xFF20C020, 0xFFFF00FF, 0xFF2020C0, 0xFFC0C020};
    write(UI_BTN_ART_CHECK, UiTestArtDds(128, 32, [](uint32_t x, uint32_t y) -> uint32_t {
              return x / 21 < 6 && y < 21 ? cells[x / 21] : 0;
          }));
}
inline void UiTestWriteButtonArt(FrTestArchive* archive) {
    UiTestWriteButtonArt([archive](uint32_t file, const std::string& bytes) { archive->Write(file, bytes); });
}
