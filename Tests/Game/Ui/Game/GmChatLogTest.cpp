// The chat log on the real frame system and controls: lines from the chat line UI
// messages become items of its list, the 513th reuses the first line's frame at the
// bottom, friend lines (channel 7) never show, a channel's filter pref hides and shows
// its lines at once, the lines the store held at creation come in as history, and
// switching clock times on stamps every line again, old ones included.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Comm/CommCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmChatLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmChatLogTestLocal {

// For readable failure messages only: characters outside ASCII become '?', so two different texts
// can come out equal.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 128 ? (char)c : '?');
    return out;
}

// Broadcast through an untyped pointer, so the order and types of the fields have to match what
// the listeners read. The tests fill in just the channel and the text.
struct Line { // the chat line UI message's record
    uint32_t commType;
    const char16_t* text;
    const void* extra1;
    uint32_t extra2;
    const void* extra3;
};

// Brings up preferences and the chat module on top of the text fixture, but leaves creating the
// log to each test, since one of them needs lines in the store beforehand. Post feeds the log;
// Lines and Coded read back what its list holds.
class GmChatLogTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be asked
        // for here before anything builds on the frame system.
        if (HasFatalFailure())
            return;
        PrefResetForTests();
        PrefInitialize();
        ChatStart();
    }
    void TearDown() override {
        // The log goes first, while the chat module and the preferences it uses are still up; the
        // rest is taken down in the reverse order of SetUp. A test that destroyed its log itself
        // leaves 0 here.
        if (FrameIsValid(m_log))
            FrameDestroy(m_log);
        ChatStop();
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    void Create() {
        m_log = FrameCreate(0, 0, 4, GmChatLogProc, nullptr, u"Log");
        ASSERT_TRUE(m_log);
        FrameMove(m_log, FrameVec2{0, 0}, FrameVec2{300, 200});
        FrameLayoutPass();
    }
    // A line as the game posts it: kept by the store and broadcast. The test language's
    // string 2 is "Found %str1%.", so the line decodes to the words inside it.
    static std::u16string Post(uint32_t commType, const std::u16string& words) {
        // Returned to the caller, so that a test can look for exactly this coded text in a line
        // frame.
        const std::u16string coded = TextMakeCodedParams(STR_FOUND, {TextParamText(7, words.c_str())});
        // An open log takes the line from the broadcast, while a log created later finds it in the
        // store.
        ChatLogAddLine(coded.c_str(), commType);
        const Line line = {commType, coded.c_str(), nullptr, 0, nullptr};
        FrameBroadcastMessage(UI_MSG_CHAT_LINE, &line, nullptr);
        return coded;
    }
    // The log's child 0 is a scrolling view, and the list is the frame that view answers with.
    uint32_t List() const { return CtlQueryMsg7FFFFFFC(FrameGetChild(m_log, 0)); }
    // The line frames in list order, with their item codes.
    std::vector<std::pair<int32_t, uint32_t>> Lines() const {
        std::vector<std::pair<int32_t, uint32_t>> lines;
        uint32_t item = 0;
        int32_t code = 0;
        // Relation 2 asks for the first item and relation 0, below, for the one after the given
        // code. The results start at 0, so the walk stops when the call finds no further item and
        // leaves them alone.
        CtlFrameListGetRelativeItem(List(), 2, 0, &item, &code);
        while (item) {
            lines.push_back({code, item});
            uint32_t next = 0;
            int32_t nextCode = 0;
            CtlFrameListGetRelativeItem(List(), 0, code, &next, &nextCode);
            item = next;
            code = nextCode;
        }
        return lines;
    }
    // The text control is child 0 of a line frame.
    static std::u16string Coded(uint32_t line) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(line, 0), &coded);
        return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
    }
    uint32_t m_log = 0;
};

TEST_F(GmChatLogTest, The513thLineReusesTheFirstFrameAtTheBottomAndFriendLinesNeverShow) {
    Create();
    Post(7, u"a friend");
    EXPECT_TRUE(Lines().empty()) << "channel 7 is never logged";
    Post(0, u"first");
    // Kept to recognise the frame later, when it should turn up at the other end of the list.
    const uint32_t first = Lines().at(0).second;
    // Starts at 1 because one line is in already, which fills the log exactly and reuses nothing
    // yet.
    for (unsigned i = 1; i < CHAT_LOG_SIZE; ++i)
        Post(0, u"line");
    const auto full = Lines();
    ASSERT_EQ(CHAT_LOG_SIZE, full.size());
    EXPECT_EQ(0, full.front().first);
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_ACTIVATE, (void*)1, nullptr);
    const std::u16string last = Post(0, u"the 513th");
    const auto reused = Lines();
    ASSERT_EQ(CHAT_LOG_SIZE, reused.size());
    // Item codes run from 0 to 511 and stay with their frames. The extra line takes over code 0,
    // so the list now reads 1, 2, up to 511, and then 0.
    EXPECT_EQ(1, reused.front().first) << "the second line is now the oldest";
    EXPECT_EQ(0, reused.back().first);
    EXPECT_EQ(first, reused.back().second) << "the first line's frame is reused";
    // Searches for the text instead of comparing the whole, as a line may carry more than the
    // posted words.
    EXPECT_NE(std::u16string::npos, Coded(first).find(last));
}

