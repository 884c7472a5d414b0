// The item module's rows on a game connection: hand-written wire bytes of the server's
// messages decoded by the message layer into the module's records (strings, repeat
// groups at 0 and at their maximum, counted areas), the messages that only pass a value
// on, the assignment's seconds, the registry of both tables against the game peer's own
// copy, and every request's record and checks.
#include "Tests/Game/Item/ItemCliTestSupport.h"

#include "Engine/Text/Text.h"
#include "Game/AgentView/AvLocal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ItemCliWireTestLocal {

using namespace ItemCliTestSupportLocal;
using Lines = std::vector<std::string>;

// Spaces are dropped first, so they can group fields freely in the literals; the rest is read two
// digits to a byte. Multi-byte values must be written lowest byte first: "3701" becomes 0x37 0x01,
// which is message id 0x0137 = 311.
PeerBytes Hex(const std::string& text) {
    PeerBytes out;
    std::string digits;
    for (char ch : text)
        if (ch != ' ')
            digits += ch;
    // Testing i + 1 keeps substr on whole pairs: an empty text gives no bytes, and a lone last
    // digit is left out.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((uint8_t)std::stoul(digits.substr(i, 2), nullptr, 16));
    return out;
}

// Writes a word as eight hex digits in wire order for Hex to read: 0x00100001 becomes "01001000".
// The shifts bind tighter than the masks, so each argument is a single byte, and eight digits with
// the terminator fit the 12 characters.
std::string Le32(uint32_t v) {
    char text[12];
    snprintf(text, sizeof(text), "%02x%02x%02x%02x", v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24);
    return text;
}

// The recorded bytes as whole 32-bit words, the message id first. Bytes are copied rather than
// cast, so alignment does not matter; a remainder of less than four bytes would not show up in the
// result.
std::vector<uint32_t> Words(const ItemSent& sent) {
    std::vector<uint32_t> words(sent.bytes.size() / 4);
    memcpy(words.data(), sent.bytes.data(), words.size() * 4);
    return words;
}

class ItemCliWireTest : public ItemCliTest {};

