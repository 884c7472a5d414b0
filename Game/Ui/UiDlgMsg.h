// UiDlgMsg: the game's message boxes: the game-skinned message dialog and the purchase
// box that the character select screen opens on the server's purchase offer.
//
// The purchase box reads the offer flags the select screen passes on (a server value) only
// through the flag table: unknown bits change nothing. The offer table is store content;
// it starts empty, and an account no row applies to sees picture 100 with title 33141.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- the game-skinned message dialog -------------------------------------------------------
// Its base is the engine's message dialog (DlgMsgProc); it answers the dialog's message 70
// with the shell's two skin classes (button and text view), null until the shell sets them.
int32_t UiDlgMsgProc(const FrameMsgHdr* hdr, void* msg, void* result);
void UiDlgMsgSetSkin(FrameProc buttonProc, FrameProc textProc);

// ---- the purchase box --------------------------------------------------------------------------
enum : int32_t {
    UI_PURCHASE_CHILD_OK = 0,
    UI_PURCHASE_CHILD_TITLE = 1,
    UI_PURCHASE_CHILD_TEXT = 2,
    UI_PURCHASE_CHILD_PICTURE = 3, // its user value is the offer picture id
};
constexpr uint32_t UI_PURCHASE_MSG_FLAGS = 70;     // msg: the offer flags as a value
constexpr uint32_t UI_PURCHASE_ACCOUNT_FLAG = 0x20000; // of the account feature bits
constexpr uint32_t UI_PURCHASE_DEFAULT_PICTURE = 100;
constexpr uint32_t UI_PURCHASE_DEFAULT_TITLE = 33141;
constexpr uint32_t UI_PURCHASE_FLAG_SIDE_PICTURE = 0x4; // the picture at its art's size, texts beside it

// One offer: it applies when the account has every required feature bit and none of the
// excluded ones, has not yet bought unlockKey (0: no such key), and owns at least
// ownedCount of ownedKey (0: no condition).
struct UiOfferRow {
    uint64_t requiredBits;
    uint64_t excludedBits;
    uint16_t unlockKey;
    uint16_t ownedKey;
    uint32_t ownedCount;
    uint32_t picture;
    uint32_t title;
    uint32_t text;
};
// The offer table (the caller's rows, which must outlive their use; null/0: empty).
void UiPurchaseSetOfferTable(const UiOfferRow* rows, unsigned count);
// The first applicable row for the account's feature bits and unlock counts, or null.
typedef uint32_t (*UiUnlockCountProc)(uint16_t key);
const UiOfferRow* UiPurchasePickOffer(uint64_t featureBits, UiUnlockCountProc unlockCount);

// The flag table: the first row whose bit is set (the 0x100 row that asks for the
// account flag clear first) gives the string ids of children 1 and 2. False and nothing
// written when no row matches.
bool UiPurchaseOfferTexts(uint32_t flags, uint64_t featureBits, uint32_t* title, uint32_t* text);
// The picture box's width without UI_PURCHASE_FLAG_SIDE_PICTURE: 244 when any flag of
// the table is set, else 256 - 2 x the picture's inset (6, 20 for picture 100, else 48).
float UiPurchasePictureWidth(uint32_t flags, uint32_t picture);

// The box: notifies the parent 6 on a left press on it or on its OK button.
int32_t UiPurchaseProc(const FrameMsgHdr* hdr, void* msg, void* result);