// Taking the oldest line off the top would pull the others up by its height unless the scroll
// position makes up for it. The test follows one line in the middle and expects its rectangle to
// stay put.
TEST_F(GmChatLogTest, The513thLineWhileOpenLeavesTheLinesBeingReadWhereTheyStand) {
    Create();
    for (unsigned i = 0; i < CHAT_LOG_SIZE; ++i)
        Post(0, u"line");
    ASSERT_TRUE(PumpIdle());
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_ACTIVATE, (void*)1, nullptr);
    FrameLayoutPass();
    // The reader scrolled back to the middle of the log (the view's scroll messages).
    const uint32_t view = FrameGetChild(m_log, 0);
    CtlViewScrollState state = {};
    FrameSendMessage(view, 0x7FFFFFFB, nullptr, &state);
    // With nothing to scroll, half of the range would be 0 and the test would prove nothing.
    ASSERT_GT(state.max, 0) << "more lines than the log shows";
    FrameSendMessage(view, 0x7FFFFFF4, (void*)(intptr_t)(state.max / 2), nullptr);
    FrameLayoutPass();
    const uint32_t read = Lines().at(CHAT_LOG_SIZE / 2).second;
    const FrameRect before = FrameGetFrameRect(read);
    Post(0, u"line");
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    // The same frame has moved from index 256 to 255 because one line before it left, although on
    // screen it must not have moved.
    ASSERT_EQ(read, Lines().at(CHAT_LOG_SIZE / 2 - 1).second) << "the oldest line went to the bottom";
    const FrameRect after = FrameGetFrameRect(read);
    EXPECT_EQ(before.top, after.top) << "no jump";
    EXPECT_EQ(before.bottom, after.bottom) << "no jump";
}

TEST_F(GmChatLogTest, FilterPrefsHideAndShowTheirChannelAtOnce) {
    Create();
    Post(3, u"to all");
    Post(9, u"to the guild");
    Post(3, u"again to all");
    const auto lines = Lines();
    ASSERT_EQ(3u, lines.size());
    // Walks the list anew at each call, so lines posted in between are counted too.
    auto shown = [&] {
        std::vector<bool> s;
        for (const auto& [code, frame] : Lines())
            s.push_back(FrameIsShown(frame));
        return s;
    };
    EXPECT_EQ((std::vector<bool>{true, true, true}), shown());
    PrefSetFlag(8, 1); // the filter button of channel 3 unchecked
    EXPECT_EQ((std::vector<bool>{false, true, false}), shown());
    // A line of a hidden channel still becomes an item, only not a shown one. That is why clearing
    // the flag below brings it back without another post.
    Post(3, u"while hidden");
    EXPECT_EQ((std::vector<bool>{false, true, false, false}), shown());
    PrefSetFlag(8, 0);
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), shown());
}

TEST_F(GmChatLogTest, HistoryLinesComeInAndClockTimesStampOldLinesToo) {
    std::vector<std::u16string> stored;
    for (const char16_t* words : {u"one", u"two"}) {
        const std::u16string coded = TextMakeCodedParams(8, {TextParamText(7, words)});
        // Stored before the log exists and never broadcast, so these lines can only reach it as
        // history.
        ChatLogAddLine(coded.c_str(), 0);
        stored.push_back(coded);
    }
    ChatLogAddLine(TextMakeCodedParams(8, {TextParamText(7, u"friend")}), 7);
    Create();
    const std::u16string later = Post(9, u"three");
    const auto lines = Lines();
    ASSERT_EQ(3u, lines.size()) << "history lines, the friend line left out";
    // Starts at 0, so the 1 expected below has to come from the line's own answer.
    uint32_t expired = 0;
    FrameSendMessage(lines[0].second, GM_CHAT_LINE_MSG_EXPIRED_GET, nullptr, &expired);
    EXPECT_EQ(1u, expired) << "history lines start expired";
    std::vector<std::u16string> before;
    for (const auto& [code, frame] : lines)
        before.push_back(Coded(frame));
    // Turns clock times on with the lines already in place, so they have to be rebuilt from the
    // text each one kept.
    PrefSetFlag(86, 1);
    const std::vector<std::u16string> words = {stored[0], stored[1], later};
    for (unsigned i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const std::u16string now = Coded(lines[i].second);
        EXPECT_NE(before[i], now) << "stamped";
        // Guards the subtraction below, which would wrap if the new text were shorter. The stamp
        // goes in front, so the tail of the new text, as long as the posted one, must equal it.
        ASSERT_GE(now.size(), words[i].size());
        EXPECT_EQ(words[i], now.substr(now.size() - words[i].size())) << "each line keeps its own text";
    }
}

