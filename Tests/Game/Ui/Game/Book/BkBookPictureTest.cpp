// The flipping book drawn on the Direct3D 9 stand-in, every art file in a flat colour of
// its own: at rest on a found page (tan left page with the green page picture and the
// red page corner at its left top, cream right page with its corner at the right top,
// the close and contents buttons green below the book's outer corners), and in the
// middle of a drag towards a page not yet found (the turning spread squeezed in from the
// right over the open one, the dark shading strips along its fold, the dimmed left page
// and the blue missing-page image on the right; the frame system clips no frame to its
// parent, so the turning halves show their pages squeezed to their width); and open on its
// contents (the list of six pages on the tan left page, the found first page's red mark at
// the top left of it and nothing for the five missing pages, the cream right page as the
// title page with the book's blue and white striped picture under the corner). The
// pictures equal the goldens beside this file.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Game/Ui/Game/Book/BkTestBooks.h"

#include <string>

namespace BkBookPictureTestLocal {

using BkTestBooks::World;

std::string Flat(uint32_t w, uint32_t h, uint32_t color) {
    return UiTestArtDds(w, h, [=](uint32_t x, uint32_t y) -> uint32_t {
        return (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0xFF202020 : color;
    });
}

class BkBookPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        if (!PrefIsInitialized())
            PrefInitialize();
        UiTestWriteButtonArt(m_archive.get());
        FrTestArchive* a = m_archive.get();
        a->Write(329742, Flat(256, 512, 0xFFC8B080)); // left page
        a->Write(329744, Flat(256, 512, 0xFF807060)); // left page, dimmed
        a->Write(329746, Flat(256, 512, 0xFFE8DCC0)); // right page
        a->Write(329765, Flat(128, 128, 0xFF4060C0)); // missing page
        a->Write(332770, UiTestArtDds(64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                     return x >= y ? 0xFFC02020 : 0; // the corner's upper right triangle
                 }));
        a->Write(332766, UiTestArtDds(128, 512, [](uint32_t x, uint32_t) -> uint32_t { return (x * 2) << 24; }));
        a->Write(332768, UiTestArtDds(128, 512, [](uint32_t x, uint32_t) -> uint32_t {
                     return (255 - x * 2) << 24;
                 }));
        for (uint32_t file : {329767u, 332772u})
            a->Write(file, UiTestArtDds(64, 128, [file](uint32_t, uint32_t y) -> uint32_t {
                         const uint32_t image = y / 36;
                         return image == 0 ? (file == 329767 ? 0xFF20A040 : 0xFF20A0A0)
                                           : image == 1 ? 0xFFFFFF00 : 0xFF606060;
                     }));
        a->Write(501, UiTestArtDds(256, 512, [](uint32_t x, uint32_t y) -> uint32_t {
                     return ((x / 32 + y / 32) & 1) ? 0xFF30A030 : 0xFF186018;
                 }));
        a->Write(329741, UiTestArtDds(256, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                     const uint32_t image = x / 32 + 8 * (y / 32); // state + 3 * kind
                     return image / 3 == 3 ? 0xFFD03030 : 0xFF909090;
                 }));
        a->Write(339651, UiTestArtDds(256, 512, [](uint32_t, uint32_t y) -> uint32_t {
                     return (y / 24) & 1 ? 0xFFF0F0F0 : 0xFF3050C0;
                 }));
        m_table = std::make_unique<BkTestBooks::Table>();
        World::s_table = m_table.get();
        World::Install();
        World::s_items = {{1, {20, 0x1}}};
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        BkSourcesReset();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    // The pictures show the art only: the page numbers' words come from the string files,
    // which earlier suites of the process may have loaded.
    void HidePageNumbers() {
        const uint32_t book = FrameGetChild(m_window, 0);
        for (int32_t sheet : {0, 1}) {
            const uint32_t host = FrameGetChild(FrameGetChild(book, sheet), 1);
            const uint32_t page = host ? FrameGetChild(host, 0) : 0;
            if (const uint32_t number = page ? FrameGetChild(page, 7) : 0)
                FrameShow(number, 0);
        }
    }
    // The same for the contents: headings, descriptions and every entry's words.
    void HideContentsWords() {
        const uint32_t book = FrameGetChild(m_window, 0);
        for (int32_t sheet : {0, 1})
            for (int32_t side : {4, 5}) {
                const uint32_t host = FrameGetChild(FrameGetChild(book, sheet), side);
                const uint32_t half = host ? FrameGetChild(host, 0) : 0;
                if (!half)
                    continue;
                for (int32_t code : {3, 4})
                    FrameShow(FrameGetChild(half, code), 0);
                const uint32_t list = CtlQueryMsg7FFFFFFC(FrameGetChild(half, 2));
                for (uint32_t e = list ? FrameGetRelative(list, FRAME_REL_FIRST, 0) : 0; e;
                     e = FrameGetRelative(list, FRAME_REL_NEXT, e))
                    if (FrameHasClass(e, BkTocEntryProc))
                        for (int32_t code : {1, 2, 3})
                            FrameShow(FrameGetChild(e, code), 0);
            }
    }
    void Capture(const char* golden) {
        HidePageNumbers();
        HideContentsWords();
        // The book and the corner buttons beside it (58 units out on either side).
        const FrameVec2 screen = FrameGetScreenDims();
        const FrameRect r = FrameGetFrameRect(m_window);
        CtlPicture::left = (uint32_t)((r.left - 60) / screen.x * kCanvas);
        CtlPicture::width = (uint32_t)((r.right + 60) / screen.x * kCanvas) - CtlPicture::left;
        CtlPicture::top = kCanvas - (uint32_t)(r.top / screen.y * kCanvas);
        CtlPicture::height = kCanvas - (uint32_t)(r.bottom / screen.y * kCanvas) - CtlPicture::top;
        std::vector<uint8_t> picture;
        CtlPicture::pixels = &picture;
        FrameGetHooks()->cursorDraw = CtlPicture::Capture;
        for (int i = 0; i < 3 && picture.empty(); ++i)
            Step();
        CtlPicture::pixels = nullptr;
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        EXPECT_EQ("", D3dCompareGolden(std::string("Tests/Game/Ui/Game/Book/Golden/") + golden, picture,
                                       CtlPicture::width, CtlPicture::height, false));
    }
    std::unique_ptr<BkTestBooks::Table> m_table;
    uint32_t m_window = 0;
};

