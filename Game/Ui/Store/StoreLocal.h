// StoreLocal: the kit the store's own pages share (StoreFile.cpp): the art cache of
// downloaded pictures, the product ids of the store's items, the click sound, the
// material of a piece of art and the price texts. UI thread only.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/Const/ConstStore.h"

#include <cstdint>

// Window-family broadcast: an art file of the cache became ready (the message's value
// is its file id). Tiles and pages subscribe to show pictures as they arrive.
constexpr uint32_t STORE_MSG_ART_READY = 0x20000006;

// The click every store button makes: the interface sound of this archive file.
constexpr uint32_t STORE_CLICK_SOUND_FILE = 175330;

// A price in each of the four currencies, the one the account pays in, and the price
// before a reduction (0: none).
struct StorePriceRecord {
    float prices[4];
    uint32_t currency; // 0..3
    float oldPrice;
};

// The server's product id of a store item (0..99); any other value gives 31.
uint32_t StoreProductId(uint32_t item);
void StorePlayClick();
// A one-layer material of the art, blended by its alpha and the frame's opacity;
// adjust dims and pales it (the disabled look). The caller closes it.
HGrMaterial StoreMaterialFromArt(const char16_t* artPath, bool adjust);

// 1 when the archive file is ready, else 0 (and it is asked for once). The first time
// it is found ready the file id is broadcast as STORE_MSG_ART_READY; closeWhenReady
// lets the open file go then.
int StoreArtRequest(uint32_t fileId, int closeWhenReady);
// Asks for every art file of a category's rows that apply to the account's territory
// and the text language; the files stay open in the cache.
void StoreArtRequestCategory(const ConstStoreCategory* category);
// Closes and frees every record; later requests start from an empty cache.
void StoreArtCacheFree();

// Coded price texts (scratch strings of the text context).
const char16_t* StoreFormatPrice(uint32_t currency, float value);
const char16_t* StoreFormatPriceRecord(const StorePriceRecord* record);

// Tests: replaces the archive open the cache uses (null: FileOpenId again).
void StoreArtSetFileOpenForTests(HFile (*openId)(uint32_t fileId, uint32_t flags, uint32_t* error));

// ---- shared controls ---------------------------------------------------------------------
// Price text message: the price record to show (const StorePriceRecord*).
constexpr uint32_t STORE_MSG_SET_PRICE = 78;

// Attached to edit boxes with FrameSubclass: "<" and ">" never reach the edit.
int32_t StoreEditFilterProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A markup text of a price; its create argument, when given, is the first price record.
int32_t StorePriceTextProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Panel decoration hook (FrameSubclass; flags bit 0 picks the marked art): the frame's
// rectangle grown for the frame art in layer 1, and a border of 5 on every side.
int32_t StorePanelProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Hover highlight hook: art around the frame in layer 5 while the mouse is over it.
int32_t StoreHoverProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- order totals and field marks ----------------------------------------------------------
// Message 70 of both: the totals record (const StoreTotalsRecord*), or the field mark's
// state (the value: nonzero when the field is in error).
constexpr uint32_t STORE_MSG_SHOW_TOTALS = 70;
constexpr uint32_t STORE_MSG_MARK_ERROR = 70;

// The words of the server's subtotal reply that the totals read.
struct StoreTotalsRecord {
    uint32_t unread0, unread1;
    uint32_t currency; // outside data: 4 or more is refused
    uint32_t unread3;
    float amounts[5]; // the total first, the grand total last; 2 to 4 optional
};
static_assert(sizeof(StoreTotalsRecord) == 36);

// Order totals: rows of a label and a price; the three middle rows show only while their
// amount is above 0.
int32_t StoreTotalsProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Field mark: an icon (image 3: in error, 1: not) and the message whose text id is the
// create argument; no icon before the first message 70.
int32_t StoreErrorProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the store button ----------------------------------------------------------------------
// Create argument: a record whose first word is the coded label. Style bits pick the look
// (0x1000, 0x10000, 0x4000, 0x2000, 0x8000, tested in that order; none: look 0).
// A click (button 0, or message 70) checks it, notifies the parent with 6 and clicks.
enum : uint32_t {
    STORE_BUTTON_MSG_CLICK = 70,
    STORE_BUTTON_MSG_PULSE = 71,   // value: pulse on (nonzero) or off
    STORE_BUTTON_MSG_CHECKED = 72, // value: the checked flag
};
constexpr uint32_t STORE_BUTTON_LOOKS = 5;
struct StoreButtonLook {
    uint32_t list;  // the look's image list
    uint32_t image; // 0 normal, 1 hovered, 2 checked
    bool iconRight; // icon at the bottom right (else bottom left)
};
StoreButtonLook StoreButtonGetLook(uint32_t styles, bool hovered, bool checked, bool enabled);
uint32_t StoreButtonLabelColor(bool enabled, bool hovered);
// One step of the pulse: the damp advanced, its target turned at 0.9 and 0.1; the
// overlay's alpha.
uint8_t StoreButtonPulseStep(MathSmoothDampState* damp, float elapsed);
int32_t StoreButtonProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- badge and flying picture --------------------------------------------------------------
// Round badge; create argument nonzero: the "new" text, else the offer's.
int32_t StoreBadgeProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The picture that flies from a tile into the cart (styles 32, child code 3, depth layer 3).
struct StoreFlyerCreate {
    uint32_t fileId; // its art (256 x 256)
    float startPos[2];
    float startSize[2];
    float endPos[2];
    uint32_t unread;
    float endSize; // width and height
};
// Where the picture is at t (0..1 of the flight): start to end with one loop on the way.
void StoreFlyerPlace(const StoreFlyerCreate* create, float t, FrameVec2* pos, FrameVec2* size);
int32_t StoreFlyerProc(const FrameMsgHdr* hdr, void* msg, void* result);

// Message 52 of the store's controls: the frame system's answer first, then the
// control's own size from measure(maxDims) in its place.
template <class Measure>
int32_t StoreCalcSize(const FrameMsgHdr* hdr, void* msg, void* result, Measure measure) {
    const int32_t answer = FrameDefProc(hdr, msg, result);
    const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
    if (calc && calc->answer)
        *calc->answer = measure(calc->maxDims, *calc->answer);
    return answer;
}
