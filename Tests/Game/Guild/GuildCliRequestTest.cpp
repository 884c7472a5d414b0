// The guild client's requests and rows: one table of rank by request (what is sent,
// what is refused locally with 25), the invitation requests' 17, 187 only while the own
// guild does not lead, each record's bytes against a fixture with the names truncated
// into their fields, and both tables in order and equal to the game peer's own copy.
#include "Tests/Game/Guild/GuildCliTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace GuildCliRequestTestLocal {

using namespace GuildCliTestSupportLocal;
using Lines = std::vector<std::string>;

// A record's bytes as hex, a space every four bytes.
std::string Hex(const std::vector<uint8_t>& bytes) {
    // Bytes in memory order, so a word shows its lowest byte first: the five bytes b2 00 00 00 44
    // become "b2000000 44".
    std::string out;
    char h[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0)
            out += ' ';
        snprintf(h, sizeof h, "%02x", bytes[i]);
        out += h;
    }
    return out;
}

// A string field of n units holding text, as hex.
std::string Units(const std::u16string& text, size_t n) {
    // Builds the expected field the way the client should have filled it: low byte first, zeros
    // after the text. The test i + 1 < n keeps the last unit zero as terminator, so twenty units
    // of text in a field of 20 leave 19.
    std::vector<uint8_t> bytes(2 * n, 0);
    for (size_t i = 0; i < text.size() && i + 1 < n; ++i) {
        bytes[2 * i] = (uint8_t)text[i];
        bytes[2 * i + 1] = (uint8_t)(text[i] >> 8);
    }
    return Hex(bytes);
}

class GuildCliRequestTest : public GuildCliTest {
protected:
    // The player in guild 4 at the rank; invitation 1 of kind 1 from guild g9.
    void PlayerOfRank(uint32_t rank) {
        // Starting from a reset client gives each rank the same state, with the invitation's id 1
        // again. The setup messages cause UI lines of their own, so both records are cleared at
        // the end and hold only what the test does next.
        GuildCliReset();
        ASSERT_TRUE(Receive({Info288({4, 4, u"Own", u"OWN"}), Own279(4, 4, rank), Invitation290(9, u"Other", 1)}));
        s_guildSent.clear();
        m_ui.clear();
    }
};

TEST_F(GuildCliRequestTest, RankByRequest) {
    // One row for each request, and one for each kind of 180, since kind 0 needs a higher rank
    // than kinds 1 and 2. 187 is missing because it depends on who leads the alliance, not on the
    // rank, and has its own test.
    struct Row {
        const char* name;
        uint32_t id;
        uint32_t lowestRank; // the lowest rank that sends it
        // The cookie comes back as the first number of a "result" line, which ties a refusal to
        // its call.
        std::function<void(uint32_t cookie)> call;
    } rows[] = {
        {"178", 178, 5, [](uint32_t k) { GuildCliRequestDemote(u"Ann", k); }},
        {"179", 179, 5, [](uint32_t k) { GuildCliRequestPassLeadership(u"Ann", k); }},
        {"180 kind 0", 180, 5, [](uint32_t k) { GuildCliRequestInvite(u"Ann", 0, k); }},
        {"180 kind 1", 180, 4, [](uint32_t k) { GuildCliRequestInvite(u"Ann", 1, k); }},
        {"180 kind 2", 180, 4, [](uint32_t k) { GuildCliRequestInvite(u"Ann", 2, k); }},
        {"181", 181, 0, [](uint32_t k) { GuildCliRequestAcceptInvite(1, k); }},
        {"182", 182, 0, [](uint32_t k) { GuildCliRequestDeclineInvite(1, k); }},
        {"183", 183, 4, [](uint32_t k) { GuildCliRequestRemoveGuest(u"Ann", k); }},
        {"184", 184, 5, [](uint32_t k) { GuildCliRequestAllianceRemove(7, k); }},
        {"185", 185, 4, [](uint32_t k) { GuildCliRequestKick(u"Ann", k); }},
        {"186", 186, 0, [](uint32_t k) { GuildCliRequestLeave(k); }},
        {"188", 188, 4, [](uint32_t k) { GuildCliRequestPromote(u"Ann", k); }},
        {"189", 189, 4, [](uint32_t k) { GuildCliRequestSetAnnouncement(u"Hi", k); }},
        {"190", 190, 4, [](uint32_t k) { GuildCliRequestCancelInvite(u"Ann", 2, k); }},
    };
    // A rank's player is set up once and serves all the rows. That works only because sending a
    // request changes nothing locally: 182 still finds the invitation that 181 has just accepted,
    // and the rows after 186 still find the player in his guild.
    for (uint32_t rank = 0; rank < GUILD_RANKS; ++rank) {
        PlayerOfRank(rank);
        for (const Row& row : rows) {
            s_guildSent.clear();
            m_ui.clear();
            // A cookie that differs by rank keeps a result from an earlier round from matching: at
            // rank 3 the refused 178 must give exactly "result 1003 25".
            row.call(1000 + rank);
            if (rank >= row.lowestRank) {
                // A permitted request sends one record and shows nothing; its result would have to
                // come from the server.
                EXPECT_EQ(SentIds(), std::vector<uint32_t>({row.id})) << row.name << " at rank " << rank;
                EXPECT_EQ(m_ui, Lines{}) << row.name << " at rank " << rank;
            } else {
                // A refused request is the reverse: no record leaves, and the only UI line is the
                // local result 25.
                EXPECT_EQ(SentIds(), std::vector<uint32_t>{}) << row.name << " at rank " << rank;
                EXPECT_EQ(m_ui, Lines({"result " + std::to_string(1000 + rank) + " 25"}))
                    << row.name << " at rank " << rank;
            }
        }
    }
}

