// The chat log ring and its channels, the chat edit line (sent-line history and its
// browse marker, whisper partners, fragments), the completion set and the dumps in the
// test's own QV_ROOT: numbering, the file's exact bytes after the text engine's
// asynchronous decode, hidden channels and write faults.
#include "Tests/Game/Chat/ChatTestSupport.h"
#include "Tests/Game/Party/PartyCliTestSupport.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Friend/Friend.h"
#include "Game/Guild/Cli/GuildCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/StringFileWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ChatLogTestLocal {

using namespace PartyCliTestSupportLocal;
using namespace ChatTestSupportLocal;

// "Hello %str1%." in the first string file, "Party time" in the second, which the
// dump test's archive lacks until the test delivers it.
constexpr uint32_t kHello = 40, kParty = 101;
// Decides which file holds a string: 40 / 64 = 0 puts kHello in the first file, 101 / 64 = 1 puts
// kParty in the second. Changing it can move both into one file, and the dump test would then have
// nothing to wait for.
constexpr uint32_t kStringsPerFile = 64;

// A scratch coded line (valid until the text engine recycles its buffers).
const char16_t* Hello(const char16_t* name) {
    return TextMakeCodedParams(kHello, {TextParamText(7, name)});
}

// Declared ahead because SetUp passes it to FrameCreate before its definition further down.
int32_t CountNameSets(const FrameMsgHdr* hdr, void* msg, void* result);
// Global because the frame procedure has no access to the fixture. SetUp zeroes it, and the tests
// compare it with a value taken earlier rather than with a fixed total.
unsigned s_nameSets;

class ChatLogTest : public PartyCliTest {
protected:
    void SetUp() override {
        PartyCliTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the chat code would start on a half-built fixture.
        if (HasFatalFailure())
            return;
        if (!PrefIsInitialized())
            PrefInitialize();
        FriendClear();
        ChatStart();
        s_nameSets = 0;
        // The counting frame is created after ChatStart, so anything broadcast while starting is
        // not counted.
        m_names = FrameCreate(0, 0, 0, CountNameSets, nullptr, nullptr);
        FrameSubscribe(m_names, UI_MSG_CHAT_NAME_SET);
        // Comes last so that messages from the set-up itself do not show up in Lines().
        Seen().clear();
    }
    void TearDown() override {
        ChatStop();
        ChatEditDisableNames();
        FriendClear();
        // These are the distinct hide preferences of the channel table tested below. Clearing them
        // here also covers the dump test, which sets preference 8 and leaves it set.
        for (unsigned pref : {4u, 6u, 7u, 8u, 9u, 10u})
            PrefSetFlag(pref, 0);
        // Removes the injected fault even when a test ended early, before the base class and later
        // tests write files.
        W9xFileInjectFault(nullptr);
        PartyCliTest::TearDown();
    }
    std::vector<UiSeen> Lines() {
        std::vector<UiSeen> out;
        for (const UiSeen& s : Seen())
            if (s.id == UI_MSG_CHAT_LINE)
                out.push_back(s);
        return out;
    }
    static std::string DumpFolder() { return UserDataPosix() + "/ChatDumps"; }
    static void Touch(const std::string& name) {
        std::filesystem::create_directories(DumpFolder());
        std::ofstream(DumpFolder() + "/" + name) << "x";
    }
    static std::string ReadDump(const std::string& name) {
        std::string bytes;
        // A marker instead of an empty string keeps a missing dump distinguishable from an empty
        // one.
        return TestReadFile(DumpFolder() + "/" + name, &bytes) ? bytes : "(missing)";
    }
    static std::u16string Folder() {
        char16_t folder[MAX_PATH];
        // The returned number is ignored; the call is made for the folder path it writes into the
        // buffer. It also creates the folder when that is missing.
        ChatDumpPickFile(folder, MAX_PATH);
        return folder;
    }
    // The path in the game's own form, with a backslash, as chat reports carry it. DumpFolder()
    // gives the same folder in Posix form for the file checks.
    static std::u16string FilePath(const char16_t* name) { return Folder() + u"\\" + name; }

    uint32_t m_names = 0;
};

