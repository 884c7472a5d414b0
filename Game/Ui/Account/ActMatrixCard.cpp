// ActMatrixCard: the matrix-card and one-time code dialogs of the login frame (see
// ActMatrixCard.h).
//
// The card's challenge cells come from the server: each is checked against the card's
// 81 cells before it marks anything. The answer and the code live only in the controls
// and in buffers wiped after use.
#include "Game/Ui/Account/ActMatrixCard.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"

#include <algorithm>
#include <cstring>

namespace {

// 10 x 10 = 100 list items, one label row and one label column around the 9 x 9 card. Item 0, the
// corner, gets no label and stays plain.
constexpr unsigned MATRIX_CELLS = MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT;
constexpr unsigned CARD_SIDE = 9; // rows and columns of the printed card
constexpr uint32_t MATRIX_CELL_STYLES = 0x100;
constexpr uint32_t MATRIX_CELL_TEXT_STYLES = 0x24080;
constexpr uint32_t MATRIX_EDIT_STYLES = 0x1000100; // hidden characters
constexpr uint32_t KEYPAD_DIGIT_STYLES = 0x20000;
constexpr float KEYPAD_KEY = 32;

// The cells' art: the shared cell frame, then the label and challenge backgrounds.
constexpr uint32_t ACT_ART_MATRIX_CELLS = 0x31A10;
// One image list shared by the cell frames. ActMatrixCellProc loads it at class registration and
// closes it at unregistration; it is null outside that span, so painting has to test it.
HFrameImageList s_cellArt;

// ---- cells --------------------------------------------------------------------------------------

struct MatrixCell {
    uint32_t type = ACT_MATRIX_CELL_PLAIN;
    char16_t character = 0;
};

// The frame's parameter slot holds the cell's state. The result is null when there is no slot or
// nothing is stored in it, so callers test it before use.
MatrixCell* CellGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (MatrixCell*)*hdr->param : nullptr;
}

// Keeps the stored state and the visible text in step. The text goes to child 0, which the cell's
// create handler makes, so this works only on a created cell. A second call overwrites the first,
// type and character alike.
void CellSet(uint32_t frame, MatrixCell* cell, uint32_t type, char16_t character) {
    cell->type = type;
    cell->character = character;
    const char16_t text[2] = {character, 0};
    // A character of 0 makes this an empty string.
    CtlTextSetText(FrameGetChild(frame, 0), text);
    FrameInvalidateContent(frame);
}

void CellPaint(uint32_t frame, const MatrixCell* cell, const FrameMsgPaint* paint) {
    if (!s_cellArt)
        return;
    const FrameRect& r = paint->frameRect;
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    // The type doubles as the image index, so the values of ACT_MATRIX_CELL_LABEL (1) and
    // ACT_MATRIX_CELL_CHALLENGE (2) must follow the order of the images in the art. A plain cell
    // skips this and gets just the frame, image 0.
    if (cell->type == ACT_MATRIX_CELL_LABEL || cell->type == ACT_MATRIX_CELL_CHALLENGE)
        FrameSetContentImage(frame, rect, s_cellArt, cell->type, 0, nullptr);
    FrameSetContentImage(frame, rect, s_cellArt, 0, 1, nullptr);
}

// ---- the grid -----------------------------------------------------------------------------------

// Ten cells to a row, each a tenth of the list; row 0 along the list's far (top) edge.
void GridLayout(TArray<uint32_t>* items, const FrameMsgSize* size) {
    const float w = size->width / MATRIX_COLUMN_COUNT, h = size->height / MATRIX_ROW_COUNT;
    for (unsigned i = 0; i < items->Count(); ++i) {
        const uint32_t item = (*items)[i];
        // The item's code is the index given to it in GridBuild, so the place does not depend on
        // the order of the array.
        const unsigned index = (unsigned)FrameGetCode(item);
        const unsigned row = index / MATRIX_COLUMN_COUNT, column = index % MATRIX_COLUMN_COUNT;
        // Vertical positions count up from the bottom edge, hence the subtraction. In a 200 x 200
        // list, item 23 is row 2, column 3: x = 20 * 3 = 60 and y = 200 - 20 * 3 = 140.
        FrameMove(item, FrameVec2{w * column, size->height - h * (row + 1)}, FrameVec2{w, h});
    }
}

