// ConstText, ConstTxtEmb, ConstFont, ConstTxtStyle, ConstEula and ConstManifest.
#include "Game/Const/ConstText.h"

#include "Base/Os/Posix/OsSysInfo.h"
#include "Game/Const/ConstLocal.h"
#include "Game/Const/ConstTextContent.h"

namespace {

// ---- string files ----------------------------------------------------------------------
constexpr ConstContent::TextPaths s_paths = ConstContent::MakeTextPaths();

// Wrapping the array in a struct lets MakeFileIds build and return it by value, since a C++
// function cannot return a plain array.
struct FileIdTable {
    const char16_t* row[TEXT_LANGUAGES][TEXT_FILES_PER_LANGUAGE];
};
// Cuts the flat list of paths into one row of 99 pointers for each language. Language 2, file 5
// takes s_paths.string[2 * 99 + 5], entry 203. The table holds pointers into s_paths rather than
// copies, so s_paths must stay a static object defined above this one.
constexpr FileIdTable MakeFileIds() {
    FileIdTable t{};
    for (unsigned language = 0; language < TEXT_LANGUAGES; ++language)
        for (unsigned k = 0; k < TEXT_FILES_PER_LANGUAGE; ++k)
            t.row[language][k] = s_paths.string[language * TEXT_FILES_PER_LANGUAGE + k].chars;
    return t;
}
constexpr FileIdTable s_fileIdTable = MakeFileIds();
// A reference keeps the array type, so arrsize(s_fileId) is still the number of languages; a
// pointer to the first row would lose that bound.
constexpr const char16_t* const (&s_fileId)[TEXT_LANGUAGES][TEXT_FILES_PER_LANGUAGE] = s_fileIdTable.row;

// The empty braces set every word to zero, so no string counts as enciphered until this object is
// given other contents.
constexpr ConstContent::SecureBits s_secureBits{};

// ---- embedded texts ----------------------------------------------------------------------
struct TxtEmbRow {
    // The position is the column number that ConstTxtEmbGetColumn returns: 0 English, 1 Korean, 2
    // French, 3 German, 4 Italian, 5 Spanish, 6 and 7 traditional and simplified Chinese, 8
    // Japanese, 9 Polish, 10 Russian. Reordering the columns means changing that method too.
    const char* text[TEXTEMB_LANGUAGES];
    uint32_t id; // the row number plus one
};

// Diagnostic texts are English in every column.
#define CONST_TXTEMB_ENGLISH(id, en)                                                                                   \
    { {en, en, en, en, en, en, en, en, en, en, en}, (id) + 1 }

// Callers pick a text by its position, so a row cannot move without changing which text they get.
// Both row macros build on the one English literal, so conversions such as %u and %S come in the
// same number and order in every column; a real translation has to keep them so for the arguments
// to match. The row macro joins its language mark to the text by literal concatenation, so the
// text must be a string literal and not a variable.
constexpr TxtEmbRow s_txtEmb[] = {
    CONST_TXTEMB_ROW(0, "Veldrun is currently installed at this location:"),
    CONST_TXTEMB_ROW(1, "What would you like to do?"),
    CONST_TXTEMB_ROW(2, "Internet Cafe Setup"),
    CONST_TXTEMB_ROW(3, "> Run Veldrun from its current location"),
    CONST_TXTEMB_ROW(4, "> Reinstall Veldrun to its current location"),
    CONST_TXTEMB_ROW(5, "> Uninstall Veldrun"),
    CONST_TXTEMB_ROW(6, "> Patch Veldrun"),
    CONST_TXTEMB_ROW(7, "Repairing data archive..."),
    CONST_TXTEMB_ROW(8, "Unable To Connect\n\nVeldrun is unable to connect to the Tolhaven network. Please verify that "
                        "your Internet connection is working, or try again in a few minutes."),
    CONST_TXTEMB_ROW(9, "Unable To Install\n\nThe installer could not write Veldrun to the specified directory. Please "
                        "check that you have administrative access, that you have permission to install programs in "
                        "the specified directory, and that there is sufficient space available on the drive."),
    CONST_TXTEMB_ROW(10,
                     "Unable To Open Archive File\n\nVeldrun is unable to access its archive file %S. Please verify "
                     "that this file is accessible and writeable, and that no other program is currently using "
                     "it."),
    CONST_TXTEMB_ROW(11,
                     "Already Running\n\nVeldrun is unable to start because another copy is already running on this "
                     "computer, or because the application has insufficient rights to successfully detect whether "
                     "another copy is already running on this computer."),
    CONST_TXTEMB_ROW(12, "Change..."),
    CONST_TXTEMB_ROW(13, "OK"),
    CONST_TXTEMB_ROW(14, "Connecting to Tolhaven"),
    CONST_TXTEMB_ROW(15, "Connecting to Tolhaven..."),
    CONST_TXTEMB_ROW(16, "Downloading..."),
    CONST_TXTEMB_ROW(17, "Downloading %u.%uMB (%uKB/sec)"),
    CONST_TXTEMB_ROW(18, "Downloading %uKB (%uKB/sec)"),
    CONST_TXTEMB_ROW(19, "Decompressing"),
    CONST_TXTEMB_ROW(20, "Loading"),
    CONST_TXTEMB_ROW(21, "Download failed!"),
    CONST_TXTEMB_ROW(22, "%u file remaining"),
    CONST_TXTEMB_ROW(23, "%u files remaining"),
    CONST_TXTEMB_ROW(24, "Installing data archive..."),
    CONST_TXTEMB_ROW(25, "Please insert disc %u."),
    CONST_TXTEMB_ROW(26, "Disable virus scanner if you experience installation issues."),
    CONST_TXTEMB_ROW(27, "Veldrun"),
    CONST_TXTEMB_ROW(28, "&Location"),
    CONST_TXTEMB_ROW(29, "&Folders"),
    CONST_TXTEMB_ROW(30, "Select installation folder"),
    CONST_TXTEMB_ROW(31, "Invalid folder name"),
    CONST_TXTEMB_ROW(32, "Error: unable to create folder."),
    CONST_TXTEMB_ROW(33, "OK"),
    CONST_TXTEMB_ROW(34, "Cancel"),
    CONST_TXTEMB_ROW(35, "C:\\Program Files"),
    CONST_TXTEMB_ROW(36, "Veldrun Web Site"),
    CONST_TXTEMB_ROW(37, "Veldrun Support Web Site"),
    // The product's web site and support page: the same hosts as the URL table.
    CONST_TXTEMB_ENGLISH(38, "https://www.veldrun.example/"),
    CONST_TXTEMB_ENGLISH(39, "https://help.veldrun.example/"),
    CONST_TXTEMB_ROW(40, "The location you've chosen to install Veldrun is on a disk that doesn't have enough free "
                         "space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or "
                         "free additional disk space to proceed with installation."),
    CONST_TXTEMB_ROW(41, "Uninstall Successful"),
    CONST_TXTEMB_ROW(42, "&Send report to Tolhaven"),
    CONST_TXTEMB_ROW(43, "Don't send"),
    CONST_TXTEMB_ROW(44, "A serious error has occurred that prevents the program from continuing to run; however, your "
                         "help can help prevent this error from occurring in the future by reporting the error to "
                         "Tolhaven. Please press the send button to report this error."),
    CONST_TXTEMB_ROW(45,
                     "Your assistance in tracking this error is greatly appreciated, and your email address will not "
                     "be used for any purpose other than in relation to this error report."),
    CONST_TXTEMB_ROW(46, "&Please enter any notes you think might be helpful to solving this problem."),
    CONST_TXTEMB_ROW(47, "&Include email reply address"),
    CONST_TXTEMB_ROW(48, "Your error log has been sent to Tolhaven. Your help is appreciated!"),
    CONST_TXTEMB_ROW(49, "An error prevented your email from being sent to Tolhaven!"),
    CONST_TXTEMB_ROW(50, "Cancel send:%u"),
    CONST_TXTEMB_ROW(51, "Sho&w details >>"),
    CONST_TXTEMB_ROW(52, "Veldrun"),
    CONST_TXTEMB_ROW(53, "Yes"),
    CONST_TXTEMB_ROW(54, "No"),
    CONST_TXTEMB_ROW(55, "OK"),
    CONST_TXTEMB_ROW(56, "Do you want to continue?"),
    CONST_TXTEMB_ROW(57, "Veldrun has detected that your System’s Video Card is an unsupported hardware device. Please "
                         "be certain that your Video Card meets the minimum system requirements to play Veldrun as "
                         "intended."),
    CONST_TXTEMB_ROW(58,
                     "Veldrun has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking "
                     "on the URL below will open a web page with more information."),
    CONST_TXTEMB_ROW(59,
                     "Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated "
                     "video driver.\n\nClick the URL below to open a web page with more information."),
    CONST_TXTEMB_ROW(60,
                     "Unable to revert to previous video settings. Please verify that you have installed DirectX 8 "
                     "and an updated video driver.\n\nClick the URL below to open a web page with more information."),
    CONST_TXTEMB_ENGLISH(61, "Gathering adapter settings"),
    CONST_TXTEMB_ENGLISH(62, "Detecting network connections"),
    CONST_TXTEMB_ENGLISH(63, "Discovering external address"),
    CONST_TXTEMB_ENGLISH(64, "Checking server connectivity"),
    CONST_TXTEMB_ENGLISH(65, "Tracing network routes"),
    CONST_TXTEMB_ENGLISH(66, "Running DirectX diagnostic"),
    CONST_TXTEMB_ENGLISH(67, "Testing"),
    CONST_TXTEMB_ENGLISH(68, "Complete"),
    CONST_TXTEMB_ENGLISH(69, "&Cancel"),
    CONST_TXTEMB_ENGLISH(70, "Canceling"),
    CONST_TXTEMB_ENGLISH(71, "&View results"),
};
// The array takes its size from its rows. Without this check a dropped row would compile, and the
// getters, which test against TEXTEMBS, would read past the end.
static_assert(arrsize(s_txtEmb) == TEXTEMBS);

// Catches rows that are swapped, repeated or numbered wrongly while the total is still right. With
// rows 12 and 13 exchanged, s_txtEmb[12].id would be 14 instead of 13 and the result false.
constexpr bool RowsNumbered() {
    for (unsigned i = 0; i < TEXTEMBS; ++i)
        if (s_txtEmb[i].id != i + 1)
            return false;
    return true;
}
// The check runs while compiling, which is possible because s_txtEmb is constexpr; it costs
// nothing at run time.
static_assert(RowsNumbered());

// ---- fonts and styles ----------------------------------------------------------------------
struct FontTable {
    ConstFontData row[FONTS];
};
// Turns each generated FontShape into the row callers see, replacing its file numbers by pointers
// to the paths in s_paths.font.
constexpr FontTable MakeFonts() {
    FontTable t{};
    for (uint32_t i = 0; i < FONTS; ++i) {
        ConstContent::FontShape shape = ConstContent::MakeFontShape(i);
        ConstFontData& f = t.row[i];
        // The order of the values follows the fields of ConstFontData. The inner braces fill the
        // two heights, and the last empty pair sets all file pointers to null before the loop
        // below fills them.
        f = {shape.figure0, shape.figure1, shape.figure2, shape.flag, {shape.height0, shape.height1}, {}};
        // A negative file number means the font has no file in that column and becomes null. Font
        // 0, for example, ends up with null in columns 4 and 9 and a path in the other eleven.
        for (unsigned c = 0; c < FONT_FILES; ++c)
            f.file[c] = shape.file[c] < 0 ? nullptr : s_paths.font[shape.file[c]].chars;
    }
    return t;
}
constexpr FontTable s_fontTable = MakeFonts();
// As with s_fileId, the reference preserves the bound that ConstFontGet tests against.
constexpr const ConstFontData (&s_font)[FONTS] = s_fontTable.row;

// The second number of a pair is excluded, so {33, 127} covers 33 to 126. The pairs are not in
// ascending order (44032 comes before 19968), so a lookup has to scan them and cannot use a binary
// search. The first three are the Latin ranges and match the first three file columns of a font;
// keep the order in step with those columns.
const ConstGlyphRange s_glyphRanges[] = {
    {33, 127},      {161, 255},     {256, 384},     {913, 1120},    {8208, 9835},   {12288, 12320}, {12353, 12544},
    {12549, 12586}, {12593, 12687}, {44032, 55204}, {19968, 40870}, {63744, 64107}, {65281, 65511},
};
// ConstFontGetGlyphRanges returns a bare pointer, so callers rely on FONT_GLYPH_RANGES for the
// length and it must equal the real one.
static_assert(arrsize(s_glyphRanges) == FONT_GLYPH_RANGES);

// ConstTxtStyleGet picks by position, so a new style goes in the row that its first number names.
// The three numbers before the name are red, green and blue, each within 0..255. Several styles
// have an empty name, so a name does not identify every row.
const ConstTextStyle s_textStyle[] = {
    {0, 0, 0, 240, 240, 240, u"Body"},
    {1, 1, 0, 255, 255, 255, u"Emphasis"},
    {2, 0, 0, 180, 180, 180, u"Deemphasis"},
    {3, 0, 66, 255, 234, 184, u""},
    {4, 0, 66, 160, 160, 160, u""},
    {5, 0, 66, 255, 245, 223, u""},
    {6, 2, 64, 255, 241, 215, u""},
    {7, 3, 64, 255, 245, 223, u"Header1"},
    {8, 4, 64, 255, 234, 184, u"Header2"},
    {9, 6, 16, 235, 215, 160, u"BannerSub"},
    {10, 7, 16, 255, 235, 180, u""},
    {11, 5, 64, 240, 240, 240, u""},
    {12, 0, 0, 15, 15, 15, u""},
    {13, 3, 0, 0, 10, 32, u""},
    {14, 4, 0, 0, 21, 71, u""},
};
// Keeps TEXT_STYLES, which callers may loop to, equal to the number of rows.
static_assert(arrsize(s_textStyle) == TEXT_STYLES);

// ---- agreements and manifests --------------------------------------------------------------
constexpr ConstFilePath s_eulaPath[4] = {ConstFileIdToPath(381417), ConstFileIdToPath(381418),
                                         ConstFileIdToPath(381419), ConstFileIdToPath(381420)};
// Columns 2, 3 and 5 have texts of their own; the others share file 381417.
#define CONST_EULA_ROW(t)                                                                                              \
    {                                                                                                                  \
        t, 24, {                                                                                                       \
            s_eulaPath[0].chars, s_eulaPath[0].chars, s_eulaPath[1].chars, s_eulaPath[2].chars, s_eulaPath[0].chars,   \
                s_eulaPath[3].chars, s_eulaPath[0].chars, s_eulaPath[0].chars, s_eulaPath[0].chars,                    \
                s_eulaPath[0].chars, s_eulaPath[0].chars                                                               \
        }                                                                                                              \
    }
// The rows differ only in the territory number; each has the same value 24 and the same eleven
// paths. In any territory column 3 leads to file 381419, while column 4 falls back to the shared
// 381417.
const ConstEulaData s_eula[] = {CONST_EULA_ROW(0), CONST_EULA_ROW(1), CONST_EULA_ROW(2), CONST_EULA_ROW(3),
                                CONST_EULA_ROW(4), CONST_EULA_ROW(5), CONST_EULA_ROW(6)};
static_assert(arrsize(s_eula) == EULA_TERRITORIES);

// Kept as one static object because ConstManifestGet hands out pointers straight into its three
// lists.
constexpr ConstContent::Manifests s_manifests = ConstContent::MakeManifests();

} // namespace

