// DlgKey: the key-binding page (see DlgKey.h). The page keeps a working copy of the key
// table and the table as it was when the page opened (for undo); the working copy is
// stored after every change, so the preference always holds what the page shows.
//
// The capture box swallows every character and takes key presses instead: a press names
// the key in the box and tells the page. While the box holds a name, Escape, Enter and
// Tab behave as in any edit box (so the player can leave it) and Backspace clears it.
// Presses arrive after the frame system's key remapping, so a key that is bound to a
// command arrives as that command's code; such codes name no key and are not captured.
#include "Game/Ui/Dialog/DlgKey.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

namespace {

// Lets the player rebind keys by editing an in-memory table that maps each key code to a command,
// or to the key's own code when it is unbound. Notifications from the child controls enter through
// DlgKeyProc and are routed by DlgKeyOnNotify to the handlers that select, assign, remove or
// reload. Handlers that change the table refresh the controls through DlgKeyUpdate and then call
// Store. The capture box is a separate frame procedure that reports key codes to the page, which
// remembers the latest in s_currKey. The tables are file-level state, so the page relies on having
// one instance at a time.
constexpr uint32_t KEY_NONE = 116;     // no key: never captured
constexpr uint32_t KEY_ESCAPE = 9;     // these three keep their edit-box meaning while the
constexpr uint32_t KEY_ENTER = 20;     // box holds a name
constexpr uint32_t KEY_TAB = 22;       //
constexpr uint32_t KEY_BACKSPACE = 18; // clears a filled box
constexpr uint32_t KEY_F1 = 32, KEY_F12 = 43;
// Tags the box's own decode requests, so that the reply can be told from other decoded text
// arriving at the same frame.
constexpr uint32_t CAPTURE_SLOT = 0x4B4559; // the decode of the captured key's name

constexpr uint32_t COLOR_CAPTION = 0xFFFFEAB8;
constexpr uint32_t STR_NO_KEY = 1, STR_BOUND_TO = 164, STR_UNBOUND = 165;
constexpr uint32_t STR_HEADER = 38703, STR_COMMANDS = 167, STR_CAPTURE = 168, STR_BOUND = 169;
constexpr uint32_t STR_ASSIGN = 20, STR_REMOVE = 21, STR_DEFAULTS = 41930, STR_UNDO = 41982;
constexpr uint32_t TEXT_STYLE_HEADER = 8;
constexpr float BUTTON_WIDTH = 130, COLUMN_MIN = 162;

unsigned s_instance;
// Indexed by key code. An entry equal to its own index means the key is unbound. A key therefore
// has at most one command, while a command may appear under several keys.
uint32_t s_keys[KEYS];
// Written only in DlgKeyCreate, so undo goes back to the state at opening however many changes or
// reloads came between.
uint32_t s_keysSaved[KEYS];
// The key last captured, or -1 when the box is empty. Range-check it before using it as an index.
int32_t s_currKey = -1;

uint32_t Child(uint32_t page, int32_t code) {
    return FrameGetChild(page, code);
}

// A child that does not exist is skipped.
void Enable(uint32_t page, int32_t code, bool on) {
    if (const uint32_t child = Child(page, code))
        FrameEnable(child, on ? 1 : 0);
}

// Walks from the view to its clip frame and on to the clip's child 0, the list itself. Gives 0 as
// soon as one step is missing.
uint32_t CommandList(uint32_t page) {
    const uint32_t view = Child(page, DLG_KEY_COMMANDS);
    const uint32_t clip = view ? FrameGetChild(view, CTL_VIEW_CHILD_CLIP) : 0;
    return clip ? FrameGetChild(clip, 0) : 0;
}

// The command selected in the command list; false (reported) when none is.
bool SelectedCommand(uint32_t page, uint32_t* command) {
    // The list reports the code of the selected item, and DlgKeyCreate uses the command number as
    // that code, so no lookup is needed.
    int32_t code = 0;
    const uint32_t list = CommandList(page);
    if (!list || !CtlFrameListGetSelection(list, &code)) {
        ErrAssertFailed("actionSelected", __FILE__, __LINE__);
        return false;
    }
    *command = (uint32_t)code;
    return true;
}

// Compares the whole table bytewise; table must hold KEYS entries.
bool DiffersFrom(const uint32_t* table) {
    return MemCmp(s_keys, table, sizeof(s_keys)) != 0;
}

void Store() {
    PrefSetKeyBindings(KEYS, s_keys);
}

// A color of 0 leaves the control's own colour in place. Message 74 takes the colour in the
// pointer argument itself.
uint32_t Text(uint32_t page, int32_t code, uint32_t styles, const char16_t* coded, uint32_t color) {
    const uint32_t text = FrameCreate(page, styles, code, CtlTextProc, (void*)coded, nullptr);
    if (color)
        FrameSendMessage(text, 74, (void*)(uintptr_t)color, nullptr);
    return text;
}

void Button(uint32_t page, int32_t code, uint32_t styles, uint32_t stringId) {
    FrameCreate(page, styles, code, UiCtlBtnProc, (void*)TextMakeCoded(stringId), nullptr);
}

// The key code is stored as the item's value, because the row number says nothing about the key.
// Remove reads it back from there.
void AddBoundKey(uint32_t page, uint32_t key) {
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE;
    item.value = key;
    item.text = ConstKeyGetName(key);
    FrameSendMessage(Child(page, DLG_KEY_BOUND), 70, &item, nullptr);
}

// Rebuilds the list for the selected command, in ascending key order. The remove button is
// switched off first, since clearing the list also drops the row it would act on. With no command
// selected the list stays empty.
void DlgKeyFillBoundKeys(uint32_t page) {
    Enable(page, DLG_KEY_REMOVE, false);
    const uint32_t list = Child(page, DLG_KEY_BOUND);
    FrameSendMessage(list, 71, nullptr, nullptr);
    uint32_t command = 0;
    if (!SelectedCommand(page, &command))
        return;
    for (uint32_t key = 0; key < KEYS; ++key)
        if (s_keys[key] == command)
            AddBoundKey(page, key);
}

// Makes key the captured key and brings the buttons and the binding text in line with it. Pass
// compare as true when s_keys may have changed; only then are the defaults and undo buttons worked
// out again, at the cost of two full table comparisons.
void DlgKeyUpdate(uint32_t page, int32_t key, bool compare) {
    s_currKey = key;
    if (compare) {
        Enable(page, DLG_KEY_DEFAULTS, DiffersFrom(ConstKeyGetDefaultBindings()));
        Enable(page, DLG_KEY_UNDO, DiffersFrom(s_keysSaved));
    }
    uint32_t command = 0;
    int32_t selected = 0;
    // Asks the list directly instead of through SelectedCommand, because having no selection is an
    // ordinary state here and should not be reported.
    const bool hasCommand = CommandList(page) && CtlFrameListGetSelection(CommandList(page), &selected);
    command = (uint32_t)selected;
    const bool captured = key >= 0 && (uint32_t)key < KEYS;
    // Assigning needs a real key, a selected command and a binding that would actually change. A
    // key already bound to the selected command leaves the button off.
    Enable(page, DLG_KEY_ASSIGN, captured && (uint32_t)key != KEY_NONE && hasCommand && s_keys[key] != command);
    const uint32_t binding = Child(page, DLG_KEY_BINDING);
    if (!captured) {
        CtlTextSetCodedText(binding, TextMakeCoded(STR_NO_KEY));
        return;
    }
    const uint32_t bound = s_keys[key];
    // A key bound to itself is unbound: with s_keys[32] equal to 32, F1 gets the unbound text; any
    // other value is looked up as a command name.
    const char16_t* target = bound == (uint32_t)key ? TextMakeCoded(STR_UNBOUND) : ConstKeyGetName(bound);
    CtlTextSetCodedText(binding, TextMakeCodedParams(STR_BOUND_TO, {TextParamCoded(PARAM_SEG1, target)}));
}

// The table is untouched by a new selection, hence no comparison. The captured key is kept, so the
// player may press a key first and pick the command afterwards.
void DlgKeySelectCommand(uint32_t page) {
    uint32_t command = 0;
    if (SelectedCommand(page, &command))
        CtlTextSetCodedText(Child(page, DLG_KEY_DESCRIPTION), ConstKeyGetInfo(command));
    DlgKeyFillBoundKeys(page);
    DlgKeyUpdate(page, s_currKey, false);
}

void ClearCapture(uint32_t page) {
    if (const uint32_t box = Child(page, DLG_KEY_CAPTURE))
        CtlEditSetText(box, u"");
}

// Gives the captured key to the selected command. Any earlier binding of the key is overwritten,
// which takes it away from its former command without a separate step.
void Assign(uint32_t page) {
    uint32_t command = 0;
    if (!SelectedCommand(page, &command))
        return;
    ASSERTMSG(s_currKey >= 0 && (uint32_t)s_currKey < KEYS, "s_currKey < arrsize(s_keys)");
    if (s_currKey < 0 || (uint32_t)s_currKey >= KEYS)
        return;
    const uint32_t key = (uint32_t)s_currKey;
    // Must be read before the entry is overwritten. It prevents a second row for a key the list
    // already shows.
    const bool listed = s_keys[key] == command;
    s_keys[key] = command;
    if (!listed)
        AddBoundKey(page, key);
    ClearCapture(page);
    // The key has been used up, so the page returns to no captured key, which also switches the
    // assign button off until the next press.
    DlgKeyUpdate(page, -1, true);
    Store();
}

// Unbinds the key in the selected row of the bound list. Message 80 yields the selected row, or ~0
// when there is none.
void Remove(uint32_t page) {
    const uint32_t list = Child(page, DLG_KEY_BOUND);
    uint32_t row = CtlQueryMsg(list, 80);
    ASSERTMSG(row != ~0u, "item.index != CTL_LIST_INDEX_NULL");
    if (row == ~0u)
        return;
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_VALUE;
    item.index = row;
    // Fetches the row's value, the key code. This has to happen before message 72 deletes the row.
    FrameSendMessage(list, 76, &item, nullptr);
    ASSERTMSG(item.value < KEYS, "(unsigned)item.param < arrsize(s_keys)");
    if (item.value >= KEYS)
        return;
    // Pointing the entry at its own key is what unbinds it.
    s_keys[item.value] = item.value;
    FrameSendMessage(list, 72, (void*)(uintptr_t)row, nullptr);
    // The row went with its selection, so there is nothing left to remove.
    Enable(page, DLG_KEY_REMOVE, CtlQueryMsg(list, 80) != ~0u);
    // The captured key may be the one just removed, so its binding text and the assign button are
    // refreshed as well.
    DlgKeyUpdate(page, s_currKey, true);
    Store();
}

// Shared by defaults and undo. The table is replaced as a whole, then the bound list and the
// buttons are rebuilt from it. Selected command and captured key stay as they were.
void Reload(uint32_t page, const uint32_t* table) {
    MemCopy(s_keys, table, sizeof(s_keys));
    DlgKeyFillBoundKeys(page);
    DlgKeyUpdate(page, s_currKey, true);
    Store();
}

void DlgKeyOnNotify(uint32_t page, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case DLG_KEY_COMMANDS:
            if (n->notifyId == 8)
                DlgKeySelectCommand(page);
            break;
        case DLG_KEY_BOUND:
            // The notification carries the selected row; a negative one means nothing is selected
            // and disables the remove button.
            if (n->notifyId == CTL_LIST_NOTIFY_SELECT)
                Enable(page, DLG_KEY_REMOVE, (int32_t)(intptr_t)n->notifyData >= 0);
            break;
        case DLG_KEY_CAPTURE:
            // The data is the key code, or -1 after the box was cleared. Capturing alone changes
            // no binding, so the tables are not compared.
            if (n->notifyId == DLG_KEY_NOTIFY_CAPTURED)
                DlgKeyUpdate(page, (int32_t)(intptr_t)n->notifyData, false);
            break;
        case DLG_KEY_ASSIGN:
            if (n->notifyId == 6)
                Assign(page);
            break;
        case DLG_KEY_REMOVE:
            if (n->notifyId == 6)
                Remove(page);
            break;
        case DLG_KEY_DEFAULTS:
            if (n->notifyId == 6)
                Reload(page, ConstKeyGetDefaultBindings());
            break;
        case DLG_KEY_UNDO:
            if (n->notifyId == 6)
                Reload(page, s_keysSaved);
            break;
        default:
            break;
    }
}

