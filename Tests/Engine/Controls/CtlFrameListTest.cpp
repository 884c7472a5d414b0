// The frame lists: stacking and measuring, the caller's handlers, keeping items in order,
// relations and queries, wrapped item notifications, and the selection.
//
// Items are test class 1: a frame whose natural height is its user value, which the sort
// handler below also compares. The list's parent is test class 0 and records what it hears.
#include "Tests/Engine/Controls/CtlTestFixture.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Array.h"

#include <algorithm>
#include <random>

namespace CtlFrameListTestLocal {

namespace {

// Drives a list control through calls and numbered messages, then checks the geometry, item order,
// notifications and selection that come out. The fixture's class handlers turn an item's user
// value into its size and append what the parent and the items hear to shared vectors, which SetUp
// empties before each test. A test makes a list, adds items, sends a message and compares; where
// positions matter, a layout pass has to run between the change and the check. The handlers that
// replace layout and measure write to a separate vector, which their test clears itself.
struct Heard {
    uint32_t notifyId;
    // The raw notifyData, which may be a pointer or a plain number: notifications 7 and 8 carry an
    // item code here, notification 6 a pointer.
    intptr_t data;
    // Copied out of the wrapped record while it is being delivered, so that a test need not follow
    // the pointer afterwards; 0 for notifications other than 6.
    uint32_t itemNotifyId;
};
std::vector<Heard> s_heard;
std::vector<std::string> s_itemMessages;

// Answers 1 when a has to stand after b and 0 otherwise, so it is a yes-or-no test and not a
// three-way comparison. Values 5 and 3 give 1; 3 and 3 give 0, which is how equal items can keep
// their order.
int32_t ByValue(uint32_t a, uint32_t b) {
    return FrameGetUserValue(a) > FrameGetUserValue(b);
}

class CtlFrameListTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_heard.clear();
        s_itemMessages.clear();
        Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // The natural size is twice as wide as it is high: value 30 asks for 60 by 30. The
            // differing width lets a test tell an item's own width from the list's.
            if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
                const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
                const float v = (float)FrameGetUserValue(hdr->frameId);
                if (size->answer)
                    *size->answer = FrameVec2{v * 2, v};
                return 0;
            }
            // Written as "code:message", for example "1:71". The message still goes on to the
            // default procedure below.
            if (hdr->msgId == 70 || hdr->msgId == 71)
                s_itemMessages.push_back(std::to_string(FrameGetCode(hdr->frameId)) + ":" + std::to_string(hdr->msgId));
            return FrameDefProc(hdr, msg, result);
        };
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // The cast comes before the message is known to be a notification. It is harmless
            // because n is read only after the msgId test in the same condition has passed.
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) { // the frame system's own pass by
                // Only notification 6 carries a CtlFrameListItemNotify. Under 7 or 8 the data is
                // an item code, and following it as a pointer would read from an address such as
                // 2.
                const uint32_t inner = n->notifyId == 6 ? ((CtlFrameListItemNotify*)n->notifyData)->notifyId : 0;
                s_heard.push_back(Heard{n->notifyId, (intptr_t)n->notifyData, inner});
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("P", 0, 0, 0, 0, 1000, 1000);
    }
    // The default procedure is the one the selection tests run with; the layout, order and query
    // tests pass CtlFrameListProc. The list is 100 wide at (100, 100) in its parent, and the
    // expected positions build on these numbers.
    uint32_t List(uint32_t styles, FrameProc proc = CtlFrameListSelectProc, float height = 100) {
        const uint32_t list = FrameCreate(m_parent, styles, 1, proc, nullptr, nullptr);
        FrameMove(list, FrameVec2{100, 100}, FrameVec2{100, height});
        return list;
    }
    // The value is set after the item has been added, so a sort handler that runs during the
    // addition would not see it yet. Tests that sort while adding therefore use another class,
    // which sets its value on creation.
    uint32_t Item(uint32_t list, int32_t code, uint32_t value) {
        uint32_t id = CtlFrameListAddItem(list, 0, code, FrClassProc<1>, nullptr);
        FrameSetUserValue(id, value);
        return id;
    }
    // The codes of the items in list order.
    static std::vector<int32_t> Order(uint32_t list) {
        std::vector<int32_t> codes;
        // Walks the frame tree itself from the first child to the last, ending at id 0, so the
        // order checks do not depend on the list's own relation queries.
        for (uint32_t i = FrameGetRelative(list, FRAME_REL_FIRST, 0); i; i = FrameGetRelative(0, FRAME_REL_NEXT, i))
            codes.push_back(FrameGetCode(i));
        return codes;
    }
    // The lower edge of the item, measured from the bottom of the list: a 20 high item at the top
    // of a 100 high list gives 80.
    static float Y(uint32_t item) {
        FrameVec2 pos = {}, dims = {};
        FrameGetRectInfo(item, &pos, &dims, nullptr, nullptr);
        return pos.y;
    }
    uint32_t m_parent = 0;
};

