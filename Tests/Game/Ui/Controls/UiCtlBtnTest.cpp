// The game's button look: the face art of every state in both skins, the check-box image
// of every state, the border with its press offset, the minimum widths of the flags word
// on a live button, and the label colours. The picture test draws them.
#include "Game/Ui/Controls/UiCtlBtn.h"

#include "Engine/Controls/Ctl.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace UiCtlBtnTestLocal {

TEST(UiCtlBtnRules, FaceArtOfEveryState) {
    struct Case {
        bool alt, disabled, pressed;
        uint32_t styles, art;
    };
    for (const Case& c : {
             Case{false, true, false, 0, 134703},       Case{true, true, true, 0, 134707},
             Case{false, false, true, 0x4000, 195338},  Case{false, false, true, 0x400000, 195338},
             Case{true, false, true, 0x4000, 134708},   Case{false, false, false, 0x404000, 134702},
             Case{true, false, false, 0x400000, 134709}, Case{false, false, true, 0, 134704},
             Case{true, false, true, 0, 134708},        Case{false, false, false, 0, 134705},
             Case{true, false, false, 0, 134709},       Case{false, true, true, 0x4000, 134703},
         }) {
        EXPECT_EQ(c.art, UiCtlBtnArt(c.alt, c.disabled, c.pressed, UI_BTN_STYLE_SKINNED | c.styles))
            << c.alt << c.disabled << c.pressed << " " << std::hex << c.styles;
    }
}

TEST(UiCtlBtnRules, CheckImageOfEveryState) {
    struct Case {
        bool checked, pushed, disabled;
        uint32_t image;
    };
    for (const Case& c : {Case{false, false, false, 0}, Case{false, true, false, 1}, Case{true, false, false, 2},
                          Case{true, true, false, 3}, Case{true, false, true, 4}, Case{false, false, true, 5},
                          Case{true, true, true, 4}, Case{false, true, true, 5}})
        EXPECT_EQ(c.image, UiCtlBtnCheckImage(c.checked, c.pushed, c.disabled)) << c.checked << c.pushed << c.disabled;
}

TEST(UiCtlBtnRules, BorderMovesTheLabelWithThePress) {
    EXPECT_EQ("{10, 11, 10, 9}", FrameRectText(UiCtlBtnBorder(false, false)));
    EXPECT_EQ("{11, 10, 9, 10}", FrameRectText(UiCtlBtnBorder(false, true))) << "right and down by one";
    EXPECT_EQ("{6, 5, 8, 6}", FrameRectText(UiCtlBtnBorder(true, false)));
    EXPECT_EQ("{6, 4, 8, 7}", FrameRectText(UiCtlBtnBorder(true, true))) << "down by one";
    EXPECT_EQ(0xFFFFFFFFu, UiCtlBtnLabelColor(false, 0));
    EXPECT_EQ(0xFFA0A0A0u, UiCtlBtnLabelColor(true, 0));
    EXPECT_EQ(0xFFA0A0A0u, UiCtlBtnLabelColor(false, 1)) << "dimmed by the request";
}

// A frame system in the interactive context (the check-box art loads at class start)
// with a data archive.
class UiCtlBtnFrameTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextGet()->flags = 0;
        m_archive.emplace();
    }
    void TearDown() override {
        FrameTest::TearDown();
        m_archive.reset();
    }
    std::optional<FrTestArchive> m_archive;
};

TEST_F(UiCtlBtnFrameTest, MinimumWidthsAndBorderOnALiveButton) {
    struct Case {
        uint32_t flags;
        float width;
    };
    for (const Case& c : {Case{UI_BTN_FLAG_MIN_100 | UI_BTN_FLAG_MIN_120, 100}, Case{UI_BTN_FLAG_MIN_120, 120},
                          Case{UI_BTN_FLAG_MIN_100, 100}}) {
        const uint32_t btn = FrameCreate(0, 0, 0, UiCtlBtnProc, nullptr, nullptr);
        const float plain = FrameCalcFitDims(btn, FrameVec2{500, 100}).x;
        FrameSetClassFlags(btn, UiCtlBtnProc, c.flags, 0);
        EXPECT_EQ(std::max(plain, c.width), FrameCalcFitDims(btn, FrameVec2{500, 100}).x) << c.flags;
        EXPECT_LT(plain, 100) << "an empty button is narrower than both minimums";
    }
    const uint32_t skinned = FrameCreate(0, UI_BTN_STYLE_SKINNED | CTL_BTN_STYLE_CHECKBOX, 0, UiCtlBtnProc, nullptr,
                                         nullptr);
    EXPECT_EQ("{10, 11, 10, 9}", FrameRectText(FrameGetBorder(skinned)));
    FrameSendMessage(skinned, 71, (void*)1, nullptr); // checked
    EXPECT_EQ("{11, 10, 9, 10}", FrameRectText(FrameGetBorder(skinned)));
    const uint32_t plain = FrameCreate(0, CTL_BTN_STYLE_CHECKBOX, 0, UiCtlBtnProc, nullptr, nullptr);
    EXPECT_EQ("{0, 0, 0, 0}", FrameRectText(FrameGetBorder(plain))) << "the engine look keeps its border";
    CtlBtnCheckMetrics metrics = {};
    FrameSendMessage(plain, 80, nullptr, &metrics);
    EXPECT_EQ(18, metrics.width);
    EXPECT_EQ(4, metrics.gap) << "the game's box metrics either way";
}

// The framed button: its border is the tip panel's less 2, messages from 70 reach the
// button, and the button's notifications above 5 reach the frame's parent as the frame's.
TEST_F(UiCtlBtnFrameTest, FramedButtonForwardsAndBorders) {
    std::vector<uint32_t> heard;
    Class(0).on = [&heard](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_NOTIFY)
            heard.push_back(((const FrameMsgNotify*)msg)->notifyId);
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t parent = Make<0>("parent");
    const uint32_t framed = FrameCreate(parent, 0, 3, UiCtlBtnFrameProc, nullptr, nullptr);
    const uint32_t btn = FrameGetChild(framed, 0);
    ASSERT_TRUE(btn);
    EXPECT_TRUE(FrameHasClass(btn, UiCtlBtnProc));
    EXPECT_EQ("{5, 7, 5, 7}", FrameRectText(FrameGetBorder(framed)));

    FrameSendMessage(framed, 71, (void*)1, nullptr); // checked, through the frame
    uint32_t checked = 0;
    FrameSendMessage(btn, 72, nullptr, &checked);
    EXPECT_EQ(1u, checked);

    heard.clear(); // the frame system's own notifications of the new child
    FrameNotifyParent(btn, 6, nullptr, nullptr);
    FrameNotifyParent(btn, 9, nullptr, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{6, 9}), heard);
}

} // namespace UiCtlBtnTestLocal
