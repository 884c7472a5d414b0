// Fonts and text styles of the frames: which description a font index, font set and
// scale step lead to, shared engine fonts, the default font, the release of cached
// fonts on a new selection, the UI scale factor, the style fallbacks and tags, the
// a frame's style, and the reports.
#include "Tests/Engine/Frame/FrTextFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"

namespace FrFontTestLocal {

namespace {

// Goes with the single path below wherever a description needs files: file count 1, one path, one
// range. The descriptions registered with count 0 pass null for both pointers instead.
const FrameCharRange kOneRange[1] = {{0x21, 0x7F}};
const char16_t* const kOneFile[1] = {u"C:\\nowhere\\ascii.rng"};

// Tests compare the objects behind handles, because one engine font can be reached through several
// handles. The handle must still be open when this is called.
CHandleObject* Object(HGrFont font) {
    return HandleGetObject(font, GR_KEY_FONT);
}
// The count covers both the handles given out by FrameFontGet and the entries in the frames' font
// cache, so a drop after a selection shows what the cache let go.
int32_t Refs(HGrFont font) {
    return Object(font)->m_refCount.load();
}

class FrFontTest : public FrTextFixture {
protected:
    // Described here, by height: set 0 step 0 {0: 10 with a file, 1: 12, 2: gap,
    // 3: 16}; set 0 step 1 {0: 20}; set 2 step 0 {0: 18}. Set 1 has no steps.
    void DescribeFonts() {
        // The arguments run font set, scale step, font index, flags, extents, file count, files,
        // ranges. The second extent is the height the tests below look for, and it differs in each
        // description, so a height tells which one was used.
        FrameFontRegister(0, 0, 0, 0x100, FrameFontExtents{8, 10}, 1, kOneFile, kOneRange);
        FrameFontRegister(0, 0, 1, 0x200, FrameFontExtents{8, 12}, 0, nullptr, nullptr);
        // Index 2 is skipped on purpose: a request for it has to fall back to index 1, height 12
        // and flags 0x200.
        FrameFontRegister(0, 0, 3, 0, FrameFontExtents{8, 16}, 0, nullptr, nullptr);
        FrameFontRegister(0, 1, 0, 0, FrameFontExtents{8, 20}, 0, nullptr, nullptr);
        FrameFontRegister(2, 0, 0, 0, FrameFontExtents{8, 18}, 0, nullptr, nullptr);
    }
    // The height in pixels the index gives now, with its flags.
    static float Height(uint32_t index, uint32_t* flags = nullptr) {
        // FrameFontGet reports the height in UI units, and dividing by the size of a pixel turns
        // it back into pixels. At text scale -1 a 10 pixel font reports 10 / 0.9, the pixel size
        // is 1 / 0.9, and the quotient is 10 again.
        float height = 0;
        HGrFont font = FrameFontGet(index, flags, &height);
        EXPECT_NE(nullptr, font);
        // The handle belongs to the caller, so it is closed here; otherwise each call would leave
        // a reference behind and keep the engine font alive after the cache drops it.
        HandleCloseSafe(font);
        return height / FramePixelSize();
    }
};

TEST_F(FrFontTest, AFontIndexLeadsToTheDescriptionOfTheSelection) {
    DescribeFonts();
    struct Case {
        uint32_t fontSet;
        int32_t scale;
        uint32_t index;
        float height;
        const char* why;
    };
    // Two fallbacks are at work. A set that has no steps or is out of range gives way to set 0,
    // and a step past the last gives way to the last: set 0 has steps 0 and 1, so step 5 reads
    // step 1, height 20. Then the index goes down to the nearest described one, so index 9 of set
    // 0 step 0 reads index 3, height 16.
    const Case cases[] = {
        {0, 0, 0, 10, "the description itself, height from the engine font's cell"},
        {0, 0, 1, 12, "a description without files"},
        {0, 0, 2, 12, "a gap takes the nearest lower description"},
        {0, 0, 3, 16, "the last description"},
        {0, 0, 9, 16, "an index above the last takes the last"},
        {0, 1, 0, 20, "the second scale step"},
        {0, 5, 0, 20, "a scale step beyond the registered ones takes the last"},
        {0, -1, 0, 10, "a negative step keeps the fonts of step 0"},
        {0, -9, 3, 16, "the smallest negative step too"},
        {1, 0, 0, 10, "a font set without steps takes set 0"},
        {7, 0, 0, 10, "a font set out of range takes set 0"},
        {2, 0, 0, 18, "a font set of its own"},
        {2, 0, 3, 18, "an index above that set's last"},
    };
    // Set and step are both selected for each row because a selection stays in force until the
    // next one, and a row must not depend on the row before it.
    for (const Case& c : cases) {
        FrameFontSelectSet(c.fontSet);
        FrameFontSelectScale(c.scale);
        EXPECT_FLOAT_EQ(c.height, Height(c.index)) << c.why;
    }
    // The last row leaves set 2 selected, whose font has flags 0, so the flag checks need set 0
    // step 0 back.
    FrameFontSelectSet(0);
    FrameFontSelectScale(0);
    uint32_t flags = 0;
    Height(0, &flags);
    EXPECT_EQ(0x100u, flags);
    Height(2, &flags);
    EXPECT_EQ(0x200u, flags) << "a shared description shares its flags";
}

TEST_F(FrFontTest, IndexesThatFallBackShareOneEngineFont) {
    DescribeFonts();
    // Indexes 1 and 2 meet at description 1, and 3 and 9 meet at description 3, so four requests
    // yield two engine fonts.
    HGrFont one = FrameFontGet(1, nullptr, nullptr);
    HGrFont two = FrameFontGet(2, nullptr, nullptr);
    HGrFont nine = FrameFontGet(9, nullptr, nullptr);
    HGrFont three = FrameFontGet(3, nullptr, nullptr);
    EXPECT_EQ(Object(one), Object(two));
    EXPECT_EQ(Object(three), Object(nine));
    EXPECT_NE(Object(one), Object(three));
    // Cache entries 1 and 2 and the two handles given out.
    EXPECT_EQ(4, Refs(one));
    // Set 0 is already the selected set, yet the cache is still emptied: the count falls from 4 to
    // the 2 handles held by this test.
    FrameFontSelectSet(0);
    EXPECT_EQ(2, Refs(one)) << "selecting a set releases every cached font";
    HandleClose(one);
    HandleClose(two);
    HandleClose(nine);
    // The old handle three is still open here, so its object cannot have been freed and its
    // address reused. That makes the comparison below a real proof of a new object.
    HGrFont again = FrameFontGet(3, nullptr, nullptr);
    EXPECT_NE(Object(three), Object(again)) << "a new selection builds new fonts";
    FrameFontSelectScale(0);
    EXPECT_EQ(1, Refs(three));
    EXPECT_EQ(1, Refs(again)) << "selecting a scale step releases every cached font";
    FrameFontFlush();
    HandleClose(three);
    HandleClose(again);
}

TEST_F(FrFontTest, TheDefaultFontStandsInWhereNothingIsDescribed) {
    // The default font is recognised by its cell height, while the height reported by FrameFontGet
    // is a separate number. A description without files can therefore show the default cell and
    // still report its own 12.
    const uint32_t defaultCell[2] = {g_grFontDefaultCell[0], g_grFontDefaultCell[1]};
    EXPECT_FLOAT_EQ(14, Height(0)) << "no descriptions: the default font at height 14";
    EXPECT_FLOAT_EQ(14, Height(5));
    HGrFont font = FrameFontGet(0, nullptr, nullptr);
    EXPECT_EQ(defaultCell[1], GrFontGetDims(font).y);
    HandleClose(font);

    DescribeFonts();
    // Indexes 0 and 5 were looked up before anything was described. The flush drops what the cache
    // holds from then, so the requests below are answered from the descriptions.
    FrameFontFlush();
    font = FrameFontGet(1, nullptr, nullptr);
    EXPECT_EQ(defaultCell[1], GrFontGetDims(font).y) << "no files: the default font";
    EXPECT_FLOAT_EQ(12, Height(1)) << "at the description's own height";
    HandleClose(font);
    font = FrameFontGet(0, nullptr, nullptr);
    EXPECT_EQ(10u, GrFontGetDims(font).y) << "with files: a font of the description's cell";
    HandleClose(font);
}

TEST_F(FrFontTest, TheScaleFactorFollowsTheSelection) {
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 15}, 0, nullptr, nullptr);
    FrameFontRegister(1, 0, 0, 0, FrameFontExtents{8, 18}, 0, nullptr, nullptr);
    FrameFontRegister(2, 0, 3, 0, FrameFontExtents{8, 30}, 0, nullptr, nullptr); // index 0 is a gap
    struct Case {
        uint32_t fontSet;
        int32_t scale;
        float factor;
    };
    // For steps from 0 up the factor is the first font height of the selection over that of set 0
    // step 0: set 1 gives 18 / 15 = 1.2, and set 5, out of range, falls back to set 0 and gives 1.
    // A negative step gives 1 + step / 10 and leaves the set's ratio out: set 1 at step -1 is 0.9,
    // not 1.08.
    const Case cases[] = {
        {0, 0, 1.0f},  {1, 0, 1.2f}, {5, 0, 1.0f}, {1, -1, 0.9f},
        {0, -9, 0.1f}, {1, 3, 1.2f}, {2, 0, 1.0f}, // no first height to compare: no scaling, not a factor of 0
    };
    for (const Case& c : cases) {
        FrameFontSelectSet(c.fontSet);
        FrameFontSelectScale(c.scale);
        EXPECT_FLOAT_EQ(c.factor, FrameGetTextScaleFactor()) << c.fontSet << " " << c.scale;
    }
}

