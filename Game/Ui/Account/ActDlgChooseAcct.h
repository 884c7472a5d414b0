// ActDlgChooseAcct: the choose-account dialog "ChooseAccount" (DLG_CHOOSE_ACCOUNT of the
// login frame).
//
// It lists the game accounts the portal login found for the player's portal account,
// sorted by name, the first one selected, and tells the login frame 6 {name} when the
// player presses OK or 7 on Cancel. Nothing is chosen by itself: a single account still
// needs OK. OK stays disabled on the account the character client already knows, and
// after the choice went out. The list is the login library's: at most the count it
// reports, each name read within 64 units and terminated; no list shows an empty one.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    ACT_CHOOSE_CHILD_TEXT = 0,
    ACT_CHOOSE_CHILD_LIST = 1, // a view whose content is the selectable list of names
    ACT_CHOOSE_CHILD_CANCEL = 2,
    ACT_CHOOSE_CHILD_OK = 3,
};
constexpr unsigned ACT_CHOOSE_NAME_CHARS = 64; // a name's slot, the terminator included
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 2; // m_flags: the choice went out (bit 0 is busy too)
constexpr uint32_t ACT_CHOOSE_URL = 10;

// Messages of a list item.
enum : uint32_t {
    ACT_CHOOSE_ITEM_MSG_NORMAL = 70,
    ACT_CHOOSE_ITEM_MSG_SELECTED = 71,
    ACT_CHOOSE_ITEM_MSG_NAME = 72, // const char16_t** out: the item's name
};
constexpr uint32_t ACT_CHOOSE_ITEM_TEXT_NORMAL = 0xFFF0F0F0;
constexpr uint32_t ACT_CHOOSE_ITEM_TEXT_SELECTED = 0xFFFFEAB8;

int32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A list item; createParam: its name (read within 64 units).
int32_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, void* msg, void* result);
// OK enabled exactly when nothing is under way, a name is selected and it is not the
// account the character client already knows.
void ActDlgChooseAcctUpdateOk(uint32_t dialog);
// The dialog's m_flags (0 for another frame).
uint32_t ActDlgChooseAcctFlags(uint32_t dialog);
