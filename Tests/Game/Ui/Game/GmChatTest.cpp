// The chat window on the real frame system and controls: the rules of its tabs (compose,
// blank lines, commands, disabled tabs and their fallbacks) as tables, then the window
// itself: lines typed into its edit box and sent with Enter as message 99, the tab hot
// keys with Shift in an empty and a full box, key command 192, the whisper tab's
// shorter maximum, the wiki, report and help commands and the game master's words.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Chat/Chat.h"
#include "Game/Comm/CommCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmChat.h"
#include "Game/Ui/Game/GmChatLog.h"
#include "Game/Ui/Ui.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GmChatTestLocal {

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 128 ? (char)c : '?');
    return out;
}

// ---- rules --------------------------------------------------------------------------------------
TEST(GmChatRules, ComposeBlankAndCommands) {
    // The name is used only when tab 5 has to build the whisper prefix: "hey" to Bob becomes a
    // quote, Bob, a comma and hey. A line that already begins with a designator or a slash is kept
    // as typed, even when a name is passed. Empty text still gets its designator, so blankness has
    // to be judged on the composed line.
    struct Compose {
        uint32_t tab;
        std::u16string raw, name, line;
    };
    for (const Compose& c : std::vector<Compose>{
             {0, u"hello", u"", u"!hello"},
             {2, u"hello", u"", u"@hello"},
             {1, u"hello", u"", u"%hello"},
             {3, u"!all of them", u"", u"!all of them"}, // a typed designator wins
             {4, u"\"Ann,hi", u"Bob", u"\"Ann,hi"},
             {5, u"hey", u"Bob", u"\"Bob,hey"},
             {5, u"/dance", u"Bob", u"/dance"},
             {0, u"", u"", u"!"},
         }) {
        char16_t line[COMM_CHAT_UNITS];
        GmChatComposeLine(c.tab, c.raw.c_str(), c.name.c_str(), line, COMM_CHAT_UNITS);
        EXPECT_EQ(Narrow(c.line), Narrow(line)) << Narrow(c.raw);
    }
    // The size counts units and includes the terminator: with 4 units there is room for the
    // designator, two characters of the text and the zero.
    char16_t cut[4];
    GmChatComposeLine(0, u"abcdef", u"", cut, 4);
    EXPECT_EQ("!ab", Narrow(cut)) << "cut to the buffer, terminated";

    struct Blank {
        std::u16string line;
        bool blank;
    };
    // The first character is skipped as the designator and the rest must be white space. That is
    // why "!!" is not blank: its second mark is already text. The empty line has nothing to skip
    // and counts as blank too.
    for (const Blank& c : std::vector<Blank>{{u"!", true},
                                             {u"! \t\r\n\v\f", true},
                                             {u"! x", false},
                                             {u"!!", false},
                                             {u"", true}})
        EXPECT_EQ(c.blank, GmChatLineIsBlank(c.line.c_str())) << Narrow(c.line);

    struct Cmd {
        std::u16string raw;
        bool gm;
        uint32_t id;
        std::u16string argument;
    };
    // The flag selects which set of words is searched, not an addition to the client's words: with
    // it set, /wiki is no command. Words match in any letter case, the spaces after the word are
    // dropped, and the whole word has to match, so /helpme is not /help.
    for (const Cmd& c : std::vector<Cmd>{
             {u"/wiki", false, GM_CHAT_CMD_WIKI, u""},
             {u"/WIKI   a b", false, GM_CHAT_CMD_WIKI, u"a b"},
             {u"/report", false, GM_CHAT_CMD_REPORT, u""},
             {u"/hilfe", false, GM_CHAT_CMD_HELP, u""},
             {u"/도움줘", false, GM_CHAT_CMD_HELP, u""},
             {u"/ヘルプ", false, GM_CHAT_CMD_HELP, u""},
             {u"/helpme", false, GM_CHAT_CMD_NONE, u""},
             {u"wiki", false, GM_CHAT_CMD_NONE, u""},
             {u"/", false, GM_CHAT_CMD_NONE, u""},
             {u"/.examine", false, GM_CHAT_CMD_NONE, u""},
             {u"/.examine", true, GM_CHAT_CMD_EXAMINE, u""},
             {u"/.ToggleExamine", true, GM_CHAT_CMD_TOGGLE_EXAMINE, u""},
             {u"/.chatdump x", true, GM_CHAT_CMD_CHAT_DUMP, u"x"},
             {u"/wiki", true, GM_CHAT_CMD_NONE, u""},
         }) {
        // Starting from null lets the check below tell an argument that was never set, shown as
        // "?", from an empty one. A command without an argument has to hand back an empty string,
        // not null.
        const char16_t* argument = nullptr;
        EXPECT_EQ(c.id, GmChatParseCommand(c.raw.c_str(), c.gm, &argument)) << Narrow(c.raw);
        if (c.id != GM_CHAT_CMD_NONE) {
            EXPECT_EQ(Narrow(c.argument), Narrow(argument ? argument : u"?")) << Narrow(c.raw);
        }
    }
    // A word of more than 122 characters is no command.
    const std::u16string longWord = u"/" + std::u16string(123, u'a');
    // The slash and 123 letters pass the limit. The argument pointer is null here, so a caller
    // that wants just the id can leave it out when no command matches.
    EXPECT_EQ(GM_CHAT_CMD_NONE, GmChatParseCommand(longWord.c_str(), false, nullptr));
}

