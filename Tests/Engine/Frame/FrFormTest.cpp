// Forms: loading form files (duplicate forms and keys, the default-size key, letters,
// missing and oversized fields, missing files, forms after many control specs), the
// placement formulas, forms registered from code, opening, minimum sizes, screen-
// relative controls and reloading.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Tests/Fixtures/FormFileWriter.h"

#include <unordered_map>
#include <utility>

namespace FrFormTestLocal {

namespace {

// Two names of the prefix whose case-insensitive hashes are equal.
std::pair<std::u16string, std::u16string> Colliding(const std::u16string& prefix) {
    // Maps each hash to the first name that had it. The loop needs no upper bound: the names
    // differ in their number and the hash has 32 bits, so a hash that spreads well repeats after
    // some tens of thousands of names.
    std::unordered_map<uint32_t, std::u16string> seen;
    for (unsigned i = 0;; ++i) {
        std::u16string name = prefix;
        for (char ch : std::to_string(i))
            name += (char16_t)ch;
        // emplace keeps an entry that is already there, so on a repeat it->second is the earlier
        // name. The pair comes out as earlier name, then later name.
        auto [it, fresh] = seen.emplace(StrHashI(name.c_str()), name);
        if (!fresh)
            return {it->second, name};
    }
}

// Used for expected log text and for frame names in traces. A character outside ASCII becomes a
// question mark instead of being cut to its low byte.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t ch : text)
        out += ch < 0x80 ? (char)ch : '?';
    return out;
}

// A control's place in its parent: y counted down from the parent's top edge.
struct Box {
    // The comparison is exact, which holds because the expected places are whole numbers that a
    // float stores without rounding.
    float x, y, w, h;
    bool operator==(const Box&) const = default;
};
// Lets a failed comparison print both boxes in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}

// Class 1 answers message 52 with this size (a control whose form gives no size).
constexpr FrameVec2 NATURAL = {7, 9};
// The size 7 x 9 is unlike the sizes written in the forms, so seeing it in a result means the form
// gave no size for that direction.
int32_t Natural(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE)
        *((FrameMsgCalcSize*)msg)->answer = NATURAL;
    return FrameDefProc(hdr, msg, result);
}

// The flags are cast because the field is a signed integer, and brace initialisation does not
// allow an implicit conversion from unsigned.
FrameFormControl Ctl(int32_t code, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, int32_t minW = 0,
                     int32_t minH = 0) {
    return FrameFormControl{code, x, y, w, h, (int32_t)flags, minW, minH};
}

// One-letter names matching the letters of a form file's fifth field, so that forms from code read
// like forms from files.
constexpr uint32_t L = FRAME_FORM_LEFT, R = FRAME_FORM_RIGHT, T = FRAME_FORM_TOP, B = FRAME_FORM_BOTTOM,
                   S = FRAME_FORM_SCREEN;

// A test registers a form, opens it on a window whose child controls already exist, runs a layout
// pass and reads the place back with Where. Controls match by name for forms loaded from files and
// by code for forms made in code.
class FrFormTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ExeIoInitialize();
        Class(1).on = Natural;
        // The screen is fixed at 1024 x 768 because the expected places of screen-relative
        // controls are computed from these numbers.
        FrameScaleRecompute(1024, 768);
        // Gives the root its rectangle before a test places windows in it.
        FrameLayoutPass();
    }
    // A form file in the test's folder (a fresh name each time).
    std::u16string WriteForms(const std::vector<FormFileSection>& sections, bool withMark = true) {
        // The running number keeps a second file of the same test from overwriting the first.
        const std::string posix = TestTempDir() + "/forms" + std::to_string(m_files++) + ".txt";
        EXPECT_TRUE(TestWriteFile(posix, FormFileBytes(sections, withMark)));
        return Wide(posix);
    }
    void Load(const std::vector<FormFileSection>& sections) { FrameLoadForms(WriteForms(sections).c_str()); }
    // A window of client size w x h at (x, y) from the screen's bottom left.
    uint32_t Window(float w, float h, float x = 0, float y = 0) {
        const uint32_t id = Make<0>("win");
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        FrameLayoutPass();
        return id;
    }
    uint32_t Control(uint32_t parent, const char16_t* name, int32_t code = 0) {
        // The name is the key a form file's control is matched by, and may be null when a test
        // matches by code alone.
        const uint32_t id = FrameCreate(parent, 0, code, FrClassProc<1>, nullptr, name);
        FrTestState::s_names[id] = Narrow(name ? name : u"");
        return id;
    }
    static Box Where(uint32_t frameId) {
        FrameVec2 pos, dims, parent;
        // The position counts up from the parent's bottom edge, while forms count down from the
        // top, so y is turned over: an unplaced control of height 9 in a parent of height 300 sits
        // at 300 - 0 - 9 = 291.
        FrameGetRectInfo(frameId, &pos, &dims, &parent, nullptr);
        return Box{pos.x, parent.y - pos.y - dims.y, dims.x, dims.y};
    }
    // Where a control named key of a w x h window that opened the form ends up.
    Box Placed(const char16_t* form, const char16_t* key, float w = 400, float h = 300) {
        const uint32_t win = Window(w, h);
        // The control has to exist before the form is opened, because opening places the children
        // that are there at that moment.
        const uint32_t ctl = Control(win, key);
        FrameFormOpen(win, form);
        FrameLayoutPass();
        const Box box = Where(ctl);
        // The window goes away after the box was read, so calls to Placed do not pile up windows.
        FrameDestroy(win);
        return box;
    }
    // A control no form placed: at the window's bottom left, at its own size.
    static Box Unplaced(float h = 300) { return Box{0, h - NATURAL.y, NATURAL.x, NATURAL.y}; }

    unsigned m_files = 0;
};

} // namespace

