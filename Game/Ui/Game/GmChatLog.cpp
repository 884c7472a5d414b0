// GmChatLog: the chat window's log (see GmChatLog.h). Line frames are items 0 to 511 of
// a frame list inside a scroll view; once all exist the oldest is moved to the end and
// reused, so a line's item code names its slot for its whole life. While the window is
// open every non-empty, unfiltered line shows; while it is closed a line shows until its
// timer ran out and then fades.
#include "Game/Ui/Game/GmChatLog.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlSkin.h"

namespace GmChatLogLocal {

constexpr uint32_t COMM_TYPE_FRIEND = 7; // never logged
constexpr uint32_t COMM_TYPE_GUILD_ALLIANCE = 11;
constexpr uint32_t COMM_TYPE_ALERT = 13;
constexpr uint32_t COMM_TYPE_GUILD_OBSERVED = 1;
constexpr uint32_t PREF_FLAG_CHAT_CLOCK = 86;
// Both ends count: a change to flag 4, 10 or one between makes the log test its lines against the
// filters again.
constexpr uint32_t PREF_FLAG_FILTER_FIRST = 4, PREF_FLAG_FILTER_LAST = 10;
constexpr uint32_t VIEW_STYLES = 0x92080;
constexpr uint32_t LINE_TEXT_STYLES = 0x8200;
constexpr uint32_t CLOCK_COLOR = 0xC8FFFFFF;
constexpr float MARGIN_LEFT = 12.0f;
constexpr unsigned NAME_CHARS = 255;
// Without the terminator; the buffer that takes the name is one longer.
constexpr unsigned WHISPER_NAME_CHARS = 20;
// Anchor 1 is the sender's name. Other anchor numbers are looked up among the line's template
// links.
constexpr uint32_t ANCHOR_SENDER = 1;
// Decode slots are this base plus the template type, so slot 0 brings back the skill disclaimer
// and slot 1 the equip one.
constexpr uint32_t TEXT_DECODE_DISCLAIMER = 0; // + template type

enum : uint32_t {
    STR_EMPTY = 1,
    STR_LITERAL = 8,
    STR_LINE = 1643,
    STR_LINE_OBSERVED = 1644,
    STR_NAME_SUFFIX = 2067,
    STR_LINE_GUILD_OBSERVED = 36304,
    STR_ALERT = 57736,
    STR_DISCLAIMER_EQUIP = 75647,
    STR_DISCLAIMER_SKILL = 75648,
    STR_CLOCK = 100270,
};
enum : uint32_t {
    UI_MSG_LINE = 0x1000007e,
    UI_MSG_LINE_WORD = 0x1000007f,
    UI_MSG_LINE_NAMED = 0x10000080,
    UI_MSG_LINE_PLAYER = 0x10000081,
    UI_MSG_REBUILD = 0x1000013d,
};
// The view's messages (the scroll view's own).
enum : uint32_t {
    VIEW_MSG_SCROLL_Y = 0x7FFFFFF4,
    VIEW_MSG_BARS_SHOWN = 0x7FFFFFFA,
    VIEW_MSG_VSCROLL_STATE = 0x7FFFFFFB,
    VIEW_MSG_CONTENT = 0x7FFFFFFC,
};
// Sub-ids of the line's notification 6 to the log.
enum : uint32_t {
    LINE_ASK_DISCLAIMER = 46,
    LINE_WHISPER = 47,
    LINE_EMPTY = 48,
};
constexpr uint32_t LINE_NOTIFY = 6;
constexpr uint32_t TEXT_NOTIFY_ANCHOR_CLICK = 7, TEXT_NOTIFY_FILTER = 8;
// The markup child's settings.
enum : uint32_t {
    TEXT_MSG_REBUILD = 70,
    TEXT_MSG_NAME_COLOR = 75,
    TEXT_MSG_ANCHOR_FONT = 76,
    TEXT_MSG_ANCHOR_HOVER = 77,
    TEXT_MSG_COLOR = 78,
    TEXT_MSG_FILTER = 79,
    TEXT_MSG_FONT = 80,
};

// The payload of a line's notification 6. Data points to the asker's own local variables, so
// whoever handles it must finish with it before returning.
struct LineAsk {
    uint32_t subId;
    const void* data;
};
// A line fills in the type and the log writes text back. The pointer leads into the log's own
// array, which a later decode replaces, so it is for use at once.
struct DisclaimerAsk {
    uint32_t templateType;
    const char16_t* text; // out
};

// State of one line frame. The frame outlives its text: when the slot is reused the same object
// gets new content, so whatever belongs to the old text must be reset in SetContent or AddLine.
class CLine final : public CCtlInstance {
public:
    uint32_t commType = 0;
    // Set when the line's timer fires, or from the start for history lines. Activate reads it on
    // closing to decide which lines stay visible.
    uint32_t expired = 0;
    // Known only once the decoded text has gone through Rewrite; until then the line counts as not
    // empty.
    uint32_t empty = 0;
    // Template links found by the last Rewrite; AnchorClicked matches a clicked anchor against
    // them.
    TArray<GmChatLogLink> links;
    TArray<char16_t> rewritten;
};

// State of the log frame. itemCount grows to CHAT_LOG_SIZE and then stays there, which is what
// switches AddLine from making frames to reusing the oldest. A disclaimer array with no elements
// means its text has not been decoded yet.
struct Log {
    uint32_t frameId = 0;
    uint32_t itemCount = 0;
    uint32_t active = 0;
    TArray<char16_t> disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES];
};

