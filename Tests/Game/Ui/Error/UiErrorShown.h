// UiErrorShown: what the screens' tests read of the error, text and wait dialogs the
// screens open: each created dialog's caller words as the error module tells its
// observer, and a way to close a shown dialog as its buttons do.
#pragma once

#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Ui/UiError.h"

#include <vector>

struct UiErrorShownRecord {
    uint32_t frame;
    uint32_t parent;
    int32_t childCode;
    uint32_t kind;      // 0 for a plain text or a bare error code
    uint32_t error;     // the record's first word or the bare code; 0 for a plain text
    char16_t text[256]; // a plain text's coded text or a literal, cut to fit
    char16_t shown[512]; // the coded text the dialog shows, empty for none
};

namespace UiErrorShownSupport {
inline std::vector<UiErrorShownRecord> s_records;
inline unsigned s_waits;
inline void Observe(const UiErrorCreated* created) {
    if (created->wait) {
        ++s_waits;
        return;
    }
    UiErrorShownRecord record = {};
    record.frame = created->frame;
    record.parent = created->parent;
    record.childCode = created->childCode;
    record.kind = created->kind;
    record.error = created->error;
    if (created->text)
        StrCopy(record.text, created->text, 256);
    if (created->shown)
        StrCopy(record.shown, created->shown, 512);
    s_records.push_back(record);
}
} // namespace UiErrorShownSupport

// Forgets what was shown and starts listening.
inline void UiErrorShownReset() {
    UiErrorShownSupport::s_records.clear();
    UiErrorShownSupport::s_waits = 0;
    UiErrorSetObserver(UiErrorShownSupport::Observe);
}
inline unsigned UiErrorShownCount() {
    return (unsigned)UiErrorShownSupport::s_records.size();
}
// Null past the end.
inline const UiErrorShownRecord* UiErrorShownGet(unsigned index) {
    return index < UiErrorShownSupport::s_records.size() ? &UiErrorShownSupport::s_records[index] : nullptr;
}
// Wait dialogs created.
inline unsigned UiErrorShownWaitDialogs() {
    return UiErrorShownSupport::s_waits;
}
// Closes a shown error or text dialog as its button does: OK (a question's OK accepts) or,
// for a question, Cancel.
inline void UiErrorShownClose(uint32_t host, bool cancel = false) {
    if (const uint32_t dialog = FrameGetChild(host, 0))
        DlgMsgClose(dialog, cancel ? DLG_MSG_NOTIFY_CANCEL : DLG_MSG_NOTIFY_OK, nullptr);
}
// Gives a wait dialog up with its cancel button.
inline void UiErrorShownCancelWait(uint32_t wait) {
    DlgMsgClose(wait, DLG_MSG_NOTIFY_CANCEL, nullptr);
}