TEST_F(GuildCliRequestTest, AMissingInvitationIsRefusedWith17) {
    // The highest rank, so that a refusal here cannot come from the rank.
    PlayerOfRank(5);
    // Only invitation 1 exists: 0 lies below it, 2 just past it and 500 far beyond.
    for (uint32_t id : {0u, 2u, 500u}) {
        m_ui.clear();
        GuildCliRequestAcceptInvite(id, 31);
        GuildCliRequestDeclineInvite(id, 32);
        EXPECT_EQ(m_ui, Lines({"result 31 17", "result 32 17"})) << id;
    }
    // The server takes an invitation back by the guild's GUID and the kind, not by the client's
    // id; GUID 9 with kind 1 is the one PlayerOfRank added.
    ASSERT_TRUE(Receive({Msg(291, {GuidField(9), U32(1)})}));
    m_ui.clear();
    GuildCliRequestAcceptInvite(1, 33);
    EXPECT_EQ(m_ui, Lines({"result 33 17"})) << "a removed invitation is missing too";
    // Nothing has cleared the sent records since the setup, so this covers all seven calls of the
    // test.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
}

TEST_F(GuildCliRequestTest, LeavingTheAllianceOnlyWhenTheOwnGuildDoesNotLead) {
    PlayerOfRank(5);
    // No 277 has arrived yet, so the own guild counts as leading. Unlike the other refusals this
    // one is silent, which is why the empty UI record is checked as well.
    GuildCliRequestLeaveAlliance(1);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{}) << "the own guild leads an alliance of its own";
    EXPECT_EQ(m_ui, Lines{}) << "and no result follows";
    // Guild 5 enters the alliance with rank 3, after which the own guild no longer leads and the
    // same call goes out.
    ASSERT_TRUE(Receive({Info287({5, 5, u"Five", u"FIVE"}), Alliance277(5, 5, 3)}));
    GuildCliRequestLeaveAlliance(2);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>({187}));
    // Without any own guild there is no leading guild of its own either.
    GuildCliReset();
    // The 187 sent just before is still recorded and would be counted again.
    s_guildSent.clear();
    GuildCliRequestLeaveAlliance(3);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>({187}));
}