// ---- loading -----------------------------------------------------------------------------------------

TEST_F(FrFormTest, FormFilesLoadTheirControlsAndReportWhatTheySkip) {
    // The pair comes in the order the names were found. The rows put the first name in front, so
    // the second is the one refused and named in the log.
    const auto [formA, formB] = Colliding(u"form");
    const auto [keyA, keyB] = Colliding(u"key");
    const FormFileKey defSize = {u"DefSize", u"300,200"};
    struct Case {
        const char* what;
        // The outer list holds files in load order, each a list of sections. An empty list stands
        // for the one case whose file is written without its byte-order mark.
        std::vector<std::vector<FormFileSection>> files;
        std::u16string form, key;
        // Expected in a 400 x 300 window. With default size 300 x 200 a right and bottom control
        // at 10,20 moves by the difference, to 10 + 100 = 110 and 20 + 100 = 120. With default
        // width 0 it moves by the whole 400, to 410. With no letters both centres count: 200 + 5 -
        // 150 - 7 / 2 = 52, the half rounded down.
        Box box;
        std::string logged; // "" when nothing must be logged
    } cases[] = {
        {"a form named again in another case, from a second file",
         {{{u"Main", {defSize, {u"k", u"10,20,80,24,LT"}}}}, {{u"MAIN", {defSize, {u"k", u"50,60,80,24,LT"}}}}},
         u"main",
         u"k",
         {10, 20, 80, 24},
         "Frame: Form 'MAIN' hashes to same value as an existing form."},
        {"two sections of one file whose names hash alike",
         {{{formA, {defSize, {u"k", u"10,20,80,24,LT"}}}, {formB, {defSize, {u"k", u"50,60,80,24,LT"}}}}},
         formB,
         u"k",
         {10, 20, 80, 24},
         "Frame: Form '" + Narrow(formB) + "' hashes to same value as an existing form."},
        // With no default size the control would be 100 further right.
        {"the default-size key in any case",
         {{{u"F", {{u"dEfSiZe", u"300,200"}, {u"k", u"10,20,80,24,RB"}}}}},
         u"F",
         u"k",
         {110, 120, 80, 24},
         ""},
        {"the default-size key is no control",
         {{{u"F", {{u"dEfSiZe", u"300,200"}, {u"k", u"10,20,80,24,RB"}}}}},
         u"F",
         u"DEFSIZE",
         Unplaced(),
         ""},
        {"a second key that hashes like the first is skipped",
         {{{u"F", {defSize, {keyA, u"10,20,80,24,LT"}, {keyB, u"50,60,70,10,LT"}}}}},
         u"F",
         keyB,
         {10, 20, 80, 24},
         "Frame: Control key '" + Narrow(keyB) +
             "' in form 'F' hashes to the same value as another key in the same section."},
        {"a right-hand control without a default width is kept",
         {{{u"F", {{u"DefSize", u"0,200"}, {u"k", u"10,20,80,24,RT"}}}}},
         u"F",
         u"k",
         {410, 20, 80, 24},
         "Control 'k' in form 'F' requires a non-zero 'DefSize' width value"},
        {"a bottom control without a default height is kept",
         {{{u"F", {{u"DefSize", u"300"}, {u"k", u"10,20,80,24,LB"}}}}},
         u"F",
         u"k",
         {10, 320, 80, 24},
         "Control 'k' in form 'F' requires a non-zero 'DefSize' height value"},
        {"a screen control needs no default size",
         {{{u"F", {{u"k", u"10,20,80,24,S"}}}}},
         u"F",
         u"k",
         // Centred on the screen, less the window's distance from the screen's top.
         {512 + 40 + 10 - 40, 384 + 12 + 20 - 12 - (768 - 300), 80, 24},
         ""},
        {"letters in lower case", {{{u"F", {defSize, {u"k", u"10,20,80,24,br"}}}}}, u"F", u"k", {110, 120, 80, 24}, ""},
        {"letters among other characters",
         {{{u"F", {defSize, {u"k", u"10,20,80,24, b-x R!"}}}}},
         u"F",
         u"k",
         {110, 120, 80, 24},
         ""},
        // x 5, the rest 0: centred, at the control's own size.
        {"missing fields read 0",
         {{{u"F", {defSize, {u"k", u"5"}}}}},
         u"F",
         u"k",
         {200 + 5 - 150 - 3, 150 - 100 - 4, NATURAL.x, NATURAL.y},
         ""},
        {"numbers beyond 16 bits are clamped",
         {{{u"F", {defSize, {u"k", u"70000,-40000,70000,5,LT"}}}}},
         u"F",
         u"k",
         {32767, -32768, 65535, 5},
         ""},
        {"a negative size clamps to 0, not to 65535",
         {{{u"F", {defSize, {u"k", u"10,20,-5,24,LT"}}}}},
         u"F",
         u"k",
         {10, 20, NATURAL.x, 24},
         ""},
        {"a field that is no number reads 0",
         {{{u"F", {defSize, {u"k", u"x,20,80,24,LT"}}}}},
         u"F",
         u"k",
         {0, 20, 80, 24},
         ""},
        {"a file without a byte-order mark adds nothing", {}, u"F", u"k", Unplaced(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrLogCapture log;
        // Order matters for the repeated form: the file loaded first keeps its numbers and the
        // later one is reported.
        for (const auto& file : c.files)
            Load(file);
        // The content is good apart from the mark, so had it been loaded the control would be at
        // 10,20 with size 80 x 24 instead of unplaced.
        if (c.files.empty())
            FrameLoadForms(WriteForms({{u"F", {defSize, {u"k", u"10,20,80,24,LT"}}}}, false).c_str());
        EXPECT_EQ(Placed(c.form.c_str(), c.key.c_str()), c.box);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.Saw(c.logged));
        }
        // Guards the other direction: a line with the Frame: prefix has to be the expected one, so
        // a row that expects silence fails on such a line.
        for (const std::string& line : FrLogCapture::Lines()) {
            if (line.find("Frame:") != std::string::npos) {
                EXPECT_TRUE(!c.logged.empty() && line.find(c.logged) != std::string::npos) << line;
            }
        }
        // Loaded forms outlive the row, and most rows reuse the name F. Without the reset the
        // first F would win and later rows would be checked against its numbers.
        FrameFormTestReset();
    }
}