// Adds the items first, then sends label and challenge messages to them by index, so the three
// steps cannot trade places. Null cells still give a fully labelled card.
void GridBuild(uint32_t grid, const uint32_t* cells) {
    const uint32_t list = FrameCreate(grid, FRAME_STYLE_FILL_PARENT, 0, CtlFrameListProc, nullptr, u"Cells");
    FrameSendMessage(list, 82, (void*)GridLayout, nullptr);
    for (unsigned index = 0; index < MATRIX_CELLS; ++index) {
        ASSERTMSG(index / MATRIX_COLUMN_COUNT < MATRIX_ROW_COUNT, "row < MATRIX_ROW_COUNT");
        CtlFrameListAddItem(list, MATRIX_CELL_STYLES, (int32_t)index, ActMatrixCellProc, nullptr);
    }
    // One pass labels both edges. For i = 1, item 10 (row 1, column 0) gets '1' and item 1 (row 0,
    // column 1) gets 'A'; for i = 9, items 90 and 9 get '9' and 'I'.
    for (unsigned i = 1; i <= CARD_SIDE; ++i) {
        ASSERTMSG(i < MATRIX_COLUMN_COUNT, "column < MATRIX_COLUMN_COUNT");
        CtlSendMsgValue(CtlFrameListGetItemFrameId(list, (int32_t)(i * MATRIX_COLUMN_COUNT)), ACT_MATRIX_CELL_MSG_LABEL,
                        (uintptr_t)(u'0' + i));
        CtlSendMsgValue(CtlFrameListGetItemFrameId(list, (int32_t)i), ACT_MATRIX_CELL_MSG_LABEL,
                        (uintptr_t)(u'A' + i - 1));
    }
    if (!cells)
        return;
    for (unsigned k = 0; k < MATRIX_CHALLENGES; ++k) {
        uint32_t cell;
        memcpy(&cell, cells + k, 4);
        // The value is unsigned, so this one test covers the whole bad range. The highest value
        // let through, 80, gives row 8, column 8 and so item 99, the last one in the list.
        if (cell >= MATRIX_CARD_CELLS) {
            // The server's cell lies off the card: nothing to mark for it.
            LogMsgAnsi(LOG_ERROR, "ActMatrixCard: challenge cell %u is off the card", cell);
            // The marker number follows k, not the count of marked cells: if the second cell is
            // skipped, the card shows 1 and 3.
            continue;
        }
        // Card coordinates are base 9, list indices base 10 and shifted by one for the labels.
        // Cell 25 is row 2, column 7, so the item is 3 * 10 + 7 + 1 = 38, under label H beside
        // label 3.
        const unsigned row = cell / CARD_SIDE, column = cell % CARD_SIDE;
        const unsigned index = (row + 1) * MATRIX_COLUMN_COUNT + column + 1;
        CtlSendMsgValue(CtlFrameListGetItemFrameId(list, (int32_t)index), ACT_MATRIX_CELL_MSG_CHALLENGE,
                        (uintptr_t)(u'1' + k));
    }
}

// ---- the keypad ---------------------------------------------------------------------------------

