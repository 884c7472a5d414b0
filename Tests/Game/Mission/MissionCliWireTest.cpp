// The mission module's rows on a game connection: the server's bytes, encoded by the
// test peer's codec from its own copy of the tables, decoded by the message layer into
// the module's records; messages that break their rows (strings of their full room,
// counts above their maximum, ids the module does not know) end the connection before
// any handler sees them. Also the registry: each id on one row, each direction once.
// Also the fuzz target's seeds, made by the same encoder.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Engine/Map/Map.h"
#include "Fuzz/FuzzSession.h"
#include "Tests/Peers/GamePeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace MissionCliWireTestLocal {

using namespace MissionCliTestSupportLocal;
using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// The elements follow as fields of their own. Nothing here compares the number with them or with a
// row's maximum, which lets the tests build messages that are one element too long.
PeerField Count(uint32_t n) {
    PeerField count;
    count.w[0] = n;
    return count;
}
PeerField Raw(std::vector<uint8_t> bytes) {
    PeerField f;
    f.bytes = std::move(bytes);
    return f;
}
PeerField F32(float v) {
    PeerField f;
    memcpy(&f.w[0], &v, 4);
    return f;
}
// Both floats go into one field as bit patterns, since a pair is a single field of its row. For
// example, (1.5, -2.5) becomes the words 0x3FC00000 and 0xC0200000.
PeerField F32x2(float x, float y) {
    PeerField f;
    memcpy(&f.w[0], &x, 4);
    memcpy(&f.w[1], &y, 4);
    return f;
}

// A test's messages pass through Wire, which encodes them, and ReceiveBytes, which feeds them to a
// new connection. The module's state is not reset between two calls in one test, so a later
// Receive can show what an earlier, refused one left behind.
class MissionCliWireTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        if (HasFatalFailure())
            return;
        // The game commands are registered before a test opens a connection, so the message layer
        // knows the module's rows when bytes arrive.
        GcGameCmdRegister();
    }
    void TearDown() override {
        // The last connection goes before the commands it was decoding with are unregistered.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        GcGameCmdUnregister();
        MissionCliTest::TearDown();
    }
    static const MsgDesc* FindRow(uint32_t id) {
        const GcGameModuleRows* rows = MissionCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == id)
                return &rows->recvRows[i];
        return nullptr;
    }
    // Joins the encoded messages back to back with nothing between them, so the receiver has to
    // find each boundary from the rows. An empty encoding is reported with the message's id, but
    // the remaining messages are still encoded.
    static PeerBytes Wire(const std::vector<PeerMsg>& messages) {
        PeerBytes payload;
        for (const PeerMsg& m : messages) {
            const PeerBytes wire = GamePeer::Encode(m);
            EXPECT_FALSE(wire.empty()) << m.id;
            payload.insert(payload.end(), wire.begin(), wire.end());
        }
        return payload;
    }
    // Sends the bytes as one stream; false when the connection refused them.
    bool ReceiveBytes(PeerBytes payload) {
        // A refused connection cannot serve the next call, so the old one is dropped and a new one
        // opened each time.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        // Open receives a pointer to the payload, which is why it is taken by value and its data
        // and size are read afterwards.
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_context, &payload);
        // True means that the bytes were not refused, not that a handler ran: a message cut short
        // also gives true, as BrokenMessagesReachNoHandler shows.
        return MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_context) != 0;
    }
    bool Receive(const std::vector<PeerMsg>& messages) { return ReceiveBytes(Wire(messages)); }
    static uint32_t WordAt(const std::vector<uint8_t>& record, size_t offset) {
        uint32_t w = 0;
        memcpy(&w, record.data() + offset, 4);
        return w;
    }
    static std::u16string TextAt(const std::vector<uint8_t>& record, size_t offset) {
        return std::u16string((const char16_t*)(record.data() + offset));
    }

    MsgConn* m_conn = nullptr;
    uint8_t m_context[8] = {};
};

