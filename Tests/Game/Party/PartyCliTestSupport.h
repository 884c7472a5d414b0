// PartyCliTestSupport: a party client of its own for each test (a fresh context in slot
// 19 of the test's event context), a recorder of the party and chat UI messages that
// keeps each payload's words and decodes its texts, the records the party and
// communication clients send, and the log lines.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Support/LogCapture.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PartyCliTestSupportLocal {

// A UI message as recorded: its id, the payload's words and its text (coded words).
struct UiSeen {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text;
    bool operator==(const UiSeen&) const = default;
};

// How a payload is read: n leading words, then optionally a text pointer.
struct UiShape {
    // Count of 32-bit words to read, which excludes the text pointer and any padding before it.
    unsigned words;
    bool text;        // a text pointer after the words (8-byte aligned)
    bool textFirst;   // a text pointer first, then the words (0x1000012b)
};

// A null pointer becomes the visible marker "<null>", so an expectation can tell it from an empty
// string.
inline std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

// Serves twice: SetUp subscribes the recorder to each key, and RecorderProc reads the payload by
// the value. An id added here is therefore recorded with no other change, but its shape must not
// exceed the real payload, because the reads are unchecked.
inline const std::map<uint32_t, UiShape>& Shapes() {
    static const std::map<uint32_t, UiShape> shapes = {
        {UI_MSG_PARTY_OWN, {2, false, false}},
        {UI_MSG_PARTY_PLAYER_VALUE, {3, false, false}},
        {UI_MSG_PARTY_OFFERS, {0, false, false}},
        {UI_MSG_PARTY_ENTER_RESULT, {1, true, false}},
        {UI_MSG_PARTY_QUEUED, {1, false, false}},
        {UI_MSG_PARTY_STATUS, {1, true, false}},
        {UI_MSG_PARTY_ALT_MODE, {1, false, false}},
        {UI_MSG_PARTY_HENCHMAN_ADDED, {1, false, false}},
        {UI_MSG_PARTY_HENCHMAN_REMOVED, {2, false, false}},
        {UI_MSG_PARTY_HENCHMEN_CLEARED, {1, false, false}},
        {UI_MSG_PARTY_HERO_ADDED, {1, false, false}},
        {UI_MSG_PARTY_HERO_REMOVED, {4, false, false}},
        {UI_MSG_PARTY_INVITED_1, {1, false, false}},
        {UI_MSG_PARTY_INVITED_2, {1, false, false}},
        {UI_MSG_PARTY_LEADER, {0, false, false}},
        {UI_MSG_PARTY_PLAYER_ADDED, {1, false, false}},
        {UI_MSG_PARTY_PLAYER_SET_0, {1, false, false}},
        {UI_MSG_PARTY_PLAYER_CLEAR_2, {1, false, false}},
        {UI_MSG_PARTY_PLAYER_CLEAR_0, {1, false, false}},
        {UI_MSG_PARTY_PLAYER_SET_2, {1, false, false}},
        {UI_MSG_PARTY_PLAYER_REMOVED, {2, false, false}},
        {UI_MSG_PARTY_PLAYER_FLAG_1, {1, false, false}},
        {UI_MSG_PARTY_LOCK, {1, false, false}},
        {UI_MSG_PARTY_468, {0, false, false}},
        {UI_MSG_PARTY_SECOND_RESULT, {1, true, false}},
        {UI_MSG_PARTY_NOTICE, {2, false, true}},
        {UI_MSG_PARTY_OVERVIEW, {0, false, false}},
        {UI_MSG_PARTY_READY_ALLOWED, {0, false, false}},
        {UI_MSG_PARTY_READY, {1, false, false}},
        {UI_MSG_PARTY_INVITATION_GONE, {2, false, false}},
        {UI_MSG_PARTY_VALUE, {2, false, false}},
        {UI_MSG_PARTY_MISSION_RESULT, {2, true, false}},
        {UI_MSG_PARTY_MINION_ADDED, {1, false, false}},
        {UI_MSG_PARTY_MINION_REMOVED, {2, false, false}},
        {UI_MSG_PARTY_INDEX_TEXT, {1, true, false}},
        {UI_MSG_CHAT_LINE, {1, true, false}},
        {UI_MSG_MISSION_TEXT, {0, false, true}},
        {0x10000146, {3, false, false}},
    };
    return shapes;
}

// Points at the running fixture's m_seen, since a frame procedure receives no fixture pointer.
// While it is null, messages go to the default procedure.
inline std::vector<UiSeen>* s_seen;

inline int32_t RecorderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const auto shape = Shapes().find(hdr->msgId);
    // Ids below FRAME_MSG_EX are the frame's own messages and need the default handling.
    if (hdr->msgId < FRAME_MSG_EX || shape == Shapes().end() || !s_seen)
        return FrameDefProc(hdr, msg, result);
    // A null payload still gives a record, with no words and an empty text rather than "<null>".
    UiSeen seen = {hdr->msgId, {}, {}};
    const uint8_t* p = (const uint8_t*)msg;
    if (p && shape->second.textFirst) {
        const char16_t* text;
        memcpy(&text, p, sizeof(text));
        seen.text = Coded(text);
        p += sizeof(text);
    }
    for (unsigned i = 0; p && i < shape->second.words; ++i) {
        uint32_t w;
        memcpy(&w, p + 4 * i, 4);
        seen.words.push_back(w);
    }
    if (p && shape->second.text) {
        // Rounds the end of the words up to the pointer's 8-byte alignment: one word gives (4 + 7)
        // & ~7 = 8, two words also give 8, and three would give 16.
        const size_t at = (4 * shape->second.words + 7) & ~(size_t)7;
        const char16_t* text;
        memcpy(&text, p + at, sizeof(text));
        seen.text = Coded(text);
    }
    // The record owns copies of the words and text, so it stays comparable after the sender's
    // payload is gone.
    s_seen->push_back(seen);
    return 0;
}

