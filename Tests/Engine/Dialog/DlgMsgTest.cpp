// The message dialog: which children its styles bring, how each way of closing reaches
// the parent, the check box's messages and their refusal without it, the procedures a
// derived class hands to the children, the icon's image from the shared list, the
// labels, and the layout and size that one sequence of margin placements gives.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Tests/Engine/Controls/CtlQuad.h"
#include "Tests/Engine/Controls/CtlTextMlHelpers.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace DlgMsgTestLocal {

namespace {

constexpr int32_t DIALOG_CODE = 7;
constexpr uint32_t YES_NO_CANCEL = DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL;
constexpr uint32_t OK_CANCEL = DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL;

struct Heard {
    int32_t code;
    uint32_t id;
    uintptr_t data;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;
bool s_destroyOnNotify = false;

struct Label {
    int32_t code;
    std::u16string text;
    bool operator==(const Label&) const = default;
};
std::vector<Label> s_labels;

// The natural sizes the layout tables are computed with: buttons 98 x 28 (placed at
// least 120 wide), the check box 140 x 20 (each with the button's border of 4 all
// round), and a text of a short line or of a fixed area
// that wraps to the width it is offered (never higher than offered, as the view answers).
bool s_longText = false;
constexpr float LONG_TEXT_AREA = 60000;

FrameVec2 TextSize(FrameVec2 maxDims) {
    if (!s_longText)
        return FrameVec2{std::min(maxDims.x, 120.f), 20};
    const float width = std::min(maxDims.x, 600.f);
    return FrameVec2{width, std::min(maxDims.y, std::ceil(LONG_TEXT_AREA / width))};
}

int32_t Answer(const FrameMsgHdr* hdr, void* msg, void* result, FrameVec2 size) {
    if (hdr->msgId != FRAME_MSG_CALC_SIZE)
        return FrameDefProc(hdr, msg, result);
    const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
    if (calc->answer)
        *calc->answer = size;
    return 0;
}
int32_t SizedButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const bool box = hdr->frameId && FrameGetCode(hdr->frameId) == DLG_MSG_CHILD_CHECK;
    return Answer(hdr, msg, result, box ? FrameVec2{132, 12} : FrameVec2{90, 20});
}
int32_t SizedTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const FrameVec2 max = hdr->msgId == FRAME_MSG_CALC_SIZE ? ((const FrameMsgCalcSize*)msg)->maxDims : FrameVec2{};
    return Answer(hdr, msg, result, TextSize(max));
}

class DlgMsgTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_heard.clear();
        s_labels.clear();
        s_longText = false;
        s_destroyOnNotify = false;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                s_heard.push_back({n->childCode, n->notifyId, (uintptr_t)n->notifyData});
                if (s_destroyOnNotify)
                    FrameDestroy(n->childId);
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_window = Place<2>("window", 0, 0, 100, 100, 600, 600);
    }
    void TearDown() override {
        CtlTextTest::TearDown();
        DlgMsgReleaseImageList();
    }
    uint32_t Dialog(uint32_t styles, const char16_t* codedText = nullptr, FrameProc proc = DlgMsgProc) {
        DlgMsgCreate create = {codedText};
        return FrameCreate(m_window, styles, DIALOG_CODE, proc, &create, nullptr);
    }
    // A dialog whose class above the message dialog gives its children the test's sizes.
    uint32_t SizedDialog(uint32_t styles) {
        Class(3).base = DlgMsgProc;
        Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == 70 && result) {
                *(DlgMsgChildProcs*)result = {SizedButtonProc, SizedTextProc};
                return 0;
            }
            return FrameDefProc(hdr, msg, result);
        };
        return Dialog(styles, nullptr, FrClassProc<3>);
    }
    // The buttons in creation order: child code and styles.
    static std::vector<std::pair<int32_t, uint32_t>> Buttons(uint32_t dialog) {
        std::vector<std::pair<int32_t, uint32_t>> buttons;
        for (uint32_t c = FrameGetRelative(dialog, FRAME_REL_FIRST, 0); c;
             c = FrameGetRelative(dialog, FRAME_REL_NEXT, c)) {
            const int32_t code = FrameGetCode(c);
            if (code >= DLG_MSG_CHILD_CANCEL && code != DLG_MSG_CHILD_CHECK)
                buttons.emplace_back(code, FrameTestStyles(c, 0xFFFFFFFF));
        }
        return buttons;
    }
    // A child's frame rectangle relative to the dialog's client origin.
    static FrameRect Placed(uint32_t dialog, int32_t code) {
        const FrameRect c = FrameGetClientRect(dialog), r = FrameGetFrameRect(FrameGetChild(dialog, code));
        return FrameRect{r.left - c.left, r.bottom - c.bottom, r.right - c.left, r.top - c.bottom};
    }

    uint32_t m_window = 0;
};

