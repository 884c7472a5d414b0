// The friend table as sequences of calls and posted replies, with the UI messages and
// requests each step makes: local records, the move of a local record to the server's
// categories, failed and odd replies, status, map and rename reports, the own status,
// reuse of ids, refused calls and short payloads. The table's invariants are checked
// after every test.
#include "Base/Rtl/Endian.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"
#include "Game/Friend/Friend.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace FriendTestLocal {

// A UI message as seen: its id and the words that matter for it.
struct Seen {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text;
    bool operator==(const Seen&) const = default;
};

// A request copied out of the observer's argument, so that tests can compare it after the call
// that made it has returned. An empty guid means the request carried none.
struct Sent {
    FriendRequestKind kind;
    std::u16string charName, friendName;
    std::vector<uint8_t> guid;
    uint32_t value;
    bool operator==(const Sent&) const = default;
};

// Points at the running test's m_seen and is null between tests; Recorder then passes everything
// on. The sent requests are a plain global instead, so SetUp empties them and tests clear them
// between steps.
std::vector<Seen>* s_seen;
std::vector<Sent> s_sent;

// Frame procedure of the fixture's frame. It keeps the friend messages and chat lines in order of
// arrival and leaves the rest to FrameDefProc, as it does everything below FRAME_MSG_EX, so the
// frame's own housekeeping still works.
int32_t Recorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!s_seen || hdr->msgId < FRAME_MSG_EX)
        return FrameDefProc(hdr, msg, result);
    Seen seen = {hdr->msgId, {}, {}};
    switch (hdr->msgId) {
        case UI_MSG_FRIEND_ADDED:
        case UI_MSG_FRIEND_REMOVED:
            // Both messages carry just the record's id. The number is copied, so it stays
            // comparable after a removed record is gone.
            seen.words.push_back(*(const uint32_t*)msg);
            break;
        case UI_MSG_FRIEND_FAILED:
            // Only the arrival of a failure is recorded; its words and text stay empty.
            break;
        case UI_MSG_FRIEND_RENAMED: {
            const FriendMsgRenamed* m = (const FriendMsgRenamed*)msg;
            seen.text = m->friendName;
            seen.words.push_back(m->error);
            break;
        }
        case UI_MSG_FRIEND_CHANGED: {
            const FriendMsgChanged* m = (const FriendMsgChanged*)msg;
            // The words are id, old category, old status, new category, new status. The new values
            // are read from the record during delivery, because later steps of a test may change
            // it. For example {b, 1, 4, 2, 4} is a friend (1) that became ignored (2) while its
            // status stayed unknown (4).
            seen.words = {m->record->id, m->previousCategory, m->previousStatus, m->record->category,
                          m->record->status};
            break;
        }
        case UI_MSG_CHAT_LINE: {
            uint32_t commType;
            const char16_t* text;
            // The payload is a 32-bit type and then a text pointer at offset 8, which leaves four
            // bytes of padding between them on a 64-bit build. The pieces are copied out by
            // offset, so a change in the message's layout has to be followed here.
            memcpy(&commType, msg, 4);
            memcpy(&text, (const uint8_t*)msg + 8, sizeof(text));
            seen.words.push_back(commType);
            seen.text = text;
            break;
        }
        default:
            return FrameDefProc(hdr, msg, result);
    }
    s_seen->push_back(seen);
    return 0;
}

// Installed as the request observer. Null names become empty strings and a missing GUID an empty
// vector, so expected values can be written without null cases.
void Observe(const FriendRequest& r) {
    Sent sent = {r.kind, r.charName ? r.charName : u"", r.friendName ? r.friendName : u"", {}, r.value};
    if (r.guid)
        sent.guid.assign(r.guid, r.guid + 16);
    s_sent.push_back(sent);
}

// Test GUIDs differ in the first byte alone. The fixed last byte keeps each of them distinct from
// the all-zero GUID.
std::vector<uint8_t> Guid(uint8_t first) {
    std::vector<uint8_t> g(16, 0);
    g[0] = first;
    g[15] = 0x5A;
    return g;
}

