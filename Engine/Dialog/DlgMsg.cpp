// DlgMsg: the message dialog: children chosen by the dialog's styles, its layout and
// natural size from one sequence of margin placements, the labels and the check box
// reached through the dialog's own messages, and closing by notification.
//
// Layout and sizing run the same placements, so the size a dialog asks for is the size
// in which its own layout places everything without scrolling its text: the button row
// across the bottom, the check box above it, the icon in a column at the upper left and
// the text beside the icon. The widths of what lies beside the icon column are counted
// from the dialog's left edge (the column included), so a long text measured at one
// width is laid out at that width again.
#include "Engine/Dialog/DlgMsg.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>

namespace {

constexpr uint32_t DIALOG_STYLES = FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;                       // 0x30
constexpr uint32_t PARENT_SIZING = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;     // 0x300
constexpr uint32_t TEXT_VIEW_STYLES = (uint32_t)CTL_VIEW_STYLE_SCROLL_ON_RIGHT | PARENT_SIZING; // 0x20300
constexpr uint32_t CHECK_BOX_STYLES = (uint32_t)CTL_BTN_STYLE_CHECKBOX | PARENT_SIZING;         // 0x8300
// The buttons' styles: wide (4.5 x their height), without a box, relayout and resize of
// the dialog, and the keys that click them.
constexpr uint32_t BTN_BASE = 0x220300;
constexpr uint32_t BTN_DEFAULT = BTN_BASE | CTL_BTN_STYLE_DEFAULT;                     // 0x224300
constexpr uint32_t BTN_CANCEL = BTN_BASE | CTL_BTN_STYLE_CANCEL;                       // 0x222300
constexpr uint32_t BTN_ONLY = BTN_BASE | CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_CANCEL; // 0x226300

// Dialog messages.
enum : uint32_t {
    MSG_CHILD_PROCS = 70,
    MSG_IS_CHECKED = 71,
    MSG_SET_TEXT = 72,
    MSG_SET_CHECKED = 74,
    MSG_SET_ICON = 79,
};
// The text control's link notification and the check box's state notifications.
constexpr uint32_t NOTIFY_CLICKED = FRAME_NOTIFY_EX;
constexpr uint32_t NOTIFY_TEXT_LINK = 7;
constexpr uint32_t NOTIFY_BOX_CHECKED = 7;
constexpr uint32_t NOTIFY_BOX_CLEARED = 8;
// Messages of the controls the dialog sends on.
constexpr uint32_t BTN_MSG_SET_CHECKED = 71;
constexpr uint32_t BTN_MSG_CHECKED = 72;
constexpr uint32_t IMG_MSG_SET_IMAGE = 72;

// The label messages 73 and 75 to 78, by child code.
struct LabelMessage {
    uint32_t msgId;
    int32_t childCode;
};
constexpr LabelMessage LABEL_MESSAGES[] = {
    {73, DLG_MSG_CHILD_CANCEL}, {75, DLG_MSG_CHILD_CHECK}, {76, DLG_MSG_CHILD_NO},
    {77, DLG_MSG_CHILD_OK},     {78, DLG_MSG_CHILD_YES},
};

// The close id of each button that closes the dialog.
struct CloseId {
    int32_t childCode;
    uint32_t notifyId;
};
constexpr CloseId CLOSE_IDS[] = {
    {DLG_MSG_CHILD_CANCEL, DLG_MSG_NOTIFY_CANCEL},
    {DLG_MSG_CHILD_NO, DLG_MSG_NOTIFY_NO},
    {DLG_MSG_CHILD_OK, DLG_MSG_NOTIFY_OK},
    {DLG_MSG_CHILD_YES, DLG_MSG_NOTIFY_YES},
};

// The buttons a style word brings, in creation order.
struct ButtonSpec {
    int32_t childCode;
    uint32_t styles;
};
struct ButtonRow {
    uint32_t mask; // the style bits that must all be set (0: the row of last resort)
    ButtonSpec buttons[3];
    unsigned count;
};
constexpr ButtonRow BUTTON_ROWS[] = {
    {DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL,
     {{DLG_MSG_CHILD_OK, BTN_DEFAULT}, {DLG_MSG_CHILD_CANCEL, BTN_CANCEL}},
     2},
    {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL,
     {{DLG_MSG_CHILD_YES, BTN_DEFAULT}, {DLG_MSG_CHILD_NO, BTN_BASE}, {DLG_MSG_CHILD_CANCEL, BTN_CANCEL}},
     3},
    {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO,
     {{DLG_MSG_CHILD_YES, BTN_DEFAULT}, {DLG_MSG_CHILD_NO, BTN_CANCEL}},
     2},
    {DLG_MSG_STYLE_BTN_OK, {{DLG_MSG_CHILD_OK, BTN_ONLY}}, 1},
    {0, {{DLG_MSG_CHILD_CANCEL, BTN_ONLY}}, 1},
};

const ButtonRow& ButtonsFor(uint32_t styles) {
    for (const ButtonRow& row : BUTTON_ROWS)
        if ((styles & row.mask) == row.mask)
            return row;
    return BUTTON_ROWS[sizeof(BUTTON_ROWS) / sizeof(BUTTON_ROWS[0]) - 1];
}

// The index of the list's image an icon style shows.
uint32_t IconIndex(uint32_t styles) {
    if (styles & DLG_MSG_STYLE_ICON_IMAGE2)
        return 2;
    return (styles & DLG_MSG_STYLE_ICON_IMAGE0) ? 0 : 1;
}

HFrameImageList s_imageList; // one handle of the dialogs' own, or null

// ---- layout ---------------------------------------------------------------------------------------

// Layout sizes in UI units.
constexpr float BUTTON_MIN_WIDTH = 120;
constexpr float ICON_SIZE = 56;
constexpr float ICON_GAP = 10;
constexpr float CHECK_GAP_BELOW = 10;
constexpr float CHECK_GAP_ABOVE = 16;
constexpr float NO_CHECK_GAP = 14;
constexpr float TEXT_GAP_TOP = 10;
constexpr float TEXT_GAP_RIGHT = 20; // with an icon
constexpr float DESIRED_WIDTH = 360;
constexpr float DESIRED_WIDTH_WIDE = 560;
constexpr float DESIRED_ICON_EXTRA = 40;
constexpr float MIN_WIDTH = 330;
constexpr float MIN_HEIGHT = 130;

constexpr uint32_t PLACE_BUTTON = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H; // 0x89
constexpr uint32_t PLACE_ICON = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H;       // 0x94
constexpr uint32_t PLACE_CHECK = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V;   // 0x105
constexpr uint32_t PLACE_TEXT = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_V;       // 0x114

float Width(const FrameRect& r) {
    return r.right - r.left;
}

// One run of the placements: applied to the children (message 51) or only measured
// (message 52). Either way it counts the dims the placements occupy.
class CArrange {
public:
    CArrange(uint32_t dialog, const FrameRect& margins, bool apply)
        : m_dialog(dialog), m_margins(margins), m_startWidth(Width(margins)), m_apply(apply) {}

