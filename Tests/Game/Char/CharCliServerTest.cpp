// The character client's server messages 48 to 252 as the server's bytes, decoded by
// the message layer and handed to the handlers: the UI messages they broadcast (as text
// lines), the calls they forward to the stores' seams, and what they keep.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Char/CharCliUiText.h"

#include "Fuzz/FuzzSession.h"
#include "Game/Comm/CommCli.h"
#include "Game/Download/Download.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Friend/Friend.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Tests/Peers/GamePeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace CharCliServerTestLocal {

using CharCliUiTextLocal::CharCliUiText;
using CharCliUiTextLocal::TextOf;
using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;
using Lines = std::vector<std::string>;

// The element count that goes before an array field. The elements follow as separate fields, from
// Words or as single U32 fields, so the caller has to keep the count and the elements in step.
PeerField Count(uint32_t n) {
    PeerField count;
    count.w[0] = n;
    return count;
}
// Packs the words as raw little-endian bytes, the content of an array field without its count.
// Because the low byte goes first, 0xFFFE0003 becomes 03 00 FE FF, which message 144 reads as the
// 16-bit pair 3 and -2.
PeerField Words(std::vector<uint32_t> words) {
    PeerField f;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            f.bytes.push_back((uint8_t)(w >> (8 * k)));
    return f;
}
PeerField Real(float v) {
    return CharTestF32(v);
}

// Procedures the client asked to run later, captured here instead of run. The data pointer is not
// kept, so a test calls an entry with nullptr when it wants the flush to happen.
std::vector<void (*)(void*)> s_deferred;

// Runs server messages through a real connection and records two outputs: broadcasts as text in
// m_ui, and forwarded calls as seam lines. The client's own state is read through Ctx(), and it
// carries over from one Receive to the next within a test.
class CharCliServerTest : public CharCliTest {
protected:
    // Puts the process-wide parts into a known state after the base fixture is up: message
    // registration, preferences, seam record, item context and deferral hook. TearDown has to undo
    // what is hooked here.
    void SetUp() override {
        CharCliTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the rest would be built on a half-made fixture.
        if (HasFatalFailure())
            return;
        GcGameCmdRegister();
        // TearDown below does not undo this step, so a later test in the same process may find the
        // preferences already initialized.
        if (!PrefIsInitialized())
            PrefInitialize(); // messages 180 and 222 write preferences
        CharCliSeamClear();
        m_ui = std::make_unique<CharCliUiText>();
        // Replaces whatever item context the slot holds, so items made by an earlier test cannot
        // be found under the same ids.
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        s_deferred.clear();
        // The lambda captures nothing and reaches the list because the list has namespace scope.
        // From here on a deferred flush runs only when a test calls it.
        CharCliSetDeferForTests([](void (*proc)(void*), void*) { s_deferred.push_back(proc); });
    }
    // Runs even when SetUp returned early, so the connection may still be null. The connection
    // goes first, while the handlers and contexts it was opened with still exist, and the base
    // fixture goes last.
    void TearDown() override {
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        // The hooks are set through free functions and outlive the fixture object, so a test that
        // installed one must not leave it for the next.
        CharCliSetDeferForTests(nullptr);
        CharCliSetCostumeAuraForTests(nullptr);
        FriendClear();
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        m_ui.reset();
        CharCliSeamClear();
        GcGameCmdUnregister();
        CharCliTest::TearDown();
    }
    // Sends the messages as one stream; false when the connection refused it.
    bool Receive(const std::vector<PeerMsg>& messages) {
        std::vector<uint8_t> payload;
        for (const PeerMsg& m : messages) {
            const PeerBytes wire = GamePeer::Encode(m);
            // An encoding failure is reported with the message id and the loop goes on, so one run
            // names each message that did not encode.
            EXPECT_FALSE(wire.empty()) << m.id;
            payload.insert(payload.end(), wire.begin(), wire.end());
        }
        // The connection of the previous call is kept until here; the last one is destroyed by
        // TearDown.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        // Open is given the payload itself, so its data and size are read only after Open has
        // returned.
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_context, &payload);
        return MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_context) != 0;
    }
    // The UI lines the messages broadcast (the list starts empty).
    Lines Ui(const std::vector<PeerMsg>& messages) {
        m_ui->lines.clear();
        EXPECT_TRUE(Receive(messages));
        return m_ui->lines;
    }
    // The seam lines recorded since the last call.
    static Lines Seams() {
        Lines out;
        for (unsigned i = 0; const char* line = CharCliSeamGet(i); ++i)
            out.push_back(line);
        CharCliSeamClear();
        return out;
    }
    static void Player(uint32_t player, uint32_t agent, uint32_t sexField, const char16_t* name) {
        CharCliPlayerInfo(player, agent, CharCliAppearanceEncode(6, sexField), 0, 0, name);
    }
    // The assertion returns from this helper only; the calling test records the failure and
    // continues.
    static void Item(uint32_t item, uint32_t fileId, uint32_t type) {
        bool existed;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), item, fileId, type, 0, 0, 0, 0, 0, 0, &existed));
    }
    // Adds the name to the friend table, where senders are looked up by text; the entry stays
    // until FriendClear in TearDown.
    static void Ignore(const char16_t* name) {
        const uint8_t guid[16] = {1};
        FriendTableAdd(2, 0, guid, name, name);
    }

    // Exists from SetUp to TearDown. Its dialog member has to be set before a dialogue message
    // arrives, because it selects how that payload is printed.
    std::unique_ptr<CharCliUiText> m_ui;
    // Null until the first Receive, then the connection of the latest one.
    MsgConn* m_conn = nullptr;
    uint8_t m_context[8] = {};
};