// Writes a name into a field of 20 little-endian UTF-16 units starting at byte offset at. Callers
// pass zeroed buffers, so a name of up to 19 units ends in a zero, while one of 20 fills the field
// and has no terminator.
void PutName(std::vector<uint8_t>* out, size_t at, const std::u16string& name) {
    for (size_t i = 0; i < name.size() && i < 20; ++i)
        StoreLe16(out->data() + at + 2 * i, name[i]);
}

// Posted payloads, as the network client writes them.
std::vector<uint8_t> Update(uint32_t error, uint32_t category, const std::vector<uint8_t>& guid,
                            const std::u16string& charName, const std::u16string& friendName) {
    // Error at 0, category at 4, GUID at 8, character name at 24, friend name at 64: 8 + 16 + 40 +
    // 40 = 104 bytes.
    std::vector<uint8_t> r(104, 0);
    StoreLe32(r.data(), error);
    StoreLe32(r.data() + 4, category);
    memcpy(r.data() + 8, guid.data(), 16);
    PutName(&r, 24, charName);
    PutName(&r, 64, friendName);
    return r;
}
std::vector<uint8_t> Rename(uint32_t error, const std::vector<uint8_t>& guid, const std::u16string& friendName) {
    // Error at 0, GUID at 4, the new friend name at 20: 4 + 16 + 40 = 60 bytes.
    std::vector<uint8_t> r(60, 0);
    StoreLe32(r.data(), error);
    memcpy(r.data() + 4, guid.data(), 16);
    PutName(&r, 20, friendName);
    return r;
}
std::vector<uint8_t> MapReport(const std::u16string& friendName, uint32_t mapId) {
    // The name fills bytes 0 to 39 and the map id 40 to 43; the last 12 bytes stay zero. There is
    // no GUID, so the friend name alone says whose map it is.
    std::vector<uint8_t> r(56, 0);
    PutName(&r, 0, friendName);
    StoreLe32(r.data() + 40, mapId);
    return r;
}
std::vector<uint8_t> Status(const std::vector<uint8_t>& guid, const std::u16string& friendName,
                            const std::u16string& charName, uint32_t status) {
    // GUID at 0, friend name at 16, character name at 56, status at 96, 100 bytes in all. The
    // friend name comes first here, the reverse of Update.
    std::vector<uint8_t> r(100, 0);
    memcpy(r.data(), guid.data(), 16);
    PutName(&r, 16, friendName);
    PutName(&r, 56, charName);
    StoreLe32(r.data() + 96, status);
    return r;
}

