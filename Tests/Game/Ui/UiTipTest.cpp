// The game's tooltips: the text is never laid out wider than the style's limit; a factory
// tooltip subscribes to its content's ids, builds its text again when the content's
// filter asks, and deletes the content with the frame; the frame system makes one when
// the pointer comes; a create without its argument is reported.
#include "Game/Ui/UiTip.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiTipTestLocal {

TEST(UiTipRules, WidthLimitByStyle) {
    EXPECT_EQ(200, UiTipWidthLimit(UI_TIP_STYLE_NARROW));
    EXPECT_EQ(200, UiTipWidthLimit(UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE));
    EXPECT_EQ(600, UiTipWidthLimit(UI_TIP_STYLE_WIDE));
    EXPECT_EQ(400, UiTipWidthLimit(0));
}

// A content whose text a test changes, with the ids and filter answer it was given.
struct TestContent final : UiTipContent {
    static inline std::vector<std::string> s_log;
    static inline int s_alive = 0;
    std::u16string text;
    std::vector<uint32_t> ids;
    uint32_t rebuildOn = 0;

    TestContent() { ++s_alive; }
    ~TestContent() override { --s_alive; }
    const char16_t* GetCodedText() override {
        s_log.push_back("text");
        return text.c_str();
    }
    bool FilterMessage(const FrameMsgHdr* hdr, void* msg, void* result) override {
        if (hdr->msgId >= 0x10000000)
            s_log.push_back("filter " + std::to_string(hdr->msgId - 0x10000000));
        return hdr->msgId == rebuildOn;
    }
    TArray<uint32_t>* GetMessageIds() override {
        TArray<uint32_t>* list = new TArray<uint32_t>(64);
        for (uint32_t id : ids)
            ArrayAdd(list, id);
        return list;
    }
};

// The create record: the factory first, then what it builds from.
struct TestCreate {
    UiTipFactoryCreate head;
    const char16_t* text;
    uint32_t rebuildOn;
    static UiTipContent* Make(const void* record) {
        const TestCreate* create = (const TestCreate*)record;
        TestContent* content = new TestContent();
        content->text = create->text;
        content->ids = {0x10000101, 0x10000102};
        content->rebuildOn = create->rebuildOn;
        s_made = content;
        return content;
    }
    static inline TestContent* s_made = nullptr;
};

class UiTipTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        TestContent::s_log.clear();
        TestContent::s_alive = 0;
        TestCreate::s_made = nullptr;
    }
    // A coded text far wider than any limit on one line.
    static std::u16string LongText() {
        std::u16string words;
        for (int i = 0; i < 40; ++i)
            words += u"lantern ";
        return TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, words.c_str())});
    }
    static std::u16string TextOf(uint32_t tip) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
        return coded.Count() ? std::u16string(coded.Data()) : u"";
    }
};

TEST_F(UiTipTest, TextIsNeverWiderThanTheStyleAllows) {
    const std::u16string text = LongText();
    const FrameRect border = {7, 9, 7, 9}; // the tip panel's
    for (uint32_t styles : {(uint32_t)UI_TIP_STYLE_NARROW, (uint32_t)UI_TIP_STYLE_WIDE, 0u}) {
        const float limit = UiTipWidthLimit(styles);
        const uint32_t tip = FrameCreate(0, styles | FRAME_STYLE_POPUP, -1, UiTipProc, (void*)text.c_str(), nullptr);
        ASSERT_TRUE(PumpIdle());
        EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
        const FrameVec2 size = FrameCalcSize(tip);
        EXPECT_LE(size.x - border.left - border.right, limit) << styles;
        EXPECT_GT(size.x - border.left - border.right, limit - 80) << "the text fills the room it has";
        EXPECT_GT(size.y, 3 * FrameGetFontHeight(tip)) << "wrapped onto several lines";
        FrameMove(tip, FrameVec2{10, 10}, size);
        FrameLayoutPass();
        const FrameRect laid = FrameGetFrameRect(FrameGetChild(tip, 0));
        EXPECT_LE(laid.right - laid.left, limit);
        // A narrower offer narrows the text further.
        EXPECT_LE(FrameCalcFitDims(tip, FrameVec2{120, 0}).x, 120);
        FrameDestroy(tip);
    }
}

