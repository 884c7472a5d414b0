// The list control's cells and sizes: reading, changing and finding cells, the hit test,
// drawing by the owner, the rows a paint lays out, page rows, the size calculation and
// the log of shown rows that reach beyond the rows.
#include "Tests/Engine/Controls/CtlListFixture.h"

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace CtlListCellTestLocal {

namespace {

// Zeroing the rest leaves index and column at 0 and the buffers null, so a cell names row 0,
// column 0 until a test says otherwise.
CtlListItem Cell(uint32_t mask) {
    CtlListItem item = {};
    item.fieldMask = mask;
    return item;
}

TEST_F(CtlListTest, ReadingACellFillsTheCallersBuffersAndAMissingRowGivesMinusOne) {
    MakeList(0, nullptr, 400, 300);
    uint32_t images[3] = {4, 5, 6};
    uint8_t data[4] = {1, 2, 3, 4};
    // The index bit is left out when adding and when reading: the row lands at 0 in the empty
    // list, and the read names its row through index alone.
    CtlListItem item = Cell(0x7F & ~CtlListItem::FIELD_INDEX);
    item.images = images;
    item.imageCount = 3;
    item.data = data;
    item.dataBytes = 4;
    item.format = CtlListItem::FORMAT_SINGLE_LINE;
    item.value = 77;
    item.text = Coded(STR_PLAIN);
    item.color = 0xFF102030;
    item.fontFlags = 0x8;
    FrameSendMessage(m_list, 70, &item, nullptr);
    // Text is decoded later than the message that sets it, so the pump has to run before the text
    // is read back.
    ASSERT_TRUE(PumpIdle());

    // The buffers do not match the stored cell: two images of three, eight data bytes for four,
    // and four characters for Sword, of which one goes to the terminator.
    uint32_t gotImages[2] = {};
    uint8_t gotData[8] = {};
    char16_t text[4] = {};
    CtlListItem read = Cell(0x7F & ~CtlListItem::FIELD_INDEX);
    read.index = 0;
    read.images = gotImages;
    // The counts work both ways: the room of the buffer goes in, the number written comes out.
    read.imageCount = 2;
    read.data = gotData;
    read.dataBytes = 8;
    read.text = text;
    read.textChars = 4;
    FrameSendMessage(m_list, 76, &read, nullptr);
    EXPECT_EQ(0u, read.index);
    EXPECT_EQ(2u, read.imageCount) << "at most what the caller's buffer holds";
    EXPECT_EQ(5u, gotImages[1]);
    EXPECT_EQ(4u, read.dataBytes);
    EXPECT_EQ(0, memcmp(data, gotData, 4));
    EXPECT_EQ(0u, gotData[4]);
    EXPECT_EQ(std::u16string(u"Swo"), text) << "cut to the buffer";
    EXPECT_EQ((uint32_t)CtlListItem::FORMAT_SINGLE_LINE, read.format);
    EXPECT_EQ(77u, read.value);
    EXPECT_EQ(0xFF102030u, read.color);
    EXPECT_EQ(0x8u, read.fontFlags);

    for (uint32_t row : {~0u, 5u}) { // no selection; past the end
        CtlListItem missing = Cell(CtlListItem::FIELD_VALUE);
        missing.index = row;
        FrameSendMessage(m_list, 76, &missing, nullptr);
        EXPECT_EQ(~0u, missing.index);
    }
    AssertCapture reports;
    CtlListItem noBuffer = Cell(CtlListItem::FIELD_DATA);
    noBuffer.index = 0;
    // A byte count without a buffer is a caller's error, unlike a null buffer with a count of 0.
    noBuffer.dataBytes = 4;
    FrameSendMessage(m_list, 76, &noBuffer, nullptr);
    EXPECT_TRUE(reports.Saw("!dataBytes || data"));
}

TEST_F(CtlListTest, ChangingACellRefusesWhatDoesNotFitAndANewTextClearsTheFormat) {
    MakeList(0, nullptr, 400, 300);
    uint32_t images[2] = {1, 2};
    uint8_t data[2] = {9, 9};
    CtlListItem item =
        Cell(CtlListItem::FIELD_TEXT | CtlListItem::FIELD_FORMAT | CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA);
    item.text = Coded(STR_PLAIN);
    item.format = CtlListItem::FORMAT_HEADER | CtlListItem::FORMAT_SINGLE_LINE;
    item.images = images;
    item.imageCount = 2;
    item.data = data;
    item.dataBytes = 2;
    FrameSendMessage(m_list, 70, &item, nullptr);
    ASSERT_TRUE(PumpIdle());
    auto format = [&] {
        CtlListItem read = Cell(CtlListItem::FIELD_FORMAT);
        read.index = 0;
        FrameSendMessage(m_list, 76, &read, nullptr);
        return read.format;
    };
    {
        AssertCapture reports;
        uint32_t more[3] = {7, 7, 7};
        // The image count is one more than the cell holds, and the same message also carries a
        // value. That value stays out of the cell as well, so the sizes have to be checked before
        // any field is written.
        CtlListItem change = Cell(CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_VALUE);
        change.images = more;
        change.imageCount = 3;
        change.value = 5;
        FrameSendMessage(m_list, 85, &change, nullptr);
        EXPECT_TRUE(reports.Saw("msg.imageCount <= ptr->imageCount"));
        uint8_t bigger[3] = {};
        CtlListItem data3 = Cell(CtlListItem::FIELD_DATA);
        data3.data = bigger;
        data3.dataBytes = 3;
        FrameSendMessage(m_list, 85, &data3, nullptr);
        EXPECT_TRUE(reports.Saw("msg.dataBytes <= ptr->dataBytes"));
        EXPECT_EQ(0u, Value(0)) << "a refused change changes nothing";
    }
    CtlListItem text = Cell(CtlListItem::FIELD_TEXT);
    text.text = Coded(STR_SHIELD);
    FrameSendMessage(m_list, 85, &text, nullptr);
    // Read before the pump: the format is cleared with the change itself, not when the new text is
    // decoded.
    EXPECT_EQ(0u, format()) << "a new text clears both format bits";
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Shield", Text(0));
    CtlListItem both = Cell(CtlListItem::FIELD_TEXT | CtlListItem::FIELD_FORMAT);
    both.text = Coded(STR_PLAIN);
    both.format = CtlListItem::FORMAT_SINGLE_LINE;
    FrameSendMessage(m_list, 85, &both, nullptr);
    EXPECT_EQ((uint32_t)CtlListItem::FORMAT_SINGLE_LINE, format()) << "unless the message gives the format";
}

TEST_F(CtlListTest, FindingMatchesEveryFieldOfTheMaskAndDataAsAPrefix) {
    const float half = 0.5f;
    const CtlListCreate create = {2, &half, nullptr};
    MakeList(0, &create, 400, 300);
    uint32_t images[2] = {3, 4};
    uint8_t longData[4] = {1, 2, 3, 4}, shortData[1] = {1};
    auto add = [&](const char16_t* coded, uint32_t value, uint8_t* data, uint32_t bytes, uint32_t colour) {
        // The message takes one item for each column. The first stays empty, so the searched cell
        // is in column 1.
        CtlListItem items[2] = {};
        items[1].fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE | CtlListItem::FIELD_IMAGES |
                             CtlListItem::FIELD_DATA | CtlListItem::FIELD_COLOR | CtlListItem::FIELD_FORMAT;
        items[1].text = coded;
        items[1].value = value;
        items[1].images = images;
        items[1].imageCount = 2;
        items[1].data = data;
        items[1].dataBytes = bytes;
        items[1].color = colour;
        items[1].format = CtlListItem::FORMAT_SINGLE_LINE;
        FrameSendMessage(m_list, 70, items, nullptr);
    };
    add(Coded(STR_PLAIN), 10, shortData, 1, 0xFF000001); // row 0: one data byte
    add(Coded(STR_SHIELD), 20, longData, 4, 0xFF000002); // row 1
    // Kept as a string of its own because the same coded text is needed again as the search
    // pattern, before and after it is decoded.
    const std::u16string absent = Coded(STR_ABSENT);
    add(absent.c_str(), 30, longData, 4, 0xFF000003); // row 2: its text waits for the held-back file
    // Stops with the held-back file outstanding, so row 2 has no text yet during the searches
    // below.
    ASSERT_TRUE(PumpReady(1));

    struct Case {
        const char* name;
        uint32_t mask;
        std::function<void(CtlListItem*)> fill;
        // The first matching row, or ~0u when there is none.
        uint32_t row;
    };
    // Rows 1 and 2 both begin with 1, 2, so the search has to stop at the first of them. Row 0
    // holds one byte and cannot cover the pattern.
    uint8_t prefix[2] = {1, 2};
    // Differs from the stored 3, 4 in the second image alone, so one equal image is not enough for
    // a match.
    uint32_t other[2] = {3, 5};
    const Case cases[] = {
        {"text, by coded text", CtlListItem::FIELD_TEXT, [](CtlListItem* p) { p->text = Coded(STR_SHIELD); }, 1},
        {"text not yet decoded never matches", CtlListItem::FIELD_TEXT,
         [&](CtlListItem* p) { p->text = absent.c_str(); }, ~0u},
        {"value", CtlListItem::FIELD_VALUE, [](CtlListItem* p) { p->value = 30; }, 2},
        {"colour", CtlListItem::FIELD_COLOR, [](CtlListItem* p) { p->color = 0xFF000002; }, 1},
        {"colour with other font flags", CtlListItem::FIELD_COLOR,
         [](CtlListItem* p) {
             p->color = 0xFF000002;
             // The cells were added with font flags 0. The colour field covers both values, so an
             // equal colour with flags of 1 is no match.
             p->fontFlags = 1;
         },
         ~0u},
        {"format", CtlListItem::FIELD_FORMAT, [](CtlListItem* p) { p->format = CtlListItem::FORMAT_SINGLE_LINE; }, 0},
        {"images", CtlListItem::FIELD_IMAGES,
         [&](CtlListItem* p) {
             p->images = other;
             p->imageCount = 2;
         },
         ~0u},
        {"data as a prefix; the one-byte cell is shorter and does not match", CtlListItem::FIELD_DATA,
         [&](CtlListItem* p) {
             p->data = prefix;
             p->dataBytes = 2;
         },
         1},
        {"every field at once", CtlListItem::FIELD_VALUE | CtlListItem::FIELD_DATA,
         [&](CtlListItem* p) {
             p->value = 30;
             // One byte matches the data of all three rows; the value 30 narrows that to row 2, so
             // the fields must hold together.
             p->data = prefix;
             p->dataBytes = 1;
         },
         2},
    };
    for (const Case& c : cases) {
        CtlListItem pattern = Cell(c.mask);
        pattern.column = 1;
        c.fill(&pattern);
        // The pattern is also the answer: the row found is written to its index.
        FrameSendMessage(m_list, 74, &pattern, nullptr);
        EXPECT_EQ(c.row, pattern.index) << c.name;
    }
    ASSERT_TRUE(Deliver());
    CtlListItem pattern = Cell(CtlListItem::FIELD_TEXT);
    pattern.column = 1;
    pattern.text = absent.c_str();
    FrameSendMessage(m_list, 74, &pattern, nullptr);
    EXPECT_EQ(2u, pattern.index) << "once decoded";
}

TEST_F(CtlListTest, TheHitTestFindsTheRowAndColumnOfTheShownRowsOnly) {
    const float third = 0.25f;
    const CtlListCreate create = {2, &third, nullptr};
    MakeList(0, &create, 400, 0);
    // Room for three rows; the extra 0.1 keeps rounding from costing the third.
    FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{400, 3 * FontHeight() + 0.1f});
    Fill(2, 6);
    // Message 86 makes row 2 the first shown, so a shown row differs from a list row by 2 in the
    // cases below.
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)2, nullptr);
    Frame();
    // Subtracting the client area's left edge gives the bar's x within the list, which is also the
    // width left to the columns.
    const float barX = FrameGetFrameRect(FrameGetChild(m_list, 0)).left - FrameGetClientRect(m_list).left;
    struct Case {
        FrameVec2 point;
        int32_t row, column;
    };
    // Column 0 ends at a quarter of that width, so one unit further is column 1. Shown row 3 would
    // be list row 5, which exists but does not fit, and so gives no hit.
    const Case cases[] = {
        {RowPoint(0, 5), 2, 0},
        {RowPoint(0, barX * 0.25f + 1), 2, 1},
        {RowPoint(2, 5), 4, 0},
        {RowPoint(3, 5), -1, -1},            // below the rows that fit
        {{-5, RowPoint(0).y}, -1, -1},       // left of the list
        {{barX + 1, RowPoint(0).y}, -1, -1}, // on the bar
    };
    for (const Case& c : cases) {
        const CtlListHit hit = Hit(c.point);
        EXPECT_EQ(c.row, hit.row) << c.point.x << "," << c.point.y;
        EXPECT_EQ(c.column, hit.column) << c.point.x << "," << c.point.y;
    }
}

