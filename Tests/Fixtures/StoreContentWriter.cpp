// StoreContentWriter: the store's labelled test content (see the header).
#include "Tests/Fixtures/StoreContentWriter.h"

#include <algorithm>

namespace {

// Three by five digit glyphs, one bit a pixel, top row in the high bits.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2492, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Pixels are grouped into square cells of scale pixels. Row 0 and column 0 are a margin, and each
// digit takes four cells: three of glyph and one gap. At scale 3, pixel (15, 3) is cell (5, 1),
// the top left cell of the second digit. The digits string must hold decimal digits only, since
// each character indexes kDigits.
bool DigitPixel(const std::string& digits, uint32_t x, uint32_t y, uint32_t scale) {
    const uint32_t cellX = x / scale, cellY = y / scale;
    if (cellY < 1 || cellY > 5 || cellX < 1)
        return false;
    const uint32_t index = (cellX - 1) / 4, column = (cellX - 1) % 4;
    if (index >= digits.size() || column == 3)
        return false;
    const uint16_t glyph = kDigits[digits[index] - '0'];
    // Bit 14 is the glyph's top left cell and bit 0 its bottom right: row 5, column 2 shifts by 14
    // - 12 - 2 = 0.
    return (glyph >> (14 - (cellY - 1) * 3 - column)) & 1;
}

} // namespace

const std::vector<StoreContentArt>& StoreContentArtFiles() {
    static const std::vector<StoreContentArt> s_art = {
        {200541, 128, 128}, {200542, 128, 128}, {200543, 128, 128}, {200544, 128, 128}, // button looks
        {200547, 128, 128}, {200552, 128, 128}, {200554, 128, 128},                     // look 4, panels
        {296963, 32, 32},   {366331, 128, 128}, {157942, 64, 64},                       // hover, badge, marks
    };
    return s_art;
}

uint32_t StoreContentArtColor(uint32_t fileId) {
    // The unsigned product wraps at 32 bits, which spreads neighbouring file ids over distant
    // colours.
    const uint32_t mix = fileId * 2654435761u;
    // Bit 0x40 is set in each colour channel, so the grid never turns black and the black digits
    // stay readable.
    return 0xFF000000u | 0x404040u | (mix & 0xBFBFBFu);
}

ImgFileBytes StoreContentArtBytes(uint32_t fileId, uint32_t width, uint32_t height) {
    const std::string digits = std::to_string(fileId);
    const uint32_t color = StoreContentArtColor(fileId);
    // A six-digit id spans 24 cells with its margin: 72, 48 or 32-pixel art's 24 pixels, so it
    // fits the 128, 64 and 32 pixel sizes.
    const uint32_t scale = width >= 128 ? 3 : width >= 64 ? 2 : 1;
    const uint32_t grid = width >= 64 ? 16 : 8;
    ImgFileBytes pixels;
    pixels.reserve((size_t)width * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t c = (x % grid == 0 || y % grid == 0) ? 0xFFFFFFFFu : color;
            if (DigitPixel(digits, x, y, scale))
                c = 0xFF000000u;
            // The low byte goes first, so that the bytes read as a little-endian 32-bit pixel
            // match the masks given to DdsWrite.
            pixels.insert(pixels.end(), {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24)});
        }
    return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, width, height), pixels);
}

const std::vector<StoreContentText>& StoreContentTexts() {
    static const std::vector<StoreContentText> s_texts = {
        {2, 0},     {33142, 1}, {34889, 1}, {34891, 1}, {78936, 2}, // prices
        {80522, 0}, {88096, 0},                                     // badges
        {34893, 0}, {34885, 0}, {34880, 0}, {34883, 0}, {34881, 0}, // totals labels
    };
    return s_texts;
}

StringFileSet StoreContentStrings() {
    StringFileSet set;
    set.stringsPerFile = STORE_CONTENT_STRINGS_PER_FILE;
    uint32_t highest = 0;
    for (const StoreContentText& text : StoreContentTexts()) {
        std::u16string plain = u"#";
        for (char c : std::to_string(text.stringId))
            plain += (char16_t)c;
        // String 78936 with two arguments becomes "#78936(%str1%|%str2%)". The number is a single
        // character, so a text can have nine arguments at most.
        if (text.arguments) {
            plain += u"(";
            for (unsigned k = 1; k <= text.arguments; ++k) {
                plain += k > 1 ? u"|%str" : u"%str";
                plain += (char16_t)(u'0' + k);
                plain += u"%";
            }
            plain += u")";
        }
        set.records[text.stringId] = StringRecordPlain(plain);
        highest = std::max(highest, text.stringId);
    }
    // A file's place in fileIds decides which string ids it holds, so files without any text are
    // listed too. The highest id, 88096, gives 88096 / 4096 = 21, hence 22 files.
    for (uint32_t k = 0; k <= highest / STORE_CONTENT_STRINGS_PER_FILE; ++k)
        set.fileIds.push_back(STORE_CONTENT_STRING_FILE_BASE + k);
    return set;
}

// This must build the same shape as StoreContentStrings, with the arguments in place of the
// placeholders. The argument count is not checked against StoreContentTexts.
std::u16string StoreContentDecoded(uint32_t stringId, const std::vector<std::u16string>& arguments) {
    std::u16string out = u"#";
    for (char c : std::to_string(stringId))
        out += (char16_t)c;
    if (!arguments.empty()) {
        out += u"(";
        for (size_t k = 0; k < arguments.size(); ++k)
            out += (k ? u"|" : u"") + arguments[k];
        out += u")";
    }
    return out;
}

void StoreContentAddTo(CArchiveBuilder* builder) {
    StoreContentStrings().AddTo(builder);
    for (const StoreContentArt& art : StoreContentArtFiles())
        builder->AddFile(art.fileId, 0, StoreContentArtBytes(art.fileId, art.width, art.height));
}