// A coded text the program built, split into two pieces as the server sends them.
struct Pieces {
    std::u16string whole, first, second;
};
// Cuts at half the length, rounded down, so 7 units give pieces of 3 and 4. The cut ignores the
// structure of the coded text, so a piece need not be valid alone and the client can judge only
// the joined text.
Pieces Split(const char16_t* coded) {
    Pieces p;
    p.whole = coded;
    p.first = p.whole.substr(0, p.whole.size() / 2);
    p.second = p.whole.substr(p.whole.size() / 2);
    return p;
}

// ---- coded lines ----------------------------------------------------------------------------

TEST_F(CharCliServerTest, PiecesJoinIntoOneLineWithTheSpeakersSexSuffix) {
    const Pieces text = Split(TextMakeCodedParams(901, {TextParamText(7, u"abcd")}));
    Player(4, 40, 0, u"Four"); // field 6 is 0: suffix 11
    Player(5, 50, 1, u"Five"); // suffix 10
    // Message 93 with player 0 falls back to this player, whose suffix is 10, so the case cannot
    // be mistaken for player 4 with suffix 11.
    Ctx()->controlledPlayerId = 5;
    struct Case {
        const char* what;
        std::vector<PeerMsg> closing;
        std::u16string expected;
    };
    const std::u16string whole = text.whole;
    // The last two cases have no suffix for different reasons. Player 9 has no record to take a
    // sex from, while message 96 comes from player 4, who has one, so there it is the message kind
    // that leaves the suffix out.
    const Case cases[] = {
        {"93 from player 4", {Msg(93, {U32(4), U32(3)})}, TextAppendCoded(whole.c_str(), 11)},
        {"93 from player 0: the controlled player", {Msg(93, {U32(0), U32(3)})}, TextAppendCoded(whole.c_str(), 10)},
        {"93 from a player without a record: no suffix", {Msg(93, {U32(9), U32(3)})}, whole},
        {"96 carries no suffix", {Msg(96, {U32(4), U32(3)})}, whole},
    };
    for (const Case& c : cases) {
        // Message 92 only appends to the pending text. The closing message turns it into a line
        // and empties it, which is why two pieces have to give exactly one line.
        std::vector<PeerMsg> messages = {Msg(92, {Text(text.first)}), Msg(92, {Text(text.second)})};
        messages.insert(messages.end(), c.closing.begin(), c.closing.end());
        const Lines lines = Ui(messages);
        ASSERT_EQ(lines.size(), 1u) << c.what;
        // Looks for the text inside the line, because the messages 93 and 96 are checked here for
        // the text alone. The full payload is compared once, after the loop.
        EXPECT_NE(lines[0].find(TextOf(c.expected.c_str())), std::string::npos) << c.what << ": " << lines[0];
        EXPECT_EQ(Ctx()->pendingCodedText.Count(), 0u) << c.what;
    }
    // The broadcast puts the fields in another order than the message: 96 sends player 4 and then
    // 3, the line carries 3, the text and then 4.
    EXPECT_EQ(Ui({Msg(92, {Text(text.whole)}), Msg(96, {U32(4), U32(3)})})[0],
              "0x10000081 {3, " + TextOf(whole.c_str()) + ", 4}");
}

TEST_F(CharCliServerTest, AnInvalidPendingTextIsLoggedAndDropped) {
    // The text "ab" is not a coded string. The line is not broadcast, and the pending text must
    // still be emptied, or the next valid piece would be joined to it.
    EXPECT_EQ(Ui({Msg(92, {Text(u"ab")}), Msg(93, {U32(0), U32(1)})}), Lines{});
    EXPECT_TRUE(Logged("Invalid coded string received from server"));
    EXPECT_EQ(Ctx()->pendingCodedText.Count(), 0u);
    const std::u16string good = TextMakeCoded(902);
    EXPECT_EQ(Ui({Msg(92, {Text(good)}), Msg(94, {U32(7), U32(2), Text(u"")})}),
              Lines{"0x1000007F {2, " + TextOf(good.c_str()) + ", \"\", 7, 0}"})
        << "the next line starts from an empty text";
}

TEST_F(CharCliServerTest, AnIgnoredSenderDropsTheLineExceptFromAnAgent) {
    const std::u16string text = TextMakeCoded(903);
    Player(4, 40, 0, u"Pest");
    Ignore(u"Pest");
    struct Case {
        PeerMsg closing;
        bool shown;
    };
    // Messages 93 and 96 carry a player id, so the ignored name is found through the record of
    // player 4; message 95 carries the name itself. Message 94 names agent 40, which belongs to
    // that same ignored player, and its line is shown all the same.
    const Case cases[] = {
        {Msg(93, {U32(4), U32(1)}), false},
        {Msg(96, {U32(4), U32(1)}), false},
        {Msg(95, {U32(1), Text(u"Pest"), Text(u"")}), false},
        {Msg(95, {U32(1), Text(u"Friend"), Text(u"")}), true},
        {Msg(94, {U32(40), U32(1), Text(u"")}), true},
    };
    for (const Case& c : cases) {
        const Lines lines = Ui({Msg(92, {Text(text)}), c.closing});
        EXPECT_EQ(lines.size(), c.shown ? 1u : 0u) << c.closing.id;
        // A dropped line has to use up its text as well; otherwise the text would appear at the
        // front of the next sender's line.
        EXPECT_EQ(Ctx()->pendingCodedText.Count(), 0u) << c.closing.id;
    }
}

// Message 127 fills a pending text of its own, which 128 broadcasts together with its value. The
// second call sends 128 alone, so its null shows that the stored text was emptied in the context.
TEST_F(CharCliServerTest, TheSecondPendingTextTravelsWithMessage128) {
    const std::u16string text = TextMakeCoded(904);
    EXPECT_EQ(Ui({Msg(127, {Text(text)}), Msg(128, {U32(12)})}),
              Lines{"0x100000A4 {1, 12, " + TextOf(text.c_str()) + "}"});
    EXPECT_EQ(Ui({Msg(128, {U32(12)})}), Lines{"0x100000A4 {1, 12, null}"}) << "emptied by the first";
}

