// ActMotd: the message-of-the-day panel of the login frame (see ActMotd.h).
//
// The file the authentication server sends is outside data: it is read through the
// profile reader within the bytes the file layer delivers, a section with a token the
// table lacks is dropped with a log line, and headers and texts are shown as literals.
// The dated and weekly entries come from tables and the clock.
#include "Game/Ui/Account/ActMotd.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Ui.h"

#include <cstring>
#include <iterator>

namespace {

// Fills a login panel with expandable news entries and runs both the panel's and the entries'
// frame procedures. PanelFill is the hub: creation, a language change, two server notices and
// ActMotdFill lead to it, and it rebuilds the list from the profile file, the season table and the
// two weekly rotations. One running count passes through the three sources, numbering the items
// and marking the first as expanded. Each item reaches ActMotdEntryProc as a create record, from
// which the entry builds its header, body and button. The region comes through a replaceable
// function pointer shared by all panels, and nothing is listed until it answers true.
constexpr uint32_t MOTD_FILE_ID = 10;
constexpr uint32_t MOTD_ART_PANEL = 0x31A06;
constexpr uint32_t MOTD_CLICK_SOUND = 175328;
constexpr unsigned MOTD_LINK_CHARS = 256;
// Includes the terminator, so ActMotdParseFlags keeps at most 63 characters of a token.
constexpr unsigned MOTD_TOKEN_CHARS = 64;
constexpr float MOTD_FADE_SECONDS = 0.25f;
constexpr float MOTD_ENTRY_WIDTH = 310;
constexpr float MOTD_BUTTON_SIZE = 16;
constexpr uint32_t MOTD_LANGUAGE_TRADITIONAL_CHINESE = 6;
constexpr uint32_t MOTD_CURSOR_HAND = 1; // the system cursor of links

enum : int32_t { MOTD_CHILD_TITLE = 0, MOTD_CHILD_LIST = 1 };
// These codes serve both to find an entry's children and to tell, through childCode, which child
// sent a notification.
enum : int32_t { ENTRY_CHILD_BUTTON = 0, ENTRY_CHILD_HEADER = 1, ENTRY_CHILD_BODY = 2 };

struct MotdToken {
    const char16_t* name;
    uint32_t bit;
};
// The Lang bits are 1 << language and the Loc bits 1 << (16 + region), the layout
// ActMotdPlayerFlags builds; LangCHT, for instance, is 0x40, bit 6, matching
// MOTD_LANGUAGE_TRADITIONAL_CHINESE. A row's bit must not be 0, because the parser takes 0 to mean
// that no row matched.
const MotdToken s_motdTokens[] = {
    {u"LangEnglish", 0x1},      {u"LangKorean", 0x2},     {u"LangFrench", 0x4},    {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},     {u"LangSpanish", 0x20},   {u"LangCHT", 0x40},      {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},        {u"LangPolish", 0x200},   {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},     {u"LocEurope", 0x40000},  {u"LocCHT", 0x80000},    {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},      {u"LocCHN", 0x400000},
};

// A dated entry: start and end in the current year (the end in the next one when the
// flag says so), at the hour given, minutes and seconds 0.
struct MotdSeason {
    uint8_t startMonth, startDay, startHour;
    uint8_t endMonth, endDay, endHour;
    bool endsNextYear;
    // The body text is the next id: header 99835 goes with body 99836.
    uint32_t headerId;
};
// Rows are tested one by one, so periods may overlap and then give one entry each in table order:
// on 12 October both the third row and the 1 October row show. The row from 12 December covers
// only the rest of that December; the 1 January row repeats its header id to cover the days after
// New Year.
const MotdSeason s_motdSeasons[ACT_MOTD_SEASONS] = {
    {1, 24, 20, 2, 7, 20, false, 99835},   {6, 20, 19, 7, 4, 19, false, 99845},  {10, 11, 19, 11, 2, 20, false, 99855},
    {12, 12, 20, 1, 2, 20, true, 99859},   {1, 1, 0, 1, 2, 20, false, 99859},    {3, 7, 19, 3, 21, 19, false, 99837},
    {4, 1, 7, 4, 2, 7, false, 99839},      {4, 3, 19, 4, 17, 19, false, 99841},  {4, 15, 19, 5, 6, 19, false, 99843},
    {7, 17, 19, 7, 31, 19, false, 99847},  {8, 18, 19, 9, 1, 19, false, 99849},  {9, 6, 19, 9, 20, 19, false, 99851},
    {10, 1, 7, 11, 1, 8, false, 99853},    {11, 14, 20, 11, 28, 20, false, 99857},
};

struct MotdRotation {
    uint32_t value, headerId;
};
const MotdRotation s_motdRotationA[] = {{24, 100075}, {12, 100069}, {25, 100073}, {23, 100081}, {128, 100085},
                                        {129, 100079}, {130, 100071}, {131, 100077}, {132, 100083}};
const MotdRotation s_motdRotationB[] = {{28, 100057}, {9, 100065}, {14, 100063}, {92, 100067}, {6, 100059},
                                        {30, 100061}};

// Seconds from the start of a year to a point of it, for comparisons within one year
// (months of 31 days: only the order matters).
uint64_t YearPoint(uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
    // A factor of 32 leaves room for day 31, so order holds across months: 31 January gives day 63
    // and 1 February day 64.
    return ((((uint64_t)month * 32 + day) * 24 + hour) * 60 + minute) * 60 + second;
}
// 416 days, more than the largest day number YearPoint gives for a date (31 December: 12 * 32 + 31
// = 415), so an end moved by this span lies after every moment of the current year.
constexpr uint64_t YEAR_SPAN = (uint64_t)13 * 32 * 24 * 3600;

// ---- the entry ------------------------------------------------------------------------------
struct MotdEntry {
    // Must change together with the body's visibility: the size messages read this field, while
    // ActMotdEntryIsExpanded asks the body frame.
    bool expanded = false;
};

// The frame's param slot holds the state from create to destroy; callers must allow for null.
MotdEntry* EntryGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (MotdEntry*)*hdr->param : nullptr;
}