int32_t CountNameSets(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_NAME_SET)
        ++s_nameSets;
    // Passes on every message, counted or not, to the default handling.
    return FrameDefProc(hdr, msg, result);
}

// ---- the log ---------------------------------------------------------------------------------------

TEST_F(ChatLogTest, TheRingKeepsTheNewest512OldestFirst) {
    for (uint32_t i = 0; i < 600; ++i) {
        ChatLogAddLine(TextMakeCodedParams(kHello, {TextParamNumber(1, i)}), 10);
        // Put in at 550 so that it falls among the newest 512 lines. Had it been stored, the walk
        // would meet a foreign channel and the oldest number would be 89 instead of 88.
        if (i == 550)
            ChatLogAddLine(Hello(u"friend list"), COMM_TYPE_FRIEND); // never stored
    }
    uint32_t index = 0, commType = 0;
    uint64_t time = 0;
    std::vector<std::u16string> seen;
    // ChatLogNext advances index itself, so the walk starts from 0 and must not touch it. The text
    // is copied at once into seen.
    while (const char16_t* text = ChatLogNext(&index, &commType, &time)) {
        EXPECT_EQ(commType, 10u);
        EXPECT_NE(time, 0u);
        seen.push_back(text);
    }
    ASSERT_EQ(seen.size(), CHAT_LOG_LINES);
    // 600 numbered lines less the 512 kept leaves 0 to 87 overwritten, so 88 is the oldest.
    EXPECT_EQ(seen.front(), std::u16string(TextMakeCodedParams(kHello, {TextParamNumber(1, 88)})));
    EXPECT_EQ(seen.back(), std::u16string(TextMakeCodedParams(kHello, {TextParamNumber(1, 599)})));
    EXPECT_EQ(commType, COMM_TYPES) << "past the end";
    EXPECT_EQ(time, 0u);
    // Stopped: nothing is kept and nothing comes back.
    ChatStop();
    ChatLogAddLine(Hello(u"late"), 10);
    // The earlier walk left index past the end, where a null result would prove nothing about a
    // stopped log.
    index = 0;
    EXPECT_EQ(ChatLogNext(&index, &commType, &time), nullptr);
    ChatStart();
    index = 0;
    EXPECT_EQ(ChatLogNext(&index, &commType, &time), nullptr) << "a new log starts empty";
}

TEST_F(ChatLogTest, ChannelsHideByTheirPreference) {
    // Indexed by channel number. Channels 1 and 11 share preference 9, so one flag hides both.
    const uint32_t prefs[COMM_TYPES] = {4, 9, 94, 8, 94, 94, 6, 94, 94, 7, 94, 9, 10, 94, 94};
    for (uint32_t c = 0; c < COMM_TYPES; ++c) {
        EXPECT_EQ(ChatCommTypeHidePref(c), prefs[c]) << c;
        EXPECT_EQ(ChatCommTypeIsHidden(c), 0u) << c;
        if (prefs[c] != CHAT_NO_HIDE_PREF) {
            PrefSetFlag(prefs[c], 1);
            EXPECT_EQ(ChatCommTypeIsHidden(c), 1u) << c;
            // Must be cleared before the next round: with preference 9 still set from channel 1,
            // channel 11 would already count as hidden when its turn comes.
            PrefSetFlag(prefs[c], 0);
        }
    }
    // 15 is the first number past the table. Out-of-range channels get no preference and count as
    // shown, and the failed range check is logged.
    EXPECT_EQ(ChatCommTypeHidePref(15), CHAT_NO_HIDE_PREF);
    EXPECT_EQ(ChatCommTypeIsHidden(200), 0u);
    EXPECT_TRUE(Logged("commType < COMM_TYPES"));
}

// ---- the edit line ---------------------------------------------------------------------------------

std::vector<std::u16string> Older(unsigned most = 60) {
    // Walks from the marker towards older lines and leaves the marker where it stopped, so callers
    // end the browse before starting afresh. The cap of 60 exceeds the history's 50 lines and
    // keeps a walk that fails to end from looping forever.
    std::vector<std::u16string> out;
    for (unsigned i = 0; i < most; ++i) {
        const char16_t* text = ChatEditHistoryOlder();
        if (!text)
            break;
        out.push_back(text);
    }
    return out;
}

