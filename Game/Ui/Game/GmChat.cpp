// GmChat: the chat window (see GmChat.h). A plain frame procedure with its record in the
// instance slot; the children are addressed by code and placed by the "GmChat" forms.
// The window's own last class entry follows the state: transparent (no background, the
// mouse passes through) while closed or typing, opaque while open.
//
// What the player types is checked after every change against the chat text rules; a
// line that breaks them is never sent, and Enter leaves it in the box.
#include "Game/Ui/Game/GmChat.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Chat/Chat.h"
#include "Game/Comm/CommCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Game/GmChatLog.h"
#include "Game/Ui/Ui.h"
#include "Net/GameLib/GameLib.h"

namespace GmChatLocal {

// Runs the chat window: its state and tab, the checks on typed text, slash commands, and the
// sending of lines. One Window record per frame holds the shared state, and changes of state or
// tab go through GmChatSetState, which shows the children, swaps the class procedure, revalidates
// the text and saves preferences. Keys typed in the edit boxes reach the window first through
// GmChatEditProc and EditKeyDown; Enter leads to GmChatSend, which composes the line, tries it as
// a command and otherwise sends it. Create must restore the saved texts and build the tab strip
// before it sets the first state. Functions outside the namespace hold the pure rules and the
// frame procedures.
constexpr uint32_t KEY_CALL = 148;
constexpr uint32_t KEY_COMMAND_SLASH = 192;
constexpr uint32_t KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_ENTER_PAD = 105, KEY_TAB = 22, KEY_UP = 31, KEY_DOWN = 28;
constexpr uint32_t MODIFIER_SHIFT = 0x4;
constexpr uint32_t KEY_FLAGS_TABS = 0x20, KEY_FLAGS_COMMAND = 4, KEY_FLAGS_SWALLOW = 5;
constexpr uint32_t TAB_WHISPER = 5;
constexpr uint32_t PREF_VALUE_STATE = 1, PREF_VALUE_TAB = 2, PREF_FLAG_NEW_PLAYER = 47;
constexpr uint32_t COMM_TYPE_LOCAL = 7;
constexpr uint32_t URL_WIKI = 20;
constexpr unsigned URL_CHARS = 1024;
constexpr unsigned TOKEN_CHARS = 122;
// A sentinel, not a string to show: GmChatEditProc removes the hint child when it receives this
// value.
constexpr uint32_t NO_HINT = 100298;
constexpr int32_t HINT_CHILD = 0x1000000;
constexpr float HINT_MAX_WIDTH = 400.0f;

enum : uint32_t {
    STR_NAME_PLACEHOLDER = 730,
    STR_MESSAGE_PLACEHOLDER = 728,
    STR_WHISPER_PLACEHOLDER = 729,
    STR_HINT_NO_SCRIPT = 715,
    STR_HINT_LENGTH = 713,
    STR_HINT_NOT_ALLOWED = 714,
    STR_INSERT_TOO_LONG = 63457,
};
enum : uint32_t {
    UI_MSG_NAME_SET = 0x1000007d,
    UI_MSG_GUILD_JOINED = 0x100000c9,
    UI_MSG_GUILD_LEFT = 0x100000ca,
};
// Notifications of the children.
enum : uint32_t {
    // These numbers are meaningful only together with the sending child: a click and an edit
    // change are both 6. ChildNotify therefore switches on the child code first.
    NOTIFY_CLICK = 6,
    NOTIFY_EDIT_FRAGMENT = 3,
    NOTIFY_EDIT_CHANGE = 6,
    NOTIFY_EDIT_COLOR = 12,
    NOTIFY_EDIT_KEY = 13,
    NOTIFY_CHECKED = 7,
    NOTIFY_UNCHECKED = 8,
};
// Edit box messages the window sends.
enum : uint32_t {
    // The numbers overlap between kinds of control, for example 73 sets marks in an edit box but
    // asks a tab strip for its current page. Each may only go to its own kind of frame.
    EDIT_MSG_MARKS = 73,
    EDIT_MSG_MAX = 74,
    EDIT_MSG_PLACEHOLDER = 76,
    EDIT_MSG_NAMES = 82,
    EDIT_MSG_HINT_LAYOUT = 84,
    EDIT_MSG_HINT = 85,
    PAGE_MSG_ADD = 70,
    PAGE_MSG_DISABLE = 71,
    PAGE_MSG_CURRENT = 73,
    PAGE_MSG_FRAME = 74,
    PAGE_MSG_ENABLED = 76,
    PAGE_MSG_SELECT = 77,
    BTN_MSG_SET_CHECKED = 71,
    STATE_MSG = 81,
    PAGE_STATE_MSG = 79,
};

// The row index is the tab number used as page code and stored in the preferences, so moving rows
// changes what a saved tab means. The whisper row must stay at TAB_WHISPER.
const GmChatTabRow s_tabs[CHAT_TABS] = {
    {3, u'!', 49, 722, 0, GM_CHAT_DISABLED_OBSERVER, 0xFFFFFFFF},
    {0, u'%', 53, 16194, 0, GM_CHAT_DISABLED_NO_GUILD, 0xFFFFC060},
    {9, u'@', 50, 723, 0, GM_CHAT_DISABLED_NO_GUILD, 0xFF00FF60},
    {11, u'#', 51, 725, 724, GM_CHAT_DISABLED_NEVER, 0xFF80C0FF},
    {12, u'$', 52, 726, 0, GM_CHAT_DISABLED_OBSERVER, 0xFFFFC0C4},
    {14, u'"', 3, 727, 0, GM_CHAT_DISABLED_NEVER, 0xFFE0E0E0},
};
// The order in which tabs are added to the strip. It holds each index once and leaves the tab
// numbers as they are.
const uint32_t s_tabOrder[CHAT_TABS] = {0, 2, 3, 4, 1, 5};
struct FilterRow {
    uint32_t commType;
    uint32_t label, observerLabel;
};
// The row index is also the child code of the check button in GmChatFiltersProc, which counts on
// six rows.
const FilterRow s_filters[6] = {{3, 718, 0}, {9, 717, 0}, {11, 720, 719}, {12, 721, 0}, {0, 27504, 0}, {6, 716, 0}};

struct Command {
    const char16_t* word;
    uint32_t id;
};
// Words are stored without the slash and matched whole, so their order does not matter.
const Command s_clientCommands[] = {
    {u"wiki", GM_CHAT_CMD_WIKI}, {u"report", GM_CHAT_CMD_REPORT}, {u"help", GM_CHAT_CMD_HELP},
    {u"도움", GM_CHAT_CMD_HELP},   {u"도움줘", GM_CHAT_CMD_HELP},     {u"aide", GM_CHAT_CMD_HELP},
    {u"hilfe", GM_CHAT_CMD_HELP}, {u"aiuto", GM_CHAT_CMD_HELP},     {u"ayuda", GM_CHAT_CMD_HELP},
    {u"幫助", GM_CHAT_CMD_HELP},   {u"帮助", GM_CHAT_CMD_HELP},       {u"ヘルプ", GM_CHAT_CMD_HELP},
    {u"pomoc", GM_CHAT_CMD_HELP},
};
// The leading dot belongs to the word: the player types "/.examine". GmChatSend tries this table
// first, and only for game masters.
const Command s_gmCommands[] = {
    {u".examine", GM_CHAT_CMD_EXAMINE},
    {u".toggleexamine", GM_CHAT_CMD_TOGGLE_EXAMINE},
    {u".chatDump", GM_CHAT_CMD_CHAT_DUMP},
};

// Lives in the frame's instance slot: GmChatProc allocates it on create and deletes it on destroy.
struct Window {
    uint32_t frameId = 0;
    // Set once the first line has gone out; until then GmChatSend still has to save the tab.
    uint32_t sent = 0;
    // UNSET together with a tab of CHAT_TABS differs from every real pair, so the first
    // GmChatSetState does its full work.
    uint32_t state = GM_CHAT_STATE_UNSET;
    uint32_t tab = CHAT_TABS;
    unsigned procSlot = 0;
    // Result of the latest validation. Anything but 0 stops GmChatSend and turns off the tab's
    // text colour.
    uint32_t failureFlags = 0;
    // Starts at 1, so the guild tabs are enabled until a guild message says otherwise.
    uint32_t guildFlag = 1;
};

// Built on the stack by GmChatEditProc and passed through the notification; the window answers in
// handled.
struct EditKey { // notification 13's record
    uint32_t key;
    uint32_t down;
    uint32_t modifiers;
    uint32_t handled; // out
};

bool IsDesignator(char16_t ch) {
    return ch == u'!' || ch == u'"' || ch == u'#' || ch == u'$' || ch == u'%' || ch == u'@';
}
bool IsBlank(char16_t ch) {
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    return ch == u' ' || (ch >= 9 && ch <= 13);
}
char16_t FoldAscii(char16_t ch) {
    // Only A to Z change, for example 65 to 97; words in other scripts must match exactly.
    return ch >= u'A' && ch <= u'Z' ? (char16_t)(ch + 32) : ch;
}

uint32_t Child(uint32_t window, int32_t code) {
    return FrameGetChild(window, code);
}
void Send(uint32_t frame, uint32_t msgId, uintptr_t value) {
    FrameSendMessage(frame, msgId, (void*)value, nullptr);
}
uint32_t Query(uint32_t frame, uint32_t msgId, uintptr_t value = 0) {
    // Starts at 0, so a frame that does not answer reads as 0.
    uint32_t word = 0;
    FrameSendMessage(frame, msgId, (void*)value, &word);
    return word;
}

void EditText(uint32_t edit, char16_t* text, unsigned chars) {
    // Terminated first, so a missing edit box yields an empty string. The buffer needs room for at
    // least one character.
    text[0] = 0;
    if (edit)
        CtlEditGetText(edit, text, chars);
}

bool Observer() {
    return MissionCliIsObserver();
}

bool PageAvailable(uint32_t window, uint32_t tab) {
    const uint32_t strip = Child(window, GM_CHAT_CHILD_TABS);
    // The range test comes before the queries. While the strip is missing, no tab counts as
    // available.
    return strip && tab < CHAT_TABS && Query(strip, PAGE_MSG_FRAME, tab) && Query(strip, PAGE_MSG_ENABLED, tab);
}

uint32_t MaxMessageChars(uint32_t window, uint32_t tab) {
    if (tab != TAB_WHISPER)
        return GM_CHAT_MESSAGE_CHARS;
    const uint32_t name = CtlEditGetTextLength(Child(window, GM_CHAT_CHILD_NAME));
    // A whisper line spends part of the limit on the name and the comma. If the limit were 120, a
    // name of 8 would leave 111; a name that uses it all up gives 0 instead of wrapping below
    // zero.
    return name >= GM_CHAT_MESSAGE_CHARS - 1 ? 0 : GM_CHAT_MESSAGE_CHARS - 1 - name;
}
// The whisper limit depends on the name's length, so this has to run again after each change to
// the name box. The tab is a parameter because GmChatSetState calls it before storing the new one.
void SetMaxChars(const Window* w, uint32_t tab) {
    // The edit box counts its terminator.
    Send(Child(w->frameId, GM_CHAT_CHILD_MESSAGE), EDIT_MSG_MAX, MaxMessageChars(w->frameId, tab) + 1);
}

void Focus(uint32_t frame) {
    FrameSetFocus(frame);
}

uint32_t GmChatFirstAvailableTab(Window* w, uint32_t tab) {
    bool available[CHAT_TABS];
    for (uint32_t t = 0; t < CHAT_TABS; ++t)
        available[t] = PageAvailable(w->frameId, t);
    // The result is CHAT_TABS when no tab is available, so callers check the range before using
    // it.
    const uint32_t chosen = GmChatFirstAvailableOf(tab, available);
    ASSERTMSG(chosen != CHAT_TABS, "chosenTab != CHAT_TABS");
    return chosen;
}

void GmChatValidateInput(Window* w, uint32_t tab) {
    if (tab >= CHAT_TABS)
        return;
    const uint32_t edit = Child(w->frameId, GM_CHAT_CHILD_MESSAGE);
    char16_t raw[GM_CHAT_CHECK_CHARS + 1];
    EditText(edit, raw, GM_CHAT_CHECK_CHARS + 1);
    const uint32_t commType = s_tabs[tab].commType;
    // The three map channels depend on whether chat channels are open, except for an observer; the
    // other tabs allow all.
    bool allowAll = true;
    if ((commType == 3 || commType == 11 || commType == 12) && !Observer())
        allowAll = MissionCliChatChannelsOpen();
    char16_t checked[GM_CHAT_CHECK_CHARS];
    uint32_t flags = 0;
    GmChatTextValidate(checked, raw, GM_CHAT_CHECK_CHARS, (unsigned)GcGetTerritory(), allowAll, &flags);
    const unsigned rawChars = StrLen(raw);
    const unsigned checkedChars = StrLen(checked);
    uint32_t marks[GM_CHAT_CHECK_CHARS + 1] = {};
    bool changed = false;
    for (unsigned i = 0; i < rawChars; ++i) {
        // One mark per typed character, set where the checked text differs or has already ended:
        // "abcd" checked as "abX" gives 0, 0, 1, 1.
        marks[i] = (i >= checkedChars || checked[i] != raw[i]) ? 1 : 0;
        changed |= marks[i] != 0;
    }
    // When nothing differs the count is 0, so the box is given no marks.
    const CtlEditMarkers markers = {changed ? rawChars : 0, marks};
    FrameSendMessage(edit, EDIT_MSG_MARKS, (void*)&markers, nullptr);
    // The hint is touched only when the flags change. With several bits set the lowest of these
    // three wins, so 0x6 shows the script hint. Other bits show no hint but still block sending.
    if (flags != w->failureFlags) {
        const uint32_t hint = (flags & 0x2)   ? STR_HINT_NO_SCRIPT
                              : (flags & 0x4) ? STR_HINT_LENGTH
                              : (flags & 0x8) ? STR_HINT_NOT_ALLOWED
                                              : NO_HINT;
        Send(edit, EDIT_MSG_HINT, hint);
    }
    w->failureFlags = flags;
}

void SetProcSlot(Window* w, FrameProc proc) {
    FrameSetClassProc(w->frameId, w->procSlot, proc, 0);
}

// Brings children, form, class procedure, limit and preferences in line with the state and tab. It
// does nothing if both are unchanged, so a caller that needs the work redone must first alter the
// stored pair, as GmChatBuildTabs does.
void GmChatSetState(Window* w, uint32_t state, uint32_t tab) {
    if (state == w->state && tab == w->tab)
        return;
    const uint32_t window = w->frameId;
    uint32_t shownState = state;
    if (tab >= CHAT_TABS) {
        ASSERTMSG(false, "No valid case for switch variable 'tab'");
        shownState = GM_CHAT_STATE_CLOSED;
    }
    const bool open = shownState == GM_CHAT_STATE_OPEN;
    // Typing shows the edit boxes and the strip just as open does; the filters and the activated
    // log belong to open alone.
    const bool editing = shownState == GM_CHAT_STATE_OPEN || shownState == GM_CHAT_STATE_TYPING;
    FrameShow(Child(window, GM_CHAT_CHILD_FILTERS), open);
    FrameShow(Child(window, GM_CHAT_CHILD_MESSAGE), editing);
    FrameShow(Child(window, GM_CHAT_CHILD_NAME), editing && tab == TAB_WHISPER);
    FrameShow(Child(window, GM_CHAT_CHILD_TABS), editing);
    const uint32_t log = Child(window, GM_CHAT_CHILD_LOG);
    FrameShow(log, 1);
    Send(log, GM_CHAT_LOG_MSG_ACTIVATE, open ? 1 : 0);
    SetProcSlot(w, open ? GmChatOpaqueProc : GmChatTransparentProc);
    // The window's layers were painted through the other class (the transparent one
    // paints nothing): paint them again with this one.
    FrameInvalidateContent(window);
    if (editing)
        FrameFormOpen(window, tab == TAB_WHISPER ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly");
    FrameInvalidateLayout(window);
    Send(Child(window, GM_CHAT_CHILD_STATE), STATE_MSG, state);
    Send(Child(window, GM_CHAT_CHILD_TABS), PAGE_STATE_MSG, state);
    const uint32_t edit = Child(window, GM_CHAT_CHILD_MESSAGE);
    // Stays null when no prompt applies, and that null is sent as well, so the box does not keep
    // the previous tab's prompt.
    const char16_t* placeholder = nullptr;
    if (editing) {
        if (tab == TAB_WHISPER)
            placeholder = TextMakeCoded(STR_WHISPER_PLACEHOLDER);
        else if (MissionCliGetMap() == 0 && PrefGetFlag(PREF_FLAG_NEW_PLAYER))
            placeholder = TextMakeCoded(STR_MESSAGE_PLACEHOLDER);
    }
    FrameSendMessage(edit, EDIT_MSG_PLACEHOLDER, (void*)placeholder, nullptr);
    Send(edit, EDIT_MSG_HINT_LAYOUT, 0);
    // The new tab is passed in, because w->tab still holds the old one here and the limit and the
    // channel rules differ between tabs.
    SetMaxChars(w, tab);
    GmChatValidateInput(w, tab);
    if (tab != w->tab && tab < CHAT_TABS)
        Send(Child(window, GM_CHAT_CHILD_TABS), PAGE_MSG_SELECT, tab);
    if (state != w->state && state != GM_CHAT_STATE_UNSET)
        PrefSetValue(PREF_VALUE_STATE, state);
    // An old tab of CHAT_TABS means startup or a rebuilt strip. A tab picked then is not saved, so
    // a temporary fallback does not replace the player's choice.
    if (tab != w->tab && w->tab != CHAT_TABS && tab < CHAT_TABS)
        PrefSetValue(PREF_VALUE_TAB, tab);
    // Stored last, because the tests above compare the new values with the old ones.
    w->state = state;
    w->tab = tab;
}

uint32_t TypingState(const Window* w) {
    // A closed window opens only as far as typing; an open one stays open.
    return w->state == GM_CHAT_STATE_CLOSED ? GM_CHAT_STATE_TYPING : w->state;
}

void ClearMessage(Window* w) {
    CtlEditSetText(Child(w->frameId, GM_CHAT_CHILD_MESSAGE), u"");
}

// Switches to the whisper tab and picks the name: the one given, else the one already in the box,
// else the newest whisper name. Focus goes to the message if there is a name, otherwise to the
// name box.
void GmChatStartWhisper(Window* w, const char16_t* name) {
    if (!PageAvailable(w->frameId, TAB_WHISPER))
        return;
    GmChatSetState(w, TypingState(w), TAB_WHISPER);
    ClearMessage(w);
    const uint32_t nameEdit = Child(w->frameId, GM_CHAT_CHILD_NAME);
    const uint32_t message = Child(w->frameId, GM_CHAT_CHILD_MESSAGE);
    if (name && name[0]) {
        char16_t cut[GM_CHAT_NAME_CHARS + 1];
        // The copy goes into a local buffer of GM_CHAT_NAME_CHARS plus the terminator, the same
        // limit the name box is given in Create.
        ChatCopyNameNoSuffix(cut, name, GM_CHAT_NAME_CHARS + 1);
        CtlEditSetText(nameEdit, cut);
        // The longer the name, the fewer characters remain for the message.
        SetMaxChars(w, TAB_WHISPER);
        Focus(message);
        return;
    }
    if (CtlEditGetTextLength(nameEdit)) {
        Focus(message);
        return;
    }
    const char16_t* last = ChatEditNewestWhisperName();
    if (last && last[0]) {
        CtlEditSetText(nameEdit, last);
        SetMaxChars(w, TAB_WHISPER);
        Focus(message);
    } else {
        Focus(nameEdit);
    }
}

// The hot key route to a tab. It clears the message, whereas a click on the strip, handled in
// ChildNotify, keeps it. An unavailable tab changes nothing.
void GmChatSelectTab(Window* w, uint32_t tab) {
    if (!PageAvailable(w->frameId, tab))
        return;
    if (tab == TAB_WHISPER) {
        GmChatStartWhisper(w, nullptr);
        return;
    }
    GmChatSetState(w, TypingState(w), tab);
    ClearMessage(w);
    Focus(Child(w->frameId, GM_CHAT_CHILD_MESSAGE));
}

// Replaces the whole strip, because labels and disabled pages depend on the observer and guild
// state. The old strip's page and visibility are read before it is destroyed and are put back
// afterwards.
void GmChatBuildTabs(Window* w) {
    const uint32_t window = w->frameId;
    uint32_t selected = CHAT_TABS;
    int shown = 1;
    if (const uint32_t old = Child(window, GM_CHAT_CHILD_TABS)) {
        // Read as signed, since a negative answer means that no page is current.
        const int32_t current = (int32_t)Query(old, PAGE_MSG_CURRENT);
        selected = current >= 0 ? (uint32_t)current : CHAT_TABS;
        shown = FrameIsShown(old) ? 1 : 0;
        FrameDestroy(old);
    }
    const uint32_t strip = FrameCreate(window, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, nullptr, u"Tabs");
    FrameSetDepthLayer(strip, -1);
    FrameFormOpen(window, u"GmChat");
    const bool observer = Observer();
    for (uint32_t tab : s_tabOrder) {
        const GmChatTabRow& row = s_tabs[tab];
        const uint32_t label = observer && row.observerLabel ? row.observerLabel : row.label;
        // The page code is the tab number, so later messages and notifications do not depend on
        // the display order.
        const CtlPageItem item = {TextMakeCoded(label), 0, (int32_t)tab, GmChatOpaqueProc, nullptr};
        FrameSendMessage(strip, PAGE_MSG_ADD, (void*)&item, nullptr);
    }
    for (uint32_t tab = 0; tab < CHAT_TABS; ++tab)
        if (GmChatTabIsDisabled(tab, observer, w->guildFlag))
            Send(strip, PAGE_MSG_DISABLE, tab);
    if (selected < CHAT_TABS && PageAvailable(window, selected))
        Send(strip, PAGE_MSG_SELECT, selected);
    FrameShow(strip, shown);
    Send(strip, PAGE_STATE_MSG, w->state);
    // During Create the state is still UNSET: only the strip is built, and Create sets the state
    // itself afterwards.
    if (w->state != GM_CHAT_STATE_UNSET) {
        const uint32_t tab = GmChatFirstAvailableTab(w, w->tab);
        // The new strip starts on no page: the tab is selected again even when it stays.
        const uint32_t keep = w->tab;
        // Gets the call below past the early return and also keeps it from saving the tab
        // preference.
        w->tab = CHAT_TABS;
        GmChatSetState(w, w->state, tab < CHAT_TABS ? tab : keep);
    }
}

// Returns true when the command was carried out. On false, GmChatSend sends the text as chat,
// which also covers a known word used in the wrong form.
bool GmChatRunCommand(Window* w, const char16_t* raw, bool gameMaster) {
    const char16_t* argument = nullptr;
    const uint32_t id = GmChatParseCommand(raw, gameMaster, &argument);
    switch (id) {
        case GM_CHAT_CMD_WIKI: {
            char url[URL_CHARS] = {};
            // Text after the word becomes a wiki search; without it the plain wiki address is
            // opened.
            if (argument && argument[0])
                UrlEncodeSearch(argument, URL_CHARS, url);
            else
                UrlFormat(URL_WIKI, 256, url);
            UiOpenUrl(url);
            return true;
        }
        case GM_CHAT_CMD_REPORT: {
            // The command takes no argument: the reported player is the one in the name box, so it
            // works only on the whisper tab with a name entered.
            if ((argument && argument[0]) || w->tab != TAB_WHISPER)
                return false;
            char16_t name[GM_CHAT_NAME_CHARS + 1];
            EditText(Child(w->frameId, GM_CHAT_CHILD_NAME), name, GM_CHAT_NAME_CHARS + 1);
            if (!name[0])
                return false;
            // The record points at the local name buffer, so it is valid only until this function
            // returns.
            const struct {
                uint32_t zero;
                const char16_t* name;
            } report = {0, name};
            FrameBroadcastMessage(UI_MSG_CHAT_REPORT_PLAYER, &report, nullptr);
            return true;
        }
        case GM_CHAT_CMD_HELP:
            FrameBroadcastMessage(UI_MSG_CHAT_HELP, nullptr, nullptr);
            return true;
        case GM_CHAT_CMD_EXAMINE:
            // Needs a manually selected target and no argument.
            if ((argument && argument[0]) || !AvSelectGetManualTarget())
                return false;
            FrameBroadcastMessage(UI_MSG_GM_EXAMINE, nullptr, nullptr);
            return true;
        case GM_CHAT_CMD_TOGGLE_EXAMINE:
            FrameBroadcastMessage(UI_MSG_GM_TOGGLE_EXAMINE, nullptr, nullptr);
            return true;
        case GM_CHAT_CMD_CHAT_DUMP:
            ChatLogDump();
            return true;
        default:
            return false;
    }
}

void EndEntry(Window* w) {
    ClearMessage(w);
    ChatEditHistoryEndBrowse();
    // Focus is taken away before the state changes. A window that was only open for typing then
    // closes, while an open one stays.
    Focus(0);
    if (w->state == GM_CHAT_STATE_TYPING)
        GmChatSetState(w, GM_CHAT_STATE_CLOSED, w->tab);
}

void GmChatSend(Window* w) {
    if (w->failureFlags)
        return;
    char16_t raw[GM_CHAT_CHECK_CHARS + 1];
    EditText(Child(w->frameId, GM_CHAT_CHILD_MESSAGE), raw, GM_CHAT_CHECK_CHARS + 1);
    char16_t name[GM_CHAT_NAME_CHARS + 1];
    EditText(Child(w->frameId, GM_CHAT_CHILD_NAME), name, GM_CHAT_NAME_CHARS + 1);
    char16_t line[COMM_CHAT_UNITS];
    GmChatComposeLine(w->tab, raw, name, line, COMM_CHAT_UNITS);
    // Spaces alone on the first tab compose to "!   ", which counts as blank: nothing is sent, but
    // the entry still ends.
    if (raw[0] && !GmChatLineIsBlank(line)) {
        // The history keeps the typed text without the added tab character, so a recalled line can
        // be sent on another tab. Commands are stored as well.
        ChatEditAddSent(raw);
        // A game master's line is tried against both tables, since each call searches only one.
        const bool handled = (MissionCliIsGameMaster() && GmChatRunCommand(w, raw, true)) ||
                             GmChatRunCommand(w, raw, false);
        if (!handled) {
            // The target goes along only for a slash line that no table handled, and only if it
            // was selected manually.
            const uint32_t agent = (raw[0] == u'/' && AvSelectGetManualTarget()) ? AvSelectGetTarget() : 0;
            // The tab chosen at startup was not saved by GmChatSetState; the first sent line saves
            // it.
            if (!w->sent) {
                PrefSetValue(PREF_VALUE_TAB, w->tab);
                w->sent = 1;
            }
            CommCliSendChat(line, agent);
        }
        // The first line entered outside a map, command or not, ends the new player prompt for
        // good.
        if (MissionCliGetMap() == 0 && PrefGetFlag(PREF_FLAG_NEW_PLAYER)) {
            PrefSetFlag(PREF_FLAG_NEW_PLAYER, 0);
            FrameSendMessage(Child(w->frameId, GM_CHAT_CHILD_MESSAGE), EDIT_MSG_PLACEHOLDER, nullptr, nullptr);
        }
    }
    EndEntry(w);
}

// Appends text to the message box and opens a closed window fully, not just for typing.
void GmChatInsertText(Window* w, const char16_t* text) {
    if (!text)
        return;
    if (w->state == GM_CHAT_STATE_CLOSED)
        GmChatSetState(w, GM_CHAT_STATE_OPEN, w->tab);
    const uint32_t edit = Child(w->frameId, GM_CHAT_CHILD_MESSAGE);
    char16_t current[GM_CHAT_MESSAGE_CHARS + 1];
    EditText(edit, current, GM_CHAT_MESSAGE_CHARS + 1);
    const unsigned have = StrLen(current);
    const unsigned add = StrLen(text);
    // The insertion is all or nothing. If the limit were 120, 100 characters plus 19 would fit,
    // while 100 plus 20 would leave the box unchanged and post a local notice.
    if (have + add > GM_CHAT_MESSAGE_CHARS - 1) {
        CommCliPostChat(COMM_TYPE_LOCAL, TextMakeCoded(STR_INSERT_TOO_LONG));
        return;
    }
    StrCopy(current + have, text, GM_CHAT_MESSAGE_CHARS - have);
    CtlEditSetText(edit, current);
    SetMaxChars(w, w->tab);
    GmChatValidateInput(w, w->tab);
}

void HistoryLine(Window* w, const char16_t* line) {
    // Null means there is no further line in that direction; the box keeps its text.
    if (!line)
        return;
    CtlEditSetText(Child(w->frameId, GM_CHAT_CHILD_MESSAGE), line);
    GmChatValidateInput(w, w->tab);
}

// A key in either edit box; true when the window took it.
bool EditKeyDown(Window* w, int32_t child, const EditKey* k) {
    const uint32_t message = Child(w->frameId, GM_CHAT_CHILD_MESSAGE);
    const uint32_t nameEdit = Child(w->frameId, GM_CHAT_CHILD_NAME);
    const bool isMessage = child == GM_CHAT_CHILD_MESSAGE;
    switch (k->key) {
        case KEY_ESCAPE:
            // Escape in the name box leaves both texts alone; in the message box it discards the
            // line and ends history browsing.
            if (isMessage) {
                ClearMessage(w);
                ChatEditHistoryEndBrowse();
            }
            Focus(0);
            if (w->state == GM_CHAT_STATE_TYPING)
                GmChatSetState(w, GM_CHAT_STATE_CLOSED, w->tab);
            return true;
        case KEY_ENTER:
        case KEY_ENTER_PAD:
            if (isMessage) {
                GmChatSend(w);
            } else if (CtlEditGetTextLength(nameEdit)) {
                Focus(message);
            } else {
                Focus(0);
                if (w->state == GM_CHAT_STATE_TYPING)
                    GmChatSetState(w, GM_CHAT_STATE_CLOSED, w->tab);
            }
            return true;
        case KEY_TAB:
            Focus(isMessage ? nameEdit : message);
            return true;
        case KEY_UP:
        case KEY_DOWN:
            // In the name box these keys stay unhandled, so the box can use them itself.
            if (isMessage) {
                HistoryLine(w, k->key == KEY_UP ? ChatEditHistoryOlder() : ChatEditHistoryNewer());
                return true;
            }
            break;
        default:
            break;
    }
    const uint32_t tab = GmChatTabOfHotKey(k->key);
    const uint32_t edit = isMessage ? message : nameEdit;
    // A hot key switches tabs only with Shift and in an empty box. Shift with key 49 selects tab 0
    // there; once there is text, the key just types its character.
    if (tab < CHAT_TABS && (k->modifiers & MODIFIER_SHIFT) && !CtlEditGetTextLength(edit)) {
        GmChatSelectTab(w, tab);
        // The keystroke's character would type the designator: the window takes it.
        FrameRegisterAllKeys(w->frameId, KEY_FLAGS_SWALLOW);
        return true;
    }
    return false;
}

void ChildNotify(Window* w, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case GM_CHAT_CHILD_STATE:
            if (n->notifyId != NOTIFY_CLICK)
                break;
            // The button toggles, and typing counts as open: one click closes the window from
            // either state.
            if (w->state == GM_CHAT_STATE_OPEN || w->state == GM_CHAT_STATE_TYPING) {
                GmChatSetState(w, GM_CHAT_STATE_CLOSED, w->tab);
            } else {
                ASSERTMSG(w->state == GM_CHAT_STATE_CLOSED, "No valid case for switch variable 'm_state'");
                GmChatSetState(w, GM_CHAT_STATE_OPEN, w->tab);
            }
            break;
        case GM_CHAT_CHILD_MESSAGE:
        case GM_CHAT_CHILD_NAME: {
            const bool isMessage = n->childCode == GM_CHAT_CHILD_MESSAGE;
            // Saves the unfinished text and whether the box had focus; Create puts both back
            // through RestoreFragment.
            if (n->notifyId == NOTIFY_EDIT_FRAGMENT) {
                char16_t text[GM_CHAT_CHECK_CHARS + 1];
                EditText(n->childId, text, GM_CHAT_CHECK_CHARS + 1);
                const uint32_t focus = FrameHasFocus(n->childId) ? 1 : 0;
                if (isMessage)
                    ChatEditSaveFragment(text, focus);
                else
                    ChatEditSaveWhisperFragment(text, focus);
            } else if (n->notifyId == NOTIFY_EDIT_CHANGE) {
                // A longer or shorter name changes the room left for the message.
                if (!isMessage)
                    SetMaxChars(w, w->tab);
                GmChatValidateInput(w, w->tab);
            } else if (n->notifyId == NOTIFY_EDIT_COLOR && isMessage && n->notifyData) {
                // Room for one character and the terminator. A slash line, a failed check or an
                // unset tab gets the neutral colour, everything else the tab's own.
                char16_t first[2];
                EditText(n->childId, first, 2);
                *(uint32_t*)n->notifyData =
                    (w->failureFlags || first[0] == u'/' || w->tab >= CHAT_TABS) ? 0xFFFFFFFF : s_tabs[w->tab].editColor;
            } else if (n->notifyId == NOTIFY_EDIT_KEY && n->notifyData) {
                EditKey* k = (EditKey*)n->notifyData;
                // The answer returns through the sender's record, and GmChatEditProc then decides
                // whether the box still sees the key.
                k->handled = EditKeyDown(w, n->childCode, k) ? 1 : 0;
            }
            break;
        }
        case GM_CHAT_CHILD_LOG:
            if (n->notifyId == GM_CHAT_LOG_NOTIFY_WHISPER)
                GmChatStartWhisper(w, (const char16_t*)n->notifyData);
            break;
        case GM_CHAT_CHILD_TABS: {
            if (n->notifyId != NOTIFY_CLICK)
                break;
            const uint32_t page = (uint32_t)(uintptr_t)n->notifyData;
            ASSERTMSG(page < CHAT_TABS, "pageCode < CHAT_TABS");
            if (page >= CHAT_TABS)
                break;
            // The state is kept as it is and the typed message stays, to be checked again under
            // the new tab's rules.
            GmChatSetState(w, w->state, page);
            const uint32_t nameEdit = Child(w->frameId, GM_CHAT_CHILD_NAME);
            Focus(page == TAB_WHISPER && !CtlEditGetTextLength(nameEdit) ? nameEdit
                                                                         : Child(w->frameId, GM_CHAT_CHILD_MESSAGE));
            break;
        }
        default:
            break;
    }
}

void RestoreFragment(uint32_t edit, bool whisper) {
    TArray<char16_t> text;
    uint32_t hadFocus = 0;
    if (whisper)
        ChatEditRestoreWhisperFragment(&text, &hadFocus);
    else
        ChatEditRestoreFragment(&text, &hadFocus);
    // An empty array has no terminated string to offer, so an empty literal stands in.
    const char16_t* restored = text.Count() ? text.Data() : u"";
    if (restored[0]) {
        CtlEditSetText(edit, restored);
        if (hadFocus) {
            Focus(edit);
            const uint32_t end = StrLen(restored);
            // The caret goes to the end, so typing continues where the player stopped.
            CtlEditSetSelection(edit, end, end);
        }
    } else if (whisper) {
        const char16_t* last = ChatEditNewestWhisperName();
        if (last && last[0])
            CtlEditSetText(edit, last);
    }
}

void GiveNames(uint32_t nameEdit) {
    TArray<char16_t> names;
    ChatEditCopyNameSet(&names);
    const CtlEditAutoCompleteCandidates candidates = {names.Count() ? names.Data() : u"", 0, names.Count()};
    FrameSendMessage(nameEdit, EDIT_MSG_NAMES, (void*)&candidates, nullptr);
}

// The order matters: the children come first, then the saved texts, the strip and the class
// procedure, then the first state. Hot keys and subscriptions come last, when everything they act
// on exists.
void Create(Window* w) {
    const uint32_t window = w->frameId;
    FrameCreate(window, 0x10000, GM_CHAT_CHILD_STATE, GmChatBtnProc, nullptr, u"BtnStateSwitch");
    const uint32_t message = FrameCreate(window, 0x2020000, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, nullptr,
                                         u"EditMessage");
    const uint32_t nameEdit = FrameCreate(window, 0x492E000, GM_CHAT_CHILD_NAME, UiCtlEditAutoCompleteProc, nullptr,
                                          u"EditName");
    FrameCreate(window, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, nullptr, u"Filters");
    const uint32_t log = FrameCreate(window, 0, GM_CHAT_CHILD_LOG, GmChatLogProc, nullptr, u"Log");
    FrameSubclass(message, GmChatEditProc, 0);
    FrameSubclass(nameEdit, GmChatEditProc, 0);
    Send(nameEdit, EDIT_MSG_MAX, GM_CHAT_NAME_CHARS + 1);
    FrameSendMessage(nameEdit, EDIT_MSG_PLACEHOLDER, (void*)TextMakeCoded(STR_NAME_PLACEHOLDER), nullptr);
    FrameSetDepthLayer(log, -1);
    FrameShow(log, 0);
    FrameFormOpen(window, u"GmChat");
    RestoreFragment(message, false);
    RestoreFragment(nameEdit, true);
    // Runs after the texts are restored and while the state is UNSET, so it creates the strip
    // without setting a state.
    GmChatBuildTabs(w);
    FrameSubclass(window, UiCtlBorderProc, 4);
    // The returned slot is what SetProcSlot replaces later, so it has to be known before the first
    // GmChatSetState.
    w->procSlot = FrameSubclass(window, GmChatTransparentProc, 0);

    uint32_t state = PrefGetValue(PREF_VALUE_STATE);
    // A stored number that is not a real state falls back to closed.
    if (state >= GM_CHAT_STATE_UNSET)
        state = GM_CHAT_STATE_CLOSED;
    uint32_t tab = PrefGetValue(PREF_VALUE_TAB);
    // A saved whisper tab is used only if a name was restored; otherwise the window starts on tab
    // 0.
    if (tab >= CHAT_TABS || (tab == TAB_WHISPER && !CtlEditGetTextLength(nameEdit)))
        tab = 0;
    tab = GmChatFirstAvailableTab(w, tab);
    // A new player outside a map gets the typing state, in which the prompt is visible.
    if (state == GM_CHAT_STATE_CLOSED && MissionCliGetMap() == 0 && PrefGetFlag(PREF_FLAG_NEW_PLAYER))
        state = GM_CHAT_STATE_TYPING;
    GmChatSetState(w, state, tab < CHAT_TABS ? tab : 0);

    GiveNames(nameEdit);
    for (uint32_t t = 0; t < CHAT_TABS; ++t)
        FrameRegisterKey(window, s_tabs[t].hotKey, KEY_FLAGS_TABS);
    FrameRegisterKey(window, KEY_COMMAND_SLASH, KEY_FLAGS_COMMAND);
    for (uint32_t id : {(uint32_t)UI_MSG_NAME_SET, (uint32_t)UI_MSG_GUILD_JOINED, (uint32_t)UI_MSG_GUILD_LEFT,
                        (uint32_t)UI_MSG_PREF_FLAG, (uint32_t)UI_MSG_CHAT_INSERT})
        FrameSubscribe(window, id);
}

} // namespace GmChatLocal