// ---- single rows: broadcasts and stored words -------------------------------------------------

TEST_F(CharCliServerTest, RowsBroadcastTheirPayloads) {
    // Several payloads below start with the current player, printed as 4, and message 189 is
    // broadcast for agent 40 but not for 41.
    Player(4, 40, 0, u"Four");
    SetPlayer(4);
    struct Case {
        PeerMsg msg;
        Lines ui;
    };
    // Packed values come out split and signed: 0xFFFF0001 in message 145 gives 1 and -1, and
    // 0x00058000 in 144 gives -32768 and 5. In 106 the 12 is scaled by a fifth to 2.4. The second
    // word of 130 selects the broadcast, 0 to 5 giving 0x10000040 to 0x10000045, and 6 gives none.
    // Message 77 sends 1, 2, 3 but its record holds 1, 3, 2 after the player.
    const Case cases[] = {
        {Msg(77, {U32(0), U32(0), U32(0)}), {"0x10000150 {0, 0, null}"}},
        {Msg(77, {U32(1), U32(2), U32(3)}), {"0x10000150 {0, 1, {4, 1, 3, 2}}"}},
        {Msg(107, {U32(5), U32(0), U32(0)}), {"0x10000151 {0, 1, {4, 5, 0, 0}}"}},
        {Msg(149, {U32(7), U32(6), U32(0), U32(9), U32(0)}), {"0x10000153 {0, 0, null, 2, 3}"}},
        {Msg(149, {U32(1), U32(2), U32(3), U32(4), U32(5)}), {"0x10000153 {0, 1, {4, 3, 5, 4}, 2, 1}"}},
        {Msg(145, {U32(0xFFFF0001), U32(8)}), {"0x1000009D {1, -1, 8}"}},
        {Msg(144, {U32(1), U32(2), Count(2), Words({0xFFFE0003, 0x00058000})}),
         {"0x1000009C {1, 2, 2, [(3 -2) (-32768 5)]}"}},
        {Msg(130, {U32(3), U32(0), U32(3)}), {"0x10000040 {3, 1, 2}"}},
        {Msg(130, {U32(3), U32(1), U32(3)}), {"0x10000041 {3}"}},
        {Msg(130, {U32(3), U32(2), U32(3)}), {"0x10000042 {3, 3}"}},
        {Msg(130, {U32(3), U32(3), U32(3)}), {"0x10000043"}},
        {Msg(130, {U32(3), U32(4), U32(3)}), {"0x10000044"}},
        {Msg(130, {U32(3), U32(5), U32(3)}), {"0x10000045"}},
        {Msg(130, {U32(3), U32(6), U32(3)}), {}},
        {Msg(238, {U32(0x1), U32(0x3)}), {"0x1000006B {3, 1}"}},
        {Msg(106, {U32(12), U32(9)}), {"0x10000034 {9, 2.4}"}},
        {Msg(102, {CharTestPair(5, 6), U32(2)}), {"0x1000009F {5, 6, 2, 0}"}},
        {Msg(121, {U32(33), Text(u""), U32(2), U32(4), U32(5)}), {"0x100000DF {33, \"\", 4, 2500, 5}"}},
        {Msg(60, {Text(u""), Text(u"b"), U32(1), U32(2)}), {"0x10000029 {null, \"b\", 1, -1, 2}"}},
        {Msg(189, {U32(40)}), {"0x10000007 40"}},
        {Msg(189, {U32(41)}), {}},
        {Msg(205, {U32(1), U32(2)}), {"0x100000BA {15, 1, 2}"}},
        {Msg(183, {}), {"0x10000146 {0, 0, 1}"}},
        {Msg(213, {U32(7), U32(8), U32(9)}), {"0x10000054 7"}},
        {Msg(222, {U32(1), U32(2)}), {"0x10000061 2", "0x1000005E {1}"}},
        {Msg(252, {Text(u"Name"), U32(3)}), {"0x1000006D {3, \"Name\"}"}},
        {Msg(152, {U32(12), U32(1)}), {"0x100000C0 {12, 1}"}},
        {Msg(125, {U32(1), Text(u"t"), U32(2), U32(3)}), {"0x100000A1 {1, \"t\", 2, 3}"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ui({c.msg}), c.ui) << c.msg.id;
}

TEST_F(CharCliServerTest, PlayerFlagsMergeAndNamedTitlesOnly) {
    Ctx()->playerFlags = 0x6;
    // The first word holds the new bits and the second the mask of bits to change: 0x6 without 0x3
    // is 0x4, and adding 0x1 gives 0x5. Bit 0x4 lies outside the mask and survives.
    ASSERT_TRUE(Receive({Msg(238, {U32(0x1), U32(0x3)})}));
    EXPECT_EQ(Ctx()->playerFlags, 0x5u);
    // The single expected line comes from message 245, which stores title 2 even without a name.
    // Storing id 2 also grows the array over ids 0 and 1, so title 1 exists but is empty, while 7
    // lies beyond the end.
    EXPECT_EQ(
        Ui({Msg(245, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(8), Text(u""), Text(u"")}),
            Msg(244, {U32(2), U32(9)}), Msg(244, {U32(1), U32(9)}), Msg(244, {U32(7), U32(9)})}),
        Lines{"0x10000065 2"})
        << "titles without a name (2, and 1 grown on the way) and unknown ones change nothing";
    // Still the 2 that message 245 sent, not the 9 from 244.
    EXPECT_EQ(Ctx()->titleArray.Data()[2].words[1], 2u);
    const std::u16string name = TextMakeCoded(905);
    // The same two messages with a name: now 244 is accepted too, so there is a second broadcast
    // and the 9 is stored.
    EXPECT_EQ(
        Ui({Msg(245, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(8), Text(name), Text(u"")}),
            Msg(244, {U32(2), U32(9)})}),
        (Lines{"0x10000065 2", "0x10000065 2"}));
    EXPECT_EQ(Ctx()->titleArray.Data()[2].words[1], 9u);
}