// Creates the controls, then the command rows, then loads the tables, and only then selects a
// command, because the selection fills the bound list from s_keys.
void DlgKeyCreate(uint32_t page) {
    Text(page, DLG_KEY_HEADER, 0, TextMakeCoded(STR_HEADER), 0);
    FrameSetTextStyle(Child(page, DLG_KEY_HEADER), TEXT_STYLE_HEADER);
    Text(page, DLG_KEY_COMMANDS_TEXT, 0, TextMakeCoded(STR_COMMANDS), COLOR_CAPTION);
    const CtlViewFrameRecord content = {0, CtlFrameListSelectProc, nullptr};
    const uint32_t view = FrameCreate(page, 0x20000, DLG_KEY_COMMANDS, UiCtlViewProc, (void*)&content, nullptr);
    FrameSubclass(view, UiCtlBorderProc, 0);
    Text(page, DLG_KEY_DESCRIPTION, 0x40100, nullptr, 0);
    Text(page, DLG_KEY_BOUND_TEXT, 0, TextMakeCoded(STR_BOUND), COLOR_CAPTION);
    const uint32_t bound = FrameCreate(page, 0, DLG_KEY_BOUND, UiCtlListProc, nullptr, nullptr);
    FrameSubclass(bound, UiCtlBorderProc, 0);
    Text(page, DLG_KEY_CAPTURE_TEXT, 0, TextMakeCoded(STR_CAPTURE), COLOR_CAPTION);
    Text(page, DLG_KEY_BINDING, 0x40100, nullptr, COLOR_CAPTION);
    FrameCreate(page, 0x100, DLG_KEY_CAPTURE, DlgKeyCaptureProc, nullptr, nullptr);
    Button(page, DLG_KEY_ASSIGN, 0x224102, STR_ASSIGN);
    Button(page, DLG_KEY_REMOVE, 0x220102, STR_REMOVE);
    Button(page, DLG_KEY_DEFAULTS, 0x220100, STR_DEFAULTS);
    Button(page, DLG_KEY_UNDO, 0x220100, STR_UNDO);
    Enable(page, DLG_KEY_UNDO, false);

    const uint32_t list = CommandList(page);
    // Each row's code is the command number itself. CONST_KEY_TERM is the exclusive end.
    for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command)
        CtlFrameListAddItem(list, 0, (int32_t)command, UiCtlTextSelectableProc, (void*)ConstKeyGetName(command));

    s_currKey = -1;
    MemCopy(s_keys, PrefGetKeyBindings(), sizeof(s_keys));
    // Both tables start out equal, which is why undo was disabled above without a comparison.
    MemCopy(s_keysSaved, s_keys, sizeof(s_keys));
    FrameSendMessage(list, 88, (void*)(intptr_t)CONST_KEY_FIRST, nullptr);
    // Called directly to fill the description, the bound list and the binding text for the first
    // command.
    DlgKeySelectCommand(page);
    // The selection above skipped the comparison, so the defaults button gets its first state
    // here.
    Enable(page, DLG_KEY_DEFAULTS, DiffersFrom(ConstKeyGetDefaultBindings()));
}