TEST_F(UiTipTest, FactoryContentSubscribesRebuildsAndGoesWithTheFrame) {
    TestCreate create = {{TestCreate::Make}, Coded(STR_PLAIN), 0x10000102};
    const uint32_t tip = FrameCreate(0, FRAME_STYLE_POPUP, -1, UiTipFactoryProc, &create, nullptr);
    ASSERT_TRUE(TestCreate::s_made);
    EXPECT_EQ(1, TestContent::s_alive);
    EXPECT_EQ(std::u16string(Coded(STR_PLAIN)), TextOf(tip));

    TestCreate::s_made->text = Coded(STR_SECRET);
    TestContent::s_log.clear();
    FrameBroadcastMessage(0x10000101, nullptr, nullptr); // subscribed; the filter keeps the text
    EXPECT_EQ(std::u16string(Coded(STR_PLAIN)), TextOf(tip));
    FrameBroadcastMessage(0x10000103, nullptr, nullptr); // not subscribed: never reaches it
    FrameBroadcastMessage(0x10000102, nullptr, nullptr); // the filter asks for a rebuild
    EXPECT_EQ(std::u16string(Coded(STR_SECRET)), TextOf(tip));
    EXPECT_EQ((std::vector<std::string>{"filter 257", "filter 258", "text"}), TestContent::s_log);

    FrameDestroy(tip);
    EXPECT_EQ(0, TestContent::s_alive) << "the content goes with the tooltip";
}

TEST_F(UiTipTest, ShownByThePointerAndGoneWhenItLeaves) {
    Class(0).base = CtlDefProc;
    const uint32_t owner = Place<0>("owner", 0, 0, 300, 300, 100, 40);
    TestCreate create = {{TestCreate::Make}, Coded(STR_PLAIN), 0};
    FrameSetTooltip(owner, UI_TIP_STYLE_NARROW, UiTipFactoryProc, &create, sizeof(create));
    const FrameRect r = FrameGetFrameRect(owner);
    const EventMouse over = {5, 0, (r.left + r.right) / 2 / m_dims.x, (r.bottom + r.top) / 2 / m_dims.y, 0, 0};
    Dispatch(EVENT_MOUSE_MOVE, &over, sizeof(over));
    FrameLayoutPass();
    const uint32_t tip = FrameGetChild(0, -1);
    ASSERT_TRUE(tip);
    EXPECT_TRUE(FrameHasClass(tip, UiTipFactoryProc));
    EXPECT_EQ(1, TestContent::s_alive);
    EXPECT_LE(FrameGetFrameRect(tip).right - FrameGetFrameRect(tip).left, 200 + 14) << "narrow: 200 and the panel";
    const EventMouse away = {5, 0, 0.9f, 0.9f, 0, 0};
    Dispatch(EVENT_MOUSE_MOVE, &away, sizeof(away));
    FrameLayoutPass();
    EXPECT_FALSE(FrameGetChild(0, -1));
    EXPECT_EQ(0, TestContent::s_alive);
}

using UiTipDeathTest = UiTipTest;

TEST_F(UiTipDeathTest, CreateWithoutItsArgument) {
    EXPECT_ASSERT_DEATH(FrameCreate(0, FRAME_STYLE_POPUP, -1, UiTipProc, nullptr, nullptr), "msg.createParam");
    UiTipFactoryCreate noFactory = {nullptr};
    EXPECT_ASSERT_DEATH(FrameCreate(0, FRAME_STYLE_POPUP, -1, UiTipFactoryProc, &noFactory, nullptr),
                        "createParam.factory");
    // Through the report hook the tooltip is made empty and nothing is called.
    AssertCapture capture;
    const uint32_t tip = FrameCreate(0, FRAME_STYLE_POPUP, -1, UiTipFactoryProc, nullptr, nullptr);
    EXPECT_TRUE(capture.Saw("msg.createParam"));
    EXPECT_TRUE(FrameGetChild(tip, 0));
    EXPECT_EQ(u"", TextOf(tip));
    FrameDestroy(tip);
}

} // namespace UiTipTestLocal
