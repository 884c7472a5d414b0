// The markup text's layout routine and value parsers, over a fixed-pitch stand-in for
// the text layout (every character 10 units wide, lines 10 high), so each case can say
// exactly which runs, styles, images and log lines a markup string gives. Texts live in
// buffers of their exact length, so a read past the terminator is caught by ASan.
#include "Engine/Controls/CtlTextMlLocal.h"
#include "Engine/Frame/FrLocal.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace CtlTextMlMarkupTestLocal {

namespace {

using namespace CtlTextMl;

constexpr float kFont = 10;
constexpr float kPitch = kFont + 2;
constexpr float kChar = 10;

// Widens byte by byte, so only ASCII test texts come through unchanged.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// What one snippet call placed. Colour and anchor id are already resolved: inside an anchor they
// hold the anchor's colour and id, elsewhere the plain colour and 0.
struct Run {
    std::string text;
    uint32_t color, fontFlags, anchorId;
    float x, top; // the first character's left and upper edges
};
struct Img {
    HGrMaterial material;
    FrameVec2 pos, size;
};
// Travels through the layout as its opaque user pointer, and both callbacks append to it in call
// order, so an index into runs is also the order of the text.
struct Recorder {
    std::vector<Run> runs;
    std::vector<Img> images;
};

// Lays characters out left to right, wrapping at the right edge, stopping at the bottom.
void FakeSnippet(const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* bounds, uint32_t* count,
                 const char16_t* text, void* user) {
    Recorder* rec = (Recorder*)user;
    // The pen is an offset from the rectangle's top left corner with y growing upwards, so pen[1]
    // is 0 on the first line and -12 after one wrap.
    float x = pen[0], lineTop = rect.top + pen[1];
    uint32_t used = 0;
    Run run = {"",
               style.anchorActive ? style.anchorColor : style.color,
               style.fontFlags,
               style.anchorActive ? style.anchorId : 0,
               0,
               0};
    // The incoming bounds are not read before the first character overwrites them. A snippet that
    // places nothing, such as a lone newline, leaves them as they were.
    bool first = true;
    for (; used < *count; ++used) {
        const char16_t c = text[used];
        if (c == u'\n') {
            x = 0;
            lineTop -= kPitch;
            continue;
        }
        // In a width of 30 the characters at 0, 10 and 20 fit and the fourth wraps. The test for x
        // > 0 keeps a character at the line start from wrapping, so an area narrower than one
        // character still makes progress instead of dropping a line without placing anything.
        if (x > 0 && rect.left + x + kChar > rect.right) {
            x = 0;
            lineTop -= kPitch;
        }
        // Leaves the loop before this character is counted, so the count handed back is exactly
        // the number of characters consumed and the caller can go on from the first one that did
        // not fit.
        if (lineTop - kFont < rect.bottom)
            break;
        const FrameRect box = {rect.left + x, lineTop - kFont, rect.left + x + kChar, lineTop};
        if (first) {
            run.x = box.left;
            run.top = box.top;
            *bounds = box;
            first = false;
        }
        bounds->left = std::min(bounds->left, box.left);
        bounds->bottom = std::min(bounds->bottom, box.bottom);
        bounds->right = std::max(bounds->right, box.right);
        bounds->top = std::max(bounds->top, box.top);
        run.text.push_back((char)c);
        x += kChar;
    }
    *count = used;
    // Hands the pen back relative to the rectangle, so the next snippet can continue on the same
    // line. After a full line x equals the width, and the wrap happens only when another character
    // comes.
    pen[0] = x;
    pen[1] = lineTop - rect.top;
    if (!run.text.empty())
        rec->runs.push_back(run);
}

// Keeps only the material, position and size; the style and the other three vectors are ignored,
// so no test here can check them.
void FakeImage(const CtlTextMlStyle&, HGrMaterial material, FrameVec2 pos, FrameVec2 size, FrameVec2, FrameVec2,
               FrameVec2, void* user) {
    ((Recorder*)user)->images.push_back(Img{material, pos, size});
}

// Runs the layout over text in an area of the given width, 1000 high, from y = 1000.
Recorder Lay(const std::string& text, float width = 1000, uint32_t imageCount = 0, bool images = true,
             FrameRect* bounds = nullptr) {
    // Null handles are enough because the image callback only stores them. There are four, so
    // imageCount must not exceed 4.
    static HGrMaterial s_none[4] = {};
    Recorder rec;
    const std::u16string wide = Wide(text);
    // A short u16string keeps its text in an inner buffer with spare room, where an overrun would
    // go unnoticed; the vector's heap block has just the characters and the terminator.
    std::vector<char16_t> exact(wide.begin(), wide.end());
    exact.push_back(0);
    CtlTextMlStyle base;
    Markup(base, kFont, FrameRect{0, 0, width, 1000}, bounds, exact.data(), s_none, imageCount,
           images ? FakeImage : nullptr, FakeSnippet, &rec);
    return rec;
}

// Writes the runs as one comparable string, without positions, which the tests check on the runs
// themselves. Each run is cut to fit 128 bytes, so this suits short texts only.
std::string Describe(const Recorder& rec) {
    std::string out;
    char line[128];
    for (const Run& r : rec.runs) {
        snprintf(line, sizeof(line), "%s%s c=%08X f=%X a=%u", out.empty() ? "" : " | ", r.text.c_str(), r.color,
                 r.fontFlags, r.anchorId);
        out += line;
    }
    return out;
}

// ---- runs, styles and tags ---------------------------------------------------------------------

TEST(CtlTextMlMarkup, TagsBecomeRunsWithTheStyleOfTheOpenTags) {
    // The font flags are bits printed in hex: <b> is 1, <s> is 80 and <u> is 100, so all three
    // give 181 and closing <u> leaves 81. Tag names match in either case. Closing a tag that is
    // not open changes nothing, and an unknown tag is dropped without showing as text. <c> without
    // a value means white, <a> without one gives the id 0xFFFFFFFF, and <quote> without a count
    // quotes the rest of the text.
    const struct {
        const char* markup;
        const char* runs;
    } cases[] = {
        {"<b>bold</b> plain", "bold c=00000000 f=1 a=0 |  plain c=00000000 f=0 a=0"},
        {"</b>x", "x c=00000000 f=0 a=0"},
        {"<c=#FF0000>red", "red c=FFFF0000 f=0 a=0"},
        {"<c>white", "white c=FFFFFFFF f=0 a=0"},
        {"<c=@Warning>w", "w c=FFED0002 f=0 a=0"},
        {"<c=#ff00aa>lower", "lower c=FFFF00AA f=0 a=0"},
        {"<a=7 color=#102030>go</a>", "go c=FF102030 f=0 a=7"},
        {"<a>x", "x c=FF64BEEB f=0 a=4294967295"},
        {"<B><U><S>x</u>y", "x c=00000000 f=181 a=0 | y c=00000000 f=81 a=0"},
        {"<quote=4><br>x", "<br> c=00000000 f=0 a=0 | x c=00000000 f=0 a=0"},
        // the quote count goes down by what each quoted run used, then tags count again
        {"<quote=4><br>x<b>y", "<br> c=00000000 f=0 a=0 | x c=00000000 f=0 a=0 | y c=00000000 f=1 a=0"},
        {"<quote><b>x</b>", "<b>x</b> c=00000000 f=0 a=0"},
        {"<c=#FF0000><b>x</c>y", "x c=FFFF0000 f=1 a=0 | y c=00000000 f=1 a=0"},
        {"<zz>x", "x c=00000000 f=0 a=0"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(Describe(Lay(c.markup)), c.runs) << c.markup;
    }
}

TEST(CtlTextMlMarkup, TheAnchorsHoverColourIsItsColourRaisedBy30) {
    // Each colour byte goes up by 0x1E on its own: 10, 20, 30 become 2E, 3E, 4E. The top byte,
    // alpha, stays as it was, as the 0x80 in the next case shows.
    EXPECT_EQ(HoverColor(0xFF102030), 0xFF2E3E4Eu);
    EXPECT_EQ(HoverColor(0x80E1E2FF), 0x80FFFFFFu); // 225 + 30 stays below 256, 226 and up become 255
    EXPECT_EQ(HoverColor(0x00000000), 0x001E1E1Eu);
}

TEST(CtlTextMlMarkup, BreaksAndParagraphsMoveTheNextLineDown) {
    // Tops are measured from the area's upper edge at 1000: one font height down for a break gives
    // 990, two for a paragraph give 980.
    const struct {
        const char* markup;
        float secondTop;
    } cases[] = {
        {"a<br>b", 1000 - kFont}, {"a<p>b", 1000 - 2 * kFont}, {"a<indent>b", 1000}, // an indent alone keeps the line
    };
    for (const auto& c : cases) {
        const Recorder rec = Lay(c.markup);
        // Has to be an ASSERT, since the next line indexes the second run.
        ASSERT_EQ(rec.runs.size(), 2u) << c.markup;
        EXPECT_FLOAT_EQ(rec.runs[1].top, c.secondTop) << c.markup;
    }
    // An indent level moves the left edge by three font heights; the list item also breaks.
    const Recorder rec = Lay("a<li>b</li><br>c<indent><indent><br>d");
    ASSERT_EQ(rec.runs.size(), 4u);
    // The list item is one level, 30 units, and closing it brings c back to 0. Two open indents
    // add up to 60, which the following break applies to d.
    EXPECT_FLOAT_EQ(rec.runs[1].x, 3 * kFont);
    EXPECT_FLOAT_EQ(rec.runs[2].x, 0);
    EXPECT_FLOAT_EQ(rec.runs[3].x, 6 * kFont);
}

TEST(CtlTextMlMarkup, TextThatDoesNotFitStopsTheLayout) {
    Recorder rec;
    std::u16string text = u"abcdefghij";
    CtlTextMlStyle base;
    FrameRect bounds;
    // Room for one line and a part of a second: the partly fitting line is laid out too.
    Markup(base, kFont, FrameRect{0, 0, 30, 17}, &bounds, text.c_str(), nullptr, 0, nullptr, FakeSnippet, &rec);
    // Three characters fit in each line of 30, and a third line is not started, so g to j are left
    // out.
    EXPECT_EQ(Describe(rec), "abcdef c=00000000 f=0 a=0");
    EXPECT_FLOAT_EQ(bounds.bottom, 17 - kPitch - kFont);
}

// An unbounded area (a measure without limits) still hands the layout a valid rectangle.
TEST(CtlTextMlMarkup, AnUnboundedAreaLaysEverythingOut) {
    Recorder rec;
    const std::u16string text = u"ab<br>cd";
    CtlTextMlStyle base;
    Markup(
        base, kFont, FrameRect{0, 0, INFINITY, INFINITY}, nullptr, text.c_str(), nullptr, 0, nullptr,
        [](const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* bounds, uint32_t* count,
           const char16_t* t, void* user) {
            // Subtracting one infinity from another gives NaN, and a NaN edge fails these
            // comparisons just as a reversed rectangle does.
            EXPECT_LE(rect.bottom, rect.top);
            EXPECT_LE(rect.left, rect.right);
            FakeSnippet(style, rect, pen, bounds, count, t, user);
        },
        &rec);
    // The count is tested first so that a wrong number of runs fails the comparison instead of
    // indexing past the end. Positions are not compared, as the area has no finite top.
    EXPECT_EQ(rec.runs.size() == 2 ? rec.runs[0].text + rec.runs[1].text : "", "abcd");
}

// A tag cut off by the end of the text ends the text without reading past it.
TEST(CtlTextMlMarkup, ATagCutOffByTheEndOfTheTextEndsTheText) {
    // Text in front of the cut tag is kept, and none of the tag's own characters may turn up as
    // text. Only the runs are compared here; the log is captured but not checked.
    const struct {
        const char* markup;
        const char* runs;
    } cases[] = {
        {"abc<b", "abc c=00000000 f=0 a=0"},
        {"abc<b x", "abc c=00000000 f=0 a=0"},
        {"<img=1 size=(3,4", ""},
        {"x<zzz", "x c=00000000 f=0 a=0"},
        {"x<", "x c=00000000 f=0 a=0"},
        {"<a text=abc", ""},
        {"<c=#12", ""},
        {"<c=@War", ""},
        {"<img=0 size=(", ""},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(Describe(Lay(c.markup, 1000, 2)), c.runs) << c.markup;
    }
}

// ---- values and their log lines -------------------------------------------------------------------

std::string Expected(const std::string& message, const std::string& context) {
    std::string line = message + " Context: \"" + context + "\".";
    const size_t gt = line.find('>');
    return gt == std::string::npos ? line : line.substr(0, gt + 1);
}

// The prefix names the parser that reports. A bad value can give two lines, first from the value's
// own parser and then from the series parser that called it, and the cases list them in that
// order.
const std::string kSeries = "CtlTextMl::ConvertParamSeries() ";
const std::string kUnsigned = "CtlTextMl::ConvertParamUnsigned() ";
const std::string kCoord = "CtlTextMl::ConvertParamCoordinateFloat() ";

TEST(CtlTextMlMarkup, ValuesAreParsedOrReportedWithTheirContext) {
    // Gives the name in the =$title case something to resolve to: style 3. The registry is reset
    // after the loop so the style does not reach later tests.
    FrameTextStyleRegister(3, 0, 0, 0xFFFFFFFF, u"title");
    const std::string longText(130, 'x');
    const struct {
        const char* params; // after "<a"
        // The mask says which parameters were accepted. Value and colour are compared only when
        // their bit is in it, so a 0 beside a missing bit is just a filler.
        uint32_t mask, value, color;
        std::vector<std::string> log;
    } cases[] = {
        {" color=#A0b1C2>", PARAM_COLOR, 0, 0xFFA0B1C2, {}},
        {" color=#A0G1C2>",
         0,
         0,
         0,
         {Expected(kUnsigned + "ERROR: A non-hex character was found in some text that should be a set of six hex "
                               "digits. Both upper and lower case letters are accepted. Example of a correct number: "
                               "\"#32F00d\".",
                   "#A0G1C2>"),
          Expected(kSeries + "ERROR: Invalid color detected.", "#A0G1C2>")}},
        {" color=@Quest>", PARAM_COLOR, 0, 0xFF00FF00, {}},
        {" color=@Nothing>", 0, 0, 0, {Expected(kSeries + "ERROR: Invalid color detected.", "@Nothing>")}},
        {"=$title>", PARAM_VALUE, 3, 0, {}},
        {"=0xDEADBEEF>", PARAM_VALUE, 0xDEADBEEF, 0, {}},
        {"=12,345>",
         PARAM_VALUE,
         12,
         0,
         {Expected(kUnsigned + "WARNING: An unexpected digit separator was found inside of text for an unsigned "
                               "integer. If this is because of a numerical substitution being made during text "
                               "decoding, please use \"[nosep]\" to remove these digit serperators.",
                   "12,345>"),
          Expected(kSeries + "ERROR: Invalid parameter name detected.", ",345>")}},
        {"=1 =2>",
         PARAM_VALUE,
         1,
         0,
         {"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: "
          "\"<a=1 =2>"}},
        {" colour=1>", 0, 0, 0, {Expected(kSeries + "ERROR: Invalid parameter name detected.", "colour=1>")}},
        {" halign=middle>", 0, 0, 0, {Expected(kSeries + "ERROR: Unknown alignment name detected.", "middle>")}},
        {" halign=RIGHT>", PARAM_HALIGN, 0, 0, {}},
        {" consumeV=x>", 0, 0, 0, {Expected(kSeries + "ERROR: Invalid unsigned integer detected.", "x>")}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const std::u16string text = u"<a" + Wide(c.params);
        TagParams params{};
        // Parsing starts right behind the two characters of "<a". The third argument is the start
        // of the tag, which the redundant parameter warning needs to quote the whole tag.
        const char16_t* end = ConvertParamSeries(text.c_str() + 2, &params, text.c_str());
        // Good or bad, the parameters are read up to the closing '>', so an error in one cannot
        // spill the rest of the tag into the text. In =12,345 the value 12 is kept, and ,345 is
        // then reported as a parameter name.
        EXPECT_EQ(*end, u'>') << c.params;
        EXPECT_EQ(params.specified, c.mask) << c.params;
        if (c.mask & PARAM_VALUE) {
            EXPECT_EQ(params.value, c.value) << c.params;
        }
        if (c.mask & PARAM_COLOR) {
            EXPECT_EQ(params.color, c.color) << c.params;
        }
        // The whole log is compared, so a case with an empty list also proves that nothing was
        // reported.
        EXPECT_EQ(g_logged, c.log) << c.params;
    }
    FrameFontResetRegistry();
    // A text value longer than the record holds is refused, not cut.
    LogCapture log;
    const std::u16string text = u"<a text=" + Wide(longText) + u">";
    TagParams params{};
    ConvertParamSeries(text.c_str() + 2, &params, text.c_str());
    EXPECT_EQ(params.specified, 0u);
    EXPECT_EQ(g_logged, std::vector<std::string>{Expected(kSeries + "ERROR: Invalid text param.", longText + ">")});
}

TEST(CtlTextMlMarkup, CoordinatePairs) {
    // Spaces around the numbers are accepted, and so is a missing right parenthesis when the tag
    // ends there. A single number is reported, but the size still counts as given and stays 0, 0.
    const struct {
        const char* params;
        uint32_t mask;
        float x, y;
        std::vector<std::string> log;
    } cases[] = {
        {" size=( 3 , 4 )>", PARAM_SIZE, 3, 4, {}},
        {" size=(3,4>", PARAM_SIZE, 3, 4, {}},
        {" size=(3)>",
         PARAM_SIZE,
         0,
         0,
         {Expected(kCoord + "ERROR: 2 dimensions were expected, but only 1 dimension(s) could be parsed out.",
                   "(3)>")}},
        {" size=3,4>",
         0,
         0,
         0,
         {Expected(kCoord + "ERROR: Coordinates must begin with a left parenthesis. Example: \"(200, 100)\"", "3,4>"),
          Expected(kSeries + "ERROR: Invalid coordinate format detected.", "3,4>")}},
        {" size=(1,2,3)>",
         0,
         0,
         0,
         {Expected(kCoord + "ERROR: 2 dimensions were expected, but the coordinate's end was not found after 2 "
                            "dimensions were parsed out.",
                   "(1,2,3)>"),
          Expected(kSeries + "ERROR: Invalid coordinate format detected.", "(1,2,3)>")}},
        {" size=(1 2)>",
         0,
         0,
         0,
         {Expected(kCoord + "ERROR: A dimension delimeter was expected, but could not be found.", "(1 2)>"),
          Expected(kSeries + "ERROR: Invalid coordinate format detected.", "(1 2)>")}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const std::u16string text = u"<img" + Wide(c.params);
        TagParams params{};
        const char16_t* end = ConvertParamSeries(text.c_str() + 4, &params, text.c_str());
        EXPECT_EQ(*end, u'>') << c.params;
        EXPECT_EQ(params.specified, c.mask) << c.params;
        // Compared in the failing cases too: (1,2,3) must leave 0, 0, so numbers read before the
        // error do not reach the record.
        EXPECT_EQ(params.size.x, c.x) << c.params;
        EXPECT_EQ(params.size.y, c.y) << c.params;
        EXPECT_EQ(g_logged, c.log) << c.params;
    }
}

// ---- images and floats -----------------------------------------------------------------------------

const std::string kImage = "CtlTextMl::MarkupTagImage() ";

TEST(CtlTextMlMarkup, ImageTagErrorsPlaceNothing) {
    const struct {
        const char* markup;
        std::vector<std::string> log;
    } cases[] = {
        {"<img=3 size=(4,4)>",
         {Expected(kImage + "ERROR: The image index of an image tag is 3, but only 2 image filenames have been "
                            "specified (max image index = 1).",
                   "<img=3 size=(4,4)>")}},
        {"<img fileId=0 size=(16,16)>",
         {Expected(kImage + "ERROR: The image file specified using file ID 0 does not exist in this client's "
                            "archive.",
                   "<img fileId=0 size=(16,16)>")}},
        {"<img=0>",
         {Expected(kImage + "ERROR: The placement size of an image tag must be specified. Example: "
                            "\"size=(32,32)\"",
                   "<img=0>")}},
        {"<img size=(4,4)>",
         {Expected(kImage + "ERROR: Either the image index or file ID of an image tag must be specified. Examples: "
                            "\"img=3\" or \"img fileId=1337\".",
                   "<img size=(4,4)>")}},
        {"<img=0 size=(4,0)>",
         {Expected(kImage + "ERROR: All size parameters must have dimensions greater than zero.",
                   "<img=0 size=(4,0)>")}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // Two images are declared, so indexes 0 and 1 are valid and 3 is the one out of range.
        const Recorder rec = Lay(c.markup, 1000, 2);
        EXPECT_TRUE(rec.images.empty()) << c.markup;
        EXPECT_EQ(g_logged, c.log) << c.markup;
    }
    // Both warnings, and the image is still placed.
    LogCapture log;
    const Recorder rec = Lay("<img=1 fileId=5 viewSize=(2,2) size=(4,4)>", 1000, 2);
    EXPECT_EQ(rec.images.size(), 1u);
    const std::string context = "<img=1 fileId=5 viewSize=(2,2) size=(4,4)>";
    // The vectors are compared in order, so the view size warning has to come before the one about
    // index and file ID.
    EXPECT_EQ(g_logged,
              (std::vector<std::string>{
                  Expected(kImage + "WARNING: It does not make sense to specify a view size without also specifying "
                                    "the artwork size.",
                           context),
                  Expected(kImage + "WARNING: It does not make sense to specify both an image index and a file ID. "
                                    "Only one will be used.",
                           context)}));
}

TEST(CtlTextMlMarkup, TextFlowsBesideAnImageAndReturnsBelowIt) {
    // 100 wide; a 40 x 30 image, then 20 characters of text: 6 fit beside it per line.
    const std::string text(20, 'x');
    // The image takes 40 of the 100 units, leaving 60 for text. Aligned right it starts at 100 -
    // 40 = 60 and the text keeps the left edge. With textFlow=0 the lines below the image stay at
    // 40 instead of going back to 0.
    const struct {
        const char* tag;
        float imageX;
        float firstX;    // where the text beside the image starts
        float lastLineX; // the left edge of the line below the image
    } cases[] = {
        {"<img=0 size=(40,30)>", 0, 40, 0},
        {"<img=0 size=(40,30) textFlow=0>", 0, 40, 40},
        {"<img=0 size=(40,30) halign=right>", 60, 0, 0},
    };
    for (const auto& c : cases) {
        const Recorder rec = Lay(c.tag + text, 100, 1);
        ASSERT_EQ(rec.images.size(), 1u) << c.tag;
        EXPECT_FLOAT_EQ(rec.images[0].pos.x, c.imageX) << c.tag;
        // The image's position is its lower left corner: 1000 - 30 = 970.
        EXPECT_FLOAT_EQ(rec.images[0].pos.y, 970) << c.tag;
        ASSERT_GE(rec.runs.size(), 2u) << c.tag;
        EXPECT_FLOAT_EQ(rec.runs[0].x, c.firstX) << c.tag;
        EXPECT_FLOAT_EQ(rec.runs[0].top, 1000) << c.tag;
        // Tops shrink downwards, so this asks that the last run starts at or below the image's
        // lower edge; without it the check of its left edge could be looking at text still beside
        // the image.
        EXPECT_LE(rec.runs.back().top, 970) << c.tag;
        EXPECT_FLOAT_EQ(rec.runs.back().x, c.lastLineX) << c.tag;
    }
    // A centred image, and one with consumeV, take their height across the full width.
    for (const char* tag : {"<img=0 size=(40,30) halign=center>", "<img=0 size=(40,30) consumeV=1>"}) {
        const Recorder rec = Lay(std::string(tag) + "ab", 100, 1);
        // Both characters fit on one line below the image, so a second run would mean that some
        // text was placed beside it.
        ASSERT_EQ(rec.runs.size(), 1u) << tag;
        EXPECT_FLOAT_EQ(rec.runs[0].x, 0) << tag;
        EXPECT_FLOAT_EQ(rec.runs[0].top, 970) << tag;
    }
    // Without an image callback images take no part and report nothing.
    LogCapture log;
    // This tag has an index out of range and no size, either of which is an error when images are
    // on, so the empty log shows that the tag is skipped before its parameters are judged.
    const Recorder rec = Lay("<img=9>ab", 100, 1, false);
    EXPECT_EQ(Describe(rec), "ab c=00000000 f=0 a=0");
    EXPECT_TRUE(g_logged.empty());
}

} // namespace

} // namespace CtlTextMlMarkupTestLocal