// What extra1 holds depends on the message: a coded string for UI_MSG_LINE_WORD, a plain name for
// UI_MSG_LINE_NAMED and a player number, not a pointer, for UI_MSG_LINE_PLAYER. extra3 is read for
// the named form alone, as an optional suffix.
struct CodedLine { // the character module's chat lines
    uint32_t commType;
    const char16_t* text;
    const void* extra1;
    uint32_t extra2;
    const void* extra3;
};

uint32_t View(uint32_t log) {
    return FrameGetChild(log, 0);
}
// The frame list is the content frame of the scroll view. Returns 0 while there is no view, and
// callers that add or walk lines stop on that.
uint32_t List(uint32_t log) {
    const uint32_t view = View(log);
    return view ? CtlQueryMsg7FFFFFFC(view) : 0;
}

// The value travels in the message pointer itself, so receivers cast it back and must not
// dereference it.
void SendValue(uint32_t frame, uint32_t msgId, uintptr_t value) {
    FrameSendMessage(frame, msgId, (void*)value, nullptr);
}
// The word starts at 0, so a frame that leaves the result alone reads as 0. LineNotEmpty thus
// reports false for a line frame that has no state object.
uint32_t QueryWord(uint32_t frame, uint32_t msgId) {
    uint32_t word = 0;
    FrameSendMessage(frame, msgId, nullptr, &word);
    return word;
}

bool LineNotEmpty(uint32_t line) {
    return QueryWord(line, GM_CHAT_LINE_MSG_NOT_EMPTY) != 0;
}
// The channel comes from the frame's user value, which AddLine sets, so filtering needs no message
// to the line.
bool LineHidden(uint32_t line) {
    return ChatCommTypeIsHidden(FrameGetUserValue(line)) != 0;
}

// Every line frame in list order, oldest first.
template <class F>
void ForEachLine(uint32_t log, F&& f) {
    const uint32_t list = List(log);
    if (!list)
        return;
    uint32_t item = 0;
    int32_t code = 0;
    // Relation 2 gives the first item of the list; relation 0 below gives the one after the passed
    // code.
    CtlFrameListGetRelativeItem(list, 2, 0, &item, &code);
    while (item) {
        f(item, code);
        // The successor is looked up after the callback has run, from the item's own code. A
        // callback may show, hide or fade its line but must not move or remove it, or the walk
        // would go on from the wrong place.
        uint32_t next = 0;
        int32_t nextCode = 0;
        CtlFrameListGetRelativeItem(list, 0, code, &next, &nextCode);
        item = next;
        code = nextCode;
    }
}

