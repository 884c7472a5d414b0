// UiChDialogs: the select screen's modal dialogs for one character: the delete
// confirmation (child 15), the required rename (child 20) and the paid rename (child 19).
//
// Each takes a pointer to the character's name as its create argument and reports to the
// select screen with notification 6 (done, with its data) or 7 (cancelled). A rename
// reply is the server's record: it is read within the bytes it carries, and a reply for
// another pair of names than the one the dialog sent is logged and ignored, so the dialog
// stays until its own reply or the player's cancel.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/Char/UiChar.h"

#include <cstdint>

// ---- children ------------------------------------------------------------------------------
enum : int32_t {
    UI_CH_DELETE_TEXT = 0,
    UI_CH_DELETE_EDIT = 1,
    UI_CH_DELETE_OK = 2,
    UI_CH_DELETE_CANCEL = 3,

    UI_CH_RENAME_CANCEL = 0,
    UI_CH_RENAME_OK = 1,
    UI_CH_RENAME_WAIT = 2, // the cancel-network-operation box while the request runs
    UI_CH_RENAME_CONFIRM_OLD = 4, // paid: the player types the old name
    UI_CH_RENAME_NAME = 4,        // required rename: the new name
    UI_CH_RENAME_PAID_NAME = 5,   // paid: the new name
    UI_CH_RENAME_TEXT = 5,        // required rename: the explanation
    UI_CH_RENAME_PAID_TEXT = 6,
    UI_CH_RENAME_PAID_LABEL_OLD = 7,
    UI_CH_RENAME_PAID_LABEL_NEW = 8,
    UI_CH_RENAME_STEP0_ICON = 9,
    UI_CH_RENAME_STEP0_TEXT = 10,
    UI_CH_RENAME_STEP1_ICON = 11,
    UI_CH_RENAME_STEP1_TEXT = 12,
    UI_CH_RENAME_CONFIRM_BOX = 13,
};
constexpr uint16_t UI_CH_PAID_RENAME_KEY = 89; // unlock key of paid renames bought
constexpr uint32_t UI_CH_NOTICE_RENAMED = 37, UI_CH_NOTICE_RENAMED_PAID = 203;
constexpr uint32_t UI_CH_STEP_DONE_IMAGE = 1, UI_CH_STEP_OPEN_IMAGE = 3;
constexpr uint32_t UI_CH_STEP1_DONE_TEXT = 87736, UI_CH_STEP1_OPEN_TEXT = 87735, UI_CH_STEP0_TEXT = 87733;

// The rename reply (network notices 37 and 203): u32 result, new name (20 units) at byte
// 4, old name (20 units) at byte 44.
constexpr unsigned UI_CH_RENAME_REPLY_BYTES = 84;
struct UiChRenameReply {
    uint32_t result;
    char16_t newName[UI_CH_NAME_CHARS + 1];
    char16_t oldName[UI_CH_NAME_CHARS + 1];
};
// False for a record shorter than 84 bytes (or null); names end at their first zero or
// after 20 units.
bool UiChRenameReplyParse(const void* payload, uint32_t bytes, UiChRenameReply* out);

// Paid renames left: the count of unlock key 89 minus the renames used, 0 when smaller.
uint32_t UiChPaidRenamesLeft();

int32_t UiChDeleteProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiChRenameProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiChPaidRenameProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The rename requests (defaults: the network client's); tests give their own.
struct UiChDialogSeams {
    void (*rename)(const char16_t* oldName, const char16_t* newName);
    void (*renamePaid)(const char16_t* oldName, const char16_t* newName);
};
UiChDialogSeams* UiChDialogGetSeams();
void UiChDialogSeamsReset();

// Makes these dialogs and the purchase box the select screen's children (start-up table).
void UiChDialogsStartup();
