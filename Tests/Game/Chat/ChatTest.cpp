// The communication client and the chat log's whisper side: the ring of sent chat
// lines and its forward, message 99's record, the whispers on the fake clock (sound of
// a new sender, acceptance by preference 85, the hold queue, the filter), the notices
// and short or unterminated posted payloads.
#include "Tests/Game/Chat/ChatTestSupport.h"
#include "Tests/Game/Party/PartyCliTestSupport.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Sound.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Friend/Friend.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Pref/Pref.h"

#include <gtest/gtest.h>

namespace ChatTestLocal {

using namespace PartyCliTestSupportLocal;
using namespace ChatTestSupportLocal;

// Drives the chat client and the chat log through their entry points and compares what reaches the
// user interface, the sound observer and the party send list. Whisper and Notice lay out payload
// bytes, Post hands them to ChatLogOnPosted, and Lines, Sounds and NameSet read the result back.
// These results add up over a test, so a later expectation includes the earlier whispers. A
// whisper is shown only after ChatLogSetReady(1); before that it is held. Line builds the coded
// text expected for a string id and its parameters.
std::u16string Line(uint32_t id, std::initializer_list<TextParam> params) {
    return Coded(TextMakeCodedParams(id, params));
}

// A posted whisper {word, name[20], text + terminator}.
std::vector<uint8_t> Whisper(const std::u16string& name, const std::u16string& text) {
    // The head is 44 bytes: a word of 4 and 20 name units of 2. "hi" gives 44 + 2 * 3 = 50 bytes,
    // and the zero fill supplies both terminators.
    std::vector<uint8_t> r(44 + 2 * (text.size() + 1), 0);
    StoreLe32(r.data(), 0x1234);
    // At most 19 units are copied, so the twentieth stays zero and ends the name. A test that
    // wants a full name field writes it over the result.
    for (size_t i = 0; i < name.size() && i < 19; ++i)
        StoreLe16(r.data() + 4 + 2 * i, name[i]);
    for (size_t i = 0; i < text.size(); ++i)
        StoreLe16(r.data() + 44 + 2 * i, text[i]);
    return r;
}

// A posted notice {code, value, text1[512], text2[512]}.
std::vector<uint8_t> Notice(uint32_t code, uint32_t value, const std::u16string& text1,
                            const std::u16string& text2 = u"") {
    // The second text starts at 8 + 1024 = 1032 and the whole record is 2056 bytes. Callers keep
    // each text under 512 units, so the zero fill ends it inside its own field.
    std::vector<uint8_t> r(8 + 2048, 0);
    StoreLe32(r.data(), code);
    StoreLe32(r.data() + 4, value);
    for (size_t i = 0; i < text1.size(); ++i)
        StoreLe16(r.data() + 8 + 2 * i, text1[i]);
    for (size_t i = 0; i < text2.size(); ++i)
        StoreLe16(r.data() + 8 + 1024 + 2 * i, text2[i]);
    return r;
}

// Adds the chat log, the name completion, the filter, the friend table and the sound observer to
// the party client fixture, each reset before and after a test because they live outside the
// fixture object.
class ChatTest : public PartyCliTest {
protected:
    void SetUp() override {
        PartyCliTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before building on it.
        if (HasFatalFailure())
            return;
        if (!PrefIsInitialized())
            PrefInitialize();
        PrefSetFlag(85, 0);
        FriendClear();
        ChatFilterResetForTests();
        SndObserverStart();
        ChatStart();
        ChatEditEnableNames();
        // Cleared last, so that messages sent while the log and the names start up do not count as
        // a test's own.
        Seen().clear();
    }
    void TearDown() override {
        ChatStop();
        ChatEditDisableNames();
        SndObserverStop();
        ChatFilterResetForTests();
        FriendClear();
        PrefSetFlag(85, 0);
        PartyCliTest::TearDown();
    }
    // Moves the context's own clock (what TimeGetMs reads; it starts just below the
    // 32-bit wrap, which the sender table must take in its stride).
    static void Pump(uint32_t ms) {
        const TimeContext* time = (const TimeContext*)PropContextGetSlot(PROP_SLOT_TIME);
        // A failed check leaves Pump before the clock moves, but the test body runs on, so the
        // expectations about elapsed time fail as well.
        ASSERT_TRUE(time && time->realTime);
        TimeAdvance(ms);
    }
    // Passes the vector's exact size, which lets a test cut a payload anywhere by resizing it.
    static void Post(uint32_t code, const std::vector<uint8_t>& data) {
        ChatLogOnPosted(code, data.data(), (uint32_t)data.size());
    }
    // Counts plays whose flags equal the whisper flags exactly, so other sounds are left out. The
    // total runs from SetUp on; tests compare it after each step.
    static unsigned Sounds() {
        unsigned n = 0;
        for (unsigned i = 0; i < SndObserverCount(); ++i)
            if (const SndObservedCall* call = SndObserverGet(i))
                if (call->kind == SND_OBSERVED_PLAY && call->flags == CHAT_WHISPER_SOUND_FLAGS)
                    ++n;
        return n;
    }
    std::vector<UiSeen> Lines() {
        std::vector<UiSeen> out;
        for (const UiSeen& s : Seen())
            if (s.id == UI_MSG_CHAT_LINE)
                out.push_back(s);
        return out;
    }
    // A record of a server category, as the server's reply would add it.
    static void AddFriend(uint32_t category, const char16_t* name) {
        static const uint8_t zero[16] = {};
        // These two categories go through FriendAdd, which takes no id here; the others are put
        // straight into the table under a shared id, so only the names tell the records apart.
        if (category == FRIEND_CATEGORY_PARTY || category == FRIEND_CATEGORY_TRADE)
            FriendAdd(name, name, category);
        else
            FriendTableAdd(category, 0, zero, name, name);
    }
    // The message expected for an accepted whisper: first word 14, where notices carry 10, and
    // string 1645 with the sender in slot 7 and the text in slot 8.
    static UiSeen WhisperLine(const char16_t* name, const char16_t* text) {
        return {UI_MSG_CHAT_LINE, {14}, Line(1645, {TextParamText(7, name), TextParamText(8, text)})};
    }
};

TEST_F(ChatTest, TheRingCountsSixteenAndTheSeventeenthTakesSlotZero) {
    // Line i ends in the letter 'a' + i, so the 2nd ends in c and the 17th in r. After seventeen
    // sends into sixteen slots the next index is 17 - 16 = 1.
    for (unsigned i = 1; i <= 17; ++i)
        CommCliSendChat((u"line " + std::u16string(1, (char16_t)(u'a' + i))).c_str(), i);
    EXPECT_EQ(std::u16string(CommCliGetSent(0)), u"line r") << "the 17th";
    EXPECT_EQ(std::u16string(CommCliGetSent(1)), u"line c") << "the 2nd";
    EXPECT_EQ(CommCliGetSentIndex(), 1u);
    ASSERT_EQ(s_partySent.size(), 17u);
    EXPECT_EQ(s_partySent[16].Word(1), 17u) << "the target agent";
    // 261 for slot 16 or an empty slot does nothing; without an authentication
    // connection the forward does nothing either.
    struct {
        uint32_t id, slot;
    } m261 = {261, 16};
    EXPECT_EQ(CommCliGetRows()->recvRows[0].dispatch(&m261, nullptr), 1u);
    m261.slot = 0;
    EXPECT_EQ(CommCliGetRows()->recvRows[0].dispatch(&m261, nullptr), 1u);
    CommCliClearSent();
    EXPECT_EQ(CommCliGetSent(0), nullptr);
    EXPECT_EQ(CommCliGetSentIndex(), 1u) << "clearing keeps the index";
    EXPECT_EQ(CommCliGetRows()->recvRows[0].dispatch(&m261, nullptr), 1u);
    // The index is still 1 after the clear, so this line lands in slot 1. That makes the null slot
    // 1 below the work of the reset, which also takes the index back to 0.
    CommCliSendChat(u"again", 0);
    CommCliResetSent();
    EXPECT_EQ(CommCliGetSentIndex(), 0u);
    EXPECT_EQ(CommCliGetSent(1), nullptr);
}

TEST_F(ChatTest, MessageNinetyNineCutsTheTextWhileTheRingKeepsItWhole) {
    std::u16string longText;
    // Neighbouring letters differ, so a text shifted by a single unit would not match the record.
    for (unsigned i = 0; i < 200; ++i)
        longText.push_back((char16_t)(u'A' + i % 26));
    CommCliSendChat(longText.c_str(), 0x01020304);
    EXPECT_EQ(std::u16string(CommCliGetSent(0)), longText);
    ASSERT_EQ(s_partySent.size(), 1u);
    // The record, byte by byte: id, target agent, 137 units and the terminator.
    std::vector<uint8_t> fixture(284, 0);
    StoreLe32(fixture.data(), 99);
    StoreLe32(fixture.data() + 4, 0x01020304);
    // Fills bytes 8 to 281; the last two of the 284 stay zero as the terminator, although the text
    // itself goes on for 63 more units.
    for (unsigned i = 0; i < 137; ++i)
        StoreLe16(fixture.data() + 8 + 2 * i, longText[i]);
    EXPECT_EQ(s_partySent[0].bytes, fixture);
}

// Counted from the first whisper, Ann's come at 0, 179999, 359999 and 539998 ms. The gaps of
// 179999 stay silent and the gap of exactly 180000 sounds, so the limit itself counts as elapsed.
// Bob whispers at the same moment as Ann's fourth and still sounds, having an entry of his own.
TEST_F(ChatTest, OneSoundPerSenderEveryThreeMinutes) {
    ChatLogSetReady(1);
    Post(45, Whisper(u"Ann", u"hi"));
    Pump(179999);
    Post(45, Whisper(u"Ann", u"again")); // within three minutes
    EXPECT_EQ(Sounds(), 1u);
    Pump(180000); // exactly three minutes after the second
    Post(45, Whisper(u"Ann", u"third"));
    EXPECT_EQ(Sounds(), 2u);
    Pump(179999);
    Post(45, Whisper(u"Ann", u"fourth")); // the table keeps the time of the last whisper
    EXPECT_EQ(Sounds(), 2u);
    Post(45, Whisper(u"Bob", u"yo"));
    EXPECT_EQ(Sounds(), 3u);
    char16_t path[4];
    FileIdToPath(path, CHAT_WHISPER_SOUND_FILE);
    EXPECT_EQ(std::u16string(SndObserverGet(0)->name), std::u16string(path));
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{WhisperLine(u"Ann", u"hi"), WhisperLine(u"Ann", u"again"),
                                            WhisperLine(u"Ann", u"third"), WhisperLine(u"Ann", u"fourth"),
                                            WhisperLine(u"Bob", u"yo")}));
    EXPECT_EQ(std::u16string(ChatEditNewestWhisperName()), u"Bob");
    // Ann whispered four times but holds one entry, and Bob's later whisper puts him ahead of her.
    EXPECT_EQ(NameSet(), NameEntries({u"Bob", u"Ann"})) << "the whisper partners, most recent first";
}

