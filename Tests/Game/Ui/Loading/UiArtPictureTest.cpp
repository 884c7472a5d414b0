// The shell's shared art drawn on the Direct3D 9 stand-in's rasteriser: the three
// selection states, a panel with its art, a corner mark, the bar art and the small
// button normal, checked and disabled; and the button's size.
#include "Tests/Fixtures/CtlPicture.h"

#include "Game/Ui/UiArt.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Loading/LdArt.h"

#include <map>
#include <vector>

namespace UiArtPictureTestLocal {

using LdArt::Art;
using LdArt::RingArt;

// Paints the shared art through small frame classes and checks it twice: by the selection image
// chosen for each item and by a stored picture. The fixture writes coloured art files and gives
// classes 3 to 6 their painting, by a handler or a base procedure. The test places frames of these
// classes under one host and steps once to collect the choices, then repaints with the capture
// hook set. The handlers capture nothing, so they reach the test's data through the two file-scope
// containers.
std::map<uint32_t, std::pair<bool, bool>> s_selection; // frame: selected, highlighted
// Gets one entry for each selection drawn, in paint order, so an extra or missing paint also fails
// the comparison.
std::vector<int32_t> s_picked;

class UiArtPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Both containers outlive a test, and frame ids left from an earlier one could match new
        // frames.
        s_selection.clear();
        s_picked.clear();
        m_archive->Write(UI_ART_SELECTION_FILES[0], RingArt(16, 3, 0xFF60C0FF));
        m_archive->Write(UI_ART_SELECTION_FILES[1], RingArt(16, 3, 0xFFFFC040));
        m_archive->Write(UI_ART_SELECTION_FILES[2], RingArt(16, 5, 0xFFFFFFFF));
        m_archive->Write(UI_ART_PANEL_FILE, Art(128, 128, 0xFF403020, 0xFF605040));
        m_archive->Write(UI_ART_CORNER_MARK_FILE, Art(16, 16, 0xFFFF0000, 0xFFFFFF00));
        m_archive->Write(UI_ART_BAR_FILE, Art(256, 64, 0xFF2040A0, 0xFFA0C0FF));
        // Three 32 x 16 images in a 64 x 32 art: dark, light and grey.
        ImgFileBytes pixels;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // Numbers the 32 x 16 cells row by row: x = 40, y = 5 gives 0 + 1 = 1, the light
                // image, and x = 10, y = 20 gives 2 + 0 = 2, the grey one. Cell 3 is filler.
                const unsigned image = (y / 16) * 2 + x / 32;
                const uint8_t v = image == 0 ? 0x50 : image == 1 ? 0xE0 : 0x90;
                // By the masks below, the bytes are blue, green, red and alpha. Green follows v in
                // image 2 alone, which makes it a neutral grey, while the others are tinted.
                pixels.insert(pixels.end(), {v, (uint8_t)(image == 2 ? v : 0x30), v, 0xFF});
            }
        const ImgFileBytes dds =
            DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 64, 32), pixels);
        m_archive->Write(UI_ART_SMALL_BUTTON_FILE, std::string(dds.begin(), dds.end()));
        Step();
        m_screenDims = FrameGetScreenDims();
        m_host = Place<2>("host", 0, 0, 0, 0, m_screenDims.x, m_screenDims.y);
        // A frame paints its selection only when it has an entry in s_selection and the message
        // covers layer 4, the layer then passed to the draw call.
        Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_PAINT) {
                const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
                const auto it = s_selection.find(hdr->frameId);
                if (it != s_selection.end() && (paint->layers & (1u << 4)))
                    s_picked.push_back(UiArtDrawSelection(hdr->frameId, paint->frameRect, 4, it->second.first,
                                                          it->second.second, nullptr));
            }
            return FrameDefProc(hdr, msg, result);
        };
        Class(4).base = UiArtPanelProc;
        Class(4).baseFlags = 1;
        Class(5).base = UiArtCornerMarkProc;
        Class(5).baseFlags = 1;
        Class(6).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Mask 2 is the bit of layer 1, which is also the layer given to UiArtSetBarArt.
            if (hdr->msgId == FRAME_MSG_PAINT && (((const FrameMsgPaint*)msg)->layers & 2))
                UiArtSetBarArt(hdr->frameId, &((const FrameMsgPaint*)msg)->frameRect, 1);
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        FrameDestroy(m_host);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    FrameVec2 m_screenDims = {};
    uint32_t m_host = 0;
};

TEST_F(UiArtPictureTest, SelectionPanelCornerMarkBarAndSmallButtons) {
    const float x0 = 40, y0 = m_screenDims.y / 2;
    const std::pair<bool, bool> states[3] = {{true, true}, {true, false}, {false, true}};
    for (unsigned k = 0; k < 3; ++k) {
        const uint32_t item = Place<3>("item", m_host, 0, x0 + k * 90, y0 + 120, 70, 30);
        // The entry must exist before the Step that paints, as the handler skips frames it can't
        // find.
        s_selection[item] = states[k];
    }
    Place<4>("panel", m_host, 0, x0, y0 + 10, 120, 90);
    Place<5>("marked", m_host, 0, x0 + 150, y0 + 40, 80, 40);
    Place<6>("bar", m_host, 0, x0 + 250, y0 + 10, 120, 100);
    const uint32_t buttons[3] = {FrameCreate(m_host, 0, 20, UiArtSmallButtonProc, nullptr, nullptr),
                                 FrameCreate(m_host, 0, 21, UiArtSmallButtonProc, nullptr, nullptr),
                                 FrameCreate(m_host, 0, 22, UiArtSmallButtonProc, nullptr, nullptr)};
    // Button 0 stays normal, button 1 is checked and button 2 disabled, so each shows its own
    // state in the picture.
    FrameSendMessage(buttons[1], 71, (void*)1, nullptr); // checked
    FrameEnable(buttons[2], 0);
    for (unsigned k = 0; k < 3; ++k)
        FrameMove(buttons[k], FrameVec2{x0 + k * 50, y0 - 30}, FrameVec2{32, 16});
    FrameLayoutPass();
    Step();
    // Compared before the capture, whose repaint can add further entries.
    EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), s_picked);

    // Turns the area around the frames into canvas pixels, with y flipped. If screen and canvas
    // were both 500 wide and high, y0 would be 250: left 30, width 430 - 30 = 400, top 500 - 420 =
    // 80 and height 500 - 210 - 80 = 210.
    CtlPicture::left = (uint32_t)((x0 - 10) / m_screenDims.x * kCanvas);
    CtlPicture::width = (uint32_t)((x0 + 390) / m_screenDims.x * kCanvas) - CtlPicture::left;
    CtlPicture::top = kCanvas - (uint32_t)((y0 + 170) / m_screenDims.y * kCanvas);
    CtlPicture::height = kCanvas - (uint32_t)((y0 - 40) / m_screenDims.y * kCanvas) - CtlPicture::top;
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    // Replaces the host class's handler so that the background is one fixed dark grey wherever no
    // art is drawn.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED)
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF202020);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubscribe(m_host, FRAME_MSG_RENDERED);
    // Without this the unchanged frames might not be drawn again, and the picture needs a full
    // repaint.
    FrameInvalidateContent(m_host);
    Step();
    // Stops before the comparison if the capture did not deliver three bytes for each pixel of the
    // crop.
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Loading/Golden/UiArt.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiArtPictureTestLocal
