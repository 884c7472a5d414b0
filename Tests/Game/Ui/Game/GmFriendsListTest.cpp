// The friends window's rules: the group a record is listed in, the actions and add
// boxes each group offers, the row colours, the own status list's order and the rows'
// order by friend name.
#include "Game/Ui/Game/GmFriendsListLocal.h"

#include "Engine/Frame/Frame.h"
#include "Net/GameLib/ChatFilterTrie.h"
#include "Net/GameLib/GameLib.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The friend table is reached through free functions and outlives a single test, so the fixture
// empties it on both sides of every test. A record left behind would take part in the name lookups
// of the next test.
class GmFriendsListTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the code below would go on with a fixture that is not fully built.
        if (HasFatalFailure())
            return;
        FriendClear();
    }
    void TearDown() override {
        FriendClear();
        FrameTest::TearDown();
    }
    // Procedure for the bare row frames of the sorting test. A message that carries no frame id is
    // answered with 0 and does not reach FrameDefProc.
    static int32_t Row(const FrameMsgHdr* hdr, void* msg, void* result) {
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
};

TEST_F(GmFriendsListTest, ARecordIsListedByCategoryAndStatus) {
    const struct {
        uint32_t category, status, kind;
    } cases[] = {
        {1, 1, FRIENDS_KIND_ONLINE},    {1, 2, FRIENDS_KIND_ONLINE},  {1, 3, FRIENDS_KIND_ONLINE},
        {1, 0, FRIENDS_KIND_OFFLINE},   {1, 4, FRIENDS_KIND_OFFLINE}, {2, 1, FRIENDS_KIND_IGNORED},
        {2, 0, FRIENDS_KIND_IGNORED},   {3, 0, FRIENDS_KIND_PARTY},   {4, 2, FRIENDS_KIND_TRADE},
        {0, 1, FRIENDS_ROW_NOT_LISTED},
    };
    // Capturing starts before the loop, so the check for an empty log below covers every listed
    // case, category 0 included. The status matters for category 1 here, while category 2 gives
    // the ignored kind with status 0 and with status 1.
    LogCapture log;
    for (const auto& c : cases) {
        FriendRecord record = {};
        record.category = c.category;
        record.status = c.status;
        EXPECT_EQ(FriendsRowKind(&record), c.kind) << c.category << "/" << c.status;
    }
    EXPECT_TRUE(g_logged.empty()) << "category 0 is simply not listed";
    // A category beyond the table (server data) is logged and not listed.
    FriendRecord strange = {};
    strange.category = 9;
    strange.id = 7;
    EXPECT_EQ(FriendsRowKind(&strange), FRIENDS_ROW_NOT_LISTED);
    // Fatal on purpose, because the next line reads the first entry.
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_NE(g_logged[0].find("GmFriendsList: friend 7 has category 9"), std::string::npos);
}

TEST_F(GmFriendsListTest, EachRowKindOffersItsActionsAndAddBox) {
    // W whisper, F make friend, R remove, I ignore, r remove (ignored), N rename;
    // d: a double click whispers; add: the group's add box.
    const struct {
        uint32_t kind;
        const char* actions;
        bool doubleClick;
        uint32_t addFlag, placeholder, category, limit, header;
    } cases[] = {
        {FRIENDS_KIND_ONLINE, "W.RI.N", true, FRIENDS_FLAG_ADD_FRIEND, 497, FRIEND_CATEGORY_FRIEND, 100, 486},
        {FRIENDS_KIND_OFFLINE, "..RI.N", false, 0, 0, 0, 0, 487},
        {FRIENDS_KIND_IGNORED, ".F..rN", false, FRIENDS_FLAG_ADD_IGNORED, 498, FRIEND_CATEGORY_IGNORED, 20, 488},
        {FRIENDS_KIND_PARTY, "WF.I..", true, 0, 0, 0, 0, 59771},
        {FRIENDS_KIND_TRADE, "WF.I..", true, 0, 0, 0, 0, 59772},
    };
    // The position of a letter is the number of its action, so "W.RI.N" stands for bits 0, 2, 3
    // and 5. A new action needs its letter at the matching place here and one more column in each
    // expected string.
    const char letters[FRIENDS_ACTIONS + 1] = "WFRIrN";
    for (const auto& c : cases) {
        const FriendsGroupRow* group = FriendsGroupGet(c.kind);
        ASSERT_TRUE(group);
        std::string actions;
        // The shift binds tighter than the masks, and the masks tighter than the conditional, so
        // this tests bit number action inside the action part of the flags.
        for (uint32_t action = 0; action < FRIENDS_ACTIONS; ++action)
            actions += group->flags & FRIENDS_FLAG_ACTIONS & 1u << action ? letters[action] : '.';
        EXPECT_EQ(actions, c.actions) << c.kind;
        EXPECT_EQ((group->flags & FRIENDS_FLAG_DOUBLE_CLICK) != 0, c.doubleClick) << c.kind;
        // Both add flags stay in the mask, so a group that carried the two boxes at once would
        // fail, and an expected 0 means neither.
        EXPECT_EQ(group->flags & (FRIENDS_FLAG_ADD_FRIEND | FRIENDS_FLAG_ADD_IGNORED), c.addFlag) << c.kind;
        EXPECT_EQ(group->placeholderString, c.placeholder) << c.kind;
        EXPECT_EQ(group->addCategory, c.category) << c.kind;
        EXPECT_EQ(group->addLimit, c.limit) << c.kind;
        EXPECT_EQ(group->headerString, c.header) << c.kind;
    }
    // FRIENDS_GROUPS is one past the last kind, and the lookup has to answer null for it.
    EXPECT_EQ(FriendsGroupGet(FRIENDS_GROUPS), nullptr);
}