using namespace GmChatLocal;

// ---- rules ----------------------------------------------------------------------------------------
const GmChatTabRow* GmChatGetTab(uint32_t tab) {
    return tab < CHAT_TABS ? &s_tabs[tab] : nullptr;
}

bool GmChatTabIsDisabled(uint32_t tab, bool observer, uint32_t guildFlag) {
    // A number outside the table counts as disabled, which also protects the lookup below.
    if (tab >= CHAT_TABS)
        return true;
    // As observer, tabs 0 and 4 are disabled; with a guild flag of 0, tabs 1 and 2. The other two
    // stay enabled.
    switch (s_tabs[tab].disabled) {
        case GM_CHAT_DISABLED_OBSERVER:
            return observer;
        case GM_CHAT_DISABLED_NO_GUILD:
            return guildFlag == 0;
        default:
            return false;
    }
}

// Returns CHAT_TABS for a key that belongs to no tab, so callers test for a value below it.
uint32_t GmChatTabOfHotKey(uint32_t key) {
    for (uint32_t tab = 0; tab < CHAT_TABS; ++tab)
        if (s_tabs[tab].hotKey == key)
            return tab;
    return CHAT_TABS;
}

uint32_t GmChatFirstAvailableOf(uint32_t tab, const bool available[CHAT_TABS]) {
    if (tab < CHAT_TABS && available[tab])
        return tab;
    // The fallback follows the tab number, not the order on the strip: if 0 is unavailable and 1
    // is available, it picks 1.
    for (uint32_t t = 0; t < CHAT_TABS; ++t)
        if (available[t])
            return t;
    return CHAT_TABS;
}