// Gives the language's whole row, to be indexed 0..98 by the caller; the row carries no length of
// its own. An index outside the table yields null.
const char16_t* const* ConstTextGetFileIds(unsigned index) {
    ASSERT(index < arrsize(s_fileId));
    // The range is tested again after the assertion so that a bad index still gives null where the
    // assertion does not stop the program. The other getters here follow the same pattern.
    return index < arrsize(s_fileId) ? s_fileId[index] : nullptr;
}

// To test string id 70, take word 70 / 32 = 2 and look at bit 70 % 32 = 6. The ids must be below
// TEXT_STRING_NONE, as the array ends there, rounded up to a whole word.
const uint32_t* ConstTextGetSecureBits() {
    return s_secureBits.word;
}

// A language number is also its column number, so the method only decides whether the code-page
// group can show that language. Group 1 with language 3 gives column 3, but group 2 with language
// 3 gives 0, English. Every result is within 0..10, which ConstTxtEmbGet relies on.
unsigned ConstTxtEmbGetColumn(int codePageGroup, int userLanguage) {
    switch (codePageGroup) {
        case 1:
            // This group serves four languages, the others one each. The comparison is made on the
            // signed value, so a negative language fails it before the conversion to unsigned.
            return userLanguage >= 2 && userLanguage <= 5 ? unsigned(userLanguage) : 0;
        case 2:
            return userLanguage == 1 ? 1 : 0;
        case 3:
            return userLanguage == 6 ? 6 : 0;
        case 4:
            return userLanguage == 7 ? 7 : 0;
        case 5:
            return userLanguage == 8 ? 8 : 0;
        case 6:
            return userLanguage == 9 ? 9 : 0;
        case 7:
            return userLanguage == 10 ? 10 : 0;
        // A group without a translated column falls back to English whatever the user's language
        // is.
        default:
            return 0;
    }
}

