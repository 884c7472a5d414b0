// FntDefaultGen: regenerates the built-in font's glyph data (Engine/Gr/GrFontDefaultData.cpp)
// from the dialog windows' own bitmap font.
//
// Usage: FntDefaultGen <output .cpp>
// Run through the build target "regen_default_font"; nothing else runs it, and the
// written file is kept in the sources. Each printable character from 33 to 126 is
// drawn alone by the built-in font back end into one cell, read back as full or no
// coverage, cut to the box of its ink and encoded by the glyph encoder of the test
// fixtures. The output depends on nothing but the bitmaps and the encoder.
#include "Base/Os/Posix/OsWindow.h"
#include "Tests/Fixtures/FntGlyphWriter.h"

#include <cstdio>
#include <vector>

namespace {

constexpr unsigned kCellWidth = 6, kCellHeight = 9;
constexpr unsigned kFirst = 33, kTerm = 127;

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: FntDefaultGen <output .cpp>\n");
        return 2;
    }
    const OsWindowFontBackEnd* backEnd = OsWindowGetBuiltInFontBackEnd();
    void* font = backEnd->create(kCellHeight, false, false);
    std::vector<std::vector<uint8_t>> records;
    for (unsigned ch = kFirst; ch < kTerm; ++ch) {
        uint8_t pixels[kCellWidth * kCellHeight * 3] = {};
        const char text[2] = {(char)ch, 0};
        const OsWindowRect clip = {0, 0, (int32_t)kCellWidth, (int32_t)kCellHeight};
        backEnd->draw(font, pixels, kCellWidth, kCellHeight, 0, 0, text, 1, 0xFFFFFFFF, &clip);
        uint8_t cell[kCellWidth * kCellHeight];
        for (unsigned i = 0; i < kCellWidth * kCellHeight; ++i)
            cell[i] = pixels[3 * i] ? 0xFF : 0x00;
        std::vector<uint8_t> record = FntEncodeCellGlyph(cell, kCellWidth, kCellHeight);
        if (record.empty()) {
            fprintf(stderr, "FntDefaultGen: character %u has no ink\n", ch);
            return 1;
        }
        records.push_back(record);
    }
    backEnd->destroy(font);
    const std::vector<uint8_t> data = FntJoinRecords(records);

    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        fprintf(stderr, "FntDefaultGen: cannot write %s\n", argv[1]);
        return 1;
    }
    fprintf(out,
            "// GrFontDefaultData: the built-in font's glyph records, characters %u to %u in a\n"
            "// cell of %u x %u texels. Written by Tools/FntDefaultGen (build target\n"
            "// \"regen_default_font\"); do not edit.\n"
            "#include \"Engine/Gr/GrFontLocal.h\"\n\n",
            kFirst, kTerm - 1, kCellWidth, kCellHeight);
    fprintf(out, "const uint32_t g_grFontDefaultCell[2] = {%u, %u};\n", kCellWidth, kCellHeight);
    fprintf(out, "const uint16_t g_grFontDefaultFirst = %u;\n", kFirst);
    fprintf(out, "const uint32_t g_grFontDefaultBytes = %zu;\n", data.size());
    fprintf(out, "// clang-format off\nconst uint8_t g_grFontDefaultData[%zu] = {", data.size());
    for (size_t i = 0; i < data.size(); ++i)
        fprintf(out, "%s0x%02X,", i % 12 ? " " : "\n    ", data[i]);
    fprintf(out, "\n};\n// clang-format on\n");
    return fclose(out) == 0 ? 0 : 1;
}