TEST_F(FrFontTest, TheTextScaleSettingScalesTheUiAndTheFontHeights) {
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 10}, 0, nullptr, nullptr);
    // Unlike the bare font selection used above, this setting is checked through to the UI scale:
    // factor 0.9 makes a pixel 1 / 0.9 units, so the 10 pixel font measures about 11.11 units.
    FrameSetTextScale(-1);
    EXPECT_FLOAT_EQ(1 / 0.9f, FramePixelSize());
    float height = 0;
    HandleClose(FrameFontGet(0, nullptr, &height));
    EXPECT_FLOAT_EQ(10 / 0.9f, height) << "heights are UI units";
    FrameSetTextScale(0);
    EXPECT_FLOAT_EQ(1, FramePixelSize());
}

TEST_F(FrFontTest, TheLanguageSelectsItsFontSetUnlessAskedToKeepTheFonts) {
    DescribeFonts();
    // Held across the language change so that the object outlives the cache entry; its count then
    // goes from 2, cache and handle, to 1.
    HGrFont held = FrameFontGet(0, nullptr, nullptr);
    FrameSetLanguage(2, 0);
    EXPECT_EQ(1, Refs(held)) << "the cached fonts are released";
    EXPECT_FLOAT_EQ(18, Height(0));
    // Language 0 alone would bring back set 0 and height 10. Height 18 afterwards shows that set 2
    // is still selected.
    FrameSetLanguage(0, 1); // bit 0: the fonts stay
    EXPECT_FLOAT_EQ(18, Height(0));
    FrameSetLanguage(0, 0);
    EXPECT_FLOAT_EQ(10, Height(0));
    HandleClose(held);
}