// The bytes hold the whole record including its id, so Word(0) equals id and the first field is
// Word(1).
struct SentRecord {
    uint32_t id;
    std::vector<uint8_t> bytes;
    uint32_t Word(unsigned index) const {
        uint32_t w = 0;
        // A word must fit completely: with 10 bytes, index 1 ends at 8 and is read, while index 2
        // would end at 12 and yields 0. Check bytes.size() where a real 0 must be told from a
        // missing word.
        if (4 * index + 4 <= bytes.size())
            memcpy(&w, bytes.data() + 4 * index, 4);
        return w;
    }
};
inline std::vector<SentRecord> s_partySent;
// Observes both the party and the communication client, so one list keeps the order of sends
// across the two. The record must have at least 4 bytes, as the id is read without a check.
inline void RecordSent(uint32_t bytes, const void* record) {
    SentRecord sent;
    memcpy(&sent.id, record, 4);
    sent.bytes.assign((const uint8_t*)record, (const uint8_t*)record + bytes);
    s_partySent.push_back(sent);
}

class PartyCliTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // tested for here before the context slots are used.
        if (HasFatalFailure())
            return;
        // The context already in the slot is destroyed first, because overwriting the slot would
        // lose the pointer to it.
        PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
        PropContextSetSlot(PROP_SLOT_PARTY, PartyCliContextCreate());
        s_partySent.clear();
        s_seen = &m_seen;
        PartyCliSetSendObserver(RecordSent);
        CommCliSetSendObserver(RecordSent);
        m_frame = FrameCreate(0, 0, 0, RecorderProc, nullptr, nullptr);
        for (const auto& shape : Shapes())
            FrameSubscribe(m_frame, shape.first);
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        // m_seen dies with this fixture, so the global must not outlast it; messages raised during
        // the remaining teardown are not recorded.
        s_seen = nullptr;
        PartyCliSetSendObserver(nullptr);
        CommCliSetSendObserver(nullptr);
        // Drops a status table a test may have installed, so that it does not carry over into the
        // next test.
        PartyCliSetStatusTable(nullptr);
        CommCliResetSent();
        PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
        // Clears the slot before the base teardown runs, so nothing there finds the destroyed
        // context.
        PropContextSetSlot(PROP_SLOT_PARTY, nullptr);
        FrameTest::TearDown();
    }

    static PartyCliContext& Ctx() { return *PartyCliGetContext(); }
    // A message of integer fields (its host record is the id and 32-bit words) handed
    // to its row's handler.
    static void Deliver(uint32_t id, std::initializer_list<uint32_t> words = {}) {
        // The braces make a one-element vector holding the id; parentheses would make id zeros.
        // Deliver(458, {7, 3, 0}) thus hands over the words 458, 7, 3, 0.
        std::vector<uint32_t> record = {id};
        record.insert(record.end(), words);
        DeliverRecord(record.data());
    }
    // Finds the row whose first command word equals the record's id and calls its handler
    // directly, without any network decoding. The record must already have the layout that handler
    // expects.
    static void DeliverRecord(const void* record) {
        const uint32_t id = *(const uint32_t*)record;
        const GcGameModuleRows* rows = PartyCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == id) {
                // A handler result other than 1 fails the test but does not stop it, so later
                // expectations still run.
                EXPECT_EQ(rows->recvRows[i].dispatch(record, nullptr), 1u) << id;
                return;
            }
        ADD_FAILURE() << "no row " << id;
    }
    static std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const SentRecord& s : s_partySent)
            ids.push_back(s.id);
        return ids;
    }
    static bool Logged(const char* part) {
        for (const std::string& line : g_logged)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    // A party built by 465 ... 466 with these players.
    static void Build(uint32_t party, std::initializer_list<uint32_t> players) {
        // The players are added between the opening 465 and the closing 466, in list order; an
        // empty list sends just those two.
        Deliver(465, {party});
        for (uint32_t player : players)
            Deliver(458, {party, player, 0});
        Deliver(466, {party});
    }
    // Returned by mutable reference, so a test can clear what earlier steps recorded before it
    // checks the next one.
    std::vector<UiSeen>& Seen() { return m_seen; }
    std::vector<uint32_t> SeenIds() const {
        std::vector<uint32_t> ids;
        for (const UiSeen& s : m_seen)
            ids.push_back(s.id);
        return ids;
    }

    std::vector<UiSeen> m_seen;
    uint32_t m_frame = 0;
    std::unique_ptr<LogCapture> m_log;
};

} // namespace PartyCliTestSupportLocal