TEST_F(CtlListTest, RowsRemovedBeforeThePaintAreLoggedWithTheListsPlaceAndSkipped) {
    // A frame of code 7 between the parent and the list of code 3 gives the logged path more than
    // one step.
    const uint32_t mid = FrameCreate(m_parent, 0, 7, FrClassProc<1>, nullptr, nullptr);
    FrameMove(mid, FrameVec2{0, 0}, FrameVec2{900, 900});
    m_list = FrameCreate(mid, 0, 3, CtlListProc, nullptr, nullptr);
    FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{400, 300});
    Fill(1, 5);
    // The last row goes first, so that row 3 still has its index when its turn comes.
    FrameSendMessage(m_list, 72, (void*)(uintptr_t)4, nullptr);
    FrameSendMessage(m_list, 72, (void*)(uintptr_t)3, nullptr);
    FrLogCapture log;
    // No frame is painted in between, so the hit test still works with five shown rows: row 2
    // exists and is found, row 4 is gone and is logged.
    EXPECT_EQ(2, Hit(RowPoint(2)).row);
    EXPECT_EQ(-1, Hit(RowPoint(4)).row);
    EXPECT_TRUE(log.Saw("Field out of bounds ,3,7,0")) << "the child codes from the list up";
    Frame();
    FrLogCapture after;
    EXPECT_EQ(-1, Hit(RowPoint(4)).row);
    EXPECT_FALSE(after.Saw("Field out of bounds")) << "the paint counted the rows again";
}