// Gives each test an emptied friend table, a frame that records UI messages and an observer that
// records requests. The table is global, so it is cleared on the way in and stopped on the way
// out.
class FriendTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure has to
        // be tested here before frames are created.
        if (HasFatalFailure())
            return;
        // Clearing comes before the recorders are connected, so whatever an earlier test left
        // behind cannot show up in this test's messages or requests.
        FriendClear();
        s_sent.clear();
        s_seen = &m_seen;
        FriendSetRequestObserver(Observe);
        m_frame = FrameCreate(0, 0, 0, Recorder, nullptr, nullptr);
        // The loop treats the friend messages as one run of ids from added to changed. A message
        // numbered outside that run needs its own subscription, as the chat line has.
        for (uint32_t id = UI_MSG_FRIEND_ADDED; id <= UI_MSG_FRIEND_CHANGED; ++id)
            FrameSubscribe(m_frame, id);
        FrameSubscribe(m_frame, UI_MSG_CHAT_LINE);
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        // The check runs twice: on the state the test left, which FriendStop is about to wipe, and
        // again on the emptied table.
        EXPECT_TRUE(FriendTableCheck()) << "the counts, free ids and tables agree with the records";
        FriendStop();
        EXPECT_TRUE(FriendTableCheck());
        m_log.reset();
        // Must happen before the base TearDown and before the fixture dies: m_seen is a member,
        // and a message delivered later would otherwise be written through a dangling pointer.
        s_seen = nullptr;
        FriendSetRequestObserver(nullptr);
        FrameTest::TearDown();
    }
    // Calls the handler directly, bypassing the event system, so payloads are processed even in
    // tests that never call FriendStart.
    static void Post(uint32_t code, const std::vector<uint8_t>& data) {
        FriendOnPosted(code, data.data(), (uint32_t)data.size());
    }
    // A record of a server category as the server's reply adds it; its id.
    uint32_t ServerRecord(uint32_t category, const std::u16string& friendName, const std::u16string& charName,
                          uint8_t guid) {
        // The names swap places here: this helper takes the friend name first, Update the
        // character name. A result of 0 means the record was not added, since 0 is never a valid
        // id.
        Post(38, Update(0, category, Guid(guid), charName, friendName));
        const FriendRecord* r = FriendGetByFriendName(friendName.c_str());
        return r ? r->id : 0;
    }
    static bool Logged(const char* part) {
        for (const std::string& line : g_logged)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<Seen> m_seen;
    uint32_t m_frame = 0;
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(FriendTest, ATradePartnerAddedTwiceIsOneRecord) {
    const FriendRecord* first = FriendAdd(u"Tess Char", u"Tess", FRIEND_CATEGORY_TRADE);
    ASSERT_TRUE(first);
    const FriendRecord* second = FriendAdd(u"Other", u"Tess", FRIEND_CATEGORY_TRADE);
    // The friend name decides what counts as the same record. The second call's character name
    // "Other" is therefore dropped, and only one added message is sent.
    EXPECT_EQ(first, second) << "the record with that friend name, unchanged";
    EXPECT_EQ(std::u16string(first->charName), u"Tess Char");
    // A local record starts with status 1, whereas one added by a server reply starts as unknown.
    EXPECT_EQ(first->status, 1u);
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_TRADE), 1u);
    EXPECT_EQ(m_seen, (std::vector<Seen>{{UI_MSG_FRIEND_ADDED, {first->id}, {}}}));
    EXPECT_TRUE(s_sent.empty()) << "local records ask nothing of the server";
}

TEST_F(FriendTest, OnlyTheCharacterNameOfAnIgnoredRecordIsIgnored) {
    ServerRecord(FRIEND_CATEGORY_IGNORED, u"Grim", u"Grim Char", 1);
    ServerRecord(FRIEND_CATEGORY_FRIEND, u"Pal", u"Pal Char", 2);
    FriendAdd(u"Met Char", u"Met", FRIEND_CATEGORY_PARTY);
    // "Grim" is the friend name of the ignored record and must not match; the other names belong
    // to records of other categories or to none.
    struct {
        const char16_t* name;
        bool ignored;
    } cases[] = {{u"Grim Char", true}, {u"Grim", false},     {u"Pal Char", false},
                 {u"Met Char", false}, {u"Stranger", false}, {nullptr, false}};
    // The label takes the first three units of the name, so each name in the table needs at least
    // three.
    for (const auto& c : cases)
        EXPECT_EQ(FriendIsIgnored(c.name), c.ignored) << (c.name ? std::string(c.name, c.name + 3) : "null");
}

