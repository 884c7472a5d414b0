// UiChInfo: the character-select screen's information panel: a character's name,
// chapter, level, location and professions as seven text children, read from the
// character's summary in the login reply.
//
// The character record and its summary are the authentication server's: the record's
// name is read within its 20 characters, the summary length is checked before the
// codec sees a byte, and a summary that does not parse shows only the name and the
// "invalid" text.
#include "Game/Ui/Char/UiChar.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Net/Cli/GcCli.h"

namespace {

// Child codes.
enum : int32_t {
    // The codes run from 0 without gaps, because the size calculation walks them by number up to
    // UI_CH_INFO_CHILDREN.
    CHI_CHAPTER = 0,
    CHI_LEVEL = 1,
    CHI_LOCATION = 2,
    CHI_NAME = 3,
    CHI_PROFESSIONS = 4,
    CHI_INVALID = 5,
    CHI_KIND = 6,
};
// Every child code must appear here once: this list drives both creation and layout, so one left
// out would never be made.
const int32_t s_chiCreateOrder[UI_CH_INFO_CHILDREN] = {CHI_NAME, CHI_PROFESSIONS, CHI_KIND, CHI_CHAPTER,
                                                       CHI_LEVEL, CHI_LOCATION, CHI_INVALID};
// All children but the name and the "invalid" text. They are shown and hidden together, opposite
// to CHI_INVALID.
const int32_t s_chiDetailChildren[5] = {CHI_CHAPTER, CHI_LEVEL, CHI_LOCATION, CHI_PROFESSIONS, CHI_KIND};

// String ids.
enum : uint32_t {
    CHI_STR_NO_PROFESSION = 3,
    CHI_STR_NAME = 8,
    CHI_STR_SUFFIX = 10,
    CHI_STR_SUFFIX_PLAIN = 11,
    CHI_STR_LOCATION = 455,
    CHI_STR_PVM = 456,
    CHI_STR_PVP = 457,
    CHI_STR_LEVEL = 458,
    CHI_STR_INVALID = 460,
    CHI_STR_ELSEWHERE = 511,
    CHI_STR_TWO_PROFESSIONS = 767,
};

// Kept in ChiPanel::flags, which is 0 without a valid summary, so the pvp and validity queries
// then both answer 0.
constexpr uint32_t kChiFlagPvp = 0x1, kChiFlagValid = 0x2, kChiFlagDisplay = 0x4;
// Byte positions inside the record. The name's 20 two-byte units fill bytes 24 to 63, right up to
// the summary at 64, which leaves 132 - 64 = 68 bytes for the summary.
constexpr unsigned kChiRecordBytes = 132, kChiRecordLength = 4, kChiRecordName = 24, kChiRecordSummary = 64;
constexpr unsigned kChiFieldProfession = 3, kChiFieldTextForm = 6;
constexpr float kChiMinWidth = 256, kChiPadding = 15, kChiHeight = 140;

// What the panel remembers of the character shown last, so that queries need no new lookup. A
// chapter of -1 and professions of UI_CH_PROFESSION_NONE stand for a character without a valid
// summary.
struct ChiPanel {
    char16_t name[UI_CH_NAME_CHARS + 1];
    int32_t chapter;
    uint32_t flags;
    uint32_t primary;
    uint32_t secondary;
};

// Null means the record comes from the network client. A replacement has to fill the same 132-byte
// layout.
UiChRecordProc s_chiRecordSource = nullptr;

void ChiReadRecord(const char16_t* name, uint8_t out[kChiRecordBytes]) {
    if (s_chiRecordSource)
        s_chiRecordSource(name, out);
    else
        GcGetCharacterSummary(name, out);
}

// A name of at most 20 UTF-16 characters, little-endian, from outside bytes.
void ChiReadName(const uint8_t* bytes, char16_t out[UI_CH_NAME_CHARS + 1]) {
    // Built byte by byte, so neither the buffer's alignment nor the machine's byte order matters.
    for (unsigned i = 0; i < UI_CH_NAME_CHARS; ++i)
        out[i] = (char16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // A name that uses all 20 units carries no zero of its own, so one is added here.
    out[UI_CH_NAME_CHARS] = 0;
}

uint32_t ChiLe32(const uint8_t* b) {
    // Each byte is widened before its shift; otherwise a top byte of 0x80 or more would be shifted
    // into the sign bit of an int.
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// A child that does not exist has id 0 and is skipped, here and in the two helpers below.
void ChiSetText(uint32_t frame, int32_t child, const char16_t* coded, uint32_t suffix) {
    if (const uint32_t id = FrameGetChild(frame, child))
        CtlTextSetCodedText(id, TextAppendCoded(coded, suffix));
}
void ChiClearText(uint32_t frame, int32_t child) {
    if (const uint32_t id = FrameGetChild(frame, child))
        CtlTextSetText(id, u"");
}
void ChiShowChild(uint32_t frame, int32_t child, bool show) {
    if (const uint32_t id = FrameGetChild(frame, child))
        FrameShow(id, show);
}

uint32_t ChiProfessionText(uint32_t profession) {
    return ConstCharGetProfession(profession);
}

// Fills the panel for one character, at creation and again for each UI_CH_INFO_MSG_SHOW. The
// children are reused, so each path must set, clear or hide every line the character before may
// have left. It does not place the children; that is left to ChiLayout.
void ChiShowCharacter(uint32_t frame, ChiPanel* panel, const char16_t* name) {
    StrCopy(panel->name, name ? name : u"", UI_CH_NAME_CHARS + 1);
    uint8_t record[kChiRecordBytes];
    ChiReadRecord(panel->name, record);
    char16_t recordName[UI_CH_NAME_CHARS + 1];
    ChiReadName(record + kChiRecordName, recordName);
    // The record must carry the name that was asked for. On a mismatch the summary is not parsed
    // at all, and the panel takes the invalid path.
    const bool found = !StrCmp(panel->name, recordName);
    ASSERTMSG(found, "!StrCmp(m_characterName, characterInfo.characterName)");
    UiChSummary summary;
    uint32_t error = 0;
    // The summary counts only if the parser returns true and also leaves error at 0.
    const bool valid = found && UiChSummaryParse(&summary, ChiLe32(record + kChiRecordLength),
                                                 record + kChiRecordSummary, &error) && !error;
    const uint32_t suffix =
        CharCliAppearanceDecode(kChiFieldTextForm, summary.appearance) ? CHI_STR_SUFFIX : CHI_STR_SUFFIX_PLAIN;

    // Set before the validity test, so the name shows in both cases.
    ChiSetText(frame, CHI_NAME, TextMakeCodedParams(CHI_STR_NAME, {TextParamText(7, panel->name)}), suffix);
    if (!valid) {
        for (int32_t child : s_chiDetailChildren)
            ChiShowChild(frame, child, false);
        ChiShowChild(frame, CHI_INVALID, true);
        ChiSetText(frame, CHI_INVALID, TextMakeCoded(CHI_STR_INVALID), suffix);
        panel->chapter = -1;
        panel->flags = 0;
        panel->primary = panel->secondary = UI_CH_PROFESSION_NONE;
        return;
    }
    // Brings back what an invalid character hid, and the chapter line that a PvP character hid.
    for (int32_t child : s_chiDetailChildren)
        ChiShowChild(frame, child, true);
    ChiShowChild(frame, CHI_INVALID, false);
    panel->chapter = (int32_t)summary.chapter;
    panel->flags = kChiFlagValid | (summary.pvp ? kChiFlagPvp : 0) | (summary.display ? kChiFlagDisplay : 0);
    panel->primary = CharCliAppearanceDecode(kChiFieldProfession, summary.appearance);
    panel->secondary = summary.secondary;

    // Location: a place outside the map table, else the map's name; none for map 0.
    uint32_t location = 0;
    UiChMapRow row;
    if (UiChSummaryHasLocation(&summary))
        location = CHI_STR_ELSEWHERE;
    else if (summary.mapId && UiChGetMapRow(summary.mapId, &row))
        location = row.name;
    // A map row may hold TEXT_STRING_NONE as its name, which is treated like having no location.
    if (location && location != TEXT_STRING_NONE)
        ChiSetText(frame, CHI_LOCATION,
                   TextMakeCodedParams(CHI_STR_LOCATION, {TextParamCoded(10, TextMakeCoded(location))}), suffix);
    else
        ChiClearText(frame, CHI_LOCATION); // no stale place of the character shown before

    if (summary.pvp) {
        ChiSetText(frame, CHI_KIND, TextMakeCoded(CHI_STR_PVP), suffix);
        // A PvP character shows no chapter. The line is hidden, not just emptied, so ChiLayout
        // gives it no room.
        ChiShowChild(frame, CHI_CHAPTER, false);
    } else {
        ChiSetText(frame, CHI_KIND, TextMakeCoded(CHI_STR_PVM), suffix);
        // Only chapters 1 to 5 get a text. For any other number the line is emptied, or it would
        // keep the previous character's chapter.
        if (summary.chapter >= 1 && summary.chapter <= 5)
            ChiSetText(frame, CHI_CHAPTER, TextMakeCoded(ConstChapterGetTextId1(summary.chapter)), suffix);
        else
            ChiClearText(frame, CHI_CHAPTER);
    }

    ChiSetText(frame, CHI_LEVEL, TextMakeCodedParams(CHI_STR_LEVEL, {TextParamNumber(1, summary.level)}), suffix);

    // Values from UI_CH_PROFESSION_NONE up become 0 for the text lookup only; the panel keeps the
    // raw ones for the queries.
    const uint32_t primary = panel->primary < UI_CH_PROFESSION_NONE ? panel->primary : 0;
    const uint32_t secondary = panel->secondary < UI_CH_PROFESSION_NONE ? panel->secondary : 0;
    const char16_t* professions;
    // A secondary profession selects the two-name text, a primary alone its own name, and neither
    // the "no profession" text.
    if (secondary)
        professions = TextMakeCodedParams(CHI_STR_TWO_PROFESSIONS,
                                          {TextParamCoded(10, TextMakeCoded(ChiProfessionText(primary))),
                                           TextParamCoded(11, TextMakeCoded(ChiProfessionText(secondary)))});
    else if (primary)
        professions = TextMakeCoded(ChiProfessionText(primary));
    else
        professions = TextMakeCoded(CHI_STR_NO_PROFESSION);
    ChiSetText(frame, CHI_PROFESSIONS, professions, suffix);
}

// The shown children one under another from the panel's top, in the order they are
// created (the name first), each at the height its text asks for within the panel's
// width; a line that no longer fits is cut at the panel's bottom.
void ChiLayout(uint32_t frame, float width, float height) {
    float top = height; // frame y grows upward
    for (int32_t child : s_chiCreateOrder) {
        const uint32_t id = FrameGetChild(frame, child);
        // Hidden children take no room, so the lines below them move up.
        if (!id || !FrameIsShown(id))
            continue;
        // The height on offer is what remains above the panel's bottom, never less than 0. In a
        // panel 140 high with lines of 20, the name goes to 120..140 and the next line to
        // 100..120.
        const float lineHeight = FrameCalcFitDims(id, FrameVec2{width, top > 0 ? top : 0}).y;
        top -= lineHeight;
        FrameMove(id, FrameVec2{0, top}, FrameVec2{width, lineHeight});
    }
}

// Returns true even without a place for the answer, so the message still counts as handled.
bool ChiAnswer(void* result, const char* name, int32_t value) {
    ASSERTMSG(result, name);
    if (result)
        *(int32_t*)result = value;
    return true;
}

} // namespace

void UiChInfoSetRecordSource(UiChRecordProc proc) {
    // Takes effect at the next character shown; null goes back to the network client.
    s_chiRecordSource = proc;
}

int32_t UiChInfoProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    // Null before the create message and after the destroy message, so each case that uses the
    // panel tests it first.
    ChiPanel* panel = hdr->param ? (ChiPanel*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        if (!hdr->param)
            break;
        // The parentheses zero all fields, so the panel holds defined values before
        // ChiShowCharacter fills it.
        panel = new ChiPanel();
        *hdr->param = panel;
        for (int32_t child : s_chiCreateOrder) {
            const uint32_t id =
                FrameCreate(hdr->frameId, child == CHI_INVALID ? 0 : 0x300, child, CtlTextProc, nullptr, nullptr);
            if (id && child == CHI_NAME)
                FrameSetTextStyle(id, 8);
        }
        // Here msg points to the name pointer, while UI_CH_INFO_MSG_SHOW passes the name itself. A
        // missing name is taken as an empty one.
        ChiShowCharacter(hdr->frameId, panel, msg ? *(const char16_t* const*)msg : nullptr);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        // Deleting null does nothing, so a panel that was never created passes through here as
        // well. The slot is emptied so that later messages find no panel.
        delete panel;
        if (hdr->param)
            *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE: {
        const FrameMsgSize* size = (const FrameMsgSize*)msg;
        if (size)
            ChiLayout(hdr->frameId, size->width, size->height);
        break;
    }
    case FRAME_MSG_CALC_SIZE: {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
        if (!calc || !calc->answer)
            break;
        float width = 0;
        // Looks for the widest shown child; hidden ones do not widen the panel.
        for (int32_t child = 0; child < (int32_t)UI_CH_INFO_CHILDREN; ++child)
            if (const uint32_t id = FrameGetChild(hdr->frameId, child))
                if (FrameIsShown(id)) {
                    const FrameVec2 dims = FrameCalcSize(id);
                    width = dims.x > width ? dims.x : width;
                }
        // The padding is added before the comparison with the minimum: a widest line of 250 gives
        // 265, while one of 200 gives 215 and is raised to 256.
        calc->answer->x = width + kChiPadding > kChiMinWidth ? width + kChiPadding : kChiMinWidth;
        calc->answer->y = kChiHeight;
        return 1;
    }
    case UI_CH_INFO_MSG_CHAPTER:
        // Without a panel this and the queries below return 0 and leave result untouched.
        return panel && ChiAnswer(result, "chapter", panel->chapter);
    case UI_CH_INFO_MSG_IS_PVP:
        return panel && ChiAnswer(result, "isPvp", panel->flags & kChiFlagPvp ? 1 : 0);
    case UI_CH_INFO_MSG_PROF_PRIMARY:
        return panel && ChiAnswer(result, "profPrimary", (int32_t)panel->primary);
    case UI_CH_INFO_MSG_PROF_SECONDARY:
        return panel && ChiAnswer(result, "profSecondary", (int32_t)panel->secondary);
    case UI_CH_INFO_MSG_IS_VALID:
        return panel && ChiAnswer(result, "summaryIsValid", panel->flags & kChiFlagValid ? 1 : 0);
    case UI_CH_INFO_MSG_SHOW:
        if (panel) {
            ChiShowCharacter(hdr->frameId, panel, (const char16_t*)msg);
            // Another character shows other lines: stack the shown ones again.
            const FrameRect r = FrameGetFrameRect(hdr->frameId);
            // The height is top minus bottom because frame y grows upward.
            ChiLayout(hdr->frameId, r.right - r.left, r.top - r.bottom);
        }
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, result);
}