// Child frame at (x, y) of the given size, in the page's client units (y grows upward).
void Place(uint32_t page, int32_t code, float x, float y, float w, float h) {
    // Widths and heights of zero or less become 1, so a page too small for its contents still
    // passes positive sizes to FrameMove.
    if (const uint32_t child = Child(page, code))
        FrameMove(child, FrameVec2{x, y}, FrameVec2{w > 0 ? w : 1, h > 0 ? h : 1});
}

// Height the child asks for at the given width; a missing child takes no space.
float FitHeight(uint32_t page, int32_t code, float width) {
    const uint32_t child = Child(page, code);
    return child ? FrameCalcFitDims(child, FrameVec2{width, 0}).y : 0;
}

float FitWidth(uint32_t page, int32_t code) {
    const uint32_t child = Child(page, code);
    return child ? FrameCalcFitDims(child, FrameVec2{0, 0}).x : 0;
}

// Three columns under the header: the commands with their description, the keys of the
// selected command with the capture box, and the buttons.
void DlgKeyLayout(uint32_t page, float width, float height) {
    // Gaps and text heights scale with the page font, with 16 as the fallback when no height is
    // reported.
    const float font = FrameGetFontHeight(page) > 0 ? FrameGetFontHeight(page) : 16;
    const float gap = font / 2;
    float top = height;
    const float headerH = FitHeight(page, DLG_KEY_HEADER, width);
    Place(page, DLG_KEY_HEADER, 0, top - headerH, width, headerH);
    top -= headerH + gap;

    float column = COLUMN_MIN;
    // The middle column is as wide as the widest of these texts, but at least COLUMN_MIN.
    for (int32_t code : {DLG_KEY_BOUND_TEXT, DLG_KEY_CAPTURE_TEXT, DLG_KEY_BINDING}) {
        const float w = FitWidth(page, code);
        column = w > column ? w : column;
    }
    const float buttonsX = width - BUTTON_WIDTH;
    const float columnX = buttonsX - gap - column;
    // Widths are taken from the right and the commands get what is left. At width 700, font 16 and
    // column 162, the buttons start at 570, the middle column at 400, and the left column is 392
    // wide.
    const float leftW = columnX - gap;

    // The commands.
    const float captionH = FitHeight(page, DLG_KEY_COMMANDS_TEXT, leftW);
    Place(page, DLG_KEY_COMMANDS_TEXT, 0, top - captionH, leftW, captionH);
    const float descriptionH = font * 4.5f;
    Place(page, DLG_KEY_DESCRIPTION, 0, 0, leftW, descriptionH);
    // The description is fixed to the bottom and the caption to the top, so the command view
    // absorbs changes in height. At font 16 the description is 72 high and the view starts at 80.
    Place(page, DLG_KEY_COMMANDS, 0, descriptionH + gap, leftW, top - captionH - gap - descriptionH - gap);

    // The bound keys above the capture box and the binding text.
    const float boundCaptionH = FitHeight(page, DLG_KEY_BOUND_TEXT, column);
    Place(page, DLG_KEY_BOUND_TEXT, columnX, top - boundCaptionH, column, boundCaptionH);
    const float bindingH = font * 2.5f;
    Place(page, DLG_KEY_BINDING, columnX, 0, column, bindingH);
    const float boxH = FitHeight(page, DLG_KEY_CAPTURE, column);
    Place(page, DLG_KEY_CAPTURE, columnX, bindingH + gap, column, boxH);
    const float captureCaptionH = FitHeight(page, DLG_KEY_CAPTURE_TEXT, column);
    const float captureCaptionY = bindingH + gap + boxH + gap;
    Place(page, DLG_KEY_CAPTURE_TEXT, columnX, captureCaptionY, column, captureCaptionH);
    // This column is stacked from the bottom up, and the bound list takes the space remaining
    // below its caption.
    const float listBottom = captureCaptionY + captureCaptionH + gap;
    Place(page, DLG_KEY_BOUND, columnX, listBottom, column, top - boundCaptionH - gap - listBottom);

    // Assign and remove beside the list, defaults and undo at the bottom.
    float y = top;
    for (int32_t code : {DLG_KEY_ASSIGN, DLG_KEY_REMOVE}) {
        const float h = FitHeight(page, code, BUTTON_WIDTH);
        // A position is the lower edge, so the height comes off before the button is placed.
        y -= h;
        Place(page, code, buttonsX, y, BUTTON_WIDTH, h);
        y -= gap;
    }
    y = 0;
    // Stacked upward from 0, which puts undo at the bottom and defaults above it.
    for (int32_t code : {DLG_KEY_UNDO, DLG_KEY_DEFAULTS}) {
        const float h = FitHeight(page, code, BUTTON_WIDTH);
        Place(page, code, buttonsX, y, BUTTON_WIDTH, h);
        y += h + gap;
    }
}

