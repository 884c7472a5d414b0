// The dialog decoration and its panels: the flags word and the body art it selects, the
// border of every flag combination, the hit test's order (resize grip, close button,
// caption) at points where the regions overlap, the title with and without a hotkey label,
// the close image by element state, the close key against flag pref 69 (switched while the
// dialog lives), the moved report on move and resize and its absence with 0x04, and a class
// start that finds its image list made. The tip panel's and the border art's tables too.
#include "Game/Ui/Controls/UiCtlDlg.h"

#include "Game/Pref/Pref.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace UiCtlDlgTestLocal {

// Sends a class message straight to a procedure, with the class flags a frame would carry.
int32_t Send(FrameProc proc, uint32_t flags, uint32_t msgId, void* msg, void* result) {
    const FrameMsgHdr hdr = {0, msgId, nullptr, 0, flags, 0};
    return proc(&hdr, msg, result);
}

FrameRect BorderOf(FrameProc proc, uint32_t flags) {
    FrameRect border = {-1, -1, -1, -1};
    Send(proc, flags, FRAME_MSG_GET_BORDER, nullptr, &border);
    return border;
}

uint32_t HitOf(FrameProc proc, uint32_t flags, FrameVec2 point, FrameVec2 dims) {
    uint32_t hit = 1; // the frame system's preset: client
    FrameMsgHitTest test = {point, dims, &hit};
    Send(proc, flags, FRAME_MSG_HIT_TEST, &test, nullptr);
    return hit;
}

TEST(UiCtlDlgRules, FlagsSelectTitleAndBodyArt) {
    struct Case {
        uint32_t classFlags, color, flags, body;
    };
    for (const Case& c : {
             Case{0x08, 0, 0x48, UI_DLG_ART_BODY_WIDTH},               // width grip implies the title
             Case{0x10, 0, 0x50, UI_DLG_ART_BODY_HEIGHT},              // height grip too
             Case{0x19, 0, 0x59, UI_DLG_ART_BODY_BOTH},                // both directions
             Case{0x19, 0x80204060, 0x59, UI_DLG_ART_BODY_COLORED},    // coloured, resizable
             Case{0x19, 0x00FFFFFF, 0x59, UI_DLG_ART_BODY_BOTH},       // alpha 0 is no colour
             Case{0x41, 0x80204060, 0x41, UI_DLG_ART_BODY_FIXED},      // not resizable: never coloured
             Case{0x1108, 0, 0x48, UI_DLG_ART_BODY_WIDTH},             // only the low byte counts
             Case{0x100, 0, 0x00, UI_DLG_ART_BODY_FIXED},
         }) {
        const uint32_t flags = UiCtlDlgFlags(c.classFlags);
        EXPECT_EQ(c.flags, flags) << std::hex << c.classFlags;
        EXPECT_EQ(c.body, UiCtlDlgBodyArt(flags, c.color)) << std::hex << c.classFlags << " " << c.color;
    }
}

TEST(UiCtlDlgRules, BorderOfEveryFlagCombination) {
    struct Case {
        uint32_t flags;
        FrameRect border;
    };
    for (const Case& c : {
             Case{0x00, {14, 16, 14, 10}}, // outer plus inner margin
             Case{0x20, {9, 10, 9, 3}},    // outer only
             Case{0x40, {14, 16, 14, 30}}, // title: top + 20
             Case{0x60, {9, 10, 9, 23}},
             Case{0x01, {14, 16, 14, 16}}, // close without title: top 16
             Case{0x21, {9, 10, 9, 16}},
             Case{0x41, {14, 16, 14, 30}}, // the title wins over the close rule
             Case{0x08, {14, 16, 14, 30}}, // a grip implies the title
             Case{0x59, {14, 16, 14, 30}},
         }) {
        EXPECT_EQ(FrameRectText(c.border), FrameRectText(BorderOf(UiCtlDlgProc, c.flags))) << std::hex << c.flags;
    }
}