TEST_F(ChatLogTest, SentLinesAndTheBrowseMarker) {
    for (int i = 0; i < 3; ++i)
        ChatEditAddSent(u"again");
    EXPECT_EQ(Older(), (std::vector<std::u16string>{u"again", u"again", u"again"})) << "stored three times";
    ChatEditHistoryEndBrowse();
    ChatEditAddSent(u"one");
    ChatEditAddSent(u"two");
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr) << "right after sending";
    EXPECT_EQ(std::u16string(ChatEditHistoryOlder()), u"two");
    EXPECT_EQ(std::u16string(ChatEditHistoryOlder()), u"one");
    // Newest first, the history is two, one, again, again, again, and the marker has just passed
    // "one". Sending that line adds no second copy and keeps the place, so the next walk back
    // starts at "one" and skips "two".
    ChatEditAddSent(u"one"); // the recalled line sent again
    ChatEditHistoryEndBrowse();
    // Browsing starts after the line sent again, and it is stored once.
    EXPECT_EQ(Older(), (std::vector<std::u16string>{u"one", u"again", u"again", u"again"}));
    ChatEditHistoryEndBrowse();
    EXPECT_EQ(Older(1), (std::vector<std::u16string>{u"one"}));
    // The marker lies between lines, not on one. Going older passed "one", so going newer passes
    // "one" again before it reaches "two", and then there is nothing newer.
    EXPECT_EQ(std::u16string(ChatEditHistoryNewer()), u"one") << "the marker passes the same line back";
    EXPECT_EQ(std::u16string(ChatEditHistoryNewer()), u"two");
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr);
    ChatEditHistoryEndBrowse();
    // The 51st line drops the oldest.
    ChatEditReset();
    for (int i = 1; i <= 51; ++i)
        ChatEditAddSent((u"line " + std::u16string(1, (char16_t)(u'0' + i / 10)) +
                         std::u16string(1, (char16_t)(u'0' + i % 10)))
                            .c_str());
    const std::vector<std::u16string> kept = Older();
    ASSERT_EQ(kept.size(), CHAT_SENT_HISTORY);
    EXPECT_EQ(kept.front(), u"line 51");
    EXPECT_EQ(kept.back(), u"line 02");
}