// The fallback searches from tab 0 upwards, not onwards from the saved tab: saved 2 without a
// guild gives 0, not 3. An observer with a guild who saved 4 gets 1, since 0 is disabled for
// observers. Without a guild, 1 and 2 are disabled as well, so the search ends at 3.
TEST(GmChatRules, DisabledTabsFallBackInNumberOrder) {
    struct Case {
        const char* what;
        bool observer;
        uint32_t guild;
        uint32_t saved, chosen;
    };
    for (const Case& c : std::vector<Case>{
             {"no guild: 2 goes to 0", false, 0, 2, 0},
             {"no guild: 1 goes to 0", false, 0, 1, 0},
             {"observer with a guild: 0 goes to 1", true, 1, 0, 1},
             {"observer without a guild: 0 goes to 3", true, 0, 0, 3},
             {"observer: 4 goes to 1", true, 1, 4, 1},
             {"an enabled tab stays", true, 0, 5, 5},
             {"no tab: the first", false, 1, 6, 0},
         }) {
        // The disabling rule and the search are separate functions, joined here through this
        // array, so a wrong row can come from either of them.
        bool available[CHAT_TABS];
        for (uint32_t t = 0; t < CHAT_TABS; ++t)
            available[t] = !GmChatTabIsDisabled(t, c.observer, c.guild);
        EXPECT_EQ(c.chosen, GmChatFirstAvailableOf(c.saved, available)) << c.what;
    }
    // Empty braces make each entry false. With no tab left the result is CHAT_TABS, the same "no
    // tab" value that the hot key lookup gives for an unknown key such as 54, so callers must test
    // for it before using the result as an index.
    const bool none[CHAT_TABS] = {};
    EXPECT_EQ(CHAT_TABS, GmChatFirstAvailableOf(0, none));
    for (uint32_t key : {49u, 50u, 51u, 52u, 53u, 3u})
        EXPECT_LT(GmChatTabOfHotKey(key), CHAT_TABS) << key;
    EXPECT_EQ(2u, GmChatTabOfHotKey(50));
    EXPECT_EQ(5u, GmChatTabOfHotKey(3));
    EXPECT_EQ(CHAT_TABS, GmChatTabOfHotKey(54));
}

// ---- the window ---------------------------------------------------------------------------------
struct Sent {
    // The defaulted comparison is what lets EXPECT_EQ compare whole vectors of sent lines, order
    // and count included.
    std::u16string text;
    uint32_t agent;
    bool operator==(const Sent&) const = default;
};
// The send observer and the frame procedure are plain functions that cannot capture a fixture, so
// they record into these variables. SetUp empties them, and a test that runs several cases clears
// s_sent again between them.
std::vector<Sent> s_sent;
std::vector<std::string> s_urls;

// The size is checked before the cast, because a message of another kind may be shorter than the
// chat record. The id is checked as well, since equal size does not prove the same message. The
// text is copied into a string, so the entry does not depend on the record after the call.
void RecordSent(uint32_t bytes, const void* record) {
    if (bytes != sizeof(CommChatRecord))
        return;
    const CommChatRecord* r = (const CommChatRecord*)record;
    if (r->id == 99)
        s_sent.push_back({r->text, r->targetAgent});
}