// ---- the capture box ----

void RegisterCaptureKeys(uint32_t box, bool focused) {
    if (focused) {
        FrameRegisterKey(box, KEY_ESCAPE, FRAME_KEY_PREFERRED);
        for (uint32_t key = KEY_F1; key <= KEY_F12; ++key)
            FrameRegisterKey(box, key, FRAME_KEY_ANY_MODS);
    } else {
        FrameUnregisterKey(box, KEY_ESCAPE, FRAME_KEY_PREFERRED);
        for (uint32_t key = KEY_F1; key <= KEY_F12; ++key)
            FrameUnregisterKey(box, key, FRAME_KEY_ANY_MODS);
    }
}

// Requests the key's name for display and tells the page the code at once. The text itself is set
// when the decoded name comes back in DlgKeyCaptureProc.
void Capture(uint32_t box, uint32_t key) {
    FrameTextDecode(box, ConstKeyGetName(key), CAPTURE_SLOT);
    FrameNotifyParent(box, DLG_KEY_NOTIFY_CAPTURED, (void*)(intptr_t)key, nullptr);
}

// True when the press was taken by the box; false passes it to the edit box.
bool OnCaptureKey(uint32_t box, const FrameMsgKey* press) {
    const uint32_t key = press->key;
    // Text in the box decides how the special keys act. Tab in an empty box is captured; once its
    // name is shown, the next Tab is passed on to the edit box.
    const bool filled = CtlEditGetTextLength(box) != 0;
    if (key == KEY_ESCAPE || key == KEY_ENTER || key == KEY_TAB) {
        if (filled)
            return false;
        Capture(box, key);
        return true;
    }
    if (key == KEY_BACKSPACE) {
        if (filled) {
            CtlEditSetText(box, u"");
            // Tells the page to forget the key along with the text, or assign would still act on a
            // key no longer shown.
            FrameNotifyParent(box, DLG_KEY_NOTIFY_CAPTURED, (void*)(intptr_t)-1, nullptr);
        } else {
            Capture(box, key);
        }
        return true;
    }
    // Codes from the key-less code on up (commands after remapping) name no key.
    if (key >= KEY_NONE)
        return true;
    Capture(box, key);
    return true;
}

} // namespace

