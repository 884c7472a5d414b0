// PtSearchParty: one advertised party of the party search: a row of the category's list
// (status icon, advertiser, size, district, description, under a selection highlight)
// and, with style 0x1000, the same party as its own detailed tooltip.
//
// Every text is built again from the party client's advertisement when asked, so an
// advertisement that changed or went is shown as it is now: one that went leaves the
// texts as they were (logged), never a read of a freed record.
#include "Game/Ui/Game/Party/PtSearch.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmPosseRoster.h"
#include "Game/Ui/Game/Party/PtUtil.h"

#include <algorithm>

namespace PtSearchPartyLocal {

// The list and tooltip variants of each text differ only in these style words; Create picks one of
// the pair by m_tooltip.
constexpr uint32_t TEXT_LIST_STYLES = 0x80300, TEXT_TIP_STYLES = 0x300;
constexpr uint32_t DESCRIPTION_LIST_STYLES = 0x2300, DESCRIPTION_TIP_STYLES = 0x300;
constexpr uint32_t ICON_STYLES = 0x300, SELECTION_STYLES = 0x300;
constexpr uint32_t TEXT_MSG_COLOR = 74, TEXTML_MSG_COLOR = 78;
constexpr uint32_t SELECTION_MSG_HOVER = 70, SELECTION_MSG_SELECTED = 71;
constexpr uint32_t NOTIFY_SELECT = 7, NOTIFY_ACTIVATE = 8;
// Bits of the word sent with PT_SEARCH_PARTY_MSG_REFRESH. They combine, so 3 rebuilds both the
// size text and the description, while 0 asks for a whole rebuild.
constexpr uint32_t REFRESH_SIZE = 1, REFRESH_DESCRIPTION = 2;
// A query answered by PtSearchPartyProc alone: it hands the entry object back through result,
// which is how PtSearchPartyGetInfo gets from a frame id to the entry.
constexpr uint32_t INFO_QUERY = 0x7FFFFF22;

constexpr uint32_t STR_NAME = 1222;
constexpr uint32_t STR_DISTRICT_HERE = 52270, STR_DISTRICT_HERE_T2 = 57762;
constexpr uint32_t STR_DISTRICT = 52269, STR_DISTRICT_T2 = 57761, STR_DISTRICT_TIP = 57776;
constexpr uint32_t STR_SIZE_TIP = 57778;
// Rows: the own advertisement or room to spare, exactly full, over the limit; columns:
// no heroes, heroes in the tooltip, heroes in the list.
const uint32_t s_sizeText[3][3] = {{52271, 57787, 57788}, {52272, 57789, 57790}, {52273, 57791, 57792}};
constexpr uint32_t STR_DESCRIPTION_TIP = 57775, STR_DESCRIPTION = 57736;
constexpr uint32_t STR_DESCRIPTION_OWN = 64898, STR_DESCRIPTION_MARKED = 64056, STR_DESCRIPTION_MARKED_ALT = 64057;
constexpr uint32_t STR_PLAIN = 8;
constexpr uint32_t STR_RELATION_BOTH = 57772, STR_RELATION_INVITE = 57770, STR_RELATION_REQUEST = 57771;
constexpr float RELATION_MARGIN = 2, TIP_WIDTH = 320, ICON_HEIGHT = 16, INSET = 2;

// One image list shared by the icons of all rows. It is made when the frame class registers and
// closed when the class unregisters, so no entry owns it.
HFrameImageList s_imageList;
uint32_t s_serial; // entries made so far: equal entries keep the order they came in

// The object behind one frame, either a list row or a tooltip. It keeps the advertisement's id,
// flags and state but none of its texts, which each method reads again through Read. Both forms
// share the text methods; m_tooltip decides which children exist, so code that touches a child
// must cope with one that was never made.
class CPtSearchParty final : public CCtlInstance {
public:
    // Ownership and selection. These pick the text colors in Recolor, and the own flag also
    // changes the size, district and marked description texts.
    uint32_t m_flags = 0; // PT_SEARCH_PARTY_FLAG_*
    // Set only by PT_SEARCH_PARTY_MSG_STATE and used only for the icon. The tooltip's relation
    // text asks the sources for invite and request instead.
    uint32_t m_state = 0; // PT_SEARCH_STATE_*
    uint32_t m_searchId = 0;
    uint32_t m_serial = ++s_serial;
    // Fixed in Create from the style bits. It must be set before any child is created or any text
    // is built, as both depend on it.
    bool m_tooltip = false;