// ---- children ------------------------------------------------------------------------------

TEST_F(DlgMsgTest, TheButtonStylesChooseTheButtonsAndTheirStyles) {
    using Row = std::vector<std::pair<int32_t, uint32_t>>;
    struct Case {
        const char* name;
        uint32_t styles;
        Row buttons;
    };
    const Case cases[] = {
        {"ok with cancel", OK_CANCEL, {{5, 0x224300}, {2, 0x222300}}},
        {"yes, no and cancel", YES_NO_CANCEL, {{6, 0x224300}, {4, 0x220300}, {2, 0x222300}}},
        {"yes and no", DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, {{6, 0x224300}, {4, 0x222300}}},
        {"ok alone", DLG_MSG_STYLE_BTN_OK, {{5, 0x226300}}},
        {"ok wins over yes and no",
         OK_CANCEL | DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO,
         {{5, 0x224300}, {2, 0x222300}}},
        {"no button style", 0, {{2, 0x226300}}},
        {"yes without no", DLG_MSG_STYLE_BTN_YES, {{2, 0x226300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t dialog = Dialog(c.styles);
        EXPECT_EQ(c.buttons, Buttons(dialog));
        EXPECT_EQ(0u, FrameGetChild(dialog, DLG_MSG_CHILD_CHECK)) << "no check box without its style";
        EXPECT_EQ(0u, FrameGetChild(dialog, DLG_MSG_CHILD_ICON)) << "no icon without an icon style";
        FrameDestroy(dialog);
    }
}

TEST_F(DlgMsgTest, TheDialogIsAModalPopupDialogWithAnIconATextViewAndACheckBox) {
    const uint32_t dialog = Dialog(DLG_MSG_STYLE_ICON_IMAGE1 | DLG_MSG_STYLE_BTN_CHECK);
    EXPECT_EQ(FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, FrameTestStyles(dialog, 0x30));
    EXPECT_TRUE(FrameHasClass(dialog, CtlDefDlgProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(dialog, DLG_MSG_CHILD_ICON), CtlImgProc));
    const uint32_t view = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT);
    EXPECT_TRUE(FrameHasClass(view, CtlViewProc));
    EXPECT_EQ(0x20300u, FrameTestStyles(view, 0xFFFFFFFF));
    EXPECT_TRUE(FrameHasClass(CtlQueryMsg7FFFFFFC(view), CtlTextMlProc));
    const uint32_t box = FrameGetChild(dialog, DLG_MSG_CHILD_CHECK);
    EXPECT_TRUE(FrameHasClass(box, CtlBtnProc));
    EXPECT_EQ(0x8300u, FrameTestStyles(box, 0xFFFFFFFF));
}

TEST_F(DlgMsgTest, TheTextAndTheLabelsGoToTheirChildren) {
    Class(4).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == 76)
            s_labels.push_back({FrameGetCode(hdr->frameId), (const char16_t*)msg});
        return FrameDefProc(hdr, msg, result);
    };
    Class(3).base = DlgMsgProc;
    Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == 70 && result)
            ((DlgMsgChildProcs*)result)->buttonProc = FrClassProc<4>;
        return FrameDefProc(hdr, msg, result);
    };
    const std::u16string first = Coded(STR_PLAIN);
    const uint32_t dialog = Dialog(YES_NO_CANCEL | DLG_MSG_STYLE_BTN_CHECK, first.c_str(), FrClassProc<3>);
    const uint32_t view = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(view, &coded);
    EXPECT_EQ(first, coded.Data()) << "the create record's text";
    const std::u16string second = Coded(STR_SHIELD);
    FrameSendMessage(dialog, 72, (void*)second.c_str(), nullptr);
    CtlTextMlGetCodedText(view, &coded);
    EXPECT_EQ(second, coded.Data());

    // Yes, no and cancel bring no button 5 for message 77 to label.
    const std::u16string label = Coded(STR_SHIELD);
    for (uint32_t msgId : {73u, 75u, 76u, 78u})
        FrameSendMessage(dialog, msgId, (void*)label.c_str(), nullptr);
    const std::vector<Label> expected = {{2, label}, {3, label}, {4, label}, {6, label}};
    EXPECT_EQ(expected, s_labels);
    AssertCapture reports;
    FrameSendMessage(dialog, 77, (void*)label.c_str(), nullptr);
    EXPECT_TRUE(reports.Saw("buttonId"));
    EXPECT_EQ(expected, s_labels);
}