TEST_F(GmFriendsListTest, RowsTakeTheirKindsColourOrTheHoverColour) {
    const struct {
        uint32_t kind;
        uint32_t colour;
    } cases[] = {
        {FRIENDS_KIND_ONLINE, 0xFFFFEAB8}, {FRIENDS_KIND_OFFLINE, 0xFFA0A0A0}, {FRIENDS_KIND_IGNORED, 0xFFF0F0F0},
        {FRIENDS_KIND_PARTY, 0xFFF0F0F0},  {FRIENDS_KIND_TRADE, 0xFFF0F0F0},
    };
    // Hovering overrides the kind: the second check expects one and the same colour for all five.
    for (const auto& c : cases) {
        EXPECT_EQ(FriendsRowColour(c.kind, false), c.colour) << c.kind;
        EXPECT_EQ(FriendsRowColour(c.kind, true), 0xFFFFF5DFu) << c.kind;
    }
}

TEST_F(GmFriendsListTest, TheOwnStatusListOffersStatusesOneThreeTwoThenZero) {
    // Entries in list order with their strings and the statuses they set.
    const struct { uint32_t entry, string, status; } cases[] = {{0, 494, 1}, {1, 491, 3}, {2, 492, 2}, {3, 493, 0}};
    // The mapping is checked in both directions, since entry and status numbers differ: entry 1
    // sets status 3, and status 3 must select entry 1 again.
    for (const auto& c : cases) {
        EXPECT_EQ(FRIENDS_STATUS_STRING[c.entry], c.string);
        EXPECT_EQ(FriendsStatusOfEntry(c.entry), c.status);
        EXPECT_EQ(FriendsEntryOfStatus(c.status), c.entry) << "the status selects its own entry";
    }
    EXPECT_EQ(FriendsEntryOfStatus(FRIEND_STATUS_UNKNOWN), 3u) << "not reported yet reads as off line";
    // Entry 4 lies past the four listed ones and falls back to status 0, the same as entry 3.
    EXPECT_EQ(FriendsStatusOfEntry(4), 0u);
}

TEST_F(GmFriendsListTest, RowsGoInFriendNameOrderWithoutAsciiCase) {
    const uint8_t guid[16] = {};
    const uint32_t bran = FriendTableAdd(1, 1, guid, u"bran", u"Bran Oak");
    const uint32_t ann = FriendTableAdd(2, 0, guid, u"Ann", u"Ann");
    const uint32_t cara = FriendTableAdd(3, 0, guid, u"CARA", u"Cara");
    const uint32_t annToo = FriendTableAdd(4, 0, guid, u"aNN", u"Ann Too");
    // The record id goes in as the frame's code. The comparison is handed nothing but two frame
    // ids, so the code is what leads from a row back to its friend name.
    auto row = [](uint32_t id) { return FrameCreate(0, 0, (int32_t)id, Row, nullptr, nullptr); };
    const uint32_t rBran = row(bran), rAnn = row(ann), rCara = row(cara), rAnnToo = row(annToo);
    // The result is 1 when the first row belongs after the second, and 0 both for "before" and for
    // "equal". Ann and aNN therefore give 0 in either order.
    const struct {
        uint32_t a, b;
        int32_t after;
    } cases[] = {
        {rBran, rAnn, 1},  {rAnn, rBran, 0},   {rCara, rBran, 1},
        {rBran, rCara, 0}, {rAnn, rAnnToo, 0}, {rAnnToo, rAnn, 0}, // equal without case: neither goes after
    };
    for (const auto& c : cases)
        EXPECT_EQ(FriendsCompareRows(c.a, c.b), c.after) << FrameGetCode(c.a) << " after " << FrameGetCode(c.b);
    // A record that is gone: its row goes after nothing, and nothing after it.
    FriendTableRemove(cara);
    LogCapture log;
    EXPECT_EQ(FriendsCompareRows(rCara, rAnn), 0);
    EXPECT_EQ(FriendsCompareRows(rAnn, rCara), 0);
    for (uint32_t r : {rBran, rAnn, rCara, rAnnToo})
        FrameDestroy(r);
}