    uint32_t Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Create(uint32_t searchId, uint32_t styles);
    bool Read(PtSearchAd* ad) const;
    void SizeText();
    void Description();
    void Rebuild(bool tooltip);
    void StateIcon();
    void Recolor();
    void Layout(const FrameMsgSize* size);
    FrameVec2 Measure(FrameVec2 maxDims);
    int32_t IconImage() const;
};

// The relation text keeps two units above and below it.
int32_t RelationTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
        return 0;
    }
    // Other messages that come without a frame belong to no window, so they stop here and never
    // reach the default handler.
    if (!hdr->frameId)
        return 0;
    // The border is answered even when no result is wanted; the 1 tells the caller that the
    // message was handled.
    if (hdr->msgId == FRAME_MSG_GET_BORDER) {
        if (result)
            *(FrameRect*)result = FrameRect{0, RELATION_MARGIN, 0, RELATION_MARGIN};
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

// Both checks matter: a missing child is skipped, and a null text leaves the one already on show
// in place.
void SetText(uint32_t text, const char16_t* coded) {
    if (text && coded)
        CtlTextSetCodedText(text, coded);
}

// Builds the children for the chosen form, settles ownership, subscribes to filter changes and
// then fills everything through Rebuild. The order counts: Rebuild looks its children up by code
// and reads the own flag, so both must be ready first.
void CPtSearchParty::Create(uint32_t searchId, uint32_t styles) {
    m_searchId = searchId;
    m_tooltip = (styles & PT_SEARCH_PARTY_STYLE_TOOLTIP) != 0;
    const uint32_t textStyles = m_tooltip ? TEXT_TIP_STYLES : TEXT_LIST_STYLES;
    if (!m_tooltip) {
        CtlImageListImage icon = {s_imageList, 0};
        // Without an image list the icon gets a null parameter, and StateIcon then sends it no
        // image number.
        const uint32_t image = FrameCreate(m_frameId, ICON_STYLES, PT_SEARCH_PARTY_CHILD_ICON, CtlImageListProc,
                                           s_imageList ? &icon : nullptr, u"ImgStatus");
        // Hidden until StateIcon finds a state to show; a new entry has m_state 0.
        FrameShow(image, 0);
        const uint32_t selection = FrameCreate(m_frameId, SELECTION_STYLES, PT_SEARCH_PARTY_CHILD_SELECTION,
                                               GmCtlSelectionProc, nullptr, u"Selection");
        FrameSetDepthLayer(selection, -1);
    }
    FrameCreate(m_frameId, textStyles, PT_SEARCH_PARTY_CHILD_NAME, CtlTextProc, nullptr, u"TxtName");
    // The relation line exists only in the tooltip. A list row tells the same thing with its icon,
    // and Rebuild skips the line when the child is missing.
    if (m_tooltip)
        FrameCreate(m_frameId, TEXT_TIP_STYLES, PT_SEARCH_PARTY_CHILD_RELATION, RelationTextProc, nullptr,
                    u"TxtRelation");
    FrameCreate(m_frameId, textStyles, PT_SEARCH_PARTY_CHILD_SIZE, CtlTextProc, nullptr, u"TxtSize");
    FrameCreate(m_frameId, textStyles, PT_SEARCH_PARTY_CHILD_DISTRICT, CtlTextProc, nullptr, u"TxtDistrict");
    FrameCreate(m_frameId, m_tooltip ? DESCRIPTION_TIP_STYLES : DESCRIPTION_LIST_STYLES,
                PT_SEARCH_PARTY_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, u"TxtDescription");
    // The loop counts on the icon having the lowest child code and the selection the highest. A
    // code in between that has no child in this form is passed over.
    if (!m_tooltip) {
        // The row takes the clicks and the pointer.
        for (int32_t code = PT_SEARCH_PARTY_CHILD_ICON; code <= PT_SEARCH_PARTY_CHILD_SELECTION; ++code)
            if (const uint32_t child = Child(code))
                FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    }
    // An id of 0 is never taken as the own advertisement, even if ownId also returns 0 because
    // there is none.
    if (searchId && searchId == PtSearchGetSources()->ownId())
        m_flags |= PT_SEARCH_PARTY_FLAG_OWN;
    // The description is shown filtered, so it has to be built again when the chat filter changes;
    // PtSearchPartyProc answers this message by calling Description.
    FrameSubscribe(m_frameId, PT_SEARCH_UI_MSG_CHAT_FILTER);
    // Passing true also sets the row's tooltip. In the tooltip itself, Rebuild ignores the
    // argument.
    Rebuild(true);
}

// The one way the methods here reach the advertisement. It looks the record up by id at each call
// and fills the caller's PtSearchAd, so no pointer to the record is held between messages. On
// false the caller's ad is not filled and must not be used.
bool CPtSearchParty::Read(PtSearchAd* ad) const {
    const PartySearchEntry* entry = m_searchId ? PtSearchGetSources()->entry(m_searchId) : nullptr;
    if (!entry) {
        LogMsgAnsi(LOG_ERROR, "PtSearchParty: advertisement %u is gone", m_searchId);
        return false;
    }
    PtSearchReadAd(entry, ad);
    return true;
}

// Chooses one of nine strings from how the advertised party would fit with the own one and whether
// it has heroes. It can run on its own, through the size message or a refresh, because the own
// party's size can change while the advertisement stays the same.
void CPtSearchParty::SizeText() {
    ASSERTMSG(m_searchId, "m_searchId");
    PtSearchAd ad;
    if (!Read(&ad))
        return;
    // Index 0 is the own party, counted with its heroes but without henchmen.
    const uint32_t own = PtUtilGetPartySize(0), limit = PtUtilGetMaxPartySize();
    uint32_t row = 0;
    // With a limit of 8 and an own party of 3, an advertised 4 gives 7 and row 0, 5 gives exactly
    // 8 and row 1, and 6 gives 9 and row 2. The own advertisement stays in row 0, since adding a
    // party to itself would count it twice.
    if (!(m_flags & PT_SEARCH_PARTY_FLAG_OWN) && own + ad.size >= limit)
        row = own + ad.size == limit ? 1 : 2;
    // A party without heroes uses column 0 in both forms, so the third parameter matters only
    // where heroes are mentioned.
    const uint32_t column = !ad.heroes ? 0 : m_tooltip ? 1 : 2;
    const char16_t* text = TextMakeCodedParams(s_sizeText[row][column], {TextParamNumber(PARAM_NUM1, ad.size),
                                                                         TextParamNumber(PARAM_NUM2, limit),
                                                                         TextParamNumber(PARAM_NUM3, ad.heroes)});
    // The tooltip wraps the finished text in a second string, so the same table serves both forms.
    if (m_tooltip)
        text = TextMakeCodedParams(STR_SIZE_TIP, {TextParamCoded(PARAM_SEG1, text)});
    SetText(Child(PT_SEARCH_PARTY_CHILD_SIZE), text);
    FrameRequestResize(m_frameId);
}

// Shows, changes or hides the description. Like SizeText it can be called alone, which lets a
// filter change avoid a whole rebuild.
void CPtSearchParty::Description() {
    PtSearchAd ad;
    const uint32_t description = Child(PT_SEARCH_PARTY_CHILD_DESCRIPTION);
    if (!description || !Read(&ad))
        return;
    const bool marked = (ad.flags & PT_SEARCH_AD_FLAG_ALT) != 0;
    // An empty description hides its child, which then takes no height in Measure. A marked
    // advertisement is shown even when empty, because its surrounding string carries the mark.
    if (!ad.text[0] && !marked) {
        FrameShow(description, 0);
        return;
    }
    const PtSearchSources* src = PtSearchGetSources();
    // The filter's return value is not used: it works on the text in the local ad. It has to run
    // before the text goes into a coded string, or the unfiltered words would be shown.
    src->chatFilter(ad.text, src->chatFilterLevel());
    const char16_t* text =
        TextMakeCodedParams(m_tooltip ? STR_DESCRIPTION_TIP : STR_DESCRIPTION, {TextParamText(PARAM_STR1, ad.text)});
    // The text is built in two layers: the inner string holds the description, the outer one
    // carries the mark. Unmarked text goes through the plain outer string, so one call serves each
    // case.
    uint32_t frame = STR_PLAIN;
    if (marked)
        frame = (m_flags & PT_SEARCH_PARTY_FLAG_OWN) ? STR_DESCRIPTION_OWN
                : src->altMode()                     ? STR_DESCRIPTION_MARKED_ALT
                                                     : STR_DESCRIPTION_MARKED;
    CtlTextMlSetCodedText(description, TextMakeCodedParams(frame, {TextParamCoded(PARAM_SEG1, text)}));
    FrameShow(description, 1);
    FrameRequestResize(m_frameId);
}

// Brings the whole entry up to date. It builds the name, district and relation texts itself and
// leaves the rest to the methods that can also run alone. If the advertisement is gone it returns
// at once, so the texts, icon, colors and tooltip all stay as they were.
void CPtSearchParty::Rebuild(bool tooltip) {
    PtSearchAd ad;
    if (!Read(&ad))
        return;
    const PtSearchSources* src = PtSearchGetSources();
    // A level of 0 is passed on as -1, so a missing level does not go out as a real level of 0.
    const int32_t level = ad.level ? (int32_t)ad.level : -1;
    SetText(Child(PT_SEARCH_PARTY_CHILD_NAME),
            TextMakeCodedParams(
                STR_NAME, {TextParamCoded(PARAM_SEG1, GmPosseRosterProfessionText(ad.primary, ad.secondary, level)),
                           TextParamText(PARAM_STR2, ad.name)}));

    const bool territory2 = PtUtilIsTerritory2();
    // The "here" wording needs both the district number and the language to match, since the same
    // number under another language is a different district. The own advertisement never gets it.
    const bool here = !(m_flags & PT_SEARCH_PARTY_FLAG_OWN) && (int32_t)ad.district == src->district() &&
                      ad.language == src->districtLanguage();
    const uint32_t district =
        here ? (territory2 ? STR_DISTRICT_HERE_T2 : STR_DISTRICT_HERE) : (territory2 ? STR_DISTRICT_T2 : STR_DISTRICT);
    const char16_t* text = TextMakeCodedParams(
        district, {TextParamCoded(PARAM_SEG1, TextMakeCoded(src->languageName(ad.language, m_tooltip))),
                   TextParamNumber(PARAM_NUM1, ad.district)});
    if (m_tooltip)
        text = TextMakeCodedParams(STR_DISTRICT_TIP, {TextParamCoded(PARAM_SEG1, text)});
    SetText(Child(PT_SEARCH_PARTY_CHILD_DISTRICT), text);

    // List rows have no such child and skip this block.
    if (const uint32_t relation = Child(PT_SEARCH_PARTY_CHILD_RELATION)) {
        const bool invite = src->invite(m_searchId), request = src->request(m_searchId);
        // With neither relation the old text is left in the control and the line is just hidden,
        // so Layout and Measure give it no room.
        if (invite || request) {
            const uint32_t id = invite && request ? STR_RELATION_BOTH
                                : invite          ? STR_RELATION_INVITE
                                                  : STR_RELATION_REQUEST;
            SetText(relation, TextMakeCodedParams(id, {TextParamText(PARAM_STR1, ad.name)}));
        }
        FrameShow(relation, invite || request ? 1 : 0);
    }
    // SizeText and Description read the advertisement again on their own, which is why no ad is
    // passed to them.
    SizeText();
    Description();
    StateIcon();
    Recolor();
    // Only a row sets a tooltip; the tooltip runs the same procedure, and without this check it
    // would try to give itself one. The parameter is the address of the id, the form
    // FRAME_MSG_CREATE expects, sent with its size.
    if (tooltip && !m_tooltip) {
        const uint32_t searchId = m_searchId;
        FrameSetTooltip(m_frameId, PT_SEARCH_PARTY_STYLE_TOOLTIP, PtSearchPartyProc, (void*)&searchId,
                        sizeof(searchId));
    }
    FrameInvalidateLayout(m_frameId);
    FrameRequestResize(m_frameId);
}

// Turns the state into an image number in the shared list, or -1 for no icon. The full mask is a
// case of its own, so invite and request together get their own picture instead of one hiding the
// other.
int32_t CPtSearchParty::IconImage() const {
    switch (m_state & PT_SEARCH_STATE_ALL) {
        case PT_SEARCH_STATE_ALL:
            return 2;
        case PT_SEARCH_STATE_INVITE:
            return 0;
        case PT_SEARCH_STATE_REQUEST:
            return 1;
        default:
            return -1;
    }
}

// The image is sent before the icon is shown, so an icon that was hidden does not appear with its
// earlier picture.
void CPtSearchParty::StateIcon() {
    const uint32_t icon = Child(PT_SEARCH_PARTY_CHILD_ICON);
    if (!icon)
        return;
    const int32_t image = IconImage();
    if (image >= 0 && s_imageList)
        FrameSendMessage(icon, 72, (void*)(uintptr_t)image, nullptr);
    FrameShow(icon, image >= 0 ? 1 : 0);
}

// Picks one of four colors from the selected and own flags and sends it to the four texts. It must
// be called after either flag changes, because the controls do not watch the flags. The tooltip
// keeps the controls' own colors.
void CPtSearchParty::Recolor() {
    if (m_tooltip)
        return;
    const bool own = (m_flags & PT_SEARCH_PARTY_FLAG_OWN) != 0;
    const uint32_t color = (m_flags & PT_SEARCH_PARTY_FLAG_SELECTED)
                               ? (own ? PT_SEARCH_COLOR_OWN_SELECTED : PT_SEARCH_COLOR_SELECTED)
                               : (own ? PT_SEARCH_COLOR_OWN : PT_SEARCH_COLOR);
    for (int32_t code : {PT_SEARCH_PARTY_CHILD_NAME, PT_SEARCH_PARTY_CHILD_SIZE, PT_SEARCH_PARTY_CHILD_DISTRICT})
        CtlSendMsgValue(Child(code), TEXT_MSG_COLOR, color);
    // The description is a different control from the other three and takes its color under
    // another message number.
    CtlSendMsgValue(Child(PT_SEARCH_PARTY_CHILD_DESCRIPTION), TEXTML_MSG_COLOR, color);
}

// A missing or hidden child measures as nothing, so callers can add up sizes without testing each
// child.
FrameVec2 Fit(uint32_t frame, FrameVec2 room) {
    return frame && FrameIsShown(frame) ? FrameCalcFitDims(frame, room) : FrameVec2{0, 0};
}

// The tooltip's lines from top to bottom. Layout and Measure both walk this table, so the measured
// height covers the same lines that are placed.
const int32_t s_tipOrder[] = {PT_SEARCH_PARTY_CHILD_NAME, PT_SEARCH_PARTY_CHILD_RELATION, PT_SEARCH_PARTY_CHILD_SIZE,
                              PT_SEARCH_PARTY_CHILD_DISTRICT, PT_SEARCH_PARTY_CHILD_DESCRIPTION};

// Places the children for the given size: a stack of lines in the tooltip, fixed columns in a row.
void CPtSearchParty::Layout(const FrameMsgSize* size) {
    const float w = size->width, h = size->height;
    if (m_tooltip) {
        // A column from the top; y counts up from the lower edge.
        float y = h;
        for (int32_t code : s_tipOrder) {
            const uint32_t child = Child(code);
            if (!child || !FrameIsShown(child))
                continue;
            const FrameVec2 dims = FrameCalcFitDims(child, FrameVec2{w, 0});
            // The height comes off before the move because a frame is placed by its lower edge. In
            // a tooltip 60 high, a first line of 20 sits at y 40 and a second of 16 at y 24.
            y -= dims.y;
            FrameMove(child, FrameVec2{0, y}, FrameVec2{w, dims.y});
        }
        return;
    }
    // Clamped at zero, so a row narrower or lower than the two insets never gives the highlight a
    // negative size.
    FrameMove(Child(PT_SEARCH_PARTY_CHILD_SELECTION), FrameVec2{INSET, INSET},
              FrameVec2{std::max(0.0f, w - 2 * INSET), std::max(0.0f, h - 2 * INSET)});
    // The columns keep their places whether or not the icon shows.
    float x = INSET;
    FrameMove(Child(PT_SEARCH_PARTY_CHILD_ICON), FrameVec2{x, (h - ICON_HEIGHT) / 2},
              FrameVec2{PT_SEARCH_COLUMN_ICON, ICON_HEIGHT});
    x += PT_SEARCH_COLUMN_ICON + PT_SEARCH_COLUMN_GAP;
    const struct {
        int32_t code;
        float width;
    } columns[] = {{PT_SEARCH_PARTY_CHILD_NAME, PT_SEARCH_COLUMN_NAME},
                   {PT_SEARCH_PARTY_CHILD_SIZE, PT_SEARCH_COLUMN_SIZE},
                   {PT_SEARCH_PARTY_CHILD_DISTRICT, PT_SEARCH_COLUMN_DISTRICT},
                   {PT_SEARCH_PARTY_CHILD_DESCRIPTION, 0}};
    for (const auto& column : columns) {
        const float width = column.width ? column.width : std::max(0.0f, w - INSET - x);
        const uint32_t child = Child(column.code);
        const FrameVec2 dims = Fit(child, FrameVec2{width, 0});
        // Each text is centered on its own height: in a row 24 high, a text of 14 starts at y 5.
        if (child)
            FrameMove(child, FrameVec2{x, (h - dims.y) / 2}, FrameVec2{width, dims.y});
        // The position moves on even if the child is missing or hidden, so later columns do not
        // shift.
        x += width + PT_SEARCH_COLUMN_GAP;
    }
}

// Answers the size query without moving anything. The tooltip reports its widest line and the sum
// of the heights; a row takes the width offered and the height of its tallest text.
FrameVec2 CPtSearchParty::Measure(FrameVec2 maxDims) {
    if (m_tooltip) {
        // The tooltip's width is capped at 320: an offer of 200 measures at 200, while 500, or 0
        // for no limit, measures at 320.
        const float width = maxDims.x > 0 ? std::min(maxDims.x, TIP_WIDTH) : TIP_WIDTH;
        FrameVec2 out = {0, 0};
        for (int32_t code : s_tipOrder) {
            const FrameVec2 dims = Fit(Child(code), FrameVec2{width, 0});
            out.x = std::max(out.x, dims.x);
            out.y += dims.y;
        }
        return out;
    }
    // The four gaps follow the icon, name, size and district, so this is the x at which Layout
    // starts the description. A change to the columns there has to be made here too.
    const float fixed = INSET + PT_SEARCH_COLUMN_ICON + PT_SEARCH_COLUMN_NAME + PT_SEARCH_COLUMN_SIZE +
                        PT_SEARCH_COLUMN_DISTRICT + 4 * PT_SEARCH_COLUMN_GAP;
    // The description wraps to the room left over, so that width decides its height. With no
    // limit, or too little room, 100 is used.
    const float rest = maxDims.x > fixed + INSET ? maxDims.x - fixed - INSET : 100;
    float height = ICON_HEIGHT;
    for (int32_t code : {PT_SEARCH_PARTY_CHILD_NAME, PT_SEARCH_PARTY_CHILD_SIZE, PT_SEARCH_PARTY_CHILD_DISTRICT})
        height = std::max(height, Fit(Child(code), FrameVec2{PT_SEARCH_COLUMN_NAME, 0}).y);
    height = std::max(height, Fit(Child(PT_SEARCH_PARTY_CHILD_DESCRIPTION), FrameVec2{rest, 0}).y);
    // The icon height is the least a row can have, so with the insets a row is at least 20 high.
    return FrameVec2{maxDims.x > 0 ? maxDims.x : fixed + rest + INSET, height + 2 * INSET};
}

// Only button 0 pressed inside the row counts. One press sends the parent one notification,
// activate or select and never both, so a parent that wants an activated row selected must do that
// itself.
void MouseDown(uint32_t row, const FrameMsgMouse* mouse) {
    if (!mouse || mouse->button != 0 || !mouse->inside)
        return;
    FrameNotifyParent(row, (mouse->flag & 1) ? NOTIFY_ACTIVATE : NOTIFY_SELECT, nullptr, nullptr);
}

} // namespace PtSearchPartyLocal

