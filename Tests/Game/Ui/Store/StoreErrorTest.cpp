// The order totals and the field marks on live frames: which rows show, the price each
// row is sent, the refused record from outside, and the marks' icons and class list.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/StoreContentWriter.h"

#include <string>

namespace StoreErrorTestLocal {

// Writes generated art for file 157942 into the archive and then places a 1000 by 1000 parent,
// under which the tests create totals and marks. Coded reads what a frame shows and Price builds
// what it should show, both as coded text, so the tests compare them without decoding anything.
class StoreErrorTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so without this
        // check the lines below would go on with an archive that may not exist.
        if (HasFatalFailure())
            return;
        const ImgFileBytes art = StoreContentArtBytes(157942, 64, 64);
        m_archive->Write(157942, std::string(art.begin(), art.end()));
        m_parent = Place<2>("parent", 0, 0, 0, 0, 1000, 1000);
    }
    // The array is read as a zero-terminated string, so an empty one is answered with an empty
    // string and its data is not touched.
    static std::u16string Coded(uint32_t frameId) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(frameId, &coded);
        return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
    }
    // The currency is also the index of the price, so it must be 0 to 3. Price(2, 2.25f) formats
    // the prices {0, 0, 2.25, 0} in currency 2, with old price 0 for none.
    static std::u16string Price(uint32_t currency, float value) {
        StorePriceRecord record = {{0, 0, 0, 0}, currency, 0};
        record.prices[currency] = value;
        return StoreFormatPriceRecord(&record);
    }
    uint32_t m_parent = 0;
};

TEST_F(StoreErrorTest, OptionalRowsShowOnlyWhileTheirAmountIsAboveZero) {
    const uint32_t totals = FrameCreate(m_parent, 0, 3, StoreTotalsProc, nullptr, nullptr);
    ASSERT_TRUE(totals);
    // Rows top to bottom: {label child, price child}; rows 2 to 4 are the optional ones.
    const int32_t labels[5] = {7, 6, 5, 8, 9}, prices[5] = {2, 1, 0, 3, 4};
    const struct {
        float a2, a3, a4;
    } cases[] = {{0, 0, 0}, {1.5f, 0, 0}, {0, 2.25f, 0}, {0, 0, 3}, {-1, 2, -3}, {4, 5, 6}};
    for (const auto& c : cases) {
        // The third value, 2, is the currency that Price(2, ...) expects below.
        const StoreTotalsRecord record = {0, 0, 2, 0, {10, c.a2, c.a3, c.a4, 20}};
        FrameSendMessage(totals, STORE_MSG_SHOW_TOTALS, (void*)&record, nullptr);
        const float amounts[5] = {10, c.a2, c.a3, c.a4, 20};
        for (unsigned row = 0; row < 5; ++row) {
            // The first and last rows show whatever their amount. The others need more than 0:
            // amounts {-1, 2, -3} leave only row 3 of the optional rows shown.
            const bool shown = row == 0 || row == 4 || amounts[row] > 0;
            const uint32_t label = FrameGetChild(totals, labels[row]), price = FrameGetChild(totals, prices[row]);
            ASSERT_TRUE(label && price);
            EXPECT_EQ(shown, FrameIsShown(label)) << "row " << row + 1 << " amount " << amounts[row];
            EXPECT_EQ(shown, FrameIsShown(price)) << "row " << row + 1 << " amount " << amounts[row];
            // Hidden rows are checked too. One totals frame serves all cases, so row 2 must go
            // from 1.5 back to the price of 0 in the next case, and -1 counts as 0.
            EXPECT_EQ(Price(2, amounts[row] > 0 ? amounts[row] : 0), Coded(price))
                << "row " << row + 1 << " amount " << amounts[row];
        }
    }
}

TEST_F(StoreErrorTest, TotalsInAnUnknownCurrencyChangeNothingAndAreLogged) {
    const uint32_t totals = FrameCreate(m_parent, 0, 3, StoreTotalsProc, nullptr, nullptr);
    // A good record goes first, so that "unchanged" differs from "never filled". Taking the bad
    // one would show 99, hide row 2 (amount 0) and show rows 3 and 4 (amount 5).
    const StoreTotalsRecord good = {0, 0, 1, 0, {10, 1, 0, 0, 11}};
    FrameSendMessage(totals, STORE_MSG_SHOW_TOTALS, (void*)&good, nullptr);
    const std::u16string before = Coded(FrameGetChild(totals, 2));
    FrLogCapture log;
    const StoreTotalsRecord bad = {0, 0, 7, 0, {99, 0, 5, 5, 99}};
    FrameSendMessage(totals, STORE_MSG_SHOW_TOTALS, (void*)&bad, nullptr);
    EXPECT_EQ(before, Coded(FrameGetChild(totals, 2)));
    EXPECT_EQ(Price(1, 10), before);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(totals, 6))) << "row 2 as it was";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(totals, 5))) << "row 3 as it was";
    // Only lines naming the store are counted, so other parts may log without failing the test.
    unsigned lines = 0;
    for (const std::string& line : FrLogCapture::Lines())
        lines += line.find("Store") != std::string::npos;
    EXPECT_EQ(1u, lines);
}