TEST_F(GuildCliRequestTest, RecordsEqualTheirFixtures) {
    PlayerOfRank(5);
    const std::u16string name20 = u"A twenty-unit name!!"; // 20 units: 19 are kept
    const std::u16string name40 = u"A name of forty units that will not fit."; // 31 kept
    // Longer than the announcement's field of 256 units, of which 255 can hold text.
    const std::u16string text300(300, u'x');
    // The cookie has four different bytes, so the expected "44332211" also pins the byte order of
    // the word.
    GuildCliRequestDemote(name20.c_str(), 0x11223344);
    GuildCliRequestPassLeadership(u"Ann", 2);
    GuildCliRequestInvite(name40.c_str(), 1, 3);
    GuildCliRequestAcceptInvite(1, 4);
    GuildCliRequestDeclineInvite(1, 5);
    GuildCliRequestRemoveGuest(u"Ann", 6);
    // The guild index is cut to its low 16 bits and stored in a four-byte word: 0x12345 becomes
    // 0x2345, in memory 45230000.
    GuildCliRequestAllianceRemove(0x12345, 7);
    GuildCliRequestKick(u"Ann", 8);
    GuildCliRequestLeave(9);
    GuildCliRequestPromote(u"Ann", 10);
    GuildCliRequestSetAnnouncement(text300.c_str(), 11);
    GuildCliRequestCancelInvite(u"Bob", 2, 12);
    // The sixteen bytes of the GUID of the invitation from PlayerOfRank. Accept and decline are
    // called with the local id 1, but the record names the guild.
    const std::string guid9 = "09090909 09090909 09090909 09090909";
    // Each record starts with the message id (b2 is 178) and the cookie. The rest follows each
    // record's own layout: 180 has the name before the kind, while 190 has the kind before the
    // name.
    const Lines want = {
        "b2000000 44332211 " + Units(name20, 20),
        "b3000000 02000000 " + Units(u"Ann", 20),
        "b4000000 03000000 " + Units(name40, 32) + " 01000000",
        "b5000000 04000000 " + guid9 + " 01000000",
        "b6000000 05000000 " + guid9 + " 01000000",
        "b7000000 06000000 " + Units(u"Ann", 20),
        "b8000000 07000000 45230000",
        "b9000000 08000000 " + Units(u"Ann", 20),
        "ba000000 09000000",
        "bc000000 0a000000 " + Units(u"Ann", 20),
        "bd000000 0b000000 " + Units(text300, 256),
        "be000000 0c000000 02000000 " + Units(u"Bob", 32),
    };
    Lines got;
    for (const GuildSent& s : s_guildSent)
        got.push_back(Hex(s.bytes));
    EXPECT_EQ(got, want);
}

TEST_F(GuildCliRequestTest, RowsAreInOrderAndEqualThePeers) {
    // The first word of a row's commands is its message id. The ids must run without gap or swap,
    // 277 to 307 for receiving and 178 to 190 for sending, so a row put in the wrong place fails
    // even if its fields are right.
    const GcGameModuleRows* rows = GuildCliGetRows();
    std::vector<uint32_t> recv, send, wantRecv, wantSend;
    for (uint32_t i = 0; i < rows->recvCount; ++i)
        recv.push_back(rows->recvRows[i].cmds[0]);
    for (uint32_t i = 0; i < rows->sendCount; ++i)
        send.push_back(rows->sendRows[i].cmds[0]);
    for (uint32_t id = 277; id <= 307; ++id)
        wantRecv.push_back(id);
    for (uint32_t id = 178; id <= 190; ++id)
        wantSend.push_back(id);
    EXPECT_EQ(recv, wantRecv);
    EXPECT_EQ(send, wantSend);
    for (uint32_t i = 0; i < rows->recvCount; ++i) {
        // Received and sent rows have different limits for the size of a field, so each table is
        // validated against its own.
        EXPECT_NE(MsgDescValidate(rows->recvRows[i].cmds, rows->recvRows[i].count, MSG_RECV_MAX_FIELD_BYTES), 0u);
        // What the client receives is a server row at the peer, and what it sends is a client row.
        // The whole command list is compared, length included, so a change to a field on one side
        // alone fails here.
        const PeerDesc* peer = GamePeer::ServerRow(recv[i]);
        ASSERT_TRUE(peer) << recv[i];
        EXPECT_EQ(std::vector<uint32_t>(peer->cmds, peer->cmds + peer->count),
                  std::vector<uint32_t>(rows->recvRows[i].cmds, rows->recvRows[i].cmds + rows->recvRows[i].count))
            << recv[i];
    }
    for (uint32_t i = 0; i < rows->sendCount; ++i) {
        EXPECT_NE(MsgDescValidate(rows->sendRows[i].cmds, rows->sendRows[i].count, MSG_SEND_MAX_FIELD_BYTES), 0u);
        const PeerDesc* peer = GamePeer::ClientRow(send[i]);
        ASSERT_TRUE(peer) << send[i];
        EXPECT_EQ(std::vector<uint32_t>(peer->cmds, peer->cmds + peer->count),
                  std::vector<uint32_t>(rows->sendRows[i].cmds, rows->sendRows[i].cmds + rows->sendRows[i].count))
            << send[i];
    }
}