// Lets the caller name the column instead of having the system's settings choose it.
const char* ConstTxtEmbGetIn(unsigned textEmb, unsigned column) {
    ASSERT(textEmb < TEXTEMBS);
    ASSERT(column < TEXTEMB_LANGUAGES);
    // Bad input gives an empty string, not null, so the result can be used as text without a test.
    // The rows themselves hold no null, since both macros fill all eleven columns.
    if (textEmb >= TEXTEMBS || column >= TEXTEMB_LANGUAGES)
        return "";
    return s_txtEmb[textEmb].text[column];
}

const char* ConstTxtEmbGet(unsigned textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    if (textEmb >= TEXTEMBS)
        return "";
    // The code page and the language are asked for on each call and not remembered here. The
    // column needs no check, because the selector cannot return one outside the row.
    return s_txtEmb[textEmb].text[ConstTxtEmbGetColumn(OsGetCodePageGroup(), OsGetUserLanguage())];
}

// The row is static and shared, so callers keep the pointer and do not free it. Besides the null
// for a bad index, they must expect null entries in the row's file list.
const ConstFontData* ConstFontGet(unsigned index) {
    ASSERT(index < arrsize(s_font));
    return index < arrsize(s_font) ? &s_font[index] : nullptr;
}

const ConstGlyphRange* ConstFontGetGlyphRanges() {
    return s_glyphRanges;
}