// Small dialogs make the regions overlap, so the order shows: a 30 x 30 dialog with flags
// 0x59 has its grip at x [2, 30) y [0, 24), its close button at x [6, 22) y [12, 28) and
// its caption at y [10, 30).
TEST(UiCtlDlgRules, HitTestOrderGripCloseCaption) {
    struct Case {
        uint32_t flags;
        FrameVec2 point, dims;
        uint32_t hit;
    };
    for (const Case& c : {
             Case{0x59, {10, 15}, {30, 30}, UI_HIT_SIZE_CORNER}, // grip, close and caption: grip
             Case{0x59, {10, 26}, {30, 30}, UI_HIT_CLOSE},       // close and caption: close
             Case{0x59, {25, 29}, {30, 30}, UI_HIT_CAPTION},     // caption only
             Case{0x59, {1, 5}, {30, 30}, 1},                    // left of the grip: client stays
             Case{0x59, {190, 10}, {200, 100}, UI_HIT_SIZE_CORNER},
             Case{0x59, {176, 82}, {200, 100}, UI_HIT_CLOSE},     // close's bottom-left corner
             Case{0x59, {192, 90}, {200, 100}, UI_HIT_CAPTION},   // just right of the close button
             Case{0x59, {100, 80}, {200, 100}, UI_HIT_CAPTION},   // caption's lowest row
             Case{0x59, {100, 79}, {200, 100}, 1},
             Case{0x49, {190, 10}, {200, 100}, UI_HIT_SIZE_RIGHT}, // width only
             Case{0x51, {190, 10}, {200, 100}, UI_HIT_SIZE_BOTTOM}, // height only
             Case{0x01, {180, 95}, {200, 100}, UI_HIT_CLOSE},     // no title: x [174, 190) y [86, 102)
             Case{0x01, {180, 101}, {200, 100}, UI_HIT_CLOSE},
             Case{0x01, {100, 95}, {200, 100}, 1},                // no caption
             Case{0x01, {195, 5}, {200, 100}, 1},                 // no grip
             Case{0x40, {180, 95}, {200, 100}, UI_HIT_CAPTION},   // no close button
         }) {
        EXPECT_EQ(c.hit, HitOf(UiCtlDlgProc, c.flags, c.point, c.dims))
            << std::hex << c.flags << std::dec << " at " << c.point.x << "," << c.point.y;
    }
}

TEST(UiCtlDlgRules, TitleWithAndWithoutHotkey) {
    EXPECT_EQ(u"Inventory", UiCtlDlgTitleText(u"Inventory", u""));
    EXPECT_EQ(u"Inventory", UiCtlDlgTitleText(u"Inventory", nullptr));
    EXPECT_EQ(u"Inventory  [I]", UiCtlDlgTitleText(u"Inventory", u"I"));
    EXPECT_EQ(u"", UiCtlDlgTitleText(nullptr, nullptr));
    const std::u16string longTitle(70, u'x');
    const std::u16string cut = UiCtlDlgTitleText(longTitle.c_str(), u"K");
    EXPECT_EQ(std::u16string(64, u'x'), cut) << "cut to 64 characters, the label past the end dropped";
}

TEST(UiCtlDlgRules, CloseImageByElementState) {
    struct Case {
        uint32_t click, track, image;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0, UI_HIT_CLOSE, 1}, Case{UI_HIT_CLOSE, UI_HIT_CLOSE, 2},
                          Case{UI_HIT_CLOSE, 0, 0}, Case{UI_HIT_CAPTION, UI_HIT_CLOSE, 1}})
        EXPECT_EQ(c.image, UiCtlCloseImageIndex(c.click, c.track)) << c.click << " " << c.track;
}

TEST(UiCtlDlgRules, TipPanelBorderAndCloseHit) {
    EXPECT_EQ("{7, 9, 7, 9}", FrameRectText(BorderOf(UiCtlTipProc, 0)));
    EXPECT_EQ("{7, 9, 7, 20}", FrameRectText(BorderOf(UiCtlTipProc, 1)));
    EXPECT_EQ(UI_HIT_CLOSE, HitOf(UiCtlTipProc, 1, {80, 80}, {100, 100})); // x [80, 96) y [80, 96)
    EXPECT_EQ(1u, HitOf(UiCtlTipProc, 1, {96, 85}, {100, 100}));
    EXPECT_EQ(1u, HitOf(UiCtlTipProc, 0, {85, 85}, {100, 100})) << "no close button";
}

TEST(UiCtlDlgRules, BorderArtByFlags) {
    struct Case {
        uint32_t flags, file, layer, blend;
        bool tinted;
    };
    for (const Case& c : {
             Case{0x01, 144524, 9, 7, false}, // over the content, whatever else is set
             Case{0x0F, 144524, 9, 7, false},
             Case{0x08, 156340, 0, 4, false},
             Case{0x0A, 156340, 0, 4, false}, // 0x08 before 0x02
             Case{0x02, 134696, 0, 7, false},
             Case{0x06, 134696, 0, 7, false}, // 0x02 before 0x04
             Case{0x04, 134697, 0, 7, false},
             Case{0x10, 191395, 0, 7, false},
             Case{0x00, 134698, 0, 7, false},
             Case{0x20, 134698, 0, 7, true},
             Case{0x24, 134697, 0, 7, true},
         }) {
        const UiCtlBorderArt art = UiCtlBorderArtOf(c.flags);
        EXPECT_EQ(c.file, art.file) << std::hex << c.flags;
        EXPECT_EQ(c.layer, art.layer) << std::hex << c.flags;
        EXPECT_EQ(c.blend, art.blend) << std::hex << c.flags;
        EXPECT_EQ(c.tinted, art.tinted) << std::hex << c.flags;
    }
    EXPECT_EQ("{4, 9, 4, 10}", FrameRectText(BorderOf(UiCtlBorderProc, 0x08)));
    EXPECT_EQ("{6, 4, 6, 4}", FrameRectText(BorderOf(UiCtlBorderProc, 0x04)));
    EXPECT_EQ("{-1, -1, -1, -1}", FrameRectText(BorderOf(UiCtlBorderProc, 0x09))) << "left to the base";
}