TEST_F(FriendTest, APartyAcquaintanceMovedToFriendsComesBackWithTheReply) {
    const uint32_t id = FriendAdd(u"Mia Char", u"Mia", FRIEND_CATEGORY_PARTY)->id;
    m_seen.clear();
    FriendSetCategory(id, FRIEND_CATEGORY_FRIEND);
    // A local record has no GUID to send, so the request names the player; the value is the wanted
    // category, 1 for friend.
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_BY_NAME, u"Mia Char", u"Mia", {}, 1}}));
    EXPECT_EQ(m_seen, (std::vector<Seen>{{UI_MSG_FRIEND_REMOVED, {id}, {}}})) << "removed at once";
    EXPECT_FALSE(FriendGetByFriendName(u"Mia"));
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_PARTY), 0u);
    m_seen.clear();
    // The reply builds a new record. Nothing of the local one is left by then except its id on the
    // free list.
    Post(38, Update(0, 1, Guid(7), u"Mia Char", u"Mia"));
    const FriendRecord* back = FriendGetByFriendName(u"Mia");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->category, FRIEND_CATEGORY_FRIEND);
    EXPECT_EQ(back->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(back->id, id) << "the freed id comes back first";
    EXPECT_EQ(FriendGetByGuid(Guid(7).data()), back);
    EXPECT_EQ(m_seen, (std::vector<Seen>{{UI_MSG_FRIEND_ADDED, {id}, {}}}));
    // A server record moves by GUID and waits for the reply.
    s_sent.clear();
    FriendSetCategory(id, FRIEND_CATEGORY_IGNORED);
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_BY_GUID, u"", u"Mia", Guid(7), 2}}));
    EXPECT_EQ(FriendGet(id)->category, FRIEND_CATEGORY_FRIEND);
    s_sent.clear();
    FriendRemove(id);
    // Removal is the same request with category 0. The record stays until a reply with category 0
    // arrives, which this test never posts.
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_BY_GUID, u"", u"Mia", Guid(7), 0}}));
    EXPECT_TRUE(FriendGet(id));
}

TEST_F(FriendTest, AFailedRequestPrintsTheNoticeAndChangesNothing) {
    const uint32_t id = ServerRecord(FRIEND_CATEGORY_FRIEND, u"Bob", u"Bob Char", 3);
    m_seen.clear();
    // The category 0 in this reply would remove Bob if the error were 0; the error has to be
    // looked at first.
    Post(38, Update(36, 0, Guid(3), u"", u"Bob"));
    Post(38, Update(999, 0, Guid(3), u"", u"Bob")); // outside the notice table: no line
    const std::u16string line = TextMakeCodedParams(CommCliNoticeStringId(36), {TextParamText(7, u"Bob")});
    // The notice is printed before the failure message. Error 999 gives the failure message alone,
    // which makes three messages for two replies.
    EXPECT_EQ(m_seen, (std::vector<Seen>{{UI_MSG_CHAT_LINE, {COMM_TYPE_FRIEND}, line},
                                         {UI_MSG_FRIEND_FAILED, {}, {}},
                                         {UI_MSG_FRIEND_FAILED, {}, {}}}));
    ASSERT_TRUE(FriendGet(id));
    EXPECT_EQ(FriendGet(id)->category, FRIEND_CATEGORY_FRIEND);
}

TEST_F(FriendTest, RepliesWithoutErrorByCategory) {
    const uint32_t a = ServerRecord(FRIEND_CATEGORY_FRIEND, u"Ann", u"Ann Char", 1);
    const uint32_t b = ServerRecord(FRIEND_CATEGORY_FRIEND, u"Ben", u"Ben Char", 2);
    const uint32_t c = ServerRecord(FRIEND_CATEGORY_FRIEND, u"Cal", u"Cal Char", 3);
    m_seen.clear();
    Post(38, Update(0, 0, Guid(1), u"", u"Ann"));             // removes
    // The GUID in this reply is new to the table, so the record can only be found by its friend
    // name.
    Post(38, Update(0, 2, Guid(9), u"Ben New", u"Ben"));      // becomes ignored, new name and GUID
    Post(38, Update(0, 9, std::vector<uint8_t>(16, 0), u"Cal New", u"Cal")); // no category: names only
    Post(38, Update(0, 9, Guid(4), u"Dan", u"Dan"));          // unknown name, no category: nothing
    Post(38, Update(0, 0, Guid(5), u"Eve", u"Eve"));          // unknown name, removal: nothing
    // Cal's message shows the same category and status on both sides: a change of name alone is
    // also announced. Dan and Eve add no messages.
    EXPECT_EQ(m_seen, (std::vector<Seen>{{UI_MSG_FRIEND_REMOVED, {a}, {}},
                                         {UI_MSG_FRIEND_CHANGED, {b, 1, 4, 2, 4}, {}},
                                         {UI_MSG_FRIEND_CHANGED, {c, 1, 4, 1, 4}, {}}}));
    EXPECT_FALSE(FriendGet(a));
    EXPECT_EQ(FriendGetByCharName(u"Ben New"), FriendGet(b));
    EXPECT_FALSE(FriendGetByCharName(u"Ben Char"));
    EXPECT_EQ(FriendGetByGuid(Guid(9).data()), FriendGet(b));
    EXPECT_FALSE(FriendGetByGuid(Guid(2).data())) << "the old GUID is unlinked";
    EXPECT_EQ(FriendGetByGuid(Guid(3).data()), FriendGet(c)) << "a zero GUID keeps the known one";
    EXPECT_EQ(FriendGetByCharName(u"Cal New"), FriendGet(c));
    EXPECT_FALSE(FriendGetByFriendName(u"Dan"));
    EXPECT_FALSE(FriendGetByFriendName(u"Eve"));
    // Of three friends, Ann was removed and Ben moved to ignored, which leaves Cal.
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 1u);
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED), 1u);
}