TEST_F(ChatLogTest, WhisperPartnersKeepTheEightMostRecent) {
    ChatEditAddWhisperName(u"Early");
    EXPECT_EQ(ChatEditNewestWhisperName(), nullptr) << "nothing is kept while names are disabled";
    EXPECT_TRUE(NameSet().empty());
    ChatEditEnableNames();
    const char16_t* names[] = {u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7", u"P8", u"P9"};
    for (const char16_t* name : names)
        ChatEditAddWhisperName(name);
    EXPECT_EQ(std::u16string(ChatEditNewestWhisperName()), u"P9");
    // Nine partners for eight places: the least recent, P1, gives way.
    EXPECT_EQ(NameSet(), NameEntries({u"P9", u"P8", u"P7", u"P6", u"P5", u"P4", u"P3", u"P2"})) << "P1 replaced";
    const unsigned sets = s_nameSets;
    // Moves P5 to the front of the partners, but the completion set stays as it was until
    // ChatEditRefreshNames rebuilds it. The checks below rely on that gap.
    ChatEditAddWhisperName(u"P5");
    EXPECT_EQ(std::u16string(ChatEditNewestWhisperName()), u"P5");
    EXPECT_EQ(s_nameSets, sets) << "a known partner is reordered without a new set";
    EXPECT_EQ(NameSet(), NameEntries({u"P9", u"P8", u"P7", u"P6", u"P5", u"P4", u"P3", u"P2"}));
    ChatEditRefreshNames();
    // The rebuild takes up the new order: P5 first, the others in their former order. As the
    // content differs from the old set, it is broadcast once.
    EXPECT_EQ(NameSet(), NameEntries({u"P5", u"P9", u"P8", u"P7", u"P6", u"P4", u"P3", u"P2"}));
    EXPECT_EQ(s_nameSets, sets + 1);
    ChatEditRefreshNames();
    EXPECT_EQ(s_nameSets, sets + 1) << "an unchanged set is not broadcast";
}

TEST_F(ChatLogTest, AResetForgetsTheNameSetThatTheNamesBeingOffKept) {
    ChatEditEnableNames();
    ChatEditAddWhisperName(u"Wes");
    ChatEditDisableNames();
    ASSERT_EQ(NameSet(), NameEntries({u"Wes"})) << "disabled: the set keeps its content";
    // Disabling the names left Wes in the set; a reset has to empty it even while names are off.
    ChatEditReset();
    EXPECT_TRUE(NameSet().empty());
}

TEST_F(ChatLogTest, FragmentsAreParkedAndRestored) {
    TArray<char16_t> out;
    // A value other than 0, so that the check below shows the restore really writes focus.
    uint32_t focus = 7;
    ChatEditRestoreFragment(&out, &focus);
    // The one unit is the terminating zero: Count() includes it.
    EXPECT_EQ(out.Count(), 1u) << "the start parks an empty text";
    EXPECT_EQ(focus, 0u);
    ChatEditSaveFragment(u"half a line", 1);
    ChatEditSaveWhisperFragment(u"Ann", 0);
    ChatEditRestoreFragment(&out, &focus);
    // 12 units are the 11 characters of "half a line" and its terminator, so the comparison covers
    // the stored zero as well.
    EXPECT_EQ(std::u16string(out.Data(), out.Count()), std::u16string(u"half a line", 12));
    EXPECT_EQ(focus, 1u);
    ChatEditRestoreWhisperFragment(&out, &focus);
    EXPECT_EQ(std::u16string(out.Data()), u"Ann");
    EXPECT_EQ(focus, 0u);
}

TEST_F(ChatLogTest, CopyNameNoSuffix) {
    struct Case {
        const char16_t* source;
        unsigned size;
        const char16_t* expected;
    } cases[] = {
        {u"Ann Bee (Guild)", 20, u"Ann Bee"},
        {u"Ann Bee", 20, u"Ann Bee"},
        {u"[GM] Ann", 20, u""},
        {u"Ann\t\t[x]", 20, u"Ann"},
        {u"Ann\x0b\x0c\x0d(y) z", 20, u"Ann"},
        {u"Ann(Bee) (Cee)", 20, u"Ann(Bee)"}, // a bracket inside a word is not a suffix
        {u"Ann Bee Cee Dee", 8, u"Ann Bee"},
        {u"Ann Bee Cee Dee (G)", 5, u"Ann "},
        {u"", 4, u""},
        {u"Ann", 1, u""},
    };
    for (const Case& c : cases) {
        // Four spare units filled with '#' lie beyond the size passed in, so a write just past the
        // end shows up. The size counts the terminator: 8 leaves room for the 7 characters of "Ann
        // Bee", and 5 cuts a longer name to "Ann " with its space kept.
        std::vector<char16_t> dest(c.size + 4, u'#');
        ChatCopyNameNoSuffix(dest.data(), c.source, c.size);
        EXPECT_EQ(std::u16string(dest.data()), c.expected) << std::string(c.source, c.source + StrLen(c.source));
        EXPECT_EQ(dest[c.size], u'#') << "nothing written past the size";
    }
}

TEST_F(ChatLogTest, TheCompletionSetInItsOrder) {
    MissionStandInTable table = {};
    table.playerId = 6;
    MissionStandInSet(table);
    ASSERT_EQ(MissionCliGetPlayerId(), 6u);
    GuildCliContext* guild = GuildCliGetContext();
    ASSERT_TRUE(guild);
    // "Me" is the player's own name and is planted in all four sources: whisper partner, party,
    // friends and guild. It must come out of none of them.
    StrCopy(guild->ownCharName, u"Me", 20);
    CharCliPlayerInfo(4, 0, 0, 0, 0, u"Member (Guild)");
    CharCliPlayerInfo(5, 0, 0, 0, 0, u"Quiet");
    CharCliPlayerInfo(6, 0, 0, 0, 0, u"Me");
    Build(3, {4, 5, 6});
    Deliver(433, {3, 0});
    // Flags player 4, whose name enters the set without its guild suffix. Player 5 is in the party
    // without a flag and stays out.
    Deliver(461, {3, 4}); // flag bit 0
    Deliver(461, {3, 6}); // the player's own
    static const uint8_t zero[16] = {};
    // The second argument is the status: 0 is offline and keeps a friend out of the set, other
    // values let the name in.
    FriendTableAdd(FRIEND_CATEGORY_FRIEND, 2, zero, u"Fern", u"Fern Char");
    FriendTableAdd(FRIEND_CATEGORY_FRIEND, 0, zero, u"Off", u"Offline Char");
    FriendTableAdd(FRIEND_CATEGORY_FRIEND, 1, zero, u"Self", u"Me");
    GuildCliOnMember(u"Gus", u"Gus Char", u"", u"", 0, 0, 1, 0);
    GuildCliOnMember(u"Gone", u"Gone Char", u"", u"", 0, 0, 0, 0);
    GuildCliOnMember(u"MeToo", u"Me", u"", u"", 0, 0, 1, 0);
    ChatEditEnableNames();
    ChatEditAddWhisperName(u"Me");
    ChatEditAddWhisperName(u"Wes");
    // The order is whisper partners, flagged party members, online friends, then online guild
    // members.
    EXPECT_EQ(NameSet(), NameEntries({u"Wes", u"Member", u"Fern Char", u"Gus Char"}));
    // A friend's status report rebuilds the set through the posted message.
    const unsigned sets = s_nameSets;
    FriendTableSetStatus(FriendGetByFriendName(u"Off")->id, 3);
    // Changing the table's status does not alter the set by itself; message 44 causes the rebuild,
    // and "Offline Char" then appears among the friends.
    ChatEditOnPosted(44);
    EXPECT_EQ(NameSet(), NameEntries({u"Wes", u"Member", u"Fern Char", u"Offline Char", u"Gus Char"}));
    EXPECT_EQ(s_nameSets, sets + 1);
    ChatEditOnPosted(45); // not a friend reply
    ChatEditDisableNames();
    FriendTableSetStatus(FriendGetByFriendName(u"Fern")->id, 0);
    // Fern is offline by now, yet with names disabled the refresh neither rebuilds nor broadcasts,
    // so all five names remain.
    ChatEditRefreshNames();
    EXPECT_EQ(NameSet().size(), 5u) << "disabled: the set keeps its content";
    EXPECT_EQ(s_nameSets, sets + 1);
    GuildCliEmptyMembers(guild);
    MissionStandInReset();
}

TEST_F(ChatLogTest, AFriendReportReachesTheSetInOneDispatch) {
    FriendStart();
    ChatEditEnableNames();
    static const uint8_t guid[16] = {9, 9};
    // Added as offline, so the set is empty beforehand and the name can come from the dispatched
    // report alone.
    FriendTableAdd(FRIEND_CATEGORY_FRIEND, 0, guid, u"Fern", u"Fern Char");
    ChatEditRefreshNames();
    EXPECT_TRUE(NameSet().empty());
    // Posted 44 {guid, friend name, character name, status}: the friend table's handler
    // runs before the chat code's rebuild.
    std::vector<uint8_t> event(sizeof(EventPostMsg) + 100, 0);
    // The 100 bytes after the head are the guid at 0, two names of 20 UTF-16 units at 16 and 56,
    // and the status at 96. The zero-filled buffer supplies the names' terminators.
    const EventPostMsg head = {44, 0, 100};
    memcpy(event.data(), &head, sizeof(head));
    uint8_t* d = event.data() + sizeof(head);
    memcpy(d, guid, 16);
    const std::u16string names[2] = {u"Fern", u"Fern Char"};
    for (unsigned n = 0; n < 2; ++n)
        for (size_t i = 0; i < names[n].size(); ++i)
            StoreLe16(d + 16 + 40 * n + 2 * i, names[n][i]);
    StoreLe32(d + 96, 2);
    Dispatch(EVENT_POST, event.data(), (uint32_t)event.size());
    EXPECT_EQ(NameSet(), NameEntries({u"Fern Char"}));
    FriendStop();
}

// ---- dumps -----------------------------------------------------------------------------------------

TEST_F(ChatLogTest, DumpNumbersFollowTheFilesInTheFolder) {
    EXPECT_EQ(ChatDumpPickFile(std::vector<char16_t>(MAX_PATH).data(), MAX_PATH), 1u) << "an empty folder";
    EXPECT_TRUE(std::filesystem::is_directory(DumpFolder())) << "made when missing";
    Touch("qv998.txt");
    Touch("qv999.txt");
    // 999 is taken, so there is no next number and the search falls back to the smallest free one.
    EXPECT_EQ(ChatDumpPickFile(std::vector<char16_t>(MAX_PATH).data(), MAX_PATH), 1u);
    std::filesystem::remove_all(DumpFolder());
    Touch("qv12.txt");  // not three characters: ignored
    Touch("QV005.TXT"); // names compared without case
    Touch("qvabc.txt"); // not a number: 0, which is never used
    Touch("qv003.bak");
    // QV005.TXT has the highest number that counts, and 5 + 1 = 6. Free lower numbers such as 1
    // are passed over while a higher one is left; had qv12.txt counted, the result would be 13.
    EXPECT_EQ(ChatDumpPickFile(std::vector<char16_t>(MAX_PATH).data(), MAX_PATH), 6u);
    for (int n = 1; n <= 999; ++n) {
        char name[16];
        snprintf(name, sizeof name, "qv%03d.txt", n);
        Touch(name);
    }
    std::filesystem::remove(DumpFolder() + "/qv500.txt");
    EXPECT_EQ(ChatDumpPickFile(std::vector<char16_t>(MAX_PATH).data(), MAX_PATH), 500u) << "the smallest gap";
    Touch("qv500.txt");
    ChatDumpWrite(u"never written");
    const std::u16string folder = Folder();
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{{UI_MSG_CHAT_LINE,
                                             {10},
                                             Coded(TextMakeCodedParams(37651, {TextParamText(7, folder.c_str())}))}}));
}