TEST_F(ChatTest, PreferenceEightyFiveAcceptsPartyMembersAndFriendsOnly) {
    ChatLogSetReady(1);
    // Player 4 "Member" is in the own party but not on the friend list.
    CharCliPlayerInfo(4, 0, 0, 0, 0, u"Member");
    Build(3, {4});
    Deliver(433, {3, 0});
    AddFriend(1, u"Friend");
    AddFriend(3, u"Met");
    AddFriend(2, u"Ignored");
    AddFriend(4, u"Trader"); // not the trade partner
    PrefSetFlag(85, 1);
    // Member passes through the party, Friend and Met through categories 1 and 3. Categories 2 and
    // 4 and a name without a record are refused, without line or sound.
    for (const char16_t* name : {u"Member", u"Friend", u"Met", u"Ignored", u"Trader", u"Stranger"})
        Post(45, Whisper(name, u"psst"));
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{WhisperLine(u"Member", u"psst"), WhisperLine(u"Friend", u"psst"),
                                            WhisperLine(u"Met", u"psst")}));
    EXPECT_EQ(Sounds(), 3u);
    PrefSetFlag(85, 0);
    Post(45, Whisper(u"Stranger", u"now"));
    // Three lines plus this one: the whispers refused before were dropped, not held, since turning
    // the preference off brings none of them back.
    EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(ChatTest, HeldWhispersComeOutInArrivalOrderOnceReady) {
    Post(45, Whisper(u"One", u"first"));
    Post(45, Whisper(u"Two", u"second"));
    Post(45, Whisper(u"One", u"third"));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Sounds(), 0u);
    ChatLogSetReady(1);
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{WhisperLine(u"One", u"first"), WhisperLine(u"Two", u"second"),
                                            WhisperLine(u"One", u"third")}));
    // The sound rule applies when the queue is let out. The clock has not moved, so the second
    // whisper from One is silent and three lines make two sounds.
    EXPECT_EQ(Sounds(), 2u);
    ChatLogSetReady(0);
    Post(45, Whisper(u"Three", u"waits"));
    EXPECT_EQ(Lines().size(), 3u);
    // Held whispers die with the log.
    ChatStop();
    // Being ready again releases nothing: the whisper from Three went with the stopped log, and a
    // new one finds no log to show it. The count stays at 3.
    ChatLogSetReady(1);
    Post(45, Whisper(u"Four", u"nobody listens"));
    EXPECT_EQ(Lines().size(), 3u);
    // Started again so that TearDown's ChatStop has a running log to stop.
    ChatStart();
}