TEST_F(FrFontTest, StylesFallBackToTheNearestLowerRegisteredOne) {
    FrameTextStyle none = FrameTextStyleGet(3);
    EXPECT_EQ(0u, none.fontIndex);
    EXPECT_EQ(0xFFFFFFFFu, none.color) << "no styles: the built-in record";
    EXPECT_EQ(nullptr, none.tagName);

    // Styles 0, 2 and 5 are registered and 1, 3 and 4 are left out, so the cases can tell a
    // fallback from a direct hit: 1 reads 0, 3 and 4 read 2, and 9 reads 5.
    FrameTextStyleRegister(0, 1, 0x10, 0xFF000001, u"body");
    FrameTextStyleRegister(2, 2, 0x40, 0xFF000002, u"title");
    FrameTextStyleRegister(5, 3, 0, 0x80000005, nullptr);
    struct Case {
        int32_t style;
        uint32_t color;
    };
    const Case cases[] = {{0, 0xFF000001}, {1, 0xFF000001}, {2, 0xFF000002}, {3, 0xFF000002},
                          {4, 0xFF000002}, {5, 0x80000005}, {9, 0x80000005}};
    for (const Case& c : cases)
        EXPECT_EQ(c.color, FrameTextStyleGet(c.style).color) << c.style;
    EXPECT_EQ(2u, FrameTextStyleGet(3).fontIndex);

    // The search returns the style number that was registered with the tag, or -1 when no tag
    // matches.
    EXPECT_EQ(2, FrameTextStyleFindByTag(u"title"));
    EXPECT_EQ(0, FrameTextStyleFindByTag(u"body"));
    EXPECT_EQ(-1, FrameTextStyleFindByTag(u"Title")) << "tags match exactly";
    EXPECT_EQ(-1, FrameTextStyleFindByTag(u"heading"));
}

TEST_F(FrFontTest, AFrameHasAStyleOfItsOwnThatItsChildrenStartWith) {
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 10}, 0, nullptr, nullptr);
    FrameFontRegister(0, 0, 1, 0, FrameFontExtents{8, 22}, 0, nullptr, nullptr);
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    FrameTextStyleRegister(1, 1, 0, 0xFFFFFFFF, nullptr);
    const uint32_t parent = Make<0>("p");
    EXPECT_EQ(0, FrameGetTextStyle(parent)) << "the root's style is 0";
    // Creating the frame sends messages too; they are dropped here so that the trace holds just
    // what the style change sends.
    Trace().clear();
    FrameSetTextStyle(parent, 1);
    EXPECT_EQ(std::vector<std::string>{"p.C0:53"}, Trace());
    // The child is created after its parent's style was set and takes style 1 from it. Style 1
    // names font index 1, which gives the height 22.
    const uint32_t child = Make<0>("c", parent);
    EXPECT_EQ(1, FrameGetTextStyle(child));
    EXPECT_FLOAT_EQ(22, FrameGetFontHeight(child));
    EXPECT_FLOAT_EQ(10, FrameTextStyleGetFontHeight(0));
    // Frame id 0 yields 0 here, not the 10 of style 0.
    EXPECT_FLOAT_EQ(0, FrameGetFontHeight(0));
}