TEST_F(CharCliServerTest, RosterAndAgentValues) {
    // A repeated id is not broadcast again.
    EXPECT_EQ(Ui({Msg(112, {U32(5)}), Msg(112, {U32(5)})}), Lines{"0x10000036 {5}"});
    // Values are keyed by agent: the third message finds agent 5 and overwrites its 1 with 3, so
    // there are three broadcasts but two entries.
    EXPECT_EQ(Ui({Msg(146, {U32(5), U32(1)}), Msg(146, {U32(6), U32(2)}), Msg(146, {U32(5), U32(3)})}),
              (Lines{"0x10000046 {5, 1}", "0x10000046 {6, 2}", "0x10000046 {5, 3}"}));
    ASSERT_EQ(Ctx()->agentValueList.Count(), 2u);
    EXPECT_EQ(Ctx()->agentValueList.Data()[0].value, 3u) << "updated in place";
    // Removal fills the gap with the last entry, so the order of the list is not kept and an index
    // must not be held across a removal.
    ASSERT_TRUE(Receive({Msg(247, {U32(5)})}));
    ASSERT_EQ(Ctx()->agentValueList.Count(), 1u);
    EXPECT_EQ(Ctx()->agentValueList.Data()[0].agent, 6u) << "the last entry moved into its place";
    EXPECT_EQ(Seams(), Lines{});
}

TEST_F(CharCliServerTest, Records119LiveForTheBroadcast) {
    // The count is in records of five words, so Count(2) is followed by ten words. In the first
    // record 1, 2, 3 and 4 land in places 1, 4, 6 and 7 of the nine printed, and the final 5 is
    // printed as 2; in the second record the final 0 stays 0.
    EXPECT_EQ(Ui({Msg(119, {U32(4), Count(2), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(8), U32(9),
                            U32(0)})}),
              Lines{"0x100000B5 {4, 2, [1, 0, 20, 2, 0, 3, 4, 0, 2], [6, 0, 20, 7, 0, 8, 9, 0, 0]}"});
    EXPECT_EQ(Ui({Msg(119, {U32(4), Count(0)})}), Lines{"0x100000B5 {4, 0}"});
}

TEST_F(CharCliServerTest, ThePendingSkillOfTheControlledCharacterIsItsOwn) {
    Player(4, 40, 0, u"Four");
    SetPlayer(4);
    // Both agents get the same skill 7, so control by the player is the one difference between
    // them when message 227 arrives.
    for (uint32_t agent : {40u, 41u})
        ASSERT_TRUE(Receive({Msg(217, {U32(agent), Count(1), Words({7}), Count(1), Words({1}), U32(1)})}));
    ASSERT_TRUE(Receive({Msg(227, {U32(40), U32(7), U32(1)}), Msg(227, {U32(41), U32(7), U32(1)})}));
    EXPECT_FALSE(CharCliSkillIsPending(40, 0)) << "the client counted its own use when it sent it";
    EXPECT_TRUE(CharCliSkillIsPending(41, 0));
}

// ---- equipment -----------------------------------------------------------------------------

