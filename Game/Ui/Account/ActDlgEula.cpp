// ActDlgEula: the licence agreement dialog of the login frame (see ActDlgEula.h).
//
// The agreement files come from the archive: their text is the file's bytes read as
// UTF-16 little-endian, as many characters as whole pairs of bytes, never searched for
// a terminator. The lines handed to the list point into the dialog's copy, so the list
// is emptied before that copy goes.
#include "Game/Ui/Account/ActDlgEula.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstText.h"
#include "Game/Ui/Account/AccountLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <cstring>
#include <string>

namespace {

// Reads a licence file into memory, cuts it into measured lines, shows each line as a list item
// and reports which button was pressed. Creation stores the territory and loads the text, but the
// list is filled later, when the subclassed view gets its size and fetches the dialog's record by
// message. A language change runs Release, then Load, then asks for a new layout. m_mapped tells
// whether a text is ready and m_filledWidth for which width the items were made; Release resets
// both.
constexpr unsigned EULA_LANGUAGES = 11;
constexpr char16_t EULA_BOM = 0xFEFF;
constexpr float EULA_HEIGHT_LIMIT = 100000;
constexpr float EULA_WIDTH_MARGIN = 20;
constexpr uint32_t ACT_EULA_MSG_CONTROLLER = 75; // the dialog's controller into the result

// One record per dialog, held in the frame's param slot from FRAME_MSG_CREATE to
// FRAME_MSG_DESTROY.
struct ActDlgEula {
    // Stays open after the text has been copied, until Release closes it.
    HFile m_file = nullptr;
    // Stays -1 when the create argument is out of range; a language change then loads nothing.
    int32_t m_territory = -1;
    std::u16string m_text; // the agreement, its byte-order mark included
    // Set once the file's text is in m_text; Fill does nothing before that.
    bool m_mapped = false;
    uint32_t m_version = 0;
    float m_filledWidth = -1; // the width the list was filled for; -1: not filled
};

// Null until FRAME_MSG_CREATE has stored the record and again after FRAME_MSG_DESTROY, so callers
// check it.
ActDlgEula* EulaGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (ActDlgEula*)*hdr->param : nullptr;
}

uint32_t List(uint32_t dialog) {
    return FrameGetChild(dialog, ACT_EULA_CHILD_TEXT);
}

// The lines point into the text: they go before it does.
void Release(uint32_t dialog, ActDlgEula* d) {
    if (const uint32_t list = List(dialog))
        CtlSendMsg70(list);
    // Lets the next Fill run even if the view's width has not changed, as after a change of
    // language.
    d->m_filledWidth = -1;
    d->m_text.clear();
    d->m_mapped = false;
    if (d->m_file) {
        HandleClose(d->m_file);
        d->m_file = nullptr;
    }
}

// Expects the state that a new record or Release leaves: no open file and no text.
void Load(uint32_t dialog, ActDlgEula* d) {
    ASSERTMSG(!d->m_file, "!m_file");
    ASSERTMSG(!d->m_mapped, "!m_text");
    const ConstEulaData* row = d->m_territory >= 0 ? ConstEulaGet((unsigned)d->m_territory) : nullptr;
    if (!row)
        return; // the create refused the territory already
    unsigned language = TextGetLanguage();
    if (language >= EULA_LANGUAGES)
        language = 0;
    const char16_t* path = row->file[language];
    uint32_t error = 0;
    d->m_file = path ? FileOpen(path, FILE_OPEN_READ, &error) : nullptr;
    if (!d->m_file)
        return; // no text, but the agreement can still be accepted
    uint32_t bytes = 0;
    const void* data = FileLock(d->m_file, &bytes);
    if (!data) {
        FrameEnable(FrameGetChild(dialog, ACT_EULA_CHILD_ACCEPT), 0);
        return;
    }
    // An odd last byte is dropped: 7 bytes give 3 characters. The units are copied as they lie,
    // which relies on a little-endian host.
    d->m_text.assign(bytes / 2, u'\0');
    if (bytes >= 2)
        memcpy(d->m_text.data(), data, (bytes / 2) * 2);
    // m_text is a copy of its own by now, so the lines never point into the locked file data.
    FileUnlock(d->m_file, data);
    d->m_mapped = true;
    d->m_version = row->value;
}