TEST_F(MissionCliWireTest, EveryIdIsRegisteredOnceInEachDirection) {
    const GcGameModuleRows* rows = MissionCliGetRows();
    std::vector<uint32_t> recv, send;
    for (uint32_t i = 0; i < rows->recvCount; ++i)
        recv.push_back(rows->recvRows[i].cmds[0]);
    for (uint32_t i = 0; i < rows->sendCount; ++i)
        send.push_back(rows->sendRows[i].cmds[0]);
    std::vector<uint32_t> wantRecv, wantSend;
    // The expected ids are unbroken ranges: 365 to 432 is 68 received messages, and 135 to 149 is
    // 15 sent ones. Comparing whole lists catches a gap, a duplicate and a wrong order at once, so
    // a new row has to extend these bounds.
    for (uint32_t id = 365; id <= 432; ++id)
        wantRecv.push_back(id);
    for (uint32_t id = 135; id <= 149; ++id)
        wantSend.push_back(id);
    EXPECT_EQ(recv, wantRecv) << "in the table's order";
    EXPECT_EQ(send, wantSend);
    for (uint32_t i = 0; i < rows->recvCount; ++i) {
        // A row that fails validation gives 0 here.
        EXPECT_NE(MsgDescValidate(rows->recvRows[i].cmds, rows->recvRows[i].count, MSG_RECV_MAX_FIELD_BYTES), 0u)
            << recv[i];
        // The peer's copy of the table, written apart from the client's, agrees field by field.
        const PeerDesc* peer = GamePeer::ServerRow(recv[i]);
        ASSERT_TRUE(peer) << recv[i];
        EXPECT_EQ(std::vector<uint32_t>(peer->cmds, peer->cmds + peer->count),
                  std::vector<uint32_t>(rows->recvRows[i].cmds, rows->recvRows[i].cmds + rows->recvRows[i].count))
            << recv[i];
    }
    for (uint32_t i = 0; i < rows->sendCount; ++i) {
        // The directions cross over: what the client sends is looked up in the peer's client rows,
        // and what it receives in the server rows. The pointer is asserted before its commands are
        // read.
        const PeerDesc* peer = GamePeer::ClientRow(send[i]);
        ASSERT_TRUE(peer) << send[i];
        EXPECT_EQ(std::vector<uint32_t>(peer->cmds, peer->cmds + peer->count),
                  std::vector<uint32_t>(rows->sendRows[i].cmds, rows->sendRows[i].cmds + rows->sendRows[i].count))
            << send[i];
    }
}