TEST_F(CharCliServerTest, EquipmentSlotsBundlesAndCostumeAuras) {
    // File 7001 is a body with aura 3, 8001 a hat with aura 5, 8002 a hat of aura 44.
    CharCliSetCostumeAuraForTests([](uint32_t viewSlot, uint32_t fileId) -> uint32_t {
        // View slot 7 is the body and other slots are treated as the hat. A file not named here
        // gets aura 44, for which the cases below expect neither a preload nor an aura call.
        if (viewSlot == 7)
            return fileId == 7001 ? 3 : 44;
        return fileId == 8001 ? 5 : 44;
    });
    const uint32_t bodyAura = 3, hatAura = 5;
    Item(100, 0, 6);    // a bundle
    Item(101, 0, 2);    // a weapon
    Item(107, 7001, 0); // a costume body
    Item(108, 8001, 0); // a costume hat with an aura
    Item(109, 8002, 0); // a hat with aura 44
    // The messages below address agent 9, so its object is made before the first of them.
    SetObject(9, CHAR_CLASS_PLAYER_BASE + 1);
    const std::string b = std::to_string(bodyAura), h = std::to_string(hatAura);
    // The preload lines name the aura's file, so the expected ids are read from the same constant
    // table instead of being written out.
    const std::string bodyFile = std::to_string(ConstAuraGet(bodyAura)->fileId);
    const std::string hatFile = std::to_string(ConstAuraGet(hatAura)->fileId);
    struct Case {
        const char* what;
        PeerMsg msg;
        Lines ui;
        Lines seams;
    };
    // The cases run in order on one agent, and each starts from what the last one left. The weapon
    // broadcasts 0x10000032 because it replaces the bundle, and the hat change switches aura 5 off
    // because the earlier hat had switched it on. Message 109 carries nine slots whose places 3,
    // 4, 5 and 6 map to view slots 5, 3, 6 and 4, matching the two single-slot cases of 110.
    const Case cases[] = {
        {"108 takes a bundle",
         Msg(108, {U32(9), U32(100), U32(0)}),
         {"0x10000031 {9, 100}"},
         {"AvEquip(9, 0, 100)", "AvUnequip(9, 1)"}},
        {"110 puts a weapon in the bundle's place",
         Msg(110, {U32(9), U32(0), U32(101)}),
         {"0x10000032 {9}"},
         {"AvEquip(9, 0, 101)"}},
        {"110 slot 3 is view slot 5", Msg(110, {U32(9), U32(3), U32(101)}), {}, {"AvEquip(9, 5, 101)"}},
        {"110 slot 6 is view slot 4", Msg(110, {U32(9), U32(6), U32(0)}), {}, {"AvUnequip(9, 4)"}},
        {"110 puts on a costume body",
         Msg(110, {U32(9), U32(7), U32(107)}),
         {},
         {"ModelPreload(" + bodyFile + ")", "AvCharEffAura(9, " + b + ", 1)", "AvEquip(9, 7, 107)"}},
        {"110 puts on a hat",
         Msg(110, {U32(9), U32(8), U32(108)}),
         {},
         {"ModelPreload(" + hatFile + ")", "AvCharEffAura(9, " + h + ", 1)", "AvEquip(9, 8, 108)"}},
        {"110 changes to a hat of aura 44",
         Msg(110, {U32(9), U32(8), U32(109)}),
         {},
         {"AvCharEffAura(9, " + h + ", 0)", "AvEquip(9, 8, 109)"}},
        {"109 takes the body off and the hat of aura 44 off",
         Msg(109, {U32(9), U32(101), U32(0), U32(0), U32(0), U32(0), U32(0), U32(0), U32(0), U32(0)}),
         {},
         {"AvEquip(9, 0, 101)", "AvUnequip(9, 1)", "AvUnequip(9, 2)", "AvUnequip(9, 5)", "AvUnequip(9, 3)",
          "AvUnequip(9, 6)", "AvUnequip(9, 4)", "AvCharEffAura(9, " + b + ", 0)", "AvUnequip(9, 7)",
          "AvUnequip(9, 8)"}},
    };
    // Drops what the preparation recorded, so the first case is compared with its own calls alone.
    Seams();
    for (const Case& c : cases) {
        EXPECT_EQ(Ui({c.msg}), c.ui) << c.what;
        EXPECT_EQ(Seams(), c.seams) << c.what;
    }
    // Message 109 listed item 101 first, so slot 0 still holds it after the other slots were
    // emptied.
    EXPECT_EQ(CharCliAgentGetEquipment(9, 0), 101u);
    // Message 108 never touches auras, even on a slot that had one (slots 0 and 1 only).
    ASSERT_TRUE(Receive({Msg(110, {U32(9), U32(7), U32(107)})}));
    // Putting the body back on records aura calls of its own; they are discarded so that the loop
    // below sees only message 108.
    Seams();
    ASSERT_TRUE(Receive({Msg(108, {U32(9), U32(0), U32(0)})}));
    for (const std::string& line : Seams())
        EXPECT_EQ(line.find("Aura"), std::string::npos) << line;
    // The costume tables' own sets carry aura 44: nothing but the slot itself.
    CharCliSetCostumeAuraForTests(nullptr);
    // With the hook removed the aura comes from the real costume tables, so the item needs a real
    // hat file id.
    Item(110, ConstCostumeGetHatItem(1, 1), 0);
    ASSERT_TRUE(Receive({Msg(110, {U32(9), U32(8), U32(110)})}));
    EXPECT_EQ(Seams(), Lines{"AvEquip(9, 8, 110)"});
}

// ---- stats -----------------------------------------------------------------------------------

TEST_F(CharCliServerTest, StatsReportOnceAfterTheDeferredFlush) {
    std::vector<PeerMsg> all;
    std::vector<PeerField> values;
    // Stat i starts at 10 + i, which gives each stat a different value and makes a mixed-up index
    // visible.
    for (uint32_t i = 0; i < CHAR_STATS; ++i)
        values.push_back(U32(10 + i));
    EXPECT_EQ(Ui({Msg(232, values)}), Lines{}) << "the first values report nothing";
    // Stat 2 goes from 12 to 5. A full set that follows another is compared value by value and
    // reports the changed stat at once, with no deferred flush.
    values[2] = U32(5);
    EXPECT_EQ(Ui({Msg(232, values)}), Lines{"0x10000066 2"});
    SetObject(30, CHAR_CLASS_PLAYER_BASE + 1);
    // The gain calls recorded below name agent 30, the controlled character set here.
    Ctx()->playerControlledChar = CharCliCharGet(30);
    Seams();
    // Stat 1 gets 3 and then 2. Stat 0 gets 0xFFFFFFFF, which is -1 in wrapping 32-bit arithmetic.
    EXPECT_EQ(Ui({Msg(237, {U32(1), U32(3)}), Msg(237, {U32(1), U32(2)}), Msg(237, {U32(0), U32(0xFFFFFFFF)})}),
              Lines{});
    EXPECT_EQ(Seams(), (Lines{"AvGainKind(30, 0, 3)", "AvGainKind(30, 0, 2)"})) << "a loss shows no gain";
    ASSERT_EQ(s_deferred.size(), 1u) << "one flush for both deltas";
    EXPECT_EQ(CharCliStatGet(1), 11u) << "reported values wait for the flush";
    // Running the captured flush applies the sums: stat 1 becomes 11 + 3 + 2 = 16 and stat 0
    // becomes 10 - 1 = 9.
    s_deferred[0](nullptr);
    // Reported in order of stat number and once each, although stat 1 changed first and twice.
    EXPECT_EQ(m_ui->lines, (Lines{"0x10000066 0", "0x10000066 1"}));
    EXPECT_EQ(CharCliStatGet(1), 16u);
    EXPECT_EQ(CharCliStatGet(0), 9u);
}