// Puts the tab's character before the text: "hello" on tab 0 becomes "!hello", and a whisper to
// Ann becomes "\"Ann,hello".
void GmChatComposeLine(uint32_t tab, const char16_t* raw, const char16_t* name, char16_t* out, unsigned outChars) {
    if (!out || !outChars)
        return;
    out[0] = 0;
    raw = raw ? raw : u"";
    // A leading slash or channel character typed by the player overrides the tab, and the text is
    // copied as it is.
    if (IsDesignator(raw[0]) || raw[0] == u'/' || tab >= CHAT_TABS) {
        StrCopy(out, raw, outChars);
        return;
    }
    unsigned n = 0;
    auto put = [&](char16_t ch) {
        // Keeps one unit free for the terminator and drops the rest: with room for 4, "!hello"
        // becomes "!he".
        if (n + 1 < outChars)
            out[n++] = ch;
    };
    put(s_tabs[tab].designator);
    if (tab == TAB_WHISPER) {
        for (const char16_t* p = name ? name : u""; *p; ++p)
            put(*p);
        put(u',');
    }
    for (const char16_t* p = raw; *p; ++p)
        put(*p);
    out[n] = 0;
}

bool GmChatLineIsBlank(const char16_t* line) {
    if (!line || !line[0])
        return true;
    // The first character is skipped as the channel character, so "!  " is blank, and so is a lone
    // "/".
    for (const char16_t* p = line + 1; *p; ++p)
        if (!IsBlank(*p))
            return false;
    return true;
}