// The first command word of a row serves as its message id. Comparing whole vectors checks order,
// gaps and duplicates at once, and the collected ids are then used to look up the peer's row for
// the same index.
TEST_F(ItemCliWireTest, EveryIdIsRegisteredOnceInTheTablesOrderAndAgreesWithThePeer) {
    const GcGameModuleRows* rows = ItemCliGetRows();
    std::vector<uint32_t> recv, send, wantRecv, wantSend;
    for (uint32_t i = 0; i < rows->recvCount; ++i)
        recv.push_back(rows->recvRows[i].cmds[0]);
    for (uint32_t i = 0; i < rows->sendCount; ++i)
        send.push_back(rows->sendRows[i].cmds[0]);
    // 308 to 364 is 57 ids; without 329 there must be 56 receive rows, in ascending order.
    for (uint32_t id = 308; id <= 364; ++id)
        if (id != 329)
            wantRecv.push_back(id);
    // Written in the table's order, not by number: 124 and 125 stand after 130, and 117 has no
    // row. Sorting this list would make the comparison fail.
    for (uint32_t id : {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 118, 119,
                        120, 121, 122, 123, 126, 127, 128, 129, 130, 124, 125, 131, 132, 133, 134})
        wantSend.push_back(id);
    EXPECT_EQ(recv, wantRecv);
    EXPECT_EQ(send, wantSend);
    for (uint32_t i = 0; i < rows->recvCount; ++i) {
        // Receive rows are validated against the receive limit and send rows, further down,
        // against the send limit; a result of 0 means the row is not valid.
        EXPECT_NE(MsgDescValidate(rows->recvRows[i].cmds, rows->recvRows[i].count, MSG_RECV_MAX_FIELD_BYTES), 0u);
        const PeerDesc* peer = GamePeer::ServerRow(recv[i]);
        // Must be an assertion that stops the test, as the next check reads through the pointer.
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

// Each text travels as a 16-bit count of UTF-16 units followed by the units, without a terminator:
// "0200 41004200" is "AB" and "0000" is the empty text. Seven units is the most that leaves room
// for the terminator in eight.
TEST_F(ItemCliWireTest, BookCellTextsArrive) {
    // 311: row 5, column 2, "AB", "", "abcdefg" (seven units: the most of wchar[8]) and "Z".
    ASSERT_TRUE(ReceiveBytes(Hex("3701 05000000 02 0200 41004200 0000 0700 61006200630064006500660067000100 5a00")));
    // Looks the cell up anew at each call, so it can be compared before and after the refused
    // message. A missing row or column gives an empty list, which fails the comparison instead of
    // reading out of bounds.
    auto cell = [this] {
        const TArray<ItemClient::BookCell>* row = Ctx()->bookCells.Count() > 5 ? Ctx()->bookCells.Data()[5] : nullptr;
        if (!row || row->Count() <= 2)
            return std::vector<std::u16string>{};
        std::vector<std::u16string> texts;
        // A null pointer is shown as "(null)" so that it cannot pass for the empty text expected
        // in the second place.
        for (const char16_t* t : row->Data()[2].text)
            texts.push_back(t ? t : u"(null)");
        return texts;
    };
    EXPECT_EQ(cell(), (std::vector<std::u16string>{u"AB", u"", u"abcdefg", u"Z"}));
    // Eight units do not fit: the connection refuses the message before any handler.
    EXPECT_FALSE(ReceiveBytes(Hex("3701 05000000 02 0800 61006200630064006500660067006800 0000 0000 0000")));
    // The refused message named the same row and column, so unchanged texts show that no part of
    // it was applied.
    EXPECT_EQ(cell(), (std::vector<std::u16string>{u"AB", u"", u"abcdefg", u"Z"}));
}

// "5b01" is 347, followed by a 16-bit id and a one-byte item count. The empty template comes
// first, so the seven items that follow also show that a second template for the same id replaces
// the stored one.
TEST_F(ItemCliWireTest, EquipmentTemplateWithNoneAndSevenItems) {
    ASSERT_TRUE(Receive({Msg(323, {U32(1), U32(0)})}));
    ItemCliEquipSpecRequest(1);
    // Drops the lines left by the setup, so that the check after the message sees only what 347
    // caused.
    m_ui.clear();
    ASSERT_TRUE(ReceiveBytes(Hex("5b01 0100 00")));
    EXPECT_EQ(m_ui, Lines{"F8 1"});
    ItemEquipSpec spec;
    ASSERT_TRUE(ItemCliGetEquipSpec(1, &spec));
    EXPECT_EQ(spec.itemCount, 0u);
    // Seven items {slot i, pvp 300 + i, 3 unlocks 380 + i, 1, 2, colour 13}.
    std::string hex = "5b01 0100 07";
    // Builds one entry per item with the 16-bit values low byte first. For i = 0 it is "00 2c01 03
    // 7c01 0100 0200 0d00": 300 is 0x012C, and 380 - 256 = 124 is 0x7C with the high byte 01
    // written in the format. That fixed 01 holds only while the first unlock stays between 256 and
    // 511.
    for (unsigned i = 0; i < 7; ++i) {
        char entry[40];
        snprintf(entry, sizeof(entry), "%02x %02x%02x 03 %02x01 0100 0200 0d00", i, (300 + i) & 0xFF,
                 (300 + i) >> 8, 380 + i - 256);
        hex += entry;
    }
    ASSERT_TRUE(ReceiveBytes(Hex(hex)));
    ASSERT_TRUE(ItemCliGetEquipSpec(1, &spec));
    ASSERT_EQ(spec.itemCount, 7u);
    for (unsigned i = 0; i < 7; ++i) {
        EXPECT_EQ(spec.entries[i].slot, i);
        EXPECT_EQ(spec.entries[i].pvpItemIndex, 300 + i);
        EXPECT_EQ(spec.entries[i].unlockId[0], 380 + i);
        EXPECT_EQ(spec.entries[i].unlockId[2], 2u);
        EXPECT_EQ(spec.entries[i].color, 13u);
    }
    // Eight items do not fit the group.
    EXPECT_FALSE(ReceiveBytes(Hex("5b01 0100 08")));
}

// 351 carries details only, so item 7 is first made known by a 349. The code is sent twice for the
// same item, and the longer one must replace the shorter.
TEST_F(ItemCliWireTest, DetailsWithNoCodeAndWithSixtyFour) {
    ASSERT_TRUE(Receive({General(349, {7})}));
    // 351: item 7, value 42, quantity 3, name "x", no code words.
    ASSERT_TRUE(ReceiveBytes(Hex("5f01 07000000 2a000000 03000000 0100 7800 00")));
    uint32_t count = 0;
    const uint32_t* code = ItemCliGetCode(7, &count);
    // The count includes the terminator: no words on the wire give 1, and 64 words give 65 with
    // the terminator at index 64.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(code[0], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(ItemCliGetData(7)->detailValue, 42u);
    EXPECT_EQ(ItemCliGetData(7)->quantity, 3);
    EXPECT_EQ(std::u16string(ItemCliGetData(7)->nameSingle),
              std::u16string(TextMakeCodedParams(2365, {TextParamCoded(10, TextMakeCoded(0))})))
        << "a base name that is no coded text composes as string id 0 (in the plain name colour)";
    std::string hex = "5f01 07000000 2a000000 03000000 0100 7800 40";
    // Each word is distinct, so order is checked too: the last, at index 63, is 0x00100000 + 63 =
    // 0x0010003F.
    for (uint32_t i = 0; i < 64; ++i)
        hex += Le32(0x00100000 + i);
    ASSERT_TRUE(ReceiveBytes(Hex(hex)));
    code = ItemCliGetCode(7, &count);
    ASSERT_EQ(count, 65u);
    EXPECT_EQ(code[63], 0x0010003Fu);
    EXPECT_EQ(code[64], ITEM_CODE_TERMINATOR);
    EXPECT_FALSE(ReceiveBytes(Hex("5f01 07000000 2a000000 03000000 0100 7800 41"))) << "65 words";
}

// No 349 precedes this: 352 alone must make the item known with both its general and its detail
// fields.
TEST_F(ItemCliWireTest, GeneralAndDetailsInOneMessage) {
    // 352: item 9, file 0x80001234, type 5, material 2, dye 0x0304, formula+1 0, extra 0,
    // flags 0x10, unit value 25; value 1, quantity 2, name "Ax", one code word.
    ASSERT_TRUE(ReceiveBytes(Hex("6001 09000000 34120080 05 02 0403 0000 00 10000000 19000000 01000000 02000000 "
                                 "0200 41007800 01 05001000")));
    const ItemData* d = ItemCliGetData(9);
    // The top bit of the wire's 0x80001234 is not part of the stored file id. The file table must
    // use the same reduced id, 0x1234 = 4660, as checked at the end.
    EXPECT_EQ(d->fileId, 0x1234u);
    EXPECT_EQ(d->type, 5);
    EXPECT_EQ(d->material, 2);
    EXPECT_EQ(d->dye, 0x0304);
    EXPECT_EQ(d->flags, 0x10u);
    EXPECT_EQ(d->unitValue, 25u);
    EXPECT_EQ(d->quantity, 2);
    EXPECT_EQ(std::u16string(d->nameString), u"Ax");
    // The single code word is 0x00100005 and reads back as value 5 for modifier 1.
    EXPECT_EQ(ItemModifierGetValue(ItemCliGetCode(9, nullptr), 1, 0), 5u);
    EXPECT_EQ(FileIds(), std::vector<uint32_t>{4660});
}

// ReceiveBytes does not empty the list of UI lines, unlike Ui, so the list is cleared by hand
// between raw messages.
TEST_F(ItemCliWireTest, MessagesThatOnlyPassValuesOn) {
    ASSERT_TRUE(ReceiveBytes(Hex("6201 0900 0a000000 0200 01000000 02000000")));
    ASSERT_EQ(m_ui.size(), 1u);
    // The listener prints five words for FB, but this message fills only four: 9, 10 and two
    // values. Hence only the start of the line is compared, and the closing space makes sure the
    // last value is exactly 2.
    EXPECT_EQ(m_ui[0].rfind("FB 9 10 1 2 ", 0), 0u) << m_ui[0] << ": the payload leaves out the count";
    m_ui.clear();
    // Three values, the most the group takes, fill all five words, so here the whole line can be
    // compared.
    ASSERT_TRUE(ReceiveBytes(Hex("6901 0900 0a000000 0300 01000000 02000000 03000000")));
    EXPECT_EQ(m_ui, Lines{"106 9 10 1 2 3"});
    EXPECT_FALSE(ReceiveBytes(Hex("6901 0900 0a000000 0400 01000000 02000000 03000000 04000000")));
    // Seventeen messages leave thirteen lines: the two 315 give one E8 line between them, 316
    // gives none, and the three 346 give one F5 line.
    EXPECT_EQ(Ui({Msg(309, {U32(4)}), Msg(310, {U32(1), U32(2)}), Msg(315, {U32(2), U32(8)}),
                  Msg(315, {U32(3), U32(8)}), Msg(316, {U32(1), U32(2), U32(3)}), Msg(339, {U32(7), U32(1), U32(2)}),
                  Msg(346, {U32(0), U32(0)}), Msg(346, {U32(5), U32(6)}), Msg(346, {U32(5), U32(5)}), Msg(355, {}),
                  Msg(356, {}), Msg(357, {}), Msg(358, {U32(9)}), Msg(360, {U32(1), U32(2)}), Msg(362, {}),
                  Msg(363, {}), Msg(364, {U32(4)})}),
              (Lines{"F1 4", "F2 1 2", "E8 0 8", "101 7 1 2", "F5 5", "FC -", "FD -", "FE -", "FF 9", "107 1 2",
                     "108 -", "109 -", "10A 4"}));
    // Calls recorded earlier are cleared so that the count below belongs to 359 alone, which must
    // reach the agent view and cause no UI line.
    AvSeamClearCalls();
    AvSeamSetRecording(true);
    EXPECT_EQ(Ui({Msg(359, {U32(3), U32(44)})}), Lines{});
    AvSeamSetRecording(false);
    ASSERT_EQ(AvSeamCallCount(), 1u);
    EXPECT_STREQ(AvSeamCall(0), "AvQueueValue 3 44");
    AvSeamClearCalls();
}

// All cases run on item 7 one after another, so a case may meet the timer of the one before: 1.5 s
// arrives while the clamped 1e10 s is still running, and 0.0004 s then ends that assignment.
TEST_F(ItemCliWireTest, AssignmentSecondsBecomeMillisecondsWithinRange) {
    struct Case {
        float seconds;
        uint32_t ms;
        bool logged;
    };
    // The upper limit is 4294967 whole seconds, as 4294967000 ms still fits 32 bits. That value
    // itself passes without a log line, while 1e10 is clamped to it. 0.0004 s is in range but
    // comes to less than a millisecond, so it counts as 0 without being logged.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0, true},
        {-1.0f, 0, true},
        {1e10f, 4294967000u, true},
        {1.5f, 1500, false},
        {0.0004f, 0, false},
        {4294967.0f, 4294967000u, false},
    };
    // Item 7 gets its details with 352; item 8 stays with general data only, for the check after
    // the loop.
    ASSERT_TRUE(Receive({Detailed(352, {7}, 0, 1, u"x"), General(349, {8})}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        g_logged.clear();
        ASSERT_TRUE(Receive({Msg(308, {U32(7), U32(5), F32Bits(c.seconds)})}));
        // 0 ms (NaN and negative seconds among them) ends the assignment inside the message.
        EXPECT_EQ(AssignDueIn(7), c.ms ? (int64_t)c.ms : -1);
        EXPECT_EQ(Logged("out of range, clamped"), c.logged);
        EXPECT_EQ(Item(7)->IsAssigned(), c.ms != 0);
        EXPECT_LE(Ctx()->timerTable.Count(), 1u) << "a running assignment is cancelled first";
    }
    // Not detailed, or unknown: nothing starts.
    const unsigned timers = Ctx()->timerTable.Count();
    ASSERT_TRUE(Receive({Msg(308, {U32(8), U32(5), F32Bits(1.0f)}), Msg(308, {U32(9), U32(5), F32Bits(1.0f)})}));
    EXPECT_EQ(Ctx()->timerTable.Count(), timers);
    EXPECT_TRUE(Logged("item->IsDetailHigh()"));
    // 344 ends it and clears flag 0x2000.
    ASSERT_TRUE(Receive({General(349, {7, 1000, 0, 0, 0, 0, 0, 0x2001}), Msg(344, {U32(7), U32(3)})}));
    // The 349 sets the flags of the known item to 0x2001 and 344 takes out 0x2000 only, leaving 1.
    EXPECT_EQ(ItemCliGetData(7)->flags, 1u);
    EXPECT_FALSE(Item(7)->IsAssigned());
}

// Each sender must produce exactly one record, compared word for word with the id in front. Bag
// slots are turned into bag ids from the setup, so slot 0 goes out as bag 10, and bag 30 is the
// one the aux request finds in slot 6.
TEST_F(ItemCliWireTest, SendersFillTheirRecords) {
    PlayerWithBags();
    ASSERT_TRUE(Receive({General(349, {7}), General(349, {8}), General(349, {501, 900, ITEM_TYPE_BAG}),
                         Msg(318, {U32(1), U32(3), U32(0), U32(30), U32(4), U32(0)})}));
    const uint32_t dyes[2] = {7, 8};
    // Only the first three are sent by the 133 case. They are packed two to a word: 5 | 389 << 16,
    // then 2 with an empty upper half; the fourth value, 3, must not appear.
    const uint32_t unlocks[4] = {0x10005, 389, 2, 3};
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the two arrays are handed in as
        // arguments instead.
        void (*send)(const uint32_t*, const uint32_t*);
        std::vector<uint32_t> words;
    };
    // In 106 and 124 the target bag slot is sent one higher, so -1 becomes 0 and 2 becomes 3. The
    // dye record has room for four dyes and the unused ones are 0. In 102, a slot of -1 or one
    // without a bag gives bag 0, and the request is still sent.
    const Case cases[] = {
        {"100", [](auto, auto) { ItemCliBookRequest(7); }, {100, 7}},
        {"101", [](auto, auto) { ItemCliBookPutRequest(7, 8, 3); }, {101, 7, 8, 3}},
        {"102 to slot 0", [](auto, auto) { ItemCliBookTakeRequest(7, 2, 0, 1); }, {102, 7, 2, 10, 1}},
        {"102 to -1", [](auto, auto) { ItemCliBookTakeRequest(7, 2, -1, 1); }, {102, 7, 2, 0, 1}},
        {"102 to 21, no slot", [](auto, auto) { ItemCliBookTakeRequest(7, 2, 21, 1); }, {102, 7, 2, 0, 1}},
        // The book window names no target: bag 0, and the slot's low byte (255) on the wire.
        {"102 to no target", [](auto, auto) { ItemCliBookTakeRequest(7, 17, -1, (uint32_t)-1); },
         {102, 7, 17, 0, 0xFFFFFFFF}},
        {"104", [](auto, auto) { ItemCliDestroyRequest(7); }, {104, 7}},
        {"105", [](const uint32_t* d, auto) { ItemCliDyeRequest(7, 2, d); }, {105, 7, 2, 7, 8, 0, 0}},
        {"106", [](auto, auto) { ItemCliBagEquipRequest(501, -1); }, {106, 501, 0}},
        {"107", [](auto, auto) { ItemCliCombineRequest(7, 8); }, {107, 7, 8}},
        {"108", [](auto, auto) { ItemCliTomeRequest(7, 55); }, {108, 7, 55}},
        {"111", [](auto, auto) { ItemCliRequest111(7); }, {111, 7}},
        {"114", [](auto, auto) { ItemCliAuxBagRequest(6); }, {114, 30}},
        {"115", [](auto, auto) { ItemCliBagSlotRequest(0, 4); }, {115, 0, 4}},
        {"118", [](auto, auto) { ItemCliItemToItemRequest(1, 7, 8); }, {118, 1, 7, 8}},
        {"119", [](auto, auto) { ItemCliRequest119(); }, {119}},
        {"120", [](auto, auto) { ItemCliRequest120(); }, {120}},
        {"121", [](auto, auto) { ItemCliRequest121(); }, {121}},
        {"122", [](auto, auto) { ItemCliRequest122(9); }, {122, 9}},
        {"123", [](auto, auto) { ItemCliGoldTransferRequest(100, 200); }, {123, 100, 200}},
        {"124", [](auto, auto) { ItemCliBagUnequipRequest(500, 0, 2); }, {124, 500, 10, 3}},
        {"125", [](auto, auto) { ItemCliUseRequest(7); }, {125, 7}},
        {"126", [](auto, auto) { ItemCliUpgradeRequest(2, 8); }, {126, 2, 8}},
        {"127", [](auto, auto) { ItemCliTargetItemRequest(1, 8); }, {127, 1, 8}},
        {"128", [](auto, auto) { ItemCliRequest128(); }, {128}},
        {"129", [](auto, auto) { ItemCliRequest129(); }, {129}},
        {"131", [](auto, auto) { ItemCliStarterColorRequest(8, 13); }, {131, 8, 13}},
        {"132", [](auto, auto) { ItemCliEquipSpecRequest(1); }, {132, 1}},
        // The unlock ids travel as their low 16 bits: 0x10005 as 5.
        {"133", [](auto, const uint32_t* u) { ItemCliPvpItemRequest(1, 339, 3, u, 4, 9, 1); },
         {133, 1, 339, 3, 5 | 389u << 16, 2, 4, 9, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_itemSent.clear();
        g_logged.clear();
        c.send(dyes, unlocks);
        ASSERT_EQ(s_itemSent.size(), 1u);
        EXPECT_EQ(Words(s_itemSent[0]), c.words);
        // 133's unlock 0x10005 and 124's check are logged; the others pass theirs.
        if (std::string(c.what) != "133") {
            // The streamed g_logged[0] is evaluated only when the expectation fails, that is, when
            // there is a line to show.
            EXPECT_TRUE(g_logged.empty()) << g_logged[0];
        }
    }
}

// Covers what the senders refuse silently, what they log and drop, and what they log but still
// send. Item 7 lies in bag 10, slot 1; items 8 and 9 fill both slots of bag 12, which is in
// backpack slot 2.
TEST_F(ItemCliWireTest, SenderChecks) {
    PlayerWithBags();
    ASSERT_TRUE(Receive({General(349, {7}), General(349, {8}), General(349, {9}),
                         Msg(318, {U32(1), U32(1), U32(2), U32(12), U32(2), U32(0)}),
                         Msg(317, {U32(1), U32(7), U32(10), U32(1)}), Msg(317, {U32(1), U32(8), U32(12), U32(0)}),
                         Msg(317, {U32(1), U32(9), U32(12), U32(1)})}));
    const uint32_t four[4] = {1, 2, 3, 4}, five[5] = {1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        // Lambdas ending in ", false" or ", true" give a fixed result that merely matches the
        // table; for them the recorded words and the log are the real check.
        bool (*send)(const uint32_t*, const uint32_t*);
        bool result;
        std::vector<uint32_t> words; // empty: nothing sent
        const char* logged;          // a part of the log line, or null for none
    };
    // A target slot that is taken does not stop a request: the split into bag 12, slot 1 goes out
    // although item 9 lies there. Four unlocks exceed the logged limit but still fit the record's
    // two words, whereas five are dropped.
    const Case cases[] = {
        {"move to its own slot", [](auto, auto) { return ItemCliMoveRequest(7, 0, 1); }, false, {}, nullptr},
        {"move elsewhere", [](auto, auto) { return ItemCliMoveRequest(7, 0, 2); }, true, {113, 7, 10, 2}, nullptr},
        {"move to -1: the first backpack bag with room (bag 12 is full)",
         [](auto, auto) { return ItemCliMoveRequest(8, -1, 3); }, true, {113, 8, 10, 3}, nullptr},
        {"move to a slot without a bag", [](auto, auto) { return ItemCliMoveRequest(7, 4, 0); }, false, {}, nullptr},
        {"split above the stack", [](auto, auto) { return ItemCliSplitRequest(7, 2, 0, 2); }, false, {}, nullptr},
        {"split of the stack", [](auto, auto) { return ItemCliSplitRequest(7, 1, 2, 1); }, true, {116, 7, 1, 12, 1},
         nullptr},
        {"split to its own slot", [](auto, auto) { return ItemCliSplitRequest(7, 1, 0, 1); }, false, {}, nullptr},
        {"bag slot request without a bag", [](auto, auto) { return ItemCliBagSlotRequest(3, 1), false; }, false, {},
         nullptr},
        {"bag slot request below 0", [](auto, auto) { return ItemCliBagSlotRequest(0, -1), false; }, false, {},
         nullptr},
        {"aux bag without a bag in slot 6", [](auto, auto) { return ItemCliAuxBagRequest(6), false; }, false, {},
         nullptr},
        {"book take to a slot without a bag", [](auto, auto) { return ItemCliBookTakeRequest(7, 1, 3, 0), false; },
         false, {}, nullptr},
        {"pvp item with four unlocks: logged and sent",
         [](const uint32_t* u, auto) { return ItemCliPvpItemRequest(1, 2, 4, u, 0, 0, 0), true; }, true,
         {133, 1, 2, 4, 1 | 2u << 16, 3 | 4u << 16, 0, 0, 0}, "unlockCount <= ITEM_UPGRADE_SLOTS"},
        {"pvp item with five unlocks: dropped",
         [](auto, const uint32_t* u) { return ItemCliPvpItemRequest(1, 2, 5, u, 0, 0, 0), false; }, false, {},
         "not sent"},
        {"dye with five: dropped", [](auto, const uint32_t* u) { return ItemCliDyeRequest(7, 5, u), false; }, false,
         {}, "not sent"},
        {"destroy of an unknown item: logged and sent", [](auto, auto) { return ItemCliDestroyRequest(77), true; },
         true, {104, 77}, "(item 77): item"},
        {"bag equip of an item that is no bag", [](auto, auto) { return ItemCliBagEquipRequest(7, 2), true; }, true,
         {106, 7, 3}, "a bag item that provides no bag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_itemSent.clear();
        g_logged.clear();
        EXPECT_EQ(c.send(four, five), c.result);
        if (c.words.empty()) {
            EXPECT_TRUE(s_itemSent.empty());
        } else {
            ASSERT_EQ(s_itemSent.size(), 1u);
            EXPECT_EQ(Words(s_itemSent[0]), c.words);
        }
        // A case without an expected text demands an empty log, so a new log line in a silent
        // refusal fails the test.
        if (c.logged)
            EXPECT_TRUE(Logged(c.logged));
        else
            EXPECT_TRUE(g_logged.empty());
    }
}

// A target of -1 searches the backpack slots in order. Here slots 0 and 1 hold no bag and slot 2
// holds bag 12, whose single slot is taken by item 8, so the search must go on to bag 10 in slot
// 3.
TEST_F(ItemCliWireTest, MoveToAnyBackpackBagSkipsEmptySlotsAndFullBags) {
    PlayerWithBags();
    // Backpack slot 0 empty (its bag swapped to slot 3), slot 2 a full bag, slot 3 bag 10.
    ASSERT_TRUE(Receive({General(349, {7}), General(349, {8}),
                         Msg(318, {U32(1), U32(1), U32(2), U32(12), U32(1), U32(0)}),
                         Msg(317, {U32(1), U32(8), U32(12), U32(0)}), Msg(331, {U32(1), U32(0), U32(3)})}));
    EXPECT_TRUE(ItemCliMoveRequest(7, -1, 1));
    ASSERT_EQ(s_itemSent.size(), 1u);
    EXPECT_EQ(Words(s_itemSent[0]), (std::vector<uint32_t>{113, 7, 10, 1}));
    // With every backpack bag full nothing goes out.
    s_itemSent.clear();
    // Leaves bag 10 without room as well. Move and split must then both return false, since no bag
    // is left for -1 to resolve to.
    ASSERT_TRUE(Receive({Msg(328, {U32(1), U32(10), U32(0)})}));
    EXPECT_FALSE(ItemCliMoveRequest(7, -1, 1));
    EXPECT_FALSE(ItemCliSplitRequest(8, 1, -1, 0));
    EXPECT_TRUE(s_itemSent.empty());
    // Without the player's inventory nothing goes out either.
    ASSERT_TRUE(Receive({Msg(321, {U32(1)})}));
    // Names slot 0 outright, so the refusal here does not come from the search for a bag with
    // room.
    EXPECT_FALSE(ItemCliMoveRequest(7, 0, 0));
    EXPECT_TRUE(s_itemSent.empty());
}

} // namespace ItemCliWireTestLocal