// ---- closing ---------------------------------------------------------------------------------

TEST_F(DlgMsgTest, EachButtonClosesTheDialogWithItsCloseId) {
    struct Case {
        uint32_t styles;
        int32_t button;
        uint32_t closeId;
    };
    const Case cases[] = {
        {OK_CANCEL, DLG_MSG_CHILD_CANCEL, 7},
        {YES_NO_CANCEL, DLG_MSG_CHILD_NO, 9},
        {OK_CANCEL, DLG_MSG_CHILD_OK, 10},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, DLG_MSG_CHILD_YES, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        s_heard.clear();
        const uint32_t dialog = Dialog(c.styles);
        CtlSendMsg70(FrameGetChild(dialog, c.button)); // a click
        EXPECT_EQ((std::vector<Heard>{{DIALOG_CODE, c.closeId, 0}}), s_heard);
        EXPECT_FALSE(FrameIsValid(dialog));
    }
}

TEST_F(DlgMsgTest, AKeptDialogStaysAfterAButtonClosedItAndTheParentIsToldAllTheSame) {
    const uint32_t dialog = Dialog(OK_CANCEL | DLG_MSG_STYLE_KEEP);
    CtlSendMsg70(FrameGetChild(dialog, DLG_MSG_CHILD_OK));
    CtlSendMsg70(FrameGetChild(dialog, DLG_MSG_CHILD_CANCEL));
    EXPECT_EQ((std::vector<Heard>{{DIALOG_CODE, 10, 0}, {DIALOG_CODE, 7, 0}}), s_heard);
    EXPECT_TRUE(FrameIsValid(dialog));
}

TEST_F(DlgMsgTest, AParentThatDestroysTheDialogWhenToldLeavesNothingToClose) {
    s_destroyOnNotify = true;
    const uint32_t dialog = Dialog(DLG_MSG_STYLE_BTN_OK);
    AssertCapture reports;
    CtlSendMsg70(FrameGetChild(dialog, DLG_MSG_CHILD_OK));
    EXPECT_EQ((std::vector<Heard>{{DIALOG_CODE, 10, 0}}), s_heard);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_TRUE(reports.Reports().empty());
}

TEST_F(DlgMsgTest, ALinkInTheTextClosesTheDialogWithTheLinksData) {
    const std::u16string coded =
        TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, u"the <a=42>release notes</a>")});
    const uint32_t dialog = Dialog(DLG_MSG_STYLE_BTN_OK, coded.c_str());
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    const uint32_t text = CtlQueryMsg7FFFFFFC(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT));
    const std::vector<uint32_t> pieces = CtlTextMlAnchorPieces(text);
    ASSERT_FALSE(pieces.empty()) << "the link is laid out";
    CtlSendMsg70(pieces[0]);
    EXPECT_EQ((std::vector<Heard>{{DIALOG_CODE, 6, 42}}), s_heard);
    EXPECT_FALSE(FrameIsValid(dialog));
}