const char16_t* EntryText(const char16_t* literal, uint32_t textId) {
    if (textId != MOTD_TEXT_LITERAL)
        return TextMakeCoded(textId);
    // The literal goes in as a parameter of string 8, not as coded text itself; a null literal
    // becomes an empty string.
    return TextMakeCodedParams(8, {TextParamText(PARAM_STR1, literal ? literal : u"")});
}

// The flag is set before the parent's layout is invalidated, because the entry's height and child
// positions are worked out from it. All three children must already exist.
void EntrySetExpanded(uint32_t entry, MotdEntry* e, bool expanded) {
    e->expanded = expanded;
    FrameShow(FrameGetChild(entry, ENTRY_CHILD_BODY), expanded ? 1 : 0);
    FrameInvalidateLayout(FrameGetParent(entry));
    CtlSendMsg71Value(FrameGetChild(entry, ENTRY_CHILD_BUTTON), expanded ? 1 : 0);
}

void EntryToggle(uint32_t entry, MotdEntry* e) {
    char16_t path[8];
    FileIdToPath(path, MOTD_CLICK_SOUND);
    // The returned handle is closed at once since nothing here uses it further; without a sound
    // the entry still toggles.
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
    EntrySetExpanded(entry, e, !e->expanded);
}

void EntryCreate(uint32_t entry, MotdEntry* e, const ActMotdItem* item) {
    const bool traditional = TextGetLanguage() == MOTD_LANGUAGE_TRADITIONAL_CHINESE;
    const uint32_t header = FrameCreate(entry, 0x300, ENTRY_CHILD_HEADER, CtlTextMlProc,
                                        (void*)EntryText(item->headerLiteral, item->headerTextId), u"Header");
    FrameSetTextStyle(header, traditional ? 1 : 7);
    CtlSendMsg78Value(header, traditional ? 0xFFFFFFFFu : 0xFFF0F0F0u);
    CtlSendMsg80Value(header, 272);
    // Starts hidden to agree with the initial expanded = false, so a collapsed entry needs no
    // further call.
    FrameCreate(entry, 0x301 | (uint32_t)FRAME_STYLE_HIDDEN, ENTRY_CHILD_BODY, CtlTextMlProc,
                (void*)EntryText(item->bodyLiteral, item->bodyTextId), u"Body");
    const uint32_t button = FrameCreate(entry, 0, ENTRY_CHILD_BUTTON, CtlBtnProc, nullptr, u"Expand");
    FrameSetCursor(header, MOTD_CURSOR_HAND);
    FrameSetCursor(button, MOTD_CURSOR_HAND);
    // Comes last because EntrySetExpanded looks up the body and the button by their child codes.
    if (item->expanded)
        EntrySetExpanded(entry, e, true);
}