TEST_F(GuildCliRequestTest, MessagesThatBreakTheirRowsNeverReachTheClient) {
    // 287 written with roomier strings than the row allows: a tag of six units (the
    // field holds five and a terminator), then a name of 32.
    constexpr uint32_t B = 0x104, H = 0x204, U = MsgFieldInt(4);
    // A copy of 287's layout in which only the two string sizes are larger, 64 and 16 units. The
    // peer can then encode texts that the client's own row has to turn down.
    const uint32_t roomy[] = {287, H, MsgFieldBlob(16), MsgFieldString(64), MsgFieldString(16), B, B, B, B, B, B, H,
                              B, B, U, B};
    const PeerDesc desc = {roomy, sizeof(roomy) / sizeof(roomy[0])};
    // Each pair breaks one field and keeps the other within its limit, so a refusal can be put
    // down to that field. The name of 32 units fills its field and leaves no room for the
    // terminator.
    for (const auto& [name, tag] : {std::pair<std::u16string, std::u16string>{u"Name", u"SIXSIX"},
                                    {std::u16string(32, u'n'), u"TAG"}}) {
        PeerBytes wire;
        ASSERT_TRUE(PeerEncode(desc, Info287({3, 3, name, tag}), 287, &wire));
        // Each round needs a new connection for its own bytes. It is kept in m_conn so that the
        // fixture destroys the last one.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_connContext, &wire);
        EXPECT_EQ(MsgConnReceive(m_conn, wire.data(), (uint32_t)wire.size(), m_connContext), 0u);
    }
    // Neither message may leave a trace: guild 3 has no name and no UI line was caused.
    EXPECT_EQ(GuildCliGetName(3), nullptr);
    EXPECT_EQ(m_ui, Lines{});
}

// The fuzz target's seeds are guild messages the peer's codec reads whole (all but the
// last of the truncated seed), so the replay reaches the handlers.
TEST_F(GuildCliRequestTest, TheFuzzSeedsHoldWholeGuildMessages) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    for (const char* name : {"guilds-and-alliance", "holders", "invitations", "left-events-truncated",
                             "map-change-indices", "members-and-updates"}) {
        std::string bytes;
        ASSERT_TRUE(TestReadFile(std::string(root) + "/Fuzz/corpus/GuildMsgs/" + name, &bytes)) << name;
        const uint8_t* data = (const uint8_t*)bytes.data();
        // A seed opens with a header: the low four bits of its first byte give a count of two-byte
        // units to skip. A first byte of 3 puts the first message at offset 1 + 2 * 3 = 7.
        size_t at = 1 + 2 * (size_t)(data[0] & 15), count = 0;
        PeerDecodeResult result = PEER_DECODE_OK;
        while (at < bytes.size()) {
            size_t used = 0;
            PeerMsg msg;
            std::string why;
            // Decodes one message at a time and reports in used how far to move on. The loop ends
            // at the end of the bytes or at the first message that cannot be read whole.
            result = PeerDecode([](uint32_t id, void*) { return GamePeer::ServerRow(id); }, nullptr, false, data + at,
                                bytes.size() - at, &used, &msg, &why);
            if (result != PEER_DECODE_OK)
                break;
            EXPECT_TRUE(msg.id >= 277 && msg.id <= 307) << name << ": " << msg.id;
            at += used;
            ++count;
        }
        // At least six whole messages, so a seed that stops decoding early does not pass
        // unnoticed.
        EXPECT_GT(count, 5u) << name;
        // Only the truncated seed may end in the middle of a message, and it must: the decoder has
        // to ask for more bytes there, while the others end exactly on a message boundary.
        EXPECT_EQ(result, std::string(name) == "left-events-truncated" ? PEER_DECODE_MORE : PEER_DECODE_OK) << name;
    }
}

} // namespace GuildCliRequestTestLocal