// Reads the current scroll range first, because the end moves as lines are added, hidden or change
// height. The position is widened through a signed type so that it keeps its sign inside the
// pointer.
void ScrollToEnd(uint32_t log) {
    const uint32_t view = View(log);
    CtlViewScrollState state = {};
    FrameSendMessage(view, VIEW_MSG_VSCROLL_STATE, nullptr, &state);
    SendValue(view, VIEW_MSG_SCROLL_Y, (uintptr_t)(intptr_t)state.max);
}

void ShowLine(uint32_t list, uint32_t line, int32_t code, bool shown) {
    CtlFrameListShowItem(list, code, shown ? 1 : 0);
    (void)line;
}

// Puts one coded line at the end of the log, on a new frame while there are fewer than 512 and on
// the oldest one after that. Friend lines and null text are dropped before a slot is used. History
// lines start expired and fully transparent; live ones start opaque with their time still to run.
void AddLine(Log* log, uint32_t commType, const char16_t* coded, uint64_t time, bool history) {
    if (commType == COMM_TYPE_FRIEND || !coded)
        return;
    const uint32_t list = List(log->frameId);
    if (!list)
        return;
    uint32_t line = 0;
    int32_t code = 0;
    ASSERTMSG(log->itemCount <= CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
    if (log->itemCount < CHAT_LOG_SIZE) {
        // Codes are handed out in order from 0 to 511. The same number later serves as the line's
        // timer code, so the timer handler can find the frame from it.
        code = (int32_t)log->itemCount++;
        line = CtlFrameListAddItem(list, 0, code, GmChatLogLine, nullptr);
        if (!line)
            return;
        FrameSetMouseFlags(line, 0, 0xFFFFFFFF);
    } else {
        CtlFrameListGetRelativeItem(list, 2, 0, &line, &code);
        ASSERTMSG(line, "itemFrameId");
        if (!line)
            return;
        // While the window is open the reader's lines must not jump when the top one
        // goes to the end.
        if (log->active && FrameIsShown(line)) {
            CtlViewScrollState state = {};
            FrameSendMessage(View(log->frameId), VIEW_MSG_VSCROLL_STATE, nullptr, &state);
            // The height must be taken before the move and the new content, while the frame still
            // shows the old line. Rounded to whole units, a height of 13.6 becomes 14, so a
            // position of 200 goes to 186 and the lines being read stay in place. A hidden top
            // line takes no room and needs no correction.
            const FrameRect rect = FrameGetFrameRect(line);
            const int32_t height = (int32_t)(rect.top - rect.bottom + 0.5f);
            SendValue(View(log->frameId), VIEW_MSG_SCROLL_Y, (uintptr_t)(intptr_t)(state.pos - height));
        }
        // Place 3 is the end of the list. The code moves with the frame, so after the first reuse
        // list order and code order differ: code 0 comes last and code 1 is the oldest.
        CtlFrameListMoveItem(list, code, 3, 0);
    }
    FrameSetUserValue(line, commType);
    // Goes by the filter alone, since the empty flag may still describe the slot's previous line.
    // It comes before the content is set so that a later verdict of empty from Rewrite can hide
    // the line without being undone here.
    ShowLine(list, line, code, !ChatCommTypeIsHidden(commType));
    const GmChatLogLineContent content = {coded, commType, time};
    FrameSendMessage(line, GM_CHAT_LINE_MSG_SET_CONTENT, (void*)&content, nullptr);
    SendValue(line, GM_CHAT_LINE_MSG_EXPIRED_SET, history ? 1 : 0);
    FrameSetOpacity(line, history ? 0.0f : 1.0f);
    // With the window closed nobody is scrolling, so the newest line is always brought into view.
    // While it is open, the scroll notification in OnLogNotify decides whether to follow.
    if (!log->active)
        ScrollToEnd(log->frameId);
    // A reused slot may still have its old line's timer running, which would expire the new text
    // too early.
    FrameKillTimer(log->frameId, (uint32_t)code);
    FrameSetTimer(log->frameId, (uint32_t)code, GM_CHAT_LOG_LINE_SECONDS);
}

// Switches between the open and closed look. Opening restores full opacity, because faded lines
// and history lines stand at 0. Closing hides expired lines at once, while the others remain until
// their own timers fire; the expired flags themselves are left alone, so the window can be opened
// and closed repeatedly.
void Activate(Log* log, uint32_t active) {
    log->active = active;
    const uint32_t view = View(log->frameId);
    const uint32_t content = List(log->frameId);
    if (active) {
        FrameSetMouseFlags(view, 0x11, 0x28);
        FrameSetMouseFlags(content, 0x11, 0x28);
    } else {
        FrameSetMouseFlags(view, 0, 0xFFFFFFFF);
        FrameSetMouseFlags(content, 0, 0xFFFFFFFF);
    }
    SendValue(view, VIEW_MSG_BARS_SHOWN, active ? 1 : 0);
    ForEachLine(log->frameId, [&](uint32_t line, int32_t code) {
        const bool visible = LineNotEmpty(line) && !LineHidden(line);
        if (active) {
            FrameSetOpacity(line, 1.0f);
            ShowLine(content, line, code, visible);
        } else {
            ShowLine(content, line, code, visible && !QueryWord(line, GM_CHAT_LINE_MSG_EXPIRED_GET));
        }
    });
}

// Tests the lines again by the channel kept on each frame; their texts need not be set or decoded
// again for a filter change.
void Refilter(Log* log) {
    const uint32_t list = List(log->frameId);
    ForEachLine(log->frameId, [&](uint32_t line, int32_t code) {
        FrameSetOpacity(line, 1.0f);
        ShowLine(list, line, code, LineNotEmpty(line) && !LineHidden(line));
    });
}

// Pref 86: each stored line is set again on its own frame, so the clock prefix reaches
// old lines too. The n-th line the log shows (the store's friend lines never reached it)
// lives on frame (first code + n) mod 512.
void Restamp(Log* log) {
    const uint32_t list = List(log->frameId);
    if (!list)
        return;
    uint32_t first = 0;
    int32_t firstCode = 0;
    CtlFrameListGetRelativeItem(list, 2, 0, &first, &firstCode);
    if (!first)
        return;
    uint32_t index = 0, commType = 0, n = 0;
    uint64_t time = 0;
    // The store's cursor starts at 0 and is advanced by each call, which also fills in the channel
    // and time; null ends the walk.
    while (const char16_t* coded = ChatLogNext(&index, &commType, &time)) {
        // Must be skipped before n is counted. Counting a friend line would put each later text on
        // the frame after its own.
        if (commType == COMM_TYPE_FRIEND)
            continue;
        const uint32_t line = CtlFrameListGetItemFrameId(list, (int32_t)((firstCode + n++) % CHAT_LOG_SIZE));
        if (!line)
            continue;
        // Only the content is sent. The expired flag, opacity and timer stay as they are, so
        // switching the clock does not make an old line new again.
        const GmChatLogLineContent content = {coded, commType, time};
        FrameSendMessage(line, GM_CHAT_LINE_MSG_SET_CONTENT, (void*)&content, nullptr);
    }
}

// Asks for both texts under the log frame; they come back as FRAME_MSG_TEXT_DECODED. Also run on a
// language change, since the decoded texts are kept in the log.
void DecodeDisclaimers(uint32_t frame) {
    FrameTextDecode(frame, TextMakeCoded(STR_DISCLAIMER_SKILL), TEXT_DECODE_DISCLAIMER + 0);
    FrameTextDecode(frame, TextMakeCoded(STR_DISCLAIMER_EQUIP), TEXT_DECODE_DISCLAIMER + 1);
}

// The chat line UI messages as the coded line each adds.
const char16_t* LineText(uint32_t msgId, const CodedLine* line) {
    switch (msgId) {
        case UI_MSG_LINE:
            return line->text;
        case UI_MSG_LINE_WORD:
            return TextMakeCodedParams(STR_LINE, {TextParamCoded(10, (const char16_t*)line->extra1),
                                                  TextParamCoded(11, line->text)});
        case UI_MSG_LINE_NAMED: {
            const char16_t* name = line->extra1 ? (const char16_t*)line->extra1 : u"";
            const char16_t* suffix = (const char16_t*)line->extra3;
            // A missing or empty suffix falls through to the bare name, so the suffix template is
            // never filled with nothing.
            if (suffix && suffix[0])
                return TextMakeCodedParams(
                    STR_LINE,
                    {TextParamCoded(10, TextMakeCodedParams(STR_NAME_SUFFIX,
                                                            {TextParamText(7, name), TextParamText(8, suffix)})),
                     TextParamCoded(11, line->text)});
            return TextMakeCodedParams(STR_LINE, {TextParamText(7, name), TextParamCoded(11, line->text)});
        }
        case UI_MSG_LINE_PLAYER: {
            // Channel 11 gets the observed form only while the client is an observer; otherwise it
            // falls to the ordinary form. Channel 1 gets its own form in either case.
            const uint32_t string = (line->commType == COMM_TYPE_GUILD_ALLIANCE && MissionCliIsObserver())
                                        ? STR_LINE_OBSERVED
                                        : line->commType == COMM_TYPE_GUILD_OBSERVED ? STR_LINE_GUILD_OBSERVED
                                                                                     : STR_LINE;
            const uint32_t player = (uint32_t)(uintptr_t)line->extra1;
            return TextMakeCodedParams(string, {TextParamCoded(10, CharCliPlayerGetCodedName(player)),
                                                TextParamCoded(11, line->text)});
        }
        default:
            return nullptr;
    }
}

// Handles what comes up from the scroll view: its own scroll changes and the requests of the
// lines, which arrive through the frame list.
void OnLogNotify(Log* log, const FrameMsgNotify* n) {
    if (n->notifyId == CTL_VIEW_NOTIFY_SCROLL) {
        // Keeps the log at the end only if it is there already: position 480 of 480 follows,
        // position 300 of 480 stays where the reader left it. A notification without data counts
        // as being at the end.
        const CtlViewScrollNotify* s = (const CtlViewScrollNotify*)n->notifyData;
        if (!s || s->vertical.pos >= s->vertical.max)
            ScrollToEnd(log->frameId);
        return;
    }
    if (n->notifyId != LINE_NOTIFY || !n->notifyData)
        return;
    // The frame list relays its items' notifications as {item frame, code, id, data}.
    const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
    const LineAsk* ask = (const LineAsk*)item->notifyData;
    // The id is tested on both levels: the outer one is the list's relay and the inner one is what
    // the line itself sent.
    if (item->notifyId != LINE_NOTIFY || !ask)
        return;
    switch (ask->subId) {
        case LINE_ASK_DISCLAIMER: {
            // Before the text is decoded the answer is an empty string, so the line can be built
            // at once; it is rebuilt when the text arrives.
            DisclaimerAsk* d = (DisclaimerAsk*)ask->data;
            if (d && d->templateType < GM_CHAT_LOG_TEMPLATE_TYPES)
                d->text = log->disclaimers[d->templateType].Count() ? log->disclaimers[d->templateType].Data() : u"";
            break;
        }
        case LINE_WHISPER:
            FrameNotifyParent(log->frameId, GM_CHAT_LOG_NOTIFY_WHISPER, (void*)ask->data, nullptr);
            break;
        case LINE_EMPTY:
            // Needed because a line turns out empty only after decoding, when AddLine has already
            // shown it.
            CtlFrameListShowItem(List(log->frameId), item->childCode, 0);
            break;
        default:
            break;
    }
}

// ---- lines --------------------------------------------------------------------------------------
void Ask(uint32_t line, uint32_t subId, const void* data) {
    LineAsk ask = {subId, data};
    FrameNotifyParent(line, LINE_NOTIFY, &ask, nullptr);
}

// Builds the coded text, with the optional clock and alert prefixes in front, and hands it to the
// markup child. Channel and empty flag are set first, because Rewrite reads the one and decides
// the other when the child reports its decoded text.
void SetContent(CLine* line, const GmChatLogLineContent* content) {
    line->commType = content->commType;
    line->empty = 0;
    TArray<char16_t> coded;
    if (PrefGetFlag(PREF_FLAG_CHAT_CLOCK)) {
        char16_t color[16];
        // The template takes the colour as decimal text: 0xC8FFFFFF becomes "3372220415", ten
        // digits, which fits the buffer.
        StrPrintf(color, 16, u"%u", CLOCK_COLOR);
        TextMakeCodedIntoParams(&coded, STR_CLOCK,
                                {TextParamText(7, color),
                                 TextParamCoded(11, ConstTimeFormatClock(content->time, OsTimeGetClockFormat()))});
        TextAppendCodedIntoParams(&coded, STR_LITERAL, {TextParamText(7, u" ")});
    } else {
        // Both branches leave a coded string behind, so the appends below have something to
        // continue.
        TextMakeCodedInto(&coded, STR_EMPTY);
    }
    if (content->commType == COMM_TYPE_ALERT)
        TextAppendCodedInto(&coded, STR_ALERT);
    TextAppendCodedStringInto(&coded, content->codedText);
    const uint32_t text = FrameGetChild(line->m_frameId, 0);
    const GmChatLogColors colors = GmChatLogGetColors(content->commType);
    SendValue(text, TEXT_MSG_COLOR, colors.text);
    SendValue(text, TEXT_MSG_NAME_COLOR, colors.name);
    CtlTextMlSetCodedText(text, coded.Data());
}

// Runs when the markup child reports decoded text. It edits the child's array in place: the text
// goes through GmChatLogRewrite with the channel, the disclaimers and the filter level, and the
// result is copied back. The links are kept for later clicks, and a line with nothing left to show
// asks the log to hide it.
void Rewrite(CLine* line, TArray<char16_t>* decoded) {
    const char16_t* disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES] = {};
    for (uint32_t type = 0; type < GM_CHAT_LOG_TEMPLATE_TYPES; ++type) {
        DisclaimerAsk d = {type, nullptr};
        Ask(line->m_frameId, LINE_ASK_DISCLAIMER, &d);
        disclaimers[type] = d.text;
    }
    // The control's array may have lost its terminator: rewrite what lies before it.
    ArrayAdd(decoded, (char16_t)0);
    const GmChatLogRewriteArgs args = {line->commType, decoded->Data(), {disclaimers[0], disclaimers[1]},
                                       PrefGetChatFilterLevel(), 1};
    const bool shown = GmChatLogRewrite(&args, &line->rewritten, &line->links);
    ArrayAssign(decoded, line->rewritten.Data(), line->rewritten.Count());
    line->empty = shown ? 0 : 1;
    if (!shown)
        Ask(line->m_frameId, LINE_EMPTY, nullptr);
}

