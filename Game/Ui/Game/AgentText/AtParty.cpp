// AtParty: the party mark over another player's head: that player's roster line for the
// party's first number, else a small icon with the number in the party's colour. Marks
// stack with the plates and bubbles and a click on one selects its player's agent.
//
// Guarantees: the icon list lives from AtInitialize to AtShutdown and every mark shares
// it; a mark whose player has no agent stays hidden until the view replaces it.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Game/AgentText/AtPlateLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmPosseRoster.h"

#include <algorithm>

namespace {

constexpr uint32_t AT_PARTY_ROSTER_STYLES = 0xa300;
constexpr uint32_t AT_PARTY_ICON_STYLES = 0x300;
constexpr uint32_t AT_PARTY_TEXT_STYLES = 0xa4000;
constexpr uint32_t AT_PARTY_FONT_FLAGS = 16;
constexpr uint32_t AT_ROSTER_MSG_COLOUR = 71;
constexpr uint32_t AT_ROSTER_MSG_FLAGS = 73;
constexpr uint32_t AT_ROSTER_MSG_PLAYER = 74;
constexpr float AT_ICON_SIZE = 16;

// Owned by AtPartyInitialize and AtPartyShutdown; the marks borrow it and must not close it.
HFrameImageList s_iconList;

// The receiver gets the address of this call's own copy, so it has to read the word before it
// returns and must not keep the pointer.
void SendWord(uint32_t frameId, uint32_t msgId, uint32_t word) {
    FrameSendMessage(frameId, msgId, &word, nullptr);
}

AtParty* Controller(const FrameMsgHdr* hdr) {
    return static_cast<AtParty*>(AtAvoidController(hdr));
}

// The text, else the roster line: what the mark measures.
uint32_t Line(uint32_t frameId) {
    // Create makes one of the two children and not both, so the order of the lookups decides
    // nothing but which is tried first.
    const uint32_t text = FrameGetChild(frameId, AT_PARTY_CHILD_TEXT);
    return text ? text : FrameGetChild(frameId, AT_PARTY_CHILD_ROSTER);
}

} // namespace

void AtPartyInitialize() {
    // A second call trips the assertion; where that lets it pass, the existing list is kept,
    // because the marks may be using it and a new one would leak it.
    ASSERTMSG(!s_iconList, "!s_iconList");
    if (s_iconList)
        return;
    char16_t path[8];
    FileIdToPath(path, AT_PARTY_ICON_ART);
    s_iconList = FrameImageListCreateFromArt(17, 7, 0, ImgDims{16, 16}, ImgDims{16, 16}, path, 1);
}

void AtPartyShutdown() {
    HandleCloseSafe(s_iconList);
    // Cleared so that AtPartyInitialize can be called again and no mark is given a closed handle.
    s_iconList = nullptr;
}

// Null before AtPartyInitialize and after AtPartyShutdown. The caller gets no ownership.
HFrameImageList AtPartyGetIconList() {
    return s_iconList;
}

AtParty::AtParty(uint32_t frameId) : AtAvoid(frameId) {}

// Chooses the form of the mark once. The choice is not stored: Size and CalcSize recognise it by
// which children exist.
void AtParty::Create(const AtPartyRequest* request) {
    ASSERTMSG(request, "msg.createParam");
    const AtPartyRequest r = request ? *request : AtPartyRequest{};
    m_agent = AtPlateGetSources()->playerAgent(r.playerId);
    // 0 and 1 both give the roster line; 2 and above give the icon with the number.
    if (r.number <= 1) {
        const uint32_t roster =
            FrameCreate(m_frameId, AT_PARTY_ROSTER_STYLES, AT_PARTY_CHILD_ROSTER, GmAgentLabelProc, nullptr, nullptr);
        SendWord(roster, AT_ROSTER_MSG_PLAYER, r.playerId);
        SendWord(roster, AT_ROSTER_MSG_COLOUR, r.colour);
        SendWord(roster, AT_ROSTER_MSG_FLAGS, AT_PARTY_FONT_FLAGS);
    } else {
        // A local that ends with this block, so the control has to take over the list and index
        // during FrameCreate.
        CtlImageListImage icon = {s_iconList, 0};
        FrameCreate(m_frameId, AT_PARTY_ICON_STYLES, AT_PARTY_CHILD_ICON, CtlImageListProc, &icon, nullptr);
        const char16_t* number = TextMakeCodedParams(AT_PARTY_NUMBER_STRING, {TextParamNumber(PARAM_NUM1, r.number)});
        const uint32_t text =
            FrameCreate(m_frameId, AT_PARTY_TEXT_STYLES, AT_PARTY_CHILD_TEXT, CtlTextProc, (void*)number, nullptr);
        CtlSendMsg74Value(text, r.colour);
        CtlSendMsg75Value(text, AT_PARTY_FONT_FLAGS);
    }
    m_colour = r.colour;
    FrameSetTextStyle(m_frameId, 0);
    Hide();
    // Set on every mark, whereas a name plate takes its background and interactive flags from the
    // request.
    m_flags |= AT_FLAG_BACKGROUND | AT_FLAG_INTERACTIVE | AT_FLAG_HEAD;
}

void AtParty::Size(const FrameMsgSize* size) {
    if (!size)
        return;
    const float w = size->width, h = size->height;
    FrameVec2 line = {0, 0};
    if (const uint32_t text = Line(m_frameId)) {
        line = FrameCalcFitDims(text, FrameVec2{w, h});
        FrameMove(text, FrameVec2{2, (h - line.y) / 2}, line);
    }
    if (const uint32_t icon = FrameGetChild(m_frameId, AT_PARTY_CHILD_ICON)) {
        // The 3 is the left margin of 2 plus a gap of 1. With no line width the icon moves to the
        // margin itself.
        const float x = line.x ? line.x + 3 : 2;
        FrameMove(icon, FrameVec2{x, (h - AT_ICON_SIZE) / 2}, FrameVec2{AT_ICON_SIZE, AT_ICON_SIZE});
    }
}

FrameVec2 AtParty::CalcSize(FrameVec2 maxDims) {
    FrameVec2 dims = {0, 0};
    if (const uint32_t text = Line(m_frameId))
        dims = FrameCalcFitDims(text, maxDims);
    if (FrameGetChild(m_frameId, AT_PARTY_CHILD_ICON)) {
        dims.x += AT_ICON_SIZE + 1;
        dims.y = std::max(dims.y, AT_ICON_SIZE);
    }
    return FrameVec2{dims.x + 4, dims.y + 4};
}

// ---- the procedure ------------------------------------------------------------------------------
int32_t AtPartyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    AtParty* mark = Controller(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Stored in the frame before Create, because creating children and hiding the mark may
            // already send messages to this procedure.
            mark = new AtParty(hdr->frameId);
            *hdr->param = (AtBase*)mark;
            mark->Create(msg ? *(const AtPartyRequest* const*)msg : nullptr);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            delete mark;
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_PAINT:
            // The background flag is for the hit test and the placement; a mark paints none.
            return FrameDefProc(hdr, msg, result);
        // Breaks instead of returning, so the base class sees the new size after the children are
        // placed.
        case FRAME_MSG_SIZE:
            if (mark)
                mark->Size((const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (mark && calc && calc->answer) {
                *calc->answer = mark->CalcSize(calc->maxDims);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return AtBaseProc(hdr, msg, result);
}
