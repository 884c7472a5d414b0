// The markup text control over the frame system: what it draws, its text messages, the
// parent's rewrite of the decoded text and the notifications of each decode, including a
// parent that destroys the control inside them. Decoded texts are handed over as the
// text engine hands them (message 54) while the control's own decode waits for a file
// that never comes, so each test chooses its markup exactly.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/GrModelLocal.h"

#include <functional>
#include <string>
#include <vector>

namespace {

struct Note {
    uint32_t id;
    uintptr_t data;
    bool operator==(const Note&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << n.id << " " << n.data;
}
std::vector<Note> s_notes;
std::function<void(const FrameMsgNotify*)> s_onNotify;
std::vector<std::pair<uint32_t, std::u16string>> s_anchors;

class CtlTextMlControlTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_notes.clear();
        s_anchors.clear();
        s_onNotify = nullptr;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                s_notes.push_back({n->notifyId, (uintptr_t)n->notifyData});
                if (n->notifyId == 6) {
                    const CtlTextMlAnchorList* list = (const CtlTextMlAnchorList*)n->notifyData;
                    for (uint32_t i = 0; i < list->count; ++i)
                        s_anchors.emplace_back(list->entries[i].anchorId, list->entries[i].text);
                    s_notes.back().data = list->count;
                }
                if (s_onNotify)
                    s_onNotify(n);
            }
            return FrameDefProc(hdr, msg, result);
        };
        Class(3).base = CtlTextMlProc;
        FrTestState::s_ignored.push_back(FRAME_MSG_CREATE);
        m_window = Place<2>("window", 0, 0, 100, 100, 800, 600);
    }
    void TearDown() override {
        s_onNotify = nullptr;
        CtlTextTest::TearDown();
    }
    // A markup text whose own decode waits; Show hands it its decoded text.
    uint32_t Markup(uint32_t styles = 0) {
        m_coded = Coded(STR_ABSENT);
        return Place<3>("markup", m_window, styles, 10, 10, 400, 200, (void*)m_coded.c_str());
    }
    static void Show(uint32_t frameId, const char16_t* decoded) {
        FrameMsgTextDecoded msg = {0, decoded};
        FrameDispatch(Frame::FromId(frameId), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    static std::u16string Decoded(uint32_t frameId) {
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(frameId, &text);
        return text.Data();
    }
    static std::vector<uint32_t> DrawnColors(uint32_t frameId) {
        FrameLayoutPass();
        FrameContentAdvance(0.1f);
        std::vector<uint32_t> colors;
        if (const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), 6))
            for (HGrModel model : *models)
                colors.push_back(IGrModelDeref(model)->m_submodel[0].color);
        return colors;
    }

    uint32_t m_window = 0;
    std::u16string m_coded;
};

// The drawing pass lays out every plain run, cut-off tags at the end included (ASan);
// an empty or tag-only text draws nothing, and an anchor is drawn by its own pieces.
TEST_F(CtlTextMlControlTest, TheDrawingPassPlacesThePlainRuns) {
    const struct {
        const char16_t* markup;
        bool drawn;
    } cases[] = {
        {u"<c=#FF0000>red</c> plain", true}, {u"<a=7 color=#102030>go</a>", false}, {u"abc<b", true},
        {u"<img=1 size=(3,4", false},        {u"<b><c=@Warning></b>", false},       {u"", false},
    };
    for (const auto& c : cases) {
        const uint32_t f = Markup();
        Show(f, c.markup);
        EXPECT_EQ(!DrawnColors(f).empty(), c.drawn) << std::string(c.markup, c.markup + StrLen(c.markup));
        FrameDestroy(f);
    }
}