struct Keypad {
    // Indexed by digit; the value is the place of that digit's button, counted from the top left
    // in rows of three. Until the first layout each digit stands at its own number.
    uint8_t positions[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

Keypad* KeypadGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (Keypad*)*hdr->param : nullptr;
}

void KeypadCreate(uint32_t keypad) {
    for (int32_t digit = 0; digit < 10; ++digit) {
        // The digit serves as the button's child code. A click therefore reports the digit itself,
        // wherever the layout has moved the button.
        const uint32_t button = FrameCreate(keypad, KEYPAD_DIGIT_STYLES, digit, UiCtlBtnProc, nullptr, nullptr);
        const char16_t label[2] = {(char16_t)(u'0' + digit), 0};
        CtlBtnSetText(button, label);
    }
    FrameCreate(keypad, 0, ACT_KEYPAD_CHILD_CLEAR, UiCtlBtnProc, (void*)TextMakeCoded(61655), u"BtnClear");
}

// Every layout deals the digits new places: each entry in turn swaps with a random one
// of the first nine.
void KeypadLayout(uint32_t keypad, Keypad* k, float height) {
    // Distance from one key to the next: the key's 32 plus half the font height. A font height of
    // 16 gives 40.
    const float pitch = FrameGetFontHeight(keypad) / 2 + KEYPAD_KEY;
    uint8_t list[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (unsigned i = 0; i < 10; ++i)
        std::swap(list[i], list[RandomGetRangeInt(0, 9)]);
    for (int32_t digit = 0; digit < 10; ++digit) {
        // Swapping only reorders the list, so no two digits share a place.
        const unsigned p = list[digit];
        k->positions[digit] = (uint8_t)p;
        // Place 7 gives column 1, row 3; place 9 gives column 0, row 4. Rows start at 1 because a
        // key is positioned by its bottom edge, measured down from the top.
        const unsigned column = p % 3, row = p / 3 + 1;
        FrameMove(FrameGetChild(keypad, digit), FrameVec2{pitch * column, height - pitch * row},
                  FrameVec2{KEYPAD_KEY, KEYPAD_KEY});
    }
    // The clear button takes the rest of the fourth row beside place 9. It is one pitch wider than
    // a key, so it spans columns 1 and 2.
    FrameMove(FrameGetChild(keypad, ACT_KEYPAD_CHILD_CLEAR), FrameVec2{pitch, height - 4 * pitch},
              FrameVec2{KEYPAD_KEY + pitch, KEYPAD_KEY});
}

// ---- the matrix-card dialog -----------------------------------------------------------------

// The grid's frame: a plain holder of the cell list.
int32_t GridProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// OK is enabled exactly while the edit has text. The handlers below call this after they change
// the edit themselves, as well as on its change notification.
void UpdateOk(uint32_t dialog) {
    FrameEnable(FrameGetChild(dialog, ACT_MATRIX_CHILD_OK), CtlEditGetTextLength(FrameGetChild(dialog, ACT_MATRIX_CHILD_EDIT)) ? 1 : 0);
}

// The cells are read while the grid is built and the pointer is not kept, so the caller's array
// has to last only through creation.
void MatrixCreate(uint32_t dialog, const uint32_t* cells) {
    const uint32_t grid = FrameCreate(dialog, 0, ACT_MATRIX_CHILD_GRID, GridProc, nullptr, u"Grid");
    GridBuild(grid, cells);
    const uint32_t text =
        FrameCreate(dialog, 0, ACT_MATRIX_CHILD_TEXT, CtlTextProc, (void*)TextMakeCoded(58760), u"TxtMatrix");
    FrameSetTextStyle(text, 7);
    const uint32_t ok =
        FrameCreate(dialog, 0, ACT_MATRIX_CHILD_OK, UiCtlBtnProc, (void*)TextMakeCoded(31), u"BtnOk");
    // The edit starts empty, so OK starts disabled; UpdateOk takes over from the first change.
    FrameEnable(ok, 0);
    FrameCreate(dialog, 0, ACT_MATRIX_CHILD_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(24), u"BtnCancel");
    FrameCreate(dialog, 0, ACT_MATRIX_CHILD_HINT, CtlTextProc, (void*)TextMakeCoded(58761), u"TxtHint");
    const uint32_t edit = FrameCreate(dialog, CTL_STYLE_TABSTOP | MATRIX_EDIT_STYLES, ACT_MATRIX_CHILD_EDIT,
                                      UiCtlEditProc, nullptr, u"EditAnswer");
    // The same count, 33, is passed when the answer is read back: 32 characters and the
    // terminator.
    CtlSendMsg74Value(edit, MATRIX_ANSWER_MAX + 1);
    FrameCreate(dialog, 0, ACT_MATRIX_CHILD_KEYPAD, ActMatrixKeypadProc, nullptr, u"Keypad");
    FrameSetFocus(edit);
}

// Stacks the two text lines from the top and the buttons and edit from the bottom, then gives the
// grid the largest square that fits between them, left of the keypad.
void MatrixLayout(uint32_t dialog, float width, float height) {
    const float gap = 10, line = 20;
    FrameMove(FrameGetChild(dialog, ACT_MATRIX_CHILD_TEXT), FrameVec2{gap, height - gap - line}, FrameVec2{width - 2 * gap, line});
    FrameMove(FrameGetChild(dialog, ACT_MATRIX_CHILD_HINT), FrameVec2{gap, height - 2 * (gap + line)},
              FrameVec2{width - 2 * gap, line});
    const uint32_t keypad = FrameGetChild(dialog, ACT_MATRIX_CHILD_KEYPAD);
    const FrameVec2 pad = FrameCalcFitDims(keypad, FrameVec2{width, height});
    const float top = height - 3 * gap - 2 * line;
    // Height used below the grid: 10 + 28 + 10 + 24 + 10 = 82, for the buttons, the edit and the
    // gaps around them. The 24 must match the edit's height below.
    const float buttons = 28, bottom = gap + buttons + gap + 24 + gap;
    // For a 600 x 400 dialog and a 112 x 152 keypad, top is 330, and the side is the smaller of
    // 600 - 112 - 30 = 458 and 330 - 82 = 248. The lower limit of 0 keeps a very small dialog from
    // producing a negative size.
    const float side = std::max(0.0f, std::min(width - pad.x - 3 * gap, top - bottom));
    FrameMove(FrameGetChild(dialog, ACT_MATRIX_CHILD_GRID), FrameVec2{gap, top - side}, FrameVec2{side, side});
    FrameMove(keypad, FrameVec2{width - gap - pad.x, top - pad.y}, pad);
    FrameMove(FrameGetChild(dialog, ACT_MATRIX_CHILD_EDIT), FrameVec2{gap, gap + buttons + gap}, FrameVec2{width - 2 * gap, 24});
    FrameMove(FrameGetChild(dialog, ACT_MATRIX_CHILD_OK), FrameVec2{width / 2 - 110, gap}, FrameVec2{100, buttons});
    FrameMove(FrameGetChild(dialog, ACT_MATRIX_CHILD_CANCEL), FrameVec2{width / 2 + 10, gap}, FrameVec2{100, buttons});
}

// Turns the children's notifications into edits of the answer or into notifications 6 and 7 for
// the parent. Notification ids mean different things per child: 7 from the keypad is its clear
// button, while 7 to the parent carries the answer.
void MatrixOnNotify(uint32_t dialog, const FrameMsgNotify* n) {
    const uint32_t edit = FrameGetChild(dialog, ACT_MATRIX_CHILD_EDIT);
    switch (n->childCode) {
        case ACT_MATRIX_CHILD_CANCEL:
            if (n->notifyId == 6)
                FrameNotifyParent(dialog, 6, nullptr, nullptr);
            break;
        case ACT_MATRIX_CHILD_OK:
            if (n->notifyId == 6) {
                char16_t answer[MATRIX_ANSWER_MAX + 1] = {};
                CtlEditGetText(edit, answer, MATRIX_ANSWER_MAX + 1);
                // The edit is emptied before the parent hears of the answer, so the text then
                // remains just in the local buffer. After the notification nothing here touches
                // the dialog again.
                CtlEditSetText(edit, u"");
                UpdateOk(dialog);
                // The parent receives a pointer into this stack frame, and the buffer is wiped as
                // soon as the call returns. A handler that needs the answer later has to copy it.
                FrameNotifyParent(dialog, 7, answer, nullptr);
                ActWipe(answer, sizeof(answer));
            }
            break;
        case ACT_MATRIX_CHILD_EDIT:
            if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                UpdateOk(dialog);
            break;
        case ACT_MATRIX_CHILD_KEYPAD:
            if (n->notifyId == 6) {
                // The keypad sends the digit as the pointer's value, not as an address.
                const uintptr_t digit = (uintptr_t)n->notifyData;
                // One unit larger than the count read into it, which leaves room for an appended
                // digit.
                char16_t text[MATRIX_ANSWER_MAX + 2] = {};
                CtlEditGetText(edit, text, MATRIX_ANSWER_MAX + 1);
                const unsigned length = StrLen(text);
                // At length 30 the digit goes to text[30] and the terminator to text[31], so the
                // keypad can bring the answer to 31 characters. Beyond that the press changes
                // nothing.
                if (digit < 10 && length <= MATRIX_KEYPAD_APPEND_MAX) {
                    text[length] = (char16_t)(u'0' + digit);
                    text[length + 1] = 0;
                    CtlEditSetText(edit, text);
                }
                // Wiped on both paths, as the buffer holds the answer whether or not a digit was
                // added.
                ActWipe(text, sizeof(text));
                UpdateOk(dialog);
            } else if (n->notifyId == 7) {
                CtlEditSetText(edit, u"");
                UpdateOk(dialog);
            }
            break;
        default:
            break;
    }
}

// ---- the one-time code dialog ---------------------------------------------------------------

constexpr uint32_t CODE_EDIT_STYLES = 0xc00100;
constexpr uint32_t CODE_OK_STYLES = 0x24100;
constexpr uint32_t CODE_CANCEL_STYLES = 0x22100;
constexpr FrameVec2 CODE_DIALOG_SIZE = {400, 200};
constexpr unsigned URL_CHARS = 512;

// Kind selects just the explanation text; the other controls are the same for each kind.
void CodeCreate(uint32_t dialog, uint32_t kind) {
    const uint32_t textId = kind == ACT_AUTH_CODE_KIND_PHONE ? 99707 : 88922;
    FrameCreate(dialog, 0x300, ACT_CODE_CHILD_TEXT, CtlTextMlProc, (void*)TextMakeCoded(textId), u"TxtCode");
    char url[URL_CHARS] = {};
    UrlFormat(ACT_AUTH_CODE_URL, URL_CHARS, url);
    char16_t wide[URL_CHARS] = {};
    // Widens the address byte by byte and stops at 511 characters, so the last unit stays zero as
    // terminator. The step through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (unsigned i = 0; i + 1 < URL_CHARS && url[i]; ++i)
        wide[i] = (char16_t)(uint8_t)url[i];
    FrameCreate(dialog, 0x300, ACT_CODE_CHILD_LINK, CtlTextMlProc,
                (void*)TextMakeCodedParams(100278, {TextParamText(PARAM_STR1, wide)}), u"TxtLink");
    FrameCreate(dialog, 0, ACT_CODE_CHILD_LABEL, CtlTextProc, (void*)TextMakeCoded(100276), u"TxtLabel");
    const uint32_t edit =
        FrameCreate(dialog, CTL_STYLE_TABSTOP | CODE_EDIT_STYLES, ACT_CODE_CHILD_EDIT, UiCtlEditProc, nullptr, u"EditCode");
    CtlSendMsg74Value(edit, ACT_AUTH_CODE_MAX + 1);
    const uint32_t remember = FrameCreate(dialog, CTL_BTN_STYLE_CHECKBOX, ACT_CODE_CHILD_REMEMBER, UiCtlBtnProc,
                                          (void*)TextMakeCoded(100277), u"ChkRemember");
    CtlSendMsg71Value(remember, 1);
    FrameCreate(dialog, CODE_OK_STYLES, ACT_CODE_CHILD_OK, UiCtlBtnProc, (void*)TextMakeCoded(173), u"BtnOk");
    FrameCreate(dialog, CODE_CANCEL_STYLES, ACT_CODE_CHILD_CANCEL, UiCtlBtnProc, (void*)TextMakeCoded(24), u"BtnCancel");
    // Needed for the login notice to reach ActDlgAuthCodeProc, which ends the dialog on it.
    FrameSubscribe(dialog, FRAME_MSG_SERVER);
    FrameSetFocus(edit);
}

// Works downwards from the top with y as the bottom edge of the current row. At 400 x 200 the
// three texts sit at 170, 140 and 110, the edit and check box at 76, and the buttons at a fixed 10
// from the bottom.
void CodeLayout(uint32_t dialog, float width, float height) {
    const float gap = 10, line = 20;
    float y = height;
    // The order of this list is the order on screen, top to bottom.
    for (int32_t code : {ACT_CODE_CHILD_TEXT, ACT_CODE_CHILD_LINK, ACT_CODE_CHILD_LABEL}) {
        y -= gap + line;
        FrameMove(FrameGetChild(dialog, code), FrameVec2{gap, y}, FrameVec2{width - 2 * gap, line});
    }
    y -= gap + 24;
    FrameMove(FrameGetChild(dialog, ACT_CODE_CHILD_EDIT), FrameVec2{gap, y}, FrameVec2{width / 2 - gap, 24});
    FrameMove(FrameGetChild(dialog, ACT_CODE_CHILD_REMEMBER), FrameVec2{width / 2 + gap, y}, FrameVec2{width / 2 - 2 * gap, 24});
    FrameMove(FrameGetChild(dialog, ACT_CODE_CHILD_OK), FrameVec2{width / 2 - 110, gap}, FrameVec2{100, 28});
    FrameMove(FrameGetChild(dialog, ACT_CODE_CHILD_CANCEL), FrameVec2{width / 2 + 10, gap}, FrameVec2{100, 28});
}

// Reads the code into a local buffer, passes it on with the check box as 0 or 1, and wipes the
// buffer. The dialog stays open until the login notice or Cancel.
void CodeSubmit(uint32_t dialog) {
    // Disabled before the request goes out so that a second click cannot send it again. Nothing in
    // this dialog enables the button afterwards.
    FrameEnable(FrameGetChild(dialog, ACT_CODE_CHILD_OK), 0);
    char16_t code[ACT_AUTH_CODE_READ] = {};
    CtlEditGetText(FrameGetChild(dialog, ACT_CODE_CHILD_EDIT), code, ACT_AUTH_CODE_READ);
    const uintptr_t remember = CtlQueryMsg72(FrameGetChild(dialog, ACT_CODE_CHILD_REMEMBER)) ? 1 : 0;
    GcPortalSecondaryAuth((uintptr_t)code, remember);
    // sizeof covers the whole array, so units past the code's end are cleared too.
    ActWipe(code, sizeof(code));
}

void CodeOnNotify(uint32_t dialog, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_CODE_CHILD_OK:
            if (n->notifyId == 6)
                CodeSubmit(dialog);
            break;
        case ACT_CODE_CHILD_CANCEL:
            if (n->notifyId == 6) {
                // Keeps a repeated click from sending the parent a second notification.
                FrameEnable(n->childId, 0);
                FrameNotifyParent(dialog, 6, nullptr, nullptr);
            }
            break;
        case ACT_CODE_CHILD_LINK:
            // Opens the same address id that CodeCreate formatted into the link's text, so the
            // shown and the opened page agree.
            if (n->notifyId == 7 && (uintptr_t)n->notifyData == 1)
                UiOpenUrlId(ACT_AUTH_CODE_URL);
            break;
        default:
            break;
    }
}

} // namespace