// The body's link: its URL when it names one, else its text.
void EntryOpenLink(uint32_t body, uint32_t anchorId) {
    // Zeroed so that a lookup that writes nothing leaves an empty string, which leads to the
    // fallback and, if that is empty too, to no action.
    char16_t target[MOTD_LINK_CHARS + 1] = {};
    CtlTextMlGetAnchorParamText(body, anchorId, target, MOTD_LINK_CHARS + 1);
    if (!target[0])
        CtlTextMlGetAnchorText(body, anchorId, target, MOTD_LINK_CHARS + 1);
    if (target[0])
        UiOpenUrlWide(target);
}

// Both size messages measure through this one width, so the height an entry asks for agrees with
// the way its children are placed.
FrameVec2 FittedSize(uint32_t frame) {
    return FrameCalcFitDims(frame, FrameVec2{MOTD_ENTRY_WIDTH, 0});
}

// ---- the panel ------------------------------------------------------------------------------
uint32_t PlayerFlags(int32_t region) {
    return ActMotdPlayerFlags(region, TextGetLanguage());
}

// A status of 0 means the value is valid; on any other status the caller's region stays untouched.
bool RegionReported(int32_t* region) {
    uint32_t value = 0;
    if (GcGetHelloValue(&value) != 0)
        return false;
    *region = (int32_t)value;
    return true;
}

// Never null: ActMotdSetRegionSource puts the default back when given null, so PanelFill calls it
// unchecked.
bool (*s_motdRegion)(int32_t* region) = RegionReported;

// Takes the number of entries already listed and returns the new total; if the profile cannot be
// created or the file cannot be added, the count comes back unchanged.
unsigned AddFileEntries(uint32_t list, uint32_t flags, unsigned count) {
    char16_t path[8];
    FileIdToPath(path, MOTD_FILE_ID);
    HProfile profile = ProfileCreate();
    if (!profile)
        return count;
    if (ProfileAddFile(profile, path)) {
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        while (const char16_t* name = sections ? ProfileSectionEnumNext(sections) : nullptr) {
            // StrCmpI gives 0 for equal names, so this section is passed over and never becomes an
            // entry.
            if (!StrCmpI(name, u"ChatFilter"))
                continue;
            uint32_t exact = 0, partial = 0;
            if (!ActMotdParseFlags(ProfileGetString(profile, name, u"exact", u"", 0), &exact) ||
                !ActMotdParseFlags(ProfileGetString(profile, name, u"partial", u"", 0), &partial))
                continue;
            // Every "exact" bit must be among the player's flags, but one "partial" bit is enough;
            // an empty key sets no condition. With region 2 and language 3 the flags are 0x40008:
            // exact "LocEurope" (0x40000) passes, and partial "LangEnglish LangGerman" (0x9)
            // passes through bit 0x8. The same two languages under "exact" would match nobody, as
            // a player has one language bit.
            if ((exact & flags) != exact || (partial && !(partial & flags)))
                continue;
            const ActMotdItem item = {ProfileGetString(profile, name, u"header", u"", 0),
                                      ProfileGetString(profile, name, u"text", u"", 0), MOTD_TEXT_LITERAL,
                                      MOTD_TEXT_LITERAL, count == 0};
            // The record is a local passed by address, so the entry has to take what it needs from
            // it while this call runs.
            CtlFrameListAddItem(list, 0, (int32_t)count, ActMotdEntryProc, (void*)&item);
            ++count;
        }
        if (sections)
            HandleClose(sections);
    }
    // Closed only after the section enumeration, which was created from it, and after the last
    // string has been used.
    HandleClose(profile);
    return count;
}