TEST_F(CtlTextMlControlTest, TheCodedTextStaysWhileTheDecodeWaitsAndTheDecodedTextFollows) {
    const uint32_t f = Markup();
    ASSERT_TRUE(PumpReady(1));
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(f, &coded);
    EXPECT_EQ(std::u16string(coded.Data()), m_coded) << "the whole coded text, not a negative count of it";
    EXPECT_EQ(Decoded(f), u"");
    EXPECT_EQ(FrameCalcSize(f).x, 0);
    Show(f, u"<b>x</b>");
    EXPECT_EQ(Decoded(f), u"<b>x</b>");
    CtlTextMlGetCodedText(f, &coded);
    EXPECT_EQ(std::u16string(coded.Data()), m_coded);
    EXPECT_GT(FrameCalcSize(f).x, 0);
    EXPECT_EQ(s_notes, (std::vector<Note>{{9, 0}}));
}

TEST_F(CtlTextMlControlTest, TheParentRewritesTheDecodedTextUnderTheFilterFlag) {
    const uint32_t f = Markup();
    CtlSendMsg79Value(f, 1);
    s_onNotify = [](const FrameMsgNotify* n) {
        if (n->notifyId != 8)
            return;
        TArray<char16_t>* text = (TArray<char16_t>*)n->notifyParam;
        ArrayClear(text);
        ArrayAppend(text, u"<b>new", 7);
    };
    Show(f, u"old");
    EXPECT_EQ(Decoded(f), u"<b>new");
    EXPECT_EQ(s_notes, (std::vector<Note>{{8, 0}, {9, 0}}));
}

// A parent that destroys the control inside notification 8 or 9 leaves nothing that
// touches the freed record (ASan).
TEST_F(CtlTextMlControlTest, AParentMayDestroyTheControlInsideItsNotifications) {
    for (uint32_t notifyId : {8u, 9u}) {
        const uint32_t f = Markup(CTL_TEXTML_STYLE_HIDE_LINKS);
        CtlSendMsg79Value(f, 1);
        s_notes.clear();
        s_onNotify = [f, notifyId](const FrameMsgNotify* n) {
            if (n->notifyId == notifyId)
                FrameDestroy(f);
        };
        Show(f, u"<a=1>x</a>");
        EXPECT_FALSE(FrameIsValid(f));
        EXPECT_EQ(s_notes.back().id, notifyId) << "nothing after the frame is gone";
        s_onNotify = nullptr;
    }
}

TEST_F(CtlTextMlControlTest, HiddenLinksTakeNoSpaceAndAreReportedAfterEachDecode) {
    const uint32_t shown = Markup();
    Show(shown, u"ab<a=5 text=why>link</a>");
    const uint32_t hidden = Markup(CTL_TEXTML_STYLE_HIDE_LINKS);
    s_notes.clear();
    Show(hidden, u"ab<a=5 text=why>link</a><a=6>x</a>");
    EXPECT_EQ(s_notes, (std::vector<Note>{{9, 0}, {6, 2}}));
    EXPECT_EQ(s_anchors, (std::vector<std::pair<uint32_t, std::u16string>>{{5, u"link"}, {6, u"x"}}));
    const uint32_t plain = Markup();
    Show(plain, u"ab");
    EXPECT_EQ(FrameCalcSize(hidden).x, FrameCalcSize(plain).x);
    EXPECT_GT(FrameCalcSize(shown).x, FrameCalcSize(plain).x);
}

} // namespace

namespace {

// An image inside an anchor becomes a clickable image child; its click reaches the
// window as notification 7 with the anchor's id. An image outside takes no clicks.
TEST_F(CtlTextMlControlTest, ClickingAnImageInsideAnAnchorNotifiesTheAnchorId) {
    const uint32_t f = Markup();
    const char16_t* names[] = {u"missing.tga"};
    const CtlTextMlImages images = {m_coded.c_str(), 1, names};
    FrameSendMessage(f, 83, (void*)&images, nullptr);
    Show(f, u"<a=7><img=0 size=(40,40)></a><br><img=0 size=(40,40)>");
    FrameLayoutPass();
    const uint32_t inside = FrameGetChild(f, 1); // the image inside the anchor
    ASSERT_NE(inside, 0u);
    s_notes.clear();
    Click(inside);
    EXPECT_EQ(s_notes, (std::vector<Note>{{7, 7}}));
    const uint32_t outside = FrameGetChild(f, 0);
    ASSERT_NE(outside, 0u);
    s_notes.clear();
    Click(outside);
    EXPECT_TRUE(s_notes.empty());
}

} // namespace