// ---- frame procedures -------------------------------------------------------------------------

int32_t ActMatrixCellProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Messages without a frame concern the class as a whole, which is where the shared art is
    // loaded and released. There is no cell state at this point.
    if (!hdr->frameId) {
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER && !s_cellArt) {
            char16_t art[8];
            FileIdToPath(art, ACT_ART_MATRIX_CELLS);
            // One 32 x 32 image is requested per cell type, which is what lets CellPaint use the
            // type as an index.
            s_cellArt = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{32, 32}, ImgDims{128, 32}, art,
                                                    ACT_MATRIX_CELL_TYPES);
        } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER && s_cellArt) {
            HandleClose(s_cellArt);
            // Clearing the handle makes CellPaint skip its work and lets a later registration load
            // the art again.
            s_cellArt = nullptr;
        }
        return 0;
    }
    const uint32_t frame = hdr->frameId;
    MatrixCell* cell = CellGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (!hdr->param)
                break;
            // The frame owns this object through its parameter slot, and the destroy handler frees
            // it.
            cell = new MatrixCell();
            *hdr->param = cell;
            FrameCreate(frame, MATRIX_CELL_TEXT_STYLES, 0, CtlTextProc, nullptr, nullptr);
            return 1;
        case FRAME_MSG_DESTROY:
            // Deleting null is harmless, so this also covers a frame whose state was never stored.
            // The slot is cleared so that CellGet returns null from here on.
            delete cell;
            if (hdr->param)
                *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_PAINT:
            if (cell && msg)
                CellPaint(frame, cell, (const FrameMsgPaint*)msg);
            break;
        // Both messages carry the character as the value of msg itself; the message id alone
        // decides the type.
        case ACT_MATRIX_CELL_MSG_LABEL:
        case ACT_MATRIX_CELL_MSG_CHALLENGE:
            if (cell)
                CellSet(frame, cell, hdr->msgId == ACT_MATRIX_CELL_MSG_LABEL ? ACT_MATRIX_CELL_LABEL
                                                                              : ACT_MATRIX_CELL_CHALLENGE,
                        (char16_t)(uintptr_t)msg);
            return 1;
        case ACT_MATRIX_CELL_MSG_GET:
            // Copies the state out, so the caller never holds a pointer into the cell.
            if (cell && result)
                *(ActMatrixCellState*)result = ActMatrixCellState{cell->type, cell->character};
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Owns the digit places and translates button clicks into the two notifications MatrixOnNotify
// handles.
int32_t ActMatrixKeypadProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t keypad = hdr->frameId;
    Keypad* k = KeypadGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (!hdr->param)
                break;
            k = new Keypad();
            *hdr->param = k;
            KeypadCreate(keypad);
            return 1;
        case FRAME_MSG_DESTROY:
            delete k;
            if (hdr->param)
                *hdr->param = nullptr;
            return 1;
        // Each size message deals the digits again, so places read through
        // ActMatrixKeypadPositions hold just until the next one.
        case FRAME_MSG_SIZE:
            if (k && msg)
                KeypadLayout(keypad, k, ((const FrameMsgSize*)msg)->height);
            return 1;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // Three keys and two half-font gaps across, four keys and three such gaps down. A
                // font height of 16 gives 96 + 16 = 112 by 128 + 24 = 152.
                const float font = FrameGetFontHeight(keypad);
                *calc->answer = FrameVec2{96 + font, 128 + 1.5f * font};
                return 1;
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n || n->notifyId != 6)
                break;
            // Child codes 0 to 9 are the digits, so the code can be forwarded unchanged as the
            // notification's value.
            if (n->childCode >= 0 && n->childCode < 10)
                FrameNotifyParent(keypad, 6, (void*)(uintptr_t)n->childCode, nullptr);
            else if (n->childCode == ACT_KEYPAD_CHILD_CLEAR)
                FrameNotifyParent(keypad, 7, (void*)(uintptr_t)ACT_KEYPAD_CHILD_CLEAR, nullptr);
            break;
        }
        // Copies ten bytes, one per digit; the sender's buffer must be at least that large.
        case 70:
            if (k && result)
                memcpy(result, k->positions, sizeof(k->positions));
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t ActMatrixCardProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered ahead of the frame test below, which would otherwise return without naming the base
    // procedure.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // msg points to the create parameter, and that parameter is itself a pointer to the
            // cells, hence the double indirection.
            MatrixCreate(dialog, msg ? *(const uint32_t* const*)msg : nullptr);
            return 1;
        case FRAME_MSG_NOTIFY:
            if (msg)
                MatrixOnNotify(dialog, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (size)
                MatrixLayout(dialog, size->width, size->height);
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Valid indices run from 0 to 99, labels included. Card row 2, column 7 is therefore index 38
// here, not its challenge value 25.
uint32_t ActMatrixCardCell(uint32_t dialog, unsigned index) {
    const uint32_t grid = FrameGetChild(dialog, ACT_MATRIX_CHILD_GRID);
    return grid && index < MATRIX_CELLS ? CtlFrameListGetItemFrameId(FrameGetChild(grid, 0), (int32_t)index) : 0;
}

bool ActMatrixKeypadPositions(uint32_t keypad, uint8_t positions[10]) {
    // Message numbers are per class: 70 asks a keypad for its places but sets a label on a matrix
    // cell. The class test keeps the message from going to another kind of frame.
    if (!keypad || !FrameHasClass(keypad, ActMatrixKeypadProc))
        return false;
    FrameSendMessage(keypad, 70, nullptr, positions);
    return true;
}

int32_t ActDlgAuthCodeProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Unlike the matrix card's, this create parameter is the value itself, so it is read
            // with one indirection. Without one the kind is 0, which selects the general text.
            CodeCreate(dialog, msg ? (uint32_t)*(uintptr_t*)msg : 0);
            return 1;
        case FRAME_MSG_NOTIFY:
            if (msg)
                CodeOnNotify(dialog, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SERVER: {
            const FrameMsgServer* server = (const FrameMsgServer*)msg;
            // The notice's code alone decides; its other contents are not looked at here, and the
            // parent gets the same notification 6 as for Cancel.
            if (server && server->code == ACT_NOTICE_LOGIN) {
                // Unsubscribing first keeps a further login notice from notifying the parent
                // again.
                FrameUnsubscribe(dialog, FRAME_MSG_SERVER);
                FrameNotifyParent(dialog, 6, nullptr, nullptr);
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (size)
                CodeLayout(dialog, size->width, size->height);
            return 1;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                *calc->answer = CODE_DIALOG_SIZE;
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
