// Message connections without a socket: the server's side is the peer's codec and
// cipher fed by hand. Records rebuilt from peer-encoded messages in any split, the
// repeated item, limits and receive errors, the handshake records (a key reply cut
// anywhere), send-side reports that drop a message whole, the send buffer's flush
// points, the traffic counters and the player table.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgConnTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace MsgConnTestLocal {

namespace {

// Wraps one value as a scalar field. Only w[0] is set, so the other members keep PeerField's
// defaults.
PeerField W(uint32_t value) {
    PeerField f;
    f.w[0] = value;
    return f;
}
PeerField B(PeerBytes bytes) {
    PeerField f;
    f.bytes = std::move(bytes);
    return f;
}
PeerField T(std::u16string text) {
    PeerField f;
    f.text = std::move(text);
    return f;
}
// Pairs an id with its fields in row order. A repeated item is written flat: its count first, then
// the fields of each item one after another.
PeerMsg M(uint32_t id, std::vector<PeerField> fields) {
    return PeerMsg{id, std::move(fields)};
}

// One random message of every row but the two send-buffer rows, items capped.
std::vector<PeerMsg> SmallCorpus(uint32_t seed) {
    // A fixed seed repeats the same messages on each run, so a failing split offset can be
    // reproduced.
    std::mt19937 rng(seed);
    std::vector<PeerMsg> msgs;
    // cmds[0] holds the row's message id, so the test below 20 leaves out rows 20 and 21. Their
    // 1458 and 1459 data bytes would make the split test, which feeds the stream once per offset,
    // far slower.
    for (const PeerTestChannel::Row& row : PeerTestChannel::kRows)
        if (row.cmds[0] < 20)
            msgs.push_back(PeerRandomMsg(rng, PeerDesc{row.cmds, row.count}, 3));
    return msgs;
}

std::vector<std::string> s_logged;
// Narrows by cutting each unit to its low byte, which keeps ASCII text searchable. Lines are
// appended, so a test clears s_logged before it adds the sink.
void LogSink(int, const char16_t* text) {
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back((char)*p);
    s_logged.push_back(narrow);
}

class MsgConnOffline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ("", PeerCryptError());
        PeerTestChannel::Register(TestDispatch);
    }
    void TearDown() override {
        // The connections go before the channel is unregistered, so no tracked one outlives the
        // protocol it was created on.
        for (MsgConn* mc : m_conns)
            MsgConnDestroy(mc, false, 0);
        PeerTestChannel::Unregister();
    }
    // Hands mc to TearDown for destruction and returns it for use in the same expression. Null
    // passes through without being stored.
    MsgConn* Track(MsgConn* mc) {
        if (mc)
            m_conns.push_back(mc);
        return mc;
    }
    // mc must have been tracked, because erasing the end iterator is undefined. Taking it off the
    // list keeps TearDown from destroying it a second time.
    void Drop(MsgConn* mc) {
        m_conns.erase(std::find(m_conns.begin(), m_conns.end(), mc));
        MsgConnDestroy(mc, false, 0);
    }
    // Feeds the half-open range from..to, so equal bounds hand over an empty block. The context is
    // a fixed address inside m_server, and a test may assign a new CConnContext between feeds.
    uint32_t Feed(MsgConn* mc, const PeerBytes& bytes, size_t from, size_t to) {
        return MsgConnReceive(mc, bytes.data() + from, (uint32_t)(to - from), &m_server.context);
    }

    COfflineServer m_server;
    std::vector<MsgConn*> m_conns;
};

} // namespace

// Sends twenty random messages of each row, shuffled, down one connection in a single block.
// Mixing the rows matters because the expected records are built in one buffer carried over from
// message to message.
TEST_F(MsgConnOffline, PeerEncodedMessagesOfEveryRowRebuildTheirRecords) {
    std::mt19937 rng(7);
    std::vector<PeerMsg> msgs;
    for (int round = 0; round < 20; ++round)
        for (const PeerTestChannel::Row& row : PeerTestChannel::kRows)
            msgs.push_back(PeerRandomMsg(rng, PeerDesc{row.cmds, row.count}));
    std::shuffle(msgs.begin(), msgs.end(), rng);
    MsgConn* mc = Track(m_server.CreateEncrypted());
    ASSERT_NE(nullptr, mc);
    const PeerBytes cipher = m_server.Encrypt(EncodeAll(msgs));
    EXPECT_EQ(1u, Feed(mc, cipher, 0, cipher.size()));
    EXPECT_EQ(ExpectedRecords(msgs), m_server.context.sink.records);
}