class CtlListOwnerTest : public CtlListTest {
protected:
    void SetUp() override {
        CtlListTest::SetUp();
        m_material = GrBuildSolidMaterial(0xFF3060C0, 0x3E0, 0);
    }
    void TearDown() override {
        CtlListTest::TearDown();
        HandleCloseSafe(m_material);
    }
    HGrMaterial m_material = nullptr;
};

TEST_F(CtlListOwnerTest, TheOwnerMeasuresAndDrawsAndOnlyTheRowsThatFitAreDrawn) {
    std::vector<int32_t> drawn;
    // Set before MakeList, so the first measuring and drawing are already answered here.
    m_onNote = [&](const FrameMsgNotify* n) {
        if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
            const CtlListNotifyMeasureCell* m = (const CtlListNotifyMeasureCell*)n->notifyData;
            *m->size = FrameVec2{50, m->row == 0 ? 40.0f : 20.0f}; // row 0 is twice as high
        } else if (n->notifyId == CTL_LIST_NOTIFY_DRAW_CELL) {
            const CtlListNotifyDrawCell* d = (const CtlListNotifyDrawCell*)n->notifyData;
            drawn.push_back(d->row);
            // For row 1 and below the fourth value is still 20, so the rectangle is relative to
            // the cell; its place in the list comes from pos.
            EXPECT_FLOAT_EQ(d->row == 0 ? 40.0f : 20.0f, d->rect[3]);
            // Built where the cell lies in the client area.
            const float rect[4] = {d->pos.x, d->pos.y, d->pos.x + 10, d->pos.y + 10};
            HGrModel model = nullptr;
            FrameSetContentMaterial(m_list, rect, m_material, FrameVec2{1, 1}, FrameVec2{0, 0}, 6, &model);
            // Handing the model over through models is what lets the list show the cell again
            // without asking the owner.
            ArrayAdd(d->models, model);
        }
    };
    MakeList(CTL_LIST_STYLE_OWNER_DRAW, nullptr, 400, 100.1f);
    Fill(1, 8);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), drawn) << "40 + 3 x 20 fit 100 + 0.25";
    EXPECT_EQ(5u, CtlQueryMsg72(FrameGetChild(m_list, 0))) << "page rows count from the last row: 5 x 20";
    const std::vector<HGrModel>* layer = FrameContentLayer(Frame::FromId(m_list), 6);
    ASSERT_TRUE(layer);
    EXPECT_EQ(4u, layer->size()) << "one model of each drawn cell in layer 6";
    drawn.clear();
    FrameInvalidateContent(m_list);
    Frame();
    EXPECT_TRUE(drawn.empty()) << "drawn cells keep their models";
    layer = FrameContentLayer(Frame::FromId(m_list), 6);
    ASSERT_TRUE(layer);
    EXPECT_EQ(4u, layer->size()) << "and the list shows them again";
    // Forgetting one row measures and draws that row alone again.
    const CtlListCellIndex row2 = {2, -1};
    // A column of -1 stands for the whole row.
    FrameSendMessage(m_list, 73, (void*)&row2, nullptr);
    Frame();
    EXPECT_EQ((std::vector<int32_t>{2}), drawn);
    AssertCapture reports;
    const CtlListCellIndex missing = {9, 0};
    FrameSendMessage(m_list, 73, (void*)&missing, nullptr);
    EXPECT_TRUE(reports.Saw("IsItem(field)"));
}