TEST_F(CharCliServerTest, Stat9PostsItsChatLineWithTheTier) {
    struct Case {
        uint32_t from, delta, tier;
    };
    // The tier is the highest multiple of 5 strictly below the new value: 10 + 2 = 12 gives 10,
    // but 9 + 1 = 10 gives 5 and 15 + 5 = 20 gives 15. The exact multiples 10, 15 and 20 are here
    // to catch a plain rounding down.
    const Case cases[] = {{10, 2, 10}, {9, 1, 5}, {10, 1, 10}, {14, 1, 10}, {15, 1, 15}, {15, 5, 15}};
    for (const Case& c : cases) {
        std::vector<PeerField> values(CHAR_STATS, U32(0));
        values[9] = U32(c.from);
        ASSERT_TRUE(Receive({Msg(232, values), Msg(237, {U32(9), U32(c.delta)})}));
        ASSERT_EQ(s_deferred.size(), 1u);
        // From the second case on, message 232 changes stat 9 and reports it directly. Those lines
        // are dropped so that just the flush is counted.
        m_ui->lines.clear();
        s_deferred[0](nullptr);
        // Without this the next case would find two captured procedures and fail the count above.
        s_deferred.clear();
        const uint32_t v = c.from + c.delta;
        const std::u16string line = TextMakeCodedParams(84410, {TextParamNumber(1, v), TextParamNumber(2, c.tier)});
        // Two lines per flush: the usual stat report first, then the chat line.
        ASSERT_EQ(m_ui->lines.size(), 2u) << v;
        EXPECT_EQ(m_ui->lines[0], "0x10000066 9");
        EXPECT_EQ(m_ui->lines[1], "0x1000007E {10, " + TextOf(line.c_str()) + "}") << v;
    }
}

// ---- accumulated lists and dialogue --------------------------------------------------------