// The ciphertext is made once and replayed to a fresh connection for each offset, so the server's
// ciphers need no reset. A cut can fall inside an id, a count, a string or between messages, and
// must not change the records.
TEST_F(MsgConnOffline, ASplitAtAnyOffsetOrEveryByteRebuildsTheSameRecords) {
    const std::vector<PeerMsg> msgs = SmallCorpus(11);
    const std::vector<PeerBytes> expected = ExpectedRecords(msgs);
    const PeerBytes cipher = m_server.Encrypt(EncodeAll(msgs)); // every connection has the same key
    // Both ends are included: at 0 the first block is empty and at cipher.size() the second is. An
    // empty block must be accepted with result 1.
    for (size_t split = 0; split <= cipher.size(); ++split) {
        // The sink appends, so without a new context the records of the previous offset would
        // still be there.
        m_server.context = CConnContext();
        MsgConn* mc = Track(m_server.CreateEncrypted());
        ASSERT_EQ(1u, Feed(mc, cipher, 0, split));
        ASSERT_EQ(1u, Feed(mc, cipher, split, cipher.size()));
        ASSERT_EQ(expected, m_server.context.sink.records) << "split at " << split;
        Drop(mc);
    }
    m_server.context = CConnContext();
    MsgConn* mc = Track(m_server.CreateEncrypted());
    // Here the parser has to keep its state across each byte of the stream, not just across one
    // cut.
    for (size_t at = 0; at < cipher.size(); ++at)
        ASSERT_EQ(1u, Feed(mc, cipher, at, at + 1));
    EXPECT_EQ(expected, m_server.context.sink.records);
}

// Each message arrives as its own block and must be dispatched at once. A parser that waited for
// the next message's bytes to close a trailing array or string would be one record behind.
TEST_F(MsgConnOffline, ABlockEndingOnAMessageBoundaryLeavesNothingOpen) {
    const std::vector<PeerMsg> msgs = SmallCorpus(5);
    MsgConn* mc = Track(m_server.CreateEncrypted());
    for (size_t k = 0; k < msgs.size(); ++k) {
        // Successive Encrypt calls continue one keystream, matching the single connection that
        // receives them all.
        const PeerBytes cipher = m_server.Encrypt(EncodeAll({msgs[k]}));
        ASSERT_EQ(1u, Feed(mc, cipher, 0, cipher.size()));
        ASSERT_EQ(k + 1, m_server.context.sink.records.size()) << "message " << msgs[k].id;
    }
    EXPECT_EQ(ExpectedRecords(msgs), m_server.context.sink.records);
}

TEST_F(MsgConnOffline, RepeatedItemsParseExactlyTheirCountThenTheNextMessage) {
    // Builds message 10 with its item count k followed by k one-value items. The mask keeps the
    // values within 0 to 255.
    auto items = [](uint32_t k) {
        std::vector<PeerField> fields = {W(k)};
        for (uint32_t i = 0; i < k; ++i)
            fields.push_back(W(i & 0xFF));
        return M(10, fields);
    };
    const PeerMsg next = M(14, {W(0xC0FFEE)});
    // Message 9 with two items, each a value, an element count, an array and a string. The first
    // array has count 2 and four bytes, so its elements take two bytes; the second has count 0 and
    // no bytes.
    const PeerMsg nested =
        M(9, {W(77), W(2), W(0x1234), W(2), B({1, 2, 3, 4}), T(u"ab"), W(0xFFFF), W(0), B({}), T(u"123456789")});
    // The zero-item message stands alone, so it must complete on its count with nothing after it.
    // In the other cases, reading one item too many or too few would garble the message that
    // follows.
    const std::vector<std::vector<PeerMsg>> cases = {
        {items(0)}, {items(1), next}, {items(MSG_FIELD_MAX_STRUCT_COUNT), next}, {nested, next}};
    for (const std::vector<PeerMsg>& msgs : cases) {
        m_server.context = CConnContext();
        MsgConn* mc = Track(m_server.CreateEncrypted());
        const PeerBytes cipher = m_server.Encrypt(EncodeAll(msgs));
        EXPECT_EQ(1u, Feed(mc, cipher, 0, cipher.size()));
        EXPECT_EQ(ExpectedRecords(msgs), m_server.context.sink.records) << "first id " << msgs[0].fields[0].w[0];
        Drop(mc);
        // The next connection starts at the beginning of the keystream, so the server's side has
        // to go back there too.
        m_server.ResetCiphers();
    }
}