// ---- layout and measure -------------------------------------------------------------------------

TEST_F(CtlFrameListTest, ItemsStackFromTheTopWithTheListsWidth) {
    for (uint32_t styles : {0u, (uint32_t)CTL_FRAMELIST_STYLE_ALL_ITEMS}) {
        const uint32_t list = List(styles, CtlFrameListProc);
        const uint32_t a = Item(list, 1, 20), b = Item(list, 2, 30), c = Item(list, 3, 10);
        FrameLayoutPass();
        // Each item starts where the one above ends: 100 - 20 = 80, 80 - 30 = 50, 50 - 10 = 40.
        EXPECT_EQ(80, Y(a));
        EXPECT_EQ(50, Y(b));
        EXPECT_EQ(40, Y(c));
        FrameVec2 dims = {};
        FrameGetRectInfo(b, nullptr, &dims, nullptr, nullptr);
        // The item asked for a width of 60, twice its value, and gets the list's 100.
        EXPECT_EQ(100, dims.x);
        CtlFrameListShowItem(list, 2, 0);
        FrameLayoutPass();
        // With item 2 hidden, the plain list closes the gap and item 3 rises to 80 - 10 = 70.
        // Under the all-items style the hidden item keeps its 30 units and item 3 stays at 40.
        EXPECT_EQ(styles ? 40 : 70, Y(c)) << "styles " << styles;
        // The next round makes another list with the same child code under the same parent, so
        // this one has to go first.
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, TheMeasureAnswersTheMaximumOrTheWidestItem) {
    for (uint32_t styles : {0u, (uint32_t)CTL_FRAMELIST_STYLE_FIT_WIDTH}) {
        const uint32_t list = List(styles, CtlFrameListProc);
        Item(list, 1, 20);
        Item(list, 2, 30);
        // The items ask for widths 40 and 60 and heights 20 and 30. The fit style answers the
        // wider, 60, and the plain list the offered 500; the height is the sum, 50, in both cases,
        // although the maximum height passed is 0.
        const FrameVec2 dims = FrameCalcFitDims(list, FrameVec2{500, 0});
        EXPECT_EQ(styles ? 60 : 500, dims.x);
        EXPECT_EQ(50, dims.y);
        FrameDestroy(list);
    }
}

// Item codes in the order the handlers below were given them. SetUp does not clear this vector, so
// the test empties it before each step it wants to observe.
std::vector<int32_t> s_handed;
// Notes the items and moves none of them, so positions stay as an earlier pass left them.
void RecordLayout(TArray<uint32_t>* items, const FrameMsgSize*) {
    for (uint32_t i : *items)
        s_handed.push_back(FrameGetCode(i));
}
void RecordMeasure(TArray<uint32_t>* items, const FrameMsgCalcSize* size) {
    // The null is fine because RecordLayout does not look at its second parameter.
    RecordLayout(items, nullptr);
    // 7 by 9 cannot be mistaken for the default answer, which for the two shown items would be 500
    // by 30.
    if (size->answer)
        *size->answer = FrameVec2{7, 9};
}

TEST_F(CtlFrameListTest, TheCallersHandlersReplaceTheDefaultsAndSeeOnlyShownItems) {
    const uint32_t list = List(0, CtlFrameListProc);
    const uint32_t a = Item(list, 1, 20);
    Item(list, 2, 30);
    Item(list, 3, 10);
    CtlFrameListShowItem(list, 2, 0);
    FrameLayoutPass();
    const float before = Y(a);
    s_handed.clear();
    // The handler travels as an integer in the message value, so the compiler does not check its
    // signature; it has to match what the list calls.
    CtlSendMsg82Value(list, (uintptr_t)&RecordLayout);
    FrameLayoutPass();
    // Item 2 is hidden and must be missing. Comparing the whole vector also shows that the handler
    // ran once, since a second call would give 1, 3, 1, 3.
    EXPECT_EQ((std::vector<int32_t>{1, 3}), s_handed);
    EXPECT_EQ(before, Y(a)) << "the default stacking did not run";
    s_handed.clear();
    CtlSendMsg83Value(list, (uintptr_t)&RecordMeasure);
    const FrameVec2 dims = FrameCalcFitDims(list, FrameVec2{500, 0});
    EXPECT_EQ(7, dims.x);
    EXPECT_EQ((std::vector<int32_t>{1, 3}), s_handed);
}

// ---- order --------------------------------------------------------------------------------------

TEST_F(CtlFrameListTest, ASortHandlerKeepsAddedItemsInOrder) {
    const uint32_t list = List(0, CtlFrameListProc);
    // Set while the list is still empty, so the order checked below comes from placing each new
    // item and not from one sort at the end.
    CtlSendMsg84Value(list, (uintptr_t)&ByValue);
    // The sort handler sees an item as it is created, so this class takes its value from its code.
    Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        // The value is the code modulo 100, which lets different codes tie: 2 and 102 both get 2,
        // and 100 gets 0.
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSetUserValue(hdr->frameId, (uint32_t)FrameGetCode(hdr->frameId) % 100);
        return FrameDefProc(hdr, msg, result);
    };
    for (int32_t code : {3, 1, 2})
        CtlFrameListAddItem(list, 0, code, FrClassProc<3>, nullptr);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Order(list));
    for (int32_t code : {102, 104, 100})
        CtlFrameListAddItem(list, 0, code, FrClassProc<3>, nullptr);
    // 102 ties with 2 and lands behind it, 104 has value 4 and goes last, and 100 has value 0 and
    // goes first.
    EXPECT_EQ((std::vector<int32_t>{100, 1, 2, 102, 3, 104}), Order(list));

    // One value changes: message 81 moves only that item.
    FrameSetUserValue(FrameGetChild(list, 100), 3);
    CtlSendMsg81Value(list, 100);
    // Item 100 now has value 3 like item 3, and moving up from the front it stops before its
    // equal. An added item such as 102 was placed behind its equal instead, so the two paths treat
    // ties differently.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 102, 100, 3, 104}), Order(list));
    FrameSetUserValue(FrameGetChild(list, 104), 0);
    CtlSendMsg81Value(list, 104);
    EXPECT_EQ((std::vector<int32_t>{104, 1, 2, 102, 100, 3}), Order(list));
}

