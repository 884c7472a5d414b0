// FntDefaultGen: regenerates the built-in font's glyph data (Engine/Gr/GrFontDefaultData.cpp)
// from the dialog windows' own bitmap font (Tools/FntDefaultGlyphs.h says how).
//
// Usage: FntDefaultGen <output .cpp>
// Run through the build target "regen_default_font"; nothing else runs it, and the
// written file is kept in the sources.
#include "Tools/FntDefaultGlyphs.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    using namespace fntdefault;
    if (argc != 2) {
        fprintf(stderr, "usage: FntDefaultGen <output .cpp>\n");
        return 2;
    }
    unsigned inkless = 0;
    const std::vector<uint8_t> data = BuildData(&inkless);
    if (data.empty()) {
        fprintf(stderr, "FntDefaultGen: character %u has no ink\n", inkless);
        return 1;
    }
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