// A click on the sender starts a whisper, or with a nonzero extra selects that player's agent as
// target. If the name leads to no valid agent, focus and target stay unchanged. A click on another
// anchor opens the template link with the same number.
void AnchorClicked(CLine* line, uint32_t anchor, uintptr_t extra) {
    const uint32_t text = FrameGetChild(line->m_frameId, 0);
    if (anchor == ANCHOR_SENDER) {
        char16_t shown[NAME_CHARS + 1] = {};
        CtlTextMlGetAnchorText(text, ANCHOR_SENDER, shown, NAME_CHARS + 1);
        char16_t name[WHISPER_NAME_CHARS + 1] = {};
        // The shown name can carry the suffix that LineText added, so the bare name is copied out,
        // to at most 20 characters and a terminator.
        ChatCopyNameNoSuffix(name, shown, WHISPER_NAME_CHARS + 1);
        if (extra) {
            const uint32_t agent = CharCliPlayerGetAgent(CharCliPlayerFindByName(name));
            if (agent && AvValidate(agent)) {
                FrameSetFocus(0);
                AvSelectSetManualTarget(agent);
            }
        } else {
            Ask(line->m_frameId, LINE_WHISPER, name);
        }
        return;
    }
    for (const GmChatLogLink& link : line->links) {
        if (link.anchor != anchor)
            continue;
        ASSERTMSG(link.templateType < GM_CHAT_LOG_TEMPLATE_TYPES, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
        const GmChatLogTemplateOpen open = {0, link.templateType, link.code, link.name};
        FrameBroadcastMessage(UI_MSG_TEMPLATE_CODE_OPEN, &open, nullptr);
    }
}

} // namespace GmChatLogLocal

