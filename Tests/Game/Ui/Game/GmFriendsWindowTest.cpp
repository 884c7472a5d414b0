// The friends window's frames: the list or the re-login prompt by the account session,
// rows following the friend table's reports (moves between groups, removal, the add
// boxes' limits), typed names, the open groups that outlive the window, the rows' names
// and actions, the own status list and the rename dialog's requests and answers.
#include "Game/Ui/Game/GmFriendsListLocal.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiReauth.h"
#include "Net/GameLib/ChatFilterTrie.h"
#include "Net/GameLib/GameLib.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GmFriendsWindowTestLocal {

// Here a request is compared without its character name. The value depends on the kind: the wanted
// category for the requests by name and by guid, the status for a status request, and 0 for a
// rename.
struct Sent {
    FriendRequestKind kind;
    std::u16string friendName;
    uint32_t value;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> s_sent;
void ObserveRequest(const FriendRequest& r) {
    s_sent.push_back({r.kind, r.friendName ? r.friendName : u"", r.value});
}

// The window reaches this flag through SessionUp, which SetUp installs as the session source. A
// test that wants another answer sets it before opening the window.
bool s_sessionUp = true;
bool SessionUp() {
    return s_sessionUp;
}

std::vector<std::u16string> s_whispers;
// Records the text that comes with a whisper message, which is the character name to whisper to.
// The string is copied at once, and a message without one is not counted.
int32_t WhisperListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_FRIENDS_WHISPER && msg)
        s_whispers.push_back((const char16_t*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Repeats one number over the sixteen bytes, so a test names a record's guid by a single digit.
// Posting with the number given to Add reaches that same record.
std::vector<uint8_t> Guid(uint8_t n) {
    return std::vector<uint8_t>(16, n);
}

// Writes a name field of fixed width, two bytes a character with the low byte first. Shorter names
// are padded with zeros, a null name gives a field of zeros, and characters past FRIEND_NAME_CHARS
// are dropped. A name of exactly that length leaves no terminator in the field.
void PutName(std::vector<uint8_t>* out, const char16_t* name) {
    for (unsigned i = 0; i < FRIEND_NAME_CHARS; ++i) {
        const char16_t c = name && i < std::char_traits<char16_t>::length(name) ? name[i] : 0;
        out->push_back((uint8_t)c);
        out->push_back((uint8_t)(c >> 8));
    }
}
// Lowest byte first: 0x1234 goes out as 34 12 00 00.
void PutWord(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}

// The network client's posts, as the friend table receives them.
void PostUpdate(uint32_t error, uint32_t category, uint8_t guid, const char16_t* charName, const char16_t* friendName) {
    // The layout is error, category, guid, character name, friend name. The status message below
    // has the two names the other way round, and so does Add. Tests that pass the same text twice
    // would not notice a swap.
    std::vector<uint8_t> d;
    PutWord(&d, error);
    PutWord(&d, category);
    const std::vector<uint8_t> g = Guid(guid);
    d.insert(d.end(), g.begin(), g.end());
    PutName(&d, charName);
    PutName(&d, friendName);
    FriendOnPosted(FRIEND_POST_UPDATE, d.data(), (uint32_t)d.size());
}
void PostStatus(uint8_t guid, const char16_t* friendName, const char16_t* charName, uint32_t status) {
    // This message starts with the guid, has no error word, and ends with the status.
    std::vector<uint8_t> d = Guid(guid);
    PutName(&d, friendName);
    PutName(&d, charName);
    PutWord(&d, status);
    FriendOnPosted(FRIEND_POST_STATUS, d.data(), (uint32_t)d.size());
}
void PostRename(uint32_t error, uint8_t guid, const char16_t* friendName) {
    // The layout is error, guid and a single name. The guid decides which record the answer
    // belongs to.
    std::vector<uint8_t> d;
    PutWord(&d, error);
    const std::vector<uint8_t> g = Guid(guid);
    d.insert(d.end(), g.begin(), g.end());
    PutName(&d, friendName);
    FriendOnPosted(FRIEND_POST_RENAME, d.data(), (uint32_t)d.size());
}

// Returns a text frame's string in coded form, with its string number and parameters, so tests
// compare which text was chosen and not how it reads. An empty array gives an empty string without
// reading its data.
std::u16string Coded(uint32_t text) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(text, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
}

// The window depends on state that belongs to the process: the friend table, the request observer,
// the session source and the mask of open groups. SetUp gives each a known value and TearDown puts
// them back, so tests do not depend on their order.
class GmFriendsWindowTest : public FrameTest {
protected:
    void SetUp() override {
        // The archive is made before the base fixture starts and released after it has ended, so
        // it is there for the whole life of the frames.
        m_archive = std::make_unique<FrTestArchive>();
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_context->property->flags = 0;
        Size(800, 600);
        FriendStart();
        FriendSetRequestObserver(ObserveRequest);
        FriendsSetSessionSource(SessionUp);
        // One bit for each of the five groups, all open. The mask outlives the window, so without
        // this a group collapsed by one test would start collapsed in the next.
        FriendsSetExpandedMask(0x1F);
        s_sessionUp = true;
        // Emptied last, so that nothing sent during the set-up counts as a test's own request.
        s_sent.clear();
        s_whispers.clear();
    }
    void TearDown() override {
        // A test may have destroyed its window already, hence the validity check. The window goes
        // before the friend table stops, because its rows depend on the records.
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        FriendStop();
        FriendSetRequestObserver(nullptr);
        FriendsSetSessionSource(nullptr);
        FriendsSetExpandedMask(0x1F);
        FrameTest::TearDown();
        m_archive.reset();
    }
    // Creates the window, gives it a size and runs a pass. The lookups below start at m_window, so
    // they work after this call. Records that the window should list as it is built have to be
    // added before it.
    uint32_t Open() {
        m_window = FrameCreate(0, 0, 13, FriendsProc, nullptr, nullptr);
        FrameMove(m_window, FrameVec2{0, 0}, FrameVec2{300, 500});
        Pass();
        return m_window;
    }
    // Goes down from the window through the list container and its view to the group's frame. It
    // gives 0 when the container is missing, as it is while the re-login prompt is up.
    uint32_t Group(uint32_t g) const {
        const uint32_t container = FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_LIST);
        const uint32_t view = container ? FrameGetChild(container, FRIENDS_CONTAINER_CHILD_VIEW) : 0;
        return view ? CtlFrameListGetItemFrameId(view, FRIENDS_ITEM_GROUP_FIRST + (int32_t)g) : 0;
    }
    uint32_t Item(uint32_t g, int32_t code) const {
        const uint32_t group = Group(g);
        return group ? CtlFrameListGetItemFrameId(FrameGetChild(group, FRIENDS_GROUP_CHILD_LIST), code) : 0;
    }
    uint32_t RowOf(uint32_t g, uint32_t id) const {
        // The rows form a list of their own inside the group, with the record id as the item code.
        // A result other than 0 says that the row exists and not that it can be seen, since a
        // collapsed group keeps its rows.
        const uint32_t rows = Item(g, FRIENDS_GROUP_ITEM_ROWS);
        return rows ? CtlFrameListGetItemFrameId(rows, (int32_t)id) : 0;
    }
    // The groups whose rows hold the record, as a string of group numbers.
    std::string GroupsOf(uint32_t id) const {
        // Every group is asked, so a move that added the new row but left the old one would read
        // "01" and fail. An unlisted record gives an empty string.
        std::string out;
        for (uint32_t g = 0; g < FRIENDS_GROUPS; ++g)
            if (RowOf(g, id))
                out += (char)('0' + g);
        return out;
    }
    // Setting the text is not enough to submit it, so the helper also sends the parent the
    // notification of the Enter key. The box is looked up by group and item code, and a missing
    // one is a fatal failure.
    void Type(uint32_t g, int32_t code, const char16_t* text) {
        const uint32_t box = Item(g, code);
        ASSERT_TRUE(box);
        CtlEditSetText(box, text);
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
    }
    // The network client's login state, as the event layer hands it over.
    void Post43(const void* data, uint32_t bytes) {
        // The header comes first and carries the message number and the payload's byte count, and
        // the payload follows it in the same buffer. The count is the caller's, which lets a test
        // send a word that is cut short.
        EventPostMsg head = {43, 0, bytes};
        std::vector<uint8_t> payload(sizeof(head));
        memcpy(payload.data(), &head, sizeof(head));
        payload.insert(payload.end(), (const uint8_t*)data, (const uint8_t*)data + bytes);
        Dispatch(EVENT_POST, payload.data(), (uint32_t)payload.size());
    }
    uint32_t Add(uint32_t category, uint32_t status, uint8_t guid, const char16_t* friendName,
                 const char16_t* charName) {
        const std::vector<uint8_t> g = Guid(guid);
        return FriendTableAdd(category, status, g.data(), friendName, charName);
    }

    std::unique_ptr<FrTestArchive> m_archive;
    uint32_t m_window = 0;
};

TEST_F(GmFriendsWindowTest, TheSessionChoosesTheListOrTheReloginPromptAndPost43Rebuilds) {
    // Set before the window opens, because building it is when the session source decides between
    // the list and the prompt.
    s_sessionUp = false;
    Open();
    EXPECT_TRUE(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_RELOGIN));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_RELOGIN), UiReauthProc));
    EXPECT_FALSE(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_LIST));
    // The session source goes on answering "down" for the whole test. The list that appears after
    // the first post therefore comes from the posted value and not from asking the source again.
    const uint32_t up = 1, down = 0;
    Post43(&up, 4);
    Pass();
    EXPECT_TRUE(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_LIST)) << "the list is built";
    EXPECT_FALSE(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_RELOGIN));
    Post43(&down, 4);
    Pass();
    EXPECT_TRUE(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_RELOGIN)) << "the prompt replaces the list";
    EXPECT_FALSE(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_LIST));
    // A short payload is the network client's fault: logged, nothing changes.
    LogCapture log;
    // The word being cut says "up". Were it accepted in spite of its length, the list would
    // replace the prompt and the next check would fail.
    Post43(&up, 3);
    Pass();
    EXPECT_TRUE(FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_RELOGIN));
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_NE(g_logged[0].find("posted message 43 of 3 bytes"), std::string::npos);
}