// ---- the check box -----------------------------------------------------------------------------

TEST_F(DlgMsgTest, CheckingTheBoxTellsTheParentOneAndClearingItZero) {
    const uint32_t dialog = Dialog(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CHECK);
    const uint32_t box = FrameGetChild(dialog, DLG_MSG_CHILD_CHECK);
    uint32_t checked = 5;
    CtlSendMsg70(box);
    FrameSendMessage(dialog, 71, nullptr, &checked);
    EXPECT_EQ(1u, checked);
    CtlSendMsg70(box);
    FrameSendMessage(dialog, 71, nullptr, &checked);
    EXPECT_EQ(0u, checked);
    EXPECT_EQ((std::vector<Heard>{{DIALOG_CODE, 8, 1}, {DIALOG_CODE, 8, 0}}), s_heard)
        << "the box's own click closes nothing";
    EXPECT_TRUE(FrameIsValid(dialog));

    FrameSendMessage(dialog, 74, (void*)1, nullptr);
    FrameSendMessage(dialog, 71, nullptr, &checked);
    EXPECT_EQ(1u, checked) << "message 74 sets the box";
    EXPECT_EQ(2u, s_heard.size()) << "silently";
    AssertCapture reports;
    FrameSendMessage(dialog, 71, nullptr, nullptr);
    EXPECT_TRUE(reports.Saw("isChecked"));
}

TEST_F(DlgMsgTest, ADialogWithoutTheCheckBoxStyleRefusesMessages71And74) {
    const uint32_t dialog = Dialog(DLG_MSG_STYLE_BTN_OK);
    AssertCapture reports;
    uint32_t checked = 5;
    FrameSendMessage(dialog, 71, nullptr, &checked);
    EXPECT_EQ(5u, checked) << "no answer";
    ASSERT_EQ(1u, reports.Reports().size());
    EXPECT_EQ("style & DLG_MSG_STYLE_BTN_CHECK", reports.Reports()[0].expression);
    FrameSendMessage(dialog, 74, (void*)1, nullptr);
    ASSERT_EQ(2u, reports.Reports().size());
    EXPECT_EQ("style & DLG_MSG_STYLE_BTN_CHECK", reports.Reports()[1].expression);
    EXPECT_EQ(0u, FrameGetChild(dialog, DLG_MSG_CHILD_CHECK));
    EXPECT_TRUE(s_heard.empty());
}

// ---- classes above the children -----------------------------------------------------------------

TEST_F(DlgMsgTest, Message70sProceduresSubclassEveryButtonAndTheTextView) {
    Class(3).base = DlgMsgProc;
    Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == 70 && result) {
            *(DlgMsgChildProcs*)result = {FrClassProc<4>, FrClassProc<5>};
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t dialog =
        Dialog(YES_NO_CANCEL | DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_ICON_IMAGE0, nullptr, FrClassProc<3>);
    for (int32_t code : {DLG_MSG_CHILD_CANCEL, DLG_MSG_CHILD_CHECK, DLG_MSG_CHILD_NO, DLG_MSG_CHILD_YES}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(FrameHasClass(FrameGetChild(dialog, code), FrClassProc<4>));
        EXPECT_FALSE(FrameHasClass(FrameGetChild(dialog, code), FrClassProc<5>));
    }
    const uint32_t view = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT);
    EXPECT_TRUE(FrameHasClass(view, FrClassProc<5>));
    EXPECT_FALSE(FrameHasClass(view, FrClassProc<4>));
    EXPECT_FALSE(FrameHasClass(CtlQueryMsg7FFFFFFC(view), FrClassProc<5>)) << "the view, not the text inside";
    EXPECT_FALSE(FrameHasClass(FrameGetChild(dialog, DLG_MSG_CHILD_ICON), FrClassProc<4>));

    const uint32_t plain = Dialog(YES_NO_CANCEL);
    EXPECT_FALSE(FrameHasClass(FrameGetChild(plain, DLG_MSG_CHILD_YES), FrClassProc<4>)) << "nobody answered 70";
}