// The three messages depend on their order: 368 introduces tournament 77, 375 queues a match
// without naming a tournament, and 376 names 77 and 1, under which the match can then be read at
// index 0.
TEST_F(MissionCliWireTest, MatchRecordDecodesEveryFieldAtItsWidth) {
    std::vector<PeerField> tourn;
    for (uint32_t i = 0; i < 23; ++i)
        tourn.push_back(U32(i == 0 ? 77 : i));
    std::vector<PeerField> fields = {U32(0xBEEF), Text(u"Match"), Text(u"ABCDE")};
    // The seventeen values are all different and none is 0, so two swapped fields or one left
    // unset would show. The larger ones also have bits above the low byte, so a field cut to a
    // byte would not compare equal.
    for (uint32_t v : {0x1234u, 1u, 2u, 3u, 4u, 0x5678u, 0x9ABCu, 5u, 6u, 7u, 8u, 0xDEF0u, 0x1111u, 0x12345678u,
                       0x9ABCDEF0u, 0x0F0F0F0Fu, 0xEEu})
        fields.push_back(U32(v));
    ASSERT_TRUE(Receive({Msg(368, tourn), Msg(375, fields), Msg(376, {U32(77), U32(1), U32(9)})}));
    const MissionCliMatch* match = MissionCliTournGetMatch(77, 1, 0);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->a, 0xBEEFu);
    EXPECT_EQ(std::u16string(match->text), u"Match");
    EXPECT_EQ(std::u16string(match->tag), u"ABCD") << "a 6-character tag kept in 5 characters, terminated";
    // The record keeps signed words, so the value with its top bit set needs a cast to be listed;
    // the bits are the same.
    const int32_t want[] = {0x1234, 1, 2, 3, 4, 0x5678, 0x9ABC, 5, 6, 7, 8, 0xDEF0, 0x1111, 0x12345678,
                            (int32_t)0x9ABCDEF0, 0x0F0F0F0F, 0xEE};
    for (unsigned i = 0; i < 17; ++i)
        EXPECT_EQ(match->fields[i], want[i]) << "field " << i;
    EXPECT_EQ(match->sequence, 1u);
    std::vector<PeerField> full = fields;
    // Sixty-four characters fill the field's room and leave no place for a terminator, so the
    // message must be refused.
    full[1] = Text(std::u16string(64, u'x'));
    EXPECT_FALSE(Receive({Msg(375, full)})) << "a string of its full room";
    // A new connection accepts a 376 for 77 and 2. Had the refused match been queued, this message
    // would have filed it there, so the empty lookup proves that it was dropped before its
    // handler.
    EXPECT_TRUE(Receive({Msg(376, {U32(77), U32(2), U32(9)})}));
    EXPECT_FALSE(MissionCliTournGetMatch(77, 2, 0)) << "the refused match was never queued";
}

TEST_F(MissionCliWireTest, PassedOnBytesOfNoneAndOfTheirMaximum) {
    struct Seen {
        uint32_t words[4];
        std::u16string name;
        uint32_t value;
        std::vector<uint8_t> data;
    };
    // Static because the frame procedure is a lambda without captures, as a plain function pointer
    // requires. It is emptied at once, since it would keep its entries if the test ran again in
    // the same process.
    static std::vector<Seen> s_seen;
    s_seen.clear();
    const uint32_t frame = FrameCreate(0, 0, 0,
                                       [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
                                           if (hdr->msgId != UI_MSG_MISSION_391)
                                               return FrameDefProc(hdr, msg, result);
                                           const MissionCliMsg391& m = *(const MissionCliMsg391*)msg;
                                           // Everything is copied out during the call, including
                                           // the counted bytes, so the entries do not depend on
                                           // the message afterwards.
                                           s_seen.push_back({{m.words[0], m.words[1], m.words[2], m.words[3]},
                                                             m.name,
                                                             m.value,
                                                             std::vector<uint8_t>(m.data, m.data + m.bytes)});
                                           return 1;
                                       },
                                       nullptr, nullptr);
    FrameSubscribe(frame, UI_MSG_MISSION_391);
    // The head's bytes run from 1 to 16, which makes the byte order visible: the first word reads
    // 0x04030201 and the last 0x100F0E0D.
    std::vector<uint8_t> head(16), full(1024);
    for (unsigned i = 0; i < 16; ++i)
        head[i] = (uint8_t)(i + 1);
    // Multiplying by 7 modulo 256 gives 256 different values in a row before repeating, so a
    // shifted or shortened copy would not match.
    for (unsigned i = 0; i < 1024; ++i)
        full[i] = (uint8_t)(i * 7);
    ASSERT_TRUE(Receive({Msg(391, {Raw(head), Text(u"Name"), U32(0x4321), Count(0), Raw({})}),
                         Msg(391, {Raw(head), Text(u""), U32(1), Count(1024), Raw(full)})}));
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[0].words[0], 0x04030201u);
    EXPECT_EQ(s_seen[0].words[3], 0x100F0E0Du);
    EXPECT_EQ(s_seen[0].name, u"Name");
    EXPECT_EQ(s_seen[0].value, 0x4321u);
    EXPECT_TRUE(s_seen[0].data.empty());
    EXPECT_EQ(s_seen[1].data, full) << "travels unchanged";

    // One byte above the maximum of 1024. The connection refuses it, and the count of seen
    // messages staying at 2 shows that the frame was not called.
    std::vector<uint8_t> over(1025, 1);
    EXPECT_FALSE(Receive({Msg(391, {Raw(head), Text(u""), U32(1), Count(1025), Raw(over)})}));
    EXPECT_EQ(s_seen.size(), 2u);
}

