// The quantity box under a parent that writes down its notifications: creation clamps
// the initial amount, typing clamps without rewriting the text, the spinner steps and
// rewrites, the owner's messages (step, max, value) change the amount silently, huge
// typed amounts give the most, and the parser's own rules as a table.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Game/Ui/Game/Vendor/Vendor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace VnQuantityTestLocal {

// Box must run before the other helpers, which all work on the frame it leaves in m_box.
class VnQuantityTest : public CtlTextTest {
public: // the table's steps drive the box
    void SetUp() override {
        CtlTextTest::SetUp();
        s_notes.clear();
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                // A note is "<id> <amount>", such as "6 250". The amount travels in the data
                // pointer's own value, so it is converted and not dereferenced.
                s_notes.push_back(std::to_string(n->notifyId) + " " + std::to_string((uintptr_t)n->notifyData));
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("parent", 0, 0, 0, 0, 400, 200);
    }
    // The caller destroys the box. Its values go in as step, max, initial, the same order the
    // cases use.
    uint32_t Box(uint32_t step, uint32_t max, uint32_t initial) {
        VnQuantityCreate create = {step, max, initial};
        m_box = FrameCreate(m_parent, 0, 1, VnQuantityProc, &create, nullptr);
        return m_box;
    }
    // The child is looked up at each call, so it belongs to the current box even after a case has
    // replaced the last one.
    uint32_t Edit() const { return FrameGetChild(m_box, VN_QUANTITY_CHILD_EDIT); }
    std::u16string EditText() const {
        // The longest text in the cases has ten digits, which fits with its terminator.
        char16_t text[32] = {};
        CtlEditGetText(Edit(), text, 32);
        return text;
    }
    // The player types: the edit's text changes and it tells the box.
    void Type(const char16_t* text) {
        // The text is set first because the box reads it when the change notification arrives.
        CtlEditSetText(Edit(), text);
        FrameNotifyParent(Edit(), CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // Up is the scroll control's line back and down is its line forward.
    void Spin(bool up) {
        FrameNotifyParent(FrameGetChild(m_box, VN_QUANTITY_CHILD_SPINNER),
                          up ? CTL_SCROLL_NOTIFY_LINE_BACK : CTL_SCROLL_NOTIFY_LINE_FORWARD, nullptr, nullptr);
    }
    uint32_t Value() const { return CtlQueryMsg70(m_box); }

    static inline std::vector<std::string> s_notes;
    uint32_t m_parent = 0, m_box = 0;
};

TEST_F(VnQuantityTest, TheBoxFollowsThePlayerAndItsOwner) {
    struct Case {
        const char* what;
        uint32_t step, max, initial;
        // The step gets the fixture as an argument because the table is built before any box
        // exists; each case's box is made just before its step runs.
        std::function<void(VnQuantityTest&)> act;
        uint32_t value;
        std::u16string text;
        std::vector<std::string> notes;
    };
    // An amount above max becomes max itself, even when max is no multiple of step: 10 + 5 = 15
    // with max 12 gives 12. Other amounts round down to a multiple, so 37 with step 5 gives 35. In
    // the wrapping case 0x80000000 + 0x80000000 comes to 0 in 32 bits; the box takes max
    // 0xFFFFFFFF, which rounds down to 0x80000000, the value it had, so no note is sent. A note is
    // expected only where the player's action changes the value.
    const Case cases[] = {
        {"an initial amount above max shows max", 1, 250, 300, [](VnQuantityTest&) {}, 250, u"250", {}},
        {"typed 7 with step 5 gives 5, the text stays",
         5,
         100,
         10,
         [](VnQuantityTest& t) { t.Type(u"7"); },
         5,
         u"7",
         {"6 5"}},
        {"typed 300 with step 5 and max 12 gives max",
         5,
         12,
         5,
         [](VnQuantityTest& t) { t.Type(u"300"); },
         12,
         u"300",
         {"6 12"}},
        {"typed 0 stays visible while the value is step",
         5,
         100,
         5,
         [](VnQuantityTest& t) { t.Type(u"0"); },
         5,
         u"0",
         {}},
        {"typed text that is no number gives step",
         5,
         100,
         20,
         [](VnQuantityTest& t) { t.Type(u""); },
         5,
         u"",
         {"6 5"}},
        {"ten nines give max, not what they wrap to",
         1,
         250,
         1,
         [](VnQuantityTest& t) { t.Type(u"9999999999"); },
         250,
         u"9999999999",
         {"6 250"}},
        {"2^32 gives max, not step",
         1,
         250,
         1,
         [](VnQuantityTest& t) { t.Type(u"4294967296"); },
         250,
         u"4294967296",
         {"6 250"}},
        {"leaving the edit rewrites it from the value",
         5,
         100,
         5,
         [](VnQuantityTest& t) {
             // Typing 0 leaves the value at 5 and the text at "0". Losing the focus then writes
             // "5" back, without a note since the value never moved.
             t.Type(u"0");
             FrameNotifyParent(t.Edit(), CTL_EDIT_NOTIFY_FOCUS_LOST, nullptr, nullptr);
         },
         5,
         u"5",
         {}},
        {"spinner down from 5 with step 5 stays 5", 5, 100, 5, [](VnQuantityTest& t) { t.Spin(false); }, 5, u"5", {}},
        {"spinner down from 15 with step 5", 5, 100, 15, [](VnQuantityTest& t) { t.Spin(false); }, 10, u"10", {"6 10"}},
        {"spinner up", 5, 100, 15, [](VnQuantityTest& t) { t.Spin(true); }, 20, u"20", {"6 20"}},
        {"spinner up at max neither changes nor notifies",
         5,
         20,
         20,
         [](VnQuantityTest& t) { t.Spin(true); },
         20,
         u"20",
         {}},
        {"spinner up past a max that is no multiple of step gives max",
         5,
         12,
         10,
         [](VnQuantityTest& t) { t.Spin(true); },
         12,
         u"12",
         {"6 12"}},
        {"spinner up where the sum wraps takes max and clamps it",
         0x80000000u,
         0xFFFFFFFFu,
         0x80000000u,
         [](VnQuantityTest& t) { t.Spin(true); },
         0x80000000u,
         u"2147483648",
         {}},
        {"message 72 below the value lowers it silently",
         1,
         250,
         200,
         [](VnQuantityTest& t) { CtlSendMsg72Value(t.m_box, 50); },
         50,
         u"50",
         {}},
        {"message 73 sets the value silently, clamped",
         5,
         100,
         5,
         [](VnQuantityTest& t) { CtlSendMsg73Value(t.m_box, 37); },
         35,
         u"35",
         {}},
        {"message 71 changes the step without re-clamping",
         1,
         100,
         7,
         [](VnQuantityTest& t) { CtlSendMsg71Value(t.m_box, 5); },
         7,
         u"7",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Box(c.step, c.max, c.initial);
        // Cleared after the box is made, so the expected notes cover the case's step alone.
        s_notes.clear();
        c.act(*this);
        // Value and text are checked apart because typing may leave them different, as with the
        // text "7" over the value 5.
        EXPECT_EQ(Value(), c.value);
        EXPECT_EQ(EditText(), c.text);
        EXPECT_EQ(s_notes, c.notes);
        FrameDestroy(m_box);
    }
}

TEST_F(VnQuantityTest, WithoutACreateRecordTheBoxHoldsOne) {
    // Box always passes a record, so the frame is made directly here and stored in m_box for the
    // helpers.
    m_box = FrameCreate(m_parent, 0, 1, VnQuantityProc, nullptr, nullptr);
    EXPECT_EQ(Value(), 1u);
    EXPECT_EQ(EditText(), u"1");
    Spin(true);
    EXPECT_EQ(Value(), 1u) << "max 1";
    // The notes were not cleared after creation, so this covers the creation as well as the spin.
    EXPECT_TRUE(s_notes.empty());
}

TEST(VnQuantityRules, ClampAndParse) {
    // The order of the rules shows at the edges. 300 is above max 12 and gives 12, but 12 itself
    // is not above it and rounds down to 10. With step 10 and max 5, the amount 3 is below step
    // and gives 10, which is more than max.
    const struct {
        uint32_t step, max, n, clamped;
    } clamps[] = {
        {5, 12, 300, 12}, {5, 12, 7, 5},      {5, 12, 0, 5},  {5, 12, 12, 10},
        {5, 12, 11, 10},  {1, 250, 300, 250}, {10, 5, 3, 10}, // below step comes before the multiple
    };
    for (const auto& c : clamps)
        EXPECT_EQ(VnQuantityClamp(c.step, c.max, c.n), c.clamped) << c.step << " " << c.max << " " << c.n;
    // Digits are read up to the first other character, so "12x" gives 12 and "abc" gives 0. Larger
    // numbers stop at 0xFFFFFFFF: 4294967296 would otherwise wrap to 0, which the box would turn
    // into step instead of max.
    const struct {
        const char16_t* text;
        uint32_t value;
    } parses[] = {
        {u"", 0},
        {u"abc", 0},
        {u"42", 42},
        {u"007", 7},
        {u"12x", 12},
        {u"4294967295", 0xFFFFFFFFu},
        {u"4294967296", 0xFFFFFFFFu},
        {u"9999999999", 0xFFFFFFFFu},
        {u"99999999999999999999999", 0xFFFFFFFFu},
    };
    for (const auto& p : parses)
        EXPECT_EQ(VnQuantityParse(p.text), p.value);
    // A null text counts as one without digits.
    EXPECT_EQ(VnQuantityParse(nullptr), 0u);
}

} // namespace VnQuantityTestLocal