TEST_F(ChatLogTest, AWriteFaultLeavesNoFileAndNoReport) {
    for (W9xFileFaultOp op : {W9X_FAULT_WRITE, W9X_FAULT_FLUSH}) {
        SCOPED_TRACE(op);
        // Seen() must hold this round's messages alone, or a line from the previous fault would
        // hide in the count.
        Seen().clear();
        const W9xFileFault fault = {op, 0, EIO, 3, false, "qv00"};
        W9xFileInjectFault(&fault);
        ChatDumpWrite(u"a line\nanother");
        W9xFileInjectFault(nullptr);
        EXPECT_EQ(ReadDump("qv001.txt"), "(missing)") << "the partial file is removed";
        EXPECT_TRUE(Lines().empty()) << "no 37650";
        EXPECT_TRUE(Logged("ChatDump: writing"));
    }
    ChatDumpWrite(u"a line\nanother");
    // The dump turns "\n" into "\r\n" and ends with one zero unit. It gets number 1 because both
    // failed attempts removed their partial files.
    EXPECT_EQ(ReadDump("qv001.txt"), Utf16Bytes(std::u16string(u"a line\r\nanother") + u'\0', false))
        << "the number stayed free";
    const std::u16string path = FilePath(u"qv001.txt");
    EXPECT_EQ(Lines(), (std::vector<UiSeen>{{UI_MSG_CHAT_LINE,
                                             {10},
                                             Coded(TextMakeCodedParams(37650, {TextParamText(7, path.c_str())}))}}));
}

