// UiContext: the UI's own record (the account it serves, the session's start and the
// last play-time reminder) and the contexts of the in-game windows that live and reset
// with it.
//
// Guarantees: one context at a time; a change of account resets the district counts
// and the in-game windows' contexts and starts the session clock again; the same
// account again changes nothing.
#include "Game/Ui/Ui.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiDistrict.h"

#include <cstring>

namespace {
UiContext* s_context;
}

void UiContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    if (s_context)
        return;
    s_context = (UiContext*)MEM_ALLOC(sizeof(UiContext), 2);
    memset(s_context->accountKey, 0, sizeof(s_context->accountKey));
    s_context->sessionStart = s_context->lastReminder = TimeGetMinutes();
    UiDistrictCountsCreate();
    GmContextCreate(); // with it the other in-game windows' contexts
}

void UiContextDestroy() {
    if (!s_context)
        return;
    UiDistrictCountsDestroy();
    GmContextDestroy();
    MemFree(s_context);
    s_context = nullptr;
}

UiContext* UiContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

void UiContextSetAccount(const uint8_t key[16]) {
    UiContext* context = UiContextGet();
    if (!context || !key || !memcmp(context->accountKey, key, sizeof(context->accountKey)))
        return;
    UiDistrictCountsReset();
    GmContextReset();
    memcpy(context->accountKey, key, sizeof(context->accountKey));
    context->sessionStart = context->lastReminder = TimeGetMinutes();
}