TEST_F(CtlListTest, TheSizeCalculationReservesGapsOnlyBetweenColumns) {
    Class(1).base = CtlListProc;
    Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        // Metrics are answered here and not passed on to the list. By the sums below, 1 and 3 are
        // the side borders, 2 and 4 the ones above and below, 5 the gap between rows and 10 the
        // gap between columns.
        if (hdr->msgId == 78 && result) { // metrics
            *(CtlListMetrics*)result = CtlListMetrics{nullptr, 1, 2, 3, 4, 5, 10};
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    };
    const float fractions[2] = {0.25f, 0.25f};
    const CtlListCreate create = {3, fractions, nullptr};
    m_list = FrameCreate(m_parent, CTL_LIST_STYLE_OWNER_DRAW, 1, FrClassProc<1>, (void*)&create, nullptr);
    m_onNote = [](const FrameMsgNotify* n) {
        if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
            const CtlListNotifyMeasureCell* m = (const CtlListNotifyMeasureCell*)n->notifyData;
            *m->size = FrameVec2{m->row == 1 ? 30.0f : 20.0f, 15};
        }
    };
    for (int i = 0; i < 4; ++i)
        AddRow(3, Coded(STR_PLAIN));
    // Rows of 15 with gaps of 5: three fit 55 less the borders (2 + 4).
    const FrameVec2 fit = FrameCalcFitDims(m_list, FrameVec2{500, 61});
    // Each column takes the widest cell, 30 from row 1, so the width is 90 + 20 + 4 = 114 and not
    // the 500 offered.
    EXPECT_FLOAT_EQ(3 * 30 + 2 * 10 + 1 + 3, fit.x);
    // Three rows need 3 x 15 + 2 x 5 = 55, just what 61 - 6 leaves. A gap counted after the last
    // row would make it 60, and only two rows would fit.
    EXPECT_FLOAT_EQ(3 * 15 + 2 * 5 + 2 + 4, fit.y);
}