TEST_F(CtlFrameListTest, SettingASortHandlerSortsAtOnceAndSortingWithoutOneIsReported) {
    const uint32_t list = List(0, CtlFrameListProc);
    // No handler is set yet, so the items stand in the order they were added, 1 to 4, with values
    // 5, 3, 9 and 1.
    for (auto [code, value] : std::vector<std::pair<int32_t, uint32_t>>{{1, 5}, {2, 3}, {3, 9}, {4, 1}})
        Item(list, code, value);
    {
        // The capture is scoped to this one send, so the report it sees can come from nothing
        // later in the test.
        AssertCapture reports;
        CtlSendMsg80(list);
        EXPECT_TRUE(reports.Saw("m_sortHandler"));
    }
    // No separate sort message follows: setting the handler has to sort the items already there.
    // By value 1, 3, 5, 9 the codes are 4, 2, 1, 3.
    CtlSendMsg84Value(list, (uintptr_t)&ByValue);
    EXPECT_EQ((std::vector<int32_t>{4, 2, 1, 3}), Order(list));
}

TEST_F(CtlFrameListTest, TheMergeIsStableLikeStdStableSort) {
    const uint32_t list = List(0, CtlFrameListProc);
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::pair<uint32_t, int32_t>> keys;
    // 2049 is one more than a power of two, so runs that are halved or doubled cannot come out
    // even and a leftover item has to be merged too. With 37 possible keys, about 55 items share
    // each one.
    for (int32_t code = 1; code <= 2049; ++code) {
        const uint32_t key = random() % 37; // many equal keys
        Item(list, code, key);
        keys.push_back({key, code});
    }
    // Compares the keys alone. Equal keys thus keep their codes in rising order, the order of
    // insertion, which is what the list has to reproduce.
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<int32_t> expected;
    for (auto& k : keys)
        expected.push_back(k.second);
    CtlSendMsg84Value(list, (uintptr_t)&ByValue);
    EXPECT_EQ(expected, Order(list));
}