// A header without a frame id is answered with 0 and goes no further. For a real frame the address
// is noted as narrow text, and the message still reaches the default procedure.
int32_t UrlListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == UI_MSG_OPEN_URL && msg)
        s_urls.push_back((const char*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// KEY_LETTER serves for whatever character is typed: the text comes from the character event, so
// the key code need only be one that is no hot key.
constexpr uint32_t KEY_ENTER = 20, KEY_BACKSPACE = 18, KEY_LETTER = 65, KEY_2 = 50, SHIFT = 0x4;

class GmChatWindowTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before anything is built on a half-made fixture.
        if (HasFatalFailure())
            return;
        PrefResetForTests();
        PrefInitialize();
        // The old context is destroyed before its slot is overwritten. The fresh one keeps player
        // flags set by one test, such as the game master's, from reaching the next.
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        s_sent.clear();
        s_urls.clear();
        CommCliSetSendObserver(RecordSent);
        ChatEditStart();
        PrefSetValue(1, 0);
        PrefSetValue(2, 0);
        // The listener is a frame of its own that hears the address message by subscription. It
        // exists before the window opens, so nothing the window sends can be missed.
        m_listener = FrameCreate(0, 0, 0, UrlListener, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_OPEN_URL);
        Open();
    }
    void TearDown() override {
        // The observer goes first, so nothing sent while the window is being destroyed is
        // recorded. The window goes before the base TearDown, while the frame system it lives in
        // is still up.
        CommCliSetSendObserver(nullptr);
        CommCliResetSent();
        if (FrameIsValid(m_chat))
            FrameDestroy(m_chat);
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    // A second call replaces the window rather than adding one. The fixed 400 by 300 size and the
    // layout pass give its controls their places before a test uses them.
    void Open() {
        if (m_chat)
            FrameDestroy(m_chat);
        m_chat = FrameCreate(0, 0, GM_CHAT_VIEW_CHILD, GmChatProc, nullptr, u"Chat");
        ASSERT_TRUE(m_chat);
        FrameMove(m_chat, FrameVec2{0, 0}, FrameVec2{400, 300});
        FrameLayoutPass();
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_chat, code); }
    uint32_t Message() const { return Child(GM_CHAT_CHILD_MESSAGE); }
    uint32_t NameEdit() const { return Child(GM_CHAT_CHILD_NAME); }
    // A keystroke as the event layer delivers it: the key goes down, its character
    // follows, the key comes up.
    void Stroke(uint32_t key, uint32_t modifiers, char16_t character) {
        // The key has to come before the character: a tab hot key acts on the key and then
        // swallows the character that follows. The other way round, the character would fill an
        // empty box first and the key would no longer switch tabs.
        Key(key, modifiers);
        const EventChar typed = {character, 0, modifiers};
        Dispatch(EVENT_CHAR, &typed, sizeof(typed));
        KeyUp(key);
    }
    // Characters typed into the focused edit box.
    void Type(uint32_t edit, const std::u16string& text) {
        if (FrameGetFocus() != edit)
            FrameSetFocus(edit);
        // Each character is a complete keystroke, so the window's rules and the box's maximum
        // apply one character at a time, as in real typing.
        for (char16_t c : text)
            Stroke(KEY_LETTER, 0, c);
    }
    // A key pressed and released with the edit box focused (0: no focus).
    void Press(uint32_t edit, uint32_t key, uint32_t modifiers = 0) {
        if (FrameGetFocus() != edit)
            FrameSetFocus(edit);
        // No character event follows. This suits keys that act by themselves, such as Enter and
        // backspace, and it means that text appearing after a Press was put there by the window.
        Key(key, modifiers);
        KeyUp(key);
    }
    std::u16string Text(uint32_t edit) const {
        char16_t text[256] = {};
        CtlEditGetText(edit, text, 256);
        return text;
    }
    uint32_t State() const {
        // 1 means closed and 0 open. The value starts at 0, so a window that did not answer would
        // read as open.
        uint32_t closed = 0;
        FrameSendMessage(m_chat, GM_CHAT_MSG_IS_CLOSED, nullptr, &closed);
        return closed;
    }
    int32_t Tab() const {
        uint32_t page = 0;
        // Message numbers belong to the control that receives them: 73 asks the tab control for
        // its current page, while the same number sent to an edit box carries character marks.
        FrameSendMessage(Child(GM_CHAT_CHILD_TABS), 73, nullptr, &page);
        return (int32_t)page;
    }
    // The tab's hot key (with Shift) while no edit box has the focus.
    void SelectTab(uint32_t tab) { Press(0, GmChatGetTab(tab)->hotKey, SHIFT); }
    uint32_t m_chat = 0;
    uint32_t m_listener = 0;
};