TEST_F(FriendTest, ReportsOfStatusMapAndRename) {
    const uint32_t id = ServerRecord(FRIEND_CATEGORY_FRIEND, u"Fay", u"Fay Char", 6);
    m_seen.clear();
    // The report finds the record by GUID and also brings the current character name, which is how
    // "Fay Alt" gets into the table.
    Post(44, Status(Guid(6), u"Fay", u"Fay Alt", 2));
    Post(44, Status(Guid(6), u"Fay", u"Fay Alt", 7)); // above 3: not known
    Post(44, Status(Guid(8), u"Nobody", u"x", 1));    // not in the table
    Post(40, MapReport(u"Fay", 148));
    Post(40, MapReport(u"Nobody", 1));
    Post(39, Rename(0, Guid(6), u"Faye"));
    Post(39, Rename(5, Guid(6), u"Refused"));
    Post(39, Rename(0, Guid(1), u"Unknown"));
    // In order: status 4 to 2, status 2 to 4 for the out-of-range 7, the map report, then the
    // accepted rename, which sends a changed message followed by a renamed one. The refused rename
    // and the one for an unknown GUID still send their renamed message but change no record.
    EXPECT_EQ(m_seen, (std::vector<Seen>{{UI_MSG_FRIEND_CHANGED, {id, 1, 4, 1, 2}, {}},
                                         {UI_MSG_FRIEND_CHANGED, {id, 1, 2, 1, 4}, {}},
                                         {UI_MSG_FRIEND_CHANGED, {id, 1, 4, 1, 4}, {}},
                                         {UI_MSG_FRIEND_CHANGED, {id, 1, 4, 1, 4}, {}},
                                         {UI_MSG_FRIEND_RENAMED, {0}, u"Faye"},
                                         {UI_MSG_FRIEND_RENAMED, {5}, u"Refused"},
                                         {UI_MSG_FRIEND_RENAMED, {0}, u"Unknown"}}));
    const FriendRecord* r = FriendGet(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(r->mapId, 148u);
    EXPECT_EQ(std::u16string(r->friendName), u"Faye");
    EXPECT_EQ(FriendGetByFriendName(u"Faye"), r);
    EXPECT_FALSE(FriendGetByFriendName(u"Fay"));
    EXPECT_EQ(FriendGetByCharName(u"Fay Alt"), r);
    // Ignoring a friend forgets where it was.
    FriendSetCategory(id, FRIEND_CATEGORY_IGNORED);
    // The map is dropped as soon as the request is made; no reply has been posted yet.
    EXPECT_EQ(r->mapId, 0u);
    // Renames are asked for friends and ignored players only.
    FriendAdd(u"Tom", u"Tom", FRIEND_CATEGORY_TRADE);
    s_sent.clear();
    FriendRename(FriendGetByFriendName(u"Tom")->id, u"Tommy");
    FriendRename(id, u"Fae");
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_RENAME, u"", u"Fae", Guid(6), 0}}));
}