namespace {

// The anchor-text children of a control, in creation order.
std::vector<uint32_t> AnchorPieces(uint32_t frameId) {
    std::vector<uint32_t> pieces;
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT, c))
        if (FrameGetCode(c) == 2)
            pieces.push_back(c);
    return pieces;
}

std::u16string PieceText(uint32_t piece) {
    char16_t text[64];
    CtlTextBtnGetText(piece, text, 64);
    return text;
}

// Message 71 (visible text) or 72 (the "text=" value) through the control's API.
std::u16string AnchorText(uint32_t frameId, uint32_t anchorId, uint32_t maxChars = 64, bool param = false) {
    char16_t text[64] = u"unchanged";
    (param ? CtlTextMlGetAnchorParamText : CtlTextMlGetAnchorText)(frameId, anchorId, text, maxChars);
    return text;
}

std::u16string AnchorParamText(uint32_t frameId, uint32_t anchorId) {
    return AnchorText(frameId, anchorId, 64, true);
}

// An anchor's text becomes a text button in the anchor's colours, drawn by the button
// and not by the control; its click reaches the window as notification 7 with the id.
TEST_F(CtlTextMlControlTest, AnAnchorIsAClickableTextInTheAnchorsColours) {
    const uint32_t f = Markup();
    Show(f, u"ab <a=7 color=#102030>go</a>");
    FrameLayoutPass();
    const std::vector<uint32_t> pieces = AnchorPieces(f);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(PieceText(pieces[0]), u"go");
    uint32_t color = 0, hover = 0;
    FrameSendMessage(pieces[0], 71, &color, nullptr);
    FrameSendMessage(pieces[0], 72, &hover, nullptr);
    EXPECT_EQ(color, 0xFF102030u);
    EXPECT_EQ(hover, 0xFF2E3E4Eu);
    EXPECT_EQ(FrameTestStyles(pieces[0], CTL_TEXTML_STYLE_LINK_ON_PRESS), 0u);
    EXPECT_EQ(DrawnColors(f).size(), 1u) << "only 'ab ' is the control's own text";
    s_notes.clear();
    Click(pieces[0]);
    EXPECT_EQ(s_notes, (std::vector<Note>{{7, 7}}));
}

// An anchor that wraps gives one piece per line; message 71 joins them in order, 72
// gives its "text=" value; unknown anchors and short buffers give what fits.
TEST_F(CtlTextMlControlTest, AWrappingAnchorHasOnePiecePerLine) {
    m_coded = Coded(STR_ABSENT);
    const uint32_t f =
        Place<3>("markup", m_window, CTL_TEXTML_STYLE_LINK_ON_PRESS, 10, 10, 60, 200, (void*)m_coded.c_str());
    Show(f, u"<a=3 text=why>abcd efgh</a> <a=4>x</a>");
    FrameLayoutPass();
    const std::vector<uint32_t> pieces = AnchorPieces(f);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(PieceText(pieces[0]), u"abcd");
    EXPECT_EQ(PieceText(pieces[1]), u"efgh");
    EXPECT_GT(FrameGetFrameRect(pieces[0]).bottom, FrameGetFrameRect(pieces[1]).bottom);
    EXPECT_NE(FrameTestStyles(pieces[1], 0x2000), 0u) << "pieces fire on press";
    EXPECT_EQ(AnchorText(f, 3), u"abcdefgh");
    EXPECT_EQ(AnchorText(f, 3, 6), u"abcde");
    EXPECT_EQ(AnchorText(f, 4), u"x");
    EXPECT_EQ(AnchorText(f, 9), u"");
    EXPECT_EQ(AnchorParamText(f, 3), u"why");
    EXPECT_EQ(AnchorParamText(f, 4), u"");
    s_notes.clear();
    Click(pieces[1]);
    EXPECT_EQ(s_notes, (std::vector<Note>{{7, 3}}));
}