// ---- relations and queries ------------------------------------------------------------------------

TEST_F(CtlFrameListTest, RelationsFindItemsAndSkipHiddenOnesWhenAsked) {
    const uint32_t list = List(0, CtlFrameListProc);
    for (int32_t code = 1; code <= 4; ++code)
        Item(list, code, 10);
    CtlFrameListShowItem(list, 2, 0);
    CtlFrameListShowItem(list, 4, 0);
    // The field any is the code expected when hidden items count, shown the code when they are
    // skipped, and 0 stands for no item. The first and last relations need no sibling and are
    // given 0.
    struct Case {
        uint32_t relation;
        int32_t sibling, any, shown;
    };
    // Items 2 and 4 are hidden. After 1 comes 2, or 3 among the shown; after 3 comes 4, but no
    // shown item is left, so the second answer is 0.
    const Case cases[] = {
        {CTL_FRAMELIST_AFTER, 1, 2, 3}, {CTL_FRAMELIST_BEFORE, 3, 2, 1}, {CTL_FRAMELIST_FIRST, 0, 1, 1},
        {CTL_FRAMELIST_LAST, 0, 4, 3},  {CTL_FRAMELIST_AFTER, 3, 4, 0},  {CTL_FRAMELIST_BEFORE, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is no item's code, so an output that was not written shows up as a failure, also in
        // the cases that expect 0.
        uint32_t id = 99;
        int32_t code = 99;
        CtlFrameListGetRelativeItem(list, c.relation, c.sibling, &id, &code);
        EXPECT_EQ(c.any, code) << c.relation << " " << c.sibling;
        EXPECT_EQ(c.any ? FrameGetChild(list, c.any) : 0, id);
        CtlFrameListGetRelativeShownItem(list, c.relation, c.sibling, &id, &code);
        EXPECT_EQ(c.shown, code) << "shown " << c.relation << " " << c.sibling;
    }
    AssertCapture reports;
    // No item has code 42. The unknown sibling is reported, and both outputs may be null.
    CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_AFTER, 42, nullptr, nullptr);
    EXPECT_TRUE(reports.Saw("siblingFrameId"));
}

TEST_F(CtlFrameListTest, AnEmptyListAnswersNothingAndWritesZero) {
    const uint32_t list = List(0, CtlFrameListProc);
    uint32_t id = 99;
    int32_t code = 99;
    CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_FIRST, 0, &id, &code);
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0, code);
    EXPECT_EQ(1u, CtlQueryMsg77(list));
    EXPECT_EQ(0u, CtlFrameListGetItemFrameId(list, 1));
}

