// ConstText, ConstTxtEmb, ConstFont, ConstTxtStyle, ConstEula and ConstManifest: what
// the client needs to show text: the string files of each language and the
// enciphered-string set, the texts shown before any string file can be read, the
// font and text-style tables, the agreement files by territory and the content
// lists the downloader fetches.
//
// The embedded texts are narrow UTF-8 (the program's narrow code page). A text is
// shown in the user's language only when the system's code page can show that
// language; otherwise the English column is used.
#pragma once

#include "Game/Const/Const.h"

#include <cstdint>

constexpr unsigned TEXT_FILES_PER_LANGUAGE = 99;
constexpr unsigned TEXTEMBS = 72;
constexpr unsigned TEXTEMB_LANGUAGES = 11;
constexpr unsigned FONTS = 120;
constexpr unsigned FONT_FILES = 13;
constexpr unsigned FONT_GLYPH_RANGES = 13;
constexpr unsigned TEXT_STYLES = 15;
constexpr unsigned EULA_TERRITORIES = 7;
constexpr unsigned MANIFESTS = 3;
constexpr uint32_t MANIFEST_FILE_ID = 381488;

// ---- string files ------------------------------------------------------------------------
// The archive paths of a language's 99 string files (language < 18).
const char16_t* const* ConstTextGetFileIds(unsigned index);
// One bit per string id below TEXT_STRING_NONE (bit i of word i / 32): the strings
// whose records are enciphered.
const uint32_t* ConstTextGetSecureBits();

// ---- embedded texts ----------------------------------------------------------------------
// The text in the column the system's code page and the user's language select.
const char* ConstTxtEmbGet(unsigned textEmb);
// The column a code-page group and a user language select (0 English).
unsigned ConstTxtEmbGetColumn(int codePageGroup, int userLanguage);
// The text of one column.
const char* ConstTxtEmbGetIn(unsigned textEmb, unsigned column);

// ---- fonts and text styles ---------------------------------------------------------------
struct ConstFontData {
    uint32_t figure0; // 0..8
    uint32_t figure1; // 0..2
    uint32_t figure2; // 0..7
    uint32_t flag;    // 0 or 1
    uint32_t height[2];
    const char16_t* file[FONT_FILES]; // archive paths, null where a column has none
};
static_assert(sizeof(ConstFontData) == 24 + FONT_FILES * sizeof(void*));

struct ConstGlyphRange {
    char16_t first, end; // [first, end)
};

struct ConstTextStyle {
    uint32_t styleId; // equals the row
    uint32_t font;    // 0..7
    uint32_t flags;   // 0, 16, 64 or 66
    uint32_t red, green, blue;
    const char16_t* name; // empty for some
};
static_assert(sizeof(ConstTextStyle) == 24 + sizeof(void*));

const ConstFontData* ConstFontGet(unsigned index);
const ConstGlyphRange* ConstFontGetGlyphRanges(); // FONT_GLYPH_RANGES entries
const ConstTextStyle* ConstTxtStyleGet(unsigned index);

// ---- agreements and manifests --------------------------------------------------------------
struct ConstEulaData {
    uint32_t territory; // equals the row
    uint32_t value;     // 24
    const char16_t* file[TEXTEMB_LANGUAGES];
};

const ConstEulaData* ConstEulaGet(unsigned index);
// The archive file ids of manifest 0..2; *count receives their number.
const uint32_t* ConstManifestGet(unsigned manifest, unsigned* count);
uint32_t ConstManifestGetFileId();