TEST_F(CtlListTest, ASizeCalculationMeasuresAgainOnlyTheRowsItReached) {
    // A drop list's popup asks its list for a size after every row whose text decodes; the
    // rows past the offered room keep their measure, so filling a long list stays linear.
    std::vector<int32_t> measured;
    m_onNote = [&](const FrameMsgNotify* n) {
        if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
            const CtlListNotifyMeasureCell* m = (const CtlListNotifyMeasureCell*)n->notifyData;
            measured.push_back(m->row);
            *m->size = FrameVec2{50, 20};
        }
    };
    MakeList(CTL_LIST_STYLE_OWNER_DRAW, nullptr, 400, 80.1f);
    Fill(1, 40);
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)39, nullptr); // the last rows shown
    Frame();
    // Row 39 cannot be first with four rows of 20 in 80.1; the list stops at 40 - 4 = 36.
    ASSERT_EQ(36, First());

    measured.clear();
    // Room for rows 0 to 2, none of which is shown at the moment; row 3 is the first that does not
    // fit.
    const FrameVec2 fit = FrameCalcFitDims(m_list, FrameVec2{500, 60.1f});
    EXPECT_FLOAT_EQ(3 * 20, fit.y);
    FrameInvalidateContent(m_list);
    Frame();
    // Without this the loop would pass on an empty list and prove nothing.
    ASSERT_FALSE(measured.empty());
    for (int32_t row : measured)
        EXPECT_LE(row, 3) << "only the rows up to the first that did not fit are measured again";

    // The measures the calculation took for its room are not kept for the list's own.
    measured.clear();
    FrameSendMessage(m_list, 86, (void*)(uintptr_t)0, nullptr);
    Frame();
    EXPECT_EQ(0, First());
    // Row 0 was measured by the calculation, but for other room, so showing it has to ask the
    // owner again.
    EXPECT_NE(measured.end(), std::find(measured.begin(), measured.end(), 0));
}

} // namespace