TEST_F(GmFriendsWindowTest, ASecondWindowIsAnAssertion) {
    Open();
    // The count is 0 for the first window and 1 afterwards, so the second creation trips the
    // assertion. The other frame code, 14, shows that the limit is on the procedure and not on the
    // code.
    EXPECT_ASSERT_DEATH(FrameCreate(0, 0, 14, FriendsProc, nullptr, nullptr), "!s_instanceCount++");
}

TEST_F(GmFriendsWindowTest, RecordsAreListedByKindAndFollowTheirReports) {
    const uint32_t ann = Add(1, 1, 1, u"Ann", u"Ann Char");
    const uint32_t bo = Add(1, 0, 2, u"Bo", u"Bo");
    const uint32_t cy = Add(2, 0, 3, u"Cy", u"Cy");
    const uint32_t di = Add(3, 1, 0, u"Di", u"Di");
    const uint32_t ed = Add(4, 1, 0, u"Ed", u"Ed");
    const uint32_t none = Add(0, 1, 5, u"Fay", u"Fay");
    Open();
    EXPECT_EQ(GroupsOf(ann), "0");
    EXPECT_EQ(GroupsOf(bo), "1");
    EXPECT_EQ(GroupsOf(cy), "2");
    EXPECT_EQ(GroupsOf(di), "3");
    EXPECT_EQ(GroupsOf(ed), "4");
    EXPECT_EQ(GroupsOf(none), "") << "category 0 is not listed";
    // Ann goes off line: her row moves from group 0 to group 1.
    PostStatus(1, u"Ann", u"Ann Char", 0);
    EXPECT_EQ(GroupsOf(ann), "1");
    // Bo comes on line and the server moves Cy to the friends.
    PostStatus(2, u"Bo", u"Bo", 2);
    // An update carries no status, so the category alone changes here. Cy has to wait in the
    // offline group for a status report.
    PostUpdate(0, 1, 3, u"Cy", u"Cy");
    EXPECT_EQ(GroupsOf(bo), "0");
    EXPECT_EQ(GroupsOf(cy), "1") << "status unknown until reported";
    // The server removes Ann.
    PostUpdate(0, 0, 1, u"Ann Char", u"Ann");
    EXPECT_EQ(GroupsOf(ann), "");
    EXPECT_TRUE(FrameIsShown(Group(2))) << "no rows, but its add box";
    // A group without rows and without an add box is hidden.
    FriendRemove(di);
    // This removal starts on the local side, and the row is gone at once without any post from the
    // server.
    EXPECT_EQ(GroupsOf(di), "");
    EXPECT_FALSE(FrameIsShown(Group(3)));
    EXPECT_TRUE(FrameIsShown(Group(4)));
}