// Splits "/wiki  fire wall" into the word "wiki" and the argument "fire wall". The argument is set
// only on a match and points into raw, so it lasts no longer than that text.
uint32_t GmChatParseCommand(const char16_t* raw, bool gameMaster, const char16_t** argument) {
    if (argument)
        *argument = nullptr;
    if (!raw || raw[0] != u'/')
        return GM_CHAT_CMD_NONE;
    const char16_t* token = raw + 1;
    unsigned chars = 0;
    while (token[chars] && token[chars] != u' ')
        ++chars;
    if (!chars || chars > TOKEN_CHARS)
        return GM_CHAT_CMD_NONE;
    const char16_t* rest = token + chars;
    while (*rest == u' ')
        ++rest;
    const Command* table = gameMaster ? s_gmCommands : s_clientCommands;
    const unsigned count = gameMaster ? sizeof(s_gmCommands) / sizeof(s_gmCommands[0])
                                      : sizeof(s_clientCommands) / sizeof(s_clientCommands[0]);
    for (unsigned i = 0; i < count; ++i) {
        const char16_t* word = table[i].word;
        unsigned j = 0;
        while (j < chars && word[j] && FoldAscii(word[j]) == FoldAscii(token[j]))
            ++j;
        // Both words must end together: "/wik" stops with a letter left in the table word, and
        // "/wikis" with a letter left in the typed one.
        if (j == chars && !word[j]) {
            if (argument)
                *argument = rest;
            return table[i].id;
        }
    }
    return GM_CHAT_CMD_NONE;
}