TEST_F(CtlFrameListTest, AnItemsRectangleIsInRootCoordinates) {
    const uint32_t list = List(0, CtlFrameListProc);
    Item(list, 1, 20);
    Item(list, 2, 30);
    FrameLayoutPass();
    FrameRect rect = {};
    CtlFrameListGetItemRect(list, 2, &rect);
    // The item's own frame rectangle serves as a second source for the same coordinates, beside
    // the fixed numbers below.
    const FrameRect screen = FrameGetFrameRect(FrameGetChild(list, 2));
    EXPECT_EQ(screen.left, rect.left);
    EXPECT_EQ(screen.bottom, rect.bottom);
    EXPECT_EQ(100, rect.right - rect.left);
    EXPECT_EQ(30, rect.top - rect.bottom);
    // The list's lower edge is at 100 and its upper at 200. Item 1 takes 200 down to 180, so item
    // 2 spans 180 to 150.
    EXPECT_EQ(150, rect.bottom);
}

TEST_F(CtlFrameListTest, ItemNotificationsReachTheParentWrapped) {
    const uint32_t list = List(0, CtlFrameListProc);
    s_heard.clear();
    const uint32_t item = Item(list, 5, 10);
    CtlFrameListShowItem(list, 5, 0);
    // A wrapped notification would arrive as number 6 and pass the recorder's filter, so an empty
    // vector shows that creating and hiding the item were not passed on.
    EXPECT_TRUE(s_heard.empty()) << "the frame system's own notifications of an item stay in the list";
    int param = 0;
    // 9 is neither 6 nor 7, the numbers an item uses to give up or ask for the selection, so the
    // list has just to wrap it.
    FrameNotifyParent(item, 9, (void*)0x1234, &param);
    ASSERT_EQ(1u, s_heard.size());
    EXPECT_EQ(6u, s_heard[0].notifyId);
    EXPECT_EQ(9u, s_heard[0].itemNotifyId);
    // Replaces the recorder and checks the wrapped record's fields during delivery. The first send
    // has already proved that one such notification arrives, so the checks do run on the second.
    Class(0).on = [item, &param](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_NOTIFY && ((FrameMsgNotify*)msg)->notifyId == 6) {
            const CtlFrameListItemNotify* n = (const CtlFrameListItemNotify*)((FrameMsgNotify*)msg)->notifyData;
            EXPECT_EQ(item, n->childId);
            EXPECT_EQ(5, n->childCode);
            EXPECT_EQ((void*)0x1234, n->notifyData);
            EXPECT_EQ(&param, n->notifyParam);
        }
        return FrameDefProc(hdr, msg, result);
    };
    FrameNotifyParent(item, 9, (void*)0x1234, &param);
}

// ---- selection ----------------------------------------------------------------------------------