TEST_F(GmChatWindowTest, EnterSendsTheComposedLineAsMessage99) {
    struct Case {
        const char* what;
        uint32_t tab;
        std::u16string name, raw;
        std::vector<Sent> sent;
    };
    // The target is 0 throughout because nothing is hand-picked. The blank row composes to the
    // designator and three spaces, which counts as blank, so nothing goes out. /report is a known
    // command, yet off the whisper tab it is sent like any other slash line.
    const std::vector<Case> cases = {
        {"the tab's designator", 0, u"", u"hello", {{u"!hello", 0}}},
        {"the guild tab", 2, u"", u"hi all", {{u"@hi all", 0}}},
        {"a typed designator on any tab", 3, u"", u"$sell", {{u"$sell", 0}}},
        {"a whisper", 5, u"Bob", u"hey", {{u"\"Bob,hey", 0}}},
        {"a slash line as typed", 4, u"", u"/dance", {{u"/dance", 0}}},
        {"a blank line", 0, u"", u"   ", {}},
        {"report off the whisper tab goes out", 0, u"", u"/report", {{u"/report", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_sent.clear();
        // The whisper message selects tab 5 and fills in the name at once. The hot key alone would
        // not supply a name.
        if (!c.name.empty())
            FrameSendMessage(m_chat, GM_CHAT_MSG_WHISPER, (void*)c.name.c_str(), nullptr);
        else
            SelectTab(c.tab);
        ASSERT_EQ((int32_t)c.tab, Tab());
        Type(Message(), c.raw);
        EXPECT_EQ(Narrow(c.raw), Narrow(Text(Message())));
        Press(Message(), KEY_ENTER);
        EXPECT_EQ(c.sent, s_sent);
        EXPECT_EQ(u"", Text(Message())) << "Enter clears the box";
        EXPECT_EQ(1u, State()) << "typing ends with Enter";
    }
    // Only a slash line carries the hand-picked target.
    AvSelectSetManualTarget(77);
    if (AvSelectGetManualTarget() == 77) {
        s_sent.clear();
        SelectTab(0);
        Type(Message(), u"plain");
        Press(Message(), KEY_ENTER);
        SelectTab(0);
        Type(Message(), u"/bow");
        Press(Message(), KEY_ENTER);
        EXPECT_EQ((std::vector<Sent>{{u"!plain", 0}, {u"/bow", 77}}), s_sent);
        AvSelectSetManualTarget(0);
    }
}

// Broken text and blank text part ways at Enter: broken text is not sent and stays in the box to
// be corrected, while a blank line is cleared without being sent or remembered.
TEST_F(GmChatWindowTest, BrokenTextStaysAndBlankLinesAreNotRemembered) {
    // Hangul on the all tab breaks the chat rules of territory 0 in a closed match.
    SelectTab(0);
    Type(Message(), u"a\uac00b");
    Press(Message(), KEY_ENTER);
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(u"a\uac00b", Text(Message())) << "Enter with failure flags keeps the text";
    CtlEditSetText(Message(), u"");
    // The box was emptied by a call, not by keys, so its change is reported to the window by hand
    // before typing starts again.
    FrameNotifyParent(Message(), 6, nullptr, nullptr);
    Type(Message(), u"kept");
    Press(Message(), KEY_ENTER);
    SelectTab(0);
    Type(Message(), u"  ");
    Press(Message(), KEY_ENTER);
    // The first step back gives the newest entry. Had the blank line been stored, it would come up
    // here instead of "kept". The browse is ended afterwards because the history is shared and not
    // part of this window.
    const char16_t* older = ChatEditHistoryOlder();
    EXPECT_EQ("kept", Narrow(older ? older : u"")) << "the blank line is not in the history";
    ChatEditHistoryEndBrowse();
}

// The border is drawn in layer 0 while the window is open, and not while it is closed,
// however long the window has stood still before.
TEST_F(GmChatWindowTest, TheBorderShowsWhenTheWindowOpensAndGoesWhenItCloses) {
    // Layout runs before the content is advanced, so layer 0 is read in its current state. A
    // missing layer counts as no border, just as an empty one does.
    const auto border = [this] {
        FrameLayoutPass();
        FrameContentAdvance(0.1f);
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(m_chat), 0);
        return models && !models->empty();
    };
    FrameSendMessage(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    ASSERT_EQ(1u, State());
    EXPECT_FALSE(border()) << "closed";
    // The second look, with no change in between, makes sure that standing still does not bring
    // the border back, and that the opening below starts from a settled window.
    EXPECT_FALSE(border());
    FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN, nullptr, nullptr);
    ASSERT_EQ(0u, State());
    EXPECT_TRUE(border()) << "open";
    FrameSendMessage(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(border()) << "closed again";
}

TEST_F(GmChatWindowTest, TabHotKeysKeyCommand192AndTheWhisperMaximum) {
    FrameSendMessage(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    ASSERT_EQ(1u, State());
    // Key command 192 while closed: typing, with a slash.
    Press(0, 192);
    EXPECT_EQ(0u, State());
    EXPECT_EQ("/", Narrow(Text(Message())));
    // Shift + "2" in a box with text types normally; in an empty box it selects tab 2.
    SelectTab(0);
    Type(Message(), u"x");
    Stroke(KEY_2, SHIFT, u'@');
    EXPECT_EQ(0, Tab());
    EXPECT_EQ("x@", Narrow(Text(Message()))) << "with text the keystroke types";
    CtlEditSetText(Message(), u"");
    // Focus is still in the box from the typing above, since Stroke does not set it. The emptied
    // box is the only difference from the stroke that typed "@".
    Stroke(KEY_2, SHIFT, u'@');
    EXPECT_EQ(2, Tab());
    EXPECT_EQ("", Narrow(Text(Message()))) << "in an empty box it switches and types nothing";
    Type(Message(), u"a");
    EXPECT_EQ("a", Narrow(Text(Message()))) << "the next keystroke types again";
    // The whisper tab's maximum shrinks by the name and its comma.
    FrameSendMessage(m_chat, GM_CHAT_MSG_WHISPER, (void*)u"Anna Bell", nullptr);
    EXPECT_EQ(5, Tab());
    EXPECT_EQ("Anna Bell", Narrow(Text(NameEdit())));
    Type(Message(), std::u16string(200, u'w'));
    // Both maxima come from one line length of 122 units. A whisper spends 1 on the quote, 9 on
    // "Anna Bell" and 1 on the comma, leaving 111; another tab spends 1 on its designator, leaving
    // 121.
    EXPECT_EQ(120u - 9u, Text(Message()).size());
    SelectTab(0);
    Type(Message(), std::u16string(200, u'w'));
    EXPECT_EQ(121u, Text(Message()).size());
    // A suffixed name is cut before its suffix.
    FrameSendMessage(m_chat, GM_CHAT_MSG_WHISPER, (void*)u"Bob [GLD] (2)", nullptr);
    EXPECT_EQ("Bob", Narrow(Text(NameEdit())));
}

TEST_F(GmChatWindowTest, ClientAndGameMasterCommands) {
    UiMsgRecorder recorder({{UI_MSG_CHAT_HELP, 0}, {UI_MSG_GM_TOGGLE_EXAMINE, 0}, {UI_MSG_CHAT_REPORT_PLAYER, 1}});
    auto run = [&](uint32_t tab, const std::u16string& raw) {
        SelectTab(tab);
        Type(Message(), raw);
        Press(Message(), KEY_ENTER);
    };
    run(0, u"/wiki");
    run(0, u"/wiki a b");
    ASSERT_EQ(2u, s_urls.size());
    EXPECT_EQ(std::string::npos, s_urls[0].find("search")) << s_urls[0];
    // The expected ending is 11 characters long. The length is tested first because a shorter
    // address would make the start position wrap round and compare throw.
    EXPECT_TRUE(s_urls[1].size() > 11 && s_urls[1].compare(s_urls[1].size() - 11, 11, "?search=a+b") == 0)
        << s_urls[1];
    // On the guild tab every script passes the text rules.
    for (const char16_t* help : {u"/help", u"/aiuto", u"/幫助", u"/pomoc"})
        run(2, help);
    run(0, u"/.toggleexamine"); // not a game master: sent as text
    // The flag changes while the window is open and no message announces it, so the window has to
    // look at it when the line is entered.
    MissionCliCtx().playerFlags |= PLAYER_FLAG_GAME_MASTER;
    run(0, u"/.toggleexamine");
    FrameSendMessage(m_chat, GM_CHAT_MSG_WHISPER, (void*)u"Eve", nullptr);
    Type(Message(), u"/report");
    Press(Message(), KEY_ENTER);
    // Of all the lines entered, only the one typed before the flag was set went out. The others
    // became interface messages or addresses, and the ids below also fix their order.
    EXPECT_EQ((std::vector<Sent>{{u"/.toggleexamine", 0}}), s_sent);
    std::vector<uint32_t> ids;
    for (const UiMsgRecord& r : recorder.Messages())
        ids.push_back(r.id);
    EXPECT_EQ((std::vector<uint32_t>{UI_MSG_CHAT_HELP, UI_MSG_CHAT_HELP, UI_MSG_CHAT_HELP, UI_MSG_CHAT_HELP,
                                     UI_MSG_GM_TOGGLE_EXAMINE, UI_MSG_CHAT_REPORT_PLAYER}),
              ids);
}

// The marks the window last gave the message box (edit message 73), one per character.
std::vector<uint32_t> s_marks;
// The marks are copied out during the call, and the message is then passed on so the box still
// handles it.
int32_t MarksRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == 73 && msg) {
        const CtlEditMarkers* m = (const CtlEditMarkers*)msg;
        s_marks.assign(m->values, m->values + m->count);
    }
    return FrameDefProc(hdr, msg, result);
}

TEST_F(GmChatWindowTest, CharactersTheTextRulesRefuseAreMarkedAndTheMarksClearWithThem) {
    SelectTab(0);
    FrameSubclass(Message(), MarksRecorder, 0);
    // A value the window would not send: the list becomes empty only if the window really sends a
    // set of no marks, not if it sends nothing.
    s_marks = {9};
    Type(Message(), u"ab");
    EXPECT_TRUE(s_marks.empty()) << "acceptable text has no marks";
    // Hangul breaks the all tab's rules of territory 0 in a closed match: from it on the
    // text differs from what passes.
    Type(Message(), u"\uac00c");
    ASSERT_EQ(4u, s_marks.size());
    EXPECT_EQ(0u, s_marks[0]);
    EXPECT_EQ(0u, s_marks[1]);
    EXPECT_EQ(1u, s_marks[2]) << "the refused character";
    // The first backspace removes the "c", the second the refused character, which leaves
    // acceptable text.
    Press(Message(), KEY_BACKSPACE);
    Press(Message(), KEY_BACKSPACE);
    EXPECT_EQ("ab", Narrow(Text(Message())));
    EXPECT_TRUE(s_marks.empty()) << "marks go with the character";
}

// When either condition fails, the command is not dropped but goes out as an ordinary slash line,
// with whatever target is picked at that moment: 0 for the first line, 77 for the second. The
// third meets both conditions, so it is recorded once and not sent.
TEST_F(GmChatWindowTest, ExamineNeedsAHandPickedTargetAndNoArgument) {
    UiMsgRecorder recorder({{UI_MSG_GM_EXAMINE, 0}});
    MissionCliCtx().playerFlags |= PLAYER_FLAG_GAME_MASTER;
    auto run = [&](const std::u16string& raw) {
        SelectTab(0);
        Type(Message(), raw);
        Press(Message(), KEY_ENTER);
    };
    run(u"/.examine"); // no target: sent as a line
    AvSelectSetManualTarget(77);
    ASSERT_EQ(77u, AvSelectGetManualTarget());
    run(u"/.examine someone"); // an argument: sent as a line
    run(u"/.examine");
    AvSelectSetManualTarget(0);
    EXPECT_EQ(1u, recorder.Messages().size()) << "examined once";
    EXPECT_EQ((std::vector<Sent>{{u"/.examine", 0}, {u"/.examine someone", 77}}), s_sent);
}

} // namespace GmChatTestLocal
