// The markup text control over the frame system: what it draws, its text messages, the
// parent's rewrite of the decoded text and the notifications of each decode, including a
// parent that destroys the control inside them. Decoded texts are handed over as the
// text engine hands them (message 54) while the control's own decode waits for a file
// that never comes, so each test chooses its markup exactly.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Controls/CtlTextMlHelpers.h"
#include "Tests/Support/LogCapture.h"

#include <functional>
#include <string>
#include <vector>

namespace CtlTextMlTestLocal {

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

// A run that starts with the space its line broke at has a first line with nothing to
// draw; the control draws the lines that have characters and reports nothing.
TEST_F(CtlTextMlControlTest, ARunStartingAtALineBreakDrawsOnlyItsCharacters) {
    m_coded = Coded(STR_ABSENT);
    const uint32_t f = Place<3>("markup", m_window, 0, 10, 10, 40, 200, (void*)m_coded.c_str());
    AssertCapture reports;
    Show(f, u"<b>abcd</b> efgh");
    EXPECT_EQ(DrawnColors(f).size(), 2u) << "abcd, then efgh on the next line";
    EXPECT_TRUE(reports.Reports().empty());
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
    const std::vector<uint32_t> pieces = CtlTextMlAnchorPieces(f);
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
    const std::vector<uint32_t> pieces = CtlTextMlAnchorPieces(f);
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
    const std::vector<uint32_t> wide = CtlTextMlAnchorPieces(f);
    ASSERT_EQ(wide.size(), 1u);
    FrameSetSize(f, FrameVec2{60, 200});
    FrameLayoutPass();
    EXPECT_FALSE(FrameIsValid(wide[0]));
    const std::vector<uint32_t> narrow = CtlTextMlAnchorPieces(f);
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
    EXPECT_TRUE(CtlTextMlAnchorPieces(f).empty());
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
    // Drawn after a resize and without one, both runs show.
    const uint32_t f = Markup();
    Show(f, u"ab<font=$big>cd");
    EXPECT_EQ(DrawnColors(f).size(), 2u);
    FrameSetSize(f, FrameVec2{300, 100});
    EXPECT_EQ(DrawnColors(f).size(), 2u);
}

// A piece of an anchor in another style keeps the style it was measured in.
TEST_F(CtlTextMlFontTest, AnAnchorPieceKeepsItsRunsTextStyle) {
    const uint32_t f = Markup();
    Show(f, u"<font=$big><a=2>abcd</a>");
    FrameLayoutPass();
    const std::vector<uint32_t> pieces = CtlTextMlAnchorPieces(f);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(FrameGetTextStyle(pieces[0]), 1);
    EXPECT_EQ(AnchorText(f, 2), u"abcd");
}

} // namespace

namespace {

// The base anchor colours of messages 75 and 77 and font flags of 76 reach the pieces;
// a tag's own colour wins.
TEST_F(CtlTextMlControlTest, TheBaseAnchorStyleReachesThePieces) {
    const uint32_t f = Markup();
    CtlSendMsg75Value(f, 0xFF010203);
    CtlSendMsg77Value(f, 0xFF040506);
    Show(f, u"<a=1>one</a> <a=2 color=#102030>two</a>");
    FrameLayoutPass();
    const std::vector<uint32_t> pieces = CtlTextMlAnchorPieces(f);
    ASSERT_EQ(pieces.size(), 2u);
    const uint32_t expected[2][2] = {{0xFF010203, 0xFF040506}, {0xFF102030, 0xFF2E3E4E}};
    for (int i = 0; i < 2; ++i) {
        uint32_t color = 0, hover = 0;
        FrameSendMessage(pieces[i], 71, &color, nullptr);
        FrameSendMessage(pieces[i], 72, &hover, nullptr);
        EXPECT_EQ(color, expected[i][0]) << i;
        EXPECT_EQ(hover, expected[i][1]) << i;
    }
}

// Language changes (64) and message 70 decode the coded text again: the decoded text is
// replaced, not appended, and notification 9 carries the new decode's tag.
TEST_F(CtlTextMlControlTest, TheTextIsDecodedAgainOnALanguageChangeAndOnMessage70) {
    m_coded = Coded(STR_PLAIN);
    const uint32_t f = Place<3>("markup", m_window, 0, 10, 10, 400, 200, (void*)m_coded.c_str());
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(Decoded(f), u"Sword");
    s_notes.clear();
    FrameMsgLanguage language = {0, 5};
    FrameDispatch(Frame::FromId(f), FRAME_MSG_LANGUAGE, &language, nullptr);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(Decoded(f), u"Sword");
    EXPECT_EQ(s_notes, (std::vector<Note>{{9, 5}}));
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(f, &coded);
    EXPECT_EQ(std::u16string(coded.Data()), m_coded);

    // Without the filter flag message 70 does nothing; with it, the parent's rewrite
    // comes again.
    s_notes.clear();
    CtlSendMsg70(f);
    ASSERT_TRUE(PumpIdle());
    EXPECT_TRUE(s_notes.empty());
    CtlSendMsg79Value(f, 1);
    s_onNotify = [](const FrameMsgNotify* n) {
        if (n->notifyId != 8)
            return;
        TArray<char16_t>* text = (TArray<char16_t>*)n->notifyParam;
        const std::u16string rewritten = u"<b>" + std::u16string(text->Data()) + u"</b>";
        ArrayClear(text);
        ArrayAppend(text, rewritten.c_str(), (unsigned)rewritten.size() + 1);
    };
    CtlSendMsg70(f);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(Decoded(f), u"<b>Sword</b>");
    EXPECT_EQ(s_notes, (std::vector<Note>{{8, 0}, {9, 0}}));
}

// ---- images from files and from the archive ----------------------------------------------

// The image children of a control (child codes 0 and 1), in creation order.
std::vector<uint32_t> ImageChildren(uint32_t frameId) {
    std::vector<uint32_t> images;
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT, c))
        if (FrameGetCode(c) == 0 || FrameGetCode(c) == 1)
            images.push_back(c);
    return images;
}