TEST_F(CtlFrameListTest, RemovingTheSelectedItemMovesOrDropsTheSelection) {
    struct Case {
        uint32_t styles;
        int32_t removed;
        std::vector<std::pair<uint32_t, intptr_t>> heard;
        int32_t selected; // 0: none
    };
    const uint32_t keep = CTL_FRAMELIST_STYLE_KEEP_SELECTION;
    // Notification 7 names the item that loses the selection and 8 the one that gains it, in that
    // order. Without the keep style the loss is heard alone.
    const Case cases[] = {
        {keep, 2, {{7, 2}, {8, 4}}, 4}, // 3 is hidden: the next shown neighbour
        {keep, 4, {{7, 4}, {8, 2}}, 2}, // at the end: the one before
        {0, 2, {{7, 2}}, 0},
    };
    for (const Case& c : cases) {
        const uint32_t list = List(c.styles);
        for (int32_t code = 1; code <= 4; ++code)
            Item(list, code, 10);
        CtlFrameListShowItem(list, 3, 0);
        CtlSendMsg88Value(list, (uintptr_t)c.removed);
        // Selecting the item and building the list may have been heard as well; what counts is
        // what the removal below causes.
        s_heard.clear();
        CtlSendMsg72Value(list, (uintptr_t)c.removed);
        std::vector<std::pair<uint32_t, intptr_t>> heard;
        for (const Heard& h : s_heard)
            heard.push_back({h.notifyId, h.data});
        EXPECT_EQ(c.heard, heard) << "styles " << c.styles << " removed " << c.removed;
        int32_t code = 0;
        EXPECT_EQ(c.selected != 0, CtlFrameListGetSelection(list, &code) != 0);
        // The code is compared just where a selection is expected; without one, the return value
        // alone decides.
        if (c.selected) {
            EXPECT_EQ(c.selected, code);
        }
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, ItemsAreToldAndTheFirstItemIsSelectedUnderTheStyle) {
    const uint32_t list = List(CTL_FRAMELIST_STYLE_SELECT_FIRST);
    Item(list, 1, 10);
    Item(list, 2, 10);
    int32_t code = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(1, code);
    CtlSendMsg88Value(list, 2);
    CtlSendMsg86(list);
    // An item hears 71 when it gains the selection and 70 when it loses it. Adding item 1 selects
    // it, adding item 2 changes nothing, message 88 tells the old item before the new one, and
    // message 86 clears the selection without falling back to the first item.
    EXPECT_EQ((std::vector<std::string>{"1:71", "1:70", "2:71", "2:70"}), s_itemMessages);
    EXPECT_FALSE(CtlFrameListGetSelection(list, &code));
}

TEST_F(CtlFrameListTest, HidingTheSelectedItemLetsTheSelectionGo) {
    const uint32_t list = List(0);
    Item(list, 1, 10);
    Item(list, 2, 10);
    CtlSendMsg88Value(list, 1);
    // Item 2 is still shown, yet without the keep style it does not take over.
    CtlFrameListShowItem(list, 1, 0);
    int32_t code = 0;
    EXPECT_FALSE(CtlFrameListGetSelection(list, &code));
}

TEST_F(CtlFrameListTest, SelectingAHiddenItemIsReportedAndAMissingOneRefused) {
    const uint32_t list = List(0);
    Item(list, 1, 10);
    CtlFrameListShowItem(list, 1, 0);
    int32_t code = 0;
    {
        AssertCapture reports;
        CtlSendMsg88Value(list, 1);
        EXPECT_TRUE(reports.Saw("FrameIsShown(itemFrameId)"));
        // The report does not stop the call: the hidden item becomes the selection all the same,
        // and the next block relies on that.
        EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    }
    {
        AssertCapture reports;
        // Code 9 does not exist. Unlike the hidden item, it is refused as well as reported.
        CtlSendMsg88Value(list, 9);
        EXPECT_TRUE(reports.Saw("itemFrameId"));
        EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
        EXPECT_EQ(1, code) << "the old selection stays";
    }
}

TEST_F(CtlFrameListTest, AnItemAsksForTheSelectionAndGivesItUp) {
    const uint32_t list = List(CTL_FRAMELIST_STYLE_KEEP_SELECTION);
    const uint32_t a = Item(list, 1, 10);
    Item(list, 2, 10);
    // From an item, 7 asks for the selection and 6 gives it up. The same numbers mean something
    // else when the list sends them to its own parent, so the two directions must not be mixed.
    FrameNotifyParent(a, 7, nullptr, nullptr);
    int32_t code = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(1, code);
    FrameNotifyParent(a, 6, nullptr, nullptr);
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    // Giving up behaves like removal under the keep style: the neighbour, item 2, takes over.
    EXPECT_EQ(2, code);
}

} // namespace

} // namespace CtlFrameListTestLocal