// ---- the icon ----------------------------------------------------------------------------------

TEST_F(DlgMsgTest, TheIconShowsTheImageItsStyleNamesFromTheSharedList) {
    // 4 x 4 images side by side on a 16 x 16 page: image i starts at texel 4 i.
    HFrameImageList list =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 2, 0, ImgDims{4, 4}, ImgDims{16, 16}, u"Art\\Icons.tga", 4);
    ASSERT_TRUE(list);
    DlgMsgSetImageList(list);
    HandleClose(list); // the dialogs hold a handle of their own
    struct Case {
        uint32_t styles;
        uint32_t index;
    };
    const Case cases[] = {
        {DLG_MSG_STYLE_ICON_IMAGE0, 0},
        {DLG_MSG_STYLE_ICON_IMAGE1, 1},
        {DLG_MSG_STYLE_ICON_IMAGE2, 2},
        {DLG_MSG_STYLE_ICON_IMAGE2 | DLG_MSG_STYLE_ICON_IMAGE0, 2},
        {DLG_MSG_STYLE_ICON_IMAGE1 | DLG_MSG_STYLE_ICON_IMAGE0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const uint32_t dialog = Dialog(c.styles);
        Pass();
        const uint32_t icon = FrameGetChild(dialog, DLG_MSG_CHILD_ICON);
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(icon), 5);
        ASSERT_TRUE(models && models->size() == 1);
        const CtlQuad quad = CtlQuadOf((*models)[0]);
        EXPECT_FLOAT_EQ((4.f * (float)c.index + 0.5f) / 16, quad.u0);
        EXPECT_FLOAT_EQ((4.f * (float)c.index + 3.5f) / 16, quad.u1);
        EXPECT_EQ("{0, 0, 56, 56}", FrameRectText(CtlQuadOf((*models)[0]).rect)) << "the icon's size";
        FrameDestroy(dialog);
    }
}

TEST_F(DlgMsgTest, MessagesAboutTheIconNeedAnIconAndTheSharedListNeedsAList) {
    AssertCapture reports;
    DlgMsgSetImageList(nullptr);
    EXPECT_TRUE(reports.Saw("imageList"));
    const uint32_t dialog = Dialog(DLG_MSG_STYLE_ICON_IMAGE0);
    Pass();
    const uint32_t icon = FrameGetChild(dialog, DLG_MSG_CHILD_ICON);
    const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(icon), 5);
    EXPECT_TRUE(!models || models->empty()) << "no list: an empty icon";

    HGrMaterial material = GrBuildSolidMaterial(0xFF3060C0, 0x3E0, 0);
    const CtlImgImage image = {material, {0.5f, 1}, {0.25f, 0}, {32, 32}};
    FrameSendMessage(dialog, 79, (void*)&image, nullptr);
    Pass();
    models = FrameContentLayer(Frame::FromId(icon), 5);
    ASSERT_TRUE(models && models->size() == 1) << "message 79 reaches the icon";
    EXPECT_FLOAT_EQ(0.25f, CtlQuadOf((*models)[0]).u0);
    EXPECT_FLOAT_EQ(0.75f, CtlQuadOf((*models)[0]).u1);

    const uint32_t bare = Dialog(DLG_MSG_STYLE_BTN_OK);
    FrameSendMessage(bare, 79, (void*)&image, nullptr);
    EXPECT_TRUE(reports.Saw("iconId"));
    HandleClose(material);
}

TEST_F(DlgMsgTest, TheUserInterfacesShutDownReleasesTheSharedList) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{16, 16});
    ASSERT_TRUE(list);
    CHandleObject* object = HandleGetObject(list, HANDLE_KEY_ANY);
    DlgMsgSetImageList(list);
    EXPECT_EQ(2, object->m_refCount.load());
    DlgMsgSetImageList(list); // set again: still one handle of the dialogs'
    EXPECT_EQ(2, object->m_refCount.load());
    FrameShutdown();
    EXPECT_EQ(1, object->m_refCount.load());
    HandleClose(list);
}

