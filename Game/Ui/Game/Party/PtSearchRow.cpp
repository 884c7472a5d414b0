// PtSearchRow: the hero and henchman rows of the party search's lists: the character's
// profession, level and name, a mark while it is in the own party, and the selection
// highlight. The two differ only in where the text comes from.
#include "Game/Ui/Game/Party/PtSearch.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmPosseRoster.h"

#include <algorithm>

namespace PtSearchRowLocal {

constexpr uint32_t TEXT_STYLES = 0x80000, SELECTION_STYLES = 0x300;
constexpr uint32_t STR_NAME = 1222, STR_IN_PARTY = 57760, STR_NONE = 1;
constexpr uint32_t TEXT_MSG_COLOR = 74;
constexpr uint32_t SELECTION_MSG_HOVER = 70, SELECTION_MSG_SELECTED = 71;
constexpr uint32_t NOTIFY_SELECT = 7, NOTIFY_ACTIVATE = 8;
// Answered by RowProc with a copy of the flags, so PtSearchRowGetFlags never handles the row
// object itself.
constexpr uint32_t FLAGS_QUERY = 0x7FFFFF23;
constexpr float TEXT_LEFT = 6, INSET = 2;

enum class Kind { Hero, Henchman };

// The object behind one hero or henchman row. Its text is set once in Create; later messages
// change only the flags, and with them the colors, the mark and the highlight.
class CPtSearchRow final : public CCtlInstance {
public:
    uint32_t m_flags = 0; // PT_SEARCH_ROW_FLAG_*
    // Which of the two it holds depends on the Kind given to Create; the row does not store the
    // kind.
    uint32_t m_id = 0;    // hero id or agent