TEST_F(GmFriendsWindowTest, AHundredFriendsDisableTheAddBoxAndRemovingOneEnablesIt) {
    char16_t name[8];
    for (unsigned i = 0; i < 100; ++i) {
        // The two letters count in base 26, from "Faa" for 0 to "Fdv" for 99, so the hundred names
        // all differ. The guids run from 1 to 100 and stay clear of the ignored ones, which start
        // at 200.
        name[0] = u'F', name[1] = (char16_t)(u'a' + i / 26 % 26), name[2] = (char16_t)(u'a' + i % 26), name[3] = 0;
        Add(1, 0, (uint8_t)(i + 1), name, name);
    }
    for (unsigned i = 0; i < 19; ++i) {
        name[0] = u'I', name[1] = (char16_t)(u'a' + i), name[2] = 0;
        Add(2, 0, (uint8_t)(200 + i), name, name);
    }
    Open();
    // The two frame ids are fetched once and used to the end. The boxes are disabled or hidden
    // when a limit is reached, not destroyed.
    const uint32_t friendsBox = Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND);
    const uint32_t ignoredBox = Item(2, FRIENDS_GROUP_ITEM_ADD_IGNORED);
    ASSERT_TRUE(friendsBox && ignoredBox);
    // All hundred friends are off line and listed in group 1, yet the box in group 0 closes. The
    // limit counts the category and not the rows of the group that holds the box.
    EXPECT_FALSE(FrameIsEnabled(friendsBox)) << "100 friends";
    EXPECT_FALSE(FrameIsShown(friendsBox));
    EXPECT_FALSE(FrameIsShown(Group(0))) << "no friend on line and the box is off";
    EXPECT_TRUE(FrameIsEnabled(ignoredBox)) << "19 ignored";
    // The server removes one friend.
    PostUpdate(0, 0, 1, u"Faa", u"Faa");
    EXPECT_TRUE(FrameIsEnabled(friendsBox));
    EXPECT_TRUE(FrameIsShown(friendsBox));
    EXPECT_TRUE(FrameIsShown(Group(0)));
    // The twentieth ignored name closes the other box.
    PostUpdate(0, 2, 250, u"Zed", u"Zed");
    EXPECT_FALSE(FrameIsEnabled(ignoredBox));
}