void Fill(uint32_t dialog, ActDlgEula* d, float viewWidth) {
    // Adding the lines lays the view out again (its scroll bar may come): a fill for a
    // width the list already has would start over without end.
    if (!d->m_mapped || viewWidth == d->m_filledWidth)
        return;
    // Stored before any item is added, because adding can bring another size message with the same
    // width back into this method. A size that arrives before Load has returned above and leaves
    // -1 here, so the same width still fills the list later.
    d->m_filledWidth = viewWidth;
    const uint32_t list = List(dialog);
    ASSERTMSG(list, "list");
    if (!list)
        return;
    CtlSendMsg70(list);
    const char16_t* text = d->m_text.data();
    uint32_t chars = (uint32_t)d->m_text.size();
    // The mark is skipped for display only; m_text keeps it.
    if (chars && text[0] == EULA_BOM) {
        ++text;
        --chars;
    }
    // A view no wider than the margin gets no lines, and the list stays empty until a different
    // width arrives.
    const float width = viewWidth - EULA_WIDTH_MARGIN;
    if (width <= 0)
        return;
    // One layout gives at most FRAME_TEXT_MAX_LINES lines: go on from where it stopped.
    int32_t code = 0;
    while (chars) {
        TArray<FrameTextLine> lines(64);
        uint32_t consumed = 0;
        FrameTextParams params = {FrameTextParams::LINE_DATA | FrameTextParams::CHARS, nullptr, &consumed, &lines,
                                  nullptr};
        FrameLayoutText(list, text, chars, FrameRect{0, 0, width, EULA_HEIGHT_LIMIT}, 0, 0, 0, &params, nullptr);
        for (const FrameTextLine& line : lines) {
            // The record lives on the stack only for this call: ActEulaLineProc copies it when the
            // item is created. Its text pointer still refers to m_text.
            const ActEulaLine record = {line.text, line.drawn, line.x1 - line.x0, line.y1 - line.y0};
            // code runs on across the layout passes, so no two lines share one: after a first pass
            // of 100 lines, the second starts at 100.
            CtlFrameListAddItem(list, 0, code++, ActEulaLineProc, (void*)&record);
        }
        // With nothing consumed the loop would never end, and with more than chars the unsigned
        // subtraction below would wrap.
        if (!consumed || consumed > chars)
            break;
        text += consumed;
        chars -= consumed;
    }
}

// The list is filled when its view gets its size: the lines are measured to its width.
int32_t EulaViewProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The view handles the size first, so that its own layout is done before the fill changes its
    // content.
    const int32_t handled = FrameDefProc(hdr, msg, result);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_SIZE && msg) {
        const uint32_t dialog = FrameGetParent(hdr->frameId);
        ActDlgEula* d = nullptr;
        // The record belongs to the dialog, so the view asks its parent for it; d stays null if
        // there is none.
        FrameSendMessage(dialog, ACT_EULA_MSG_CONTROLLER, nullptr, &d);
        if (d)
            Fill(dialog, d, ((const FrameMsgSize*)msg)->width);
    }
    return handled;
}

void Create(uint32_t dialog, ActDlgEula* d, uintptr_t territory) {
    ASSERTMSG(territory < ACT_EULA_TERRITORIES, "m_territory < TERRITORIES");
    const uint32_t title = FrameCreate(dialog, 0, ACT_EULA_CHILD_TITLE, CtlTextProc, (void*)TextMakeCoded(82),
                                       u"TxtTitle");
    FrameSetTextStyle(title, 8);
    const CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
    const uint32_t view = FrameCreate(dialog, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, ACT_EULA_CHILD_TEXT, CtlViewProc,
                                      (void*)&content, u"TxtEula");
    FrameSubclass(view, EulaViewProc, 0);
    FrameCreate(dialog, 0x24000, ACT_EULA_CHILD_ACCEPT, UiCtlBtnProc, (void*)TextMakeCoded(83), u"BtnAccept");
    FrameCreate(dialog, 0x22000, ACT_EULA_CHILD_DECLINE, UiCtlBtnProc, (void*)TextMakeCoded(84), u"BtnDecline");
    FrameFormOpen(dialog, u"ActDlgEula");
    FrameSubscribe(dialog, FRAME_MSG_LANGUAGE);
    // The children exist by now even for a refused territory; m_territory keeps its -1 and no text
    // is loaded. Accepted values are 0 to 6.
    if (territory >= ACT_EULA_TERRITORIES) {
        LogMsgAnsi(LOG_ERROR, "ActDlgEula: territory %u has no licence row", (unsigned)territory);
        return;
    }
    d->m_territory = (int32_t)territory;
    Load(dialog, d);
}