void PanelFill(uint32_t panel) {
    // Fading out comes before every check, so an unknown region, a missing list or an empty result
    // leaves the panel invisible; only the fade at the end brings it back.
    FrameFadeOpacity(panel, 1, 0, MOTD_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    int32_t region = 0;
    if (!s_motdRegion(&region))
        return; // notice 10 fills it once the server has said where the player is
    const uint32_t list = FrameGetChild(panel, MOTD_CHILD_LIST);
    if (!list)
        return;
    const CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
    // Sets fresh list content before anything is added, so numbering restarts at 0 on each fill.
    CtlViewSetContent(list, &content);
    unsigned count = AddFileEntries(list, PlayerFlags(region), 0);

    // Read once, so that all rows are judged at the same moment.
    const uint64_t now = ExeTimeGetFileTime();
    for (unsigned row = 0; row < ACT_MOTD_SEASONS; ++row) {
        if (!ActMotdSeasonShows(row, now))
            continue;
        const uint32_t header = s_motdSeasons[row].headerId;
        const ActMotdItem item = {nullptr, nullptr, header, header + 1, count == 0};
        CtlFrameListAddItem(list, 0, (int32_t)count++, ActMotdEntryProc, (void*)&item);
    }
    const uint32_t rotations[2] = {ConstCharGetWeeklyMapA(), ConstCharGetWeeklyMapB()};
    for (unsigned r = 0; r < 2; ++r) {
        // The loop index selects the table and a value without a row gives 0, which adds no entry.
        // For example, value 24 in the first rotation gives header 100075 and body 100076.
        const uint32_t header = ActMotdRotationHeader(r, rotations[r]);
        if (!header)
            continue;
        const ActMotdItem item = {nullptr, nullptr, header, header + 1, count == 0};
        CtlFrameListAddItem(list, 0, (int32_t)count++, ActMotdEntryProc, (void*)&item);
    }
    if (count)
        FrameFadeOpacity(panel, 0, 1, MOTD_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

void PanelCreate(uint32_t panel) {
    const uint32_t title = FrameCreate(panel, 0, MOTD_CHILD_TITLE, CtlTextProc, (void*)TextMakeCoded(33250), u"Announce");
    FrameSetTextStyle(title, 8);
    const CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
    FrameCreate(panel, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, MOTD_CHILD_LIST, CtlViewProc, (void*)&content, u"List");
    // Opacity 0 and both children come before PanelFill, which looks up the list and fades the
    // panel in only if it finds entries.
    FrameSetOpacity(panel, 0);
    FrameSubscribe(panel, FRAME_MSG_LANGUAGE);
    // If the region is still unknown during creation, the first fill returns early and a later
    // server notice has to trigger the next one.
    FrameSubscribe(panel, FRAME_MSG_SERVER);
    PanelFill(panel);
    FrameFormOpen(panel, u"Motd");
}

void PanelPaint(uint32_t panel, const FrameMsgPaint* paint) {
    if (!(paint->layers & 1))
        return;
    char16_t art[8];
    FileIdToPath(art, MOTD_ART_PANEL);
    const float rect[4] = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                           paint->frameRect.top};
    // The 16-unit slices match the border of 16 that ActMotdProc reports on each side, so the
    // content stays inside the drawn edge.
    FrameSetContentArtSliced(panel, rect, FrameSlices{16, 16, 16, 16}, art, ImgDims{128, 128}, 7, 26, 1, nullptr);
}

} // namespace

// Region 2 with language 3 gives 0x40000 | 0x8 = 0x40008. A region or language of 16 or more adds
// no bit, which keeps the shifts within 32 bits and the language out of the region half.
uint32_t ActMotdPlayerFlags(int32_t region, unsigned language) {
    const uint32_t r = region < 0 ? 0u : (uint32_t)region;
    return (r < 16 ? 1u << (16 + r) : 0u) | (language < 16 ? 1u << language : 0u);
}

// Null, empty or blank text succeeds with 0 flags. On failure the bits of earlier tokens remain in
// flags, so callers must go by the return value.
bool ActMotdParseFlags(const char16_t* text, uint32_t* flags) {
    *flags = 0;
    const char16_t* s = text ? text : u"";
    for (;;) {
        while (*s == u' ' || *s == u'\t')
            ++s;
        if (!*s)
            return true;
        char16_t token[MOTD_TOKEN_CHARS] = {};
        unsigned n = 0;
        while (*s && *s != u' ' && *s != u'\t') {
            // Extra characters are skipped but still consumed, so an overlong token ends as one
            // token, not two. Its first 63 characters are longer than any table name, so it is
            // rejected as unknown.
            if (n + 1 < MOTD_TOKEN_CHARS)
                token[n++] = *s;
            ++s;
        }
        uint32_t bit = 0;
        for (const MotdToken& t : s_motdTokens)
            if (!StrCmpI(t.name, token))
                bit = t.bit;
        if (!bit) {
            char narrow[MOTD_TOKEN_CHARS];
            // Copies the whole array including its zero tail, which terminates the narrow string;
            // characters outside ASCII become '?' in the log line.
            for (unsigned i = 0; i < MOTD_TOKEN_CHARS; ++i)
                narrow[i] = token[i] < 0x80 ? (char)token[i] : '?';
            LogMsgAnsi(LOG_ERROR, "Unknown flag token '%s' in MotD file", narrow);
            return false;
        }
        *flags |= bit;
    }
}

bool ActMotdSeasonShows(unsigned row, uint64_t fileTime) {
    if (row >= ACT_MOTD_SEASONS)
        return false;
    OsTimeDesc now;
    OsTimeToDesc(fileTime, &now);
    const MotdSeason& s = s_motdSeasons[row];
    const uint64_t at = YearPoint(now.month, now.day, now.hour, now.minute, now.second);
    const uint64_t start = YearPoint(s.startMonth, s.startDay, s.startHour, 0, 0);
    // For the row from 12 December the start is day 12 * 32 + 12 = 396 and the end day 34 + 416 =
    // 450, so 25 December (day 409) is inside. On 1 January the day is 33, below the start, and
    // the separate January row takes over.
    const uint64_t end = YearPoint(s.endMonth, s.endDay, s.endHour, 0, 0) + (s.endsNextYear ? YEAR_SPAN : 0);
    return start < at && at < end;
}

uint32_t ActMotdSeasonHeader(unsigned row) {
    return row < ACT_MOTD_SEASONS ? s_motdSeasons[row].headerId : 0;
}

uint32_t ActMotdRotationHeader(unsigned rotation, uint32_t value) {
    // Any rotation other than 0 selects table B.
    const MotdRotation* rows = rotation ? s_motdRotationB : s_motdRotationA;
    const size_t count = rotation ? std::size(s_motdRotationB) : std::size(s_motdRotationA);
    for (size_t i = 0; i < count; ++i)
        if (rows[i].value == value)
            return rows[i].headerId;
    return 0;
}

void ActMotdFill(uint32_t panel) {
    // The class check makes the call harmless for frames that are not this panel.
    if (FrameHasClass(panel, ActMotdProc))
        PanelFill(panel);
}

void ActMotdSetRegionSource(bool (*source)(int32_t* region)) {
    // Only swaps the source; panels already open keep their entries until the next fill.
    s_motdRegion = source ? source : RegionReported;
}

int32_t ActMotdProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t panel = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            PanelCreate(panel);
            return 1;
        case FRAME_MSG_PAINT:
            if (msg)
                PanelPaint(panel, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_GET_BORDER:
            if (result) {
                *(FrameRect*)result = FrameRect{16, 16, 16, 16};
                return 1;
            }
            break;
        // Both the language bit used to select sections and the style of the headers depend on the
        // language, so the entries are rebuilt.
        case FRAME_MSG_LANGUAGE:
            PanelFill(panel);
            break;
        case FRAME_MSG_SERVER: {
            const FrameMsgServer* server = (const FrameMsgServer*)msg;
            if (server && (server->code == ACT_NOTICE_REGION || server->code == ACT_NOTICE_MOTD_STORED))
                PanelFill(panel);
            break;
        }
        default:
            break;
    }
    // Painting, language and server messages also go on to the default procedure; creation and an
    // answered border request end here.
    return FrameDefProc(hdr, msg, result);
}