TEST_F(GmFriendsWindowTest, ATypedNameGoesOutNormalisedOrMovesTheEntryAndTheBoxWaitsForTheAnswer) {
    Add(2, 0, 9, u"Ann Warden", u"Ann Warden");
    Open();
    const uint32_t box = Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND);
    Type(0, FRIENDS_GROUP_ITEM_ADD_FRIEND, u"  bran   OAK ");
    // Read while the box waits for its answer. The later comparison is against what the box held
    // then, so it does not depend on whether that is the raw or the tidied name.
    char16_t typed[32] = {};
    CtlEditGetText(box, typed, 32);
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_BY_NAME, u"Bran Oak", FRIEND_CATEGORY_FRIEND}}));
    EXPECT_FALSE(FrameIsEnabled(box)) << "until the friend table answers";
    // A refusal enables the box again with the name kept.
    FrameBroadcastMessage(UI_MSG_FRIEND_FAILED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(box));
    char16_t kept[32] = {};
    CtlEditGetText(box, kept, 32);
    EXPECT_EQ(std::u16string(kept), std::u16string(typed));
    // The comparison above would also hold for two empty strings, so the name has to be shown not
    // to be empty.
    EXPECT_NE(std::u16string(kept), u"");
    // The ignored entry of that name moves: no add request.
    s_sent.clear();
    Type(0, FRIENDS_GROUP_ITEM_ADD_FRIEND, u"ann warden");
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_BY_GUID, u"Ann Warden", FRIEND_CATEGORY_FRIEND}}));
    // The answer to the move is an update of the same guid with the new category. It enables the
    // box as a refusal does, but it also clears the text.
    PostUpdate(0, 1, 9, u"Ann Warden", u"Ann Warden");
    EXPECT_TRUE(FrameIsEnabled(box));
    CtlEditGetText(box, kept, 32);
    EXPECT_EQ(std::u16string(kept), u"") << "an answer empties it";
    // An empty box sends nothing and stays enabled.
    s_sent.clear();
    Type(0, FRIENDS_GROUP_ITEM_ADD_FRIEND, u"");
    EXPECT_TRUE(s_sent.empty());
    EXPECT_TRUE(FrameIsEnabled(box));
    // The ignored group's box asks for category 2.
    Type(2, FRIENDS_GROUP_ITEM_ADD_IGNORED, u"dane");
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_BY_NAME, u"Dane", FRIEND_CATEGORY_IGNORED}}));
}