TEST_F(BkBookPictureTest, RestingAndTurning) {
    const FrameVec2 screen = FrameGetScreenDims();
    m_window = FrameCreate(0, FRAME_STYLE_POPUP, 10, BkMainProc, nullptr, u"Book");
    FrameMove(m_window, FrameVec2{(screen.x - 512) / 2, (screen.y - 450) / 2}, FrameVec2{512, 450});
    const uint32_t payload[2] = {1, 0};
    FrameSendMessage(m_window, BK_MSG_OPEN, (void*)payload, nullptr);
    ASSERT_TRUE(BkBookGetFlipper());
    BkBookGetFlipper()->TurnToPage(1);
    ASSERT_TRUE(PumpIdle());
    for (int i = 0; i < 90; ++i)
        Step();
    ASSERT_EQ(BkBookGetFlipper()->m_pageFront, 1);
    Capture("BookAtRest.png");

    CPageFlipper* f = BkBookGetFlipper();
    ASSERT_TRUE(f->Press(480, 200, 0));
    f->Drag(230);
    for (int i = 0; i < 4; ++i)
        Step();
    Capture("BookTurning.png");
}

TEST_F(BkBookPictureTest, Contents) {
    const FrameVec2 screen = FrameGetScreenDims();
    m_window = FrameCreate(0, FRAME_STYLE_POPUP, 10, BkMainProc, nullptr, u"Book");
    FrameMove(m_window, FrameVec2{(screen.x - 512) / 2, (screen.y - 450) / 2}, FrameVec2{512, 450});
    const uint32_t payload[2] = {1, 0};
    FrameSendMessage(m_window, BK_MSG_OPEN, (void*)payload, nullptr);
    ASSERT_TRUE(BkBookGetFlipper());
    ASSERT_TRUE(PumpIdle());
    for (int i = 0; i < 10; ++i)
        Step();
    ASSERT_EQ(BkBookGetFlipper()->m_pageFront, 0);
    Capture("BookContents.png");
}

} // namespace BkBookPictureTestLocal