TEST_F(GmFriendsListTest, ARenamedNameBreakingTheChatRulesOrChangedByTheFilterIsRefusedWithItsString) {
    std::vector<uint8_t> nodes;
    std::string error;
    unsigned rootCount = 0;
    ASSERT_TRUE(ChatFilterTrieBuild({{u"bad", {2, 2, 2}}}, &nodes, &rootCount, &error)) << error;
    // The trie takes a count of nodes, hence the division of the byte size. The filter is shared
    // by the whole process, so the test removes it again at its end.
    ConstFilterSetTrie(nodes.data(), (unsigned)(nodes.size() / CHAT_FILTER_NODE_BYTES), rootCount);
    const struct {
        const char16_t* typed;
        unsigned territory;
        uint32_t error;
        const char* marks; // one letter a typed character: x changed
    } cases[] = {
        {u"Bran Oak", 0, 0, "........"},
        {u"", 0, 0, ""},
        {u"Abcdefghij Klmnopqrs", 0, 0, "...................."}, // a full friend name
        {u"Bad Bran", 0, FRIENDS_RENAME_FILTERED, "xxx....."},
        {u"Br\tan", 0, FRIENDS_RENAME_CHAT_RULES, "..x.."},
        {u"B\uac00n", 0, 0, "..."},                         // the rename's rule lets every script through
        {u"B\x01n", 0, FRIENDS_RENAME_CHAT_RULES, ".x."},   // but no control character
        {u"Bad\tB", 0, FRIENDS_RENAME_CHAT_RULES, "xxxx."}, // both: the chat rules' string
    };
    for (const auto& c : cases) {
        uint32_t marks[FRIEND_NAME_CHARS + 1];
        // The fill value is neither 0 nor 1, so a mark the check fails to write shows up as '?' in
        // the string below.
        memset(marks, 0xCC, sizeof(marks));
        EXPECT_EQ(FriendsRenameCheck(c.typed, c.territory, marks), c.error) << &c - cases;
        std::string seen;
        for (unsigned i = 0; i < std::char_traits<char16_t>::length(c.typed); ++i)
            seen += marks[i] == 1 ? 'x' : marks[i] == 0 ? '.' : '?';
        // For "Bad\tB" the filter changes characters 0 to 2 and the tab breaks the chat rules at
        // 3. The marks are joined to "xxxx.", although the returned error names one of the two
        // reasons.
        EXPECT_EQ(seen, c.marks) << &c - cases;
    }
    ConstFilterSetTrie(nullptr, 0, 0);
}

// A request holds plain pointers, so its names are copied into strings here. A null name becomes
// an empty one, and the two cannot be told apart afterwards. The defaulted comparison lets whole
// vectors be compared.
struct Sent {
    FriendRequestKind kind;
    std::u16string charName, friendName;
    uint32_t value;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> s_sent;
void ObserveRequest(const FriendRequest& r) {
    s_sent.push_back({r.kind, r.charName ? r.charName : u"", r.friendName ? r.friendName : u"", r.value});
}

TEST_F(GmFriendsListTest, ATypedNameIsNormalisedAndMovesAnExistingEntryInsteadOfAskingForANewOne) {
    FriendStart();
    FriendSetRequestObserver(ObserveRequest);
    const uint8_t guid[16] = {9};
    FriendTableAdd(FRIEND_CATEGORY_IGNORED, 0, guid, u"Ann Warden", u"Ann Warden");
    const struct {
        // Groups 0 and 1 both ask for the friend category, even though group 1 has no add box of
        // its own, and group 2 asks for the ignored one.
        uint32_t group;
        const char16_t* typed;
        std::vector<Sent> sent;
    } cases[] = {
        {0, u"  bran   OAK ", {{FRIEND_REQUEST_BY_NAME, u"Bran Oak", u"Bran Oak", FRIEND_CATEGORY_FRIEND}}},
        {1, u"cara", {{FRIEND_REQUEST_BY_NAME, u"Cara", u"Cara", FRIEND_CATEGORY_FRIEND}}},
        {2, u"Dane", {{FRIEND_REQUEST_BY_NAME, u"Dane", u"Dane", FRIEND_CATEGORY_IGNORED}}},
        // Cut to twenty characters before it is tidied.
        {0,
         u"abcdefghij klmnopqrstuvwxyz",
         {{FRIEND_REQUEST_BY_NAME, u"Abcdefghij Klmnopqrs", u"Abcdefghij Klmnopqrs", FRIEND_CATEGORY_FRIEND}}},
        // The ignored entry of that name moves to the friends: no add request.
        {0, u"ann warden", {{FRIEND_REQUEST_BY_GUID, u"", u"Ann Warden", FRIEND_CATEGORY_FRIEND}}},
        {0, u"", {}},
    };
    for (const auto& c : cases) {
        // The observer appends, so the list has to be emptied before every case.
        s_sent.clear();
        // The result is true for any typed name, also when an existing entry moves and no add
        // request goes out. The empty name alone gives false.
        EXPECT_EQ(FriendsAddByName(c.group, c.typed), *c.typed != 0) << &c - cases;
        EXPECT_EQ(s_sent, c.sent) << &c - cases;
    }
    // An index past the groups yields no category to add to, which is an assertion and not a
    // request.
    EXPECT_ASSERT_DEATH(FriendsAddByName(FRIENDS_GROUPS, u"Eve"), "newCategory != FRIEND_CATEGORY_NONE");
    FriendStop();
    FriendSetRequestObserver(nullptr);
}

} // namespace