TEST_F(ChatTest, FilteredWhispersVanishAndCensoredNamesAreRestored) {
    ChatLogSetReady(1);
    // The rules are written after SetUp has reset the filter and before the first whisper is
    // posted.
    WriteFilterFile({u"bad=Suppress", u"Rude=Censor"});
    Post(45, Whisper(u"Ann", u"bad"));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Sounds(), 0u);
    // A suppressed whisper must not leave its sender as the newest whisper partner either, so the
    // filter has to act before the name is recorded.
    EXPECT_EQ(ChatEditNewestWhisperName(), nullptr);
    Post(45, Whisper(u"Rude", u"fine"));
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{WhisperLine(u"Rude", u"fine")}));
}

TEST_F(ChatTest, NoticesPrintByTheirTable) {
    Post(46, Notice(118, 3, u"Pal", u"x"));
    Post(46, Notice(123, 0, u"ignored"));
    Post(46, Notice(231, 5, u"t"));
    Post(46, Notice(7, 1, u"outside the table"));
    Post(46, Notice(2, 9, u"Mate"));
    EXPECT_EQ(Seen(), (std::vector<UiSeen>{
                          {UI_MSG_CHAT_LINE, {10}, Line(1917, {TextParamText(7, u"Pal")})},
                          {UI_MSG_CHAT_LINE,
                           {10},
                           Line(1646, {TextParamNumber(1, 3), TextParamText(7, u"Pal"), TextParamText(8, u"x")})},
                          {0x10000146, {0, 0, 1}, {}},
                          {UI_MSG_CHAT_LINE,
                           {10},
                           Line(83574, {TextParamNumber(1, 5), TextParamText(7, u"t"), TextParamText(8, u"")})},
                          {UI_MSG_CHAT_LINE,
                           {10},
                           Line(1646, {TextParamNumber(1, 9), TextParamText(7, u"Mate"), TextParamText(8, u"")})},
                      }));
    // The first texts of notices 118 and 2 enter the completion set, newest first; the "t" of
    // notice 231 does not.
    EXPECT_EQ(NameSet(), NameEntries({u"Mate", u"Pal"}));
    EXPECT_EQ(CommCliNoticeStringId(231), 83574u);
    EXPECT_EQ(CommCliNoticeStringId(0), 0u);
}

