// The popups drawn on the Direct3D 9 stand-in's rasteriser, each the active frame of a
// queue of its own: a hint with its picture beside its text, then a notification text,
// each two seconds after it became active (faded in).
#include "Tests/Fixtures/CtlPicture.h"

#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Game/GmDollFixture.h"

#include <string>
#include <vector>

namespace GmPopupPictureTestLocal {

constexpr uint32_t kIconFile = 0x7A101;

class GmPopupPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        m_archive->Write(kIconFile, GmDollContent::Texture([](unsigned x, unsigned y) {
                             return (x / 8 + y / 8) % 2 ? 0xFF30C060u : 0xFFF0F0F0u;
                         }));
        m_host = FrameCreate(0, 0, 1, FrameDefProc, nullptr, u"Host");
        FrameMove(m_host, FrameVec2{40, 300}, FrameVec2{480, 200});
    }
    void TearDown() override {
        if (m_host)
            FrameDestroy(m_host);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    // A queue of the priority in the host at x, 240 wide.
    uint32_t Queue(int32_t priority, float x, int32_t code) {
        UiFrameQueueCreate create = {priority};
        const uint32_t queue = FrameCreate(m_host, 0, code, UiFrameQueueProc, &create, u"Queue");
        FrameMove(queue, FrameVec2{x, 0}, FrameVec2{230, 200});
        return queue;
    }
    uint32_t m_host = 0;
};

// One popup is shown at a time across the queues, by their priorities: the hint, then the
// notice, each pictured two seconds after it became active.
TEST_F(GmPopupPictureTest, AHintWithItsPictureThenANoticeEachInItsTurn) {
    const CharCliHint hint = {HINT_ID_BIT_CLIENT | 3, Coded(STR_PLAIN), kIconFile, 2000, 0};
    const uint32_t hintFrame = UiFrameQueueAddItem(Queue(2, 0, 95), 0, 3, GmHintProc, (void*)&hint);
    const GmNotifyTextRecord notice = {Coded(STR_PLAIN)};
    const uint32_t noticeFrame = UiFrameQueueAddItem(Queue(0, 240, 96), 0, 0, GmNotifyTextProc, (void*)&notice);
    ASSERT_TRUE(hintFrame && noticeFrame);
    // Each at the foot of its queue, as the view's layout places them.
    for (uint32_t popup : {hintFrame, noticeFrame})
        FrameMove(popup, FrameVec2{0, 0}, FrameVec2{220, 110});
    ASSERT_TRUE(PumpIdle()); // the texts decode on the wall clock before game time runs
    CtlPicture::SettleArt({kIconFile});
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    const struct {
        uint32_t frame;
        const char* golden;
    } turns[] = {{hintFrame, "GmPopupHint.png"}, {noticeFrame, "GmPopupNotice.png"}};
    for (const auto& turn : turns) {
        for (unsigned i = 0; i < 1200 && UiFrameQueueGetActive() != turn.frame; ++i)
            Step();
        ASSERT_EQ(turn.frame, UiFrameQueueGetActive()) << turn.golden;
        for (unsigned i = 0; i < 120; ++i)
            Step(); // two seconds: faded in, not yet out
        CtlPicture::CropTo(m_host);
        const std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        EXPECT_EQ("", D3dCompareGolden(std::string("Tests/Game/Ui/Game/Golden/") + turn.golden, picture,
                                       CtlPicture::width, CtlPicture::height, false));
    }
}

} // namespace GmPopupPictureTestLocal