// Whether an image child drew a picture (its material was loaded).
bool Pictured(uint32_t image) {
    FrameContentAdvance(0.1f);
    const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(image), 5);
    return models && !models->empty();
}

class CtlTextMlImageTest : public CtlTextMlControlTest {
protected:
    void TearDown() override {
        CtlTextMlSetBulletImage(nullptr, {}, {}, {}, {});
        CtlTextMlControlTest::TearDown();
    }
    // Message 83 with the given files, then the decoded markup.
    uint32_t WithImages(const std::vector<std::u16string>& files, const char16_t* markup) {
        const uint32_t f = Markup();
        std::vector<const char16_t*> names;
        for (const std::u16string& name : files)
            names.push_back(name.c_str());
        const CtlTextMlImages images = {m_coded.c_str(), (uint32_t)names.size(), names.data()};
        FrameSendMessage(f, 83, (void*)&images, nullptr);
        Show(f, markup);
        FrameLayoutPass();
        return f;
    }
};

// Message 83 loads one picture per file name, addressed by the tag's index; a name
// that cannot be loaded still has its place.
TEST_F(CtlTextMlImageTest, ImagesOfMessage83AreLoadedFromTheirFiles) {
    const std::u16string tga = CtlTextMlWriteTga("square.tga", 0xFFE0E0E0, 0xFF2080E0);
    const uint32_t f =
        WithImages({u"missing.tga", tga}, u"<img=1 size=(16,16)><img=0 size=(16,16) halign=right><img=1 size=(8,8)>");
    const std::vector<uint32_t> images = ImageChildren(f);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_TRUE(Pictured(images[0]));
    EXPECT_TRUE(Pictured(images[2]));
    const FrameRect left = FrameGetFrameRect(images[0]), right = FrameGetFrameRect(images[1]);
    EXPECT_FLOAT_EQ(left.right - left.left, 16);
    EXPECT_FLOAT_EQ(right.right - right.left, 16);
    EXPECT_FLOAT_EQ(right.right, FrameGetFrameRect(f).right);
    // A new text with new images releases the old ones (the leak check at exit).
    CtlTextMlSetCodedText(f, m_coded.c_str());
    Show(f, u"<img=0 size=(16,16)>");
    FrameLayoutPass();
    EXPECT_TRUE(ImageChildren(f).empty());
}

// An image named by its archive file id is loaded from the archive; an id the archive
// lacks is reported and placed nowhere.
TEST_F(CtlTextMlImageTest, ImagesByFileIdComeFromTheArchive) {
    m_archive->Write(0x4200, CtlTextMlTgaBytes(0xFFE0E0E0, 0xFF2080E0));
    LogCapture log;
    const uint32_t f = WithImages({}, u"<img fileId=0x4200 size=(16,16)><img fileId=16897 size=(16,16)>");
    const std::vector<uint32_t> images = ImageChildren(f);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(Pictured(images[0]));
    // Every pass that lays the text out reports it.
    ASSERT_FALSE(g_logged.empty());
    for (const std::string& line : g_logged)
        EXPECT_EQ(line, "CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 16897 does not "
                        "exist in this client's archive. Context: \"<img fileId=16897 size=(16,16)>");
}

// With the game's bullet (16 x 16 art, view (0, 0) to (16, 16), offset (0, 3)) every
// "<li" item gets a bullet image three font heights in, less its width and half a font
// height, its top three units above the item's line.
TEST_F(CtlTextMlImageTest, ListItemsGetTheBullet) {
    CtlTextMlSetBulletImage(CtlTextMlWriteTga("bullet.tga", 0xFFE0E0E0, 0xFF2080E0).c_str(), {16, 16}, {0, 0}, {16, 16},
                            {0, 3});
    const uint32_t f = WithImages({}, u"<li>one</li><li>two<li>three");
    const float font = FrameGetFontHeight(f);
    ASSERT_GT(font, 0);
    const std::vector<uint32_t> bullets = ImageChildren(f);
    ASSERT_EQ(bullets.size(), 3u);
    const FrameRect client = FrameGetFrameRect(f);
    // Item tops: each "<li" breaks the line by one font height (no text before the
    // first); the third is nested, so its area starts three font heights further in.
    const float tops[3] = {200 - font, 200 - 2 * font, 200 - 3 * font};
    const float lefts[3] = {0, 0, 3 * font};
    for (int i = 0; i < 3; ++i) {
        const FrameRect r = FrameGetFrameRect(bullets[i]);
        EXPECT_FLOAT_EQ(r.left - client.left, lefts[i] - 16 - 0.5f * font + 3 * font) << i;
        EXPECT_FLOAT_EQ(r.bottom - client.bottom, tops[i] - 16 + 3) << i;
        EXPECT_FLOAT_EQ(r.right - r.left, 16) << i;
        EXPECT_TRUE(Pictured(bullets[i])) << i;
    }
}

} // namespace

} // namespace CtlTextMlTestLocal