// The dump through the text engine: string files in a test archive.
class ChatDumpTest : public ChatLogTest {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_set.stringsPerFile = kStringsPerFile;
        for (uint32_t k = 0; k < 2; ++k)
            m_set.fileIds.push_back(6000 + k);
        m_set.records[2] = StringRecordPlain(u"\n");
        m_set.records[8] = StringRecordPlain(u"%str1%");
        m_set.records[kHello] = StringRecordPlain(u"Hello %str1%.");
        m_set.records[kParty] = StringRecordPlain(u"Party time");
        // 101 / 64 = 1: the second file is left out of the image, so decoding any line that uses
        // kParty has to wait for DeliverStrings.
        m_set.absent.insert(kParty / kStringsPerFile);
        CArchiveBuilder builder;
        m_set.AddTo(&builder);
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        // Opened for writing too, because DeliverStrings later adds the absent file to this same
        // archive.
        m_archive = ArchiveOpen(wide, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, m_archive) << error;
        ArchiveSetDefault(m_archive);
        ChatLogTest::SetUp();
        // Does nothing with a request for the missing file, so the file arrives exactly when the
        // test delivers it.
        TextSetDownloadProc([](uint32_t) {}, kStringsPerFile);
        const std::vector<std::u16string> paths = m_set.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
    }
    void TearDown() override {
        ChatLogTest::TearDown();
        // Google Test runs TearDown even after a failed ASSERT in SetUp, so the archive may not
        // have been opened.
        if (m_archive)
            HandleClose(m_archive);
        // The file may stay open for a moment after HandleClose; waiting here lets the path be
        // written again afterwards.
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
    }
    // The string file left out of the archive arrives.
    void DeliverStrings() {
        const unsigned k = kParty / kStringsPerFile;
        uint32_t error = 0;
        HFile file = FileOpenId(m_set.fileIds[k], FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, file) << error;
        const StringBytes bytes = m_set.File(k);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    // Steps the text engine until the dump file exists.
    static bool PumpUntilFile(const std::string& name) {
        // At most 10000 steps with a 1 ms sleep between them, so a decode that never completes
        // fails the test after some ten seconds or more instead of hanging it.
        for (unsigned i = 0; i < 10000; ++i) {
            TextUpdate(0);
            if (TestFileExists(DumpFolder() + "/" + name))
                return true;
            ExeSleep(1);
        }
        return false;
    }

    StringFileSet m_set;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(ChatDumpTest, TheFirstDumpIsDecodedThenWrittenAsQv001) {
    ChatLogAddLine(Hello(u"Ann"), 0);
    ChatLogAddLine(Hello(u"friends"), COMM_TYPE_FRIEND); // never stored
    ChatLogAddLine(TextMakeCoded(kParty), 3);
    ChatLogAddLine(Hello(u"Bo"), 14);
    ChatLogDump();
    // Steps the engine while kParty is still missing. Two of the three lines could be decoded
    // already, but no partial dump may appear.
    for (int i = 0; i < 20; ++i) {
        TextUpdate(0);
        ExeSleep(1);
    }
    EXPECT_FALSE(TestFileExists(DumpFolder() + "/qv001.txt")) << "written only when the decode completes";
    DeliverStrings();
    ASSERT_TRUE(PumpUntilFile("qv001.txt"));
    const std::u16string text = u"Hello Ann.\r\n\r\nParty time\r\n\r\nHello Bo.\r\n\r\n";
    EXPECT_EQ(ReadDump("qv001.txt"), Utf16Bytes(text + u'\0', false));
    // Channel 3 is left out while its hide preference is set.
    PrefSetFlag(8, 1);
    // The channel 3 line is still in the log: hiding is applied when the dump is made, not when a
    // line is stored. qv001.txt exists, so this dump becomes number 2.
    ChatLogDump();
    ASSERT_TRUE(PumpUntilFile("qv002.txt"));
    EXPECT_EQ(ReadDump("qv002.txt"), Utf16Bytes(std::u16string(u"Hello Ann.\r\n\r\nHello Bo.\r\n\r\n") + u'\0', false));
    // Nothing to write: no decode, no file.
    ChatStop();
    ChatStart();
    ChatLogDump();
    // Both string files are present by now, so a missing qv003.txt cannot be put down to a decode
    // waiting for strings.
    for (int i = 0; i < 20; ++i)
        TextUpdate(0);
    EXPECT_FALSE(TestFileExists(DumpFolder() + "/qv003.txt"));
}

} // namespace ChatLogTestLocal