TEST(UiCtlDlgRules, HintLooksBorderAndClose) {
    EXPECT_EQ(151817u, UiCtlHintArt(0));
    EXPECT_EQ(151819u, UiCtlHintArt(UI_HINT_FLAG_WARNING | UI_HINT_FLAG_CLOSE));
    EXPECT_EQ(344369u, UiCtlHintArt(UI_HINT_FLAG_ALTERNATIVE));
    EXPECT_EQ(151819u, UiCtlHintArt(UI_HINT_FLAG_WARNING | UI_HINT_FLAG_ALTERNATIVE)) << "warning first";
    EXPECT_EQ("{10, 12, 10, 12}", FrameRectText(BorderOf(UiCtlHintProc, 0)));
    EXPECT_EQ("{10, 12, 10, 26}", FrameRectText(BorderOf(UiCtlHintProc, UI_HINT_FLAG_CLOSE)));
    // The close element: x [82, 98) y [74, 90) of a 100 x 100 box.
    EXPECT_EQ(UI_HIT_CLOSE, HitOf(UiCtlHintProc, UI_HINT_FLAG_CLOSE, {82, 74}, {100, 100}));
    EXPECT_EQ(1u, HitOf(UiCtlHintProc, UI_HINT_FLAG_CLOSE, {82, 90}, {100, 100}));
    EXPECT_EQ(1u, HitOf(UiCtlHintProc, 0, {85, 80}, {100, 100})) << "no button, no element";
}

TEST(UiCtlDlgRules, SeparatorArtOrientationAndThickness) {
    EXPECT_EQ(143760u, UiCtlSeparatorArt(0));
    EXPECT_EQ(329728u, UiCtlSeparatorArt(UI_SEPARATOR_STYLE_ALT | UI_SEPARATOR_STYLE_VERTICAL));
    EXPECT_EQ(294789u, UiCtlSeparatorArt(UI_SEPARATOR_STYLE_ORNAMENT | UI_SEPARATOR_STYLE_ALT));
    struct Case {
        uint32_t styles;
        float u, thickness;
        FrameRect border;
    };
    for (const Case& c : {
             Case{0, 1, 1, {0, 3, 0, 4}},
             Case{0, 2, 2, {0, 6, 0, 8}},
             Case{UI_SEPARATOR_STYLE_VERTICAL, 1, 1, {3, 0, 3, 0}},
             Case{UI_SEPARATOR_STYLE_VERTICAL, 2, 2, {6, 0, 6, 0}},
             Case{UI_SEPARATOR_STYLE_ORNAMENT, 1, 12, {0, 0, 0, 0}},
             Case{UI_SEPARATOR_STYLE_ORNAMENT | UI_SEPARATOR_STYLE_VERTICAL, 2, 24, {0, 0, 0, 0}},
         }) {
        EXPECT_EQ(c.thickness, UiCtlSeparatorThickness(c.styles, c.u)) << std::hex << c.styles << " " << c.u;
        EXPECT_EQ(FrameRectText(c.border), FrameRectText(UiCtlSeparatorBorder(c.styles, c.u)))
            << std::hex << c.styles << " " << c.u;
    }
}

// ---- on a live frame system -------------------------------------------------------------------------

std::vector<uint32_t> s_moved; // the frames of every UI_MSG_DIALOG_MOVED heard

int32_t ListenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == UI_MSG_DIALOG_MOVED && msg)
        s_moved.push_back(*(const uint32_t*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class UiCtlDlgFrameTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextGet()->flags = 0; // the interactive context's: art loads there
        m_archive.emplace();
        if (!PrefIsInitialized())
            PrefInitialize();
        PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 0);
        s_moved.clear();
    }
    void TearDown() override {
        PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 0);
        FrameTest::TearDown();
        m_archive.reset();
    }
    uint32_t Dialog(const char* name, uint32_t flags) {
        const uint32_t id = Make<0>(name);
        FrameSubclass(id, UiCtlDlgProc, flags);
        FrameMove(id, FrameVec2{10, 10}, FrameVec2{200, 100});
        FrameShow(id, 1);
        return id;
    }
    // Whether key command 9 reached the frame's close.
    bool ClosesOnKey(const std::string& name) {
        Trace().clear();
        FrameKeyPress(UI_DLG_CLOSE_KEY, 0, 0);
        FrameKeyRelease(UI_DLG_CLOSE_KEY, 0, 0);
        for (const std::string& line : Trace())
            if (line == name + ".C0:" + std::to_string(FRAME_MSG_CLOSE))
                return true;
        return false;
    }
    std::optional<FrTestArchive> m_archive;
};