TEST_F(FriendTest, StopSendsStatusZeroAndStartForgetsTheOwnStatus) {
    FriendStart();
    FriendSetOwnStatus(2);
    EXPECT_EQ(FriendGetOwnStatus(), 2u);
    // 4 is the unknown status, which a record can hold but the player cannot choose. The refusal
    // is logged, and the request list below shows that nothing was sent for it.
    FriendSetOwnStatus(4); // refused
    EXPECT_EQ(FriendGetOwnStatus(), 2u);
    EXPECT_TRUE(Logged("status < FRIEND_STATUSES"));
    ServerRecord(FRIEND_CATEGORY_FRIEND, u"Gil", u"Gil", 1);
    FriendStop();
    EXPECT_EQ(s_sent, (std::vector<Sent>{{FRIEND_REQUEST_STATUS, u"", u"", {}, 2},
                                         {FRIEND_REQUEST_STATUS, u"", u"", {}, 0}}));
    EXPECT_FALSE(FriendGetByFriendName(u"Gil"));
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 0u);
    EXPECT_EQ(FriendGetOwnStatus(), FRIEND_STATUS_UNKNOWN) << "the table was emptied";
    FriendStart();
    EXPECT_EQ(FriendGetOwnStatus(), FRIEND_STATUS_UNKNOWN);
}

TEST_F(FriendTest, TheHandlerRunsOnlyWhileTheFriendCodeRuns) {
    ServerRecord(FRIEND_CATEGORY_FRIEND, u"Hal", u"Hal", 1);
    // Builds the event as the handler receives it, header and payload in one block, and sends it
    // through Dispatch. Unlike Post, this reaches the friend code only if its handler is
    // registered.
    auto post = [&](uint32_t status) {
        const std::vector<uint8_t> data = Status(Guid(1), u"Hal", u"Hal", status);
        std::vector<uint8_t> event(sizeof(EventPostMsg) + data.size());
        const EventPostMsg head = {FRIEND_POST_STATUS, 0, (uint32_t)data.size()};
        memcpy(event.data(), &head, sizeof(head));
        memcpy(event.data() + sizeof(head), data.data(), data.size());
        Dispatch(EVENT_POST, event.data(), (uint32_t)event.size());
    };
    post(1);
    EXPECT_EQ(FriendGetByFriendName(u"Hal")->status, FRIEND_STATUS_UNKNOWN) << "not started";
    FriendStart();
    // Added again after the start, so the test does not depend on whether FriendStart keeps
    // existing records.
    ServerRecord(FRIEND_CATEGORY_FRIEND, u"Hal", u"Hal", 1);
    post(3);
    EXPECT_EQ(FriendGetByFriendName(u"Hal")->status, 3u);
}

TEST_F(FriendTest, IdsAreReusedLastInFirstOut) {
    const uint32_t a = FriendAdd(u"A", u"A", 3)->id, b = FriendAdd(u"B", u"B", 3)->id, c = FriendAdd(u"C", u"C", 4)->id;
    EXPECT_TRUE(a && b && c) << "slot 0 is never used";
    EXPECT_TRUE(a != b && b != c && a != c);
    // The free ids form a stack: a is pushed, then c, so D gets c and E gets a. With the stack
    // empty, F gets an id not used before.
    FriendRemove(a);
    FriendRemove(c);
    EXPECT_EQ(FriendAdd(u"D", u"D", 3)->id, c);
    EXPECT_EQ(FriendAdd(u"E", u"E", 3)->id, a);
    const uint32_t f = FriendAdd(u"F", u"F", 3)->id;
    EXPECT_TRUE(f && f != a && f != b && f != c);
    // Written by who holds each id now, then sorted, because the test does not assume how a, b, c
    // and f compare.
    std::vector<std::pair<uint32_t, std::u16string>> expected = {{a, u"E"}, {b, u"B"}, {c, u"D"}, {f, u"F"}};
    std::sort(expected.begin(), expected.end());
    uint32_t cursor = 0;
    std::vector<std::pair<uint32_t, std::u16string>> order;
    while (const FriendRecord* r = FriendNext(&cursor))
        order.push_back({r->id, r->friendName});
    EXPECT_EQ(order, expected) << "by id";
    // Adding a name that exists replaces the record.
    static const uint8_t zero[16] = {};
    // B moves from the party category to the friend one, so of the four party records E, D and F
    // remain.
    FriendTableAdd(FRIEND_CATEGORY_FRIEND, 0, zero, u"B", u"");
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_PARTY), 3u);
    EXPECT_EQ(std::u16string(FriendGetByFriendName(u"B")->charName), u"B") << "the friend name stands in";
}

