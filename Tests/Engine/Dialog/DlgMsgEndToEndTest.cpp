// End to end: a modal message dialog (an icon from the shared image list, a two-line
// markup text, three buttons and a check box) over a test window whose field holds the
// focus. The rendered frame, decoded from the command stream, equals a golden text; a
// click on button 4 through the headless game window tells the window 9, destroys the
// dialog and gives the focus back to the field. Drawn on the Direct3D 9 stand-in, the
// whole screen (the dimmed backdrop included) equals a golden picture. QV_UPDATE_GOLDEN=1
// with QV_SOURCE_DIR writes both anew on a developer's machine (a person looked at them
// once), and from the source tree
//   QV_SOURCE_DIR=$PWD QV_DIALOG_PNG=/tmp/dialog.png build/dev/Tests_Engine_Dialog --gtest_filter='DlgMsgPicture*'
// writes the dialog's picture where a reviewer wants it.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Tests/Fixtures/D3dScene.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace DlgMsgEndToEndTestLocal {

namespace {

constexpr int32_t DIALOG_CODE = 3;
constexpr uint32_t ICON_INDEX = 2;
constexpr float PICTURE_MARGIN = 80; // wide enough to take in the window's corner
constexpr uint32_t OWN_LAYER = 4;
constexpr uint32_t ICON_TEX_OP = 7;         // blended by the texture's alpha
constexpr uint32_t ICON_LAYER_FLAGS = 0x1A; // constant colour and alpha as the modulated argument

struct Heard {
    int32_t code;
    uint32_t id;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;
HGrMaterial s_windowLook = nullptr;

// The window fills itself with a colour, so the backdrop's dimming shows.
void PaintLook(const FrameMsgHdr* hdr, const void* msg, HGrMaterial look) {
    const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
    if (!(paint->layers & (1u << OWN_LAYER)))
        return;
    const float rect[4] = {0, 0, paint->width, paint->height};
    FrameSetContentMaterial(hdr->frameId, rect, look, FrameVec2{1, 1}, FrameVec2{0, 0}, OWN_LAYER, nullptr);
}

// A 16 x 16 warning sign: a gold disc with a dark bar and dot, clear around it.
HGrTexture WarningArt() {
    const ImgDims dims = {16, 16};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    uint32_t* texels = (uint32_t*)bits[0];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
            uint32_t argb = dx * dx + dy * dy <= 56 ? 0xFFE0B040 : 0x00000000;
            if ((x == 7 || x == 8) && ((y >= 3 && y <= 9) || (y >= 11 && y <= 12)))
                argb = 0xFF302010;
            texels[y * 16 + x] = argb;
        }
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                           GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIPS);
}

class DlgMsgEndToEndTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        s_heard.clear();
        s_windowLook = GrBuildSolidMaterial(0xFF305878, 0x3E0, 0);
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_PAINT)
                PaintLook(hdr, msg, s_windowLook);
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                s_heard.push_back({n->childCode, n->notifyId});
            if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
                GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        CtlEndToEndTest::TearDown();
        DlgMsgReleaseImageList();
        HandleCloseSafe(s_windowLook);
        s_windowLook = nullptr;
    }
    std::u16string Label(const char16_t* text) {
        return TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, text)});
    }

    // The window with its focused field, and the dialog over it, decoded and eased in.
    void Build() {
        // The window's upper-right corner lies under the dialog, which the screen centres.
        m_window = Place<0>("window", 0, 0, 0, 0, 400, 400);
        m_field = Place<1>("field", m_window, CTL_STYLE_TABSTOP, 20, 320, 300, 60);
        FrameSetFocus(m_field);
        ASSERT_EQ(m_field, FrameGetFocus());

        // Icons blend by their alpha over what lies below, as the markup text's pictures do.
        HFrameImageList icons =
            FrameImageListCreate(GR_FORMAT_ARGB8888, ICON_TEX_OP, ICON_LAYER_FLAGS, ImgDims{16, 16});
        ASSERT_TRUE(icons);
        for (uint32_t i = 0; i <= ICON_INDEX; ++i)
            ASSERT_EQ(i, FrameImageListAllocIndex(icons));
        HGrTexture art = WarningArt();
        ASSERT_TRUE(art);
        FrameImageListBltImage(icons, ICON_INDEX, art, ImgDims{0, 0}, 0, 0);
        HandleClose(art);
        DlgMsgSetImageList(icons);
        HandleClose(icons); // the dialogs keep their own handle

        const std::u16string text = Label(u"<b>a new version</b> of the game.<br>Install it <c=#FFD060>now</c>?");
        const DlgMsgCreate create = {text.c_str()};
        const uint32_t styles = DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL |
                                DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_ICON_IMAGE2;
        m_dialog = FrameCreate(m_window, styles, DIALOG_CODE, DlgMsgProc, (void*)&create, nullptr);
        const struct {
            uint32_t msgId;
            const char16_t* text;
        } labels[] = {{78, u"Yes"}, {76, u"No"}, {73, u"Cancel"}, {75, u"Do not ask again"}};
        for (const auto& label : labels) {
            const std::u16string coded = Label(label.text);
            FrameSendMessage(m_dialog, label.msgId, (void*)coded.c_str(), nullptr);
        }
        ASSERT_TRUE(PumpIdle());
        for (int i = 0; i < 20; ++i) // the backdrop eases in over a quarter of a second
            Step();
    }

    uint32_t m_window = 0, m_field = 0, m_dialog = 0;
};

TEST_F(DlgMsgEndToEndTest, TheDialogDrawsGoldenAndAClickOnButton4ClosesItWithNine) {
    Build();
    ASSERT_TRUE(FrameIsValid(m_dialog));
    EXPECT_NE(m_field, FrameGetFocus()) << "the modal dialog took the focus";
    const FrameRect screen = {0, 0, FrameGetScreenDims().x, FrameGetScreenDims().y};
    const FrameRect r = FrameGetFrameRect(m_dialog);
    EXPECT_FLOAT_EQ((screen.right - (r.right - r.left)) / 2, r.left) << "centred on the screen";
    EXPECT_FLOAT_EQ((screen.top - (r.top - r.bottom)) / 2, r.bottom);
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(FrameGetChild(m_dialog, DLG_MSG_CHILD_TEXT), &decoded);
    EXPECT_EQ(std::u16string(u"Found <b>a new version</b> of the game.<br>Install it <c=#FFD060>now</c>?."),
              decoded.Data());

    FrameInvalidateContent(m_dialog);
    GrExpectGolden("Tests/Engine/Dialog/Golden", "MessageDialog", Canonical(RecordFrame(), {}));

    ClickOn(FrameGetChild(m_dialog, DLG_MSG_CHILD_NO));
    EXPECT_EQ((std::vector<Heard>{{DIALOG_CODE, DLG_MSG_NOTIFY_NO}}), s_heard);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_EQ(m_field, FrameGetFocus()) << "the focus went back where it was";
}

// The same dialog on the Direct3D 9 stand-in at half the window's size.
using DlgMsgPictureTest = CtlPictureOf<DlgMsgEndToEndTest>;

TEST_F(DlgMsgPictureTest, TheDialogOverItsDimmedWindowGivesTheGoldenPicture) {
    Build();
    FrameSubscribe(m_window, FRAME_MSG_RENDERED);
    CtlPicture::CropTo(m_dialog, PICTURE_MARGIN); // the dialog and the dimmed screen around it
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    FrameInvalidateContent(m_dialog);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    if (const char* out = getenv("QV_DIALOG_PNG")) {
        EXPECT_TRUE(PlatWindowWritePng(out, picture.data(), CtlPicture::width, CtlPicture::height)) << out;
    }
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Dialog/Golden/MessageDialog.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace

} // namespace DlgMsgEndToEndTestLocal