// Feeds one message at or past a limit, then a valid one on the same connection. After an error
// the second must be refused without a dispatch; after the accepted case it must arrive as usual.
TEST_F(MsgConnOffline, LimitsAndErrorsStopReceivingForGood) {
    // The string slot has 138 units including the terminator, so 137 characters just fit and 138
    // do not.
    const std::u16string units137(137, u'x'), units138(138, u'y');
    // Plain bytes written by hand, for ids without a row and for counts that no items follow. An
    // id takes two bytes, low byte first.
    auto raw = [](std::initializer_list<uint8_t> bytes) { return PeerBytes(bytes); };
    auto wire = [](const PeerMsg& msg) { return EncodeAll({msg}); };
    struct Case {
        const char* name;
        PeerBytes plain;
        uint32_t error; // 0: accepted
        // Index of the record whose handler refuses; (size_t)-1 refuses none.
        size_t refuseAt;
    };
    // Array counts are in elements: 49 words go with 196 bytes, four to a word. In the raw message
    // 9, the bytes 1, 0, 0, 0 are the first field and 5 is the item count, which must be refused
    // before an item arrives.
    const Case cases[] = {
        {"string of 137 units in 138", wire(M(7, {T(units137)})), 0, (size_t)-1},
        {"string of 138 units in 138", wire(M(7, {T(units138)})), MSGCONN_ERROR_RANGE, (size_t)-1},
        {"byte array above its maximum", wire(M(4, {W(9), B(PeerBytes(9, 1)), W(0)})), MSGCONN_ERROR_RANGE, (size_t)-1},
        {"word array above its maximum", wire(M(6, {W(49), B(PeerBytes(196, 2))})), MSGCONN_ERROR_RANGE, (size_t)-1},
        {"item count above its maximum", raw({9, 0, 1, 0, 0, 0, 5}), MSGCONN_ERROR_RANGE, (size_t)-1},
        {"many items above their maximum", raw({10, 0, 129}), MSGCONN_ERROR_RANGE, (size_t)-1},
        {"id beyond the table", raw({99, 0, 1, 2, 3, 4}), MSGCONN_ERROR_UNKNOWN_ID, (size_t)-1},
        {"id inside the table without a row", raw({13, 0}), MSGCONN_ERROR_UNKNOWN_ID, (size_t)-1},
        {"id 0", raw({0, 0}), MSGCONN_ERROR_UNKNOWN_ID, (size_t)-1},
        {"handler refusing", wire(M(14, {W(5)})), MSGCONN_ERROR_HANDLER, 0},
    };
    const PeerBytes after = wire(M(14, {W(6)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.ResetCiphers();
        m_server.context = CConnContext();
        m_server.context.sink.refuseAt = c.refuseAt;
        MsgConn* mc = Track(m_server.CreateEncrypted());
        s_logged.clear();
        // The sink is installed for the first feed alone, so the line count checked below covers
        // just the report of the error itself.
        ASSERT_TRUE(LogAddSink(LogSink));
        const PeerBytes first = m_server.Encrypt(c.plain);
        const uint32_t result = Feed(mc, first, 0, first.size());
        LogRemoveSink(LogSink);
        EXPECT_EQ(c.error ? 0u : 1u, result);
        EXPECT_EQ(c.error, MsgConnGetRecvError(mc));
        // The sink stores a record before it refuses it, so this is 1 for the refusing handler.
        // Comparing with this count instead of 0 lets one check cover all the error cases.
        const size_t dispatched = m_server.context.sink.records.size();
        const PeerBytes second = m_server.Encrypt(after);
        EXPECT_EQ(c.error ? 0u : 1u, Feed(mc, second, 0, second.size()));
        if (!c.error) {
            ASSERT_EQ(2u, m_server.context.sink.records.size());
            const PeerBytes& record = m_server.context.sink.records[0];
            // The record holds a four-byte id and then 137 two-byte units, so the terminator sits
            // at offsets 278 and 279. Joining both bytes with OR checks them together.
            EXPECT_EQ(0, record[4 + 2 * 137] | record[4 + 2 * 137 + 1]) << "terminated";
            continue;
        }
        EXPECT_EQ(dispatched, m_server.context.sink.records.size()) << "nothing more is dispatched";
        ASSERT_EQ(1u, s_logged.size());
        EXPECT_NE(std::string::npos, s_logged[0].find("MsgConn")) << s_logged[0];
        EXPECT_NE(std::string::npos, s_logged[0].find("error " + std::to_string(c.error))) << s_logged[0];
        // The first plain byte is the low byte of the id. It equals the whole id here because the
        // ids used are below 256.
        EXPECT_NE(std::string::npos, s_logged[0].find("message " + std::to_string(c.plain[0]))) << s_logged[0];
    }
}

// The id next to the test protocol has no registration, and creation must answer with null.
TEST_F(MsgConnOffline, CreateNeedsARegisteredProtocol) {
    EXPECT_EQ(nullptr, MsgConnCreate(nullptr, PEER_TEST_PROTOCOL + 1, TestNotify, 0, nullptr, 0, nullptr));
}

// The key reply travels in plain and the ciphertext follows it in the same stream. Cuts below 22
// fall inside the reply; from 22 on, the first block completes the handshake and any bytes behind
// the reply must already be decrypted as messages.
TEST_F(MsgConnOffline, AKeyReplyCutAnywhereCompletesTheHandshake) {
    const std::vector<PeerMsg> msgs = {M(14, {W(1)}), M(7, {T(u"hello")}), M(11, {})};
    PeerBytes block = COfflineServer::KeyReply();
    // The keystream starts with the first byte after the reply, so the reply itself must not pass
    // through Encrypt.
    const PeerBytes cipher = m_server.Encrypt(EncodeAll(msgs));
    block.insert(block.end(), cipher.begin(), cipher.end());
    for (size_t split = 0; split <= block.size(); ++split) {
        m_server.context = CConnContext();
        MsgConn* mc = Track(m_server.CreateConn());
        ASSERT_EQ(1u, Feed(mc, block, 0, split)) << split;
        ASSERT_EQ(1u, Feed(mc, block, split, block.size())) << split;
        EXPECT_EQ(MSGCONN_MODE_ENCRYPTED, MsgConnGetMode(mc));
        // Code 0 reports the completed handshake, and it must come exactly once however the reply
        // was cut.
        EXPECT_EQ(std::vector<uint32_t>{0}, m_server.context.notify.codes);
        ASSERT_EQ(ExpectedRecords(msgs), m_server.context.sink.records) << "split at " << split;
        Drop(mc);
    }
}

TEST_F(MsgConnOffline, RefusedHandshakeRecordsFailWithoutNotifying) {
    PeerBytes n(20, 0x11);
    // Builds a record whose length byte counts the two header bytes too: record(1, 21) is the
    // header and 19 filler bytes. Lengths under 2 cannot be built this way and are written out in
    // the table.
    auto record = [&](uint8_t type, uint8_t length) {
        PeerBytes r = {type, length};
        while (r.size() < length)
            r.push_back(0x22);
        return r;
    };
    // A key reply must be exactly 22 bytes long, so 21 and 23 both fail. An error record needs at
    // least 6, two for the header and four for the code.
    const struct {
        const char* name;
        PeerBytes block;
    } cases[] = {
        {"type 0", record(0, 22)},          {"type 3", record(3, 22)},          {"type 255", record(255, 6)},
        {"key reply of 21", record(1, 21)}, {"key reply of 23", record(1, 23)}, {"error record of 5", record(2, 5)},
        {"length 0", {1, 0, 1, 2, 3}},      {"length 1", {1, 1, 1, 2, 3}},
    };
    for (const auto& c : cases)
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bytewise ? " byte by byte" : ""));
            m_server.context = CConnContext();
            MsgConn* mc = Track(m_server.CreateConn());
            uint32_t result = 1;
            if (bytewise)
                for (size_t at = 0; at < c.block.size() && result; ++at)
                    result = Feed(mc, c.block, at, at + 1);
            else
                result = Feed(mc, c.block, 0, c.block.size());
            EXPECT_EQ(0u, result);
            EXPECT_TRUE(m_server.context.notify.codes.empty());
            // A well-formed reply after the refusal must not revive the connection, so the mode
            // stays at handshake.
            const PeerBytes reply = COfflineServer::KeyReply();
            EXPECT_EQ(0u, Feed(mc, reply, 0, reply.size())) << "refused for good";
            EXPECT_EQ(MSGCONN_MODE_HANDSHAKE, MsgConnGetMode(mc));
            Drop(mc);
        }
}