const ConstTextStyle* ConstTxtStyleGet(unsigned index) {
    ASSERT(index < arrsize(s_textStyle));
    return index < arrsize(s_textStyle) ? &s_textStyle[index] : nullptr;
}

const ConstEulaData* ConstEulaGet(unsigned index) {
    ASSERT(index < arrsize(s_eula));
    if (index >= arrsize(s_eula))
        return nullptr;
    // Guards the order of the rows: the lookup goes by position, so a territory placed in the
    // wrong row would otherwise be returned unnoticed.
    ASSERT(s_eula[index].territory == index);
    return &s_eula[index];
}

// The lists differ in length, so the count goes out with the pointer. It is written on every path,
// and count must therefore point to a variable. Manifest 2 gives 109 ids, starting 98034, 98036,
// 98038 and rising by 2 to 98250.
const uint32_t* ConstManifestGet(unsigned manifest, unsigned* count) {
    switch (manifest) {
        case 0:
            *count = arrsize(s_manifests.list0);
            return s_manifests.list0;
        case 1:
            *count = arrsize(s_manifests.list1);
            return s_manifests.list1;
        case 2:
            *count = arrsize(s_manifests.list2);
            return s_manifests.list2;
        default:
            // Where execution goes on after the assertion, an unknown manifest comes back as a
            // null list of length 0, so a loop over the count does nothing.
            ASSERT_UNREACHABLE("No valid case for switch variable 'manifest'");
            *count = 0;
            return nullptr;
    }
}

uint32_t ConstManifestGetFileId() {
    return MANIFEST_FILE_ID;
}