// The layout rules leave the height of the frame's font between the regions of a row.
TEST_F(FrFontTest, LayoutRulesLeaveTheFrameFontsHeightBetweenRegions) {
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 10}, 0, nullptr, nullptr);
    FrameFontRegister(0, 0, 1, 0, FrameFontExtents{8, 22}, 1, kOneFile, kOneRange);
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    FrameTextStyleRegister(1, 1, 0, 0xFFFFFFFF, nullptr);
    // Both children answer the same fixed size, so a difference in the row's width can come from
    // nothing but the gap.
    Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_CALC_SIZE)
            *((FrameMsgCalcSize*)msg)->answer = FrameVec2{30, 20};
        return FrameDefProc(hdr, msg, result);
    };
    struct Case {
        int32_t style;
        float width;
    };
    // Two 30-unit children at the left and the right of a row: 60 and one gap.
    const Case cases[] = {{0, 70}, {1, 82}};
    for (const Case& c : cases) {
        const uint32_t frame = Make<0>("frame");
        FrameSetTextStyle(frame, c.style);
        Make<1>("left", frame, 0, nullptr, 0);
        Make<1>("right", frame, 0, nullptr, 1);
        FrameAddLayoutRule(frame, 0, FRAME_LAYOUT_PARENT | FRAME_LAYOUT_LEFT, -1);
        FrameAddLayoutRule(frame, 1, FRAME_LAYOUT_PARENT | FRAME_LAYOUT_RIGHT, -1);
        EXPECT_FLOAT_EQ(c.width, FrameCalcSize(frame).x) << c.style;
        FrameDestroy(frame);
    }
}

TEST_F(FrFontTest, MisuseIsReported) {
    EXPECT_ASSERT_DEATH(FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 0}, 0, nullptr, nullptr), "extents.y");
    // A description with a file must be in place first, because the check concerns a repeat over
    // one that already has files.
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 10}, 1, kOneFile, kOneRange);
    EXPECT_ASSERT_DEATH(FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 12}, 1, kOneFile, kOneRange),
                        "data->fileCount == 0");
    EXPECT_ASSERT_DEATH(FrameFontSelectScale(-10), "s_curScale > -10");
    EXPECT_ASSERT_DEATH(FrameTextStyleRegister(0, 0, 0, 0x00FFFFFF, nullptr), "color.a != 0");
    EXPECT_ASSERT_DEATH(FrameTextStyleGetFontHeight(FRAME_TEXT_STYLE_DEFAULT), "style != FRAME_TEXT_STYLE_DEFAULT");
    EXPECT_ASSERT_DEATH(FrameTextStyleFindByTag(nullptr), "textMlFontTag");

    // Each goes on with the nearest usable value.
    AssertCapture capture;
    FrameFontRegister(0, 0, 2, 0, FrameFontExtents{8, 16}, 0, nullptr, nullptr);
    // Set 3 has nothing at or below index 1, so the downward search ends without a description and
    // the default font's height 14 comes back.
    FrameFontRegister(3, 0, 2, 0, FrameFontExtents{8, 16}, 0, nullptr, nullptr);
    FrameFontSelectSet(3);
    EXPECT_FLOAT_EQ(14, Height(1)) << "below the set's only description: the default font";
    EXPECT_TRUE(capture.Saw("(*fontDataArray)[fontDataIndex].height != 0"));
    // The checks below read set 0 again, where index 0 has height 10.
    FrameFontSelectSet(0);
    FrameTextStyleRegister(3, 2, 0, 0xFF123456, nullptr);
    EXPECT_EQ(0xFFFFFFFFu, FrameTextStyleGet(1).color) << "nothing registered below: the built-in record";
    EXPECT_TRUE(capture.Saw("s_styleData[style].color.a != 0"));
    FrameFontRegister(0, 0, 0, 0, FrameFontExtents{8, 12}, 1, kOneFile, kOneRange);
    EXPECT_FLOAT_EQ(10, Height(0)) << "the first description stays";
    // A step below the limit is reported and then held at -9, which gives the factor 1 - 0.9 =
    // 0.1.
    FrameFontSelectScale(-12);
    EXPECT_FLOAT_EQ(0.1f, FrameGetTextScaleFactor());
    EXPECT_FLOAT_EQ(0, FrameTextStyleGetFontHeight(FRAME_TEXT_STYLE_DEFAULT));
}

} // namespace

} // namespace FrFontTestLocal
