// UiCtlInstance: the shared dispatcher of controller slots and the binding's checks (see
// UiCtlInstance.h).
//
// The dispatcher is one table over the system message ids 1 to 67, built at compile time
// from the slot list: a message id selects its slot's member pointer and argument shape;
// ids without a slot, and every id from 68 up, call none. The member pointers are of
// virtual functions, so the call reaches the object's override.
#include "Game/Ui/Controls/UiCtlInstance.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <array>

namespace {

// Turns a frame message into a call of one virtual function on the bound object, and supplies the
// checks the UiCtlInstance template makes around that call. The template tests the slot on create,
// binds the object and passes messages to UiCtlInstanceDispatch, which finds the row through
// RowOf, calls the slot and then FrameDefProc. UiCtlInstanceSlotOf reads the same rows without
// calling anything. The tables are constant, so the only state that changes is the parameter word
// in the header, which the template writes and the checks here only read.
constexpr uint32_t UI_CTL_LAST_MSG = FRAME_MSG_RENDERED; // 67

// Record and result slots share this type, as both take a single pointer; args alone decides
// whether msg or result is passed.
typedef void (CUiFrame::*SlotOne)(void*);
typedef void (CUiFrame::*SlotNone)();
typedef void (CUiFrame::*SlotTwo)(void*, void*);

// Exactly one of the three pointers is set, the one args calls for. The dispatcher goes by args
// without testing for null, so a row in which the two disagree would call through a null member
// pointer.
struct SlotRow {
    uint32_t msgId;
    uint32_t slot;
    UiCtlArgs args;
    SlotOne one;
    SlotNone none;
    SlotTwo two;
};

// The slots that receive a message, in slot order.
constexpr SlotRow s_rows[] = {
    {FRAME_MSG_UPDATE, 0, UI_CTL_ARGS_RECORD, &CUiFrame::OnUpdate, nullptr, nullptr},
    {FRAME_MSG_TICK, 1, UI_CTL_ARGS_RECORD, &CUiFrame::OnTick, nullptr, nullptr},
    {FRAME_MSG_CONTENT, 2, UI_CTL_ARGS_RECORD, &CUiFrame::OnContent, nullptr, nullptr},
    {FRAME_MSG_KEY, 3, UI_CTL_ARGS_RECORD, &CUiFrame::OnKey, nullptr, nullptr},
    {FRAME_MSG_CLOSE, 4, UI_CTL_ARGS_RESULT, &CUiFrame::OnClose, nullptr, nullptr},
    {FRAME_MSG_PAINT, 5, UI_CTL_ARGS_RECORD, &CUiFrame::OnPaint, nullptr, nullptr},
    {FRAME_MSG_CREATE, 6, UI_CTL_ARGS_RECORD, &CUiFrame::OnCreate, nullptr, nullptr},
    {FRAME_MSG_DESTROY, 8, UI_CTL_ARGS_NONE, nullptr, &CUiFrame::OnDestroy, nullptr},
    {FRAME_MSG_ENABLE, 9, UI_CTL_ARGS_RECORD, &CUiFrame::OnEnable, nullptr, nullptr},
    {FRAME_MSG_GET_BORDER, 10, UI_CTL_ARGS_RESULT, &CUiFrame::OnGetBorder, nullptr, nullptr},
    {FRAME_MSG_KEY_COMMAND, 13, UI_CTL_ARGS_RECORD, &CUiFrame::OnKeyCommand, nullptr, nullptr},
    {FRAME_MSG_KEY_REMAP, 14, UI_CTL_ARGS_NONE, nullptr, &CUiFrame::OnKeyRemap, nullptr},
    {FRAME_MSG_LANGUAGE, 15, UI_CTL_ARGS_RECORD, &CUiFrame::OnLanguage, nullptr, nullptr},
    {FRAME_MSG_MOUSE_DOWN, 16, UI_CTL_ARGS_RECORD, &CUiFrame::OnMouseDown, nullptr, nullptr},
    {FRAME_MSG_MOUSE_HOVER, 17, UI_CTL_ARGS_RECORD, &CUiFrame::OnMouseHover, nullptr, nullptr},
    {FRAME_MSG_MOUSE_MOVE, 18, UI_CTL_ARGS_RECORD, &CUiFrame::OnMouseMove, nullptr, nullptr},
    {FRAME_MSG_MOUSE_UP, 19, UI_CTL_ARGS_RECORD, &CUiFrame::OnMouseUp, nullptr, nullptr},
    {FRAME_MSG_SERVER, 20, UI_CTL_ARGS_RECORD, &CUiFrame::OnServerMessage, nullptr, nullptr},
    {FRAME_MSG_NOTIFY, 21, UI_CTL_ARGS_RECORD, &CUiFrame::OnNotify, nullptr, nullptr},
    {FRAME_MSG_NOTIFY_SELF, 22, UI_CTL_ARGS_BOTH, nullptr, nullptr, &CUiFrame::OnNotifySelf},
    {FRAME_MSG_MOVE, 23, UI_CTL_ARGS_RECORD, &CUiFrame::OnPlaced, nullptr, nullptr},
    {FRAME_MSG_RENDERED, 24, UI_CTL_ARGS_RECORD, &CUiFrame::OnRendered, nullptr, nullptr},
    {FRAME_MSG_VIEWPORT, 25, UI_CTL_ARGS_RECORD, &CUiFrame::OnViewport, nullptr, nullptr},
    {FRAME_MSG_SHOW, 26, UI_CTL_ARGS_RECORD, &CUiFrame::OnShow, nullptr, nullptr},
    {FRAME_MSG_SIZE, 27, UI_CTL_ARGS_RECORD, &CUiFrame::OnSize, nullptr, nullptr},
    {FRAME_MSG_CALC_SIZE, 28, UI_CTL_ARGS_RECORD, &CUiFrame::OnCalcSize, nullptr, nullptr},
    {FRAME_MSG_TEXT_DECODED, 29, UI_CTL_ARGS_RECORD, &CUiFrame::OnTextDecoded, nullptr, nullptr},
    {FRAME_MSG_TIMER, 30, UI_CTL_ARGS_RECORD, &CUiFrame::OnTimer, nullptr, nullptr},
};

// The jump table by message id: the row index plus one, 0 for no slot.
constexpr std::array<uint8_t, UI_CTL_LAST_MSG + 1> MakeTable() {
    std::array<uint8_t, UI_CTL_LAST_MSG + 1> table{};
    // Row position and slot number differ because slots 7, 11 and 12 have no row:
    // FRAME_MSG_KEY_COMMAND, id 30, is row 10, so table[30] holds 11, while its slot is 13. A
    // message listed twice would reach only its later row.
    for (unsigned i = 0; i < sizeof(s_rows) / sizeof(s_rows[0]); ++i)
        table[s_rows[i].msgId] = (uint8_t)(i + 1);
    return table;
}
constexpr std::array<uint8_t, UI_CTL_LAST_MSG + 1> s_table = MakeTable();

const SlotRow* RowOf(uint32_t msgId) {
    // Tested before the lookup, as an id such as 70 would read past the table's 68 entries.
    if (msgId > UI_CTL_LAST_MSG)
        return nullptr;
    const uint8_t index = s_table[msgId];
    return index ? &s_rows[index - 1] : nullptr;
}

} // namespace