TEST_F(StoreErrorTest, AFieldMarkShowsNoIconUntilToldItsState) {
    const uint32_t mark = FrameCreate(m_parent, 0, 4, StoreErrorProc, (void*)(uintptr_t)34880, nullptr);
    ASSERT_TRUE(mark);
    const uint32_t image = FrameGetChild(mark, 0);
    ASSERT_TRUE(image);
    TArray<char16_t> message;
    CtlTextGetCodedText(FrameGetChild(mark, 1), &message);
    EXPECT_EQ(std::u16string(TextMakeCoded(34880)), std::u16string(message.Data())) << "the message of the id given";
    HFrameImageList list = nullptr;
    uint32_t index = 0;
    CtlImageListGetImage(image, &list, &index);
    EXPECT_EQ(nullptr, list) << "no icon before the first message 70";
    HandleCloseSafe(list);
    // State 5 shows that the icon depends on zero or not zero: 1 and 5 both give image 3, and 0
    // gives image 1.
    for (const auto& [state, shown] : {std::pair<uintptr_t, uint32_t>{1, 3}, {0, 1}, {5, 3}}) {
        FrameSendMessage(mark, STORE_MSG_MARK_ERROR, (void*)state, nullptr);
        list = nullptr;
        CtlImageListGetImage(image, &list, &index);
        EXPECT_NE(nullptr, list);
        EXPECT_EQ(shown, index) << "state " << state;
        HandleCloseSafe(list);
    }
}

// The message may change size after the mark was placed (decoded late, set anew, wrapped):
// it is placed again at its new size, beside the icon and centred on the mark's height.
TEST_F(StoreErrorTest, AFieldMarksMessageIsPlacedAgainWhenItChangesSize) {
    const uint32_t mark = FrameCreate(m_parent, 0, 4, StoreErrorProc, (void*)(uintptr_t)34880, nullptr);
    ASSERT_TRUE(mark);
    FrameSendMessage(mark, STORE_MSG_MARK_ERROR, (void*)1, nullptr);
    FrameMove(mark, FrameVec2{100, 100}, FrameVec2{600, 120});
    FrameLayoutPass();
    Step();
    const uint32_t image = FrameGetChild(mark, 0), text = FrameGetChild(mark, 1);
    ASSERT_TRUE(image && text);
    // The text grows and then shrinks, so a rectangle that could only grow would fail at the last
    // word.
    for (const char16_t* words : {u"short", u"a message that is a good deal longer\nand in two lines", u"x"}) {
        CtlTextSetText(text, words);
        Step();
        const FrameRect m = FrameGetFrameRect(mark), i = FrameGetFrameRect(image), t = FrameGetFrameRect(text);
        // The room for the text runs from the icon's right edge to the mark's right edge, over the
        // mark's full height. Top minus bottom is the height, as y grows upwards.
        const FrameVec2 fit = FrameCalcFitDims(text, FrameVec2{m.right - i.right, m.top - m.bottom});
        const std::string what = "text \"" + std::string(words, words + std::char_traits<char16_t>::length(words)) + "\"";
        EXPECT_NEAR(fit.x, t.right - t.left, 1) << what;
        EXPECT_NEAR(fit.y, t.top - t.bottom, 1) << what;
        EXPECT_NEAR((m.bottom + m.top) / 2, (t.bottom + t.top) / 2, 1) << what;
        EXPECT_GT(t.left, i.right) << what;
    }
}

using StoreErrorDeathTest = StoreErrorTest;

// The order matters: unregistering must be tried while the class has no image list yet, and the
// second registering only after FrameCreate has started the class and made the list.
TEST_F(StoreErrorDeathTest, TheMarksClassListIsMadeOnceAndClosedOnce) {
    const FrameMsgHdr stop = {0, FRAME_MSG_CLASS_UNREGISTER, nullptr, 0, 0, 0};
    EXPECT_ASSERT_DEATH(StoreErrorProc(&stop, nullptr, nullptr), "sm_imageList");
    FrameCreate(m_parent, 0, 4, StoreErrorProc, (void*)(uintptr_t)34880, nullptr); // the class started
    const FrameMsgHdr start = {0, FRAME_MSG_CLASS_REGISTER, nullptr, 0, 0, 0};
    EXPECT_ASSERT_DEATH(StoreErrorProc(&start, nullptr, nullptr), "!sm_imageList");
}

} // namespace StoreErrorTestLocal
