// The flipping book on a live frame system with pointer input: a drag turns the page
// under the pointer, the release decides with its place and the time held, the ticks
// carry the turn home and hand the sheets their pages, the contents button turns back.
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Pref/Pref.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Game/Ui/Game/Book/BkTestBooks.h"

#include <optional>

namespace BkBookFrameTestLocal {

using BkTestBooks::World;

uint32_t s_nowMs;

std::u16string Sound(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return path;
}

class BkBookFrameTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextGet()->flags = 0;
        m_archive.emplace();
        if (!PrefIsInitialized())
            PrefInitialize();
        World::s_table = &m_table;
        World::Install();
        s_nowMs = 0xFFFFF000u; // the tick wraps during the test
        BkGetSources()->timeMs = [] { return s_nowMs; };
        FrameScaleRecompute(1000, 1000);
        FrameLayoutPass();
        m_dims = FrameGetScreenDims();
        World::s_items = {{1, {8, 0x3FFFF}}};
        m_window = FrameCreate(0, FRAME_STYLE_POPUP, 10, BkMainProc, nullptr, u"Book");
        FrameMove(m_window, FrameVec2{100, 100}, FrameVec2{512, 450});
        const uint32_t payload[2] = {1, 0};
        FrameSendMessage(m_window, BK_MSG_OPEN, (void*)payload, nullptr);
        FrameLayoutPass();
        m_book = FrameGetChild(m_window, 0);
    }
    void TearDown() override {
        if (FrameIsValid(m_window))
            FrameDestroy(m_window);
        BkSourcesReset();
        FrameScaleRecompute(1024, 768);
        FrameTest::TearDown();
        m_archive.reset();
    }
    // Pointer events at book coordinates (x right, y down from the book's top edge).
    void Mouse(unsigned id, uint32_t value, float x, float y, uint32_t buttons) {
        const float sx = 100 + x, sy = 100 + 450 - y;
        const EventMouse event = {value, 0, sx / m_dims.x, sy / m_dims.y, buttons, 0};
        Dispatch(id, &event, sizeof(event));
    }
    void Drag(float fromX, float toX, uint32_t heldMs) {
        Mouse(EVENT_MOUSE_DOWN, 0, fromX, 200, 1);
        Mouse(EVENT_MOUSE_MOVE, 5, (fromX + toX) / 2, 200, 1);
        Mouse(EVENT_MOUSE_MOVE, 5, toX, 200, 1);
        s_nowMs += heldMs;
        Mouse(EVENT_MOUSE_UP, 0, toX, 200, 0);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            m_ms += 16;
            Tick(m_ms);
        }
    }
    int32_t FrontPage() { return BkBookGetFlipper() ? BkBookGetFlipper()->m_pageFront : -2; }

    BkTestBooks::Table m_table;
    std::optional<FrTestArchive> m_archive;
    FrameVec2 m_dims = {};
    uint32_t m_window = 0, m_book = 0, m_ms = 0;
};

TEST_F(BkBookFrameTest, DragsTurnPagesAndTheContentsButtonTurnsBack) {
    ASSERT_TRUE(m_book);
    ASSERT_TRUE(BkBookGetFlipper());
    EXPECT_EQ(FrontPage(), 0);
    Drag(400, 300, 200);
    EXPECT_EQ(BkBookGetFlipper()->m_pageTarget, 1);
    EXPECT_EQ(World::s_sounds, std::vector<std::u16string>{Sound(BK_SOUND_TURN)});
    Ticks(120);
    EXPECT_EQ(FrontPage(), 1);
    // The front sheet shows the spread of page 1: its two page hosts exist, the contents
    // hosts are gone.
    uint32_t front = 0;
    for (int32_t code : {0, 1}) {
        const uint32_t sheet = FrameGetChild(m_book, code);
        if (FrameGetChild(sheet, 0) && FrameGetChild(sheet, 1))
            front = sheet;
    }
    EXPECT_TRUE(front);
    EXPECT_FALSE(FrameGetChild(front, 4));

    World::s_sounds.clear();
    Drag(400, 340, 200);
    Ticks(120);
    EXPECT_EQ(FrontPage(), 1) << "released right of 332.8: cancelled";
    Drag(400, 100, 1000);
    Ticks(120);
    EXPECT_EQ(FrontPage(), 2) << "completed, but held for a second";
    EXPECT_EQ(World::s_sounds, (std::vector<std::u16string>{Sound(BK_SOUND_DROP), Sound(BK_SOUND_DROP)}));

    World::s_sounds.clear();
    const uint32_t toc = FrameGetChild(m_book, 3);
    ASSERT_TRUE(toc);
    FrameSendMessage(toc, 70, nullptr, nullptr); // a click
    EXPECT_EQ(BkBookGetFlipper()->m_pageTarget, 0);
    Ticks(120);
    EXPECT_EQ(FrontPage(), 0);
    EXPECT_EQ(World::s_sounds, (std::vector<std::u16string>{Sound(BK_SOUND_TURN), Sound(BK_SOUND_TURN)}));
}

} // namespace BkBookFrameTestLocal