using namespace PtSearchPartyLocal;

// Copies the entry's fields out for the caller. It returns false and leaves info untouched for a
// null info, a bad frame, or a frame that does not answer the query.
bool PtSearchPartyGetInfo(uint32_t frameId, PtSearchPartyInfo* info) {
    if (!info || !FrameIsValid(frameId))
        return false;
    const CPtSearchParty* entry = nullptr;
    // The pointer starts as null and is used only within this call, as the entry goes away with
    // its frame.
    FrameSendMessage(frameId, INFO_QUERY, nullptr, &entry);
    if (!entry)
        return false;
    *info = {entry->m_searchId, entry->m_flags, entry->m_state, entry->IconImage(), entry->m_serial};
    return true;
}

// Serves the class messages first, as they concern the shared image list and no entry, and then
// the messages of one frame. Cases that break go on to FrameDefProc; cases that return have dealt
// with the message fully.
int32_t PtSearchPartyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER: {
            ASSERTMSG(!s_imageList, "!s_imageList");
            // A second registration keeps the list already made; replacing it would lose the first
            // handle.
            if (s_imageList)
                return 0;
            char16_t path[16];
            FileIdToPath(path, PT_SEARCH_ICON_ART);
            s_imageList = FrameImageListCreateFromArt(2, 7, 0, ImgDims{32, 16}, ImgDims{128, 16}, path, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTER:
            HandleCloseSafe(s_imageList);
            s_imageList = nullptr;
            return 0;
        default:
            break;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return FrameDefProc(hdr, msg, result);
    // On create there is no object to find yet. For other messages the lookup may give null, so
    // each case tests entry.
    CPtSearchParty* entry =
        hdr->msgId == FRAME_MSG_CREATE ? nullptr : static_cast<CPtSearchParty*>(CtlInstanceFind(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            entry = CtlInstanceCreate<CPtSearchParty>(hdr);
            // The create parameter is the address of the id and not the id itself, so it is
            // followed once more. PtSearchRow differs here: it takes the value directly.
            const uint32_t* searchId = msg ? *(const uint32_t* const*)msg : nullptr;
            ASSERTMSG(searchId, "msg.createParam");
            if (entry)
                entry->Create(searchId ? *searchId : 0, hdr->styles);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The object is gone after this call, so nothing past this point may use entry.
            CtlInstanceDestroy<CPtSearchParty>(hdr);
            break;
        case FRAME_MSG_SIZE:
            if (entry && msg)
                entry->Layout((const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // Returning 1 keeps the default handler from replacing the answer.
            if (entry && calc && calc->answer) {
                *calc->answer = entry->Measure(calc->maxDims);
                return 1;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // The tooltip has no selection and takes no clicks, so both mouse cases leave it to
            // the default handler.
            if (entry && !entry->m_tooltip)
                MouseDown(frameId, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_HOVER:
            if (entry && !entry->m_tooltip)
                FrameSendMessage(entry->Child(PT_SEARCH_PARTY_CHILD_SELECTION), SELECTION_MSG_HOVER, msg, nullptr);
            break;
        case INFO_QUERY:
            if (result)
                *(const CPtSearchParty**)result = entry;
            return 0;
        case PT_SEARCH_PARTY_MSG_DESELECT:
        case PT_SEARCH_PARTY_MSG_SELECT:
            if (entry) {
                const bool on = hdr->msgId == PT_SEARCH_PARTY_MSG_SELECT;
                // The flag is updated before Recolor reads it. The highlight is told separately,
                // as it draws its own state.
                entry->m_flags = on ? entry->m_flags | PT_SEARCH_PARTY_FLAG_SELECTED
                                    : entry->m_flags & ~PT_SEARCH_PARTY_FLAG_SELECTED;
                FrameSendMessage(entry->Child(PT_SEARCH_PARTY_CHILD_SELECTION), SELECTION_MSG_SELECTED,
                                 (void*)(uintptr_t)(on ? 1 : 0), nullptr);
                entry->Recolor();
            }
            return 0;
        case PT_SEARCH_PARTY_MSG_SIZE_TEXT:
            if (entry)
                entry->SizeText();
            return 0;
        case PT_SEARCH_PARTY_MSG_OWN:
            if (entry) {
                // A null msg counts as not own. The size, district and description texts read this
                // flag the next time they are built.
                const bool own = msg && *(const uint32_t*)msg;
                entry->m_flags =
                    own ? entry->m_flags | PT_SEARCH_PARTY_FLAG_OWN : entry->m_flags & ~PT_SEARCH_PARTY_FLAG_OWN;
                entry->Recolor();
            }
            return 0;
        case PT_SEARCH_PARTY_MSG_REBUILD:
            if (entry)
                entry->Rebuild(true);
            return 0;
        case PT_SEARCH_PARTY_MSG_STATE:
            if (entry && msg) {
                const uint32_t* words = (const uint32_t*)msg;
                // The first word holds the bits to set and the second the bits to clear. Clearing
                // comes first, so a bit named in both ends up set; words of request and invite
                // turn an invite into a request, and bits outside the mask are dropped.
                entry->m_state = ((entry->m_state & ~words[1]) | words[0]) & PT_SEARCH_STATE_ALL;
                entry->StateIcon();
            }
            return 0;
        case PT_SEARCH_PARTY_MSG_REFRESH:
            if (entry) {
                const uint32_t bits = msg ? *(const uint32_t*)msg : 0;
                // Without bits, or without a msg, everything is rebuilt but the tooltip set
                // earlier is left alone. The two tests below then find nothing to do.
                if (!bits)
                    entry->Rebuild(false);
                if (bits & REFRESH_SIZE)
                    entry->SizeText();
                if (bits & REFRESH_DESCRIPTION)
                    entry->Description();
            }
            return 0;
        case PT_SEARCH_UI_MSG_CHAT_FILTER:
            if (entry)
                entry->Description();
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