void OnNotify(uint32_t dialog, ActDlgEula* d, const FrameMsgNotify* notify) {
    if (notify->notifyId != 6 ||
        (notify->childCode != ACT_EULA_CHILD_ACCEPT && notify->childCode != ACT_EULA_CHILD_DECLINE))
        return;
    FrameEnable(FrameGetChild(dialog, ACT_EULA_CHILD_ACCEPT), 0);
    FrameEnable(FrameGetChild(dialog, ACT_EULA_CHILD_DECLINE), 0);
    // The version travels as a value inside the pointer argument, not as an address.
    if (notify->childCode == ACT_EULA_CHILD_ACCEPT)
        FrameNotifyParent(dialog, 6, (void*)(uintptr_t)d->m_version, nullptr);
    else
        FrameNotifyParent(dialog, 7, nullptr, nullptr);
}

} // namespace

int32_t ActDlgEulaProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t dialog = hdr->frameId;
    ActDlgEula* d = EulaGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            d = new ActDlgEula();
            *hdr->param = d;
            // msg points to the create argument, and that argument is itself the territory number.
            // Without msg the territory is 0.
            Create(dialog, d, msg ? (uintptr_t) * (void**)msg : 0);
            return 1;
        case FRAME_MSG_DESTROY:
            // The list items point into m_text, so Release empties the list before the record is
            // deleted.
            if (d)
                Release(dialog, d);
            delete d;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_LANGUAGE:
            if (d && d->m_territory >= 0) {
                Release(dialog, d);
                Load(dialog, d);
                // The new layout is what leads to the next Fill, since Load only replaces the
                // text.
                FrameInvalidateLayout(List(dialog));
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (d && msg)
                OnNotify(dialog, d, (const FrameMsgNotify*)msg);
            break;
        case ACT_EULA_MSG_CONTROLLER:
            if (result)
                *(ActDlgEula**)result = d;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Each item owns a heap copy of its record, made on creation and deleted on destruction. The
// characters stay in the dialog's text, so an item must not outlive that text.
int32_t ActEulaLineProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t item = hdr->frameId;
    ActEulaLine* e = hdr->param ? (ActEulaLine*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const ActEulaLine* line = msg ? *(const ActEulaLine* const*)msg : nullptr;
            ASSERTMSG(line, "data.createParam");
            ASSERTMSG(!line || line->text, "m_lineData.text");
            // Without a create argument the record is all zero, and the paint case skips it
            // because its text is null.
            e = new ActEulaLine(line ? *line : ActEulaLine{});
            *hdr->param = e;
            FrameSubscribe(item, FRAME_MSG_LANGUAGE);
            return 1;
        }
        case FRAME_MSG_DESTROY:
            delete e;
            *hdr->param = nullptr;
            return 1;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            // Bit 6 of the mask matches the layer 6 passed below, so the text is set only when
            // that layer is being painted.
            if (e && paint && e->text && (paint->layers & (1u << 6)))
                FrameSetContentText(item, e->text, e->chars, FrameRect{0, 0, paint->width, paint->height},
                                    0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, nullptr, 6);
            break;
        }
        case ACT_EULA_MSG_LINE:
            if (e && result)
                *(ActEulaLine**)result = e;
            return 1;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (e && calc && calc->answer) {
                *calc->answer = FrameVec2{e->width, e->height + 2};
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The class is checked first because message 70 can mean something else to a frame of another
// class. The pointer returned is the item's own record and is valid only while the item lives.
const ActEulaLine* ActEulaLineGet(uint32_t item) {
    if (!FrameHasClass(item, ActEulaLineProc))
        return nullptr;
    ActEulaLine* out = nullptr;
    FrameSendMessage(item, ACT_EULA_MSG_LINE, nullptr, &out);
    return out;
}
