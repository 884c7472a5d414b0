// ConstTextContent: PLACEHOLDER string-file paths, enciphered-string set, fonts,
// manifests and non-English embedded texts, generated.
//
// Game content this client does not carry: the string files of each language, which
// strings are enciphered (none here), the font rows and font files, the manifests
// beyond their first three ids, and the non-English columns of the embedded texts
// (each is the English text marked with its language, so a missing translation is
// visible). Layouts, counts and the known first entries are real. Replace this file
// with the game's content data (tables of the same names and types). Included by
// ConstText.cpp only.
#pragma once

#include "Game/Const/ConstLocal.h"
#include "Game/Const/ConstText.h"

// One embedded text row: the English text and its ten other columns.
#define CONST_TXTEMB_ROW(id, en)                                                                                       \
    {                                                                                                                  \
        {en,          "[kr] " en,  "[fr] " en,  "[de] " en, "[it] " en, "[es] " en,                                    \
         "[cht] " en, "[chs] " en, "[jpn] " en, "[pl] " en, "[ru] " en},                                               \
            (id) + 1                                                                                                   \
    }

namespace ConstContent {

constexpr unsigned TEXT_FILE_PATHS = TEXT_LANGUAGES * TEXT_FILES_PER_LANGUAGE;
constexpr unsigned FONT_PATHS = 40;
constexpr unsigned MANIFEST0 = 4704, MANIFEST1 = 3659, MANIFEST2 = 109;

struct TextPaths {
    ConstFilePath string[TEXT_FILE_PATHS];
    ConstFilePath font[FONT_PATHS];
};

constexpr TextPaths MakeTextPaths() {
    TextPaths t{};
    for (uint32_t i = 0; i < TEXT_FILE_PATHS; ++i)
        t.string[i] = ConstFileIdToPath(500000 + i);
    for (uint32_t i = 0; i < FONT_PATHS; ++i)
        t.font[i] = ConstFileIdToPath(510000 + i);
    return t;
}

struct SecureBits {
    uint32_t word[(TEXT_STRING_NONE + 31) / 32];
};

struct Manifests {
    uint32_t list0[MANIFEST0];
    uint32_t list1[MANIFEST1];
    uint32_t list2[MANIFEST2];
};

template <unsigned N>
constexpr void FillManifest(uint32_t (&list)[N], uint32_t a, uint32_t b, uint32_t c) {
    list[0] = a;
    list[1] = b;
    list[2] = c;
    for (unsigned i = 3; i < N; ++i)
        list[i] = list[i - 1] + 2;
}

constexpr Manifests MakeManifests() {
    Manifests m{};
    FillManifest(m.list0, 8292, 8303, 8308);
    FillManifest(m.list1, 8398, 8502, 9087);
    FillManifest(m.list2, 98034, 98036, 98038);
    return m;
}

// Font rows: figures within their ranges, heights 12..70, 13 file columns of which
// some are empty; the paths come from TextPaths::font. Every font carries the Latin
// ranges (basic, Latin-1 and Extended-A, the first three columns): the screens write
// their labels in them whatever the font, and only the other scripts may be missing.
struct FontShape {
    uint32_t figure0, figure1, figure2, flag, height0, height1;
    int file[FONT_FILES]; // index into TextPaths::font, -1 for none
};

constexpr unsigned LATIN_COLUMNS = 3;

constexpr FontShape MakeFontShape(uint32_t i) {
    FontShape f{};
    // Each row describes its own (font set, scale step, font index), as the game's do.
    f.figure0 = i % 9;
    f.figure1 = (i / 72) % 3;
    f.figure2 = (i / 9) % 8;
    f.flag = i % 2;
    f.height0 = 12 + i % 59;
    f.height1 = 12 + (i * 7) % 59;
    for (unsigned c = 0; c < FONT_FILES; ++c)
        f.file[c] = c >= LATIN_COLUMNS && (i + c) % 5 == 4 ? -1 : int((i * 3 + c) % FONT_PATHS);
    return f;
}

} // namespace ConstContent