using namespace GmChatLogLocal;

// Subclassed onto the frame list to indent the lines from the left; the remaining messages take
// their default course.
int32_t GmChatLogMarginProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_BORDER && result) {
        *(FrameRect*)result = FrameRect{MARGIN_LEFT, 0, 0, 0};
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

// Procedure of one line: a frame around a single markup child with code 0. Text, filtering and
// clicks pass through that child, while the log steers the line with the GM_CHAT_LINE_MSG
// messages.
int32_t GmChatLogLine(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CLine* line = CtlInstanceCreate<CLine>(hdr);
            if (!line)
                break;
            const uint32_t text = FrameCreate(hdr->frameId, LINE_TEXT_STYLES, 0, CtlTextMlProc, nullptr, nullptr);
            FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
            SendValue(text, TEXT_MSG_FILTER, 1);
            SendValue(text, TEXT_MSG_FONT, 24);
            SendValue(text, TEXT_MSG_ANCHOR_FONT, 24);
            SendValue(text, TEXT_MSG_ANCHOR_HOVER, 0xFFFF0000);
            FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CLine>(hdr);
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, GmChatGetLineMargin(TextGetLanguage()), 0, 0};
            return 1;
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (const uint32_t text = FrameGetChild(hdr->frameId, 0); text && size)
                FrameMove(text, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
            const uint32_t text = FrameGetChild(hdr->frameId, 0);
            if (calc && calc->answer && text) {
                const FrameRect border = FrameGetBorder(hdr->frameId);
                const FrameVec2 fit = FrameCalcFitDims(
                    text, FrameVec2{calc->maxDims.x - border.left - border.right, calc->maxDims.y});
                *calc->answer = FrameVec2{fit.x + border.left + border.right, fit.y + border.bottom + border.top};
                return 1;
            }
            break;
        }
        case FRAME_MSG_LANGUAGE:
            // The line's margin depends on the language, so both layout and size have to be worked
            // out anew.
            FrameInvalidateLayout(hdr->frameId);
            FrameRequestResize(hdr->frameId);
            break;
        case FRAME_MSG_NOTIFY: {
            CLine* line = CtlInstanceGet<CLine>(hdr);
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!line || !n || n->childCode != 0)
                break;
            if (n->notifyId == TEXT_NOTIFY_FILTER && n->notifyParam)
                Rewrite(line, (TArray<char16_t>*)n->notifyParam);
            else if (n->notifyId == TEXT_NOTIFY_ANCHOR_CLICK)
                AnchorClicked(line, (uint32_t)(uintptr_t)n->notifyData, (uintptr_t)n->notifyParam);
            return 1;
        }
        case GM_CHAT_LINE_MSG_REBUILD:
            SendValue(FrameGetChild(hdr->frameId, 0), TEXT_MSG_REBUILD, 1);
            return 1;
        case GM_CHAT_LINE_MSG_EXPIRED_GET:
            if (CLine* line = CtlInstanceGet<CLine>(hdr); line && result)
                *(uint32_t*)result = line->expired;
            return 1;
        case GM_CHAT_LINE_MSG_EXPIRED_SET:
            if (CLine* line = CtlInstanceGet<CLine>(hdr))
                line->expired = (uint32_t)(uintptr_t)msg;
            return 1;
        case GM_CHAT_LINE_MSG_SET_CONTENT:
            if (CLine* line = CtlInstanceGet<CLine>(hdr); line && msg)
                SetContent(line, (const GmChatLogLineContent*)msg);
            return 1;
        case GM_CHAT_LINE_MSG_NOT_EMPTY:
            if (CLine* line = CtlInstanceGet<CLine>(hdr); line && result)
                *(uint32_t*)result = line->empty ? 0 : 1;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Owns the Log object through the frame's parameter slot: made once on creation, and the slot
