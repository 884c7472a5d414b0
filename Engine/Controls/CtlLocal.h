// CtlLocal: what the controls share inside their module: finding a control's record,
// and the text convention of every control that shows text.
#pragma once

#include "Engine/Controls/Ctl.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"

// Every FRAME_MOUSE_ bit: cleared by the controls that take no pointer input.
constexpr uint32_t MOUSE_FLAGS_ALL = 0xFFFFFFFF;

// The reports below name the control's own source line, not this header's, so a report
// says which control met the message. The caller's place comes from default arguments
// that the compiler fills in where the call is written: GCC and Clang both take these
// built-ins, while the standard library's own form needs a newer Clang than some
// standard libraries are paired with.

// The record a control keeps in its instance slot, or null after the report naming it
// (a message before the create or after the destroy message, which the control ignores).
template <class T>
T* CtlRecord(const FrameMsgHdr* hdr, const char* name, const char* file = __builtin_FILE(),
             unsigned line = __builtin_LINE()) {
    T* record = hdr->param ? (T*)*hdr->param : nullptr;
    if (!record)
        ErrAssertFailed(name, file, line);
    return record;
}

// The create message: true when the instance slot is free for a new record; a slot that
// already holds one is reported with the text given and left as it is.
inline bool CtlRecordSlotFree(const FrameMsgHdr* hdr, const char* report, const char* file = __builtin_FILE(),
                              unsigned line = __builtin_LINE()) {
    if (!*hdr->param)
        return true;
    ErrAssertFailed(report, file, line);
    return false;
}

// The destroy message: the record leaves the instance slot (null after the report when
// there is none), and the caller frees it.
template <class T>
T* CtlRecordTake(const FrameMsgHdr* hdr, const char* name, const char* file = __builtin_FILE(),
                 unsigned line = __builtin_LINE()) {
    T* record = CtlRecord<T>(hdr, name, file, line);
    if (record)
        *hdr->param = nullptr;
    return record;
}

// A control's text: one array holding the coded text with its terminator, then the
// decoded text with its terminator. decodedStart is -1 while a decode is pending or no
// text was given, 0 when the control was given plain text (which then counts as both).
//
// Decodes finish in any order, and a newer decode replaces only a pending one of the same
// tag. So the store remembers the tag of the latest decode it started and accepts only
// that one: an older decode that lands late never overwrites newer text, plain text set
// meanwhile is never replaced, and the array never holds two decoded texts.
struct CtlTextStore {
    TArray<char16_t> text{128};
    int32_t decodedStart = -1;
    uint32_t tag = 0;     // of the latest decode started
    bool pending = false; // that decode may still be accepted

    CtlTextStore() = default;
    CtlTextStore(const CtlTextStore&) = delete;
    CtlTextStore& operator=(const CtlTextStore&) = delete;

    bool IsEmpty() const { return !text.Count(); }
    bool HasDecoded() const { return decodedStart >= 0 && text.Count(); }
    // The coded text (the plain text when decodedStart is 0), or null when there is none.
    const char16_t* Coded() const { return text.Count() ? text.Data() : nullptr; }
    // The decoded text, or null while there is none.
    const char16_t* Decoded() const { return HasDecoded() ? text.Data() + decodedStart : nullptr; }
    // Replaces the text by a coded string (null: empty) and starts its decode with the tag.
    void SetCoded(uint32_t frameId, const char16_t* codedText, uint32_t decodeTag);
    // Replaces the text by plain text (null: empty); no decode is accepted after it.
    void SetPlain(const char16_t* plainText);
    // Message 54: true when the decoded text was taken (it replaces any decoded text held).
    bool Accept(const FrameMsgTextDecoded* decoded);
    // The language changed: coded text is decoded again with the tag; true when it was.
    bool Redecode(uint32_t frameId, uint32_t decodeTag);
    // Copies the coded or the decoded text with its terminator into out (a lone
    // terminator when there is none).
    void CopyCoded(TArray<char16_t>* out) const;
    void CopyDecoded(TArray<char16_t>* out) const;
};

// The image controls' notifications to their parent for messages 34, 35 and 36; returns
// 1 when the message was one of them.
int32_t CtlImgNotifyMouse(const FrameMsgHdr* hdr, void* msg);