TEST_F(MissionCliWireTest, RepeatedGroupsOfNoneAndOfTheirMaximum) {
    // 401: feat entries with 0 and 8 names; 9 is refused.
    auto head = [](uint32_t entry) {
        // The fourth value is the entry's index. The lookups below use the first (17), the third
        // (2) and this index; the second value takes no part in them.
        return std::vector<PeerField>{U32(17), U32(1), U32(2), U32(entry), U32(0xAABBCCDD), Text(u"Feat")};
    };
    std::vector<PeerField> none = head(0), eight = head(1), nine = head(2);
    none.push_back(Count(0));
    eight.push_back(Count(8));
    nine.push_back(Count(9));
    // One loop builds both lists: the eighth name, N7, is the last to enter the valid one, and N8
    // goes into the refused one alone.
    for (int i = 0; i < 9; ++i) {
        const std::u16string name = u"N" + std::u16string(1, (char16_t)(u'0' + i));
        if (i < 8)
            eight.push_back(Text(name));
        nine.push_back(Text(name));
    }
    ASSERT_TRUE(Receive({Msg(401, none), Msg(401, eight)}));
    const MissionCliFeatEntry* e0 = MissionCliFeatGet(17, 2, 0);
    const MissionCliFeatEntry* e1 = MissionCliFeatGet(17, 2, 1);
    ASSERT_TRUE(e0 && e1);
    EXPECT_EQ(e0->nameCount, 0u);
    EXPECT_EQ(e1->nameCount, 8u);
    EXPECT_EQ(std::u16string(e1->title), u"Feat");
    EXPECT_EQ(std::u16string(e1->names[0]), u"N0");
    EXPECT_EQ(std::u16string(e1->names[7]), u"N7");
    EXPECT_EQ(e1->value, 0xAABBCCDDu);
    EXPECT_FALSE(Receive({Msg(401, nine)}));
    // Entry 2 was named only in the refused message, so finding nothing there shows that no part
    // of it was stored.
    EXPECT_FALSE(MissionCliFeatGet(17, 2, 2));

    // 412: an observable match with two teams.
    std::vector<PeerField> match = {U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), Count(2)};
    // Team 1 sends 10 to 16 as its first seven values. The first is a set of bits: 10 is binary
    // 1010, so bit 0 is clear and bit 1 is set, giving 0 and 1 in words[1] and words[2]. The
    // second value, 11, lands in words[0], so the record's order differs from the wire's.
    for (int team = 0; team < 2; ++team) {
        for (int i = 0; i < 7; ++i)
            match.push_back(U32((uint32_t)(10 * team + i)));
        match.push_back(U32(0x7000u + (uint32_t)team));
        match.push_back(U32(9));
        match.push_back(Text(team ? u"Blue" : u"Red"));
    }
    // Message 413 carries no fields and follows the match; the view is looked up after both have
    // arrived.
    ASSERT_TRUE(Receive({Msg(412, match), Msg(413, {})}));
    const MissionCliObserveView* view = MissionCliObserveFind(1);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->teamCount, 2u);
    // The first value, 1, is the key used for the lookup and is not repeated in the head, so
    // head[0] holds the second value and head[4] the sixth.
    EXPECT_EQ(view->head[0], 2u);
    EXPECT_EQ(view->head[4], 6u);
    EXPECT_EQ(view->teams[1].words[0], 11u) << "the second byte";
    EXPECT_EQ(view->teams[1].words[1], 0u) << "bit 0 of the first byte (10)";
    EXPECT_EQ(view->teams[1].words[2], 1u) << "bit 1 of the first byte (10)";
    EXPECT_EQ(view->teams[1].words[8], 0x7001u);
    EXPECT_EQ(std::u16string(view->teams[0].name), u"Red");
    EXPECT_EQ(std::u16string(view->teams[1].name), u"Blue");

    // 414: sixteen stamp pairs; seventeen are refused.
    s_sent.clear();
    std::vector<PeerField> stamps = {Count(16)}, tooMany = {Count(17)};
    // Runs one step past the valid maximum, so both lists share their pairs and differ by the
    // seventeenth alone.
    for (uint32_t i = 0; i < 17; ++i) {
        if (i < 16) {
            stamps.push_back(U32(i));
            stamps.push_back(U32(0x1000 + i));
        }
        tooMany.push_back(U32(i));
        tooMany.push_back(U32(0x1000 + i));
    }
    ASSERT_TRUE(Receive({Msg(414, stamps)}));
    // Sixteen missions are queued but a single request goes out, for mission 0; the other fifteen
    // stay in the manifest's queue.
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{146});
    EXPECT_EQ(s_sent[0].Word(1), 0u) << "the first of sixteen queued missions";
    EXPECT_EQ(Ctx().manifest.queue.size(), 15u);
    EXPECT_FALSE(Receive({Msg(414, tooMany)}));
    // The list still holds the one request from before, so the refused message started nothing.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{146});
}