TEST_F(CharCliServerTest, AccumulatedListsAreHandedOverAndEmptied) {
    struct Case {
        std::vector<PeerMsg> msgs;
        Lines ui;
    };
    // Messages 131 and 214 append to the same list, giving [1 2 3], while 215 fills the other one.
    // In 223 the first word selects the list: 2 fills the one that 211 broadcasts first, 0 the
    // second. A list that was never filled is passed as count 0 and null.
    const Case cases[] = {
        {{Msg(131, {Count(2), Words({1, 2})}), Msg(214, {Count(1), Words({3})}), Msg(132, {U32(7)})},
         {"0x100000B6 {7, 3, [1 2 3]}"}},
        {{Msg(131, {Count(2), Words({1, 2})}), Msg(215, {Count(2), Words({5, 6})}), Msg(133, {U32(7)})},
         {"0x100000B7 {7, 2, [1 2], [5 6]}"}},
        {{Msg(223, {U32(2), Count(1), Words({5})}), Msg(223, {U32(0), Count(1), Words({4})}), Msg(211, {})},
         {"0x10000052 {1, [5], 1, [4]}"}},
        {{Msg(248, {Count(1), Words({8})}), Msg(224, {U32(3)})}, {"0x100000B8 {3, 0, null, 1, [8]}"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ui(c.msgs), c.ui) << c.msgs.back().id;
        // Both lists are shared by the closing messages, so leftovers would show up in the next
        // case's broadcast.
        EXPECT_EQ(Ctx()->accumIntList[0].Count() + Ctx()->accumIntList[1].Count(), 0u) << c.msgs.back().id;
    }
}

TEST_F(CharCliServerTest, DialoguePayloads) {
    using CharCliUiTextLocal::DialogShape;
    struct Case {
        std::vector<PeerMsg> msgs;
        DialogShape shape;
        Lines ui;
    };
    // The 21 set by message 195 stays for the rows after it, but the last value of the first
    // payload is 1 only for the first 194 after it. Message 196 takes the first list entry, 9, to
    // the end of its payload and passes on [1 2]. In 202 the top bit of a value becomes a flag:
    // 0x80000005 prints as 5 1 and 6 as 6 0. The first word is the kind: 13 passes two of the
    // three words of 204, while 202 with 11 and 204 with 14 broadcast nothing.
    const Case cases[] = {
        {{Msg(195, {U32(21)}), Msg(194, {U32(1), U32(2)})},
         CharCliUiTextLocal::DIALOG_HEAD,
         {"0x100000B3 {1, 21, 2, 1}"}},
        {{Msg(194, {U32(1), U32(2)})}, CharCliUiTextLocal::DIALOG_HEAD, {"0x100000B3 {1, 21, 2, 0}"}},
        {{Msg(131, {Count(3), Words({9, 1, 2})}), Msg(196, {U32(4), Text(u"say")})},
         CharCliUiTextLocal::DIALOG_TEXT,
         {"0x100000B3 {4, 21, 0, 0, 1, 2, [1 2], \"say\", 9}"}},
        {{Msg(198, {U32(5), U32(6), Count(2), Words({1, 2})})},
         CharCliUiTextLocal::DIALOG_LIST,
         {"0x100000B3 {5, 21, 6, 0, 2, [1 2]}"}},
        {{Msg(199, {U32(6), U32(7), U32(8)})}, CharCliUiTextLocal::DIALOG_WORDS2, {"0x100000B3 {6, 21, 0, 0, 7, 8}"}},
        {{Msg(200, {U32(6), U32(7)})}, CharCliUiTextLocal::DIALOG_WORDS1, {"0x100000B3 {6, 21, 0, 0, 7}"}},
        {{Msg(214, {Count(1), Words({3})}), Msg(201, {U32(6), Real(0.5f)})},
         CharCliUiTextLocal::DIALOG_REAL,
         {"0x100000B3 {6, 21, 0, 0, 0.5, 1, [3]}"}},
        {{Msg(223, {U32(0), Count(2), Words({0x80000005, 6})}), Msg(202, {U32(10)})},
         CharCliUiTextLocal::DIALOG_PAIRS,
         {"0x100000B3 {10, 21, 0, 0, 2, [5 1 6 0]}"}},
        {{Msg(214, {Count(1), Words({3})}), Msg(202, {U32(11)})}, CharCliUiTextLocal::DIALOG_HEAD, {}},
        {{Msg(204, {U32(12), U32(1), U32(2), U32(3)})},
         CharCliUiTextLocal::DIALOG_WORDS3,
         {"0x100000B3 {12, 21, 0, 0, 1, 2, 3}"}},
        {{Msg(204, {U32(13), U32(1), U32(2), U32(3)})},
         CharCliUiTextLocal::DIALOG_WORDS2,
         {"0x100000B3 {13, 21, 0, 0, 1, 2}"}},
        {{Msg(204, {U32(14), U32(1), U32(2), U32(3)})}, CharCliUiTextLocal::DIALOG_HEAD, {}},
    };
    for (const Case& c : cases) {
        // The broadcast number is the same for each kind but the payload layout is not, so the
        // printer has to be told the layout before the message arrives.
        m_ui->dialog = c.shape;
        EXPECT_EQ(Ui(c.msgs), c.ui) << c.msgs.back().id;
        // Holds for the kinds without a broadcast too: 202 with kind 11 still empties the list
        // that 214 filled.
        EXPECT_EQ(Ctx()->accumIntList[0].Count(), 0u) << c.msgs.back().id;
    }
}

// ---- text lists, rewards, scores -----------------------------------------------------------

TEST_F(CharCliServerTest, QuestLogTextListsAndMedalRewards) {
    // The second 186 for id 5 neither broadcasts nor replaces the text, so 188 appends "cd" to
    // "ab". Message 187 for id 6, which has no entry, does nothing.
    EXPECT_EQ(
        Ui({Msg(186, {U32(5), U32(1), Text(u"ab")}), Msg(186, {U32(5), U32(1), Text(u"xx")}),
            Msg(188, {U32(5), Text(u"cd")}), Msg(187, {U32(5)}), Msg(187, {U32(6)}), Msg(184, {Text(u"t"), U32(3)})}),
        (Lines{"0x10000155 {5, \"ab\", 1}", "0x10000157 {5}", "0x10000156 {5}", "0x10000147 {\"t\", 3}"}));
    EXPECT_EQ(Narrow(Ctx()->questLogSortArray.Data()[0].text), "abcd");
    // Message 186 stored 1; after 187 the flags read 3.
    EXPECT_EQ(Ctx()->questLogSortArray.Data()[0].flags, 3u);
    // Message 170 starts over: it empties the quest log and the text list, and sets the last sent
    // position to infinity, which no finite position equals.
    EXPECT_EQ(Ui({Msg(170, {})}), Lines{"0x10000013"});
    EXPECT_EQ(Ctx()->questLogSortArray.Count() + Ctx()->textValueList.Count(), 0u);
    EXPECT_TRUE(std::isinf(Ctx()->lastSentPos.x));
    // Message 151 collects records of four words and 150 broadcasts them with its own text. The
    // first 150 takes both records, so the second one has a null list.
    EXPECT_EQ(
        Ui({Msg(151, {U32(1), U32(2), U32(3), U32(4)}), Msg(151, {U32(5), U32(6), U32(7), U32(8)}),
            Msg(150, {U32(2), Text(u"won")}), Msg(150, {U32(1), Text(u"")})}),
        (Lines{"0x10000152 {\"won\", {0, 2, {1, 2, 3, 4} {5, 6, 7, 8}}, 2}", "0x10000152 {\"\", {0, 0, null}, 1}"}));
    // Besides the broadcast, the title id is recorded as a set bit.
    EXPECT_EQ(Ui({Msg(250, {U32(4), U32(1), U32(2)})}), Lines{"0x10000154 {0, 1, {4, 1, 0, 2}}"});
    EXPECT_TRUE(BitArrayTestBit(&Ctx()->titleBits, 4));
    // A slice of three values for column 2 fits; a whole series without its values does not.
    EXPECT_EQ(Ui({Msg(190, {Count(3), Words({1, 2, 3})}), Msg(193, {U32(0), U32(4)}), Msg(192, {U32(5), U32(6)})}),
              (Lines{"0x1000015A {1}"}));
    // One value comes back, the 2 in the middle of the three sent; the buffer has room for two, so
    // a longer answer would show in the returned count.
    uint32_t column[2] = {};
    EXPECT_EQ(ScoreGetColumn(2, 1, column, 2), 1u);
    EXPECT_EQ(column[0], 2u);
    // Empty after a refused message as well, so stale values cannot be read by the next one.
    EXPECT_EQ(Ctx()->pendingScoreList.Count(), 0u);
}

// ---- files and sounds ----------------------------------------------------------------------

std::vector<uint32_t> s_requested;

TEST_F(CharCliServerTest, RequestedFilesAreAskedForOnce) {
    // The download state lies outside the fixture, so this test resets it at both ends.
    DownloadResetForTests();
    s_requested.clear();
    // Static because the address is handed over and the table may be used after this statement.
    static DownloadFileCliProcs procs = {};
    // The table holds a plain function pointer, so the lambda cannot capture and writes to a list
    // at namespace scope.
    procs.requestFiles = [](const uint32_t* ids, uint32_t count, uint32_t) -> uint32_t {
        s_requested.insert(s_requested.end(), ids, ids + count);
        return (uint32_t)s_requested.size();
    };
    DownloadSetFileCliProcs(&procs);
    ASSERT_TRUE(Receive({Msg(105, {U32(30)}), Msg(105, {U32(10)}), Msg(105, {U32(30)})}));
    // Requests go out in order of arrival, and the second 30 is not asked for again.
    EXPECT_EQ(s_requested, (std::vector<uint32_t>{30, 10}));
    ASSERT_EQ(Ctx()->requestedFileIds.Count(), 2u);
    // The kept ids are sorted, 10 before 30, unlike the order of the requests.
    EXPECT_EQ(Ctx()->requestedFileIds.Data()[0], 10u);
    EXPECT_EQ(Ctx()->requestedFileIds.Data()[1], 30u);
    DownloadResetForTests();
}

TEST_F(CharCliServerTest, SoundsAtPointsAreKeptAndStoppedByTheReset) {
    // The observer has to run before the message arrives, or the play call would not be recorded.
    SndObserverStart();
    ASSERT_TRUE(Receive({Msg(167, {CharTestPair(100, 200), U32(1), U32(0x1234)})}));
    ASSERT_GE(SndObserverCount(), 1u);
    const SndObservedCall* play = SndObserverGet(0);
    EXPECT_EQ(play->flags, 1u);
    ASSERT_EQ(Ctx()->soundHandles.Count(), 1u);
    const HSound sound = Ctx()->soundHandles.Data()[0];
    // The client keeps the handle of a sound it started at a point, and the reset must leave none
    // of them behind.
    CharCliReset();
    EXPECT_EQ(Ctx()->soundHandles.Count(), 0u);
    (void)sound;
    SndObserverStop();
}

// ---- mends: server data that breaks a rule ------------------------------------------------

TEST_F(CharCliServerTest, BrokenMessagesAreLoggedAndChangeNothing) {
    const std::vector<PeerField> six = {U32(1), U32(2), U32(3), U32(4), U32(5), U32(6)};
    struct Case {
        const char* what;
        std::vector<PeerMsg> msgs;
        Lines ui;
        const char* log;
    };
    // Message 48 is the name followed by the same six values that message 50 sends alone.
    std::vector<PeerField> fields48 = {Text(u"Acct")};
    fields48.insert(fields48.end(), six.begin(), six.end());
    // The first two rows need the account record to be missing, so they have to come before the
    // row that creates it. The second 48 in that row is refused, which leaves one broadcast. Each
    // log entry is a fragment that must appear in the logged text.
    const Case cases[] = {
        {"49 without a record", {Msg(49, {Text(u"X")})}, {}, "AcctNameSetName: context->acctNameData"},
        {"50 without a record", {Msg(50, six)}, {}, "AcctNameSetValues: context->acctNameData"},
        {"48 twice",
         {Msg(48, fields48), Msg(48, fields48)},
         {"0x1000002A {\"Acct\", 1, 2, 3, 4, 5, 6, 0}"},
         "AcctNameCreate: !context->acctNameData"},
        {"133 with counts 2 and 1",
         {Msg(131, {Count(2), Words({1, 2})}), Msg(215, {Count(1), Words({5})}), Msg(133, {U32(7)})},
         {},
         "lists of unequal length"},
        {"196 with an empty list", {Msg(196, {U32(4), Text(u"say")})}, {}, "accumIntList[0].Count() >= 1"},
        {"110 slot 9", {Msg(110, {U32(9), U32(9), U32(1)})}, {}, "No valid case for switch variable 'prop'"},
        {"237 stat 15", {Msg(237, {U32(15), U32(1)})}, {}, "stat < CHAR_STATS"},
        {"245 title 0x10000",
         {Msg(245,
              {U32(0x10000), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(8), Text(u""), Text(u"")})},
         {},
         "title id out of range"},
        {"242 tier 0x10000", {Msg(242, {U32(0x10000), U32(1), U32(2), Text(u"")})}, {}, "index out of range"},
        {"121 with the hint bit",
         {Msg(121, {U32(0x10000021), Text(u""), U32(2), U32(4), U32(5)})},
         {},
         "HINT_ID_BIT_CLIENT"},
        {"a coded name that fails",
         {Msg(242, {U32(1), U32(1), U32(2), Text(u"zz")})},
         {},
         "Invalid coded string received from server"},
        {"167 without a file", {Msg(167, {CharTestPair(1, 2), U32(0), U32(0)})}, {}, "CharCli: SoundAt: file id 0"},
        {"105 without a file", {Msg(105, {U32(0)})}, {}, "CharCli: RequestFile: file id 0"},
    };
    for (const Case& c : cases) {
        // Cleared per row, so that a text logged by an earlier row cannot satisfy this one.
        g_logged.clear();
        EXPECT_EQ(Ui(c.msgs), c.ui) << c.what;
        EXPECT_TRUE(Logged(c.log)) << c.what;
    }
    // The ids of 0x10000 were refused before the arrays were grown to reach them, so both are
    // still empty.
    EXPECT_EQ(Ctx()->titleArray.Count(), 0u);
    EXPECT_EQ(Ctx()->titleTierArray.Count(), 0u);
    EXPECT_EQ(Ctx()->accumIntList[0].Count() + Ctx()->accumIntList[1].Count(), 0u);
    // The record from the first 48 survived the second one and the rows after it.
    EXPECT_EQ(Narrow(Ctx()->acctNameData->name), "Acct");
    EXPECT_EQ(Ctx()->soundHandles.Count() + Ctx()->requestedFileIds.Count(), 0u);
}

TEST_F(CharCliServerTest, AnAccumulatorFedPastItsCapIsDroppedByItsClosingMessage) {
    std::vector<uint32_t> sixteen(16, 1);
    std::vector<PeerMsg> feed;
    // Messages of 16 values fill the list exactly to the cap, which works only while the cap is a
    // multiple of 16.
    for (uint32_t i = 0; i < CHAR_CLI_ACCUM_CAP / 16; ++i)
        feed.push_back(Msg(131, {Count(16), Words(sixteen)}));
    // No closing message is sent, so the full list stays in the context for the next call.
    ASSERT_TRUE(Receive(feed));
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), CHAR_CLI_ACCUM_CAP) << "up to the cap";
    g_logged.clear();
    // One value too many is not stored, and the closing message then drops the whole list: a
    // truncated list is never broadcast as if it were complete.
    EXPECT_EQ(Ui({Msg(131, {Count(1), Words({1})}), Msg(132, {U32(1)})}), Lines{});
    EXPECT_TRUE(Logged("accumulator full"));
    EXPECT_TRUE(Logged("accumulated data dropped"));
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), 0u);
    // Dropping also ends the overflow state, so a new value is collected and broadcast as usual.
    EXPECT_EQ(Ui({Msg(131, {Count(1), Words({4})}), Msg(132, {U32(1)})}), Lines{"0x100000B6 {1, 1, [4]}"})
        << "the list is usable again";
}

} // namespace CharCliServerTestLocal