TEST_F(GmFriendsWindowTest, ACollapsedGroupHidesRowsAndAddBoxKeepsItsHeaderAndStaysCollapsed) {
    const uint32_t ann = Add(1, 1, 1, u"Ann", u"Ann");
    Open();
    const uint32_t header = Item(0, FRIENDS_GROUP_ITEM_HEADER);
    ASSERT_TRUE(header);
    EXPECT_TRUE(FrameIsShown(Item(0, FRIENDS_GROUP_ITEM_ROWS)));
    EXPECT_TRUE(FrameIsShown(Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND)));
    // The notification's argument is the header's new state: 0 for closed here, and 1 for open at
    // the end of the test.
    FrameNotifyParent(header, 6, (void*)0, nullptr); // closed
    EXPECT_FALSE(FrameIsShown(Item(0, FRIENDS_GROUP_ITEM_ROWS)));
    EXPECT_FALSE(FrameIsShown(Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND)));
    EXPECT_TRUE(FrameIsShown(header));
    EXPECT_TRUE(FrameIsShown(Group(0)));
    // Group 0 is bit 0, so 0x1F becomes 0x1E and the other four groups stay open.
    EXPECT_EQ(FriendsGetExpandedMask(), 0x1Eu);
    // Closed and opened again, the window keeps the group collapsed.
    FrameDestroy(m_window);
    Pass();
    Open();
    // Collapsing hides the rows without leaving them out, so a window built with a collapsed group
    // still has to fill it.
    EXPECT_TRUE(RowOf(0, ann)) << "the row is there";
    EXPECT_FALSE(FrameIsShown(Item(0, FRIENDS_GROUP_ITEM_ROWS)));
    EXPECT_FALSE(FrameIsShown(Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND)));
    EXPECT_EQ(CtlQueryMsg(Item(0, FRIENDS_GROUP_ITEM_HEADER), 70), 0u) << "the header shows it closed";
    EXPECT_TRUE(FrameIsShown(Item(1, FRIENDS_GROUP_ITEM_HEADER)));
    FrameNotifyParent(Item(0, FRIENDS_GROUP_ITEM_HEADER), 6, (void*)1, nullptr);
    EXPECT_TRUE(FrameIsShown(Item(0, FRIENDS_GROUP_ITEM_ROWS)));
    EXPECT_EQ(FriendsGetExpandedMask(), 0x1Fu);
}

TEST_F(GmFriendsWindowTest, ARowShowsOneNameWhenTheCharacterNameIsTheSameElseBoth) {
    // Both names appear when the character name is there, differs from the friend name, and the
    // record is neither off line nor ignored. The cases break one of these conditions at a time.
    const struct {
        uint32_t category, status;
        const char16_t *friendName, *charName;
        bool both;
    } cases[] = {
        {1, 1, u"Ann", u"Ann", false},    {1, 1, u"Bo", u"Bo Char", true},
        {1, 1, u"Cy", u"", false},        {1, 0, u"Di", u"Di Char", false}, // off line: the friend name alone
        {2, 0, u"Ed", u"Ed Char", false}, {3, 1, u"Fay", u"Fay Char", true},
    };
    std::vector<uint32_t> ids;
    for (const auto& c : cases)
        ids.push_back(Add(c.category, c.status, (uint8_t)(ids.size() + 1), c.friendName, c.charName));
    Open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const FriendRecord* record = FriendGet(ids[i]);
        // The group is taken from the record's kind, so the table above needs no column for it.
        const uint32_t row = RowOf(FriendsRowKind(record), ids[i]);
        ASSERT_TRUE(row) << i;
        // Parameter 7 carries the friend name and 8 the character name. String 489 takes both,
        // while string 8 takes the friend name alone.
        const std::u16string expected =
            c.both ? TextMakeCodedParams(489, {TextParamText(7, c.friendName), TextParamText(8, c.charName)})
                   : TextMakeCodedParams(8, {TextParamText(7, c.friendName)});
        EXPECT_EQ(Coded(FrameGetChild(row, FRIENDS_ROW_CHILD_NAME)), expected) << i;
    }
}