TEST_F(ChatTest, FriendNoticesNameTheRecordAndCountTheList) {
    uint8_t id[16] = {1, 2, 3};
    Post(48, std::vector<uint8_t>(id, id + 16)); // no such record: nothing
    GcAccountAddFriend(id, 1, u"Fenn", u"Other name", 0, u"");
    Post(48, std::vector<uint8_t>(id, id + 16));
    // With the account reset before the counts are posted, the numbers in the lines can only come
    // from the payloads.
    GcAccountResetForTests();
    uint32_t count = 29;
    Post(50, std::vector<uint8_t>((uint8_t*)&count, (uint8_t*)&count + 4));
    // At 30 a second line, 1926, follows the count; at 29 there is none.
    count = 30;
    Post(50, std::vector<uint8_t>((uint8_t*)&count, (uint8_t*)&count + 4));
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{{UI_MSG_CHAT_LINE, {10}, Line(1891, {TextParamText(7, u"Fenn")})},
                                            {UI_MSG_CHAT_LINE, {10}, Line(1892, {TextParamNumber(1, 29)})},
                                            {UI_MSG_CHAT_LINE, {10}, Line(1892, {TextParamNumber(1, 30)})},
                                            {UI_MSG_CHAT_LINE, {10}, Coded(TextMakeCoded(1926))}}));
}