TEST_F(UiCtlDlgFrameTest, CloseKeyFollowsFlagsAndPref) {
    Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        // The close is kept so the frame stays for the next press.
        return hdr->msgId == FRAME_MSG_CLOSE ? 1 : FrameDefProc(hdr, msg, result);
    };
    Dialog("keyless", UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_NO_CLOSE_KEY);
    Dialog("plain", 0);
    EXPECT_FALSE(ClosesOnKey("keyless"));
    EXPECT_FALSE(ClosesOnKey("plain"));

    PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 1);
    Dialog("dlg", UI_DLG_FLAG_CLOSE);
    EXPECT_FALSE(ClosesOnKey("dlg")) << "pref 69 on at create: the key stays free";
    PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 0);
    EXPECT_TRUE(ClosesOnKey("dlg")) << "switching the pref off registers the key at once";
    PrefSetFlag(UI_DLG_PREF_NO_CLOSE_KEY, 1);
    EXPECT_FALSE(ClosesOnKey("dlg")) << "and on again unregisters it";
    EXPECT_FALSE(ClosesOnKey("keyless"));
}

TEST_F(UiCtlDlgFrameTest, MovedReportAfterMoveAndResizeUnlessAsked) {
    const uint32_t listener = FrameCreate(0, 0, 0, ListenProc, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_DIALOG_MOVED);
    const uint32_t reporting = Dialog("reporting", 0x59);
    const uint32_t quiet = Dialog("quiet", 0x5D);
    for (uint32_t id : {reporting, quiet})
        for (uint32_t msgId : {FRAME_MSG_NC_MOVE_END, FRAME_MSG_NC_SIZE_END, FRAME_MSG_NC_MOVE_BEGIN})
            FrameDispatch(FrameRequire(id), msgId, nullptr, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{reporting, reporting}), s_moved);
}

TEST_F(UiCtlDlgFrameTest, ColourMessageStoresOnceAndRepaints) {
    const uint32_t dlg = Dialog("dlg", 0x59);
    Pass();
    uint32_t color = 0x80102030;
    FrameSendMessage(dlg, UI_CTL_MSG_SET_COLOR, &color, nullptr);
    Trace().clear();
    Pass();
    bool painted = false;
    for (const std::string& line : Trace())
        painted |= line == "dlg.C0:" + std::to_string(FRAME_MSG_PAINT);
    EXPECT_TRUE(painted) << "a new colour repaints";
    FrameSendMessage(dlg, UI_CTL_MSG_SET_COLOR, &color, nullptr);
    Trace().clear();
    Pass();
    for (const std::string& line : Trace())
        EXPECT_NE("dlg.C0:" + std::to_string(FRAME_MSG_PAINT), line) << "the same colour changes nothing";
}

// The separator answers its thickness across its axis (inside its border) and lets the
// mouse through.
TEST_F(UiCtlDlgFrameTest, SeparatorSizeAndMouse) {
    const float u = FramePixelSize();
    for (uint32_t styles : {0u, (uint32_t)UI_SEPARATOR_STYLE_VERTICAL, (uint32_t)UI_SEPARATOR_STYLE_ORNAMENT}) {
        const uint32_t line = FrameCreate(0, styles, 0, UiCtlBackgroundProc, nullptr, nullptr);
        FrameVec2 size = FrameCalcFitDims(line, FrameVec2{300, 200});
        const float thickness = UiCtlSeparatorThickness(styles, u);
        const FrameRect b = UiCtlSeparatorBorder(styles, u); // the frame adds its border
        if (styles & UI_SEPARATOR_STYLE_VERTICAL)
            EXPECT_EQ(b.left + thickness + b.right, size.x);
        else
            EXPECT_EQ(b.bottom + thickness + b.top, size.y) << std::hex << styles;
        EXPECT_EQ(0u, FrameRequire(line)->mouse.m_flags) << "the mouse passes through";
    }
}

using UiCtlDlgFrameDeathTest = UiCtlDlgFrameTest;

TEST_F(UiCtlDlgFrameDeathTest, ClassStartWithImageListMade) {
    Dialog("dlg", 0x01); // the class started with this frame
    uint32_t dummy = 0;
    EXPECT_DEATH(Send(UiCtlDlgProc, 0, FRAME_MSG_CLASS_REGISTER, nullptr, &dummy), TestAssertRegex("!s_imgList"));
}

} // namespace UiCtlDlgTestLocal