    FrameVec2 Run(uint32_t styles) {
        // 1. The button row across the bottom, right to left.
        FrameRect row = m_margins;
        FrameVec2 rowDims = {0, 0};
        for (int32_t code : {DLG_MSG_CHILD_CANCEL, DLG_MSG_CHILD_OK, DLG_MSG_CHILD_NO, DLG_MSG_CHILD_YES}) {
            const uint32_t button = FrameGetChild(m_dialog, code);
            if (!button)
                continue;
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
            Place(button, PLACE_BUTTON, &row, &params);
            rowDims.x += params.placedWidth;
            rowDims.y = std::max(rowDims.y, params.placedHeight);
        }
        FrameMarginsConsume(rowDims.y, FRAME_MARGINS_BOTTOM, &m_margins, &m_occupied);
        // 2. The icon's column at the upper left.
        if (const uint32_t icon = FrameGetChild(m_dialog, DLG_MSG_CHILD_ICON)) {
            FrameMarginsParams params = {
                FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, ICON_SIZE, ICON_SIZE, 0, 0, 0, 0};
            Place(icon, PLACE_ICON, &m_margins, &params);
            Occupy(PLACE_ICON, params);
            FrameMarginsConsume(ICON_GAP, FRAME_MARGINS_LEFT, &m_margins, &m_occupied);
        }
        // 3. The check box above the buttons.
        if (const uint32_t check = FrameGetChild(m_dialog, DLG_MSG_CHILD_CHECK)) {
            FrameMarginsConsume(CHECK_GAP_BELOW, FRAME_MARGINS_BOTTOM, &m_margins, &m_occupied);
            FrameMarginsParams params = {};
            Place(check, PLACE_CHECK, &m_margins, &params);
            Occupy(PLACE_CHECK, params);
            FrameMarginsConsume(CHECK_GAP_ABOVE, FRAME_MARGINS_BOTTOM, &m_margins, &m_occupied);
        } else {
            FrameMarginsConsume(NO_CHECK_GAP, FRAME_MARGINS_BOTTOM, &m_margins, &m_occupied);
        }
        // 4. The text's gaps, 5. the text in what remains.
        FrameMarginsConsume(TEXT_GAP_TOP, FRAME_MARGINS_TOP, &m_margins, &m_occupied);
        if (styles & DLG_MSG_STYLE_ICON_MASK)
            FrameMarginsConsume(TEXT_GAP_RIGHT, FRAME_MARGINS_RIGHT, &m_margins, &m_occupied);
        if (const uint32_t text = FrameGetChild(m_dialog, DLG_MSG_CHILD_TEXT)) {
            FrameMarginsParams params = {};
            Place(text, PLACE_TEXT, &m_margins, &params);
            Occupy(PLACE_TEXT, params);
        }
        m_occupied.x = std::max(m_occupied.x, rowDims.x); // the row spans the dialog
        return m_occupied;
    }

private:
    void Place(uint32_t child, uint32_t flags, FrameRect* margins, FrameMarginsParams* params) {
        m_before = Width(*margins);
        if (m_apply)
            FrameSetMargins(child, flags, margins, params);
        else
            FrameCalcMargins(child, flags, margins, nullptr, params);
    }
    // Consumed extents add up; a placement that consumes nothing across occupies its
    // own extent from the dialog's left edge, the space consumed beside it included.
    void Occupy(uint32_t flags, const FrameMarginsParams& params) {
        if (flags & FRAME_MARGINS_CONSUME_H)
            m_occupied.x += params.placedWidth;
        else
            m_occupied.x = std::max(m_occupied.x, m_startWidth - m_before + params.placedWidth);
        if (flags & FRAME_MARGINS_CONSUME_V)
            m_occupied.y += params.placedHeight;
        else
            m_occupied.y = std::max(m_occupied.y, params.placedHeight);
    }