// A resize rebuilds the pieces and frees the records of the old ones (ASan, and the
// queries see only the new pieces).
TEST_F(CtlTextMlControlTest, AResizeRebuildsTheAnchorPieces) {
    const uint32_t f = Markup();
    Show(f, u"<a=3 text=why>abcd efgh</a>");
    FrameLayoutPass();
    const std::vector<uint32_t> wide = AnchorPieces(f);
    ASSERT_EQ(wide.size(), 1u);
    FrameSetSize(f, FrameVec2{60, 200});
    FrameLayoutPass();
    EXPECT_FALSE(FrameIsValid(wide[0]));
    const std::vector<uint32_t> narrow = AnchorPieces(f);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(AnchorText(f, 3), u"abcdefgh");
    EXPECT_EQ(AnchorParamText(f, 3), u"why");
    s_notes.clear();
    Click(narrow[0]);
    EXPECT_EQ(s_notes, (std::vector<Note>{{7, 3}}));
    FrameDestroy(f);
}

// Hidden links make no pieces.
TEST_F(CtlTextMlControlTest, HiddenLinksHaveNoPieces) {
    const uint32_t f = Markup(CTL_TEXTML_STYLE_HIDE_LINKS);
    Show(f, u"ab<a=5>link</a>");
    FrameLayoutPass();
    EXPECT_TRUE(AnchorPieces(f).empty());
    EXPECT_EQ(AnchorText(f, 5), u"");
}

} // namespace

namespace {

// A second, taller text style ("big", font 1 at 20 pixels) beside the fixture's own.
class CtlTextMlFontTest : public CtlTextMlControlTest {
protected:
    void SetUp() override {
        CtlTextMlControlTest::SetUp();
        FrameFontRegister(0, 0, 1, 0, FrameFontExtents{16, 20}, 0, nullptr, nullptr);
        FrameTextStyleRegister(1, 1, 0, 0xFFFFFFFF, u"big");
    }
    FrameVec2 Size(const char16_t* markup, int32_t frameStyle = FRAME_TEXT_STYLE_DEFAULT) {
        const uint32_t f = Markup();
        if (frameStyle != FRAME_TEXT_STYLE_DEFAULT)
            FrameSetTextStyle(f, frameStyle);
        Show(f, markup);
        return FrameCalcSize(f);
    }
};

// A run in another text style is measured in that style, and a change of font height
// inside a line moves the rest of the text to a new line.
TEST_F(CtlTextMlFontTest, ARunIsMeasuredInItsOwnTextStyle) {
    const FrameVec2 big = Size(u"abcdefgh", 1);
    const FrameVec2 plain = Size(u"abcdefgh");
    ASSERT_NE(big.x, plain.x) << "the two styles must differ for this test to show anything";
    const FrameVec2 tagged = Size(u"<font=$big>abcdefgh");
    EXPECT_EQ(tagged.x, big.x);
    EXPECT_EQ(tagged.y, big.y);
    const FrameVec2 ab = Size(u"ab"), cd = Size(u"cd", 1);
    const FrameVec2 mixed = Size(u"ab<font=$big>cd");
    EXPECT_EQ(mixed.x, std::max(ab.x, cd.x));
    EXPECT_GE(mixed.y, ab.y + cd.y) << "cd starts below ab";
}

// A piece of an anchor in another style keeps the style it was measured in.
TEST_F(CtlTextMlFontTest, AnAnchorPieceKeepsItsRunsTextStyle) {
    const uint32_t f = Markup();
    Show(f, u"<font=$big><a=2>abcd</a>");
    FrameLayoutPass();
    const std::vector<uint32_t> pieces = AnchorPieces(f);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(FrameGetTextStyle(pieces[0]), 1);
    EXPECT_EQ(AnchorText(f, 2), u"abcd");
}

} // namespace