bool GmChatIsCallKeyDown() {
    if (MissionCliIsObserver())
        return false;
    unsigned index = 0;
    uint32_t physical = 0;
    // One action can be mapped to several physical keys; the index carries the position between
    // calls, and one pressed key is enough.
    while (FrameEnumKeyMapping(KEY_CALL, &index, &physical))
        if (FrameGetKeyState(physical))
            return true;
    return false;
}

// ---- frame procedures -----------------------------------------------------------------------------
int32_t GmChatTransparentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            return 0; // no background while closed or typing
        case FRAME_MSG_HIT_TEST_CLIENT:
        case FRAME_MSG_HIT_TEST:
            // Reports no hit, so the mouse reaches what lies behind the window.
            if (msg && ((FrameMsgHitTest*)msg)->hit)
                *((FrameMsgHitTest*)msg)->hit = 0;
            return 1;
        default:
            return FrameDefProc(hdr, msg, result);
    }
}

int32_t GmChatOpaqueProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Adds nothing to the default handling; what matters is that it takes the transparent
    // procedure's place in the slot. The tab pages use it too.
    return FrameDefProc(hdr, msg, result);
}

int32_t GmChatProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    Window* w = hdr->param ? (Window*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Without a slot, or with a record already in it, nothing is allocated and the message
            // takes the default route.
            if (!hdr->param || w)
                break;
            // The record goes into the slot before Create runs, so messages arriving during
            // creation find it.
            w = new Window();
            *hdr->param = w;
            w->frameId = hdr->frameId;
            Create(w);
            break;
        case FRAME_MSG_DESTROY:
            // The slot is emptied before the record is deleted, so later messages see no window.
            if (w) {
                *hdr->param = nullptr;
                delete w;
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (w && msg)
                ChildNotify(w, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_KEY:
            // The character of a hot key that switched tabs: swallowed once.
            FrameUnregisterAllKeys(hdr->frameId);
            return 1;
        case FRAME_MSG_KEY_COMMAND: {
            const FrameMsgKey* key = (const FrameMsgKey*)msg;
            if (!w || !key)
                break;
            if (key->key == KEY_COMMAND_SLASH) {
                // Opens the window for typing if it was closed, then starts a command with the
                // caret after the slash.
                GmChatSetState(w, TypingState(w), w->tab);
                const uint32_t edit = Child(hdr->frameId, GM_CHAT_CHILD_MESSAGE);
                CtlEditSetText(edit, u"/");
                Focus(edit);
                CtlEditSetSelection(edit, 1, 1);
                GmChatValidateInput(w, w->tab);
                return 1;
            }
            const uint32_t tab = GmChatTabOfHotKey(key->key);
            // Keys arriving here did not come through an edit box, so neither Shift nor an empty
            // text is tested.
            if (tab < CHAT_TABS) {
                GmChatSelectTab(w, tab);
                return 1;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            return FrameDefProc(hdr, msg, result);
        case GM_CHAT_MSG_CLOSE:
            if (w)
                GmChatSetState(w, GM_CHAT_STATE_CLOSED, w->tab);
            return 1;
        case GM_CHAT_MSG_FOCUS: {
            const uint32_t nameEdit = Child(hdr->frameId, GM_CHAT_CHILD_NAME);
            const uint32_t message = Child(hdr->frameId, GM_CHAT_CHILD_MESSAGE);
            // An empty, visible name box goes first, since a whisper needs a name before its
            // message.
            if (nameEdit && FrameIsVisible(nameEdit) && !CtlEditGetTextLength(nameEdit))
                Focus(nameEdit);
            else if (message && FrameIsVisible(message))
                Focus(message);
            return 1;
        }
        case GM_CHAT_MSG_IS_CLOSED:
            // A frame without a record answers 0, the same as a window that is not closed.
            if (result)
                *(uint32_t*)result = w && w->state == GM_CHAT_STATE_CLOSED ? 1 : 0;
            return 1;
        case GM_CHAT_MSG_OPEN:
        case GM_CHAT_MSG_TYPE:
            // Only a closed window reacts, so a request for typing does not shrink an open one.
            if (w && w->state == GM_CHAT_STATE_CLOSED)
                GmChatSetState(w, hdr->msgId == GM_CHAT_MSG_OPEN ? GM_CHAT_STATE_OPEN : GM_CHAT_STATE_TYPING, w->tab);
            return 1;
        case GM_CHAT_MSG_WHISPER:
            if (w)
                GmChatStartWhisper(w, (const char16_t*)msg);
            return 1;
        case UI_MSG_NAME_SET:
            if (const uint32_t nameEdit = Child(hdr->frameId, GM_CHAT_CHILD_NAME); nameEdit && msg) {
                const ChatNameSetMsg* set = (const ChatNameSetMsg*)msg;
                // A null list is passed on as an empty one with a count of 0.
                const CtlEditAutoCompleteCandidates candidates = {set->units ? set->units : u"", 0,
                                                                  set->units ? set->count : 0};
                FrameSendMessage(nameEdit, EDIT_MSG_NAMES, (void*)&candidates, nullptr);
            }
            return 1;
        case UI_MSG_GUILD_JOINED:
        case UI_MSG_GUILD_LEFT:
            if (w) {
                // Stored before the rebuild, because GmChatBuildTabs reads it to disable the guild
                // pages.
                w->guildFlag = hdr->msgId == UI_MSG_GUILD_JOINED ? 1 : 0;
                GmChatBuildTabs(w);
            }
            return 1;
        case UI_MSG_PREF_FLAG: {
            const uint32_t* words = (const uint32_t*)msg;
            if (w && words && (words[0] == 4 || (words[0] >= 7 && words[0] <= 10)))
                GmChatBuildTabs(w);
            return 1;
        }
        case UI_MSG_CHAT_INSERT:
            if (w)
                GmChatInsertText(w, (const char16_t*)msg);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The filter row: one check button per filtered channel, checked while it shows.
int32_t GmChatFiltersProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const bool observer = Observer();
            for (int32_t i = 0; i < 6; ++i) {
                const FilterRow& row = s_filters[i];
                const uint32_t label = observer && row.observerLabel ? row.observerLabel : row.label;
                const uint32_t button = FrameCreate(hdr->frameId, 0x8000, i, UiCtlBtnProc, nullptr, nullptr);
                CtlBtnSetCodedText(button, TextMakeCoded(label));
                // The preference records that a channel is hidden and the button that it shows, so
                // the value is inverted here and again in the notification.
                Send(button, BTN_MSG_SET_CHECKED, ChatCommTypeIsHidden(row.commType) ? 0 : 1);
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n || n->childCode < 0 || n->childCode >= 6)
                break;
            const uint32_t pref = ChatCommTypeHidePref(s_filters[n->childCode].commType);
            // Channels without a hide preference have nothing to store.
            if (pref >= CHAT_NO_HIDE_PREF)
                break;
            if (n->notifyId == NOTIFY_CHECKED)
                PrefSetFlag(pref, 0);
            else if (n->notifyId == NOTIFY_UNCHECKED)
                PrefSetFlag(pref, 1);
            return 1;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (!size)
                break;
            // Six equal columns: a width of 300 gives 50 each and puts button 2 at 100.
            const float width = size->width / 6.0f;
            for (int32_t i = 0; i < 6; ++i)
                if (const uint32_t button = FrameGetChild(hdr->frameId, i))
                    FrameMove(button, FrameVec2{width * (float)i, 0}, FrameVec2{width, size->height});
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The edit boxes' subclass: keys to the window first, the text colour, the hint child.
int32_t GmChatEditProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_COMMAND: {
            const FrameMsgKey* key = (const FrameMsgKey*)msg;
            if (!key)
                break;
            EditKey k = {key->key, 1, key->modifiers, 0};
            // The window fills in handled before the call returns; a handled key goes no further,
            // so the box does not act on it as well.
            FrameNotifyParent(hdr->frameId, NOTIFY_EDIT_KEY, &k, nullptr);
            if (k.handled)
                return 1;
            break;
        }
        case EDIT_MSG_HINT: {
            const uint32_t stringId = (uint32_t)(uintptr_t)msg;
            uint32_t hint = FrameGetChild(hdr->frameId, HINT_CHILD);
            if (stringId == NO_HINT) {
                // Removing a hint that is not there is harmless, since the child is looked up
                // first.
                if (hint)
                    FrameDestroy(hint);
                return 1;
            }
            // An existing hint is reused and only its text changes.
            if (!hint)
                hint = FrameCreate(hdr->frameId, 0, HINT_CHILD, GmChatHintProc, nullptr, nullptr);
            CtlTextMlSetCodedText(hint, TextMakeCoded(stringId));
            return 1;
        }
        case EDIT_MSG_HINT_LAYOUT:
            FrameInvalidateContent(hdr->frameId);
            return 1;
        case FRAME_MSG_SIZE:
            if (const uint32_t hint = FrameGetChild(hdr->frameId, HINT_CHILD)) {
                const FrameMsgSize* size = (const FrameMsgSize*)msg;
                const FrameVec2 fit = FrameCalcFitDims(hint, FrameVec2{HINT_MAX_WIDTH, 1000.0f});
                const FrameRect rect = FrameGetFrameRect(hdr->frameId);
                const FrameRect screen = FrameGetFrameRect(0);
                // Coordinates grow upwards. A box centred at 100 on a screen from 0 to 600 lies in
                // the low half, so the hint goes above it at the box's height; otherwise it goes
                // below at minus its own height.
                const bool lowHalf = (rect.bottom + rect.top) / 2 < (screen.bottom + screen.top) / 2;
                const float height = size ? size->height : rect.top - rect.bottom;
                FrameMove(hint, FrameVec2{0, lowHalf ? height : -fit.y}, fit);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t GmChatHintProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlTextMlProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CALC_SIZE && msg) {
        FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
        // The limit is written into the message itself, so the default handling that follows wraps
        // the text to at most 400.
        if (calc->maxDims.x > HINT_MAX_WIDTH)
            calc->maxDims.x = HINT_MAX_WIDTH;
    }
    return FrameDefProc(hdr, msg, result);
}