TEST_F(GmFriendsWindowTest, EachRowKindsActionsReachTheFriendTable) {
    // The listener is a frame of its own outside the window, and it receives the whisper because
    // it subscribes to that message.
    FrameSubscribe(FrameCreate(0, 0, 0, WhisperListener, nullptr, nullptr), UI_MSG_FRIENDS_WHISPER);
    // By action: what the friend table is asked; "whisper" a whisper of the character
    // name, "rename" the dialog opens.
    const struct {
        uint32_t action;
        std::vector<Sent> sent;
        const char* other;
    } cases[] = {
        {FRIENDS_ACTION_WHISPER, {}, "whisper"},
        {FRIENDS_ACTION_MAKE_FRIEND, {{FRIEND_REQUEST_BY_GUID, u"Bo", FRIEND_CATEGORY_FRIEND}}, ""},
        {FRIENDS_ACTION_REMOVE, {{FRIEND_REQUEST_BY_GUID, u"Bo", FRIEND_CATEGORY_NONE}}, ""},
        {FRIENDS_ACTION_IGNORE, {{FRIEND_REQUEST_BY_GUID, u"Bo", FRIEND_CATEGORY_IGNORED}}, ""},
        {FRIENDS_ACTION_REMOVE_IGNORED, {{FRIEND_REQUEST_BY_GUID, u"Bo", FRIEND_CATEGORY_NONE}}, ""},
        {FRIENDS_ACTION_RENAME, {}, "rename"},
    };
    const uint32_t bo = Add(1, 1, 2, u"Bo", u"Bo Char");
    Open();
    // One row serves every case. The requests are observed but never answered, so Bo's record
    // stays as it is and the row remains in group 0.
    const uint32_t row = RowOf(0, bo);
    ASSERT_TRUE(row);
    for (const auto& c : cases) {
        s_sent.clear();
        s_whispers.clear();
        // The choice is reported directly, without a menu. That is how making a friend and
        // removing an ignored name can be tried on an online row, whose group does not offer them:
        // the row carries out the action it is told and leaves the offer to the flags.
        FrameNotifyParent(FrameGetChild(row, FRIENDS_ROW_CHILD_ACTION), GM_CHAR_ACTION_NOTIFY_CHOSEN,
                          (void*)(uintptr_t)c.action, nullptr);
        EXPECT_EQ(s_sent, c.sent) << c.action;
        // The dialog is a child of the group and not of the row that asked for it.
        const uint32_t dialog = FrameGetChild(Group(0), FRIENDS_GROUP_CHILD_RENAME);
        std::string other = !s_whispers.empty() ? "whisper" : dialog ? "rename" : "";
        EXPECT_EQ(other, c.other) << c.action;
        if (!s_whispers.empty()) {
            EXPECT_EQ(s_whispers[0], u"Bo Char");
        }
        // Closed by hand, so that it is not still open while the double clicks are tried.
        if (dialog)
            FrameDestroy(dialog);
    }
    // A double click whispers where the group allows it (on line), not elsewhere.
    const uint32_t cy = Add(1, 0, 3, u"Cy", u"Cy");
    PostStatus(3, u"Cy", u"Cy", 0);
    // Bo is on line in group 0, which has the double click flag, and has to whisper once. Cy is
    // off line in group 1, which lacks it, and must stay silent.
    for (const auto& [id, kind, whispers] : {std::tuple{bo, 0u, 1u}, std::tuple{cy, 1u, 0u}}) {
        s_whispers.clear();
        FrameMsgMouse mouse = {};
        mouse.flag = 1;
        mouse.inside = 1;
        // The message goes straight to the row's frame, so the outcome does not depend on where
        // the row lies in the window.
        FrameDispatch(FrameRequire(RowOf(kind, id)), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
        EXPECT_EQ(s_whispers.size(), whispers) << kind;
    }
}

TEST_F(GmFriendsWindowTest, TheStatusListShowsTheOwnStatusAndSetsTheChosenOne) {
    FriendSetOwnStatus(2);
    // Setting the own status can send a request itself, and it must not be mixed up with the one
    // from the list.
    s_sent.clear();
    Open();
    const uint32_t container = FrameGetChild(m_window, FRIENDS_WINDOW_CHILD_LIST);
    const uint32_t status =
        CtlFrameListGetItemFrameId(FrameGetChild(container, FRIENDS_CONTAINER_CHILD_VIEW), FRIENDS_ITEM_STATUS);
    const uint32_t list = FrameGetChild(status, FRIENDS_STATUS_CHILD_LIST);
    ASSERT_TRUE(list);
    EXPECT_EQ(CtlDropListGetCount(list), 4u);
    // Entry and status are both 2 here, so this line alone would not reveal a missing conversion.
    // The choice below does, since entry 3 has to go out as status 0.
    EXPECT_EQ(CtlDropListGetSelection(list), 2u) << "status 2's entry";
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)3, nullptr);
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_STATUS, u"", 0}})) << "entry 3: off line";
}