// UI_CTL_ARGS_NONE stands both for no slot and for a slot without arguments, so only the return
// value tells them apart: id 11 gives slot 8, id 70 gives UI_CTL_SLOT_NONE.
uint32_t UiCtlInstanceSlotOf(uint32_t msgId, UiCtlArgs* args) {
    const SlotRow* row = RowOf(msgId);
    if (args)
        *args = row ? row->args : UI_CTL_ARGS_NONE;
    return row ? row->slot : UI_CTL_SLOT_NONE;
}

CUiFrame* UiCtlInstanceFromHdr(const FrameMsgHdr* hdr) {
    if (!hdr->param) {
        ErrAssertFailed("hdr.param", __FILE__, __LINE__);
        return nullptr;
    }
    // This cast holds because the template stores a CUiFrame pointer in the word, not a pointer to
    // the derived class.
    CUiFrame* ptr = static_cast<CUiFrame*>(*hdr->param);
    if (!ptr) {
        ErrAssertFailed("ptr", __FILE__, __LINE__);
        return nullptr;
    }
    return ptr;
}

// Reads the word without testing hdr->param, so the caller must do that first, as the template
// does. After a false answer the template still dispatches the create message, to the object
// already bound.
bool UiCtlInstanceSlotFree(const FrameMsgHdr* hdr) {
    if (*hdr->param) {
        ErrAssertFailed("!*hdr.param", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Slots return nothing: what they answer goes through the pointers they are given, and the return
// value is FrameDefProc's. On destroy the object must outlive this call, since the template
// deletes it afterwards; OnDestroy must not do so itself.
int32_t CUiFrame::UiCtlInstanceDispatch(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (const SlotRow* row = RowOf(hdr->msgId)) {
        switch (row->args) {
            case UI_CTL_ARGS_NONE:
                (this->*row->none)();
                break;
            case UI_CTL_ARGS_RECORD:
                (this->*row->one)(msg);
                break;
            // OnClose and OnGetBorder receive the place for their answer and do not see msg.
            case UI_CTL_ARGS_RESULT:
                (this->*row->one)(result);
                break;
            case UI_CTL_ARGS_BOTH:
                (this->*row->two)(msg, result);
                break;
        }
    }
    return FrameDefProc(hdr, msg, result);
}