TEST_F(MsgConnOffline, AnErrorRecordNotifiesItsCodeAndFails) {
    // The code is read low byte first from offset 2, so 78 56 34 12 gives 0x12345678. The second
    // record is three bytes longer, and those bytes must not alter the code.
    const PeerBytes records[] = {{2, 6, 0x78, 0x56, 0x34, 0x12}, {2, 9, 0x78, 0x56, 0x34, 0x12, 9, 9, 9}};
    for (const PeerBytes& r : records) {
        m_server.context = CConnContext();
        MsgConn* mc = Track(m_server.CreateConn());
        // TestNotify returns 1 here, yet the feed must fail: the owner's answer does not rescue a
        // connection that got an error record.
        EXPECT_EQ(0u, Feed(mc, r, 0, r.size()));
        EXPECT_EQ(std::vector<uint32_t>{0x12345678}, m_server.context.notify.codes);
        const PeerBytes reply = COfflineServer::KeyReply();
        EXPECT_EQ(0u, Feed(mc, reply, 0, reply.size()));
        Drop(mc);
    }
}

// The owner returns 0 to the code 0 notification. The message that follows in the same block must
// then stay undispatched, although the key is already known.
TEST_F(MsgConnOffline, AnOwnerRefusingTheHandshakeFailsTheConnection) {
    m_server.context.notify.result = 0;
    MsgConn* mc = Track(m_server.CreateConn());
    PeerBytes block = COfflineServer::KeyReply();
    const PeerBytes cipher = m_server.Encrypt(EncodeAll({M(14, {W(1)})}));
    block.insert(block.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(0u, Feed(mc, block, 0, block.size()));
    EXPECT_EQ(std::vector<uint32_t>{0}, m_server.context.notify.codes);
    EXPECT_TRUE(m_server.context.sink.records.empty());
}

// Tries both send forms during the handshake. They must be discarded, not queued: queued messages
// would push the last count above the 6 bytes of the one send made after the reply.
TEST_F(MsgConnOffline, SendsBeforeTheKeyReplyAreDropped) {
    MsgConn* mc = Track(m_server.CreateConn());
    const PeerMsg msg = M(14, {W(42)});
    const PeerBytes record = PeerPackedRecord(TestDesc(14), msg);
    MsgConnSendPacked(mc, (uint32_t)record.size(), record.data());
    const std::vector<uintptr_t> words = PeerWords(TestDesc(14), msg);
    MsgConnSend(mc, words.data(), (uint32_t)words.size());
    EXPECT_EQ(0u, MsgConnGetSendPending(mc));
    const PeerBytes reply = COfflineServer::KeyReply();
    ASSERT_EQ(1u, Feed(mc, reply, 0, reply.size()));
    MsgConnSendPacked(mc, (uint32_t)record.size(), record.data());
    EXPECT_EQ(6u, MsgConnGetSendPending(mc)); // 2 id bytes + 4
}

// ---- sending -------------------------------------------------------------------------------------
namespace {

// A record in a heap block of exactly its size, so a read past it is a fault.
struct ExactRecord {
    // A PeerBytes may own spare capacity, as one grown by push_back can, and a read past its end
    // could then go unnoticed.
    explicit ExactRecord(const PeerBytes& bytes) : size(bytes.size()), data(new uint8_t[bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

} // namespace

// Each case breaks one rule of a packed record or a word list. The send must report it and leave
// the pending count as it was, so no id or leading field of the bad message stays in the buffer.
TEST_F(MsgConnOffline, BrokenSendsAreReportedAndDroppedWhole) {
    const PeerBytes base = PeerPackedRecord(TestDesc(14), M(14, {W(9)}));
    PeerBytes bytes9 = PeerPackedRecord(TestDesc(4), M(4, {W(8), B(PeerBytes(8, 1)), W(0)}));
    // A packed record starts with a four-byte id, so offset 4 is the low byte of the first field,
    // here the count.
    bytes9[4] = 9; // count above 8
    PeerBytes items5 = PeerPackedRecord(TestDesc(10), M(10, {W(0)}));
    items5[4] = 129;
    PeerBytes unterminated = PeerPackedRecord(TestDesc(7), M(7, {T(u"")}));
    // Filling from the end of the id leaves no zero unit in the string slot, so a search for the
    // terminator must stop at the slot's end.
    for (size_t at = 4; at < unterminated.size(); ++at)
        unterminated[at] = 0x41;
    const PeerBytes numbers = PeerPackedRecord(TestDesc(1), M(1, {W(1), W(2), W(3), W(4)}));
    PeerBytes unknown = base, gap = base;
    unknown[0] = 99;
    gap[0] = 13;
    struct Case {
        const char* name;
        PeerBytes record;
        const char* report;
    };
    // The reports are matched as text, so rewording one of these checks in the sender also means
    // changing it here.
    const Case cases[] = {
        {"array count above its maximum", bytes9, "varBytes <= maxVarBytes"},
        {"item count above its maximum", items5, "structCount <= MSG_FIELD_COUNT_GET(*cmd)"},
        {"string slot without terminator", unterminated, "strLen < MSG_FIELD_COUNT_GET(*cmd)"},
        {"id beyond the table", unknown, "messageId < channel->m_sendMsgs.Count()"},
        {"id without a row", gap, "sendMsg->count"},
        {"record shorter than its descriptor", PeerBytes(numbers.begin(), numbers.end() - 1), "MsgDefErr: 1"},
        {"record longer than its descriptor",
         [&] {
             PeerBytes longer = numbers;
             longer.push_back(0);
             return longer;
         }(),
         "MsgDefErr: 1"},
        {"record of the id only", PeerBytes(numbers.begin(), numbers.begin() + 4), "MsgDefErr: 1"},
    };
    MsgConn* mc = Track(m_server.CreateEncrypted());
    // A valid message goes first, so the count to be kept is not zero and a buffer wrongly emptied
    // by a bad send shows up as well.
    MsgConnSendPacked(mc, (uint32_t)base.size(), base.data());
    const uint32_t pending = MsgConnGetSendPending(mc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactRecord record(c.record);
        // The capture lives for one case, so a report from an earlier case cannot satisfy this
        // one.
        AssertCapture capture;
        MsgConnSendPacked(mc, (uint32_t)record.size, record.data.get());
        EXPECT_TRUE(capture.Saw(c.report));
        EXPECT_EQ(pending, MsgConnGetSendPending(mc));
    }
    // The same checks on the word form.
    const std::u16string longText(138, u'z');
    const PeerBytes nine(9, 1);
    // In this form arrays and strings are passed as pointers, so nine and longText have to outlive
    // the sends. Message 1 is tried with 8 and with 10 words after its id, and message 10 with a
    // word left over after an item count of 0.
    const std::vector<std::pair<std::vector<uintptr_t>, const char*>> wordCases = {
        {{4, 9, (uintptr_t)nine.data(), 0}, "*msg <= MSG_FIELD_COUNT_GET(*cmd)"},
        {{10, 129}, "structCount <= MSG_FIELD_COUNT_GET(*cmd)"},
        {{7, (uintptr_t)longText.c_str()}, "strLen < MSG_FIELD_COUNT_GET(*cmd)"},
        {{1, 1, 2, 3, 4, 5, 6, 7, 8}, "MsgDefErr: 1"},
        {{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "MsgDefErr: 1"},
        {{10, 0, 5}, "MsgDefErr: 10"},
    };
    for (const auto& [words, report] : wordCases) {
        SCOPED_TRACE(report);
        AssertCapture capture;
        MsgConnSend(mc, words.data(), (uint32_t)words.size());
        EXPECT_TRUE(capture.Saw(report));
        EXPECT_EQ(pending, MsgConnGetSendPending(mc));
    }
}

// The pending count is the total wire size modulo 1460: a message that crosses the end of the
// buffer is split, with the rest left for the next flush.
TEST_F(MsgConnOffline, TheSendBufferFlushesWhenItFills) {
    // 512 + 512 + 434 data bytes and 2 id bytes make 1460, which fills the buffer exactly and
    // leaves nothing pending. The next message is one byte longer and leaves 1.
    const PeerMsg full = M(20, {B(PeerBytes(512, 1)), B(PeerBytes(512, 2)), B(PeerBytes(434, 3))});
    const PeerMsg overFull = M(21, {B(PeerBytes(512, 1)), B(PeerBytes(512, 2)), B(PeerBytes(435, 3))});
    const PeerMsg small = M(14, {W(1)}); // 6 wire bytes
    // Worked totals: 6 + 1461 = 1467 leaves 7, and 6 + 6 + 1460 = 1472 leaves 12.
    const struct {
        std::vector<PeerMsg> msgs;
        uint32_t pending;
    } cases[] = {
        {{full}, 0},
        {{overFull}, 1},
        {{small, overFull}, 7},
        {{small, small, full}, 12},
    };
    for (const auto& c : cases) {
        MsgConn* mc = Track(m_server.CreateEncrypted());
        for (const PeerMsg& msg : c.msgs) {
            const PeerBytes record = PeerPackedRecord(TestDesc(msg.id), msg);
            MsgConnSendPacked(mc, (uint32_t)record.size(), record.data());
        }
        EXPECT_EQ(c.pending, MsgConnGetSendPending(mc));
        MsgConnFlushIfPending(mc);
        EXPECT_EQ(0u, MsgConnGetSendPending(mc));
        Drop(mc);
    }
}

// Runs the same receive and send under an interactive and a plain context. The first must count 6
// message bytes plus the packet overhead each way, the second nothing.
TEST_F(MsgConnOffline, TrafficIsCountedOnlyInTheInteractiveContext) {
    for (bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "interactive" : "other context");
        PropContext* context = PropContextCreate(interactive ? (uint32_t)PROP_FLAG_INTERACTIVE : 0u);
        PropContextSet(context);
        MsgConn* mc = Track(m_server.CreateEncrypted());
        // The first pass moved the server's keystream on by 6 bytes, while the new connection
        // starts at its beginning.
        m_server.ResetCiphers();
        // Read after the handshake, so the key reply's bytes stay out of the differences. The
        // totals themselves carry over between passes.
        const uint32_t recv0 = MsgPerfGetTotal(MSG_PERF_RECV), send0 = MsgPerfGetTotal(MSG_PERF_SEND);
        const PeerBytes cipher = m_server.Encrypt(EncodeAll({M(14, {W(3)})}));
        Feed(mc, cipher, 0, cipher.size());
        const PeerBytes record = PeerPackedRecord(TestDesc(14), M(14, {W(4)}));
        MsgConnSendPacked(mc, (uint32_t)record.size(), record.data());
        // The 6 bytes do not fill the send buffer, so the flush is what sends them, as one packet
        // with one overhead.
        MsgConnFlushIfPending(mc);
        EXPECT_EQ(interactive ? 6u + (uint32_t)MSGCONN_PACKET_OVERHEAD : 0u, MsgPerfGetTotal(MSG_PERF_RECV) - recv0);
        EXPECT_EQ(interactive ? 6u + (uint32_t)MSGCONN_PACKET_OVERHEAD : 0u, MsgPerfGetTotal(MSG_PERF_SEND) - send0);
        // The connection is destroyed while its context is still the current one.
        Drop(mc);
        PropContextDestroy(context);
        PropContextSet(nullptr);
    }
}

TEST_F(MsgConnOffline, DestroyClearsOnlyItsOwnPlayerEntry) {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // Not tracked, because the test destroys both connections itself and TearDown would do it
    // again.
    MsgConn* first = m_server.CreateConn();
    MsgConnSetPlayerConn(5, first);
    {
        AssertCapture capture;
        // The last argument names the player slot. It holds this very connection, so the destroy
        // must raise no report.
        MsgConnDestroy(first, false, 5);
        EXPECT_TRUE(capture.Reports().empty());
    }
    MsgConn* second = m_server.CreateConn();
    {
        AssertCapture capture;
        // This connection was not entered under player 5, so the ownership check must report the
        // mismatch.
        MsgConnDestroy(second, false, 5); // the entry was cleared
        EXPECT_TRUE(capture.Saw("prop->msgConns[playerId] == msgConn"));
    }
    PropContextDestroy(context);
    PropContextSet(nullptr);
}

} // namespace MsgConnTestLocal