namespace {

struct Asked {
    uint32_t msgId;
    std::u16string text;
    bool operator==(const Asked&) const = default;
};
// Filled from functions that capture nothing, so these are globals, and SetUp has to empty them
// for each test.
std::vector<Asked> s_asked;
std::vector<FrameRect> s_selectionRects;
int s_barSkinCalls = 0;

int32_t BarSkinProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == 70) // the bar's art query
        ++s_barSkinCalls;
    // Passing the query on keeps the bar's own answer; the skin only counts it.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Test class 1 as a skin above the list: records the text requests and the selection bar.
class CtlListSkinTest : public CtlListTest {
protected:
    void SetUp() override {
        CtlListTest::SetUp();
        s_asked.clear();
        s_selectionRects.clear();
        s_barSkinCalls = 0;
        Class(1).base = CtlListProc;
        Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // The three ids tell the kinds of text apart: 89 for a plain cell, 90 for the header,
            // 91 for the selected row.
            if (hdr->msgId >= 89 && hdr->msgId <= 91)
                s_asked.push_back({hdr->msgId, ((const FrameMsgText*)msg)->text});
            if (hdr->msgId == FRAME_MSG_CONTENT && ((const FrameMsgContent*)msg)->kind == 1) {
                const float* r = ((const FrameMsgContent*)msg)->rect;
                s_selectionRects.push_back(FrameRect{r[0], r[1], r[2], r[3]});
            }
            // Changes one field of the metrics the caller passed in and leaves the others as they
            // were.
            if (hdr->msgId == 78 && result) {
                ((CtlListMetrics*)result)->scrollProc = BarSkinProc;
                return 0;
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    void MakeSkinned(uint32_t styles, const CtlListCreate* create) {
        m_list = FrameCreate(m_parent, styles, 1, FrClassProc<1>, (void*)create, nullptr);
        FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{400, 300});
        FrameLayoutPass();
    }
};

TEST_F(CtlListSkinTest, EachCellAsksForItsKindOfTextAndTheSelectedRowForTheBar) {
    CtlListItem header = Cell(CtlListItem::FIELD_TEXT);
    header.text = Coded(STR_PACKED);
    const CtlListCreate create = {1, nullptr, &header};
    MakeSkinned(CTL_LIST_STYLE_HEADER, &create);
    AddRow(1, Coded(STR_PLAIN));
    AddRow(1, Coded(STR_SHIELD));
    CtlListItem coloured = Cell(CtlListItem::FIELD_TEXT | CtlListItem::FIELD_COLOR);
    coloured.text = Coded(STR_PLAIN);
    coloured.color = 0xFFFF0000;
    FrameSendMessage(m_list, 70, &coloured, nullptr);
    ASSERT_TRUE(PumpIdle());
    // The header is row 0, so row 2 is Shield; the coloured cell is row 3.
    FrameSendMessage(m_list, 88, (void*)(uintptr_t)2, nullptr);
    Frame();
    EXPECT_EQ((std::vector<Asked>{{90, u"Hello world!"}, {89, u"Sword"}, {91, u"Shield"}}), s_asked)
        << "a cell with its own colour draws its text directly";
    ASSERT_EQ(1u, s_selectionRects.size());
    const FrameRect bar = s_selectionRects[0];
    // The header and row 1 lie above the selected row, and y counts upwards from the bottom of a
    // list 300 high.
    const float top = 300 - 2 * FontHeight();
    EXPECT_FLOAT_EQ(top, bar.top);
    EXPECT_FLOAT_EQ(top - FontHeight(), bar.bottom);
    EXPECT_FLOAT_EQ(400, bar.right - bar.left) << "the content width";

    // Selecting another row draws the two rows again, and nothing else.
    s_asked.clear();
    FrameSendMessage(m_list, 88, (void*)(uintptr_t)1, nullptr);
    Frame();
    EXPECT_EQ((std::vector<Asked>{{91, u"Sword"}, {89, u"Shield"}}), s_asked);
    EXPECT_GT(s_barSkinCalls, 0) << "the skin's scroll bar class sits in the bar's chain";
}

TEST_F(CtlListTest, MovingARowCarriesTheSelectionAndTheHeaderStays) {
    CtlListItem header = Cell(CtlListItem::FIELD_TEXT);
    header.text = Coded(STR_PACKED);
    const CtlListCreate create = {1, nullptr, &header};
    MakeList(CTL_LIST_STYLE_HEADER, &create, 400, 300);
    // Each value equals the row it starts in, which makes every later order readable.
    for (uint32_t i = 1; i <= 4; ++i)
        AddRow(1, Coded(STR_PLAIN), i);
    ASSERT_TRUE(PumpIdle());
    struct Case {
        uint32_t src, dst;
        int32_t selectionBefore, selectionAfter;
        std::vector<uint32_t> values; // of rows 1 to 4 afterwards
    };
    // The cases run on the same list, so each starts from the order the last one left: 2, 3, 1, 4,
    // then row 4 moved to 1 gives 4, 2, 3, 1, and row 1 moved to 4 gives 2, 3, 1, 4 again.
    const Case cases[] = {
        {1, 3, 1, 3, {2, 3, 1, 4}}, // the selected row moves with the selection
        {4, 1, 2, 3, {4, 2, 3, 1}}, // a row moved in front of the selection
        {1, 4, 3, 2, {2, 3, 1, 4}}, // a row moved from in front of it to behind it
    };
    for (const Case& c : cases) {
        FrameSendMessage(m_list, 88, (void*)(intptr_t)c.selectionBefore, nullptr);
        CtlListMoveRow move = {c.src, c.dst};
        FrameSendMessage(m_list, 82, &move, nullptr);
        EXPECT_EQ(c.selectionAfter, Selection()) << c.src << " to " << c.dst;
        EXPECT_EQ(c.values, (std::vector<uint32_t>{Value(1), Value(2), Value(3), Value(4)}));
    }
    AssertCapture reports;
    // The header's row is no valid target, though it has an index; with four rows below it, 5 is
    // the first index past the end.
    CtlListMoveRow toHeader = {2, 0};
    FrameSendMessage(m_list, 82, &toHeader, nullptr);
    EXPECT_TRUE(reports.Saw("IsItem(msg.dstIndex)"));
    CtlListMoveRow past = {5, 1};
    FrameSendMessage(m_list, 82, &past, nullptr);
    EXPECT_TRUE(reports.Saw("IsItem(msg.srcIndex)"));
    EXPECT_EQ(u"Hello world!", Text(0));
}

TEST_F(CtlListTest, ImagesAreDrawnAsFontHighSquaresAsManyAsTheColumnHolds) {
    HFrameImageList images = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{16, 16});
    uint32_t indices[3] = {FrameImageListAllocIndex(images), FrameImageListAllocIndex(images),
                           FrameImageListAllocIndex(images)};
    MakeList(0, nullptr, 400, 300);
    FrameSendMessage(m_list, 84, images, nullptr);
    HandleClose(images); // the list holds its own reference
    CtlListItem item = Cell(CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_TEXT);
    item.images = indices;
    item.imageCount = 3;
    item.text = Coded(STR_PLAIN);
    FrameSendMessage(m_list, 70, &item, nullptr);
    ASSERT_TRUE(PumpIdle());
    Frame();
    const std::vector<HGrModel>* layer = FrameContentLayer(Frame::FromId(m_list), 6);
    ASSERT_TRUE(layer);
    EXPECT_EQ(4u, layer->size()) << "three images and one line of text";

    // Two images wide: as many images as fit, and no room for the text.
    FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{FontHeight() * 2, 300});
    // An image is as wide as the font is high, so this width holds two; the third image and the
    // text are left out, which takes the count from 4 to 2.
    Frame();
    layer = FrameContentLayer(Frame::FromId(m_list), 6);
    ASSERT_TRUE(layer);
    EXPECT_EQ(2u, layer->size());
}

} // namespace

} // namespace CtlListCellTestLocal