TEST_F(MissionCliWireTest, JoinAndRedirectFromTheWire) {
    PeerBytes serverTime(8);
    // The time travels as eight raw bytes with the low word first; together the two words are
    // 0x0123456789ABCDEF.
    StoreLe32(serverTime.data(), 0x89ABCDEF);
    StoreLe32(serverTime.data() + 4, 0x01234567);
    // The fourth value, 0xFFFFFFFF, is the district and is read back as -1, so its sign has to
    // survive the decoding.
    ASSERT_TRUE(Receive({Msg(419, {U32(12), U32(31), U32(MISSION_MAP_GAME), U32(0xFFFFFFFF), U32(17), U32(0), U32(4242),
                                   F32x2(1.5f, -2.5f), U32(2), U32(128), U32(3), Text(u"Hero"), Raw(serverTime)})}));
    EXPECT_EQ(MissionCliGetPlayerId(), 12u);
    EXPECT_EQ(MissionCliGetMissionId(), 31u);
    EXPECT_EQ(MissionCliGetDistrict(), -1);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 17u);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Hero");
    ASSERT_EQ(s_mapLoads.size(), 1u);
    EXPECT_EQ(s_mapLoads[0].x, 1.5f);
    EXPECT_EQ(s_mapLoads[0].y, -2.5f);
    EXPECT_EQ(s_mapLoads[0].spawn, 3u);
    const uint64_t server = 0x0123456789ABCDEFull;
    // The unsigned difference is turned into a signed one, so a clock slightly behind gives a
    // small negative number and not a huge positive one. The bound leaves room for time that
    // passes during the test: ten million units make a second.
    const int64_t skew = (int64_t)(MissionCliGetServerTime() - server);
    EXPECT_LE(skew < 0 ? -skew : skew, 10000000) << "within a second of the server's time";

    const std::vector<uint8_t> address = Address(6, 9130);
    ASSERT_TRUE(Receive({Msg(420, {Raw(address), U32(0xCAFE), U32(3), U32(44), U32(1), U32(0x99)})}));
    EXPECT_EQ(GcGetTerritory(), 3);
    EXPECT_EQ(Ctx().conn.serverKey, 0xCAFEu);
    EXPECT_EQ(Ctx().conn.missionId, 44u);
    EXPECT_EQ(Ctx().conn.instanceFlag, 1u);
    EXPECT_EQ(Ctx().conn.serverValue, 0x99u);
    // The address is compared as its 24 stored bytes, so it has to arrive unchanged.
    EXPECT_EQ(memcmp(Ctx().conn.address, address.data(), 24), 0);
}