    uint32_t Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Create(Kind kind, uint32_t id);
    void Recolor();
    void Layout(const FrameMsgSize* size);
};

// Builds a hero's profession, level and name. A hero that is not in the pool is logged and gets
// the placeholder string, so the row still has text.
const char16_t* HeroText(uint32_t hero) {
    const PtSearchSources* src = PtSearchGetSources();
    const CharCliHeroData* data = src->heroData(hero);
    if (!data) {
        LogMsgAnsi(LOG_ERROR, "PtSearchHero: hero %u is not in the pool", hero);
        return TextMakeCoded(STR_NONE);
    }
    const char16_t* profession = GmPosseRosterProfessionText(data->values[0], data->values[1], (int32_t)data->level);
    // With the flag set, the hero has a name stored as plain characters, passed as text. Otherwise
    // the name comes from a string id and is passed as a coded segment.
    if (data->nameFlag) {
        // One character longer than the stored name and zeroed, so a name that fills its whole
        // field still ends in a null.
        char16_t name[CHAR_HERO_NAME_CHARS + 1] = {};
        for (unsigned i = 0; i < CHAR_HERO_NAME_CHARS && data->name[i]; ++i)
            name[i] = data->name[i];
        return TextMakeCodedParams(STR_NAME, {TextParamCoded(PARAM_SEG1, profession), TextParamText(PARAM_STR2, name)});
    }
    const uint32_t nameId = src->heroNameId(hero);
    // An id of 0 is reported by the assertion and then replaced by the placeholder, so 0 is never
    // used as a string id.
    ASSERTMSG(nameId, "charHeroData");
    return TextMakeCodedParams(STR_NAME, {TextParamCoded(PARAM_SEG1, profession),
                                          TextParamCoded(PARAM_SEG2, TextMakeCoded(nameId ? nameId : STR_NONE))});
}

// Builds the same form of text for a henchman, but from the agent. The agent's name is already
// coded and goes in as it is; a null name becomes the placeholder.
const char16_t* HenchmanText(uint32_t agent) {
    const char16_t* name = PtSearchGetSources()->agentName(agent);
    return TextMakeCodedParams(STR_NAME, {TextParamCoded(PARAM_SEG1, GmPosseRosterAgentProfessionText(agent, true)),
                                          TextParamCoded(PARAM_SEG2, name ? name : TextMakeCoded(STR_NONE))});
}

// Makes the three children and fills in the name. The flags are still 0 here, so the row starts
// plain, unselected and without its mark.
void CPtSearchRow::Create(Kind kind, uint32_t id) {
    m_id = id;
    const char16_t* text = kind == Kind::Hero ? HeroText(id) : HenchmanText(id);
    const uint32_t name =
        FrameCreate(m_frameId, TEXT_STYLES, PT_SEARCH_ROW_CHILD_NAME, CtlTextProc, nullptr, u"TxtName");
    CtlTextSetCodedText(name, text);
    // The mark gets its text as the create parameter and keeps it. PT_SEARCH_ROW_MSG_IN_PARTY only
    // shows or hides it.
    const uint32_t mark = FrameCreate(m_frameId, TEXT_STYLES, PT_SEARCH_ROW_CHILD_MARK, CtlTextProc,
                                      (void*)TextMakeCoded(STR_IN_PARTY), u"TxtInParty");
    FrameShow(mark, 0);
    const uint32_t selection = FrameCreate(m_frameId, SELECTION_STYLES, PT_SEARCH_ROW_CHILD_SELECTION,
                                           GmCtlSelectionProc, nullptr, u"Selection");
    FrameSetDepthLayer(selection, -1);
    // The children let the pointer through, so presses and hovering reach the row, where RowProc
    // handles them.
    for (uint32_t child : {name, mark, selection})
        FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    Recolor();
}

// A row in the own party is dimmed, as the own advertisement is in the party list.
void CPtSearchRow::Recolor() {
    const bool in = (m_flags & PT_SEARCH_ROW_FLAG_IN_PARTY) != 0;
    const uint32_t color = (m_flags & PT_SEARCH_ROW_FLAG_SELECTED)
                               ? (in ? PT_SEARCH_COLOR_OWN_SELECTED : PT_SEARCH_COLOR_SELECTED)
                               : (in ? PT_SEARCH_COLOR_OWN : PT_SEARCH_COLOR);
    for (int32_t code : {PT_SEARCH_ROW_CHILD_NAME, PT_SEARCH_ROW_CHILD_MARK})
        CtlSendMsgValue(Child(code), TEXT_MSG_COLOR, color);
}

// Puts the mark at the right edge and gives the name what is left. A row 200 wide with a mark of
// 50 has the mark at x 144; the name starts at 6 and has 132 units, or 188 while the mark is
// hidden.
void CPtSearchRow::Layout(const FrameMsgSize* size) {
    const float w = size->width, h = size->height;
    FrameMove(Child(PT_SEARCH_ROW_CHILD_SELECTION), FrameVec2{INSET, INSET},
              FrameVec2{std::max(0.0f, w - 2 * INSET), std::max(0.0f, h - 2 * INSET)});
    const uint32_t mark = Child(PT_SEARCH_ROW_CHILD_MARK);
    // The mark may ask for at most half the row, so it cannot push the name out. It is measured
    // and placed while hidden too.
    const FrameVec2 markDims = mark ? FrameCalcFitDims(mark, FrameVec2{w / 2, h}) : FrameVec2{0, 0};
    if (mark)
        FrameMove(mark, FrameVec2{std::max(0.0f, w - TEXT_LEFT - markDims.x), (h - markDims.y) / 2}, markDims);
    if (const uint32_t name = Child(PT_SEARCH_ROW_CHILD_NAME)) {
        // Only a shown mark takes room from the name, so the layout has to run again when the mark
        // appears or goes. The clamp keeps the room from going below zero in a narrow row.
        const float room = std::max(0.0f, w - 2 * TEXT_LEFT - (FrameIsShown(mark) ? markDims.x + TEXT_LEFT : 0));
        const FrameVec2 dims = FrameCalcFitDims(name, FrameVec2{room, h});
        FrameMove(name, FrameVec2{TEXT_LEFT, (h - dims.y) / 2}, FrameVec2{room, dims.y});
    }
}

// The message handler behind both public procedures. The kind matters only on create, where it
// picks the source of the text; after that the two sorts of row behave alike.
int32_t RowProc(Kind kind, const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return FrameDefProc(hdr, msg, result);
    CPtSearchRow* row = hdr->msgId == FRAME_MSG_CREATE ? nullptr : static_cast<CPtSearchRow*>(CtlInstanceFind(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            row = CtlInstanceCreate<CPtSearchRow>(hdr);
            // The create parameter is the id itself carried in a pointer, not an address. It must
            // not be 0, which stands for a missing parameter.
            const uint32_t id = msg ? (uint32_t)(uintptr_t) * (void* const*)msg : 0;
            ASSERTMSG(id, "msg.createParam");
            if (row)
                row->Create(kind, id);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CPtSearchRow>(hdr);
            break;
        case FRAME_MSG_SIZE:
            if (row && msg)
                row->Layout((const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // A row takes the width offered and a fixed height, so no text is measured here.
            if (row && calc && calc->answer) {
                *calc->answer = FrameVec2{calc->maxDims.x, PT_SEARCH_ROW_HEIGHT};
                return 1;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // Only button 0 pressed inside the row notifies the parent, with either activate or
            // select. The row does not select itself; that comes back as PT_SEARCH_ROW_MSG_SELECT.
            if (row && mouse && mouse->button == 0 && mouse->inside)
                FrameNotifyParent(frameId, (mouse->flag & 1) ? NOTIFY_ACTIVATE : NOTIFY_SELECT, nullptr, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (row)
                FrameSendMessage(row->Child(PT_SEARCH_ROW_CHILD_SELECTION), SELECTION_MSG_HOVER, msg, nullptr);
            break;
        case FLAGS_QUERY:
            // A frame without a row object answers 0, the same as a row with no flags set.
            if (result)
                *(uint32_t*)result = row ? row->m_flags : 0;
            return 0;
        case PT_SEARCH_ROW_MSG_DESELECT:
        case PT_SEARCH_ROW_MSG_SELECT:
            if (row) {
                const bool on = hdr->msgId == PT_SEARCH_ROW_MSG_SELECT;
                // The flag changes first, since Recolor below works from it, while the highlight
                // child is told directly.
                row->m_flags =
                    on ? row->m_flags | PT_SEARCH_ROW_FLAG_SELECTED : row->m_flags & ~PT_SEARCH_ROW_FLAG_SELECTED;
                FrameSendMessage(row->Child(PT_SEARCH_ROW_CHILD_SELECTION), SELECTION_MSG_SELECTED,
                                 (void*)(uintptr_t)(on ? 1 : 0), nullptr);
                row->Recolor();
            }
            return 0;
        case PT_SEARCH_ROW_MSG_IN_PARTY:
            if (row) {
                // The message carries a pointer to a word; a null pointer or a zero word takes the
                // row out of the party.
                const bool in = msg && *(const uint32_t*)msg;
                row->m_flags =
                    in ? row->m_flags | PT_SEARCH_ROW_FLAG_IN_PARTY : row->m_flags & ~PT_SEARCH_ROW_FLAG_IN_PARTY;
                FrameShow(row->Child(PT_SEARCH_ROW_CHILD_MARK), in ? 1 : 0);
                row->Recolor();
                // The name's width depends on whether the mark shows. Selecting a row moves
                // nothing, so that case does without this.
                FrameInvalidateLayout(frameId);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace PtSearchRowLocal

using namespace PtSearchRowLocal;

int32_t PtSearchHeroProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return RowProc(Kind::Hero, hdr, msg, result);
}

int32_t PtSearchHenchmanProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return RowProc(Kind::Henchman, hdr, msg, result);
}

// Returns 0 for a frame that is not valid, so a caller cannot tell that from a plain row by the
// flags alone.
uint32_t PtSearchRowGetFlags(uint32_t frameId) {
    uint32_t flags = 0;
    if (FrameIsValid(frameId))
        FrameSendMessage(frameId, FLAGS_QUERY, nullptr, &flags);
    return flags;
}