TEST_F(ChatTest, PostedLinesCarryThePlayersCodedNames) {
    CharCliPlayerInfo(4, 0, 0, 0, 0, u"Member");
    // The player number in slot 13 is replaced by that player's coded name in slot 10. Slot 1
    // holds the same 4 and must stay a number, so the slot decides and not the value.
    CommCliPostChat(10, TextMakeCodedParams(500, {TextParamNumber(13, 4), TextParamNumber(1, 4)}));
    const std::u16string name = Coded(CharCliPlayerGetCodedName(4));
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{{UI_MSG_CHAT_LINE,
                                             {10},
                                             Line(500, {TextParamCoded(10, name.c_str()), TextParamNumber(1, 4)})}}));
}

TEST_F(ChatTest, ShortAndUnterminatedPayloadsAreCutNeverOverread) {
    ChatLogSetReady(1);
    // A whisper whose text runs to the end of the payload without a terminator.
    std::vector<uint8_t> w = Whisper(u"Cut", u"abc");
    w.resize(w.size() - 2);
    Post(45, w);
    // A name of all 20 units, no terminator.
    std::vector<uint8_t> full = Whisper(u"", u"x");
    // Overwrites the terminator that Whisper left. The name is then expected cut to 19 units.
    for (unsigned i = 0; i < 20; ++i)
        StoreLe16(full.data() + 4 + 2 * i, u'n');
    Post(45, full);
    Post(45, std::vector<uint8_t>(43, 1)); // shorter than the head
    Post(46, std::vector<uint8_t>(7, 1));
    std::vector<uint8_t> shortNotice = Notice(2, 1, u"abcdef");
    // Keeps the 8-byte head and three units, so the first text reads "abc". The second text would
    // begin at byte 1032, past the end, and comes out empty.
    shortNotice.resize(8 + 6);
    Post(46, shortNotice);
    // An id needs 16 bytes and the count below needs 4, so neither payload produces a line.
    Post(48, std::vector<uint8_t>(5, 0));
    Post(50, std::vector<uint8_t>(3, 0));
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{WhisperLine(u"Cut", u"abc"),
                                            WhisperLine(u"nnnnnnnnnnnnnnnnnnn", u"x"),
                                            {UI_MSG_CHAT_LINE,
                                             {10},
                                             Line(1646, {TextParamNumber(1, 1), TextParamText(7, u"abc"),
                                                         TextParamText(8, u"")})}}));
}

} // namespace ChatTestLocal