// What the log tells its parent and broadcasts when a line's anchors are clicked.
std::vector<std::u16string> s_whispers;
// Globals because the parent's procedure is a plain function with no object to write to; the test
// clears both before it starts.
std::vector<std::pair<uint32_t, std::u16string>> s_opened; // template type, code

// Receives the two outcomes by different routes: a whisper comes as a notification from the log,
// its child, and a template link as a broadcast it subscribed to. The texts are copied at once,
// and each message still goes on to the default procedure.
int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->notifyId == GM_CHAT_LOG_NOTIFY_WHISPER && n->notifyData)
            s_whispers.push_back((const char16_t*)n->notifyData);
    }
    if (hdr->msgId == UI_MSG_TEMPLATE_CODE_OPEN && msg) {
        const GmChatLogTemplateOpen* open = (const GmChatLogTemplateOpen*)msg;
        s_opened.push_back({open->templateType, open->code ? open->code : u""});
    }
    return FrameDefProc(hdr, msg, result);
}

TEST_F(GmChatLogTest, AnchorsWhisperToTheNameAndOpenTemplateLinksOnlyWhereLinked) {
    s_whispers.clear();
    s_opened.clear();
    const uint32_t parent = FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr);
    FrameMove(parent, FrameVec2{0, 0}, FrameVec2{600, 400});
    // Being the log's parent is not enough for template links, since these are broadcast.
    FrameSubscribe(parent, UI_MSG_TEMPLATE_CODE_OPEN);
    m_log = FrameCreate(parent, 0, 4, GmChatLogProc, nullptr, u"Log");
    FrameMove(m_log, FrameVec2{0, 0}, FrameVec2{600, 400});
    AccountTemplateDataSkill skill = {};
    skill.profPrimary = 2;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    AccountCliTemplateEncodeSkill(&skill, code);
    // One text with a link, a paragraph tag and an ordinary tag, posted on channels 11 and 3 to
    // compare what each makes of it.
    const std::u16string player = std::u16string(u"see [Fire;") + code + u"]<p>and <b>this</b>";
    for (uint32_t commType : {11u, 3u})
        Post(commType, u"<a=1>Bob [Guild] (2)</a>: <quote>" + player);
    ASSERT_TRUE(PumpIdle());
    FrameLayoutPass();
    const auto lines = Lines();
    ASSERT_EQ(2u, lines.size());
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(FrameGetChild(lines[0].second, 0), &decoded);
    const std::u16string guild = decoded.Count() ? decoded.Data() : u"";
    EXPECT_NE(std::u16string::npos, guild.find(u"<a=2 color=@Quest>[")) << "a link on channel 11: " << Narrow(guild);
    EXPECT_EQ(std::u16string::npos, guild.find(u"<p>")) << "paragraph tags vanish on channel 11";
    EXPECT_NE(std::u16string::npos, guild.find(u"<b>this</b>")) << "other tags stay quoted text";
    CtlTextMlGetDecodedText(FrameGetChild(lines[1].second, 0), &decoded);
    const std::u16string all = decoded.Count() ? decoded.Data() : u"";
    EXPECT_EQ(std::u16string::npos, all.find(u"<a=2")) << "no link on channel 3";
    // Stands in for a click on anchor 2 in both lines. Anchor 1 is the sender, so 2 is the first
    // link; channel 3 made none, and just one entry may arrive.
    for (const auto& [itemCode, line] : lines)
        FrameNotifyParent(FrameGetChild(line, 0), 7, (void*)(uintptr_t)2, nullptr);
    EXPECT_EQ((std::vector<std::pair<uint32_t, std::u16string>>{{0, code}}), s_opened);
    // Anchor 1 carries "Bob [Guild] (2)", and the whisper has to go to "Bob" alone.
    FrameNotifyParent(FrameGetChild(lines[0].second, 0), 7, (void*)(uintptr_t)1, nullptr);
    EXPECT_EQ((std::vector<std::u16string>{u"Bob"}), s_whispers) << "cut before its suffix";
    FrameDestroy(parent);
    // The log went with its parent, so TearDown must not find the old id.
    m_log = 0;
}

} // namespace GmChatLogTestLocal