    uint32_t m_dialog;
    FrameRect m_margins;
    float m_startWidth;
    bool m_apply;
    float m_before = 0; // the margins' width before the last placement
    FrameVec2 m_occupied = {0, 0};
};

// ---- creation and messages --------------------------------------------------------------------------

void CreateChildren(uint32_t dialog, uint32_t styles, const DlgMsgCreate* create) {
    const bool hasIcon = styles & DLG_MSG_STYLE_ICON_MASK;
    uint32_t icon = 0;
    if (hasIcon)
        icon = FrameCreate(dialog, 0, DLG_MSG_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    CtlViewFrameRecord content = {0, CtlTextMlProc, nullptr};
    const uint32_t text = FrameCreate(dialog, TEXT_VIEW_STYLES, DLG_MSG_CHILD_TEXT, CtlViewProc, &content, nullptr);
    const ButtonRow& row = ButtonsFor(styles);
    for (unsigned i = 0; i < row.count; ++i)
        FrameCreate(dialog, row.buttons[i].styles, row.buttons[i].childCode, CtlBtnProc, nullptr, nullptr);
    if (styles & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(dialog, CHECK_BOX_STYLES, DLG_MSG_CHILD_CHECK, CtlBtnProc, nullptr, nullptr);
    if (create && create->codedText)
        CtlTextMlSetCodedText(text, create->codedText);
    if (icon && s_imageList) {
        CtlImgImage image = {};
        image.material = FrameImageListGetImage(s_imageList, IconIndex(styles), &image.texSize, &image.texPos);
        const ImgDims dims = FrameImageListGetImageDims(s_imageList);
        image.dims = FrameVec2{(float)dims.x, (float)dims.y};
        FrameSendMessage(icon, IMG_MSG_SET_IMAGE, &image, nullptr);
        HandleCloseSafe(image.material); // the icon holds its own
    }
}

// Message 10: the chain above the dialog may give procedures for its buttons and text.
void SubclassChildren(uint32_t dialog) {
    DlgMsgChildProcs procs = {};
    FrameSendMessage(dialog, MSG_CHILD_PROCS, nullptr, &procs);
    if (!FrameIsValid(dialog))
        return;
    if (procs.buttonProc)
        for (int32_t code = DLG_MSG_CHILD_CANCEL; code <= DLG_MSG_CHILD_YES; ++code)
            if (const uint32_t button = FrameGetChild(dialog, code))
                FrameSubclass(button, procs.buttonProc, 0);
    if (procs.textProc)
        if (const uint32_t text = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT))
            FrameSubclass(text, procs.textProc, 0);
}

// Message 46; true when the notification was the dialog's own business.
bool Notify(uint32_t dialog, const FrameMsgNotify* n) {
    if (n->notifyId == NOTIFY_CLICKED)
        for (const CloseId& close : CLOSE_IDS)
            if (close.childCode == n->childCode) {
                DlgMsgClose(dialog, close.notifyId, nullptr);
                return true;
            }
    if (n->childCode == DLG_MSG_CHILD_TEXT && n->notifyId == NOTIFY_TEXT_LINK) {
        DlgMsgClose(dialog, DLG_MSG_NOTIFY_LINK, n->notifyData);
        return true;
    }
    if (n->childCode == DLG_MSG_CHILD_CHECK &&
        (n->notifyId == NOTIFY_BOX_CHECKED || n->notifyId == NOTIFY_BOX_CLEARED)) {
        FrameNotifyParent(dialog, DLG_MSG_NOTIFY_CHECK, (void*)(uintptr_t)(n->notifyId == NOTIFY_BOX_CHECKED), nullptr);
        return true;
    }
    return false;
}

// The check box of a dialog that has one; the refusal is reported otherwise.
uint32_t CheckBox(const FrameMsgHdr* hdr) {
    if (!(hdr->styles & DLG_MSG_STYLE_BTN_CHECK)) {
        ErrAssertFailed("style & DLG_MSG_STYLE_BTN_CHECK", __FILE__, __LINE__);
        return 0;
    }
    return FrameGetChild(hdr->frameId, DLG_MSG_CHILD_CHECK);
}

// The child a message goes on to, reported by name when the dialog lacks it.
uint32_t Child(uint32_t dialog, int32_t childCode, const char* name) {
    const uint32_t child = FrameGetChild(dialog, childCode);
    if (!child)
        ErrAssertFailed(name, __FILE__, __LINE__);
    return child;
}

} // namespace

int32_t DlgMsgProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = CtlDefDlgProc;
            if (query->styles)
                *query->styles |= DIALOG_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE:
            CreateChildren(dialog, hdr->styles, *(const DlgMsgCreate* const*)msg);
            break;
        case FRAME_MSG_CREATED:
            SubclassChildren(dialog);
            if (!FrameIsValid(dialog))
                return 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (Notify(dialog, (const FrameMsgNotify*)msg))
                return 0; // the dialog may be gone
            break;
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            CArrange(dialog, FrameRect{0, 0, size->width, size->height}, true).Run(hdr->styles);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            float width = (hdr->styles & DLG_MSG_STYLE_WIDE) ? DESIRED_WIDTH_WIDE : DESIRED_WIDTH;
            if (hdr->styles & DLG_MSG_STYLE_ICON_MASK)
                width += DESIRED_ICON_EXTRA;
            const FrameVec2 occupied =
                CArrange(dialog, FrameRect{0, 0, width, calc->maxDims.y}, false).Run(hdr->styles);
            if (calc->answer)
                *calc->answer = FrameVec2{std::max(occupied.x, MIN_WIDTH), std::max(occupied.y, MIN_HEIGHT)};
            return 0;
        }
        case MSG_IS_CHECKED: {
            ASSERTMSG(result, "isChecked");
            const uint32_t check = CheckBox(hdr);
            if (result && check)
                *(uint32_t*)result = CtlQueryMsg(check, BTN_MSG_CHECKED);
            return 0;
        }
        case MSG_SET_TEXT:
            if (const uint32_t text = Child(dialog, DLG_MSG_CHILD_TEXT, "textId"))
                CtlTextMlSetCodedText(text, (const char16_t*)msg);
            FrameInvalidateContent(dialog);
            return 0;
        case MSG_SET_CHECKED:
            if (const uint32_t check = CheckBox(hdr))
                CtlSendMsgValue(check, BTN_MSG_SET_CHECKED, (uintptr_t)msg);
            return 0;
        case MSG_SET_ICON:
            if (const uint32_t icon = Child(dialog, DLG_MSG_CHILD_ICON, "iconId"))
                FrameSendMessage(icon, IMG_MSG_SET_IMAGE, msg, nullptr);
            return 0;
        default:
            for (const LabelMessage& label : LABEL_MESSAGES)
                if (label.msgId == hdr->msgId) {
                    DlgMsgSetButtonText(dialog, label.childCode, (const char16_t*)msg);
                    return 0;
                }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

void DlgMsgSetButtonText(uint32_t frameId, int32_t childCode, const char16_t* codedText) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(codedText, "codedText");
    if (!frameId || !codedText)
        return;
    if (const uint32_t button = Child(frameId, childCode, "buttonId"))
        CtlBtnSetCodedText(button, codedText);
}

void DlgMsgClose(uint32_t frameId, uint32_t notifyId, void* data) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId)
        return;
    FrameNotifyParent(frameId, notifyId, data, nullptr);
    // The parent may have destroyed the dialog already.
    if (FrameIsValid(frameId) && !FrameIsDestroying(frameId) && !FrameTestStyles(frameId, DLG_MSG_STYLE_KEEP))
        FrameDestroy(frameId);
}

void DlgMsgSetImageList(HFrameImageList imageList) {
    ASSERTMSG(imageList, "imageList");
    if (!imageList)
        return;
    HFrameImageList previous = s_imageList;
    s_imageList = (HFrameImageList)HandleDuplicate(imageList);
    HandleCloseSafe(previous);
}

void DlgMsgReleaseImageList() {
    HandleCloseSafe(s_imageList);
    s_imageList = nullptr;
}