TEST_F(FrFormTest, AMissingFileIsLoggedByItsNameOrItsArchiveFileId) {
    FrLogCapture log;
    const std::u16string absent = Wide(TestTempDir() + "/absent.txt");
    FrameLoadForms(absent.c_str());
    bool named = false;
    // The message must start with the fixed text, but of the path just the file name is compared,
    // since the folder in front depends on where the tests run.
    for (const std::string& line : FrLogCapture::Lines())
        named |= line.rfind("Frame: Failed to load form file ", 0) == 0 && line.find("absent.txt") != std::string::npos;
    EXPECT_TRUE(named);

    FrTestArchive archive;
    char16_t idPath[8];
    // A path made from a file id is logged as that id in six hex digits, 0x001234. The archive was
    // given no file under it, so the load has to fail.
    FileIdToPath(idPath, 0x1234);
    FrameLoadForms(idPath);
    EXPECT_TRUE(log.Saw("Frame: Failed to load form file 0x001234"));
}

TEST_F(FrFormTest, FormsLoadedAfterManyControlSpecsKeepTheirOwnSpecs) {
    // More control specs than a 16-bit index reaches, all unlike the later form's.
    FormFileSection big = {u"Big", {{u"DefSize", u"300,200"}}};
    // An index cut to 16 bits would turn 70000 into 70000 - 65536 = 4464, which lands among the
    // controls of Big, and k of Small would then appear at 1,1 with size 1 x 1.
    for (int i = 0; i < 70000; ++i) {
        std::u16string key = u"c";
        for (char ch : std::to_string(i))
            key += (char16_t)ch;
        big.keys.push_back({key, u"1,1,1,1,LT"});
    }
    Load({big});
    // Loaded by a second call so that its specs come after those of Big.
    Load({{u"Small", {{u"DefSize", u"300,200"}, {u"k", u"11,22,33,44,LT"}}}});
    EXPECT_EQ(Placed(u"Small", u"k"), (Box{11, 22, 33, 44}));
    EXPECT_EQ(Placed(u"Big", u"c69999"), (Box{1, 1, 1, 1}));
}