// ---- layout and size -----------------------------------------------------------------------------

// Message 51 for a 400 x 200 dialog with an icon, a check box and three buttons, margins
// by hand: the row takes the bottom 28 (buttons 120 wide from the right), the icon the
// upper left 56 and 10 beside it, the check box sits 10 above the row and 16 below the
// text's area, and the text keeps 10 from the top and 20 from the right.
TEST_F(DlgMsgTest, Message51PlacesEachChildInTheMarginsLeft) {
    const uint32_t dialog = SizedDialog(YES_NO_CANCEL | DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_ICON_IMAGE1);
    FrameMove(dialog, FrameVec2{0, 0}, FrameVec2{400, 200});
    FrameLayoutPass();
    struct Case {
        int32_t code;
        const char* rect;
    };
    const Case cases[] = {
        {DLG_MSG_CHILD_CANCEL, "{280, 0, 400, 28}"}, {DLG_MSG_CHILD_NO, "{160, 0, 280, 28}"},
        {DLG_MSG_CHILD_YES, "{40, 0, 160, 28}"},     {DLG_MSG_CHILD_ICON, "{0, 144, 56, 200}"},
        {DLG_MSG_CHILD_CHECK, "{66, 38, 206, 58}"},  {DLG_MSG_CHILD_TEXT, "{66, 170, 186, 190}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rect, FrameRectText(Placed(dialog, c.code))) << c.code;

    // A long text fills the width beside the icon and the height above the check box.
    s_longText = true;
    FrameInvalidateLayout(dialog);
    FrameLayoutPass();
    EXPECT_EQ("{66, 74, 380, 190}", FrameRectText(Placed(dialog, DLG_MSG_CHILD_TEXT)));
}

// Message 52 over both widths, with and without an icon, for a short and a long text
// (two buttons, no check box). Occupied by hand: the row's 28 and the 14 above it, the
// text's 10 from the top and its own size; with an icon its column of 56 + 10 and the
// 20 right of the text, the icon's 56 standing for the row's 28 in the height. The text
// is measured in the width left beside the column, and that column counts in the width,
// so the dialog laid out at the size it asked for gives the text the same width again.
TEST_F(DlgMsgTest, Message52AnswersTheOccupiedDimsAtLeast330By130) {
    struct Case {
        const char* name;
        uint32_t styles;
        bool longText;
        FrameVec2 size;
        float textWidth; // what the text was measured in
    };
    const uint32_t icon = DLG_MSG_STYLE_ICON_IMAGE0, wide = DLG_MSG_STYLE_WIDE;
    const Case cases[] = {
        {"short", 0, false, {330, 130}, 360},
        {"long", 0, true, {360, 219}, 360},
        {"wide short", wide, false, {330, 130}, 560},
        {"wide long", wide, true, {560, 160}, 560},
        {"icon short", icon, false, {330, 130}, 314},
        {"icon long", icon, true, {400, 272}, 314},
        {"wide icon short", wide | icon, false, {330, 130}, 514},
        {"wide icon long", wide | icon, true, {600, 197}, 514},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_longText = c.longText;
        const uint32_t dialog = SizedDialog(OK_CANCEL | c.styles);
        const FrameVec2 size = FrameCalcFitDims(dialog, FrameVec2{1000, 1000});
        EXPECT_FLOAT_EQ(c.size.x, size.x);
        EXPECT_FLOAT_EQ(c.size.y, size.y);
        // Laid out at that size, the text gets all it was measured to need.
        FrameMove(dialog, FrameVec2{0, 0}, size); // a modal popup: centred all the same
        FrameLayoutPass();
        const FrameRect text = Placed(dialog, DLG_MSG_CHILD_TEXT);
        const FrameVec2 need = TextSize(FrameVec2{c.textWidth, 1000});
        EXPECT_FLOAT_EQ(need.x, text.right - text.left);
        EXPECT_FLOAT_EQ(need.y, text.top - text.bottom);
        FrameDestroy(dialog);
    }
}

} // namespace

} // namespace DlgMsgTestLocal