int32_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Names the base procedure that messages fall through to, and is answered before the frame id
    // is looked at.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlEditProc;
        return 0;
    }
    const uint32_t box = hdr->frameId;
    if (!box)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_KEY:
            return 1; // characters never reach the edit box
        case FRAME_MSG_KEY_COMMAND:
            if (msg && OnCaptureKey(box, (const FrameMsgKey*)msg))
                return 1;
            break;
        case FRAME_MSG_FOCUS:
            // A non-null msg means the focus was gained, null that it was lost. The message then
            // continues to the base, which sees the change too.
            RegisterCaptureKeys(box, msg != nullptr);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
            // Only the box's own request is consumed; text decoded for other slots passes to the
            // base.
            if (decoded && decoded->slot == CAPTURE_SLOT) {
                CtlEditSetText(box, decoded->text ? decoded->text : u"");
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Entry point of the page. Notifications end here, while the other messages go on to the default
// procedure after the page has acted on them.
int32_t DlgKeyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t page = hdr->frameId;
    if (!page)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!s_instance++, "!s_instance++");
            DlgKeyCreate(page);
            break;
        case FRAME_MSG_DESTROY:
            ASSERTMSG(s_instance && !--s_instance, "!--s_instance");
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                DlgKeyOnNotify(page, (const FrameMsgNotify*)msg);
            return 1;
        case FRAME_MSG_SIZE:
            // The layout is computed only for a size with positive width and height.
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg; size && size->width > 0 && size->height > 0)
                DlgKeyLayout(page, size->width, size->height);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

uint32_t DlgKeyGetCommandList(uint32_t page) {
    return CommandList(page);
}