TEST_F(FrFormTest, ReloadingRereadsTheNumbersOfWhatExistsAndAddsNothing) {
    const auto [keyA, keyB] = Colliding(u"key");
    Load({{u"F",
           {{u"DefSize", u"300,200"}, {u"k", u"10,20,80,24,LT"}, {u"r", u"10,20,80,24,RB"}, {keyA, u"5,6,7,8,LT"}}}});
    // The capture starts after the first load, so the check at the end concerns the reload alone.
    FrLogCapture log;
    const std::u16string second = WriteForms({
        {u"F",
         {{u"DefSize", u"350,250"},
          {u"k", u"30,40,50,60,LT"},
          {u"r", u"10,20,80,24,RB"},
          {u"new", u"1,2,3,4,LT"},
          {keyA, u"1,2,3,4,LT"},
          {keyB, u"1,2,3,4,LT"}}},
        {u"G", {{u"DefSize", u"300,200"}, {u"g", u"1,2,3,4,LT"}}},
        {u"G", {{u"DefSize", u"300,200"}}},
    });
    // The second argument 1 makes this a reload: numbers of known controls and the form's default
    // size are replaced, while unknown keys and unknown forms are passed over.
    FrameFormLoad(second.c_str(), 1);
    EXPECT_EQ(Placed(u"F", u"k"), (Box{30, 40, 50, 60}));
    // The numbers of r did not change, but the default size did: x is 10 + 400 - 350 = 60 and y is
    // 20 + 300 - 250 = 70, where the old 300 x 200 would give 110 and 120.
    EXPECT_EQ(Placed(u"F", u"r"), (Box{10 + 80 + 400 - 350 - 80, 20 + 24 + 300 - 250 - 24, 80, 24}));
    EXPECT_EQ(Placed(u"F", keyA.c_str()), (Box{1, 2, 3, 4}));
    EXPECT_EQ(Placed(u"F", u"new"), Unplaced());
    EXPECT_EQ(Placed(u"G", u"g"), Unplaced());
    // A first load would report the second key with the same hash and the second G; a reload stays
    // silent about both. The text after the check is evaluated on failure alone, when there is a
    // first line to show.
    EXPECT_TRUE(FrLogCapture::Lines().empty()) << FrLogCapture::Lines().front();
}

// ---- placement -----------------------------------------------------------------------------------------