class GmFriendsRenameTest : public GmFriendsWindowTest {
protected:
    // Opens the dialog by way of the row's rename action. It uses fatal assertions, which end this
    // helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE. Guid 7 is the one the rename
    // answers have to carry.
    void OpenDialog() {
        m_id = Add(1, 1, 7, u"Bran", u"Bran Char");
        Open();
        FrameNotifyParent(FrameGetChild(RowOf(0, m_id), FRIENDS_ROW_CHILD_ACTION), GM_CHAR_ACTION_NOTIFY_CHOSEN,
                          (void*)(uintptr_t)FRIENDS_ACTION_RENAME, nullptr);
        m_dialog = FrameGetChild(Group(0), FRIENDS_GROUP_CHILD_RENAME);
        ASSERT_TRUE(m_dialog);
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    // The change notification is what makes the dialog check the name and set the OK button, so it
    // follows the new text just as it would after a key press.
    void TypeName(const char16_t* text) {
        CtlEditSetText(Child(FRIENDS_RENAME_CHILD_NEW), text);
        FrameNotifyParent(Child(FRIENDS_RENAME_CHILD_NEW), CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    uint32_t m_id = 0, m_dialog = 0;
};

TEST_F(GmFriendsRenameTest, OkSendsOneRenameAndSuccessClosesTheDialog) {
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
    char16_t current[32] = {};
    CtlEditGetText(Child(FRIENDS_RENAME_CHILD_CURRENT), current, 32);
    EXPECT_EQ(std::u16string(current), u"Bran");
    // The new name starts out empty, and OK stays off until a name that passes the checks is
    // typed.
    EXPECT_FALSE(FrameIsEnabled(Child(FRIENDS_RENAME_CHILD_OK))) << "nothing typed";
    TypeName(u"Bran Oak");
    EXPECT_TRUE(FrameIsEnabled(Child(FRIENDS_RENAME_CHILD_OK)));
    s_sent.clear();
    FrameNotifyParent(Child(FRIENDS_RENAME_CHILD_OK), 6, nullptr, nullptr);
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_RENAME, u"Bran Oak", 0}}));
    // All three are off while the answer is pending, so a second rename cannot be sent and the
    // name cannot change under the first.
    for (int32_t code : {FRIENDS_RENAME_CHILD_OK, FRIENDS_RENAME_CHILD_CANCEL, FRIENDS_RENAME_CHILD_NEW})
        EXPECT_FALSE(FrameIsEnabled(Child(code))) << code;
    // Error 0 for guid 7 is the success that closes the dialog and gives the record its new friend
    // name.
    PostRename(0, 7, u"Bran Oak");
    Pass();
    EXPECT_FALSE(FrameGetChild(Group(0), FRIENDS_GROUP_CHILD_RENAME));
    // The record is fetched again by its id, which stays the same through a rename.
    EXPECT_EQ(std::u16string(FriendGet(m_id)->friendName), u"Bran Oak");
}