TEST_F(MissionCliWireTest, BrokenMessagesReachNoHandler) {
    // The same encoded join is used twice: without its last byte, where it must do nothing, and
    // later whole, with bad bytes behind it.
    const PeerBytes join = Wire({Msg(408, {U32(1), U32(2), U32(0), U32(0), U32(0), U32(0)})});
    // Truncated: the message waits for its last byte and nothing is stored.
    ASSERT_TRUE(ReceiveBytes(PeerBytes(join.begin(), join.end() - 1)));
    // MISSIONS is one past the last mission id and is what a context reports before any join has
    // been handled.
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    // A name of its full room, then an id of no row: refused.
    EXPECT_FALSE(Receive({Msg(380, {Text(std::u16string(20, u'n'))})}));
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"");
    // The id is sent low byte first, so these two bytes are 0x01FF, above the last received id of
    // 432.
    PeerBytes unknown = {0xFF, 0x01}; // 511
    EXPECT_FALSE(ReceiveBytes(unknown));
    // Corrupt bytes after a good message leave the good one's effect and no other.
    PeerBytes mixed = join;
    // The added bytes begin with the id 0x7FFF, which also has no row. Messages are handled as
    // they are decoded, so the refusal comes after the join has taken effect and does not undo it.
    mixed.insert(mixed.end(), {0xFF, 0x7F, 1, 2, 3});
    EXPECT_FALSE(ReceiveBytes(mixed));
    EXPECT_EQ(MissionCliGetMissionId(), 2u);
}

TEST_F(MissionCliWireTest, AnEnvironmentFadeWithoutAMapIsIgnored) {
    // This is a precondition: with a map already present, the last check would say nothing about
    // the message.
    ASSERT_EQ(MapIsCreated(), 0);
    EXPECT_TRUE(Receive({Msg(398, {U32(1), U32(2), U32(500)})}));
    EXPECT_EQ(MapIsCreated(), 0);
}

// A map file id of 0 names no archive file: its map load is dropped (logged once), the
// join facts of the same message stand, and a map load after it goes on. Each case is a
// seed of the fuzz target, stored as the peer encodes it (QV_UPDATE_GOLDEN=1 with
// QV_SOURCE_DIR writes it anew).
TEST_F(MissionCliWireTest, AMapLoadOfFileZeroIsDroppedAndTheNextOneLoads) {
    // The two changes differ in the file id alone, so a different result can come from nothing
    // else.
    const PeerMsg change0 = Msg(404, {U32(0), F32x2(3, 4), U32(0), U32(7), U32(1), Raw(PeerBytes(8, 2))});
    const PeerMsg change = Msg(404, {U32(4242), F32x2(3, 4), U32(0), U32(7), U32(1), Raw(PeerBytes(8, 2))});
    // The join's file id is its seventh value, and its x is 1 where the changes have 3. Seeing 3
    // alone in the results therefore proves that the join's own load was dropped.
    const PeerMsg join0 = Msg(419, {U32(1), U32(31), U32(1), U32(0), U32(0), U32(0), U32(0), F32x2(1, 2), U32(0),
                                    U32(255), U32(0), Text(u"A"), Raw(PeerBytes(8, 1))});
    struct Case {
        const char* seed;
        std::vector<PeerMsg> msgs;
        std::vector<float> loadedX; // the map loads that went out, by their x
    } cases[] = {
        {"map-change-file-zero", {change0, change}, {3}},
        {"join-load-file-zero", {join0, change}, {3}},
        {nullptr, {change}, {3}},
    };
    // The root is needed on an ordinary run too, since the stored seeds are compared each time and
    // not only when they are written.
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    for (const Case& c : cases) {
        // Map loads are counted for one case at a time, while the mission context carries on
        // through all three; the mission id checked at the end was set by the second.
        s_mapLoads.clear();
        {
            // The capture lasts for this block, which covers the receiving. Any assertion raised
            // there becomes a test failure that names its case.
            AssertCapture capture;
            EXPECT_TRUE(Receive(c.msgs));
            for (const CapturedAssert& report : capture.Reports())
                ADD_FAILURE() << (c.seed ? c.seed : "4242") << ": " << report.expression;
        }
        std::vector<float> loadedX;
        for (const MissionCliMapLoad& load : s_mapLoads)
            loadedX.push_back(load.x);
        EXPECT_EQ(loadedX, c.loadedX) << (c.seed ? c.seed : "4242");
        // The case without a name is the control: it shows that a valid map load works alone, and
        // it has no stored file to compare.
        if (!c.seed)
            continue;
        PeerBytes seed = {0}; // no split positions, the map refused
        const PeerBytes payload = Wire(c.msgs);
        seed.insert(seed.end(), payload.begin(), payload.end());
        const std::string path = std::string(root) + "/Fuzz/corpus/MissionMsgs/" + c.seed;
        // Writing comes before the comparison, so an update run also reads back what it wrote. The
        // stream is a temporary and closes at the end of the statement, before the file is opened
        // for reading.
        if (getenv("QV_UPDATE_GOLDEN"))
            std::ofstream(path, std::ios::binary).write((const char*)seed.data(), (std::streamsize)seed.size());
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(PeerBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), seed) << path;
    }
    EXPECT_EQ(MissionCliGetMissionId(), 31u) << "the join of a dropped map load stands";
    EXPECT_TRUE(Logged("MissionCli: map load: file id 0"));
}

