// End to end: a window shows a markup text decoded by the text engine: bold and coloured
// runs, a bulleted list, a picture on the left with text flowing beside it, and an anchor
// that wraps over two lines. A click on the anchor's second piece through the headless
// game window reaches the window as notification 7 with the anchor's id. The rendered
// frame, decoded from the command stream, equals a golden text, and drawn on the
// Direct3D 9 stand-in it equals a golden picture (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR
// writes both anew on a developer's machine; a person looked at them once). A markup
// text with a border shows its lines inside the border, its first line too.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Tests/Engine/Controls/CtlTextMlHelpers.h"
#include "Tests/Fixtures/D3dScene.h"

namespace CtlTextMlEndToEndTestLocal {

namespace {

constexpr uint32_t kAnchorId = 42;
const char16_t kMarkup[] = u"<b>Bold</b> and <c=#FF4040>red</c> words."
                           u"<li>first item</li><li>second item</li>"
                           u"<p><img=0 size=(32,32)>Text flows beside the picture."
                           u"<br>Then <a=42 text=more>an anchor that wraps to the next line</a> ends it.";

class CtlTextMlEndToEndTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        s_notes = &m_notes;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == 7)
                s_notes->push_back(std::to_string(n->childCode) + ":7:" + std::to_string((uintptr_t)n->notifyData));
            if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
                GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        CtlTextMlSetBulletImage(nullptr, {}, {}, {}, {});
        s_notes = nullptr;
        CtlEndToEndTest::TearDown();
    }
    // The window and its markup text, decoded and laid out.
    void Build() {
        CtlTextMlSetBulletImage(CtlTextMlWriteTga("bullet.tga", 0xFFE0C060, 0xFF806020).c_str(), {16, 16}, {0, 0},
                                {16, 16}, {0, 3});
        m_picture = CtlTextMlWriteTga("picture.tga", 0xFF60A0E0, 0xFF204080);
        m_window = Place<2>("window", 0, 0, 100, 100, 400, 300);
        m_coded = TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, kMarkup)});
        m_markup = FrameCreate(m_window, 0, 5, CtlTextMlProc, nullptr, nullptr);
        const char16_t* names[] = {m_picture.c_str()};
        const CtlTextMlImages images = {m_coded.c_str(), 1, names};
        FrameSendMessage(m_markup, 83, (void*)&images, nullptr);
        FrameMove(m_markup, FrameVec2{20, 20}, FrameVec2{170, 260});
        ASSERT_TRUE(PumpIdle());
        Step();
    }
    static inline std::vector<std::string>* s_notes = nullptr;
    std::vector<std::string> m_notes;
    std::u16string m_picture, m_coded;
    uint32_t m_window = 0, m_markup = 0;
};

TEST_F(CtlTextMlEndToEndTest, AClickOnAWrappedAnchorReachesTheWindowAndTheFrameIsGolden) {
    Build();
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(m_markup, &decoded);
    EXPECT_EQ(std::u16string(decoded.Data()), u"Found " + std::u16string(kMarkup) + u".");
    const std::vector<uint32_t> pieces = CtlTextMlAnchorPieces(m_markup);
    ASSERT_EQ(pieces.size(), 2u) << "the anchor wraps over two lines";
    char16_t text[64];
    CtlTextMlGetAnchorText(m_markup, kAnchorId, text, 64);
    EXPECT_EQ(std::u16string(text), u"an anchor that wraps tothe next line") << "the pieces joined";
    ClickOn(pieces[1]);
    EXPECT_EQ(m_notes, std::vector<std::string>{"5:7:42"});

    FrameInvalidateContent(m_markup);
    GrExpectGolden("Tests/Engine/Controls/Golden", "MarkupText", Canonical(RecordFrame(), {}));
}

using CtlTextMlPictureTest = CtlPictureOf<CtlTextMlEndToEndTest>;

TEST_F(CtlTextMlPictureTest, TheMarkupTextGivesTheGoldenPicture) {
    Build();
    CtlPicture::CropTo(m_window);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    FrameSubscribe(m_window, FRAME_MSG_RENDERED);
    FrameInvalidateContent(m_markup);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Controls/Golden/MarkupText.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

// A bordered markup text (a tooltip's border: 7 at the sides, 9 above and below): the
// frame drawn grey, its client area dark blue, the text's two lines inside the dark area.
void Solid(uint32_t frameId, const FrameRect& r, uint32_t colour, uint32_t layer) {
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    HGrMaterial material = GrBuildSolidMaterial(colour, 0x3E0, 0);
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, nullptr);
    HandleClose(material);
}

int32_t BorderedProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_BORDER && result) {
        *(FrameRect*)result = FrameRect{7, 9, 7, 9};
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint->layers & 1)
            Solid(hdr->frameId, paint->frameRect, 0xFF808080, 0);
        if (paint->layers & 0x10) {
            const FrameRect& c = paint->clientRect;
            Solid(hdr->frameId, FrameRect{0, 0, c.right - c.left, c.top - c.bottom}, 0xFF203060, 4);
        }
    }
    return FrameDefProc(hdr, msg, result);
}

TEST_F(CtlTextMlPictureTest, ABorderedMarkupTextShowsItsFirstLineInsideTheBorder) {
    m_window = Place<2>("window", 0, 0, 100, 100, 400, 300);
    m_coded = TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, u"<b>Heading</b><br>second line")});
    m_markup = FrameCreate(m_window, 0, 5, CtlTextMlProc, (void*)m_coded.c_str(), nullptr);
    FrameSubclass(m_markup, BorderedProc, 0);
    ASSERT_TRUE(PumpIdle());
    FrameMove(m_markup, FrameVec2{20, 20}, FrameCalcFitDims(m_markup, FrameVec2{200, 0}));
    Step();
    CtlPicture::CropTo(m_markup, 4);
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    const std::vector<uint8_t> picture = CtlPicture::Next([this] {
        FrameInvalidateContent(m_markup);
        Step();
    });
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Controls/Golden/MarkupTextBordered.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace

} // namespace CtlTextMlEndToEndTestLocal