TEST_F(GmFriendsRenameTest, ARefusedRenameShowsTheNoticeStringOfItsCode) {
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
    TypeName(u"Bran Oak");
    FrameNotifyParent(Child(FRIENDS_RENAME_CHILD_OK), 6, nullptr, nullptr);
    const struct {
        uint32_t code;
        uint32_t string; // 0: no text shown
    } cases[] = {{23, 501}, {91, 502}, {9999, 0}};
    for (const auto& c : cases) {
        // The first refusal enables both controls, so they are switched off by hand before every
        // answer. Otherwise the later cases would pass without the dialog doing anything.
        FrameEnable(Child(FRIENDS_RENAME_CHILD_NEW), 0);
        FrameEnable(Child(FRIENDS_RENAME_CHILD_CANCEL), 0);
        const uint32_t error = Child(FRIENDS_RENAME_CHILD_ERROR);
        PostRename(c.code, 7, u"Bran Oak");
        // A refusal must leave the dialog open. The check is fatal, because the lines below look
        // up its children.
        ASSERT_TRUE(FrameGetChild(Group(0), FRIENDS_GROUP_CHILD_RENAME)) << c.code;
        EXPECT_TRUE(FrameIsEnabled(Child(FRIENDS_RENAME_CHILD_NEW))) << c.code;
        EXPECT_TRUE(FrameIsEnabled(Child(FRIENDS_RENAME_CHILD_CANCEL))) << c.code;
        if (c.string) {
            EXPECT_TRUE(FrameIsShown(error)) << c.code;
            EXPECT_EQ(Coded(error), std::u16string(TextMakeCodedParams(c.string, {TextParamText(7, u"Bran Oak")})));
        } else {
            // The two cases before this one left a text on display, so the unknown code has to
            // hide the old text and not merely add none.
            EXPECT_FALSE(FrameIsShown(error)) << "no text for a code the notices do not know";
        }
    }
    FrameNotifyParent(Child(FRIENDS_RENAME_CHILD_CANCEL), 6, nullptr, nullptr);
    Pass();
    EXPECT_FALSE(FrameGetChild(Group(0), FRIENDS_GROUP_CHILD_RENAME)) << "Cancel closes it";
}

TEST_F(GmFriendsRenameTest, ATypedNameBreakingTheRulesDisablesOkAndShowsItsString) {
    std::vector<uint8_t> nodes;
    std::string error;
    unsigned rootCount = 0;
    ASSERT_TRUE(ChatFilterTrieBuild({{u"bad", {2, 2, 2}}}, &nodes, &rootCount, &error)) << error;
    ConstFilterSetTrie(nodes.data(), (unsigned)(nodes.size() / CHAT_FILTER_NODE_BYTES), rootCount);
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
    // The order of the cases matters, because they are typed one after another into the same
    // dialog. The second shows string 715 with its own name. The third breaks the chat rules as
    // well, so that text stays up with the second's name in it. The fourth is valid and removes
    // it.
    const struct {
        const char16_t* typed;
        uint32_t string; // 0: no error shown
        bool ok;
        const char16_t* shown; // the error text's name
    } cases[] = {
        {u"Bad Bran", 1275, false, u"Bad Bran"},
        {u"Br\uE000an", 715, false, u"Br\uE000an"}, // a character of no script
        {u"Bad\uE000B", 715, false, u"Br\uE000an"}, // the chat rules' text stays while they fail
        {u"Bran Oak", 0, true, nullptr},
        {u"", 0, false, nullptr},
    };
    for (const auto& c : cases) {
        TypeName(c.typed);
        // An empty name shows no error but still keeps OK off, so the button cannot be judged by
        // whether an error is shown.
        EXPECT_EQ(FrameIsEnabled(Child(FRIENDS_RENAME_CHILD_OK)), c.ok) << c.string;
        EXPECT_EQ(FrameIsShown(Child(FRIENDS_RENAME_CHILD_ERROR)), c.string != 0) << c.string;
        if (c.string) {
            EXPECT_EQ(Coded(Child(FRIENDS_RENAME_CHILD_ERROR)),
                      std::u16string(TextMakeCodedParams(c.string, {TextParamText(7, c.shown)})));
        }
    }
    // The filter belongs to the process, so it is taken away again before the next test runs.
    ConstFilterSetTrie(nullptr, 0, 0);
}

} // namespace GmFriendsWindowTestLocal