int32_t ActMotdEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t entry = hdr->frameId;
    MotdEntry* e = EntryGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            e = new MotdEntry();
            *hdr->param = e;
            // The message points to the create parameter, which is itself the pointer to the
            // record, hence the double indirection. Without a record the entry has its state but
            // no children.
            const ActMotdItem* item = msg ? *(const ActMotdItem* const*)msg : nullptr;
            if (item)
                EntryCreate(entry, e, item);
            return 1;
        }
        case FRAME_MSG_DESTROY:
            // The state made at creation is freed here, and the slot is cleared so that EntryGet
            // returns null for any later message.
            delete e;
            *hdr->param = nullptr;
            return 1;
        // Notification 7 toggles when it comes from the header, but from the body it opens the
        // link whose anchor id is carried in notifyData. Other notifications are also answered
        // with 1 and not passed on.
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (!notify || !e)
                break;
            // The press itself (notification 5) toggles: the button is a plain one whose
            // checked state only shows the entry's.
            if ((notify->childCode == ENTRY_CHILD_BUTTON && notify->notifyId == FRAME_NOTIFY_CLICK) ||
                (notify->childCode == ENTRY_CHILD_HEADER &&
                 (notify->notifyId == FRAME_NOTIFY_CLICK || notify->notifyId == 7)))
                EntryToggle(entry, e);
            else if (notify->childCode == ENTRY_CHILD_BODY && notify->notifyId == 7)
                EntryOpenLink(notify->childId, (uint32_t)(uintptr_t)notify->notifyData);
            return 1;
        }
        case FRAME_MSG_SIZE: {
            if (!e)
                break;
            const uint32_t header = FrameGetChild(entry, ENTRY_CHILD_HEADER);
            const uint32_t body = FrameGetChild(entry, ENTRY_CHILD_BODY);
            const FrameVec2 headerSize = FittedSize(header);
            const FrameVec2 bodySize = e->expanded ? FittedSize(body) : FrameVec2{0, 0};
            // An expanded header sits 10 above the body's far edge. With a body 60 high and a
            // header 18 high, the body spans 10 to 70, the header 80 to 98 and the button 85 to
            // 101; collapsed, the header spans 10 to 28.
            const float headerY = e->expanded ? bodySize.y + 20 : 10;
            if (e->expanded)
                FrameMove(body, FrameVec2{20, 10}, bodySize);
            FrameMove(header, FrameVec2{20, headerY}, headerSize);
            FrameMove(FrameGetChild(entry, ENTRY_CHILD_BUTTON), FrameVec2{0, headerY + headerSize.y - 13},
                      FrameVec2{MOTD_BUTTON_SIZE, MOTD_BUTTON_SIZE});
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (!e || !calc || !calc->answer)
                break;
            const FrameVec2 headerSize = FittedSize(FrameGetChild(entry, ENTRY_CHILD_HEADER));
            // Must stay in step with the placement under FRAME_MSG_SIZE: the header plus margins
            // of 10 on both sides, and when expanded the body plus a gap of 10. A header of 18 and
            // a body of 60 give 38 collapsed and 108 expanded.
            FrameVec2 size = {headerSize.x, headerSize.y + 20};
            if (e->expanded)
                size.y += FittedSize(FrameGetChild(entry, ENTRY_CHILD_BODY)).y + 10;
            *calc->answer = size;
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

bool ActMotdEntryIsExpanded(uint32_t entry) {
    if (!FrameHasClass(entry, ActMotdEntryProc))
        return false;
    // Reads the body's own shown flag, so it needs no access to the entry's state; a frame of
    // another class gives false.
    return FrameIsShown(FrameGetChild(entry, ENTRY_CHILD_BODY)) != 0;
}
