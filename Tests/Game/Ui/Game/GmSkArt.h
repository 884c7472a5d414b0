// GmSkArt: the skill icons' art made for tests: the border sheet, twelve 56 x 56 cells on
// 256 x 256 (four columns, three rows), each a coloured rim with its index as white bars
// along the top around a white middle, so the icon art shows through it unchanged and a
// picture tells which cell was drawn; and icon art, two colours split on the diagonal
// with a marked top-left and a dark bottom-right corner, so it tells which part of the
// art and which way up.
#pragma once

#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <string>

inline std::string GmSkBorderSheetDds() {
    static const uint32_t rims[] = {0xFFC03030, 0xFF30C030, 0xFF3050D0, 0xFFC0C030, 0xFFC030C0, 0xFF30C0C0,
                                    0xFFD08030, 0xFF8040D0, 0xFF909090, 0xFF603010, 0xFF106030, 0xFF301060};
    return UiTestArtDds(256, 256, [](uint32_t x, uint32_t y) -> uint32_t {
        if (x >= 224 || y >= 168)
            return 0;
        const uint32_t cell = (y / 56) * 4 + x / 56, u = x % 56, v = y % 56;
        if (v >= 2 && v < 8 && u >= 8 && u < 48 && ((cell >> ((u - 8) / 10)) & 1) && (u - 8) % 10 < 7)
            return 0xFFFFFFFF;
        if (u < 6 || v < 8 || u >= 50 || v >= 50)
            return rims[cell];
        return 0xFFFFFFFF;
    });
}

inline std::string GmSkIconArtDds(uint32_t a, uint32_t b) {
    return UiTestArtDds(64, 64, [=](uint32_t x, uint32_t y) -> uint32_t {
        if (x >= 8 && x < 20 && y >= 8 && y < 20)
            return 0xFFFFFF00;
        if (x >= 44 && x < 56 && y >= 44 && y < 56)
            return 0xFF000040;
        return x > y ? a : b;
    });
}