// Writes the fuzz target's seeds when QV_WRITE_FUZZ_SEEDS names the corpus folder.
TEST_F(MissionCliWireTest, FuzzSeeds) {
    // Without the variable the test is reported as skipped, so an ordinary run writes no files.
    const char* folder = getenv("QV_WRITE_FUZZ_SEEDS");
    if (!folder)
        GTEST_SKIP() << "QV_WRITE_FUZZ_SEEDS not set";
    const std::vector<std::vector<PeerMsg>> seeds = {
        {Msg(365, {U32(7)}), Msg(408, {U32(1), U32(2), U32(0), U32(3), U32(4), U32(0)})},
        {Msg(419, {U32(1), U32(900), U32(1), U32(0), U32(0), U32(1), U32(4242), F32x2(1, 2), U32(0), U32(255), U32(0),
                   Text(u"A"), Raw(PeerBytes(8, 1))}),
         Msg(404, {U32(4242), F32x2(3, 4), U32(0), U32(7), U32(1), Raw(PeerBytes(8, 2))})},
        {Msg(420, {Raw(PeerBytes(24, 3)), U32(1), U32(0xFE), U32(2), U32(1), U32(4)}), Msg(400, {U32(900)}),
         Msg(397, {})},
        {Msg(391, {Raw(PeerBytes(16, 5)), Text(u"x"), U32(1), Count(3), Raw({1, 2, 3})}), Msg(393, {}),
         Msg(411, {Text(u"\x0001")}), Msg(425, {U32(1)}), Msg(410, {U32(5)})},
    };
    // The number in the file name is the position in the list above, from seed0 to seed3.
    // Inserting a sequence in the middle would give the later ones new names, so add new ones at
    // the end.
    unsigned n = 0;
    for (const auto& seed : seeds) {
        PeerBytes payload = Wire(seed);
        std::vector<uint8_t> file = {0}; // no split positions
        file.insert(file.end(), payload.begin(), payload.end());
        // An existing file of the same name is replaced. The folder must already exist, because
        // opening the stream does not create it.
        std::ofstream(std::string(folder) + "/seed" + std::to_string(n++), std::ios::binary)
            .write((const char*)file.data(), (std::streamsize)file.size());
    }
}

} // namespace MissionCliWireTestLocal
