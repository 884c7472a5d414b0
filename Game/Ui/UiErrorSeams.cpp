// UiErrorSeams: STAND-IN for the shell's error texts and wait dialog (see UiError.h).
#include "Game/Ui/UiError.h"

#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// Records stop at this count: the 65th and later frames are still created, but no record is kept
// and the count stays at 64.
constexpr unsigned UI_ERROR_SEAM_RECORDS = 64;
UiErrorSeamRecord s_uiErrorRecords[UI_ERROR_SEAM_RECORDS];
unsigned s_uiErrorCount;
unsigned s_uiErrorWaits;

// A text frame that shows nothing; its close button is message 70, a literal dialog's
// accept button message 71.
int32_t UiErrorSeamTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Message 70 reaches the parent as notification 6 and message 71 as 7. Without a frame id
    // nothing is handled and the result is 0.
    if (hdr->frameId && (hdr->msgId == 70 || hdr->msgId == 71)) {
        FrameNotifyParent(hdr->frameId, hdr->msgId == 70 ? 6 : 7, nullptr, nullptr);
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

uint32_t UiErrorSeamCreate(uint32_t parent, int32_t childCode, uint32_t kind, uint32_t error, const char16_t* text) {
    const uint32_t frame = FrameCreate(parent, 0xA0, childCode, UiErrorSeamTextProc, nullptr, nullptr);
    // The record starts zeroed, so a null text leaves its text empty. The frame is created first
    // because the record stores its id.
    UiErrorSeamRecord record = {};
    record.frame = frame;
    record.parent = parent;
    record.childCode = childCode;
    record.kind = kind;
    record.error = error;
    if (text)
        StrCopy(record.text, text, 256);
    if (s_uiErrorCount < UI_ERROR_SEAM_RECORDS)
        s_uiErrorRecords[s_uiErrorCount++] = record;
    return frame;
}

} // namespace

uint32_t UiErrorTextFrameCreate(uint32_t parent, int32_t childCode, uint32_t kind, const void* record) {
    uint32_t error = 0;
    // The code is the record's first four bytes; memcpy reads them without asking for alignment. A
    // null record is logged as error 0.
    if (record)
        memcpy(&error, record, sizeof(error));
    return UiErrorSeamCreate(parent, childCode, kind, error, nullptr);
}

uint32_t UiErrorCodeFrameCreate(uint32_t parent, int32_t childCode, uint32_t errorCode) {
    return UiErrorSeamCreate(parent, childCode, 0, errorCode, nullptr);
}

uint32_t UiTextFrameCreate(uint32_t parent, int32_t childCode, const char16_t* codedText, int, int) {
    return UiErrorSeamCreate(parent, childCode, 0, 0, codedText ? codedText : u"");
}

uint32_t UiErrorLiteralFrameCreate(uint32_t parent, int32_t childCode, uint32_t code, const char16_t* literal) {
    return UiErrorSeamCreate(parent, childCode, 0, code, literal ? literal : u"");
}

int32_t DlgNetCancelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    // Counts the dialog and then goes on to FrameDefProc, so creation still gets its default
    // handling.
    if (hdr->msgId == FRAME_MSG_CREATE)
        ++s_uiErrorWaits;
    // Unlike in the text frame, message 70 is passed on here as 7, not 6.
    if (hdr->msgId == 70) {
        FrameNotifyParent(hdr->frameId, 7, nullptr, nullptr);
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

unsigned UiErrorSeamCount() {
    return s_uiErrorCount;
}

// The pointer leads into the static array, so a reset followed by new frames overwrites what it
// shows.
const UiErrorSeamRecord* UiErrorSeamGet(unsigned index) {
    return index < s_uiErrorCount ? &s_uiErrorRecords[index] : nullptr;
}

unsigned UiErrorSeamWaitDialogs() {
    return s_uiErrorWaits;
}

// Only the counts are cleared. Old records stay in the array, but UiErrorSeamGet cannot reach them
// because it checks the index against the count.
void UiErrorSeamReset() {
    s_uiErrorCount = 0;
    s_uiErrorWaits = 0;
}