TEST_F(FrFormTest, ControlsFollowTheirLettersAsTheParentGrows) {
    // Growth is the parent's size less the default size. One letter of a pair moves the control or
    // holds it, both stretch it: L and R in width 600 give 100 + 600 - 400 = 300. In width 250 the
    // result would be -50 and is raised to 1. Without letters, 250 + 40 + 10 - 200 - 40 = 60.
    struct Case {
        const char* what;
        FrameFormControl control;
        FrameFormDims def;
        float parentW, parentH;
        Box box;
    } cases[] = {
        // Keeps its distances from the parent's right and bottom edges.
        {"RB",
         Ctl(1, 10, 20, 80, 24, R | B),
         {400, 300},
         500,
         400,
         {10 + 80 + 500 - 400 - 80, 20 + 24 + 400 - 300 - 24, 80, 24}},
        {"LR in a wider parent", Ctl(1, 10, 20, 100, 24, L | R | T), {400, 300}, 600, 300, {10, 20, 300, 24}},
        {"LR in a narrower parent", Ctl(1, 10, 20, 100, 24, L | R | T), {400, 300}, 250, 300, {10, 20, 1, 24}},
        {"TB in a taller parent", Ctl(1, 10, 20, 80, 24, L | T | B), {400, 300}, 400, 350, {10, 20, 80, 74}},
        // Every half in integer division: 501 / 2 + 81 / 2 + 10 - 400 / 2 - 81 / 2.
        {"no letters keeps the offset from the centre",
         Ctl(1, 10, 20, 81, 25, 0),
         {400, 300},
         501,
         401,
         {60, 70, 81, 25}},
        {"T keeps the distance from the top", Ctl(1, 10, 20, 80, 24, L | T), {400, 300}, 400, 500, {10, 20, 80, 24}},
        {"B only follows the bottom", Ctl(1, 10, 20, 80, 24, L | B), {400, 300}, 400, 500, {10, 220, 80, 24}},
        {"no size of its own: the control's",
         Ctl(1, 10, 20, 0, 0, L | T),
         {400, 300},
         400,
         300,
         {10, 20, NATURAL.x, NATURAL.y}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t win = Window(c.parentW, c.parentH);
        const uint32_t ctl = Control(win, nullptr, 1);
        // Each case needs a form name of its own, formA, formB and so on, because creating a form
        // under a name already known keeps the first one.
        const std::u16string name = u"form" + std::u16string(1, (char16_t)(u'A' + n++));
        // Registers the form and opens it for the window in one call, so the child must already
        // exist and no separate opening follows.
        FrameFormCreate(win, name.c_str(), c.def, 1, &c.control);
        FrameLayoutPass();
        EXPECT_EQ(Where(ctl), c.box);
        FrameDestroy(win);
    }
}

TEST_F(FrFormTest, AScreenControlStaysPutWhileItsParentMoves) {
    const FrameFormControl control = Ctl(1, 100, 50, 80, 24, S | L | T);
    const uint32_t win = Window(400, 300, 30, 40);
    const uint32_t ctl = Control(win, nullptr, 1);
    FrameFormCreate(win, u"Screen", FrameFormDims{400, 300}, 1, &control);
    const FrameVec2 screen = FrameGetScreenDims();
    // The first position is where the window already stands and the second moves it; the control's
    // rectangle has to come out the same both times.
    for (FrameVec2 at : {FrameVec2{30, 40}, FrameVec2{200, 100}}) {
        FrameSetPos(win, at);
        FrameLayoutPass();
        const FrameRect r = FrameGetFrameRect(ctl);
        EXPECT_FLOAT_EQ(r.left, 100);
        // Rectangles count up from the screen's bottom, so 50 below the top edge is the screen
        // height less 50.
        EXPECT_FLOAT_EQ(r.top, screen.y - 50);
        EXPECT_FLOAT_EQ(r.right - r.left, 80);
    }
}

TEST_F(FrFormTest, ASpecsMinimumAppliesUnlessTheFrameHasItsOwn) {
    const FrameFormControl control = Ctl(1, 10, 20, 80, 24, L | T, 120, 40);
    const uint32_t win = Window(400, 300);
    const uint32_t ctl = Control(win, nullptr, 1);
    FrameFormCreate(win, u"Min", FrameFormDims{400, 300}, 1, &control);
    FrameLayoutPass();
    // The form asks for 80 x 24, and its minimum raises both directions to 120 x 40.
    EXPECT_EQ(Where(ctl), (Box{10, 20, 120, 40}));
    // The frame's own minimum replaces the form's instead of joining it. If the larger of the two
    // counted, the control would stay at 120 x 40.
    FrameSetMinSize(ctl, FrameVec2{90, 30});
    FrameLayoutPass();
    EXPECT_EQ(Where(ctl), (Box{10, 20, 90, 30}));
}

// ---- forms from code ----------------------------------------------------------------------------------

TEST_F(FrFormTest, AFormFromCodeMatchesChildrenByCodeAndOpensForTheFrame) {
    // The two controls use different letters but land on the same box, because the window takes
    // the form's default size and there is no growth to follow.
    const FrameFormControl controls[] = {Ctl(3, 10, 20, 80, 24, L | T), Ctl(4, 10, 20, 80, 24, R | B)};
    const uint32_t win = Make<0>("win"); // no size of its own: the form's default size
    const uint32_t three = Control(win, u"x", 3);
    const uint32_t four = Control(win, u"y", 4);
    FrameFormCreate(win, u"Code", FrameFormDims{400, 300}, 2, controls);
    FrameLayoutPass();
    EXPECT_EQ(Where(win).w, 400);
    EXPECT_EQ(Where(win).h, 300);
    EXPECT_EQ(Where(three), (Box{10, 20, 80, 24}));
    EXPECT_EQ(Where(four), (Box{10, 20, 80, 24}));

    // The same name again changes nothing.
    const FrameFormControl other[] = {Ctl(3, 50, 60, 70, 10, L | T)};
    // The name differs in case alone and still counts as the same form. Had it been replaced,
    // control 3 would move to 50,60 and the window would shrink to a width of 100.
    FrameFormCreate(win, u"CODE", FrameFormDims{100, 100}, 1, other);
    FrameLayoutPass();
    EXPECT_EQ(Where(three), (Box{10, 20, 80, 24}));
    EXPECT_EQ(Where(win).w, 400);
}

TEST_F(FrFormTest, AChildCreatedAfterTheFormOpenedWaitsForTheNextOpening) {
    const FrameFormControl controls[] = {Ctl(5, 10, 20, 80, 24, L | T)};
    const uint32_t win = Window(400, 300);
    FrameFormCreate(win, u"Late", FrameFormDims{400, 300}, 1, controls);
    const uint32_t late = Control(win, nullptr, 5);
    FrameLayoutPass();
    EXPECT_EQ(Where(late), Unplaced());
    // A further opening matches the children again, and this time finds the one with code 5.
    FrameFormOpen(win, u"Late");
    FrameLayoutPass();
    EXPECT_EQ(Where(late), (Box{10, 20, 80, 24}));
    // An explicit position takes over from the form.
    FrameMove(late, FrameVec2{1, 2}, FrameVec2{3, 4});
    FrameLayoutPass();
    EXPECT_EQ(Where(late), (Box{1, 300 - 2 - 4, 3, 4}));
}

TEST_F(FrFormTest, TheRootOpensFormsAsFrameZero) {
    const FrameFormControl controls[] = {Ctl(9, 10, 20, 80, 24, L | T)};
    const uint32_t top = Control(0, nullptr, 9);
    // Frame 0 stands for the root, and the default size equals the screen set in SetUp.
    FrameFormCreate(0, u"Root", FrameFormDims{1024, 768}, 1, controls);
    FrameLayoutPass();
    EXPECT_EQ(Where(top), (Box{10, 20, 80, 24}));
}

TEST_F(FrFormTest, MissingArgumentsAreReported) {
    const FrameFormControl control = Ctl(1, 0, 0, 1, 1, 0);
    // Each call leaves out one argument, and the expression is the name of the parameter whose
    // check must report it.
    struct Case {
        const char* expression;
        std::function<void()> call;
    } cases[] = {
        {"filename", [] { FrameLoadForms(nullptr); }},
        {"formName",
         [&] {
             FrameFormCreate(0, nullptr, FrameFormDims{1, 1}, 1, &control);
         }},
        {"formControlCount",
         [&] {
             FrameFormCreate(0, u"A", FrameFormDims{1, 1}, 0, &control);
         }},
        {"formControls",
         [] {
             FrameFormCreate(0, u"A", FrameFormDims{1, 1}, 1, nullptr);
         }},
        {"formName", [] { FrameFormOpen(0, nullptr); }},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a report from an earlier one from counting, which
        // matters because formName is expected twice.
        AssertCapture capture;
        c.call();
        EXPECT_TRUE(capture.Saw(c.expression)) << c.expression;
    }
    const uint32_t win = Window(400, 300);
    const uint32_t ctl = Control(win, nullptr, 1);
    // The refused calls above used this name as well. Opening it must leave the child at the
    // window's bottom left in its own size.
    FrameFormOpen(win, u"A"); // never registered
    FrameLayoutPass();
    EXPECT_EQ(Where(ctl), Unplaced());
}

} // namespace FrFormTestLocal