// A cleared table hands out its ids as a new one does: the walk follows the order in
// which the next list's records came, whatever the list before held.
TEST_F(FriendTest, AClearedTableWalksItsNextRecordsInTheirOrder) {
    static const uint8_t zero[16] = {};
    for (const char16_t* name : {u"P", u"Q", u"R", u"S"})
        FriendTableAdd(FRIEND_CATEGORY_FRIEND, 0, zero, name, u"");
    // Were the ids merely pushed back on the free stack, P to S with ids 1 to 4 would give X id 4,
    // Y id 3 and Z id 2, and the walk by id would return Z, Y, X.
    FriendClear();
    for (const char16_t* name : {u"X", u"Y", u"Z"})
        FriendTableAdd(FRIEND_CATEGORY_FRIEND, 0, zero, name, u"");
    uint32_t cursor = 0;
    std::vector<std::u16string> order;
    while (const FriendRecord* r = FriendNext(&cursor))
        order.push_back(r->friendName);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"X", u"Y", u"Z"}));
    EXPECT_TRUE(FriendTableCheck());
}

TEST_F(FriendTest, RefusedCallsAndShortPayloadsLeaveTheTableAlone) {
    EXPECT_FALSE(FriendAdd(u"", u"Name", FRIEND_CATEGORY_TRADE));
    EXPECT_FALSE(FriendAdd(u"Name", nullptr, FRIEND_CATEGORY_TRADE));
    EXPECT_FALSE(FriendAdd(u"Name", u"Name", 5));
    EXPECT_FALSE(FriendGet(0));
    EXPECT_FALSE(FriendGet(4000));
    // Id 77 is not in use, so none of these three calls may send a request.
    FriendSetCategory(77, 1);
    FriendRemove(77);
    FriendRename(77, u"x");
    EXPECT_TRUE(Logged("FriendAdd"));
    EXPECT_TRUE(Logged("FriendGet (id 4000)"));
    EXPECT_TRUE(s_sent.empty());
    // 20 bytes is shorter than all four payloads, the smallest being 56. If the 0xFF bytes were
    // read anyway, message 38 would show a nonzero error and leave a failure message in m_seen.
    for (uint32_t code : {38u, 39u, 40u, 44u})
        FriendOnPosted(code, std::vector<uint8_t>(20, 0xFF).data(), 20);
    FriendOnPosted(38, nullptr, 0);
    EXPECT_TRUE(Logged("posted message 38 of 20 bytes dropped"));
    EXPECT_TRUE(m_seen.empty());
    // A name field without a terminator is cut to 19 units.
    std::vector<uint8_t> full = Update(0, 1, Guid(1), u"", u"");
    // Fills all 20 units of the friend name, the last field of the payload. A reader looking for a
    // terminator would run past the end of the buffer.
    for (unsigned i = 0; i < 20; ++i)
        StoreLe16(full.data() + 64 + 2 * i, u'n');
    Post(38, full);
    EXPECT_TRUE(FriendGetByFriendName(u"nnnnnnnnnnnnnnnnnnn"));
    EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 1u);
}

} // namespace FriendTestLocal