// cleared before deletion so that a later message finds null.
int32_t GmChatLogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    Log* log = hdr->param ? (Log*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!hdr->param || log)
                break;
            log = new Log();
            *hdr->param = log;
            // Must be set before any line is added, because AddLine finds the view and list
            // through it.
            log->frameId = hdr->frameId;
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            const CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
            const uint32_t view = FrameCreate(hdr->frameId, VIEW_STYLES, 0, UiCtlViewProc, (void*)&content, nullptr);
            if (const uint32_t list = CtlQueryMsg7FFFFFFC(view))
                FrameSubclass(list, GmChatLogMarginProc, 0);
            // Fills the log from the store once the view and list exist; without them AddLine
            // would drop the lines silently.
            uint32_t index = 0, commType = 0;
            uint64_t time = 0;
            while (const char16_t* coded = ChatLogNext(&index, &commType, &time))
                AddLine(log, commType, coded, time, true);
            DecodeDisclaimers(hdr->frameId);
            for (uint32_t id : {(uint32_t)UI_MSG_LINE, (uint32_t)UI_MSG_LINE_WORD, (uint32_t)UI_MSG_LINE_NAMED,
                                (uint32_t)UI_MSG_LINE_PLAYER, (uint32_t)UI_MSG_REBUILD, (uint32_t)UI_MSG_PREF_FLAG,
                                (uint32_t)FRAME_MSG_LANGUAGE})
                FrameSubscribe(hdr->frameId, id);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (log) {
                *hdr->param = nullptr;
                delete log;
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (log && msg && ((const FrameMsgNotify*)msg)->childCode == 0)
                OnLogNotify(log, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const FrameMsgTextDecoded* d = (const FrameMsgTextDecoded*)msg;
            if (!log || !d)
                break;
            const uint32_t type = d->slot - TEXT_DECODE_DISCLAIMER;
            if (type >= GM_CHAT_LOG_TEMPLATE_TYPES) {
                LogMsg(LOG_ERROR, u"GmChatLog: templateType < arrsize(m_decodedTemplateDisclaimers) (type %u)", type);
                break;
            }
            const char16_t* text = d->text ? d->text : u"";
            // The terminator is copied too, so the array's data can be handed out as a string and
            // even an empty text gives a count of 1, unlike one not decoded yet.
            ArrayAssign(&log->disclaimers[type], text, StrLen(text) + 1);
            // Lines rewritten before this text arrived were given an empty disclaimer.
            ForEachLine(hdr->frameId, [](uint32_t line, int32_t) { SendValue(line, GM_CHAT_LINE_MSG_REBUILD, 0); });
            return 1;
        }
        case FRAME_MSG_TIMER: {
            const FrameMsgTimer* t = (const FrameMsgTimer*)msg;
            if (!log || !t)
                break;
            FrameKillTimer(hdr->frameId, t->code);
            const uint32_t line = CtlFrameListGetItemFrameId(List(hdr->frameId), (int32_t)t->code);
            if (!line)
                return 1;
            // Recorded even while the window is open, when no fade follows; closing then hides the
            // line.
            SendValue(line, GM_CHAT_LINE_MSG_EXPIRED_SET, 1);
            if (!log->active)
                FrameFadeOpacity(line, 1.0f, 0.0f, GM_CHAT_LOG_FADE_SECONDS, 0);
            return 1;
        }
        case FRAME_MSG_LANGUAGE:
            if (log)
                DecodeDisclaimers(hdr->frameId);
            break;
        case GM_CHAT_LOG_MSG_ACTIVATE:
            if (log)
                Activate(log, (uint32_t)(uintptr_t)msg ? 1 : 0);
            return 1;
        case UI_MSG_LINE:
        case UI_MSG_LINE_WORD:
        case UI_MSG_LINE_NAMED:
        case UI_MSG_LINE_PLAYER: {
            const CodedLine* line = (const CodedLine*)msg;
            if (!log || !line || line->commType == COMM_TYPE_FRIEND)
                return 1;
            AddLine(log, line->commType, LineText(hdr->msgId, line), TimeGetFileTime(), false);
            return 1;
        }
        case UI_MSG_REBUILD:
            ForEachLine(hdr->frameId, [](uint32_t line, int32_t) { SendValue(line, GM_CHAT_LINE_MSG_REBUILD, 0); });
            return 1;
        case UI_MSG_PREF_FLAG: {
            const uint32_t* words = (const uint32_t*)msg;
            if (!log || !words)
                return 1;
            // The first word is the number of the flag that changed. Filter flags affect only
            // which lines show, while the clock flag changes the texts themselves.
            if (words[0] >= PREF_FLAG_FILTER_FIRST && words[0] <= PREF_FLAG_FILTER_LAST)
                Refilter(log);
            else if (words[0] == PREF_FLAG_CHAT_CLOCK)
                Restamp(log);
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
